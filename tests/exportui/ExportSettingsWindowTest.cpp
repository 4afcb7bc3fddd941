/*
 * Drives the export settings dialog with simulated clicks and keys and checks what reaches the
 * widgets, the dialog's working settings, the engine and the registry. Each test puts its
 * measurement record and file settings into a rig first, then shows the dialog, which edits
 * working settings of its own until OK hands them to the engine. ExportSettingsDialogState carries
 * the outcome: {-1, 0} while open, {0, 1} after OK, {0, 0} after Cancel or the close box. The
 * dialog deletes itself when closed, so tests that press neither OK nor Cancel must delete it.
 */
#include "ExportDialogRig.h"
#include "exportui/frmASCIIExportSettings.h"
#include "exportui/frmTimeSelection.h"
#include "support/FileDialogWatch.h"
#include "support/ListPictures.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDir>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// The folder literal is joined to the macro at compile time, so KERNO_BIN_DIR has to be a string
// literal. mkpath also succeeds when the folder is already there. A picture that cannot be saved
// fails no test, as the results of mkpath and save go unread.
QString screenshotFolder() {
    const QString dir = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
    QDir().mkpath(dir);
    return dir;
}

// Handling one event can post further ones, such as layout, paint or a pop-up opened on the next
// turn, hence several rounds. A pending deleteLater is not carried out here; the tests that expect
// the dialog gone send the DeferredDelete events themselves.
void settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// The dialog for measurement 1, prepared and shown as the export opens it.
frmASCIIExportSettings *showDialog(ExportDialogRig &rig) {
    // The dialog has no parent, so it belongs to the caller until OK, Cancel or the close box
    // makes it delete itself. Whatever a test wants to see in it has to be in rig.engine and the
    // rig's record before this call.
    auto *dialog = new frmASCIIExportSettings(rig.engine, rig.Environment());
    dialog->setMeasurement(1);
    dialog->UpdateDataExportSettings();
    dialog->show();
    settle();
    return dialog;
}

