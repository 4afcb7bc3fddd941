#include "displays/HistoryGraph.h"
#include "link/MeasurementHistory.h"

#include <QPainter>
#include <QRandomGenerator>
#include <functional>
#include <gtest/gtest.h>

namespace {

constexpr QRgb Green = 0xFF00FF00;
constexpr QRgb Black = 0xFF000000;
constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb LightBlue = 0xFF8080FF;

MeasurementValueRecord second(qint32 time, int v = 1, qint32 level = 900) {
    MeasurementValueRecord r;
    r.Time = time;
    if (v > 0) {
        r.SetValue(v, level);
        r.PresentMask = r.ValidMask = r.UpdatedMask = 1 << v;
    }
    return r;
}

struct Graph {
    MeasurementHistory history;
    HistoryGraph g{history};

    explicit Graph(int trace0 = 1, int width = 600, int height = 300) {
        g.Traces[0] = {"t0", qint16(trace0)};
        g.Resize(width, height);
    }
    void add(const MeasurementValueRecord &r) { history.AddMeasurementValueRecord(r); }
    void addFast(qint32 time, bool withValue, qint32 level, int v = 2) {
        MeasurementValueRecord r;
        r.Time = time;
        r.SetValue(v, level);
        r.PresentMask = withValue ? 1 << v : 0;
        history.AddMeasurementValue125msRecord(r);
    }
    QRgb at(qint32 time, double level) const { return g.Visible().pixel(g.Column(time), g.Row(level)); }
};

} // namespace

TEST(HistoryGraphScales, StartTimeSampleIndexAndLevelGrid) {
    Graph e;
    EXPECT_FALSE(e.g.CalculateGraphStartTime(0));
    EXPECT_EQ(e.g.Scale.GraphStartTime, 0);

    Graph f;
    f.add(second(12350)); // record 0 at 12345
    f.g.CalculateGraphStartTime(0);
    EXPECT_EQ(f.g.Scale.GraphStartTime, 12300);
    EXPECT_TRUE(f.g.CalculateGraphStartTime(100000));
    EXPECT_EQ(f.g.Scale.GraphStartTime, 94200);

    struct Case {
        qint32 time, count, expected;
    };
    for (qint32 t = 0; t < 20; ++t)
        f.add(second(12360 + 10 * t));
    for (const Case &c : {Case{0, 0, 0}, Case{99999, 0, 0}, Case{0, 1, 0}, Case{12355, 1, 1}, Case{12360, 21, 3},
                          Case{12400, 21, 7}, Case{99999, 21, 21}, Case{12549, 21, 21}}) {
        EXPECT_EQ(f.g.FindSampleIndex(1, c.time, c.count), c.expected) << c.time << " " << c.count;
    }

    // 20 to 150 dB on a tall graph: 10 dB steps, "dB " in place of 130; no time label at the left edge.
    Graph tall(1, 600, 600);
    QStringList texts;
    for (const auto &l : tall.g.LevelLabels)
        texts << l.Text;
    EXPECT_EQ(texts, QStringList({"20 ", "30 ", "40 ", "50 ", "60 ", "70 ", "80 ", "90 ", "100 ", "110 ", "120 ", "dB ",
                                  "140 "}));
    EXPECT_EQ(LevelGridStep(0, 200, 1500), 100);
    EXPECT_EQ(LevelGridStep(0, -200, 1500), 200);
    ASSERT_FALSE(tall.g.TimeLabels.isEmpty());
    EXPECT_GT(tall.g.TimeLabels.first().Position, 0);
    // The frame is drawn 2 px wide: the two outer columns and rows are the grid colour all along.
    const QImage &back = tall.g.Background();
    const QRgb frame = back.pixel(back.width() - 1, back.height() / 2);
    for (int y = 1; y < back.height() - 1; ++y)
        ASSERT_EQ(back.pixel(back.width() - 2, y), frame) << y;
    for (int x = 1; x < back.width() - 1; ++x)
        ASSERT_EQ(back.pixel(x, back.height() - 2), frame) << x;
    // Equal or crossed levels: no labels, no grid, nothing drawn and nothing divided by zero.
    tall.g.UpdateHistoryGraphSetup(10, 80, 80);
    EXPECT_TRUE(tall.g.LevelLabels.isEmpty());
}

