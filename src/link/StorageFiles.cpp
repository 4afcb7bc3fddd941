/*
 * Keeps the device's stored files in vectors whose entries are also chained by index in order of
 * MeasurementID, entry 0 being the head. Listing lines are appended to an incoming list and
 * chained one by one; completing the listing merges in what the current list holds by then and
 * moves the result over it. Sorting is a separate step that turns chain order into vector order.
 * The transfer state counts data asks per file, so that one transfer answers a whole round of them
 * and the surplus ones are turned away.
 */
#include "link/StorageFiles.h"

void StorageFileStore::Clear() {
    // Each list restarts with its head entry, since index 0 means "none" and the searches begin at
    // 1. Transfer is left alone, so asks already noted still count.
    StorageFiles.assign(1, StorageFileRecord{});
    IncomingStorageFiles.assign(1, StorageFileRecord{});
    IncomingKnownAs.assign(1, std::nullopt);
    InformationAwaitsFirmware = false;
}

void StorageTransferState::DataAsked(int fileId) {
    ++m_dataAsksOpen[fileId];
}

bool StorageTransferState::DataTransferWanted(int fileId) {
    // Any transfer of the file serves a round of asks still waiting (the file's data is the same), and with it the
    // round's other asks; only one whose asks were all served is not kept.
    if (auto open = m_dataAsksOpen.find(fileId); open != m_dataAsksOpen.end()) {
        // The transfer now beginning answers one ask and the rest count as served: of 3 open asks
        // this transfer is kept, the next 2 are refused, and one after those is kept again.
        if (open->second > 1)
            m_dataAsksServed[fileId] += open->second - 1;
        m_dataAsksOpen.erase(open);
        return true;
    }
    if (auto served = m_dataAsksServed.find(fileId); served != m_dataAsksServed.end()) {
        // Erased at zero, because an entry left at 0 would drop to -1 with the next transfer and
        // refuse it.
        if (--served->second == 0)
            m_dataAsksServed.erase(served);
        return false;
    }
    return true;
}

void StorageTransferState::DataAsksGivenUp(int fileId) {
    if (auto open = m_dataAsksOpen.find(fileId); open != m_dataAsksOpen.end()) {
        // All open asks move over, not all but one as when a transfer begins, since none of the
        // answers is to be kept.
        m_dataAsksServed[fileId] += open->second;
        m_dataAsksOpen.erase(open);
    }
}

void StorageTransferState::DataAsksGivenUp() {
    // Each call erases the entry it is given, so the loop ends; begin() is fetched anew because
    // the erase invalidates the iterator.
    while (!m_dataAsksOpen.empty())
        DataAsksGivenUp(m_dataAsksOpen.begin()->first);
}

void ChainStorageFile(StorageFileList &list, int n) {
    const int size = int(list.size());
    if (n <= 0 || n >= size)
        return;
    StorageFileRecord &added = list[size_t(n)];
    // An empty chain compares the first file with the head (ID 0).
    int g = list[0].NextIndex;
    // Starting at n itself would compare the new entry with itself, so such a link falls back to
    // the head like one outside the list.
    if (g < 0 || g >= size || g == n)
        g = 0;
    // The step bound keeps a damaged chain from looping.
    for (int steps = 0; steps <= size; ++steps) {
        StorageFileRecord &at = list[size_t(g)];
        // With 10 and 30 chained, a new 20 steps past 10, stops at 30 and is linked between them;
        // a new 40 finds the link 0 after 30 and becomes the tail.
        if (added.MeasurementID > at.MeasurementID) {
            const int next = at.NextIndex;
            if (next <= 0 || next >= size || next == n || steps == size) {
                at.NextIndex = n;
                added.PreviousIndex = g;
                added.NextIndex = 0;
                return;
            }
            g = next;
            continue;
        }
        // Not greater: insert before g, so an equal ID goes before the one already chained.
        const int before = at.PreviousIndex;
        // For the first file this is 0, so it is the head's NextIndex that is turned to n.
        added.PreviousIndex = before;
        if (before >= 0 && before < size)
            list[size_t(before)].NextIndex = n;
        at.PreviousIndex = n;
        added.NextIndex = g;
        return;
    }
}

namespace {

// What a listing line says of a file, over what the entry held.
void takeListed(StorageFileRecord &entry, const StorageFileRecord &listed) {
    entry.FileID = listed.FileID;
    entry.MeasurementID = listed.MeasurementID;
    entry.StartTime = listed.StartTime;
    entry.FileSize = listed.FileSize;
    entry.LAEWeighting = listed.LAEWeighting;
    entry.ConfigurationFlag2 = listed.ConfigurationFlag2;
    entry.AbsoluteStartTime = listed.AbsoluteStartTime;
    // The links must be the listing's: those of the known entry are positions in the old list.
    entry.PreviousIndex = listed.PreviousIndex;
    entry.NextIndex = listed.NextIndex;
    // Or-ed in rather than assigned, so the marks and result bits of a known entry survive.
    entry.StorageFileFlags |= StatusListInfo;
}

} // namespace

