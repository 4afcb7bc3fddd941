#include "export-sample/ExportSampleRun.h"
#include "export/DataExport.h"
#include "export/ExportDriver.h"
#include "export/ExportWriters.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/LocalFiles.h"
#include "meter-sim/SimDataFile.h"
#include "platform/Folders.h"
#include "setup/ChoiceTables.h"
#include "support/DownloadedMeasurement.h"
#include "support/ExportSamples.h"
#include "support/NoFileModeOverride.h"
#include "support/RecordingExportView.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QByteArray sampleToolBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The export log's lines without the wall-clock time in front of each.
QByteArray sampleToolLogText(const QByteArray &log) {
    QByteArray out;
    for (const QByteArray &line : log.split('\n'))
        out += line.mid(line.indexOf(": ")) + '\n';
    return out;
}

class SampleToolView : public RecordingExportView {
public:
    DataExport *engine = nullptr;
    void ShowExportSettingsDialog(int) override { engine->ExportSettingsDialogState = {0, 1}; }
};

// A history worksheet and the result report in one workbook with its sidecar, exported through the driver
// with its settings in the registry; the sample it leaves is exported again by kerno-export-sample, which refuses a
// file or a pipe in place of the folder to write into and names the file it cannot write.
TEST(ExportSampleTool, ReRunsADriverSampleToTheSameFiles) {
    TempEnv env;
    AppContext ctx;
    LinkRecords records;
    ChoiceTables choices;
    SampleToolView view;
    DataExport engine{ctx, records, choices, view};
    ProgramExportWriters writers{engine};
    const auto localFiles = [&ctx] { return LocalFileContext{ctx, 345, {}, 0, 2144, {}}; };
    ExportDriver driver{engine, writers, localFiles};
    ctx.AppDataFolder = env.path();
    ctx.LogFolder = env.path();
    ctx.TempFolder = env.path() + QStringLiteral("/temp");
    Folders::MakePrivateFolder(ctx.TempFolder); // as the start makes it: of this user alone
    ctx.Regional = {QStringLiteral("."), QStringLiteral(","), QStringLiteral("dd.MM.yyyy")};
    const QString exportFolder = env.path() + QStringLiteral("/export");
    QDir().mkpath(exportFolder);
    choices.Build();
    view.engine = &engine;
    engine.DefaultExportPath = [exportFolder] { return exportFolder; };
    engine.Sidecar.Clock = [] { return QDateTime(QDate(2026, 12, 14), QTime(9, 15, 42)); };
    records.DeviceState.DeviceType = 2144;
    records.DeviceState.DeviceSerialNumber.Value = 345;
    records.DeviceState.HardwareRevision.Value = QStringLiteral("2.1");

    DataExportSettings s;
    s.Revisor.ExportEnabled = 0;
    s.NumberOfFiles = 1;
    s.Files.resize(2);
    ExportFileSettings &history = s.Files[1];
    history.ExportEnabled = -1;
    history.ExportMode = 1;
    history.SpreadSheetTitle = QStringLiteral("Measurement.xml");
    history.WorkSheetTitle = QStringLiteral("History");
    history.NumberOfValues = 1;
    history.Values.push_back({3, 6, 0});
    s.Result.ExportEnabled = -1;
    s.Result.ExportMode = 1;
    s.Result.SpreadSheetTitle = QStringLiteral("Measurement.xml");
    s.Result.WorkSheetTitle = QStringLiteral("Result");
    s.Result.StoreValidInfo = -1;
    StoreExportSettings(ctx.Registry(), s);
    engine.LoadExportSettings();

    ASSERT_TRUE(addDownloadedMeasurement(records, localFiles(), false));
    const QString dataFile = GetTmpMeasurementFileName(localFiles(), records.Storage.StorageFiles, 1);
    // The case is built and run again in the test's own folder: copies of the test running at once would empty
    // each other's case in the shared one. It is left there once it passed.
    const QString caseName = QStringLiteral("sample-tool-shared-workbook");
    ExportSample sample(caseName, env.path());
    sample.AddInputs({dataFile});
    ExportSampleContext c;
    c.Measurement = ExportSampleRecord(records.Storage.StorageFiles[1]); // as the export starts
    c.DeviceType = 2144;
    c.HardwareRevision = QStringLiteral("2.1");
    c.DeviceSerialNumber = 345;
    c.Regional = ctx.Regional;
    c.Clock = engine.Sidecar.Clock();
    sample.WriteContext(c);
    sample.WriteSettings(ctx.Registry().store());

    int index = 1;
    bool autoExport = true;
    int result = 0;
    for (int tick = 0; tick < 500 && result == 0; ++tick)
        result = driver.ExportMeasurement(index, autoExport);
    ASSERT_EQ(result, 1);
    QStringList outputs{GetTmpMeasurementLogFileName(localFiles(), records.Storage.StorageFiles, 1)};
    for (const QString &f : QDir(exportFolder).entryList(QDir::Files))
        outputs << exportFolder + u'/' + f;
    sample.CollectOutputs(outputs);
    ASSERT_TRUE(QFile::exists(sample.OutDir() + QStringLiteral("/Measurement.xml.ValidInfo")));

    const QString again = env.path() + QStringLiteral("/again");
    QProcess tool;
    tool.start(QStringLiteral(KERNO_BIN_DIR "/kerno-export-sample"), {sample.Dir(), again});
    ASSERT_TRUE(tool.waitForFinished(120000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QStringList expected = QDir(sample.OutDir()).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(QDir(again).entryList(QDir::Files, QDir::Name), expected);
    for (const QString &name : expected) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray before = sampleToolBytes(sample.OutDir() + u'/' + name);
        const QByteArray after = sampleToolBytes(again + u'/' + name);
        if (name.endsWith(QStringLiteral(".log"))) // the export log's times are the wall clock's
            EXPECT_EQ(sampleToolLogText(after).toStdString(), sampleToolLogText(before).toStdString());
        else
            EXPECT_EQ(after, before);
    }
    // A file or a pipe where the folder belongs is told before the export runs, and stays as it was.
    for (const char *kind : {"file", "fifo"}) {
        SCOPED_TRACE(kind);
        const QString out = env.path() + u'/' + QLatin1String(kind);
        if (kind == std::string("file")) {
            QFile f(out);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("mine");
        } else {
            ASSERT_EQ(::mkfifo(QFile::encodeName(out).constData(), 0600), 0);
        }
        QProcess refused;
        refused.start(QStringLiteral(KERNO_BIN_DIR "/kerno-export-sample"), {sample.Dir(), out});
        const bool ended = refused.waitForFinished(120000);
        if (!ended) {
            refused.kill();
            refused.waitForFinished();
        }
        ASSERT_TRUE(ended) << "the tool hung";
        const QString said = QString::fromLocal8Bit(refused.readAllStandardError());
        const QString printed = QString::fromLocal8Bit(refused.readAllStandardOutput());
        EXPECT_EQ(refused.exitCode(), 1) << printed.toStdString() << said.toStdString();
        EXPECT_FALSE(printed.contains(QLatin1String("export result 1"))) << printed.toStdString();
        EXPECT_TRUE(said.contains(out + QStringLiteral(" is not a folder"))) << said.toStdString();
        if (kind == std::string("file")) {
            EXPECT_EQ(sampleToolBytes(out), "mine");
        }
    }
    // An export file that cannot be written into the folder (its name a link into a folder that is not there) was told
    // as "cannot write No such file or directory", naming no file.
    {
        const QString out = env.path() + QStringLiteral("/linked");
        ASSERT_TRUE(QDir().mkpath(out));
        ASSERT_TRUE(QFile::link(env.path() + QStringLiteral("/gone/Measurement.xml"), out + "/Measurement.xml"));
        QProcess failing;
        failing.start(QStringLiteral(KERNO_BIN_DIR "/kerno-export-sample"), {sample.Dir(), out});
        ASSERT_TRUE(failing.waitForFinished(120000));
        const QString said = QString::fromLocal8Bit(failing.readAllStandardError());
        EXPECT_EQ(failing.exitCode(), 1) << said.toStdString();
        EXPECT_TRUE(
            said.contains(QStringLiteral("cannot write %1/Measurement.xml: No such file or directory").arg(out)))
            << said.toStdString();
    }
    // A target it may not write (read-only, a pipe) is refused before any file is written: the tool copied the new
    // workbook's sidecar and the export log ("Export file 1 done") beside the refused workbook.
    for (const char *kind : {"read-only workbook", "pipe at the sidecar"}) {
        SCOPED_TRACE(kind);
        const QString out = env.path() + QStringLiteral("/refused-") + QString::number(kind[0] == 'r');
        ASSERT_TRUE(QDir().mkpath(out));
        const bool readOnly = kind[0] == 'r';
        const QString blocked =
            out + (readOnly ? QStringLiteral("/Measurement.xml") : QStringLiteral("/Measurement.xml.ValidInfo"));
        if (readOnly) {
            QFile f(blocked);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("mine");
            f.close();
            ASSERT_TRUE(QFile::setPermissions(blocked, QFile::ReadOwner));
        } else {
            ASSERT_EQ(::mkfifo(QFile::encodeName(blocked).constData(), 0600), 0);
        }
        QProcess refused;
        StartWithoutFileModeOverride(refused); // read-only to root too
        refused.start(QStringLiteral(KERNO_BIN_DIR "/kerno-export-sample"), {sample.Dir(), out});
        const bool ended = refused.waitForFinished(120000);
        if (!ended) {
            refused.kill();
            refused.waitForFinished();
        }
        ASSERT_TRUE(ended) << "the tool hung";
        const QString said = QString::fromLocal8Bit(refused.readAllStandardError());
        EXPECT_EQ(refused.exitCode(), 1) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("cannot write ") + blocked +
                                  (readOnly ? QStringLiteral(": Permission denied") : QStringLiteral(" is a pipe"))))
            << said.toStdString();
        EXPECT_EQ(QDir(out)
                      .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                      .join(u' ')
                      .toStdString(),
                  QFileInfo(blocked).fileName().toStdString());
        if (readOnly) {
            EXPECT_EQ(sampleToolBytes(blocked), "mine");
        }
    }
    // With a TMPDIR that names no folder (a file), the run takes /tmp as the program does, and writes the same files.
    {
        const QString notAFolder = env.path() + QStringLiteral("/tmpdir-file");
        QFile f(notAFolder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        const QString out = env.path() + QStringLiteral("/tmpdir-a-file");
        QProcess tool;
        QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
        penv.insert(QStringLiteral("TMPDIR"), notAFolder);
        tool.setProcessEnvironment(penv);
        tool.start(QStringLiteral(KERNO_BIN_DIR "/kerno-export-sample"), {sample.Dir(), out});
        ASSERT_TRUE(tool.waitForFinished(120000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name), expected);
        EXPECT_EQ(sampleToolBytes(out + QStringLiteral("/Measurement.xml")),
                  sampleToolBytes(sample.OutDir() + QStringLiteral("/Measurement.xml")));
    }
    if (!HasFailure()) {
        const ExportSample kept(caseName);
        const auto files = [](const QString &dir) {
            QStringList paths;
            for (const QString &f : QDir(dir).entryList(QDir::Files))
                paths << dir + u'/' + f;
            return paths;
        };
        kept.AddInputs(files(sample.Dir()));
        kept.CollectOutputs(files(sample.OutDir()));
    }
}