TEST(HistoryGraphScales, ZoomThroughTheTable) {
    struct Case {
        qint32 minutes;
        qint32 in, out;
    };
    for (const Case &c : {Case{10, 5, 20}, Case{15, 10, 20}, Case{1, 1, 2}, Case{1440, 720, 1440}}) {
        Graph a, b;
        a.g.UpdateHistoryGraphSetup(c.minutes, 20, 150);
        b.g.UpdateHistoryGraphSetup(c.minutes, 20, 150);
        EXPECT_EQ(a.g.Zoom(1), c.in) << c.minutes;
        EXPECT_EQ(a.g.Scale.GraphSpan, c.in * 600);
        EXPECT_EQ(b.g.Zoom(0), c.out) << c.minutes;
    }
}

// Records drawn one by one as they arrive.
TEST(HistoryGraphDrawing, TracesJoinsAndGaps) {
    Graph g;
    g.add(second(1000, 1, 900));
    g.add(second(1100, 1, 600)); // 100 later: joined by a step at the first record's time
    g.add(second(1201, 1, 900)); // 101 later: flat back to the last point, no connection
    g.g.UpdateHistoryGraph();
    EXPECT_EQ(g.at(1000, 900), Green);
    EXPECT_EQ(g.at(1100, 600), Green);
    EXPECT_EQ(g.at(1000, 750), Green);
    EXPECT_EQ(g.at(1100, 750), Black);
    EXPECT_EQ(g.at(1150, 900), Green);
    // The same in a full redraw, where the gap leaves a single point.
    g.g.ScaleTimeAxisSLM();
    g.g.DrawMeasurementGraphSLM();
    EXPECT_EQ(g.at(1000, 750), Green);
    EXPECT_EQ(g.at(1201, 900), Green);
    EXPECT_EQ(g.at(1150, 900), Black);
    EXPECT_EQ(g.at(1050, 600), Green);
}

TEST(HistoryGraphDrawing, FastRecordsGapsAndMissingValues) {
    Graph g(2);
    g.add(second(900, 1, 900));
    g.g.UpdateHistoryGraph();
    g.addFast(990, true, 900);
    g.addFast(1000, true, 900);
    g.addFast(1010, false, 900); // without the value: joined in black
    g.addFast(2010, true, 600);  // 1000 later, after one without the value: a black step
    g.addFast(2020, true, 600);
    g.addFast(3021, true, 900); // 1001 later: a point
    g.g.UpdateHistoryGraph();
    EXPECT_EQ(g.at(995, 900), Green);
    EXPECT_EQ(g.at(1000, 900), Black); // painted over by the join to the record without the value
    EXPECT_EQ(g.at(2015, 600), Green);
    EXPECT_EQ(g.at(3021, 900), Green);
    EXPECT_EQ(g.at(2020, 750), Black); // no step before the point
    EXPECT_EQ(g.at(2500, 900), Black);
}

