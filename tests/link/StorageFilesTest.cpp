/*
 * Checks the storage file lists, vectors whose entry 0 is a head and whose other entries are
 * linked by index, with 0 ending the chain. Lines of a listing are appended to the incoming list,
 * which is kept in measurement ID order by its links, and completing the listing makes it the
 * current list and leaves the incoming one with its head alone. Sorting is a separate step that
 * moves the entries of the current list into chain order. Further tests cover lookup by file
 * number, damaged links and the download size limit.
 */
#include "link/StorageFiles.h"

#include <gtest/gtest.h>

namespace {

// Measurement IDs along the chain from the head.
std::vector<qint32> listChainIDs(const StorageFileList &list) {
    std::vector<qint32> ids;
    // The size check ends the walk if the links form a loop. For IDs arriving as 7, 3, 5, the head
    // leads to entry 2, then 3, then 1, which gives 3, 5, 7.
    for (int i = list[0].NextIndex; i > 0 && ids.size() < list.size(); i = list[size_t(i)].NextIndex)
        ids.push_back(list[size_t(i)].MeasurementID);
    return ids;
}

// Walks backwards from the chain's end: every PreviousIndex must mirror a NextIndex.
void expectLinksMirror(const StorageFileList &list) {
    // For each entry reached from the head, the entry named by its PreviousIndex must link forward
    // to it again; for the first one that is the head. The loop has no step limit, so it needs a
    // chain that ends in 0.
    for (int i = list[0].NextIndex; i > 0; i = list[size_t(i)].NextIndex) {
        const int prev = list[size_t(i)].PreviousIndex;
        EXPECT_EQ(list[size_t(prev)].NextIndex, i) << "entry " << i;
    }
}

} // namespace

