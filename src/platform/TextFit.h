#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QListWidget>
#include <QScrollBar>
#include <QString>
#include <QStyle>
#include <algorithm>
#include <limits>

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

// The size, no smaller than least, in which a list shows each of its rows whole in the font it has (a designed
// size assumes the rows of another font): all of them, or the whole rows from the top that fit in mostHeight
// (one at least) beside a vertical scroll bar, so that no row shows in part.
inline QSize ListSizeToFit(QListWidget &list, QSize least, int mostHeight = std::numeric_limits<int>::max()) {
    list.ensurePolished();
    const int frame = 2 * list.frameWidth();
    int rows = frame;
    for (int row = 0; row < list.count(); ++row)
        rows += list.sizeHintForRow(row);
    int width = list.sizeHintForColumn(0) + frame;
    int height = std::max(least.height(), rows);
    if (height > mostHeight) {
        height = std::min(least.height(), mostHeight);
        if (rows > mostHeight) {
            height = frame;
            for (int row = 0; row < list.count(); ++row) {
                const int next = height + list.sizeHintForRow(row);
                if (row > 0 && next > mostHeight)
                    break;
                height = next;
            }
            width += list.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list.verticalScrollBar());
        }
    }
    return {std::max(least.width(), width), height};
}

// The lowest pixel row of the widget that the widgets it lies in leave in view, in its own coordinates.
inline int ShownBottom(const QWidget &w) {
    QRect shown = w.rect();
    for (const QWidget *p = w.isWindow() ? nullptr : w.parentWidget(); p;
         p = p->isWindow() ? nullptr : p->parentWidget())
        shown &= QRect(w.mapFrom(p, QPoint(0, 0)), p->size());
    return shown.bottom();
}

// ListSizeToFit for a list that opens at top in its parent: cut where the parent leaves the window's view, so
// that the rows below scroll into it; one row at least.
inline QSize ListSizeToFitShown(QListWidget &list, QSize least, int top) {
    list.ensurePolished();
    const int oneRow = (list.count() > 0 ? list.sizeHintForRow(0) : 0) + 2 * list.frameWidth();
    const int room = list.parentWidget() ? ShownBottom(*list.parentWidget()) + 1 - top : least.height();
    return ListSizeToFit(list, least, std::max(oneRow, room));
}
