#include "core/cRegistry.h"
#include "export/DataExport.h"
#include "export/ResultReport.h"
#include "export/ResultReportLines.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "records/ProgramInfo.h"
#include "setup/ChoiceTables.h"
#include "support/ExportSamples.h"
#include "support/RecordingExportView.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

namespace {

QByteArray reportBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

qint32 reportSecondsOf(const QDateTime &t) {
    return qint32(QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC).secsTo(t));
}

MeasurementEvent reportEvent(qint16 type, qint16 value, qint32 seconds, quint8 fraction) {
    MeasurementEvent e;
    e.EventType = type;
    e.EventValue = value;
    e.EventTime = {seconds, fraction};
    return e;
}

// The worked example of the result report, as one export of measurement 17.
class ResultReportTest : public ::testing::Test {
protected:
    TempEnv env;
    AppContext ctx;
    LinkRecords records;
    ChoiceTables choices;
    RecordingExportView view;
    TestPrompts prompts;
    DataExport engine{ctx, records, choices, view};
    QString folder;
    QString path;

    void SetUp() override {
        ctx.AppDataFolder = env.path();
        ctx.LogFolder = env.path();
        ctx.prompts = &prompts;
        // The regional date differs from the registry's, so the text shows which one it took.
        ctx.Regional = {QStringLiteral("."), QStringLiteral(","), QStringLiteral("M/d/yyyy")};
        setText("ShortDateFormat", "dd.MM.yyyy");
        setText("DecimalSeparator", ".");
        engine.Sidecar.Clock = [] { return QDateTime(QDate(2021, 3, 3), QTime(8, 0)); };
        folder = QDir(env.path()).filePath(QStringLiteral("export"));
        QDir().mkpath(folder);

        ExportResultSettings &s = engine.DataExportSettings.Result;
        s.ExportEnabled = -1;
        s.ExportMode = 0;
        s.Path = folder;
        s.FileTitle = QStringLiteral("Result.txt");
        s.SpreadSheetTitle = QStringLiteral("Result.xml");
        s.WorkSheetTitle = QStringLiteral("Result");
        engine.ResultTargetName = s.FileTitle;
        path = folder + QStringLiteral("/Result.txt");
        engine.ExportMeasurementIndex = 1;
        engine.ExportLogFileName = QDir(env.path()).filePath(QStringLiteral("tmpMeasurement_402_17.log"));
        engine.ExportStepCount = 3;

        DeviceStateRecord &d = records.DeviceState;
        d.DeviceType = 2144;
        d.HardwareRevision.Store(QStringLiteral("2.1"));
        d.DeviceSerialNumber.Store(402);
        d.FirmwareVersion.Value = {231, 0};

        StorageFileRecord &r = engine.ExportMeasurementRecord;
        r.MeasurementID = 17;
        r.StartTime = reportSecondsOf(QDateTime(QDate(2021, 3, 2), QTime(10, 15), Qt::UTC));
        r.AbsoluteStartTime = -1;
        r.ConfigurationFlag2 = -1;
        r.HourSynchronisation = 0;
        r.StorageFileFlags = StatusListInfo | StatusFileInfo | StatusResult;
        r.FirmwareWord = (2 << 16) | (31 << 8);
        r.PreamplifierSerial = 150;
        r.MicrophoneSerial = 873;
        r.MicrophoneSensitivity = 41.75f;
        r.MicrophoneConnection = 0;
        r.Operator = QStringLiteral("Site team");
        r.Location = QStringLiteral("North gate");
        r.DataEndTime = {3630, 128};
        r.DataEndTimeValid = -1;
        r.DataMeasurementTime = {3000, 0};
        r.DataMeasurementTimeValid = -1;
        r.ResultCrcPresent = -1;
        r.ResultCrcValid = -1;
        r.PeakThreshold = {135, 137, 140};
        r.LAFnPercent = {95, 50, 5};
        r.SpectrumWeighting = 1;
        MeasurementResultRecord &v = r.ResultValues;
        v.Time = {3630, 128};
        v.LAFmax = 8843;
        v.LAeq = 6521;
        v.LAE = 10117;
        v.LCpeakAbove1 = 537;
        v.LAFn1 = 4866;
        v.SpectrumKind = 17;
        v.OctaveLevels = {2050, 3100, 4020, 4890, 5510, 6030, 6100, 5870, 5240, 4400, 3090};
        v.PresentMask = 1 | (1 << 2) | (1 << 6) | (1 << 7) | (1 << 10) | (1 << 13) | (1 << 30);

        setEvents({reportEvent(3, 1, 305, 128), reportEvent(4, 3, 2230, 0)});
    }

