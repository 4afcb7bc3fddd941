/*
 * Runs the history export from settings and samples to the finished file and compares text lines,
 * workbook cells, log lines and messages with the expected ones. One fixture owns the engine and
 * its surroundings; tests either place samples straight into the engine's measurement or, in the
 * table test, encode them to a file that the engine reads back. configure() has to come before an
 * export, since it sets the value list and the target name that the writer and target() use. A
 * text file is complete after the export call, while a workbook stays open until it is saved or
 * another one is needed.
 */
#include "export/HistoryExport.h"
#include "ExportDriverRig.h"
#include "core/Log.h"
#include "core/cRegistry.h"
#include "export/DataExport.h"
#include "export/ToldFailure.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "meter-sim/SimDataFile.h"
#include "records/ProgramInfo.h"
#include "setup/ChoiceTables.h"
#include "support/ExportSamples.h"
#include "support/FileSizeLimit.h"
#include "support/NoFileModeOverride.h"
#include "support/RecordingExportView.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

// One column of a history file. {8, 6, 11} is LAeq stored at one second and exported as a minute
// mean; export code 0 writes the samples as they come, and storage code 15 gives the value no
// column.
struct HistValue {
    int id;
    int storage;    // storage interval code
    int exportCode; // week interval code
};

// A sample of channel c with flags.
struct HistSample {
    int channel;
    // Levels are in hundredths of a decibel, so 6530 is written as 65.3. The over-level duration
    // of channel 10 is in ticks of 1/256 s instead.
    qint32 value;
    quint8 flags = 0;
};

