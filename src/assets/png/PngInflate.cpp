/*
 * Decodes a raw deflate stream from a byte array into a new one. Inflate makes a zero-padded copy
 * of the input, allocates the output at its limit and reads block after block through an
 * InflateRun, which holds the bit position and output position for that call. Huffman codes are
 * turned into lookup tables by BuildTree; the tables live in the PngInflate object, so the fixed
 * ones are kept between calls while the dynamic ones are rebuilt for each block. Broken data
 * throws RangeError inside the run, and Inflate turns it into a Range fault.
 */
#include "assets/png/PngInflate.h"

#include <algorithm>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the bit reader loads little-endian words");

namespace {

// Indexed by symbol - 257; the length is the base plus the value of the extra bits, so symbol 266
// (base 13, one extra bit) gives 13 or 14.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Codes 30 and 31 go past the 32 KiB window of the standard; they are accepted all the same.
constexpr uint32_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// A dynamic block stores the lengths of the code-length code in this order, so trailing entries
// can be left out and stay 0.
constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Table entry: bits 0-4 bits to drop, 5-7 kind, 8-15 extra bits (or second-level bits), 16-31 value.
enum : uint32_t { KindLiteral = 0, KindLength = 1, KindEnd = 2, KindSub = 3, KindBad = 4 };
// Selects both the meaning of a symbol in SymbolEntry and the largest root level in BuildTree.
enum class TableUse { Literals, Distances, CodeLengths };

// The value has 16 bits, enough for the largest distance base 49153 and for second-level offsets.
// A 7-bit code for symbol 257 packs to 7 | 1 << 5 | 3 << 16 = 0x30027.
constexpr uint32_t MakeEntry(uint32_t bits, uint32_t kind, uint32_t extra, uint32_t value) {
    return bits | kind << 5 | extra << 8 | value << 16;
}
inline uint32_t EntryBits(uint32_t e) {
    return e & 31;
}
inline uint32_t EntryKind(uint32_t e) {
    return (e >> 5) & 7;
}
inline uint32_t EntryExtra(uint32_t e) {
    return (e >> 8) & 0xFF;
}
inline uint32_t EntryValue(uint32_t e) {
    return e >> 16;
}

// The output buffer has room past the limit for the 8-byte copies of the fast loop.
constexpr qint64 kOutSlack = 16;
// Peek loads 8 bytes from any position inside the input, so it can touch 7 bytes past the end; the
// zero padding makes those bits read as 0.
constexpr size_t kInPad = 16;

// The bits argument is what remains to be dropped at the level where the entry sits: the whole
// code length in the root, only the part beyond the root bits in a second level. Distances and
// code lengths use KindLiteral too, since their tables hold no other symbol kind.
uint32_t SymbolEntry(TableUse use, unsigned symbol, unsigned bits) {
    if (use == TableUse::Distances)
        return MakeEntry(bits, KindLiteral, kDistExtra[symbol], kDistBase[symbol]);
    if (use == TableUse::CodeLengths || symbol < 256)
        return MakeEntry(bits, KindLiteral, 0, symbol);
    if (symbol == 256)
        return MakeEntry(bits, KindEnd, 0, 0);
    if (symbol <= 285)
        return MakeEntry(bits, KindLength, kLengthExtra[symbol - 257], kLengthBase[symbol - 257]);
    return MakeEntry(bits, KindBad, 0, 0); // 286 and 287 have no length
}

// Codes are assigned with the first bit on top, but the stream is read from the low bit up, so
// table indexes need the code mirrored: 110 of length 3 becomes 011.
unsigned ReverseBits(unsigned code, unsigned length) {
    unsigned r = 0;
    for (unsigned i = 0; i < length; ++i, code >>= 1)
        r = (r << 1) | (code & 1);
    return r;
}

// Builds the table of a code given by its lengths. Returns what is left of the code space: 0 for a
// complete code, positive for an incomplete one, negative for an over-subscribed one; only 0 builds.
int BuildTree(const uint8_t *lengths, unsigned n, TableUse use, PngInflate::Table &t) {
    unsigned count[16] = {};
    for (unsigned i = 0; i < n; ++i)
        ++count[lengths[i]];
    // Symbols of length 0 are unused and must take no code space, neither in the check below nor
    // in the first codes.
    count[0] = 0;
    unsigned longest = 0;
    for (unsigned l = 15; l >= 1; --l)
        if (count[l]) {
            longest = l;
            break;
        }
    // Counts the free codes at each length: every free code splits into two at the next one.
    // Lengths 1, 2, 2 give 2 - 1 = 1, then 2 - 2 = 0, a complete code. With no used symbol the
    // count stays 1 and the code is refused.
    int left = 1;
    for (unsigned l = 1; l <= longest; ++l) {
        left = 2 * left - int(count[l]);
        if (left < 0)
            return left;
    }
    if (left != 0)
        return left;

    // Longer codes go through a second level, which keeps the root small. The fast loop counts on
    // the limit of 10 for literals when it takes three of them from one word.
    const unsigned maxRoot = use == TableUse::Literals ? 10 : use == TableUse::Distances ? 8 : 7;
    const unsigned root = std::min(longest, maxRoot);
    const unsigned rootSize = 1u << root;
    unsigned next[16] = {};
    // Finds the first code of each length; symbols of equal length then take consecutive codes.
    // Lengths 1, 2, 2 start at 0 for length 1 and at (0 + 1) << 1 = 2 for length 2, giving 0, 10
    // and 11.
    unsigned code = 0;
    for (unsigned l = 1; l <= 15; ++l) {
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    t.Entries.assign(rootSize, 0);
    t.RootBits = root;
    t.Longest = longest;

    struct LongCode {
        uint16_t Symbol, Reversed;
        uint8_t Length;
    };
    // Large enough for the biggest caller, since at most 288 lengths are passed at a time;
    // subLongest likewise covers the largest root of 10 bits.
    LongCode longs[320];
    unsigned longCount = 0;
    uint8_t subLongest[1024] = {};
    for (unsigned s = 0; s < n; ++s) {
        const unsigned l = lengths[s];
        if (!l)
            continue;
        // The counter must advance for long codes as well, so the reversal happens before the two
        // cases part.
        const unsigned rev = ReverseBits(next[l]++, l);
        if (l <= root) {
            const uint32_t e = SymbolEntry(use, s, l);
            // The bits above a short code belong to whatever follows it, so the entry is repeated
            // for each value of them. With 3 root bits, reversed code 10 of length 2 fills indexes
            // 2 and 6.
            for (unsigned i = rev; i < rootSize; i += 1u << l)
                t.Entries[i] = e;
        } else {
            longs[longCount++] = {uint16_t(s), uint16_t(rev), uint8_t(l)};
            uint8_t &m = subLongest[rev & (rootSize - 1)];
            m = std::max<uint8_t>(m, uint8_t(l));
        }
    }
    // Gives each root prefix shared by long codes one second level, sized for the longest code
    // under it. This needs all lengths seen first, which is why the long codes were set aside.
    for (unsigned p = 0; p < rootSize; ++p) {
        if (!subLongest[p])
            continue;
        const unsigned subBits = subLongest[p] - root;
        // The offset must be taken before the resize, because the new level starts at the old end
        // of the table.
        const size_t offset = t.Entries.size();
        t.Entries[p] = MakeEntry(root, KindSub, subBits, uint32_t(offset));
        t.Entries.resize(offset + (size_t(1) << subBits), 0);
    }
    for (unsigned i = 0; i < longCount; ++i) {
        const LongCode &c = longs[i];
        const uint32_t head = t.Entries[c.Reversed & (rootSize - 1)];
        const unsigned subBits = EntryExtra(head), offset = EntryValue(head), l = c.Length - root;
        const uint32_t e = SymbolEntry(use, c.Symbol, l);
        // The low root bits already chose this level, so only the rest of the code indexes it;
        // shorter codes repeat here just as in the root.
        for (unsigned j = c.Reversed >> root; j < (1u << subBits); j += 1u << l)
            t.Entries[offset + j] = e;
    }
    return 0;
}

// Copies a back-reference; may write up to 7 bytes past its end (the buffer has slack for that).
inline void CopyMatch(uint8_t *dst, size_t distance, size_t length) {
    const uint8_t *src = dst - distance;
    // At a distance of 8 or more, an 8-byte load ends before the place being written, so whole
    // words can be copied even when the match overlaps itself.
    if (distance >= 8) {
        uint8_t *const end = dst + length;
        do {
            std::memcpy(dst, src, 8);
            dst += 8;
            src += 8;
        } while (dst < end);
    } else if (distance == 1) {
        std::memset(dst, *src, length);
    } else {
        // Lay the short pattern out over 8 bytes, then copy whole periods that span at least 8 bytes.
        for (size_t i = 0; i < 8; ++i)
            dst[i] = src[i];
        // Smallest multiple of the distance that is at least 8: 9 for distance 3, 10 for 5, 14 for
        // 7. Stepping back by it keeps the pattern in phase and the 8-byte copies free of overlap.
        const size_t period = (8 + distance - 1) / distance * distance;
        for (size_t i = 8; i < length; i += 8)
            std::memcpy(dst + i, dst + i - period, 8);
    }
}

// Carries no data because Inflate maps each one to the same Range fault.
struct RangeError {};

} // namespace

// One call of Inflate. Besides the bits consumed it keeps how far the byte-wise reader of the format's
// reference behaviour would have read ahead (Reach), since a stored block checks its room against that.
struct InflateRun {
    PngInflate &Owner;
    const uint8_t *In;
    size_t Len;
    uint8_t *Out;
    // Index of the last output byte that may be written, so Limit + 1 bytes fit.
    size_t Limit;
    size_t OutPos = 0;
    size_t C = 0;     // bits consumed
    size_t Reach = 0; // furthest bit the reference reader has loaded
    qint32 Status = 0;

