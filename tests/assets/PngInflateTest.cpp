#include "PngTestSupport.h"
#include "assets/png/PngInflate.h"

#include <gtest/gtest.h>

// The deflate decoder against zlib, and the streams where it decides on its own.

namespace {

using namespace pngtest;

struct Inflated {
    PngInflate::Result Result;
    QByteArray Out;
};

Inflated Inflate(const QByteArray &stream, qint32 expected)
{
    PngInflate inflater;
    Inflated r{{}, stream};
    r.Result = inflater.Inflate(r.Out, expected);
    return r;
}

QByteArray TextLike(std::mt19937 &rng, qsizetype n)
{
    static const char *words[] = {"level", "meter", "sound", "LAF", "LCpeak", "the", "of", "measurement",
                                  "setup", "octave", "band", "\n", " ", ", ", "214.4", "Kerno"};
    QByteArray out;
    while (out.size() < n)
        out += words[rng() % 16];
    return out.left(n);
}

// A fixed block's literal bytes, optionally with its end-of-block code.
BitWriter FixedBlock(bool final, const QByteArray &literals, bool end = true)
{
    BitWriter w;
    w.Bits(final, 1).Bits(1, 2);
    for (char c : literals)
        w.Fixed(uint8_t(c));
    if (end)
        w.Fixed(256);
    return w;
}

QByteArray Stored(unsigned len, unsigned nlen, const QByteArray &data, bool final = true)
{
    QByteArray s(1, final ? '\1' : '\0');
    s.append(char(len)).append(char(len >> 8)).append(char(nlen)).append(char(nlen >> 8));
    return s + data;
}

} // namespace

TEST(PngInflate, MatchesZlibOnItsStreams)
{
    std::mt19937 rng(38);
    const QByteArray inputs[] = {RandomBytes(rng, 70000), TextLike(rng, 200000), QByteArray(100000, 'x'),
                                 TextLike(rng, 1) , QByteArray()};
    const struct {
        int Level, Strategy;
    } modes[] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {6, Z_DEFAULT_STRATEGY}, {9, Z_DEFAULT_STRATEGY},
                 {6, Z_FILTERED},         {6, Z_HUFFMAN_ONLY},     {6, Z_RLE},             {6, Z_FIXED}};
    for (const QByteArray &in : inputs)
        for (const auto &m : modes) {
            SCOPED_TRACE(testing::Message() << "size " << in.size() << " level " << m.Level << " strategy "
                                            << m.Strategy);
            // As the reader calls it: the zlib stream without its 2-byte header, Adler-32 left behind.
            const Inflated wrapped = Inflate(Zlib(in, m.Level).mid(2), qint32(in.size()));
            ASSERT_EQ(wrapped.Result.Fault, PngFault::None);
            EXPECT_EQ(wrapped.Result.Status, 0);
            EXPECT_TRUE(wrapped.Out == in);
            if (m.Level) {
                const QByteArray raw = Deflate(in, m.Level, m.Strategy);
                bool ok = false;
                const QByteArray reference = ZlibInflate(raw, in.size() + 100, ok);
                ASSERT_TRUE(ok);
                const Inflated bare = Inflate(raw, qint32(in.size()));
                ASSERT_EQ(bare.Result.Fault, PngFault::None);
                EXPECT_TRUE(bare.Out == reference);
            }
        }
}

