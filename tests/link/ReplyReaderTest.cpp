#include "LinkHarness.h"

#include <gtest/gtest.h>

namespace {

// The reader as a handler sees it: the keyword has been read and its terminator is in LastReceivedChar.
struct Reader {
    LinkRecords r;
    ReceiveRing ring{12};
    ReplyReader reader{r, ring};

    explicit Reader(const QByteArray &afterKeyword) {
        ring.Store(afterKeyword.constData(), qint32(afterKeyword.size()));
        r.LastReceivedChar = ring.ReadReceivedByte();
    }
    void types(std::initializer_list<int> t) {
        int i = 1;
        for (int type : t)
            r.ReplyFields[size_t(i++)].FieldType = type;
    }
};

TEST(ReplyReader, ReadReplyLineKeepsTheKeywordTerminatorAndTheCr) {
    Reader a(" 10031234\rgds");
    EXPECT_EQ(a.reader.ReadReplyLine(), 1);
    EXPECT_EQ(a.r.ReplyLine, QStringLiteral(" 10031234\r"));
    EXPECT_EQ(a.ring.ReceiveByteCount, 3);

    // A keyword ended by its CR is a line of its own: the next line stays for the next reply.
    Reader b("\r 5\r");
    EXPECT_EQ(b.reader.ReadReplyLine(), 1);
    EXPECT_EQ(b.r.ReplyLine, QStringLiteral("\r"));
    EXPECT_EQ(b.ring.ReceiveByteCount, 3);
    Reader c("\r");
    EXPECT_EQ(c.reader.ReadReplyLine(), 1);
    EXPECT_EQ(c.r.ReplyLine, QStringLiteral("\r"));

    // A line cut off: the bytes are gone, the line is empty.
    Reader d(" abc");
    d.r.BlockHeaderState = 3;
    EXPECT_EQ(d.reader.ReadReplyLine(), 0);
    EXPECT_TRUE(d.r.ReplyLine.isEmpty());
    EXPECT_EQ(d.ring.ReceiveByteCount, 0);
    EXPECT_EQ(d.r.BlockHeaderState, 0);
}

struct FieldCase {
    const char *line;
    std::initializer_list<int> types;
    int count;
    qint32 value1;
    const char *text1;
    int digits1 = 0;
    int unbracketed1 = -1;
};

TEST(ReplyReader, ParseReplyFieldsTable) {
    const FieldCase cases[] = {
        {" 10031234\r", {FieldWord}, 1, 0, "10031234"},
        {" 12 34\r", {FieldDecimal, FieldDecimal}, 2, 12, "12"},
        {" 1f\r", {FieldHex}, 1, 31, "1f"},
        {" ffffffffff\r", {FieldHex}, 1, 0x7FFFFFFF, "ffffffffff"},
        {" 101\r", {FieldBinary}, 1, 5, "101"},
        // A digit beyond the radix ends the field and starts the count again.
        {" 1a 7\r", {FieldDecimal}, 1, 7, "7"},
        {" 12 1a\r", {FieldDecimal, FieldDecimal}, 0, 12, "12"},
        {" 102\r", {FieldBinary}, 0, 0, ""},
        // Saturation instead of overflow.
        {" 9999999999\r", {FieldDecimal}, 1, 2147483647, "9999999999"},
        {" 2147483640\r", {FieldDecimal}, 1, 2147483638, "2147483640"},
        // "." is a zero digit outside fraction fields.
        {" 1.5\r", {FieldDecimal}, 1, 105, "1.5"},
        {" 12.34\r", {FieldFraction}, 1, 1234, "1234", 2},
        {" 7.\r", {FieldFraction}, 1, 7, "7", 0},
        {" 7\r", {FieldFraction}, 1, 7, "7", 0},
        {" -12.3 x\r", {FieldSignedText}, 1, 0, "-12.3"},
        {" -1;2 x\r", {FieldSignedText}, 1, 0, "-1;2"},
        {" (12) 3\r", {FieldBracketWord}, 2, 0, "(12)", 0, 0},
        {" 12 3\r", {FieldBracketWord}, 2, 0, "12", 0, -1},
        {" a;b\r", {FieldBracketWord, FieldBracketWord}, 2, 0, "a"},
        // The CR starts a word field that cannot end before the line does.
        {" abc \r", {FieldWord, FieldWord}, 0, 0, "abc"},
        {" abc \r", {FieldWord, FieldDecimal}, 1, 0, "abc"},
        // A line without its CR ends inside the last field.
        {" 12", {FieldDecimal}, 0, 12, "12"},
        {" 12 x\r", {7, FieldWord}, 0, 0, ""},
    };
    for (const auto &c : cases) {
        Reader rd(c.line);
        rd.types(c.types);
        ASSERT_EQ(rd.reader.ReadReplyLine() == 1 || !QByteArray(c.line).endsWith('\r'), true);
        if (!QByteArray(c.line).endsWith('\r'))
            rd.r.ReplyLine = QString::fromLatin1(c.line);
        const int n = rd.reader.ParseReplyFields();
        EXPECT_EQ(n, c.count) << c.line;
        if (c.count == 0 && *c.text1 == 0)
            continue;
        const ReplyField &f = rd.r.ReplyFields[1];
        if (c.types.begin()[0] <= FieldFraction) {
            EXPECT_EQ(f.NumericValue, c.value1) << c.line;
        }
        EXPECT_EQ(f.FieldText, QLatin1String(c.text1)) << c.line;
        EXPECT_EQ(f.DigitCount, c.digits1) << c.line;
        EXPECT_EQ(f.Unbracketed, c.unbracketed1) << c.line;
    }
}

TEST(ReplyReader, ParseReplyFieldsStopsAtTheLastEntry) {
    QByteArray line33, line34;
    for (int i = 0; i < 33; ++i)
        line33 += " 1";
    line34 = line33 + " 1";
    Reader a(line33 + "\r");
    a.reader.ReadReplyLine();
    EXPECT_EQ(a.reader.ParseReplyFields(), 33);
    Reader b(line34 + "\r");
    b.reader.ReadReplyLine();
    EXPECT_EQ(b.reader.ParseReplyFields(), 0);
}

struct NumberCase {
    const char *bytes; // after the keyword, its terminator first
    std::initializer_list<int> types;
    int count;
    std::initializer_list<qint32> values;
    int leftOver; // bytes still in the ring
};

TEST(ReplyReader, ParseNumbersFromBufferTable) {
    const NumberCase cases[] = {
        {" 10\rgds", {}, 1, {10}, 3},
        {" 1 2 3 4\rx", {}, 4, {1, 2, 3, 4}, 1},
        {" 7fffffff\r", {FieldHex}, 1, {0x7FFFFFFF}, 0},
        {"\rgds 1\r", {}, 0, {}, 6}, // nothing after the keyword: the next line stays
        {" ok\rgds", {}, 0, {}, 3},  // no number in the line
        {" 1a 5\r", {}, 1, {5}, 0},  // restart after a digit beyond the radix
        {" 3.25\r", {FieldFraction}, 1, {325}, 0},
        {" 1 2 3 4 5 6\rz", {}, 6, {1, 2, 3, 4}, 1}, // later numbers are read past, not kept
        {" 12", {}, 0, {}, 0},                       // ran empty inside a field
        {" 12 ", {}, 1, {12}, 0},                    // ran empty between fields
    };
    for (const auto &c : cases) {
        Reader rd(c.bytes);
        rd.types(c.types);
        EXPECT_EQ(rd.reader.ParseNumbersFromBuffer(), c.count) << c.bytes;
        int i = 1;
        for (qint32 v : c.values)
            EXPECT_EQ(rd.r.ReplyFields[size_t(i++)].NumericValue, v) << c.bytes;
        EXPECT_EQ(rd.ring.ReceiveByteCount, c.leftOver) << c.bytes;
    }
    Reader frac(" 3.25\r");
    frac.types({FieldFraction});
    frac.reader.ParseNumbersFromBuffer();
    EXPECT_EQ(frac.r.ReplyFields[1].DigitCount, 2);

    // No saturation here: the overflow goes to the dispatcher.
    Reader over(" 9999999999\r");
    EXPECT_THROW(over.reader.ParseNumbersFromBuffer(), LinkRuntimeError);
}

TEST(ReplyReader, TenthsConverters) {
    const std::pair<const char *, int> tenths[] = {
        {"12.3", 123}, {"-12.3", -123}, {"0.5", 5}, {"-0.5", -5}, {"100.0", 1000}, {"5", 0}, {"", 0}, {"x.y", 0},
    };
    for (auto [text, v] : tenths)
        EXPECT_EQ(ReplyReader::TextToTenths(QString::fromLatin1(text)), v) << text;
    EXPECT_THROW(ReplyReader::TextToTenths(u"4000.0"), LinkRuntimeError);

    const std::pair<const char *, qint32> durations[] = {
        {"001:02:03:04", 864000 + 2 * 36000 + 3 * 600 + 4 * 10},
        {"000 00 00 07", 70},
        {"002:00:00:01.5", 0},
        {"002:00:00:01.5xy", 2 * 864000 + 10 + 5},
        {"01:02:03", 0},
    };
    for (auto [text, v] : durations)
        EXPECT_EQ(ReplyReader::DurationToTenths(QString::fromLatin1(text)), v) << text;
}

TEST(ReceiveRing, EmptyReadWrapAndLineCount) {
    LinkRecords r;
    ReceiveRing ring(4); // 16 bytes
    EXPECT_EQ(ring.ReadReceivedByte(), 0);
    EXPECT_EQ(ring.ReceiveByteCount, 0);

    ring.Store("0123456789abc", 13);
    for (int i = 0; i < 13; ++i)
        ring.ReadReceivedByte();
    ring.Store("\rxy\r", 4); // crosses the end of the ring
    EXPECT_EQ(ring.WriteIndex(), 1);
    EXPECT_EQ(ring.ReceiveLineCount, 2);
    EXPECT_EQ(ring.ReadReceivedByte(), 13);
    EXPECT_EQ(ring.ReadReceivedByte(), 'x');
    EXPECT_EQ(ring.ReadReceivedByte(), 'y');
    EXPECT_EQ(ring.ReadReceivedByte(), 13);
    EXPECT_EQ(ring.ReceiveLineCount, 0);

    // A CR read while no line is counted leaves the count at 0.
    ring.ResetReceiveBuffer(r);
    ring.Store("\r", 1);
    ring.ReceiveLineCount = 0;
    EXPECT_EQ(ring.ReadReceivedByte(), 13);
    EXPECT_EQ(ring.ReceiveLineCount, 0);

    r.LinkAliveCounter = 5;
    ring.Store("ab", 2);
    EXPECT_TRUE(ring.ResetReceiveBuffer(r));
    EXPECT_EQ(ring.ReceiveByteCount, 0);
    EXPECT_EQ(r.LinkAliveCounter, 0);
}

} // namespace
