/*
 * Computes MD5 digests of byte arrays, strings and files, and can report progress while it works.
 * A digest runs in a fixed order: MD5Init resets the chaining words and the byte count, MD5Update
 * calls take the input, MD5Final adds padding and length, and GetValues turns the words into text.
 * MD5Update gathers the input into 64-byte blocks, which transformBlocks mixes into m_state,
 * pausing now and then for the endpoint and the pump. These steps share the state of one object,
 * so a second digest started on it replaces the first.
 */
#include "core/cMD5.h"

#include "core/Helpers.h"
#include "platform/Ansi.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QtEndian>
#include <cstring>
#include <vector>

namespace {

constexpr quint32 kInit[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
// Files are read in large pieces; the digest does not depend on the piece size.
constexpr qint64 kReadSize = 1 << 20;

// s must lie in 1 to 31, since a count of 0 would shift a 32-bit value by 32, which is undefined.
// The round steps use fixed counts from 4 to 23, and LongLeftRotate filters out zero itself.
inline quint32 rotl(quint32 x, int s) {
    return (x << s) | (x >> (32 - s));
}

// Takes the bit of y where x has a 1 and the bit of z where x has a 0.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two bare statements, so it cannot be the body of an if without braces.
#define MD5_STEP(f, a, b, c, d, x, t, s)                                                                               \
    a += f(b, c, d) + (x) + (t);                                                                                       \
    a = rotl(a, s) + b;
// The second round's function as two independent terms shortens the dependency chain.
#define MD5_STEP_G(a, b, c, d, x, t, s)                                                                                \
    a += ((x) + (t)) + (c & ~d);                                                                                       \
    a += (b & d);                                                                                                      \
    a = rotl(a, s) + b;

// Mixes the 64 bytes at p into st; p needs no alignment. In MD5_STEP_G the terms c & ~d and b & d
// can have no set bit in common, so adding them gives the same result as joining them with OR.
void transform(quint32 st[4], const unsigned char *p) {
    quint32 x[16];
    // Message words are little-endian whatever the host: bytes 01 02 03 04 become 0x04030201.
    for (int i = 0; i < 16; ++i)
        x[i] = qFromLittleEndian<quint32>(p + 4 * i);
    // The rounds work on copies because the old words are still needed at the end, where they are
    // added to the new ones modulo 2^32.
    quint32 a = st[0], b = st[1], c = st[2], d = st[3];

    // The arguments move round by one place per step instead of the values being copied; after
    // four steps the names are back where they began. The order of words, constants and counts is
    // part of MD5, so a swap changes the digest.
    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7)
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12)
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17)
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22)
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7)
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12)
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17)
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22)
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7)
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12)
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17)
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22)
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7)
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12)
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17)
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22)

    MD5_STEP_G(a, b, c, d, x[1], 0xf61e2562, 5)
    MD5_STEP_G(d, a, b, c, x[6], 0xc040b340, 9)
    MD5_STEP_G(c, d, a, b, x[11], 0x265e5a51, 14)
    MD5_STEP_G(b, c, d, a, x[0], 0xe9b6c7aa, 20)
    MD5_STEP_G(a, b, c, d, x[5], 0xd62f105d, 5)
    MD5_STEP_G(d, a, b, c, x[10], 0x02441453, 9)
    MD5_STEP_G(c, d, a, b, x[15], 0xd8a1e681, 14)
    MD5_STEP_G(b, c, d, a, x[4], 0xe7d3fbc8, 20)
    MD5_STEP_G(a, b, c, d, x[9], 0x21e1cde6, 5)
    MD5_STEP_G(d, a, b, c, x[14], 0xc33707d6, 9)
    MD5_STEP_G(c, d, a, b, x[3], 0xf4d50d87, 14)
    MD5_STEP_G(b, c, d, a, x[8], 0x455a14ed, 20)
    MD5_STEP_G(a, b, c, d, x[13], 0xa9e3e905, 5)
    MD5_STEP_G(d, a, b, c, x[2], 0xfcefa3f8, 9)
    MD5_STEP_G(c, d, a, b, x[7], 0x676f02d9, 14)
    MD5_STEP_G(b, c, d, a, x[12], 0x8d2a4c8a, 20)

    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4)
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11)
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16)
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23)
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4)
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11)
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16)
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23)
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4)
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11)
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16)
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23)
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4)
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11)
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16)
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23)

    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6)
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10)
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15)
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21)
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6)
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10)
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15)
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21)
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6)
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10)
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15)
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21)
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6)
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10)
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15)
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21)

    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
}

