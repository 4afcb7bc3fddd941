/*
 * Checks what the Revisor export leaves on disk, from the packed archive and its XML index to the
 * log, the sidecar, the progress count and the work folder. The fixture holds an engine with a
 * fixed clock and a known three-second measurement; a test changes part of it, starts the export
 * and compares the archive read back through libzip and pugixml. Failure tests inject a packing
 * error, swap or open up folders, or use a measurement that cannot be exported. The packer is also
 * tested alone on files made by hand, and the last test covers the decimal comma conversion.
 */
#include "export/ToldFailure.h"
#include "export/RevisorExport.h"
#include "core/Log.h"
#include "export/DataExport.h"
#include "export/RevisorArchive.h"
#include "export/RevisorSampleData.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "platform/Folders.h"
#include "records/ProgramInfo.h"
#include "setup/ChoiceTables.h"
#include "support/ExportSamples.h"
#include "support/RecordingExportView.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

using ArchiveEntries = std::vector<std::pair<QString, QByteArray>>;

// Every entry of a ZIP archive in its order, read back with libzip.
ArchiveEntries readRevisorArchive(const QString &path) {
    ArchiveEntries out;
    int error = 0;
    // The consistency check makes a damaged archive fail to open; the empty list returned then
    // shows up in the callers' checks of the entries.
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!za)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0)
            continue;
        QByteArray bytes(qsizetype(st.size), '\0');
        zip_file_t *f = zip_fopen_index(za, zip_uint64_t(i), 0);
        if (f) {
            // A short read, or the -1 of a failed one, differs from the size. The marker text then
            // stands out in a comparison, where a half-filled buffer could look like data.
            if (zip_fread(f, bytes.data(), st.size) != zip_int64_t(st.size))
                bytes = "<unreadable>";
            zip_fclose(f);
        }
        out.emplace_back(QString::fromUtf8(st.name), bytes);
    }
    zip_close(za);
    return out;
}

QStringList entryNames(const ArchiveEntries &entries) {
    QStringList names;
    for (const auto &e : entries)
        names << e.first;
    return names;
}

// Returns a marker text instead of an empty array, since an empty value file is a valid entry and
// must be told apart from an absent one. The marker is not well-formed XML either, so run() skips
// the index when the archive has none.
QByteArray entryBytes(const ArchiveEntries &entries, const QString &name) {
    for (const auto &e : entries)
        if (e.first == name)
            return e.second;
    return "<missing>";
}

// Gives the four bytes of the float as they lie in memory, so value files are compared bit for bit
// and not within a tolerance.
QByteArray revisorFloat(float level) {
    return QByteArray(reinterpret_cast<const char *>(&level), 4);
}

// What one export left: the archive's entries, the index's Measurement and each File, Result and Event
// element as "attr=value ..." lines.
struct RevisorOutcome {
    QString target;
    ArchiveEntries entries;
    // Keyed by attribute name, so the order of the Measurement attributes is not compared. The
    // lists below keep both the order of the elements and the order of their attributes.
    std::map<QString, QString> measurement;
    QStringList files, results, events;
};

// Members are public because a test body belongs to a class derived from this one, and C++ would
// not let it reach protected members through the plain RevisorExportTest & that the table's
// functions take. The measurement is put straight into the engine's record and data, so no meter
// or data file is involved.
class RevisorExportTest : public ::testing::Test {
public: // the cases of a table change the fixture
    TempEnv env;
    AppContext ctx;
    LinkRecords records;
    ChoiceTables choices;
    RecordingExportView view;
    TestPrompts prompts;
    // The engine takes references to the four members named here, so they must be declared, and
    // thus constructed, before it. env stands first of all and so outlives the objects that work
    // in its folder.
    DataExport engine{ctx, records, choices, view};
    RevisorArchive archive;
    QString outFolder;
    // The 250 ms must not show up in the results: the data folder is named 20261214_100000, and a
    // start counted back from this time ends in .000.
    const QDateTime clock{QDate(2026, 12, 14), QTime(10, 0, 0, 250)};

    void SetUp() override {
        choices.Build();
        ctx.prompts = &prompts;
        ctx.AppDataFolder = env.path();
        ctx.LogFolder = env.path();
        ctx.TempFolder = env.path() + QStringLiteral("/temp");
        Folders::MakePrivateFolder(ctx.TempFolder); // as the start makes it: of this user alone
        ctx.Regional = {QStringLiteral(","), QStringLiteral(";"), QStringLiteral("dd.MM.yyyy")};
        engine.ValueTables.Fill();
        engine.Sidecar.Clock = [this] { return clock; };
        engine.Sidecar.Preset = QStringLiteral("preset");
        outFolder = env.path() + QStringLiteral("/export");
        QDir().mkpath(outFolder);
        engine.DataExportSettings.Revisor.Path = outFolder;
        // The export is called without the driver here, so the target name, the log name, the
        // measurement's index and the step count are set by hand.
        engine.RevisorTargetName = QStringLiteral("File_17.kvd");
        engine.ExportLogFileName = env.path() + QStringLiteral("/tmpMeasurement_17.log");
        engine.ExportMeasurementIndex = 1;
        // Of the two planned steps a complete export adds both to ExportStepsDone, while a failed
        // one adds a single step. The first step alone brings the progress bar to 50.
        engine.ExportStepCount = 2;
        records.DeviceState.DeviceSerialNumber.Value = 345;
        records.DeviceState.HardwareRevision.Value = QStringLiteral("214104D");
        records.DeviceState.FirmwareVersion.Value = {144, 0};
        standardMeasurement();
    }

