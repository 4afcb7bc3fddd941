#include "displays/HistoryGraph.h"

#include "link/MeasurementHistory.h"

#include <QPainter>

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

bool graphHasPoint(const MeasurementValueRecord &r, int v) {
    return ((quint32(r.ValidMask) & quint32(r.PresentMask)) >> v) & 1u;
}

bool graphHasPoint(const MeasurementValue125msRecord &r, int v) {
    return (quint32(r.PresentMask) >> v) & 1u;
}

qint32 graphLevel(const MeasurementValueRecord &r, int v) {
    return r.Value(v);
}

qint32 graphLevel(const MeasurementValue125msRecord &r, int v) {
    return v == 2 ? r.LAF_t : v == 5 ? r.LAS_t : r.LCF_t;
}

// Lines in pixels with a current position. With columns on, points that fall into the column of the
// current position are gathered into one vertical minimum-maximum segment, drawn when the column is left:
// the same pixels as a line per record, at a fraction of the calls.
class GraphPen {
public:
    // With columns, image is the painter's device: the vertical spans are written into it directly.
    GraphPen(QPainter &p, bool columns, QImage *image = nullptr) : m_p(p), m_columns(columns), m_image(image) {
        m_rgb = p.pen().color().rgb();
    }
    ~GraphPen() { flush(); }

