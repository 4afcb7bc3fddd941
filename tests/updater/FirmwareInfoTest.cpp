/*
 * Checks how the [Info] block of a firmware archive is read into a FirmwareInfoRecord and when it
 * is accepted as genuine. ArchiveMaker builds blocks whose ContentVerification line is a digest
 * over a preset and the values; the cases then alter the finished text, so that values and digest
 * agree or not. ReadInfoBlock gets such blocks directly, ReadInfoFile the same text at the head of
 * a file. A refused block must leave an emptied record, not the contents of an earlier read.
 */
#include "updater/FirmwareInfo.h"

#include "make-archive/ArchiveMaker.h"
#include "support/TempEnv.h"

#include <QCryptographicHash>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// The length matters: the test of the 56-byte digest source adds 22 value characters to these 34
// and stops at its size check if this text grows or shrinks.
const QByteArray Preset = "TESTS-INFO-PRESET-0123456789abcdef"; // 34 characters

using Values = QList<QPair<QByteArray, QByteArray>>;

// The MD5 value mixes upper and lower case on purpose: it has to come back exactly as written,
// unlike ContentVerification, where case does not count.
Values allValues() {
    return {{"FileVersion", "2.00"},  {"RequiredUpdater", "2.35"}, {"SoftwareVersion", "V1.23 beta"},
            {"ReleaseDate", "20240315"}, {"DeviceID", "1A2B2144"},  {"DeviceDescription", "Kerno 214.4"},
            {"MD5", "0123456789abcdef0123456789ABCDEF"}};
}

// Works on its own copy of the list, so the caller's values stay complete for the next case.
Values without(Values v, const QByteArray &key) {
    v.removeIf([&](const auto &kv) { return kv.first == key; });
    return v;
}

// Changes a value in place and keeps the order. A key that is not in the list is not added; the
// list then comes back unchanged.
Values with(Values v, const QByteArray &key, const QByteArray &value) {
    for (auto &kv : v)
        if (kv.first == key)
            kv.second = value;
    return v;
}

} // namespace

TEST(FirmwareInfo, GenuineBlockFillsTheRecord) {
    FirmwareInfoRecord info;
    ASSERT_TRUE(ReadInfoBlock(ArchiveMaker::InfoBlock(allValues(), Preset), Preset, info));
    EXPECT_EQ(info.FileVersion, "2.00");
    // The version number is the part before the point times 100 plus the part behind it: 2 * 100 +
    // 0 = 200. The required updater's number is kept as text instead, "235".
    EXPECT_EQ(info.FileVersionNumber, 200);
    EXPECT_EQ(info.RequiredUpdater, "2.35");
    EXPECT_EQ(info.RequiredUpdaterNumber, "235");
    EXPECT_EQ(info.SoftwareVersion, "V1.23 beta");
    EXPECT_EQ(info.ReleaseDate, "20240315");
    EXPECT_EQ(info.DeviceID, "1A2B2144");
    EXPECT_EQ(info.DeviceDescription, "Kerno 214.4");
    EXPECT_EQ(info.MD5, "0123456789abcdef0123456789ABCDEF");
}

