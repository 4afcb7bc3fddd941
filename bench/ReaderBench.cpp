// A day of measurement data read into records, samples and spectra: 864,000 records (a day at 100 ms;
// stored at 125 ms, the nearest interval the meter has) with ten values each and a third-octave spectrum
// every eighth record (or as many records as the first argument says). Reports the read rate and the peak memory
// against the file size; ends with 1 when the file cannot be written or is not read whole.

#include "GoogleBenchmarkMain.h"
#include "export/DataExport.h"
#include "export/ExportView.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "meter-sim/SimDataFile.h"
#include "setup/ChoiceTables.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <new>
#include <string>

// Live heap bytes and their peak, counted for every allocation of the process.
namespace {
std::atomic<size_t> heapLive{0};
std::atomic<size_t> heapPeak{0};

void *counted(size_t n) {
    void *p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    const size_t live = heapLive.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    size_t peak = heapPeak.load();
    while (live > peak && !heapPeak.compare_exchange_weak(peak, live)) {
    }
    return p;
}
void uncounted(void *p) {
    if (!p)
        return;
    heapLive.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
} // namespace

void *operator new(size_t n) { return counted(n); }
void *operator new[](size_t n) { return counted(n); }
void operator delete(void *p) noexcept { uncounted(p); }
void operator delete[](void *p) noexcept { uncounted(p); }
void operator delete(void *p, size_t) noexcept { uncounted(p); }
void operator delete[](void *p, size_t) noexcept { uncounted(p); }

namespace {

int Records = 864000;           // a day; the first argument may ask for fewer
constexpr int RecordTicks = 32; // 125 ms
// The run's own folder: two runs at once never read each other's file, and it goes when the run ends.
QTemporaryDir *runFolder = nullptr;
bool failed = false;

class QuietView : public ExportView {
public:
    void DisplayProgressBar(int percent) override { m_value = percent; }
    int ProgressBarValue() override { return m_value; }
    void DisplayTempFileState(int, int) override {}
    void DisplayErrorMessage(const QString &) override {}

private:
    int m_value = 0;
};

QString dayFile() {
    static const QString path = [] {
        const QString p = runFolder->filePath(QStringLiteral("day.dat"));
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        for (int first = 0; first < Records; first += 8000) {
            SimDataFileWriter w(false);
            for (int i = first; i < first + 8000 && i < Records; ++i) {
                SimDataFileWriter::Record r;
                for (int c = 1; c <= 9; ++c)
                    r.values.insert(c, 4000 + c * 50 + (i * 37 + c * 11) % 700);
                r.values.insert(16, 3500 + (i * 13) % 500);
                if ((i + 1) % 8 == 0) {
                    SimDataFileWriter::Spectrum s;
                    s.kind = 2;
                    for (int b = 0; b < 34; ++b)
                        s.bands << qint16(b == 0 ? -1999 : 2500 + 30 * b + (i / 8 * 7 + b * b) % 400);
                    r.spectrum = s;
                }
                w.add(r);
            }
            if (first + 8000 >= Records)
                w.end();
            if (f.write(w.bytes()) != w.bytes().size())
                return QString();
        }
        if (!f.flush())
            return QString();
        f.close();
        malloc_trim(0);
        return p;
    }();
    return path;
}

// The process's resident set now and its peak since the last reset, in kB.
long statusKb(const char *field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = field;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

void resetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_ReadMeasurementDay(benchmark::State &state) {
    const QString path = dayFile();
    if (path.isEmpty()) {
        failed = true;
        state.SkipWithError("cannot write the day's file");
        return;
    }
    const double fileBytes = double(QFile(path).size());
    AppContext ctx;
    ctx.LogFolder = QStringLiteral("/nonexistent/kerno-bench");
    LinkRecords records;
    records.DeviceState.DeviceType = 2143;
    ChoiceTables choices;
    choices.Build();
    QuietView view;
    DataExport engine(ctx, records, choices, view);
    engine.ExportMeasurementRecord.StorageIntervals.fill(0);
    for (int c = 0; c <= 9; ++c)
        engine.ExportMeasurementRecord.StorageIntervals[size_t(c)] = 3;
    engine.ExportMeasurementRecord.StorageIntervals[16] = 3;
    engine.ExportMeasurementRecord.StorageIntervals[30] = 6;

    double peakHeap = 0, peakRss = 0;
    size_t samples = 0;
    for (auto _ : state) {
        engine.ResizeMeasurementArrays(0);
        malloc_trim(0);
        const size_t base = heapLive.load();
        heapPeak.store(base);
        const long rssBase = statusKb("VmRSS:");
        resetPeakRss();
        qint32 limit = 0;
        // A read that ends early would show a rate of the part it read: only the whole day counts.
        if (engine.ReadMeasurementData(path, limit) != 1 || engine.Measurement.DataRecords.size() != size_t(Records)) {
            failed = true;
            state.SkipWithError("the day was not read whole");
            break;
        }
        peakHeap = double(heapPeak.load() - base);
        peakRss = double(statusKb("VmHWM:") - rssBase) * 1024.0;
        samples = engine.Measurement.DataRecords.size();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes));
    state.counters["records"] = double(samples);
    state.counters["file_MB"] = fileBytes / 1e6;
    state.counters["peak_heap_MB"] = peakHeap / 1e6;
    state.counters["peak_rss_MB"] = peakRss / 1e6;
    state.counters["heap_per_file"] = peakHeap / fileBytes;
    state.counters["rss_per_file"] = peakRss / fileBytes;
    std::printf("file %.1f MB, records %zu, peak heap %.1f MB (%.2f x file), peak RSS growth %.1f MB (%.2f x file)\n",
                fileBytes / 1e6, samples, peakHeap / 1e6, peakHeap / fileBytes, peakRss / 1e6, peakRss / fileBytes);
}
BENCHMARK(BM_ReadMeasurementDay)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    InitBenchmarks(argc, argv);
    if (argc > 1) {
        bool ok = false;
        Records = QString::fromLocal8Bit(argv[1]).toInt(&ok);
        if (!ok || Records < 8 || argc > 2) {
            std::fprintf(stderr, "usage: bench_reader [records, 8 or more] [--benchmark_...]\n");
            return 2;
        }
    }
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "bench_reader: no temporary folder: %s\n", qPrintable(folder.errorString()));
        return 2;
    }
    runFolder = &folder;
    const int result = RunBenchmarks();
    return result != 0 || failed ? 1 : 0;
}
