/*
 * Checks the commands on the meter's stored files: when export, delete and ID reset are offered,
 * and what they queue, send or mark. CommandsRig adds to the window an export engine and a session
 * port that only notes jobs, so the tests compare job numbers and arguments while no job runs. A
 * test calls open() first, then selects rows or sets record values, calls a command and looks at
 * the job list, the prompts, the file flags and the rows.
 */
#include "WindowRig.h"

#include "export/DataExport.h"
#include "platform/Prompts.h"
#include "session/Session.h"
#include "support/RecordingExportView.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The window with an export engine and its job queue recorded; files 3 (being recorded), 4 (downloaded)
// and 5 listed, with IDs out of order.
struct CommandsRig : WindowRig {
    RecordingExportView view;
    std::unique_ptr<DataExport> exporter;
    // Job number and argument, in the order queued. Declared before port, which binds a reference
    // to it.
    QList<std::pair<qint16, qint32>> jobs;
    // Answers true, so the window takes the job as accepted, though it is only noted.
    struct JobRecorder : WindowSessionPort {
        QList<std::pair<qint16, qint32>> &jobs;
        explicit JobRecorder(QList<std::pair<qint16, qint32>> &j) : jobs(j) {}
        bool AddJob(qint16 job, qint32 argument) override {
            jobs << std::pair{job, argument};
            return true;
        }
    } port{jobs};
    // The window belongs to the base class and so outlives port, a member of this one. Detaching
    // it here, before the members are destroyed, keeps the window from being left with a pointer
    // to a dead recorder.
    ~CommandsRig() {
        if (window)
            window->UseSessionPort(nullptr); // the recorder goes first
    }

    // Builds the same starting point for each test. The device type and the file list have to be
    // in the records before UpdateStorageFileList fills the rows.
    frmFieldbench &open(int deviceType) {
        frmFieldbench &w = load();
        exporter = std::make_unique<DataExport>(ctx, records, w.Tables, view);
        w.Export = exporter.get();
        w.UseSessionPort(&port);
        records.DeviceState.DeviceType = qint16(deviceType);
        records.DeviceState.ConnectState = 2; // the meter whose list is shown
        records.Storage.Clear();
        // A file goes by three numbers here: file numbers 3, 4 and 5 have IDs 40, 12 and 7, which
        // give the rows File40, File12 and File7, and they sit at indexes 1, 2 and 3 of
        // StorageFiles.
        AppendIncomingStorageFile(records.Storage, 3, 40, 100, 1000, 0);
        AppendIncomingStorageFile(records.Storage, 4, 12, 200, 1000, 0);
        AppendIncomingStorageFile(records.Storage, 5, 7, 300, 1000, 0);
        CompleteStorageFileListing(records.Storage);
        w.Storage().UpdateStorageFileList();
        // Marks File12 as downloaded after the rows were built, so the export check has to take
        // the flag from the record.
        records.Storage.StorageFiles[2].StorageFileFlags |= StatusDataComplete;
        records.Storage.StorageFiles[1].StorageIntervals[0] = 2;
        records.Storage.StorageFiles[1].StorageIntervals[30] = 3;
        records.Storage.StorageFiles[3].StorageIntervals[6] = 1;
        return w;
    }
    // Returns null for an unknown name; the tests use the result unchecked, so the name has to be
    // one of the three listed.
    QTreeWidgetItem *row(const char *name) {
        for (int r = 0; r < window->StorageFileList()->topLevelItemCount(); ++r)
            if (window->StorageFileList()->topLevelItem(r)->text(0) == QLatin1String(name))
                return window->StorageFileList()->topLevelItem(r);
        return nullptr;
    }
    bool enabled(const char *key) { return window->CommandItem(QString::fromLatin1(key))->isEnabled(); }
};

