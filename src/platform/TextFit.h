#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QString>

// The font, no larger than base, in which text fits width pixels: a label whose width is fixed keeps it and
// writes a longer text a little smaller, down to minimumPixels high.
inline QFont FontToFit(const QFont &base, const QString &text, int width, int minimumPixels = 8) {
    QFont f = base;
    const bool pixels = f.pixelSize() > 0;
    int size = pixels ? f.pixelSize() : QFontMetrics(f).height();
    while (QFontMetrics(f).horizontalAdvance(text) > width && size > minimumPixels) {
        --size;
        if (pixels)
            f.setPixelSize(size);
        else
            f.setPointSizeF(base.pointSizeF() * size / QFontMetrics(base).height());
    }
    return f;
}
