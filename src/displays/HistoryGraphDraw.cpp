#include "displays/HistoryGraph.h"

#include "link/MeasurementHistory.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

namespace {

QColor graphTraceColor(qint32 c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

bool graphFastValue(int v) {
    return v == 2 || v == 5 || v == 21;
}

bool graphCountValue(int v) {
    return v >= 12 && v <= 14;
}

// The values with a point, as a mask by value index.
quint32 graphPoints(const MeasurementValueRecord &r) {
    return quint32(r.ValidMask) & quint32(r.PresentMask);
}

quint32 graphPoints(const MeasurementValue125msRecord &r) {
    return quint32(r.PresentMask);
}

template <typename Record> bool graphHasPoint(const Record &r, int v) {
    return (graphPoints(r) >> v) & 1u;
}

qint32 graphLevel(const MeasurementValueRecord &r, int v) {
    return r.Value(v);
}

qint32 graphLevel(const MeasurementValue125msRecord &r, int v) {
    return v == 2 ? r.LAF_t : v == 5 ? r.LAS_t : r.LCF_t;
}

// Lines in pixels with a current position, drawn as they come (the reference for the column path and the
// single records).
class GraphPen {
public:
    explicit GraphPen(QPainter &p) : m_p(p) {}

    void line(int x1, int y1, int x2, int y2) {
        m_p.drawLine(x1, y1, x2, y2);
        m_x = x2, m_y = y2;
    }
    void lineTo(int x, int y) {
        m_p.drawLine(m_x, m_y, x, y);
        m_x = x, m_y = y;
    }
    void moveTo(int x, int y) { m_x = x, m_y = y; }
    void point(int x, int y) {
        m_p.drawPoint(x, y);
        m_x = x, m_y = y;
    }

private:
    QPainter &m_p;
    int m_x = 0, m_y = 0;
};

} // namespace

// The column path's pieces, named outside the file's own namespace as the painter below keeps them.
namespace HistoryColumns {

// A value's level read straight from its member where it is an Integer slot (the passes read it per record).
struct GraphLevelReader {
    int V = 0;
    qint16 MeasurementValueRecord::*Member = nullptr;

    explicit GraphLevelReader(int v = 0) : V(v), Member(MeasurementValueRecord::IntegerMember(v)) {}
    qint32 operator()(const MeasurementValueRecord &r) const { return Member ? r.*Member : r.Value(V); }
    qint32 operator()(const MeasurementValue125msRecord &r) const { return graphLevel(r, V); }
};

// The rows a one-pixel line from (x, y0) to (x + 1, y1) sets, both ends inside the image, as the raster
// engine's cosmetic pen with square caps draws it: column x takes the rows from y0 up to the row before y1,
// column x + 1 the row y1. A long line downwards keeps its last row in column x where the pen's 16.16 steps,
// rounded down, do not add up to the whole pixel; that row then goes to column x too.
struct NextColumnRows {
    int Top, Bottom; // in column x
    bool Next;       // whether column x + 1 takes row y1
};

inline NextColumnRows nextColumnRows(int y0, int y1) {
    const int dy = y1 - y0;
    if (dy >= -1 && dy <= 1)
        return {y0, y0, true};
    if (dy < 0)
        return {y1 + 1, y0, true};
    const qint64 step = 65536 / dy;
    if (step - step / 2 + dy * step >= 65536)
        return {y0, y1 - 1, true};
    return {y0, y1, false};
}

// One trace of the column path: the points that fall into the column of the current position are gathered
// into one vertical minimum-maximum span; a line into the next column, both ends inside the image, adds its
// rows to the two columns' spans; other lines are kept for one batch. Both give the pixels of a line per
// record. A pass over the records gathers all traces at once (the records are read once), and the traces are
// drawn one after the other afterwards, so later traces cover earlier ones as before.
class ColumnTrace {
public:
    // The image's size: lines inside it become spans.
    void bounds(int w, int h) {
        m_w = w;
        m_h = h;
    }
    void line(int x1, int y1, int x2, int y2) {
        flush();
        if (x1 == x2) {
            open(x1, std::min(y1, y2), std::max(y1, y2));
        } else if (x2 == x1 + 1 && inside(x1, y1) && inside(x2, y2)) {
            open(x1, y1, y1);
            m_y = y1;
            lineTo(x2, y2);
        } else {
            m_lines.emplace_back(x1, y1, x2, y2);
            open(x2, y2, y2);
        }
        m_y = y2;
    }
    void lineTo(int x, int y) {
        if (m_open && x == m_x) {
            // From the current position: its row too (it may not be set yet, see below).
            m_min = std::min({m_min, m_y, y});
            m_max = std::max({m_max, m_y, y});
        } else if (m_open && x == m_x + 1 && inside(m_x, m_y) && inside(x, y)) {
            const NextColumnRows rows = nextColumnRows(m_y, y);
            m_min = std::min(m_min, rows.Top);
            m_max = std::max(m_max, rows.Bottom);
            flush();
            if (rows.Next)
                open(x, y, y);
            else
                open(x, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()); // nothing set yet
        } else {
            flush();
            m_lines.emplace_back(m_x, m_y, x, y);
            open(x, y, y);
        }
        m_y = y;
    }
    // Whether the current position's column is x and still gathering.
    bool openAt(int x) const { return m_open && m_x == x; }
    // Points inside the open column that reach rows top to bottom, the last at row y; the line to the first
    // starts at the current position.
    void widen(int top, int bottom, int y) {
        m_min = std::min({m_min, m_y, top});
        m_max = std::max({m_max, m_y, bottom});
        m_y = y;
    }
    // Draws what was gathered in the painter's pen colour; the spans go straight into the painter's image.
    void draw(QPainter &p, QImage &image) {
        flush();
        if (!m_lines.empty())
            p.drawLines(m_lines.data(), int(m_lines.size()));
        const QRgb rgb = p.pen().color().rgb();
        const qsizetype stride = image.bytesPerLine();
        uchar *bits = image.bits();
        const int w = image.width(), h = image.height();
        for (const Span &s : m_spans) {
            if (s.X < 0 || s.X >= w)
                continue;
            const int top = std::max(s.Top, 0), bottom = std::min(s.Bottom, h - 1);
            uchar *at = bits + top * stride + qsizetype(s.X) * 4;
            for (int y = top; y <= bottom; ++y, at += stride)
                *reinterpret_cast<QRgb *>(at) = rgb;
        }
        m_lines.clear();
        m_spans.clear();
    }