// A fast record's step, point or line has the pixels the painter gives it with the trace's pen, clipped at
// the graph's edges alike.
TEST(HistoryGraphDrawing, FastRecordPixelsAsPainted) {
    struct Case {
        const char *Name;
        qint32 Minutes; // 10: steps, 20: lines
        qint32 Time, Level;
        bool WithValue;
    } const cases[] = {{"step up", 10, 1010, 1200, true},
                       {"step down", 10, 1060, 400, true},
                       {"same column", 10, 1001, 300, true},
                       {"flat", 10, 1200, 900, true},
                       {"point after a gap", 10, 2001, 700, true},
                       {"without the value", 10, 1010, 1300, false},
                       {"above the top", 10, 1030, 1700, true},
                       {"below the bottom", 10, 1030, 100, true},
                       {"past the right edge", 10, 1900, 700, true},
                       {"line", 20, 1030, 1300, true},
                       {"flat line", 20, 1090, 900, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Graph g(2, 97, 80);
        g.g.UpdateHistoryGraphSetup(c.Minutes, 20, 150);
        g.add(second(900, 1, 900));
        g.g.UpdateHistoryGraph();
        g.addFast(1000, true, 900);
        g.g.UpdateHistoryGraph();
        QImage expected = g.g.Visible().copy();
        g.addFast(c.Time, c.WithValue, c.Level);
        g.g.UpdateHistoryGraph();
        QPen pen(QColor::fromRgb(c.WithValue ? Green : Black));
        pen.setWidth(1);
        pen.setCapStyle(Qt::SquareCap);
        QPainter p(&expected);
        p.setPen(pen);
        const int xp = g.g.Column(1000), yp = g.g.Row(900), x = g.g.Column(c.Time), y = g.g.Row(c.Level);
        if (c.Time - 1000 > 1000) {
            p.drawPoint(x, y);
        } else if (c.Minutes == 10) {
            p.drawLine(xp, yp, xp, y);
            p.drawLine(xp, y, x, y);
        } else {
            p.drawLine(xp, yp, x, y);
        }
        p.end();
        EXPECT_TRUE(expected == g.g.Visible());
        EXPECT_NE(expected, g.g.Background());
    }
}

TEST(HistoryGraphDrawing, OverloadAndMarkerStrips) {
    for (int code : {1, 2, 3}) {
        Graph g(0);
        g.add(second(1000));
        g.g.UpdateHistoryGraph();
        MeasurementValueRecord r = second(1010);
        r.OverflowCode = qint16(code);
        r.MarkerFlag = 1;
        g.add(r);
        g.g.UpdateHistoryGraph();
        const auto strips = g.g.StripLevels();
        // The strip of a new record starts at the store's previous record, whatever trace 3 shows.
        EXPECT_EQ(g.at(1005, strips[0]), code & 1 ? Red : Black) << code;
        EXPECT_EQ(g.at(1005, strips[2]), LightBlue);
        EXPECT_EQ(g.g.Row(strips[0]), 2);
    }
}

TEST(HistoryGraphDrawing, RestartScrollAndDecimation4) {
    Graph g;
    for (qint32 t = 10; t <= 5840; t += 10)
        g.add(second(t, 1, 870));
    g.g.UpdateHistoryGraph();
    EXPECT_EQ(g.g.Scale.GraphStartTime, 0);
    EXPECT_EQ(g.g.DrawnValueCount, 584);
    g.add(second(5850, 1, 600));
    g.g.UpdateHistoryGraph();
    EXPECT_EQ(g.g.Scale.GraphStartTime, 150);
    EXPECT_EQ(g.at(5850, 600), Green);

    // A new history: drawn again from its first record.
    g.add(second(5, 1, 600));
    g.add(second(20, 1, 1200));
    g.g.UpdateHistoryGraph();
    EXPECT_EQ(g.g.RestartCountSeen, g.history.HistoryRestartCount());
    EXPECT_EQ(g.g.Scale.GraphStartTime, 0);
    EXPECT_EQ(g.at(20, 1200), Green);
    EXPECT_EQ(g.at(3000, 870), Black);

    for (int records = 1; records <= 3; ++records) {
        Graph d;
        d.g.UpdateHistoryGraphSetup(61, 20, 150);
        ASSERT_EQ(d.g.Scale.Entry().Decimation, 4);
        for (int i = 1; i <= records; ++i) {
            const MeasurementValueRecord r = second(100 * i, 1, 1000);
            d.history.ReducedWorkRecord().Time = r.Time;
            d.history.StoreOneSecondRecord(r, r, 230, 11);
        }
        d.g.UpdateHistoryGraph();
        EXPECT_EQ(d.at(100 * records, 1000), Green) << records;
    }
}

// The column path draws exactly the pixels of a line per record: on a small graph, and on a tall one whose
// steep lines (the pen keeps the last row of some long lines in the column before) also leave the graph.
TEST(HistoryGraphDrawing, ColumnPathMatchesEveryRecord) {
    struct Case {
        int Minutes, Width, Height;
        qint32 Low, High; // the first trace's levels
    } const cases[] = {{30, 97, 80, 200, 1500},       {1440, 97, 80, 200, 1500},   {10080, 97, 80, 200, 1500},
                       {10, 600, 1000, -800, 2800},   {30, 150, 1000, -800, 2800}, {1440, 150, 1000, -800, 2800},
                       {10080, 150, 1000, -800, 2800}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Minutes << " " << c.Height);
        const int span = c.Minutes;
        const bool withFast = span <= 30; // one record a column at 10 minutes on 600 pixels
        Graph g(1, c.Width, c.Height);
        g.g.Traces[1] = {"t1", 8};
        g.g.Traces[2] = {"t2", 2};
        QRandomGenerator rng(span);
        qint32 t = 10;
        for (int i = 0; i < (withFast ? 4000 : 20000); ++i) {
            t += i % 997 == 0 ? 150 : 10;
            // On the tall graph now and then a level far outside, whose lines the pen clips.
            const qint32 far = c.Height > 100 && i % 7 == 0 ? (rng.bounded(2) ? 32000 : -32000) : 0;
            MeasurementValueRecord r = second(t, 1, far ? far : c.Low + qint32(rng.bounded(c.High - c.Low)));
            r.SetValue(8, 400 + qint32(rng.bounded(200)));
            r.SetValue(2, 300 + qint32(rng.bounded(900)));
            r.PresentMask = r.ValidMask = (1 << 1) | (rng.bounded(10) ? 1 << 8 : 0) | (1 << 2);
            r.OverflowCode = qint16(rng.bounded(20) == 0);
            g.history.ReducedWorkRecord().Time = r.Time; // as the live-value handler sets it
            g.history.StoreOneSecondRecord(r, r, 230, 11);
            for (int q = 1; q < 8 && withFast; ++q) {
                r.Time = t + q;
                r.LAF_t = qint16(300 + rng.bounded(900));
                g.history.StoreFastRecord(r);
            }
        }
        g.g.UpdateHistoryGraphSetup(span, 20, 150);
        g.g.UpdateHistoryGraph();
        g.g.Zoom(0);
        g.g.Zoom(1);
        const QImage columns = g.g.Visible();
        g.g.ColumnPath = false;
        g.g.ScaleTimeAxisSLM();
        g.g.DrawMeasurementGraphSLM();
        if (span == 1440) {
            ASSERT_GT(g.history.ReducedMeasurementValueHistory().Count(), 4000);
        }
        EXPECT_TRUE(columns == g.g.Visible());
        EXPECT_NE(columns, g.g.Background());
    }
}

