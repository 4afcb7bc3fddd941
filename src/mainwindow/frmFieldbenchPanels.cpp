/*
 * Two painted widgets: a picture that acts as a button, and the empty coordinate grid of a
 * spectrum. The button keeps the picture and key it was last given and reports left-button presses
 * and releases through OnPress. The grid works out its geometry from m_settings and the widget's
 * size at each paint and gets its column labels from bandLabel.
 */
#include "mainwindow/frmFieldbenchPanels.h"

#include "mainwindow/frmFieldbenchSettings.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

PictureButton::PictureButton(const QString &name, const QString &toolTip, QWidget *parent) : QWidget(parent) {
    setObjectName(name);
    setToolTip(toolTip);
    setCursor(Qt::PointingHandCursor);
}

void PictureButton::SetPicture(const QString &key, const QPixmap &picture) {
    m_key = key;
    m_picture = picture;
    update();
}

// The picture is stretched to the whole widget, whatever its own size; with no picture set,
// nothing is painted.
void PictureButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    if (!m_picture.isNull())
        p.drawPixmap(rect(), m_picture);
}

void PictureButton::mousePressEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton && isEnabled() && OnPress)
        OnPress(true);
}

void PictureButton::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton && isEnabled() && OnPress)
        OnPress(false);
}

namespace {

// Band 0 is 1 kHz in both tables, so the offsets 20 and 6 turn a band number into an index:
// third-octave band -20 gives "10", band 13 gives "20k". A band outside the table gives an empty
// label.
QString bandLabel(bool thirdOctave, int band) {
    static const char *const third[] = {"10",  "12.5", "16",  "20",    "25",    "31.5", "40",   "50",    "63",
                                        "80",  "100",  "125", "160",   "200",   "250",  "315",  "400",   "500",
                                        "630", "800",  "1k",  "1.25k", "1.6k",  "2k",   "2.5k", "3.15k", "4k",
                                        "5k",  "6.3k", "8k",  "10k",   "12.5k", "16k",  "20k"};
    static const char *const octave[] = {"16", "31.5", "63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"};
    if (thirdOctave)
        return band >= -20 && band <= 13 ? QString::fromLatin1(third[band + 20]) : QString();
    return band >= -6 && band <= 4 ? QString::fromLatin1(octave[band + 6]) : QString();
}

} // namespace

SpectrumView::SpectrumView(const SpectrumSettings &settings, bool thirdOctave, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_thirdOctave(thirdOctave) {
    setMinimumSize(40, 40);
}

void SpectrumView::contextMenuEvent(QContextMenuEvent *e) {
    if (OnContextMenu)
        OnContextMenu(e->globalPos());
}

void SpectrumView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QRect all = rect();
    p.fillRect(all, palette().base());
    const QFontMetrics fm(font());
    const int left = fm.horizontalAdvance(QStringLiteral("150 dB")) + 8;
    const QRect plot(left, 8, std::max(10, all.width() - left - 12), std::max(10, all.height() - 2 * fm.height() - 20));
    const int first = m_thirdOctave ? m_settings.ThirdOctaveBandMin : m_settings.OctaveBandMin;
    const int last = m_thirdOctave ? m_settings.ThirdOctaveBandMax : m_settings.OctaveBandMax;
    const int bands = std::max(1, last - first + 1);
    const double minimum = m_settings.YAxisMin;
    // Falls back to 1.0 so that the division below never meets a zero or negative range.
    const double range = m_settings.YAxisMax > m_settings.YAxisMin ? m_settings.YAxisMax - minimum : 1.0;

    // Lines start at the first multiple of ten not below the minimum: 25 gives 30, 40 and so on.
    // With limits 20 and 100, level 60 lies half the plot height above the bottom.
    for (int level = int(std::ceil(minimum / 10) * 10); level <= m_settings.YAxisMax; level += 10) {
        const int y = plot.bottom() - int((level - minimum) / range * plot.height());
        p.setPen(QPen(QColor(0xd8, 0xdc, 0xe2), 1));
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(palette().text().color());
        p.drawText(QRect(0, y - fm.height() / 2, left - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("%1 dB").arg(level));
    }
    const double w = double(plot.width()) / bands;
    // Thins the labels so that neighbours don't overlap: a 30 pixel label over 12 pixel slots
    // gives ceil(2.5) = 3, so every third band is named.
    const int labelEvery =
        std::max(1, int(std::ceil(fm.horizontalAdvance(QStringLiteral("1.25k")) / std::max(1.0, w))));
    for (int i = 0; i < bands; ++i) {
        const QRectF slot(plot.left() + i * w, plot.top(), w, plot.height());
        p.fillRect(slot.adjusted(w * 0.15, 0, -w * 0.15, 0), QColor(0xf1, 0xf4, 0xf8));
        if (i % labelEvery == 0) {
            p.setPen(palette().text().color());
            p.drawText(QRectF(slot.center().x() - 30, plot.bottom() + 4, 60, fm.height()), Qt::AlignCenter,
                       bandLabel(m_thirdOctave, first + i));
        }
    }
    p.setPen(palette().text().color());
    p.drawText(QRect(plot.left(), plot.bottom() + fm.height() + 6, plot.width(), fm.height()), Qt::AlignCenter,
               m_thirdOctave ? QStringLiteral("Third-octave band centre frequency [Hz]")
                             : QStringLiteral("Octave band centre frequency [Hz]"));
    p.setPen(QColor(0x90, 0x98, 0xa4));
    // An outline drawn with a one pixel pen reaches one pixel beyond the rectangle, hence the
    // shrinking.
    p.drawRect(plot.adjusted(0, 0, -1, -1));
}