    struct Span {
        int X, Top, Bottom;
    };
    // Ends the gathering: the open column becomes a span.
    void finish() { flush(); }
    std::vector<Span> &spans() { return m_spans; }

private:
    bool inside(int x, int y) const { return x >= 0 && x < m_w && y >= 0 && y < m_h; }
    void flush() {
        if (!m_open)
            return;
        m_open = false;
        if (m_min <= m_max)
            m_spans.push_back({m_x, m_min, m_max});
    }
    void open(int x, int lo, int hi) {
        m_open = true;
        m_x = x;
        m_min = lo;
        m_max = hi;
    }
    std::vector<QLine> m_lines;
    std::vector<Span> m_spans;
    bool m_open = false;
    int m_x = 0, m_y = 0, m_min = 0, m_max = 0;
    int m_w = 0, m_h = 0;
};

// What the strips read of a record, kept by the column path's pass so that the strips need not read the
// records again.
struct GraphStripRecord {
    qint32 Time;
    qint16 OverflowCode;
    qint16 MarkerFlag;
};

// The strip records s to e of a pass, indexed as the store.
struct GraphStripView {
    const std::vector<GraphStripRecord> &Records;
    qint32 First;
    const GraphStripRecord &operator[](qint32 k) const { return Records[size_t(k - First)]; }
};

} // namespace HistoryColumns

namespace {

QPen graphPen(QColor c) {
    QPen pen(c);
    pen.setWidth(1);
    pen.setCapStyle(Qt::SquareCap);
    return pen;
}

} // namespace

// The passes of a full redraw, on the composition image.
class HistoryGraphPainter {
public:
    HistoryGraphPainter(HistoryGraph &g, QPainter &p) : g(g), p(p), pixel(g.pixelTime()) {}

    struct PassEnd {
        qint32 PrevT = 0;
        qint32 SegT = 0;
        int LastY = 0; // the row of the last point drawn
        bool Drew = false;
    };

    // The reference: one trace, a line per record.
    template <typename Store> PassEnd tracePass(const Store &h, qint32 s, qint32 e, int v, int trace, bool markDrawn) {
        GraphPen pen(p);
        PassEnd r;
        r.SegT = r.PrevT = h[s > 0 ? s - 1 : 0].Time;
        bool newSegment = true;
        for (qint32 k = s; k <= e; ++k) {
            const auto &rec = h[k];
            if (qint64(rec.Time) - r.PrevT > 100) {
                newSegment = true;
                r.SegT = rec.Time;
            }
            if (graphHasPoint(rec, v)) {
                const int y = g.Row(graphLevel(rec, v));
                if (markDrawn)
                    g.LastDrawnIndex[size_t(trace)] = k;
                const int x = g.Column(rec.Time);
                if (newSegment) {
                    pen.line(g.Column(r.SegT), y, x, y);
                    newSegment = false;
                } else {
                    if (qint64(rec.Time) - r.SegT > pixel)
                        pen.lineTo(g.Column(r.SegT), y);
                    pen.lineTo(x, y);
                }
                r.SegT = rec.Time;
                r.LastY = y;
                r.Drew = true;
            }
            r.PrevT = rec.Time;
        }
        return r;
    }