// Runs the reduced history's summaries cannot pass over whole: every record flagged, and time steps above
// the gap limit inside a summary; the picture stays that of a line per record.
TEST(HistoryGraphDrawing, SummariesThatCannotBeTakenWhole) {
    struct Case {
        const char *Name;
        qint16 Overflow, Marker;
        int Step; // tenths between one-second records; the reduced history takes every fourth
    } const cases[] = {{"all overloaded", 1, 0, 10},
                       {"all marked", 0, 1, 10},
                       {"both", 1, 1, 10},
                       {"steps above the gap", 0, 0, 30},
                       {"flagged with gaps", 1, 1, 26}};
    for (const Case &c : cases) {
        // The week on few pixels, and an hour where a summary spans several pixels.
        for (int minutes : {10080, 61}) {
            SCOPED_TRACE(testing::Message() << c.Name << " " << minutes);
            Graph g(1, 97, 80);
            g.g.Traces[1] = {"t1", 8};
            QRandomGenerator rng(7);
            qint32 t = 10;
            for (int i = 0; i < 20000; ++i) {
                t += c.Step;
                MeasurementValueRecord r = second(t, 1, 200 + qint32(rng.bounded(1300)));
                r.SetValue(8, 400 + qint32(rng.bounded(200)));
                r.PresentMask = r.ValidMask = (1 << 1) | (1 << 8);
                r.OverflowCode = c.Overflow;
                r.MarkerFlag = c.Marker;
                g.history.ReducedWorkRecord().Time = r.Time;
                g.history.StoreOneSecondRecord(r, r, 230, 11);
            }
            // Drawn as the records came at the week, which never scrolls, then at the span.
            g.g.UpdateHistoryGraphSetup(10080, 20, 150);
            g.g.UpdateHistoryGraph();
            g.g.UpdateHistoryGraphSetup(minutes, 20, 150);
            g.g.Zoom(0);
            g.g.Zoom(1);
            ASSERT_EQ(g.g.Scale.Entry().Decimation, 4);
            const QImage columns = g.g.Visible();
            g.g.ColumnPath = false;
            g.g.ScaleTimeAxisSLM();
            g.g.DrawMeasurementGraphSLM();
            EXPECT_TRUE(columns == g.g.Visible());
            EXPECT_NE(columns, g.g.Background());
        }
    }
}

