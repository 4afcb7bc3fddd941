/*
 * Runs a measurement result export into a temporary folder and checks the text report or worksheet
 * it leaves, together with its sidecar, the export log, the step count and the messages sent to
 * the view. The fixture fills one worked example directly into the engine's settings, measurement
 * record and event list. A test alters a few of those fields, calls ExportMeasurementResult and
 * compares the output with stored files or expected lines. Worksheet tests have a second stage,
 * because the export leaves the workbook open and SaveOpenWorkbook must run before the file and
 * its log line exist. keepSample copies the inputs and outputs of a case to a sample folder, so it
 * has to come after the export, and after the save for a worksheet.
 */
#include "export/ResultReport.h"
#include "core/cRegistry.h"
#include "export/DataExport.h"
#include "export/ResultReportLines.h"
#include "export/ToldFailure.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "platform/RegistryStore.h"
#include "records/ProgramInfo.h"
#include "setup/ChoiceTables.h"
#include "support/ExportSamples.h"
#include "support/FileSizeLimit.h"
#include "support/RecordingExportView.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

// A file that can't be opened gives an empty array, the same as an empty file. Tests rely on this
// to check that a log has no content yet without first asking whether it exists.
QByteArray reportBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Start times count seconds from 2000-01-01 00:00 UTC. The worked example's 2021-03-02 10:15 is
// 7731 days and 36900 seconds after that, which gives 667995300. The result fits a qint32 for
// dates up to 2068.
qint32 reportSecondsOf(const QDateTime &t) {
    return qint32(QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC).secsTo(t));
}

// The fraction counts 1/256 of a second, so 305 seconds with fraction 128 means 305.5 s and
// appears in the report as 00:05:05.5.
MeasurementEvent reportEvent(qint16 type, qint16 value, qint32 seconds, quint8 fraction) {
    MeasurementEvent e;
    e.EventType = type;
    e.EventValue = value;
    e.EventTime = {seconds, fraction};
    return e;
}

// The worked example of the result report, as one export of measurement 17.
class ResultReportTest : public ::testing::Test {
public:
    // Members are built in the order they are declared. The engine takes references to ctx,
    // records, choices and view, so it has to stay below them.
    TempEnv env;
    AppContext ctx;
    LinkRecords records;
    ChoiceTables choices;
    RecordingExportView view;
    TestPrompts prompts;
    DataExport engine{ctx, records, choices, view};
    QString folder;
    QString path;

    // Besides gtest's own call before a test, EdgeCases calls this again for each of its cases. It
    // therefore has to put back whatever a case may change. StoreValidInfo, UseTabSeparation, the
    // application state and the recorded view calls are not reset here, so a case that touches
    // them would pass them on to the next one.
    void SetUp() override {
        ctx.AppDataFolder = env.path();
        ctx.LogFolder = env.path();
        ctx.prompts = &prompts;
        // The regional date differs from the registry's, so the text shows which one it took.
        ctx.Regional = {QStringLiteral("."), QStringLiteral(","), QStringLiteral("M/d/yyyy")};
        setText("ShortDateFormat", "dd.MM.yyyy");
        setText("DecimalSeparator", ".");
        // A fixed clock keeps the sidecar's time the same from run to run. keepSample stores the
        // same clock value in the sample's context.
        engine.Sidecar.Clock = [] { return QDateTime(QDate(2021, 3, 3), QTime(8, 0)); };
        folder = QDir(env.path()).filePath(QStringLiteral("export"));
        QDir().mkpath(folder);

        ExportResultSettings &s = engine.DataExportSettings.Result;
        // Flags use -1 for on and 0 for off, as the engine's own settings do. The registry holds 1
        // instead, and storeSettings converts between the two.
        s.ExportEnabled = -1;
        // Mode 0 writes the text report and mode 1 a worksheet. With mode 2 nothing is written, as
        // AnotherExportModeWritesNothing checks.
        s.ExportMode = 0;
        s.Path = folder;
        s.FileTitle = QStringLiteral("Result.txt");
        s.SpreadSheetTitle = QStringLiteral("Result.xml");
        s.WorkSheetTitle = QStringLiteral("Result");
        // The target name is set by hand because these tests call the result export directly. It
        // has to agree with path, which the tests read back. useWorkbook changes both together for
        // the same reason.
        engine.ResultTargetName = s.FileTitle;
        path = folder + QStringLiteral("/Result.txt");
        engine.ExportMeasurementIndex = 1;
        engine.ExportLogFileName = QDir(env.path()).filePath(QStringLiteral("tmpMeasurement_402_17.log"));
        engine.ExportStepCount = 3;

        // Fresh records and a zero step count make a second SetUp equal to the first. Without the
        // new StorageFileRecord, a field that is not assigned below, such as CorrectedStartTime,
        // would survive from one edge case into the next.
        engine.ExportStepsDone = 0;
        records.DeviceState = DeviceStateRecord{};
        engine.ExportMeasurementRecord = StorageFileRecord{};
        DeviceStateRecord &d = records.DeviceState;
        // 2144 is reported as "ORMEL M214-KernoPlus" and 2145 as "ORMEL M214-KernoNMS". Another
        // number, such as 2146, gives "Unknown".
        d.DeviceType = 2144;
        d.HardwareRevision.Store(QStringLiteral("2.1"));
        d.DeviceSerialNumber.Store(402);
        // This is the device's present firmware, which the report uses when the measurement's own
        // FirmwareWord is 0. Here both read 2.31, so the edge case for the fallback changes this
        // value to 205 to tell them apart.
        d.FirmwareVersion.Value = {231, 0};

        StorageFileRecord &r = engine.ExportMeasurementRecord;
        r.MeasurementID = 17;
        r.StartTime = reportSecondsOf(QDateTime(QDate(2021, 3, 2), QTime(10, 15), Qt::UTC));
        // -1 marks the start as an absolute date. With 0 the report falls back on
        // CorrectedStartTime, or prints the start with "(not justified)" when there is none.
        r.AbsoluteStartTime = -1;
        r.ConfigurationFlag2 = -1;
        r.HourSynchronisation = 0;
        // These flags decide which parts of the record the report trusts: the list information
        // lines such as "Calibration" and "Start time", the thresholds and percentages used in
        // labels, and the result block itself.
        r.StorageFileFlags = StatusListInfo | StatusFileInfo | StatusResult;
        // The major number sits in bits 16 and up and the minor number in bits 8 to 15, so this
        // word is printed as "2.31".
        r.FirmwareWord = (2 << 16) | (31 << 8);
        r.PreamplifierSerial = 150;
        r.MicrophoneSerial = 873;
        r.MicrophoneSensitivity = 41.75f;
        r.MicrophoneConnection = 0;
        r.Operator = QStringLiteral("Site team");
        r.Location = QStringLiteral("North gate");
        // The end is an offset from the start: 3630 seconds and 128/256 after 10:15:00 gives
        // 11:15:30.500. The measurement time below is a separate value of 3000 seconds. It becomes
        // "Duration: 50:00.000" when the record has no result.
        r.DataEndTime = {3630, 128};
        r.DataEndTimeValid = -1;
        r.DataMeasurementTime = {3000, 0};
        r.DataMeasurementTimeValid = -1;
        r.ResultCrcPresent = -1;
        r.ResultCrcValid = -1;
        // The thresholds and percentages supply the labels "LCpeak >135dB", "LAF95" and, padded to
        // two digits, "LAF05". They are used only while StatusFileInfo is set; otherwise the
        // labels are numbered.
        r.PeakThreshold = {135, 137, 140};
        r.LAFnPercent = {95, 50, 5};
        r.SpectrumWeighting = 1;
        MeasurementResultRecord &v = r.ResultValues;
        v.Time = {3630, 128};
        // Levels are in hundredths of a decibel and printed with one decimal: 8843 becomes 88.4
        // and 10117 becomes 101.2.
        v.LAFmax = 8843;
        v.LAeq = 6521;
        v.LAE = 10117;
        // Time above a peak threshold counts 1/256 of a second, and the report drops the
        // remainder. 537 / 256 is 2.09, printed as "0:02 min:sec".
        v.LCpeakAbove1 = 537;
        v.LAFn1 = 4866;
        // Kind 17 selects the octave levels below and kind 1 the 34 third-octave levels. Another
        // kind, such as 2, leaves both spectrum lines without values.
        v.SpectrumKind = 17;
        v.OctaveLevels = {2050, 3100, 4020, 4890, 5510, 6030, 6100, 5870, 5240, 4400, 3090};
        // A level gets a line only when its bit is set, even if its value is zero. Bits 10 to 12
        // stand for the three peak times, bits 13 to 15 for the three LAFn levels and bit 30 for
        // the spectrum.
        v.PresentMask = 1 | (1 << 2) | (1 << 6) | (1 << 7) | (1 << 10) | (1 << 13) | (1 << 30);

        // One marker event and one battery event, 5 minutes 5.5 seconds and 37 minutes 10 seconds
        // after the start. Many edge cases expect exactly these two times, shifted by the start
        // they set.
        setEvents({reportEvent(3, 1, 305, 128), reportEvent(4, 3, 2230, 0)});
    }

