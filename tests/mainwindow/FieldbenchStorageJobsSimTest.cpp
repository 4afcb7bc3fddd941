#include "MainTabs.h"
#include "ProgramOnSim.h"
#include "link/AppContext.h"
#include "link/LocalFiles.h"
#include "link/frmCOMx.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchProgram.h"
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimStoredMeasurements.h"
#include "platform/PortTable.h"
#include "platform/Prompts.h"
#include "platform/QtSerialPort.h"
#include "session/JobSteps.h"
#include "session/Session.h"
#include "storage/StorageJobs.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"
#include "support/WaitFor.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

constexpr int JobsSimPort = 10;

// The program on the simulated meter with its own job queue running; the export step is recorded.
struct JobsSimRig {
    TempEnv env;
    AppContext ctx;
    TestPrompts prompts;
    SimMeter sim;
    std::unique_ptr<PortTable> table;
    std::unique_ptr<FieldbenchProgram> program;
    QList<std::pair<int, bool>> exports; // index, auto-export
    bool exportHeld = false;             // the export's files still being written: its job runs on
    bool exportRunning = false;

    bool start(int variant = 2144) {
        ctx.LogFolder = env.path();
        ctx.AppDataFolder = env.path();
        ctx.prompts = &prompts;
        sim.device.variant = variant;
        sim.device.firmware = QStringLiteral("2.30");
        sim.blockSize = 250;
        SimStoredMeasurements::of(sim).addDemoMeasurements();
        if (!sim.start())
            return false;
        program = programOnSim(ctx, sim, table, JobsSimPort);
        if (!program)
            return false;
        program->DeviceSession()->Steps.ExportMeasurement = [this](int &index, bool &autoExport) {
            if (!exportRunning)
                exports << std::pair{index, autoExport};
            exportRunning = exportHeld;
            if (exportHeld)
                return 0;
            autoExport = true; // as the settings dialog's OK leaves it
            return 1;
        };
        identifiedAsStopped(*program, variant, sim.device.serialNumber);
        return program->COMx()->OpenCOMPort(JobsSimPort);
    }
    frmFieldbench &window() { return *program->Window(); }
    // The window shown and active, its Data tab listing the meter's three files, the jobs of the listing done.
    bool showDataTab() {
        frmFieldbench &w = window();
        w.resize(900, 700);
        w.show();
        w.activateWindow();
        if (!QTest::qWaitForWindowActive(&w, EventWaitMs))
            return false;
        w.SelectTab(QStringLiteral("Data;5"));
        return settle([&] { return list()->topLevelItemCount() == 3 && idle(); });
    }
    QTreeWidget *list() { return window().StorageFileList(); }
    QTreeWidgetItem *row(const char *name) {
        return list()->findItems(QString::fromLatin1(name), Qt::MatchExactly).value(0);
    }
    // The user clicks the row, opens the menu (by its Alt key or the row's right click) and clicks the entry; the
    // step that did not happen as the user sees it, empty when all did.
    std::string choose(const char *name, const char *menuName, const char *key) {
        // The offscreen platform leaves the activation with a menu it showed, also once the menu closed; a desktop
        // gives it back to the window. (The menu's window counts as the window's own, so wait for the widget.)
        if (QApplication::activeWindow() != &window()) {
            window().activateWindow();
            if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == &window(); }, EventWaitMs))
                return "window not active";
        }
        QTreeWidgetItem *r = row(name);
        if (!r)
            return "no row";
        const QPoint at = list()->visualItemRect(r).center();
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
        if (!list()->hasFocus() || !r->isSelected())
            return "row not selected";
        QMenu *menu = window().CommandBar(QString::fromLatin1(menuName));
        if (QLatin1String(menuName) == QLatin1String("MEASUREMENTMENU")) {
            QTest::keyClick(list(), Qt::Key_M, Qt::AltModifier);
        } else {
            // The right click as the window system hands it to the list.
            QContextMenuEvent click(QContextMenuEvent::Mouse, at, list()->viewport()->mapToGlobal(at));
            QApplication::sendEvent(list()->viewport(), &click);
        }
        if (!QTest::qWaitFor([&] { return menu->isVisible(); }, EventWaitMs))
            return "menu not shown";
        QAction *entry = window().CommandItem(QString::fromLatin1(key));
        if (!menu->actions().contains(entry))
            return "entry not in the menu";
        if (!entry->isEnabled())
            return "entry disabled";
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        return menu->isVisible() ? "menu still shown" : "";
    }
    StorageFileList &files() { return program->Records().Storage.StorageFiles; }
    QStringList names() {
        QStringList n;
        for (int r = 0; r < list()->topLevelItemCount(); ++r)
            n << list()->topLevelItem(r)->text(0);
        return n;
    }
    void select(const QStringList &rows) {
        list()->clearSelection();
        for (int r = 0; r < list()->topLevelItemCount(); ++r)
            list()->topLevelItem(r)->setSelected(rows.contains(list()->topLevelItem(r)->text(0)));
    }
    bool idle() { return program->DeviceSession()->Queue.RunningJob == 0 && program->DeviceSession()->Queue.Empty(); }
    // The messages and questions put to the user, in order.
    QStringList told() const {
        QStringList out;
        for (const auto &p : prompts.asked)
            out << p.prompt;
        return out;
    }
    LocalFileContext lf() { return window().LocalFiles(); }
};

