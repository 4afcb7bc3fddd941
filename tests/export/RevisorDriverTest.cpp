/*
 * Runs one complete measurement export through ExportDriver with the Revisor file and the result
 * text both switched on. A data file from the simulated meter is put into the temporary folder,
 * the driver is called tick by tick until it reports an end, and the test answers the settings
 * dialog between ticks. Afterwards the archive's entry names, the files beside it, the log and the
 * temporary folder are checked, and inputs and outputs go to an ExportSample. Folders, clock and
 * settings must be in place before the first tick.
 */
#include "export/DataExport.h"
#include "export/ExportDriver.h"
#include "export/ExportWriters.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/LocalFiles.h"
#include "meter-sim/SimDataFile.h"
#include "platform/Folders.h"
#include "setup/ChoiceTables.h"
#include "support/ExportSamples.h"
#include "support/RecordingExportView.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <zip.h>

namespace {

// The window with an export settings dialog that the test answers.
class RevisorDriverView : public RecordingExportView {
public:
    // Set once both objects exist, because the engine is constructed with the view. The dialog
    // call uses it unchecked, so it must be set before the driver runs.
    DataExport *engine = nullptr;
    // A non-zero first element marks the dialog as open; the tick loop of the test looks for it
    // and answers there, not inside this call.
    void ShowExportSettingsDialog(int) override { engine->ExportSettingsDialogState = {-1, 0}; }
};

// Names and sizes of a ZIP archive's entries, read back with libzip.
QStringList revisorDriverEntries(const QString &path) {
    QStringList out;
    int error = 0;
    // ZIP_CHECKCONS makes libzip refuse an inconsistent archive, so a damaged file gives an empty
    // list, which the test asserts against.
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!za)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) == 0)
            out << QString::fromUtf8(st.name);
    }
    zip_close(za);
    return out;
}

