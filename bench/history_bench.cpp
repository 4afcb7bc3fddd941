// Appending the live values of a monitoring run to the histories: per simulated second one one-second record,
// seven fast records between it and the next, and one third-octave spectrum into the current values.

#include "GoogleBenchmarkMain.h"
#include "link/MeasurementHistory.h"


#include <fstream>
#include <unistd.h>

namespace {

// An hour in the short form.
qint32 SecondsPerDay = 86400;
constexpr qint32 FastPerSecond = 8; // the one-second record enters the fast history too

// The second field of statm is the resident set in pages, hence the multiplication by the page
// size; if the read fails, the result is 0.
double residentMegabytes()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

// Gives every value from index 1 up its own level, 413, 426 and so on; simulateDays then
// overwrites time and a few levels per record.
MeasurementValueRecord liveRecord()
{
    MeasurementValueRecord r;
    r.Kind = 2;
    r.StatusBits = 1;
    r.PresentMask = 0x7fffffff;
    r.ValidMask = 0x7fffffff;
    r.UpdatedMask = r.PresentMask;
    for (int n = 1; n < HistoryValueIndex::Count; ++n)
        r.SetValue(n, 400 + n * 13);
    return r;
}

// Times run in tenths of a second from the start, ten per simulated second, and records are stored
// in rising time order.
void simulateDays(MeasurementHistory &h, CurrentValuesRecord &cv, qint32 days)
{
    MeasurementValueRecord fast = liveRecord();
    MeasurementValueRecord second = liveRecord();
    second.RecordFlags = RecordFlag::OneSecond;
    for (qint32 s = 1; s <= days * SecondsPerDay; ++s) {
        const qint32 base = 10 * (s - 1);
        const qint16 level = qint16(400 + s % 500);
        for (int k = 1; k < FastPerSecond; ++k) {
            // Rounds k * 1.25 tenths to the nearest whole, halves up: k = 1 to 7 gives 1, 3, 4, 5,
            // 6, 8, 9, so no two records share a time and the one-second record follows at 10.
            fast.Time = base + (k * 5 + 2) / 4;
            fast.LAF_t = fast.LAS_t = fast.LCF_t = qint16(level + k);
            h.ReducedWorkRecord().Time = fast.Time;
            h.StoreFastRecord(fast);
        }
        second.Time = base + 10;
        second.LAF_t = second.LAFmax = second.LAeq = level;
        // Assigns only the measurement part of the current values; the spectrum fields keep what
        // the previous second left until they are rewritten below.
        static_cast<MeasurementValueRecord &>(cv) = second;
        h.ReducedWorkRecord().Time = second.Time;
        h.StoreOneSecondRecord(second, cv, 144, 11);

        // The spectrum only ever lives in the current values.
        cv.SpectrumKind = -1;
        for (std::size_t b = 0; b < cv.ThirdOctaveLevels.size(); ++b)
            cv.ThirdOctaveLevels[b] = qint16(level + int(b));
    }
}

// Reserved counts the whole capacity, otherwise the records up to and including index Count().
template <typename T>
double megabytes(const HistoryArray<T> &a, bool reserved)
{
    return double(reserved ? a.Capacity() : std::size_t(a.Count() + 1)) * sizeof(T) / 1e6;
}

// The compact fast history: its chunks and runs as allocated; used counts the chunks' records only.
double megabytes(const FastHistoryArray &a, bool reserved)
{
    // Used is the allocation scaled by the filled share of the capacity.
    return reserved ? double(a.Bytes()) / 1e6 : double(a.Bytes()) * (a.Count() + 1) / double(a.Capacity()) / 1e6;
}

// Each iteration fills a fresh history. The memory figures are overwritten each time, so the
// counters show the last iteration, divided by days to make the runs of 1 and 7 days comparable.
void BM_AppendDays(benchmark::State &state)
{
    const qint32 days = qint32(state.range(0));
    double used = 0, reserved = 0, resident = 0, fastBytes = 0;
    for (auto _ : state) {
        const double before = residentMegabytes();
        MeasurementHistory h;
        CurrentValuesRecord cv;
        simulateDays(h, cv, days);
        benchmark::DoNotOptimize(h.MeasurementValue125msHistory().Count());

        // Reading the sizes and checking the counts stays out of the measured time; h is still
        // alive here, so its memory is in the resident figure.
        state.PauseTiming();
        resident = residentMegabytes() - before;
        fastBytes = megabytes(h.MeasurementValue125msHistory(), true) * 1e6 / h.MeasurementValue125msHistory().Count();
        used = megabytes(h.MeasurementValueHistory(), false) + megabytes(h.ReducedMeasurementValueHistory(), false) +
               megabytes(h.MeasurementValue125msHistory(), false) + double(h.ReducedBlocks().Bytes()) / 1e6;
        reserved = megabytes(h.MeasurementValueHistory(), true) + megabytes(h.ReducedMeasurementValueHistory(), true) +
                   megabytes(h.MeasurementValue125msHistory(), true) + double(h.ReducedBlocks().Bytes()) / 1e6;
        // One full day must give 86400 one-second, 691200 fast and 21600 reduced records, one
        // reduced record per four seconds.
        if (h.MeasurementValueHistory().Count() != days * SecondsPerDay ||
            h.MeasurementValue125msHistory().Count() != days * SecondsPerDay * FastPerSecond ||
            h.ReducedMeasurementValueHistory().Count() != days * SecondsPerDay / 4)
            state.SkipWithError("unexpected history counts");
        state.ResumeTiming();
    }
    // The inverted rate is time per simulated day: 7 days in 14 s show as 2 s.
    state.counters["s_per_day"] = benchmark::Counter(double(days) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["MB_used_per_day"] = used / days;
    state.counters["MB_reserved_per_day"] = reserved / days;
    state.counters["MB_resident_per_day"] = resident / days;
    // Per second 8 fast, 1 one-second and a quarter of a reduced record, 9.25 in all; this counter
    // kind multiplies by the iterations itself.
    state.counters["records_per_s"] = benchmark::Counter(double(days) * SecondsPerDay * (FastPerSecond + 1.25),
                                                         benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(std::to_string(sizeof(MeasurementValueRecord)) + " B per record, " +
                   std::to_string(sizeof(MeasurementValue125msRecord)) + " B per fast record read");
    state.counters["B_per_fast_record"] = fastBytes;
}
BENCHMARK(BM_AppendDays)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before the run, since the benchmark reads SecondsPerDay for both its loop and its
    // expected counts.
    if (InitBenchmarks(argc, argv))
        SecondsPerDay = 3600;
    return RunBenchmarks();
}
