/*
 * Exercises the sidecar that ValidInfo writes beside an export file, checks against it and
 * deletes. A Case supplies the scratch folder, the export file, the device record and a fixed
 * clock, so the sidecar's bytes, digest included, come out the same on each run. The usual path is
 * write, change something, then check, where 1 means done or valid and 0 means failed or not
 * valid. keep() copies what is on disk when it is called, so its place before or after a change
 * decides what the sample shows.
 */
#include "export/ValidInfo.h"
#include "core/CoreContext.h"
#include "core/WithheldValues.h"
#include "core/cMD5.h"
#include "link/DeviceState.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// 67 bytes: one whole block of 64 and 3 more, so this is not the whole-block case tested further
// down. Changing any byte in the first block changes the ContentVerification spelled out in the
// tests.
const QByteArray ExportContent = "Time;LAF [dB]\r\n13.05.2025 14:00:00;52,3\r\n13.05.2025 14:00:01;53,1\r\n";
// Appears in the sidecar as ExportTime=20250513140309 and goes into the digest, so the expected
// ContentVerification holds for this moment only.
const QDateTime Clock(QDate(2025, 5, 13), QTime(14, 3, 9));

// The marker keeps a missing file from passing for an empty one. A test that only looks for the
// absence of a text would still succeed on it, so such tests first assert that the write returned
// 1.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
// A failed ASSERT_TRUE returns from this helper alone: the test is marked as failed, but the
// caller runs on. The bytes are written out by the time it returns, because f closes at the end of
// the scope.
void writeAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Tests take this record and set single Received flags to StateFalse. The values stay filled in,
// so a line missing from the sidecar is missing because of the flag and not for want of a value.
DeviceStateRecord plusDevice() {
    DeviceStateRecord d;
    d.DeviceType = 2144;
    d.HardwareRevision.Value = QStringLiteral("B3");
    d.HardwareRevision.Received = StateTrue;
    d.FirmwareVersionText = QStringLiteral("V2.31");
    d.FirmwareVersion.Received = StateTrue;
    d.FirmwareBuild.Value = 17;
    d.FirmwareBuild.Received = StateTrue;
    d.DeviceSerialNumber.Value = 14;
    d.DeviceSerialNumber.Received = StateTrue;
    return d;
}

// One sidecar case: its export file in a scratch folder, the writer with a fixed clock, preset and
// version. keep() lays the case out under build/export-samples/validinfo-<case>/.
struct Case {
    explicit Case(DeviceStateRecord d = plusDevice()) : device(std::move(d)), sidecar(ctx, device) {
        ctx.LogFolder = env.path();
        ctx.prompts = &prompts;
        sidecar.Preset = QString::fromLatin1(Withheld::ValidInfoDigestPreset.Placeholder);
        sidecar.ProgramVersion = QStringLiteral("1.4.2");
        sidecar.Clock = [] { return Clock; };
        exportFile = env.path() + QStringLiteral("/Result.txt");
        writeAll(exportFile, ExportContent);
    }
    QString sidecarFile() const { return ValidInfo::SidecarName(exportFile); }
    QString log() const { return QString::fromUtf8(readAll(env.path() + "/test.log")); }

    void keep(const QString &name) const {
        const QString dir = QStringLiteral(KERNO_BIN_DIR "/../export-samples/validinfo-") + name;
        // QFile::copy does not overwrite, so files of an earlier run would stay in place of the
        // new ones. Clearing the folder also makes a file's absence from the sample mean that it
        // was absent in the test.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        for (const QString &f : {exportFile, sidecarFile()})
            if (QFile::exists(f))
                QFile::copy(f, dir + QLatin1Char('/') + QFileInfo(f).fileName());
        // Values are recorded even when the sidecar leaves them out; the Known entries tell
        // whether their Received flag was anything but StateFalse.
        QJsonObject dev{{"DeviceType", device.DeviceType},
                        {"HardwareRevision", device.HardwareRevision.Value},
                        {"FirmwareVersionText", device.FirmwareVersionText},
                        {"FirmwareKnown", device.FirmwareVersion.Received != StateFalse},
                        {"FirmwareBuild", device.FirmwareBuild.Value},
                        {"FirmwareBuildKnown", device.FirmwareBuild.Received != StateFalse},
                        {"DeviceSerialNumber", device.DeviceSerialNumber.Value},
                        {"SerialNumberKnown", device.DeviceSerialNumber.Received != StateFalse}};
        const QJsonObject context{{"ValidInfoDigestPreset", sidecar.Preset},
                                  {"Clock", Clock.toString(Qt::ISODate)},
                                  {"ProgramVersion", sidecar.ProgramVersion},
                                  {"Device", dev},
                                  {"Layout", "Result.txt: the export file; Result.txt.ValidInfo: its sidecar "
                                             "(absent when none was written or it was deleted)"}};
        QFile out(dir + QStringLiteral("/context.json"));
        if (out.open(QIODevice::WriteOnly))
            out.write(QJsonDocument(context).toJson());
    }

