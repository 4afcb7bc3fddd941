// The history graph over a week of history: 604,800 one-second records, seven fast records between each two
// (4.8 million) and the reduced history of every fourth second (151,200); four traces, one of them a fast
// value, on a 1600 x 600 pixel graph. The full redraw runs at every time scale of the table and at a week
// and at the longest span the properties allow, the newest record at the right edge; the goal is a frame,
// 16 ms. A frame is the redraw and the panel's own painting (frame, axis labels, the copy of the graph) into
// an image of the panel's size; the mean and the worst frame are reported. The week's frame at the week scale
// should cost at most 1.25 times the hour's at the hour scale (10080 against 60). Runs on the offscreen
// platform.

#include "GoogleBenchmarkMain.h"
#include "core/cRegistry.h"
#include "displays/DisplayTwips.h"
#include "displays/HistoryGraph.h"
#include "displays/HistoryGraphPanel.h"
#include "link/MeasurementHistory.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

// Two hours in the short form.
qint32 WeekSeconds = 7 * 86400;
constexpr double FrameMs = 16.0;

qint16 level(qint32 tenths, int salt) {
    // A level that wanders between 40 and 100 dB.
    return qint16(400 + (tenths / 10 * 7 + salt * 131) % 600 + (tenths % 37));
}

struct Week {
    MeasurementHistory history;
    std::unique_ptr<HistoryGraph> graph;
    QTemporaryDir folder;
    RegistryStore store{folder.filePath("registry.ini")};
    cRegistry registry{store};
    std::unique_ptr<HistoryGraphPanel> panel;
    QImage window;

    Week() {
        for (qint32 s = 1; s <= WeekSeconds; ++s) {
            MeasurementValueRecord r;
            r.Time = s * 10;
            r.PresentMask = r.ValidMask = r.UpdatedMask = (1 << 1) | (1 << 2) | (1 << 8) | (1 << 18);
            r.LAF_Display = level(r.Time, 1);
            r.LAF_t = level(r.Time, 2);
            r.LAeq = level(r.Time, 3);
            r.LAFmin = level(r.Time, 4);
            r.OverflowCode = qint16((s / 600) % 50 == 0);
            r.MarkerFlag = qint16((s / 300) % 97 == 0);
            history.ReducedWorkRecord().Time = r.Time; // as the live-value handler sets it
            history.StoreOneSecondRecord(r, r, 230, 11);
            for (int q = 1; q < 8; ++q) {
                MeasurementValueRecord f = r;
                f.Time = r.Time + q * 10 / 8;
                f.LAF_t = level(f.Time + q, 5);
                history.StoreFastRecord(f);
            }
        }
        graph = std::make_unique<HistoryGraph>(history);
        graph->Traces = {HistoryTrace{"LAF(t)", 2}, HistoryTrace{"LAF(Display)", 1}, HistoryTrace{"LAeq", 8},
                         HistoryTrace{"LAFmin", 18}};
        // The panel around a graph of 1600 x 600 pixels.
        panel = std::make_unique<HistoryGraphPanel>(registry, *graph);
        panel->resize(1600 + DisplayPixels(720), 600 + DisplayPixels(660));
        graph->Resize(1600, 600);
        window = QImage(panel->size(), QImage::Format_RGB32);
        graph->DrawnValueCount = history.MeasurementValueHistory().Count();
        graph->Drawn125msCount = history.MeasurementValue125msHistory().Count();
        graph->RestartCountSeen = history.HistoryRestartCount();
    }

    // The span, with the newest record at the right edge.
    void span(qint32 minutes) {
        graph->UpdateHistoryGraphSetup(minutes, 20, 150);
        graph->CalculateGraphStartTime(history.MeasurementValueHistory()[graph->DrawnValueCount].Time);
        graph->ScaleTimeAxisSLM();
    }
};

Week &week() {
    static Week w;
    return w;
}

void BM_HistoryGraphFullRedraw(benchmark::State &state) {
    Week &w = week();
    w.span(qint32(state.range(0)));
    // The worst frame, and per frame the milliseconds of the whole, the time axis, the plot and the panel's painting.
    double worst = 0, frameMs = 0, axisMs = 0, plotMs = 0, panelMs = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        w.graph->ScaleTimeAxisSLM();
        const auto t1 = std::chrono::steady_clock::now();
        w.graph->DrawMeasurementGraphSLM();
        const auto t2 = std::chrono::steady_clock::now();
        w.panel->render(&w.window);
        const auto t3 = std::chrono::steady_clock::now();
        axisMs += std::chrono::duration<double, std::milli>(t1 - begin).count();
        plotMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
        panelMs += std::chrono::duration<double, std::milli>(t3 - t2).count();
        benchmark::DoNotOptimize(w.window.constBits());
        const double frame =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        frameMs += frame;
        worst = std::max(worst, frame);
    }
    state.counters["worst_ms"] = worst;
    state.counters["axis_ms"] = axisMs / double(state.iterations());
    state.counters["plot_ms"] = plotMs / double(state.iterations());
    state.counters["panel_ms"] = panelMs / double(state.iterations());
    // Milliseconds per redraw and their ratio to a frame. Plain numbers: a rate counter inverted would print them
    // with a unit of seconds.
    state.counters["ms"] = frameMs / double(state.iterations());
    state.counters["of_16ms"] = frameMs / double(state.iterations()) / FrameMs;
    state.counters["decimation"] = w.graph->Scale.Entry().Decimation;
    // How much was drawn: the pixels that differ from the grid.
    int drawn = 0;
    const QImage &a = w.graph->Visible(), &b = w.graph->Composition();
    (void)b;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            drawn += a.pixel(x, y) != w.graph->Background().pixel(x, y);
    state.counters["pixels"] = drawn;
    // The column path's picture is that of a line per record (1), outside the timing.
    const QImage columns = a.copy();
    w.graph->ColumnPath = false;
    w.graph->ScaleTimeAxisSLM();
    w.graph->DrawMeasurementGraphSLM();
    state.counters["same_as_per_record"] = columns == w.graph->Visible() ? 1 : 0;
    if (columns != w.graph->Visible())
        state.SkipWithError("the column path draws another picture than a line per record");
    w.graph->ColumnPath = true;
}
BENCHMARK(BM_HistoryGraphFullRedraw)
    ->Arg(1)
    ->Arg(2)
    ->Arg(5)
    ->Arg(10)
    ->Arg(20)
    ->Arg(30)
    ->Arg(60)
    ->Arg(120)
    ->Arg(360)
    ->Arg(720)
    ->Arg(1440)
    ->Arg(10080)
    ->Arg(280000)
    ->Unit(benchmark::kMillisecond);

// One new one-second record drawn into the graph as it arrives (the newest, drawn again each time).
void BM_HistoryGraphNewRecord(benchmark::State &state) {
    Week &w = week();
    w.span(10);
    const qint32 n = w.graph->DrawnValueCount;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        w.graph->LastDrawnIndex.fill(n - 1);
        w.graph->DrawMeasurementValueSLM(n);
        benchmark::DoNotOptimize(w.graph->Visible().constBits());
    }
    // Microseconds per record.
    state.counters["us"] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count() /
                           double(state.iterations());
}
BENCHMARK(BM_HistoryGraphNewRecord)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (InitBenchmarks(argc, argv))
        WeekSeconds = 2 * 3600;
    return RunBenchmarks();
}