TEST(StorageFiles, ListingComesOutInMeasurementIDOrder) {
    struct Case {
        const char *name;
        std::vector<qint32> ids;
        std::vector<qint32> chain;
    };
    const Case cases[] = {
        {"out of order", {7, 3, 5}, {3, 5, 7}},
        {"descending", {9, 8, 7, 6}, {6, 7, 8, 9}},
        {"ascending", {1, 2, 3}, {1, 2, 3}},
        {"equal IDs", {4, 2, 4}, {2, 4, 4}},
        {"single", {12}, {12}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StorageFileStore store;
        int fileID = 1;
        // Each line gets its own file number, so the equal IDs in one case still belong to
        // different files.
        for (qint32 id : c.ids)
            AppendIncomingStorageFile(store, fileID++, id, 1000 + id, 64, 0);
        EXPECT_EQ(listChainIDs(store.IncomingStorageFiles), c.chain);
        expectLinksMirror(store.IncomingStorageFiles);
        CompleteStorageFileListing(store);
        EXPECT_EQ(listChainIDs(store.StorageFiles), c.chain);
        // Only the head is left, ready for the next listing to be appended.
        EXPECT_EQ(store.IncomingStorageFiles.size(), 1u);
    }
}

TEST(StorageFiles, EqualIDGoesBeforeTheOneChained) {
    StorageFileStore store;
    AppendIncomingStorageFile(store, 1, 4, 0, 0, 0);
    AppendIncomingStorageFile(store, 2, 4, 0, 0, 0);
    // The chain runs 0, 2, 1: the later arrival is linked in ahead of the entry with the same ID,
    // while both keep their positions in the vector.
    EXPECT_EQ(store.IncomingStorageFiles[0].NextIndex, 2);
    EXPECT_EQ(store.IncomingStorageFiles[2].NextIndex, 1);
}

TEST(StorageFiles, NewListingKeepsWhatWasKnownOfAFile) {
    StorageFileStore store;
    StorageFileRecord known;
    known.FileID = 2;
    known.MeasurementID = 9;
    known.FileSize = 100;
    known.StorageFileFlags = StatusFileInfo;
    known.ResultValues.LAeq = 6543;
    known.Operator = QStringLiteral("Ann");
    store.StorageFiles.push_back(known);

    // Same file and ID: what the list holds when the listing ends, then the line's values; different ID: a fresh
    // entry. The user marks the file and its information is read again after its line came, before the end.
    AppendIncomingStorageFile(store, 2, 9, 777, 200, 0x5);
    // The file number matches the known entry but the ID is 10 instead of 9, so nothing may be
    // carried over from it.
    AppendIncomingStorageFile(store, 2, 10, 778, 300, 0x2);
    // These edits go to the current list after the line was appended. They survive only if the
    // known data is taken over when the listing completes, not when the line arrives.
    store.StorageFiles[1].StorageFileFlags |= StatusDownloadMarked;
    store.StorageFiles[1].Operator = QStringLiteral("Bea");
    CompleteStorageFileListing(store);
    ASSERT_EQ(store.StorageFiles.size(), 3u);
    const StorageFileRecord &a = store.StorageFiles[1];
    // The three flags have three sources: the file information known beforehand, the mark set
    // during the listing, and the listing line itself.
    EXPECT_EQ(a.StorageFileFlags, StatusDownloadMarked | StatusFileInfo | StatusListInfo);
    EXPECT_EQ(a.ResultValues.LAeq, 6543);
    EXPECT_EQ(a.Operator, "Bea");
    EXPECT_EQ(a.FileSize, 200);
    EXPECT_EQ(a.StartTime, 777);
    // The line's last value decides this: 0x5 gives weighting 1 and ConfigurationFlag2 0, while
    // 0x2 in the second entry gives 0 and -1.
    EXPECT_EQ(a.LAEWeighting, 1);
    EXPECT_EQ(a.AbsoluteStartTime, -1);
    EXPECT_EQ(a.ConfigurationFlag2, 0);
    const StorageFileRecord &b = store.StorageFiles[2];
    EXPECT_EQ(b.MeasurementID, 10);
    EXPECT_EQ(b.StorageFileFlags, StatusListInfo);
    EXPECT_TRUE(b.Operator.isEmpty());
    EXPECT_EQ(b.ConfigurationFlag2, -1);
    EXPECT_EQ(b.LAEWeighting, 0);
    EXPECT_EQ(listChainIDs(store.StorageFiles), (std::vector<qint32>{9, 10}));
}

TEST(StorageFiles, OldFourFieldLinesMatchTheLastEntryOfTheFileNumber) {
    StorageFileStore store;
    // Both known entries have file number 3, with IDs 50 and 51, so the number alone does not tell
    // them apart.
    for (int op = 0; op < 2; ++op) {
        StorageFileRecord known;
        known.FileID = 3;
        known.MeasurementID = 50 + op;
        known.Operator = op ? QStringLiteral("last") : QStringLiteral("first");
        store.StorageFiles.push_back(known);
    }
    // A line without an ID can be matched by file number only.
    AppendIncomingStorageFile(store, 3, std::nullopt, 10, 20, 0);
    CompleteStorageFileListing(store);
    ASSERT_EQ(store.StorageFiles.size(), 2u);
    EXPECT_EQ(store.StorageFiles[1].Operator, "last");
    EXPECT_EQ(store.StorageFiles[1].MeasurementID, 3); // the file number stands in
}

TEST(StorageFiles, EmptyListingLeavesOnlyTheHead) {
    StorageFileStore store;
    store.StorageFiles.resize(4);
    CompleteStorageFileListing(store);
    // Entries that the new listing did not name are dropped, here all but the head.
    EXPECT_EQ(store.StorageFiles.size(), 1u);
    EXPECT_EQ(store.StorageFiles[0].NextIndex, 0);
}

TEST(StorageFiles, FindsFilesByNumber) {
    StorageFileList list(4);
    list[1].FileID = 5;
    list[2].FileID = 6;
    list[3].FileID = 5;
    EXPECT_EQ(FindFirstStorageFile(list, 5), 1);
    EXPECT_EQ(FindLastStorageFile(list, 5), 3);
    // Index 0 means not found. It cannot be mistaken for a hit, because position 0 belongs to the
    // head.
    EXPECT_EQ(FindLastStorageFile(list, 7), 0);
    EXPECT_EQ(FindLastStorageFile(list, 0), 0); // the head is no file
}

TEST(StorageFiles, SortFollowsTheChainAndRelinksByPosition) {
    StorageFileStore store;
    store.StorageFiles.resize(4);
    // The numbers record the old positions, so the order after sorting shows where each entry came
    // from.
    for (int i = 0; i < 4; ++i)
        store.StorageFiles[size_t(i)].FileID = 100 + i;
    // 0 -> 3 -> 1 -> 2
    store.StorageFiles[0].NextIndex = 3;
    store.StorageFiles[3].NextIndex = 1;
    store.StorageFiles[1].NextIndex = 2;
    store.StorageFiles[2].NextIndex = 0;
    // A listing on its way is not the sort's to touch.
    AppendIncomingStorageFile(store, 7, 70, 0, 0, 0);

    SortStorageFileList(store);
    const StorageFileList &s = store.StorageFiles;
    ASSERT_EQ(s.size(), 4u);
    // The entry from old position 3 comes first after the head, then those from 1 and 2. The links
    // are rewritten to the new positions, so each entry points to its neighbour and the last to 0.
    const int ids[] = {100, 103, 101, 102};
    const int next[] = {1, 2, 3, 0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s[i].FileID, ids[i]);
        EXPECT_EQ(s[i].NextIndex, next[i]);
        if (i > 0) {
            EXPECT_EQ(s[i].PreviousIndex, int(i) - 1);
        }
    }
    ASSERT_EQ(store.IncomingStorageFiles.size(), 2u);
    EXPECT_EQ(store.IncomingStorageFiles[1].MeasurementID, 70);
}