// The Revisor file beside the other writers' files, through the export driver and the program's writers,
// from a data file of the simulated meter.
TEST(RevisorThroughTheDriver, WithTheOtherWriters) {
    TempEnv env;
    AppContext ctx;
    LinkRecords records;
    ChoiceTables choices;
    RevisorDriverView view;
    DataExport engine{ctx, records, choices, view};
    ProgramExportWriters writers{engine};
    // The context is built anew at each call, so it sees the folders put into ctx further down,
    // after the driver was constructed.
    ExportDriver driver{engine, writers, [&ctx] { return LocalFileContext{ctx, 345, {}, 0, 2143, {}}; }};
    ctx.AppDataFolder = env.path();
    ctx.LogFolder = env.path();
    ctx.TempFolder = env.path() + QStringLiteral("/temp");
    Folders::MakePrivateFolder(ctx.TempFolder); // as the start makes it: of this user alone
    ctx.Regional = {QStringLiteral(","), QStringLiteral(";"), QStringLiteral("dd.MM.yyyy")};
    const QString exportFolder = env.path() + QStringLiteral("/export");
    QDir().mkpath(exportFolder);
    choices.Build();
    view.engine = &engine;
    engine.DefaultExportPath = [exportFolder] { return exportFolder; };
    engine.Sidecar.Clock = [] { return QDateTime(QDate(2026, 12, 14), QTime(11, 30, 5)); };
    records.DeviceState.DeviceType = 2143;
    records.DeviceState.DeviceSerialNumber.Value = 345;
    records.DeviceState.HardwareRevision.Value = QStringLiteral("214304C");
    engine.LoadExportSettings();
    // Replaces whatever was loaded with the defaults, so the fields set further down decide what
    // is exported.
    engine.DataExportSettings = DataExportSettings{};

    StorageFileRecord r;
    r.FileID = 1;
    r.MeasurementID = 17;
    r.StartTime = 750;
    r.StorageIntervals.fill(6);
    r.ThirdOctaveSpectrum = -1; // as the data file stores its spectra
    r.SpectrumWeighting = 1;
    r.StorageFileFlags = StatusListInfo | StatusFileInfo | StatusDataComplete;
    records.Storage.StorageFiles.push_back(r);
    const LocalFileContext lf{ctx, 345, {}, 0, 2143, {}};
    const QString dataFile = GetTmpMeasurementFileName(lf, records.Storage.StorageFiles, 1);
    {
        // The inner block ends the life of this QFile, which flushes and closes the data before
        // the driver reads it.
        QFile f(dataFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(SimDemoMeasurementData(false, 120, 3, true));
    }

    DataExportSettings &s = engine.DataExportSettings;
    s.Revisor.ExportEnabled = -1;
    s.Revisor.FileTitle = QStringLiteral("Measurement.kvd");
    // Puts the measurement's number before the title: with MeasurementID 17, Measurement.kvd is
    // expected as Measurement_17_Measurement.kvd.
    s.Revisor.FileNameAdditions.MeasurementIdentifier = -1;
    s.Revisor.StoreValidInfo = -1;
    s.Result.ExportEnabled = -1;
    s.Result.FileTitle = QStringLiteral("result.txt");

    ExportSample sample(QStringLiteral("revisor-through-the-driver"));
    sample.AddInputs({dataFile});
    int index = 1;
    bool autoExport = false;
    int result = 0;
    // Zero means that the export still goes on. The limit of 400 ticks turns an export without end
    // into a failed check of result instead of a hanging test.
    for (int tick = 0; tick < 400 && result == 0; ++tick) {
        result = driver.ExportMeasurement(index, autoExport);
        // Closes the dialog that the view opened with {-1, 0} and leaves the answer 1 for the next
        // tick.
        if (engine.ExportSettingsDialogState[0] != 0)
            engine.ExportSettingsDialogState = {0, 1};
    }
    ExportSampleContext context;
    context.Measurement = ExportSampleRecord(records.Storage.StorageFiles[1]);
    context.DeviceType = 2143;
    context.HardwareRevision = records.DeviceState.HardwareRevision.Value;
    context.DeviceSerialNumber = 345;
    context.Regional = ctx.Regional;
    context.Clock = engine.Sidecar.Clock();
    sample.WriteContext(context);
    const QString target = exportFolder + QStringLiteral("/Measurement_17_Measurement.kvd");
    const QString logFile = GetTmpMeasurementLogFileName(lf, records.Storage.StorageFiles, 1);
    sample.CollectOutputs(
        {target, target + QStringLiteral(".ValidInfo"), exportFolder + QStringLiteral("/result.txt"), logFile});

    EXPECT_EQ(result, 1);
    EXPECT_FALSE(view.calls.join(' ').contains(QStringLiteral("message="))) << view.calls.join(' ').toStdString();
    const QStringList entries = revisorDriverEntries(target);
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.first(), QStringLiteral("ORMEL_Repository_Index.xml"));
    EXPECT_TRUE(entries.contains(QStringLiteral("20261214_113005/ValueData_3_1.dat")))
        << entries.join(' ').toStdString();
    // The one stored third-octave spectrum is expected as three value files, 32, 33 and 34.
    for (const char *first : {"/ValueData_32_1.dat", "/ValueData_33_1.dat", "/ValueData_34_1.dat"})
        EXPECT_TRUE(entries.contains(QStringLiteral("20261214_113005") + QLatin1String(first))) << first;
    // Behind the index, entries must lie in the data folder, which is named after the clock set
    // above, 11:30:05.
    for (const QString &e : entries.mid(1))
        EXPECT_TRUE(e.startsWith(QStringLiteral("20261214_113005/"))) << e.toStdString();
    EXPECT_TRUE(QFile::exists(target + QStringLiteral(".ValidInfo")));
    EXPECT_TRUE(QFile::exists(exportFolder + QStringLiteral("/result.txt")));
    QFile log(logFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(": Export ORMEL-Revisor done"));
    EXPECT_TRUE(QDir(ctx.TempFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_FALSE(engine.RepositoryIndex);

    // Unpacked beside the file, as the analysis software would see it.
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(target).constData(), ZIP_RDONLY, &error);
    ASSERT_NE(za, nullptr);
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        zip_stat_index(za, zip_uint64_t(i), 0, &st);
        QByteArray bytes(qsizetype(st.size), '\0');
        if (zip_file_t *zf = zip_fopen_index(za, zip_uint64_t(i), 0)) {
            zip_fread(zf, bytes.data(), st.size);
            zip_fclose(zf);
        }
        // Entry names carry the data folder, so that folder has to be made before the file can be
        // opened.
        const QString path = sample.OutDir() + QStringLiteral("/unpacked/") + QString::fromUtf8(st.name);
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes);
    }
    zip_close(za);
}

} // namespace