// While the meter records file 3, Export is refused for it; on types other than 2144 also for files whose
// data is not downloaded.
TEST(FieldbenchStorageCommands, ExportEnablingWhileFileThreeRecords) {
    struct Case {
        int type;
        const char *file;
        bool exportable;
    };
    const Case cases[] = {
        {2141, "File40", false}, {2141, "File7", false}, {2141, "File12", true},
        {2144, "File40", false}, {2144, "File7", true},  {2144, "File12", true},
    };
    for (const Case &c : cases) {
        CommandsRig rig;
        frmFieldbench &w = rig.open(c.type);
        rig.records.DeviceState.DeviceState.Store(11);
        rig.records.DeviceState.RecordingActive.Store(StateTrue);
        // This is a file number and means File40. Taken as an index it would be File7, and the
        // 2144 cases would fail.
        rig.records.DeviceState.CurrentStorageFileNumber.Store(3);
        w.Storage().lvStorageFiles_ItemClick(rig.row(c.file));
        EXPECT_EQ(rig.enabled("MEASUREMENT:SAVEAS"), c.exportable) << c.type << " " << c.file;
        // A click leaves the row's number as text in StorageListTag, from which the export command
        // later knows that a row is chosen.
        EXPECT_EQ(w.Storage().StorageListTag, QString::number(rig.row(c.file)->data(0, Qt::UserRole).toInt()));
    }
}

TEST(FieldbenchStorageCommands, EnablingByFlagFocusAndVariant) {
    for (int type : {2141, 2144}) {
        CommandsRig rig;
        frmFieldbench &w = rig.open(type);
        QAction *reset = w.CommandItem("MEASUREMENT:RESET_ID");
        for (bool on : {true, false}) {
            // On type 2141 the reset command stays hidden and disabled even when the file commands
            // are switched on.
            w.EnableFileCommands(on);
            EXPECT_EQ(reset->isVisible(), type == 2144) << type;
            EXPECT_EQ(reset->isEnabled(), type == 2144 && on) << type;
            EXPECT_EQ(rig.enabled("MEASUREMENT:DELETEALL"), on);
        }
        // True enables Delete only while the list has the focus and Export only with a chosen row; False
        // disables Delete but leaves Export.
        w.CommandItem("MEASUREMENT:DELETE")->setEnabled(false);
        // Both commands are switched off first, so an enabled one below can only come from
        // EnableFileCommands.
        w.CommandItem("MEASUREMENT:SAVEAS")->setEnabled(false);
        w.Storage().StorageListHasFocus = false;
        w.Storage().StorageListTag.clear();
        w.EnableFileCommands(true);
        EXPECT_FALSE(rig.enabled("MEASUREMENT:DELETE"));
        EXPECT_FALSE(rig.enabled("MEASUREMENT:SAVEAS"));
        w.Storage().StorageListHasFocus = true;
        w.Storage().StorageListTag = "2";
        w.EnableFileCommands(true);
        EXPECT_TRUE(rig.enabled("MEASUREMENT:DELETE"));
        EXPECT_TRUE(rig.enabled("MEASUREMENT:SAVEAS"));
        w.EnableFileCommands(false);
        EXPECT_FALSE(rig.enabled("MEASUREMENT:DELETE"));
        EXPECT_TRUE(rig.enabled("MEASUREMENT:SAVEAS"));
    }
}

// The highest ID, 40, belongs to the first file and the last one has 7, so 41 is right only if the
// whole list is searched. The command is sent only after Yes.
TEST(FieldbenchStorageCommands, ResetOffersOneAboveTheHighestId) {
    for (int answer : {Prompts::vbYes, Prompts::vbNo}) {
        CommandsRig rig;
        frmFieldbench &w = rig.open(2144);
        rig.prompts.answers = {answer};
        w.ResetStorageFileID();
        ASSERT_EQ(rig.prompts.asked.size(), 1);
        EXPECT_EQ(rig.prompts.asked[0].prompt, "Reset Next Storage File ID to ID=41 ?");
        EXPECT_EQ(rig.sent(), answer == Prompts::vbYes ? QStringList{"RSFI"} : QStringList{});
    }
}

