/*
 * Runs a DataExport engine without a driver or writers, against a temporary registry and folder
 * and a view that notes its calls. The tests set the engine's public fields or store registry
 * values, call its methods and compare the results, the noted calls or the files written. They
 * cover progress, log lines, number and date formats, the loading of stored settings, file name
 * parts and the interval lookups. The load test also saves its settings as an export sample and
 * reads them back through a second registry store.
 */
#include "core/Log.h"
#include "core/cRegistry.h"
#include "export/DataExport.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "platform/Ansi.h"
#include "records/ProgramInfo.h"
#include "setup/ChoiceTables.h"
#include "support/ExportSamples.h"
#include "support/RecordingExportView.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Members are built in the order they stand and destroyed in reverse. The engine takes the
// context, records, choices and view in its constructor, so it has to stay below them.
class DataExportTest : public ::testing::Test {
protected:
    TempEnv env;
    AppContext ctx;
    LinkRecords records;
    ChoiceTables choices;
    RecordingExportView view;
    DataExport engine{ctx, records, choices, view};

    void SetUp() override {
        ctx.AppDataFolder = env.path();
        ctx.LogFolder = env.path();
        ctx.Regional = {QStringLiteral(","), QStringLiteral(";"), QStringLiteral("dd.MM.yyyy")};
    }
    // The registry object is addressed through its fields: root, section, name and type are set
    // before SetValue(). LoadFillsSettingsTablesAndSample relies on the root key set here and sets
    // the other fields anew for its own write.
    void setText(const char *name, const char *value) {
        cRegistry &reg = ctx.Registry();
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = QString::fromLatin1(ExportSettingsKey);
        reg.ValueKey = QString::fromLatin1(name);
        reg.ValueType = RegistryStore::REG_SZ;
        reg.SetValue(QString::fromLatin1(value));
    }
};

TEST_F(DataExportTest, ProgressPercent) {
    struct Step {
        int stepCount;
        float done;
        float part;
        int percent; // 0: no call expected
    } steps[] = {
        {0, 0, 0, 1},       // at the start; a count of 0 is taken as 1
        {0, 0, 0, 0},       // the same percent again: the window is not called
        {4, 0, 0.5f, 13},   // 0.125 * 99 + 1 = 13.375
        {4, 1, 0, 26},      // 25.75
        {4, 1, 0.01f, 0},   // still 26
        {3, 1, 0.5f, 50},   // 50.5 to the even neighbour
        {3, 2, 0.5f, 84},   // 83.5 to the even neighbour
        {2, 2, 0, 100},
        {2, 5, 1, 0},       // past the end stays at 100
    };
    // The rows build on each other, as the engine remembers the last percent it showed. The value
    // is (done + part) / count * 99 + 1, rounded: for {4, 1, 0.01} that is 25.9975, which rounds
    // to the 26 already shown, so no call comes.
    for (const Step &s : steps) {
        view.calls.clear();
        engine.ExportStepCount = qint16(s.stepCount);
        engine.ExportStepsDone = s.done;
        engine.UpdateExportProgress(s.part);
        if (s.percent == 0)
            EXPECT_TRUE(view.calls.isEmpty()) << view.calls.join(' ').toStdString();
        else
            EXPECT_EQ(view.calls, QStringList{QStringLiteral("progress=%1").arg(s.percent)});
    }
    // The last row reports 5 + 1 steps of 2; the count is left as the row set it.
    EXPECT_EQ(engine.ExportStepCount, 2);
}

TEST_F(DataExportTest, ExportLogLines) {
    engine.ExportLogFileName = QDir(env.path()).filePath(QStringLiteral("tmpMeasurement_345_17_750.log"));
    engine.WriteExportLog(QStringLiteral(": Export file 1 done"));
    engine.WriteExportLog(QStringLiteral(": Mesure \u00e9\u20ac done"));
    QFile f(engine.ExportLogFileName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Each line ends in CR LF, so splitting at LF leaves the CR on the first two parts and an
    // empty third part.
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(": Export file 1 done\r"));
    // Just six characters of the time stamp are compared, because LogTime() is called again here
    // and the clock may have moved on since the line was written.
    EXPECT_TRUE(lines[0].startsWith(toAnsi(LogTime()).left(6)));
    // The euro sign U+20AC is the single byte 0x80 in Windows-1252, while U+00E9 keeps its Latin-1
    // value 0xE9.
    EXPECT_TRUE(lines[1].endsWith(": Mesure \xe9\x80 done\r")) << "Windows-1252";
    EXPECT_TRUE(lines[2].isEmpty());
}

TEST_F(DataExportTest, FormatValuesOverrideTheRegionalOnes) {
    RegionalSettings f = engine.ExportFormat();
    EXPECT_EQ(f.DecimalSeparator, QStringLiteral(","));
    EXPECT_EQ(f.ListSeparator, QStringLiteral(";"));
    EXPECT_EQ(f.ShortDateFormat, QStringLiteral("dd.MM.yyyy"));
    setText(DecimalSeparatorValue, ".");
    setText(ShortDateFormatValue, "yyyy/MM/dd");
    // Asked again, since f still holds the values of the first call. No list separator was stored,
    // so that one stays as SetUp gave it while the other two come from the registry.
    f = engine.ExportFormat();
    EXPECT_EQ(f.DecimalSeparator, QStringLiteral("."));
    EXPECT_EQ(f.ListSeparator, QStringLiteral(";"));
    EXPECT_EQ(f.ShortDateFormat, QStringLiteral("yyyy/MM/dd"));
}

