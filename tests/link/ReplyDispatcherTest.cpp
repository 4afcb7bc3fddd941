/*
 * Checks how buffered receive bytes become keywords, reply lines and binary data blocks. Tests
 * either put bytes in the ring and step the interpreter by hand, or feed them so that the intake
 * drives it. Stepping by hand follows an order: Interpreter(false) reads text and returns 2 once a
 * block header is complete, then Interpreter(true) takes the block. Results are read back from the
 * records, from the bytes left in the ring and from the calls recorded for the main window. All of
 * that state lives in one LinkHarness, so nearly every case builds a fresh one.
 */
#include "LinkHarness.h"

#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Every keyword the device sends, with the way its handler reads the line.
const char *const LineKeywords[] = {
    "cv",   "mv",   "md",   "od",   "rv",    "gcc",   "scc",    "gdc",    "sdc",    "rdc",    "wdc",
    "efc",  "gmc",  "smc",  "gpc",  "spc",   "crc",   "gsc",    "ssc",    "esf",    "gfi",    "gsn",
    "ssn",  "gds",  "rst",  "gblc", "sblc",  "gmfc",  "smfc",   "gsfd",   "epld",   "gsfi",   "gmsi",
    "smsi", "temp", "bsfo", "gsfr", "build", "flash", "sw-rev", "serial", "sn-amp", "sn-mic", "hw-rev",
};
// Keywords whose text line is not compared, only what is left in the ring. A keyword belongs in
// just one of the two tables: Trace looks in LineKeywords to decide whether a step includes the
// line.
const char *const NumberKeywords[] = {
    "ks",  "gdi", "gsi", "ldk", "awm",  "swm",  "som",   "gso",   "gdr",   "sdr",    "gks",    "sks",    "tks",
    "scs", "smv", "gmv", "gbv", "geds", "seds", "v_cpu", "v_ana", "ormel", "cflash", "supply", "v_batt", "starting",
};

// The second line, "next", is there to show where reading stopped. If the whole reply was
// consumed, its 5 bytes including the CR remain.
TEST(ReplyDispatcher, EveryKeywordReadsItsWholeLineAndUnknownWordsOnlyThemselves) {
    for (const char *kw : LineKeywords) {
        // Upper-case input must be recognised too, and ReplyKeyword is expected in lower case
        // either way.
        for (const QByteArray &k : {QByteArray(kw), QByteArray(kw).toUpper()}) {
            LinkHarness h;
            h.put(k + " 12 ab\rnext\r");
            EXPECT_EQ(h.interpreter.Interpreter(false), 1);
            EXPECT_EQ(h.records.ReplyKeyword, QLatin1String(kw));
            EXPECT_EQ(h.records.ReplyLine, QStringLiteral(" 12 ab\r")) << kw;
            EXPECT_EQ(h.ring.ReceiveByteCount, 5) << kw;
        }
    }
    for (const char *kw : NumberKeywords) {
        LinkHarness h;
        h.put(QByteArray(kw) + " 12 ab\rnext\r");
        EXPECT_EQ(h.interpreter.Interpreter(false), 1);
        EXPECT_EQ(h.ring.ReceiveByteCount, 5) << kw;
        // The line count has to fall together with the byte count: two lines went in, one is left.
        EXPECT_EQ(h.ring.ReceiveLineCount, 1) << kw;
    }
    // Near misses of real keywords: a changed letter, "_" for "-", one letter too many, one too
    // few. None may match by prefix or similarity.
    for (const char *kw : {"gdx", "xyzw", "sw_rev", "mvv", "startin", "d"}) {
        LinkHarness h;
        h.put(QByteArray(kw) + " 12 ab\rnext\r");
        EXPECT_EQ(h.interpreter.Interpreter(false), 1);
        // From "gdx 12 ab\rnext\r" the call takes "gdx ", leaving "12 ab\r" (6 bytes) and "next\r"
        // (5), 11 in all.
        EXPECT_EQ(h.ring.ReceiveByteCount, 11) << kw; // only the word and its blank were taken
        EXPECT_EQ(h.records.LinkAliveCounter, 0);
    }
}