    void setText(const char *name, const char *value) {
        cRegistry &reg = ctx.Registry();
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = QString::fromLatin1(ExportSettingsKey);
        reg.ValueKey = QString::fromLatin1(name);
        reg.ValueType = RegistryStore::REG_SZ;
        reg.SetValue(QString::fromLatin1(value));
    }
    void setEvents(const std::vector<MeasurementEvent> &events) {
        engine.Measurement.MeasurementEvents.assign(1, MeasurementEvent{});
        engine.Measurement.MeasurementEvents.insert(engine.Measurement.MeasurementEvents.end(), events.begin(),
                                                    events.end());
        engine.Measurement.MeasurementEventCount = qint32(events.size());
    }
    void useWorkbook() {
        ExportResultSettings &s = engine.DataExportSettings.Result;
        s.ExportMode = 1;
        engine.ResultTargetName = s.SpreadSheetTitle;
        path = folder + QStringLiteral("/Result.xml");
    }

    // The report's lines; every line must end in CR LF.
    QStringList reportLines() {
        const QByteArray bytes = reportBytes(path);
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
        lines.removeLast();
        for (const QString &l : lines)
            EXPECT_FALSE(l.contains(QLatin1Char('\n')) || l.contains(QLatin1Char('\r'))) << l.toStdString();
        return lines;
    }

    // Leaves the case in build/export-samples/report-<name>/.
    void keepSample(const QString &name) {
        ExportSample sample(QStringLiteral("report-") + name);
        sample.WriteSettings(ctx.Registry().store());
        ExportSampleContext c;
        c.Measurement = ExportSampleRecord(engine.ExportMeasurementRecord);
        c.DeviceType = records.DeviceState.DeviceType;
        c.HardwareRevision = records.DeviceState.HardwareRevision.Value;
        c.DeviceSerialNumber = records.DeviceState.DeviceSerialNumber.Value;
        c.FirmwareVersion = records.DeviceState.FirmwareVersion[0];
        c.ProgramVersion = ProgramInfo::VersionNumber();
        c.Regional = ctx.Regional;
        c.SidecarPreset = engine.Sidecar.Preset;
        c.Clock = engine.Sidecar.Clock();
        sample.WriteContext(c);
        QStringList outputs;
        for (const QString &f : QDir(folder).entryList(QDir::Files))
            outputs << QDir(folder).filePath(f);
        if (QFile::exists(engine.ExportLogFileName))
            outputs << engine.ExportLogFileName;
        sample.CollectOutputs(outputs);
    }
};

TEST_F(ResultReportTest, WorkedExampleBlankSeparated) {
    engine.DataExportSettings.Result.StoreValidInfo = -1;
    ExportMeasurementResult(engine);
    keepSample(QStringLiteral("example-blank"));

    EXPECT_EQ(reportBytes(path), reportBytes(QStringLiteral(KERNO_TEST_DATA "/export/report-example-blank.txt")));
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".ValidInfo")));
    EXPECT_EQ(engine.ExportStepsDone, 2.0f) << "the report and its sidecar";
    EXPECT_TRUE(view.calls.filter(QStringLiteral("message=")).isEmpty()) << view.calls.join(' ').toStdString();
    const QByteArray log = reportBytes(engine.ExportLogFileName);
    EXPECT_TRUE(log.endsWith(": Measurement result export done\r\n")) << log.toStdString();
    EXPECT_EQ(log.count('\n'), 1);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2) << "no temporary file stays";
}

TEST_F(ResultReportTest, WorkedExampleTabSeparated) {
    engine.DataExportSettings.Result.UseTabSeparation = -1;
    QFile::remove(path + QStringLiteral(".ValidInfo"));
    QFile stale(path + QStringLiteral(".ValidInfo"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    ExportMeasurementResult(engine);
    keepSample(QStringLiteral("example-tab"));

    EXPECT_EQ(reportBytes(path), reportBytes(QStringLiteral(KERNO_TEST_DATA "/export/report-example-tab.txt")));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".ValidInfo"))) << "an old sidecar goes without StoreValidInfo";
    EXPECT_EQ(engine.ExportStepsDone, 1.0f);
}

} // namespace
