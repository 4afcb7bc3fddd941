/*
 * Operates the real controls of ServicePanel and checks what arrives at the ServiceFunctions
 * behind it. Values filled in by code must send nothing, while typing, choosing and clicking must
 * lead to commands or jobs. The controls are widgets, so a QApplication has to exist before a rig
 * is built.
 */
#include "link/DeviceState.h"
#include "mainwindow/ServicePanel.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct PanelRig {
    DeviceStateRecord state;
    QStringList sent;
    QList<qint16> jobs;
    ServiceFunctions f{state, [this](const QString &c) { sent << c; },
                       [this](qint16 j, qint32) {
                           jobs << j;
                           return true;
                       }};
    // Declared after f, which it uses, so it is built later and destroyed first.
    ServicePanel panel{f};

    // sendEvent delivers at once, so the event may live on the stack and no window needs the real
    // focus.
    void leave(QLineEdit *edit) {
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(edit, &out);
    }
};

} // namespace

TEST(ServicePanel, OnlyUserEditsOfSerialNumbersAreSent) {
    using B = ServiceFunctions::SerialBox;
    PanelRig r;
    r.panel.FillSerialNumber(B::Device, QStringLiteral("40711"));
    QLineEdit *device = r.panel.serialBox(B::Device);
    r.leave(device);
    EXPECT_TRUE(r.sent.isEmpty());

    // Selecting first makes the typed digits replace 40711 instead of adding to it.
    device->selectAll();
    QTest::keyClicks(device, QStringLiteral("200000000"));
    ASSERT_EQ(device->text(), QStringLiteral("200000000"));
    r.leave(device);
    EXPECT_TRUE(r.sent.isEmpty());
    EXPECT_EQ(device->text(), QStringLiteral("40711")); // the stored number is shown again

    QLineEdit *mic = r.panel.serialBox(B::Microphone);
    QTest::keyClicks(mic, QStringLiteral("4711.6"));
    r.leave(mic);
    EXPECT_EQ(r.sent, QStringList{"smn 4712"});
}

TEST(ServicePanel, ChoicesAndButtonsReachTheFunctions) {
    PanelRig r;
    r.panel.FillBootloader(true, 1);
    r.panel.FillFrequencyCorrection(2);
    EXPECT_TRUE(r.sent.isEmpty());
    auto *correction = r.panel.findChild<QComboBox *>("cbFrequencyCorrection");
    ASSERT_NE(correction, nullptr);
    ASSERT_EQ(correction->count(), 4);
    // Qt emits activated for a user's choice, not for an index set by code, so the test emits it
    // itself.
    emit correction->activated(3);
    auto *version = r.panel.findChild<QComboBox *>("cbBootloaderVersion");
    emit version->activated(0);
    // The 1 in "sblc 1 0" comes from the box that FillBootloader checked.
    EXPECT_EQ(r.sent, (QStringList{"smfc 3", "sblc 1 0"}));

    r.panel.saveConfigurationButton()->click();
    r.panel.findChild<QPushButton *>("cmdLoadDeviceConfiguration")->click();
    // Only the save button queued a job.
    EXPECT_EQ(r.jobs, QList<qint16>{23});
}