    // The registry object is addressed through its key, section, name and type fields, which stay
    // set after a call. All four are assigned before SetValue so that nothing is left over from an
    // earlier write.
    void setText(const char *name, const char *value) {
        cRegistry &reg = ctx.Registry();
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = QString::fromLatin1(ExportSettingsKey);
        reg.ValueKey = QString::fromLatin1(name);
        reg.ValueType = RegistryStore::REG_SZ;
        reg.SetValue(QString::fromLatin1(value));
    }
    // Events are numbered from 1. Slot 0 holds an empty placeholder that the count leaves out, so
    // two events make a vector of three with a count of 2. An empty list still keeps the
    // placeholder.
    void setEvents(const std::vector<MeasurementEvent> &events) {
        engine.Measurement.MeasurementEvents.assign(1, MeasurementEvent{});
        engine.Measurement.MeasurementEvents.insert(engine.Measurement.MeasurementEvents.end(), events.begin(),
                                                    events.end());
        engine.Measurement.MeasurementEventCount = qint32(events.size());
    }
    // Switches the export to the worksheet. The mode, the engine's target name and the path that
    // the tests read have to change together, and this has to happen before the export runs.
    void useWorkbook() {
        ExportResultSettings &s = engine.DataExportSettings.Result;
        s.ExportMode = 1;
        engine.ResultTargetName = s.SpreadSheetTitle;
        path = folder + QStringLiteral("/Result.xml");
    }

    // The report's lines; every line must end in CR LF.
    QStringList reportLines() {
        // The checks here are EXPECT and not ASSERT, because gtest's fatal assertions need a
        // function that returns void. After a failed check the lines are still returned, so the
        // caller's own messages can show them.
        const QByteArray bytes = reportBytes(path);
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
        // The closing CR LF leaves an empty last element after the split, which is not a line of
        // the report.
        lines.removeLast();
        for (const QString &l : lines)
            EXPECT_FALSE(l.contains(QLatin1Char('\n')) || l.contains(QLatin1Char('\r'))) << l.toStdString();
        return lines;
    }

    // The report's settings as the registry holds them, with the other targets off, so that the
    // sample's settings.reg runs the same export again.
    void storeSettings() {
        // Overwrites the export section of the test registry with the engine's present settings.
        // The export itself has already run from the engine's own fields, so the order in
        // keepSample matters: store first, then write the sample from the store.
        cRegistry &reg = ctx.Registry();
        const QString base = QString::fromLatin1(ExportSettingsKey);
        const auto put = [&reg](const QString &section, const char *name, long type, const QVariant &value) {
            reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
            reg.SectionKey = section;
            reg.ValueKey = QString::fromLatin1(name);
            reg.ValueType = type;
            reg.SetValue(value);
        };
        // The engine's -1 for on becomes 1 in the registry. Reading it back gives -1 again, which
        // the replay in WorkedExampleBlankSeparated checks for StoreValidInfo.
        const auto flag = [](qint16 f) { return QVariant(f ? 1 : 0); };
        const ExportResultSettings &r = engine.DataExportSettings.Result;
        const QString result = base + QStringLiteral("\\Result");
        put(base, "NumberOfFiles", RegistryStore::REG_DWORD, 0);
        put(base + QStringLiteral("\\Revisor"), "ExportEnabled", RegistryStore::REG_DWORD, 0);
        put(base + QStringLiteral("\\ResultList"), "ExportEnabled", RegistryStore::REG_DWORD, 0);
        put(result, "ExportEnabled", RegistryStore::REG_DWORD, flag(r.ExportEnabled));
        put(result, "ExportMode", RegistryStore::REG_DWORD, int(r.ExportMode));
        put(result, "StoreValidInfo", RegistryStore::REG_DWORD, flag(r.StoreValidInfo));
        put(result, "UseTabSeparation", RegistryStore::REG_DWORD, flag(r.UseTabSeparation));
        put(result, "SpreadSheetTitle", RegistryStore::REG_SZ, r.SpreadSheetTitle);
        put(result, "WorkSheetTitle", RegistryStore::REG_SZ, r.WorkSheetTitle);
        put(result, "FileTitle", RegistryStore::REG_SZ, r.FileTitle);
        put(result, "Path", RegistryStore::REG_SZ, r.Path);
        // With the three additions off, a repeated export uses the plain file title, so its output
        // has the same name as the kept one.
        for (const char *name : {"MeasurementIdentifier", "MeasurementTime", "SerialNumber"})
            put(result + QStringLiteral("\\FileNameAdditions"), name, RegistryStore::REG_DWORD, 0);
    }

    // Leaves the case in build/export-samples/report-<name>/.
    void keepSample(const QString &name) {
        // The folder name is "report-" followed by the case's name. WorkedExampleBlankSeparated
        // reads its settings back from that folder, so the two spellings have to stay in step.
        ExportSample sample(QStringLiteral("report-") + name);
        storeSettings();
        sample.WriteSettings(ctx.Registry().store());
        ExportSampleContext c;
        c.Measurement = ExportSampleRecord(engine.ExportMeasurementRecord);
        c.DeviceType = records.DeviceState.DeviceType;
        c.HardwareRevision = records.DeviceState.HardwareRevision.Value;
        c.DeviceSerialNumber = records.DeviceState.DeviceSerialNumber.Value;
        // Taken through the index operator, while the fixture sets the same field through Value.
        c.FirmwareVersion = records.DeviceState.FirmwareVersion[0];
        c.ProgramVersion = ProgramInfo::VersionNumber();
        c.Regional = ctx.Regional;
        c.SidecarPreset = engine.Sidecar.Preset;
        c.Clock = engine.Sidecar.Clock();
        sample.WriteContext(c);
        // The events come from the data file, which these cases do not have: they are kept beside.
        QJsonArray events;
        // Starts at 1 and includes the count itself, because slot 0 is the placeholder that
        // setEvents puts in front. Starting at 0 would add an event that the report doesn't have
        // and lose the last one.
        for (qint32 i = 1; i <= engine.Measurement.MeasurementEventCount; ++i) {
            const MeasurementEvent &e = engine.Measurement.MeasurementEvents[size_t(i)];
            events.append(QJsonObject{
                {QStringLiteral("EventType"), e.EventType},
                {QStringLiteral("EventTime"), QJsonObject{{QStringLiteral("Seconds"), e.EventTime.Seconds},
                                                          {QStringLiteral("Fraction"), int(e.EventTime.Fraction)}}},
                {QStringLiteral("EventValue"), e.EventValue}});
        }
        QFile json(sample.Dir() + QStringLiteral("/events.json"));
        if (json.open(QIODevice::WriteOnly))
            json.write(QJsonDocument(events).toJson());
        // Collects whatever the export folder holds at this moment, so a sidecar or a second
        // workbook comes along without being named. The log lies outside that folder and is added
        // separately, if the export wrote one.
        QStringList outputs;
        for (const QString &f : QDir(folder).entryList(QDir::Files))
            outputs << QDir(folder).filePath(f);
        if (QFile::exists(engine.ExportLogFileName))
            outputs << engine.ExportLogFileName;
        sample.CollectOutputs(outputs);
    }
};