    // The column path: the traces whose value index is set in values (0 none), gathered in one pass over
    // records s to e with the same steps as the reference; strips, when given, receive the strip records.
    // With blocks (of the store), a block that falls into the current column without a gap is taken whole:
    // its points only widen the column's spans.
    template <typename Store>
    void gather(const Store &h, qint32 s, qint32 e, const std::array<int, 4> &values, bool markDrawn,
                std::vector<HistoryColumns::GraphStripRecord> *strips, const HistoryBlocks *blocks = nullptr) {
        for (HistoryColumns::ColumnTrace &trace : ops)
            trace.bounds(g.m_original.width(), g.m_original.height());
        // The pixel mapping of Column and Row, with the same arithmetic, without a call per record.
        const qint64 start = g.Scale.GraphStartTime;
        const int width = g.m_w;
        const qint32 span = g.Scale.GraphSpan;
        const auto exactColumn = [&](qint32 time) {
            const double q = std::floor(double(qint64(time) - start) * width / span);
            return int(std::clamp(q, -double(1 << 24), double(1 << 24)));
        };
        // The times of the column last computed, [lo, hi): consecutive records mostly share a column. With
        // the span below 2^28 tenths and the column inside the clamp, the rounded quotient above has the
        // floor of the exact quotient (an integer quotient is exact; any other is at least 1 / span from an
        // integer, more than half a unit in the last place), so the column's times are whole-number bounds.
        qint64 lo = 1, hi = 0;
        int cached = 0;
        const bool cacheColumns = span > 0 && span < (1 << 28) && width > 0;
        const auto ceilDiv = [](qint64 a, qint64 b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); };
        const auto column = [&](qint32 time) {
            if (time >= lo && time < hi)
                return cached;
            cached = exactColumn(time);
            if (cacheColumns && cached > -(1 << 24) && cached < (1 << 24)) {
                lo = start + ceilDiv(qint64(cached) * span, width);
                hi = start + ceilDiv(qint64(cached + 1) * span, width);
            } else {
                lo = 1, hi = 0;
            }
            return cached;
        };
        // Whether a time falls into column x; by the bounds alone while they are x's, so that a look at the
        // next column does not replace them.
        const auto inColumn = [&](qint32 time, int x) {
            if (cached == x && lo <= hi)
                return time >= lo && time < hi;
            return column(time) == x;
        };
        g.Row(0); // brings the row factor up to date
        const qint32 rowMax = g.m_rowMax;
        const double rowFactor = g.m_rowFactor;
        const auto exactRow = [&](double level) {
            const double r = std::floor((rowMax - level) * rowFactor);
            return int(std::clamp(r, -double(1 << 24), double(1 << 24)));
        };
        // Rows of the 16-bit levels, each computed once per gathering.
        constexpr int NoRow = std::numeric_limits<int>::min();
        rowCache.assign(size_t(1) << 16, NoRow);
        const auto row = [&](qint32 level) {
            if (level < -32768 || level > 32767)
                return exactRow(level);
            int &r = rowCache[size_t(level + 32768)];
            if (r == NoRow)
                r = exactRow(level);
            return r;
        };
        const qint32 before = h[s > 0 ? s - 1 : 0].Time;
        std::array<bool, 4> newSegment{};
        for (int i = 0; i < 4; ++i) {
            ends[size_t(i)] = PassEnd{before, before, 0, false};
            newSegment[size_t(i)] = true;
        }
        std::array<HistoryColumns::GraphLevelReader, 4> level;
        for (int i = 0; i < 4; ++i)
            level[size_t(i)] = HistoryColumns::GraphLevelReader(values[size_t(i)]);
        qint32 prevT = before;
        // From record k on, the records and complete blocks that lie inside column x, follow without a gap and
        // hold points only of traces already drawing in that column: their points only widen the column's
        // spans. Their levels are gathered first and turned into rows once. Returns the records taken (0: none).
        constexpr qint32 NoLow = std::numeric_limits<qint32>::max(), NoHigh = std::numeric_limits<qint32>::min();
        const auto takeRun = [&](qint32 k, int x) -> qint32 {
            // The traces that may take points, and their levels so far.
            quint32 blocked = 0;
            std::array<int, 4> traces;
            int n = 0;
            for (int i = 0; i < 4; ++i) {
                const int v = values[size_t(i)];
                if (v == 0)
                    continue;
                if (newSegment[size_t(i)] || !ops[size_t(i)].openAt(x) || !level[size_t(i)].Member)
                    blocked |= 1u << v;
                else
                    traces[size_t(n++)] = i;
            }
            if (n == 0)
                return 0;
            std::array<qint32, 4> low, high, last, lastIndex;
            low.fill(NoLow);
            high.fill(NoHigh);
            const qint32 first = k;
            while (k <= e) {
                qint32 size = 0;
                const auto fits = [&](const HistoryBlock *b) {
                    return b && qint64(b->FirstTime) - prevT <= 100 && b->MaxStep <= 100 && !(b->PointMask & blocked) &&
                           inColumn(b->MinTime, x) && inColumn(b->MaxTime, x);
                };
                // The large block that starts here, else (across a column border) its first small block.
                const HistoryBlock *b = nullptr;
                for (const qint32 bs : {HistoryBlocks::Large, HistoryBlocks::Small}) {
                    if (((k - 1) & (bs - 1)) == 0 && k + bs - 1 <= e && fits(blocks->Complete(k, bs))) {
                        b = blocks->Complete(k, bs);
                        size = bs;
                        break;
                    }
                }
                if (b) {
                    for (int j = 0; j < n; ++j) {
                        const int v = values[size_t(traces[size_t(j)])];
                        if (!((b->PointMask >> v) & 1u))
                            continue;
                        const HistoryBlockLevels &levels = blocks->Levels(k, size, v);
                        low[size_t(j)] = std::min<qint32>(low[size_t(j)], levels.Min);
                        high[size_t(j)] = std::max<qint32>(high[size_t(j)], levels.Max);
                        last[size_t(j)] = levels.Last;
                        lastIndex[size_t(j)] = k + levels.LastPoint;
                    }
                    prevT = b->LastTime;
                    k += size;
                    continue;
                }
                // A single record, taken as the blocks are.
                const auto &rec = h[k];
                const quint32 points = graphPoints(rec);
                if (qint64(rec.Time) - prevT > 100 || (points & blocked) || !inColumn(rec.Time, x))
                    break;
                for (int j = 0; j < n; ++j) {
                    const int i = traces[size_t(j)];
                    if (!((points >> values[size_t(i)]) & 1u))
                        continue;
                    const qint32 l = level[size_t(i)](rec);
                    low[size_t(j)] = std::min(low[size_t(j)], l);
                    high[size_t(j)] = std::max(high[size_t(j)], l);
                    last[size_t(j)] = l;
                    lastIndex[size_t(j)] = k;
                }
                prevT = rec.Time;
                ++k;
            }
            for (int j = 0; j < n; ++j) {
                if (low[size_t(j)] > high[size_t(j)])
                    continue; // no point
                const int i = traces[size_t(j)];
                const int y = row(last[size_t(j)]);
                const int y1 = row(low[size_t(j)]), y2 = row(high[size_t(j)]);
                ops[size_t(i)].widen(std::min(y1, y2), std::max(y1, y2), y);
                if (markDrawn)
                    g.LastDrawnIndex[size_t(i)] = lastIndex[size_t(j)];
                PassEnd &r = ends[size_t(i)];
                // Mostly the run's last record, whose time is prevT; another is read from the store.
                r.SegT = lastIndex[size_t(j)] == k - 1 ? prevT : h[lastIndex[size_t(j)]].Time;
                r.LastY = y;
                r.Drew = true;
            }
            return k - first;
        };
        int lastX = 0;
        if (strips) {
            strips->clear();
            strips->reserve(size_t(std::max(0, e - s + 1)));
        }
        bool tryRun = false; // a run stops at a record that is drawn on its own
        for (qint32 k = s; k <= e; ++k) {
            if (tryRun) {
                const qint32 taken = takeRun(k, lastX);
                if (taken > 0) {
                    k += taken - 1;
                    tryRun = false;
                    continue;
                }
            }
            tryRun = blocks && !strips;
            const auto &rec = h[k];
            const bool gap = qint64(rec.Time) - prevT > 100;
            const int x = column(rec.Time);
            lastX = x;
            for (int i = 0; i < 4; ++i) {
                const int v = values[size_t(i)];
                if (v == 0)
                    continue;
                PassEnd &r = ends[size_t(i)];
                if (gap) {
                    newSegment[size_t(i)] = true;
                    r.SegT = rec.Time;
                }
                if (!graphHasPoint(rec, v))
                    continue;
                const int y = row(level[size_t(i)](rec));
                if (markDrawn)
                    g.LastDrawnIndex[size_t(i)] = k;
                HistoryColumns::ColumnTrace &pen = ops[size_t(i)];
                if (newSegment[size_t(i)]) {
                    pen.line(column(r.SegT), y, x, y);
                    newSegment[size_t(i)] = false;
                } else {
                    if (qint64(rec.Time) - r.SegT > pixel)
                        pen.lineTo(column(r.SegT), y);
                    pen.lineTo(x, y);
                }
                r.SegT = rec.Time;
                r.LastY = y;
                r.Drew = true;
            }
            prevT = rec.Time;
            if (strips)
                strips->push_back({rec.Time, rec.OverflowCode, rec.MarkerFlag});
        }
        for (PassEnd &r : ends)
            r.PrevT = prevT;
    }

