#pragma once

#include "link/AppContext.h"
#include "link/CommunicationIntake.h"
#include "link/LinkAnnouncements.h"
#include "link/LinkRecords.h"
#include "link/ReceiveRing.h"
#include "link/ReplyInterpreter.h"

#include <QDir>
#include <QList>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// What the handlers reported to the main window during one run.
struct InterpreterRun {
    QList<int> Data;
    QList<int> Errors;
};

class InterpreterRunForm : public LinkAnnouncements {
public:
    explicit InterpreterRunForm(InterpreterRun &run) : m_run(run) {}
    void LatestData(int code) override { m_run.Data << code; }
    void LatestError(int code) override { m_run.Errors << code; }

private:
    InterpreterRun &m_run;
};

// The files one run writes (data, result, information) go to a folder of the process that every run
// empties first, so a run reads back only what it wrote itself. In memory where the system offers it:
// the files are written safely, with a sync each, which a disk makes slow.
inline QString InterpreterRunFolder() {
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/kerno-fuzz-XXXXXX")
                                                                       : QDir::tempPath() + "/kerno-fuzz-XXXXXX");
    QDir folder(dir.path());
    folder.removeRecursively();
    folder.mkpath(dir.path());
    return dir.path();
}

// Runs the receive chain over arbitrary bytes. The device knows two stored files: file 3 (measurement 7,
// 600 bytes) and file 1 (measurement 9, 300 bytes), as after a listing. The first byte picks the running
// transfer of file 3 (0 none, 1 data, 2 result), the size of the pieces in which the bytes arrive and
// the firmware (bit 7: a 2143 on firmware 1.10, else a 2144 on 2.30); the rest is the device's output.
inline InterpreterRun RunInterpreterOnBytes(const uint8_t *data, size_t size) {
    InterpreterRun run;
    if (size == 0)
        return run;
    AppContext ctx;
    ctx.LogFolder = InterpreterRunFolder();
    ctx.AppDataFolder = ctx.LogFolder;
    LinkRecords records;
    ReceiveRing ring(16);
    InterpreterRunForm main(run);
    ReplyInterpreter interpreter(records, ring, main, ctx);
    CommunicationIntake intake(ring, interpreter);

    const uint8_t mode = data[0];
    const bool oldFirmware = mode & 0x80;
    records.DeviceState.DeviceType = oldFirmware ? 2143 : 2144;
    records.DeviceState.FirmwareVersion.Value[0] = oldFirmware ? 110 : 230;
    records.DeviceState.FirmwareVersion.Received = StateTrue;
    records.DeviceState.DeviceSerialNumber.Store(1234);

    auto &files = records.Storage.StorageFiles;
    files.resize(3);
    files[1].FileID = 3;
    files[1].MeasurementID = 7;
    files[1].StartTime = 3600;
    files[1].FileSize = 600;
    files[2].FileID = 1;
    files[2].MeasurementID = 9;
    files[2].StartTime = 7200;
    files[2].FileSize = 300;
    for (int i = 1; i <= 2; ++i) {
        files[size_t(i)].StorageFileFlags = StatusListInfo;
        ChainStorageFile(files, i);
    }

    auto &t = records.Storage.Transfer;
    records.BinaryTransferKind = mode % 3;
    if (records.BinaryTransferKind == TransferStorageFileData) {
        t.DataFileIndex = 1;
        t.DownloadData = QByteArray(files[1].FileSize, '\0');
    } else if (records.BinaryTransferKind == TransferStorageFileResult) {
        t.ResultFileIndex = 1;
    }

    const size_t piece = 1 + (mode >> 2) % 32;
    ++data;
    --size;
    if (size > size_t(ring.Capacity() - 1))
        size = size_t(ring.Capacity() - 1);
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        ring.Store(reinterpret_cast<const char *>(data + at), qint32(n));
        intake.NewCommunicationData();
    }
    // Whatever came, the chain must stay consistent.
    if (ring.ReceiveByteCount < 0 || ring.ReceiveLineCount < 0 || t.DataByteCount < 0 ||
        t.DataByteCount > t.DownloadData.size() || t.ResultByteCount > 256 || records.BlockHeaderState < 0 ||
        records.BlockHeaderState > 5 || ring.RequiredBytes < 1 || ring.RequiredBytes > 257)
        std::abort();
    return run;
}
