/*
 * Draws a bar spectrum of band levels into an image, with scales, a cursor and an energetic sum,
 * and keeps the selection lists for source and interval. ScaleYAxis and ScaleFrequencyAxis paint
 * the grid into m_clear; DrawMeasurement copies it, adds the sum line and the columns, and stores
 * the result in m_graph. New axis limits or a new size run these steps in that order, while
 * SetData leaves the grid alone. Band levels are in hundredths of a decibel; band b is at index b
 * + 43 in m_positions and b - m_bandMin in m_values.
 */
#include "displays/BandDisplayControl.h"

#include "displays/BandFrequencies.h"
#include "displays/DisplayTwips.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>

namespace {

constexpr QRgb SpectrumGridColor = 0xFF606060;

// The source colours keep red in the lowest byte, the reverse of QRgb: 0x00FBB995 is red 0x95,
// green 0xB9 and blue 0xFB.
QColor spectrumColor(qint32 c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The default rounding: halves to the even neighbour.
int spectrumRound(double v) {
    return int(std::nearbyint(v));
}

} // namespace

// Looked up by position in the source list, not by ID. Lookups clamp the position to 0 to 4, so
// the fifth and later sources share the last entry.
const std::array<BandDisplayControl::SourceColor, 5> BandDisplayControl::SourceColors = {{
    {0x00FBB995, 0x00C36C51},
    {0x002EE866, 0x001E9945},
    {0x007FEBFF, 0x004CAEBF},
    {0x00BBBBBB, 0x006D6D6D},
    {0x00000000, 0x00000000},
}};

BandDisplayControl::BandDisplayControl(Build build, QLocale locale)
    : m_build(build), m_locale(std::move(locale)), m_axisMin(build == ThirdOctave ? -18 : -6),
      m_axisMax(build == ThirdOctave ? 13 : 4) {
    LabelFont.setPointSize(8);
    // Both lists start with a placeholder whose ID is -1. Clear a list before filling it, or the
    // new entries are added after the placeholder.
    for (Selector *s : {&m_source, &m_interval}) {
        s->Lines = {QStringLiteral("---")};
        s->Selection = 0;
        s->Entries = {{-1, QStringLiteral("---"), 0}};
        s->Index = 0;
        s->Caption = QStringLiteral("---");
    }
    m_sourceColor = SourceColors[0].LineColor;
}

// Properties.

void BandDisplayControl::SetYAxis_Min(int dB) {
    if (dB < -50 || dB > 190)
        return;
    // Limits come in whole decibels and are kept in hundredths, so 30 becomes 3000.
    m_yMin = dB * 100;
    rescale(false);
}

void BandDisplayControl::SetYAxis_Max(int dB) {
    if (dB < -40 || dB > 200)
        return;
    m_yMax = dB * 100;
    rescale(true);
}

void BandDisplayControl::SetOctaveAxisMin(int band) {
    if (band < AxisLimitMin() || band > AxisLimitMax() || band == m_axisMin)
        return;
    m_axisMin = band;
    rescale(true);
}

void BandDisplayControl::SetOctaveAxisMax(int band) {
    if (band < AxisLimitMin() || band > AxisLimitMax() || band == m_axisMax)
        return;
    m_axisMax = band;
    rescale(false);
}

// Values are indexed from m_bandMin, so after a change the old levels would belong to other bands;
// they are dropped instead. The picture follows at the next drawing.
void BandDisplayControl::SetOctaveBandMin(int band) {
    if (band < -43 || band > 20 || band == m_bandMin)
        return;
    m_bandMin = band;
    resetBandValues();
}

void BandDisplayControl::SetOctaveBandMax(int band) {
    if (band < -43 || band > 20 || band == m_bandMax)
        return;
    m_bandMax = band;
    resetBandValues();
}

void BandDisplayControl::ClearData() {
    resetBandValues();
    // -99 marks a sum that is not known; ShowSumLevel does nothing at or below it.
    m_sum = -99;
    SumVisible = false;
    SumText = NoSumText();
    SourcePickHold = 0;
    DrawMeasurement();
}

// Fills the range with -1999, which is -19.99 dB. Limits of -18 and 13 give 32 values; crossed
// limits give none, and SetData then accepts no data.
void BandDisplayControl::resetBandValues() {
    m_values.assign(size_t(std::max(0, m_bandMax - m_bandMin + 1)), qint16(-1999));
}

// The order matters: ScaleYAxis blanks the background, ScaleFrequencyAxis draws on it and sets the
// band positions, and the cursor is placed from those positions.
void BandDisplayControl::rescale(bool cursor) {
    ScaleYAxis(m_yMin, m_yMax);
    ScaleFrequencyAxis();
    DrawMeasurement();
    if (cursor)
        SetBandCursor(m_cursorBand);
}

int BandDisplayControl::DataSource() const {
    const int i = m_source.Index;
    return i >= 0 && i < m_source.Entries.size() ? m_source.Entries[i].ID : -1;
}

int BandDisplayControl::MonitorInterval() const {
    const int i = m_interval.Index;
    return i >= 0 && i < m_interval.Entries.size() ? m_interval.Entries[i].ID : -1;
}

// Selects by ID without calling SourceSelect or redrawing, unlike a choice made through
// ChooseSource, which does call it. An unknown ID changes nothing.
void BandDisplayControl::SetDataSource(int id) {
    if (DataSource() == id)
        return;
    for (const ListEntry &e : m_source.Entries)
        if (e.ID == id) {
            m_source.Index = e.ListIndex;
            m_source.Caption = m_source.Lines.value(e.ListIndex);
            m_sourceColor = SourceColors[size_t(qBound(0, m_source.Index, 4))].LineColor;
        }
}

void BandDisplayControl::SetMonitorInterval(int id) {
    if (MonitorInterval() == id)
        return;
    for (const ListEntry &e : m_interval.Entries)
        if (e.ID == id) {
            m_interval.Index = e.ListIndex;
            m_interval.Caption = m_interval.Lines.value(e.ListIndex);
        }
}

int BandDisplayControl::SetData(int dataSource, std::span<const qint16> values) {
    // The data must hold exactly one value per band of the current range; otherwise it is ignored
    // and the old levels stay.
    if (values.size() != m_values.size() || values.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        m_values[i] = values[i];
        // Dividing hundredths by 1000 gives the exponent for power: two bands at 6000 (60 dB) add
        // up to 2,000,000, which is 63.0 dB.
        sum += std::pow(10.0, values[i] / 1000.0);
    }
    m_sum = 10.0 * std::log(sum) / std::log(10.0);
    ShowSumLevel();
    // After a choice in the list, two data sets are let through without switching the source, so
    // data still arriving with the old source does not undo the choice.
    if (SourcePickHold != 0) {
        --SourcePickHold;
    } else if (dataSource != DataSource()) {
        // The display follows the weighting of the data.
        for (const ListEntry &e : m_source.Entries)
            if (e.ID == dataSource) {
                m_source.Index = e.ListIndex;
                m_source.Caption = m_source.Lines.value(e.ListIndex);
                m_sourceColor = SourceColors[size_t(qBound(0, m_source.Index, 4))].LineColor;
                if (SourceSelect)
                    SourceSelect();
            }
    }
    DrawMeasurement();
    return int(values.size()) - 1;
}

// Selection -1 marks the list as empty. The blank entry is removed by the first AddSource call.
// Index is left as it was.
void BandDisplayControl::ClearSourceList() {
    m_source.Lines.clear();
    m_source.Selection = -1;
    m_source.Entries = {{0, QString(), 0}};
}

void BandDisplayControl::ClearIntervalList() {
    m_interval.Lines.clear();
    m_interval.Selection = -1;
    m_interval.Entries = {{0, QString(), 0}};
}

int BandDisplayControl::AddSource(int id, const QString &text) {
    Selector &s = m_source;
    if (s.Selection == -1)
        s.Entries.clear();
    // The size is taken before the entry is added, so the first entry gets list index 0, matching
    // its place in Lines.
    s.Entries.push_back({qint16(id), text, int(s.Entries.size())});
    s.Lines << text;
    if (s.Selection == -1) {
        s.Selection = 0;
        s.Caption = s.Entries[0].Text;
        m_sourceColor = SourceColors[size_t(qBound(0, s.Index, 4))].LineColor;
    }
    return id;
}

int BandDisplayControl::AddInterval(int id, const QString &text) {
    Selector &s = m_interval;
    if (s.Selection == -1)
        s.Entries.clear();
    s.Entries.push_back({qint16(id), text, int(s.Entries.size())});
    s.Lines << text;
    if (s.Selection == -1) {
        s.Selection = 0;
        s.Caption = s.Entries[0].Text;
    }
    return id;
}

// Gives the line to highlight when the list opens: the one at Index if its text is still the
// caption, otherwise the first. An empty list gives -1.
int BandDisplayControl::lineToOpen(const Selector &s) const {
    if (s.Selection == -1)
        return -1;
    return s.Index >= 0 && s.Index < s.Lines.size() && s.Caption == s.Lines[s.Index] ? s.Index : 0;
}

void BandDisplayControl::ChooseSource(int line) {
    if (line < 0 || line >= m_source.Lines.size())
        return;
    m_source.Selection = line;
    m_source.Index = line;
    m_source.Caption = m_source.Lines[line];
    m_sourceColor = SourceColors[size_t(qBound(0, line, 4))].LineColor;
    if (SourceSelect)
        SourceSelect();
    // Set after the callback, so the hold survives even if the callback runs ClearData, which sets
    // it to 0.
    SourcePickHold = 2;
}

void BandDisplayControl::ChooseInterval(int line) {
    if (line < 0 || line >= m_interval.Lines.size())
        return;
    m_interval.Selection = line;
    m_interval.Index = line;
    m_interval.Caption = m_interval.Lines[line];
    if (IntervalSelect)
        IntervalSelect();
}

// Drawing.

int BandDisplayControl::CursorWidthFor(int graphWidthTwips) {
    return graphWidthTwips < 4000 ? 1 : graphWidthTwips < 7000 ? 2 : 3;
}

// Doubles from 5 dB until a step has room for 1.25 text heights and the range needs no more than
// 15 steps. A range of 10000 with a text height of 600 gives 1000: 500 is below 750, and 1000
// passes both tests. The bound of 1 << 29 ends the loops before step can overflow.
qint32 BandDisplayControl::LevelStep(double textHeight, qint32 minimum, qint32 maximum) {
    qint32 step = 500;
    while (1.25 * std::abs(textHeight) > step && step < (1 << 29))
        step *= 2;
    while (double(maximum - minimum) / 15.0 > step && step < (1 << 29))
        step *= 2;
    return step;
}

// One width more than the number of bands leaves half a band free at both edges. For bands -18 to
// 13 on 660 pixels, n is 33 and a band is 20 pixels wide, with centres from 20 to 640.
double BandDisplayControl::bandWidth() const {
    const int n = m_axisMax - m_axisMin + 2;
    return n > 0 ? double(m_w) / n : 0.0;
}

float BandDisplayControl::frequency(int band) const {
    return m_build == ThirdOctave ? ThirdOctaveFrequency(band) : OctaveFrequency(band);
}

double BandDisplayControl::BandPosition(int band) const {
    return band >= -43 && band <= 20 ? m_positions[size_t(band + 43)] : 0.0;
}

// With a height of 400 and limits 2000 and 12000, e is 0.04 and f is 80, so 7000 lands on row 200.
// The maximum is row 0 and the minimum row 400, just below the image. The limits must differ,
// since their difference is the divisor.
qint32 BandDisplayControl::pixelRow(double v) const {
    // y(v) = H - (v e - f), e pixels per hundredth, f the minimum's rounded pixel.
    const double e = double(m_h) / (m_yMax - m_yMin);
    const double f = spectrumRound(m_yMin * e);
    return spectrumRound(m_h - (v * e - f));
}

void BandDisplayControl::Resize(int width, int height) {
    m_w = std::max(0, width);
    m_h = std::max(0, height);
    // A new QImage has undefined pixels. ScaleYAxis blanks it, so scaling has to come before
    // drawing.
    m_clear = QImage(m_w, m_h, QImage::Format_RGB32);
    m_graph = m_clear;
    m_graph.fill(Qt::black);
    ScaleYAxis(m_yMin, m_yMax);
    ScaleFrequencyAxis();
    DrawMeasurement();
    SetBandCursor(m_cursorBand);
    ShowSumLevel();
}

// Starts the background afresh, which also wipes the frequency lines, so ScaleFrequencyAxis has to
// follow.
void BandDisplayControl::ScaleYAxis(qint32 minimum, qint32 maximum) {
    LevelLabels.clear();
    if (!scaled())
        return;
    m_clear.fill(Qt::black);
    QPainter p(&m_clear);
    // Equal or crossed limits leave no scale: no grid and no labels, and nothing divides by zero.
    if (maximum > minimum) {
        // Converts the font height from pixels to level units: 15 pixels on a height of 300 with a
        // range of 10000 are 500.
        const double textHeight = QFontMetrics(LabelFont).height() * double(maximum - minimum) / m_h;
        const qint32 step = LevelStep(textHeight, minimum, maximum);
        QPen dotted{QColor::fromRgb(SpectrumGridColor)};
        dotted.setStyle(Qt::DotLine);
        p.setPen(dotted);
        // The division rounds towards zero, so the first multiple can lie below the minimum and is
        // skipped: 2500 with step 1000 starts at 2000 and first draws 3000. No line is drawn at
        // the maximum itself.
        for (qint64 k = minimum / step;; ++k) {
            const qint64 m = k * step;
            if (m >= maximum)
                break;
            if (m < minimum)
                continue;
            const int y = pixelRow(double(m));
            p.drawLine(0, y, m_w - 1, y);
            LevelLabels.push_back({QString::number(m / 100) + u' ', y});
        }
        // Labels are stored from the bottom up, so the second from the top gives way to the unit.
        // At least two numbers remain beside it.
        if (LevelLabels.size() >= 3)
            LevelLabels[LevelLabels.size() - 2].Text = QStringLiteral("dB ");
    }
    p.setPen(QPen(QColor::fromRgb(SpectrumGridColor), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(0, 0, m_w, m_h).adjusted(1, 1, -1, -1));
}

void BandDisplayControl::ScaleFrequencyAxis() {
    BandLabels.clear();
    m_positions.fill(0.0);
    if (!scaled())
        return;
    const double g = bandWidth();
    if (g > 0) {
        QPainter p(&m_clear);
        QPen dotted{QColor::fromRgb(SpectrumGridColor)};
        dotted.setStyle(Qt::DotLine);
        p.setPen(dotted);
        const QFontMetrics fm(LabelFont);
        const int spacing = DisplayPixels(50);
        struct Placed {
            int Left, Width;
        };
        // Records the centre and draws the grid line even for a band whose label is later skipped,
        // because the cursor and PressGraph need its position.
        const auto place = [&](int b, const QString &text) {
            const double centre = (b - m_axisMin + 1) * g;
            m_positions[size_t(b + 43)] = centre;
            const int x = int(centre);
            p.drawLine(x, 0, x, m_h - 1);
            const int w = fm.horizontalAdvance(text);
            return Placed{int(centre - w / 2.0), w};
        };
        // Upward from band 0, which is always labelled; a label too close to the last one shown is skipped.
        Placed last{0, 0};
        bool first = true;
        // When the axis starts above band 0, the lower bands still take part in the spacing but
        // get no label.
        for (int b = 0; b <= m_axisMax; ++b) {
            const QString text = BandLabelUpward(frequency(b), m_locale);
            const Placed l = place(b, text);
            if (first || last.Left + last.Width + spacing < l.Left) {
                last = l;
                first = false;
                if (b >= m_axisMin)
                    BandLabels.push_back({text, l.Left + l.Width / 2});
            }
        }
        // Downward from band -1, against the label of band 0.
        Placed right{0, 0};
        first = true;
        for (int b = -1; b >= m_axisMin; --b) {
            const QString text = BandLabelDownward(frequency(b), m_locale);
            const Placed l = place(b, text);
            if (first) {
                // The left edge of band 0's label is worked out again, because last has moved on
                // to a higher band by now, or was not set at all if the axis ends below 0. Only
                // this edge is compared, so the width can be 0.
                const Placed zero = Placed{
                    int((1 - m_axisMin) * g - fm.horizontalAdvance(BandLabelUpward(frequency(0), m_locale)) / 2.0), 0};
                right = zero;
                first = false;
            }
            if (l.Left + l.Width + spacing < right.Left) {
                right = l;
                if (b <= m_axisMax)
                    BandLabels.push_back({text, l.Left + l.Width / 2});
            }
        }
    }
    // Shows the bare grid for the moment; rescale and Resize both call DrawMeasurement next.
    m_graph = m_clear;
    if (Changed)
        Changed();
}

void BandDisplayControl::DrawMeasurement() {
    if (!scaled())
        return;
    // Drawing on a copy removes the old columns without having to rebuild the grid.
    QImage composed = m_clear;
    const double g = bandWidth();
    if (levelsUsable() && g > 0) {
        QPainter p(&composed);
        const int c = spectrumRound((m_axisMin - 1) * g);
        const int gap = int(std::floor(g / 10)) + 2;
        const int l = gap / 2;
        // The energetic sum, kept two pixels above the bottom.
        int y = pixelRow(m_sum * 100);
        if (y > m_h - 2)
            y = m_h - 2;
        p.setPen(QColor(0xC0, 0xC0, 0x00));
        p.drawLine(1, y, m_w - 1, y);
        if (m_h * DisplayTwipsPerPixel > 1500)
            p.drawLine(1, y + 1, m_w - 1, y + 1);
        if (m_h * DisplayTwipsPerPixel > 4000)
            p.drawLine(1, y - 1, m_w - 1, y - 1);
        // A column per band inside both the value range and the shown range.
        const SourceColor colours = SourceColors[size_t(qBound(0, m_source.Index, 4))];
        // k and m are the left and right edges of a column. With a band width of 20 and an axis
        // from -18, c is -380 and gap is 4, so band -18 runs from 12 to 28, around its centre at
        // 20.
        int k = spectrumRound(g * (m_bandMin - 0.5) + l - c);
        for (int b = m_bandMin; b <= m_bandMax; ++b) {
            const int m = spectrumRound(g * (b + 0.5) - (gap - l) - c);
            if (b >= m_axisMin && b <= m_axisMax) {
                // Levels under the axis minimum are raised to it, so their columns shrink to the
                // bottom edge instead of reaching below it.
                qint32 v = m_values[size_t(b - m_bandMin)];
                v = std::max<qint32>(v, -1999);
                v = std::max(v, m_yMin);
                const int top = pixelRow(v);
                const QRect box(QPoint(std::min(k, m), std::min(top, m_h)), QPoint(std::max(k, m), std::max(top, m_h)));
                p.fillRect(box, spectrumColor(colours.FillColor));
                p.setPen(spectrumColor(colours.LineColor));
                p.setBrush(Qt::NoBrush);
                p.drawRect(QRect(box.left(), box.top(), box.width() - 1, box.height() - 1));
            }
            // Runs for hidden bands too, since the next column starts from here. Building on the
            // rounded edge keeps the gaps equally wide.
            k = m + gap;
        }
    }
    {
        // Columns and the sum line can cover the top and bottom edges, so these are drawn last.
        QPainter p(&composed);
        p.setPen(QColor::fromRgb(SpectrumGridColor));
        p.drawLine(0, 0, m_w - 1, 0);
        p.drawLine(0, m_h - 1, m_w - 1, m_h - 1);
    }
    m_graph = composed;
    ShowCursorValue();
    if (Changed)
        Changed();
}

// Has to be called again when the band positions change, because CursorX is a copy of the position
// at the time of the call.
void BandDisplayControl::SetBandCursor(int band) {
    m_cursorBand = band;
    CursorX = BandPosition(band);
    CursorWidth = CursorWidthFor(m_w * DisplayTwipsPerPixel);
    ShowCursorValue();
}

void BandDisplayControl::ShowCursorValue() {
    const int i = m_cursorBand - m_bandMin;
    // A cursor outside the value range (a hand-edited axis) has no value to show.
    const QString value = i >= 0 && i < int(m_values.size()) ? m_locale.toString(m_values[size_t(i)] / 100.0, 'f', 1)
                                                             : QStringLiteral("---");
    CursorText = QStringLiteral("  ") + value + QStringLiteral(" dB  ");
    const int width = QFontMetrics(LabelFont).horizontalAdvance(CursorText);
    // The text stands to the right of the cursor unless it would leave the graph: at 600 with a
    // width of 70 on 660 pixels it starts at 530.
    CursorTextLeft = CursorX + width > m_w ? int(CursorX) - width : int(CursorX);
    if (Changed)
        Changed();
}

void BandDisplayControl::ShowSumLevel() {
    if (m_sum <= -99)
        return;
    SumText = m_locale.toString(m_sum, 'f', 1) + QStringLiteral(" dB");
    SumVisible = true;
    if (scaled() && levelsUsable()) {
        const double e = double(m_h) / (m_yMax - m_yMin);
        const double h = QFontMetrics(LabelFont).height() / e;
        double s = std::max(m_sum * 100, double(m_yMin));
        // Places the label 1.2 text heights above the sum line, but at least 0.2 below the maximum
        // so that it stays in the graph. With a height of 400, limits 2000 and 12000 and 15-pixel
        // text, h is 375; a sum of 70 dB gives 7450 and so row 182, above the line at row 200.
        double top = s + 1.2 * h;
        top = std::min(top, m_yMax - 0.2 * h);
        SumTop = spectrumRound((m_yMax - top) * e);
    }
    if (Changed)
        Changed();
}

// Moves the cursor to the band whose centre is less than half a band width away. With centres at
// 20 and 40, a press at 47 picks the second, while one at 5, in the left margin, or exactly
// between the two picks none.
void BandDisplayControl::PressGraph(double x) {
    const double g = bandWidth();
    for (int b = m_axisMin; b <= m_axisMax; ++b)
        if (std::abs(BandPosition(b) - x) < g / 2)
            SetBandCursor(b);
}