// Without a selection the commands queue nothing; Export still empties the channels of the batch.
TEST(FieldbenchStorageCommands, CommandsWithoutSelection) {
    CommandsRig rig;
    frmFieldbench &w = rig.open(2141);
    // Fills every channel beforehand, so that the zeros checked below show that the export emptied
    // them.
    rig.exporter->DataExportSettings.SelectedStorageChannels.fill(1);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // The Delete key counts as handled even with nothing selected.
    EXPECT_TRUE(w.Storage().lvStorageFiles_KeyPress(del));
    w.DeleteSelectedMeasurements();
    w.DownloadSelectedMeasurements();
    EXPECT_TRUE(rig.jobs.isEmpty());
    for (qint16 c : rig.exporter->DataExportSettings.SelectedStorageChannels)
        EXPECT_EQ(c, 0);
    // A right click beside the rows shows no pop-up; on a row it does.
    QTreeWidget *list = w.StorageFileList();
    QMenu *popup = w.CommandBar("POPUP_MEASUREMENTFILE");
    w.show();
    w.resize(900, 600);
    QTest::qWait(20);
    // A point 12 pixels below the last row. The check after it makes sure the point is still
    // inside the list, and the window is shown and sized first so that the rows have real
    // positions.
    const QPoint beside(5, list->visualItemRect(list->topLevelItem(2)).bottom() + 12);
    ASSERT_LT(beside.y(), list->viewport()->height());
    emit list->customContextMenuRequested(beside);
    EXPECT_FALSE(popup->isVisible());
    emit list->customContextMenuRequested(list->visualItemRect(list->topLevelItem(0)).center());
    EXPECT_TRUE(popup->isVisible());
    popup->close();
    // A row offers no drag.
    EXPECT_FALSE(list->dragEnabled());

    // Delete All with the list emptied still queues the erase job, after its own question.
    rig.records.Storage.Clear();
    w.Storage().UpdateStorageFileList();
    // One answer for each of the two calls: the first No must queue nothing, the Yes queues the
    // job.
    rig.prompts.answers = {Prompts::vbNo, Prompts::vbYes};
    w.DeleteAllMeasurements();
    EXPECT_TRUE(rig.jobs.isEmpty());
    w.DeleteAllMeasurements();
    EXPECT_EQ(rig.jobs, (QList<std::pair<qint16, qint32>>{{27, 0}}));
    EXPECT_EQ(rig.prompts.asked.value(1).prompt, "Delete all measurements?");
}

TEST(FieldbenchStorageCommands, SelectedFilesAreMarkedAndTheirJobsQueued) {
    CommandsRig rig;
    frmFieldbench &w = rig.open(2144);
    rig.row("File40")->setSelected(true);
    rig.row("File7")->setSelected(true);
    w.DownloadSelectedMeasurements();
    // One job serves both files; which files it concerns is told by the marks in their flags.
    EXPECT_EQ(rig.jobs, (QList<std::pair<qint16, qint32>>{{11, 1}}));
    const auto &channels = rig.exporter->DataExportSettings.SelectedStorageChannels;
    // File40 has intervals in channels 0 and 30, File7 in channel 6. The result joins them and
    // holds 1 for each, whatever the interval value (2, 3 or 1).
    for (size_t i = 0; i < channels.size(); ++i)
        EXPECT_EQ(channels[i], i == 0 || i == 6 || i == 30 ? 1 : 0) << i;
    const ::StorageFileList &files = rig.records.Storage.StorageFiles;
    EXPECT_TRUE(files[1].StorageFileFlags & StatusDownloadMarked);
    EXPECT_FALSE(files[2].StorageFileFlags & StatusDownloadMarked);
    EXPECT_TRUE(files[3].StorageFileFlags & StatusDownloadMarked);

    rig.jobs.clear();
    w.DeleteSelectedMeasurements();
    // The same job and argument as Delete All, so the erase marks are what singles out the
    // selected files.
    EXPECT_EQ(rig.jobs, (QList<std::pair<qint16, qint32>>{{27, 0}}));
    EXPECT_TRUE(files[1].StorageFileFlags & StatusEraseMarked);
    EXPECT_TRUE(rig.row("File40")->data(0, Qt::UserRole + 1).toBool());
    EXPECT_FALSE(rig.row("File12")->data(0, Qt::UserRole + 1).toBool());
    // -1 names no particular row; the ghost mark on File40 has to go with it.
    w.Storage().ClearStorageRowGhost(-1);
    EXPECT_FALSE(rig.row("File40")->data(0, Qt::UserRole + 1).toBool());
}

} // namespace
