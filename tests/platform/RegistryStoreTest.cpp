#include "platform/RegistryStore.h"
#include "support/FileSizeLimit.h"
#include "support/NotAFile.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr quint32 HKCU = RegistryStore::HKEY_CURRENT_USER;
constexpr quint32 HKLM = RegistryStore::HKEY_LOCAL_MACHINE;

void writeFile(const QString &path, const QByteArray &data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(RegistryStore, ReadsTheRegeditSyntax) {
    TempEnv env;
    writeFile(RegistryStore::defaultFilePath(), "REGEDIT4\r\n"
                                                "; a comment\r\n"
                                                "\r\n"
                                                "[HKEY_CURRENT_USER\\SOFTWARE\\Test]\r\n"
                                                "@=\"default\"\r\n"
                                                "\"Path\"=\"C:\\\\Temp \\\"x\\\"\"\r\n"
                                                "\"Count\"=dword:ffffffff\r\n"
                                                "\"Bytes\"=hex:01,02,\\\r\n"
                                                "  ff\r\n"
                                                "\"Big\"=hex(5):00,00,01,02\r\n"
                                                "\"Little\"=hex(4):01,02,03,04\r\n"
                                                "\"Multi\"=hex(7):61,00,62,00,00\r\n"
                                                "\"Expand\"=hex(2):25,54,45,4d,50,25,00\r\n"
                                                "\r\n"
                                                "[hkey_local_machine\\Other]\r\n");
    RegistryStore s;
    EXPECT_TRUE(s.movedAsidePath().isEmpty());
    const QString key = "software\\TEST";
    EXPECT_EQ(s.value(HKCU, key, "")->text, "default");
    EXPECT_EQ(s.value(HKCU, key, "path")->text, "C:\\Temp \"x\"");
    EXPECT_EQ(s.value(HKCU, key, "Count")->dword, 0xffffffffu);
    EXPECT_EQ(s.value(HKCU, key, "Bytes")->bytes, QByteArray("\x01\x02\xff"));
    EXPECT_EQ(s.value(HKCU, key, "Big")->type, RegistryStore::REG_DWORD_BIG_ENDIAN);
    EXPECT_EQ(s.value(HKCU, key, "Big")->dword, 258u);
    EXPECT_EQ(s.value(HKCU, key, "Little")->type, RegistryStore::REG_DWORD);
    EXPECT_EQ(s.value(HKCU, key, "Little")->dword, 0x04030201u);
    EXPECT_EQ(s.value(HKCU, key, "Multi")->text, QString::fromUtf8("a\0b\0", 4));
    EXPECT_EQ(s.value(HKCU, key, "Expand")->type, RegistryStore::REG_EXPAND_SZ);
    EXPECT_EQ(s.value(HKCU, key, "Expand")->text, "%TEMP%");
    EXPECT_TRUE(s.keyExists(HKLM, "OTHER"));
    EXPECT_TRUE(s.keyExists(HKCU, "Software"));
    EXPECT_TRUE(s.keyExists(HKCU, "")) << "a root key always opens";
    EXPECT_FALSE(s.keyExists(HKLM, "SOFTWARE\\Test"));
    EXPECT_FALSE(s.keyExists(0x80000003u, ""));
    // A save keeps each value as the number or text it was read as.
    ASSERT_TRUE(s.createKey(HKCU, "New"));
    const QByteArray saved = readFile(s.filePath());
    EXPECT_TRUE(saved.contains("\"Little\"=dword:04030201\r\n")) << saved.constData();
    EXPECT_TRUE(saved.contains("\"Big\"=hex(5):00,00,01,02\r\n")) << saved.constData();
}

TEST(RegistryStore, NamesKeepTheirFirstSpelling) {
    TempEnv env;
    RegistryStore s;
    RegistryStore::Value v;
    v.text = "1";
    ASSERT_TRUE(s.setValue(HKCU, "SOFTWARE\\MixedCase", "ComPort", v));
    v.text = "2";
    ASSERT_TRUE(s.setValue(HKCU, "software\\mixedcase", "COMPORT", v));
    EXPECT_EQ(s.subKeys(HKCU, "SOFTWARE"), QStringList({"MixedCase"}));
    EXPECT_EQ(s.valueNames(HKCU, "SOFTWARE\\MIXEDCASE"), QStringList({"ComPort"}));
    EXPECT_EQ(s.value(HKCU, "SOFTWARE\\MixedCase", "comport")->text, "2");
    const QByteArray file = readFile(s.filePath());
    EXPECT_TRUE(file.startsWith("REGEDIT4\r\n"));
    EXPECT_TRUE(file.contains("[HKEY_CURRENT_USER\\SOFTWARE\\MixedCase]\r\n\"ComPort\"=\"2\"\r\n")) << file.constData();
}

// A file that is no settings file at all (no header, binary junk) is moved aside whole.
TEST(RegistryStore, DamagedFileIsMovedAsideAndNothingIsLost) {
    const QByteArray damaged[] = {
        "not a registry\r\n",
        "; a comment, then no header\r\n[HKEY_CURRENT_USER\\A]\r\n\"B\"=\"x\"\r\n",
        "[HKEY_CURRENT_USER\\A]\r\nREGEDIT4\r\n",
        QByteArray("\xff\xfe\x00\x01garbage", 11),
        QByteArray(300, '\0'),
    };
    for (const QByteArray &content : damaged) {
        TempEnv env;
        const QString path = RegistryStore::defaultFilePath();
        writeFile(path, content);
        RegistryStore s;
        ASSERT_FALSE(s.movedAsidePath().isEmpty()) << content.constData();
        EXPECT_TRUE(s.droppedLines().empty());
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(readFile(s.movedAsidePath()), content);
        EXPECT_FALSE(s.keyExists(HKCU, "A"));
        // The program goes on with an empty store, and its next write leaves the damaged file alone.
        RegistryStore::Value v;
        v.text = "new";
        ASSERT_TRUE(s.setValue(HKCU, "A", "B", v));
        EXPECT_EQ(readFile(s.movedAsidePath()), content);
        EXPECT_EQ(RegistryStore().value(HKCU, "A", "B")->text, "new");
    }
}

// A line that cannot be read is left out alone: the file stays where it is with every other value, and the
// lines are named. The first save writes the file without them, after a copy of it as it was.
TEST(RegistryStore, LinesThatCannotBeReadAreLeftOutAlone) {
    struct Case {
        const char *name;
        QByteArray lines;          // put between the good values of key A
        int dropped;               // lines left out
        const char *lastKey = "A"; // the key of the value after the lines
    };
    const Case cases[] = {
        {"bad dword", "\"X\"=dword:xyz", 1},
        {"dword out of range", "\"X\"=dword:1ffffffffff", 1},
        {"short dword", "\"X\"=dword:1", 1},
        {"bad hex", "\"X\"=hex:01,0g", 1},
        {"hex byte out of range", "\"X\"=hex:100", 1},
        {"bad hex type", "\"X\"=hex(zz):01", 1},
        {"big-endian dword of three bytes", "\"X\"=hex(5):00,01,02", 1},
        {"dword in hex form of three bytes", "\"X\"=hex(4):01,02,03", 1},
        {"dword in hex form of five bytes", "\"X\"=hex(4):01,02,03,04,05", 1},
        {"unterminated text", "\"X\"=\"open", 1},
        {"unterminated name", "\"Open=\"x\"", 1},
        {"text with junk after it", "\"X\"=\"a\" b", 1},
        {"unknown value kind", "\"X\"=qword:01", 1},
        {"junk line", "this is junk", 1},
        {"binary junk", QByteArray("\x01\x02\xff\x00junk", 9), 1},
        // A broken key takes the values up to the next key with it: they belong to no key that is known.
        {"broken key header", "[HKEY_CURRENT_USER\\Broken\r\n\"Y\"=\"lost\"", 3},
        {"unknown root", "[HKEY_CURRENT_USERX\\Broken]\r\n\"Y\"=\"lost\"", 3},
        {"key header after a stray character", "x[HKEY_CURRENT_USER\\Broken]\r\n\"Y\"=\"lost\"", 3},
        // A hex value's continuation never takes a value or the next key's header with it.
        {"hex continuation before a value", "\"X\"=hex:01,02,\\", 1},
        {"hex continuation before a key", "\"X\"=hex:01,02,\\\r\n[HKEY_CURRENT_USER\\C]", 1, "C"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempEnv env;
        const QString path = RegistryStore::defaultFilePath();
        const QByteArray original = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"First\"=\"1\"\r\n" + c.lines +
                                    "\r\n\"Last\"=dword:00000002\r\n\r\n[HKEY_CURRENT_USER\\B]\r\n\"C\"=\"3\"\r\n";
        writeFile(path, original);
        RegistryStore s;
        EXPECT_TRUE(s.movedAsidePath().isEmpty());
        ASSERT_EQ(int(s.droppedLines().size()), c.dropped);
        EXPECT_EQ(s.droppedLines()[0].number, 5);
        EXPECT_EQ(s.droppedLines()[0].text, QString::fromUtf8(c.lines.split('\r').first()).trimmed());
        EXPECT_EQ(s.droppedLinesReads(), 1);
        EXPECT_EQ(s.value(HKCU, "A", "First")->text, "1");
        EXPECT_FALSE(s.value(HKCU, "A", "X"));
        EXPECT_FALSE(s.value(HKCU, "A", "Y"));
        if (c.dropped == 1) { // after a broken key, Last belongs to no known key
            ASSERT_TRUE(s.value(HKCU, c.lastKey, "Last"));
            EXPECT_EQ(s.value(HKCU, c.lastKey, "Last")->dword, 2u);
        }
        if (QLatin1String(c.lastKey) != QLatin1String("A")) {
            EXPECT_FALSE(s.value(HKCU, "A", "Last"));
        }
        EXPECT_EQ(s.value(HKCU, "B", "C")->text, "3");
        EXPECT_EQ(readFile(path), original) << "nothing written on reading";
        EXPECT_TRUE(s.keptCopyPath().isEmpty());

        RegistryStore::Value v;
        v.text = "new";
        ASSERT_TRUE(s.setValue(HKCU, "B", "D", v));
        ASSERT_FALSE(s.keptCopyPath().isEmpty());
        EXPECT_TRUE(s.keptCopyPath().startsWith(path + ".damaged-")) << s.keptCopyPath().toStdString();
        EXPECT_EQ(readFile(s.keptCopyPath()), original);
        RegistryStore reread;
        EXPECT_TRUE(reread.droppedLines().empty()) << readFile(path).constData();
        EXPECT_EQ(reread.value(HKCU, "A", "First")->text, "1");
        EXPECT_EQ(reread.value(HKCU, "B", "D")->text, "new");
        // One copy: the file written now has nothing left out.
        ASSERT_TRUE(s.setValue(HKCU, "B", "E", v));
        EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList({"registry.reg.damaged-*"}).size(), 1);
    }
}

namespace {

// Every key of the store with its values, one line each, keys in order of their path.
QStringList contents(RegistryStore &s) {
    QStringList out;
    const std::function<void(quint32, const QString &, const QString &)> walk = [&](quint32 root, const QString &key,
                                                                                    const QString &shown) {
        QStringList subs = s.subKeys(root, key);
        subs.sort(Qt::CaseInsensitive);
        for (const QString &sub : subs) {
            const QString path = key.isEmpty() ? sub : key + '\\' + sub;
            out << "[" + shown + '\\' + path + "]";
            for (const QString &name : s.valueNames(root, path)) {
                const RegistryStore::Value v = *s.value(root, path, name);
                const QString text = v.type == RegistryStore::REG_SZ      ? '"' + v.text + '"'
                                     : v.type == RegistryStore::REG_DWORD ? QString("dword:%1").arg(v.dword)
                                                                          : "hex:" + QString(v.bytes.toHex(','));
                out << (name.isEmpty() ? "@" : name) + "=" + text;
            }
            walk(root, path, shown);
        }
    };
    walk(HKCU, "", "HKCU");
    walk(HKLM, "", "HKLM");
    return out;
}

} // namespace

// Whatever lines of a file are left out, every good value stays under its own key, when read and after the
// save that writes the file without those lines.
TEST(RegistryStore, GoodValuesStayUnderTheirOwnKeyThroughALoadAndASave) {
    struct Case {
        const char *name;
        QByteArray file;
        QStringList good;
    };
    // The export settings' file keys share their value names: a key header that cannot be read must not let the
    // values below it replace those of the key above.
    const auto belowBrokenHeader = [](const QByteArray &header) {
        return "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Files\\1]\r\n\"ExportMode\"=dword:00000001\r\n\"Path\"=\"/"
               "one\"\r\n" +
               header +
               "\r\n\"ExportMode\"=dword:00000000\r\n\"Path\"=\"/two\"\r\n\r\n"
               "[HKEY_CURRENT_USER\\Files\\3]\r\n\"ExportMode\"=dword:00000003\r\n";
    };
    const QStringList keptAroundBrokenHeader = {"[HKCU\\Files]", "[HKCU\\Files\\1]", "ExportMode=dword:1",
                                                "Path=\"/one\"", "[HKCU\\Files\\3]", "ExportMode=dword:3"};
    const Case cases[] = {
        {"stray character before a key header", belowBrokenHeader("x[HKEY_CURRENT_USER\\Files\\2]"),
         keptAroundBrokenHeader},
        {"NUL bytes before a key header", belowBrokenHeader(QByteArray(3, '\0') + "[HKEY_CURRENT_USER\\Files\\2]"),
         keptAroundBrokenHeader},
        {"NUL bytes after a key header", belowBrokenHeader("[HKEY_CURRENT_USER\\Files\\2]" + QByteArray(2, '\0')),
         keptAroundBrokenHeader},
        {"key header without its opening bracket", belowBrokenHeader("HKEY_CURRENT_USER\\Files\\2]"),
         keptAroundBrokenHeader},
        {"key header without its closing bracket", belowBrokenHeader("[HKEY_CURRENT_USER\\Files\\2"),
         keptAroundBrokenHeader},
        {"key header without brackets", belowBrokenHeader("HKEY_CURRENT_USER\\Files\\2"), keptAroundBrokenHeader},
        {"hex continuation before a key header with a stray character",
         belowBrokenHeader("\"Bin\"=hex:01,\\\r\nx[HKEY_CURRENT_USER\\Files\\2]"), keptAroundBrokenHeader},
        {"hex continuation before the next key",
         "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Files\\1]\r\n\"ExportMode\"=dword:00000001\r\n\"Bin\"=hex:01,02,\\\r\n"
         "[HKEY_CURRENT_USER\\Files\\2]\r\n\"ExportMode\"=dword:00000000\r\n\"Path\"=\"/two\"\r\n",
         {"[HKCU\\Files]", "[HKCU\\Files\\1]", "ExportMode=dword:1", "[HKCU\\Files\\2]", "ExportMode=dword:0",
          "Path=\"/two\""}},
        {"hex continuation over lines before the next key",
         "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"Bin\"=hex:01,\\\r\n  02,\\\r\n"
         "[HKEY_CURRENT_USER\\B]\r\n\"V\"=\"b\"\r\n",
         {"[HKCU\\A]", "[HKCU\\B]", "V=\"b\""}},
        {"hex continuation before a broken key",
         "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"Bin\"=hex:01,\\\r\n[HKEY_CURRENT_USER\\Broken\r\n\"V\"=\"lost\"\r\n"
         "[HKEY_CURRENT_USER\\B]\r\n\"W\"=\"b\"\r\n",
         {"[HKCU\\A]", "[HKCU\\B]", "W=\"b\""}},
        {"hex continuation before the default value",
         "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"Bin\"=hex:01,\\\r\n@=\"d\"\r\n\"V\"=\"a\"\r\n",
         {"[HKCU\\A]", "@=\"d\"", "V=\"a\""}},
        {"hex continuation at the end of the file",
         "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"V\"=\"a\"\r\n\"Bin\"=hex:01,\\",
         {"[HKCU\\A]", "V=\"a\""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempEnv env;
        const QString path = RegistryStore::defaultFilePath();
        writeFile(path, c.file);
        RegistryStore s;
        EXPECT_FALSE(s.droppedLines().empty());
        EXPECT_EQ(contents(s).join('\n').toStdString(), c.good.join('\n').toStdString());
        RegistryStore::Value v;
        v.text = "saved";
        ASSERT_TRUE(s.setValue(HKLM, "Z", "S", v));
        EXPECT_EQ(readFile(s.keptCopyPath()), c.file);
        RegistryStore reread;
        EXPECT_TRUE(reread.droppedLines().empty());
        const QStringList saved = c.good + QStringList{"[HKLM\\Z]", "S=\"saved\""};
        EXPECT_EQ(contents(reread).join('\n').toStdString(), saved.join('\n').toStdString())
            << readFile(path).constData();
    }
}

// Only a key header, damaged or not, takes the values below it; a line holding a value name and "=", or no header at
// all, is left out alone, whatever brackets or root names its text holds. Through a read and the save after it.
TEST(RegistryStore, OnlyAKeyHeaderTakesTheValuesBelowIt) {
    struct Case {
        const char *name;
        QByteArray lines; // put after the first value of key A
        bool header;      // the values below belong to no known key
    };
    const QByteArray nuls(3, '\0');
    const Case cases[] = {
        {"NUL bytes before a value with a bracket in its text", nuls + "\"LastPath\"=\"/data/run[1]\"", false},
        {"stray character before a value holding a root name", "?\"Bad\"=\"HKEY_LOCAL_MACHINE\\\\x\"", false},
        {"stray character before a value holding a key header", "x\"Bad\"=\"[HKEY_CURRENT_USER\\\\Other]\"", false},
        {"stray character before the default value", "x@=\"[HKEY_CURRENT_USER\\\\Other]\"", false},
        {"NUL bytes after a value holding a root name", "\"Bad\"=\"HKEY_CURRENT_USER\"" + nuls, false},
        {"value name that lost its opening quote", "Bad\"=\"HKEY_LOCAL_MACHINE\\\\x\"", false},
        {"text broken across two lines", "\"Split\"=\"first part\r\nsecond part [x]\"", false},
        {"text broken before a root name", "\"Split\"=\"first part\r\nHKEY_CURRENT_USER\\\\Other]\"", false},
        {"text broken before a key header", "\"Split\"=\"first part\r\n[HKEY_CURRENT_USER\\\\Other]\"", false},
        {"text broken after a root name", "\"Split\"=\"[HKEY_CURRENT_USER\r\n\\\\Other]\"", false},
        {"junk holding brackets", "junk [x] here", false},
        {"words before a root name", "some words HKEY_CURRENT_USER\\Other", false},
        {"NUL bytes before a key header", nuls + "[HKEY_CURRENT_USER\\Other]", true},
        {"stray character before a key header", "x[HKEY_CURRENT_USER\\Other]", true},
        {"stray quote before a key header", "\"[HKEY_CURRENT_USER\\Other]", true},
        {"stray character before a key header holding a quoted name and =", "x[HKEY_CURRENT_USER\\a\"b\"=c]", true},
        {"NUL bytes after a key header", "[HKEY_CURRENT_USER\\Other]" + nuls, true},
        {"key header without its opening bracket", "HKEY_CURRENT_USER\\Other]", true},
        {"key header without its closing bracket", "[HKEY_CURRENT_USER\\Other", true},
        {"key header without brackets", "HKEY_CURRENT_USER\\Other", true},
        {"key header of an unknown root", "[SOFTWARE\\Other]", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempEnv env;
        const QString path = RegistryStore::defaultFilePath();
        writeFile(
            path,
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"First\"=\"1\"\r\n" + c.lines +
                "\r\n\"Next\"=\"[2]\"\r\n\"Last\"=dword:00000003\r\n\r\n[HKEY_CURRENT_USER\\B]\r\n\"C\"=\"4\"\r\n");
        const QStringList kept =
            c.header ? QStringList{"[HKCU\\A]", "First=\"1\"", "[HKCU\\B]", "C=\"4\""}
                     : QStringList{"[HKCU\\A]", "First=\"1\"", "Last=dword:3", "Next=\"[2]\"", "[HKCU\\B]", "C=\"4\""};
        RegistryStore s;
        EXPECT_EQ(int(s.droppedLines().size()), c.header ? 3 : int(c.lines.count('\n')) + 1);
        EXPECT_EQ(contents(s).join('\n').toStdString(), kept.join('\n').toStdString());
        RegistryStore::Value v;
        v.text = "saved";
        ASSERT_TRUE(s.setValue(HKLM, "Z", "S", v));
        RegistryStore reread;
        EXPECT_TRUE(reread.droppedLines().empty());
        EXPECT_EQ(contents(reread).join('\n').toStdString(),
                  (kept + QStringList{"[HKLM\\Z]", "S=\"saved\""}).join('\n').toStdString())
            << readFile(path).constData();
    }
    // A key path ending in a quote is written with it escaped: its header, having lost the closing bracket, is still
    // one and not the rest of a broken text.
    TempEnv env;
    RegistryStore::Value v;
    v.text = "q";
    ASSERT_TRUE(RegistryStore().setValue(HKCU, "Quote\"", "V", v));
    EXPECT_TRUE(readFile(RegistryStore::defaultFilePath()).contains("[HKEY_CURRENT_USER\\Quote%22]\r\n"));
    EXPECT_EQ(RegistryStore().value(HKCU, "Quote\"", "V")->text, "q");
}

// A ";" line is a comment whatever it names; the rest of a text broken across lines costs only itself, whatever its
// lines hold; bytes the store would not write itself (hex texts that are no clean UTF-8 or carry a byte order mark,
// "%" in a key path, bytes of another code page in texts, names and key paths) are saved back as they were read, and
// names differing in such bytes stay apart; a backslash before an ordinary character is part of the text. Through a
// read, a save that fails and the save after it; a save that would grow the file beyond what a read takes is refused.
TEST(RegistryStore, CommentsBrokenTextsAndForeignBytesKeepEveryValueThroughASave) {
    struct Case {
        const char *name;
        QByteArray lines;   // put after the first value of the program's key
        int dropped;        // lines left out by the read
        QStringList values; // what the read finds in the program's key besides the values around the lines
        QStringList keys;   // keys (with their values) that the read finds besides the program's
        QByteArrayList
            savedAsRead;      // lines the saved file holds (as they stood, or text spelled as the store writes it)
        bool refused = false; // the save is refused and the file stays as it was
    };
    // A byte that is no part of UTF-8, as the store gives it.
    const auto b = [](uchar byte) { return QString(QChar(char16_t(0xDC00 + byte))); };
    // Tabs, each saved as "\u0009": a file of a sixth of the size cap that its save would grow over it.
    const QByteArray tabs(RegistryStore::MaxFileSize / 6 + 1024, '\t');
    const Case cases[] = {
        {"text in another code page",
         "\"Note\"=\"Pr\xfc"
         "fung\"",
         0,
         {"Note=\"Pr" + b(0xfc) + "fung\""},
         {},
         {"\"Note\"=\"Pr\xfc"
          "fung\""}},
        {"bytes that start no character or end too soon",
         "\"Odd\"=\"\xc0\xaf \xe2\x82 \xed\xa0\x80 \xff\"",
         0,
         {"Odd=\"" + b(0xc0) + b(0xaf) + " " + b(0xe2) + b(0x82) + " " + b(0xed) + b(0xa0) + b(0x80) + " " + b(0xff) +
          "\""},
         {},
         {"\"Odd\"=\"\xc0\xaf \xe2\x82 \xed\xa0\x80 \xff\""}},
        {"value names differing only in bytes of another code page",
         "\"Gr\xf6\xdf"
         "e\"=\"1\"\r\n\"Gr\xfc\xdf"
         "e\"=\"2\"",
         0,
         {"Gr" + b(0xf6) + b(0xdf) + "e=\"1\"", "Gr" + b(0xfc) + b(0xdf) + "e=\"2\""},
         {},
         {"\"Gr\xf6\xdf"
          "e\"=\"1\"",
          "\"Gr\xfc\xdf"
          "e\"=\"2\""}},
        {"key paths differing only in bytes of another code page",
         "[HKEY_CURRENT_USER\\K\xe4se]\r\n\"V\"=\"1\"\r\n[HKEY_CURRENT_USER\\K\xf6se]\r\n\"V\"=\"2\"\r\n"
         "[HKEY_CURRENT_USER\\Software\\Kerno]",
         0,
         {},
         {"[HKCU\\K" + b(0xe4) + "se]", "V=\"1\"", "[HKCU\\K" + b(0xf6) + "se]", "V=\"2\""},
         {"[HKEY_CURRENT_USER\\K\xe4se]", "[HKEY_CURRENT_USER\\K\xf6se]"}},
        {"value name that comes again in its key",
         "\"Twice\"=\"old\"\r\n\"TWICE\"=\"new\"",
         1,
         {"TWICE=\"new\""},
         {},
         {"\"TWICE\"=\"new\""}},
        {"backslashes before ordinary characters",
         "\"Lone\"=\"C:\\Temp\\new\"\r\n\"Share\"=\"\\\\server\\share\"",
         0,
         {"Lone=\"C:\\Temp\\new\"", "Share=\"\\server\\share\""},
         {},
         {}},
        {"backslash and u before a character the store never escapes",
         "\"Hex\"=\"\\u0041\\u00e4\"",
         0,
         {"Hex=\"\\u0041\\u00e4\""},
         {},
         {}},
        // Only the escapes the store writes are escapes (four lower-case hex digits); anything else is text, in a
        // text and in a name, and its bytes are saved as they stood.
        {"backslash and u before a space",
         "\"Folder\"=\"D:\\u 12 files\"\r\n\"N\\u 12 x\"=\"1\"",
         0,
         {"Folder=\"D:\\u 12 files\"", "N\\u 12 x=\"1\""},
         {},
         {"\"Folder\"=\"D:\\\\u 12 files\"", "\"N\\\\u 12 x\"=\"1\""}},
        {"backslash and u before 0x",
         "\"Hex\"=\"x\\u0x1fy\"\r\n\"x\\u0x1fy\"=\"2\"",
         0,
         {"Hex=\"x\\u0x1fy\"", "x\\u0x1fy=\"2\""},
         {},
         {"\"Hex\"=\"x\\\\u0x1fy\"", "\"x\\\\u0x1fy\"=\"2\""}},
        {"backslash and u before fewer than four digits",
         "\"Short\"=\"a\\u7f  b\"\r\n\"s\\u7f  n\"=\"3\"",
         0,
         {"Short=\"a\\u7f  b\"", "s\\u7f  n=\"3\""},
         {},
         {"\"Short\"=\"a\\\\u7f  b\"", "\"s\\\\u7f  n\"=\"3\""}},
        {"backslash and u before a NUL and bytes of another code page",
         "\"Nul\"=\"\\u1" + QByteArray(1, '\0') + "\xfc\xfcz\"\r\n\"n\\u1" + QByteArray(1, '\0') + "\xfcm\"=\"4\"",
         0,
         {"Nul=\"\\u1" + QString(QChar(0)) + b(0xfc) + b(0xfc) + "z\"",
          "n\\u1" + QString(QChar(0)) + b(0xfc) + "m=\"4\""},
         {},
         {"\"Nul\"=\"\\\\u1\\u0000\xfc\xfcz\"", "\"n\\\\u1\\u0000\xfcm\"=\"4\""}},
        {"backslash and u before upper-case digits",
         "\"Upper\"=\"\\u001F\"\r\n\"u\\u007F\"=\"5\"",
         0,
         {"u\\u007F=\"5\"", "Upper=\"\\u001F\""},
         {},
         {"\"Upper\"=\"\\\\u001F\"", "\"u\\\\u007F\"=\"5\""}},
        {"lone high surrogate escape before a byte of another code page",
         "\"Pair\"=\"\\ud83d\xfc\"\r\n\"p\\ud83d\xfc\"=\"6\"\r\n\"Twin\"=\"\\ud83d\\udcfc\"",
         0,
         {"p\\ud83d" + b(0xfc) + "=\"6\"", "Pair=\"\\ud83d" + b(0xfc) + "\"", "Twin=\"\\ud83d" + b(0xfc) + "\""},
         {},
         {"\"Pair\"=\"\\\\ud83d\xfc\"", "\"p\\\\ud83d\xfc\"=\"6\"", "\"Twin\"=\"\\\\ud83d\xfc\""}},
        {"key path holding a lone high surrogate escape before a byte of another code page",
         "[HKEY_CURRENT_USER\\K%ud83d\xfc]\r\n\"V\"=\"a\"\r\n[HKEY_CURRENT_USER\\Software\\Kerno]",
         0,
         {},
         {"[HKCU\\K%ud83d" + b(0xfc) + "]", "V=\"a\""},
         {"[HKEY_CURRENT_USER\\K%ud83d\xfc]"}},
        {"comment naming a root", "; HKEY_CURRENT_USER keeps the values below", 0, {}, {}, {}},
        {"comment starting with a root", ";HKEY_LOCAL_MACHINE\\Software\\Old", 0, {}, {}, {}},
        {"commented-out key header", ";[HKEY_CURRENT_USER\\Software\\Old]", 0, {}, {}, {}},
        {"commented-out key header after NUL bytes",
         ";" + QByteArray(2, '\0') + "[HKEY_CURRENT_USER\\Old]",
         0,
         {},
         {},
         {}},
        {"text broken across three lines, one starting with a root name",
         "\"Broken\"=\"7 7\r\nHKEY_C\r\nURRENT_USER\"",
         3,
         {},
         {},
         {}},
        {"text broken across three lines, its rest ending in a continuation",
         "\"Broken\"=\"7 7\r\nHKEY_C\r\nURRENT_USER\",\\",
         3,
         {},
         {},
         {}},
        {"text broken before a key header with a stray character",
         "\"Broken\"=\"a\r\nx[HKEY_CURRENT_USER\\B]\r\nb\"",
         3,
         {},
         {},
         {}},
        {"multi-string with a byte order mark",
         "\"Multi\"=hex(7):ef,bb,bf,61,00,00",
         0,
         {"Multi=hex:"},
         {},
         {"\"Multi\"=hex(7):ef,bb,bf,61,00,00"}},
        {"expandable text in UTF-16",
         "\"Expand\"=hex(2):25,00,e4,00,00,00",
         0,
         {"Expand=hex:"},
         {},
         {"\"Expand\"=hex(2):25,00,e4,00,00,00"}},
        {"expandable text without its final zero",
         "\"Expand\"=hex(2):41,42",
         0,
         {"Expand=hex:"},
         {},
         {"\"Expand\"=hex(2):41,42"}},
        {"empty multi-string", "\"Multi\"=hex(7):", 0, {"Multi=hex:"}, {}, {"\"Multi\"=hex(7):"}},
        {"key path holding %41",
         "[HKEY_CURRENT_USER\\Disc%41]\r\n\"V\"=\"a\"\r\n[HKEY_CURRENT_USER\\Software\\Kerno]",
         0,
         {},
         {"[HKCU\\Disc%41]", "V=\"a\""},
         {"[HKEY_CURRENT_USER\\Disc%41]"}},
        {"key path holding %u0041",
         "[HKEY_CURRENT_USER\\Disc%u0041\\Sub]\r\n\"V\"=\"a\"\r\n[HKEY_CURRENT_USER\\Software\\Kerno]",
         0,
         {},
         {"[HKCU\\Disc%u0041]", "[HKCU\\Disc%u0041\\Sub]", "V=\"a\""},
         {"[HKEY_CURRENT_USER\\Disc%u0041]", "[HKEY_CURRENT_USER\\Disc%u0041\\Sub]"}},
        // Last: the forks of the rows above do not copy its memory.
        {"text whose save would grow beyond what a read takes",
         "\"Tabs\"=\"" + tabs + "\"",
         0,
         {"Tabs=\"" + QString::fromLatin1(tabs) + "\""},
         {},
         {},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempEnv env;
        const QString path = RegistryStore::defaultFilePath();
        const QByteArray original = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kerno]\r\n\"First\"=\"1\"\r\n" +
                                    c.lines +
                                    "\r\n\"DefaultExportDirectory\"=\"/data/export\"\r\n\"Last\"=dword:00000003\r\n\r\n"
                                    "[HKEY_CURRENT_USER\\Z]\r\n\"C\"=\"4\"\r\n";
        writeFile(path, original);
        QStringList values =
            c.values + QStringList{"DefaultExportDirectory=\"/data/export\"", "First=\"1\"", "Last=dword:3"};
        values.sort(Qt::CaseInsensitive);
        const QStringList kept = c.keys + QStringList{"[HKCU\\Software]", "[HKCU\\Software\\Kerno]"} + values +
                                 QStringList{"[HKCU\\Z]", "C=\"4\""};
        RegistryStore s;
        EXPECT_EQ(int(s.droppedLines().size()), c.dropped);
        EXPECT_EQ(contents(s).join('\n').toStdString(), kept.join('\n').toStdString());

        RegistryStore::Value v;
        v.text = "saved";
        if (c.refused) {
            QString why;
            s.setSaveRefusedNotice([&why](const QString &reason) { why = reason; });
            EXPECT_FALSE(s.setValue(HKLM, "Y", "S", v));
            EXPECT_TRUE(why.contains(QStringLiteral("more than the %1 a read takes").arg(RegistryStore::MaxFileSize)))
                << why.toStdString();
            EXPECT_TRUE(readFile(path) == original) << "the refused save replaced the file";
            EXPECT_FALSE(s.value(HKLM, "Y", "S")) << "what was refused is kept";
            EXPECT_EQ(contents(s).join('\n').toStdString(), kept.join('\n').toStdString());
            continue;
        }
        EXPECT_EQ(RunWithFileSizeLimit(64, [&] { return s.setValue(HKLM, "Y", "S", v) ? 1 : 0; }), 0);
        EXPECT_EQ(readFile(path), original) << "a save that failed replaced the file";
        ASSERT_TRUE(s.setValue(HKLM, "Y", "S", v));
        const QByteArray saved = readFile(path);
        for (const QByteArray &line : c.savedAsRead)
            EXPECT_TRUE(saved.contains("\r\n" + line + "\r\n")) << line.constData() << "\n" << saved.constData();
        RegistryStore reread;
        EXPECT_TRUE(reread.droppedLines().empty());
        EXPECT_EQ(contents(reread).join('\n').toStdString(),
                  (kept + QStringList{"[HKLM\\Y]", "S=\"saved\""}).join('\n').toStdString())
            << saved.constData();
    }
}

// A text read as bytes another program wrote keeps them while it stands; once the program gives it another text, the
// bytes of that text are saved, and the value is not refused for bytes that no longer read as it.
TEST(RegistryStore, ForeignBytesOfATextLastUntilItIsWrittenAnew) {
    TempEnv env;
    writeFile(
        RegistryStore::defaultFilePath(),
        "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"Path\"=hex(2):25,00,e4,00,00,00\r\n\"Kept\"=hex(7):ef,bb,bf,00\r\n");
    RegistryStore s;
    RegistryStore::Value path = *s.value(HKCU, "A", "Path");
    // The byte that is no UTF-8 is kept in the text, as a quoted text keeps it.
    EXPECT_EQ(path.text, QString(u'%') + QChar(0) + QChar(char16_t(0xDCE4)) + QChar(0) + QChar(0));
    ASSERT_TRUE(s.setValue(HKCU, "A", "Same", path)) << "a value read is written again as it was read";
    path.text = "/data";
    ASSERT_TRUE(s.setValue(HKCU, "A", "Path", path));
    const QByteArray saved = readFile(s.filePath());
    EXPECT_TRUE(saved.contains("\r\n\"Path\"=hex(2):2f,64,61,74,61,00\r\n")) << saved.constData();
    EXPECT_TRUE(saved.contains("\r\n\"Same\"=hex(2):25,00,e4,00,00,00\r\n")) << saved.constData();
    EXPECT_TRUE(saved.contains("\r\n\"Kept\"=hex(7):ef,bb,bf,00\r\n")) << saved.constData();
    RegistryStore reread;
    EXPECT_EQ(reread.value(HKCU, "A", "Path")->text, "/data");
    EXPECT_FALSE(reread.value(HKCU, "A", "Path")->hexAsRead);
}

// A text keeps its bytes in every form it is stored in: in hex form (as another program writes a text, any type of
// text), bytes that are no UTF-8 read as the quoted text of the same bytes reads them, never as U+FFFD; and a save of
// what was read writes those bytes again.
TEST(RegistryStore, EveryFormOfATextKeepsItsBytes) {
    TempEnv env;
    // "/out/Pr\xfc" "fung/\xe4" and a byte order mark, with their final zero.
    const QByteArray hex = "2f,6f,75,74,2f,50,72,fc,66,75,6e,67,2f,e4,ef,bb,bf,00";
    writeFile(RegistryStore::defaultFilePath(), "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n"
                                                "\"Quoted\"=\"/out/Pr\xfc"
                                                "fung/\xe4\xef\xbb\xbf\"\r\n"
                                                "\"Text\"=hex(1):" +
                                                    hex + "\r\n\"Expand\"=hex(2):" + hex +
                                                    "\r\n\"Multi\"=hex(7):" + hex + "\r\n");
    const QString expected = QStringLiteral("/out/Pr") + QChar(char16_t(0xDCFC)) + QStringLiteral("fung/") +
                             QChar(char16_t(0xDCE4)) + QChar(0xFEFF);
    RegistryStore s;
    ASSERT_TRUE(s.droppedLines().empty());
    for (const char *name : {"Quoted", "Text", "Expand", "Multi"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(s.value(HKCU, "A", name));
        EXPECT_EQ(s.value(HKCU, "A", name)->text.toStdU16String(), expected.toStdU16String());
    }
    RegistryStore::Value mark;
    mark.text = "saved";
    ASSERT_TRUE(s.setValue(HKLM, "Z", "S", mark));
    const QByteArray saved = readFile(s.filePath());
    EXPECT_TRUE(saved.contains("\r\n\"Expand\"=hex(2):" + hex + "\r\n")) << saved.constData();
    EXPECT_TRUE(saved.contains("\r\n\"Multi\"=hex(7):" + hex + "\r\n")) << saved.constData();
    RegistryStore reread;
    for (const char *name : {"Quoted", "Text", "Expand", "Multi"})
        EXPECT_EQ(reread.value(HKCU, "A", name)->text.toStdU16String(), expected.toStdU16String()) << name;
}

// A save that cannot be made makes no copy of the file it would replace, so starts that each fail to save
// leave no pile of copies; the first save that is made keeps the file as it was, once.
TEST(RegistryStore, SaveThatCannotBeMadeMakesNoCopy) {
    struct Case {
        const char *name;
        bool readOnly;       // registry.reg mode 0444 in its writable folder
        long long sizeLimit; // a file size limit between the old file and the new one; 0 none
    };
    const Case cases[] = {{"read-only file", true, 0}, {"file size limit", false, 4096}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.readOnly && geteuid() == 0)
            continue; // file permissions do not bind root; the size limit does
        TempEnv env;
        const QString path = RegistryStore::defaultFilePath();
        const QByteArray original = "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"X\"=dword:1\r\n\"B\"=\"b\"\r\n";
        writeFile(path, original);
        if (c.readOnly)
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        RegistryStore::Value big;
        big.text = QString(8000, QLatin1Char('x'));
        for (int start = 1; start <= 3; ++start) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                std::optional<FileSizeLimit> limit;
                if (c.sizeLimit > 0)
                    limit.emplace(c.sizeLimit);
                RegistryStore s;
                _exit(s.setValue(HKCU, "A", "Big", big) ? 1 : 0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << "start " << start << ": the save was reported as made";
        }
        const QDir folder(QFileInfo(path).absolutePath());
        EXPECT_EQ(folder.entryList({"registry.reg.damaged-*"}).join(' ').toStdString(), "");
        EXPECT_EQ(readFile(path), original);

        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        RegistryStore s;
        ASSERT_TRUE(s.setValue(HKCU, "A", "Big", big));
        ASSERT_EQ(folder.entryList({"registry.reg.damaged-*"}).size(), 1);
        EXPECT_EQ(readFile(s.keptCopyPath()), original);
    }
}

namespace {

// An ordinary user's id for a test run as root: folder permissions bind it.
constexpr uid_t OrdinaryUser = 65534;

// Runs work in a forked child as the user (a root process gives up root first); 125 when it could not become the
// user.
int RunAsUser(uid_t user, const std::function<int()> &work) {
    return RunInChild(
        [user] { return geteuid() == user || (setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0); },
        work);
}

} // namespace

// The store runs as the folder's owner, an ordinary user when the test runs as root, as CI does: a read-only folder
// does not keep root from moving the file.
TEST(RegistryStore, DamagedFileThatCannotBeMovedIsNeverOverwritten) {
    TempEnv env;
    const QString path = RegistryStore::defaultFilePath();
    writeFile(path, "damaged");
    const QString folder = QFileInfo(path).absolutePath();
    const uid_t user = geteuid() == 0 ? OrdinaryUser : geteuid();
    if (geteuid() == 0) {
        // The user reaches the folder through the test's own, and owns the folder and the file.
        ASSERT_TRUE(QFile::setPermissions(env.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                          QFile::ExeGroup | QFile::ExeOther));
        for (const QString &p : {folder, path})
            ASSERT_EQ(chown(QFile::encodeName(p).constData(), user, user), 0) << p.toStdString();
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    const int failed = RunAsUser(user, [] {
        int failed = 0;
        RegistryStore s;
        if (!s.movedAsidePath().isEmpty())
            failed |= 1;
        RegistryStore::Value v;
        if (s.setValue(HKCU, "A", "B", v))
            failed |= 2;
        // A batch of such writes says so too.
        RegistryStore::Batch batch(s);
        if (s.setValue(HKCU, "A", "C", v))
            failed |= 4;
        if (batch.finish())
            failed |= 8;
        return failed;
    });
    EXPECT_EQ(failed, 0) << "1 moved aside, 2 a write made, 4 a write in a batch made, 8 the batch's save made";
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(readFile(path), "damaged");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString(), "registry.reg");
}

// No file at the path: a pipe held the read in its open, a device was read without end. It is read as empty
// without waiting, never moved aside, and no write puts a file in its place, also when it is put there while a
// batch holds back the save (no read in between).
TEST(RegistryStore, NoFileAtItsPathIsLeftAsItIsAndNeverWrittenOver) {
    for (const bool duringABatch : {false, true}) {
        for (const NotAFileKind &kind : NotAFileKinds()) {
            SCOPED_TRACE(kind.name);
            SCOPED_TRACE(duringABatch ? "put there during a batch" : "there at the start");
            TempEnv env;
            const QString path = RegistryStore::defaultFilePath();
            QDir().mkpath(QFileInfo(path).absolutePath());
            std::optional<RegistryStore> s;
            std::optional<RegistryStore::Batch> batch;
            if (duringABatch) {
                writeFile(path, "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"B\"=\"b\"\r\n");
                s.emplace();
                batch.emplace(*s);
                ASSERT_TRUE(s->value(HKCU, "A", "B"));
                ASSERT_TRUE(QFile::remove(path));
            }
            if (!kind.make(path))
                continue; // not made here
            const QString before = NotAFileIdentity(path);
            RegistryStore::Value v;
            v.text = "new";
            {
                NoBlockGuard guard(path);
                if (!s) {
                    s.emplace();
                    EXPECT_FALSE(s->setValue(HKCU, "A", "C", v));
                    batch.emplace(*s);
                }
                s->setValue(HKCU, "A", "D", v);
                EXPECT_FALSE(batch->finish());
            }
            if (!duringABatch) {
                EXPECT_TRUE(s->notAFileReason().startsWith(path + " is ")) << s->notAFileReason().toStdString();
                EXPECT_TRUE(s->value(HKCU, "A", "C")) << "kept for this run, as after any failed save";
            }
            EXPECT_TRUE(s->movedAsidePath().isEmpty());
            EXPECT_EQ(NotAFileIdentity(path), before);
            EXPECT_TRUE(QDir(QFileInfo(path).absolutePath()).entryList({"registry.reg.damaged-*"}).isEmpty());
        }
    }
}

// A file far larger than any settings file is not read whole: it is no settings file and is moved aside.
TEST(RegistryStore, FileAboveTheSizeCapIsMovedAsideUnread) {
    TempEnv env;
    const QString path = RegistryStore::defaultFilePath();
    writeFile(path, "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"B\"=\"b\"\r\n");
    ASSERT_TRUE(QFile::resize(path, RegistryStore::MaxFileSize + 1)); // sparse: no disk taken
    RegistryStore s;
    ASSERT_FALSE(s.movedAsidePath().isEmpty());
    EXPECT_EQ(QFileInfo(s.movedAsidePath()).size(), RegistryStore::MaxFileSize + 1);
    EXPECT_FALSE(s.value(HKCU, "A", "B"));
    RegistryStore::Value v;
    v.text = "new";
    EXPECT_TRUE(s.setValue(HKCU, "A", "C", v));
    EXPECT_EQ(RegistryStore().value(HKCU, "A", "C")->text, "new");
}

TEST(RegistryStore, SeesWhatAnotherStoreWroteMeanwhile) {
    TempEnv env;
    RegistryStore reader;
    EXPECT_FALSE(reader.value(HKCU, "K", "V").has_value());
    RegistryStore writer;
    RegistryStore::Value v;
    v.type = RegistryStore::REG_DWORD;
    v.dword = 7;
    ASSERT_TRUE(writer.setValue(HKCU, "K", "V", v));
    ASSERT_TRUE(reader.value(HKCU, "K", "V").has_value());
    EXPECT_EQ(reader.value(HKCU, "K", "V")->dword, 7u);
}

// Whatever a key name, value name or text holds, a fresh store reads back exactly what was written.
TEST(RegistryStore, NamesAndTextsOfAnyCharactersRoundTrip) {
    const QString samples[] = {
        "plain",
        "line\nfeed",
        "carriage\rreturn\r\n",
        "close]bracket]",
        "[open",
        "\"quoted\" \"",
        "back\\\\slash\\",
        "%41 100% %u0041 %",
        "\\u0041 \\\\u0041",
        "=hex:01,\\",
        "; not a comment",
        "@",
        QString::fromUtf8("Grüße Ωμέγα 測定 🎤"),
        QString(QChar(0)) + "nul\tand\x7f" + QChar(0x1b),
        QString(" leading and trailing ") + QChar(0x3000),
        QString(QChar(0xD800)) + "lone" + QChar(0xDC00),
    };
    for (const QString &sample : samples) {
        SCOPED_TRACE(sample.toStdString());
        TempEnv env;
        // In a key path a backslash is the level separator, so the key names go without it.
        const QString keyName = QString(sample).remove(QLatin1Char('\\'));
        const QString key = "SOFTWARE\\" + keyName + "\\Sub " + keyName;
        RegistryStore::Value text;
        text.type = RegistryStore::REG_SZ;
        text.text = sample;
        RegistryStore::Value number;
        number.type = RegistryStore::REG_DWORD;
        number.dword = 42;
        {
            RegistryStore s;
            ASSERT_TRUE(s.setValue(HKCU, key, sample, text));
            ASSERT_TRUE(s.setValue(HKCU, key, "Number", number));
            ASSERT_TRUE(s.setValue(HKCU, "SOFTWARE\\Other", "Text", text));
        }
        RegistryStore s;
        ASSERT_TRUE(s.movedAsidePath().isEmpty()) << readFile(s.filePath()).constData();
        EXPECT_TRUE(s.subKeys(HKCU, "SOFTWARE").contains(keyName));
        EXPECT_EQ(s.subKeys(HKCU, "SOFTWARE\\" + keyName), QStringList({"Sub " + keyName}));
        const QStringList names = s.valueNames(HKCU, key);
        EXPECT_EQ(names.size(), 2);
        EXPECT_TRUE(names.contains(sample));
        ASSERT_TRUE(s.value(HKCU, key, sample).has_value());
        EXPECT_EQ(s.value(HKCU, key, sample)->text, sample);
        EXPECT_EQ(s.value(HKCU, key, "Number")->dword, 42u);
        EXPECT_EQ(s.value(HKCU, "SOFTWARE\\Other", "Text")->text, sample);
    }
}

TEST(RegistryStore, OnlyABackslashSeparatesKeyLevels) {
    TempEnv env;
    RegistryStore::Value v;
    v.text = "COM4";
    ASSERT_TRUE(RegistryStore().setValue(HKLM, "ENUM\\FTDIBUS\\VID_0403+PID_6001+FT9/A1A\\0000", "PortName", v));
    RegistryStore s;
    EXPECT_EQ(s.subKeys(HKLM, "ENUM\\FTDIBUS"), QStringList({"VID_0403+PID_6001+FT9/A1A"}));
    EXPECT_FALSE(s.keyExists(HKLM, "ENUM\\FTDIBUS\\VID_0403+PID_6001+FT9"));
    EXPECT_EQ(s.value(HKLM, "ENUM\\FTDIBUS\\VID_0403+PID_6001+FT9/A1A\\0000", "PortName")->text, "COM4");
    // Empty levels count for nothing, as before.
    EXPECT_EQ(s.value(HKLM, "\\ENUM\\\\FTDIBUS\\VID_0403+PID_6001+FT9/A1A\\0000\\", "PortName")->text, "COM4");
}

// A value the file syntax cannot hold is refused; the file and the store keep what they had.
TEST(RegistryStore, RefusesAWriteThatWouldNotReadBack) {
    TempEnv env;
    RegistryStore s;
    RegistryStore::Value good;
    good.text = "kept";
    ASSERT_TRUE(s.setValue(HKCU, "A", "Good", good));
    const QByteArray before = readFile(s.filePath());
    RegistryStore::Value odd;
    odd.type = -1;
    odd.bytes = "x";
    EXPECT_FALSE(s.setValue(HKCU, "A\\New", "Odd", odd));
    EXPECT_FALSE(s.keyExists(HKCU, "A\\New"));
    EXPECT_EQ(readFile(s.filePath()), before);
    ASSERT_TRUE(s.setValue(HKCU, "A", "Later", good));
    RegistryStore fresh;
    EXPECT_TRUE(fresh.movedAsidePath().isEmpty());
    EXPECT_EQ(fresh.valueNames(HKCU, "A"), QStringList({"Good", "Later"}));
}

// A batch's writes are read back at once but reach the file only at its end, all in one save; a nested
// batch leaves the save to the outer one.
TEST(RegistryStore, BatchSavesOnceAtItsEnd) {
    TempEnv env;
    RegistryStore s;
    RegistryStore::Value v;
    v.text = "before";
    ASSERT_TRUE(s.setValue(HKCU, "A", "First", v));
    const QByteArray before = readFile(s.filePath());
    {
        RegistryStore::Batch outer(s);
        for (int n = 0; n < 50; ++n) {
            v.text = QString::number(n);
            ASSERT_TRUE(s.setValue(HKCU, "A\\B", QStringLiteral("V%1").arg(n), v));
        }
        {
            RegistryStore::Batch inner(s);
            v.text = "inner";
            ASSERT_TRUE(s.setValue(HKCU, "A", "First", v));
            ASSERT_TRUE(s.createKey(HKCU, "A\\Empty"));
            EXPECT_TRUE(inner.finish());
        }
        EXPECT_TRUE(s.deleteValue(HKCU, "A\\B", "V0"));
        EXPECT_EQ(s.value(HKCU, "A", "First")->text, "inner");
        EXPECT_EQ(s.value(HKCU, "A\\B", "V49")->text, "49");
        EXPECT_EQ(readFile(s.filePath()), before);
        EXPECT_TRUE(outer.finish());
    }
    RegistryStore fresh;
    EXPECT_EQ(fresh.value(HKCU, "A", "First")->text, "inner");
    EXPECT_EQ(fresh.valueNames(HKCU, "A\\B").size(), 49);
    EXPECT_FALSE(fresh.value(HKCU, "A\\B", "V0").has_value());
    EXPECT_TRUE(fresh.keyExists(HKCU, "A\\Empty"));
}

// A write of the batch that would not read back is forgotten alone; the batch reports it.
TEST(RegistryStore, BatchForgetsOnlyTheWriteThatWouldNotReadBack) {
    TempEnv env;
    RegistryStore s;
    RegistryStore::Value good;
    good.text = "kept";
    RegistryStore::Value odd;
    odd.type = -1;
    odd.bytes = "x";
    {
        RegistryStore::Batch batch(s);
        ASSERT_TRUE(s.setValue(HKCU, "A", "Before", good));
        ASSERT_TRUE(s.setValue(HKCU, "A\\New", "Odd", odd));
        ASSERT_TRUE(s.setValue(HKCU, "A", "After", good));
        EXPECT_FALSE(batch.finish());
    }
    EXPECT_FALSE(s.keyExists(HKCU, "A\\New"));
    RegistryStore fresh;
    EXPECT_TRUE(fresh.movedAsidePath().isEmpty());
    EXPECT_EQ(fresh.valueNames(HKCU, "A"), QStringList({"After", "Before"}));
    EXPECT_FALSE(fresh.keyExists(HKCU, "A\\New"));
}

// The batch's save cannot be written to the end (a file size limit in a child process): the file keeps
// what it had, and the batch says so.
TEST(RegistryStore, BatchWhoseSaveFailsLeavesTheFile) {
    TempEnv env;
    RegistryStore s;
    RegistryStore::Value v;
    v.text = "good";
    ASSERT_TRUE(s.setValue(HKCU, "A", "Good", v));
    const QByteArray before = readFile(s.filePath());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small{};
        getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = rlim_t(before.size() + 100);
        setrlimit(RLIMIT_FSIZE, &small);
        RegistryStore::Batch batch(s);
        v.text = QString(4000, QLatin1Char('x'));
        for (int n = 0; n < 10; ++n)
            s.setValue(HKCU, "A", QStringLiteral("Big%1").arg(n), v);
        _exit(batch.finish() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed save was reported as done";
    EXPECT_EQ(readFile(s.filePath()), before);
    EXPECT_EQ(QDir(QFileInfo(s.filePath()).absolutePath()).entryList(QDir::Files),
              QStringList{QFileInfo(s.filePath()).fileName()});
}
