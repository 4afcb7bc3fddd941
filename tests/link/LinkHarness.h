#pragma once

#include "link/AppContext.h"
#include "link/CommunicationIntake.h"
#include "link/LinkRecords.h"
#include "link/ReceiveRing.h"
#include "link/ReplyInterpreter.h"
#include "support/RecordingLink.h"
#include "support/WaitFor.h"

#include <QTemporaryDir>

// Lists file 3 with this size and starts its data transfer the way the "begin" line does.
inline void BeginDataTransfer(LinkRecords &records, int size)
{
    records.Storage.StorageFiles.resize(2);
    records.Storage.StorageFiles[1].FileID = 3;
    records.Storage.StorageFiles[1].FileSize = size;
    records.BinaryTransferKind = TransferStorageFileData;
    records.Storage.Transfer.DataFileIndex = 1;
    records.Storage.Transfer.DownloadData = QByteArray(size, '\0');
    records.Storage.Transfer.DataByteCount = 0;
    records.Storage.Transfer.DataSequence = 0;
}

// The receive chain without a port: bytes go straight into the ring, the intake runs the interpreter.
struct LinkHarness {
    QTemporaryDir logDir;
    AppContext ctx;
    LinkRecords records;
    ReceiveRing ring{16};
    RecordingLink main;
    ReplyInterpreter interpreter{records, ring, main, ctx};
    CommunicationIntake intake{ring, interpreter};

    LinkHarness()
    {
        ctx.LogFolder = logDir.path();
        ctx.AppDataFolder = logDir.path(); // where a completed download is written
        interpreter.RawLevels = &main;
    }

    void put(const QByteArray &bytes) { ring.Store(bytes.constData(), qint32(bytes.size())); }
    void feed(const QByteArray &bytes) {
        put(bytes);
        intake.NewCommunicationData();
    }
    void beginDataTransfer(int size) { BeginDataTransfer(records, size); }
};

// A binary block as the device sends it.
inline QByteArray block(int seq, const QByteArray &data, int lengthCopy = -1, int sumOffset = 0, char end = '\r') {
    QByteArray b;
    b.append('d');
    b.append(char(data.size()));
    b.append(char(lengthCopy < 0 ? data.size() : lengthCopy));
    b.append(char(seq));
    b.append('d');
    b.append(data);
    quint8 sum = 0;
    for (char c : data)
        sum = quint8(sum + quint8(c));
    b.append(char(quint8(sum + sumOffset)));
    b.append(end);
    return b;
}