int AppendIncomingStorageFile(StorageFileStore &store, int fileID, std::optional<qint32> measurementID,
                              qint32 startTime, qint32 fileSize, int flagDigit) {
    const StorageFileList &known = store.StorageFiles;
    std::optional<KnownStorageFile> knownAs;
    if (measurementID) {
        for (size_t i = 1; i < known.size() && !knownAs; ++i)
            if (known[i].FileID == fileID && known[i].MeasurementID == *measurementID)
                knownAs = KnownStorageFile{fileID, *measurementID};
    } else if (const int i = FindLastStorageFile(known, fileID)) {
        // Notes the ID the current list holds, as completion matches on both values, while the new
        // entry below gets the file number for its ID.
        knownAs = KnownStorageFile{fileID, known[size_t(i)].MeasurementID};
    }
    StorageFileRecord entry;
    entry.FileID = fileID;
    entry.MeasurementID = measurementID ? *measurementID : fileID;
    entry.StartTime = startTime;
    entry.FileSize = fileSize;
    // Bit 0 gives 1 or 0, bits 1 and 2 give -1 or 0: a digit of 5 sets LAEWeighting to 1 and
    // AbsoluteStartTime to -1 and leaves ConfigurationFlag2 at 0.
    entry.LAEWeighting = flagDigit & 1;
    entry.ConfigurationFlag2 = (flagDigit & 2) ? -1 : 0;
    entry.AbsoluteStartTime = (flagDigit & 4) ? -1 : 0;
    entry.StorageFileFlags = StatusListInfo;

    store.IncomingStorageFiles.push_back(std::move(entry));
    const int n = int(store.IncomingStorageFiles.size()) - 1;
    // Grown in step with the list, so that an entry and its note share one index.
    store.IncomingKnownAs.resize(store.IncomingStorageFiles.size());
    store.IncomingKnownAs[size_t(n)] = knownAs;
    ChainStorageFile(store.IncomingStorageFiles, n);
    return n;
}

void CompleteStorageFileListing(StorageFileStore &store) {
    StorageFileList &incoming = store.IncomingStorageFiles;
    const StorageFileList &known = store.StorageFiles;
    for (size_t n = 1; n < incoming.size() && n < store.IncomingKnownAs.size(); ++n) {
        const std::optional<KnownStorageFile> &as = store.IncomingKnownAs[n];
        if (!as)
            continue;
        // As the file stands now: the list may have gained marks or information since its line came.
        for (size_t i = 1; i < known.size(); ++i) {
            if (known[i].FileID != as->FileID || known[i].MeasurementID != as->MeasurementID)
                continue;
            // The known entry is the base and the listed values go over it; a file without a match
            // stays as its line gave it. Replacing it at the same index keeps the chain valid.
            StorageFileRecord entry = known[i];
            takeListed(entry, incoming[n]);
            incoming[n] = std::move(entry);
            break;
        }
    }
    store.StorageFiles = std::move(incoming);
    // A moved-from vector cannot be relied on to hold anything, so the head entry is put back for
    // the next listing.
    store.IncomingStorageFiles.assign(1, StorageFileRecord{});
    store.IncomingKnownAs.assign(1, std::nullopt);
}

int FindLastStorageFile(const StorageFileList &list, int fileID) {
    // Counts down to 1 and so skips the head; a list of size 0 or 1 ends before the first look.
    for (size_t i = list.size(); i-- > 1;)
        if (list[i].FileID == fileID)
            return int(i);
    return 0;
}

int FindFirstStorageFile(const StorageFileList &list, int fileID) {
    for (size_t i = 1; i < list.size(); ++i)
        if (list[i].FileID == fileID)
            return int(i);
    return 0;
}

void SortStorageFileList(StorageFileStore &store) {
    const StorageFileList &files = store.StorageFiles;
    if (files.empty()) {
        store.StorageFiles.assign(1, StorageFileRecord{});
        return;
    }
    StorageFileList work;
    work.reserve(files.size());
    work.push_back(files[0]);
    size_t e = 0;
    // A chain never visits more entries than the list holds; the bound stops a looping chain.
    while (work.size() < files.size()) {
        const int next = files[e].NextIndex;
        if (next <= 0 || next >= int(files.size()))
            break;
        e = size_t(next);
        const int k = int(work.size());
        // Links are renumbered by position as entries arrive: a chain 0, 2, 1 becomes entries 0,
        // 1, 2 with NextIndex 1, 2, 0.
        work.back().NextIndex = k;
        work.push_back(files[e]);
        work.back().PreviousIndex = k - 1;
        work.back().NextIndex = k + 1;
    }
    // The last entry was given k + 1, which lies past the end; 0 closes the chain, also when only
    // the head is there.
    work.back().NextIndex = 0;
    store.StorageFiles = std::move(work);
}

qint64 MaximumDownloadSize(bool flashSizeKnown, qint32 deviceFlashSizeMiB) {
    constexpr qint64 MiB = 1024 * 1024;
    // Widened before multiplying, as 2048 MiB already overflows 32 bits. A known size of 0 or less
    // takes the fallback.
    if (flashSizeKnown && deviceFlashSizeMiB > 0)
        return qint64(deviceFlashSizeMiB) * MiB;
    return 99 * MiB;
}

QString StoredMeasurementName(qint32 measurementID) {
    return QStringLiteral("File") + QString::number(measurementID);
}