// The writers' own cases (history with its data under the case's name, result report and result list without
// a data file) cannot be run through the driver, nor a driver's case without the settings file it ran with (its
// settings set in the test) or with one that is not read whole as export settings: the run would export with the
// default settings, other files beside the case's, and end with 0. A damaged context.json was told as a missing data
// file. The tool says why, naming the file, writes nothing and ends with 1.
TEST(ExportSampleTool, RefusesWhatTheDriverDidNotRunOrWithoutItsSettings) {
    const QByteArray key = QByteArray("[HKEY_CURRENT_USER\\") + ExportSettingsKey + "]\r\n";
    struct Case {
        const char *name;
        const char *input;
        QByteArray settings; // settings.reg in the sample, none when null
        QByteArray context;
        const char *said; // %S: the sample's folder
    };
    const Case cases[] = {
        {"history", "tmpMeasurement_kinds.dat", "REGEDIT4\r\n", "{}", "holds no measurement data file tmpMeasurement_"},
        {"report", "events.json", "REGEDIT4\r\n", "{}", "holds no measurement data file tmpMeasurement_"},
        // the program's name of the data file of an empty context.json's record
        {"driver's case without its settings", "tmpMeasurement_0_0_0.dat", QByteArray(), "{}", "holds no settings.reg"},
        {"settings without the export settings", "tmpMeasurement_0_0_0.dat", "REGEDIT4\r\n", "{}",
         "%S/settings.reg holds no export settings"},
        {"settings of another format", "tmpMeasurement_0_0_0.dat", "[Export]\r\nNumberOfFiles=1\r\n", "{}",
         "%S/settings.reg is no settings file"},
        {"settings with a damaged line", "tmpMeasurement_0_0_0.dat",
         "REGEDIT4\r\n\r\n" + key + "\"NumberOfFiles\"=dword:1\r\n", "{}",
         "%S/settings.reg cannot be read whole: line 4 cannot be read"},
        {"damaged context", "tmpMeasurement_0_0_0.dat", "REGEDIT4\r\n\r\n" + key, "{\"Measurement\": {",
         "%S/context.json cannot be read: "},
        {"context of no object", "tmpMeasurement_0_0_0.dat", "REGEDIT4\r\n\r\n" + key, "[]",
         "%S/context.json cannot be read: it holds no object"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempEnv env;
        const QString sample = env.path() + QStringLiteral("/sample");
        QDir().mkpath(sample);
        QStringList names{QStringLiteral("context.json"), QString::fromLatin1(c.input)};
        if (!c.settings.isNull())
            names << QStringLiteral("settings.reg");
        for (const QString &name : names) {
            QFile f(sample + u'/' + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(name == QStringLiteral("settings.reg")   ? c.settings
                    : name.endsWith(".dat")                  ? SimDemoMeasurementData(false, 60, 3)
                    : name == QStringLiteral("context.json") ? c.context
                                                             : "{}");
        }
        const QString again = env.path() + QStringLiteral("/again");
        QProcess tool;
        tool.start(QStringLiteral(KERNO_BIN_DIR "/kerno-export-sample"), {sample, again});
        ASSERT_TRUE(tool.waitForFinished(120000));
        EXPECT_EQ(tool.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(tool.readAllStandardError());
        EXPECT_TRUE(said.contains(QString::fromLatin1(c.said).replace(QStringLiteral("%S"), sample)))
            << said.toStdString();
        EXPECT_FALSE(QFileInfo::exists(again));
    }
}

} // namespace