// Words from 0x80000000 up come out negative: 0xEFCDAB89, the second word after MD5Init, gives
// -271733879.
QString signedText(quint32 w) {
    return QString::number(qint32(w));
}

} // namespace

QString cMD5::RegisterA() const {
    return signedText(m_state[0]);
}
QString cMD5::RegisterB() const {
    return signedText(m_state[1]);
}
QString cMD5::RegisterC() const {
    return signedText(m_state[2]);
}
QString cMD5::RegisterD() const {
    return signedText(m_state[3]);
}

// Each word is written lowest byte first, so 0x67452301 appears as 01234567. Called before
// MD5Final, it shows only the blocks mixed so far, not the bytes still waiting in m_buffer.
QString cMD5::GetValues() const {
    unsigned char bytes[16];
    for (int i = 0; i < 4; ++i)
        qToLittleEndian<quint32>(m_state[i], bytes + 4 * i);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), 16).toHex().toUpper());
}

// m_buffer needs no clearing: with a byte count of 0 it is refilled from its start before it is
// read. The endpoint, entry and pump stay set for the next digest.
void cMD5::MD5Init() {
    std::memcpy(m_state, kInit, sizeof m_state);
    m_byteCount = 0;
    m_blocksSinceProgress = 0;
    m_lastProgress = std::chrono::steady_clock::now();
}

void cMD5::MD5Final() {
    static const unsigned char padding[64] = {0x80};
    // Must be taken before the padding, because MD5Update adds the padding bytes to m_byteCount as
    // well.
    const quint64 bits = m_byteCount * 8;
    // With 3 bytes pending, 53 bytes of padding and 8 of length fill one block; with 60 pending,
    // 60 and 8 fill two. The longest padding is 63 bytes, at index 57, so the 64-byte array
    // suffices.
    const unsigned index = unsigned(m_byteCount % 64);
    // Index 56 takes no padding at all: the length completes the block (the stored format relies on it).
    const unsigned padLen = index <= 56 ? 56 - index : 120 - index;
    MD5Update(padLen, padding);
    unsigned char length[8];
    qToLittleEndian<quint64>(bits, length);
    MD5Update(8, length);
}

// The length is clamped to the array, so a count that is too large reads no further than its end
// and a negative one adds nothing.
void cMD5::MD5Update(qint64 InputLen, const QByteArray &InputBuffer) {
    MD5Update(qBound<qint64>(0, InputLen, InputBuffer.size()),
              reinterpret_cast<const unsigned char *>(InputBuffer.constData()));
}

// Between calls, the first m_byteCount % 64 bytes of m_buffer hold the input not yet mixed in. How
// the input is split over calls therefore does not affect the digest.
void cMD5::MD5Update(qint64 InputLen, const unsigned char *InputBuffer) {
    if (InputLen <= 0)
        return;
    const unsigned index = unsigned(m_byteCount % 64);
    m_byteCount += quint64(InputLen);
    const qint64 room = 64 - index;
    qint64 i = 0;
    // With 10 bytes pending and 150 new ones, 54 complete the buffer, 64 are mixed straight from
    // the input and 32 are left in the buffer.
    if (InputLen >= room) {
        std::memcpy(m_buffer + index, InputBuffer, size_t(room));
        transformBlocks(m_buffer, 1);
        i = room;
        const qint64 blocks = (InputLen - i) / 64;
        transformBlocks(InputBuffer + i, blocks);
        i += blocks * 64;
        std::memcpy(m_buffer, InputBuffer + i, size_t(InputLen - i));
    } else {
        std::memcpy(m_buffer + index, InputBuffer, size_t(InputLen));
    }
}

