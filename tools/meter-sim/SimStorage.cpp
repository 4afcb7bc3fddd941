/*
 * Answers the requests for a stored file's data and for its result, and the request that stops a
 * download. The file is looked up by number, and where there is nothing to send the reply is "
 * err01". Otherwise transfer() frames the bytes with a begin and an end line.
 */
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimStoredMeasurements.h"

// Stored-file transfers: "<kw> <n> begin", binary blocks counting from 0, "<kw> <n> end".

namespace {

const SimStoredFile *findFile(const SimMeter &sim, const QString &arg) {
    bool ok = false;
    const int id = arg.toInt(&ok);
    for (const SimStoredFile &f : sim.device.files)
        if (ok && f.fileId == id)
            return &f;
    return nullptr;
}

void transfer(SimMeter &sim, const QString &keyword, int fileId, const QByteArray &bytes) {
    // The count under a keyword is how many of its requests get no reply at all: with 2, the first
    // two stay unanswered and the third is served.
    if (auto lost = sim.faults.lostTransfers.find(keyword);
        lost != sim.faults.lostTransfers.end() && lost.value() > 0) {
        --lost.value();
        return;
    }
    sim.sendTransferLine(QStringLiteral("%1 %2 begin").arg(keyword).arg(fileId));
    // A step of at least 1 keeps the loop below moving. With 255, a file of 600 bytes goes out as
    // blocks of 255, 255 and 90.
    const int size = qBound(1, sim.blockSize, 255);
    int index = 0;
    for (qsizetype at = 0; at < bytes.size(); at += size, ++index)
        sim.sendBlock(index % 256, bytes.mid(at, size), index);
    sim.sendTransferLine(QStringLiteral("%1 %2 end").arg(keyword).arg(fileId));
}

} // namespace

void registerStorageCommands(SimMeter &sim) {
    sim.registerCommand("gsfd", [](SimMeter &s, const QString &kw, const QStringList &args) {
        const SimStoredFile *f = findFile(s, args.value(0));
        if (!f || f->data.isEmpty()) {
            s.sendLine(kw + QStringLiteral(" err01"));
            return;
        }
        transfer(s, kw, f->fileId, f->data);
    });
    sim.registerCommand("gsfr", [](SimMeter &s, const QString &kw, const QStringList &args) {
        const SimStoredFile *f = findFile(s, args.value(0));
        if (!f || f->result.isEmpty() || SimStoredMeasurements::of(s).refusedResults.contains(f->fileId)) {
            s.sendLine(kw + QStringLiteral(" err01"));
            return;
        }
        // At most the first 256 bytes of the result are sent.
        transfer(s, kw, f->fileId, f->result.left(256));
    });
    sim.registerCommand("bsfo", [](SimMeter &s, const QString &, const QStringList &) {
        s.cancelTransfer(); // what of a download has not gone out yet stays unsent
        s.sendLine(QStringLiteral("bsfo ok"));
    });
}