TEST(PngInflate, StoredBlocks)
{
    const QByteArray five("12345");
    Inflated r = Inflate(Stored(5, 0xFFFA, five) + "tail", 5);
    EXPECT_EQ(r.Result.Status, 0);
    EXPECT_EQ(r.Out, five);
    r = Inflate(Stored(5, 0x0000, five) + "tail", 5);
    EXPECT_EQ(r.Result.Status, -2); // copied all the same
    EXPECT_EQ(r.Out, five);

    // A stored block longer than the input or than the output buffer stops with -1, keeping what came.
    r = Inflate(Stored(4, 0xFFFB, "ab"), 10);
    EXPECT_EQ(r.Result.Status, -1);
    r = Inflate(FixedBlock(false, "xy").Bytes + Stored(200, 0xFF37, QByteArray(200, 'q')).mid(1) + "tail", 50);
    EXPECT_EQ(r.Result.Status, -1);
    EXPECT_EQ(r.Out, "xy");
    // Block type 3.
    BitWriter bad = FixedBlock(false, "ok");
    bad.Bits(1, 1).Bits(3, 2).Bits(0, 16);
    r = Inflate(bad.Bytes, 10);
    EXPECT_EQ(r.Result.Status, -1);
    EXPECT_EQ(r.Out, "ok");
}

TEST(PngInflate, OutputLimitOfExpectedSizePlus100)
{
    // Expected 150: buffer indices 0..250. A literal as byte 252 is the range error.
    Inflated r = Inflate(FixedBlock(true, QByteArray(252, 'L')).Bytes, 150);
    EXPECT_EQ(r.Result.Fault, PngFault::Range);
    r = Inflate(FixedBlock(true, QByteArray(251, 'L')).Bytes, 150);
    EXPECT_EQ(r.Result.Fault, PngFault::None);
    EXPECT_EQ(r.Out.size(), 251);

    // A back-reference passing index 250 is cut there: exactly 250 bytes, no error.
    BitWriter w;
    w.Bits(1, 1).Bits(1, 2).Fixed('a');
    for (int i = 0; i < 2; ++i)
        w.Fixed(285).Code(0, 5); // length 258, distance 1
    w.Fixed(256);
    r = Inflate(w.Bytes, 150);
    EXPECT_EQ(r.Result.Fault, PngFault::None);
    EXPECT_EQ(r.Result.Status, 0);
    EXPECT_EQ(r.Out, QByteArray(250, 'a'));
}

