/*
 * Checks reading and writing single keys of INI files as raw bytes. The reading test lays out one
 * file with irregular spacing, quotes, repeated names and mixed line ends, and looks up one key
 * after another. The writing test changes files step by step and compares their whole content, so
 * a line that moved or changed by accident shows up.
 */
#include "core/IniProfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
// ASSERT_TRUE needs a void function, and a failure leaves only this helper; the calling test goes
// on.
void writeAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
} // namespace

TEST(IniProfile, ReadsOneKeyOfOneSection) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    // Names match in any case and with blanks around them. The first "key" wins over the later
    // one. Only a matching pair of quotes is removed, which also keeps the blanks inside; "Half"
    // and "Mixed" keep theirs. "Empty" gives an empty value, while a line without "=" counts as no
    // key. Of the 300 bytes of "Long" 249 come back.
    writeAll(path, "; comment\r\n"
                   "[Other]\r\nKey=other\r\n\r\n"
                   "  [ iNFo ]  \r\n"
                   "  key  =  \t spaced value \t\r\n"
                   "Quoted=\"  in quotes  \"\r\n"
                   "Single='x'\r\n"
                   "Half=\"open\r\n"
                   "Mixed=\"a'\r\n"
                   "Empty=\r\n"
                   "NoEquals\r\n"
                   "Long=" +
                       QByteArray(300, 'v') +
                       "\r\n"
                       "key=second\r\n"
                       "[Info]\r\nLate=later section\n"
                       "[Last]\nUnix=lf only");
    const std::pair<const char *, QByteArray> cases[] = {
        {"KEY", "spaced value"},   {"Quoted", "  in quotes  "},
        {"single", "x"},           {"Half", "\"open"},
        {"Mixed", "\"a'"},         {"Empty", ""},
        {"NoEquals", "<default>"}, {"Long", QByteArray(249, 'v')},
        {"Late", "<default>"}, // only the first section of a name is read
        {"Missing", "<default>"},
    };
    for (const auto &[key, value] : cases)
        EXPECT_EQ(ReadProfileString(path, "Info", key, "<default>"), value) << key;
    EXPECT_EQ(ReadProfileString(path, "other", "key"), "other");
    EXPECT_EQ(ReadProfileString(path, "last", "unix"), "lf only");
    EXPECT_EQ(ReadProfileString(path, "Nowhere", "Key", "d"), "d");
    EXPECT_EQ(ReadProfileString(dir.filePath("none.ini"), "Info", "Key", "d"), "d");
    // Bytes stay bytes: no conversion on the way.
    writeAll(path, QByteArray("[Info]\r\nAnsi=\xe4\x80\x00z\r\n", 19));
    EXPECT_EQ(ReadProfileString(path, "Info", "Ansi"), QByteArray("\xe4\x80\x00z", 4));
}

TEST(IniProfile, WritesInPlaceAndKeepsEveryOtherLine) {
    QTemporaryDir dir;
    const QString path = dir.filePath("new.ini");
    ASSERT_TRUE(WriteProfileString(path, "Info", "A", "1"));
    ASSERT_TRUE(WriteProfileString(path, "Info", "B", "two words"));
    // The match ignores case. The line takes the spelling of this call, while the section header
    // keeps its own.
    ASSERT_TRUE(WriteProfileString(path, "info", "a", "3"));
    EXPECT_EQ(readAll(path), "[Info]\r\na=3\r\nB=two words\r\n");

    const QString hand = dir.filePath("hand.ini");
    writeAll(hand, "; keep me\n[First]\nX = 1\n\n[INFO]\nKey = old ; tail\n\n\n[After]\nY=2");
    ASSERT_TRUE(WriteProfileString(hand, "Info", "Key", "new"));
    ASSERT_TRUE(WriteProfileString(hand, "Info", "Added", "v"));
    ASSERT_TRUE(WriteProfileString(hand, "After", "Z", "3"));
    ASSERT_TRUE(WriteProfileString(hand, "Fresh", "K", "v"));
    // Replacing "Key" drops the whole old line with its tail. "Added" goes behind the last filled
    // line of its section, before the blank ones. "Y=2" had no line end and gets one before "Z=3".
    // The new lines end in LF like the rest of this file, whereas the file made above has CR LF.
    EXPECT_EQ(readAll(hand),
              "; keep me\n[First]\nX = 1\n\n[INFO]\nKey=new\nAdded=v\n\n\n[After]\nY=2\nZ=3\n[Fresh]\nK=v\n");

    // A file that cannot be written stays as it was.
    EXPECT_FALSE(WriteProfileString(dir.filePath("no/such/folder/x.ini"), "Info", "K", "v"));
}