// Compares the whole text report byte for byte with the stored one, then reads the kept
// settings.reg as a fresh registry. That second half shows that the sample describes the same
// export: same title, sidecar on, no file name additions and the other targets off.
TEST_F(ResultReportTest, WorkedExampleBlankSeparated) {
    engine.DataExportSettings.Result.StoreValidInfo = -1;
    ExportMeasurementResult(engine);
    keepSample(QStringLiteral("example-blank"));

    EXPECT_EQ(reportBytes(path), reportBytes(QStringLiteral(KERNO_TEST_DATA "/export/report-example-blank.txt")));
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".ValidInfo")));
    // Steps count units of work and not exports. The report is one and its sidecar another, so the
    // same export without StoreValidInfo ends at 1.
    EXPECT_EQ(engine.ExportStepsDone, 2.0f) << "the report and its sidecar";
    EXPECT_TRUE(view.calls.filter(QStringLiteral("message=")).isEmpty()) << view.calls.join(' ').toStdString();
    const QByteArray log = reportBytes(engine.ExportLogFileName);
    EXPECT_TRUE(log.endsWith(": Measurement result export done\r\n")) << log.toStdString();
    EXPECT_EQ(log.count('\n'), 1);
    // The two files are the report and its sidecar. A temporary file left behind by the writer
    // would make it three.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2) << "no temporary file stays";

    RegistryStore replay(ExportSample::Root() + QStringLiteral("/report-example-blank/settings.reg"));
    cRegistry replayRegistry(replay);
    DataExportSettings again;
    ResultListColumnMask mask{};
    ReadExportSettings(replayRegistry, QString(), again, mask);
    EXPECT_EQ(again.Result.FileTitle, QStringLiteral("Result.txt")) << "the sample's settings run the same report";
    EXPECT_EQ(again.Result.StoreValidInfo, -1);
    EXPECT_EQ(again.Result.FileNameAdditions.MeasurementTime, 0);
    EXPECT_EQ(again.NumberOfFiles, 0);
    EXPECT_EQ(again.Revisor.ExportEnabled, 0);
}

// With the desktop's own regional settings, as the program starts with them, the report holds the digits the C
// locale gives; the system's decimal mark stands only in the numbers of the system's format (the microphone's
// sensitivity, the levels and the event times), never in the firmware revision, the dates or the times of the
// DecimalSeparator setting.
TEST_F(ResultReportTest, WorkedExampleWithTheSystemsRegionalSettings) {
    // Replaces the fixed settings from SetUp. The expected text is then derived from the stored
    // report by changing just the decimal marks that follow the system, so the test holds on a
    // machine with a comma as well as on one with a point.
    ctx.Regional = RegionalSettings::System();
    ExportMeasurementResult(engine);
    const QString mark = ctx.Regional.DecimalSeparator;
    // Event lines contain dates such as 02.03.2021, whose points have to stay. The pattern
    // therefore matches a point only between a time of day and its tenth: 10:20:05.5 becomes
    // 10:20:05,5 and the date is left alone.
    const QRegularExpression eventTime(QStringLiteral("(\\d\\d:\\d\\d:\\d\\d)\\.(\\d)"));
    QStringList expected;
    for (QString line :
         QString::fromLatin1(reportBytes(QStringLiteral(KERNO_TEST_DATA "/export/report-example-blank.txt")))
             .split(QStringLiteral("\r\n"))) {
        // In these lines a point can only be a decimal mark, so each one is replaced. The line
        // with the spectrum's band names is not among them and is expected exactly as stored.
        if (line.startsWith(QLatin1String("Microphone sensitivity: ")) || line.endsWith(QLatin1String(" dB")) ||
            line.startsWith(QLatin1String("LAeq    : ")))
            line.replace(QLatin1Char('.'), mark);
        else if (line.startsWith(QLatin1String("Information: ")))
            line.replace(eventTime, QStringLiteral("\\1") + mark + QStringLiteral("\\2"));
        expected << line;
    }
    EXPECT_EQ(QString::fromLatin1(reportBytes(path)).toStdString(),
              expected.join(QStringLiteral("\r\n")).toStdString());
}

TEST_F(ResultReportTest, WorkedExampleTabSeparated) {
    engine.DataExportSettings.Result.UseTabSeparation = -1;
    QFile::remove(path + QStringLiteral(".ValidInfo"));
    // Creates an empty sidecar as an earlier export would have left it. StoreValidInfo is off in
    // this test, so the export has to remove the file, since it would no longer belong to the new
    // report.
    QFile stale(path + QStringLiteral(".ValidInfo"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    ExportMeasurementResult(engine);
    keepSample(QStringLiteral("example-tab"));

    EXPECT_EQ(reportBytes(path), reportBytes(QStringLiteral(KERNO_TEST_DATA "/export/report-example-tab.txt")));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".ValidInfo"))) << "an old sidecar goes without StoreValidInfo";
    EXPECT_EQ(engine.ExportStepsDone, 1.0f);
}

// A row of a saved workbook as the writer lays it out, from its first cell.
QByteArray reportRowOf(const QByteArray &book, const QByteArray &firstCell) {
    // Searches for the complete cell, tags included, so that a label which is merely part of a
    // longer text doesn't match. If no such cell exists the result is empty, and the comparison in
    // the test fails with the expected row printed.
    const qsizetype cell = book.indexOf("<Data ss:Type=\"String\">" + firstCell + "</Data>");
    if (cell < 0)
        return {};
    // Searches backwards from the cell to the start of its row, then forwards to the row's end.
    // The 7 is the length of "</Row>" with its newline, which keeps the end tag in the returned
    // text.
    const qsizetype start = book.lastIndexOf("<Row>", cell);
    const qsizetype end = book.indexOf("</Row>\n", cell);
    return book.mid(start, end + 7 - start);
}

// Follows a worksheet through both stages. The export fills the workbook and counts its step, but
// the file and the done line appear only with SaveOpenWorkbook, so a failed save can't leave a
// line that claims success.
TEST_F(ResultReportTest, WorkedExampleWorksheet) {
    useWorkbook();
    ExportMeasurementResult(engine);
    ASSERT_TRUE(engine.CurrentExcelExport);
    EXPECT_EQ(engine.CurrentExcelExport->XMLFileName, path) << "left open for the driver to save";
    EXPECT_TRUE(reportBytes(engine.ExportLogFileName).isEmpty()) << "its line waits for the save";
    EXPECT_EQ(engine.ExportStepsDone, 1.0f);
    // 0 means the save succeeded. Everything below reads the file, so the test stops here if it
    // failed.
    ASSERT_EQ(engine.SaveOpenWorkbook(), 0);
    keepSample(QStringLiteral("example-worksheet"));

    const QByteArray book = reportBytes(path);
    EXPECT_EQ(book, reportBytes(QStringLiteral(KERNO_TEST_DATA "/export/report-example.xml")));
    // Lines 8 and 16: "Microphone sensitivity;41.750;mV/Pa" and "Start time;2021-03-02T10:15:00.000".
    EXPECT_EQ(reportRowOf(book, "Microphone sensitivity"),
              QByteArray("<Row>\n<Cell>\n<Data ss:Type=\"String\">Microphone sensitivity</Data>\n</Cell>\n"
                         "<Cell>\n<Data ss:Type=\"Number\">41.750</Data>\n</Cell>\n"
                         "<Cell>\n<Data ss:Type=\"String\">mV/Pa</Data>\n</Cell>\n</Row>\n"));
    EXPECT_EQ(reportRowOf(book, "Start time"),
              QByteArray("<Row>\n<Cell>\n<Data ss:Type=\"String\">Start time</Data>\n</Cell>\n"
                         "<Cell ss:StyleID=\"s63\">\n<Data ss:Type=\"DateTime\">2021-03-02T10:15:00.000</Data>\n"
                         "</Cell>\n</Row>\n"));
    EXPECT_TRUE(book.contains("<Style ss:ID=\"s63\">\n<NumberFormat ss:Format=\"dd/mm/yyyy\\ hh:mm:ss.000\" />"));
    EXPECT_TRUE(reportBytes(engine.ExportLogFileName).endsWith(": Measurement result export done\r\n"));
}