// Goes the whole way round: the engine asks its view for the dialog, the user edits, OK writes
// back, and a fresh load finds the result. The dialog is held in a QPointer because it deletes
// itself on OK, and the pointer then turns null.
TEST(ExportSettingsWindow, EntryPointTabsScreenshotsAndOK) {
    ExportDialogRig rig;
    rig.SetFiles(2);
    // In each triple the first number is the value and the third its interval code: value 8 with
    // code 9 shows below as LAeq at "15 sec", and value 33 with code 15 as the spectrum at "30
    // min".
    ExportDialogRig::SetValues(rig.engine.DataExportSettings.Files[1], {{8, 1, 9}, {4, 1, 11}, {33, 1, 15}});
    EngineDialogView view;
    // A second engine is needed because the rig's own has a view that opens no dialog, as the end
    // of the next test shows. It shares the rig's context, records and choices and takes over the
    // settings prepared there.
    DataExport engine{rig.ctx, rig.records, rig.choices, view};
    engine.LoadExportSettings(rig.exportPath);
    engine.DataExportSettings = rig.engine.DataExportSettings;
    QPointer<frmASCIIExportSettings> dialog;
    // Runs inside OpenExportSettingsDialog. It captures by reference, so the engine, the rig and
    // the pointer have to stay alive as long as the view may call it.
    view.open = [&](int index) {
        dialog = new frmASCIIExportSettings(engine, rig.Environment());
        dialog->setMeasurement(index);
        dialog->UpdateDataExportSettings();
        dialog->show();
    };
    engine.ExportSettingsDialogState = {0, 1}; // a stale OK of an earlier dialog
    engine.OpenExportSettingsDialog(1);
    ASSERT_TRUE(dialog);
    // -1 in the first field says that the dialog is still open. The second has to be back at 0
    // already, or a caller polling the state would take the earlier OK for an answer of this
    // dialog.
    EXPECT_EQ(engine.ExportSettingsDialogState[0], -1);
    EXPECT_EQ(engine.ExportSettingsDialogState[1], 0);
    settle();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export settings"));
    EXPECT_TRUE(dialog->isEnabled());
    // Four fixed tabs come first (information, Revisor, result, result list), then one per history
    // file: 4 + 2 = 6. Files[n] therefore sits on tab 3 + n, so Files[1] is tab 4.
    EXPECT_EQ(dialog->tbsExportFiles->count(), 6);
    EXPECT_EQ(dialog->tbsExportFiles->currentIndex(), 0);
    EXPECT_TRUE(dialog->PanelAdditionalInformation->isVisible());
    EXPECT_EQ(dialog->txtOperator->text(), QStringLiteral("Default Operator"));
    // Removing applies to history files, so the action is off on the information tab and comes on
    // once the loop below has ended on the last history file.
    EXPECT_FALSE(dialog->RemoveFileAction->isEnabled());

    const char *names[] = {"additional-information", "revisor",       "result", "result-list",
                           "history-data-1",         "history-data-2"};
    // The tab index also picks the picture's name, so a further fixed tab or file here needs a
    // further entry in names.
    for (int i = 0; i < dialog->tbsExportFiles->count(); ++i) {
        QTest::mouseClick(dialog->tbsExportFiles, Qt::LeftButton, {}, dialog->tbsExportFiles->tabRect(i).center());
        settle();
        EXPECT_EQ(dialog->tbsExportFiles->currentIndex(), i);
        // Tab 0 has a panel of its own; the other tabs share one file panel that is filled anew
        // for the tab chosen.
        EXPECT_EQ(dialog->PanelExportFileSetup->isVisible(), i > 0);
        dialog->grab().save(screenshotFolder() + QStringLiteral("/exportui-tab-%1.png").arg(names[i]));
    }
    EXPECT_TRUE(dialog->RemoveFileAction->isEnabled());
    EXPECT_TRUE(dialog->lstExportedValues->isVisible());
    // The arrow keys move along the strip, and the panel with it.
    const QString secondFile = dialog->txtFileName->text();
    dialog->tbsExportFiles->setFocus();
    QTest::keyClick(dialog->tbsExportFiles, Qt::Key_Left);
    settle();
    // One step left from tab 5 is tab 4, the first history file. The name box is compared with the
    // engine's title for that file, and with the name read before the key, to show that the shared
    // panel was really refilled.
    EXPECT_EQ(dialog->tbsExportFiles->currentIndex(), 4);
    EXPECT_EQ(dialog->txtFileName->text(), engine.DataExportSettings.Files[1].FileTitle);
    EXPECT_NE(dialog->txtFileName->text(), secondFile);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(dialog->tbsExportFiles, Qt::Key_Left);
    settle();
    EXPECT_EQ(dialog->tbsExportFiles->currentIndex(), 0);
    EXPECT_TRUE(dialog->PanelAdditionalInformation->isVisible());
    EXPECT_FALSE(dialog->PanelExportFileSetup->isVisible());

    QTest::mouseClick(dialog->tbsExportFiles, Qt::LeftButton, {}, dialog->tbsExportFiles->tabRect(4).center());
    settle();
    // Tab 4 is Files[1], with its three values set at the top of the test. Column 0 holds the
    // value's name and column 1 its interval.
    ASSERT_EQ(dialog->lstExportedValues->topLevelItemCount(), 3);
    const QTreeWidgetItem *laeq = dialog->lstExportedValues->topLevelItem(0);
    // LAeq's natural interval in this rig is 10 sec, and 15 sec is no whole multiple of it: the
    // text is red and has no star.
    EXPECT_EQ(laeq->text(1), QStringLiteral("15 sec"));
    EXPECT_EQ(laeq->foreground(1).color(), QColor(192, 0, 0));
    const QTreeWidgetItem *spectrum = dialog->lstExportedValues->topLevelItem(2);
    // The star and the blue mark an interval that was chosen and can be had but differs from the
    // natural one; at the natural interval the text stands without a star.
    EXPECT_EQ(spectrum->text(1), QStringLiteral("30 min *"));
    EXPECT_EQ(spectrum->foreground(1).color(), QColor(0, 0, 255));
    EXPECT_EQ(dialog->lblExportPath->text(), QStringLiteral("<default>"));

    // The enable box disables the panel but itself.
    QTest::mouseClick(dialog->chkExportEnabled, Qt::LeftButton, {}, QPoint(6, dialog->chkExportEnabled->height() / 2));
    // If the box went off together with the panel, the user could not switch the file on again.
    // The file switched off is Files[1], whose tab is showing, and the check after OK looks for
    // exactly that.
    EXPECT_FALSE(dialog->txtFileName->isEnabled());
    EXPECT_TRUE(dialog->chkExportEnabled->isEnabled());

    // Add File through the command bar: the new tab is shown.
    dialog->AddFileAction->trigger();
    settle();
    // The third history file makes 4 + 3 = 7 tabs, and the new one at index 6 becomes current at
    // once, so the name box already shows its generated title.
    EXPECT_EQ(dialog->tbsExportFiles->count(), 7);
    EXPECT_EQ(dialog->tbsExportFiles->currentIndex(), 6);
    EXPECT_EQ(dialog->txtFileName->text(), QStringLiteral("FileName_3.csv"));

    // The operator box belongs to the information panel, hence the return to tab 0 before it is
    // filled and OK is pressed.
    QTest::mouseClick(dialog->tbsExportFiles, Qt::LeftButton, {}, dialog->tbsExportFiles->tabRect(0).center());
    dialog->txtOperator->setText(QStringLiteral("Ann"));
    QTest::mouseClick(dialog->OKButton, Qt::LeftButton);
    settle();
    // No event loop is running that would carry out the dialog's deleteLater, so the pending
    // deletion is sent by hand; without this line the QPointer would still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
    // 0 means closed and 1 means accepted. The added file, the file switched off and the
    // operator's name must all have left the dialog by now, the last of them into the rig's
    // default user.
    EXPECT_EQ(engine.ExportSettingsDialogState[0], 0);
    EXPECT_EQ(engine.ExportSettingsDialogState[1], 1);
    EXPECT_EQ(engine.DataExportSettings.NumberOfFiles, 3);
    EXPECT_EQ(engine.DataExportSettings.Files[1].ExportEnabled, 0);
    EXPECT_EQ(rig.defaultUser, QStringLiteral("Ann"));

    // Loading again replaces what is in memory by what was stored, so these checks fail if OK
    // changed the engine's settings without saving them.
    engine.LoadExportSettings(rig.exportPath);
    EXPECT_EQ(engine.DataExportSettings.NumberOfFiles, 3);
    EXPECT_EQ(engine.DataExportSettings.Files[3].FileTitle, QStringLiteral("FileName_3.csv"));
}