// A keyword the meter sends alone ends with its CR; the reply after it is handled on its own, however
// the bytes arrive.
TEST(ReplyDispatcher, KeywordAloneLeavesTheNextReplyWholeAtEverySplit) {
    QList<const char *> keywords(std::begin(LineKeywords), std::end(LineKeywords));
    keywords += QList<const char *>(std::begin(NumberKeywords), std::end(NumberKeywords));
    for (const char *kw : keywords) {
        // The state reply directly behind the bare keyword is the probe: a handler that read past
        // its own CR would swallow part of it, and the state would not arrive.
        const QByteArray stream = QByteArray(kw) + "\rgds 10031234\r";
        auto handled = [&](const QList<QByteArray> &parts) {
            LinkHarness h;
            // The state reply answers the program's poll, written after any command of the state (after "swm" an
            // unasked one may be older than it).
            h.records.Asks.Sent(u"swm 10", h.records.DeviceState);
            h.records.Asks.Sent(u"gds", h.records.DeviceState);
            for (const QByteArray &p : parts)
                h.feed(p);
            // True only if the state word came through whole: the value 10 from the front of
            // 10031234, the report to the main window, and nothing left in the ring.
            return h.records.DeviceState.DeviceState.Received != 0 && h.records.DeviceState.DeviceState.Value == 10 &&
                   h.main.calls.contains(QStringLiteral("data=1")) && h.ring.ReceiveByteCount == 0;
        };
        EXPECT_TRUE(handled({stream})) << kw;
        // Starts at 1 and stops before size, so both parts hold at least one byte. The cuts
        // include those inside the keyword and on either side of its CR.
        for (int at = 1; at < stream.size(); ++at)
            EXPECT_TRUE(handled({stream.left(at), stream.mid(at)})) << kw << " split at " << at;
        QList<QByteArray> bytes;
        for (char c : stream)
            bytes << QByteArray(1, c);
        EXPECT_TRUE(handled(bytes)) << kw << " byte by byte";
    }
}

// An unknown word costs only itself and its blank, so "xyz gdc 5" gives "xyz" on the first call
// and a normal "gdc" reply with its line on the second.
TEST(ReplyDispatcher, WordsAfterUnknownOrOverlongKeywords) {
    LinkHarness h;
    h.put("xyz gdc 5\r");
    h.interpreter.Interpreter(false);
    EXPECT_EQ(h.records.ReplyKeyword, QStringLiteral("xyz"));
    h.interpreter.Interpreter(false);
    EXPECT_EQ(h.records.ReplyKeyword, QStringLiteral("gdc"));
    EXPECT_EQ(h.records.ReplyLine, QStringLiteral(" 5\r"));

    // Cut after nine characters; the tenth is consumed; the last two letters make the next keyword.
    LinkHarness v;
    // Twelve letters: "verylongw" is the keyword, "o" is dropped, "rd" is left for the next call.
    v.put("verylongword\r");
    v.interpreter.Interpreter(false);
    EXPECT_EQ(v.records.ReplyKeywordLength, 9);
    v.interpreter.Interpreter(false);
    EXPECT_EQ(v.records.ReplyKeyword, QStringLiteral("rd"));

    // An empty line is skipped when another line follows; alone it ends the call without a keyword.
    LinkHarness e;
    e.put("\r\n\rtks\r");
    EXPECT_EQ(e.interpreter.Interpreter(false), 1);
    EXPECT_EQ(e.records.ReplyKeyword, QStringLiteral("tks"));
    EXPECT_EQ(e.records.LinkAliveCounter, 5);
    e.put("\r");
    // Cleared because "tks" has just set it to 5.
    e.records.LinkAliveCounter = 0;
    EXPECT_EQ(e.interpreter.Interpreter(false), 1);
    EXPECT_EQ(e.records.ReplyKeywordLength, 0);
    EXPECT_EQ(e.ring.RequiredBytes, 1);
}