    // Later traces of a gathering are drawn over earlier ones: the rows of a trace's span that a later
    // trace's span covers in the same column are left out, so that tall columns are written once.
    void leaveOutCovered(const std::array<int, 4> &values) {
        using Span = HistoryColumns::ColumnTrace::Span;
        const int w = g.m_w;
        constexpr int Later = 3;
        // Per column the spans of the later traces, at most one per trace.
        cover.assign(size_t(w) * Later, Span{0, 1, 0});
        int later = 0;
        for (int i = 3; i >= 0; --i) {
            if (!values[size_t(i)])
                continue;
            HistoryColumns::ColumnTrace &trace = ops[size_t(i)];
            trace.finish();
            std::vector<Span> &spans = trace.spans();
            if (later > 0) {
                clipped.clear();
                for (const Span &s : spans) {
                    if (s.X < 0 || s.X >= w) {
                        clipped.push_back(s);
                        continue;
                    }
                    // What remains of the span, in at most Later + 1 pieces.
                    std::array<Span, Later + 1> pieces;
                    int n = 0;
                    pieces[size_t(n++)] = s;
                    for (int c = 0; c < later; ++c) {
                        const Span &o = cover[size_t(s.X) * Later + size_t(c)];
                        if (o.Top > o.Bottom)
                            continue;
                        std::array<Span, Later + 1> next;
                        int m = 0;
                        for (int k = 0; k < n; ++k) {
                            const Span &q = pieces[size_t(k)];
                            if (o.Bottom < q.Top || o.Top > q.Bottom) {
                                next[size_t(m++)] = q;
                                continue;
                            }
                            if (q.Top < o.Top)
                                next[size_t(m++)] = Span{q.X, q.Top, o.Top - 1};
                            if (q.Bottom > o.Bottom)
                                next[size_t(m++)] = Span{q.X, o.Bottom + 1, q.Bottom};
                        }
                        pieces = next;
                        n = m;
                    }
                    clipped.insert(clipped.end(), pieces.begin(), pieces.begin() + n);
                }
            }
            if (later < Later) {
                // The trace's own spans, whole, cover the traces before it; the tallest in a column counts.
                for (const Span &s : spans) {
                    if (s.X < 0 || s.X >= w)
                        continue;
                    Span &o = cover[size_t(s.X) * Later + size_t(later)];
                    if (o.Top > o.Bottom || s.Bottom - s.Top > o.Bottom - o.Top)
                        o = s;
                }
            }
            if (later > 0)
                spans.swap(clipped);
            ++later;
        }
    }