// Cancel and the close box have to end alike: the dialog is gone, the state is {0, 0} and the
// engine's settings are as they were. A rig of its own for each way keeps the first from
// influencing the second.
TEST(ExportSettingsWindow, CancelCloseBoxAndViewWithoutDialog) {
    for (int how = 0; how < 2; ++how) {
        ExportDialogRig rig;
        EngineDialogView view;
        DataExport engine{rig.ctx, rig.records, rig.choices, view};
        engine.LoadExportSettings(rig.exportPath);
        QPointer<frmASCIIExportSettings> dialog;
        view.open = [&](int index) {
            dialog = new frmASCIIExportSettings(engine, rig.Environment());
            dialog->setMeasurement(index);
            dialog->UpdateDataExportSettings();
            dialog->show();
        };
        engine.OpenExportSettingsDialog(1);
        const QString title = engine.DataExportSettings.Result.FileTitle;
        // The change is made in the dialog's working settings, past the widgets. The title read
        // from the engine just before must survive, which shows that the two are separate copies.
        dialog->Logic().WorkingSettings.Result.FileTitle = QStringLiteral("changed.txt");
        if (how == 0)
            QTest::mouseClick(dialog->CancelButton, Qt::LeftButton);
        else
            dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(dialog);
        EXPECT_EQ(engine.ExportSettingsDialogState[0], 0);
        EXPECT_EQ(engine.ExportSettingsDialogState[1], 0);
        EXPECT_EQ(engine.DataExportSettings.Result.FileTitle, title);
    }
    // A view that offers no dialog never leaves an earlier OK standing.
    ExportDialogRig rig;
    rig.engine.ExportSettingsDialogState = {0, 1};
    // Nothing is created here that could report back later, so the state has to be settled when
    // the call returns: a -1 left in the first field would read as a dialog still open.
    rig.engine.OpenExportSettingsDialog(1);
    EXPECT_EQ(rig.engine.ExportSettingsDialogState[0], 0);
    EXPECT_EQ(rig.engine.ExportSettingsDialogState[1], 0);
}

// A measurement with no absolute start time makes the dialog ask for one first. The time window
// opens together with the dialog, which stays disabled, with "---" for the time, until an answer
// is given.
TEST(ExportSettingsWindow, StartTimeDialogForAMeasurementWithoutStart) {
    ExportDialogRig rig;
    rig.Record().AbsoluteStartTime = 0;
    rig.Record().StartTime = 100;
    // The clock is pinned in the rig so that the preset, one hour before now, can be computed here
    // exactly, even if the test runs across a change of hour.
    rig.now = QDateTime::currentDateTime();
    auto *dialog = showDialog(rig);
    QPointer<frmTimeSelection> times = dialog->TimeSelection();
    ASSERT_TRUE(times);
    EXPECT_TRUE(times->isVisible());
    EXPECT_FALSE(dialog->isEnabled());
    EXPECT_EQ(dialog->lblMeasurementTime->text(), QStringLiteral("---"));
    const QDateTime preset = rig.now.addSecs(-3600);
    EXPECT_EQ(times->Calendar1->selectedDate(), preset.date());
    // The hours lie in rows of six, so row and column give the hour back: 15 o'clock is row 2,
    // column 3, as 2 * 6 + 3 = 15.
    EXPECT_EQ(times->HourGrid->currentRow() * 6 + times->HourGrid->currentColumn(), preset.time().hour());

    QTest::mouseClick(times->cmdOK, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(times);
    EXPECT_TRUE(dialog->isEnabled());
    // The local date and time are relabelled as UTC, not converted, so that the seconds since 2000
    // count clock time with no zone offset or summer time in them. 01:00 on 2 January 2000 gives
    // 86400 + 3600 = 90000.
    const QDateTime clock(preset.date(), preset.time(), Qt::UTC);
    const double expected = double(QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC).secsTo(clock));
    // secsTo counts whole seconds, while the preset carries milliseconds, hence the tolerance of
    // one second. An unset start time becomes 0 and fails the comparison.
    EXPECT_NEAR(dialog->Logic().MeasurementRecord.CorrectedStartTime.value_or(0), expected, 1.0);
    EXPECT_EQ(dialog->lblMeasurementTime->text(), dialog->Logic().Panel.MeasurementTime);
    EXPECT_NE(dialog->lblMeasurementTime->text(), QStringLiteral("---"));
    // The time window is answered but the dialog itself is neither accepted nor cancelled, so it
    // is still owned here.
    delete dialog;
    EXPECT_EQ(rig.engine.ExportSettingsDialogState[0], 0);
}

} // namespace

#include "displays/SourcePicker.h"
#include "support/WaitFor.h"

#include <QComboBox>
#include <QToolButton>