// A missing file reads as empty, the same as an empty one, so tests that care about the difference
// also ask QFile::exists or list the directory.
QByteArray histRead(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text after the last line end is an empty piece and is dropped, so "a\r\nb\r\n" gives two
// lines and a missing file gives none. Empty lines in the middle stay and keep the indexes right.
QStringList histLines(const QByteArray &bytes) {
    QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Members are initialised in the order of declaration: the context, records, choices and view have
// to stand before the engine that takes them, and the engine before the two references into it.
class HistoryExportTest : public ::testing::Test {
public:
    TempEnv env;
    AppContext ctx;
    LinkRecords records;
    ChoiceTables choices;
    AnsweringExportView view;
    DataExport engine{ctx, records, choices, view};
    // These two are aliases into the engine, so what a test sets here is what the writer sees.
    // Resetting them by assignment, as run() does, keeps the aliases valid.
    StorageFileRecord &rec = engine.ExportMeasurementRecord;
    MeasurementData &data = engine.Measurement;
    QString exportDir;

    void SetUp() override {
        ctx.AppDataFolder = env.path();
        ctx.LogFolder = env.path();
        // Decimal separator, list separator and short date are fixed here, so the expected text
        // does not depend on the regional settings of the machine that runs the tests.
        ctx.Regional = {QStringLiteral(","), QStringLiteral(";"), QStringLiteral("dd.MM.yyyy")};
        choices.Build();
        records.DeviceState.DeviceType = 2143;
        exportDir = QDir(env.path()).filePath(QStringLiteral("export"));
        QDir().mkpath(exportDir);
        // The writer and target() have to agree on the directory, so both take it from exportDir.
        engine.DefaultExportPath = [this] { return exportDir; };
        engine.ExportLogFileName = QDir(env.path()).filePath(QStringLiteral("export.log"));
        engine.ValueTables.Fill();
        rec.StorageIntervalColumn = 2;
        // The index is the channel and the value its storage interval code: 6 is one second, 7 is
        // five. Tests that store a channel less often change its entry, such as index 6 for LAeq
        // or 30 for the spectrum.
        rec.StorageIntervals.fill(6);
    }

    // Puts a text under the export settings key. The key fields belong to the shared registry
    // object and keep their last values, so all four are set before the write. A list separator
    // stored this way wins over the one in ctx.Regional.
    void setText(const char *name, const QString &value) {
        cRegistry &reg = ctx.Registry();
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = QString::fromLatin1(ExportSettingsKey);
        reg.ValueKey = QString::fromLatin1(name);
        reg.ValueType = RegistryStore::REG_SZ;
        reg.SetValue(value);
    }
    // Needed between the cases of a table, which share one registry: the comma that the octave
    // case stores as list separator would otherwise turn up in the files of the cases after it.
    void removeText(const char *name) {
        ctx.Registry().store().deleteValue(RegistryStore::HKEY_CURRENT_USER, QString::fromLatin1(ExportSettingsKey),
                                           QString::fromLatin1(name));
    }

    // History file n with these values, as text (mode 0) or worksheet (mode 1).
    ExportFileSettings &configure(int n, const std::vector<HistValue> &values, int mode = 0,
                                  const QString &name = QString()) {
        DataExportSettings &s = engine.DataExportSettings;
        // Files are numbered from 1, so the list holds n + 1 entries. It grows but does not
        // shrink, and configuring file 1 again leaves files 2 and 3 in place.
        if (s.NumberOfFiles < n) {
            s.NumberOfFiles = qint16(n);
            s.Files.resize(size_t(n) + 1);
        }
        ExportFileSettings &f = s.Files[size_t(n)];
        // Starting from a fresh entry keeps options of an earlier call, such as StoreValidInfo,
        // from leaking into this one. Callers therefore set such options on the returned reference
        // afterwards.
        f = ExportFileSettings{};
        f.ExportEnabled = -1;
        f.ExportMode = qint16(mode);
        f.WorkSheetTitle = QStringLiteral("Table %1").arg(n);
        f.NumberOfValues = qint16(values.size());
        for (const HistValue &v : values)
            f.Values.push_back({qint16(v.id), qint16(v.storage), qint16(v.exportCode)});
        // The list as the driver hands it to the writer.
        if (engine.HistoryFileValues.size() <= size_t(n))
            engine.HistoryFileValues.resize(size_t(n) + 1, std::vector<ExportValueEntry>(1));
        // The writer works on its own copy of the value list, so a change to f.Values after this
        // call does not reach it.
        engine.HistoryFileValues[size_t(n)] = f.Values;
        while (engine.HistoryTargetNames.size() <= n)
            engine.HistoryTargetNames << QString();
        // Without a name, worksheets of any file number go to the one History.xml and so share a
        // workbook, while text files get a name with their number.
        engine.HistoryTargetNames[n] =
            name.isEmpty() ? (mode == 1 ? QStringLiteral("History.xml") : QStringLiteral("History_%1.csv").arg(n))
                           : name;
        // Use the reference before configuring a higher file number: growing the list can move its
        // entries.
        return f;
    }
    QString target(int n) const { return exportDir + QLatin1Char('/') + engine.HistoryTargetNames[n]; }

    // A record at ticks (clock the same unless given), its position the same, with samples.
    void addRecord(qint64 ticks, const std::vector<HistSample> &samples, quint8 recordFlags = 0,
                   const std::vector<qint16> &bands = {}, quint8 spectrumFlags = 0, qint64 clock = -1,
                   qint64 position = -1) {
        // Asking Ref for the index just past the end appends an entry. The same holds for the
        // sample lists below.
        const size_t i = data.DataRecords.size();
        DataRecordEntry &e = data.DataRecords.Ref(i);
        e.RecordTicks = ticks;
        e.ClockTicks = clock < 0 ? ticks : clock;
        e.IntervalPosition = qint32(position < 0 ? ticks : position);
        e.RecordFlags = recordFlags;
        e.ChannelMask = 1;
        for (const HistSample &s : samples) {
            // Samples lie in one list per channel and carry no time. The mask bit ties them to a
            // record: the next sample of a channel belongs to the next record with that channel's
            // bit set, so a bit without a sample puts the list and the records out of step.
            e.ChannelMask |= 1u << s.channel;
            if (MeasurementData::IsLongChannel(s.channel)) {
                // Long channels begin at 10 and have a list of their own, so channel 10 is found
                // at index 0. They keep the full 32 bits, while the other channels are cut to 16.
                auto &a = data.LongChannelSamples[size_t(s.channel - 10)];
                a.Ref(a.size()) = {s.value, s.flags};
            } else {
                auto &a = data.ChannelSamples[size_t(s.channel)];
                a.Ref(a.size()) = {qint16(s.value), s.flags};
            }
        }
        if (!bands.empty()) {
            // Bit 30 stands for the spectrum. At most 34 bands are taken; a shorter list leaves
            // the remaining bands at their initial value.
            e.ChannelMask |= 1u << 30;
            SpectrumEntry &s = data.SpectrumSamples.Ref(data.SpectrumSamples.size());
            for (size_t b = 0; b < bands.size() && b < 34; ++b)
                s.Bands[b] = bands[b];
            s.SampleFlags = spectrumFlags;
        }
    }

    QStringList logLines() const { return histLines(histRead(engine.ExportLogFileName)); }
    // The view records what it was asked to show as text, and messages are picked out by their
    // prefix. An empty list means that the user was told nothing.
    QStringList messages() const { return view.calls.filter(QStringLiteral("message=")); }
};

// 2024-05-13 10:00:00 in seconds since 2000-01-01.
qint32 histMay13() {
    return qint32(QDateTime(QDate(2000, 1, 1), QTime(0, 0)).secsTo(QDateTime(QDate(2024, 5, 13), QTime(10, 0))));
}

TEST_F(HistoryExportTest, WorkedExampleMatchesItsGoldenFiles) {
    rec.StartTime = histMay13();
    // Makes the first column show the calendar date and time, the start plus the clock ticks.
    // RelativeTimeColumns leaves it at its default and gets a day count instead.
    rec.AbsoluteStartTime = -1;
    setText(ListSeparatorValue, QStringLiteral(";"));
    setText(ShortDateFormatValue, QStringLiteral("dd.MM.yyyy"));
    // A second has 256 ticks, so 15 * 256 + 128 is 15.5 s after the start and is written as
    // 10:00:15,500.
    addRecord(15 * 256 + 128, {{1, 6530}, {6, 6320}});
    addRecord(16 * 256 + 128, {{1, 6610}, {6, 6405}}, 4);

    // Text form, regional decimal comma.
    configure(1, {{0, 6, 0}, {3, 6, 0}, {8, 6, 0}, {35, 6, 0}});
    ExportSample text(QStringLiteral("history-worked-example-text"));
    ExportMeasurementDataToCSV(engine, 1);
    const QByteArray csv = histRead(target(1));
    EXPECT_EQ(csv.toStdString(), histRead(QStringLiteral(KERNO_TEST_DATA "/history/worked_example.csv")).toStdString());
    EXPECT_EQ(histLines(csv).value(1), QStringLiteral("13.05.2024 10:00:15,500;65,3;63,2;0"));
    text.CollectOutputs({target(1)});
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
    // An export job counts as one step, whether it succeeds or not; the failure tests expect the
    // same 1.0.
    EXPECT_EQ(engine.ExportStepsDone, 1.0f);
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines()[0].endsWith(QStringLiteral(": Export file 1 done")));

    // Spreadsheet form, regional decimal point; the driver saves the workbook.
    ctx.Regional.DecimalSeparator = QStringLiteral(".");
    // Configuring file 1 again as a worksheet also changes its target to History.xml, so from here
    // on target(1) means the workbook and no longer the text file.
    configure(1, {{0, 6, 0}, {3, 6, 0}, {8, 6, 0}, {35, 6, 0}}, 1);
    ExportSample sheet(QStringLiteral("history-worked-example-sheet"));
    ExportMeasurementDataToCSV(engine, 1);
    // The export leaves the workbook open in the engine and nothing is on disk yet.
    // SaveOpenWorkbook writes it and returns 0 on success.
    ASSERT_TRUE(engine.CurrentExcelExport);
    EXPECT_EQ(engine.SaveOpenWorkbook(), 0);
    const QByteArray xml = histRead(target(1));
    EXPECT_EQ(xml.toStdString(), histRead(QStringLiteral(KERNO_TEST_DATA "/history/worked_example.xml")).toStdString());
    EXPECT_TRUE(xml.contains("<Data ss:Type=\"DateTime\">2024-05-13T10:00:15.500</Data>"));
    sheet.CollectOutputs({target(1)});
}

TEST_F(HistoryExportTest, RelativeTimeColumns) {
    ctx.Regional.DecimalSeparator = QStringLiteral(".");
    rec.StartTime = 0;
    addRecord(315 * 256 + 128, {{1, 5000}}, 0, {}, 0, -1);
    // The record sits at 316 s plus 16 ticks, while its clock is at 90000 s, one day and one hour.
    // The two clock columns show 1_01:00:00.063, and Sample Time stays at 316.063 because it
    // follows the position. 16 ticks are 62.5 ms, rounded to 63.
    addRecord(316 * 256 + 16, {{1, 5000}}, 0, {}, 0, 90000 * 256 + 16);
    configure(1, {{0, 6, 0}, {1, 6, 0}, {2, 6, 0}, {3, 6, 0}});
    ExportMeasurementDataToCSV(engine, 1);
    EXPECT_EQ(histLines(histRead(target(1))),
              QStringList({QStringLiteral("Device Date+Time;Device Time;Sample Time;LAF"),
                           QStringLiteral("0_00:05:15.500;00:05:15.500;315.500;50.0"),
                           QStringLiteral("1_01:00:00.063;01:00:00.063;316.063;50.0")}));

    configure(1, {{0, 6, 0}, {1, 6, 0}, {2, 6, 0}, {12, 6, 0}}, 1);
    // Channel 10 feeds value 12. The 200 ticks beyond 315 s are dropped in the cell: 315 / 86400 =
    // 0.00364583 days.
    data.LongChannelSamples[0].Ref(0) = {315 * 256 + 200, 0};
    data.LongChannelSamples[0].Ref(1) = {256, 0};
    for (size_t i = 0; i < 2; ++i)
        data.DataRecords.Ref(i).ChannelMask |= 1u << 10;
    // In a workbook, times are fractions of a day taken after rounding to milliseconds: 90000.063
    // / 86400 = 1.0416673958.
    ExportMeasurementDataToCSV(engine, 1);
    ASSERT_EQ(engine.SaveOpenWorkbook(), 0);
    const QByteArray xml = histRead(target(1));
    // Times since day 0 and durations in days: 315.5 s, 315 s, 1 day 1 h and 63 ms.
    for (const char *cell :
         {"<Data ss:Type=\"Number\">0.00365162037037037</Data>", "<Data ss:Type=\"Number\">315.500</Data>",
          "<Data ss:Type=\"Number\">0.0036458333333333334</Data>", "<Data ss:Type=\"Number\">1.0416673958333333</Data>",
          "<NumberFormat ss:Format=\"[h]:mm:ss.000\" />", "<NumberFormat ss:Format=\"[m]:ss\" />"})
        EXPECT_TRUE(xml.contains(cell)) << cell;
}

// LAeq every minute from 60 samples of a second, LAFmax every sample.
TEST_F(HistoryExportTest, MinuteMeanBesideEverySample) {
    ctx.Regional.DecimalSeparator = QStringLiteral(".");
    double power = 0;
    for (int s = 1; s <= 61; ++s) {
        const qint32 level = 5000 + (s * 37) % 900;
        // Levels are averaged as power. With hundredths of a decibel the exponent is level / 1000,
        // so 5000 gives 10^5. Sample 61 is left out, as it comes after the minute's export.
        if (s <= 60)
            power += std::pow(10.0, level / 1000.0);
        // Flag 2 marks the 60th sample as synchronised, which is what brings the Sync marker into
        // the line of that second.
        addRecord(qint64(s) * 256, {{2, 6000 + s}, {6, level, quint8(s == 60 ? 2 : 0)}});
    }
    configure(1, {{8, 6, 11}, {4, 6, 0}});
    ExportMeasurementDataToCSV(engine, 1);
    const QStringList lines = histLines(histRead(target(1)));
    // LAFmax has a value in each record, so all 61 records get a line below the header, and LAeq
    // stays empty until it is due.
    ASSERT_EQ(lines.size(), 62);
    EXPECT_EQ(lines[0], QStringLiteral("LAeq;LAFmax"));
    EXPECT_EQ(lines[1], QStringLiteral(";60.0"));
    EXPECT_EQ(lines[59], QStringLiteral(";60.6"));
    // At the minute: the mean of the 60 samples; the synchronised sample weighs its real time (1 s).
    const QString mean = QString::number(10.0 * std::log10(power / 60.0), 'f', 1);
    // Marker texts follow the last field after "; " and name the column they belong to.
    EXPECT_EQ(lines[60], mean + QStringLiteral(";60.6; !changed storage interval: Sync-LAeq"));
    // The last record: LAeq not due, written with its one sample and End-.
    EXPECT_EQ(lines[61], QStringLiteral("%1;60.6; !changed storage interval: End-LAeq")
                             .arg(QString::number((5000 + (61 * 37) % 900) / 100.0, 'f', 1)));
}

// The minute mean in both forms with the desktop's own regional settings, as the program starts with them: the digits
// the C locale gives, the text with the system's decimal mark, the workbook cell with a point.
TEST_F(HistoryExportTest, MinuteMeanUnderTheSystemsRegionalSettings) {
    // Replaces the fixed settings of SetUp, so the decimal mark is not known here and the expected
    // text has to be built from ctx.Regional.
    ctx.Regional = RegionalSettings::System();
    double power = 0;
    for (int s = 1; s <= 61; ++s) {
        const qint32 level = 5000 + (s * 37) % 900;
        if (s <= 60)
            power += std::pow(10.0, level / 1000.0);
        addRecord(qint64(s) * 256, {{6, level, quint8(s == 60 ? 2 : 0)}});
    }
    const QString mean = QString::number(10.0 * std::log10(power / 60.0), 'f', 1);
    configure(1, {{8, 6, 11}});
    ExportMeasurementDataToCSV(engine, 1);
    const QStringList lines = histLines(histRead(target(1)));
    // With LAeq as the sole column, records at which it is not due give no line. That leaves the
    // header, second 60 and the last record, against 62 lines in the test above.
    ASSERT_EQ(lines.size(), 3) << "the header, the minute and the end";
    EXPECT_EQ(lines[1], QString(mean).replace(QLatin1Char('.'), ctx.Regional.DecimalSeparator) +
                            QStringLiteral("; !changed storage interval: Sync-LAeq"));

    configure(1, {{8, 6, 11}}, 1);
    ExportMeasurementDataToCSV(engine, 1);
    ASSERT_EQ(engine.SaveOpenWorkbook(), 0);
    const QByteArray book = histRead(target(1));
    // Cells hold numbers in a fixed notation, so the decimal point stays whatever the regional
    // settings say.
    EXPECT_TRUE(book.contains("<Data ss:Type=\"Number\">" + mean.toLatin1() + "</Data>")) << mean.toStdString();
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
}

// A full disk under the text file (a file size limit, in a child): the previous file stays, and the message and
// the log name the file and the reason.
TEST_F(HistoryExportTest, FullDiskIsToldWithTheFileAndTheReason) {
    for (int s = 1; s <= 61; ++s)
        addRecord(qint64(s) * 256, {{2, 6000 + s}, {6, 5000 + s}});
    configure(1, {{8, 6, 11}, {4, 6, 0}}); // about 600 bytes
    {
        QFile old(target(1));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("previous\r\n");
    }
    // The reason is the system's text for a write beyond the file size limit.
    const QString failure = target(1) + QStringLiteral(": File too large");
    // Room for the log line, not for the file.
    QFile::remove(ctx.LogFolder + QStringLiteral("/M214_Kerno.log"));
    // The limit counts for each file by itself: 300 bytes hold a fresh program log with its one
    // line but not the export. The checks inside are folded into the result, 0 when the message
    // and the log line are both right.
    EXPECT_EQ(RunWithFileSizeLimit(
                  300,
                  [&] {
                      ExportMeasurementDataToCSV(engine, 1);
                      const QStringList log = histLines(histRead(ctx.LogFolder + QStringLiteral("/M214_Kerno.log")));
                      const bool told =
                          messages() == QStringList{QStringLiteral("message=Error during data export!\n") + failure} &&
                          !log.isEmpty() &&
                          log.last().endsWith(QStringLiteral(": ExportMeasurementDataToCSV: 57: ") + failure);
                      return told ? 0 : 1;
                  }),
              0)
        << "the full disk was not told with the file and its reason";
    EXPECT_EQ(histRead(target(1)), QByteArray("previous\r\n"));
    // Hidden files are listed too, so a temporary file left beside the target would be found.
    EXPECT_EQ(QDir(exportDir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("History_1.csv")});
}

// A read-only file that appears at the target while the rows are written (another program, a user) is not replaced by
// the finished export when it is put in place: refused and told, the file kept and no sidecar written.
TEST_F(HistoryExportTest, ReadOnlyFileAppearingDuringTheExportIsKept) {
    for (int s = 1; s <= 61; ++s)
        addRecord(qint64(s) * 256, {{2, 6000 + s}, {6, 5000 + s}});
    configure(1, {{8, 6, 11}, {4, 6, 0}}).StoreValidInfo = -1;
    const QString path = target(1);
    // Once, at the first row state the export shows: the rows are being written by then.
    view.atState = [&path](int) {
        // The hook is called again at later states. Once the file is there it has to be left
        // alone, or the test would disturb what it wants to find unchanged.
        if (QFile::exists(path))
            return;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("theirs\r\n");
        f.close();
        // The mode is changed after the content has been written and the file closed, so what lies
        // at the target is complete and read-only.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    };
    // A user such as root may write despite the mode bits, and the refusal could then not be seen.
    // The two checks come back as bits, so 3 means that both failed.
    const int failed = RunWithoutFileModeOverride([&] {
        ExportMeasurementDataToCSV(engine, 1);
        const QString failure = path + QStringLiteral(": Permission denied");
        const bool told = messages() == QStringList{QStringLiteral("message=Error during data export!\n") + failure};
        return (told ? 0 : 1) | (engine.ExportFailed ? 0 : 2);
    });
    EXPECT_EQ(failed, 0) << "1: not told with the file and the cause, 2: not failed";
    EXPECT_EQ(histRead(path), QByteArray("theirs\r\n"));
    // StoreValidInfo is on, so a sidecar would be listed here if it were written before the export
    // file is in place.
    EXPECT_EQ(QDir(exportDir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("History_1.csv")});
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join(u'|').toStdString();
}

// Two history files into one workbook, a third into another: the first workbook is saved with its
// sidecar when the third needs the other one; the driver saves the last.
TEST_F(HistoryExportTest, WorkbooksSharedAndSwitched) {
    ctx.Regional.DecimalSeparator = QStringLiteral(".");
    for (int s = 1; s <= 3; ++s)
        addRecord(qint64(s) * 256, {{1, 5000 + s}});
    // File 1 alone asks for the sidecar. That is enough for the workbook it shares with file 2.
    configure(1, {{3, 6, 0}}, 1, QStringLiteral("Book.xml")).StoreValidInfo = -1;
    configure(2, {{3, 6, 0}, {3, 6, 0}}, 1, QStringLiteral("Book.xml"));
    configure(3, {{3, 6, 0}}, 1, QStringLiteral("Other.xml"));
    ExportSample sample(QStringLiteral("history-workbooks"));

    ExportMeasurementDataToCSV(engine, 1);
    ExportMeasurementDataToCSV(engine, 2);
    // The target name decides whether the open workbook goes on being used: files 1 and 2 name the
    // same one, so nothing is saved until file 3 asks for Other.xml.
    EXPECT_FALSE(QFile::exists(target(1))) << "saved only when another workbook is needed";
    EXPECT_EQ(engine.ExportStepsDone, 2.0f);
    ExportMeasurementDataToCSV(engine, 3);
    EXPECT_EQ(engine.ExportStepsDone, 5.0f) << "three jobs, one save, one sidecar";
    const QByteArray book = histRead(target(1));
    EXPECT_EQ(book.count("<Worksheet "), 2);
    EXPECT_TRUE(book.contains("ss:Name=\"Table 1\"") && book.contains("ss:Name=\"Table 2\""));
    EXPECT_TRUE(QFile::exists(target(1) + QStringLiteral(".ValidInfo")));
    // Log lines of worksheets wait for the save. Two appear with Book.xml, and the third comes
    // when Other.xml is saved below.
    ASSERT_EQ(logLines().size(), 2) << "the lines of the saved workbook";
    EXPECT_TRUE(logLines()[1].endsWith(QStringLiteral(": Export file 2 done")));

    ASSERT_EQ(engine.SaveOpenWorkbook(), 0);
    EXPECT_TRUE(histRead(target(3)).contains("ss:Name=\"Table 3\""));
    EXPECT_FALSE(QFile::exists(target(3) + QStringLiteral(".ValidInfo")));
    // Saving the last workbook is up to the caller; without the call above neither Other.xml nor
    // this line would exist.
    EXPECT_EQ(logLines().size(), 3);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
    sample.CollectOutputs({target(1), target(1) + QStringLiteral(".ValidInfo"), target(3), engine.ExportLogFileName});
}

// Failures inside the record loop: no file is left, the previous one stays, no export-log line.
TEST_F(HistoryExportTest, LoopFailuresLeaveNoFile) {
    struct Case {
        const char *name;
        std::vector<HistValue> values;
        int number; // in the program log
        const char *reason;
    } cases[] = {
        // A mean over samples without weight: the storage interval "Automatic" has no rate.
        {"zero weight", {{3, 6, 0}, {8, 1, 11}}, 11, "Division by zero"},
        // The masks promise a sample of channel 2 that the data lacks.
        {"missing sample", {{3, 6, 0}, {4, 6, 0}}, 9, "Subscript out of range"},
        {"value id outside the table", {{3, 6, 0}, {41, 6, 0}}, 9, "Subscript out of range"},
    };
    // 61 seconds reach past the minute at which the LAeq of the first case becomes due, so its
    // mean is really formed.
    for (int s = 1; s <= 61; ++s)
        addRecord(qint64(s) * 256, {{1, 5000}, {6, 5000}});
    // The damaged mask stays for all three cases but concerns the second alone, since value 4 is
    // the one that reads channel 2.
    data.DataRecords.Ref(30).ChannelMask |= 1u << 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view.calls.clear();
        engine.ExportStepsDone = 0;
        // With the sidecar switched on, the directory listing below also shows that a failed
        // export writes none.
        configure(1, c.values).StoreValidInfo = -1;
        QFile old(target(1));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("previous\r\n");
        old.close();
        ExportMeasurementDataToCSV(engine, 1);
        EXPECT_EQ(histRead(target(1)), QByteArray("previous\r\n"));
        EXPECT_EQ(QDir(exportDir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("History_1.csv")});
        const QString failure = target(1) + QStringLiteral(": ") + QLatin1String(c.reason);
        EXPECT_EQ(messages(), QStringList{QStringLiteral("message=Error during data export!\n") + failure});
        EXPECT_TRUE(logLines().isEmpty());
        // A failed job still counts its step, so the progress reaches its end.
        EXPECT_EQ(engine.ExportStepsDone, 1.0f);
        const QStringList log = histLines(histRead(ctx.LogFolder + QStringLiteral("/M214_Kerno.log")));
        ASSERT_FALSE(log.isEmpty());
        EXPECT_TRUE(log.last().endsWith(QStringLiteral(": ExportMeasurementDataToCSV: %1: ").arg(c.number) + failure))
            << log.last().toStdString();
    }
    // While the program shuts down nothing is shown or logged.
    ctx.ApplicationState = 1;
    view.calls.clear();
    // The settings of the last case are still in place, so this export runs into the same failure
    // with value id 41, and the absent message is due to ApplicationState.
    ExportMeasurementDataToCSV(engine, 1);
    EXPECT_TRUE(messages().isEmpty());
    ctx.ApplicationState = 0;
}

// --- Measurements written by the simulator's encoder and read by the reader ---

using HistRec = SimDataFileWriter::Record;

// Records at 1 s; each gets the channels that samples(t) gives for t = 1..n (none: the record is left out).
std::vector<HistRec> histSeconds(int n, const std::function<QMap<int, qint32>(int)> &samples) {
    // Record t lands at index t - 1. Cases that change a record afterwards rely on this: rs[2] is
    // the third second.
    std::vector<HistRec> out;
    for (int t = 1; t <= n; ++t) {
        HistRec r;
        r.values = samples(t);
        out.push_back(r);
    }
    return out;
}

// The parts are functions because run() calls them at fixed points: setUp after the state has been
// cleared, records before the encoding, check after the export. setUp has to configure file 1, the
// one that is exported and read for the check.
struct HistCase {
    const char *name;
    std::function<void(HistoryExportTest &)> setUp; // record, settings, registry
    std::function<std::vector<HistRec>()> records;
    std::function<void(HistoryExportTest &, const QStringList &)> check; // the file's lines
};

// The line's fields before the markers.
QStringList histFields(const QString &line) {
    // "50.8;;; !changed ..." is cut before "; !" and gives three fields, the last two empty. It
    // fits files with a semicolon as list separator.
    return line.section(QStringLiteral("; !"), 0, 0).split(u';');
}

// The mean is taken over power and not over the levels: 5100, 5200, 5300, 5400 and 5500 give 53.2,
// where a plain average would give 53.0. The list must not be empty.
QString histMean(std::initializer_list<int> levels) {
    double p = 0;
    for (int l : levels)
        p += std::pow(10.0, l / 1000.0);
    return QString::number(10.0 * std::log10(p / double(levels.size())), 'f', 1);
}

// Sends a table of cases through encoder, reader and writer. In contrast to the tests above, the
// records are not placed into the engine directly, so masks and times are those that the reader
// derives.
class HistoryTableTest : public HistoryExportTest {
public:
    // History file n as the settings key holds it, so that the sample's settings.reg shows it; the storage
    // intervals are the measurement's (context.json).
    void storeDefinition(int n) {
        const ExportFileSettings &f = engine.DataExportSettings.Files[size_t(n)];
        cRegistry &reg = ctx.Registry();
        // Global values go to the settings key itself and values of the file to its File subkey.
        // The key fields are set anew for each value because the registry object keeps them
        // between calls.
        const auto put = [&](const char *name, RegistryStore::Type type, const QVariant &v, bool inFile = true) {
            reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
            reg.SectionKey =
                QString::fromLatin1(ExportSettingsKey) + (inFile ? QStringLiteral("\\File%1").arg(n) : QString());
            reg.ValueKey = QString::fromLatin1(name);
            reg.ValueType = type;
            reg.SetValue(v);
        };
        // Ids and export intervals are packed as one byte per value. The list starts at index 1,
        // so the first byte belongs to Values[1].
        QByteArray ids, intervals;
        for (int v = 1; v <= f.NumberOfValues; ++v) {
            ids.append(char(f.Values[size_t(v)].ValueId));
            intervals.append(char(f.Values[size_t(v)].ExportInterval));
        }
        put("Version", RegistryStore::REG_SZ, QStringLiteral("1.1.0"), false);
        put("NumberOfFiles", RegistryStore::REG_DWORD, qint32(engine.DataExportSettings.NumberOfFiles), false);
        put("NumberOfValues", RegistryStore::REG_DWORD, qint32(f.NumberOfValues));
        put("ValueConfiguration", RegistryStore::REG_BINARY, ids);
        put("ValueInterval", RegistryStore::REG_BINARY, intervals);
        put("ExportMode", RegistryStore::REG_DWORD, qint32(f.ExportMode));
        // The flag is -1 in memory for on and is stored as 1.
        put("StoreValidInfo", RegistryStore::REG_DWORD, qint32(f.StoreValidInfo ? 1 : 0));
        put("WorkSheetTitle", RegistryStore::REG_SZ, f.WorkSheetTitle);
    }
    void run(const std::vector<HistCase> &cases) {
        for (const HistCase &c : cases) {
            SCOPED_TRACE(c.name);
            // All cases run in one fixture, so whatever an earlier one left in the engine,
            // registry, logs and export directory is cleared here first. New state that a case
            // changes has to be added to this block.
            data = MeasurementData{};
            rec = StorageFileRecord{};
            rec.StorageIntervalColumn = 2;
            rec.StorageIntervals.fill(6);
            ctx.Regional = {QStringLiteral("."), QStringLiteral(";"), QStringLiteral("dd.MM.yyyy")};
            for (const char *v : {ListSeparatorValue, DecimalSeparatorValue, ShortDateFormatValue})
                removeText(v);
            engine.DataExportSettings = DataExportSettings{};
            engine.HistoryTargetNames.clear();
            engine.ExportStepsDone = 0;
            view.calls.clear();
            QFile::remove(engine.ExportLogFileName);
            QFile::remove(ctx.LogFolder + QStringLiteral("/M214_Kerno.log"));
            // Checks list the whole export directory, and a file of the previous case would make
            // them fail.
            for (const QString &f : QDir(exportDir).entryList(QDir::Files))
                QFile::remove(exportDir + QLatin1Char('/') + f);
            // Has to follow the clearing, which would otherwise wipe the settings, and to come
            // before the encoding and the export that use them.
            c.setUp(*this);

            SimDataFileWriter w(false);
            for (const HistRec &r : c.records())
                w.add(r);
            w.end();
            const QString input =
                QDir(env.path()).filePath(QStringLiteral("tmpMeasurement_%1.dat").arg(QLatin1String(c.name)));
            QFile f(input);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(w.bytes());
            f.close();
            qint32 limit = 0;
            // Fills the engine's measurement, to which data refers. A failure here leaves run(),
            // so the cases after it are not run.
            ASSERT_EQ(engine.ReadMeasurementData(input, limit), 1);
            // Cleared a second time so that the checks count the steps and messages of the export
            // and not those of the reading.
            engine.ExportStepsDone = 0;
            view.calls.clear();

            ExportSample sample(QStringLiteral("history-") + QLatin1String(c.name));
            sample.AddInputs({input});
            // Puts the definition into the registry before WriteSettings saves the registry. It is
            // not loaded back; the export uses the settings in memory.
            storeDefinition(1);
            sample.WriteSettings(ctx.Registry().store());
            ExportSampleContext context;
            context.Measurement = ExportSampleRecord(rec);
            context.DeviceType = records.DeviceState.DeviceType;
            context.ProgramVersion = ProgramInfo::VersionNumber();
            context.Regional = ctx.Regional;
            sample.WriteContext(context);

            ExportMeasurementDataToCSV(engine, 1);
            // Text files are complete at this point, while a workbook still has to be saved.
            // Dropping it afterwards keeps it from being taken over by the next case.
            if (engine.CurrentExcelExport)
                engine.SaveOpenWorkbook();
            engine.CurrentExcelExport.reset();
            QStringList outputs{engine.ExportLogFileName, ctx.LogFolder + QStringLiteral("/M214_Kerno.log")};
            for (const QString &out : QDir(exportDir).entryList(QDir::Files))
                outputs << exportDir + QLatin1Char('/') + out;
            sample.CollectOutputs(outputs);
            c.check(*this, histLines(histRead(target(1))));
        }
    }
};

TEST_F(HistoryTableTest, EncodedMeasurements) {
    // The levels tell a maximum from a last sample: channel 2 gives 6016 at t = 8 and 6010 at t =
    // 10, so LAFmax of the second five seconds must be 60.2. Channel 10 adds 128 ticks a second,
    // and five of them make 2.5 s, shown as 0:02.
    const auto levels = [](int t) {
        return QMap<int, qint32>{
            {1, 5000 + 10 * t}, {2, 6000 + t * (t % 3)}, {16, 4000 - t}, {6, 5000 + 100 * t}, {7, 5000}, {10, 128}};
    };
    std::vector<HistCase> cases = {
        {"kinds",
         [](HistoryExportTest &t) {
             t.configure(1, {{2, 6, 0},
                             {3, 6, 0},
                             {4, 6, 7},
                             {18, 6, 7},
                             {8, 6, 7},
                             {9, 6, 7},
                             {12, 6, 7},
                             {37, 6, 7},
                             {30, 6, 7},
                             {38, 6, 7}});
         },
         [&] {
             std::vector<HistRec> rs = histSeconds(10, levels);
             rs[2].marker = true; // t = 3
             return rs;
         },
         [](HistoryExportTest &t, const QStringList &lines) {
             ASSERT_EQ(lines.size(), 11);
             EXPECT_EQ(lines[0], QStringLiteral("Sample Time;LAF;LAFmax;LAFmin;LAeq;LAE(1s);LCpeak>0dB;Marker;;Pause"));
             EXPECT_EQ(lines[1], QStringLiteral("1.000;50.1;;;;;;;;"));
             EXPECT_EQ(
                 lines[5],
                 QStringLiteral("5.000;50.5;60.1;40.0;%1;57.0;0:02;1;;").arg(histMean({5100, 5200, 5300, 5400, 5500})));
             EXPECT_EQ(lines[10], QStringLiteral("10.000;51.0;60.2;39.9;%1;57.0;0:02;0;;")
                                      .arg(histMean({5600, 5700, 5800, 5900, 6000})));
             EXPECT_EQ(t.logLines().size(), 1);
             EXPECT_TRUE(t.messages().isEmpty());
         }},
        {"first-15min-sync",
         [](HistoryExportTest &t) {
             // Starting one minute before the full hour puts the first synchronised export point
             // at second 60, although the interval of code 14 is 15 minutes.
             t.rec.StartTime = histMay13() + 59 * 60; // 10:59:00, synchronised to the hour
             t.rec.AbsoluteStartTime = -1;
             t.rec.HourSynchronisation = -1;
             t.configure(1, {{0, 6, 0}, {3, 6, 0}, {8, 6, 14}});
         },
         [&] { return histSeconds(70, levels); },
         [](HistoryExportTest &, const QStringList &lines) {
             ASSERT_EQ(lines.size(), 71);
             // The hour's export point comes 60 s into the measurement, not 15 min.
             std::vector<int> first, last;
             // Split at the export point: seconds 1 to 60 belong to the value written at 11:00:00,
             // and 61 to 70 to the one at the end.
             for (int i = 1; i <= 70; ++i)
                 (i <= 60 ? first : last).push_back(5000 + 100 * i);
             const auto mean = [](const std::vector<int> &ls) {
                 double p = 0;
                 for (int l : ls)
                     p += std::pow(10.0, l / 1000.0);
                 return QString::number(10.0 * std::log10(p / double(ls.size())), 'f', 1);
             };
             EXPECT_EQ(lines[60],
                       QStringLiteral("13.05.2024 11:00:00.000;56.0;%1; !changed storage interval: Sync-LAeq")
                           .arg(mean(first)));
             EXPECT_EQ(histFields(lines[59]).value(2), QString());
             // The last record is no export point: the mean of its ten seconds, marked End-.
             EXPECT_EQ(lines[70], QStringLiteral("13.05.2024 11:00:10.000;57.0;%1; !changed storage interval: End-LAeq")
                                      .arg(mean(last)));
         }},
        {"markers",
         [](HistoryExportTest &t) {
             t.rec.StorageIntervals[6] = 7; // LAeq every 5 s
             t.rec.StorageIntervals[4] = 7; // LASmax every 5 s
             // LAeq is stored at five seconds but asked for at each second, which brings ExErr.
             // LASmax is asked for at a minute, which 18 s do not reach, so it appears at the end
             // alone.
             t.configure(1, {{3, 6, 0}, {8, 7, 6}, {6, 7, 11}});
         },
         [] {
             std::vector<HistRec> rs;
             for (int t = 1; t <= 18; ++t) {
                 HistRec r;
                 if (t != 7) // a missing second: the next LAF is a gap
                     r.values.insert(1, 5000 + 10 * t);
                 if (t % 5 == 0) {
                     r.values.insert(6, 6000 + t);
                     r.values.insert(4, 7000 + t);
                 }
                 rs.push_back(r);
                 if (t == 12) { // a pause of 30 s after 12 s
                     HistRec p;
                     p.timeStamp = SimTime{13, 0};
                     p.pause = std::make_pair(quint8(1), SimTime{12, 0});
                     rs.push_back(p);
                     // The pause is two records with the same time stamp, one for its begin at 12
                     // s and one for its end at 42 s.
                     p.pause = std::make_pair(quint8(0), SimTime{42, 0});
                     rs.push_back(p);
                 }
                 if (t == 12)
                     rs.back().timeStamp = SimTime{13, 0};
             }
             return rs;
         },
         [](HistoryExportTest &t, const QStringList &lines) {
             const QString all = lines.join(u'\n');
             EXPECT_EQ(lines.value(5), QStringLiteral("50.5;60.1;; !changed storage interval: ExErr-LAeq"))
                 << all.toStdString();
             EXPECT_EQ(lines.value(7), QStringLiteral("50.8;;; !changed storage interval: Err-LAF"));
             EXPECT_TRUE(all.contains(QStringLiteral("MT-LAF")));
             // The highest of the three stored values 7005, 7010 and 7015, written as 70.2.
             EXPECT_TRUE(lines.last().endsWith(QStringLiteral(";70.2; !changed storage interval: End-LASmax")))
                 << lines.last().toStdString();
             const QStringList log = t.logLines();
             // A gap does not fail the export: the file and its "done" line are written, and the
             // error is added as a second log line and shown as a message.
             ASSERT_EQ(log.size(), 2);
             EXPECT_TRUE(log[1].endsWith(QStringLiteral(": Error inside measurement data found!")));
             EXPECT_EQ(t.messages(), QStringList{QStringLiteral("message=Error inside measurement data found!")});
         }},
        {"third-octave-a-stored",
         [](HistoryExportTest &t) {
             t.rec.ThirdOctaveSpectrum = -1;
             // The levels are stored A weighted, so the A columns keep them and the Z and C
             // columns are recalculated.
             t.rec.SpectrumWeighting = 1;
             t.rec.StorageIntervals[30] = 7;
             t.configure(1, {{3, 6, 0}, {32, 7, 0}, {33, 7, 0}, {34, 7, 0}});
         },
         [] {
             std::vector<HistRec> rs = histSeconds(10, [](int t) { return QMap<int, qint32>{{1, 5000 + 10 * t}}; });
             for (int t : {5, 10}) {
                 SimDataFileWriter::Spectrum sp;
                 sp.kind = 1;
                 // Band 0 carries -1999, the mark for no value; the others rise by 0.1 dB, so a
                 // column shifted by one band is noticed.
                 for (int b = 0; b < 34; ++b)
                     sp.bands << qint16(b == 0 ? -1999 : 3000 + 10 * b);
                 rs[size_t(t - 1)].spectrum = sp;
             }
             return rs;
         },
         [](HistoryExportTest &, const QStringList &lines) {
             ASSERT_EQ(lines.size(), 11);
             const QStringList header = lines[0].split(u';');
             // Each spectrum value spreads over 34 columns. After LAF come Z at 1 to 34, A at 35
             // to 68 and C at 69 to 102.
             ASSERT_EQ(header.size(), 1 + 3 * 34);
             EXPECT_EQ(header[1], QStringLiteral("Z(10Hz)"));
             EXPECT_EQ(header[22], QStringLiteral("Z(1.25kHz)"));
             EXPECT_EQ(header[35], QStringLiteral("A(10Hz)"));
             EXPECT_EQ(header[102], QStringLiteral("C(20kHz)"));
             for (int i = 1; i <= 10; ++i)
                 EXPECT_EQ(histFields(lines[i]).size(), 103) << i;
             const QStringList row = histFields(lines[5]);
             // The 10 Hz band has no value: it stays -19.99 dB in every weighting.
             EXPECT_EQ(row[1], QStringLiteral("-20.0"));
             EXPECT_EQ(row[35], QStringLiteral("-20.0"));
             EXPECT_EQ(row[69], QStringLiteral("-20.0"));
             EXPECT_EQ(row[2], QStringLiteral("93.5"));  // 30.10 + 5.43 + 57.99
             EXPECT_EQ(row[36], QStringLiteral("30.1")); // stored A
             EXPECT_EQ(row[70], QStringLiteral("82.1")); // 30.10 - 6.04 + 57.99
             // Seconds without a spectrum keep its 102 fields empty, so the columns stay in line.
             EXPECT_EQ(histFields(lines[4]).mid(1), QStringList(102, QString()));
         }},
        {"octave",
         [](HistoryExportTest &t) {
             t.rec.ThirdOctaveSpectrum = 0;
             t.rec.SpectrumWeighting = 1;
             t.rec.StorageIntervals[30] = 7;
             t.configure(1, {{32, 7, 0}, {3, 6, 0}}, 0);
             t.setText(ListSeparatorValue, QStringLiteral(","));
         },
         [] {
             std::vector<HistRec> rs = histSeconds(10, [](int t) { return QMap<int, qint32>{{1, 5000 + 10 * t}}; });
             for (int t : {5, 10})
                 for (int b = 0; b < 11; ++b)
                     rs[size_t(t - 1)].octaveBands << qint16(4000 + 100 * b + t);
             return rs;
         },
         [](HistoryExportTest &, const QStringList &lines) {
             ASSERT_EQ(lines.size(), 11);
             EXPECT_EQ(lines[0], QStringLiteral("Z(16Hz),Z(31.5Hz),Z(63Hz),Z(125Hz),Z(250Hz),Z(500Hz),Z(1kHz),Z(2kHz),"
                                                "Z(4kHz),Z(8kHz),Z(16kHz),LAF"));
             // Eleven empty octave fields stand before LAF, which is configured second here: the
             // columns follow the order of the value list.
             EXPECT_EQ(lines[1], QStringLiteral(",,,,,,,,,,,50.1"));
             // Octave bands keep their stored levels.
             EXPECT_TRUE(
                 lines[5].startsWith(QStringLiteral("40.1,41.1,42.1,43.1,44.1,45.1,46.1,47.1,48.1,49.1,50.1,50.5; ")))
                 << lines[5].toStdString();
         }},
        {"laft-result-only-same-id",
         [](HistoryExportTest &t) {
             t.rec.StorageIntervals[8] = 7;
             // Repeated ids get a column each, in list order. The order of the two LAeq matters,
             // because both work on the same running mean and the first is served first.
             t.configure(1, {{3, 6, 0}, {10, 7, 6}, {9, 15, 0}, {3, 6, 0}, {8, 6, 0}, {8, 6, 7}});
         },
         [] {
             return histSeconds(5, [](int t) {
                 QMap<int, qint32> m{{1, 5000 + 10 * t}, {6, 6000 + 100 * t}, {7, 4000}};
                 if (t % 5 == 0)
                     m.insert(8, 7000);
                 return m;
             });
         },
         [](HistoryExportTest &, const QStringList &lines) {
             ASSERT_EQ(lines.size(), 6);
             // LAFTeq stored every 5 s is LAFT; LAE as "Result only" has no column.
             EXPECT_EQ(lines[0], QStringLiteral("LAF;LAFT;LAF;LAeq;LAeq"));
             EXPECT_EQ(lines[1], QStringLiteral("50.1;;50.1;61.0;"));
             // The two LAeq share one mean: the second's sample of 4 s stays in it for the first at 5 s,
             // which empties it, so the second writes its own sample of 5 s alone.
             EXPECT_EQ(lines[5], QStringLiteral("50.5;70.0;50.5;%1;65.0; !changed storage interval: ExErr-LAFT")
                                     .arg(histMean({6400, 6500})));
         }},
        {"regional-list-separator",
         [](HistoryExportTest &t) {
             // No list separator is stored in the registry here, so the regional one applies.
             t.ctx.Regional.ListSeparator = QStringLiteral("\t");
             t.configure(1, {{3, 6, 0}, {8, 6, 0}});
         },
         [&] { return histSeconds(3, levels); },
         [](HistoryExportTest &, const QStringList &lines) {
             EXPECT_EQ(lines, QStringList({QStringLiteral("LAF\tLAeq"), QStringLiteral("50.1\t51.0"),
                                           QStringLiteral("50.2\t52.0"), QStringLiteral("50.3\t53.0")}));
         }},
        {"one-record",
         [](HistoryExportTest &t) {
             t.configure(1, {{3, 6, 0}});
         },
         [&] { return histSeconds(1, levels); },
         [](HistoryExportTest &t, const QStringList &lines) {
             // A missing file also reads as no lines, so its absence is checked on the next line.
             EXPECT_TRUE(lines.isEmpty());
             EXPECT_FALSE(QFile::exists(t.target(1)));
             EXPECT_TRUE(t.logLines().isEmpty());
             // Too little data is passed over without a log line, but the job's step is counted.
             EXPECT_EQ(t.engine.ExportStepsDone, 1.0f);
         }},
        {"day-separator-missing",
         [](HistoryExportTest &t) {
             // Relative times and a day separator that the regional number text does not hold.
             t.setText(DecimalSeparatorValue, QStringLiteral(","));
             ExportFileSettings &f = t.configure(1, {{0, 6, 0}, {3, 6, 0}});
             f.StoreValidInfo = -1;
             // setUp runs after the export directory has been emptied, so this file is still there
             // when the export starts.
             QFile old(t.target(1));
             old.open(QIODevice::WriteOnly);
             old.write("previous export\r\n");
         },
         [&] { return histSeconds(3, levels); },
         [](HistoryExportTest &t, const QStringList &lines) {
             EXPECT_EQ(lines, QStringList{QStringLiteral("previous export")}) << "the previous file stays";
             EXPECT_EQ(QDir(t.exportDir).entryList(QDir::Files), QStringList{t.engine.HistoryTargetNames[1]});
             EXPECT_TRUE(t.logLines().isEmpty());
             EXPECT_TRUE(ToldFailure(t.messages(), QStringLiteral("Error during data export!"), t.target(1)));
             const QStringList log = histLines(histRead(t.ctx.LogFolder + QStringLiteral("/M214_Kerno.log")));
             ASSERT_FALSE(log.isEmpty());
             // The number and the file are checked; the wording of the reason is left open.
             EXPECT_TRUE(log.last().contains(QStringLiteral(": ExportMeasurementDataToCSV: 5: ") + t.target(1) +
                                             QStringLiteral(": ")))
                 << log.last().toStdString();
             EXPECT_EQ(t.engine.ExportStepsDone, 1.0f);
         }},
    };
    run(cases);
}

} // namespace