    // Draws trace i of the last gathering in its colour.
    void drawGathered(int i, QColor colour) {
        p.setPen(graphPen(colour));
        ops[size_t(i)].draw(p, g.m_original);
    }

    void box(qint32 t0, qint32 t1, double y1, double y2) {
        const int x0 = g.Column(t0), x1 = g.Column(t1), r1 = g.Row(y1), r2 = g.Row(y2);
        p.fillRect(QRect(QPoint(std::min(x0, x1), std::min(r1, r2)), QPoint(std::max(x0, x1), std::max(r1, r2))),
                   p.pen().color());
    }

    // Rule A (fast store, decimation 1) or rule B (reduced store, closed with the newest second).
    // With blocks, a block whose records all keep the strip as it is (closed and unflagged, or open, flagged
    // and without a gap) is passed over; counted says which records of a block are flagged.
    template <typename Store, typename Flag>
    void barPass(const Store &h, qint32 s, qint32 e, Flag f, double y1, double y2, bool ruleA,
                 const HistoryBlocks *blocks = nullptr, quint16 HistoryBlock::*counted = nullptr) {
        bool open = f(h[s]);
        qint32 start = open ? h[s].Time : 0;
        qint32 k = s;
        qint32 prevT = h[s].Time; // the time of record k; a block passed over gives its last record's
        while (k < e) {
            if (blocks) {
                qint32 size = 0;
                if (const HistoryBlock *b = blocks->At(k + 1, e - 1, &size)) {
                    const qint32 flagged = b->*counted;
                    if ((!open && flagged == 0) ||
                        (open && flagged == size && b->MaxStep <= 100 && qint64(b->FirstTime) - prevT <= 100)) {
                        k += size;
                        prevT = b->LastTime;
                        continue;
                    }
                }
            }
            ++k;
            const auto &rec = h[k];
            const qint32 t = rec.Time;
            bool draw = false;
            const bool fk = f(rec);
            if (fk) {
                if (!open) {
                    open = true;
                    start = t;
                }
            } else if (open) {
                open = false;
                draw = true;
            }
            if (k == e && open) {
                draw = true;
                if (ruleA && fk)
                    prevT = t;
            }
            const qint64 gap = qint64(t) - prevT;
            if (gap > 100 && open) {
                open = false;
                draw = true;
            }
            if (draw && (!ruleA || gap < 100))
                box(start, prevT, y1, y2);
            prevT = t;
        }
        if (ruleA)
            return;
        const MeasurementValueRecord &rec = g.m_history.MeasurementValueHistory()[g.DrawnValueCount];
        bool draw = false;
        prevT = h[e].Time;
        if (f(rec)) {
            draw = true;
            prevT = rec.Time;
            if (!open)
                start = rec.Time;
        } else if (open) {
            draw = true;
        }
        if (draw)
            box(start, prevT, y1, y2);
    }

