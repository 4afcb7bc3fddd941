#include "ExportDriverRig.h"
#include "export-sample/ExportSampleRun.h"
#include "export/DataExport.h"
#include "export/ExportDriver.h"
#include "export/ExportWriters.h"
#include "export/RevisorArchive.h"
#include "export/ToldFailure.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/LocalFiles.h"
#include "meter-sim/SimDataFile.h"
#include "platform/Ansi.h"
#include "platform/Folders.h"
#include "setup/ChoiceTables.h"
#include "support/DownloadedMeasurement.h"
#include "support/ExportSamples.h"
#include "support/FileSizeLimit.h"
#include "support/NoFileModeOverride.h"
#include "support/NotAFile.h"
#include "support/RecordingExportView.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/stat.h>

namespace {

QByteArray reportDriverBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The export of a downloaded measurement through the driver and the program's writers, the report as a
// worksheet beside another writer's.
class ResultReportDriverTest : public ExportDriverRig {
protected:
    void SetUp() override {
        SetUpRig(QStringLiteral(","));
        exportFolder = env.path() + QStringLiteral("/export");
        QDir().mkpath(exportFolder);
        engine.Sidecar.Clock = [] { return QDateTime(QDate(2026, 12, 14), QTime(10, 5, 0)); };
        engine.DataExportSettings = DataExportSettings{}; // every target off

        ASSERT_TRUE(addDownloadedMeasurement(records, localFiles(), true));
    }

    ExportResultSettings &report(const QString &title) {
        ExportResultSettings &s = engine.DataExportSettings.Result;
        s.ExportEnabled = -1;
        s.ExportMode = 1;
        s.SpreadSheetTitle = title;
        s.WorkSheetTitle = QStringLiteral("Result");
        return s;
    }

    // History file 1 alone, LAeq at its storage interval, as the worksheet "History" of the workbook title.
    ExportFileSettings &historyWorkbook(const QString &title) {
        DataExportSettings &s = engine.DataExportSettings;
        s.NumberOfFiles = 1;
        s.Files.resize(2);
        ExportFileSettings &h = s.Files[1];
        h.ExportEnabled = -1;
        h.ExportMode = 1;
        h.SpreadSheetTitle = title;
        h.WorkSheetTitle = QStringLiteral("History");
        h.NumberOfValues = 1;
        h.Values.push_back({3, 6, 0});
        return h;
    }

    int run() { return runAutoExport(engine, driver); }
    QString logFile() { return GetTmpMeasurementLogFileName(localFiles(), records.Storage.StorageFiles, 1); }

    // Each writer of an export file alone, with the file it writes in the export folder.
    struct Writer {
        const char *name;
        const char *file;
        std::function<void()> enable;
    };
    std::vector<Writer> everyWriter() {
        const auto list = [this](qint16 mode) {
            ExportFileSettings &l = engine.DataExportSettings.ResultList;
            l.ExportEnabled = -1;
            l.ExportMode = mode;
            l.FileTitle = QStringLiteral("ResultList.csv");
            l.SpreadSheetTitle = QStringLiteral("ResultList.xml");
            l.WorkSheetTitle = QStringLiteral("Result List");
            l.NumberOfValues = 1;
            l.Values.push_back({6, 0, 0});
            return &l;
        };
        return {
            {"result list, worksheet", "ResultList.xml", [=] { list(1); }},
            {"result list, text", "ResultList.csv", [=] { list(0); }},
            {"result list's sidecar", "ResultList.csv.ValidInfo", [=] { list(0)->StoreValidInfo = -1; }},
            {"history, text", "History.txt",
             [this] {
                 ExportFileSettings &h = historyWorkbook(QString());
                 h.ExportMode = 0;
                 h.FileTitle = QStringLiteral("History.txt");
             }},
            {"history, worksheet", "History.xml", [this] { historyWorkbook(QStringLiteral("History.xml")); }},
            {"result report, text", "Result.txt",
             [this] {
                 ExportResultSettings &r = report(QString());
                 r.ExportMode = 0;
                 r.FileTitle = QStringLiteral("Result.txt");
             }},
            {"result report, worksheet", "Result.xml", [this] { report(QStringLiteral("Result.xml")); }},
            {"Revisor file", "Measurement.kvd",
             [this] {
                 engine.DataExportSettings.Revisor.ExportEnabled = -1;
                 engine.DataExportSettings.Revisor.FileTitle = QStringLiteral("Measurement.kvd");
             }},
        };
    }

