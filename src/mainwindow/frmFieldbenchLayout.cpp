/*
 * Lays out the panels of the main window by hand in answer to their resize events. The event
 * filter sends each event to the handler of its panel, and the main panel passes its new size down
 * to the tab pages. A parent tags a child while it moves it, then calls the child's handler
 * itself, so that the child is laid out once and with final sizes. The setup table has the most
 * involved layout: its scroll bars, columns, header and clipping depend on each other and are
 * worked out in that order. Fixed measures are given in twips and converted to pixels.
 */
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchSetupTable.h"

#include "displays/BandDisplayWidget.h"
#include "displays/HistoryGraphPanel.h"
#include "displays/LiveValueBoard.h"

#include "mainwindow/frmFieldbenchPanels.h"
#include "mainwindow/frmFieldbenchPictures.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>

// The panels lay out their children when their own size changes. A parent that moves a child marks it
// with the Tag "1" so that the child's handler waits for the parent's explicit call.

namespace {

// Any text in the property counts as tagged. A widget that was never tagged has no such property,
// which reads as an empty string and so as not moving.
bool moving(const QWidget *w) {
    return !w->property("Tag").toString().isEmpty();
}

void setTag(QWidget *w, bool on) {
    w->setProperty("Tag", on ? QStringLiteral("1") : QString());
}

int px(double twips) {
    return TwipsToPixels(twips);
}

} // namespace

// Resize events are handled here and still passed on, so the panel also gets its own event. Qt has
// already set the new geometry by then, and the handlers can read width and height directly.
bool frmFieldbench::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::Resize)
        return QMainWindow::eventFilter(watched, event);
    if (watched == PanelToolbar)
        PanelToolbar_Resize();
    else if (watched == PanelMainWindow)
        PanelMainWindow_Resize();
    else if (watched == PanelSetupTable)
        PanelSetupTable_Resize();
    else if (watched == PanelSLMGraph)
        PanelSLMGraph_Resize();
    else if (watched == Page(1))
        PanelSetup_Resize();
    else if (watched == Page(2))
        PanelSLMDisplay_Resize();
    else if (watched == Page(3) || watched == Page(4))
        PanelSpectrum_Resize(static_cast<QWidget *>(watched));
    else if (watched == Page(5))
        PanelStorageFiles_Resize();
    else if (watched == Page(7))
        PanelAdministration_Resize();
    return QMainWindow::eventFilter(watched, event);
}

void frmFieldbench::PanelToolbar_Resize() {
    // A minimized window has no useful size, and the pictures would be rendered for it.
    if (isMinimized())
        return;
    const int w = PanelToolbar->width();
    const int h = PanelToolbar->height();
    imgToolbar->setGeometry(0, 0, w, h);
    imgToolbar->setPixmap(FieldbenchPictures::ToolbarBackground(w, h));
    imgToolbar->lower();
    // The logo is set from the right edge: 2400 twips wide with a gap of 60. At 15 twips to a
    // pixel that is 160 pixels, starting 164 pixels left of the edge.
    const int logoWidth = px(2400);
    imgLogo->setGeometry(w - logoWidth - px(60), px(30), logoWidth, h - px(60));
    imgLogo->setPixmap(FieldbenchPictures::Logo(logoWidth, h - px(60)));
    // The tab frame follows the central area, which the window docks below the tool bar.
    m_progress->DisplayProgressBar(0);
}

void frmFieldbench::PanelMainWindow_Resize() {
    if (moving(PanelMainWindow))
        return;
    const int w = PanelMainWindow->width();
    const int h = PanelMainWindow->height();
    QWidget *strip = tbsMainPanels->parentWidget();
    strip->setGeometry(0, 0, std::max(0, w - px(40)), std::max(0, h - px(60)));
    const int barHeight = tbsMainPanels->sizeHint().height();
    tbsMainPanels->setGeometry(px(60), 0, strip->width() - px(60), barHeight);
    // The client area begins one pixel higher than the lower edge of the tab bar, so the two
    // overlap, and its height gains that pixel back.
    m_tabClient->setGeometry(0, barHeight - 1, strip->width(), std::max(0, strip->height() - barHeight + 1));
    // Adding the offsets of the strip and the client area gives a position in the panel's own
    // coordinates. The pages stay 3 pixels inside on each side, hence 6 less in width and height.
    const QRect client(strip->x() + m_tabClient->x() + 3, strip->y() + m_tabClient->y() + 3,
                       std::max(0, m_tabClient->width() - 6), std::max(0, m_tabClient->height() - 6));
    // Qt sends the resize event of a visible page from within setGeometry; the tag makes the
    // page's handler return then. The explicit calls below also lay out hidden pages, whose resize
    // events Qt holds back until they are shown.
    for (QWidget *page : m_pages)
        setTag(page, true);
    for (QWidget *page : m_pages) {
        page->setGeometry(client);
        setTag(page, false);
    }
    PanelSetup_Resize();
    PanelSLMDisplay_Resize();
    PanelSpectrum_Resize(Page(3));
    PanelSpectrum_Resize(Page(4));
    PanelStorageFiles_Resize();
    PanelAdministration_Resize();
}