namespace {

// The interval pop-up applies to the value it opened under: when that row moves out from under it (another
// file's tab clicked, the list turned by the wheel), neither of which takes the focus, it closes without
// applying, and a click where it was changes no interval of either file.
TEST(ExportSettingsWindow, IntervalPopupClosesWhenItsRowMovesOrHides) {
    // Both ways take the row from under the open pop-up but leave the focus where it is, so a
    // pop-up that closed merely on losing the focus would stay open in either case.
    enum class Way { TabClick, Wheel };
    for (const Way way : {Way::TabClick, Way::Wheel}) {
        SCOPED_TRACE(way == Way::TabClick ? "tab clicked" : "wheel on the list");
        ExportDialogRig rig;
        // Two files are needed so that the first history tab has a neighbour to click. LAeq is in
        // both, at different places, so an interval applied to the wrong file would show as well.
        rig.SetFiles(2);
        // Every value stored, so that the list of the first file scrolls.
        for (int i = 1; i <= 29; ++i)
            if (rig.Record().StorageIntervals[i] == 0)
                rig.Record().StorageIntervals[i] = 6;
        ExportDialogRig::SetValues(rig.engine.DataExportSettings.Files[1],
                                   {{1, 1, 1},  {2, 1, 1},  {3, 1, 1},  {4, 1, 1},  {5, 1, 1},  {6, 1, 1},  {7, 1, 1},
                                    {8, 1, 1},  {9, 1, 1},  {10, 1, 1}, {11, 1, 1}, {15, 1, 1}, {16, 1, 1}, {17, 1, 1},
                                    {18, 1, 1}, {19, 1, 1}, {20, 1, 1}, {21, 1, 1}, {22, 1, 1}, {23, 1, 1}});
        ExportDialogRig::SetValues(rig.engine.DataExportSettings.Files[2], {{8, 1, 1}, {3, 1, 1}});
        // Neither OK nor Cancel is pressed in this test, so the dialog does not delete itself and
        // the unique_ptr can own it.
        std::unique_ptr<frmASCIIExportSettings> dialog(showDialog(rig));
        QTreeWidget *values = dialog->lstExportedValues;
        // The first history file's tab, as the user picks it.
        QTest::mouseClick(dialog->tbsExportFiles, Qt::LeftButton, {}, dialog->tbsExportFiles->tabRect(4).center());
        ASSERT_EQ(dialog->tbsExportFiles->currentIndex(), 4);
        QTreeWidgetItem *laeq = itemNamed(values, QStringLiteral("LAeq"));
        ASSERT_TRUE(laeq);
        // The click goes to the middle of the row's rectangle, which lies outside the viewport
        // while the row is scrolled out of sight.
        values->scrollToItem(laeq);
        QTest::mouseClick(values->viewport(), Qt::LeftButton, {}, values->visualItemRect(laeq).center());
        QTest::mouseClick(dialog->cmdChangeExportInterval, Qt::LeftButton);
        // The button only asks for the pop-up; it opens on a later turn of the event loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->lstExportInterval->isVisible(); }, EventWaitMs));
        QListWidget *popup = dialog->lstExportInterval;
        ASSERT_GE(popup->count(), 3);
        // Row 2 stands for an interval other than the current one, so a click that still reached
        // it would change something. The place is taken in the dialog's coordinates now, as it is
        // needed after the pop-up has gone.
        const QPoint where = popup->viewport()->mapTo(dialog.get(), popup->visualItemRect(popup->item(2)).center());
        // Lists the interval of every value entry of every file in the working settings, so one
        // comparison covers the file shown, the file switched to and the entries not in use.
        const auto intervals = [&] {
            QList<int> all;
            for (const ExportFileSettings &f : dialog->Logic().WorkingSettings.Files)
                for (const ExportValueEntry &v : f.Values)
                    all << v.ExportInterval;
            return all;
        };
        const QList<int> before = intervals();
        const int tab = dialog->tbsExportFiles->currentIndex();

        switch (way) {
        case Way::TabClick:
            QTest::mouseClick(dialog->tbsExportFiles, Qt::LeftButton, {},
                              dialog->tbsExportFiles->tabRect(tab + 1).center());
            EXPECT_EQ(dialog->tbsExportFiles->currentIndex(), tab + 1);
            break;
        case Way::Wheel: {
            const int at = values->verticalScrollBar()->value();
            const QPoint p = values->viewport()->rect().center();
            // One wheel notch is 120 units, positive for up. A list already scrolled is turned up
            // and one at its top down, so the scroll bar has room to move in either case; the
            // check after it guards against a turn that did nothing.
            QWheelEvent e(p, values->viewport()->mapToGlobal(p), QPoint(), QPoint(0, at > 0 ? 120 : -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(values->viewport(), &e);
            EXPECT_NE(values->verticalScrollBar()->value(), at) << "the list did not turn";
            break;
        }
        }
        // Checked without letting events run first: the pop-up has to close within the click or
        // the wheel event itself, before a further click could arrive.
        EXPECT_FALSE(popup->isVisible());
        // Clicks whatever now lies where row 2 was, in that widget's own coordinates. childAt
        // gives null where there is no child. Buttons are left out, since a click on one would
        // start its own action and blur the comparison.
        if (QWidget *under = dialog->childAt(where); under && !qobject_cast<QAbstractButton *>(under)) {
            QTest::mouseMove(under, under->mapFrom(dialog.get(), where));
            QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(dialog.get(), where));
        }
        EXPECT_EQ(intervals(), before);
    }
}

// The interval pop-up, opened by the button under the item clicked, shows whole rows only, as painted: all of
// them, or, cut at the form's room, whole rows beside a scroll bar; End shows "1 week", its last row, whole at
// its bottom.
TEST(ExportSettingsWindow, IntervalPopupShowsWholeRowsOnly) {
    // One run of the test: LAeq's storage interval decides how many rows the pop-up has, and its
    // place in the list how much room there is below it.
    struct Case {
        const char *what;
        int laeqStorage; // LAeq's storage interval code
        // The coarser the storage interval, the fewer intervals are on offer: fifteen at 1 sec,
        // twelve at 10 sec.
        int rows;
        bool cut;
    } cases[] = {
        {"10 sec: twelve rows", 8, 12, false},
        {"1 sec: fifteen rows, under the last of many values", 6, 15, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExportDialogRig rig;
        rig.SetFiles(1);
        // Every value stored, and LAeq last of many, so that the pop-up opens low.
        for (int i = 1; i <= 29; ++i)
            if (rig.Record().StorageIntervals[i] == 0)
                rig.Record().StorageIntervals[i] = 6;
        // Storage intervals are kept under a different number from the values: LAeq is value 8 in
        // SetValues but entry 6 here.
        rig.Record().StorageIntervals[6] = c.laeqStorage;
        if (c.cut)
            ExportDialogRig::SetValues(rig.engine.DataExportSettings.Files[1],
                                       {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 1}, {6, 1, 1}, {8, 1, 1}});
        else
            ExportDialogRig::SetValues(rig.engine.DataExportSettings.Files[1], {{3, 1, 1}, {8, 1, 1}});
        // No tab has to be clicked: with a single history file the dialog opens on that file's
        // tab, as the editing test below asserts.
        std::unique_ptr<frmASCIIExportSettings> dialog(showDialog(rig));
        QTreeWidget *values = dialog->lstExportedValues;
        QTreeWidgetItem *laeq = itemNamed(values, QStringLiteral("LAeq"));
        ASSERT_TRUE(laeq);
        values->scrollToItem(laeq);
        QTest::mouseClick(values->viewport(), Qt::LeftButton, {}, values->visualItemRect(laeq).center());
        QTest::mouseClick(dialog->cmdChangeExportInterval, Qt::LeftButton);
        QListWidget *popup = dialog->lstExportInterval;
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }));
        ASSERT_EQ(popup->count(), c.rows);
        // The scroll bar may show just when the rows do not all fit. One that came up in the short
        // case would mean the pop-up had been made too small for its twelve rows.
        EXPECT_EQ(popup->verticalScrollBar()->isVisible(), c.cut);
        // The form keeps the pop-up 1000 twips above its bottom.
        const int room = dialog->height() - qRound(1000 * dialog->logicalDpiY() / 1440.0);
        expectListShowsEveryEntryWhole(popup, QStringLiteral("exportui-lstExportInterval-%1").arg(c.rows), room);
        expectListShowsNoRowInPart(popup);
        QTest::keyClick(popup, Qt::Key_End);
        QListWidgetItem *last = popup->item(c.rows - 1);
        EXPECT_EQ(popup->currentItem(), last);
        EXPECT_EQ(last->text(), QStringLiteral("1 week"));
        // where the pictures were checked scrolled to the end, when cut
        EXPECT_EQ(popup->verticalScrollBar()->value(), popup->verticalScrollBar()->maximum());
        // Containing the row's whole rectangle is stricter than the row being visible: a last row
        // cut by a few pixels at the bottom fails here.
        EXPECT_TRUE(popup->viewport()->rect().contains(popup->visualItemRect(last)));
        QTest::keyClick(popup, Qt::Key_Escape);
        EXPECT_FALSE(popup->isVisible());
    }
}

