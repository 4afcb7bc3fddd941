#include "MainTabs.h"
#include "MeterAtDefaultSize.h"
#include "displays/BandDisplayWidget.h"
#include "displays/HistoryGraphPanel.h"
#include "mainwindow/frmFieldbenchSetupTable.h"
#include "setup/SetupControls.h"
#include "setup/SetupModule.h"
#include "setup/SetupPopupList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTest>
#include <QWheelEvent>

namespace {

// A turn of the mouse wheel over the widget, as the window system delivers it.
void turnWheel(QWidget *target, QPoint at, int delta) {
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}

// Where a part of the scroll bar lies, as its style draws it.
QRect barPart(const QScrollBar *bar, QStyle::SubControl part) {
    QStyleOptionSlider o;
    o.initFrom(bar);
    o.subControls = QStyle::SC_All;
    o.orientation = bar->orientation();
    if (o.orientation == Qt::Horizontal)
        o.state |= QStyle::State_Horizontal;
    o.minimum = bar->minimum();
    o.maximum = bar->maximum();
    o.sliderPosition = bar->sliderPosition();
    o.sliderValue = bar->value();
    o.singleStep = bar->singleStep();
    o.pageStep = bar->pageStep();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &o, part, bar);
}

// How the user moves an open list's cell out of its place, or out of sight.
enum class Way { TabClick, TabWheel, TabKeys, BarPage, BarDrag, BarWheel, SidewaysBar, Resize, Minimise };

struct ListCase {
    const char *cell;
    Way way;
    const char *how;
    const char *row = nullptr; // the row clicked where the list was; else one the cell does not hold
    int narrower = 0;          // px the window is made narrower first, so that the table scrolls sideways
};

const ListCase ListCases[] = {
    {"lblStorageSetting_16", Way::TabClick, "Display tab clicked", "5 min"},
    {"lblMeasurementSynchronisation", Way::TabClick, "Display tab clicked"},
    {"lblDisplaySetting_4", Way::TabWheel, "wheel on the tab strip"},
    {"lblPrintSetting_2", Way::TabKeys, "Tab to the tab strip, then Right"},
    {"lblPeakLevelSetting_2", Way::BarPage, "click on the bar beside its slider"},
    {"lblStorageSetting_16", Way::BarDrag, "slider dragged", "5 min"},
    {"lblLAFnPercentSetting_1", Way::BarWheel, "wheel on the bar"},
    {"lblOctaveStorageWeighting", Way::SidewaysBar, "click on the sideways bar beside its slider", nullptr, 60},
    {"lblLAEWeighting", Way::Resize, "window resized"},
    {"lblOctaveMode", Way::Minimise, "window minimised and restored"},
    {"lblOctaveDisplayWeighting", Way::Resize, "window resized"},
};

// The row of the open list to click: the case's, else the last one shown that the cell does not hold and that
// asks for no free value.
int shownRowToClick(const QListWidget *list, const char *text) {
    for (int i = list->count() - 1; i >= 0; --i) {
        const QString row = list->item(i)->text();
        if (text ? row != QLatin1String(text)
                 : i == list->currentRow() || row.compare(QLatin1String("other"), Qt::CaseInsensitive) == 0)
            continue;
        if (list->viewport()->rect().contains(list->visualItemRect(list->item(i))))
            return i;
    }
    return -1;
}

// As above; a list cut at the window's bottom that shows no such row is turned with the wheel, as a user does,
// from the row it opened at towards its start, then towards its end.
int rowToClick(QListWidget *list, const char *text) {
    int row = shownRowToClick(list, text);
    for (const int delta : {120, -120})
        for (int turn = 0; row < 0 && turn < list->count(); ++turn) {
            turnWheel(list->viewport(), list->viewport()->rect().center(), delta);
            row = shownRowToClick(list, text);
        }
    return row;
}

