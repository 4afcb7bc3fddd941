#include "platform/RegistryStore.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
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
    EXPECT_EQ(s.value(HKCU, key, "Multi")->text, QString::fromUtf8("a\0b\0", 4));
    EXPECT_EQ(s.value(HKCU, key, "Expand")->type, RegistryStore::REG_EXPAND_SZ);
    EXPECT_EQ(s.value(HKCU, key, "Expand")->text, "%TEMP%");
    EXPECT_TRUE(s.keyExists(HKLM, "OTHER"));
    EXPECT_TRUE(s.keyExists(HKCU, "Software"));
    EXPECT_TRUE(s.keyExists(HKCU, "")) << "a root key always opens";
    EXPECT_FALSE(s.keyExists(HKLM, "SOFTWARE\\Test"));
    EXPECT_FALSE(s.keyExists(0x80000003u, ""));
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

TEST(RegistryStore, DamagedFileIsMovedAsideAndNothingIsLost) {
    const QByteArray damaged[] = {
        "not a registry\r\n",
        "REGEDIT4\r\n\"Name\"=\"value before any key\"\r\n",
        "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"Count\"=dword:xyz\r\n",
        "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"Bytes\"=hex:0g\r\n",
        "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"Open=\"x\"\r\n",
        "REGEDIT4\r\n[HKEY_CURRENT_USERX\\A]\r\n",
        "REGEDIT4\r\n[HKEY_CURRENT_USER\\A\r\n",
        QByteArray("\xff\xfe\x00\x01garbage", 11),
    };
    for (const QByteArray &content : damaged) {
        TempEnv env;
        const QString path = RegistryStore::defaultFilePath();
        writeFile(path, content);
        RegistryStore s;
        ASSERT_FALSE(s.movedAsidePath().isEmpty()) << content.constData();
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

TEST(RegistryStore, DamagedFileThatCannotBeMovedIsNeverOverwritten) {
    if (geteuid() == 0)
        GTEST_SKIP() << "folder permissions do not bind root";
    TempEnv env;
    const QString path = RegistryStore::defaultFilePath();
    writeFile(path, "damaged");
    const QString folder = QFileInfo(path).absolutePath();
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    {
        RegistryStore s;
        EXPECT_TRUE(s.movedAsidePath().isEmpty());
        RegistryStore::Value v;
        EXPECT_FALSE(s.setValue(HKCU, "A", "B", v));
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(readFile(path), "damaged");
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