// Report lines are split into cells at semicolons, as "Microphone sensitivity;41.750;mV/Pa" shows.
// Text typed by the user may contain semicolons too and has to stay in one cell, with one
// semicolon or with several.
TEST_F(ResultReportTest, WorksheetKeepsTheUsersSemicolonsAndSplitsTheEventTime) {
    useWorkbook();
    ctx.Regional.DecimalSeparator = QStringLiteral(",");
    StorageFileRecord &r = engine.ExportMeasurementRecord;
    r.Operator = QStringLiteral("Site team; shift B");
    r.Location = QStringLiteral("North;gate;east;corner");
    r.Description = QStringLiteral("a;b");
    r.AbsoluteStartTime = 0;
    // 753 seconds is a start relative to the device's own clock. The sheet holds it in days, and
    // 753 / 86400 is 0.008715277777777778.
    r.StartTime = 753;
    r.CorrectedStartTime.reset();
    ExportMeasurementResult(engine);
    ASSERT_EQ(engine.SaveOpenWorkbook(), 0);
    keepSample(QStringLiteral("worksheet-semicolons"));
    const QByteArray book = reportBytes(path);
    for (const QByteArray text : {"Site team; shift B", "North;gate;east;corner", "a;b"})
        EXPECT_TRUE(book.contains("<Data ss:Type=\"String\">" + text + "</Data>")) << text.constData();
    // A relative start in the elapsed-time style, as days, its marker a cell of its own.
    EXPECT_TRUE(book.contains("<Cell ss:StyleID=\"s64\">\n<Data ss:Type=\"Number\">0.008715277777777778</Data>\n"
                              "</Cell>\n<Cell>\n<Data ss:Type=\"String\">(not justified)</Data>"));
    // Numbers of the system's format with a comma reach the sheet with a point.
    EXPECT_TRUE(book.contains("<Data ss:Type=\"Number\">41.750</Data>"));
    EXPECT_TRUE(book.contains("<Data ss:Type=\"Number\">88.4</Data>"));
    // A relative event time has no ";" and stays one cell.
    EXPECT_TRUE(book.contains("<Data ss:Type=\"String\">Measurement time: 0d 00:05:05,5</Data>"));
}

// Checks the two event time formats directly, without an export. The cases centre on rounding:
// 1/256 steps become tenths, and a value that rounds up to a full second has to carry through
// seconds, minutes, hours and days.
TEST_F(ResultReportTest, EventTimeTexts) {
    struct Case {
        qint32 seconds;
        // An int and not a quint8, because a stream would print a quint8 as a character in the
        // failure message. It is converted when the DeviceTime is built.
        int fraction;
        const char *offset;   // FormatMeasurementTime without its label
        const char *absolute; // date and time of FormatAbsoluteMeasurementTime from 2021-03-02 10:15:00
    } cases[] = {
        {305, 128, "0d 00:05:05.5", "02.03.2021 10:20:05.5"},
        {10, 1, "0d 00:00:10.0", "02.03.2021 10:15:10.0"},
        {10, 64, "0d 00:00:10.3", "02.03.2021 10:15:10.3"}, // 0.25 s: halves away from zero
        {10, 243, "0d 00:00:10.9", "02.03.2021 10:15:10.9"},
        {10, 244, "0d 00:00:11.0", "02.03.2021 10:15:11.0"}, // the tenth carries into the second
        {10, 250, "0d 00:00:11.0", "02.03.2021 10:15:11.0"},
        {86399, 255, "1d 00:00:00.0", "03.03.2021 10:15:00.0"},
        {93600, 0, "1d 02:00:00.0", "03.03.2021 12:15:00.0"},
        {0, 0, "0d 00:00:00.0", "02.03.2021 10:15:00.0"},
    };
    const double start = engine.ExportMeasurementRecord.StartTime;
    for (const Case &c : cases) {
        const DeviceTime t{c.seconds, quint8(c.fraction)};
        EXPECT_EQ(FormatMeasurementTime(t, QStringLiteral(".")),
                  QStringLiteral("Measurement time: ") + QLatin1String(c.offset))
            << c.seconds << "/" << c.fraction;
        EXPECT_EQ(FormatAbsoluteMeasurementTime(start, t, QStringLiteral(".")),
                  QStringLiteral("Absolute time: ") + QLatin1String(c.absolute) +
                      QStringLiteral("; Measurement time: ") + QLatin1String(c.offset))
            << c.seconds << "/" << c.fraction;
    }
    EXPECT_EQ(FormatMeasurementTime({65, 128}, QStringLiteral(",")), QStringLiteral("Measurement time: 0d 00:01:05,5"));
}