    void line(int x1, int y1, int x2, int y2) {
        if (!m_columns) {
            m_p.drawLine(x1, y1, x2, y2);
            m_x = x2, m_y = y2;
            return;
        }
        flush();
        if (x1 == x2) {
            open(x1, std::min(y1, y2), std::max(y1, y2));
        } else {
            m_p.drawLine(x1, y1, x2, y2);
            open(x2, y2, y2);
        }
        m_y = y2;
    }
    void lineTo(int x, int y) {
        if (!m_columns) {
            m_p.drawLine(m_x, m_y, x, y);
            m_x = x, m_y = y;
            return;
        }
        if (m_open && x == m_x) {
            m_min = std::min(m_min, y);
            m_max = std::max(m_max, y);
        } else {
            flush();
            m_p.drawLine(m_x, m_y, x, y);
            open(x, y, y);
        }
        m_y = y;
    }
    void moveTo(int x, int y) {
        flush();
        m_x = x, m_y = y;
    }
    void point(int x, int y) {
        if (!m_columns) {
            m_p.drawPoint(x, y);
            m_x = x, m_y = y;
            return;
        }
        flush();
        open(x, y, y);
        m_y = y;
    }
    void flush() {
        if (!m_open)
            return;
        m_open = false;
        if (m_image) {
            if (m_x < 0 || m_x >= m_image->width())
                return;
            const int top = std::max(m_min, 0), bottom = std::min(m_max, m_image->height() - 1);
            for (int y = top; y <= bottom; ++y)
                reinterpret_cast<QRgb *>(m_image->scanLine(y))[m_x] = m_rgb;
            return;
        }
        if (m_min == m_max)
            m_p.drawPoint(m_x, m_min);
        else
            m_p.drawLine(m_x, m_min, m_x, m_max);
    }

private:
    void open(int x, int lo, int hi) {
        m_open = true;
        m_x = x;
        m_min = lo;
        m_max = hi;
    }
    QPainter &m_p;
    bool m_columns;
    QImage *m_image;
    QRgb m_rgb = 0;
    bool m_open = false;
    int m_x = 0, m_y = 0, m_min = 0, m_max = 0;
};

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

    // The columns of records s to e, shared by the traces of one pass.
    template <typename Store>
    void columns(const Store &h, qint32 s, qint32 e) {
        cols.resize(size_t(std::max(0, e - s + 1)));
        for (qint32 k = s; k <= e; ++k)
            cols[size_t(k - s)] = g.Column(h[k].Time);
    }

    template <typename Store>
    PassEnd tracePass(const Store &h, qint32 s, qint32 e, int v, int trace, bool markDrawn) {
        GraphPen pen(p, g.ColumnPath, g.ColumnPath ? &g.m_original : nullptr);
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
                const int x = cols.size() == size_t(e - s + 1) ? cols[size_t(k - s)] : g.Column(rec.Time);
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

    void box(qint32 t0, qint32 t1, double y1, double y2) {
        const int x0 = g.Column(t0), x1 = g.Column(t1), r1 = g.Row(y1), r2 = g.Row(y2);
        p.fillRect(QRect(QPoint(std::min(x0, x1), std::min(r1, r2)), QPoint(std::max(x0, x1), std::max(r1, r2))),
                   p.pen().color());
    }

    // Rule A (fast store, decimation 1) or rule B (reduced store, closed with the newest second).
    template <typename Store, typename Flag>
    void barPass(const Store &h, qint32 s, qint32 e, Flag f, double y1, double y2, bool ruleA) {
        bool open = f(h[s]);
        qint32 start = open ? h[s].Time : 0;
        qint32 k = s;
        qint32 prevT = 0;
        for (;;) {
            prevT = h[k].Time;
            if (k >= e)
                break;
            ++k;
            bool draw = false;
            const bool fk = f(h[k]);
            if (fk) {
                if (!open) {
                    open = true;
                    start = h[k].Time;
                }
            } else if (open) {
                open = false;
                draw = true;
            }
            if (k == e && open) {
                draw = true;
                if (ruleA && fk)
                    prevT = h[k].Time;
            }
            const qint64 gap = qint64(h[k].Time) - prevT;
            if (gap > 100 && open) {
                open = false;
                draw = true;
            }
            if (draw && (!ruleA || gap < 100))
                box(start, prevT, y1, y2);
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
    std::vector<int> cols;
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
        const qint32 s = FindSampleIndex(1, Scale.GraphStartTime, DrawnValueCount);
        hp.columns(seconds, s, DrawnValueCount);
        for (int i = 0; i < 4; ++i) {
            const int v = Traces[size_t(i)].ValueIndex;
            if (v <= 0 || v > 30 || graphFastValue(v) || graphCountValue(v))
                continue;
            p.setPen(graphPen(graphTraceColor(TraceColors[size_t(i)])));
            hp.tracePass(seconds, s, DrawnValueCount, v, i, true);
        }
        const qint32 s2 = FindSampleIndex(2, Scale.GraphStartTime, Drawn125msCount);
        hp.columns(fast, s2, Drawn125msCount);
        for (int i = 0; i < 4; ++i) {
            const int v = Traces[size_t(i)].ValueIndex;
            if (!graphFastValue(v))
                continue;
            p.setPen(graphPen(graphTraceColor(TraceColors[size_t(i)])));
            hp.tracePass(fast, s2, Drawn125msCount, v, i, false);
        }
        const auto strips = StripLevels();
        p.setPen(graphPen(QColor(0xFF, 0, 0)));
        hp.barPass(fast, s2, Drawn125msCount, [](const auto &r) { return (r.OverflowCode & 1) != 0; }, strips[0],
                   strips[1], true);
        p.setPen(graphPen(QColor(0x80, 0x80, 0xFF)));
        hp.barPass(fast, s2, Drawn125msCount, [](const auto &r) { return (r.MarkerFlag & 1) != 0; }, strips[2],
                   strips[3], true);
    }
    m_graph = m_original;
    if (Changed)
        Changed();
}

void HistoryGraph::drawDecimation4() {
    if (DrawnValueCount > 0 && usable()) {
        QPainter p(&m_original);
        HistoryGraphPainter hp(*this, p);
        const auto &reduced = m_history.ReducedMeasurementValueHistory();
        const MeasurementValueRecord &newest = m_history.MeasurementValueHistory()[DrawnValueCount];
        const qint32 l = DrawnValueCount / 4;
        const qint32 s = FindSampleIndex(3, Scale.GraphStartTime, l);
        hp.columns(reduced, s, l);
        for (int i = 0; i < 4; ++i) {
            const int v = Traces[size_t(i)].ValueIndex;
            if (v <= 0 || v > 30 || graphCountValue(v))
                continue;
            p.setPen(graphPen(graphTraceColor(TraceColors[size_t(i)])));
            const HistoryGraphPainter::PassEnd end = hp.tracePass(reduced, s, l, v, i, false);
            if (!graphHasPoint(newest, v))
                continue;
            // Every trace reaches the newest second.
            const int y = Row(graphLevel(newest, v));
            GraphPen pen(p, false);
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
        p.setPen(graphPen(QColor(0xFF, 0, 0)));
        hp.barPass(reduced, s, l, [](const auto &r) { return (r.OverflowCode & 1) != 0; }, strips[0], strips[1],
                   false);
        p.setPen(graphPen(QColor(0x80, 0x80, 0xFF)));
        hp.barPass(reduced, s, l, [](const auto &r) { return (r.MarkerFlag & 1) != 0; }, strips[2], strips[3], false);
    }
    m_graph = m_original;
    if (Changed)
        Changed();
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
    QPainter po(&m_original), pg(&m_graph);
    for (int i = 0; i < 4; ++i) {
        const MeasurementValueRecord &p = h[LastDrawnIndex[size_t(i)]];
        const int v = Traces[size_t(i)].ValueIndex;
        if (v <= 0 || v > 30 || graphFastValue(v) || graphCountValue(v) || !graphHasPoint(cur, v))
            continue;
        LastDrawnIndex[size_t(i)] = n;
        const int y = Row(graphLevel(cur, v)), yp = Row(graphLevel(p, v));
        const int x = Column(cur.Time), xp = Column(p.Time);
        for (QPainter *painter : {&po, &pg}) {
            painter->setPen(graphPen(graphTraceColor(TraceColors[size_t(i)])));
            if (!graphHasPoint(p, v) || qint64(cur.Time) - prevTime > 100) {
                painter->drawLine(xp, y, x, y);
            } else if (qint64(cur.Time) - p.Time > pixel) {
                painter->drawLine(xp, yp, xp, y);
                painter->drawLine(xp, y, x, y);
            } else {
                painter->drawLine(xp, yp, x, y);
            }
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
        for (QPainter *painter : {&po, &pg}) {
            painter->setPen(graphPen(bar.Colour));
            if (qint64(cur.Time) - prevTime > 100) {
                painter->drawPoint(Column(cur.Time), Row(bar.Y1));
            } else {
                const int x0 = Column(prevTime), x1 = Column(cur.Time), r1 = Row(bar.Y1), r2 = Row(bar.Y2);
                painter->fillRect(QRect(QPoint(std::min(x0, x1), std::min(r1, r2)),
                                        QPoint(std::max(x0, x1), std::max(r1, r2))),
                                  bar.Colour);
            }
        }
    }
    if (Changed)
        Changed();
}

void HistoryGraph::DrawMeasurementValueSLM_125ms(qint32 n) {
    if (!usable())
        return;
    const auto &h = m_history.MeasurementValue125msHistory();
    const MeasurementValue125msRecord &cur = h[n];
    const MeasurementValue125msRecord &p = h[n - 1];
    const int join = Scale.Entry().JoinMode;
    QPainter po(&m_original), pg(&m_graph);
    bool drew = false;
    for (int i = 0; i < 4; ++i) {
        const int v = Traces[size_t(i)].ValueIndex;
        if (!graphFastValue(v))
            continue;
        // Without a value on either side the segment is drawn all the same, in the background's black.
        const QColor c = graphHasPoint(cur, v) && graphHasPoint(p, v) ? graphTraceColor(TraceColors[size_t(i)])
                                                                       : QColor(Qt::black);
        const int y = Row(graphLevel(cur, v)), yp = Row(graphLevel(p, v));
        const int x = Column(cur.Time), xp = Column(p.Time);
        for (QPainter *painter : {&po, &pg}) {
            painter->setPen(graphPen(c));
            if (qint64(cur.Time) - p.Time > 1000) {
                painter->drawPoint(x, y);
            } else if (join == 0) {
                painter->drawLine(xp, yp, xp, y);
                painter->drawLine(xp, y, x, y);
            } else {
                painter->drawLine(xp, yp, x, y);
            }
        }
        drew = true;
    }
    if (drew && Changed)
        Changed();
}
