/*
 * Checks number entry at two levels: NumericInput called directly, and the frmInput window driven
 * by key presses, clicks and scroll bar changes. Both report through the AppContext they are
 * given: InputResult is 0 while the dialog is open, 1 once a number is accepted and -1 on cancel,
 * and InputValue keeps the last accepted number. The window tests watch the dialog through a
 * QPointer and wait for it to become null, so the dialog is gone before its AppContext leaves
 * scope.
 */
#include "mainwindow/NumericInput.h"
#include "mainwindow/frmNumericInput.h"

#include "link/AppContext.h"
#include "session/SessionPorts.h"
#include "support/WaitFor.h"

#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A whole number in the box of a "0.0" dialog: a system with a decimal comma formats 94 as "94,0", whose comma becomes
// a point; a point system's "94.0" is shown in its shortest form.
QString shownWhole(const char *whole) {
    const QString text = QString::fromLatin1(whole);
    return QLocale::system().decimalPoint() == QLatin1String(",") ? text + QStringLiteral(".0") : text;
}

// The dialog as the calibration job sets it up: limits 70 to 140, format "0.0", value 94.0.
class NumericInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Hooked up before Load, so a beep during the setup calls would be counted too;
        // CalibrationSetup expects none.
        input.OnBeep = [this] { ++beeps; };
        input.Load();
        input.SetValueMaximum(140);
        input.SetValueMinimum(70);
        input.SetValueFormat(QStringLiteral("0.0"));
        // Set after both limits, because setting a limit moves a value that lies outside it; 94 is
        // within 70 to 140 and stays.
        input.SetValue(94.0f);
        input.SetValueDescription(QStringLiteral("Calibration Level"));
    }

    // Declared before input, which is constructed from it and destroyed first.
    AppContext ctx;
    NumericInput input{ctx};
    int beeps = 0;
};

} // namespace

TEST_F(NumericInputTest, CalibrationSetup) {
    EXPECT_EQ(input.Caption(), QStringLiteral("Input Calibration Level"));
    EXPECT_DOUBLE_EQ(input.ScrollStep(), 0.1);
    // Scroll positions are the value divided by the step: 70 / 0.1 = 700, 140 / 0.1 = 1400 and 94
    // / 0.1 = 940.
    EXPECT_EQ(input.ScrollMinimum(), 700);
    EXPECT_EQ(input.ScrollMaximum(), 1400);
    EXPECT_EQ(input.ScrollPosition(), 940);
    EXPECT_EQ(input.Text(), shownWhole("94"));
    EXPECT_TRUE(input.OkEnabled());
    EXPECT_EQ(ctx.InputResult, 0);
    EXPECT_EQ(beeps, 0);
}

TEST_F(NumericInputTest, TextIsClampedAndParsed) {
    struct Case {
        const char *typed;
        const char *shown;
        int scroll;
        int beeps;
    };
    // Out-of-range entries end at the nearer limit with one beep: "1e3" reads as 1000 and becomes
    // 140, while empty or non-numeric text ends at 70. Rounding to the format is silent (94.46
    // gives 94.5), spaces between digits and trailing letters are dropped, and "&H50" is
    // hexadecimal, 5 * 16 = 80.
    const Case cases[] = {
        {"200", "140", 1400, 1},  {"69.9", "70", 700, 1},    {"", "70", 700, 1},         {"abc", "70", 700, 1},
        {"94,5", "94.5", 945, 0}, {"94.46", "94.5", 945, 0}, {" 1 0 0", "100", 1000, 0}, {"120dB", "120", 1200, 0},
        {"1e3", "140", 1400, 1},  {"&H50", "80", 800, 0},
    };
    for (const Case &k : cases) {
        // The same input serves all rows, so the count restarts for each one.
        beeps = 0;
        input.TextEdited(QString::fromLatin1(k.typed));
        input.TextLeft();
        const QString shown = QString::fromLatin1(k.shown);
        EXPECT_EQ(input.Text(), shown.contains(QLatin1Char('.')) ? shown : shownWhole(k.shown)) << k.typed;
        EXPECT_EQ(input.ScrollPosition(), k.scroll) << k.typed;
        EXPECT_EQ(beeps, k.beeps) << k.typed;
    }
}

TEST_F(NumericInputTest, LimitsMoveTheValueAndWideRangesWidenTheStep) {
    input.SetValueMinimum(100);
    EXPECT_FLOAT_EQ(input.Value(), 100.0f);
    // 90 lies below the minimum just set to 100; the value follows the limit set last.
    input.SetValueMaximum(90);
    EXPECT_FLOAT_EQ(input.Value(), 90.0f);

    NumericInput wide(ctx);
    wide.Load();
    wide.SetValueMaximum(100000);
    wide.SetValueMinimum(0);
    wide.SetValue(50000.0f);
    // A step of 1 would need 100000 positions. The bar stops at 30000, so the step grows to 100000
    // / 30000 = 10/3, and 50000 lands at 15000.
    EXPECT_DOUBLE_EQ(wide.ScrollStep(), 10.0 / 3.0);
    EXPECT_EQ(wide.ScrollMaximum(), 30000);
    EXPECT_EQ(wide.ScrollPosition(), 15000);
}

TEST_F(NumericInputTest, ScrollBarWritesTheText) {
    input.ScrollMoved(951);
    EXPECT_EQ(input.Text(), QStringLiteral("95.1"));
    input.ScrollMoved(1000);
    EXPECT_EQ(input.Text(), shownWhole("100"));
    input.EnterOnScrollBar();
    EXPECT_EQ(ctx.InputResult, 1);
    EXPECT_FLOAT_EQ(ctx.InputValue, 100.0f);
}