// Each case changes the worked example; the report must hold the lines listed and no line that begins
// with one of the labels listed.
TEST_F(ResultReportTest, EdgeCases) {
    struct Case {
        const char *name;
        // Gets the record, its result values and the fixture itself. The fixture is there for
        // cases that also replace the events or the device state.
        std::function<void(StorageFileRecord &, MeasurementResultRecord &, ResultReportTest &)> change;
        QStringList present;
        QStringList absent;
    };
    const auto noEvents = [](ResultReportTest &t) { t.setEvents({}); };
    const Case cases[] = {
        {"no-result",
         [](StorageFileRecord &r, MeasurementResultRecord &, ResultReportTest &) {
             // Without the result flag the lines from "CRC-Check" down to the events disappear,
             // yet end and duration remain. They now come from the times of the data file, so the
             // duration is 3000 seconds, 50:00.000.
             r.StorageFileFlags &= ~StatusResult;
         },
         {"Start time: 02.03.2021 10:15:00.000", "End time: 02.03.2021 11:15:30.500", "Duration: 50:00.000"},
         {"CRC-Check", "Overflow", "LAFmax", "Spectrum", "Measurement info", "Information"}},
        {"no-result-no-data-times",
         [](StorageFileRecord &r, MeasurementResultRecord &, ResultReportTest &) {
             // With the data file's times invalid as well there is no source left for end and
             // duration, so both lines are left out instead of showing zero.
             r.StorageFileFlags &= ~StatusResult;
             r.DataEndTimeValid = 0;
             r.DataMeasurementTimeValid = 0;
         },
         {"Start time: 02.03.2021 10:15:00.000"},
         {"End time", "Duration", "CRC-Check"}},
        {"end-and-duration-from-the-result",
         [](StorageFileRecord &r, MeasurementResultRecord &v, ResultReportTest &) {
             // The end falls back on the result's own time: 10:15:00 plus 3599 seconds and 1/256
             // is 11:14:59.004. The duration follows the result too, although the data file's 3000
             // seconds are still marked valid.
             r.DataEndTimeValid = 0;
             v.Time = {3599, 1};
         },
         {"End time: 02.03.2021 11:14:59.004", "Duration: 59:59.004"},
         {}},
        {"duration-of-an-hour",
         [](StorageFileRecord &, MeasurementResultRecord &v, ResultReportTest &) {
             // The end stays at 11:15:30.500 because a valid data end time goes before the
             // result's. The duration comes from the result, and from 3600 seconds on it gains an
             // hours field. 255/256 is printed as .996.
             v.Time = {3600, 255};
         },
         {"End time: 02.03.2021 11:15:30.500", "Duration: 1:00:00.996"},
         {}},
        {"no-list-information",
         [](StorageFileRecord &r, MeasurementResultRecord &, ResultReportTest &) {
             // The start line belongs to the list information and goes with it, but the start
             // value is still used. 753 + 3630.5 seconds is 4383.5, printed as the elapsed time
             // 1:13:03.500.
             r.StorageFileFlags &= ~StatusListInfo;
             r.AbsoluteStartTime = 0;
             r.StartTime = 753;
         },
         {"End time: 1:13:03.500", "Information: Marker enabled: (Measurement time: 0d 00:05:05.5)"},
         {"Calibration", "Synchronistion", "Measurement file", "Start time"}},
        {"corrected-start-equal",
         [](StorageFileRecord &r, MeasurementResultRecord &, ResultReportTest &) {
             // A corrected start equal to the recorded one confirms it, so the line has neither
             // "(changed)" nor "(not justified)" even though the start is not marked absolute.
             r.AbsoluteStartTime = 0;
             r.CorrectedStartTime = double(r.StartTime);
         },
         {"Start time: 02.03.2021 10:15:00.000"},
         {}},
        {"corrected-start-changed",
         [](StorageFileRecord &r, MeasurementResultRecord &, ResultReportTest &) {
             // A corrected start that differs replaces the recorded one throughout. The end and
             // the event times are counted from 10:16:00, so the battery event at 2230 seconds
             // falls at 10:53:10.
             r.AbsoluteStartTime = 0;
             r.StartTime = 753;
             r.CorrectedStartTime = 670068900.0 + 60; // 2021-03-26 10:16:00 UTC
         },
         {"Start time: 26.03.2021 10:16:00.000 (changed)", "End time: 26.03.2021 11:16:30.500",
          "Information: Battery low: (Absolute time: 26.03.2021 10:53:10.0; Measurement time: 0d 00:37:10.0)"},
         {}},
        {"relative-start",
         [](StorageFileRecord &r, MeasurementResultRecord &, ResultReportTest &) {
             // Without a correction 753 stays an elapsed time. The end is then elapsed as well,
             // and event lines drop their absolute part because there is no date to add to.
             r.AbsoluteStartTime = 0;
             r.StartTime = 753;
         },
         {"Start time: 0:12:33.000 (not justified)", "End time: 1:13:03.500",
          "Information: Marker enabled: (Measurement time: 0d 00:05:05.5)"},
         {}},
        {"calendar-start-not-justified",
         [](StorageFileRecord &r, MeasurementResultRecord &, ResultReportTest &) {
             // The first value read as a calendar date: 6210 days of 86400 seconds after
             // 2000-01-01 is 2017-01-01. Event lines get absolute times again, though the start is
             // still marked as not justified.
             r.AbsoluteStartTime = 0;
             r.StartTime = 536544000;
         },
         {"Start time: 01.01.2017 00:00:00.000 (not justified)",
          "Information: Marker enabled: (Absolute time: 01.01.2017 00:05:05.5; Measurement time: 0d 00:05:05.5)"},
         {}},
        {"last-relative-start",
         [](StorageFileRecord &r, MeasurementResultRecord &, ResultReportTest &) {
             // One second below the limit, so it is still an elapsed time. It shows that the hours
             // are not folded into days: 536543999 seconds is 149039:59:59.
             r.AbsoluteStartTime = 0;
             r.StartTime = 536543999;
         },
         {"Start time: 149039:59:59.000 (not justified)"},
         {}},
        {"peak-time-below-a-second",
         [](StorageFileRecord &, MeasurementResultRecord &v, ResultReportTest &) { v.LCpeakAbove1 = 255; },
         {"LCpeak >135dB: 0:00 min:sec"},
         {}},
        {"numbered-labels",
         [](StorageFileRecord &r, MeasurementResultRecord &v, ResultReportTest &) {
             // Without the file information the thresholds and percentages are unknown, so the
             // labels are numbered by position. 256 * 75 is 75 seconds, printed as 1:15. The
             // values left at zero still get their lines because their bits are set.
             r.StorageFileFlags &= ~StatusFileInfo;
             v.PresentMask |= (7 << 10) | (7 << 13);
             v.LCpeakAbove2 = 256 * 75;
             v.LAFn3 = 3050;
         },
         {"LCpeak>(1): 0:02 min:sec", "LCpeak>(2): 1:15 min:sec", "LCpeak>(3): 0:00 min:sec", "LAFn(1): 48.7 dB",
          "LAFn(3): 30.5 dB"},
         {"LCpeak >", "LAF95", "LAF05"}},
        {"labels-from-file-information",
         [](StorageFileRecord &, MeasurementResultRecord &v, ResultReportTest &) {
             // The same bits with the file information present take their labels from the record:
             // 137 and 140 dB, and the percentages 50 and 5.
             v.PresentMask |= (7 << 10) | (7 << 13);
         },
         {"LCpeak >137dB: 0:00 min:sec", "LCpeak >140dB: 0:00 min:sec", "LAF50: 0.0 dB", "LAF05: 0.0 dB"},
         {}},
        {"connection-outside",
         [](StorageFileRecord &r, MeasurementResultRecord &, ResultReportTest &) {
             // A connection number beyond the known ones drops its line, and so does a sensitivity
             // of 0. The next case does the same with a negative number and keeps the sensitivity.
             r.MicrophoneConnection = 4;
             r.MicrophoneSensitivity = 0;
         },
         {},
         {"Microphone connection", "Microphone sensitivity"}},
        {"connection-negative",
         [](StorageFileRecord &r, MeasurementResultRecord &, ResultReportTest &) { r.MicrophoneConnection = -1; },
         {"Microphone sensitivity: 41.750 mV/Pa"},
         {"Microphone connection"}},
        {"connections",
         [](StorageFileRecord &r, MeasurementResultRecord &, ResultReportTest &) { r.MicrophoneConnection = 2; },
         {"Microphone connection: cable connection + weather protector"},
         {}},
        {"third-octave-spectrum",
         [](StorageFileRecord &r, MeasurementResultRecord &v, ResultReportTest &) {
             // Weighting 0 names the row "LZeq". In the worked example 1 gives "LAeq", and later
             // cases show 2 as "LCeq" and 3 as plain "Leq".
             v.SpectrumKind = 1;
             r.SpectrumWeighting = 0;
             // A rising series makes a shifted or missing band visible: band 1 holds 1010 and
             // prints 10.1, band 32 prints 13.2. Each value is padded to eight characters so that
             // it stands under its band name.
             for (size_t i = 0; i < 34; ++i)
                 v.ThirdOctaveLevels[i] = qint16(1000 + i * 10);
             // The first and last band break the series on purpose. They check a negative level,
             // -12.5, and a short one, 5.0, at both ends of the row.
             v.ThirdOctaveLevels[0] = -1250;
             v.ThirdOctaveLevels[33] = 500;
         },
         {"Spectrum: 10Hz    12.5Hz  16Hz    20Hz    25Hz    31.5Hz  40Hz    50Hz    63Hz    80Hz    100Hz   125Hz   "
          "160Hz   200Hz   250Hz   315Hz   400Hz   500Hz   630Hz   800Hz   1kHz    1.25kHz 1.6kHz  2kHz    2.5kHz  "
          "3.15kHz 4kHz    5kHz    6.3kHz  8kHz    10kHz   12.5kHz 16kHz   20kHz  ",
          "LZeq    : -12.5   10.1    10.2    10.3    10.4    10.5    10.6    10.7    10.8    10.9    11.0    11.1    "
          "11.2    11.3    11.4    11.5    11.6    11.7    11.8    11.9    12.0    12.1    12.2    12.3    12.4    "
          "12.5    12.6    12.7    12.8    12.9    13.0    13.1    13.2    5.0     "},
         {}},
        {"other-spectrum-mode",
         [](StorageFileRecord &r, MeasurementResultRecord &v, ResultReportTest &) {
             // A kind that is neither octave nor third-octave still prints both lines, but without
             // band names or values.
             v.SpectrumKind = 2;
             r.SpectrumWeighting = 3;
         },
         {"Spectrum: ", "Leq     :       "},
         {}},
        {"no-spectrum",
         [](StorageFileRecord &, MeasurementResultRecord &v, ResultReportTest &) { v.PresentMask &= ~(1 << 30); },
         {"LAF95: 48.7 dB", "Measurement info:"},
         {"Spectrum", "LAeq    "}},
        {"weighting-c",
         [](StorageFileRecord &r, MeasurementResultRecord &, ResultReportTest &) { r.SpectrumWeighting = 2; },
         {"LCeq    : 20.5    31.0    40.2    48.9    55.1    60.3    61.0    58.7    52.4    44.0    30.9    "},
         {}},
        {"events-relative",
         [](StorageFileRecord &r, MeasurementResultRecord &, ResultReportTest &t) {
             // A start of 0 is an elapsed time too. 93600 seconds is 26 hours, shown as 1d
             // 02:00:00. 93700 and 250/256 rounds up to 93701, shown as 1d 02:01:41.0.
             r.AbsoluteStartTime = 0;
             r.StartTime = 0;
             t.setEvents({reportEvent(0, 1, 93600, 0), reportEvent(0, 0, 93700, 250)});
         },
         {"Information: Pause enabled: (Measurement time: 1d 02:00:00.0)",
          "Information: Pause disabled: (Measurement time: 1d 02:01:41.0)"},
         {}},
        {"event-kinds",
         [](StorageFileRecord &, MeasurementResultRecord &, ResultReportTest &t) {
             // Runs through types and values the worked example lacks. For type 4 the value
             // selects the text, and 5 and 6 are reported as errors. (4, 7), (5, 1) and (-1, 1)
             // have no expected line; the case shows that the export gets past them without a
             // message.
             t.setEvents({reportEvent(1, 0, 1, 0), reportEvent(2, 0, 2, 0), reportEvent(3, 0, 3, 0),
                          reportEvent(4, 1, 4, 0), reportEvent(4, 2, 5, 0), reportEvent(4, 4, 6, 0),
                          reportEvent(4, 5, 7, 0), reportEvent(4, 6, 8, 0), reportEvent(4, 7, 9, 0),
                          reportEvent(5, 1, 10, 0), reportEvent(-1, 1, 11, 0)});
         },
         {"Information: Back erase: (Absolute time: 02.03.2021 10:15:01.0; Measurement time: 0d 00:00:01.0)",
          "Information: Measurement break: (Absolute time: 02.03.2021 10:15:02.0; Measurement time: 0d 00:00:02.0)",
          "Information: Marker disabled: (Absolute time: 02.03.2021 10:15:03.0; Measurement time: 0d 00:00:03.0)",
          "Information: Device USB powered: (Absolute time: 02.03.2021 10:15:04.0; Measurement time: 0d 00:00:04.0)",
          "Information: Device battery powered: (Absolute time: 02.03.2021 10:15:05.0; Measurement time: 0d "
          "00:00:05.0)",
          "Information: Battery empty: (Absolute time: 02.03.2021 10:15:06.0; Measurement time: 0d 00:00:06.0)",
          "Error: Internal voltage error 5: (Absolute time: 02.03.2021 10:15:07.0; Measurement time: 0d 00:00:07.0)",
          "Error: Internal voltage error 6: (Absolute time: 02.03.2021 10:15:08.0; Measurement time: 0d 00:00:08.0)"},
         {"Information: Marker enabled"}},
        {"recording-break",
         [](StorageFileRecord &, MeasurementResultRecord &v, ResultReportTest &t) {
             // With no events, the recording break alone opens the "Measurement info:" block. Flag
             // value 4 asks for it, while the next case shows that 3 doesn't. 100 seconds and
             // 26/256 after 10:15:00 is 10:16:40.1.
             t.setEvents({});
             v.RecordFlags = 4;
             v.RecordingBreakTime = {100, 26};
         },
         {"Measurement info:",
          "Information: Recording break: (Absolute time: 02.03.2021 10:16:40.1; Measurement time: 0d 00:01:40.1)"},
         {}},
        {"no-information-block",
         [noEvents](StorageFileRecord &, MeasurementResultRecord &v, ResultReportTest &t) {
             // Neither events nor a recording break nor a warning, so the heading is left out as
             // well instead of standing above nothing.
             noEvents(t);
             v.RecordFlags = 3;
         },
         {},
         {"Measurement info", "Information"}},
        {"preamplifier-warning",
         [noEvents](StorageFileRecord &r, MeasurementResultRecord &, ResultReportTest &t) {
             // The warning replaces the recorded serial numbers with "changed" and "unknown",
             // since they can't be relied on for another preamplifier. It also opens the
             // information block without there being an event.
             noEvents(t);
             r.PreamplifierWarning = 1;
         },
         {"Serial preamplifier: changed", "Serial microphone: unknown",
          "Measurement info:", "Warning: Wrong microphone preamplifier attached!"},
         {"Serial preamplifier: 150", "Information"}},
        {"firmware-of-the-device",
         [](StorageFileRecord &r, MeasurementResultRecord &, ResultReportTest &t) {
             // A measurement without a firmware word falls back on the connected device's version,
             // 205, printed as 2.05 with the zero kept. A preamplifier serial of 0 drops its line,
             // while the microphone's stays.
             r.FirmwareWord = 0;
             r.PreamplifierSerial = 0;
             t.records.DeviceState.FirmwareVersion.Value = {205, 0};
             t.records.DeviceState.DeviceType = 2145;
         },
         {"Firmware revision: 2.05", "Measurement device: ORMEL M214-KernoNMS, 2.1", "Serial microphone: 873"},
         {"Serial preamplifier"}},
        {"unknown-device",
         [](StorageFileRecord &r, MeasurementResultRecord &v, ResultReportTest &t) {
             // Also turns the result's status lines to their other wording. LAEWeighting changes
             // just the label, from "(1s)" to "(8h)"; the printed value remains 101.2.
             t.records.DeviceState.DeviceType = 2146;
             r.ResultCrcValid = 0;
             v.OverflowCode = 2;
             v.UnderrangeCode = 1;
             r.LAEWeighting = 1;
         },
         {"Measurement device: Unknown", "CRC-Check: error", "Overflow: yes", "Underrange: yes", "LAE (8h): 101.2 dB"},
         {}},
        {"every-level",
         [](StorageFileRecord &r, MeasurementResultRecord &v, ResultReportTest &) {
             // ResultCrcPresent at 0 removes the check line altogether, which is different from a
             // failed check that reads "error".
             r.ResultCrcPresent = 0;
             v.PresentMask |= (1 << 4) | (1 << 5) | (1 << 8) | (1 << 9) | (1 << 16) | (1 << 17) | (1 << 19) |
                              (1 << 20) | (1 << 21) | (1 << 22) | (1 << 24) | (1 << 25) | (1 << 26) | (1 << 27);
             // Rounding at the edges: -0.05 goes away from zero to -0.1, 99.99 gains a digit as
             // 100.0, and -0.01 becomes 0.0 without a minus sign.
             v.LAFmin = -5;
             v.LCFmax = 9999;
             v.LAIeq_LAeq = -1;
         },
         {"LAFmax: 88.4 dB", "LAFmin: -0.1 dB", "LCFmax: 100.0 dB", "LCFmin: 0.0 dB", "LASmax: 0.0 dB",
          "LASmin: 0.0 dB", "LAImax: 0.0 dB", "LCpeak: 0.0 dB", "LApeak: 0.0 dB", "LAeq: 65.2 dB", "LCeq: 0.0 dB",
          "LCeq-LAeq: 0.0 dB", "LAE (1s): 101.2 dB", "LAFTeq: 0.0 dB", "LAFTeq-LAeq: 0.0 dB", "LAIeq: 0.0 dB",
          "LAIeq-LAeq: 0.0 dB"},
         {"CRC-Check"}},
    };
    for (const Case &c : cases) {
        // Puts the worked example back before the next change. It has to come first, because the
        // change works on the records that SetUp replaces. The view's calls are cleared
        // separately, as SetUp leaves them alone.
        SetUp();
        view.calls.clear();
        c.change(engine.ExportMeasurementRecord, engine.ExportMeasurementRecord.ResultValues, *this);
        ExportMeasurementResult(engine);
        // Kept before the checks, so the sample of a failing case is there to look at.
        keepSample(QString::fromLatin1(c.name));
        const QStringList lines = reportLines();
        // Wanted lines have to match in full, trailing blanks included, while unwanted ones are
        // matched by how they begin. A case can thus forbid a label without knowing the value
        // behind it.
        for (const QString &want : c.present)
            EXPECT_TRUE(lines.contains(want)) << c.name << ": " << want.toStdString() << "\n"
                                              << lines.join('\n').toStdString();
        for (const QString &label : c.absent)
            for (const QString &l : lines)
                EXPECT_FALSE(l.startsWith(label)) << c.name << ": " << l.toStdString();
        EXPECT_TRUE(view.calls.filter(QStringLiteral("message=")).isEmpty()) << c.name;
    }
}