    // The order matters: members are built from top to bottom, and sidecar is constructed from ctx
    // and device. ctx also keeps the address of prompts, so a Case must stay where it was built.
    TempEnv env;
    CoreContext ctx{QStringLiteral("test.log")};
    TestPrompts prompts;
    DeviceStateRecord device;
    ValidInfo sidecar;
    QString exportFile;
};

} // namespace

TEST(ValidInfo, ExampleSidecarByteForByte) {
    Case c;
    ASSERT_EQ(c.sidecar.WriteValidInfoFile(c.exportFile), 1);
    c.keep("example");
    // ContentVerification: RFC 1321 MD5 (the input is not 56 modulo 64) of the preset, the values with
    // their commas and the export file's digest, worked out apart from the code.
    EXPECT_EQ(readAll(c.sidecarFile()), "[Info]\r\n"
                                        "MeasurementDevice=ORMEL M214-KernoPlus,B3\r\n"
                                        "Firmware=V2.31,Build 17\r\n"
                                        "SerialNumber=14\r\n"
                                        "ExportTime=20250513140309\r\n"
                                        "Fieldbench=1.4.2\r\n"
                                        "ContentVerification=BE24DBA53CE2CB69D1283290A287807C\r\n");
    EXPECT_EQ(c.sidecar.CheckValidInfoFile(c.exportFile), 1);
    // Success is silent: no prompt is raised, and no file with .part in its name stays behind in
    // the folder.
    EXPECT_TRUE(c.prompts.asked.isEmpty());
    EXPECT_EQ(QDir(c.env.path()).entryList(QDir::Files).filter(".part").size(), 0);
}

// Every case spoils one thing in a fresh, valid pair. The text changes rely on replace(), which
// does nothing when the sought text is absent. If the written digest ever differed from the one
// spelled out here, the sidecar would stay valid, the check would return 1 and the case would fail
// visibly.
TEST(ValidInfo, AnyChangeMakesTheCheckFail) {
    const struct {
        const char *name;
        std::function<void(Case &)> change;
    } cases[] = {
        {"changed-export-byte",
         [](Case &c) {
             // The header line takes 15 bytes, so the first date starts at index 15 and index 20
             // is the dot after the month: 13.05.2025 becomes 13.0592025.
             QByteArray b = ExportContent;
             b[20] = '9';
             writeAll(c.exportFile, b);
         }},
        {"changed-value",
         [](Case &c) {
             writeAll(c.sidecarFile(), readAll(c.sidecarFile()).replace("SerialNumber=14", "SerialNumber=15"));
         }},
        {"lower-case-verification",
         [](Case &c) {
             // The same digest in small letters is refused, so the comparison must stay
             // case-sensitive.
             writeAll(c.sidecarFile(),
                      readAll(c.sidecarFile())
                          .replace("BE24DBA53CE2CB69D1283290A287807C", "be70851dfe4c68be4c76fa27f9865f7f"));
         }},
        {"missing-verification",
         [](Case &c) {
             writeAll(c.sidecarFile(),
                      readAll(c.sidecarFile()).replace("ContentVerification=BE24DBA53CE2CB69D1283290A287807C", ""));
         }},
        {"missing-export-file", [](Case &c) { QFile::remove(c.exportFile); }},
        {"missing-sidecar", [](Case &c) { QFile::remove(c.sidecarFile()); }},
    };
    for (const auto &tc : cases) {
        Case c;
        ASSERT_EQ(c.sidecar.WriteValidInfoFile(c.exportFile), 1);
        tc.change(c);
        EXPECT_EQ(c.sidecar.CheckValidInfoFile(c.exportFile), 0) << tc.name;
        c.keep(tc.name);
    }
}