TEST_F(DataExportTest, LoadFillsSettingsTablesAndSample) {
    // Values other than 0, so that the zeros expected after the load show that it resets both.
    engine.DataExportSettings.SelectedStorageChannels.fill(1);
    engine.ResultListColumnMask = {7, 7};
    setText("Version", "1.0.0");
    cRegistry &reg = ctx.Registry();
    reg.SectionKey = QString::fromLatin1(ExportSettingsKey) + QStringLiteral("\\File1");
    reg.ValueKey = QStringLiteral("ValueConfiguration");
    reg.ValueType = RegistryStore::REG_BINARY;
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    reg.SetValue(QByteArray("\x00\x03\x07\x22", 4));

    engine.LoadExportSettings();

    const DataExportSettings &s = engine.DataExportSettings;
    EXPECT_EQ(s.SelectedStorageChannels, (std::array<qint16, 31>{}));
    EXPECT_EQ(engine.ResultListColumnMask, (ResultListColumnMask{0, 0}));
    ASSERT_EQ(s.NumberOfFiles, 1);
    // History files count from 1, so the one file loaded is at index 1 and not 0.
    EXPECT_EQ(s.Files[1].Values[4].ValueId, 35);
    EXPECT_EQ(engine.ValueTables.FileValueNames[35], QStringLiteral("Overrange"));
    EXPECT_EQ(engine.ValueTables.BandCorrectionZ[33], 1128);

    // The case as a sample: the settings as used and the context.
    ExportSample sample(QStringLiteral("foundations_migrated_settings"));
    sample.WriteSettings(ctx.Registry().store());
    StorageFileRecord record;
    record.MeasurementID = 17;
    record.StartTime = 750;
    ExportSampleContext context;
    context.Measurement = ExportSampleRecord(record);
    context.DeviceType = 2144;
    context.DeviceSerialNumber = 345;
    context.ProgramVersion = ProgramInfo::VersionNumber();
    context.Regional = ctx.Regional;
    context.Clock = QDateTime(QDate(2016, 3, 4), QTime(10, 20, 30));
    sample.WriteContext(context);

    // A second store filled from the sample's file, with fresh settings objects below: the 35 can
    // reach them just by way of settings.reg.
    RegistryStore replay(sample.Dir() + QStringLiteral("/settings.reg"));
    cRegistry replayRegistry(replay);
    DataExportSettings again;
    ResultListColumnMask mask{};
    ReadExportSettings(replayRegistry, QString(), again, mask);
    EXPECT_EQ(again.Files[1].Values[4].ValueId, 35) << "the sample's settings load as the engine's did";

    QFile json(sample.Dir() + QStringLiteral("/context.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(json.readAll()).object();
    EXPECT_EQ(o[QStringLiteral("Measurement")].toObject()[QStringLiteral("MeasurementID")].toInt(), 17);
    EXPECT_EQ(o[QStringLiteral("Measurement")].toObject()[QStringLiteral("MeasurementStartTime")].toInt(), 750);
    EXPECT_EQ(o[QStringLiteral("Regional")].toObject()[QStringLiteral("DecimalSeparator")].toString(), QStringLiteral(","));
    EXPECT_EQ(o[QStringLiteral("Device")].toObject()[QStringLiteral("DeviceSerialNumber")].toInt(), 345);
    // A fixed text against the number that ProgramInfo::VersionNumber() put into the context: a
    // new program version has to change this line too.
    EXPECT_EQ(o[QStringLiteral("ProgramVersion")].toString(), QStringLiteral("1.4.4"));
    EXPECT_TRUE(QDir(sample.OutDir()).exists());
}

TEST_F(DataExportTest, FileNameAdditionsOfAnIndex) {
    records.DeviceState.DeviceSerialNumber.Value = 345;
    records.Storage.StorageFiles.resize(2);
    records.Storage.StorageFiles[1].MeasurementID = 17;
    // -1 switches a part on and 0 leaves it out. The two that are on give the serial number 345
    // and the measurement ID 17, each closed by an underscore.
    const FileNameAdditions additions{-1, 0, -1};
    EXPECT_EQ(engine.BuildFileNameAdditions(1, additions), QStringLiteral("345_Measurement_17_"));
    // With two entries the last index is 1, so 2 is the first one past the end.
    EXPECT_TRUE(engine.BuildFileNameAdditions(2, additions).isEmpty());
    EXPECT_TRUE(engine.BuildFileNameAdditions(-1, additions).isEmpty());
}

TEST_F(DataExportTest, IntervalCodesOutsideTheTablesGiveNoRow) {
    choices.Build();
    // Fatal, because the next line reads through the pointer.
    ASSERT_NE(engine.WeekInterval(21), nullptr);
    EXPECT_EQ(engine.WeekInterval(21)->Name, QStringLiteral("Result only"));
    // Code 6 is the one-second interval: 7 * 24 * 3600 = 604800 a week.
    EXPECT_EQ(engine.WeekInterval(6)->PerWeek, 604800);
    for (int code : {-1, 22, 255})
        EXPECT_EQ(engine.WeekInterval(code), nullptr) << code;
    ASSERT_NE(engine.StorageInterval(2, 12), nullptr);
    // The same code means different intervals in the two columns: 4 an hour is 15 minutes in
    // column 2, 6 an hour is 10 minutes in column 1.
    EXPECT_EQ(engine.StorageInterval(2, 12)->PerHour, 4);
    EXPECT_EQ(engine.StorageInterval(1, 12)->PerHour, 6);
    EXPECT_EQ(engine.StorageInterval(0, 6), nullptr) << "column 0 is unused";
    EXPECT_EQ(engine.StorageInterval(3, 6), nullptr);
    EXPECT_EQ(engine.StorageInterval(1, 16), nullptr);
    EXPECT_EQ(engine.GetLocaleDecimalSeparator(), QStringLiteral(","));
    EXPECT_EQ(engine.GetLocaleListSeparator(), QStringLiteral(";"));
}

} // namespace