// Moves the table's bar a step the way it can go, by a click beside the slider, a drag of it or the wheel.
void moveBar(QScrollBar *bar, Way way) {
    ASSERT_TRUE(bar->isVisible());
    const bool forward = bar->value() < bar->maximum();
    const int before = bar->value();
    const QRect slider = barPart(bar, QStyle::SC_ScrollBarSlider);
    switch (way) {
    case Way::BarDrag: {
        const QPoint by = bar->orientation() == Qt::Vertical ? QPoint(0, slider.height()) : QPoint(slider.width(), 0);
        QTest::mousePress(bar, Qt::LeftButton, {}, slider.center());
        QTest::mouseMove(bar, slider.center() + (forward ? by : -by));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, slider.center() + (forward ? by : -by));
        break;
    }
    case Way::BarWheel:
        turnWheel(bar, slider.center(), forward ? -120 : 120);
        break;
    default:
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          barPart(bar, forward ? QStyle::SC_ScrollBarAddPage : QStyle::SC_ScrollBarSubPage).center());
        break;
    }
    EXPECT_NE(bar->value(), before) << "the bar did not move";
}

// Moves the open list's control out of its place, or out of sight, the way given; a minimised window stays so.
void moveOutOfPlace(frmFieldbench &w, Way way) {
    auto *tabs = w.findChild<QTabBar *>(QStringLiteral("tbsMainPanels"));
    auto *vertical = w.findChild<QScrollBar *>(QStringLiteral("VScroll_SetupTable"));
    auto *sideways = w.findChild<QScrollBar *>(QStringLiteral("HScroll_SetupTable"));
    ASSERT_TRUE(tabs && vertical && sideways);
    const QSize size = w.size();
    switch (way) {
    case Way::TabClick:
        clickTab(w, "Display;2");
        break;
    case Way::TabWheel: // the next tab
        turnWheel(tabs, tabs->tabRect(tabs->currentIndex()).center(), -120);
        break;
    case Way::TabKeys:
        for (int i = 0; i < 100 && QApplication::focusWidget() != tabs; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), tabs);
        QTest::keyClick(tabs, Qt::Key_Right);
        break;
    case Way::BarPage:
    case Way::BarDrag:
    case Way::BarWheel:
        moveBar(vertical, way);
        break;
    case Way::SidewaysBar:
        moveBar(sideways, way);
        break;
    case Way::Resize:
        w.resize(size + QSize(40, 30));
        break;
    case Way::Minimise:
        w.showMinimized();
        ASSERT_TRUE(waitFor([&] { return w.isMinimized(); }));
        break;
    }
    if (way == Way::TabClick || way == Way::TabWheel || way == Way::TabKeys) {
        EXPECT_EQ(w.SelectedTabKey(), "Display;2");
    }
}

// A click where the list was; a display box or a button there would change the setup by design.
void clickWhereListWas(frmFieldbench &w, QPoint where) {
    QWidget *under = w.childAt(where);
    if (under && !qobject_cast<chkDisplayLocation *>(under) && !qobject_cast<QAbstractButton *>(under)) {
        QTest::mouseMove(under, under->mapFrom(&w, where));
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&w, where));
    }
}