// Stored values the program never writes read as missing: no zero span, no overflow, no empty level range.
TEST(HistoryGraphScales, StoredSettingsOutsideTheLimits) {
    struct Case {
        std::optional<qint64> span, min, max;
        qint32 expectSpan, expectMin, expectMax;
        int entry;
    };
    const std::optional<qint64> none;
    for (const Case &c :
         {Case{10, 30, none, 6000, 300, 1500, 2}, Case{none, none, none, 6000, 200, 1500, 3},
          Case{0, 80, 80, 6000, 200, 1500, 3}, Case{280001, -101, 120, 6000, 200, 1200, 3},
          Case{280000, 160, none, 280000 * 600, 200, 1500, 10}, Case{qint64(1) << 40, -100, 300, 6000, -1000, 3000, 3},
          Case{61, 90, 20, 61 * 600, 200, 1500, 6}}) {
        HistoryGraphScale s;
        s.FillTimeScaleTable();
        s.ApplyStored(c.span, c.min, c.max);
        EXPECT_EQ(s.GraphSpan, c.expectSpan) << c.span.value_or(-1);
        EXPECT_EQ(s.GraphLevelMinimum, c.expectMin);
        EXPECT_EQ(s.GraphLevelMaximum, c.expectMax);
        EXPECT_EQ(s.TimeScaleIndex, c.entry);
    }
}

// A new record repaints only the area it reports: every pixel it changed lies inside, and the area is a few
// columns, not the graph.
TEST(HistoryGraphDrawing, NewRecordChangesOnlyItsArea) {
    struct Case {
        const char *Name;
        int Trace;
        std::function<void(Graph &)> Add;
    };
    const Case cases[] = {
        {"step", 1, [](Graph &g) { g.add(second(1100, 1, 600)); }},
        {"gap", 1, [](Graph &g) { g.add(second(1300, 1, 1200)); }},
        {"strips", 1,
         [](Graph &g) {
             MeasurementValueRecord r = second(1100, 1, 900);
             r.OverflowCode = 1;
             r.MarkerFlag = 1;
             g.add(r);
         }},
        {"fast step", 2, [](Graph &g) { g.addFast(1010, true, 300); }},
        {"fast without value", 2, [](Graph &g) { g.addFast(1010, false, 300); }},
        {"fast point", 2, [](Graph &g) { g.addFast(2100, true, 1200); }},
    };
    for (const Case &c : cases) {
        Graph g(c.Trace);
        g.add(second(1000, 1, 900));
        g.addFast(1000, true, 900);
        g.g.UpdateHistoryGraph();
        const QImage before = g.g.Visible().copy();
        c.Add(g);
        int calls = 0;
        g.g.Changed = [&calls] { ++calls; };
        g.g.UpdateHistoryGraph();
        const QImage &after = g.g.Visible();
        const QRect area = g.g.ChangedArea();
        EXPECT_EQ(calls, 1) << c.Name;
        EXPECT_LT(area.width(), after.width() / 4) << c.Name;
        int changed = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (after.pixel(x, y) != before.pixel(x, y)) {
                    ++changed;
                    EXPECT_TRUE(area.contains(x, y)) << c.Name << " " << x << "," << y;
                }
        EXPECT_GT(changed, 0) << c.Name;
    }
}
