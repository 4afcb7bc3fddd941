/*
 * Steps an ExportDriver tick by tick through the export of stored measurements and checks what it
 * leaves behind: files, logs, row states, progress and return codes. A typical test writes a
 * simulated data file where the driver looks for it, switches targets on in the engine's settings
 * and ticks until the driver returns something other than 0. The driver hands its jobs to writers
 * that note the call and run the test's action. Driver and action share the engine, which keeps
 * the step count, the open workbook and the pending log lines. The settings dialog stays open
 * until the test changes ExportSettingsDialogState.
 */
#include "core/Helpers.h"
#include "export/ToldFailure.h"
#include "export/DataExport.h"
#include "export/ExportDriver.h"
#include "export/ExportWriters.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/LocalFiles.h"
#include "meter-sim/SimDataFile.h"
#include "setup/ChoiceTables.h"
#include "support/RecordingExportView.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The window as the driver sees it, with the export settings dialog: "dialog<index>" when it is shown
// (it stays open until the test answers), "restore" for the window after it, "time<index>".
class DriverView : public RecordingExportView {
public:
    // Set in SetUp, before a tick can show the dialog, which writes its state through this
    // pointer.
    DataExport *engine = nullptr;
    void ShowExportSettingsDialog(int index) override {
        calls << QStringLiteral("dialog%1").arg(index);
        // The first field is non-zero while the dialog is open, the second holds the answer: 1 for
        // OK, 0 for Cancel. Starting the answer at 0 makes a dialog that is closed without one
        // count as cancelled.
        engine->ExportSettingsDialogState = {-1, 0};
    }
    void RestoreMainWindow() override { calls << QStringLiteral("restore"); }
    void DisplayStorageFileTime(int index) override { calls << QStringLiteral("time%1").arg(index); }
};

// Writers that note their calls ("csv<i>", "revisor", "list", "result") and then run what the test gave.
class DriverWriters : public ExportWriters {
public:
    // Grows over all the runs of a test; nothing here clears it.
    QStringList calls;
    // May be empty. It runs inside the driver's tick, so what it throws passes through note() to
    // the driver.
    std::function<void(const QString &)> action;

    void ExportMeasurementDataToCSV(qint16 fileIndex) override { note(QStringLiteral("csv%1").arg(fileIndex)); }
    void ExportMeasurementDataToRevisor() override { note(QStringLiteral("revisor")); }
    void ExportMeasurementResultList() override { note(QStringLiteral("list")); }
    void ExportMeasurementResult() override { note(QStringLiteral("result")); }

private:
    void note(const QString &call) {
        calls << call;
        if (action)
            action(call);
    }
};

// Holds one engine and one driver over two measurements, 17 at index 1 and 18 at index 2, both
// with complete data and not yet exported. What the engine and the driver refer to stands above
// them and so outlives them.
class ExportDriverTest : public ::testing::Test {
protected:
    TempEnv env;
    AppContext ctx;
    LinkRecords records;
    ChoiceTables choices;
    DriverView view;
    DataExport engine{ctx, records, choices, view};
    DriverWriters writers;
    QString exportFolder;
    ExportDriver driver{engine, writers, [this] { return LocalFileContext{ctx, 345, {}, 0, 2143, {}}; }};
    // Passed into every tick. The driver turns it on once the settings are answered, so a test
    // whose cases depend on it sets it anew before each run.
    bool autoExport = false;

    void SetUp() override {
        ctx.AppDataFolder = env.path();
        ctx.LogFolder = env.path();
        exportFolder = env.path() + QStringLiteral("/export");
        QDir().mkpath(exportFolder);
        choices.Build();
        view.engine = &engine;
        engine.DefaultExportPath = [this] { return exportFolder; };
        records.DeviceState.DeviceType = 2143;
        records.DeviceState.DeviceSerialNumber.Value = 345;
        // Loading comes first: it also fills the engine's value tables, and it would overwrite the
        // cleared settings if it ran after the next line.
        engine.LoadExportSettings();
        engine.DataExportSettings = DataExportSettings{}; // every target off
        addMeasurement(17);
        addMeasurement(18);
    }