TEST(ValidInfo, WhatTheDeviceHasNotReportedIsLeftOut) {
    DeviceStateRecord d = plusDevice();
    // The build number is still marked as received, yet the whole Firmware line has to go: a build
    // is not written without its version.
    d.FirmwareVersion.Received = StateFalse;
    d.DeviceSerialNumber.Received = StateFalse;
    Case c(d);
    ASSERT_EQ(c.sidecar.WriteValidInfoFile(c.exportFile), 1);
    c.keep("no-firmware-no-serial");
    const QByteArray text = readAll(c.sidecarFile());
    EXPECT_FALSE(text.contains("Firmware=")) << text.constData();
    EXPECT_FALSE(text.contains("SerialNumber=")) << text.constData();
    EXPECT_EQ(c.sidecar.CheckValidInfoFile(c.exportFile), 1);

    // Firmware without a build number; an unknown type is "Unknown" without the revision.
    DeviceStateRecord u = plusDevice();
    // Type 0 drops ",B3" although the revision is received, and the build flag drops ",Build 17";
    // both lines stay, only shorter.
    u.DeviceType = 0;
    u.FirmwareBuild.Received = StateFalse;
    Case unknown(u);
    ASSERT_EQ(unknown.sidecar.WriteValidInfoFile(unknown.exportFile), 1);
    unknown.keep("unknown-device");
    EXPECT_TRUE(readAll(unknown.sidecarFile()).startsWith("[Info]\r\nMeasurementDevice=Unknown\r\nFirmware=V2.31\r\n"));
    EXPECT_EQ(unknown.sidecar.CheckValidInfoFile(unknown.exportFile), 1);
}

TEST(ValidInfo, DeviceTexts) {
    DeviceStateRecord d;
    d.HardwareRevision.Value = QStringLiteral("A1");
    // Two types can share a name: 2141 and 2143, and likewise 2142 and 2145. 2146 stands for a
    // type outside the table, whose text carries no revision.
    const std::pair<qint16, const char *> types[] = {
        {2141, "ORMEL M214-Kerno,A1"},    {2143, "ORMEL M214-Kerno,A1"},     {2142, "ORMEL M214-KernoNMS,A1"},
        {2145, "ORMEL M214-KernoNMS,A1"}, {2144, "ORMEL M214-KernoPlus,A1"}, {2146, "Unknown"}};
    for (const auto &[type, text] : types) {
        d.DeviceType = type;
        EXPECT_EQ(ValidInfo::DeviceText(d), text) << type;
    }
}

// The format's limit: a file of a whole number of blocks is digested without its last one.
TEST(ValidInfo, TheLastBlockOfA128ByteFileGoesUnnoticed) {
    Case c;
    // 128 bytes are exactly two blocks of 64: indexes 0 to 63 and 64 to 127. Index 100 lies in the
    // second block, which the digest leaves out, so the check still returns 1; index 10 lies in
    // the first and makes it return 0.
    QByteArray bytes(128, 'a');
    writeAll(c.exportFile, bytes);
    ASSERT_EQ(c.sidecar.WriteValidInfoFile(c.exportFile), 1);
    bytes[100] = 'b';
    writeAll(c.exportFile, bytes);
    EXPECT_EQ(c.sidecar.CheckValidInfoFile(c.exportFile), 1);
    c.keep("last-block-unnoticed");
    bytes[10] = 'b';
    writeAll(c.exportFile, bytes);
    EXPECT_EQ(c.sidecar.CheckValidInfoFile(c.exportFile), 0);
}

TEST(ValidInfo, HandWrittenSidecar) {
    Case c;
    const QString preset = c.sidecar.Preset;
    const QString fileDigest = cMD5().DigestFileToHexStr(c.exportFile);
    // The digest's input is the preset, then each value present followed by a comma, then the
    // export file's digest. Firmware is left out on purpose: it stands only in the second [Info]
    // section, and reading V9.99 from there would make the check return 0.
    const QString verification =
        cMD5().DigestStrToHexStr(preset + "ORMEL M214-KernoPlus,B3,14,20250513140309,1.4.2," + fileDigest);
    const QByteArray hand = "; written by hand\n"
                            "[Other]\nMeasurementDevice=not this one\n\n"
                            "  [ iNfO ]  \n"
                            "  measurementdevice =  \"ORMEL M214-KernoPlus,B3\"  \n"
                            "\n"
                            "SERIALNUMBER='14'\n"
                            "ExportTime\t=\t20250513140309\n"
                            "Fieldbench=1.4.2\n"
                            "Comment=ignored by the check\n"
                            "contentverification = " +
                            verification.toLatin1() + "\n[Info]\nFirmware=V9.99\n";
    // Passing needs a tolerant reader: section and key names in any case, blanks and tabs around
    // names and values, either kind of quotes, bare line feeds, and unknown keys skipped.
    writeAll(c.sidecarFile(), hand);
    EXPECT_EQ(c.sidecar.CheckValidInfoFile(c.exportFile), 1);
    c.keep("hand-written");

    // A value longer than 249 characters is read back cut: such a sidecar never validates.
    const QByteArray longValue(300, 'x');
    // The digest covers all 300 characters and is otherwise correct, so the 0 below comes from the
    // cut value alone.
    const QString longVerification = cMD5().DigestStrToHexStr(preset + "ORMEL M214-KernoPlus,B3," +
                                                              QString::fromLatin1(longValue) + ",1.4.2," + fileDigest);
    writeAll(c.sidecarFile(), "[Info]\r\nMeasurementDevice=ORMEL M214-KernoPlus,B3\r\nExportTime=" + longValue +
                                  "\r\nFieldbench=1.4.2\r\nContentVerification=" + longVerification.toLatin1() +
                                  "\r\n");
    EXPECT_EQ(c.sidecar.CheckValidInfoFile(c.exportFile), 0);
    c.keep("long-value");
}

