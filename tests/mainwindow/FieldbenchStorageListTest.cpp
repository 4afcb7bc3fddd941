#include "WindowRig.h"

#include "mainwindow/FileInfoPanel.h"

#include <QLabel>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Lists files as "gfi" does: file number, measurement ID, start, size.
void listFiles(LinkRecords &r, std::initializer_list<std::array<int, 4>> files) {
    r.Storage.Clear();
    for (const auto &f : files)
        AppendIncomingStorageFile(r.Storage, f[0], f[1], f[2], f[3], 0);
    CompleteStorageFileListing(r.Storage);
    r.DeviceState.FilesListed = StateTrue;
}

QStringList rowTexts(QTreeWidget *list, int r) {
    QTreeWidgetItem *row = list->topLevelItem(r);
    if (!row)
        return {};
    return {row->text(0), row->text(1), row->text(2), row->text(3), row->data(0, Qt::UserRole).toString()};
}

// A refresh reuses the rows in place: every column of a reused row shows the file now at its place; the
// rows beyond the list go, and the free memory follows on the Data tab.
TEST(FieldbenchStorageList, RowsAreReusedAndEveryColumnRewritten) {
    WindowRig rig;
    frmFieldbench &w = rig.load();
    QTreeWidget *list = w.StorageFileList();
    LinkRecords &r = rig.records;
    r.DeviceState.DeviceType = 2141;
    r.DeviceState.DeviceFlashSize.Store(1);
    w.SelectTab(QStringLiteral("Data;5"));
    r.DeviceState.RecordingActive.Store(StateTrue);
    r.DeviceState.CurrentStorageFileNumber.Store(2);
    r.DeviceState.DeviceState.Store(11);

    listFiles(r, {{1, 7, 3600, 70000}, {2, 3, 60, 999}, {4, 5, 120, 0}});
    w.Storage().UpdateStorageFileList();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(rowTexts(list, 0), (QStringList{"File3", "0:01:00", "1 kB", "Running", "2"}));
    EXPECT_EQ(rowTexts(list, 1), (QStringList{"File5", "0:02:00", "0 kB", "New", "3"}));
    EXPECT_EQ(rowTexts(list, 2), (QStringList{"File7", "1:00:00", "71 kB", "New", "1"}));
    EXPECT_EQ(r.DeviceState.UsedFlashBlocks, 3);
    EXPECT_EQ(w.StatusPanel("DynamicInfo")->text(), "Free memory: 852.0 kB  /  13 Files");
    QTreeWidgetItem *first = list->topLevelItem(0);

    r.DeviceState.DeviceState.Store(12);
    listFiles(r, {{9, 12, 7200, 1000}, {2, 3, 60, 999}});
    r.Storage.StorageFiles[1].StorageFileFlags |= StatusEraseMarked;
    w.Storage().UpdateStorageFileList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0), first);
    EXPECT_EQ(rowTexts(list, 0), (QStringList{"File3", "0:01:00", "1 kB", "Pause", "2"}));
    EXPECT_EQ(rowTexts(list, 1), (QStringList{"File12", "2:00:00", "2 kB", "New", "1"}));
    EXPECT_TRUE(list->topLevelItem(1)->data(0, Qt::UserRole + 1).toBool()); // ghosted while marked
    EXPECT_FALSE(list->topLevelItem(0)->data(0, Qt::UserRole + 1).toBool());

    r.Storage.Clear();
    w.Storage().UpdateStorageFileList();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_EQ(r.DeviceState.UsedFlashBlocks, 0);
    EXPECT_EQ(w.StatusPanel("DynamicInfo")->text(), "Free memory: 1.0 MB  /  16 Files");
}

// The download and the export report on the rows of their file only, and a row keeps a text it shows.
TEST(FieldbenchStorageList, TempFileStateBlinksOnTheFilesRows) {
    WindowRig rig;
    frmFieldbench &w = rig.load();
    QTreeWidget *list = w.StorageFileList();
    listFiles(rig.records, {{1, 7, 3600, 70000}, {2, 3, 60, 999}});
    w.Storage().UpdateStorageFileList();
    w.BlinkPhase = true;
    w.Storage().DisplayTempFileState(1, 3);
    EXPECT_EQ(list->topLevelItem(1)->text(3), "Download");
    EXPECT_EQ(list->topLevelItem(0)->text(3), "New");
    w.BlinkPhase = false;
    w.Storage().DisplayTempFileState(1, 3);
    EXPECT_EQ(list->topLevelItem(1)->text(3), "");
    w.Storage().DisplayTempFileState(1, 9);
    EXPECT_EQ(list->topLevelItem(1)->text(3), "");
    w.Storage().DisplayTempFileState(1, 4);
    EXPECT_EQ(list->topLevelItem(1)->text(3), "Ready");

    rig.records.Storage.StorageFiles[1].CorrectedStartTime = 600000000.0;
    w.Storage().StorageListTag = QStringLiteral("1");
    w.Storage().DisplayStorageFileTime(1);
    EXPECT_EQ(list->topLevelItem(1)->text(1), "05.01.2019 10:40:00*");
    EXPECT_EQ(w.FileInfo()->AnzFileTime->text(), "05.01.2019 10:40:00*");
}