    // What the user was told: the window's messages, then the questions asked.
    QStringList told(const TestPrompts &prompts) const {
        QStringList out = view.calls.filter(QStringLiteral("message="));
        for (const TestPrompts::Question &q : prompts.asked)
            out << q.prompt;
        return out;
    }
    // Everything in the export folder, hidden files too.
    QStringList exportFolderNames() const {
        return QDir(exportFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    // An export with the writer alone, the measurement not yet exported.
    int runAlone(const Writer &w) {
        engine.DataExportSettings = DataExportSettings{};
        w.enable();
        records.Storage.StorageFiles[1].StorageFileFlags &= ~StatusExported;
        view.calls.clear();
        return run();
    }

    void keepSample(const QString &name) {
        ExportSample sample(QStringLiteral("report-") + name);
        // The settings as the export ran, so that kerno-export-sample can run the sample again.
        StoreExportSettings(ctx.Registry(), engine.DataExportSettings);
        sample.WriteSettings(ctx.Registry().store());
        ExportSampleContext c;
        c.Measurement = ExportSampleRecord(records.Storage.StorageFiles[1]);
        c.DeviceType = 2144;
        c.HardwareRevision = QStringLiteral("2.1");
        c.DeviceSerialNumber = 345;
        c.Regional = ctx.Regional;
        c.Clock = engine.Sidecar.Clock();
        sample.WriteContext(c);
        sample.AddInputs({GetTmpMeasurementFileName(localFiles(), records.Storage.StorageFiles, 1)});
        QStringList outputs{logFile()};
        for (const QString &f : QDir(exportFolder).entryList(QDir::Files))
            outputs << exportFolder + u'/' + f;
        sample.CollectOutputs(outputs);
    }
};

TEST_F(ResultReportDriverTest, FurtherWorksheetOfTheHistoryWorkbook) {
    historyWorkbook(QStringLiteral("Measurement.xml"));
    report(QStringLiteral("Measurement.xml")).StoreValidInfo = -1;

    EXPECT_EQ(run(), 1);
    keepSample(QStringLiteral("driver-shared-workbook"));
    const QString book = exportFolder + QStringLiteral("/Measurement.xml");
    const QByteArray bytes = reportDriverBytes(book);
    EXPECT_EQ(bytes.count("<Worksheet "), 2);
    EXPECT_TRUE(bytes.contains("<Worksheet ss:Name=\"History\">"));
    EXPECT_TRUE(bytes.contains("<Worksheet ss:Name=\"Result\">"));
    EXPECT_TRUE(bytes.contains("<Data ss:Type=\"String\">LAeq</Data>"));
    EXPECT_TRUE(bytes.contains("<Data ss:Type=\"Number\">0.008680555555555556</Data>"));
    EXPECT_TRUE(QFile::exists(book + QStringLiteral(".ValidInfo"))) << "one sidecar for the shared workbook";
    EXPECT_EQ(QDir(exportFolder).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(view.calls.filter(QStringLiteral("state1=7")).size(), 1) << "saved once";
    EXPECT_TRUE(view.calls.filter(QStringLiteral("message=Error during result export")).isEmpty());
    const QString log = QString::fromLatin1(reportDriverBytes(logFile()));
    EXPECT_TRUE(log.contains(QStringLiteral(": Measurement result export done")));
    EXPECT_TRUE(log.contains(QStringLiteral(": Export file 1 done")));
    EXPECT_TRUE(records.Storage.StorageFiles[1].StorageFileFlags & StatusExported);
    // The data read in step: the firmware of its first record, no gap, only the first LAF after the pause marked.
    EXPECT_TRUE(bytes.contains("<Data ss:Type=\"String\">2.30</Data>"));
    EXPECT_FALSE(bytes.contains("Err-")) << bytes.toStdString();
    EXPECT_EQ(bytes.count("!changed storage interval: MT-LAF</Data>"), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("Error inside measurement data found!"))) << log.toStdString();
}

TEST_F(ResultReportDriverTest, WorkbookOfItsOwnAfterTheOtherIsSaved) {
    // The result list runs before the report and leaves its workbook open.
    DataExportSettings &s = engine.DataExportSettings;
    s.ResultList.ExportEnabled = -1;
    s.ResultList.ExportMode = 1;
    s.ResultList.SpreadSheetTitle = QStringLiteral("ResultList.xml");
    s.ResultList.WorkSheetTitle = QStringLiteral("Result List");
    s.ResultList.StoreValidInfo = -1;
    report(QStringLiteral("Result.xml"));

    EXPECT_EQ(run(), 1);
    keepSample(QStringLiteral("driver-own-workbook"));
    const QString list = exportFolder + QStringLiteral("/ResultList.xml");
    const QString result = exportFolder + QStringLiteral("/Result.xml");
    EXPECT_TRUE(reportDriverBytes(list).contains("<Worksheet ss:Name=\"Result List\">"));
    EXPECT_TRUE(QFile::exists(list + QStringLiteral(".ValidInfo")));
    const QByteArray bytes = reportDriverBytes(result);
    EXPECT_EQ(bytes.count("<Worksheet "), 1);
    EXPECT_TRUE(bytes.contains("<Worksheet ss:Name=\"Result\">"));
    EXPECT_FALSE(QFile::exists(result + QStringLiteral(".ValidInfo")));
    EXPECT_EQ(view.calls.filter(QStringLiteral("state1=7")).size(), 2) << "each workbook saved once";
    EXPECT_TRUE(view.calls.filter(QStringLiteral("message=Error during result export")).isEmpty());
    // The list's workbook was saved first, when the report needed its own.
    const QString log = QString::fromLatin1(reportDriverBytes(logFile()));
    const qsizetype reportLine = log.indexOf(QStringLiteral(": Measurement result export done"));
    ASSERT_GE(reportLine, 0);
    EXPECT_EQ(log.count(QStringLiteral("\r\n")), 2) << log.toStdString();
    const qsizetype listLine = log.indexOf(QStringLiteral(": Measurement result list export done"));
    ASSERT_GE(listLine, 0);
    EXPECT_LT(listLine, reportLine);
    EXPECT_EQ(engine.ExportStepsDone, float(engine.ExportStepCount)) << "the progress reaches its end";
}

// A target that holds something other than a workbook is the user's file: each writer that extends a
// workbook leaves it byte for byte, says so and fails the export. Only a missing or empty file is new.
TEST_F(ResultReportDriverTest, ExistingFileThatIsNoWorkbookIsKept) {
    TestPrompts prompts;
    ctx.prompts = &prompts;
    const QString book = exportFolder + QStringLiteral("/Target.xml");
    const QByteArray workbook =
        "<?xml version=\"1.0\"?>\n<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n<Worksheet "
        "ss:Name=\"Notes\"><Table><Row><Cell><Data ss:Type=\"String\">kept</Data></Cell></Row>"
        "</Table></Worksheet>\n</Workbook>\n";
    QByteArray text;
    while (text.size() < 10 * 1024)
        text += "Notes of the measurement on site, plain text.\n";
    QByteArray noise(4096, '\0');
    QRandomGenerator random(61);
    for (char &c : noise)
        c = char(random.bounded(256));
    QByteArray zip;
    {
        const QString work = env.path() + QStringLiteral("/zip");
        QDir().mkpath(work + QStringLiteral("/data"));
        QFile inner(work + QStringLiteral("/Target.xml"));
        ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
        inner.write(workbook);
        inner.close();
        QString error;
        ASSERT_EQ(RevisorArchive().Pack(work, QStringLiteral("data"), work + QStringLiteral(".zip"), error), 0);
        zip = reportDriverBytes(work + QStringLiteral(".zip"));
        ASSERT_TRUE(zip.startsWith("PK\x03\x04"));
    }
    const struct Content {
        const char *name;
        QByteArray bytes;
        bool kept;
    } contents[] = {
        {"plain text", text, true},
        {"random bytes", noise, true},
        {"zip archive", zip, true},
        {"XML that is no workbook", "<?xml version=\"1.0\"?>\n<Notes><Note>kept</Note></Notes>\n", true},
        {"0 bytes", QByteArray(""), false},
        {"workbook", workbook, false},
    };
    const struct Writer {
        const char *name;
        const char *routine; // of its log line
        QString sheet;
        std::function<void()> enable;
    } writers[] = {
        {"result list", "ExportMeasurementResultList", QStringLiteral("Result List"),
         [this] {
             ExportFileSettings &l = engine.DataExportSettings.ResultList;
             l.ExportEnabled = -1;
             l.ExportMode = 1;
             l.SpreadSheetTitle = QStringLiteral("Target.xml");
             l.WorkSheetTitle = QStringLiteral("Result List");
         }},
        {"history", "ExportMeasurementDataToCSV", QStringLiteral("History"),
         [this] { historyWorkbook(QStringLiteral("Target.xml")); }},
        {"result report", "ExportMeasurementResult", QStringLiteral("Result"),
         [this] { report(QStringLiteral("Target.xml")); }},
    };
    const QString programLog = ctx.LogFolder + u'/' + ctx.LogFileName;
    for (const Writer &w : writers) {
        for (const Content &c : contents) {
            SCOPED_TRACE(std::string(w.name) + ", " + c.name);
            engine.DataExportSettings = DataExportSettings{};
            w.enable();
            QFile target(book);
            ASSERT_TRUE(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
            target.write(c.bytes);
            target.close();
            QFile::remove(programLog);
            QFile::remove(logFile());
            records.Storage.StorageFiles[1].StorageFileFlags &= ~StatusExported;
            view.calls.clear();
            prompts.asked.clear();

            const int result = run();
            const QByteArray after = reportDriverBytes(book);
            const QString log = fromAnsi(reportDriverBytes(programLog)); // the log is in the code page
            if (c.kept) {
                EXPECT_EQ(result, ExportDriver::NotExported);
                EXPECT_TRUE(after == c.bytes) << "the file was replaced";
                // Told once, by the writer, with the cause.
                EXPECT_TRUE(prompts.asked.isEmpty()) << prompts.asked.value(0).prompt.toStdString();
                const QStringList messages = view.calls.filter(QStringLiteral("message="));
                EXPECT_TRUE(
                    ToldFailure(messages, QStringLiteral("Error during result export! Can't open export file."), book));
                EXPECT_TRUE(messages.join(u'|').contains(QStringLiteral("not loaded, kept: ") + book + " ("))
                    << messages.join(u'|').toStdString();
                EXPECT_TRUE(log.contains(QStringLiteral(": cXMLExcelExport.OpenExportFile: not loaded, kept: ") + book))
                    << log.toStdString();
                EXPECT_TRUE(log.contains(QStringLiteral(": ") + QLatin1String(w.routine) + QStringLiteral(": 32002")))
                    << log.toStdString();
                EXPECT_EQ(view.calls.filter(QStringLiteral("state1=")).last().toStdString(), "state1=8");
                EXPECT_FALSE(records.Storage.StorageFiles[1].StorageFileFlags & StatusExported);
                EXPECT_FALSE(QFile::exists(logFile()));
            } else {
                EXPECT_EQ(result, 1);
                EXPECT_TRUE(after.contains("<Worksheet ss:Name=\"" + w.sheet.toUtf8() + "\">")) << after.toStdString();
                EXPECT_EQ(after.contains("<Data ss:Type=\"String\">kept</Data>"), !c.bytes.isEmpty());
                EXPECT_TRUE(prompts.asked.isEmpty());
                EXPECT_TRUE(view.calls.filter(QStringLiteral("message=")).isEmpty());
                EXPECT_TRUE(records.Storage.StorageFiles[1].StorageFileFlags & StatusExported);
            }
        }
    }
}

// A target that is no file (a pipe, a folder, a socket, a device) fails its writer at once with a message
// naming it, and stays as it was; a pipe used to hold the export in its open until someone opened its other
// end, or took the rows without a word. A link to a file is written through: its target gets the new file.
TEST_F(ResultReportDriverTest, TargetThatIsNoFileFailsAtOnce) {
    TestPrompts prompts;
    ctx.prompts = &prompts;
    ctx.TempFolder = env.path() + QStringLiteral("/temp");
    Folders::MakePrivateFolder(ctx.TempFolder);
    const std::vector<Writer> writers = everyWriter();
    const auto runCase = [&](const Writer &w) {
        prompts.asked.clear();
        NoBlockGuard guard(exportFolder + u'/' + QLatin1String(w.file));
        return runAlone(w);
    };
    for (const Writer &w : writers) {
        for (const NotAFileKind &kind : NotAFileKinds()) {
            SCOPED_TRACE(std::string(w.name) + ", " + kind.name);
            QDir(exportFolder).removeRecursively();
            QDir().mkpath(exportFolder);
            const QString path = exportFolder + u'/' + QLatin1String(w.file);
            if (!kind.make(path)) {
                std::cout << "not made here: " << kind.name << '\n';
                continue;
            }
            const QString before = NotAFileIdentity(path);

            EXPECT_EQ(runCase(w), ExportDriver::NotExported);
            EXPECT_EQ(NotAFileIdentity(path), before) << "replaced";
            const QString toldText = told(prompts).join(u'|');
            EXPECT_TRUE(toldText.contains(path)) << toldText.toStdString();
            EXPECT_EQ(view.calls.filter(QStringLiteral("state1=")).last().toStdString(), "state1=8");
            EXPECT_FALSE(records.Storage.StorageFiles[1].StorageFileFlags & StatusExported);
        }

        SCOPED_TRACE(std::string(w.name) + ", link to a file");
        QDir(exportFolder).removeRecursively();
        QDir().mkpath(exportFolder);
        const QString elsewhere = env.path() + QStringLiteral("/elsewhere");
        QFile::remove(elsewhere);
        const QString path = exportFolder + u'/' + QLatin1String(w.file);
        {
            QFile file(elsewhere); // empty, as a workbook that is not there yet
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(QFile::link(elsewhere, path));
        EXPECT_EQ(runCase(w), 1);
        EXPECT_TRUE(QFileInfo(path).isSymLink()) << "the link was replaced by a file";
        EXPECT_EQ(QFileInfo(path).symLinkTarget().toStdString(), elsewhere.toStdString());
        EXPECT_GT(QFileInfo(elsewhere).size(), 0) << "the link's target was not written";
        EXPECT_TRUE(view.calls.filter(QStringLiteral("message=")).isEmpty()) << view.calls.join(u'|').toStdString();
        EXPECT_TRUE(prompts.asked.isEmpty());
    }
}

// An earlier export file that the program may not write (read-only, and the program without the right to override
// that, as root has it) is refused by every writer, whether it would replace the file, rename a new one over it or
// append to it: the file stays as it was, the user is told with the file and the cause, and the export is not one.
TEST_F(ResultReportDriverTest, ReadOnlyEarlierFileIsKeptByEveryWriter) {
    TestPrompts prompts;
    ctx.prompts = &prompts;
    ctx.TempFolder = env.path() + QStringLiteral("/temp");
    Folders::MakePrivateFolder(ctx.TempFolder);
    const QString programLog = ctx.LogFolder + u'/' + ctx.LogFileName;
    for (const Writer &w : everyWriter()) {
        SCOPED_TRACE(w.name);
        QDir(exportFolder).removeRecursively();
        QDir().mkpath(exportFolder);
        ASSERT_EQ(runAlone(w), 1) << "the earlier export";
        const QString path = exportFolder + u'/' + QLatin1String(w.file);
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        const QByteArray before = reportDriverBytes(path);
        const QStringList namesBefore = exportFolderNames();
        const QFileInfo beforeInfo(path);
        const auto inode = [](const QString &p) {
            struct stat st {};
            return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        const ino_t beforeInode = inode(path);
        QFile::remove(programLog);
        prompts.asked.clear();

        const int failed = RunWithoutFileModeOverride([&] {
            int failed = runAlone(w) == ExportDriver::NotExported ? 0 : 1;
            if (!told(prompts).join(u'|').contains(path))
                failed |= 2;
            if (!QString::fromLatin1(reportDriverBytes(programLog))
                     .contains(path + QStringLiteral(": Permission denied")))
                failed |= 4;
            if (records.Storage.StorageFiles[1].StorageFileFlags & StatusExported)
                failed |= 8;
            return failed;
        });
        EXPECT_EQ(failed, 0) << "1 not failed, 2 the file not told, 4 the cause not logged, 8 counted exported, "
                                "125 the right to override could not be given up";
        EXPECT_TRUE(reportDriverBytes(path) == before) << "the file was written";
        EXPECT_EQ(inode(path), beforeInode) << "the file was replaced";
        EXPECT_EQ(QFileInfo(path).permissions(), beforeInfo.permissions());
        EXPECT_EQ(exportFolderNames(), namesBefore) << "something was left beside it";
    }
}

// A disk that takes no more of a workbook (a file size limit, in a child), whether its rows or its save meet it: the
// export fails with one message naming the workbook and the true cause, the log names the cause once, and the earlier
// workbook stays as it was, with nothing left beside it.
TEST_F(ResultReportDriverTest, FullDiskUnderAWorkbookIsToldOnceWithItsCause) {
    TestPrompts prompts;
    ctx.prompts = &prompts;
    {
        // Rows enough that the history worksheet's own rows meet the limit on their way to the disk.
        QFile data(GetTmpMeasurementFileName(localFiles(), records.Storage.StorageFiles, 1));
        ASSERT_TRUE(data.open(QIODevice::WriteOnly | QIODevice::Truncate));
        data.write(SimDemoMeasurementData(true, 3000, 3));
    }
    const QString programLog = ctx.LogFolder + u'/' + ctx.LogFileName;
    for (const Writer &w : everyWriter()) {
        if (!QByteArray(w.file).endsWith(".xml"))
            continue;
        SCOPED_TRACE(w.name);
        QDir(exportFolder).removeRecursively();
        QDir().mkpath(exportFolder);
        ASSERT_EQ(runAlone(w), 1) << "the earlier export";
        const QString path = exportFolder + u'/' + QLatin1String(w.file);
        const QByteArray before = reportDriverBytes(path);
        const QStringList namesBefore = exportFolderNames();
        QFile::remove(programLog);
        prompts.asked.clear();

        const int failed = RunWithFileSizeLimit(before.size() / 2, [&] {
            int failed = runAlone(w) == ExportDriver::NotExported ? 0 : 1;
            const QStringList messages = told(prompts);
            if (messages.size() != 1)
                failed |= 2;
            if (messages.join(u'|').count(QStringLiteral("File too large")) != 1 ||
                !messages.join(u'|').contains(path + QStringLiteral(": File too large")))
                failed |= 4;
            const QString log = QString::fromLatin1(reportDriverBytes(programLog));
            if (log.count(QStringLiteral("File too large")) != 1 ||
                !log.contains(path + QStringLiteral(": File too large")))
                failed |= 8;
            if (failed)
                std::cerr << messages.join(u'|').toStdString() << "\n" << log.toStdString() << std::endl;
            return failed;
        });
        EXPECT_EQ(failed, 0) << "1 not failed, 2 not one message, 4 the message without the file and cause once, 8 the "
                                "log without the file and cause once";
        EXPECT_TRUE(reportDriverBytes(path) == before) << "the earlier workbook was replaced";
        EXPECT_EQ(exportFolderNames(), namesBefore) << "something was left beside it";
    }
}

} // namespace

namespace {

// The export as the driver runs it, the report as a text file beside a history file.
class ReportTextDriverTest : public ResultReportDriverTest {
protected:
    void SetUp() override {
        ResultReportDriverTest::SetUp();
        DataExportSettings &s = engine.DataExportSettings;
        s.NumberOfFiles = 1;
        s.Files.resize(2);
        ExportFileSettings &history = s.Files[1];
        history.ExportEnabled = -1;
        history.FileTitle = QStringLiteral("History.txt");
        history.NumberOfValues = 1;
        history.Values.push_back({3, 6, 0});
        ExportResultSettings &result = report(QString());
        result.ExportMode = 0;
        result.FileTitle = QStringLiteral("Result.txt");
    }
    QString reportText() {
        return QString::fromLatin1(reportDriverBytes(exportFolder + QStringLiteral("/Result.txt")));
    }
};

} // namespace

// A target folder that is not there is made by the export; one that cannot be made (below a file, or in a folder
// the program may not write, without root's right to override that) is told once with its true cause, nothing is
// written for that target and nothing is left made; the other writer writes. A folder that can be made is used.
TEST_F(ReportTextDriverTest, AFolderThatCannotBeMadeIsToldWithItsCause) {
    const QString locked = exportFolder + QStringLiteral("/locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    {
        QFile plain(exportFolder + QStringLiteral("/plain"));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    const struct Case {
        const char *name;
        QString folder;
        QString cause;        // what the message and the log carry
        bool withoutOverride; // run without root's right to write a read-only folder
    } cases[] = {
        {"below a file", exportFolder + QStringLiteral("/plain/a/b"),
         exportFolder + QStringLiteral("/plain is a file, not a folder"), false},
        {"in a read-only folder", locked + QStringLiteral("/a/b"), locked + QStringLiteral("/a: Permission denied"),
         true},
    };
    const QString programLog = ctx.LogFolder + u'/' + ctx.LogFileName;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine.DataExportSettings.Result.Path = c.folder;
        QFile::remove(programLog);
        QFile::remove(exportFolder + QStringLiteral("/History.txt"));
        view.calls.clear();
        const auto check = [&] {
            int failed = run() == ExportDriver::NotExported ? 0 : 1;
            const QStringList messages = view.calls.filter(QStringLiteral("message="));
            if (messages.size() != 1 || messages.join(u'|').count(c.cause) != 1 ||
                !messages[0].contains(QStringLiteral("\"") + c.folder + QStringLiteral("\" is not taken")) ||
                messages.join(u'|').contains(QStringLiteral("No such file")))
                failed |= 2;
            const QString log = QString::fromLatin1(reportDriverBytes(programLog));
            if (log.count(c.cause) != 1)
                failed |= 4;
            if (!QFile::exists(exportFolder + QStringLiteral("/History.txt")))
                failed |= 8;
            if (failed)
                std::cerr << messages.join(u'|').toStdString() << "\n" << log.toStdString() << std::endl;
            return failed;
        };
        EXPECT_EQ(c.withoutOverride ? RunWithoutFileModeOverride(check) : check(), 0)
            << "1 not failed, 2 not one message with the folder and cause, 4 the log without the cause once, 8 the "
               "other "
               "writer did not write, 125 the right to override could not be given up";
        EXPECT_FALSE(QFileInfo::exists(locked + QStringLiteral("/a"))) << "a level was left made";
    }
    // A missing folder that can be made is made and used.
    engine.DataExportSettings.Result.Path = exportFolder + QStringLiteral("/new/deeper");
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(QFile::exists(exportFolder + QStringLiteral("/new/deeper/Result.txt")));
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A row reads "Exported" only when every writer of its export succeeded, after a restart too (the list
// takes it from the export log): one failed writer leaves the row in error and no log.
TEST_F(ReportTextDriverTest, OneFailedWriterLeavesNoExportedMark) {
    {
        QFile earlier(logFile()); // an export before this one succeeded
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("01.01.2026 10:00:00: Measurement result export done\r\n");
    }
    records.Storage.StorageFiles[1].StorageFileFlags |= StatusExported;
    // The report's file cannot be written: a folder stands at its name.
    engine.DataExportSettings.Result.Path = exportFolder + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(exportFolder + QStringLiteral("/other/Result.txt")));

    EXPECT_EQ(run(), ExportDriver::NotExported);
    EXPECT_TRUE(QFile::exists(exportFolder + QStringLiteral("/History.txt"))) << "the other writer succeeded";
    EXPECT_EQ(view.calls.filter(QStringLiteral("message=")).join(u'|').toStdString(),
              ("message=Error during result export!\n" + exportFolder + "/other/" + engine.ResultTargetName +
               " is a folder, not a file")
                  .toStdString());
    EXPECT_EQ(view.calls.filter(QStringLiteral("state1=")).last(), QStringLiteral("state1=8"));
    EXPECT_FALSE(records.Storage.StorageFiles[1].StorageFileFlags & StatusExported);
    EXPECT_FALSE(QFile::exists(logFile()));

    // Written whole the next time, it is exported again.
    engine.DataExportSettings.Result.Path.clear();
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(records.Storage.StorageFiles[1].StorageFileFlags & StatusExported);
    EXPECT_TRUE(QFile::exists(logFile()));
}

// The device values in the files are those of the export's start: an unplug on the way clears the
// live record.
TEST_F(ReportTextDriverTest, UnplugDuringTheExportKeepsTheDeviceValues) {
    view.atState = [this](int state) {
        if (state == 6)
            records.DeviceState = DeviceStateRecord{};
    };
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(records.DeviceState.DeviceSerialNumber.Value, 0) << "unplugged";
    const QString text = reportText();
    EXPECT_TRUE(text.contains(QStringLiteral("Measurement device: ORMEL M214-KernoPlus, 2.1\r\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Serial number: 345\r\n"))) << text.toStdString();
}
