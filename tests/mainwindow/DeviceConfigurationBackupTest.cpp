/*
 * Checks the two files that keep a meter's configuration, an XML backup that is replaced on saving
 * and a text log that grows by one block per write. Both are fed from one sample device state,
 * which the tests alter where a case needs it, and are read back as raw bytes from a temporary
 * folder. The later tests cover what the log does with odd meter texts, a full disk and a path
 * that cannot be opened. The last one also takes in the calibration and export logs, which report
 * a failed write in the same way.
 */
#include "mainwindow/DeviceConfigurationBackup.h"

#include "core/Helpers.h"
#include "export/DataExport.h"
#include "link/AppContext.h"
#include "link/DeviceState.h"
#include "link/LinkRecords.h"
#include "link/LocalFiles.h"
#include "setup/ChoiceTables.h"
#include "support/FileSizeLimit.h"
#include "support/RecordingExportView.h"
#include "support/TestPrompts.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <functional>

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives the same empty result as an empty one, so a caller that
// compares two files has to rule out empty content first.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString utf16Text(const QByteArray &bytes) {
    QStringDecoder decode(QStringDecoder::Utf16LE);
    // The first two bytes are the byte order mark, which is no part of the text.
    return QString(decode(bytes.mid(2)));
}

// A 2144 as it reports itself after the connect sequence, with the factory coefficients.
DeviceStateRecord plusDevice() {
    DeviceStateRecord s;
    s.DeviceType = 2144;
    s.DeviceSerialNumber.Store(14021977);
    s.FirmwareVersionText = QStringLiteral("2.31");
    s.HardwareRevision.Store(QStringLiteral("C"));
    s.DeviceFlashSize.Store(64);
    s.DeviceSoftwareOptions.Store(3);
    s.CpuVoltage.Store(3300);
    s.AnalogVoltage.Store(600);
    s.DeviceFeatureFlags.Store(2);
    const char *gains[] = {"3f800000", "3f800000", "3f800000", "3f800000", "3f8755ee", "3f8755ee"};
    const char *offsets[] = {"485d8bfb", "43508f09", "48167fad", "435a45d7", "43baba00", "c396c99a"};
    // Channels 4 and 5 have a gain other than 1 (3f8755ee is about 1.057), so a mix-up with the
    // first four shows in the log lines.
    for (size_t n = 0; n < 6; ++n) {
        s.CalibrationChannels[n].Gain = HexToSingle(QString::fromLatin1(gains[n]));
        s.CalibrationChannels[n].Offset = HexToSingle(QString::fromLatin1(offsets[n]));
    }
    return s;
}

class ConfigurationBackup : public ::testing::Test {
protected:
    // The temporary folder is new for each test and is deleted with the fixture, so no log or
    // backup carries over from one test to the next.
    void SetUp() override { ctx.AppDataFolder = dir.path(); }
    // Built anew on each call, so a folder changed in ctx beforehand takes effect. The slash and
    // the blank in the name check the file name: "FT4A/1 x" becomes "FT4A_1_x".
    LocalFileContext lf() { return LocalFileContext{ctx, 14021977, QStringLiteral("FT4A/1 x"), 231, 2144, {}}; }

    QTemporaryDir dir;
    AppContext ctx;
};

} // namespace

TEST_F(ConfigurationBackup, BackupFileMatchesTheGoldenFile) {
    SaveDeviceConfigurationFile(lf(), plusDevice());
    const QString path = dir.path() + QStringLiteral("/Config_FT4A_1_x_14021977.xml");
    const QByteArray golden = readFile(QStringLiteral(KERNO_TEST_DATA "/mainwindow/DeviceConfiguration.xml"));
    // Without this, a missing golden file and a failed save would compare as equal, both being
    // empty.
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(readFile(path), golden);

    // A second save replaces the file.
    DeviceStateRecord changed = plusDevice();
    changed.DeviceFlashSize.Store(128);
    SaveDeviceConfigurationFile(lf(), changed);
    EXPECT_TRUE(utf16Text(readFile(path)).contains(QStringLiteral("<FlashSize>128</FlashSize><SoftwareOptions>")));
    // One root element shows that the second save did not append to the first.
    EXPECT_EQ(utf16Text(readFile(path)).count(QStringLiteral("<DeviceConfiguration>")), 1);
}

