/*
 * Paints a bar whose filled part follows a value held between 0 and 100: setting the value
 * schedules a repaint, which computes the fill in twips and converts it to pixels.
 */
#include "updater/ProgressBar.h"

#include <QPainter>
#include <QPalette>
#include <cmath>

ProgressBar::ProgressBar(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ProgressBar"));
}

void ProgressBar::SetValue(int value) {
    m_value = qBound(0, value, 100);
    update();
}

int ProgressBar::RectangleWidth() const {
    const int inner = width() * TwipsPerPixel - 60;
    // A bar 121 pixels wide has 1815 - 60 = 1755 twips inside; at 50 that is 877.5, rounded to
    // 878, painted as 58 pixels.
    const int w = int(std::lround(double(inner) * m_value / 100.0));
    return w <= 0 ? 1 : w;
}

int ProgressBar::RectangleHeight() const {
    return qMax(0, height() * TwipsPerPixel - 60);
}

void ProgressBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::HighlightedText));
    const int offset = 15 / TwipsPerPixel;
    // At value 0 the width is 1 twip, which divides to 0 pixels, so the minimum keeps a thin line
    // visible.
    const int w = qMax(1, RectangleWidth() / TwipsPerPixel);
    const int h = qMax(1, RectangleHeight() / TwipsPerPixel);
    // The active title bar's colour; Qt's nearest is the highlight.
    p.fillRect(QRect(offset, offset, w, h), palette().color(QPalette::Highlight));
}
