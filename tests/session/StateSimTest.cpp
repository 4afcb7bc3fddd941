#include "SessionRig.h"

#include "session/MeasurementControls.h"
#include "session/Shutdown.h"
#include "session/StateDisplay.h"
#include "support/MeterRig.h"

#include <gtest/gtest.h>

namespace {

constexpr int SimPort = 9;

struct NoStart : ProgramStarter {
    bool StartDetached(const QString &, const QStringList &) override { return true; }
};

// The session's state logic on the real port against the simulated meter.
struct StateSim : MeterRig {
    TestPrompts prompts;
    RecordingWindow window; // no displays, as on a window without them
    FakeDevices devices;
    Session session{ctx, records, ring, com, window.views(), devices};
    ToolButtons buttons;
    StateDisplay display{ctx, records, com, window.views(), session, buttons};
    MeasurementControls controls{records, com, window, session, buttons};
    NoStart starter;
    Shutdown shutdown{ctx, records, com, window, session, starter};
    int stateWordsRead = 0;

    StateSim() : MeterRig(SimPort) {
        // Counted, then the pass ends where the program's session ends it.
        intake.ReplyRead = [this] {
            if (records.ReplyKeyword == QLatin1String("gds"))
                ++stateWordsRead;
            return session.ReplyReadEndsPass();
        };
        ctx.prompts = &prompts;
        window.haveDisplays = false;
        session.Intake = &intake;
        com.CommunicationForm = &session;
        shutdown.DoEvents = [] {};
    }
    bool open(int variant) {
        sim.device.variant = variant;
        records.DeviceState.DeviceType = qint16(variant);
        records.DeviceState.FirmwareVersion.Value[0] = 144; // the meter's "1.44": the state word's length
        records.DeviceState.ConnectState = 2;                // the meter the questions are answered to
        return MeterRig::open();
    }
    // Sends "gds", waits for its answer and runs the state display as the monitor's tick would, then its question.
    bool poll() {
        const int before = stateWordsRead;
        const QString word = QStringLiteral("gds\r");
        com.SendCommand(word, int(word.size()));
        if (!waitFor([&] { return stateWordsRead > before; }))
            return false;
        display.HandleDeviceStateChange();
        // The meter's question, asked when its timer fires after the tick.
        if (display.QuestionTimer->Enabled())
            display.QuestionTimerTick();
        return true;
    }
    // Commands the meter received since the last call.
    QStringList received() {
        QStringList out = sim.commandLog;
        sim.commandLog.clear();
        return out;
    }
};

TEST(StateSim, QuestionsAnswerTheMeterOncePerEntry) {
    StateSim r;
    ASSERT_TRUE(r.open(2143));
    ASSERT_TRUE(r.poll());
    EXPECT_EQ(r.records.DeviceState.DeviceState.Value, 10);

    r.sim.device.state = 15;
    r.prompts.answers = {Prompts::vbYes};
    ASSERT_TRUE(r.poll());
    // The answer, and the state ask that confirms it.
    ASSERT_TRUE(waitFor([&] {
        const qsizetype answer = r.sim.commandLog.indexOf("swm 30");
        return answer >= 0 && r.sim.commandLog.indexOf("gds", answer) > answer;
    }));
    EXPECT_EQ(r.received(), (QStringList{"gds", "gds", "trv 0", "swm 30", "gds"}));
    // Printing ends by itself; the meter is stopped again without a second question.
    ASSERT_TRUE(waitFor([&] { return r.sim.device.state == 10; }));
    ASSERT_TRUE(r.poll());
    EXPECT_EQ(r.prompts.asked.size(), 1);

    r.sim.device.state = 23;
    r.prompts.answers = {Prompts::vbNo};
    ASSERT_TRUE(r.poll());
    ASSERT_TRUE(r.poll());
    EXPECT_EQ(r.received(), (QStringList{"gds", "gds", "trv 0", "swm 10", "gds", "gds"}));
    EXPECT_EQ(r.sim.device.state, 10);
    EXPECT_EQ(r.prompts.asked.size(), 2);

    r.sim.device.state = 25;
    ASSERT_TRUE(r.poll());
    ASSERT_TRUE(waitFor([&] { return r.sim.device.state == 10; }));
    EXPECT_EQ(r.prompts.asked.size(), 2);
}

TEST(StateSim, ControlsDriveTheMeter) {
    StateSim r;
    ASSERT_TRUE(r.open(2144));
    ASSERT_TRUE(r.poll());
    r.controls.StartAndPauseDown();
    ASSERT_TRUE(waitFor([&] { return r.sim.device.state == 11; }));
    ASSERT_TRUE(r.poll());
    r.controls.RecordDown();
    r.controls.MarkDown();
    r.controls.DisplayValueClick(5);
    ASSERT_TRUE(waitFor([&] { return r.sim.device.connect.displayValue == 4; }));
    EXPECT_EQ(r.sim.device.marks, 1);
    EXPECT_TRUE(r.sim.device.connect.status & 1);
    r.controls.StopDown();
    ASSERT_TRUE(waitFor([&] { return r.sim.device.state == 10; }));
    EXPECT_FALSE(r.sim.device.connect.status & 1);
}

TEST(StateSim, ClosingQuietsTheMeterBeforeTheEnd) {
    StateSim r;
    ASSERT_TRUE(r.open(2145));
    int ended = 0;
    r.shutdown.ShutdownApplication = [&] { ++ended; };
    r.records.DeviceState.FastBaudRateActive = 1;
    EXPECT_TRUE(r.shutdown.QueryUnload(0));
    for (int tick = 0; tick < 3; ++tick)
        r.shutdown.ShutDownTimerTick();
    EXPECT_EQ(ended, 1);
    ASSERT_TRUE(waitFor([&] { return r.sim.commandLog.size() >= 6; }));
    EXPECT_EQ(r.received(), (QStringList{"SMV 0", "SOM 0", "TRV 0", "LDK 0", "BSFO", "SCS 0"}));
}

} // namespace
