#pragma once

#include "link/StorageFiles.h"

#include <QString>
#include <optional>
#include <vector>

struct DeviceStateRecord;
struct LocalFileContext;

// The stored-measurement list of the Data tab as texts: the rows, the states the download and the export
// report on them, and the free memory. The window writes these texts into its controls.

// Flash blocks a stored file takes: 261888 bytes per block on a 2144, 65280 on the other types.
int StorageFileBlocks(qint32 fileSize, int deviceType);

// The Size column: FileSize \ 1000 + 1 as "n kB"; "0 kB" for an empty file.
QString StorageSizeText(qint32 fileSize);

// The Status text of a state code; the blinking codes 3 and 6 are empty in the dark phase.
QString TempFileStateText(int code, bool blinkPhase);

// The columns of the storage list; the row's tag and ghost mark are kept on the name column.
namespace StorageColumn {
enum : int { Name = 0, StartTime = 1, Size = 2, Status = 3, Count = 4 };
}

struct StorageRow {
    int Tag = 0; // index in StorageFiles
    QString Name;
    QString StartTime;
    QString Size;
    QString Status;
    bool Ghosted = false;
};

struct StorageRows {
    std::vector<StorageRow> Rows; // in start order
    int UsedBlocks = 0;
};

// The rows in chain order. Loads each file's additional information and sets StatusDataComplete and
// StatusExported from the local data file and export log, as the list shows them.
StorageRows BuildStorageRows(const LocalFileContext &lf, StorageFileList &files, const DeviceStateRecord &state);

// "Free memory: ..." of the status bar; nullopt until the flash size is known.
std::optional<QString> FreeMemoryText(const DeviceStateRecord &state, const QString &decimalMark);

// The file the meter records into now, with the state code its row shows: 0 measuring, 1 paused.
struct RecordedFile {
    qint16 FileNumber = 0;
    int Code = 0;
    bool operator==(const RecordedFile &) const = default;
};
std::optional<RecordedFile> FileRecordedNow(const DeviceStateRecord &state);

// The state code of a file's row as the meter and the local files have it now: "Running" or "Pause" for the file the
// meter records into, else "Exported", "Ready" or "New". Every way of showing a row's state asks this.
int StorageRowStateCode(const StorageFileRecord &file, const DeviceStateRecord &state);

// The state code the information panel gives the file's row while the device records; nullopt for no call.
std::optional<int> FileRowStateCode(const StorageFileRecord &file, const DeviceStateRecord &state);

// What an answer to "esf" does to the file's rows.
enum class StorageRowUpkeep { Remove, Grey, Size };
StorageRowUpkeep RowUpkeepOf(const StorageFileRecord &file);

// Takes the erased entry out of the chain and compacts StorageFiles in chain order.
void RemoveErasedStorageFile(StorageFileStore &store, int index);

// The device may not hand the file out now: it records it, or (not a 2144) it records and the data is
// not downloaded yet.
bool StorageFileExportable(const StorageFileRecord &file, const DeviceStateRecord &state);