    StorageFileList &files() { return records.Storage.StorageFiles; }

    void addMeasurement(qint32 id) {
        StorageFileRecord r;
        // Taken before the push, so it is the index the record is about to get: 1 for measurement
        // 17, as entry 0 is already there.
        r.FileID = int(files().size());
        r.MeasurementID = id;
        r.StartTime = 750;
        r.StorageIntervals.fill(6); // one second
        // StatusExported is not among the flags, so a row that is put back after a cancel or an
        // error shows state 4 and not 5.
        r.StorageFileFlags = StatusListInfo | StatusFileInfo | StatusDataComplete;
        files().push_back(r);
    }
    // The same values as in the function given to the driver. If the two differed, the tests could
    // write their data files under names the driver does not look for.
    LocalFileContext lf() { return LocalFileContext{ctx, 345, {}, 0, 2143, {}}; }
    QString dataFile(int index) { return GetTmpMeasurementFileName(lf(), files(), index); }
    QString logFile(int index) { return GetTmpMeasurementLogFileName(lf(), files(), index); }
    // A failed ASSERT leaves this helper but not the test that called it. Truncating lets a test
    // replace a data file with a shorter one.
    void writeFile(const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    void writeData(int index, int records = 60) { writeFile(dataFile(index), SimDemoMeasurementData(false, records, 3)); }

    // Ticks until the driver ends; answers a shown dialog with OK (1), Cancel (0) or leaves it open (-1).
    int run(int index, int dialogAnswer = 1, int maxTicks = 200) {
        // One pass is one tick. A result of 0 means the export goes on; 1 is done, 2 cancelled or
        // ended by the shutdown, 3 a file that is missing or cannot be read, NotExported a failed
        // job.
        for (int tick = 0; tick < maxTicks; ++tick) {
            const int result = driver.ExportMeasurement(index, autoExport);
            if (result != 0)
                return result;
            // Answered after the tick that opened the dialog, so the driver sees the answer in the
            // next one. With a dialogAnswer of -1 the dialog stays open and the loop runs out.
            if (engine.ExportSettingsDialogState[0] != 0 && dialogAnswer >= 0)
                engine.ExportSettingsDialogState = {0, qint16(dialogAnswer)};
        }
        // The ticks ran out without a result.
        return -1;
    }

    // i counts from 1. The returned reference points into Files, which a later call may resize, so
    // callers are done with it by the end of the statement.
    ExportFileSettings &historyFile(int i, int mode = 0) {
        ::DataExportSettings &s = engine.DataExportSettings;
        // The list grows when it is too short and is otherwise left alone, so historyFile(1)
        // followed by historyFile(2) keeps the first. It is one longer than the count, since entry
        // 0 is unused: 2 files need a size of 3.
        if (s.NumberOfFiles < i) {
            s.NumberOfFiles = qint16(i);
            s.Files.resize(size_t(i) + 1);
        }
        ExportFileSettings &f = s.Files[size_t(i)];
        f.ExportEnabled = -1;
        // Mode 0 writes a text file named by FileTitle, mode 1 a workbook named by
        // SpreadSheetTitle.
        f.ExportMode = qint16(mode);
        f.FileTitle = QStringLiteral("history%1.txt").arg(i);
        f.SpreadSheetTitle = QStringLiteral("history%1.xml").arg(i);
        f.WorkSheetTitle = QStringLiteral("Table %1").arg(i); // as the settings name it by default
        return f;
    }
    QStringList viewCalls(const QString &prefix) const {
        QStringList out;
        for (const QString &c : view.calls)
            if (c.startsWith(prefix))
                out << c;
        return out;
    }
    // The log of the whole program, as opposed to logFile(), which names the export log of one
    // measurement.
    QString programLog() { return readText(ctx.LogFolder + u'/' + ctx.LogFileName); }
    QString readText(const QString &path) {
        QFile f(path);
        // A file that cannot be opened reads as empty text.
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
};

// The dialog opens when autoExport is off, or when the measurement has neither an absolute start
// nor a corrected start time other than 0. In the absolute column -1 means yes.
TEST_F(ExportDriverTest, DialogForTheFirstMeasurementAndForLaterOnesWithoutStartTime) {
    struct Case {
        const char *name;
        bool autoExport;
        int absolute;
        std::optional<double> corrected;
        bool dialog;
    } cases[] = {
        {"first of the batch", false, -1, 500000000.0, true},
        {"later, absolute start", true, -1, std::nullopt, false},
        {"later, corrected start", true, 0, 536600000.0, false},
        {"later, corrected start of 0 counts as none", true, 0, 0.0, true},
        {"later, neither", true, 0, std::nullopt, true},
    };
    writeData(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view.calls.clear();
        files()[1].AbsoluteStartTime = c.absolute;
        files()[1].CorrectedStartTime = c.corrected;
        autoExport = c.autoExport;
        // A later measurement goes on with the OK the batch's first dialog left.
        engine.ExportSettingsDialogState = {0, 1};
        // run() answers with OK if the dialog opens and just ticks on if it does not, so one call
        // serves both kinds of case.
        EXPECT_EQ(run(1), 1);
        EXPECT_EQ(view.calls.contains(QStringLiteral("dialog1")), c.dialog);
        EXPECT_TRUE(autoExport); // the settings answered, the batch's next measurements need no dialog
        EXPECT_TRUE(view.calls.contains(QStringLiteral("restore")));
        EXPECT_TRUE(view.calls.contains(QStringLiteral("time1")));
    }
}

TEST_F(ExportDriverTest, NoTargetReadsTheFileAndMarksItExported) {
    writeData(1);
    int index = 1;
    // The first tick reads the header and returns with the state at 1; the rest of the file is
    // read in the ticks that follow.
    EXPECT_EQ(driver.ExportMeasurement(index, autoExport), 0);
    EXPECT_EQ(driver.DataExportState, 1);
    // The header pass wrote what it read back into the list.
    EXPECT_EQ(files()[1].FirmwareWord, engine.ExportMeasurementRecord.FirmwareWord);
    // The column is the one StorageInterval() takes, 1 or 2: firmware words below 76801 use column
    // 1, those from 76801 on column 2.
    EXPECT_EQ(files()[1].StorageIntervalColumn, files()[1].FirmwareWord < 76801 ? 1 : 2);
    EXPECT_EQ(run(1), 1);
    // Reading the file is a step of its own, so even without a target the count is 1.
    EXPECT_EQ(engine.ExportStepCount, 1);
    EXPECT_TRUE(writers.calls.isEmpty());
    EXPECT_GT(engine.Measurement.MeasurementEventCount, 0); // the whole file was read
    EXPECT_TRUE(files()[1].StorageFileFlags & StatusExported);
    // 5 is the row state of an exported measurement.
    EXPECT_EQ(viewCalls(QStringLiteral("state")).last(), QStringLiteral("state1=5"));
    EXPECT_EQ(view.calls.last(), QStringLiteral("state1=5"));
    EXPECT_EQ(view.barValue, 0);
    EXPECT_FALSE(QFile::exists(logFile(1)));
    EXPECT_EQ(driver.DataExportState, 0);
    // The data is freed.
    EXPECT_LE(engine.Measurement.DataRecords.size(), 1u);
}

TEST_F(ExportDriverTest, TextTargetsRunFromTheLastPlannedAndProgressEndsAtTheTop) {
    writeData(1, 400);
    for (int i = 1; i <= 3; ++i)
        historyFile(i);
    ::DataExportSettings &s = engine.DataExportSettings;
    s.Revisor.ExportEnabled = -1;
    s.Revisor.FileTitle = QStringLiteral("rev.zip");
    s.Result.ExportEnabled = -1;
    s.Result.FileTitle = QStringLiteral("result.txt");
    // Adds the measurement to this one name: history2.txt becomes Measurement_17_history2.txt,
    // while the others keep their titles.
    s.Files[2].FileNameAdditions.MeasurementIdentifier = -1;
    // A writer reports its own step. With the reading that makes 1 + 5 = 6, so the last writer
    // brings the percent to 6 / 6 * 99 + 1 = 100.
    writers.action = [this](const QString &) {
        engine.ExportStepsDone += 1;
        engine.UpdateExportProgress(0);
    };
    EXPECT_EQ(run(1), 1);
    EXPECT_EQ(engine.ExportStepCount, 6);
    // Planned were history 1 to 3, then revisor, then result; the driver works from the end of
    // that plan.
    EXPECT_EQ(writers.calls, QStringList({"result", "revisor", "csv3", "csv2", "csv1"}));
    EXPECT_EQ(engine.HistoryTargetNames,
              QStringList({"", "history1.txt", "Measurement_17_history2.txt", "history3.txt"}));
    EXPECT_EQ(driver.ExportJobs[2].TargetPath, exportFolder + QStringLiteral("/Measurement_17_history2.txt"));

    // The percent starts at 1, changes with every call and stays within 100.
    QList<int> percents;
    for (const QString &c : viewCalls(QStringLiteral("progress=")))
        percents << c.mid(9).toInt();
    ASSERT_GE(percents.size(), 3);
    EXPECT_EQ(percents.first(), 1);
    // The bar is set back to 0 when the export ends.
    EXPECT_EQ(percents.last(), 0);
    EXPECT_TRUE(percents.contains(100));
    // UpdateExportProgress() does not call the view again with the percent it has just shown, so
    // neighbours differ.
    for (qsizetype i = 0; i + 1 < percents.size(); ++i) {
        EXPECT_NE(percents[i], percents[i + 1]);
        EXPECT_LE(percents[i], 100);
    }
}

TEST_F(ExportDriverTest, CancelledDialogKeepsTheRowsState) {
    writeData(1);
    writeData(2);
    // Row 1 counts as exported from before and row 2 does not: after the cancel they go back to 5
    // and 4.
    files()[1].StorageFileFlags |= StatusExported;
    EXPECT_EQ(run(1, 0), 2);
    EXPECT_EQ(view.calls.last(), QStringLiteral("state1=5"));
    EXPECT_EQ(run(2, 0), 2);
    EXPECT_EQ(view.calls.last(), QStringLiteral("state2=4"));
    EXPECT_FALSE(files()[2].StorageFileFlags & StatusExported);
    EXPECT_TRUE(writers.calls.isEmpty());

    // The dialog closed without OK, and the open dialog holds the export.
    view.calls.clear();
    // Ticked by hand and not through run(), so that the open dialog and the ticks after it can be
    // checked one at a time.
    int index = 2;
    for (int tick = 0; tick < 10; ++tick)
        EXPECT_EQ(driver.ExportMeasurement(index, autoExport), 0);
    EXPECT_EQ(driver.DataExportState, 2);
    // Closes the dialog and leaves the answer at the 0 that ShowExportSettingsDialog() set. The
    // driver takes it as Cancel: one more tick returns 0, the next returns 2.
    engine.ExportSettingsDialogState[0] = 0;
    EXPECT_EQ(driver.ExportMeasurement(index, autoExport), 0);
    EXPECT_EQ(driver.ExportMeasurement(index, autoExport), 2);
}

TEST_F(ExportDriverTest, MissingUnreadableAndDamaged) {
    // One target is on throughout, so the empty writers.calls at the end shows that none of these
    // failures got as far as a job.
    historyFile(1);
    // No data file.
    EXPECT_EQ(run(1), 3);
    EXPECT_TRUE(viewCalls(QStringLiteral("state")).isEmpty());

    // The header cannot be read: "Error" on the row.
    QByteArray broken = SimDemoMeasurementData(false, 60, 3).left(3);
    writeFile(dataFile(1), broken);
    view.calls.clear();
    EXPECT_EQ(run(1), 3);
    EXPECT_TRUE(view.calls.contains(QStringLiteral("state1=8")));
    // A header cut short is a damaged file: the message asks for a new download of that measurement.
    EXPECT_TRUE(view.calls.contains(QStringLiteral(
        "message=The data file of measurement File17 is damaged! Please download the measurement again.")));

    // The header reads, the rest of the file does not.
    QByteArray tail = SimDemoMeasurementData(false, 400, 3);
    // The half that is kept still holds the header, so the failure comes after the header pass.
    tail.chop(tail.size() / 2);
    tail.append(char(0x81));
    writeFile(dataFile(1), tail);
    view.calls.clear();
    const int result = run(1);
    EXPECT_EQ(result, 3);
    EXPECT_TRUE(view.calls.contains(QStringLiteral("state1=8")));
    EXPECT_EQ(view.barValue, 0);

    // The information file is there but does not load: no export with a lost start time and texts.
    writeData(2);
    writeFile(GetTmpMeasurementInfoXMLFileName(lf(), files(), 2), "<MeasurementInformation><broken");
    view.calls.clear();
    EXPECT_EQ(run(2), 3);
    EXPECT_TRUE(view.calls.contains(QStringLiteral("state2=8")));
    // The information file is read before the dialog, so the user is not asked about an export
    // that cannot run.
    EXPECT_FALSE(view.calls.contains(QStringLiteral("dialog2")));
    EXPECT_TRUE(writers.calls.isEmpty());
    EXPECT_EQ(driver.DataExportState, 0);
}

TEST_F(ExportDriverTest, ShutdownDuringTheExportEndsItSilently) {
    writeData(1);
    historyFile(1);
    historyFile(2);
    // Sets the shutdown from inside a writer. History 2 is planned last and runs first, so csv1 is
    // the call that must not follow.
    writers.action = [this](const QString &) { ctx.ApplicationState = 1; };
    int index = 1;
    int result = 0;
    // A loop of its own instead of run(), because StopDataExport() is called between the ticks
    // while the jobs are running, which is state 4.
    for (int tick = 0; tick < 100 && result == 0; ++tick) {
        result = driver.ExportMeasurement(index, autoExport);
        if (engine.ExportSettingsDialogState[0] != 0)
            engine.ExportSettingsDialogState = {0, 1};
        if (driver.DataExportState == 4) {
            // A running export with its workbook holds the shutdown and is asked to stop.
            EXPECT_EQ(driver.StopDataExport(), 2);
        }
    }
    // The same result as a cancel, so the end of the program brings up no error message.
    EXPECT_EQ(result, 2);
    EXPECT_EQ(writers.calls, QStringList{"csv2"});
    EXPECT_TRUE(viewCalls(QStringLiteral("message")).isEmpty());
    EXPECT_FALSE(programLog().contains(QStringLiteral("32003")));
    EXPECT_EQ(view.barValue, 0);
    EXPECT_FALSE(engine.CurrentExcelExport);
    // 2 makes the shutdown wait; 1 lets it go on, as no export is running and no workbook is held.
    EXPECT_EQ(driver.StopDataExport(), 1);
}

// A spreadsheet writer as the real ones go about it: the shared workbook at its target, one sheet and
// row, its sidecar choice, its "done" line.
void fillWorkbook(DataExport &engine, const QString &target, qint16 storeValidInfo, const QString &sheet,
                  const QString &done) {
    // Asking for the target of a workbook already begun goes on with that workbook, which is how
    // two writers put their sheets into one file. Here 0 is success, while the two sheet calls
    // below return 1.
    ASSERT_EQ(engine.UseWorkbook(target), 0);
    cXMLExcelExport &x = *engine.CurrentExcelExport;
    x.StoreValidInfo = storeValidInfo;
    x.WorkSheetName = sheet;
    ASSERT_EQ(x.CreateWorkSheet(), 1);
    x.AddHeaderLine(QStringLiteral("a;b"));
    ASSERT_EQ(x.CloseWorkSheet(), 1);
    engine.ExportStepsDone += 1;
    engine.UpdateExportProgress(0);
    // Held back and not written yet: the line reaches the export log once the workbook is saved,
    // so a failed save leaves no line that says done.
    engine.PendingWorkbookLogLines << done;
}

TEST_F(ExportDriverTest, TargetsOfOneFileShareWorkbookAndSidecar) {
    writeData(1);
    ::DataExportSettings &s = engine.DataExportSettings;
    // History 1 and the result name the same file in the same folder, so they share a workbook. Of
    // the two, just the result asks for the sidecar.
    historyFile(1, 1).SpreadSheetTitle = QStringLiteral("book.xml");
    historyFile(2, 1).SpreadSheetTitle = QStringLiteral("other.xml");
    s.Result.ExportEnabled = -1;
    s.Result.ExportMode = 1;
    s.Result.SpreadSheetTitle = QStringLiteral("book.xml");
    s.Result.WorkSheetTitle = QStringLiteral("Result");
    s.Result.StoreValidInfo = -1;
    // The same name in another folder is another file: it keeps its own choice.
    const QString elsewhere = env.path() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    s.ResultList.ExportEnabled = -1;
    s.ResultList.ExportMode = 1;
    s.ResultList.SpreadSheetTitle = QStringLiteral("book.xml");
    s.ResultList.Path = elsewhere;
    // The target names are read when a writer is called, since the driver fills them in during the
    // run.
    writers.action = [this, &s](const QString &call) {
        if (call == QLatin1String("csv1"))
            fillWorkbook(engine, engine.ExportTargetPath(s.Files[1].Path, engine.HistoryTargetNames[1]),
                         s.Files[1].StoreValidInfo, QStringLiteral("History"), QStringLiteral(": Export file 1 done"));
        else if (call == QLatin1String("csv2"))
            fillWorkbook(engine, engine.ExportTargetPath(s.Files[2].Path, engine.HistoryTargetNames[2]),
                         s.Files[2].StoreValidInfo, QStringLiteral("History"), QStringLiteral(": Export file 2 done"));
        else if (call == QLatin1String("result"))
            fillWorkbook(engine, engine.ExportTargetPath(s.Result.Path, engine.ResultTargetName),
                         s.Result.StoreValidInfo, QStringLiteral("Result"), QStringLiteral(": Result export done"));
        else if (call == QLatin1String("list"))
            fillWorkbook(engine, engine.ExportTargetPath(s.ResultList.Path, engine.ResultListTargetName),
                         s.ResultList.StoreValidInfo, QStringLiteral("List"), QStringLiteral(": Result list done"));
    };
    EXPECT_EQ(run(1), 1);
    // Planned history 1, history 2, result, list; the result moved next to history 1.
    EXPECT_EQ(writers.calls, QStringList({"list", "csv2", "result", "csv1"}));
    // The result's -1 was carried over to history 1, whose own setting was 0. History 2 and the
    // list write to other files and stay at 0.
    EXPECT_EQ(s.Files[1].StoreValidInfo, -1);
    EXPECT_EQ(s.Files[2].StoreValidInfo, 0);
    EXPECT_EQ(s.ResultList.StoreValidInfo, 0);
    // Read, four jobs, one sidecar, three workbooks.
    EXPECT_EQ(engine.ExportStepCount, 9);
    EXPECT_EQ(viewCalls(QStringLiteral("state1=7")).size(), 3); // one save per workbook
    EXPECT_TRUE(QFile::exists(exportFolder + QStringLiteral("/book.xml.ValidInfo")));
    EXPECT_FALSE(QFile::exists(exportFolder + QStringLiteral("/other.xml.ValidInfo")));
    EXPECT_FALSE(QFile::exists(elsewhere + QStringLiteral("/book.xml.ValidInfo")));
    const QString book = readText(exportFolder + QStringLiteral("/book.xml"));
    EXPECT_TRUE(book.contains(QStringLiteral("\"History\"")) && book.contains(QStringLiteral("\"Result\"")));
    EXPECT_TRUE(viewCalls(QStringLiteral("progress=")).contains(QStringLiteral("progress=100")));
    const QString log = readText(logFile(1));
    EXPECT_EQ(log.count(QStringLiteral(" done")), 4);
    // The held-back lines come out as the workbooks are saved, and the list's workbook was worked
    // first.
    EXPECT_TRUE(log.indexOf(QStringLiteral("Result list done")) < log.indexOf(QStringLiteral("Result export done")));
}

TEST_F(ExportDriverTest, FailedWorkbookSaveLeavesNoDoneLine) {
    writeData(1);
    historyFile(1, 1);
    // The text target is planned last and runs first, so its done line is already in the export
    // log when the workbook fails.
    engine.DataExportSettings.Result.ExportEnabled = -1;
    engine.DataExportSettings.Result.FileTitle = QStringLiteral("result.txt");
    writers.action = [this](const QString &call) {
        if (call == QLatin1String("csv1")) {
            fillWorkbook(engine, engine.ExportTargetPath({}, engine.HistoryTargetNames[1]), 0, QStringLiteral("H"),
                         QStringLiteral(": Export file 1 done"));
            // Makes the save fail later, after this writer has returned, so the error arises in
            // the driver and not in the action.
            engine.CurrentExcelExport->InjectSaveFailureAfter(0);
        } else {
            engine.WriteExportLog(QStringLiteral(": Result export done"));
        }
    };
    EXPECT_EQ(run(1), ExportDriver::NotExported);
    const QString book = engine.ExportTargetPath({}, engine.HistoryTargetNames[1]);
    EXPECT_TRUE(ToldFailure(view.calls.filter(QStringLiteral("message=")),
                            QStringLiteral("Error during data export! Can't write to export file."), book));
    EXPECT_TRUE(programLog().contains(QStringLiteral(": mDataExport_ExportMeasurement: 32001: ") + book + ": "))
        << programLog().toStdString();
    // The row goes back to 4, not exported, and then the bar to 0; the message has come before
    // both.
    EXPECT_EQ(view.calls.mid(view.calls.size() - 2), QStringList({"state1=4", "progress=0"}));
    EXPECT_FALSE(files()[1].StorageFileFlags & StatusExported);
    // Not exported, though the text target was written: no export log is left to say so.
    EXPECT_FALSE(QFile::exists(logFile(1)));
    // The workbook is released after a failure too; if it were kept, StopDataExport() would go on
    // answering 2.
    EXPECT_FALSE(engine.CurrentExcelExport);
}

TEST_F(ExportDriverTest, OtherErrorsRestoreTheRowAndTell) {
    writeData(1);
    historyFile(1);
    // File 2 is planned last and so looked at first: it gets a log entry and is passed over, and
    // the run goes on to file 1, whose writer throws.
    historyFile(2).ExportMode = 7; // no writer knows it
    writers.action = [](const QString &) { throw std::runtime_error("writer fault"); };
    EXPECT_EQ(run(1), ExportDriver::NotExported);
    EXPECT_EQ(writers.calls, QStringList{"csv1"}); // file 2 was skipped
    EXPECT_TRUE(programLog().contains(QStringLiteral(": mDataExport_ExportMeasurement: ExportMode 7 of history2.txt")));
    EXPECT_TRUE(view.calls.contains(QStringLiteral("message=Error during data export!")));
    EXPECT_EQ(view.calls.mid(view.calls.size() - 2), QStringList({"state1=4", "progress=0"}));
    EXPECT_EQ(driver.DataExportState, 0);
    // The next export starts afresh.
    writers.action = nullptr;
    engine.DataExportSettings.Files[2].ExportMode = 0;
    EXPECT_EQ(run(1), 1);
    // The list still holds the csv1 of the failed run; the second run adds csv2, now that its mode
    // is known, and csv1.
    EXPECT_EQ(writers.calls, QStringList({"csv1", "csv2", "csv1"}));
}

TEST_F(ExportDriverTest, StopDataExport) {
    EXPECT_EQ(driver.StopDataExport(), 1);
    // Set by hand, without a tick, so that the answer depends on the state alone.
    driver.DataExportState = 2; // the dialog is open
    EXPECT_EQ(driver.StopDataExport(), 2);
    driver.DataExportState = 0;
    // An open workbook is enough to hold the shutdown, even with the state at 0.
    engine.NewExcelExport();
    EXPECT_EQ(driver.StopDataExport(), 2);
}

} // namespace