void frmFieldbench::PanelSetup_Resize() {
    QWidget *page = Page(1);
    if (!page || moving(page))
        return;
    // Tagged until its final size is set, so that the resize below does not start the table's own
    // layout early.
    setTag(PanelSetupTable, true);
    const int full = std::max(0, page->height() - px(690));
    const int a = page->width() - px(1600);
    // Each scroll bar shown takes its own width and 30 twips from the table: the vertical one when the rows do
    // not fit, the horizontal one when the shown columns are wider than the table's inside.
    const int vBar = VScroll_SetupTable->sizeHint().width() + px(30);
    const int hBar = HScroll_SetupTable->sizeHint().height() + px(30);
    const int frame = PanelSetupTable->frameWidth();
    // The header strip, one pixel right of the body, ends last.
    const int columns = setupColumnsRight() + 1;
    bool vertical = PixelsToTwips(full) < SetupTableContentHeight;
    bool horizontal = false;
    // One bar takes room that can make the other necessary. Say 300 pixels are free, the rows need
    // 290 and the horizontal bar takes 20: the rows fit at first, but if the columns are too wide,
    // just 280 remain and the vertical bar is needed as well.
    for (int pass = 0; pass < 2; ++pass) {
        horizontal = columns > (vertical ? a - vBar : a) - frame;
        vertical = PixelsToTwips(horizontal ? full - hBar : full) < SetupTableContentHeight;
    }
    const int tableWidth = std::max(0, vertical ? a - vBar : a);
    const int height = std::max(0, horizontal ? full - hBar : full);
    if (!vertical) {
        VScroll_SetupTable->hide();
        // Back to 0, so that the first rows show again once no scrolling is possible.
        VScroll_SetupTable->setValue(0);
    } else {
        VScroll_SetupTable->setGeometry(PanelSetupTable->x() + tableWidth, PanelSetupTable->y(),
                                        VScroll_SetupTable->sizeHint().width(), height);
        // The range is the part of the rows that does not fit, in twips. With 9000 twips of rows
        // and 400 pixels of height, at 15 twips to a pixel, it is 9000 - 6000 = 3000. Qt lowers
        // the current value if it exceeds the new maximum.
        VScroll_SetupTable->setMaximum(std::clamp(SetupTableContentHeight - PixelsToTwips(height), 0, 32767));
        VScroll_SetupTable->setPageStep(PixelsToTwips(height));
        VScroll_SetupTable->setSingleStep(255);
        VScroll_SetupTable->show();
    }
    if (!horizontal) {
        HScroll_SetupTable->hide();
        HScroll_SetupTable->setValue(0);
    } else {
        const int inside = std::max(0, tableWidth - 2 * frame);
        HScroll_SetupTable->setGeometry(PanelSetupTable->x(), PanelSetupTable->y() + height, tableWidth,
                                        HScroll_SetupTable->sizeHint().height());
        // The excess is measured against the same width as in the test above, less one frame
        // width, so the range matches the condition that made the bar appear.
        HScroll_SetupTable->setMaximum(std::clamp(PixelsToTwips(columns - (tableWidth - frame)), 0, 32767));
        HScroll_SetupTable->setPageStep(PixelsToTwips(inside));
        HScroll_SetupTable->setSingleStep(255);
        HScroll_SetupTable->show();
    }
    PanelSetupTable->resize(tableWidth, height);
    setTag(PanelSetupTable, false);
    PanelSetupTable_Resize();
    const int buttonLeft = page->width() - cmdApplySetup->width() - px(120);
    for (QPushButton *b : {cmdApplySetup, cmdOpenSetup, cmdSaveSetup})
        b->move(buttonLeft, b->y());
    // The list of stored setups uses the full width, so it does not change when the vertical bar
    // comes or goes.
    ucbStoredSetups->resize(std::max(0, a), ucbStoredSetups->height());
}