// One reply line and the state it must leave: the link counter, the reports to the main window
// joined by commas, and the configuration flash state.
struct ConfirmCase {
    const char *bytes;
    int alive;
    const char *calls;
    int flashState = -1; // -1: not received
};

TEST(ReplyDispatcher, Confirmations) {
    // The counter goes to 5 for an accepted form and stays 0 for a refused one, such as "wdc err"
    // or "rst 1". "rdc ?" counts as a sign of life but reports nothing and leaves the flash state
    // alone; only the "ok" forms set it, to 0 for "rdc" and 3 for "wdc".
    const ConfirmCase cases[] = {
        {"rdc ok\r", 5, "data=18", 0},
        {"wdc ok\r", 5, "data=18", 3},
        {"rdc ?\r", 5, ""},
        {"wdc err\r", 0, ""},
        {"rst\r", 5, ""},
        {"rst 1\r", 0, ""},
        {"bsfo ok\r", 5, ""},
        {"bsfo err\r", 0, ""},
        {"gdi\r", 5, ""},
        {"gsi ok\r", 5, ""},
        {"ldk 2\r", 0, ""},
        {"tks 0\r", 0, ""},
        {"ormel M214 V1.2\r", 5, ""},
        {"starting\r", 5, ""},
    };
    for (const auto &c : cases) {
        LinkHarness h;
        h.put(c.bytes);
        h.interpreter.Interpreter(false);
        EXPECT_EQ(h.records.LinkAliveCounter, c.alive) << c.bytes;
        EXPECT_EQ(h.main.calls.join(u','), QLatin1String(c.calls)) << c.bytes;
        // Refused replies must be consumed to their CR as well, or their rest would be read as the
        // next keyword.
        EXPECT_EQ(h.ring.ReceiveByteCount, 0) << c.bytes;
        const auto &flash = h.records.DeviceState.ConfigurationFlashState;
        // Folds "not received" into -1, so that a received value of 0, as after "rdc ok", stays
        // distinct from no value at all.
        EXPECT_EQ(flash.Received != 0 ? flash.Value : -1, c.flashState) << c.bytes;
        EXPECT_EQ(flash.Changed != 0, c.flashState >= 0) << c.bytes;
    }
}