// The first list asks "gsfi" for every file (and "gsfr" for the results) and the clean-up deletes the local
// files of a measurement the meter no longer holds; Export on two files downloads each and hands it to the
// export in order, the first with the settings dialog.
TEST(FieldbenchStorageJobsOnMeter, InformationCleanUpAndExportOfTwoFiles) {
    JobsSimRig rig;
    ASSERT_TRUE(rig.start());
    const QString stale = QStringLiteral("%1_99_100").arg(rig.sim.device.serialNumber);
    for (const QString &f : TmpMeasurementFiles(rig.ctx.AppDataFolder, stale)) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    rig.window().SelectTab(QStringLiteral("Data;5"));
    ASSERT_TRUE(settle([&] { return rig.list()->topLevelItemCount() == 3; }));
    ASSERT_TRUE(settle([&] {
        return rig.sim.commandLog.contains("gsfi 1") && rig.sim.commandLog.contains("gsfi 2") &&
               rig.sim.commandLog.contains("gsfi 4") && rig.idle();
    })) << rig.sim.commandLog.join('|').toStdString();
    EXPECT_TRUE(rig.sim.commandLog.contains("gsfr 1"));
    EXPECT_TRUE(rig.sim.commandLog.contains("gsfr 2"));
    for (size_t i = 1; i < rig.files().size(); ++i)
        EXPECT_TRUE(rig.files()[i].StorageFileFlags & StatusFileInfo) << i;
    for (const QString &f : TmpMeasurementFiles(rig.ctx.AppDataFolder, stale))
        EXPECT_FALSE(QFile::exists(f)) << f.toStdString();

    rig.sim.commandLog.clear();
    rig.select({"File3", "File7"});
    rig.window().DownloadSelectedMeasurements();
    ASSERT_TRUE(settle([&] { return rig.exports.size() == 2 && rig.idle(); }, EventWaitMs));
    const int file3 = FindFirstStorageFile(rig.files(), 2);
    const int file7 = FindFirstStorageFile(rig.files(), 1);
    EXPECT_EQ(rig.exports, (QList<std::pair<int, bool>>{{file7, false}, {file3, true}}));
    EXPECT_EQ(rig.sim.commandLog.filter(QStringLiteral("gsfd")), (QStringList{"gsfd 1", "gsfd 2"}));
    for (const auto &[fileId, index] : {std::pair{1, file7}, std::pair{2, file3}}) {
        QFile local(GetTmpMeasurementFileName(rig.lf(), rig.files(), index));
        ASSERT_TRUE(local.open(QIODevice::ReadOnly));
        const QByteArray bytes = local.readAll();
        bool same = false;
        for (const SimStoredFile &f : rig.sim.device.files)
            if (f.fileId == fileId)
                same = bytes == f.data;
        EXPECT_TRUE(same) << fileId;
    }
    EXPECT_EQ(rig.list()->topLevelItem(0)->text(3), "Ready");
    EXPECT_EQ(rig.list()->topLevelItem(2)->text(3), "Ready");

    // A second export takes the complete local files without downloading again.
    rig.sim.commandLog.clear();
    rig.exports.clear();
    rig.select({"File7"});
    rig.window().DownloadSelectedMeasurements();
    ASSERT_TRUE(settle([&] { return rig.exports.size() == 1 && rig.idle(); }));
    EXPECT_TRUE(rig.sim.commandLog.filter(QStringLiteral("gsfd")).isEmpty());
}

