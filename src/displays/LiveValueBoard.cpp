/*
 * Shows the live values as rows of name, value and unit labels, with three raw values below them.
 * LayoutRows turns a row order and a mask into a list of places in twips, and place() turns that
 * list into pixel geometry and fonts for the current height. A resize runs only place(), which
 * starts from the unscaled twips each time, so repeated resizing adds up no rounding. Clicks on
 * the value labels reach OnValueClick through the event filter.
 */
#include "displays/LiveValueBoard.h"

#include "displays/DisplayTwips.h"
#include "platform/TextFit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <algorithm>

namespace {

// Columns in twips: the names end where the values begin (120 + 1400 = 1520), and the units start
// 80 twips after the values end at 2480.
constexpr int NameLeft = 120, NameWidth = 1400;
constexpr int ValueLeft = 1520, ValueWidth = 960;
constexpr int UnitLeft = 2560, UnitWidth = 520;
constexpr int RowPitch = 360;
constexpr int LabelHeight = 255, ValueHeight = 300;
constexpr int TimeRowTop = 350; // the time row's design place
constexpr int FirstRowTop = 710;
constexpr int SmallestFontPixels = 7;

// A negative index gives the bare object name, any other adds it as a suffix, as in
// "DisplayValue_3".
QLabel *boardLabel(QWidget *parent, const QString &text, const char *name, int index, Qt::Alignment align) {
    auto *l = new QLabel(text, parent);
    l->setObjectName(index >= 0 ? QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(index)
                                : QString::fromLatin1(name));
    l->setAlignment(align | Qt::AlignVCenter);
    return l;
}

} // namespace