TEST_F(ConfigurationBackup, FailuresEndSilently) {
    // The folder does not exist, so neither file can be opened. Both calls must return normally
    // and must not create the folder.
    ctx.AppDataFolder = dir.path() + QStringLiteral("/missing");
    SaveDeviceConfigurationFile(lf(), plusDevice());
    WriteDeviceConfigurationLog(lf(), plusDevice());
    EXPECT_FALSE(QFile::exists(ctx.AppDataFolder));
}

TEST(ConfigurationLogBlock, LinesFollowTheDevice) {
    const QLocale c = QLocale::c();
    // The time and the locale are passed in, which keeps the expected text independent of the
    // clock and the system settings. The voltages are stored in thousandths here: 3300 gives 3.30
    // and 600 gives 0.60.
    const QStringList plus = DeviceConfigurationLogBlock(plusDevice(), QStringLiteral("01.02.2024 10:11:12"), c);
    EXPECT_EQ(plus, (QStringList{
                        "",
                        "01.02.2024 10:11:12",
                        "Firmware: 2.31",
                        "Hardware: C",
                        "FlashSize: 64",
                        "LAFn: enabled",
                        "Monitoring: enabled",
                        "CPU voltage: 3.30",
                        "Analog voltage: 0.60",
                        "Calibration settings: Gain / Offset",
                        "Channel 0: 1.000 / 226863.9",
                        "Channel 1: 1.000 / 208.6",
                        "Channel 2: 1.000 / 154110.7",
                        "Channel 3: 1.000 / 218.3",
                        "Channel 4: 1.057 / 373.5",
                        "Channel 5: 1.057 / -301.6",
                    }));

    struct Case {
        const char *what;
        qint16 type, options, features, analog;
        float gain, offset;
        QLocale locale;
        qsizetype lines;
        QStringList expected; // lines 6 to 9 and 11
    };
    const QLocale german(QLocale::German, QLocale::Germany);
    // Software option bit 1 switches Monitoring and bit 2 LAFn. Feature flag 2 brings the block
    // from four channels to six, so from 14 lines to 16. The analog voltage does not have one
    // scale for all cases: 650 reads 0.59 in the first, 600 reads 0,60 in the last. 12.25 has an
    // exact half at the cut and rounds up to 12,3.
    const Case cases[] = {
        {"four channels, LAFn only",
         2143,
         2,
         0,
         650,
         1.0f,
         0.0f,
         c,
         14,
         {"LAFn: enabled", "Monitoring: disabled", "CPU voltage: 3.30", "Analog voltage: 0.59",
          "Channel 0: 1.000 / 0.0"}},
        {"monitoring only",
         2141,
         1,
         0,
         0,
         1.0f,
         0.0f,
         c,
         14,
         {"LAFn: disabled", "Monitoring: enabled", "CPU voltage: 3.30", "Analog voltage: 0.00",
          "Channel 0: 1.000 / 0.0"}},
        {"decimal comma",
         2145,
         0,
         2,
         600,
         0.5f,
         12.25f,
         german,
         16,
         {"LAFn: disabled", "Monitoring: disabled", "CPU voltage: 3,30", "Analog voltage: 0,60",
          "Channel 0: 0,500 / 12,3"}},
    };
    for (const Case &k : cases) {
        DeviceStateRecord s = plusDevice();
        s.DeviceType = k.type;
        s.DeviceSoftwareOptions.Store(k.options);
        s.DeviceFeatureFlags.Store(k.features);
        s.AnalogVoltage.Store(k.analog);
        s.CalibrationChannels[0].Gain = k.gain;
        s.CalibrationChannels[0].Offset = k.offset;
        const QStringList lines = DeviceConfigurationLogBlock(s, QStringLiteral("now"), k.locale);
        ASSERT_EQ(lines.size(), k.lines) << k.what;
        // Index 9 is left out because it holds the fixed heading of the calibration lines; index
        // 10 is channel 0.
        EXPECT_EQ((QStringList{lines[5], lines[6], lines[7], lines[8], lines[10]}), k.expected) << k.what;
    }
}