    // A third-octave measurement in A weighting, started at an absolute time: LAF every 125 ms, LAeq and
    // the spectrum every second over three records, a marker, and LAeq with the spectrum in the result.
    void standardMeasurement() {
        StorageFileRecord &r = engine.ExportMeasurementRecord;
        r.MeasurementID = 17;
        // Counted in seconds from 2000-01-01 00:00:00: 500000000 s are 5787 days and 3200 s, which
        // gives the expected start of 2015-11-05 00:53:20.
        r.StartTime = 500000000;
        r.AbsoluteStartTime = 1;
        r.StorageFileFlags = StatusListInfo | StatusResult;
        r.StorageIntervalColumn = 1;
        // The index is the value source (1 comes out as LAF, 6 as LAeq, 30 as the spectrum) and
        // the value is an interval code: 3 appears as 0.125 s, 6 as 1 s and 7 as 5 s, while 1
        // stands for "Automatic".
        r.StorageIntervals[1] = 3;
        r.StorageIntervals[6] = 6;
        r.StorageIntervals[30] = 6;
        r.SmallestIntervalCode = 3;
        r.ThirdOctaveSpectrum = -1;
        r.SpectrumWeighting = 1;
        // Expected in the index as firmware "1.45": the 1 from bit 16 upwards and the 45 from the
        // byte below it. The 3 in the low byte does not appear.
        r.FirmwareWord = (1 << 16) | (45 << 8) | 3;
        // These numbers become part of result names: the first threshold gives "LCpeak>135dB" and
        // the third percentage gives "LAF95".
        r.PeakThreshold = {135, 137, 140};
        r.LAFnPercent = {1, 10, 95};
        r.Operator = QStringLiteral("M\u00fcller");
        r.Location = QStringLiteral("Hall 2");
        r.Description = QStringLiteral("Press line");
        // Bit 6 announces the LAeq result and bit 30 the result spectrum. Bit 0 brings no Result
        // element of its own, as the test with the spectrum alone shows.
        r.ResultValues.PresentMask = qint32((1u << 0) | (1u << 6) | (1u << 30));
        r.ResultValues.Time = {3, 0};
        // Levels are held in hundredths of a decibel, so 8523 is written as 85.23. Times are pairs
        // of seconds and 1/256 s.
        r.ResultValues.LAeq = 8523;
        r.ResultValues.ThirdOctaveLevels.fill(6000);
        r.DataEndTime = {3, 0};
        r.DataEndTimeValid = -1;
        r.DataMeasurementTime = {3, 0};
        r.DataMeasurementTimeValid = -1;

        MeasurementData &d = engine.Measurement;
        // Sources 32 to 34 bring the three trace files. Overrange and Underrange are expected in
        // the archive too, although no event of theirs is set up here.
        for (int s : {1, 6, 30, 32, 33, 34})
            d.ValueSourcePresent[size_t(s)] = -1;
        for (int g = 0; g < 3; ++g) {
            DataRecordEntry &e = d.DataRecords.Ref(size_t(g));
            // The clock runs at 256 ticks a second, so the three records stand at 1, 2 and 3 s.
            // The mask has one bit for each source that the record carries, here 1, 6 and 30.
            e.ClockTicks = (g + 1) * 256;
            e.RecordTicks = (g + 1) * 256;
            e.ChannelMask = (1u << 1) | (1u << 6) | (1u << 30);
            // The record number in the last digit makes a swapped or repeated record visible: LAF
            // must read 80.00, 80.01 and 80.02 dB in this order.
            d.ChannelSamples[1].Ref(size_t(g)) = {qint16(8000 + g), 0};
            d.ChannelSamples[6].Ref(size_t(g)) = {qint16(8500 + g), 0};
            d.SpectrumSamples.Ref(size_t(g)).Bands.fill(qint16(5000 + g));
        }
        // Switched on at 1 + 128/256 = 1.5 s and off at 2 s. Added to the start this gives the
        // events at 00:53:21.500 and 00:53:22.000; in the trace file the pair is 80 01 00 00 and
        // 00 02 00 00, four bytes for each time.
        d.MeasurementEvents.push_back({3, {1, 128}, 1, {}});
        d.MeasurementEvents.push_back({3, {2, 0}, 0, {}});
        d.MeasurementEventCount = 2;
        d.MeasurementEventsRead = true;
    }

    // Runs the export; the case's inputs, the .kvd and its unpacked entries go to revisor-<case>/.
    RevisorOutcome run(const QString &caseName) {
        ExportSample sample(QStringLiteral("revisor-") + caseName);
        ExportSampleContext context;
        context.Measurement = ExportSampleRecord(engine.ExportMeasurementRecord);
        context.HardwareRevision = records.DeviceState.HardwareRevision.Value;
        context.DeviceSerialNumber = records.DeviceState.DeviceSerialNumber.Value;
        context.FirmwareVersion = records.DeviceState.FirmwareVersion[0];
        context.ProgramVersion = ProgramInfo::VersionNumber();
        context.Regional = ctx.Regional;
        context.SidecarPreset = engine.Sidecar.Preset;
        context.Clock = clock;
        // Context and inputs are written before the export starts, so they exist for a failing
        // case as well and show the state that the export was given.
        sample.WriteContext(context);
        WriteRevisorSampleInputs(sample, engine.ExportMeasurementRecord, engine.Measurement);

        ExportMeasurementDataToRevisor(engine, archive);

        RevisorOutcome out;
        // The engine is asked for the path instead of joining it here, because an empty
        // Revisor.Path leads to the default export folder.
        out.target = engine.ExportTargetPath(engine.DataExportSettings.Revisor.Path, engine.RevisorTargetName);
        out.entries = readRevisorArchive(out.target);
        sample.CollectOutputs({out.target, out.target + QStringLiteral(".ValidInfo"), engine.ExportLogFileName});
        for (const auto &[name, bytes] : out.entries) {
            const QString path = sample.OutDir() + QStringLiteral("/unpacked/") + name;
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
        }
        const QByteArray xml = entryBytes(out.entries, QStringLiteral("ORMEL_Repository_Index.xml"));
        pugi::xml_document doc;
        // When the target is no readable archive, as after a failed packing, there is nothing to
        // parse. The map and the lists then stay empty, and a check that uses at() throws and so
        // fails its test.
        if (doc.load_buffer(xml.constData(), size_t(xml.size()))) {
            const pugi::xml_node m = doc.child("Repository").child("Measurement");
            for (pugi::xml_attribute a : m.attributes())
                out.measurement[QString::fromUtf8(a.name())] = QString::fromUtf8(a.value());
            for (pugi::xml_node n : m.children()) {
                QStringList attrs;
                for (pugi::xml_attribute a : n.attributes())
                    attrs << QString::fromUtf8(a.name()) + QLatin1Char('=') + QString::fromUtf8(a.value());
                // An element that is neither File nor Result goes to events, so an unexpected kind
                // of element would show up there.
                QStringList &list = QLatin1String(n.name()) == QLatin1String("File")     ? out.files
                                    : QLatin1String(n.name()) == QLatin1String("Result") ? out.results
                                                                                         : out.events;
                list << attrs.join(QLatin1Char(' '));
            }
        }
        return out;
    }

