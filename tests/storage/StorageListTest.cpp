#include "link/AppContext.h"
#include "link/DeviceState.h"
#include "link/LocalFiles.h"
#include "storage/StorageList.h"
#include "support/TestPrompts.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Five listed files whose start order (by measurement ID) differs from their order in the list, with
// local files on disk: a complete data file with its export log, a short data file, a complete one, an
// empty measurement that has a data file, and a ".part" of a broken download.
class StorageListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx.AppDataFolder = dir.path();
        ctx.LogFolder = dir.path();
        ctx.prompts = &prompts;
        //                    file, ID, start, size, flag digit (4: calendar start)
        AppendIncomingStorageFile(store, 1, 7, 600000000, 2000, 4);
        AppendIncomingStorageFile(store, 2, 3, 3725, 999, 0);
        AppendIncomingStorageFile(store, 4, 5, 600003600, 1000, 4);
        AppendIncomingStorageFile(store, 6, 9, 60, 0, 0);
        AppendIncomingStorageFile(store, 8, 11, 61, 1500, 0);
        CompleteStorageFileListing(store);
        write(GetTmpMeasurementFileName(lf(), files(), 1), 2000);
        write(GetTmpMeasurementLogFileName(lf(), files(), 1), 10);
        write(GetTmpMeasurementFileName(lf(), files(), 2), 500);
        write(GetTmpMeasurementFileName(lf(), files(), 3), 1000);
        write(GetTmpMeasurementFileName(lf(), files(), 4), 0);
        write(GetTmpMeasurementLogFileName(lf(), files(), 4), 10);
        write(GetTmpPartialMeasurementFileName(lf(), files(), 5), 1500);
        state.DeviceType = 2141;
    }
    LocalFileContext lf() { return LocalFileContext{ctx, 4711, QString(), 230, state.DeviceType, QStringLiteral("me")}; }
    StorageFileList &files() { return store.StorageFiles; }
    void write(const QString &path, int bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
    }
    void recording(int deviceState, int fileId) {
        state.DeviceState.Store(qint16(deviceState));
        state.RecordingActive.Store(StateTrue);
        state.CurrentStorageFileNumber.Store(qint16(fileId));
    }

    QTemporaryDir dir;
    TestPrompts prompts;
    AppContext ctx;
    StorageFileStore store;
    DeviceStateRecord state;
};

TEST_F(StorageListTest, RowsFollowTheStartOrderWithTextsAndStatusFromTheLocalFiles) {
    struct Case {
        int deviceState;
        QString recordedStatus; // of file 2 (ID 3), which the device records
    };
    for (const Case &c : {Case{11, "Running"}, Case{12, "Pause"}, Case{10, "New"}}) {
        SetUp();
        recording(c.deviceState, 2);
        const StorageRows built = BuildStorageRows(lf(), files(), state);
        struct Row {
            int tag;
            const char *name, *start, *size;
            QString status;
        };
        const Row expected[] = {
            {2, "File3", "1:02:05", "1 kB", c.recordedStatus},
            {3, "File5", "05.01.2019 11:40:00", "2 kB", "Ready"},
            {1, "File7", "05.01.2019 10:40:00", "3 kB", "Exported"},
            {4, "File9", "0:01:00", "0 kB", "New"}, // empty: its local files are not looked at
            {5, "File11", "0:01:01", "2 kB", "New"}, // a ".part" never counts
        };
        ASSERT_EQ(built.Rows.size(), std::size(expected)) << c.deviceState;
        for (size_t r = 0; r < std::size(expected); ++r) {
            const StorageRow &row = built.Rows[r];
            EXPECT_EQ(row.Tag, expected[r].tag) << r;
            EXPECT_EQ(row.Name, expected[r].name) << r;
            EXPECT_EQ(row.StartTime, expected[r].start) << r;
            EXPECT_EQ(row.Size, expected[r].size) << r;
            EXPECT_EQ(row.Status, expected[r].status) << r << " state " << c.deviceState;
            EXPECT_FALSE(row.Ghosted);
        }
        EXPECT_EQ(files()[1].StorageFileFlags & (StatusDataComplete | StatusExported), StatusDataComplete | StatusExported);
        EXPECT_EQ(files()[2].StorageFileFlags & StatusDataComplete, 0);
        EXPECT_EQ(files()[3].StorageFileFlags & (StatusDataComplete | StatusExported), StatusDataComplete);
        EXPECT_EQ(files()[4].StorageFileFlags & (StatusDataComplete | StatusExported), 0);
        EXPECT_EQ(files()[5].StorageFileFlags & StatusDataComplete, 0);
        // 2000, 999, 1000, 0 and 1500 bytes take one 65280-byte block each but the empty one.
        EXPECT_EQ(built.UsedBlocks, 4);
        // The additional information was loaded: no file, so the default user.
        EXPECT_EQ(files()[1].Operator, "me");
    }
}