// On a 2144, stopped: each list of the setup table, opened by a click on its cell, closes without applying
// when the user moves the cell or puts it out of sight (another tab, the table scrolled, the window resized or
// minimised), and a click where the list was changes neither the cell nor the setup.
TEST(FieldbenchPopupLists, SetupListClosesWhenItsCellMovesOrHides) {
    MeterAtDefaultSize meter(Variants[3], 10);
    ASSERT_TRUE(meter.connected);
    frmFieldbench &w = meter.w();
    w.activateWindow();
    ASSERT_TRUE(waitFor([&] { return w.isActiveWindow(); }));
    auto *changedMark = w.StoredSetupsBox()->findChild<QLabel *>(QStringLiteral("imgInfoImage"));
    ASSERT_TRUE(changedMark);
    SetupPopupList *list = w.CellList();
    const SetupModule &setup = *w.Setup;
    for (const ListCase &c : ListCases) {
        SCOPED_TRACE(std::string(c.cell) + ", " + c.how);
        w.SelectTab(QStringLiteral("Setup;1"));
        const QSize normal = w.size();
        if (c.narrower) {
            w.resize(normal - QSize(c.narrower, 0));
            auto *sideways = w.findChild<QScrollBar *>(QStringLiteral("HScroll_SetupTable"));
            ASSERT_TRUE(waitFor([&] { return sideways->isVisible(); }));
        }
        auto *cell = w.findChild<LabelDeviceSettings *>(QString::fromLatin1(c.cell));
        ASSERT_TRUE(cell && cell->isVisible() && cell->isEnabled());
        scrollSetupCellIntoView(w, cell);
        QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
        ASSERT_TRUE(list->isVisible());
        ASSERT_TRUE(cell->SelectedFrameVisible());
        const int row = rowToClick(list, c.row);
        ASSERT_GE(row, 0);
        const QPoint where = list->viewport()->mapTo(&w, list->visualItemRect(list->item(row)).center());
        const qint16 value = cell->Value;
        const QString caption = cell->Caption();
        const int setups = setup.SetupList.N();
        const int shown = setup.ShownSetup;
        const int changed = setup.SetupList[shown].Changed;
        const bool marked = changedMark->isVisible();

        const QSize size = w.size();
        ASSERT_NO_FATAL_FAILURE(moveOutOfPlace(w, c.way));
        EXPECT_FALSE(list->isVisible());
        EXPECT_FALSE(cell->SelectedFrameVisible());
        if (c.way == Way::Minimise) {
            w.showNormal();
            ASSERT_TRUE(waitFor([&] { return !w.isMinimized(); }));
        }

        clickWhereListWas(w, where);
        EXPECT_EQ(cell->Value, value);
        EXPECT_EQ(cell->Caption().toStdString(), caption.toStdString());
        EXPECT_EQ(setup.SetupList.N(), setups);
        EXPECT_EQ(setup.ShownSetup, shown);
        EXPECT_EQ(setup.SetupList[shown].Changed, changed);
        EXPECT_EQ(changedMark->isVisible(), marked);

        // The click may have opened another cell's list.
        if (list->isVisible())
            QTest::keyClick(list, Qt::Key_Escape);
        if (w.size() != size)
            w.resize(size);
        if (w.size() != normal)
            w.resize(normal);
    }
}

// The stored-setup selector's list, opened by a click on its button, closes the same way when the selector is
// put out of sight or the window is resized or minimised, and a click where another entry was shows no other
// setup.
TEST(FieldbenchPopupLists, StoredSetupListClosesWhenItsSelectorHides) {
    MeterAtDefaultSize meter(Variants[3], 10);
    ASSERT_TRUE(meter.connected);
    frmFieldbench &w = meter.w();
    w.activateWindow();
    ASSERT_TRUE(waitFor([&] { return w.isActiveWindow(); }));
    UserComboBox *box = w.StoredSetupsBox();
    QListWidget *list = w.StoredSetupsList();
    const SetupModule &setup = *w.Setup;
    // A name typed into the device's setup makes a second entry, the shown one.
    w.SelectTab(QStringLiteral("Setup;1"));
    box->TextBox()->setFocus();
    box->TextBox()->setCursorPosition(int(box->Text().size()));
    QTest::keyClicks(box->TextBox(), QStringLiteral("X"));
    ASSERT_EQ(setup.SetupList.N(), 2);
    for (const Way way : {Way::TabClick, Way::Resize, Way::Minimise}) {
        SCOPED_TRACE(int(way));
        w.SelectTab(QStringLiteral("Setup;1"));
        QTest::mouseClick(box->Button(), Qt::LeftButton, {}, box->Button()->rect().center());
        ASSERT_TRUE(list->isVisible());
        ASSERT_EQ(list->count(), 2);
        const int shown = setup.ShownSetup;
        const int other = shown == 1 ? 1 : 0;
        const QPoint where = list->viewport()->mapTo(&w, list->visualItemRect(list->item(other)).center());
        const QSize size = w.size();
        ASSERT_NO_FATAL_FAILURE(moveOutOfPlace(w, way));
        EXPECT_FALSE(list->isVisible());
        if (way == Way::Minimise) {
            w.showNormal();
            ASSERT_TRUE(waitFor([&] { return !w.isMinimized(); }));
        }
        clickWhereListWas(w, where);
        EXPECT_EQ(setup.ShownSetup, shown);
        if (list->isVisible())
            QTest::keyClick(list, Qt::Key_Escape);
        if (w.size() != size)
            w.resize(size);
    }
}

