#pragma once

// What the tests of the pop-up lists check on an open list, from its painted picture.

#include <QDir>
#include <QImage>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QScrollBar>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

// An open list shows each entry whole, and every row without a scroll bar unless it is cut at whole rows above
// `cutAt` (its parent's coordinates), where it scrolls: what it shows, scrolled to the top and to the end, is the
// corner of the same list painted big enough, beyond which the big one shows nothing but the rows' own colours.
// The list lies inside the widget it opens over. The pictures are saved for review.
inline void expectListShowsEveryEntryWhole(QListWidget *list, const QString &picture,
                                           int cutAt = std::numeric_limits<int>::max()) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    SCOPED_TRACE(rows.join(QStringLiteral(", ")).toStdString());
    ASSERT_TRUE(list->isVisible());
    QScrollBar *bar = list->verticalScrollBar();
    const bool cut = bar->isVisible();
    if (cut) {
        // Cut at whole rows: one row more would pass the cut.
        EXPECT_GT(list->geometry().bottom() + list->visualItemRect(list->item(0)).height(), cutAt)
            << "a scroll bar where all rows fit";
    }
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(QRect(QPoint(0, 0), list->parentWidget()->size()).contains(list->geometry()))
        << list->geometry().x() << "," << list->geometry().y() << " " << list->width() << " x " << list->height();
    const QString folder = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    for (const bool end : {false, true}) {
        if (end && !cut)
            break;
        bar->setValue(end ? bar->maximum() : 0);
        const QImage shown = list->viewport()->grab().toImage();
        const QSize size = list->size();
        list->resize(size + QSize(400, cut ? 0 : 60 * list->count()));
        bar->setValue(end ? bar->maximum() : 0);
        const QImage big = list->viewport()->grab().toImage();
        list->resize(size);
        // A selected row's frame ends in the last two columns of either picture.
        const int w = big.width();
        const QRgb background = big.pixel(w - 3, big.height() - 1);
        int differing = 0;
        for (int y = 0; y < big.height(); ++y)
            for (int x = 0; x < w; ++x) {
                QRgb expected = background; // nothing below what the list shows
                if (y < shown.height()) {
                    if (x < shown.width() - 2)
                        expected = shown.pixel(x, y);
                    else if (x < shown.width() || x >= w - 2)
                        continue;
                    else
                        expected = big.pixel(w - 3, y); // beyond it the row's own colour alone
                }
                differing += big.pixel(x, y) != expected;
            }
        EXPECT_EQ(differing, 0) << (end ? "scrolled to the end" : "");
        const QString name = QStringLiteral("/list-%1%2").arg(picture, end ? QStringLiteral("-end") : QString());
        EXPECT_TRUE(shown.save(folder + name + QStringLiteral(".png")));
        EXPECT_TRUE(big.save(folder + name + QStringLiteral("-whole.png")));
    }
    bar->setValue(0);
}

// A cut list shows no row in part, at the top or scrolled to the end, as painted: the pixel lines that a row's
// selection changes in the list's picture are all the lines it changes in a picture of the whole list, or none;
// and the rows it shows reach its bottom, with no strip under the last one.
inline void expectListShowsNoRowInPart(QListWidget *list) {
    QScrollBar *bar = list->verticalScrollBar();
    if (!bar->isVisible())
        return; // every row in view, whole
    QItemSelectionModel *selection = list->selectionModel();
    const QItemSelection kept = selection->selection();
    int lowest = -1;
    // Lines of the viewport's picture that selecting the row changes; the lowest of them is kept.
    const auto linesOf = [&](int row) {
        selection->clearSelection();
        const QImage plain = list->viewport()->grab().toImage();
        selection->select(list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
        const QImage picked = list->viewport()->grab().toImage();
        int lines = 0;
        for (int y = 0; y < plain.height(); ++y)
            if (std::memcmp(plain.constScanLine(y), picked.constScanLine(y), size_t(plain.bytesPerLine())) != 0) {
                ++lines;
                lowest = std::max(lowest, y);
            }
        return lines;
    };
    const QSize size = list->size();
    list->resize(size + QSize(0, 60 * list->count()));
    bar->setValue(0);
    std::vector<int> whole;
    for (int row = 0; row < list->count(); ++row)
        whole.push_back(linesOf(row));
    list->resize(size);
    for (const bool end : {false, true}) {
        bar->setValue(end ? bar->maximum() : 0);
        lowest = -1;
        for (int row = 0; row < list->count(); ++row) {
            const int shown = linesOf(row);
            EXPECT_TRUE(shown == 0 || shown == whole[size_t(row)])
                << list->item(row)->text().toStdString() << ": " << shown << " of its " << whole[size_t(row)]
                << " lines shown" << (end ? ", scrolled to the end" : "");
        }
        EXPECT_EQ(lowest, list->viewport()->height() - 1)
            << "a strip under the rows shown" << (end ? ", scrolled to the end" : "");
    }
    bar->setValue(0);
    selection->select(kept, QItemSelectionModel::ClearAndSelect);
}
