/*
 * Maps times in tenths of a second and levels in tenths of a dB to graph pixels, and draws both
 * grids with their labels. The level grid goes into m_clear; the time axis copies that image to
 * m_original and adds its own lines, and the traces come last. The order is therefore level axis,
 * start time, time axis, traces, and a step may be left out only if what it depends on is
 * unchanged.
 */
#include "displays/HistoryGraph.h"

#include "link/MeasurementHistory.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTime>
#include <algorithm>
#include <cmath>

namespace {

constexpr QRgb GraphGridColor = 0xFF606060;

QPen graphGridPen(Qt::PenStyle style, int width) {
    QPen pen{QColor::fromRgb(GraphGridColor)};
    pen.setStyle(style);
    pen.setWidth(width);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// The second remainder brings negative times into the day as well: -10 tenths reads 23:59:59, and
// 900000 tenths, 25 hours, reads 1:00:00.
QString graphTimeOfDay(qint64 tenths) {
    const qint64 seconds = ((tenths / 10) % 86400 + 86400) % 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

HistoryGraph::HistoryGraph(const MeasurementHistory &history) : m_history(history) {
    LabelFont.setPointSize(8);
    Scale.FillTimeScaleTable();
    Scale.UseEntry(3, true);
}

bool HistoryGraph::usable() const {
    return m_w > 0 && m_h > 0 && Scale.GraphSpan > 0 && Scale.GraphLevelMaximum > Scale.GraphLevelMinimum;
}

double HistoryGraph::pixelTime() const {
    return m_w > 0 ? double(Scale.GraphSpan) / m_w : 0.0;
}

// Floor, not truncation: a time just before the start falls in column -1 and not in 0. With a span
// of 36000 on 600 pixels, time 90 after the start gives 1.5, so column 1.
int HistoryGraph::Column(qint32 time) const {
    if (Scale.GraphSpan <= 0)
        return 0;
    // The product is a whole number below 2^53 and the quotient is rounded once, so its floor is exact.
    const double q = std::floor(double(qint64(time) - Scale.GraphStartTime) * m_w / Scale.GraphSpan);
    // The limits keep the conversion to int defined for times far outside the graph.
    return int(std::clamp(q, -double(1 << 24), double(1 << 24)));
}

int HistoryGraph::Row(double level) const {
    // The stored height starts at -1, which no real height equals, so the first call computes the
    // factor.
    if (Scale.GraphLevelMaximum != m_rowMax || Scale.GraphLevelMinimum != m_rowMin || m_h != m_rowHeight) {
        // Pixels per tenth of a dB, kept while the range and the height stay.
        m_rowMax = Scale.GraphLevelMaximum;
        m_rowMin = Scale.GraphLevelMinimum;
        m_rowHeight = m_h;
        const qint64 range = qint64(m_rowMax) - m_rowMin;
        m_rowFactor = range > 0 ? double(m_h) / double(range) : 0.0;
    }
    const double r = std::floor((m_rowMax - level) * m_rowFactor);
    return int(std::clamp(r, -double(1 << 24), double(1 << 24)));
}

// pixelLevel is negative, so adding it moves down the graph. For levels 400 to 900 on 250 pixels
// it is -2, which gives 896 and 890 for the overload strip and 406 and 412 for the marker strip.
std::array<double, 4> HistoryGraph::StripLevels() const {
    const double pixelLevel = m_h > 0 ? double(Scale.GraphLevelMinimum - Scale.GraphLevelMaximum) / m_h : 0.0;
    const auto even = [](double v) { return std::nearbyint(v); }; // the default rounding is halves to even
    const double top = Scale.GraphLevelMaximum;
    const double bottom = Scale.GraphLevelMinimum;
    const double o1 = even(top + 2 * pixelLevel);
    const double m1 = even(bottom - 3 * pixelLevel);
    return {o1, even(o1 + 3 * pixelLevel), m1, even(m1 - 3 * pixelLevel)};
}

void HistoryGraph::Resize(int width, int height) {
    m_w = std::max(0, width);
    m_h = std::max(0, height);
    // The new image's pixels are undefined until ScaleYAxisSLM fills them, so that call has to
    // come before the time axis copies the image.
    m_clear = QImage(m_w, m_h, QImage::Format_RGB32);
    m_original = m_clear;
    ScaleYAxisSLM(Scale.GraphLevelMinimum, Scale.GraphLevelMaximum);
    ScaleTimeAxisSLM();
    DrawMeasurementGraphSLM();
}

void HistoryGraph::SetUpAxes() {
    ScaleYAxisSLM(Scale.GraphLevelMinimum, Scale.GraphLevelMaximum);
    CalculateGraphStartTime(0);
    ScaleTimeAxisSLM();
}

// Puts the end of the span two look-aheads after the given time, but starts no earlier than the
// first record or 0, then rounds down to a whole time step. Time 60000 with look-ahead 600, span
// 36000 and step 6000 gives 25200, then 24000. Returns whether the start moved.
bool HistoryGraph::CalculateGraphStartTime(qint32 time) {
    const qint32 old = Scale.GraphStartTime;
    qint64 start = qint64(time) + 2 * qint64(Scale.GraphLookAhead) - Scale.GraphSpan;
    const auto &h = m_history.MeasurementValueHistory();
    if (h.Count() > 0 && start < h[0].Time)
        start = h[0].Time;
    if (start < 0)
        start = 0;
    if (Scale.GraphTimeStep > 0)
        start = start / Scale.GraphTimeStep * Scale.GraphTimeStep;
    Scale.GraphStartTime = qint32(std::min<qint64>(start, std::numeric_limits<qint32>::max()));
    return Scale.GraphStartTime != old;
}

// Relies on times that rise with the index. Halving steps lead near the place, then a scan upward
// finds the exact one. With times 0, 10 to 80, count 8 and time 35, the walk visits 4, 2 and 3,
// steps back three to 0 and scans up to 4.
qint32 HistoryGraph::FindSampleIndex(int buffer, qint32 time, qint32 count) const {
    const auto timeOf = [&](qint32 i) -> qint32 {
        switch (buffer) {
        case 1:
            return m_history.MeasurementValueHistory()[i].Time;
        case 2:
            return m_history.MeasurementValue125msHistory()[i].Time;
        default:
            return m_history.ReducedMeasurementValueHistory()[i].Time;
        }
    };
    qint32 index = 0, halvings = 0, step = count;
    while (step > 1) {
        ++halvings;
        step /= 2;
        if (timeOf(index) < time)
            index = std::min(index + step, count);
        else
            index = std::max(index - step, 0);
    }
    // The halved steps are rounded down, so the walk can end beyond the place sought; the scan
    // only goes up and has to start below it.
    index = std::max(index - halvings, 0);
    while (index <= count) {
        if (timeOf(index) > time)
            return index;
        ++index;
    }
    return count;
}

void HistoryGraph::ScaleYAxisSLM(qint32 minimum, qint32 maximum) {
    LevelLabels.clear();
    if (m_w <= 0 || m_h <= 0)
        return;
    m_clear.fill(Qt::black);
    if (minimum >= maximum)
        return; // no scale: no grid and no labels
    QPainter p(&m_clear);
    // The text height converted from pixels to tenths of a dB, the unit in which LevelGridStep
    // compares it with the range.
    const double textHeight = QFontMetrics(LabelFont).height() * double(maximum - minimum) / m_h;
    const qint32 step = LevelGridStep(textHeight, minimum, maximum);
    p.setPen(graphGridPen(Qt::DotLine, 1));
    // Division truncates toward zero, so for a positive minimum the first line may lie below the
    // range and is skipped further down.
    for (qint64 k = minimum / step;; ++k) {
        const qint64 g = k * step;
        if (g >= maximum)
            break;
        if (g < minimum)
            continue;
        // A line at the minimum itself gets row m_h, just outside the image: the frame stands in
        // for it, but its label is kept.
        const int y = int(std::floor((maximum - g) * double(m_h) / (maximum - minimum)));
        p.drawLine(0, y, m_w - 1, y);
        LevelLabels.push_back({QString::number(qRound64(g / 10.0)) + u' ', y});
    }
    // The second label from the top gives way to the unit, provided that at least two numbers
    // remain.
    if (LevelLabels.size() >= 3)
        LevelLabels[LevelLabels.size() - 2].Text = QStringLiteral("dB ");
    p.setPen(graphGridPen(Qt::SolidLine, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, m_w - 1, m_h - 1);
}

void HistoryGraph::ScaleTimeAxisSLM() {
    TimeLabels.clear();
    // Starting from the background wipes the old time grid and the traces with it; callers that
    // want traces draw them afterwards.
    m_original = m_clear;
    if (m_w > 0 && m_h > 0 && Scale.GraphSpan > 0) {
        const qint64 start = Scale.GraphStartTime, end = start + Scale.GraphSpan;
        const double width = QFontMetrics(LabelFont).horizontalAdvance(graphTimeOfDay(end) + QStringLiteral("  "));
        qint64 step = std::max<qint32>(Scale.GraphTimeStep, 1);
        // Doubles the step until a label with its two spaces fits between lines. A label 60 wide
        // on 600 pixels of span 36000 needs 3600, so a step of 1000 becomes 4000.
        while (width * Scale.GraphSpan / m_w > step && step < (qint64(1) << 40))
            step *= 2;
        QPainter p(&m_original);
        p.setPen(graphGridPen(Qt::DotLine, 1));
        for (qint64 b = start / step * step; b < end; b += step) {
            if (b <= start)
                continue;
            const int x = Column(qint32(b));
            p.drawLine(x, 0, x, m_h - 1);
            TimeLabels.push_back({graphTimeOfDay(b), x});
        }
    }
    changed(QRect(0, 0, m_w, m_h));
}

// The limits are applied before the conversion to tenths, so the products fit: 280000 minutes are
// 168000000 tenths. A minimum not below the maximum is accepted and leaves the graph without a
// level grid.
void HistoryGraph::UpdateHistoryGraphSetup(qint32 spanMinutes, qint32 levelMin, qint32 levelMax) {
    Scale.GraphLevelMaximum = qBound(-100, levelMax, 300) * 10;
    Scale.GraphLevelMinimum = qBound(-100, levelMin, 300) * 10;
    Scale.GraphSpan = qBound(1, spanMinutes, 280000) * 600;
    Scale.UseEntry(Scale.FindTimeScaleIndex(Scale.GraphSpan, 1), false);
    ScaleYAxisSLM(Scale.GraphLevelMinimum, Scale.GraphLevelMaximum);
    CalculateGraphStartTime(0);
    ScaleTimeAxisSLM();
    DrawMeasurementGraphSLM();
}

// The levels do not change, so the background with its grid is kept and only the time axis and the
// traces are redone.
qint32 HistoryGraph::Zoom(int mode) {
    Scale.UseEntry(Scale.FindTimeScaleIndex(Scale.GraphSpan, mode), true);
    CalculateGraphStartTime(m_history.MeasurementValueHistory()[DrawnValueCount].Time);
    ScaleTimeAxisSLM();
    DrawMeasurementGraphSLM();
    return Scale.Entry().SpanMinutes;
}