    // The result holds at least 57 valid bits, because up to 7 are shifted out of the loaded word.
    uint64_t Peek(size_t at) const {
        const size_t byte = at >> 3;
        if (byte >= Len)
            return 0; // missing bits at the end of a stream are read as 0
        uint64_t w;
        std::memcpy(&w, In + byte, 8);
        return w >> (at & 7);
    }

    uint32_t GetBits(unsigned n) {
        // Decode moves C without checking the end, so this test also catches a position that is
        // already past the input, even when n is 0.
        if (C + n > 8 * Len)
            throw RangeError{};
        const uint32_t v = uint32_t(Peek(C) & ((uint64_t(1) << n) - 1));
        C += n;
        Reach = std::max(Reach, C);
        return v;
    }

    uint32_t Decode(const PngInflate::Table &t) {
        // The reference reader loads as many bits as the longest code before it looks one up,
        // whatever the length of the code found.
        Reach = std::max(Reach, C + t.Longest);
        uint64_t bits = Peek(C);
        uint32_t e = t.Entries[bits & ((1u << t.RootBits) - 1)];
        if (EntryKind(e) == KindSub) {
            // A second-level entry counts only the bits beyond the root, so the root bits are
            // dropped separately.
            C += t.RootBits;
            bits >>= t.RootBits;
            e = t.Entries[EntryValue(e) + (bits & ((1u << EntryExtra(e)) - 1))];
        }
        C += EntryBits(e);
        return e;
    }