    HistoryGraph &g;
    QPainter &p;
    double pixel;
    std::array<HistoryColumns::ColumnTrace, 4> ops;
    std::array<PassEnd, 4> ends;
    std::vector<int> rowCache;
    std::vector<HistoryColumns::ColumnTrace::Span> cover, clipped;
};

void HistoryGraph::DrawMeasurementGraphSLM() {
    switch (Scale.Entry().Decimation) {
    case 1:
        drawDecimation1();
        break;
    case 4:
        drawDecimation4();
        break;
    default:
        break;
    }
}

void HistoryGraph::drawDecimation1() {
    if (DrawnValueCount > 0 && usable()) {
        QPainter p(&m_original);
        HistoryGraphPainter hp(*this, p);
        const auto &seconds = m_history.MeasurementValueHistory();
        const auto &fast = m_history.MeasurementValue125msHistory();
        std::array<int, 4> slow{}, quick{};
        for (int i = 0; i < 4; ++i) {
            const int v = Traces[size_t(i)].ValueIndex;
            if (graphFastValue(v))
                quick[size_t(i)] = v;
            else if (v > 0 && v <= 30 && !graphCountValue(v))
                slow[size_t(i)] = v;
        }
        const auto colour = [](int i) { return graphTraceColor(TraceColors[size_t(i)]); };
        const qint32 s = FindSampleIndex(1, Scale.GraphStartTime, DrawnValueCount);
        const qint32 s2 = FindSampleIndex(2, Scale.GraphStartTime, Drawn125msCount);
        const auto strips = StripLevels();
        const auto overload = [](const auto &r) { return (r.OverflowCode & 1) != 0; };
        const auto marker = [](const auto &r) { return (r.MarkerFlag & 1) != 0; };
        if (ColumnPath) {
            hp.gather(seconds, s, DrawnValueCount, slow, true, nullptr);
            hp.leaveOutCovered(slow);
            for (int i = 0; i < 4; ++i)
                if (slow[size_t(i)])
                    hp.drawGathered(i, colour(i));
            std::vector<HistoryColumns::GraphStripRecord> stripRecords;
            hp.gather(fast, s2, Drawn125msCount, quick, false, &stripRecords);
            hp.leaveOutCovered(quick);
            for (int i = 0; i < 4; ++i)
                if (quick[size_t(i)])
                    hp.drawGathered(i, colour(i));
            const HistoryColumns::GraphStripView view{stripRecords, s2};
            p.setPen(graphPen(QColor(0xFF, 0, 0)));
            hp.barPass(view, s2, Drawn125msCount, overload, strips[0], strips[1], true);
            p.setPen(graphPen(QColor(0x80, 0x80, 0xFF)));
            hp.barPass(view, s2, Drawn125msCount, marker, strips[2], strips[3], true);
        } else {
            for (int i = 0; i < 4; ++i) {
                if (!slow[size_t(i)])
                    continue;
                p.setPen(graphPen(colour(i)));
                hp.tracePass(seconds, s, DrawnValueCount, slow[size_t(i)], i, true);
            }
            for (int i = 0; i < 4; ++i) {
                if (!quick[size_t(i)])
                    continue;
                p.setPen(graphPen(colour(i)));
                hp.tracePass(fast, s2, Drawn125msCount, quick[size_t(i)], i, false);
            }
            p.setPen(graphPen(QColor(0xFF, 0, 0)));
            hp.barPass(fast, s2, Drawn125msCount, overload, strips[0], strips[1], true);
            p.setPen(graphPen(QColor(0x80, 0x80, 0xFF)));
            hp.barPass(fast, s2, Drawn125msCount, marker, strips[2], strips[3], true);
        }
    }
    changed(QRect(0, 0, m_w, m_h));
}

