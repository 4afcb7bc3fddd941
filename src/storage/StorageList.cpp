/*
 * Turns the meter's file list and its reported state into what a file table shows: rows, state
 * words, block counts and the free memory line. BuildStorageRows walks the linked records and
 * records on each what the local copies prove. StorageRowStateCode then reads those flags, so they
 * must be set first. The remaining functions answer questions about one file from the same flags
 * and state, or unlink an erased record. Index 0 is the chain's head, not a file.
 */
#include "storage/StorageList.h"

#include "core/NumberText.h"
#include "link/AppContext.h"
#include "link/DeviceState.h"
#include "link/LocalFiles.h"
#include "link/StorageFiles.h"
#include "link/TimeTexts.h"

#include <QtGlobal>
#include <algorithm>

namespace {

// A block of 256 KiB or 64 KiB less its 256-byte header.
qint64 storageBlockBytes(int deviceType) {
    return deviceType == 2144 ? 261888 : 65280;
}

// The meter has said that it records into a file, and which.
bool recordingReported(const DeviceStateRecord &state) {
    return state.RecordingActive.Received != StateFalse && state.RecordingActive.Value != 0 &&
           state.CurrentStorageFileNumber.Received != StateFalse;
}

} // namespace

// Yields code 0 while measuring and 1 while paused, the codes TempFileStateText shows as Running
// and Pause. In other operating states no file counts as recorded, even with recording reported
// active.
std::optional<RecordedFile> FileRecordedNow(const DeviceStateRecord &state) {
    if (!recordingReported(state))
        return std::nullopt;
    const qint16 file = state.CurrentStorageFileNumber.Value;
    if (InState(state.DeviceState.Value, OperatingState::Measurement))
        return RecordedFile{file, 0};
    if (InState(state.DeviceState.Value, OperatingState::Pause))
        return RecordedFile{file, 1};
    return std::nullopt;
}

// The order sets the priority: the file being recorded shows Running or Pause whatever its flags,
// and Exported hides Ready. A file with neither flag is New.
int StorageRowStateCode(const StorageFileRecord &file, const DeviceStateRecord &state) {
    if (const std::optional<RecordedFile> recorded = FileRecordedNow(state);
        recorded && recorded->FileNumber == file.FileID)
        return recorded->Code;
    if (file.StorageFileFlags & StatusExported)
        return 5;
    if (file.StorageFileFlags & StatusDataComplete)
        return 4;
    return 2;
}

// Rounds up, since a partly filled block is occupied whole. With 65280 usable bytes, a file of
// 65280 takes 1 block and one of 65281 takes 2; an empty file takes none.
int StorageFileBlocks(qint32 fileSize, int deviceType) {
    const qint64 b = storageBlockBytes(deviceType);
    const qint64 size = fileSize;
    return int(size / b + (size % b != 0 ? 1 : 0));
}

// Counts in units of 1000 bytes and adds one, so a small file does not read as 0 kB: 1 to 999
// bytes give "1 kB", 1000 give "2 kB".
QString StorageSizeText(qint32 fileSize) {
    if (fileSize == 0)
        return QStringLiteral("0 kB");
    return QString::number(qint64(fileSize) / 1000 + 1) + QStringLiteral(" kB");
}

// Codes 3 and 6 blink: their text is empty in the off phase. Code 7 shows the same word as 6 but
// steadily; an unknown code gives an empty text.
QString TempFileStateText(int code, bool blinkPhase) {
    switch (code) {
    case 0:
        return QStringLiteral("Running");
    case 1:
        return QStringLiteral("Pause");
    case 2:
        return QStringLiteral("New");
    case 3:
        return blinkPhase ? QStringLiteral("Download") : QString();
    case 4:
        return QStringLiteral("Ready");
    case 5:
        return QStringLiteral("Exported");
    case 6:
        return blinkPhase ? QStringLiteral("Processing") : QString();
    case 7:
        return QStringLiteral("Processing");
    case 8:
        return QStringLiteral("Error");
    default:
        return {};
    }
}