// The one place where the text lines are compared as a complete list, so it fixes their order and
// shows that nothing extra slips in. The mask's bit is set on purpose: without StatusResult it
// must not bring in a level.
TEST_F(ResultReportTest, WithoutAResultOnlyTheFirstLinesInTheirOrder) {
    engine.ExportMeasurementRecord.StorageFileFlags = StatusListInfo;
    engine.ExportMeasurementRecord.ResultValues.PresentMask = 1;
    engine.ExportMeasurementRecord.DataEndTimeValid = 0;
    ExportMeasurementResult(engine);
    EXPECT_EQ(
        reportLines(),
        QStringList({"Measurement device: ORMEL M214-KernoPlus, 2.1", "Serial number: 402", "Firmware revision: 2.31",
                     "Serial preamplifier: 150", "Serial microphone: 873", "Microphone sensitivity: 41.750 mV/Pa",
                     "Microphone connection: direct connection", "Operator: Site team",
                     "Measurement location: North gate", "Calibration: yes", "Synchronistion: disabled",
                     "Measurement file: File17", "Start time: 02.03.2021 10:15:00.000", "Duration: 50:00.000"}));
}

// Three failing exports in a row on the same engine. The step count is not reset between them, so
// it rises 1, 2, 3: a failed report counts one step, and no sidecar step is added even when the
// sidecar is asked for.
TEST_F(ResultReportTest, FailuresReportOnceAndLeaveThePreviousReport) {
    QFile previous(path);
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("previous report\r\n");
    previous.close();

    // The file cannot be written to the end: the previous report stays, nothing else happens.
    {
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        // Going over the file size limit raises SIGXFSZ, which by default ends the process. Once
        // it is ignored the write fails with an ordinary error, "File too large", which is what
        // the export has to report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Starts from the old limits and lowers just the soft one. The hard limit has to stay as
        // it was, or the process might not be allowed to raise the soft one again afterwards.
        rlimit small = old;
        small.rlim_cur = 600;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0) << errno;
        ExportMeasurementResult(engine);
        // The limit holds for the whole process, including files that gtest or later checks write,
        // so it is lifted straight after the export and before anything is examined.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    EXPECT_EQ(reportBytes(path), QByteArray("previous report\r\n"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("Result.txt")}) << "no temporary file";
    EXPECT_FALSE(QFile::exists(engine.ExportLogFileName));
    EXPECT_TRUE(ToldFailure(view.calls.filter(QStringLiteral("message=")),
                            QStringLiteral("Error during result export!"), path));
    EXPECT_TRUE(view.calls.filter(QStringLiteral("message=")).join(u'|').endsWith(QStringLiteral("File too large")))
        << view.calls.join(u'|').toStdString();
    EXPECT_EQ(engine.ExportStepsDone, 1.0f);
    EXPECT_TRUE(reportBytes(ctx.LogFolder + QStringLiteral("/M214_Kerno.log"))
                    .contains(": ExportMeasurementResult: 57: " + path.toUtf8() + ": File too large"));

    // A folder that does not exist.
    view.calls.clear();
    engine.DataExportSettings.Result.Path = folder + QStringLiteral("/missing");
    // Asked for here to show that a failed report doesn't leave a sidecar describing a file that
    // isn't there.
    engine.DataExportSettings.Result.StoreValidInfo = -1;
    ExportMeasurementResult(engine);
    EXPECT_TRUE(ToldFailure(view.calls, QStringLiteral("Error during result export!"),
                            folder + QStringLiteral("/missing/Result.txt")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/missing/Result.txt.ValidInfo")));
    EXPECT_EQ(engine.ExportStepsDone, 2.0f);

    // While the program shuts down: silent, the step still counted.
    view.calls.clear();
    // The path is still the missing folder. With this state the user gets no message and the
    // program log stays as it was, but the step is counted so that the progress can still reach
    // its end.
    ctx.ApplicationState = 1;
    const QByteArray logBefore = reportBytes(ctx.LogFolder + QStringLiteral("/M214_Kerno.log"));
    ExportMeasurementResult(engine);
    EXPECT_TRUE(view.calls.isEmpty());
    EXPECT_EQ(reportBytes(ctx.LogFolder + QStringLiteral("/M214_Kerno.log")), logBefore);
    EXPECT_EQ(engine.ExportStepsDone, 3.0f);
}

// The done line comes after the report. Its failure is reported under the log's own name, and the
// finished report is not taken back.
TEST_F(ResultReportTest, ExportLogThatCannotBeOpened) {
    engine.ExportLogFileName = folder + QStringLiteral("/missing/tmpMeasurement.log");
    ExportMeasurementResult(engine);
    EXPECT_TRUE(ToldFailure(view.calls.filter(QStringLiteral("message=")),
                            QStringLiteral("Error during result export!"), engine.ExportLogFileName));
    EXPECT_TRUE(reportBytes(path).startsWith("Measurement device: ")) << "the report itself was complete";
    EXPECT_EQ(engine.ExportStepsDone, 1.0f);
}

// The done line meets a full disk (a file size limit just above the export log): the log keeps every byte it
// had, no part of the line, and the export fails.
TEST_F(ResultReportTest, ExportLogLineOnAFullDisk) {
    constexpr qint64 Limit = 16384;
    {
        QFile earlier(engine.ExportLogFileName);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("01.01.2026 10:00:00: Export file 1 done\r\n");
    }
    // Leaves room for 10 bytes, fewer than the done line needs. The report is a separate file well
    // below 16384 bytes, so the limit hits nothing but the log.
    ASSERT_TRUE(PadFileTo(engine.ExportLogFileName, Limit - 10));
    const QByteArray log = reportBytes(engine.ExportLogFileName);
    EXPECT_EQ(RunWithFileSizeLimit(Limit,
                                   [this] {
                                       // The recorded messages are examined inside the callable,
                                       // and its return value carries the verdict out: 0 if the
                                       // failure was reported, 1 if not.
                                       ExportMeasurementResult(engine);
                                       return ToldFailure(view.calls.filter(QStringLiteral("message=")),
                                                          QStringLiteral("Error during result export!"),
                                                          engine.ExportLogFileName)
                                                  ? 0
                                                  : 1;
                                   }),
              0)
        << "the failed line was not reported";
    const QByteArray now = reportBytes(engine.ExportLogFileName);
    // Compared as a bool so that a failure prints the size and the last 60 bytes instead of two 16
    // KB arrays.
    EXPECT_TRUE(now == log) << now.size() << " bytes, ending in " << now.right(60).toStdString();
    EXPECT_TRUE(reportBytes(path).startsWith("Measurement device: ")) << "the report itself was complete";
}

// An unknown mode is not treated as a failure: the user gets no message and just the program log
// records it. The step is still counted once, and the requested sidecar is neither written nor
// counted.
TEST_F(ResultReportTest, AnotherExportModeWritesNothing) {
    engine.DataExportSettings.Result.ExportMode = 2;
    engine.DataExportSettings.Result.StoreValidInfo = -1;
    ExportMeasurementResult(engine);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(QFile::exists(engine.ExportLogFileName)) << "no done line";
    EXPECT_FALSE(engine.CurrentExcelExport);
    EXPECT_TRUE(view.calls.isEmpty());
    EXPECT_TRUE(reportBytes(ctx.LogFolder + QStringLiteral("/M214_Kerno.log")).contains("export mode 2"));
    EXPECT_EQ(engine.ExportStepsDone, 1.0f);
}

// Two ways a worksheet export can fail before its own sheet is written. Both have to name the file
// that caused it: first the other workbook that had to be saved, then the target itself.
TEST_F(ResultReportTest, WorkbookFailures) {
    useWorkbook();
    // An earlier writer's workbook that cannot be saved.
    engine.NewExcelExport();
    engine.CurrentExcelExport->XMLFileName = folder + QStringLiteral("/History.xml");
    // OpenExportFile returns 1 on success, unlike UseWorkbook and SaveOpenWorkbook, which return
    // 0.
    ASSERT_EQ(engine.CurrentExcelExport->OpenExportFile(), 1);
    engine.CurrentExcelExport->CreateWorkSheet();
    // The open workbook belongs to another file, so the export has to save it before it can start
    // its own. Making that save fail stops the report, and no Result.xml appears.
    engine.CurrentExcelExport->InjectSaveFailureAfter(0);
    ExportMeasurementResult(engine);
    EXPECT_TRUE(ToldFailure(view.calls.filter(QStringLiteral("message=")),
                            QStringLiteral("Error during result export! Can't write to export file."),
                            folder + QStringLiteral("/History.xml")));
    EXPECT_EQ(engine.ExportStepsDone, 1.0f);
    EXPECT_FALSE(QFile::exists(path));

    // A workbook at the target that does not load.
    view.calls.clear();
    // Replaces the workbook whose save was made to fail, so that the second half starts without an
    // open file and meets just the broken target.
    engine.NewExcelExport();
    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<Workbook><Worksheet>");
    broken.close();
    ExportMeasurementResult(engine);
    EXPECT_TRUE(ToldFailure(view.calls.filter(QStringLiteral("message=")),
                            QStringLiteral("Error during result export! Can't open export file."), path));
    // The unreadable file has to survive unchanged, as it may hold somebody's data. The pending
    // list has to stay empty too, or a later save would log a report that was never made.
    EXPECT_EQ(reportBytes(path), QByteArray("<Workbook><Worksheet>"));
    EXPECT_TRUE(engine.PendingWorkbookLogLines.isEmpty());
    EXPECT_EQ(engine.ExportStepsDone, 2.0f);
}

// What the history writer leaves open before the report: a workbook with a worksheet of its own.
void reportOpenHistoryWorkbook(DataExport &engine, const QString &file, qint16 storeValidInfo) {
    // Creates the workbook, fills one sheet and closes that sheet, but does not save the file. The
    // pending log line belongs to this state: the next save of the workbook writes it out. The
    // function returns void because ASSERT_EQ needs that.
    engine.NewExcelExport();
    ASSERT_EQ(engine.UseWorkbook(file), 0);
    cXMLExcelExport &book = *engine.CurrentExcelExport;
    book.StoreValidInfo = storeValidInfo;
    book.WorkSheetName = QStringLiteral("History");
    book.CreateWorkSheet();
    book.SetColumnStyle(1, book.AddStyle(QStringLiteral("sString"), QStringLiteral("String"), QString(), QString()));
    book.AddRow(QStringList{QStringLiteral("Time")});
    book.CloseWorkSheet();
    engine.PendingWorkbookLogLines << QStringLiteral(": Export file 1 done");
}

// When the open workbook is already the target file, the report becomes a second sheet in it. No
// save happens in between, and both done lines wait for the single save at the end, in the order
// the sheets were made.
TEST_F(ResultReportTest, FurtherWorksheetOfTheHistoryWorkbook) {
    useWorkbook();
    engine.DataExportSettings.Result.StoreValidInfo = -1;
    reportOpenHistoryWorkbook(engine, path, 0);
    ExportMeasurementResult(engine);
    EXPECT_TRUE(view.calls.filter(QStringLiteral("state1=7")).isEmpty()) << "nothing saved in between";
    ASSERT_EQ(engine.CurrentExcelExport->XMLFileName, path);
    // The history sheet was opened without a sidecar. One sheet asking for it is enough, because
    // the sidecar covers the whole file.
    EXPECT_EQ(engine.CurrentExcelExport->StoreValidInfo, -1) << "the report asks for the shared sidecar";
    ASSERT_EQ(engine.SaveOpenWorkbook(), 0);
    keepSample(QStringLiteral("shared-workbook"));

    const QByteArray book = reportBytes(path);
    EXPECT_EQ(book.count("<Worksheet "), 2);
    EXPECT_LT(book.indexOf("<Worksheet ss:Name=\"History\">"), book.indexOf("<Worksheet ss:Name=\"Result\">"));
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".ValidInfo")));
    EXPECT_EQ(engine.ExportStepsDone, 3.0f) << "the report, the save and the sidecar";
    const QByteArray log = reportBytes(engine.ExportLogFileName);
    EXPECT_EQ(log.count('\n'), 2);
    EXPECT_LT(log.indexOf(": Export file 1 done"), log.indexOf(": Measurement result export done"));
}