void HistoryGraph::drawDecimation4() {
    if (DrawnValueCount > 0 && usable()) {
        QPainter p(&m_original);
        HistoryGraphPainter hp(*this, p);
        const auto &reduced = m_history.ReducedMeasurementValueHistory();
        const MeasurementValueRecord &newest = m_history.MeasurementValueHistory()[DrawnValueCount];
        const qint32 l = DrawnValueCount / 4;
        const qint32 s = FindSampleIndex(3, Scale.GraphStartTime, l);
        std::array<int, 4> values{};
        for (int i = 0; i < 4; ++i) {
            const int v = Traces[size_t(i)].ValueIndex;
            if (v > 0 && v <= 30 && !graphCountValue(v))
                values[size_t(i)] = v;
        }
        const HistoryBlocks *blocks = &m_history.ReducedBlocks();
        if (ColumnPath) {
            hp.gather(reduced, s, l, values, false, nullptr, blocks);
            hp.leaveOutCovered(values);
        }
        for (int i = 0; i < 4; ++i) {
            const int v = values[size_t(i)];
            if (!v)
                continue;
            const QColor colour = graphTraceColor(TraceColors[size_t(i)]);
            HistoryGraphPainter::PassEnd end;
            if (ColumnPath) {
                hp.drawGathered(i, colour);
                end = hp.ends[size_t(i)];
            } else {
                p.setPen(graphPen(colour));
                end = hp.tracePass(reduced, s, l, v, i, false);
            }
            if (!graphHasPoint(newest, v))
                continue;
            // Every trace reaches the newest second.
            const int y = Row(graphLevel(newest, v));
            GraphPen pen(p);
            if (qint64(newest.Time) - end.PrevT > 100 || !end.Drew) {
                pen.point(Column(newest.Time), y);
            } else {
                // On from where the pass left the trace: its last point.
                pen.moveTo(Column(end.SegT), end.LastY);
                if (qint64(newest.Time) - end.SegT > hp.pixel)
                    pen.lineTo(Column(end.SegT), y);
                pen.lineTo(Column(newest.Time), y);
            }
        }
        const auto strips = StripLevels();
        const auto overload = [](const auto &r) { return (r.OverflowCode & 1) != 0; };
        const auto marker = [](const auto &r) { return (r.MarkerFlag & 1) != 0; };
        if (ColumnPath) {
            p.setPen(graphPen(QColor(0xFF, 0, 0)));
            hp.barPass(reduced, s, l, overload, strips[0], strips[1], false, blocks, &HistoryBlock::Overflows);
            p.setPen(graphPen(QColor(0x80, 0x80, 0xFF)));
            hp.barPass(reduced, s, l, marker, strips[2], strips[3], false, blocks, &HistoryBlock::Markers);
        } else {
            p.setPen(graphPen(QColor(0xFF, 0, 0)));
            hp.barPass(reduced, s, l, overload, strips[0], strips[1], false);
            p.setPen(graphPen(QColor(0x80, 0x80, 0xFF)));
            hp.barPass(reduced, s, l, marker, strips[2], strips[3], false);
        }
    }
    changed(QRect(0, 0, m_w, m_h));
}

void HistoryGraph::UpdateHistoryGraph() {
    if (RestartCountSeen < m_history.HistoryRestartCount()) {
        RestartCountSeen = m_history.HistoryRestartCount();
        DrawnValueCount = 0;
        Drawn125msCount = 0;
        GraphRestartPending = true;
    }
    while (DrawnValueCount < m_history.MeasurementValueHistory().Count()) {
        ++DrawnValueCount;
        DrawMeasurementValueSLM(DrawnValueCount);
    }
    while (Drawn125msCount < m_history.MeasurementValue125msHistory().Count()) {
        ++Drawn125msCount;
        DrawMeasurementValueSLM_125ms(Drawn125msCount);
    }
}

void HistoryGraph::RedrawHistoryGraph() {
    RestartCountSeen = 0;
    DrawnValueCount = 0;
    Drawn125msCount = 0;
    GraphRestartPending = true;
    DrawMeasurementValueSLM(0);
}

