#include "link/AppContext.h"
#include "link/CommunicationIntake.h"
#include "link/LinkAnnouncements.h"
#include "link/LinkRecords.h"
#include "link/ReceiveRing.h"
#include "link/ReplyInterpreter.h"

#include <benchmark/benchmark.h>

namespace {

QByteArray block(int seq, const QByteArray &data) {
    QByteArray b;
    const char len = char(data.size());
    b.append('d').append(len).append(len).append(char(seq)).append('d').append(data);
    quint8 sum = 0;
    for (char c : data)
        sum = quint8(sum + quint8(c));
    return b.append(char(sum)).append('\r');
}

// About a mebibyte of what a meter sends during a download while it also reports live values.
QByteArray mixedStream(bool withBlocks, int &dataBytes) {
    QByteArray s;
    QByteArray payload(200, '\0');
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 31);
    int seq = 0;
    dataBytes = 0;
    while (s.size() < (1 << 20)) {
        s += "gds 10031234\r";
        s += "mv 05 0000000f 000:00:01:02 (45.1) 50.2 60.3\r";
        s += "od 3 x 0123456789abcdef0123456789abcdef0123456789ab\r";
        s += "xyz gsn 12345\r";
        s += "sw-rev : V2.30-C05\rgdr 1f\rv_batt 4123\r";
        if (withBlocks) {
            for (int k = 0; k < 3; ++k) {
                s += block(seq, payload);
                seq = (seq + 1) % 256;
                dataBytes += payload.size();
            }
        }
    }
    return s + "gds 10031234\r"; // a block waits for one byte more than itself
}

void runStream(benchmark::State &state, bool withBlocks) {
    int dataBytes = 0;
    const QByteArray stream = mixedStream(withBlocks, dataBytes);
    AppContext ctx;
    ctx.LogFolder = QStringLiteral("/nonexistent/kerno-bench");
    LinkRecords records;
    ReceiveRing ring;
    LinkAnnouncements main;
    ReplyInterpreter interpreter(records, ring, main, ctx);
    CommunicationIntake intake(ring, interpreter);
    constexpr int piece = 4096; // what one receive event typically brings at most

    for (auto _ : state) {
        ring.ResetReceiveBuffer(records);
        records.BinaryTransferKind = withBlocks ? TransferStorageFileData : TransferNone;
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
BENCHMARK_MAIN();