// On a 2144 with 29 setups, at the default window size and in lower windows: the stored-setup list, opened by a
// click on the selector's button, shows all its rows as the setup table's lists do, or is cut as they are at the
// window's bottom at whole rows beside a scroll bar, and shows no row in part, at the top or after End.
TEST(FieldbenchPopupLists, StoredSetupListShowsWholeRowsOnly) {
    MeterAtDefaultSize meter(Variants[3], 10);
    ASSERT_TRUE(meter.connected);
    frmFieldbench &w = meter.w();
    SetupModule &setup = *w.Setup;
    while (setup.SetupList.N() < 29) {
        setup.SetupList.Append(setup.SetupList[1]);
        setup.SetupList[setup.SetupList.N()].SetupName = QStringLiteral("Setup %1").arg(setup.SetupList.N());
    }
    UserComboBox *box = w.StoredSetupsBox();
    QListWidget *list = w.StoredSetupsList();
    w.SelectTab(QStringLiteral("Setup;1"));
    for (const int height : {w.height(), 450, 330}) {
        SCOPED_TRACE(height);
        w.resize(w.width(), height);
        QTest::mouseClick(box->Button(), Qt::LeftButton, {}, box->Button()->rect().center());
        ASSERT_TRUE(list->isVisible());
        ASSERT_EQ(list->count(), 29);
        if (height <= 450) {
            EXPECT_TRUE(list->verticalScrollBar()->isVisible());
        }
        // It opens showing the shown entry, the last one after the first round.
        EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->currentItem())));
        expectListShowsEveryEntryWhole(list, QStringLiteral("%1-lstStoredSetups").arg(height),
                                       w.statusBar()->geometry().top());
        expectListShowsNoRowInPart(list);
        QTest::keyClick(list, Qt::Key_Home);
        QTest::keyClick(list, Qt::Key_End);
        EXPECT_EQ(list->currentRow(), 28);
        // where the pictures were checked scrolled to the end, when cut
        EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
        EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(28))));
        QTest::keyClick(list, Qt::Key_Escape);
        EXPECT_FALSE(list->isVisible());
    }
}

