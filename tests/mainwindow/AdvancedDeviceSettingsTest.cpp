/*
 * Checks which option boxes the advanced settings offer for a meter and which commands OK sends. A
 * made-up device state goes through Load, which works out the offered boxes, their ticks and their
 * positions, and OkCommands turns the ticks back into "sdr" and "seds" lines. The second test does
 * the same through the window with mouse clicks.
 */
#include "mainwindow/AdvancedDeviceSettings.h"
#include "mainwindow/frmAdvancedSettings.h"

#include "link/DeviceState.h"
#include "support/WaitFor.h"

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

DeviceStateRecord device(qint16 type, qint16 firmware, int restrictions, int startup) {
    DeviceStateRecord s;
    s.DeviceType = type;
    s.FirmwareVersion.Value[0] = firmware;
    // A negative argument leaves the value unstored, as if the meter had not reported it. 0 is a
    // reported value and still leads to a command.
    if (restrictions >= 0)
        s.DeviceRestrictions.Store(qint16(restrictions));
    if (startup >= 0)
        s.StartupOptions.Store(qint16(startup));
    return s;
}

// "x" offered and checked, "o" offered and unchecked, "-" hidden; in the order of the boxes.
std::string boxes(const AdvancedDeviceSettings &a) {
    std::string out;
    for (size_t i = 0; i < a.Offered.size(); ++i)
        out += !a.Offered[i] ? '-' : a.Checked[i] ? 'x' : 'o';
    return out;
}

} // namespace

TEST(AdvancedDeviceSettings, BoxesAndCommands) {
    struct Case {
        const char *what;
        DeviceStateRecord state;
        std::string shown;
        QStringList sent; // OK without a change
    };
    // Boxes 0 to 4 stand for the restriction bits 2, 4, 8, 16 and 32, boxes 5 and 6 for the
    // start-up bits 1 and 2. 42 = 2 + 8 + 32 ticks boxes 0, 2 and 4; a 2144 hides box 4, so 10 is
    // left and goes out as hex A.
    const Case cases[] = {
        {"nothing reported", device(2143, 120, -1, -1), "-------", {}},
        {"restrictions 42 on a 2143", device(2143, 120, 42, -1), "xoxox--", {"sdr 2A"}},
        {"backlight hidden on a 2144", device(2144, 120, 42, -1), "xoxo---", {"sdr A"}},
        {"backlight needs firmware 116", device(2143, 115, 62, -1), "xxxx---", {"sdr 1E"}},
        {"unboxed bits are not sent back", device(2143, 120, 1, 7), "ooooo--", {"sdr 0", "seds 0"}},
        {"battery box from firmware 125", device(2143, 125, 0, 1), "ooooox-", {"sdr 0", "seds 1"}},
        {"both start-up boxes on a 2144 from 230", device(2144, 230, 0, 3), "oooo-xx", {"sdr 0", "seds 3"}},
        {"start-up only", device(2145, 300, -1, 2), "-----o-", {"seds 0"}},
    };
    for (const Case &k : cases) {
        AdvancedDeviceSettings a;
        a.Load(k.state);
        EXPECT_EQ(boxes(a), k.shown) << k.what;
        EXPECT_EQ(a.OkCommands(), k.sent) << k.what;
    }

    // Shown boxes follow one another from the top; the start-up boxes directly below the last restriction.
    AdvancedDeviceSettings a;
    a.Load(device(2144, 230, 0, 3));
    EXPECT_EQ((std::vector<int>(a.Top.begin(), a.Top.end())), (std::vector<int>{240, 540, 840, 1140, 0, 1440, 1740}));
}

TEST(AdvancedDeviceSettings, WindowSendsTheTickedBoxes) {
    QStringList sent;
    QPointer<frmExtendedDeviceSetup> dialog =
        new frmExtendedDeviceSetup(device(2143, 120, 42, 0), [&](const QString &c) { sent << c; });
    dialog->show();
    EXPECT_TRUE(dialog->boxes[4]->isVisible());
    EXPECT_FALSE(dialog->boxes[5]->isVisible());
    dialog->boxes[0]->setChecked(false);
    dialog->boxes[3]->setChecked(true);
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    // 42 - 2 + 16 = 56, hex 38. The start-up value was reported as 0, so "seds 0" is sent although
    // box 5 is hidden.
    EXPECT_EQ(sent, (QStringList{"sdr 38", "seds 0"}));
    // The dialog deletes itself once the event loop runs, which sets the QPointer to null.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, EventWaitMs));

    sent.clear();
    dialog = new frmExtendedDeviceSetup(device(2143, 120, 42, 0), [&](const QString &c) { sent << c; });
    dialog->show();
    QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, EventWaitMs));
    EXPECT_TRUE(sent.isEmpty());
}