// When the open workbook is another file, it is saved first with its own sidecar and log line, and
// a new workbook is opened for the report. The history file's request for a sidecar must not carry
// over to the new one.
TEST_F(ResultReportTest, WorkbookOfItsOwnAfterTheHistoryWorkbookIsSaved) {
    useWorkbook();
    const QString history = folder + QStringLiteral("/History.xml");
    reportOpenHistoryWorkbook(engine, history, -1);
    view.calls.clear();
    ExportMeasurementResult(engine);
    // value(0) gives an empty string if there was no such call, so a missing save shows up as a
    // failed comparison and not as an access outside the list.
    EXPECT_EQ(view.calls.filter(QStringLiteral("state")).value(0), QStringLiteral("state1=7"));
    EXPECT_TRUE(reportBytes(history).contains("<Worksheet ss:Name=\"History\">"));
    EXPECT_TRUE(QFile::exists(history + QStringLiteral(".ValidInfo")));
    EXPECT_TRUE(reportBytes(engine.ExportLogFileName).endsWith(": Export file 1 done\r\n")) << "after its save";
    ASSERT_EQ(engine.CurrentExcelExport->XMLFileName, path);
    EXPECT_EQ(engine.CurrentExcelExport->StoreValidInfo, 0);
    // The report's own save is still to come here. In the shared workbook test the count is taken
    // after the save, so the same total is made up of different steps.
    EXPECT_EQ(engine.ExportStepsDone, 3.0f) << "the other save, its sidecar and the report";
    ASSERT_EQ(engine.SaveOpenWorkbook(), 0);
    keepSample(QStringLiteral("own-workbook"));
    EXPECT_EQ(reportBytes(path).count("<Worksheet "), 1);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".ValidInfo")));
    EXPECT_TRUE(reportBytes(engine.ExportLogFileName).endsWith(": Measurement result export done\r\n"));
}

} // namespace