// A user clicks a row and chooses Export; the transfer breaks. Its message names the measurement, and after OK
// the row says "Error" instead of the transfer's last "Download"; the other rows keep theirs.
TEST(FieldbenchStorageJobsOnMeter, BrokenDownloadLeavesItsRowSayingError) {
    struct Case {
        const char *name;
        SimFaults faults;
        int abortBlock;
        const char *abortWord;
    };
    const Case cases[] = {
        {"bad block checksum", {.badChecksumBlock = 2}, -1, ""},
        {"block out of sequence", {.badSequenceBlock = 1}, -1, ""},
        {"err word in the middle", {}, 3, "err03"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JobsSimRig rig;
        ASSERT_TRUE(rig.start());
        frmFieldbench &w = rig.window();
        ASSERT_TRUE(rig.showDataTab());
        const auto statuses = [&] {
            QStringList out;
            for (int r = 0; r < rig.list()->topLevelItemCount(); ++r)
                out << rig.list()->topLevelItem(r)->text(0) + ": " + rig.list()->topLevelItem(r)->text(3);
            return out;
        };
        QStringList expected = statuses();
        rig.sim.faults = c.faults;
        SimStoredMeasurements &stored = SimStoredMeasurements::of(rig.sim);
        stored.transferAbortBlock = c.abortBlock;
        stored.transferAbortWord = QString::fromLatin1(c.abortWord);

        QTreeWidgetItem *row = rig.list()->findItems(QStringLiteral("File7"), Qt::MatchExactly).value(0);
        ASSERT_TRUE(row);
        QTest::mouseClick(rig.list()->viewport(), Qt::LeftButton, {}, rig.list()->visualItemRect(row).center());
        ASSERT_TRUE(row->isSelected());
        rig.prompts.asked.clear();
        rig.prompts.answers = {Prompts::vbOK};
        w.CommandItem(QStringLiteral("MEASUREMENT:SAVEAS"))->trigger();
        ASSERT_TRUE(settle([&] { return !rig.prompts.asked.isEmpty() && rig.idle(); }))
            << rig.sim.commandLog.join('|').toStdString();
        EXPECT_EQ(rig.prompts.asked[0].prompt, "Error during measurement download (File7)!");
        EXPECT_TRUE(rig.exports.isEmpty());
        expected[rig.list()->indexOfTopLevelItem(row)] = QStringLiteral("File7: Error");
        EXPECT_EQ(statuses().join(", ").toStdString(), expected.join(", ").toStdString());
        w.hide();
    }
}

// Delete with each of the meter's answers.
TEST(FieldbenchStorageJobsOnMeter, DeleteWithEachAnswer) {
    struct Case {
        const char *name;
        int refusal;         // 0 erased, 1 err01, 2 err02
        int doneDelayMs;     // "done" after "scheduled"
        QStringList remaining;
        const char *message;
        // The meter answers "esf" 250 ms after it took it, and the program (and the meter, which runs on its event
        // loop) does not run for longer than the whole wait meanwhile; then the job tick that was due first comes
        // before the answer.
        bool stalled = false;
    };
    const Case cases[] = {
        {"done", 0, 20, {"File3", "File7"}, nullptr},
        {"late done", 0, 700, {"File3", "File7"}, nullptr},
        {"answers read late by a stalled program", 0, 20, {"File3", "File7"}, nullptr, true},
        {"err01", 1, 20, {"File3", "File5", "File7"}, "File erase not allowed during active measurements!"},
        {"err02", 2, 20, {"File3", "File5", "File7"}, "File erase of paused measurement not allowed!"},
    };
    for (const Case &c : cases) {
        JobsSimRig rig;
        ASSERT_TRUE(rig.start());
        SimStoredMeasurements &stored = SimStoredMeasurements::of(rig.sim);
        stored.eraseRefusal = c.refusal;
        stored.eraseRefusalFile = 4; // File5 only
        stored.eraseDoneDelayMs = c.doneDelayMs;
        rig.window().SelectTab(QStringLiteral("Data;5"));
        ASSERT_TRUE(settle([&] { return rig.list()->topLevelItemCount() == 3 && rig.idle(); })) << c.name;
        rig.select({"File5"});
        // File5's local files go only once the meter reports it erased.
        const QStringList local = TmpMeasurementFiles(
            rig.ctx.AppDataFolder,
            TmpFileNameStem(rig.lf().DeviceSerialNumber, rig.files()[size_t(FindFirstStorageFile(rig.files(), 4))]));
        for (const QString &f : local) {
            QFile file(f);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        rig.prompts.answers = {Prompts::vbYes, Prompts::vbOK, Prompts::vbNo};
        rig.prompts.asked.clear();
        if (c.stalled)
            rig.sim.faults.replyDelayMs.insert(QStringLiteral("esf"), 250);
        rig.window().DeleteSelectedMeasurements();
        if (c.stalled) {
            ASSERT_TRUE(settle([&] { return rig.sim.commandLog.contains("esf 4"); })) << c.name;
            QThread::msleep(StorageJobs::InfoWaitTicks * StorageJobs::EraseTickMs + 500);
        }
        ASSERT_TRUE(settle([&] { return rig.sim.commandLog.contains("esf 4") && rig.idle(); })) << c.name;
        settle([] { return false; }, 100);
        EXPECT_EQ(rig.names(), c.remaining) << c.name;
        for (const QString &f : local)
            EXPECT_EQ(QFile::exists(f), c.message != nullptr) << c.name << " " << f.toStdString();
        ASSERT_FALSE(rig.prompts.asked.isEmpty());
        EXPECT_EQ(rig.prompts.asked[0].prompt, "Delete selected file(s)?");
        if (c.message) {
            ASSERT_GE(rig.prompts.asked.size(), 2) << c.name;
            EXPECT_EQ(rig.prompts.asked[1].prompt, c.message) << c.name;
            for (int r = 0; r < rig.list()->topLevelItemCount(); ++r)
                EXPECT_FALSE(rig.list()->topLevelItem(r)->data(0, Qt::UserRole + 1).toBool()) << c.name;
        } else {
            EXPECT_EQ(rig.sim.device.files.size(), 2) << c.name;
            EXPECT_EQ(rig.files().size(), 3u) << c.name;
        }
    }
}

// A user clicks a row, opens the Measurement menu by its Alt key or the row's pop-up by a right click and
// chooses Export or Delete there: the entry is enabled and starts the download (with the settings dialog)
// or the delete question.
TEST(FieldbenchStorageJobsOnMeter, ExportAndDeleteFromTheMenus) {
    struct Case {
        const char *menu;
        const char *key;
    };
    const Case cases[] = {
        {"MEASUREMENTMENU", "MEASUREMENT:SAVEAS"},
        {"MEASUREMENTMENU", "MEASUREMENT:DELETE"},
        {"POPUP_MEASUREMENTFILE", "MEASUREMENT:SAVEAS"},
        {"POPUP_MEASUREMENTFILE", "MEASUREMENT:DELETE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.menu) + " " + c.key);
        JobsSimRig rig;
        ASSERT_TRUE(rig.start());
        frmFieldbench &w = rig.window();
        ASSERT_TRUE(rig.showDataTab());
        QTreeWidgetItem *row = rig.row("File5");
        ASSERT_TRUE(row);
        ASSERT_EQ(rig.choose("File5", c.menu, c.key), "");

        rig.prompts.answers = {Prompts::vbYes};
        if (QLatin1String(c.key) == QLatin1String("MEASUREMENT:SAVEAS")) {
            const int index = row->data(0, Qt::UserRole).toInt();
            // What the program sent and told, should the download not come.
            EXPECT_TRUE(settle([&] { return rig.exports.size() == 1 && rig.idle(); }, EventWaitMs))
                << rig.sim.commandLog.join('|').toStdString() << " / told: "
                << (rig.prompts.asked.isEmpty() ? std::string() : rig.prompts.asked[0].prompt.toStdString());
            EXPECT_EQ(rig.exports, (QList<std::pair<int, bool>>{{index, false}}));
            EXPECT_EQ(rig.sim.commandLog.filter(QStringLiteral("gsfd")), QStringList{"gsfd 4"});
        } else {
            EXPECT_TRUE(settle([&] { return rig.sim.commandLog.contains("esf 4") && rig.idle(); }));
            ASSERT_FALSE(rig.prompts.asked.isEmpty());
            EXPECT_EQ(rig.prompts.asked[0].prompt, "Delete selected file(s)?");
        }
        w.hide();
    }
}

// The list is read again (the user went to another tab and back) while an export runs; its lines are in when the
// user chooses Export or Delete on a row, its end comes after: the request is carried out, not told as lost.
TEST(FieldbenchStorageJobsOnMeter, ARequestMadeWhileTheListIsReadAgainIsCarriedOut) {
    for (const char *key : {"MEASUREMENT:SAVEAS", "MEASUREMENT:DELETE"}) {
        SCOPED_TRACE(key);
        const bool exporting = QLatin1String(key) == QLatin1String("MEASUREMENT:SAVEAS");
        JobsSimRig rig;
        ASSERT_TRUE(rig.start());
        frmFieldbench &w = rig.window();
        ASSERT_TRUE(rig.showDataTab());
        // An export of File3 whose files are still being written keeps the next request's job waiting.
        rig.exportHeld = true;
        ASSERT_EQ(rig.choose("File3", "MEASUREMENTMENU", "MEASUREMENT:SAVEAS"), "");
        ASSERT_TRUE(settle([&] { return rig.exports.size() == 1 && rig.exportRunning; }));

        rig.sim.faults.heldLines = QStringList{QStringLiteral("gfi")};
        const qsizetype listings = rig.sim.commandLog.count(QStringLiteral("gfi"));
        ASSERT_TRUE(clickTab(w, "Info;6"));
        ASSERT_TRUE(clickTab(w, "Data;5"));
        ASSERT_TRUE(settle([&] { return rig.sim.heldLineCount() == 4; })) << rig.sim.commandLog.join('|').toStdString();
        EXPECT_EQ(rig.sim.commandLog.count(QStringLiteral("gfi")), listings + 1);
        rig.sim.releaseHeldLines(3);
        StorageFileStore &store = rig.program->Records().Storage;
        ASSERT_TRUE(settle([&] { return store.IncomingStorageFiles.size() == 4; }));

        ASSERT_EQ(rig.choose("File5", "POPUP_MEASUREMENTFILE", key), "");
        rig.prompts.answers = {Prompts::vbYes};
        rig.sim.releaseHeldLines(1);
        ASSERT_TRUE(settle([&] { return store.IncomingStorageFiles.size() == 1; }));
        rig.exportHeld = false;

        if (exporting) {
            EXPECT_TRUE(settle([&] { return rig.exports.size() == 2 && rig.idle(); }));
            const int index = rig.row("File5") ? rig.row("File5")->data(0, Qt::UserRole).toInt() : -1;
            EXPECT_EQ(rig.exports.value(1), (std::pair<int, bool>{index, false}));
            EXPECT_EQ(rig.sim.commandLog.filter(QStringLiteral("gsfd")), (QStringList{"gsfd 2", "gsfd 4"}));
        } else {
            EXPECT_TRUE(settle([&] { return rig.sim.commandLog.contains("esf 4") && rig.idle(); }));
            EXPECT_EQ(rig.sim.device.files.size(), 2);
        }
        EXPECT_EQ(rig.told(), exporting ? QStringList{} : QStringList{"Delete selected file(s)?"});
        w.hide();
    }
}

// Export on File3 and File7: right after the request handed its first file (File7) to its jobs, the link resets (the
// list goes with it), or another meter is listed whose list holds files of the same numbers and IDs. Nothing of it is
// asked or downloaded, and the user is told which files were not.
TEST(FieldbenchStorageJobsOnMeter, AResetOrAnotherMeterBetweenTheJobsOfAFileIsTold) {
    struct Case {
        const char *name;
        std::function<void(JobsSimRig &)> meanwhile;
    };
    const Case cases[] = {
        {"the link resets", [](JobsSimRig &rig) { rig.program->DeviceSession()->Reset_KernoState(); }},
        {"another meter listed",
         [](JobsSimRig &rig) {
             StorageFileStore &store = rig.program->Records().Storage;
             const StorageFileList listed = store.StorageFiles;
             store.Clear();
             for (size_t i = 1; i < listed.size(); ++i)
                 AppendIncomingStorageFile(store, listed[i].FileID, listed[i].MeasurementID, listed[i].StartTime,
                                           listed[i].FileSize, 4);
             CompleteStorageFileListing(store);
             rig.program->Records().DeviceState.DeviceSerialNumber.Store(rig.sim.device.serialNumber + 1);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JobsSimRig rig;
        ASSERT_TRUE(rig.start());
        ASSERT_TRUE(rig.showDataTab());
        JobSteps &steps = rig.program->DeviceSession()->Steps;
        const auto take = steps.DownloadMeasurements;
        bool handed = false;
        steps.DownloadMeasurements = [&](qint32 &argument) {
            const int result = take(argument);
            if (result == 1 && !handed) {
                handed = true;
                c.meanwhile(rig);
            }
            return result;
        };
        rig.sim.commandLog.clear();
        rig.prompts.answers = {Prompts::vbOK};
        rig.select({"File3", "File7"});
        rig.window().DownloadSelectedMeasurements();
        ASSERT_TRUE(settle([&] { return !rig.prompts.asked.isEmpty() && rig.idle(); }))
            << rig.sim.commandLog.join('|').toStdString();
        EXPECT_TRUE(handed);
        ASSERT_EQ(rig.prompts.asked.size(), 1);
        EXPECT_EQ(rig.prompts.asked[0].prompt, "Error during measurement download: the connection to the meter was "
                                               "lost! File3 and File7 were not downloaded.");
        EXPECT_TRUE(rig.exports.isEmpty());
        EXPECT_EQ(rig.sim.commandLog.filter(QRegularExpression(QStringLiteral("^gsf[dir] "))), QStringList{})
            << rig.sim.commandLog.join('|').toStdString();
        rig.window().hide();
    }
}

constexpr const char *DataNotSent =
    "Error during data export (File7): the meter did not send the measurement's data! It was not exported.";

// Export on File7 whose "gsfd" is answered late, lost once, or never: a late answer is waited for and a lost ask
// asked again once the wait is spent, so the download comes as on time; one never answered is asked three times and
// told once.
TEST(FieldbenchStorageJobsOnMeter, AnUnansweredDownloadIsAskedAgain) {
    struct Case {
        const char *name;
        int lost;   // "gsfd" commands lost on the way to the meter
        int lateMs; // the first answered this late
        QStringList asked;
        const char *told;
    };
    const Case cases[] = {
        {"late", 0, 1000, {"gsfd 1"}, nullptr},
        {"lost once", 1, 0, {"gsfd 1", "gsfd 1"}, nullptr},
        {"never", 1000, 0, {"gsfd 1", "gsfd 1", "gsfd 1"}, DataNotSent},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JobsSimRig rig;
        ASSERT_TRUE(rig.start());
        ASSERT_TRUE(rig.showDataTab());
        if (c.lost > 0)
            rig.sim.faults.lostCommands.insert(QStringLiteral("gsfd"), c.lost);
        if (c.lateMs > 0)
            rig.sim.faults.lateReplies.insert(QStringLiteral("gsfd"), {c.lateMs, 1});
        rig.sim.commandLog.clear();
        rig.prompts.answers = {Prompts::vbOK};
        rig.select({"File7"});
        rig.window().DownloadSelectedMeasurements();
        ASSERT_TRUE(settle([&] { return (rig.exports.size() == 1 || !rig.prompts.asked.isEmpty()) && rig.idle(); },
                           EventWaitMs))
            << rig.sim.commandLog.join('|').toStdString();
        // Anything more would come within the download's watchdog.
        settle([] { return false; }, 500);
        // Each ask the program sent, heard by the meter or lost on the way.
        EXPECT_EQ(rig.sim.commandLog.filter(QStringLiteral("gsfd")).size() +
                      rig.sim.commandsLost.filter(QStringLiteral("gsfd")).size(),
                  c.asked.size());
        EXPECT_EQ(rig.told(), c.told ? QStringList{QString::fromLatin1(c.told)} : QStringList{});
        EXPECT_EQ(rig.exports.size(), c.told ? 0 : 1);
        rig.window().hide();
    }
}

// The meter answers every "gsfd" with the whole transfer, however late. File7's data asked again because the first
// answer is late, given up after three asks, or the download broken off (by the watchdog, as when the link goes): the
// transfers that come after the asks were served are read and not kept, so the file is downloaded and exported once
// (or, told as not exported, not at all) and the local file stays.
TEST(FieldbenchStorageJobsOnMeter, ATransferAfterItsAskWasServedIsNotTaken) {
    struct Case {
        const char *name;
        int held; // the first asks, answered only once the others were served (or the asks given up)
        int asks;
        int exported;
        const char *told;
        bool breakOff = false; // the download broken off once the first ask came
    };
    const Case cases[] = {
        {"answered after the ask again", 1, 2, 1, nullptr},
        {"answered after the give-up", 3, 3, 0, DataNotSent},
        {"answered after the break-off", 1, 1, 0, "Error during measurement download (File7)!", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JobsSimRig rig;
        ASSERT_TRUE(rig.start());
        ASSERT_TRUE(rig.showDataTab());
        QList<std::function<void()>> held;
        const SimMeter::Handler handler = rig.sim.commandHandler(QStringLiteral("gsfd"));
        rig.sim.registerCommand(QStringLiteral("gsfd"),
                                [&](SimMeter &s, const QString &keyword, const QStringList &args) {
                                    if (held.size() < c.held)
                                        held << [handler, &s, keyword, args] { handler(s, keyword, args); };
                                    else
                                        handler(s, keyword, args);
                                });
        rig.prompts.answers = {Prompts::vbOK};
        rig.select({"File7"});
        rig.window().DownloadSelectedMeasurements();
        if (c.breakOff) {
            ASSERT_TRUE(settle([&] { return !held.isEmpty(); }));
            rig.program->DeviceSession()->BreakOffDownload();
        }
        ASSERT_TRUE(settle([&] { return (!rig.exports.isEmpty() || !rig.told().isEmpty()) && rig.idle(); }))
            << rig.sim.commandLog.join('|').toStdString();
        EXPECT_EQ(rig.sim.commandLog.filter(QStringLiteral("gsfd")).size(), c.asks);
        // The held answers come now.
        ASSERT_EQ(held.size(), c.held);
        for (const auto &answer : held)
            answer();
        const auto notKept = [&] {
            QFile log(rig.env.path() + QStringLiteral("/M214_Kerno.log"));
            return log.open(QIODevice::ReadOnly) ? int(log.readAll().count("file 1 sent again for an ask already "
                                                                           "answered, not kept"))
                                                 : 0;
        };
        const LinkRecords &records = rig.program->Records();
        // Every held transfer read through its end, or one exported more than asked.
        ASSERT_TRUE(settle(
            [&] {
                return (notKept() == c.held && records.BinaryTransferKind == TransferNone && rig.idle()) ||
                       rig.exports.size() > c.exported;
            }))
            << rig.sim.commandLog.join('|').toStdString();
        EXPECT_EQ(rig.exports.size(), c.exported);
        EXPECT_EQ(rig.told(), c.told ? QStringList{QString::fromLatin1(c.told)} : QStringList{});
        const int file7 = FindFirstStorageFile(rig.files(), 1);
        QFile local(GetTmpMeasurementFileName(rig.lf(), rig.files(), file7));
        if (c.exported > 0) {
            ASSERT_TRUE(local.open(QIODevice::ReadOnly));
            const QByteArray bytes = local.readAll();
            for (const SimStoredFile &f : rig.sim.device.files) {
                if (f.fileId == 1) {
                    EXPECT_TRUE(bytes == f.data);
                }
            }
        } else {
            EXPECT_FALSE(local.exists());
        }
        rig.window().hide();
    }
}

} // namespace
