/*
 * Checks the bootloader's frame format from both ends: building, scrambling and checksums on one
 * side, the receiver's ring buffer and frame parser on the other. Received bytes go through Store
 * into the ring, and ReceiveText or ReceiveFrame then takes them out and updates the counters and
 * the reply. Parser state lives in ReceiveState between calls, so the tests can split frames at
 * will.
 */
#include "updater/BootloaderFrames.h"

#include <QList>
#include <gtest/gtest.h>

using namespace BootloaderFrames;

namespace {

// Takes ints so that values above 0x7F can be listed without a cast, and appends one at a time so
// that zero bytes are kept.
QByteArray bytes(std::initializer_list<int> list) {
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

// Feeds the chunks one receive event each; the receiver's counters after each.
struct Fed {
    int lines, escs, code, result;
    QByteArray payload;
};

// The receiver is passed by reference, so a partial frame waits there for the next chunk. One
// ReceiveFrame call completes at most one frame: a second frame in the same chunk is counted only
// at the next call.
std::vector<Fed> feed(ReceiveState &rx, const QList<QByteArray> &chunks, int version = 105) {
    std::vector<Fed> out;
    for (const QByteArray &c : chunks) {
        rx.Store(c);
        rx.ReceiveFrame(version);
        out.push_back({rx.LineCount, rx.EscCount, rx.ReplyCode, rx.ReplyResult, rx.FramePayload});
    }
    return out;
}

} // namespace

TEST(BootloaderFrames, CrcFrameAndScrambling) {
    EXPECT_EQ(CRC8("123456789"), 0xA8);
    EXPECT_EQ(CRC8("abc"), 0x42);
    // Layout: d, the length twice, the sequence number, d, the payload, its CRC byte and CR. A
    // frame is thus 7 bytes longer than its payload.
    EXPECT_EQ(BuildFrame(bytes({0xA0}), 0), bytes({0x64, 0x01, 0x01, 0x00, 0x64, 0xA0, 0x63, 0x0D}));
    // 0x2F and 0x1F share their low four bits but start at 0 and 15, so the upper bits count too.
    EXPECT_EQ(ScrambleStart(0x2F), 0);
    EXPECT_EQ(ScrambleStart(0), 0);
    EXPECT_EQ(ScrambleStart(0x1F), 15);

    // The key: each byte of connect string, separator, label and serial times the digest's byte.
    const QByteArray digest = "0123456789ABCDEF0123456789ABCDEF";
    // The serial number is padded to eight digits, which brings the text to 16 + 1 + 7 + 8 = 32
    // bytes, one for each digest byte. Products keep their low 8 bits: 'T' times '0' is 84 * 48 =
    // 4032, giving 0xC0.
    const SessionKey key = MakeSessionKey("TESTS-CONNECT-16", "#", "Serial:", 12345, digest);
    const QByteArray text = "TESTS-CONNECT-16#Serial:00012345";
    ASSERT_EQ(text.size(), 32);
    for (int j = 0; j < 32; ++j)
        EXPECT_EQ(key[size_t(j)], quint8(quint8(text[j]) * quint8(digest[j]))) << j;

    // Only the bytes after the code change; the restore gives them back for every start index.
    for (int seq : {0x00, 0x1F, 0x2F, 0xFF}) {
        QByteArray p = bytes({0x92, 0x80, 0x01, 0x00, 0x00, 0xFF, 0x00, 0x7F});
        const QByteArray plain = p;
        Scramble(p, quint8(seq), key);
        EXPECT_EQ(p[0], plain[0]);
        EXPECT_NE(p, plain);
        int i = ScrambleStart(quint8(seq));
        // The start index is added first, then the key byte is XORed in. For sequence 0x1F the
        // index is 15: 0x80 + 15 = 0x8F, and with key byte 0xC4 the result is 0x4B.
        EXPECT_EQ(quint8(p[1]), quint8((quint8(plain[1]) + i) & 0xFF) ^ key[size_t(i)]);
        Unscramble(p, quint8(seq), key);
        EXPECT_EQ(p, plain);
    }
}

TEST(BootloaderFrames, TextReceiverAndRing) {
    ReceiveState rx;
    // An empty ring reads as 0 and the read index stays put, so a caller cannot tell this from a
    // received zero byte by the value alone.
    EXPECT_EQ(rx.ReadReceivedByte(), 0);
    EXPECT_EQ(rx.ReadIndex, 0);
    rx.Store(QByteArray("AB\r\x1b"));
    rx.ReceiveText();
    EXPECT_EQ(rx.ReceivedText.size(), 4);
    EXPECT_EQ(rx.LineCount, 1);
    EXPECT_EQ(rx.EscCount, 1);

    // The ring wraps, and a full ring takes nothing over unread bytes.
    rx.ResetReceiveBuffer();
    EXPECT_EQ(rx.Store(QByteArray(4000, 'a')), 4000);
    for (int i = 0; i < 4000; ++i)
        rx.ReadReceivedByte();
    // The 96 b's fill positions 4000 to 4095, and the c's wrap round to 0 to 199.
    EXPECT_EQ(rx.Store(QByteArray(96, 'b') + QByteArray(200, 'c')), 296);
    EXPECT_EQ(rx.WriteIndex, 200);
    // Only 3800 places are free, and Store returns how many bytes it took. The write index then
    // meets the read index, as it also does in an empty ring, so the byte count has to tell full
    // from empty.
    EXPECT_EQ(rx.Store(QByteArray(4000, 'd')), 4096 - 296);
    EXPECT_EQ(rx.ByteCount, 4096);
    EXPECT_EQ(rx.Store("e"), 0);
    EXPECT_EQ(rx.ReadReceivedByte(), 'b');
    for (int i = 1; i < 96; ++i)
        rx.ReadReceivedByte();
    EXPECT_EQ(rx.ReadReceivedByte(), 'c');
}

TEST(BootloaderFrames, ReceiverTable) {
    const QByteArray ok = BuildFrame(bytes({0x81, 0x01}), 7);
    const QByteArray crc = BuildFrame(bytes({0x83, 0x12, 0x34}), 9);
    struct Case {
        const char *name;
        QList<QByteArray> chunks;
        int version;
        // The counts are running totals for the case, not the change made by one chunk.
        std::vector<std::pair<int, int>> linesEscs; // after each chunk
        int code, result;
    };
    QByteArray badLength = ok;
    badLength[2] = 3;
    QByteArray badSecondD = ok;
    badSecondD[4] = 'x';
    QByteArray wrong3 = BuildFrame(bytes({0x90, 0x01, 0x02}), 1);
    // With three payload bytes the CRC sits at index 5 + 3 = 8; with four, below, at 9. Only that
    // byte is spoiled, so the tolerance rule alone decides.
    wrong3[8] = char(wrong3[8] ^ 0x55);
    QByteArray wrong4 = BuildFrame(bytes({0x92, 0x01, 0x02, 0x03}), 1);
    wrong4[9] = char(wrong4[9] ^ 0x55);
    // Ends in ESC and carries another code, so the case can show that the earlier reply 0x81 is
    // left as it was.
    QByteArray esc = BuildFrame(bytes({0x92, 0x00}), 3, '\x1b');
    QByteArray badEnd = ok;
    badEnd[badEnd.size() - 1] = 'x';
    const Case cases[] = {
        {"one frame over several chunks", {ok.left(2), ok.mid(2, 4), ok.mid(6)}, 105, {{0, 0}, {0, 0}, {1, 0}}, 0x81, 1},
        {"two in one chunk, the second with the next", {ok + crc, "x"}, 105, {{1, 0}, {2, 0}}, 0x83, 1},
        {"junk before d", {bytes({0x00, 0x0D, 0x1B, 0xFF}) + ok}, 105, {{1, 0}}, 0x81, 1},
        {"unequal length bytes, then a frame", {badLength, ok}, 105, {{0, 0}, {1, 0}}, 0x81, 1},
        {"a wrong second d", {badSecondD, ok}, 105, {{0, 0}, {1, 0}}, 0x81, 1},
        {"CRC tolerance of version 100 for L 3", {wrong3}, 100, {{1, 0}}, 0x90, 1},
        {"no tolerance for 101", {wrong3}, 101, {{0, 0}}, 0, 0},
        {"no tolerance for L 4", {wrong4}, 100, {{0, 0}}, 0, 0},
        {"an ESC frame only counts", {ok, esc}, 105, {{1, 0}, {1, 1}}, 0x81, 1},
        {"a terminator other than CR or ESC", {badEnd}, 105, {{0, 0}}, 0, 0},
        {"L 0 is dropped", {bytes({0x64, 0, 0, 1, 0x64, 0x00, 0x0D}) + ok}, 105, {{1, 0}}, 0x81, 1},
        {"a result code without its result byte", {BuildFrame(bytes({0xA0}), 2)}, 105, {{1, 0}}, 0xA0, 0},
        {"a data reply has result 1", {BuildFrame(bytes({0x82, 0x00, 0x05}), 2)}, 105, {{1, 0}}, 0x82, 1},
        {"an unknown code has result 0", {BuildFrame(bytes({0x42, 0x01}), 2)}, 105, {{1, 0}}, 0x42, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a fresh receiver, so a code of 0 at the end means that no frame
        // was accepted.
        ReceiveState rx;
        const auto fed = feed(rx, c.chunks, c.version);
        ASSERT_EQ(fed.size(), c.linesEscs.size());
        for (size_t i = 0; i < fed.size(); ++i) {
            EXPECT_EQ(fed[i].lines, c.linesEscs[i].first) << i;
            EXPECT_EQ(fed[i].escs, c.linesEscs[i].second) << i;
        }
        EXPECT_EQ(rx.ReplyCode, c.code);
        EXPECT_EQ(rx.ReplyResult, c.result);
    }
}