TEST_F(ConfigurationBackup, LogBlocksAreAppended) {
    DeviceStateRecord four = plusDevice();
    // The type stays 2144, so the feature flags alone bring this block down to four channels.
    four.DeviceFeatureFlags.Store(0);
    WriteDeviceConfigurationLog(lf(), four);
    WriteDeviceConfigurationLog(lf(), plusDevice());
    const QByteArray log = readFile(dir.path() + QStringLiteral("/Config_FT4A_1_x_14021977.log"));
    const QList<QByteArray> lines = log.split('\n');
    // Splitting after the final line feed leaves one empty piece, hence the + 1.
    ASSERT_EQ(lines.size(), 14 + 16 + 1); // the last line ends the file
    EXPECT_EQ(log.count("\r\n"), 30);
    // A block opens with an empty line, of which the split at LF leaves the CR. The second block
    // therefore starts at index 14, directly after the 14 lines of the first.
    EXPECT_EQ(lines[0], "\r");
    EXPECT_EQ(lines[14], "\r");
    EXPECT_TRUE(lines[13].startsWith("Channel 3: "));
    EXPECT_TRUE(lines[29].startsWith("Channel 5: "));
}

// The meter's texts in the block (its firmware and hardware lines) that carry a line break or a NUL stay in their own
// line, escaped: they neither end it early nor forge a line of their own nor put a NUL into the file.
TEST_F(ConfigurationBackup, MeterTextsWithLineBreaksOrNulStayInTheirLine) {
    const struct {
        const char *what;
        QString firmware, hardware;
        QByteArray firmwareLine, hardwareLine;
    } cases[] = {
        {"CR LF", QStringLiteral("2.31\r\nChannel 9: forged"), QStringLiteral("C"),
         "Firmware: 2.31\\x0d\\x0aChannel 9: forged", "Hardware: C"},
        {"LF", QStringLiteral("2.31"), QStringLiteral("C\nLAFn: forged"), "Firmware: 2.31",
         "Hardware: C\\x0aLAFn: forged"},
        {"CR", QStringLiteral("2.31\r"), QStringLiteral("\rC"), "Firmware: 2.31\\x0d", "Hardware: \\x0dC"},
        {"NUL", QStringLiteral("2.31") + QChar(0) + QStringLiteral("x"), QString(QChar(0)),
         QByteArray("Firmware: 2.31\\x00x"), QByteArray("Hardware: \\x00")},
    };
    const QString path = dir.path() + QStringLiteral("/Config_FT4A_1_x_14021977.log");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The writer appends, so a block left from the case before would spoil the counts and the
        // line numbers below.
        QFile::remove(path);
        DeviceStateRecord s = plusDevice();
        s.FirmwareVersionText = c.firmware;
        s.HardwareRevision.Store(c.hardware);
        WriteDeviceConfigurationLog(lf(), s);
        const QByteArray log = readFile(path);
        EXPECT_FALSE(log.contains('\0'));
        // CR and LF are counted apart, since a lone one that got through unescaped would not show
        // in a count of CR LF pairs. Six channels make 16 lines, so 16 of each.
        EXPECT_EQ(log.count('\r'), 16) << log.constData();
        EXPECT_EQ(log.count('\n'), 16) << log.constData();
        const QList<QByteArray> lines = log.split('\n');
        ASSERT_EQ(lines.size(), 17) << log.constData();
        EXPECT_EQ(lines[2], c.firmwareLine + '\r');
        EXPECT_EQ(lines[3], c.hardwareLine + '\r');
        // The line after the two meter texts is still in its place, so neither of them added a
        // line.
        EXPECT_TRUE(lines[4].startsWith("FlashSize: "));
    }
}

