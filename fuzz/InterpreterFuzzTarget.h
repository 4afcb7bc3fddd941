#pragma once

#include "link/AppContext.h"
#include "link/CommunicationIntake.h"
#include "link/LinkAnnouncements.h"
#include "link/LinkRecords.h"
#include "link/ReceiveRing.h"
#include "link/ReplyInterpreter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Runs the receive chain over arbitrary bytes. The first byte picks the running transfer and the
// size of the pieces in which the bytes arrive; the rest is the device's output.
inline void RunInterpreterOnBytes(const uint8_t *data, size_t size) {
    if (size == 0)
        return;
    AppContext ctx;
    ctx.LogFolder = QStringLiteral("/nonexistent/kerno-fuzz"); // error lines go nowhere
    ctx.AppDataFolder = ctx.LogFolder;                         // and so do local files
    LinkRecords records;
    ReceiveRing ring(16);
    LinkAnnouncements main;
    ReplyInterpreter interpreter(records, ring, main, ctx);
    CommunicationIntake intake(ring, interpreter);

    const uint8_t mode = data[0];
    records.BinaryTransferKind = mode % 3;
    records.Storage.Transfer.DownloadData = QByteArray(300, '\0');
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
    const auto &t = records.Storage.Transfer;
    if (ring.ReceiveByteCount < 0 || ring.ReceiveLineCount < 0 || t.DataByteCount < 0 ||
        t.DataByteCount > t.DownloadData.size() || t.ResultByteCount > 256 || records.BlockHeaderState < 0 ||
        records.BlockHeaderState > 5 || ring.RequiredBytes < 1 || ring.RequiredBytes > 257)
        std::abort();
}
