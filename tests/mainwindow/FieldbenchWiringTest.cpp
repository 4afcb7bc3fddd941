#include "ProgramRig.h"
#include "link/AppContext.h"
#include "link/frmCOMx.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchPanels.h"
#include "mainwindow/frmFieldbenchProgram.h"
#include "platform/SerialPortFake.h"
#include "session/Session.h"
#include "session/Shutdown.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

const QStringList QuietDown = {"SMV 0", "SOM 0", "TRV 0", "LDK 0", "BSFO"};

// The user's close keeps the window, quiets the device on the first shutdown tick and runs the shutdown
// routine on the third.
TEST(FieldbenchShutdown, UserCloseQuietsTheDeviceAndEndsOnTheThirdTick) {
    ProgramRig rig;
    frmFieldbench &w = rig.window();
    EXPECT_FALSE(rig.closeWindow(true));
    EXPECT_TRUE(w.ShutDownTimer.isActive());
    EXPECT_EQ(w.ShutDownTimer.interval(), 100);
    EXPECT_FALSE(w.Timer1.isActive());
    EXPECT_TRUE(rig.sent().isEmpty()); // nothing before the first tick

    // Seen right after each tick, so a starved event loop cannot skip a state between two polls.
    Shutdown &down = *rig.program->ProgramShutdown();
    struct Seen {
        int tickCount;
        int shutdowns;
        QStringList sent;
    };
    std::vector<Seen> seen;
    QObject::connect(&w.ShutDownTimer, &QTimer::timeout, &w,
                     [&] { seen.push_back({down.TickCount, rig.shutdowns, rig.sent()}); });
    ASSERT_TRUE(waitFor([&] { return rig.shutdowns > 0; }));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].tickCount, 1);
    EXPECT_EQ(seen[0].sent, QuietDown);
    EXPECT_EQ(seen[0].shutdowns, 0);
    EXPECT_EQ(seen[1].tickCount, 2);
    EXPECT_EQ(seen[1].shutdowns, 0);
    EXPECT_EQ(seen[2].shutdowns, 1);
    EXPECT_EQ(seen[2].tickCount, 0);
    EXPECT_TRUE(seen[1].sent.isEmpty());
    EXPECT_TRUE(seen[2].sent.isEmpty());
    EXPECT_FALSE(w.ShutDownTimer.isActive());
}

// A close that is not the user's ends at once: no shutdown sequence, nothing sent.
TEST(FieldbenchShutdown, OtherCloseEndsAtOnce) {
    ProgramRig rig;
    EXPECT_TRUE(rig.closeWindow(false));
    EXPECT_FALSE(rig.window().ShutDownTimer.isActive());
    // Four ticks of a timer at the shutdown sequence's pace, started after the close: a sequence that the
    // close set off, at once or later in the loop, has ended by then, however slowly the loop runs.
    QTimer pace;
    int ticks = 0;
    QObject::connect(&pace, &QTimer::timeout, [&] { ++ticks; });
    pace.start(100);
    ASSERT_TRUE(waitFor([&] { return ticks >= 4; }));
    EXPECT_TRUE(rig.sent().isEmpty());
    EXPECT_EQ(rig.shutdowns, 0);
}

// The EXIT command runs the same sequence.
TEST(FieldbenchShutdown, ExitCommandRunsTheSequence) {
    ProgramRig rig;
    rig.window().cmdBar_ItemClick(QStringLiteral("EXIT"));
    ASSERT_TRUE(waitFor([&] { return rig.shutdowns > 0; }));
    EXPECT_EQ(rig.sent(), QuietDown);
}