TEST(ReplyDispatcher, RunTimeErrorIsLoggedAndTheCallEndsNormally) {
    LinkHarness h;
    // 99999999999 does not fit in 32 bits, so reading it as a number raises the run-time error.
    h.put("gdi 99999999999\rgds 1\r");
    // Set to a value other than 1 beforehand, so that the check below proves the error path resets
    // it.
    h.ring.RequiredBytes = 7;
    EXPECT_EQ(h.interpreter.Interpreter(false), 1);
    EXPECT_EQ(h.ring.RequiredBytes, 1);
    QFile log(h.ctx.LogFolder + "/M214_Kerno.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().endsWith(": Interpreter: 6\r\n"));
    // The rest of the broken line is read as keywords in turn; the next line comes through.
    h.intake.NewCommunicationData();
    EXPECT_EQ(h.records.ReplyKeyword, QStringLiteral("gds"));
}

// The handler calls as seen after each interpreter call, plus everything reported to the main window.
struct Trace {
    QStringList steps;
    // The hook keeps a pointer to this Trace and a reference to the harness, so both must stay
    // alive for as long as bytes are fed.
    void attach(LinkHarness &h) {
        h.intake.ReplyRead = [this, &h] {
            // Calls that end without a keyword, as after an empty line, are not recorded.
            if (h.records.ReplyKeywordLength == 0)
                return false;
            const QByteArray kw = h.records.ReplyKeyword.toLatin1();
            // For keywords outside LineKeywords the step ends at the bar, as in "starting|" or
            // "rd|", so the trace does not depend on what ReplyLine holds for them.
            const bool readsLine =
                std::any_of(std::begin(LineKeywords), std::end(LineKeywords), [&](const char *k) { return kw == k; });
            steps << h.records.ReplyKeyword + u'|' + (readsLine ? h.records.ReplyLine : QString());
            return false;
        };
    }
};

// A session with the awkward cases in a row: unknown, overlong and upper-case words, empty lines,
// and a transfer with an ordinary reply between its blocks. Blocks 1 to 13 carry 2, 3, 1, 2, 3, 1
// and so on bytes, 26 together; with the 13 of block 0 that makes the 39 the transfer is begun
// with.
QByteArray recordedStream() {
    QByteArray s;
    s += "starting\r";
    s += "ormel M214 2141 V1.44\r";
    s += "gsn 12345\r\n";
    s += "xyz gds 10031234\r";
    s += "verylongword 5\r";
    s += "GDS 10031234\r";
    s += "\n\n\r";
    s += "gdi\rldk 2\rrdc ok\rwdc ?\r";
    s += "gsfd 3 begin\r";
    QByteArray data13 = "ab\rdd\r\rd1234d"; // CR and "d" inside the data, 13 bytes
    // The length 13 is itself the code of CR, as is the sequence number of the last block, so
    // neither may be taken for a line end.
    s += block(0, data13);
    s += "mv 01 00000001 000:00:00:05\r";
    for (int seq = 1; seq <= 13; ++seq)
        s += block(seq, QByteArray(seq % 3 + 1, char('0' + seq)));
    s += "gsfd 3 end\r";
    s += "bsfo ok\rsw-rev V2.30-C05\rgds 10031234\r";
    return s;
}

// What the chain ends with: handler calls, reports, the transfer and the ring's state.
struct Outcome {
    QStringList steps;
    QStringList calls;
    QByteArray data;
    QList<qint64> state;
    bool operator==(const Outcome &) const = default;
};

// Feeds the parts one after another to a new harness, so the result depends on nothing but the
// bytes and where they were cut.
Outcome run(const QList<QByteArray> &parts) {
    LinkHarness h;
    h.beginDataTransfer(13 + 26);
    Trace t;
    t.attach(h);
    for (const QByteArray &p : parts)
        h.feed(p);
    const auto &x = h.records.Storage.Transfer;
    return {t.steps,
            h.main.calls,
            x.DownloadData,
            {x.DataSequence, x.DataByteCount, h.records.LinkAliveCounter, h.ring.ReceiveByteCount,
             h.ring.ReceiveLineCount, h.ring.RequiredBytes, h.records.BlockHeaderState, h.intake.BinaryBlockPending}};
}

TEST(ReplyDispatcher, RecordedStreamGivesTheSameCallsWholeAndAtEverySplit) {
    const QByteArray stream = recordedStream();
    {
        LinkHarness h;
        h.beginDataTransfer(39);
        Trace t;
        t.attach(h);
        h.feed(stream);
        EXPECT_EQ(t.steps.first(), QStringLiteral("starting|"));
        EXPECT_TRUE(t.steps.contains(QStringLiteral("gds| 10031234\r")));
        EXPECT_TRUE(t.steps.contains(QStringLiteral("rd|")));
        // One behind the unknown "xyz", one from the upper-case "GDS" and one at the end of the
        // stream.
        EXPECT_EQ(t.steps.count(QStringLiteral("gds| 10031234\r")), 3);
        EXPECT_EQ(h.records.Storage.Transfer.DownloadData.left(13), QByteArray("ab\rdd\r\rd1234d"));
        EXPECT_EQ(h.main.calls.count(QStringLiteral("data=11")), 1 + 14); // the "begin" line, then each block
        EXPECT_TRUE(h.main.calls.contains(QStringLiteral("data=10")));     // all 39 bytes came
        EXPECT_EQ(h.main.calls.last(), QStringLiteral("data=1"));          // the closing state word
    }
    const Outcome whole = run({stream});
    // Blocks 0 to 13 were taken, so 14 is the next number expected. Without this check, runs that
    // all failed in the same way would still compare equal.
    ASSERT_EQ(whole.state[0], 14); // every block was taken
    for (int at = 1; at < stream.size(); ++at)
        ASSERT_TRUE(run({stream.left(at), stream.mid(at)}) == whole) << "split at " << at;
    QList<QByteArray> bytes;
    for (char c : stream)
        bytes << QByteArray(1, c);
    EXPECT_TRUE(run(bytes) == whole);
}

TEST(ReplyBlocks, HeaderThenBlockOnTheNextCall) {
    LinkHarness h;
    h.beginDataTransfer(4);
    // The extra "x" lies behind the block and must still be in the ring at the end.
    h.put(block(0, "1234") + "x");
    // The "d" starts a keyword that the length byte ends; the following call completes the header.
    EXPECT_EQ(h.interpreter.Interpreter(false), 1);
    EXPECT_EQ(h.records.BlockHeaderState, 2);
    EXPECT_EQ(h.interpreter.Interpreter(false), 2);
    // Four data bytes, the checksum and the closing CR.
    EXPECT_EQ(h.ring.RequiredBytes, 6);
    EXPECT_EQ(h.interpreter.Interpreter(true), 1);
    EXPECT_EQ(h.ring.RequiredBytes, 4);
    EXPECT_EQ(h.records.Storage.Transfer.DownloadData, QByteArray("1234"));
    EXPECT_EQ(h.main.calls, QStringList({"arg=1", "arg2=1", "data=11"}));
    EXPECT_EQ(h.ring.ReceiveByteCount, 1);

    // The intake waits until more than the block is buffered.
    LinkHarness w;
    w.beginDataTransfer(4);
    w.feed(block(0, "1234"));
    EXPECT_TRUE(w.intake.BinaryBlockPending);
    EXPECT_EQ(w.records.Storage.Transfer.DataByteCount, 0);
    // Any further byte will do; here it is the first letter of a next reply.
    w.feed("g");
    EXPECT_EQ(w.records.Storage.Transfer.DataByteCount, 4);
}

// A byte stream with the sequence number expected next, or -1 after a failed transfer, and the
// number of data bytes taken.
struct BlockCase {
    const char *name;
    QByteArray bytes;
    int sequenceAfter;
    qint32 bytesTaken;
};

TEST(ReplyBlocks, CornerCases) {
    QByteArray all255(255, '\0');
    // Bytes 0 to 254 in order, except that position 100, which would hold the code of "d", has a
    // second CR.
    for (int i = 0; i < 255; ++i)
        all255[i] = char(i == 100 ? 13 : i);
    // An empty block still counts in the sequence, so "L 0" ends at 2 with one byte. After a bad
    // checksum, a missing CR or a wrong number the transfer stays at -1, and the block that
    // follows is not taken. Unequal length bytes make no header at all, so there the sequence
    // stays at 0 and the transfer has not failed.
    const BlockCase cases[] = {
        {"L and S 13",
         block(0, QByteArray(13, 'd')) + block(1, "ab") + block(2, QByteArray(13, '\r')) +
             [] {
                 QByteArray b;
                 for (int s = 3; s <= 13; ++s)
                     b += block(s, "q");
                 return b;
             }() +
             block(14, "\r\r"),
         15, 13 + 2 + 13 + 11 + 2},
        {"L 255", block(0, all255), 1, 255},
        {"L 0", block(0, "") + block(1, "x"), 2, 1},
        {"bad checksum", block(0, "abcd", -1, 1) + block(1, "efgh"), -1, 0},
        {"no CR after the sum", block(0, "abcd", -1, 0, 'x') + block(1, "efgh"), -1, 0},
        {"wrong sequence", block(1, "abcd") + block(0, "efgh"), -1, 0},
        {"unequal length bytes", block(0, "abcd", 5), 0, 0},
    };
    for (const auto &c : cases) {
        LinkHarness h;
        h.beginDataTransfer(400);
        // The text behind the blocks does two jobs: it supplies the further bytes the intake waits
        // for before it takes the last block, and it shows that reading finds its way back to the
        // keywords.
        h.feed(c.bytes + "gds 1\r");
        EXPECT_EQ(h.records.Storage.Transfer.DataSequence, c.sequenceAfter) << c.name;
        EXPECT_EQ(h.records.Storage.Transfer.DataByteCount, c.bytesTaken) << c.name;
        EXPECT_EQ(h.records.ReplyKeyword, QStringLiteral("gds")) << c.name; // back in step with the text
        EXPECT_EQ(h.ring.ReceiveByteCount, 0) << c.name;
    }
    LinkHarness big;
    // Begun with exactly 255 bytes, so that DownloadData can be compared as a whole.
    big.beginDataTransfer(255);
    big.feed(block(0, all255) + "gds 1\r");
    EXPECT_EQ(big.records.Storage.Transfer.DownloadData, all255);
}

TEST(ReplyBlocks, OutOfSequenceBlockIsReadAsText) {
    LinkHarness h;
    h.beginDataTransfer(10);
    h.put(block(3, "gds 7\r") + "x");
    h.interpreter.Interpreter(false);
    EXPECT_EQ(h.interpreter.Interpreter(false), 2);
    h.interpreter.Interpreter(true);
    EXPECT_EQ(h.records.Storage.Transfer.DataSequence, -1);
    // Only the header is gone: the 6 data bytes, the checksum with its CR, and the "x" are still
    // there. That is why the data "gds 7\r" is then read as an ordinary reply.
    EXPECT_EQ(h.ring.ReceiveByteCount, 6 + 2 + 1);
    h.interpreter.Interpreter(false);
    EXPECT_EQ(h.records.ReplyKeyword, QStringLiteral("gds"));
    EXPECT_EQ(h.records.ReplyLine, QStringLiteral(" 7\r"));
}

TEST(ReplyBlocks, ResultTransferFillsAtMost256Bytes) {
    LinkHarness h;
    // The kind is set directly, since beginDataTransfer is for the other sort of transfer, whose
    // blocks are counted in DataByteCount.
    h.records.BinaryTransferKind = TransferStorageFileResult;
    QByteArray stream;
    for (int s = 0; s < 2; ++s)
        stream += block(s, QByteArray(128, char('a' + s)));
    // Two blocks of 128 bytes fill the limit of 256 exactly, which is still accepted.
    h.feed(stream + "gds 1\r");
    EXPECT_EQ(h.records.Storage.Transfer.ResultByteCount, 256);
    EXPECT_EQ(h.records.Storage.Transfer.ResultBlockData.left(256), QByteArray(128, 'a') + QByteArray(128, 'b'));
    EXPECT_EQ(h.records.Storage.Transfer.ResultBlockData.at(256), '\0');
    EXPECT_TRUE(h.main.calls.isEmpty());

    // Block 2 has the right number, but its single byte would be the 257th: the transfer fails and
    // the count stays at 256.
    h.feed(block(2, "z") + "gds 1\r");
    EXPECT_EQ(h.records.Storage.Transfer.ResultSequence, -1);
    EXPECT_EQ(h.records.Storage.Transfer.ResultByteCount, 256);
}

TEST(ReplyBlocks, NoHeaderDetectionWithoutATransfer) {
    LinkHarness h;
    // With no transfer begun, the block's "d" is just the start of an unknown word. Its bytes are
    // used up as text, and the "gds" reply behind them is still found.
    h.feed(block(0, "1234") + "gds 1\r");
    EXPECT_FALSE(h.intake.BinaryBlockPending);
    EXPECT_EQ(h.records.ReplyKeyword, QStringLiteral("gds"));
    EXPECT_EQ(h.ring.ReceiveByteCount, 0);
}

} // namespace