// Gives the edge just past the rightmost shown column, or 0 without a table. QRect::right() is the
// last pixel inside, so a column at 100 with width 50 gives 149 + 1 = 150. The test is isHidden
// and not isVisible, because the columns of a page on an unselected tab are not visible but still
// count.
int frmFieldbench::setupColumnsRight() const {
    int right = 0;
    if (const SetupTableWidgets *table = m_setupPage->TableWidgets())
        for (const QWidget *column : table->Column)
            if (!column->isHidden())
                right = std::max(right, column->geometry().right() + 1);
    return right;
}

void frmFieldbench::PanelSetupTable_Resize() {
    if (moving(PanelSetupTable))
        return;
    // The body is at least 2000 twips taller than the panel, so its columns reach past the lower
    // edge even when there are few rows.
    const int height = std::max(PanelSetupTable->height() + px(2000), px(SetupTableContentHeight));
    const int width = std::max({0, PanelSetupTable->width() - px(20), setupColumnsRight()});
    PanelSetupTable_Header->resize(width, PanelSetupTable_Header->height());
    PanelSetupTable_Body->resize(width, height);
    if (const SetupTableWidgets *table = m_setupPage->TableWidgets())
        for (QWidget *column : table->Column)
            column->resize(column->width(), height);
    PanelSetupTable_Header->raise();
    // Comes after the resizing, because the clipping is computed from the new header size.
    ScrollSetupTable();
}

void frmFieldbench::ScrollSetupTable() {
    // A hidden bar stands at 0.
    const int left = HScroll_SetupTable->isHidden() ? 0 : -px(HScroll_SetupTable->value());
    // The bar values are twips and the offsets are negative pixels: a value of 1500 moves the body
    // up by 100 at 15 twips to a pixel. The header follows sideways movement but not this one, so
    // it stays in place above the rows.
    const int top = VScroll_SetupTable->isHidden() ? 0 : -px(VScroll_SetupTable->value());
    PanelSetupTable_Body->move(left, top);
    PanelSetupTable_Header->move(1 + left, 1);
    ClipSetupTableBody();
}

void frmFieldbench::ClipSetupTableBody() {
    // Scrolled rows pass under the header; nothing of them shows above it or over the table's frame, nor
    // does the header scrolled sideways.
    const QRect inside = PanelSetupTable->contentsRect();
    // A mask is given in the widget's own coordinates, hence the shift by its position. If the
    // header ends at pixel 20 and the body stands at -100, the shown part starts at 21 in the
    // panel and at 121 in the body. The masks must be set anew after every move.
    const int top = std::max(inside.top(), PanelSetupTable_Header->geometry().bottom() + 1);
    const QRect shown(QPoint(inside.left(), top), inside.bottomRight());
    PanelSetupTable_Body->setMask(QRegion(shown.translated(-PanelSetupTable_Body->pos())));
    PanelSetupTable_Header->setMask(
        QRegion(inside.translated(-PanelSetupTable_Header->pos()).intersected(PanelSetupTable_Header->rect())));
}

void frmFieldbench::PanelSLMDisplay_Resize() {
    QWidget *page = Page(2);
    if (!page || moving(page))
        return;
    // The live values keep a fixed width of 3120 twips and the graph takes the rest, never less
    // than 0.
    PanelLiveValues->resize(px(3120), page->height());
    PanelSLMGraph->resize(std::max(0, page->width() - px(3200)), std::max(0, page->height() - px(230)));
}

void frmFieldbench::PanelSLMGraph_Resize() {
    if (moving(PanelSLMGraph))
        return;
    // The panel lays out its graph itself on its own resize: both axes, then a full redraw.
    PanelSLMGraph->update();
}

void frmFieldbench::PanelSpectrum_Resize(QWidget *page) {
    if (!page || moving(page))
        return;
    // Any page other than the third is taken as the octave page, so callers must pass one of these
    // two.
    QWidget *display = page == Page(3) ? ThirdOctaveSpectrum : OctaveSpectrum;
    display->setGeometry(px(120), px(120), std::max(0, page->width() - px(190)), std::max(0, page->height() - px(230)));
}

void frmFieldbench::PanelStorageFiles_Resize() {
    // The layout can run before the storage part exists; there is nothing to arrange then.
    if (m_storage)
        m_storage->Resize();
}

void frmFieldbench::PanelAdministration_Resize() {
    // The service panel's own layouts follow the page's size.
}