void HistoryGraph::DrawMeasurementValueSLM(qint32 n) {
    const auto &h = m_history.MeasurementValueHistory();
    const MeasurementValueRecord &cur = h[n];
    const qint32 prevTime = n >= 1 ? h[n - 1].Time : cur.Time;
    const qint32 r = n >= 1 ? n - 1 : 0;
    if (GraphRestartPending) {
        GraphRestartPending = false;
        CalculateGraphStartTime(cur.Time);
        LastDrawnIndex.fill(r);
        ScaleTimeAxisSLM();
        DrawMeasurementGraphSLM();
        return;
    }
    if (qint64(cur.Time) >= qint64(Scale.GraphStartTime) + Scale.GraphSpan - Scale.GraphLookAhead &&
        CalculateGraphStartTime(cur.Time)) {
        ScaleTimeAxisSLM();
        DrawMeasurementGraphSLM();
        return;
    }
    if (!usable())
        return;
    const double pixel = pixelTime();
    QPainter painter(&m_original);
    // The columns drawn into; the lines' caps may reach one pixel beyond their ends.
    int left = std::numeric_limits<int>::max(), right = std::numeric_limits<int>::min();
    const auto touch = [&](int x1, int x2) {
        left = std::min({left, x1 - 1, x2 - 1});
        right = std::max({right, x1 + 1, x2 + 1});
    };
    for (int i = 0; i < 4; ++i) {
        const MeasurementValueRecord &p = h[LastDrawnIndex[size_t(i)]];
        const int v = Traces[size_t(i)].ValueIndex;
        if (v <= 0 || v > 30 || graphFastValue(v) || graphCountValue(v) || !graphHasPoint(cur, v))
            continue;
        LastDrawnIndex[size_t(i)] = n;
        const int y = Row(graphLevel(cur, v)), yp = Row(graphLevel(p, v));
        const int x = Column(cur.Time), xp = Column(p.Time);
        touch(xp, x);
        painter.setPen(graphPen(graphTraceColor(TraceColors[size_t(i)])));
        if (!graphHasPoint(p, v) || qint64(cur.Time) - prevTime > 100) {
            painter.drawLine(xp, y, x, y);
        } else if (qint64(cur.Time) - p.Time > pixel) {
            painter.drawLine(xp, yp, xp, y);
            painter.drawLine(xp, y, x, y);
        } else {
            painter.drawLine(xp, yp, x, y);
        }
    }
    // The strips of the new record reach back to the store's previous record.
    const auto strips = StripLevels();
    const struct {
        bool Set;
        double Y1, Y2;
        QColor Colour;
    } bars[] = {{(cur.OverflowCode & 1) != 0, strips[0], strips[1], QColor(0xFF, 0, 0)},
                {cur.MarkerFlag != 0, strips[2], strips[3], QColor(0x80, 0x80, 0xFF)}};
    for (const auto &bar : bars) {
        if (!bar.Set)
            continue;
        painter.setPen(graphPen(bar.Colour));
        if (qint64(cur.Time) - prevTime > 100) {
            touch(Column(cur.Time), Column(cur.Time));
            painter.drawPoint(Column(cur.Time), Row(bar.Y1));
        } else {
            const int x0 = Column(prevTime), x1 = Column(cur.Time), r1 = Row(bar.Y1), r2 = Row(bar.Y2);
            touch(x0, x1);
            painter.fillRect(
                QRect(QPoint(std::min(x0, x1), std::min(r1, r2)), QPoint(std::max(x0, x1), std::max(r1, r2))),
                bar.Colour);
        }
    }
    if (left <= right)
        changed(QRect(left, 0, right - left + 1, m_h));
}

void HistoryGraph::DrawMeasurementValueSLM_125ms(qint32 n) {
    if (!usable())
        return;
    const auto &h = m_history.MeasurementValue125msHistory();
    const MeasurementValue125msRecord &cur = h[n];
    const MeasurementValue125msRecord &p = h[n - 1];
    const int join = Scale.Entry().JoinMode;
    // Steps, points and flat lines are written straight into the image (the pixels the painter gives a line
    // along a row or a column); a painter is made only for a sloped line.
    std::optional<QPainter> painter;
    const auto axisLine = [this](QRgb rgb, int x1, int y1, int x2, int y2) {
        const int left = std::max(std::min(x1, x2), 0), right = std::min(std::max(x1, x2), m_w - 1);
        const int top = std::max(std::min(y1, y2), 0), bottom = std::min(std::max(y1, y2), m_h - 1);
        if (left > right || top > bottom)
            return;
        const qsizetype stride = m_original.bytesPerLine();
        uchar *row = m_original.bits() + top * stride;
        for (int y = top; y <= bottom; ++y, row += stride)
            std::fill(reinterpret_cast<QRgb *>(row) + left, reinterpret_cast<QRgb *>(row) + right + 1, rgb);
    };
    bool drew = false;
    int left = std::numeric_limits<int>::max(), right = std::numeric_limits<int>::min();
    for (int i = 0; i < 4; ++i) {
        const int v = Traces[size_t(i)].ValueIndex;
        if (!graphFastValue(v))
            continue;
        // Without a value on either side the segment is drawn all the same, in the background's black.
        const QColor c =
            graphHasPoint(cur, v) && graphHasPoint(p, v) ? graphTraceColor(TraceColors[size_t(i)]) : QColor(Qt::black);
        const int y = Row(graphLevel(cur, v)), yp = Row(graphLevel(p, v));
        const int x = Column(cur.Time), xp = Column(p.Time);
        // The lines' caps may reach one pixel beyond their ends.
        left = std::min({left, x - 1, xp - 1});
        right = std::max({right, x + 1, xp + 1});
        const QRgb rgb = c.rgb();
        if (qint64(cur.Time) - p.Time > 1000) {
            axisLine(rgb, x, y, x, y);
        } else if (join == 0 || xp == x || yp == y) {
            axisLine(rgb, xp, yp, xp, y);
            axisLine(rgb, xp, y, x, y);
        } else {
            if (!painter)
                painter.emplace(&m_original);
            painter->setPen(graphPen(c));
            painter->drawLine(xp, yp, x, y);
        }
        drew = true;
    }
    if (drew)
        changed(QRect(left, 0, right - left + 1, m_h));
}

void HistoryGraph::changed(const QRect &area) {
    m_changed = area;
    if (Changed)
        Changed();
}
