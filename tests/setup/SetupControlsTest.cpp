/*
 * Drives the setup window's custom controls with simulated mouse clicks and checks what they show
 * and which signals they raise. The tests share nothing: each builds its own control, shows it,
 * sets its state through setters and attaches signal spies before clicking. Pictures are compared
 * by number, which makes the rules of precedence between disabled, open, off and coloured states
 * visible.
 */
#include "setup/SetupControls.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Events by the open state the host gave the cell; a disabled cell raises none.
TEST(SetupControls, LabelDeviceSettingsEvents)
{
    struct Case {
        qint16 selected;
        bool enabled;
        int clicks, opens, closes;
        bool frame;
    };
    // Only a selected value of 0 makes a click ask for the list to open; -1 and 1 both ask for it
    // to close and show the frame. The last case repeats 0 on a disabled cell, where every count
    // stays at zero.
    for (const Case &k : {Case{0, true, 1, 1, 0, false}, Case{-1, true, 1, 0, 1, true}, Case{1, true, 1, 0, 1, false},
                          Case{0, false, 0, 0, 0, false}}) {
        SCOPED_TRACE(k.selected);
        LabelDeviceSettings cell;
        cell.show();
        cell.SetSelected(k.selected);
        cell.setEnabled(k.enabled);
        // The spies are attached after the state is set, so they count only what the click raises.
        QSignalSpy click(&cell, &LabelDeviceSettings::Click);
        QSignalSpy open(&cell, &LabelDeviceSettings::OpenListView);
        QSignalSpy close(&cell, &LabelDeviceSettings::CloseListView);
        QTest::mouseClick(&cell, Qt::LeftButton);
        EXPECT_EQ(click.count(), k.clicks);
        EXPECT_EQ(open.count(), k.opens);
        EXPECT_EQ(close.count(), k.closes);
        EXPECT_EQ(cell.SelectedFrameVisible(), k.frame);
        // The cell was given no content, so the click must leave the caption and value it started
        // with.
        EXPECT_EQ(cell.Caption(), "---");
        EXPECT_EQ(cell.Value, -1);
        EXPECT_EQ(cell.HasFocus(), k.enabled);
    }
}

TEST(SetupControls, DisplayLocationPicturesAndClicks)
{
    chkDisplayLocation box;
    box.show();
    QSignalSpy click(&box, &chkDisplayLocation::Click);
    EXPECT_EQ(box.Picture(), 1);
    // Measured up from the bottom edge, so the point follows the height of the box.
    const QPoint at(10, box.height() - 4);
    QTest::mouseClick(&box, Qt::LeftButton, {}, at);
    EXPECT_EQ(box.Value(), 1);
    EXPECT_EQ(box.Picture(), 2);
    EXPECT_EQ(click.count(), 1);
    // Disabling keeps the value and changes only the picture: an enabled box shows 1 when clear
    // and 2 when set, a disabled one 3 and 4.
    box.SetEnabled(false);
    EXPECT_EQ(box.Picture(), 4);
    QTest::mouseClick(&box, Qt::LeftButton, {}, at);
    EXPECT_EQ(click.count(), 1);
    box.SetEnabled(true);
    // Display off wins over the value: the box is enabled and set, yet shows picture 5 and ignores
    // the click.
    box.SetDisplayOff(true);
    EXPECT_EQ(box.Picture(), 5);
    QTest::mouseClick(&box, Qt::LeftButton, {}, at);
    EXPECT_EQ(box.Value(), 1);
    EXPECT_EQ(click.count(), 1);
    box.SetDisplayOff(false);
    box.SetValue(0); // setting the value raises nothing
    EXPECT_EQ(box.Picture(), 1);
    box.SetEnabled(false);
    EXPECT_EQ(box.Picture(), 3);
    EXPECT_EQ(click.count(), 1);
    // The pictures differ from each other.
    for (int a = 1; a <= 5; ++a)
        for (int b = a + 1; b <= 5; ++b)
            EXPECT_NE(SetupPictures::DisplayLocation(a).toImage(), SetupPictures::DisplayLocation(b).toImage());
}