TEST(FirmwareInfo, EdgeCases) {
    struct Case {
        const char *name;
        QByteArray block;
        bool genuine;
        QString fileVersion;
        int fileVersionNumber;
        QString requiredNumber;
    };
    const Values all = allValues();
    QByteArray lowerVerification = ArchiveMaker::InfoBlock(all, Preset);
    // 20 is the length of "ContentVerification=", so cv points at the first of the 32 hexadecimal
    // digits. Only these are put in lower case.
    const qsizetype cv = lowerVerification.indexOf("ContentVerification=") + 20;
    lowerVerification.replace(cv, 32, lowerVerification.mid(cv, 32).toLower());
    QByteArray edited = ArchiveMaker::InfoBlock(all, Preset);
    // Altered after the digest was made and with the length unchanged, so only the digest can
    // reveal it.
    edited.replace("V1.23 beta", "V1.24 beta");
    QByteArray added = ArchiveMaker::InfoBlock(without(all, "DeviceDescription"), Preset);
    // The digest was made without a description. The line inserted afterwards adds "Kerno" to the
    // digested values, and the block is refused.
    added.replace("[Info]\r\n", "[Info]\r\nDeviceDescription=Kerno\r\n");
    QByteArray emptyValue = ArchiveMaker::InfoBlock(without(all, "SoftwareVersion"), Preset);
    // Also inserted after the digest, but an empty value adds no characters to what is digested,
    // so this block stays genuine.
    emptyValue.replace("[Info]\r\n", "[Info]\r\nSoftwareVersion=\r\n");
    // Names in any case, blanks around values and one pair of quotes do not count.
    QByteArray loose = ArchiveMaker::InfoBlock(all, Preset);
    loose.replace("SoftwareVersion=V1.23 beta", "softwareversion =  \"V1.23 beta\"  ");
    loose.replace("[Info]", "[INFO]");
    // Its digest leaves the description out, so if the line behind "[Data]" were read, the block
    // would fail its verification. It is used with ReadInfoFile further down.
    QByteArray afterData = ArchiveMaker::InfoBlock(without(all, "DeviceDescription"), Preset) +
                           "[Data]\r\n[Info]\r\nDeviceDescription=Kerno\r\n";
    // The digest is made over the first 249 characters, then the text gets all 300. The block
    // verifies only if the reader cuts the value to 249 before digesting it.
    const QByteArray longValue(300, 'x');
    // The part behind the point is a whole number, not a decimal fraction: "2.1" gives 201 and
    // "2.10" gives 210. "400.00" would give 40000, above the 32767 of a signed 16-bit number, and
    // is refused. A missing FileVersion reads as "1.00", a missing RequiredUpdater as number "0".
    const Case cases[] = {
        {"all", ArchiveMaker::InfoBlock(all, Preset), true, "2.00", 200, "235"},
        {"no FileVersion", ArchiveMaker::InfoBlock(without(all, "FileVersion"), Preset), true, "1.00", 100, "235"},
        {"no RequiredUpdater", ArchiveMaker::InfoBlock(without(all, "RequiredUpdater"), Preset), true, "2.00", 200, "0"},
        {"2.1", ArchiveMaker::InfoBlock(with(all, "FileVersion", "2.1"), Preset), true, "2.1", 201, "235"},
        {"2.10", ArchiveMaker::InfoBlock(with(all, "FileVersion", "2.10"), Preset), true, "2.10", 210, "235"},
        {"no point", ArchiveMaker::InfoBlock(with(all, "FileVersion", "2"), Preset), false, "", 0, "0"},
        {"required without point", ArchiveMaker::InfoBlock(with(all, "RequiredUpdater", "3"), Preset), false, "", 0, "0"},
        {"beyond 16 bits", ArchiveMaker::InfoBlock(with(all, "FileVersion", "400.00"), Preset), false, "", 0, "0"},
        {"lower-case verification", lowerVerification, true, "2.00", 200, "235"},
        {"a value edited", edited, false, "", 0, "0"},
        {"a value added", added, false, "", 0, "0"},
        {"empty value as absent", emptyValue, true, "2.00", 200, "235"},
        {"no verification", ArchiveMaker::InfoBlock(all, Preset, false), false, "", 0, "0"},
        {"wrong verification", ArchiveMaker::InfoBlock(all, Preset, true, true), false, "", 0, "0"},
        {"other preset", ArchiveMaker::InfoBlock(all, "X" + Preset.mid(1)), false, "", 0, "0"},
        {"loose form", loose, true, "2.00", 200, "235"},
        {"value cut to 249", ArchiveMaker::InfoBlock(with(all, "DeviceDescription", longValue.left(249)), Preset)
                                 .replace(longValue.left(249), longValue),
         true, "2.00", 200, "235"},
        {"empty", QByteArray(), false, "", 0, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FirmwareInfoRecord info;
        // Left over as if from an earlier read: a refused block must clear it, and a genuine one
        // must replace it or, with the value empty, is free of this check.
        info.SoftwareVersion = "stale";
        EXPECT_EQ(ReadInfoBlock(c.block, Preset, info), c.genuine);
        EXPECT_EQ(info.FileVersion, c.fileVersion);
        EXPECT_EQ(info.FileVersionNumber, c.fileVersionNumber);
        EXPECT_EQ(info.RequiredUpdaterNumber, c.requiredNumber);
        if (!c.genuine) {
            EXPECT_TRUE(info.SoftwareVersion.isEmpty());
        }
    }
    // Only the head before the first "[Data]" line counts in a file.
    TempEnv env;
    const QString sfw = env.path() + "/FW.SFW";
    QFile f(sfw);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(afterData + QByteArray(200000, '\xA5'));
    f.close();
    FirmwareInfoRecord info;
    EXPECT_TRUE(ReadInfoFile(sfw, Preset, info));
    EXPECT_TRUE(info.DeviceDescription.isEmpty());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Opening for writing truncated the file, so it now holds only the full block. The same record
    // is read again and must gain the description it lacked before.
    f.write(ArchiveMaker::InfoBlock(all, Preset) + "[Data]\r\n" + QByteArray(200000, '\xA5'));
    f.close();
    EXPECT_TRUE(ReadInfoFile(sfw, Preset, info));
    EXPECT_EQ(info.DeviceDescription, "Kerno 214.4");
    EXPECT_FALSE(ReadInfoFile(env.path() + "/missing.info", Preset, info));
}

TEST(FirmwareInfo, DigestSourceOf56BytesUsesTheUnpaddedDigest) {
    // 34 preset characters and 22 value characters: a message the archive tools digest without padding.
    const Values values = {{"SoftwareVersion", "V1.00"}, {"ReleaseDate", "20240101"}, {"DeviceID", "1A2B2141"},
                           {"MD5", "0"}};
    // Rebuilds what is digested: the preset followed by the values in list order, without names or
    // separators. 34 + 5 + 8 + 8 + 1 = 56 bytes.
    QByteArray source = Preset;
    for (const auto &kv : values)
        source += kv.second;
    ASSERT_EQ(source.size(), 56);
    FirmwareInfoRecord info;
    EXPECT_TRUE(ReadInfoBlock(ArchiveMaker::InfoBlock(values, Preset), Preset, info));

    // The same block, but signed with the standard MD5 of the same source. Standard MD5 pads every
    // message, here by 64 bytes before the length, so its digest differs and the block must be
    // refused.
    QByteArray rfc = ArchiveMaker::InfoBlock(values, Preset, false);
    rfc += "ContentVerification=" + QCryptographicHash::hash(source, QCryptographicHash::Md5).toHex().toUpper() + "\r\n";
    EXPECT_NE(rfc, ArchiveMaker::InfoBlock(values, Preset));
    EXPECT_FALSE(ReadInfoBlock(rfc, Preset, info));
}