// The answers to "esf": "done" for file 3 removes its row and compacts the list, "scheduled" greys the row.
TEST(FieldbenchStorageList, EraseAnswersRemoveOrGreyTheRow) {
    WindowRig rig;
    frmFieldbench &w = rig.load();
    QTreeWidget *list = w.StorageFileList();
    LinkRecords &r = rig.records;
    listFiles(r, {{1, 7, 3600, 70000}, {3, 3, 60, 999}, {4, 5, 120, 1}});
    w.Storage().UpdateStorageFileList();
    ASSERT_EQ(list->topLevelItemCount(), 3);

    r.Storage.StorageFiles[3].StorageFileFlags = StatusEraseScheduled;
    w.Storage().DisplayFileInfo(3);
    EXPECT_EQ(list->topLevelItem(1)->foreground(2).color(), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_TRUE(list->topLevelItem(1)->data(0, Qt::UserRole + 1).toBool());

    r.Storage.StorageFiles[2].StorageFileFlags = StatusErased; // file 3
    list->topLevelItem(0)->setSelected(true);
    w.Storage().DisplayFileInfo(2);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(r.Storage.StorageFiles.size(), 3u);
    EXPECT_EQ(rowTexts(list, 0), (QStringList{"File5", "0:02:00", "1 kB", "New", "1"}));
    EXPECT_EQ(rowTexts(list, 1), (QStringList{"File7", "1:00:00", "71 kB", "New", "2"}));
    EXPECT_EQ(r.Storage.StorageFiles[1].FileID, 4);
    EXPECT_EQ(r.Storage.StorageFiles[2].FileID, 1);
}

// The panel shows a file when no row is chosen or its row is; labels follow the file's information.
TEST(FieldbenchStorageList, PanelFollowsTheChosenRow) {
    WindowRig rig;
    frmFieldbench &w = rig.load();
    LinkRecords &r = rig.records;
    listFiles(r, {{1, 7, 3600, 70000}, {2, 3, 60, 999}});
    w.Storage().UpdateStorageFileList();
    StorageFileRecord &f = r.Storage.StorageFiles[1];
    f.StorageFileFlags |= StatusFileInfo;
    f.LAFnPercent = {10, 0, 0};
    w.Storage().DisplayFileInfo(1);
    FileInfoPanel *p = w.FileInfo();
    EXPECT_EQ(p->AnzFileName->text(), "File7");
    EXPECT_EQ(p->AnzFileSize->text(), "70.00 kB");
    EXPECT_EQ(p->lblFileInfo[13]->text(), "LAF10 :");
    EXPECT_EQ(p->FIValue[2]->text(), "---");

    w.StorageFileList()->topLevelItem(0)->setSelected(true); // File3, index 2
    w.Storage().DisplayFileInfo(1);
    EXPECT_EQ(p->AnzFileName->text(), "File7");
    w.Storage().DisplayFileInfo(2);
    EXPECT_EQ(p->AnzFileName->text(), "File3");
}

// Which rows each variant shows, in the table's order; the CRC row only on a connected 2144.
TEST(FieldbenchStorageList, PanelRowsByVariant) {
    WindowRig rig;
    frmFieldbench &w = rig.load();
    FileInfoPanel *p = w.FileInfo();
    struct Case {
        int type;
        QList<int> shown, hidden;
        bool crc;
    };
    const Case cases[] = {
        {2143, {2, 4, 13, 17}, {1, 3, 18, 19, 23, 24, 27, 28, 29, 30}, false},
        {2142, {19, 20, 21}, {22, 24, 25, 30}, false},
        {2144, {19, 22, 24, 27, 30}, {1, 3, 18, 23, 28, 29}, true},
        {2145, {19, 21}, {22, 24, 25, 30}, false},
    };
    for (const Case &c : cases) {
        rig.records.DeviceState.DeviceType = qint16(c.type);
        w.SetupUserInterface(c.type);
        for (int k : c.shown)
            EXPECT_TRUE(p->FIValue[size_t(k)]->isVisibleTo(p)) << c.type << " row " << k;
        for (int k : c.hidden)
            EXPECT_FALSE(p->lblFileInfo[size_t(k)]->isVisibleTo(p)) << c.type << " row " << k;
        EXPECT_EQ(p->txtCRCCheck->isVisibleTo(p), c.crc) << c.type;
        // LAFmax above LAFmin above LASmax, as in the setup table.
        EXPECT_LT(p->FIValue[2]->y(), p->FIValue[16]->y());
        EXPECT_LT(p->FIValue[16]->y(), p->FIValue[4]->y());
        EXPECT_LT(p->FIValue[15]->y(), p->txtSynchronisationMode->y());
    }
}

} // namespace