TEST_F(StorageListTest, MarkedFileIsGhostedAndEmptyListHasNoRows) {
    files()[3].StorageFileFlags |= StatusEraseMarked;
    const StorageRows built = BuildStorageRows(lf(), files(), state);
    ASSERT_EQ(built.Rows.size(), 5u);
    EXPECT_TRUE(built.Rows[1].Ghosted);

    store.Clear();
    const StorageRows none = BuildStorageRows(lf(), files(), state);
    EXPECT_TRUE(none.Rows.empty());
    EXPECT_EQ(none.UsedBlocks, 0);
}

TEST_F(StorageListTest, DamagedChainEndsTheWalk) {
    files()[3].NextIndex = 3; // loops on itself
    const StorageRows built = BuildStorageRows(lf(), files(), state);
    EXPECT_EQ(built.Rows.size(), 5u); // bounded by the file count
    files()[2].NextIndex = 99;
    EXPECT_EQ(BuildStorageRows(lf(), files(), state).Rows.size(), 1u);
}

TEST(StorageBlocks, FilesTakeWholeBlocksOfTheirDeviceType) {
    struct Case {
        qint32 size;
        int type;
        int blocks;
    };
    for (const Case c : {Case{0, 2144, 0}, Case{1, 2144, 1}, Case{261888, 2144, 1}, Case{261889, 2144, 2},
                         Case{65280, 2141, 1}, Case{65281, 2145, 2}, Case{261888, 2143, 5}})
        EXPECT_EQ(StorageFileBlocks(c.size, c.type), c.blocks) << c.size << " on " << c.type;
}

TEST(StorageFreeMemory, AmountUnitCountAndWord) {
    struct Case {
        int type;
        int flashMiB;
        int used;
        const char *mark;
        const char *text;
    };
    const Case cases[] = {
        {2144, 2, 7, ".", "Free memory: 262.1 kB  /  1 File"},
        {2144, 2, 8, ".", "Free memory: 0.0 kB  /  0 Files"},
        {2144, 4, 0, ".", "Free memory: 4.2 MB  /  16 Files"},
        {2141, 1, 1, ".", "Free memory: 983.0 kB  /  15 Files"},
        {2141, 1, 1, ",", "Free memory: 983,0 kB  /  15 Files"},
        {2143, 1, 0, ".", "Free memory: 1.0 MB  /  16 Files"},
        {2143, 1, 0, ",", "Free memory: 1,0 MB  /  16 Files"},
        {2141, 1, 14, ".", "Free memory: 131.1 kB  /  2 Files"},
        {2141, 1, 20, ".", "Free memory: -262.1 kB  /  -4 Files"},
    };
    for (const Case &c : cases) {
        DeviceStateRecord s;
        s.DeviceType = qint16(c.type);
        s.DeviceFlashSize.Store(qint16(c.flashMiB));
        s.UsedFlashBlocks = qint16(c.used);
        s.FilesListed = StateTrue;
        EXPECT_EQ(FreeMemoryText(s, QString::fromLatin1(c.mark)).value_or("none"), c.text);
    }
    // Counted only from a flash size and a list of files the meter both reported.
    DeviceStateRecord unknown;
    unknown.DeviceFlashSize.Value = 16;
    unknown.FilesListed = StateTrue;
    EXPECT_FALSE(FreeMemoryText(unknown, "."));
    DeviceStateRecord notListed;
    notListed.DeviceType = 2144;
    notListed.DeviceFlashSize.Store(16);
    EXPECT_FALSE(FreeMemoryText(notListed, "."));
}