StorageRows BuildStorageRows(const LocalFileContext &lf, StorageFileList &files, const DeviceStateRecord &state) {
    StorageRows out;
    if (files.empty())
        return out;
    const int count = int(files.size()) - 1;
    qint64 blocks = 0;
    int i = files[0].NextIndex;
    // The chain holds each file once; a damaged link ends the walk instead of looping or reading outside.
    for (int r = 0; r < count && i > 0 && i <= count && size_t(i) < files.size(); ++r) {
        blocks += StorageFileBlocks(files[size_t(i)].FileSize, state.DeviceType);
        GetAdditionalMeasurementInformation(lf, files, i);
        StorageFileRecord &file = files[size_t(i)];
        StorageRow row;
        row.Tag = i;
        row.Name = StoredMeasurementName(file.MeasurementID);
        row.StartTime = FormatStorageFileTime(file);
        row.Ghosted = (file.StorageFileFlags & StatusEraseMarked) != 0;
        row.Size = StorageSizeText(file.FileSize);
        if (file.FileSize != 0) {
            const FileSystem &fs = lf.ctx.fileSystem;
            const qint64 have = fs.FileSize(GetTmpMeasurementFileName(lf, files, i));
            // Only a local file of exactly the size the meter lists counts as complete. The log is
            // looked for only then, so a partial download is not marked exported by this step.
            if (have >= 0 && have == file.FileSize) {
                file.StorageFileFlags |= StatusDataComplete;
                if (fs.FileExists(GetTmpMeasurementLogFileName(lf, files, i)))
                    file.StorageFileFlags |= StatusExported;
            }
        }
        row.Status = TempFileStateText(StorageRowStateCode(file, state), true);
        out.Rows.push_back(std::move(row));
        i = file.NextIndex;
    }
    // Summed in 64 bits, then held to the range of a signed 16-bit number, so a large total stops
    // at 32767.
    out.UsedBlocks = int(std::clamp<qint64>(blocks, -32768, 32767));
    return out;
}

std::optional<QString> FreeMemoryText(const DeviceStateRecord &state, const QString &decimalMark) {
    // Counted from the meter's flash and its list: shown once both came, never from a report not in.
    if (state.DeviceFlashSize.Received == StateFalse || state.FilesListed == StateFalse)
        return std::nullopt;
    const bool big = state.DeviceType == 2144;
    const qint64 blockBytes = big ? 262144 : 65536;
    // The flash size times 4 large or 16 small blocks gives the total, 1 MiB per unit either way.
    // A size of 8 with small blocks is 128; with 28 used, 100 remain, or 6553600 bytes. The file
    // count shown is this number of free blocks.
    const qint64 free = qint64(state.DeviceFlashSize.Value) * (big ? 4 : 16) - state.UsedFlashBlocks;
    QString amount;
    QString unit = QStringLiteral(" kB  /  ");
    QString word = QStringLiteral(" Files");
    if (free == 1) {
        amount = FormatScaled(free * blockBytes, 1000, QStringLiteral("0.0"), decimalMark);
        word = QStringLiteral(" File");
    } else if (free >= 16) {
        amount = FormatScaled(free * blockBytes, 1000000, QStringLiteral("0.0"), decimalMark);
        unit = QStringLiteral(" MB  /  ");
    } else {
        amount = FormatScaled(free * blockBytes, 1000, QStringLiteral("0.0"), decimalMark);
    }
    return QStringLiteral("Free memory: ") + amount + unit + QString::number(free) + word;
}

// Gives no code until the meter has reported a recording and its file, unlike StorageRowStateCode,
// which then falls back to the flags.
std::optional<int> FileRowStateCode(const StorageFileRecord &file, const DeviceStateRecord &state) {
    if (!recordingReported(state))
        return std::nullopt;
    return StorageRowStateCode(file, state);
}

// Erased is tested first, so a file that also still carries the scheduled flag is removed rather
// than greyed.
StorageRowUpkeep RowUpkeepOf(const StorageFileRecord &file) {
    if (file.StorageFileFlags & StatusErased)
        return StorageRowUpkeep::Remove;
    if (file.StorageFileFlags & StatusEraseScheduled)
        return StorageRowUpkeep::Grey;
    return StorageRowUpkeep::Size;
}

// Joins the neighbours around the record, then has the list sorted again. Removing 2 from 0, 2, 1
// makes the head point to 1 and 1 point back to 0. The head itself and indexes outside the list
// are refused.
void RemoveErasedStorageFile(StorageFileStore &store, int index) {
    StorageFileList &files = store.StorageFiles;
    if (index <= 0 || index >= int(files.size()))
        return;
    const int previous = files[size_t(index)].PreviousIndex;
    const int next = files[size_t(index)].NextIndex;
    if (next >= 0 && next < int(files.size()))
        files[size_t(next)].PreviousIndex = previous;
    if (previous >= 0 && previous < int(files.size()))
        files[size_t(previous)].NextIndex = next;
    SortStorageFileList(store);
}

bool StorageFileExportable(const StorageFileRecord &file, const DeviceStateRecord &state) {
    const int s = state.DeviceState.Value;
    if (!MeasurementOpen(s) || state.RecordingActive.Value == 0)
        return true;
    if (file.FileID == state.CurrentStorageFileNumber.Value)
        return false;
    // While another file is being recorded, type 2144 can still export this one; other types need
    // its data to be complete locally already.
    return !(state.DeviceType != 2144 && !(file.StorageFileFlags & StatusDataComplete));
}