    int ReadDynamicTrees() {
        // The counts reach at most 288 and 32, so the 320 lengths below hold both codes. A nonzero
        // result from this method, positive or negative, means failure to Inflate.
        const unsigned hlit = GetBits(5) + 257, hdist = GetBits(5) + 1, hclen = GetBits(4) + 4;
        uint8_t cl[19] = {};
        for (unsigned i = 0; i < hclen; ++i)
            cl[kOrder[i]] = uint8_t(GetBits(3));
        if (BuildTree(cl, 19, TableUse::CodeLengths, Owner.CodeLengths) != 0)
            return -1;
        uint8_t lengths[320] = {};
        // Literal and distance lengths form one sequence, so a repeat may run across the border
        // between them.
        const unsigned total = hlit + hdist;
        unsigned n = 0;
        while (n < total) {
            const unsigned sym = EntryValue(Decode(Owner.CodeLengths));
            if (sym < 16) {
                lengths[n++] = uint8_t(sym);
                continue;
            }
            // Symbol 16 repeats the previous length, and at the start there is none.
            if (sym == 16 && n == 0)
                return -5;
            const uint8_t value = sym == 16 ? lengths[n - 1] : 0;
            // 16 repeats 3 to 6 times, 17 writes 3 to 10 zeros, 18 writes 11 to 138 zeros.
            const unsigned repeat = sym == 16 ? 3 + GetBits(2) : sym == 17 ? 3 + GetBits(3) : 11 + GetBits(7);
            if (n + repeat > total)
                return -6;
            std::memset(lengths + n, value, repeat);
            n += repeat;
        }
        if (BuildTree(lengths, hlit, TableUse::Literals, Owner.Literals) != 0)
            return -1;
        return BuildTree(lengths + hlit, hdist, TableUse::Distances, Owner.Distances);
    }