// Through the real widgets: include a value, choose its interval in the pop-up, name the file, switch
// the result to spreadsheet, OK; the registry holds what was chosen.
TEST(ExportSettingsWindow, EditingThroughTheWidgetsEndsInTheRegistry) {
    ExportDialogRig rig;
    rig.SetFiles(1);
    ExportDialogRig::SetValues(rig.engine.DataExportSettings.Files[1], {{3, 1, 1}});
    auto *dialog = showDialog(rig);
    QPointer<frmASCIIExportSettings> alive(dialog);
    // With one history file the dialog opens on that file's tab, index 4, so the value lists are
    // in view without a click.
    ASSERT_EQ(dialog->tbsExportFiles->currentIndex(), 4);

    // Include LAeq: it lands after LAF, at its natural interval.
    dialog->lstNotExportedValues->setCurrentItem(itemNamed(dialog->lstNotExportedValues, QStringLiteral("LAeq")));
    // The button moves the current item of the left list, which is why that was set first. The
    // count of two and the row index 1 below show that the value was appended behind LAF.
    QTest::mouseClick(dialog->cmdIncludeValue, Qt::LeftButton);
    ASSERT_EQ(dialog->lstExportedValues->topLevelItemCount(), 2);
    EXPECT_EQ(dialog->lstExportedValues->topLevelItem(1)->text(1), QStringLiteral("10 sec"));

    // Select it: the interval button comes on; the pop-up opens on the next turn.
    QTreeWidgetItem *laeq = dialog->lstExportedValues->topLevelItem(1);
    QTest::mouseClick(dialog->lstExportedValues->viewport(), Qt::LeftButton, {},
                      dialog->lstExportedValues->visualItemRect(laeq).center());
    EXPECT_TRUE(dialog->cmdChangeExportInterval->isEnabled());
    QTest::mouseClick(dialog->cmdChangeExportInterval, Qt::LeftButton);
    // Still hidden straight after the click, visible after settle: the opening is put off to the
    // event loop, so code that follows the button's handler must not count on an open pop-up.
    EXPECT_FALSE(dialog->lstExportInterval->isVisible());
    settle();
    ASSERT_TRUE(dialog->lstExportInterval->isVisible());
    // Twelve rows, as LAeq is stored every 10 sec in this rig. The pop-up opens on the row of the
    // present interval, here the first.
    EXPECT_EQ(dialog->lstExportInterval->count(), 12);
    EXPECT_EQ(dialog->lstExportInterval->currentRow(), 0);
    dialog->grab().save(screenshotFolder() + QStringLiteral("/exportui-interval-popup.png"));
    // Escape keeps the interval.
    QTest::keyClick(dialog->lstExportInterval, Qt::Key_Escape);
    EXPECT_FALSE(dialog->lstExportInterval->isVisible());
    // Values counts from 1 and the list's rows from 0, so Values[2] is the row at index 1. Code 8
    // is 10 sec.
    EXPECT_EQ(dialog->Logic().WorkingSettings.Files[1].Values[2].ExportInterval, 8);

    // A right click into the interval column opens it too; Enter applies the row under the keys.
    laeq = dialog->lstExportedValues->topLevelItem(1);
    const QRect r = dialog->lstExportedValues->visualItemRect(laeq);
    // Five pixels past the width of the first column lies inside the second, as long as the list
    // is not scrolled sideways.
    const QPoint inIntervals(dialog->lstExportedValues->columnWidth(0) + 5, r.center().y());
    QTest::mouseClick(dialog->lstExportedValues->viewport(), Qt::RightButton, {}, inIntervals);
    settle();
    ASSERT_TRUE(dialog->lstExportInterval->isVisible());
    dialog->lstExportInterval->setCurrentRow(2); // "60 sec"
    QTest::keyClick(dialog->lstExportInterval, Qt::Key_Return);
    EXPECT_FALSE(dialog->lstExportInterval->isVisible());
    // 60 sec differs from the natural 10 sec, hence the star and the blue. The item is fetched
    // anew from the list for each check instead of using the pointer from before the change.
    EXPECT_EQ(dialog->lstExportedValues->topLevelItem(1)->text(1), QStringLiteral("60 sec *"));
    EXPECT_EQ(dialog->lstExportedValues->topLevelItem(1)->foreground(1).color(), QColor(0, 0, 255));

    // A left click in the interval column and a right click in the name column open nothing.
    QTest::mouseClick(dialog->lstExportedValues->viewport(), Qt::LeftButton, {}, inIntervals);
    QTest::mouseClick(dialog->lstExportedValues->viewport(), Qt::RightButton, {}, QPoint(5, r.center().y()));
    settle();
    EXPECT_FALSE(dialog->lstExportInterval->isVisible());

    // The name typed is stored when the box loses the focus.
    dialog->activateWindow();
    // The box gets the focus before the text is set, since a box that never had it has none to
    // lose and would not store the name that way.
    dialog->txtFileName->setFocus();
    dialog->txtFileName->setText(QStringLiteral("levels.txt"));
    QTest::mouseClick(dialog->tbsExportFiles, Qt::LeftButton, {}, dialog->tbsExportFiles->tabRect(2).center());
    settle();
    // The result's tab is already current, yet the name has to land in Files[1], the file it was
    // typed for, and not in the tab switched to.
    EXPECT_EQ(dialog->Logic().WorkingSettings.Files[1].FileTitle, QStringLiteral("levels.txt"));
    // The kind of a tab is not its index: the result is tab 2 and kind 3.
    EXPECT_EQ(dialog->Logic().CurrentTabKind, 3);
    // Index 1 is spreadsheet mode, where a work sheet can be named and the choice of tabular
    // separation has no place. The same 1 is looked for in the registry at the end.
    dialog->cbExportMode->setCurrentIndex(1);
    EXPECT_TRUE(dialog->txtWorkSheet->isEnabled());
    EXPECT_FALSE(dialog->chkTabularSeparation->isVisible());

    QTest::mouseClick(dialog->OKButton, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
    EXPECT_EQ(rig.engine.ExportSettingsDialogState[1], 1);
    cRegistry &reg = rig.ctx.Registry();
    // Each value takes one byte, and equal positions in the two entries belong together: value 3
    // (LAF) with interval 6, and value 8 (LAeq) with 0x0b = 11, the 60 sec row picked in the
    // pop-up.
    EXPECT_EQ(registryBytes(reg, QStringLiteral("File1"), "ValueConfiguration"), QByteArray("\x03\x08", 2));
    EXPECT_EQ(registryBytes(reg, QStringLiteral("File1"), "ValueInterval"), QByteArray("\x06\x0b", 2));
    // The registry object keeps the section and value names set on it and reads by them, so both
    // are set before each Value() call.
    reg.SectionKey = QString::fromLatin1(ExportSettingsKey) + QStringLiteral("\\File1");
    reg.ValueKey = QStringLiteral("FileTitle");
    EXPECT_EQ(reg.Value().toString(), QStringLiteral("levels.txt"));
    reg.SectionKey = QString::fromLatin1(ExportSettingsKey) + QStringLiteral("\\Result");
    reg.ValueKey = QStringLiteral("ExportMode");
    EXPECT_EQ(reg.Value().toInt(), 1);
}

} // namespace