TEST_F(NumericInputTest, OkAndCancel) {
    input.TextEdited(QStringLiteral("94,5"));
    // Enter accepts the typed text without a TextLeft call first.
    input.EnterInText();
    EXPECT_EQ(ctx.InputResult, 1);
    EXPECT_FLOAT_EQ(ctx.InputValue, 94.5f);
    EXPECT_TRUE(input.Closed());

    // Loading again reopens the same object and clears the earlier result of 1, so the -1 below
    // can only come from Cancel.
    input.Load();
    EXPECT_EQ(ctx.InputResult, 0);
    input.Cancel();
    EXPECT_EQ(ctx.InputResult, -1);
    EXPECT_FLOAT_EQ(ctx.InputValue, 94.5f); // kept from the last OK
}

TEST(NumericInputWindow, EscapeAndClosingByTheFrameCountAsCancel) {
    AppContext ctx;
    for (const bool byFrame : {false, true}) {
        // 7 lies outside 70 to 140, so a cancel that wrote the dialog's own value would show up.
        ctx.InputValue = 7.0f;
        QPointer<frmInput> dialog = new frmInput(ctx);
        dialog->input().SetValueMaximum(140);
        dialog->input().SetValueMinimum(70);
        dialog->show();
        ASSERT_EQ(ctx.InputResult, 0);
        if (byFrame)
            dialog->close();
        else
            QTest::keyClick(dialog->Text_Eingabe, Qt::Key_Escape);
        EXPECT_EQ(ctx.InputResult, -1) << byFrame;
        EXPECT_FLOAT_EQ(ctx.InputValue, 7.0f);
        // Deletion needs the event loop to run; waiting here also ends the first dialog before the
        // second round starts.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, EventWaitMs));
    }
}

TEST(NumericInputWindow, CalibrationRequest) {
    AppContext ctx;
    NumericInputRequest request{70, 140, 94.0, QStringLiteral("0.0"), QStringLiteral("Calibration Level")};
    QPointer<frmInput> dialog = frmInput::Show(ctx, request, QPoint(400, 300));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Input Calibration Level"));
    // On the window's centre, with the size its layout gives it.
    EXPECT_LE((dialog->geometry().center() - QPoint(400, 300)).manhattanLength(), 2);
    EXPECT_EQ(dialog->HBildlauf1->minimum(), 700);
    EXPECT_EQ(dialog->HBildlauf1->maximum(), 1400);
    EXPECT_EQ(dialog->HBildlauf1->value(), 940);
    // Moving the bar itself must reach the text box: 945 * 0.1 = 94.5.
    dialog->HBildlauf1->setValue(945);
    EXPECT_EQ(dialog->Text_Eingabe->text(), QStringLiteral("94.5"));
    QTest::mouseClick(dialog->Button_Bestaetigung, Qt::LeftButton);
    EXPECT_EQ(ctx.InputResult, 1);
    EXPECT_FLOAT_EQ(ctx.InputValue, 94.5f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, EventWaitMs));
}

TEST(NumericInputWindow, TypedNumberAndEnter) {
    AppContext ctx;
    QPointer<frmInput> dialog = new frmInput(ctx);
    dialog->input().SetValueMaximum(143);
    dialog->input().SetValueMinimum(70);
    dialog->input().SetValue(100.0f);
    dialog->show();
    // Without a format the step is 1, so the position equals the value.
    EXPECT_EQ(dialog->HBildlauf1->value(), 100);
    dialog->Text_Eingabe->selectAll();
    QTest::keyClicks(dialog->Text_Eingabe, QStringLiteral("150"));
    // 150 is above the maximum of 143, yet OK stays enabled; Return then accepts the entry as 143.
    EXPECT_TRUE(dialog->Button_Bestaetigung->isEnabled());
    QTest::keyClick(dialog->Text_Eingabe, Qt::Key_Return);
    EXPECT_EQ(ctx.InputResult, 1);
    EXPECT_FLOAT_EQ(ctx.InputValue, 143.0f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, EventWaitMs));
}

// A number typed with a comma or a point is the same number, whatever decimal mark the system writes.
TEST(NumericInputWindow, TypedCommaOrPointGivesTheSameNumber) {
    struct Case {
        const char *typed;
        float value;
    };
    // "12,34" comes back as 12.3 because the "0.0" format keeps one decimal.
    const Case cases[] = {{"1,5", 1.5f}, {"1.5", 1.5f}, {"94,5", 94.5f}, {"94.5", 94.5f}, {"12,34", 12.3f}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.typed);
        AppContext ctx;
        // The minimum is 0 here, since a minimum of 70 would turn 1.5 and 12.3 into 70.
        NumericInputRequest request{0, 140, 94.0, QStringLiteral("0.0"), QStringLiteral("Calibration Level")};
        QPointer<frmInput> dialog = frmInput::Show(ctx, request, QPoint(400, 300));
        // Selected first so that the typed keys replace the 94 already in the box.
        dialog->Text_Eingabe->selectAll();
        QTest::keyClicks(dialog->Text_Eingabe, QString::fromLatin1(k.typed));
        QTest::keyClick(dialog->Text_Eingabe, Qt::Key_Return);
        EXPECT_EQ(ctx.InputResult, 1);
        EXPECT_FLOAT_EQ(ctx.InputValue, k.value);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, EventWaitMs));
    }
}