// A click on a tool button and the MEASUREMENT menu keys reach the device through the measurement controls.
TEST(FieldbenchMeasurement, ToolButtonsAndMenuSendTheirCommands) {
    ProgramRig rig;
    frmFieldbench &w = rig.window();
    rig.program->Records().DeviceState.DeviceState.Value = 11;
    rig.program->Records().DeviceState.DeviceType = 2144;
    struct Case {
        const char *button;
        QStringList sent;
    };
    for (const Case &c : {Case{"cmdStop", {"swm 10", "gds"}}, Case{"cmdStartAndPause", {"swm 12", "gds"}},
                          Case{"cmdMark", {"sks 00 04", "gds"}}, Case{"cmdRecord", {"srm 1", "gds"}}}) {
        w.ToolButtonState(QString::fromLatin1(c.button))->Enabled = true;
        w.ShowToolButton(QString::fromLatin1(c.button));
        PictureButton *b = w.ToolButton(QString::fromLatin1(c.button));
        QTest::mousePress(b, Qt::LeftButton);
        EXPECT_EQ(w.ToolButtonState(QString::fromLatin1(c.button))->Tag, "1") << c.button;
        EXPECT_EQ(b->Tag, "1") << c.button;
        QTest::mouseRelease(b, Qt::LeftButton);
        EXPECT_EQ(rig.sent(), c.sent) << c.button;
    }
    // A disabled button sends nothing.
    w.Buttons.Stop.Enabled = false;
    w.ShowToolButton(QStringLiteral("cmdStop"));
    QTest::mouseClick(w.ToolButton(QStringLiteral("cmdStop")), Qt::LeftButton);
    EXPECT_TRUE(rig.sent().isEmpty());

    for (const auto &[key, command] :
         {std::pair{"MEASUREMENT:START", "swm 11"}, std::pair{"MEASUREMENT:CONTINUE", "swm 11"},
          std::pair{"MEASUREMENT:PAUSE", "swm 12"}, std::pair{"MEASUREMENT:STOP", "swm 10"}}) {
        w.RunCommand(CommandForKey(QString::fromLatin1(key)));
        EXPECT_EQ(rig.sent(), QStringList({command, "gds"})) << key;
    }
}

// The storage replies switch the session monitor's timer through the window; the session sees the same state.
TEST(FieldbenchWiring, Timer1ThroughTheSession) {
    ProgramRig rig;
    frmFieldbench &w = rig.window();
    for (bool on : {true, false, true}) {
        w.SetTimer1Enabled(on);
        EXPECT_EQ(w.Timer1.isActive(), on);
        EXPECT_EQ(rig.program->DeviceSession()->Timer1->Enabled(), on);
    }
    w.SetTimer1Enabled(false);
}

// Each call of the window reaches the part the program built for it: the state display's ticks, the
// session's setup transfer flag and the end of the user's session.
TEST(FieldbenchWiring, WindowCallsReachTheirParts) {
    ProgramRig rig;
    frmFieldbench &w = rig.window();
    Session &s = *rig.program->DeviceSession();
    DeviceStateRecord &state = rig.program->Records().DeviceState;

    // The countdowns run the download watchdog: at zero it breaks the download off.
    s.DownloadWatchdog = 1;
    w.RunSessionCountdowns();
    EXPECT_EQ(s.DownloadWatchdog, 0);
    EXPECT_EQ(rig.sent().value(0), "BSFO");

    // A state change without a received state resets the buttons (the window alone only clears the flag).
    state.DeviceState.Changed = StateTrue;
    state.DeviceState.Received = StateFalse;
    w.Buttons.Stop.Tag = QStringLiteral("1");
    w.HandleDeviceStateChange();
    EXPECT_EQ(state.DeviceState.Changed, StateFalse);
    EXPECT_TRUE(w.Buttons.Stop.Tag.isEmpty());

    // The status items copy the recording flag into the shown state.
    state.RecordingActive = {};
    state.RecordingActive.Value = 1;
    state.RecordingActive.Received = StateTrue;
    state.RecordingActive.Changed = StateTrue;
    w.ShowDeviceStatusItems();
    EXPECT_EQ(s.DisplayedState.RecordingActive.Value, 1);

    for (bool on : {true, false}) {
        w.SetupTab().SetupTransfer->SetTransferActive(on);
        EXPECT_EQ(s.SetupTransferActive, on);
    }

    // The end of the session starts the orderly shutdown and keeps the window until it has run.
    w.show();
    w.EndSession();
    EXPECT_TRUE(w.ShutDownTimer.isActive());
    EXPECT_TRUE(w.isVisible());
    ASSERT_TRUE(waitFor([&] { return rig.shutdowns > 0; }));
}

} // namespace