TEST(StorageFiles, SortDropsUnreachedEntriesAndSurvivesBrokenLinks) {
    StorageFileStore store;
    store.StorageFiles.resize(5);
    store.StorageFiles[0].NextIndex = 2; // 1, 3, 4 unreached
    SortStorageFileList(store);
    // The chain is 0, 2, 0, so the head and old entry 2 remain out of five.
    EXPECT_EQ(store.StorageFiles.size(), 2u);

    store.StorageFiles.assign(3, StorageFileRecord{});
    SortStorageFileList(store); // head NextIndex 0
    EXPECT_EQ(store.StorageFiles.size(), 1u);

    // A loop and a link past the end must neither hang nor read outside the list.
    store.StorageFiles.assign(3, StorageFileRecord{});
    // The links run 0, 1, 2 and back to 1. Each entry must be taken once and the last link set to
    // 0.
    store.StorageFiles[0].NextIndex = 1;
    store.StorageFiles[1].NextIndex = 2;
    store.StorageFiles[2].NextIndex = 1;
    SortStorageFileList(store);
    EXPECT_EQ(store.StorageFiles.size(), 3u);
    EXPECT_EQ(store.StorageFiles.back().NextIndex, 0);
    // The previous sort left a sound chain of three. An index of 99 now has to count as the end of
    // the chain, with the entries before it kept.
    store.StorageFiles[2].NextIndex = 99;
    SortStorageFileList(store);
    EXPECT_EQ(store.StorageFiles.size(), 3u);

    // Chaining into a damaged chain stays inside the list, too.
    StorageFileList damaged(3);
    damaged[0].NextIndex = 1;
    // Entry 1 links to itself, so a search for the place of ID 5 that only waits for index 0 would
    // never finish.
    damaged[1].NextIndex = 1;
    damaged[2].MeasurementID = 5;
    ChainStorageFile(damaged, 2);
    EXPECT_EQ(damaged[2].NextIndex, 0);
}

TEST(StorageFiles, DownloadSizeBound) {
    constexpr qint64 MiB = 1024 * 1024;
    // The second argument is a size in MiB and sets the limit only if the first is true and the
    // size is not 0. Otherwise the limit is 99 MiB, or 103809024 bytes.
    EXPECT_EQ(MaximumDownloadSize(true, 32), 32 * MiB);
    EXPECT_EQ(MaximumDownloadSize(false, 32), 99 * MiB);
    EXPECT_EQ(MaximumDownloadSize(true, 0), 99 * MiB);
}