    // Returns false when the stored block stops decoding.
    bool StoredBlock() {
        const size_t loaded = std::min(Len, (Reach + 7) / 8);
        // The room is measured from the read-ahead position, not from C. The block header was just
        // read with GetBits, so Reach is at least C and this test also keeps the four length bytes
        // inside the input.
        if (qint64(loaded) + 4 > qint64(Len) - 1) {
            Status = -1;
            return false;
        }
        size_t at = (C + 7) / 8; // whole bytes go back to the input, the rest of the byte is dropped
        const unsigned len = In[at] | unsigned(In[at + 1]) << 8;
        const unsigned nlen = In[at + 2] | unsigned(In[at + 3]) << 8;
        at += 4;
        // The second number must be the complement of the first, such as 0xFFFA for 5. A mismatch
        // is only recorded; the block is still copied and decoding goes on.
        if (len != (~nlen & 0xFFFFu))
            Status = -2;
        if (at + len > Len || OutPos + len > Limit + 1) {
            Status = -1;
            return false;
        }
        std::memcpy(Out + OutPos, In + at, len);
        OutPos += len;
        C = 8 * (at + len);
        // Reading restarts at a byte border after the block, so earlier read-ahead no longer
        // counts.
        Reach = C;
        return true;
    }

    // Decodes the symbols of one block; returns true when the output was cut at the limit.
    bool DecodeBlock(const PngInflate::Table &lit, const PngInflate::Table &dist) {
        const uint32_t *const lt = lit.Entries.data();
        const uint32_t *const dt = dist.Entries.data();
        const unsigned lrb = lit.RootBits, drb = dist.RootBits;
        const uint64_t lmask = (1u << lrb) - 1, dmask = (1u << drb) - 1;
        const size_t litLongest = lit.Longest, distLongest = dist.Longest;
        for (;;) {
            // Fast loop: one word load covers a whole literal/length, distance and their extra bits
            // (at most 49 bits), and no output byte can reach the limit.
            if (Len >= 8 && Limit + 1 >= 258) {
                // The position is kept in locals and written back to C and OutPos on each way out,
                // so the exact step continues from the right place.
                size_t litReach = 0, distReach = 0, c = C, out = OutPos;
                // With Limit 1100 the last start is 843, from where the longest match of 258 ends
                // exactly at index 1100.
                const size_t inEnd = Len - 8, outEnd = Limit + 1 - 258;
                uint8_t *const o = Out;
                while ((c >> 3) <= inEnd && out <= outEnd) {
                    uint64_t w;
                    std::memcpy(&w, In + (c >> 3), 8);
                    w >>= c & 7;
                    litReach = c + litLongest;
                    uint32_t e = lt[w & lmask];
                    if (EntryKind(e) == KindSub) [[unlikely]] {
                        w >>= lrb;
                        c += lrb;
                        e = lt[EntryValue(e) + (w & ((1u << EntryExtra(e)) - 1))];
                    }
                    unsigned b = EntryBits(e);
                    w >>= b;
                    c += b;
                    uint32_t kind = EntryKind(e);
                    if (kind == KindLiteral) {
                        o[out++] = uint8_t(EntryValue(e));
                        // The word still holds two more root lookups' bits (15 + 2 * 10 of 57): take
                        // further literals from it.
                        uint32_t e2 = lt[w & lmask];
                        // Nothing of this entry has been consumed yet, so the next round decodes
                        // it again from a fresh word. Second-level entries leave this way too.
                        if (EntryKind(e2) != KindLiteral)
                            continue;
                        litReach = c + litLongest;
                        b = EntryBits(e2);
                        c += b;
                        w >>= b;
                        o[out++] = uint8_t(EntryValue(e2));
                        e2 = lt[w & lmask];
                        if (EntryKind(e2) != KindLiteral)
                            continue;
                        litReach = c + litLongest;
                        c += EntryBits(e2);
                        o[out++] = uint8_t(EntryValue(e2));
                        continue;
                    }
                    // The end of the block is the only regular way out here; symbols 286 and 287
                    // land here as well and break the stream.
                    if (kind != KindLength) [[unlikely]] {
                        C = c;
                        OutPos = out;
                        Reach = std::max({Reach, litReach, distReach});
                        if (kind == KindEnd)
                            return false;
                        throw RangeError{};
                    }
                    unsigned n = EntryExtra(e);
                    const size_t length = EntryValue(e) + (w & ((1u << n) - 1));
                    w >>= n;
                    c += n;
                    distReach = c + distLongest;
                    e = dt[w & dmask];
                    if (EntryKind(e) == KindSub) [[unlikely]] {
                        w >>= drb;
                        c += drb;
                        e = dt[EntryValue(e) + (w & ((1u << EntryExtra(e)) - 1))];
                    }
                    b = EntryBits(e);
                    w >>= b;
                    c += b;
                    n = EntryExtra(e);
                    const size_t distance = EntryValue(e) + (w & ((1u << n) - 1));
                    c += n;
                    // The match would start before the first output byte.
                    if (distance > out) [[unlikely]] {
                        C = c;
                        OutPos = out;
                        throw RangeError{};
                    }
                    // The copy may run up to 7 bytes past the match, which kOutSlack covers; the
                    // next symbols overwrite them.
                    CopyMatch(o + out, distance, length);
                    out += length;
                }
                C = c;
                OutPos = out;
                Reach = std::max({Reach, litReach, distReach});
            }
            // Exact step near the end of the input or the output.
            uint32_t e = Decode(lit);
            switch (EntryKind(e)) {
            case KindLiteral:
                // A literal past the limit is an error, whereas a match past it only cuts the
                // output.
                if (OutPos > Limit)
                    throw RangeError{};
                Out[OutPos++] = uint8_t(EntryValue(e));
                break;
            case KindEnd:
                return false;
            case KindLength: {
                const size_t length = EntryValue(e) + GetBits(EntryExtra(e));
                e = Decode(dist);
                const size_t distance = EntryValue(e) + GetBits(EntryExtra(e));
                for (size_t i = 0; i < length; ++i) {
                    if (OutPos > Limit) {
                        // Drops the byte at index Limit, so a cut output is exactly Limit bytes
                        // long.
                        OutPos = Limit;
                        return true;
                    }
                    if (distance > OutPos)
                        throw RangeError{};
                    Out[OutPos] = Out[OutPos - distance];
                    ++OutPos;
                }
                break;
            }
            default:
                throw RangeError{};
            }
        }
    }
};

PngInflate::Result PngInflate::Inflate(QByteArray &Buffer, qint32 ExpectedSize) {
    Result result;
    // Computed in 64 bits so that adding 100 cannot overflow. An expected size of -100 still
    // passes with limit 0; -101 is a range fault.
    const qint64 limit = qint64(ExpectedSize) + 100;
    if (limit < 0) {
        result.Fault = PngFault::Range;
        return result;
    }
    if (limit > qint64(INT32_MAX) || limit + 1 + kOutSlack > kPngMaxBufferBytes) {
        result.Fault = PngFault::Overflow;
        return result;
    }
    std::vector<uint8_t> in(size_t(Buffer.size()) + kInPad, 0);
    std::memcpy(in.data(), Buffer.constData(), size_t(Buffer.size()));
    QByteArray out(limit + 1 + kOutSlack, Qt::Uninitialized);
    InflateRun run{*this, in.data(), size_t(Buffer.size()), reinterpret_cast<uint8_t *>(out.data()), size_t(limit)};
    try {
        for (;;) {
            const bool final = run.GetBits(1);
            const unsigned type = run.GetBits(2);
            if (type == 0) {
                if (!run.StoredBlock())
                    break;
            } else if (type == 3) {
                // Block type 3 is reserved; decoding stops, and what was decoded before it is
                // still handed back.
                run.Status = -1;
                break;
            } else {
                const Table *lit = &FixedLiterals, *dist = &FixedDistances;
                if (type == 1) {
                    if (!FixedBuilt) {
                        // Takes in the symbols without a meaning (286, 287 and distances 30, 31)
                        // because BuildTree accepts only complete codes: 24/128 + 152/256 +
                        // 112/512 = 1.
                        uint8_t lengths[288];
                        std::memset(lengths, 8, 144);
                        std::memset(lengths + 144, 9, 112);
                        std::memset(lengths + 256, 7, 24);
                        std::memset(lengths + 280, 8, 8);
                        uint8_t distLengths[32];
                        std::memset(distLengths, 5, 32);
                        if (BuildTree(lengths, 288, TableUse::Literals, FixedLiterals) != 0 ||
                            BuildTree(distLengths, 32, TableUse::Distances, FixedDistances) != 0) {
                            result.Status = run.Status;
                            result.Fault = PngFault::CodeTable;
                            return result;
                        }
                        FixedBuilt = true;
                    }
                } else {
                    if (run.ReadDynamicTrees() != 0) {
                        result.Status = run.Status;
                        result.Fault = PngFault::CodeTable;
                        return result;
                    }
                    lit = &Literals;
                    dist = &Distances;
                }
                // A cut at the limit ends the whole stream, with Status left as it was.
                if (run.DecodeBlock(*lit, *dist))
                    break;
            }
            if (final)
                break;
        }
    } catch (const RangeError &) {
        result.Status = run.Status;
        result.Fault = PngFault::Range;
        return result;
    }
    // Buffer is replaced only here, so each fault return above leaves the compressed bytes in it.
    out.resize(qsizetype(run.OutPos));
    Buffer = out;
    result.Status = run.Status;
    return result;
}