// On a 2144 with firmware 2.30, in a low window of 667 x 450 and in a lower one, the list of each trace picker
// and spectrum selector, opened by a click on it, ends inside the window showing the entry its picker shows:
// where it would reach below the panel under it, it is cut there with a vertical scroll bar, its entries whole;
// End shows the last entry and a press on it picks it.
TEST(FieldbenchPopupLists, PickerListsEndInsideALowWindow) {
    MeterAtDefaultSize meter(Variants[3], 10);
    ASSERT_TRUE(meter.connected);
    frmFieldbench &w = meter.w();
    for (const int height : {450, 330}) {
        SCOPED_TRACE(height);
        w.resize(667, height);
        const QRect above(0, 0, w.width(), w.statusBar()->geometry().top());
        int opened = 0;
        QStringList cut;
        for (const QString &key : {QStringLiteral("Display;2"), QStringLiteral("ThirdOctave;3")}) {
            SCOPED_TRACE(key.toStdString());
            w.SelectTab(key);
            for (SourcePicker *picker : w.findChildren<SourcePicker *>()) {
                if (!picker->isVisible() || !picker->isEnabled())
                    continue;
                SCOPED_TRACE(picker->objectName().toStdString());
                PickerList *list = openPickerList(picker);
                ASSERT_TRUE(list && picker->IsOpen());
                ++opened;
                // It opens showing the entry the picker shows.
                EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->currentItem())));
                if (list->verticalScrollBar()->isVisible())
                    cut << list->objectName();
                EXPECT_TRUE(above.contains(QRect(list->mapTo(&w, QPoint(0, 0)), list->size())));
                expectListShowsEveryEntryWhole(list, QStringLiteral("%1-%2").arg(height).arg(picker->objectName()),
                                               list->parentWidget()->height() - 1);
                expectListShowsNoRowInPart(list);
                QTest::keyClick(list, Qt::Key_Home);
                QTest::keyClick(list, Qt::Key_End);
                QListWidgetItem *last = list->item(list->count() - 1);
                EXPECT_EQ(list->currentItem(), last);
                const QRect lastRow = list->visualItemRect(last);
                EXPECT_TRUE(list->viewport()->rect().contains(lastRow));
                QTest::mouseMove(list->viewport(), lastRow.center());
                QTest::mousePress(list->viewport(), Qt::LeftButton, {}, lastRow.center());
                EXPECT_FALSE(list->isVisible());
                EXPECT_EQ(picker->Caption(), last->text());
            }
        }
        EXPECT_EQ(opened, 6);
        EXPECT_TRUE(cut.contains(QStringLiteral("lstDisplaySource_SLM")));
        if (height < 450) {
            EXPECT_TRUE(cut.contains(QStringLiteral("lstMonitorInterval")));
        }
    }
}

// On a 2144, stopped: the list of each trace picker and spectrum selector, opened by a click on it and moved
// off the entry its picker shows, closes without applying when the window is made lower or is minimised, so
// that Enter afterwards picks no row out of sight.
TEST(FieldbenchPopupLists, PickerListsCloseWhenTheWindowChanges) {
    MeterAtDefaultSize meter(Variants[3], 10);
    ASSERT_TRUE(meter.connected);
    frmFieldbench &w = meter.w();
    w.activateWindow();
    ASSERT_TRUE(waitFor([&] { return w.isActiveWindow(); }));
    const QSize size = w.size();
    int opened = 0;
    for (const bool minimise : {false, true}) {
        SCOPED_TRACE(minimise ? "window minimised and restored" : "window made 330 px high");
        for (const QString &key : {QStringLiteral("Display;2"), QStringLiteral("ThirdOctave;3")}) {
            SCOPED_TRACE(key.toStdString());
            w.SelectTab(key);
            for (SourcePicker *picker : w.findChildren<SourcePicker *>()) {
                if (!picker->isVisible() || !picker->isEnabled())
                    continue;
                SCOPED_TRACE(picker->objectName().toStdString());
                PickerList *list = openPickerList(picker);
                ASSERT_TRUE(list && picker->IsOpen());
                ++opened;
                const QString caption = picker->Caption();
                QTest::keyClick(list, Qt::Key_End);
                if (list->currentItem()->text() == caption)
                    QTest::keyClick(list, Qt::Key_Home);
                ASSERT_NE(list->currentItem()->text(), caption);

                if (minimise) {
                    ASSERT_NO_FATAL_FAILURE(moveOutOfPlace(w, Way::Minimise));
                } else {
                    w.resize(w.width(), 330);
                }
                EXPECT_FALSE(list->isVisible());
                EXPECT_FALSE(picker->IsOpen());
                if (minimise) {
                    w.showNormal();
                    ASSERT_TRUE(waitFor([&] { return !w.isMinimized(); }));
                }
                w.resize(size);
                EXPECT_FALSE(list->isVisible());
                QWidget *focus = QApplication::focusWidget();
                QTest::keyClick(focus ? focus : &w, Qt::Key_Return);
                EXPECT_EQ(picker->Caption(), caption);
                if (list->isVisible())
                    QTest::keyClick(list, Qt::Key_Escape);
            }
        }
    }
    EXPECT_EQ(opened, 12);
}

} // namespace