namespace {

// Stores one string under a subkey of the export settings, such as "Result". The keys stay set on
// the shared registry object afterwards, so later users have to set their own.
void writeRegistry(cRegistry &reg, const QString &section, const char *name, const QVariant &value) {
    reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    reg.SectionKey = QString::fromLatin1(ExportSettingsKey) + QLatin1Char('\\') + section;
    reg.ValueKey = QString::fromLatin1(name);
    reg.ValueType = RegistryStore::REG_SZ;
    reg.SetValue(value);
}

// At the dialog's own size, on every tab: no label cuts its text, the value lists' columns are as wide
// as their captions and rows with no sideways scrolling. A long folder or fixed name read from the
// registry is shortened on screen and whole in the tool tip; the dialog keeps its size, OK and Cancel
// stay in it, and it fits a screen of 1024 x 768, the smallest it is made for, when centred there.
TEST(ExportSettingsWindow, NothingCutAtTheDefaultSizeAndLongNamesShortened) {
    // 0 writes nothing to the registry and shows the defaults, the one run that saves pictures;
    // 150 is too long for the labels; 10000 would burst any layout that let a text set its width.
    for (const int length : {0, 150, 10000}) {
        SCOPED_TRACE(length);
        ExportDialogRig rig;
        const QString folder = rig.exportPath + QLatin1Char('/') + QString(length, QLatin1Char('f'));
        const QString name = QString(length, QLatin1Char('n')) + QStringLiteral(".txt");
        if (length > 0) {
            cRegistry &reg = rig.ctx.Registry();
            writeRegistry(reg, QStringLiteral("Result"), "Path", folder);
            writeRegistry(reg, QStringLiteral("Result"), "FileTitle", name);
            rig.engine.LoadExportSettings(rig.exportPath);
            // Makes sure that the engine holds the name uncut, so that any shortening seen later
            // is the dialog's own doing.
            ASSERT_EQ(rig.engine.DataExportSettings.Result.FileTitle, name);
        }
        rig.SetFiles(1);
        ExportDialogRig::SetValues(rig.engine.DataExportSettings.Files[1], {{8, 1, 9}, {33, 1, 15}});
        auto *dialog = showDialog(rig);
        const int width = dialog->width();
        // A rectangle to measure against, independent of the screen the test runs on.
        const QRect screen(0, 0, 1024, 768);
        for (int i = 0; i < dialog->tbsExportFiles->count(); ++i) {
            SCOPED_TRACE(i);
            QTest::mouseClick(dialog->tbsExportFiles, Qt::LeftButton, {}, dialog->tbsExportFiles->tabRect(i).center());
            settle();
            if (length == 0)
                dialog->grab().save(screenshotFolder() + QStringLiteral("/exportui-default-%1.png").arg(i));
            EXPECT_EQ(dialog->width(), width);
            // frameGeometry includes the window's title bar and border, which take up screen as
            // well. A copy of it is centred; the dialog itself is not moved.
            QRect centred = dialog->frameGeometry();
            centred.moveCenter(screen.center());
            EXPECT_TRUE(screen.contains(centred)) << centred.width() << "x" << centred.height();
            for (const QPushButton *b : {dialog->OKButton, dialog->CancelButton})
                EXPECT_TRUE(dialog->rect().contains(QRect(b->mapTo(dialog, QPoint(0, 0)), b->size())));
            // A wrapped label spreads its text over several lines, so its full text width says
            // nothing about being cut; hidden and empty labels have nothing to cut.
            for (const QLabel *l : dialog->findChildren<QLabel *>()) {
                if (!l->isVisible() || l->wordWrap() || l->text().isEmpty())
                    continue;
                EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->contentsRect().width())
                    << l->objectName().toStdString() << " '" << l->text().left(40).toStdString() << "'";
            }
            for (const QTreeWidget *list : {dialog->lstNotExportedValues, dialog->lstExportedValues}) {
                if (!list->isVisible())
                    continue;
                // The header's hint gives the width a caption needs, the view's hint the width the
                // rows need; a column must satisfy both. The cast is there because QTreeView makes
                // sizeHintForColumn protected, while it is public in the base class.
                for (int c = 0; c < 2; ++c) {
                    EXPECT_GE(list->header()->sectionSize(c), list->header()->sectionSizeHint(c)) << c;
                    EXPECT_GE(list->header()->sectionSize(c),
                              static_cast<const QAbstractItemView *>(list)->sizeHintForColumn(c))
                        << c;
                }
                EXPECT_FALSE(list->horizontalScrollBar()->isVisible())
                    << list->viewport()->width() << " " << list->columnWidth(0) << "+" << list->columnWidth(1);
            }
        }
        // The result's tab: the folder and the name shown whole in their tool tips.
        QTest::mouseClick(dialog->tbsExportFiles, Qt::LeftButton, {}, dialog->tbsExportFiles->tabRect(2).center());
        settle();
        if (length > 0) {
            // The folder's tool tip must be the whole path and nothing else, while the name's may
            // have something in front of the name. 0x2026 is the ellipsis that marks the shortened
            // text on screen.
            EXPECT_EQ(dialog->lblExportPath->toolTip(), folder);
            EXPECT_TRUE(dialog->lblExportFileName->toolTip().endsWith(name));
            EXPECT_TRUE(dialog->lblExportFileName->text().contains(QChar(0x2026)));
        }
        delete dialog;
    }
}

} // namespace