// A re-export writes the sidecar afresh: keys of the old one do not survive, and an empty value is
// left out of the file and of the digest alike.
TEST(ValidInfo, ReExportReplacesTheOldSidecar) {
    Case c;
    ASSERT_EQ(c.sidecar.WriteValidInfoFile(c.exportFile), 1);
    // Changed after the Case was built: the second write must use the record as it is now, not as
    // it was at construction.
    c.device.FirmwareVersion.Received = StateFalse;
    c.sidecar.ProgramVersion.clear();
    ASSERT_EQ(c.sidecar.WriteValidInfoFile(c.exportFile), 1);
    c.keep("re-export");
    const QByteArray text = readAll(c.sidecarFile());
    EXPECT_FALSE(text.contains("Firmware")) << text.constData();
    EXPECT_EQ(c.sidecar.CheckValidInfoFile(c.exportFile), 1);
}

TEST(ValidInfo, AFailedWriteLeavesNoSidecarAndSaysSo) {
    Case c;
    ASSERT_EQ(c.sidecar.WriteValidInfoFile(c.exportFile), 1);
    // The first write left a valid sidecar, so this also shows that a failed write removes the old
    // one instead of leaving it beside an export it no longer describes.
    QFile::remove(c.exportFile); // the digest cannot read it
    EXPECT_EQ(c.sidecar.WriteValidInfoFile(c.exportFile), 0);
    c.keep("failed-write");
    EXPECT_FALSE(QFile::exists(c.sidecarFile()));
    EXPECT_EQ(QDir(c.env.path()).entryList(QDir::Files).filter(".part").size(), 0);
    ASSERT_EQ(c.prompts.asked.size(), 1);
    EXPECT_TRUE(c.prompts.asked[0].prompt.contains(c.sidecarFile()));
    EXPECT_TRUE(c.log().contains("mDataExport.WriteValidInfoFile: 53")) << c.log().toStdString();

    // A folder that cannot take the sidecar.
    Case d;
    d.exportFile = d.env.path() + "/no/such/folder/Result.txt";
    EXPECT_EQ(d.sidecar.WriteValidInfoFile(d.exportFile), 0);
    EXPECT_EQ(d.prompts.asked.size(), 1);

    // While the program shuts down nothing is shown or logged.
    Case e;
    // The failure is the same as in the first case and still returns 0; just the prompt is held
    // back.
    e.ctx.ApplicationState = 1;
    QFile::remove(e.exportFile);
    EXPECT_EQ(e.sidecar.WriteValidInfoFile(e.exportFile), 0);
    EXPECT_TRUE(e.prompts.asked.isEmpty());
}

TEST(ValidInfo, Delete) {
    Case c;
    // With no sidecar there, deleting returns 0 and is no reason for the test to stop. Once one is
    // written it returns 1, and the export file itself must remain.
    EXPECT_EQ(c.sidecar.DeleteValidInfoFile(c.exportFile), 0);
    ASSERT_EQ(c.sidecar.WriteValidInfoFile(c.exportFile), 1);
    EXPECT_EQ(c.sidecar.DeleteValidInfoFile(c.exportFile), 1);
    EXPECT_FALSE(QFile::exists(c.sidecarFile()));
    EXPECT_TRUE(QFile::exists(c.exportFile));
    c.keep("deleted");
}
