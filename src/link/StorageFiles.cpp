#include "link/StorageFiles.h"

void StorageFileStore::Clear() {
    StorageFiles.assign(1, StorageFileRecord{});
    IncomingStorageFiles.assign(1, StorageFileRecord{});
    InformationAwaitsFirmware = false;
}

void ChainStorageFile(StorageFileList &list, int n) {
    const int size = int(list.size());
    if (n <= 0 || n >= size)
        return;
    StorageFileRecord &added = list[size_t(n)];
    // An empty chain compares the first file with the head (ID 0).
    int g = list[0].NextIndex;
    if (g < 0 || g >= size || g == n)
        g = 0;
    // The step bound keeps a damaged chain from looping.
    for (int steps = 0; steps <= size; ++steps) {
        StorageFileRecord &at = list[size_t(g)];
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
        added.PreviousIndex = before;
        if (before >= 0 && before < size)
            list[size_t(before)].NextIndex = n;
        at.PreviousIndex = n;
        added.NextIndex = g;
        return;
    }
}

int AppendIncomingStorageFile(StorageFileStore &store, int fileID, std::optional<qint32> measurementID,
                              qint32 startTime, qint32 fileSize, int flagDigit) {
    StorageFileRecord entry;
    const StorageFileList &known = store.StorageFiles;
    if (measurementID) {
        for (size_t i = 1; i < known.size(); ++i) {
            if (known[i].FileID == fileID && known[i].MeasurementID == *measurementID) {
                entry = known[i];
                break;
            }
        }
    } else if (const int i = FindLastStorageFile(known, fileID)) {
        entry = known[size_t(i)];
    }
    entry.FileID = fileID;
    entry.MeasurementID = measurementID ? *measurementID : fileID;
    entry.StartTime = startTime;
    entry.FileSize = fileSize;
    entry.LAEWeighting = flagDigit & 1;
    entry.ConfigurationFlag2 = (flagDigit & 2) ? -1 : 0;
    entry.AbsoluteStartTime = (flagDigit & 4) ? -1 : 0;
    entry.StorageFileFlags |= StatusListInfo;

    store.IncomingStorageFiles.push_back(std::move(entry));
    const int n = int(store.IncomingStorageFiles.size()) - 1;
    ChainStorageFile(store.IncomingStorageFiles, n);
    return n;
}

void CompleteStorageFileListing(StorageFileStore &store) {
    store.StorageFiles = store.IncomingStorageFiles;
    store.IncomingStorageFiles.assign(1, StorageFileRecord{});
}

int FindLastStorageFile(const StorageFileList &list, int fileID) {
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
        store.IncomingStorageFiles.assign(1, StorageFileRecord{});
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
        work.back().NextIndex = k;
        work.push_back(files[e]);
        work.back().PreviousIndex = k - 1;
        work.back().NextIndex = k + 1;
    }
    work.back().NextIndex = 0;
    store.StorageFiles = std::move(work);
    store.IncomingStorageFiles.assign(1, StorageFileRecord{});
}

qint64 MaximumDownloadSize(bool flashSizeKnown, qint32 deviceFlashSizeMiB) {
    constexpr qint64 MiB = 1024 * 1024;
    if (flashSizeKnown && deviceFlashSizeMiB > 0)
        return qint64(deviceFlashSizeMiB) * MiB;
    return 99 * MiB;
}

QString StoredMeasurementName(qint32 measurementID) {
    return QStringLiteral("File") + QString::number(measurementID);
}