namespace {

// The colour that fills most of a tab picture.
QRgb pictureFill(int picture) {
    // Renders the icon as the tab bar would at 16 x 16. Half-transparent edge pixels are left out,
    // because on screen they mix with the background and match no fixed colour.
    const QImage image = frmASCIIExportSettings::TabIcon(picture).pixmap(16, 16).toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                ++counts[image.pixel(x, y) & 0xFFFFFFu];
    // Starting from black works whether or not black occurs, since value() gives 0 for a colour
    // not counted. With 40 black and 90 blue pixels, blue wins by 90 > 40. A picture without
    // opaque pixels yields 0.
    QRgb fill = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(fill))
            fill = it.key();
    return fill;
}

// With one, two and three history files: the tab strip shows every tab whole without scrolling, each with
// its picture painted (the information's, the Revisor's, the files' own), and clicking
// through all tabs, and adding the third file, leaves the dialog at the one size it opened with.
TEST(ExportSettingsWindow, OneSizeOnEveryTabAndEveryTabWhole) {
    // One to three files make five to seven tabs, so the widest strip is covered both as opened
    // and, from two files, by adding the third.
    for (const int files : {1, 2, 3}) {
        SCOPED_TRACE(files);
        ExportDialogRig rig;
        rig.SetFiles(files);
        auto *dialog = showDialog(rig);
        const QSize size = dialog->size();
        QTabBar *bar = dialog->tbsExportFiles;
        const auto expectTabsWhole = [&] {
            // QTabBar keeps its scroll arrows as tool button children and shows them when the tabs
            // do not fit; one visible arrow means that the strip scrolls.
            for (const QToolButton *scroll : bar->findChildren<QToolButton *>())
                EXPECT_FALSE(scroll->isVisible());
            // A tab needs room for its text, its icon with a gap of 4 pixels, and the style's own
            // padding. With a text of 50, an icon of 16 and a padding of 24, that is 50 + 20 + 24
            // = 94 pixels at least.
            const int padding = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
            for (int i = 0; i < bar->count(); ++i) {
                const QRect tab = bar->tabRect(i);
                const int icon = bar->tabIcon(i).isNull() ? 0 : bar->iconSize().width() + 4;
                EXPECT_TRUE(bar->rect().contains(tab)) << bar->tabText(i).toStdString();
                EXPECT_GE(tab.width(), bar->fontMetrics().horizontalAdvance(bar->tabText(i)) + icon + padding)
                    << bar->tabText(i).toStdString();
            }
            // The pictures as painted: each tab holds its own picture's colour.
            const QImage shown = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
            for (int i = 0; i < bar->count(); ++i) {
                const QRect tab = bar->tabRect(i);
                // Picture numbers do not follow the tab order: the information tab has picture 2,
                // the Revisor's 3, and the result, result list and history files share 1.
                const QRgb fill = pictureFill(i == 0 ? 2 : i == 1 ? 3 : 1);
                int painted = 0;
                // Counts the pixels of the fill colour inside the tab's rectangle. Positions in
                // the picture and in the bar agree at a device pixel ratio of 1.
                for (int y = tab.top(); y <= tab.bottom(); ++y)
                    for (int x = tab.left(); x <= tab.right(); ++x)
                        painted += (shown.pixel(x, y) & 0xFFFFFFu) == fill;
                // A 16 x 16 picture has 256 pixels, so 60 leaves room for its outline and details,
                // yet is more than stray pixels of the same colour would give.
                EXPECT_GE(painted, 60) << bar->tabText(i).toStdString();
            }
        };
        // An ASSERT in here leaves just this lambda, not the test, so the code after a call still
        // runs.
        const auto clickThrough = [&] {
            for (int i = 0; i < bar->count(); ++i) {
                SCOPED_TRACE(i);
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
                settle();
                ASSERT_EQ(bar->currentIndex(), i);
                EXPECT_EQ(dialog->size(), size) << dialog->width() << "x" << dialog->height();
                expectTabsWhole();
            }
        };
        expectTabsWhole();
        clickThrough();
        // Adding a file while the dialog is open is the case where the strip grows after the size
        // was fixed; going through the tabs again shows that no panel stretches the dialog
        // afterwards.
        if (files == 2) {
            dialog->AddFileAction->trigger();
            settle();
            ASSERT_EQ(bar->count(), 7);
            EXPECT_EQ(dialog->size(), size) << dialog->width() << "x" << dialog->height();
            clickThrough();
        }
        // The four fixed tabs are taken off to get the number of files: 5 tabs give 1, 7 give 3.
        dialog->grab().save(screenshotFolder() + QStringLiteral("/exportui-tabs-%1-files.png").arg(bar->count() - 4));
        delete dialog;
    }
}

} // namespace