// The top bit selects the palette's button text colour; otherwise the lowest byte is red, so
// 0x0000FF gives pure red and 0xFF0000 pure blue.
QColor LiveColor(qint32 c) {
    if (c & 0x80000000)
        return QPalette().color(QPalette::ButtonText);
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

LiveValueBoard::LiveValueBoard(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PanelLiveValues"));
    const auto &rows = LiveValueRows();
    for (int i = 0; i < LiveValueRowCount; ++i) {
        const LiveValueRow &r = rows[size_t(i)];
        lblDisplayValue[size_t(i)] =
            boardLabel(this, QString::fromLatin1(r.Caption), "lblDisplayValue", i, Qt::AlignLeft);
        DisplayValue[size_t(i)] = boardLabel(this, i == 0 ? QStringLiteral("---") : QStringLiteral(" ---"),
                                             "DisplayValue", i, Qt::AlignRight);
        // Without this the label would not paint its palette's Window colour, and
        // SetValueBackColor would have no visible effect.
        DisplayValue[size_t(i)]->setAutoFillBackground(true);
        DisplayValue[size_t(i)]->installEventFilter(this);
        lblDisplayUnit[size_t(i)] = boardLabel(this,
                                               i == 0       ? QString()
                                               : r.Duration ? QStringLiteral("mm:ss")
                                                            : QStringLiteral("dB"),
                                               "lblDisplayUnit", i, Qt::AlignLeft);
        m_fore[size_t(i)] = ButtonTextColor;
    }
    const char *rawNames[] = {"RawValueLA", "RawValueLC", "RawValueLCpeak"};
    const char *rawCaptionNames[] = {"lbl_LAraw", "lbl_LCraw", "lbl_LCpeakraw"};
    const char *rawCaptions[] = {"LA (Raw) :", "LC (Raw) :", "LCpeak (Raw) :"};
    for (int i = 0; i < 3; ++i) {
        RawCaption[size_t(i)] =
            boardLabel(this, QString::fromLatin1(rawCaptions[i]), rawCaptionNames[i], -1, Qt::AlignLeft);
        RawValue[size_t(i)] = boardLabel(this, QStringLiteral("---"), rawNames[i], -1, Qt::AlignRight);
        RawUnit[size_t(i)] = boardLabel(this, QStringLiteral("dB"), "lbl_dB_raw", i, Qt::AlignLeft);
    }
    LayoutAllRows();
}

void LiveValueBoard::LayoutAllRows() {
    std::vector<int> order;
    for (int i = 1; i < LiveValueRowCount; ++i)
        order.push_back(i);
    // Mask -1 has each bit set, so no row is hidden.
    LayoutRows(order, -1);
}

// The order has to name each row whose mask bit is set: a row left out of it would be visible but
// get no place, and keep its former geometry. Entries without a mask bit or out of range are
// skipped and leave no gap.
void LiveValueBoard::LayoutRows(std::span<const int> rowOrder, qint32 mask) {
    m_places.clear();
    auto addRow = [this](int row, int top) {
        m_places.push_back({lblDisplayValue[size_t(row)], NameLeft, top, NameWidth, LabelHeight});
        // The value label is 45 twips taller than its name and starts 30 higher, so their middles,
        // at top + 120 and top + 127.5, nearly meet.
        m_places.push_back({DisplayValue[size_t(row)], ValueLeft, top - 30, ValueWidth, ValueHeight});
        m_places.push_back({lblDisplayUnit[size_t(row)], UnitLeft, top, UnitWidth, LabelHeight});
    };
    for (int i = 0; i < LiveValueRowCount; ++i) {
        // Row 0 has no mask bit of its own here: it shows as soon as any bit is set.
        const bool shown = i == 0 ? mask != 0 : ((quint32(mask) >> i) & 1u) != 0;
        for (QLabel *l : {lblDisplayValue[size_t(i)], DisplayValue[size_t(i)], lblDisplayUnit[size_t(i)]})
            l->setVisible(shown);
    }
    if (mask != 0)
        addRow(0, TimeRowTop);
    int c = FirstRowTop;
    for (int row : rowOrder) {
        if (row < 1 || row >= LiveValueRowCount || !((quint32(mask) >> row) & 1u))
            continue;
        addRow(row, c);
        c += RowPitch;
    }
    for (int i = 0; i < 3; ++i) {
        const int top = c + 120 + i * 360;
        m_places.push_back({RawCaption[size_t(i)], NameLeft, top, NameWidth, LabelHeight});
        m_places.push_back({RawValue[size_t(i)], ValueLeft, top - 30, ValueWidth, ValueHeight});
        m_places.push_back({RawUnit[size_t(i)], UnitLeft, top, UnitWidth, LabelHeight});
    }
    // The last raw row's top is c + 120 + 2 * 360 = c + 840; a value's height and a margin of 60
    // follow. With no rows listed, c stays 710 and the bottom is 1910.
    m_bottom = c + 840 + ValueHeight + 60;
    place();
}

void LiveValueBoard::place() {
    if (m_places.empty())
        return;
    // Rows keep their places in twips; a panel lower than the content shrinks pitch and font alike, but no
    // further than the smallest font's lines with a blank line between them. A still lower panel cuts the rows
    // at its edge: shrunk further, they would be written over each other.
    QFont smallest = font();
    smallest.setPixelSize(SmallestFontPixels);
    const double leastScale =
        std::min(1.0, double(QFontMetrics(smallest).height() + 1) * DisplayTwipsPerPixel / RowPitch);
    const double available = double(height()) * DisplayTwipsPerPixel;
    // A panel without height yet counts as full scale, which also avoids a scale of 0.
    const double fitting = m_bottom > 0 && available > 0 ? std::min(1.0, available / m_bottom) : 1.0;
    const double scale = std::max(fitting, leastScale);
    QFont f = font();
    // With 15 twips to a pixel, full scale gives 17.28 and is held at 13 pixels, while a scale of
    // 0.5 gives 8.64, cut to 8.
    f.setPixelSize(std::clamp(int(RowPitch * scale / DisplayTwipsPerPixel * 0.72), SmallestFontPixels, 13));
    m_font = f;
    const int lineHeight = QFontMetrics(f).height(); // a label lower than its line cuts its text
    for (const Place &p : m_places) {
        // The common font is set before fitting, so a label written smaller earlier can grow
        // again. The geometry has to be set before fit() too, as that measures the label's width.
        p.Label->setFont(f);
        const int h = std::max(DisplayPixels(p.Height * scale), lineHeight);
        // Only top and height follow the scale; the columns keep their left edges and widths in a
        // low panel.
        p.Label->setGeometry(DisplayPixels(p.Left), DisplayPixels(p.Top * scale), DisplayPixels(p.Width), h);
        fit(p.Label);
    }
}

// Names and units keep their places; a text wider than its place is written smaller. The values keep the
// panel's size.
void LiveValueBoard::fit(QLabel *label) {
    for (const QLabel *value : DisplayValue)
        if (value == label)
            return;
    for (const QLabel *value : RawValue)
        if (value == label)
            return;
    if (m_font.pixelSize() > 0)
        label->setFont(FontToFit(m_font, label->text(), label->contentsRect().width(), SmallestFontPixels));
}

void LiveValueBoard::SetNameCaption(int row, const QString &text) {
    if (row < 0 || row >= LiveValueRowCount)
        return;
    lblDisplayValue[size_t(row)]->setText(text);
    // Fitting starts from m_font, not from the label's present font, so a short caption after a
    // long one returns to full size.
    fit(lblDisplayValue[size_t(row)]);
}

void LiveValueBoard::resizeEvent(QResizeEvent *) {
    place();
}

bool LiveValueBoard::eventFilter(QObject *watched, QEvent *event) {
    // The type is tested before the cast, because only a mouse event may be read as a QMouseEvent.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        for (int i = 0; i < LiveValueRowCount; ++i)
            if (watched == DisplayValue[size_t(i)]) {
                if (OnValueClick)
                    OnValueClick(i);
                // False lets the label handle the release as well; the callback only listens in.
                return false;
            }
    }
    return QWidget::eventFilter(watched, event);
}

// The row is not checked here or in the two colour setters: callers have to pass 0 to
// LiveValueRowCount - 1.
void LiveValueBoard::SetValueText(int row, const QString &text) {
    DisplayValue[size_t(row)]->setText(text);
}

void LiveValueBoard::SetValueColor(int row, qint32 colour) {
    // The number is kept as passed, since the QColor made from it no longer tells a palette colour
    // from a fixed one.
    m_fore[size_t(row)] = colour;
    QLabel *l = DisplayValue[size_t(row)];
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, LiveColor(colour));
    l->setPalette(p);
}

void LiveValueBoard::SetValueBackColor(int row, qint32 colour) {
    QLabel *l = DisplayValue[size_t(row)];
    QPalette p = l->palette();
    // Clearing the top byte keeps LiveColor from its palette branch, so a background is always
    // taken as a plain colour: 0x800000FF gives red.
    p.setColor(QPalette::Window, LiveColor(colour & 0x00FFFFFF));
    l->setPalette(p);
}