// A block that meets a full disk (a file size limit) leaves no part of itself: the log keeps every byte it had.
TEST_F(ConfigurationBackup, LogBlockOnAFullDiskLeavesTheLogAsItWas) {
    constexpr qint64 Limit = 16384;
    const QString log = dir.path() + QStringLiteral("/Config_FT4A_1_x_14021977.log");
    WriteDeviceConfigurationLog(lf(), plusDevice());
    // The padding ends 100 bytes below the limit, while the six channel lines alone need more than
    // that. The block can therefore start to fit but never fit whole, which is the case where a
    // partial write could stay behind.
    ASSERT_TRUE(PadFileTo(log, Limit - 100)); // room for a few lines of the block
    const QByteArray before = readFile(log);
    EXPECT_EQ(RunWithFileSizeLimit(Limit,
                                   [this] {
                                       WriteDeviceConfigurationLog(lf(), plusDevice());
                                       return 0;
                                   }),
              0);
    const QByteArray after = readFile(log);
    // Compared as a plain condition, so a failure prints the size and the last 60 bytes and not 16
    // kB of filler.
    EXPECT_TRUE(after == before) << after.size() << " bytes, ending in " << after.right(60).toStdString();

    // With room, the block follows the filler whole.
    WriteDeviceConfigurationLog(lf(), plusDevice());
    // The limit no longer applies here, and the same call must work again after the failed one.
    EXPECT_TRUE(readFile(log).startsWith(before));
    EXPECT_EQ(readFile(log).mid(before.size()).count("\r\n"), 16);
}

// The logs beside the program's (the configuration backup's, the calibration log, the export log) that cannot be
// written are told once per run and file, naming it and the cause, in the program's log and a message; the
// program goes on.
TEST_F(ConfigurationBackup, LogsThatCannotBeWrittenAreToldOnce) {
    TestPrompts prompts;
    ctx.prompts = &prompts;
    // The program's own log is read back from this folder below.
    ctx.LogFolder = dir.path();
    ctx.AppDataFolder = dir.path();
    LinkRecords records;
    ChoiceTables choices;
    choices.Build();
    RecordingExportView view;
    DataExport engine(ctx, records, choices, view);
    engine.ExportLogFileName = dir.path() + QStringLiteral("/tmpMeasurement_1.log");
    const struct {
        const char *where;
        QString file;
        std::function<void()> write;
    } cases[] = {
        {"DeviceConfigurationBackup.WriteDeviceConfigurationLog",
         dir.path() + QStringLiteral("/Config_FT4A_1_x_14021977.log"),
         [this] { WriteDeviceConfigurationLog(lf(), plusDevice()); }},
        {"DeviceState.WriteCalibrationLog", dir.path() + QStringLiteral("/Calibration.log"),
         [this] { WriteCalibrationLog(ctx, plusDevice()); }},
        {"DataExport.WriteExportLog", engine.ExportLogFileName,
         [&engine] { engine.WriteExportLog(QStringLiteral(": Export file 1 done")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        prompts.asked.clear();
        // A folder under the log's own name makes opening it for writing fail, also for a user
        // with full rights.
        ASSERT_TRUE(QDir().mkdir(c.file));
        c.write();
        // The second failure comes before the first has been told, so the writer must remember the
        // file when it fails and not when the message is shown.
        c.write();
        // Told from the event loop, not from inside the writer.
        EXPECT_TRUE(prompts.asked.isEmpty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.asked.isEmpty(); }, EventWaitMs));
        // A third failure after the message must stay quiet too. The events are processed once
        // more so that a second message waiting in the queue would be counted.
        c.write();
        QCoreApplication::processEvents();
        ASSERT_EQ(prompts.asked.size(), 1);
        EXPECT_EQ(prompts.asked[0].prompt, QStringLiteral("The file \"%1\" cannot be written: %1 is a folder, not a "
                                                          "file! The program goes on without it.")
                                               .arg(c.file));
        EXPECT_EQ(prompts.asked[0].title, QString::fromLatin1(AppContext::ProgramName));
        const QByteArray log = readFile(dir.path() + QStringLiteral("/M214_Kerno.log"));
        // The program's log collects the lines of all cases, so the count looks for the one that
        // names this writer and this file. The text before the colon is left out of the match.
        const QByteArray line =
            QByteArray(": ") + c.where + ".Error: " + c.file.toUtf8() + " is a folder, not a file\r\n";
        EXPECT_EQ(log.count(line), 1) << log.constData();
    }
}
