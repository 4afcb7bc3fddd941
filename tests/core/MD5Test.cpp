/*
 * Compares cMD5 with fixed digests and with OpenSSL, for texts, byte arrays, files and streams fed
 * in pieces. Two results differ from standard MD5 and are held as they are: input of 56 bytes
 * modulo 64 gets no padding byte, and a file whose size is a multiple of 64 is digested without
 * its last block. A digest in pieces runs MD5Init, MD5Update as often as needed, MD5Final, then
 * GetValues. Random input comes from fixed seeds, so a failure can be repeated.
 */
#include "core/Helpers.h"
#include "core/cMD5.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <random>
#include <thread>
#include <vector>

namespace {

// Upper case, because cMD5 gives its digests that way and the tests compare text.
QString openSslMd5(const QByteArray &bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.constData(), size_t(bytes.size()), md, &len, EVP_md5(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(md), int(len)).toHex().toUpper());
}

QByteArray randomBytes(std::mt19937 &rng, qsizetype n) {
    QByteArray b(n, Qt::Uninitialized);
    for (auto &c : b)
        c = char(rng());
    return b;
}

// With the default name each call overwrites the same file, so a path from an earlier call then
// leads to the new bytes.
QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes, const QString &name = "f.bin") {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
}

} // namespace

TEST(MD5, Vectors) {
    const std::pair<QByteArray, const char *> texts[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {QByteArray(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65"},
        // 56 modulo 64: the length follows the message directly, no padding byte.
        {QByteArray(56, 'a'), "959729528C4D3149AAED8B0ACA8859BB"},
        {QByteArray(57, 'a'), "652B906D60AF96844EBD21B674F35E93"},
        {QByteArray(120, 'a'), "9636CF2D40650B47F6912AAC2B8A9649"},
    };
    cMD5 md5;
    for (const auto &[text, digest] : texts) {
        EXPECT_EQ(md5.DigestStrToHexStr(QString::fromLatin1(text)), digest) << text.size();
        EXPECT_EQ(md5.DigestArrayToHexStr(text), digest) << text.size();
    }
    // A text goes in as Windows-1252, one byte per character.
    EXPECT_EQ(md5.DigestStrToHexStr(QString::fromUtf8("\u20ac\u00e4")), openSslMd5("\x80\xe4"));

    QTemporaryDir dir;
    const QByteArray block128 = [] {
        std::mt19937 r(7);
        return randomBytes(r, 128);
    }();
    const std::pair<QByteArray, QString> files[] = {
        {QByteArray(), "D41D8CD98F00B204E9800998ECF8427E"},
        {QByteArray(64, 'x'), "D41D8CD98F00B204E9800998ECF8427E"}, // the only block is left out
        {QByteArray(120, 'a'), "9636CF2D40650B47F6912AAC2B8A9649"},
        {block128, openSslMd5(block128.left(64))},
        {QByteArray(65, 'y'), openSslMd5(QByteArray(65, 'y'))},
    };
    for (const auto &[bytes, digest] : files)
        EXPECT_EQ(md5.DigestFileToHexStr(writeFile(dir, bytes)), digest) << bytes.size();
}

TEST(MD5, RegistersRotateAndFailures) {
    cMD5 md5;
    md5.MD5Init();
    // The registers read as signed decimal text, so B, which is EFCDAB89, is negative. GetValues
    // writes each register with its low byte first: A, 67452301, comes out as 01234567.
    EXPECT_EQ(md5.RegisterA(), "1732584193");
    EXPECT_EQ(md5.RegisterB(), "-271733879");
    EXPECT_EQ(md5.GetValues(), "0123456789ABCDEFFEDCBA9876543210");

    quint32 v = 0x80000001u;
    // The count is taken modulo 32, so 33 rotates by one: 80000001 becomes 00000003. The argument
    // is changed as well as returned.
    EXPECT_EQ(cMD5::LongLeftRotate(v, 33), 0x00000003u);
    EXPECT_EQ(v, 0x00000003u);
    // A negative count leaves the value alone; a turn to the right would give 80000001.
    EXPECT_EQ(cMD5::LongLeftRotate(v, -1), 0x00000003u);
    EXPECT_EQ(cMD5::LongLeftRotate(v, 32), 0x00000003u);

    QTemporaryDir dir;
    EXPECT_THROW(md5.DigestFileToHexStr(dir.filePath("missing.bin")), RunTimeError);
    EXPECT_THROW(md5.DigestFileToHexStr(dir.path()), RunTimeError); // a folder reads as an error
}

// Every length up to 1100 and random longer ones against OpenSSL; the deviations exactly where expected.
TEST(MD5, AgreesWithOpenSslApartFromTheDeviations) {
    std::mt19937 rng(1321);
    QTemporaryDir dir;
    cMD5 md5;
    std::vector<qsizetype> lengths;
    for (qsizetype n = 0; n <= 1100; ++n)
        lengths.push_back(n);
    for (int i = 0; i < 12; ++i)
        lengths.push_back(qsizetype(1101 + rng() % 100000));
    // 100000 / 64 * 64 is 99968. These two make sure that a long input meets each deviation, which
    // the random lengths may miss.
    lengths.push_back(100000 / 64 * 64 + 56);
    lengths.push_back(100000 / 64 * 64);
    for (qsizetype n : lengths) {
        const QByteArray bytes = randomBytes(rng, n);
        QByteArray text(n, Qt::Uninitialized);
        // Printable ASCII only, from 32 to 126, so the text turns into the same bytes in Latin-1
        // and Windows-1252.
        for (auto &c : text)
            c = char(' ' + rng() % 95);
        const bool unpadded = n % 64 == 56;
        if (unpadded) {
            // The inequality is on purpose: adding the padding byte would change the digests and
            // fail here.
            EXPECT_NE(md5.DigestArrayToHexStr(bytes), openSslMd5(bytes)) << n;
            EXPECT_NE(md5.DigestStrToHexStr(QString::fromLatin1(text)), openSslMd5(text)) << n;
        } else {
            EXPECT_EQ(md5.DigestArrayToHexStr(bytes), openSslMd5(bytes)) << n;
            EXPECT_EQ(md5.DigestStrToHexStr(QString::fromLatin1(text)), openSslMd5(text)) << n;
        }
        const QString file = md5.DigestFileToHexStr(writeFile(dir, bytes));
        // An empty file is left out of this case, as it has no last block to lose; its digest is
        // the standard one.
        if (n > 0 && n % 64 == 0)
            EXPECT_EQ(file, openSslMd5(bytes.left(n - 64))) << n;
        else if (unpadded)
            EXPECT_EQ(file, md5.DigestArrayToHexStr(bytes)) << n;
        else
            EXPECT_EQ(file, openSslMd5(bytes)) << n;
    }
}

TEST(MD5, AnySplitGivesTheOneCallDigest) {
    std::mt19937 rng(99);
    cMD5 md5;
    for (int round = 0; round < 200; ++round) {
        const QByteArray bytes = randomBytes(rng, qsizetype(rng() % 2000));
        // Compared with the digest of one call and not with OpenSSL, so lengths of 56 modulo 64
        // need no special case.
        const QString whole = md5.DigestArrayToHexStr(bytes);
        md5.MD5Init();
        qsizetype at = 0;
        while (at < bytes.size()) {
            // A piece has 0 to 149 bytes: empty updates, pieces that only fill part of a block and
            // pieces that run across two block ends all occur.
            const qsizetype piece = qMin<qsizetype>(bytes.size() - at, qsizetype(rng() % 150));
            md5.MD5Update(piece, reinterpret_cast<const unsigned char *>(bytes.constData()) + at);
            at += piece;
        }
        md5.MD5Final();
        EXPECT_EQ(md5.GetValues(), whole) << bytes.size();
    }
}

// A 32-bit bit count would overflow at 2^28 bytes; the count is 64 bits as RFC 1321 writes it.
TEST(MD5, StreamBeyond256MiBEqualsOpenSsl) {
    // 256 full chunks and one byte more. The odd byte also keeps the length off 0 and 56 modulo
    // 64, so the standard digest is expected.
    const qint64 total = (qint64(1) << 28) + 1;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    std::mt19937 rng(5);
    for (auto &c : chunk)
        c = char(rng());
    cMD5 md5;
    md5.MD5Init();
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    for (qint64 done = 0; done < total;) {
        const qint64 n = qMin<qint64>(chunk.size(), total - done);
        // The count, not the size of the array, says how much is read: the last round takes one
        // byte of the chunk.
        md5.MD5Update(n, chunk);
        EVP_DigestUpdate(ctx, chunk.constData(), size_t(n));
        done += n;
    }
    md5.MD5Final();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, out, &len);
    EVP_MD_CTX_free(ctx);
    EXPECT_EQ(md5.GetValues(),
              QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), int(len)).toHex().toUpper()));
}