void cMD5::transformBlocks(const unsigned char *data, qint64 blocks) {
    const bool reports = m_endPoint || m_pump;
    for (qint64 b = 0; b < blocks; ++b) {
        transform(m_state, data + 64 * b);
        // The counter carries over between calls, so many small updates also reach 32 blocks. Only
        // then is the clock read, which keeps its cost out of the block loop.
        if (reports && ++m_blocksSinceProgress >= 32) {
            m_blocksSinceProgress = 0;
            if (std::chrono::steady_clock::now() - m_lastProgress >= std::chrono::milliseconds(20)) {
                progressStep();
                // Counted from the step's end, so a slow window still leaves the digest its time.
                m_lastProgress = std::chrono::steady_clock::now();
            }
        }
    }
}

// Runs in the middle of a digest, so neither callback may start another one on this object. The
// pump comes second, after the new state has been reported.
void cMD5::progressStep() {
    if (m_endPoint)
        m_endPoint->DisplayTempFileState(m_entry, 6);
    if (m_pump)
        m_pump();
}

quint32 cMD5::LongLeftRotate(quint32 &value, qint32 bits) {
    if (bits < 0)
        return value;
    // 33 rotates by 1, while 32 gives 0 and skips rotl, which cannot take a zero count.
    const int s = bits % 32;
    if (s)
        value = rotl(value, s);
    return value;
}

QString cMD5::DigestStrToHexStr(const QString &SourceString) {
    return DigestArrayToHexStr(toAnsi(SourceString));
}

QString cMD5::DigestArrayToHexStr(const QByteArray &SourceArray) {
    MD5Init();
    MD5Update(SourceArray.size(), SourceArray);
    MD5Final();
    return GetValues();
}

QString cMD5::DigestFileToHexStr(const QString &FileName) {
    // A missing file passes this check and is reported by the open below as error 53; error 75 is
    // for a path that exists but is not a file.
    if (QString why; !IsFileOrMissing(FileName, &why))
        throw NotAFileError(75, why);
    QFile file(FileName);
    if (!OpenRegularFile(file, QIODevice::ReadOnly))
        throw RunTimeError(53, QStringLiteral("File not found: ") + FileName);
    MD5Init();
    // The last 64 bytes read are held back until more follow: a file whose length is a non-zero multiple
    // of 64 leaves its last block out of the digest.
    const qint64 readSize = qBound<qint64>(64, file.size(), kReadSize);
    // At most 64 bytes are held when a read starts, so held + readSize always fits.
    std::vector<unsigned char> buf(size_t(readSize + 64));
    qint64 held = 0;
    quint64 total = 0;
    for (;;) {
        const qint64 n = file.read(reinterpret_cast<char *>(buf.data() + held), readSize);
        if (n < 0)
            throw RunTimeError(57, QStringLiteral("Device I/O error: ") + FileName);
        if (n == 0)
            break;
        held += n;
        total += quint64(n);
        // A 200-byte file arrives in one read: 136 bytes are fed and 64 held until the next read
        // tells whether more follow.
        if (held > 64) {
            const qint64 feed = held - 64;
            MD5Update(feed, buf.data());
            // The two ranges overlap when fewer than 64 bytes were fed, hence memmove rather than
            // memcpy.
            std::memmove(buf.data(), buf.data() + feed, 64);
            held = 64;
        }
    }
    // The 200-byte file feeds its held 64 bytes here. A 128-byte file gets the digest of its first
    // 64 bytes, and a 64-byte file that of an empty one.
    if (total == 0 || total % 64 != 0)
        MD5Update(held, buf.data());
    MD5Final();
    return GetValues();
}
