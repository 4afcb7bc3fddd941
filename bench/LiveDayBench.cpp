// One day of monitoring as the meter sends it: per second one "mv" line with all 31 values and seven fast "mv"
// lines, read by the interpreter into the current values and the three histories.

#include "GoogleBenchmarkMain.h"
#include "link/AppContext.h"
#include "link/CommunicationIntake.h"
#include "link/LinkAnnouncements.h"
#include "link/LinkRecords.h"
#include "link/ReceiveRing.h"
#include "link/ReplyInterpreter.h"


#include <cstdio>

namespace {

// Half an hour in the short form.
qint32 SecondsPerDay = 86400;

// "DDD:HH:MM:SS" and, between whole seconds, ".mmm".
int duration(char *out, qint32 ms) {
    // Returns the characters written, so the caller can go on behind them: 125 ms gives
    // "000:00:00:00.125" (16), 1000 ms gives "000:00:00:01" (12).
    const qint32 s = ms / 1000;
    int n = std::snprintf(out, 32, "%03d:%02d:%02d:%02d", s / 86400, s / 3600 % 24, s / 60 % 60, s % 60);
    if (ms % 1000)
        n += std::snprintf(out + n, 8, ".%03d", ms % 1000);
    return n;
}

// The lines of one second: seven fast records, then the one-second record.
QByteArray second(qint32 s) {
    char buf[512];
    QByteArray lines;
    for (int k = 1; k <= 8; ++k) {
        // Counts eighths of a second from 1, without a gap between calls: second(1) covers 1 to 8,
        // or 125 to 1000 ms, and second(2) goes on at 9. The eighth line thus falls on the whole
        // second.
        const qint32 step = 8 * (s - 1) + k;
        int n = std::snprintf(buf, sizeof buf, k < 8 ? "mv 00 00200025 " : "mv 04 7FFFFFFF ");
        n += duration(buf + n, step * 125);
        const int values = k < 8 ? 3 : 30;
        for (int v = 1; v <= values; ++v) {
            if (k == 8 && v >= 12 && v <= 14) {
                buf[n++] = ' ';
                n += duration(buf + n, step * 10 * v);
            } else {
                // Levels are kept in tenths so that integers suffice: step 1 and v 1 give 350 + 10
                // + 48 = 408, written as 40.8.
                const int level = 350 + 10 * v + (step * 37 + v * 11) % 300;
                n += std::snprintf(buf + n, sizeof buf - size_t(n), " %d.%d", level / 10, level % 10);
            }
        }
        buf[n++] = '\r';
        lines.append(buf, n);
    }
    return lines;
}

// Takes the capacity, not the entries in use, since the figure reported is memory reserved.
template <typename T> double megabytes(const HistoryArray<T> &a) {
    return double(a.Capacity()) * sizeof(T) / 1e6;
}

double megabytes(const FastHistoryArray &a) {
    return double(a.Bytes()) / 1e6;
}

void BM_LiveDayThroughInterpreter(benchmark::State &state) {
    AppContext ctx;
    ctx.LogFolder = QStringLiteral("/nonexistent/kerno-bench");
    LinkAnnouncements main;
    double reserved = 0;
    for (auto _ : state) {
        // Fresh records for each iteration keep the histories empty at its start; entries carried
        // over would break the counts checked below.
        LinkRecords records;
        records.DeviceState.FirmwareVersion.Value[0] = 230;
        records.DeviceState.DeviceState.Value = 11;
        ReceiveRing ring;
        ReplyInterpreter interpreter(records, ring, main, ctx);
        CommunicationIntake intake(ring, interpreter);
        for (qint32 s = 1; s <= SecondsPerDay; ++s) {
            const QByteArray lines = second(s);
            ring.Store(lines.constData(), qint32(lines.size()));
            intake.NewCommunicationData();
        }
        const MeasurementHistory &h = records.History;
        // The eighth line of a second counts in both the one-second and the 125 ms history: a full
        // day gives 86400, 691200 and, at one reduced entry per four seconds, 21600.
        if (h.MeasurementValueHistory().Count() != SecondsPerDay ||
            h.MeasurementValue125msHistory().Count() != 8 * SecondsPerDay ||
            h.ReducedMeasurementValueHistory().Count() != SecondsPerDay / 4)
            state.SkipWithError("unexpected history counts");
        reserved = megabytes(h.MeasurementValueHistory()) + megabytes(h.MeasurementValue125msHistory()) +
                   megabytes(h.ReducedMeasurementValueHistory());
    }
    state.counters["MB_reserved_per_day"] = reserved;
    state.counters["lines_per_s"] =
        benchmark::Counter(8.0 * SecondsPerDay, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LiveDayThroughInterpreter)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // The benchmark is registered before main but reads SecondsPerDay only when it runs, so the
    // short length must be set before RunBenchmarks.
    if (InitBenchmarks(argc, argv))
        SecondsPerDay = 1800;
    return RunBenchmarks();
}