namespace {
struct RecordingProgress : DigestProgress {
    std::vector<std::pair<int, int>> calls;
    std::vector<std::chrono::steady_clock::time_point> times;
    void DisplayTempFileState(int index, int state) override {
        calls.emplace_back(index, state);
        times.push_back(std::chrono::steady_clock::now());
    }
};
} // namespace

TEST(MD5, ProgressAtMostEvery20ms) {
    QTemporaryDir dir;
    std::mt19937 rng(3);
    const QString path = writeFile(dir, randomBytes(rng, 1 << 20).repeated(32));
    RecordingProgress progress;
    int pumped = 0;
    cMD5 md5;
    md5.SetResponseEndPoint(&progress);
    md5.SetMeasurementEntry(7);
    md5.SetEventPump([&] {
        ++pumped;
        // The sleep stands in for slow event handling; time spent in the pump must not bring the
        // next report closer than 20 ms to the last.
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // a busy window
    });
    const auto start = std::chrono::steady_clock::now();
    md5.DigestFileToHexStr(path);
    const auto took = std::chrono::steady_clock::now() - start;

    ASSERT_FALSE(progress.calls.empty());
    // Each report is paired with one run of the pump.
    EXPECT_EQ(pumped, int(progress.calls.size()));
    for (const auto &call : progress.calls)
        EXPECT_EQ(call, std::make_pair(7, 6));
    for (size_t i = 1; i < progress.times.size(); ++i)
        EXPECT_GE(progress.times[i] - progress.times[i - 1], std::chrono::milliseconds(20));
    // At 20 ms apart, 100 ms leave room for five steps and one report at the very start, so six at
    // most.
    EXPECT_LE(progress.calls.size(), size_t(took / std::chrono::milliseconds(20)) + 1);

    // Without an end point the pump still runs; without either nothing is called.
    cMD5 quiet;
    int quietPumped = 0;
    quiet.SetEventPump([&] { ++quietPumped; });
    quiet.DigestFileToHexStr(path);
    EXPECT_GT(quietPumped, 0);
}
