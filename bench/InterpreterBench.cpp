/*
 * Times how a prepared byte stream from the meter passes through the receive ring and the
 * interpreter. One benchmark feeds text replies only, the other mixes in binary data blocks. Both
 * share one routine, which stores a piece in the ring and then lets the intake work on it, until
 * the stream is used up.
 */
#include "GoogleBenchmarkMain.h"
#include "link/AppContext.h"
#include "link/CommunicationIntake.h"
#include "link/LinkAnnouncements.h"
#include "link/LinkRecords.h"
#include "link/ReceiveRing.h"
#include "link/ReplyInterpreter.h"

#include "InterpreterStream.h"


namespace {

void runStream(benchmark::State &state, bool withBlocks) {
    int dataBytes = 0;
    const QByteArray stream = InterpreterStream::Mixed(withBlocks, dataBytes);
    AppContext ctx;
    ctx.LogFolder = QStringLiteral("/nonexistent/kerno-bench");
    LinkRecords records;
    ReceiveRing ring;
    LinkAnnouncements main;
    ReplyInterpreter interpreter(records, ring, main, ctx);
    CommunicationIntake intake(ring, interpreter);
    InterpreterStream::PrepareState(records);
    constexpr int piece = 4096; // what one receive event typically brings at most

    for (auto _ : state) {
        // Every iteration replays the same stream, so the state the last one advanced is set back
        // first; a DataByteCount left over would spoil the check after the loop.
        ring.ResetReceiveBuffer(records);
        records.BinaryTransferKind = withBlocks ? TransferStorageFileData : TransferNone;
        // The target has room for exactly the payload of all blocks, which is 0 bytes for the text
        // replies.
        records.Storage.Transfer.DownloadData = QByteArray(dataBytes, '\0');
        records.Storage.Transfer.DataByteCount = 0;
        records.Storage.Transfer.DataSequence = 0;
        intake.BinaryBlockPending = false;
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            ring.Store(stream.constData() + at, qint32(qMin<qsizetype>(piece, stream.size() - at)));
            intake.NewCommunicationData();
        }
        if (records.Storage.Transfer.DataByteCount != dataBytes)
            state.SkipWithError("blocks were lost");
        benchmark::DoNotOptimize(records.LinkAliveCounter);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
}

void BM_InterpreterMixedRepliesAndBlocks(benchmark::State &state) {
    runStream(state, true);
}
void BM_InterpreterTextReplies(benchmark::State &state) {
    runStream(state, false);
}

} // namespace

BENCHMARK(BM_InterpreterMixedRepliesAndBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpreterTextReplies)->Unit(benchmark::kMillisecond);
int main(int argc, char **argv) {
    InitBenchmarks(argc, argv);
    return RunBenchmarks();
}