TEST(PngInflate, CodeTablesAndDistances)
{
    // One distance code of length 1: zlib takes it, this decoder refuses it and keeps the input.
    BitWriter d;
    d.Bits(1, 1).Bits(2, 2).Bits(0, 5).Bits(0, 5).Bits(14, 4);
    const int cl[18] = {0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}; // 16,17,18,0,...,1
    for (int len : cl)
        d.Bits(unsigned(len), 3);
    d.Code(0, 1).Bits(97 - 11, 7);                        // 97 zeros
    d.Code(3, 2);                                          // 'a' has length 1
    d.Code(0, 1).Bits(127, 7).Code(0, 1).Bits(20 - 11, 7); // 158 zeros
    d.Code(3, 2);                                          // end of block has length 1
    d.Code(3, 2);                                          // the single distance code
    d.Code(0, 1).Code(0, 1).Code(1, 1);                    // "aa", end
    const QByteArray stream = d.Bytes;
    bool zlibOk = false;
    EXPECT_EQ(ZlibInflate(stream, 10, zlibOk), "aa");
    EXPECT_TRUE(zlibOk);
    Inflated r = Inflate(stream, 10);
    EXPECT_EQ(r.Result.Fault, PngFault::CodeTable);
    EXPECT_EQ(r.Result.Status, 0);
    EXPECT_EQ(r.Out, stream);
    EXPECT_STREQ(PngInflate::CodeTableMessage, "Error in tree creation (Static)");

    // Repeat of the previous length with none before (-5), a repeat past the lengths (-6),
    // an over-subscribed code-length code.
    BitWriter first;
    first.Bits(1, 1).Bits(2, 2).Bits(0, 5).Bits(0, 5).Bits(0, 4).Bits(1, 3).Bits(1, 3).Bits(0, 3).Bits(0, 3);
    first.Code(0, 1).Bits(0, 16);
    EXPECT_EQ(Inflate(first.Bytes, 10).Result.Fault, PngFault::CodeTable);
    BitWriter past;
    past.Bits(1, 1).Bits(2, 2).Bits(0, 5).Bits(0, 5).Bits(0, 4).Bits(0, 3).Bits(1, 3).Bits(1, 3).Bits(0, 3);
    for (int i = 0; i < 3; ++i)
        past.Code(1, 1).Bits(127, 7); // 3 x 138 zeros > 258 lengths
    EXPECT_EQ(Inflate(past.Bytes, 10).Result.Fault, PngFault::CodeTable);
    BitWriter over;
    over.Bits(1, 1).Bits(2, 2).Bits(0, 5).Bits(0, 5).Bits(0, 4).Bits(1, 3).Bits(1, 3).Bits(1, 3).Bits(0, 3);
    EXPECT_EQ(Inflate(over.Bytes + QByteArray(8, '\0'), 10).Result.Fault, PngFault::CodeTable);

    // Distance code 30 with 14 zero extra bits copies from 32769 bytes back.
    QByteArray window(32769, '\0');
    for (qsizetype i = 0; i < window.size(); ++i)
        window[i] = char(i * 7 + 3);
    BitWriter far;
    far.Bits(1, 1).Bits(1, 2).Fixed(257).Code(30, 5).Bits(0, 14).Fixed(256);
    r = Inflate(Stored(32769, 0xFFFF ^ 32769, window, false) + far.Bytes, 32772);
    ASSERT_EQ(r.Result.Fault, PngFault::None);
    EXPECT_EQ(r.Out, window + window.left(3));

    // A distance before the first byte, a length symbol 286: the range error.
    BitWriter before;
    before.Bits(1, 1).Bits(1, 2).Fixed('a').Fixed(257).Code(1, 5).Fixed(256);
    EXPECT_EQ(Inflate(before.Bytes, 10).Result.Fault, PngFault::Range);
    BitWriter length286;
    length286.Bits(1, 1).Bits(1, 2).Fixed('a').Fixed(286).Code(0, 5).Fixed(256);
    EXPECT_EQ(Inflate(length286.Bytes, 10).Result.Fault, PngFault::Range);
}

TEST(PngInflate, BlockSequencesAndEndsOfInput)
{
    // Two fixed blocks in a row, on one decoder twice (the fixed tables are kept).
    const QByteArray two = FixedBlock(false, "ab").Bytes;
    PngInflate inflater;
    BitWriter w;
    w.Bits(0, 1).Bits(1, 2).Fixed('a').Fixed('b').Fixed(256).Bits(1, 1).Bits(1, 2).Fixed('c').Fixed('d').Fixed(256);
    for (int i = 0; i < 2; ++i) {
        QByteArray b = w.Bytes;
        EXPECT_EQ(inflater.Inflate(b, 4).Status, 0);
        EXPECT_EQ(b, "abcd");
    }

    // An empty stream fails at its first bits.
    EXPECT_EQ(Inflate(QByteArray(), 10).Result.Fault, PngFault::Range);
    // Missing bits at the very end of a stream count as 0: the end-of-block code is all zeros.
    Inflated r = Inflate(FixedBlock(true, "xyz", false).Bytes, 3);
    EXPECT_EQ(r.Result.Fault, PngFault::None);
    EXPECT_EQ(r.Out, "xyz");
    // But a block header past the end is the range error (six 9-bit literals end the block on a byte).
    const BitWriter whole = FixedBlock(false, QByteArray(6, '\xff'));
    ASSERT_EQ(whole.Count, 64);
    EXPECT_EQ(Inflate(whole.Bytes, 6).Result.Fault, PngFault::Range);
    // Sizes past the cap are refused before anything is allocated.
    EXPECT_EQ(Inflate(two, qint32(kPngMaxBufferBytes)).Result.Fault, PngFault::Overflow);
    EXPECT_EQ(Inflate(two, INT32_MAX).Result.Fault, PngFault::Overflow);
}