    // Gives an empty string when no log can be opened, so the text before and after a call can be
    // compared even if nothing has been logged.
    QString logText() const {
        QFile f(ctx.LogFolder + QLatin1Char('/') + ctx.LogFileName);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    // The marker text keeps a missing file apart from an empty one, which would give the same
    // empty array.
    static QByteArray fileBytes(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

TEST_F(RevisorExportTest, ArchiveOfAThirdOctaveMeasurement) {
    engine.DataExportSettings.Revisor.StoreValidInfo = -1;
    const RevisorOutcome out = run(QStringLiteral("third-octave"));
    const QString ts = QStringLiteral("20261214_100000");
    // The archive lists the data files by name as text: "32" to "37" come before "3_" because '2'
    // sorts before '_'. The File elements of the index, checked further down, follow the numbers
    // instead: 3, 8, 32 to 37, and the result spectrum last.
    EXPECT_EQ(entryNames(out.entries),
              (QStringList{"ORMEL_Repository_Index.xml", ts + "/ValueData_32_1.dat", ts + "/ValueData_33_1.dat",
                           ts + "/ValueData_34_1.dat", ts + "/ValueData_35_1.dat", ts + "/ValueData_36_1.dat",
                           ts + "/ValueData_37_1.dat", ts + "/ValueData_3_1.dat", ts + "/ValueData_8_1.dat",
                           ts + "/ValueResult_33.dat"}));
    EXPECT_EQ(entryBytes(out.entries, ts + "/ValueData_3_1.dat"),
              revisorFloat(80.0f) + revisorFloat(80.01f) + revisorFloat(80.02f));
    // The marker from 1.5 s to 2 s: fraction first, then the seconds.
    EXPECT_EQ(entryBytes(out.entries, ts + "/ValueData_37_1.dat"), QByteArray::fromHex("8001000000020000"));
    // The stored A weighting as stored; Z converted with the tables' difference at band 0 (10 Hz).
    const QByteArray a = entryBytes(out.entries, ts + "/ValueData_33_1.dat");
    // Three records of 34 bands with 4 bytes each make 408 bytes. The record is the outer order,
    // so the first four bytes are band 0 of the first record.
    ASSERT_EQ(a.size(), 3 * 34 * 4);
    EXPECT_EQ(a.left(4), revisorFloat(50.0f));
    // The stored 50.00 dB plus 6.91 and 62.87 dB give 119.78 dB for the first band of the Z
    // spectrum.
    EXPECT_EQ(entryBytes(out.entries, ts + "/ValueData_32_1.dat").left(4),
              revisorFloat(float((5000 + 691 + 6287) / 100.0)));
    EXPECT_EQ(entryBytes(out.entries, ts + "/ValueResult_33.dat"), revisorFloat(60.0f).repeated(34));

    // Size adds up the level and spectrum data: 24 bytes for the two level files, 1224 for the
    // three spectra and 136 for the result spectrum, 1384 in all. The 8 bytes of the marker trace
    // are not part of it.
    const std::map<QString, QString> expected{
        {"Name", "File_17.kvd"},
        {"Directory", ts},
        {"Size", QString::number(3 * 4 * 2 + 3 * 3 * 34 * 4 + 34 * 4)},
        {"AnalyzerSoftware", "Fieldbench"},
        {"AnalyzerSoftwareVersion", ProgramInfo::VersionNumber() + "  "},
        {"AnalyzerSoftwareManufacturer", "ORMEL Feldtronik GmbH"},
        {"AnalyzerHardware", "Kerno"},
        {"AnalyzerHardwareVersion", "214104D"},
        {"AnalyzerHardwareFirmware", "1.45"},
        {"AnalyzerHardwareSerialNumber", "345"},
        {"AnalyzerHardwareManufacturer", "ORMEL Feldtronik GmbH"},
        {"AnalyzerMeasurementFile", "17"},
        {"Start", "2015-11-05 00:53:20.000"},
        {"End", "2015-11-05 00:53:23.000"},
        {"Length", "0:00:03.000"},
        {"Operator", "M\u00fcller"},
        {"Location", "Hall 2"},
        {"Description", "Press line"},
    };
    EXPECT_EQ(out.measurement, expected);
    // Numbers with "." whatever the decimal mark.
    EXPECT_EQ(out.files,
              (QStringList{"Name=LAF FileName=ValueData_3_1.dat Source=CH1 Category=Kerno-Level SamplePeriod=0.1250",
                           "Name=LAeq FileName=ValueData_8_1.dat Source=CH1 Category=Kerno-Level SamplePeriod=1.0000",
                           "Name=LZeq FileName=ValueData_32_1.dat Source=CH1 Category=Octave SamplePeriod=1.0000 "
                           "Fraction=3 StartBand=-20 NumberOfBands=34 NameSupplement=(post processed)",
                           "Name=LAeq FileName=ValueData_33_1.dat Source=CH1 Category=Octave SamplePeriod=1.0000 "
                           "Fraction=3 StartBand=-20 NumberOfBands=34",
                           "Name=LCeq FileName=ValueData_34_1.dat Source=CH1 Category=Octave SamplePeriod=1.0000 "
                           "Fraction=3 StartBand=-20 NumberOfBands=34 NameSupplement=(post processed)",
                           "Name=Overrange FileName=ValueData_35_1.dat Source=CH1 Category=Trace",
                           "Name=Underrange FileName=ValueData_36_1.dat Source=CH1 Category=Trace",
                           "Name=Marker FileName=ValueData_37_1.dat Source=CH1 Category=Trace",
                           "Name=LAeq FileName=ValueResult_33.dat Source=CH1 Category=Octave SamplePeriod=3.000 "
                           "Fraction=3 StartBand=-20 NumberOfBands=34"}));
    EXPECT_EQ(out.results, QStringList{"Name=LAeq Source=CH1 Category=Level Value=85.23"});
    EXPECT_EQ(out.events, (QStringList{"Name=Marker Time=2015-11-05 00:53:21.500 Value=Enabled",
                                       "Name=Marker Time=2015-11-05 00:53:22.000 Value=Disabled"}));

    // Sidecar, export-log line, both steps, and no work folder left.
    EXPECT_TRUE(QFile::exists(out.target + ".ValidInfo"));
    // A sidecar that merely exists is not enough; the engine must also accept it for this archive,
    // which it reports with 1.
    EXPECT_EQ(engine.Sidecar.CheckValidInfoFile(out.target), 1);
    EXPECT_TRUE(QString::fromLatin1(fileBytes(engine.ExportLogFileName)).endsWith(": Export ORMEL-Revisor done\r\n"));
    EXPECT_FLOAT_EQ(engine.ExportStepsDone, 2.0f);
    EXPECT_TRUE(QDir(ctx.TempFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_FALSE(view.calls.join(' ').contains("message="));
    EXPECT_FALSE(engine.RepositoryIndex);
}

// The edge cases of the header, the value files and the results, one change each to the standard
// measurement.
TEST_F(RevisorExportTest, HeaderFilesAndResultsByCase) {
    // The change gets the fixture after it has been put back to the standard measurement, and the
    // check gets what the export left. The name is passed to run() as well, so it must be unique
    // among the samples.
    struct Case {
        const char *name;
        std::function<void(RevisorExportTest &)> change;
        std::function<void(RevisorExportTest &, const RevisorOutcome &)> check;
    };
    // Takes the text between "FileName=" and the next blank, which works because the value files
    // have no blanks in their names.
    const auto fileNames = [](const RevisorOutcome &o) {
        QStringList names;
        for (const QString &f : o.files)
            names << f.section(QLatin1String("FileName="), 1).section(QLatin1Char(' '), 0, 0);
        return names;
    };
    const Case cases[] = {
        {"default-folder",
         [](RevisorExportTest &t) {
             t.engine.DataExportSettings.Revisor.Path.clear();
             const QString folder = t.env.path() + "/default";
             QDir().mkpath(folder);
             // The folder is captured by value, because the export calls this function after the
             // change has returned and its local string is gone.
             t.engine.DefaultExportPath = [folder] { return folder; };
         },
         [](RevisorExportTest &t, const RevisorOutcome &o) {
             EXPECT_EQ(o.target, t.env.path() + "/default/File_17.kvd");
             EXPECT_FALSE(o.entries.empty());
         }},
        {"start-counted-back",
         [](RevisorExportTest &t) {
             StorageFileRecord &r = t.engine.ExportMeasurementRecord;
             r.AbsoluteStartTime = 0;
             r.DataEndTime = {3600, 0};
         },
         [](RevisorExportTest &, const RevisorOutcome &o) {
             // Without an absolute start the clock is taken as the end of the data: 10:00:00 less
             // the 3600 s of DataEndTime gives 09:00:00.
             EXPECT_EQ(o.measurement.at("Start"), "2026-12-14 09:00:00.000");
             EXPECT_EQ(o.measurement.at("End"), "2026-12-14 10:00:00.000");
         }},
        {"corrected-start", [](RevisorExportTest &t) { t.engine.ExportMeasurementRecord.CorrectedStartTime = 86400.0; },
         [](RevisorExportTest &, const RevisorOutcome &o) {
             // 86400 s are one day after the start of 2000. The corrected start wins over
             // StartTime, which still holds its 500000000.
             EXPECT_EQ(o.measurement.at("Start"), "2000-01-02 00:00:00.000");
         }},
        {"not-listed", [](RevisorExportTest &t) { t.engine.ExportMeasurementRecord.StorageFileFlags = StatusResult; },
         [](RevisorExportTest &, const RevisorOutcome &o) {
             // Without StatusListInfo the measurement's number and start are not used although the
             // record has both; 0 and the start of the time count appear instead.
             EXPECT_EQ(o.measurement.at("AnalyzerMeasurementFile"), "0");
             EXPECT_EQ(o.measurement.at("Start"), "2000-01-01 00:00:00.000");
         }},
        {"length-with-days",
         [](RevisorExportTest &t) {
             // 90061 s are one day, one hour, one minute and one second, and 128/256 s are .500.
             // The day stands before the hours, set off by a dot.
             t.engine.ExportMeasurementRecord.ResultValues.Time = {90061, 128};
         },
         [](RevisorExportTest &, const RevisorOutcome &o) { EXPECT_EQ(o.measurement.at("Length"), "1.1:01:01.500"); }},
        {"length-from-data",
         [](RevisorExportTest &t) {
             StorageFileRecord &r = t.engine.ExportMeasurementRecord;
             // Leaving out StatusResult makes the length come from DataMeasurementTime instead of
             // the result's time: 3723 s are written as 1:02:03.
             r.StorageFileFlags = StatusListInfo;
             r.DataMeasurementTime = {3723, 0};
             r.DataEndTimeValid = 0;
         },
         [](RevisorExportTest &, const RevisorOutcome &o) {
             EXPECT_EQ(o.measurement.at("Length"), "1:02:03.000");
             EXPECT_EQ(o.measurement.at("End"), "2000-01-01 00:00:00.000"); // no end offset
         }},
        {"automatic", [](RevisorExportTest &t) { t.engine.ExportMeasurementRecord.StorageIntervals[1] = 1; },
         [](RevisorExportTest &, const RevisorOutcome &o) {
             // An automatic interval takes its period from SmallestIntervalCode, which is 3 in the
             // standard measurement, so the line is the same as with the fixed code.
             EXPECT_EQ(o.files.first(),
                       "Name=LAF FileName=ValueData_3_1.dat Source=CH1 Category=Kerno-Level SamplePeriod=0.1250");
         }},
        {"automatic-result-only",
         [](RevisorExportTest &t) {
             t.engine.ExportMeasurementRecord.StorageIntervals[1] = 1;
             // With 15 as the smallest interval the automatic LAF gets no value file, while LAeq,
             // which has a fixed interval of its own, is still written.
             t.engine.ExportMeasurementRecord.SmallestIntervalCode = 15;
         },
         [fileNames](RevisorExportTest &, const RevisorOutcome &o) {
             EXPECT_FALSE(fileNames(o).contains("ValueData_3_1.dat"));
             EXPECT_TRUE(fileNames(o).contains("ValueData_8_1.dat"));
         }},
        {"octave-a",
         [](RevisorExportTest &t) {
             t.engine.ExportMeasurementRecord.ThirdOctaveSpectrum = 0;
             for (size_t g = 0; g < 3; ++g)
                 t.engine.Measurement.SpectrumSamples.Ref(g).Bands.fill(4000);
         },
         [fileNames](RevisorExportTest &, const RevisorOutcome &o) {
             // The pattern picks the spectra 32 to 34 and passes over the LAF file and the traces
             // 35 to 37. An octave spectrum is expected in its stored weighting alone, without the
             // two converted ones that a third-octave spectrum brings.
             EXPECT_EQ(fileNames(o).filter(QRegularExpression("^ValueData_3[234]_")),
                       QStringList{"ValueData_33_1.dat"});
             EXPECT_EQ(o.files.filter("ValueData_33_1.dat").first(),
                       "Name=LAeq FileName=ValueData_33_1.dat Source=CH1 Category=Octave SamplePeriod=1.0000 "
                       "Fraction=1 StartBand=-6 NumberOfBands=11");
             const QByteArray b = entryBytes(o.entries, "20261214_100000/ValueData_33_1.dat");
             // Three records of 11 octave bands with 4 bytes each make 132 bytes; the stored 4000
             // reads 40.0 dB without any conversion.
             EXPECT_EQ(b.size(), 3 * 11 * 4);
             EXPECT_EQ(b.left(4), revisorFloat(40.0f));
         }},
        {"laft-every-5-s",
         [](RevisorExportTest &t) {
             StorageFileRecord &r = t.engine.ExportMeasurementRecord;
             // Source 8 comes out as ValueData_10, just as 1 gives 3 and 6 gives 8: the number in
             // the file name is the source plus two.
             r.StorageIntervals[8] = 7;
             r.ResultValues.PresentMask |= 1 << 8;
             r.ResultValues.LAFTeq = 9050;
             t.engine.Measurement.ValueSourcePresent[8] = -1;
         },
         [](RevisorExportTest &, const RevisorOutcome &o) {
             EXPECT_TRUE(o.files.contains(
                 "Name=LAFT FileName=ValueData_10_1.dat Source=CH1 Category=Kerno-Level SamplePeriod=5.0000"));
             EXPECT_TRUE(o.results.contains("Name=LAFTeq Source=CH1 Category=Level Value=90.50"));
         }},
        {"result-names-and-times",
         [](RevisorExportTest &t) {
             StorageFileRecord &r = t.engine.ExportMeasurementRecord;
             r.LAEWeighting = 1;
             // Five bits are added but the expected list grows by three lines, so two of these
             // values bring no Result element.
             r.ResultValues.PresentMask |= (1 << 3) | (1 << 7) | (1 << 10) | (1 << 15) | (1 << 18);
             r.ResultValues.LAE = -1234;
             // 3723 s plus 100/256 s: a result of the Time category is written in whole seconds,
             // so the fraction is dropped and 1:02:03.000 is expected. The Length attribute, by
             // contrast, keeps its fraction.
             r.ResultValues.LCpeakAbove1 = 3723 * 256 + 100;
             r.ResultValues.LAFn3 = 4567;
         },
         [](RevisorExportTest &, const RevisorOutcome &o) {
             EXPECT_EQ(o.results, (QStringList{"Name=LAeq Source=CH1 Category=Level Value=85.23",
                                               "Name=LAE(8h) Source=CH1 Category=Level Value=-12.34",
                                               "Name=LCpeak>135dB Source=CH1 Category=Time Value=1:02:03.000",
                                               "Name=LAF95 Source=CH1 Category=Level Value=45.67"}));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Changes are not undone by the cases, so the state is put back here: a new record and new
        // data, because standardMeasurement() sets only some of the fields, and the two folder
        // settings, which it does not touch. A new case that alters anything else needs its reset
        // here too.
        engine.ExportMeasurementRecord = StorageFileRecord();
        engine.Measurement = MeasurementData();
        engine.DataExportSettings.Revisor.Path = outFolder;
        engine.DefaultExportPath = nullptr;
        standardMeasurement();
        c.change(*this);
        view.calls.clear();
        const RevisorOutcome o = run(QString::fromLatin1(c.name));
        EXPECT_FALSE(view.calls.join(' ').contains("message=")) << view.calls.join(' ').toStdString();
        c.check(*this, o);
        // The cases share a target name, so an archive left here could be taken for the output of
        // a later case that wrote none.
        QFile::remove(o.target);
    }
}

// Bit 30 is set without bit 6, so the spectrum is the sole result. Weightings 0, 1 and 2 must give
// LZeq, LAeq and LCeq in ValueResult_32, 33 and 34. Each round exports over the archive of the
// round before.
TEST_F(RevisorExportTest, ResultSpectrumWithoutOtherResults) {
    for (int weighting : {0, 1, 2}) {
        SCOPED_TRACE(weighting);
        StorageFileRecord &r = engine.ExportMeasurementRecord;
        r.SpectrumWeighting = weighting;
        r.ResultValues.PresentMask = qint32((1u << 0) | (1u << 30));
        const RevisorOutcome o = run(QStringLiteral("result-spectrum-only-%1").arg(weighting));
        EXPECT_TRUE(o.results.isEmpty());
        // Id 64 + weighting orders it after every value file.
        EXPECT_TRUE(o.files.last().startsWith(QStringLiteral("Name=%1 FileName=ValueResult_%2.dat ")
                                                  .arg(QStringList{"LZeq", "LAeq", "LCeq"}[weighting])
                                                  .arg(32 + weighting)));
        EXPECT_EQ(o.files.filter("ValueResult").size(), 1);
    }
}

TEST_F(RevisorExportTest, FailedPackingKeepsTheOlderFile) {
    engine.DataExportSettings.Revisor.StoreValidInfo = -1;
    const QString target = outFolder + "/File_17.kvd";
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the export of yesterday");
    // Closing writes out the buffered text, so the export meets a complete older file at its
    // target.
    old.close();
    // Makes the packer report an error after two entries; the -1 set further down switches this
    // off again.
    archive.FailAfterEntries = 2;
    const RevisorOutcome o = run(QStringLiteral("packing-failure"));
    EXPECT_TRUE(ToldFailure(view.calls.filter("message="), "Error during revisor export!", target));
    EXPECT_EQ(fileBytes(target), QByteArray("the export of yesterday"));
    // Neither a partly written archive nor a sidecar may be left beside the older file, although
    // StoreValidInfo is on.
    EXPECT_EQ(QDir(outFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"File_17.kvd"});
    // The "done" line is written for a finished export only, so the export log must not even have
    // been created.
    EXPECT_FALSE(QFile::exists(engine.ExportLogFileName));
    EXPECT_TRUE(logText().contains(": ExportMeasurementDataToRevisor: " + target + ": ")) << logText().toStdString();
    EXPECT_FLOAT_EQ(engine.ExportStepsDone, 1.0f);
    EXPECT_FALSE(engine.RepositoryIndex);

    // The work folder stays for a look; once it is gone, the next export replaces the older file.
    const QString work = ctx.TempFolder + "/Export_20261214_100000";
    EXPECT_TRUE(QFile::exists(work + "/ORMEL_Repository_Index.xml"));
    // The fixed clock gives the second export the same work folder name, so the one left by the
    // failure has to be out of the way first.
    QDir(work).removeRecursively();
    archive.FailAfterEntries = -1;
    const RevisorOutcome again = run(QStringLiteral("packing-after-failure"));
    // The index and nine data files, the same ten entries that the test of the third-octave
    // archive lists by name.
    EXPECT_EQ(again.entries.size(), 10u);
    EXPECT_TRUE(QFile::exists(target + ".ValidInfo"));
}

// The export packs in the start's temporary folder, checked again at each use: one removed meanwhile is made
// anew; one that another user put in its place, one open to others, a link, or one in a folder others may
// write into is left alone (a link's folder keeps its files), and the export packs in another of this user
// alone, as the start takes one; the log names both. With no such folder to be had the export fails.
TEST_F(RevisorExportTest, TemporaryFolderOfThisUserAloneOnly) {
    // The resolved path is needed because the log texts are compared with it literally.
    // canonicalPath() is empty for a folder that does not exist, so the environment must have made
    // this one already.
    const QString tmp = QDir(env.path() + "/tmp").canonicalPath();
    const QString mine = env.path() + "/mine";
    ASSERT_TRUE(QDir().mkpath(mine));
    const QString target = outFolder + "/File_17.kvd";
    const auto encoded = [](const QString &path) { return QFile::encodeName(path); };
    struct Case {
        const char *name;
        // An ASSERT inside such a function leaves that function alone, not the test, so the export
        // below still runs after a failed preparation.
        std::function<void(const QString &folder)> meanwhile;
        const char *why;   // nullptr: the start's folder is used
        const char *other; // the folder used instead, "<folder>-" for one beside it; nullptr: the export fails
    };
    // The last two rows differ in how far the harm reaches. Opening tmp spoils just the folders
    // below it, so the runtime folder can step in. Opening the environment's root, the parent of
    // both, leaves no place that belongs to this user alone, and the export has to fail.
    const Case cases[] = {
        {"as made at the start", [](const QString &) {}, nullptr, nullptr},
        {"removed meanwhile", [](const QString &f) { QDir(f).removeRecursively(); }, nullptr, nullptr},
        {"open to all", [&](const QString &f) { ASSERT_EQ(chmod(encoded(f).constData(), 0777), 0); },
         "other users may use it (mode 0777)", "<folder>-"},
        {"another user's",
         [&](const QString &f) {
             QDir(f).removeRecursively();
             ASSERT_EQ(mkdir(encoded(f).constData(), 0700), 0);
             ASSERT_EQ(chown(encoded(f).constData(), 65534, 65534), 0);
         },
         "it belongs to another user (user id 65534)", "<folder>-"},
        {"a link to a folder of this user",
         [&](const QString &f) {
             QDir(f).removeRecursively();
             ASSERT_TRUE(QFile::link(mine, f));
         },
         "it is a symbolic link", "<folder>-"},
        {"in a folder others may write into",
         [&](const QString &) { ASSERT_EQ(chmod(encoded(tmp).constData(), 0777), 0); },
         "other users may write into \"<tmp>\" (mode 0777)", "<runtime>"},
        {"nowhere of this user alone",
         [&](const QString &) { ASSERT_EQ(chmod(encoded(env.path()).constData(), 0777), 0); },
         "other users may write into \"<env>\" (mode 0777)", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (QLatin1String(c.name) == QLatin1String("another user's") && geteuid() != 0)
            continue; // only root can give a folder away
        // Each case starts as a start would, with nothing left of the one before.
        ASSERT_EQ(chmod(encoded(env.path()).constData(), 0700), 0);
        ASSERT_EQ(chmod(encoded(tmp).constData(), 0755), 0);
        for (const QString &base : {tmp, env.path() + "/runtime"}) {
            // QDir::System is needed to list links that lead nowhere, which would otherwise stay
            // behind.
            for (const QFileInfo &e : QDir(base).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
                // isDir() is also true for a link to a folder. Without the second test the
                // clean-up would follow the link and empty the folder "mine"; the link itself is
                // removed as a file instead.
                if (e.isDir() && !e.isSymLink())
                    QDir(e.filePath()).removeRecursively();
                else
                    QFile::remove(e.filePath());
            }
        }
        {
            QFile keep(mine + "/keep.txt");
            ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
            keep.write("mine");
        }
        // The order is the point of the test: the folder is taken as at the start, then changed by
        // meanwhile(), and only then used by the export, which has to notice the change by itself.
        const QString started = Folders::PrivateTempFolder();
        ASSERT_EQ(started, Folders::TempFolder());
        ctx.TempFolder = started;
        c.meanwhile(started);
        QFile::remove(target);
        // Log, recorded calls and the failure mark are cleared so that the checks below find the
        // traces of this case alone.
        QFile::remove(ctx.LogFolder + "/" + ctx.LogFileName);
        view.calls.clear();
        engine.ExportFailed = false;
        ExportMeasurementDataToRevisor(engine, archive);

        EXPECT_EQ(QDir(mine).entryList(QDir::Files), QStringList{"keep.txt"});
        // A null reason gives an empty string here, so this may stand before the test of c.why;
        // the text is used only where a reason exists.
        const QString why =
            QString::fromLatin1(c.why).replace("<tmp>", tmp).replace("<env>", QDir(env.path()).canonicalPath());
        if (!c.why) {
            // A folder that was merely removed is made again under the same name, so the context
            // keeps its path.
            EXPECT_EQ(ctx.TempFolder, started);
        } else {
            EXPECT_TRUE(logText().contains(": ExportMeasurementDataToRevisor: temporary folder \"" + started +
                                           "\" cannot be used: " + why))
                << logText().toStdString();
        }
        if (c.why && !c.other) {
            EXPECT_FALSE(QFile::exists(target));
            EXPECT_TRUE(engine.ExportFailed);
            EXPECT_TRUE(ToldFailure(view.calls.filter("message="), "Error during revisor export!", started));
            EXPECT_TRUE(logText().contains("; no other could be made\r\n")) << logText().toStdString();
            EXPECT_TRUE(logText().endsWith(": ExportMeasurementDataToRevisor: 75: " + started +
                                           ": the temporary folder cannot be used\r\n"))
                << logText().toStdString();
            // The remaining checks are for exports that wrote their file, in the first folder or
            // in another one.
            continue;
        }
        EXPECT_TRUE(QFile::exists(target));
        EXPECT_FALSE(engine.ExportFailed);
        EXPECT_FALSE(view.calls.join(' ').contains("message=")) << view.calls.join(' ').toStdString();
        EXPECT_TRUE(QDir(ctx.TempFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        if (c.other) {
            const QString other = QString::fromLatin1(c.other)
                                      .replace("<folder>", started)
                                      .replace("<runtime>", QDir(env.path() + "/runtime").canonicalPath() +
                                                                QStringLiteral("/ORMEL-Kerno-%1").arg(geteuid()));
            // A name ending in '-' is just the beginning, since the rest is not known beforehand.
            // The runtime folder ends in the user's id and can be compared as a whole.
            if (other.endsWith('-'))
                EXPECT_TRUE(ctx.TempFolder.startsWith(other)) << ctx.TempFolder.toStdString();
            else
                EXPECT_EQ(ctx.TempFolder, other);
            EXPECT_TRUE(logText().contains(why + "; \"" + ctx.TempFolder + "\" is used instead\r\n"))
                << logText().toStdString();
            // The folder now in use must itself pass as a private one, whichever way it was
            // chosen.
            EXPECT_TRUE(Folders::MakePrivateFolder(ctx.TempFolder));
        }
    }
    // The last case leaves the root open to all, so the mode is put back before the environment is
    // given up.
    ASSERT_EQ(chmod(QFile::encodeName(env.path()).constData(), 0700), 0);
}

// The clean-up removes the work folder the export made and nothing else: a link put in its place is not
// followed (the folder it leads to keeps its files), a folder put in its place is not emptied, and the export
// says that its work folder could not be removed. A link among the work files is never packed.
TEST_F(RevisorExportTest, CleanUpRemovesOnlyWhatTheExportMade) {
    // Puts the test between the steps of an export: before runs when the work files are written
    // but not yet packed, after runs when the archive is done but the work folder has not been
    // cleared. Both get the work folder and the data folder in it, and the packer's status is
    // handed on unchanged.
    struct HookedArchive : RevisorArchive {
        std::function<void(const QString &work, const QString &data)> before, after;
        int Pack(const QString &workFolder, const QString &dataFolderName, const QString &target,
                 QString &errorText) override {
            if (before)
                before(workFolder, workFolder + "/" + dataFolderName);
            const int status = RevisorArchive::Pack(workFolder, dataFolderName, target, errorText);
            if (after)
                after(workFolder, workFolder + "/" + dataFolderName);
            return status;
        }
    };
    const QString mine = env.path() + "/mine";
    const QString target = outFolder + "/File_17.kvd";
    // Fills a folder that the export must never touch. The file in the subfolder is there because
    // a clean-up that follows the link would reach it too.
    const auto fill = [&] {
        ASSERT_TRUE(QDir().mkpath(mine + "/sub"));
        for (const QString &name : {mine + "/keep.txt", mine + "/sub/keep.dat"}) {
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("mine");
        }
    };
    struct Case {
        const char *name;
        std::function<void(const QString &work)> swap; // after packing
    };
    const Case cases[] = {
        {"a link to a folder of this user", [&](const QString &work) { ASSERT_TRUE(QFile::link(mine, work)); }},
        {"another folder",
         [&](const QString &work) {
             ASSERT_TRUE(QDir().mkpath(work));
             QFile f(work + "/keep.txt");
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fill();
        HookedArchive hooked;
        QString moved;
        // The work folder is renamed and not deleted, so the export's own files still exist while
        // something else stands under their old name. The export has to leave the newcomer as it
        // is and report that it could not clear up.
        hooked.after = [&](const QString &work, const QString &) {
            moved = work + "-moved";
            ASSERT_TRUE(QDir().rename(work, moved));
            c.swap(work);
        };
        QFile::remove(target);
        view.calls.clear();
        engine.ExportFailed = false;
        ExportMeasurementDataToRevisor(engine, hooked);
        EXPECT_TRUE(QFile::exists(mine + "/keep.txt"));
        EXPECT_TRUE(QFile::exists(mine + "/sub/keep.dat"));
        const QString work = ctx.TempFolder + "/Export_20261214_100000";
        // A link is removed as a link here, before the removeRecursively() below could follow it
        // into "mine". In the other case the folder must still have its file.
        if (QFileInfo(work).isSymLink())
            EXPECT_TRUE(QFile::remove(work));
        else
            EXPECT_TRUE(QFile::exists(work + "/keep.txt"));
        EXPECT_TRUE(QFile::exists(moved + "/ORMEL_Repository_Index.xml")) << "the export's own stays where it went";
        // Packing itself succeeded, so this failure comes from the clean-up alone.
        EXPECT_TRUE(engine.ExportFailed);
        EXPECT_TRUE(ToldFailure(view.calls.filter("message="), "Error during revisor export!", work));
        EXPECT_TRUE(logText().endsWith(": ExportMeasurementDataToRevisor: 75: " + work +
                                       ": the work folder cannot be deleted\r\n"))
            << logText().toStdString();
        // The clock does not move, so the next round needs the same work folder name; both that
        // name and the renamed folder are freed here.
        QDir(work).removeRecursively();
        QDir(moved).removeRecursively();
    }

    // A link among the value files, to a file of this user, is not packed and is removed as a link.
    fill();
    HookedArchive planting;
    planting.before = [&](const QString &, const QString &data) {
        // The name fits the pattern of a value file, so nothing but its being a link can keep it
        // out of the archive.
        ASSERT_TRUE(QFile::link(mine + "/keep.txt", data + "/ValueData_99_1.dat"));
    };
    QFile::remove(target);
    view.calls.clear();
    engine.ExportFailed = false;
    ExportMeasurementDataToRevisor(engine, planting);
    EXPECT_FALSE(engine.ExportFailed);
    const QStringList packed = entryNames(readRevisorArchive(target));
    EXPECT_TRUE(packed.contains("ORMEL_Repository_Index.xml")) << packed.join(' ').toStdString();
    EXPECT_FALSE(packed.join(' ').contains("ValueData_99_1.dat")) << packed.join(' ').toStdString();
    EXPECT_EQ(fileBytes(mine + "/keep.txt"), QByteArray("mine"));
    EXPECT_TRUE(QDir(ctx.TempFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(RevisorExportTest, FailuresBeforePacking) {
    // A spectrum stored "Automatic" has no sample period.
    engine.ExportMeasurementRecord.StorageIntervals[30] = 1;
    ExportMeasurementDataToRevisor(engine, archive);
    EXPECT_EQ(view.calls.filter("message="),
              QStringList{"message=Error during revisor export!\n" + outFolder + "/File_17.kvd: Division by zero"});
    EXPECT_TRUE(
        logText().contains(": ExportMeasurementDataToRevisor: 11: " + outFolder + "/File_17.kvd: Division by zero"));
    EXPECT_FALSE(QFile::exists(outFolder + "/File_17.kvd"));
    // Building the files failed, yet one step is counted, the same as for an export that fails
    // while packing.
    EXPECT_FLOAT_EQ(engine.ExportStepsDone, 1.0f);

    // During shutdown a failure says nothing.
    QDir(ctx.TempFolder).removeRecursively();
    view.calls.clear();
    const QString logBefore = logText();
    // The measurement still has the interval that failed above, so the silence of the second
    // export comes from this state and not from a success.
    ctx.ApplicationState = 1;
    ExportMeasurementDataToRevisor(engine, archive);
    EXPECT_TRUE(view.calls.isEmpty()) << view.calls.join(' ').toStdString();
    EXPECT_EQ(logText(), logBefore);
    // The count runs on over both failed exports, one step for each.
    EXPECT_FLOAT_EQ(engine.ExportStepsDone, 2.0f);
    ctx.ApplicationState = 0;
}

TEST_F(RevisorExportTest, LongRecordPassThroughTheBuffer) {
    // 20000 LAF samples: a value file past the write buffer, with progress every 20 records.
    engine.Measurement = MeasurementData();
    engine.ExportMeasurementRecord.StorageIntervals[6] = 0;
    engine.ExportMeasurementRecord.StorageIntervals[30] = 0;
    engine.ExportMeasurementRecord.ResultValues.PresentMask = 1;
    engine.Measurement.ValueSourcePresent[1] = -1;
    QByteArray expected;
    const int count = 20000;
    for (int g = 0; g < count; ++g) {
        DataRecordEntry &e = engine.Measurement.DataRecords.Ref(size_t(g));
        // 32 of 256 ticks are 125 ms, which agrees with interval code 3 of the LAF source; 20000
        // records cover 2500 s.
        e.ClockTicks = e.RecordTicks = (g + 1) * 32;
        e.ChannelMask = 1u << 1;
        // Runs from 30.00 to 79.99 dB and starts again after 5000 records, which keeps the value
        // well inside a qint16.
        const qint16 v = qint16(3000 + g % 5000);
        engine.Measurement.ChannelSamples[1].Ref(size_t(g)) = {v, 0};
        // Divided as double and narrowed to float once; another order of rounding could change the
        // last bit, and the files are compared byte for byte.
        expected += revisorFloat(float(v / 100.0));
    }
    const RevisorOutcome o = run(QStringLiteral("long-record-pass"));
    EXPECT_EQ(entryNames(o.entries), (QStringList{"ORMEL_Repository_Index.xml", "20261214_100000/ValueData_3_1.dat"}));
    // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both arrays of 80000
    // bytes on a mismatch.
    EXPECT_TRUE(entryBytes(o.entries, "20261214_100000/ValueData_3_1.dat") == expected);
    EXPECT_EQ(o.measurement.at("Size"), QString::number(4 * count));
    // Reported at records 0, 20, 40 and so on up to 19980: 19999 / 20 + 1 gives 1000 calls.
    EXPECT_EQ(view.calls.filter("state1=6").size(), (count - 1) / 20 + 1);
    EXPECT_EQ(view.barValue, 50); // the whole pass: the first of the two planned steps
}

// Tests Pack() without an engine, on a work folder built by hand. It must take the index from the
// work folder itself and the value files and the .csv from the named data folder, and it must
// replace the target only when the whole archive is complete.
TEST(RevisorArchiveTest, TakesTheIndexAndDataFilesOnly) {
    QTemporaryDir dir;
    const QString work = dir.path() + "/Export_20261214_100000";
    const QString data = work + "/20261214_100000";
    QDir().mkpath(data + "/nested");
    QDir().mkpath(dir.path() + "/out");
    std::map<QString, QByteArray> written;
    const auto put = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // 300000 bytes whose pattern repeats after 2048, so a lost block shows in the length of the
    // entry rather than in its content.
    QByteArray big;
    for (int i = 0; i < 300000; ++i)
        big += char((i * 31) >> 3);
    written["ORMEL_Repository_Index.xml"] = "<?xml version=\"1.0\"?><Repository/>";
    written["20261214_100000/ValueData_3_1.dat"] = big;
    // An empty value file has to become an empty entry and not be left out.
    written["20261214_100000/ValueData_40_1.dat"] = QByteArray();
    written["20261214_100000/values.csv"] = "1;2\r\n";
    for (const auto &[name, bytes] : written)
        put(work + "/" + name, bytes);
    // Not named by the patterns: left out.
    put(work + "/notes.txt", "x");
    // Each of these misses by one thing: this one has a further suffix after .dat, the next lies
    // one folder too deep, and the last has a fitting name but stands beside the index instead of
    // in the data folder.
    put(data + "/ValueData_3_1.dat.bak", "x");
    put(data + "/nested/ValueData_9_1.dat", "x");
    put(work + "/ValueData_5_1.dat", "x");

    RevisorArchive archive;
    QString error;
    const QString target = dir.path() + "/out/Packed.kvd";
    ASSERT_EQ(archive.Pack(work, "20261214_100000", target, error), 0) << error.toStdString();
    const ArchiveEntries entries = readRevisorArchive(target);
    EXPECT_EQ(entryNames(entries), (QStringList{"ORMEL_Repository_Index.xml", "20261214_100000/ValueData_3_1.dat",
                                                "20261214_100000/ValueData_40_1.dat", "20261214_100000/values.csv"}));
    for (const auto &[name, bytes] : entries)
        EXPECT_TRUE(bytes == written[name]) << name.toStdString();

    // Packed again over it with a failure: the first archive stays, and nothing else is left.
    const QByteArray first = [&] {
        QFile f(target);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // The values cover failure before the first entry, after the index, and after all four
    // entries, when the archive is full but not yet put in place.
    for (int failAfter : {0, 1, 4}) {
        archive.FailAfterEntries = failAfter;
        // Emptied in each round so that the text found below was set by this call.
        error.clear();
        EXPECT_NE(archive.Pack(work, "20261214_100000", target, error), 0);
        EXPECT_FALSE(error.isEmpty());
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll() == first);
        // The listing shows that no temporary archive is left beside the target after a failure.
        EXPECT_EQ(QDir(dir.path() + "/out").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{"Packed.kvd"});
    }
    // Nothing to pack leaves the target alone.
    EXPECT_NE(archive.Pack(dir.path() + "/out", "none", target, error), 0);
    EXPECT_TRUE(QFile::exists(target));
}

TEST(RevisorTexts, ConvertDecimalComma) {
    // The text has two commas, so replacing just the first would be noticed. The function changes
    // its argument in place and returns the result as well, and both are checked.
    QString text = QStringLiteral("1,25;0,5");
    EXPECT_EQ(ConvertDecimalComma(text), QStringLiteral("1.25;0.5"));
    EXPECT_EQ(text, QStringLiteral("1.25;0.5"));
}

} // namespace