TEST(SetupControls, NameBoxShortensAndKeepsItsHeight)
{
    QWidget host;
    UserComboBox box(&host);
    host.show();
    box.resize(160, 50);
    // The height stays at 22 although 50 was asked for; only the width follows the resize.
    EXPECT_EQ(box.height(), 22);
    QSignalSpy change(&box, &UserComboBox::Change);
    const QString longName = QStringLiteral("A rather long setup name that cannot fit");
    box.SetText(longName);
    EXPECT_EQ(change.count(), 1);
    EXPECT_EQ(box.Text(), longName);
    EXPECT_EQ(box.ShownText(), longName); // whole until it is laid out again
    // Called here for its side effect: it lays the box out again, and that shortens the shown text
    // while Text keeps the full name.
    box.SetInfoImageVisible(false);
    const QString shown = box.ShownText();
    EXPECT_TRUE(shown.endsWith(" ...")) << shown.toStdString();
    EXPECT_TRUE(longName.startsWith(shown.chopped(4)));
    const QFontMetrics fm(box.TextBox()->font());
    // Bounds the shortening from both sides. If 20 characters are shown, 16 come from the name and
    // 4 are the ending; the next check tries 17 plus the ending, and allows 4 pixels of slack.
    EXPECT_LE(fm.horizontalAdvance(shown), box.TextBox()->width());
    // One character more would not fit.
    EXPECT_GT(fm.horizontalAdvance(longName.left(shown.size() - 3) + " ..."), box.TextBox()->width() - 4);
    EXPECT_EQ(change.count(), 1); // shortening is no change
    box.TextBox()->setFocus();
    // Lets pending focus events run. A window may not get the focus on every platform, so the
    // checks below run only if it arrived.
    QTest::qWait(1);
    if (box.TextBox()->hasFocus()) {
        EXPECT_EQ(box.ShownText(), longName);
        EXPECT_EQ(box.SelStart(), longName.size());
    }
    box.SetInfoImageVisible(true);
    EXPECT_TRUE(box.InfoImageVisible());
    // Too narrow even for " ...": the text box takes its width.
    host.setFocus();
    // The focus was moved to the host first, because a focused text box shows the whole name.
    box.resize(40, 22);
    box.SetInfoImageVisible(false);
    EXPECT_EQ(box.ShownText(), " ...");
    QSignalSpy buttonClick(&box, &UserComboBox::ButtonClick);
    QSignalSpy mouseDown(&box, &UserComboBox::MouseDown);
    // The click goes to the inner button, and the box must pass it on once through each of its own
    // signals.
    QTest::mouseClick(box.Button(), Qt::LeftButton);
    EXPECT_EQ(mouseDown.count(), 1);
    EXPECT_EQ(buttonClick.count(), 1);
}

TEST(SetupControls, ComboBoxLabelButtonByColour)
{
    struct Case {
        // Blue is in the high byte and red in the low one: 0x8080FF is red FF, green 80, blue 80.
        quint32 bgr;
        int closed;
    };
    ComboBoxLabel label(QStringLiteral("lblDisplaySource_SLM"));
    EXPECT_EQ(label.Caption(), "lblDisplaySource_SLM");
    label.show();
    label.resize(200, 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(label.height(), 18);
    // Several colours may share a picture, as the first two do, and a colour that matches none,
    // such as 0x123456, falls back to 1.
    for (const Case &k : {Case{0x00FF00, 2}, Case{0x2EE866, 2}, Case{0x8080FF, 3}, Case{0x7FEBFF, 4},
                          Case{0x80FFFF, 4}, Case{0xFFFF80, 5}, Case{0xFBB995, 6}, Case{0x123456, 1}}) {
        label.SetForeColor(ColorOfBgr(k.bgr));
        label.SetIsOpen(false);
        EXPECT_EQ(label.ButtonPicture(), k.closed) << std::hex << k.bgr;
        label.SetIsOpen(true);
        // Open pictures lie 6 above the closed ones, so 2 becomes 8. Closed takes 1 to 6, open 7
        // to 12, and 13 is left for disabled, whatever the colour or open state.
        EXPECT_EQ(label.ButtonPicture(), k.closed + 6) << std::hex << k.bgr;
    }
    label.SetEnabled(false);
    EXPECT_EQ(label.ButtonPicture(), 13);
    label.SetIsOpen(false);
    EXPECT_EQ(label.ButtonPicture(), 13);
    label.show();
    QSignalSpy open(&label, &ComboBoxLabel::OpenListView);
    QSignalSpy close(&label, &ComboBoxLabel::CloseListView);
    QTest::mouseClick(&label, Qt::LeftButton, {}, label.ButtonRect().center());
    EXPECT_EQ(open.count() + close.count(), 0);
    label.SetEnabled(true);
    // The label was last set to closed, so the first click after enabling asks to open.
    QTest::mouseClick(&label, Qt::LeftButton, {}, label.ButtonRect().center());
    EXPECT_EQ(open.count(), 1);
    label.SetIsOpen(true);
    QTest::mouseClick(&label, Qt::LeftButton, {}, label.ButtonRect().center());
    EXPECT_EQ(close.count(), 1);
}

} // namespace