TEST(StorageTempFileState, EveryCodeInBothBlinkPhases) {
    const char *lit[] = {"Running", "Pause", "New", "Download", "Ready", "Exported", "Processing", "Processing", "Error", ""};
    const char *dark[] = {"Running", "Pause", "New", "", "Ready", "Exported", "", "Processing", "Error", ""};
    for (int code = 0; code <= 9; ++code) {
        EXPECT_EQ(TempFileStateText(code, true), lit[code]) << code;
        EXPECT_EQ(TempFileStateText(code, false), dark[code]) << code;
    }
    EXPECT_EQ(TempFileStateText(-1, true), "");
}

TEST(StorageSizeColumn, WholeKilobytesAboveTheQuotient) {
    EXPECT_EQ(StorageSizeText(0), "0 kB");
    EXPECT_EQ(StorageSizeText(1), "1 kB");
    EXPECT_EQ(StorageSizeText(999), "1 kB");
    EXPECT_EQ(StorageSizeText(1000), "2 kB");
    EXPECT_EQ(StorageSizeText(2147483647), "2147484 kB");
}

TEST(StorageRowState, PanelStatesWhileTheDeviceRecords) {
    StorageFileRecord f;
    f.FileID = 3;
    DeviceStateRecord s;
    EXPECT_FALSE(FileRowStateCode(f, s)); // nothing known of a recording
    s.RecordingActive.Store(StateTrue);
    s.CurrentStorageFileNumber.Store(3);
    s.DeviceState.Store(11);
    EXPECT_EQ(FileRowStateCode(f, s), 0);
    s.DeviceState.Store(12);
    EXPECT_EQ(FileRowStateCode(f, s), 1);
    // The meter recording into it shows, whatever the local files hold.
    f.StorageFileFlags = StatusDataComplete | StatusExported;
    EXPECT_EQ(FileRowStateCode(f, s), 1);
    // Stopped, the meter records into no file: the row shows the file's own state.
    s.DeviceState.Store(10);
    EXPECT_EQ(FileRowStateCode(f, s), 5);
    f.StorageFileFlags = 0;
    EXPECT_EQ(FileRowStateCode(f, s), 2);
    f.FileID = 4;
    EXPECT_EQ(FileRowStateCode(f, s), 2);
    f.StorageFileFlags = StatusDataComplete;
    EXPECT_EQ(FileRowStateCode(f, s), 4);
    f.StorageFileFlags |= StatusExported;
    EXPECT_EQ(FileRowStateCode(f, s), 5);
}

} // namespace

// An empty information file (a full disk leaves one) is set aside and asked from the meter again. The message waits
// for the event loop: the walk may run inside the port's reader, and nothing changes the list under it.
TEST_F(StorageListTest, DamagedInformationFileIsSetAsideAndToldAfterTheWalk) {
    TestPrompts listing;
    ctx.prompts = &listing;
    const QString xml = GetTmpMeasurementInfoXMLFileName(lf(), files(), 3);
    write(xml, 0);
    QFile::remove(xml + QStringLiteral(".damaged"));
    files()[3].StorageFileFlags |= StatusFileInfo;
    const StorageRows built = BuildStorageRows(lf(), files(), state);
    EXPECT_TRUE(listing.asked.isEmpty());
    EXPECT_EQ(built.Rows.size(), 5u);
    EXPECT_EQ(files()[3].StorageFileFlags & StatusFileInfo, 0) << "asked from the meter again";
    EXPECT_FALSE(QFile::exists(xml));
    EXPECT_TRUE(QFile::exists(xml + QStringLiteral(".damaged")));
    ASSERT_TRUE(waitFor([&] { return !listing.asked.isEmpty(); }));
    ASSERT_EQ(listing.asked.size(), 1);
    EXPECT_EQ(listing.asked[0].prompt, QStringLiteral("Error during load ") + xml + QStringLiteral("!"));
}