namespace {

// The folder button opens the folder dialog over the export settings dialog.
TEST(ExportSettingsWindow, TheFolderDialogStandsOverTheDialog) {
    ExportDialogRig rig;
    rig.SetFiles(1);
    RealFileDialogs dialogs;
    // The context is given a pointer to a local object, so the dialog that uses it is deleted
    // before the test ends.
    rig.ctx.prompts = &dialogs;
    auto *dialog = showDialog(rig);
    // The positions compared below mean something once the window is really on screen, so the test
    // waits for that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, EventWaitMs));
    QTest::mouseClick(dialog->tbsExportFiles, Qt::LeftButton, {}, dialog->tbsExportFiles->tabRect(2).center());
    settle();
    ASSERT_TRUE(dialog->cmdSelectPath->isVisible());
    // Set up before the click, because the click returns when the folder dialog has already ended;
    // what was seen meanwhile is read from the watch afterwards.
    const FileDialogWatch watch;
    QTest::mouseClick(dialog->cmdSelectPath, Qt::LeftButton);
    ASSERT_TRUE(watch.seen);
    EXPECT_EQ(watch.parent.data(), dialog);
    // The centre is enough: a folder dialog larger than the settings dialog may overhang it and
    // still stand over it.
    EXPECT_TRUE(dialog->frameGeometry().contains(watch.frame.center()));
    EXPECT_TRUE(dialogs.asked.isEmpty());
    delete dialog;
}

// While the folder dialog is open, the dialog it was opened from takes no input: a Cancel there would close
// and delete the dialog under the folder button's handler, which goes on in it once the folder dialog ends.
TEST(ExportSettingsWindow, NoCancelWhileTheFolderDialogIsOpen) {
    ExportDialogRig rig;
    rig.SetFiles(1);
    RealFileDialogs dialogs;
    rig.ctx.prompts = &dialogs;
    // A QPointer, so that a dialog deleted during the click shows as null instead of leaving a
    // dangling pointer to the checks below.
    const QPointer<frmASCIIExportSettings> dialog = showDialog(rig);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, EventWaitMs));
    QTest::mouseClick(dialog->tbsExportFiles, Qt::LeftButton, {}, dialog->tbsExportFiles->tabRect(2).center());
    settle();
    // Prepared before the folder button is clicked, since that click does not return until the
    // folder dialog is over.
    const ClickBesideFileDialog cancel(dialog->CancelButton);
    QTest::mouseClick(dialog->cmdSelectPath, Qt::LeftButton);
    settle();
    // Comes first because the checks after it prove nothing unless the folder dialog was there to
    // be clicked beside.
    ASSERT_TRUE(cancel.seen);
    ASSERT_FALSE(dialog.isNull());
    // A dialog that had been closed but not yet deleted would pass the null check; its being
    // hidden gives it away.
    EXPECT_TRUE(dialog->isVisible());
    delete dialog.data();
}

} // namespace
