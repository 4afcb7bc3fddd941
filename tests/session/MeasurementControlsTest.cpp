/*
 * Calls the press, release and menu handlers of the measurement controls directly and checks what
 * they leave behind: commands on the port, pictures and tags on the buttons, or jobs in the
 * session's queue. What a handler sends depends on the device type, state and recording flag,
 * which are written into the shared record beforehand. The job timer is not ticked here, so queued
 * jobs stay in the ring.
 */
#include "SessionRig.h"

#include "session/MeasurementControls.h"

#include <gtest/gtest.h>

namespace {

struct Controls : ::testing::Test {
    SessionRig r;
    ToolButtons buttons;
    MeasurementControls c{r.records, r.com, r.window, r.s(), buttons};

    void device(int type, int state, int recording = 0) {
        r.records.DeviceState.DeviceType = qint16(type);
        r.records.DeviceState.DeviceState.Update(qint16(state));
        r.records.DeviceState.RecordingActive.Update(qint16(recording));
        // Drops whatever was sent before, so the next check sees just the commands of the action
        // under test.
        r.sent();
    }
};

struct Case {
    const char *name;
    int type;
    int state;
    int recording;
    // Takes handlers without arguments, button presses and menu actions alike; DisplayValueClick
    // needs a position and is therefore tested apart.
    void (MeasurementControls::*action)();
    QStringList expected;
};

TEST_F(Controls, EachActionSendsItsCommandsPerDeviceTypeAndState) {
    // One button starts and pauses: states 10 and 12 give "swm 11", 11 gives "swm 12", and 20
    // sends nothing. For recording, type 2144 gets an explicit "srm 1" or "srm 0" from the flag,
    // while 2141 and 2145 get "sks 2000" whether it is set or not.
    const Case cases[] = {
        {"start/pause in stop", 2143, 10, 0, &MeasurementControls::StartAndPauseDown, {"swm 11", "gds"}},
        {"start/pause in pause", 2144, 12, 0, &MeasurementControls::StartAndPauseDown, {"swm 11", "gds"}},
        {"start/pause in measurement", 2141, 11, 0, &MeasurementControls::StartAndPauseDown, {"swm 12", "gds"}},
        {"start/pause in setup", 2143, 20, 0, &MeasurementControls::StartAndPauseDown, {}},
        {"stop in setup", 2145, 20, 0, &MeasurementControls::StopDown, {"swm 10", "gds"}},
        {"mark 2144 measuring", 2144, 11, 0, &MeasurementControls::MarkDown, {"sks 00 04", "gds"}},
        {"mark 2142 measuring", 2142, 11, 0, &MeasurementControls::MarkDown, {"sks 4000", "gds"}},
        {"mark in stop", 2144, 10, 0, &MeasurementControls::MarkDown, {}},
        {"record 2144 on", 2144, 10, 0, &MeasurementControls::RecordDown, {"srm 1", "gds"}},
        {"record 2144 off", 2144, 11, 1, &MeasurementControls::RecordDown, {"srm 0", "gds"}},
        {"record 2141 recording", 2141, 11, 1, &MeasurementControls::RecordDown, {"sks 2000", "gds"}},
        {"record 2145 idle", 2145, 20, 0, &MeasurementControls::RecordDown, {"sks 2000", "gds"}},
        {"menu continue", 2143, 12, 0, &MeasurementControls::ContinueMeasurement, {"swm 11", "gds"}},
        {"menu pause", 2143, 11, 0, &MeasurementControls::PauseMeasurement, {"swm 12", "gds"}},
        {"menu stop", 2143, 11, 0, &MeasurementControls::StopMeasurement, {"swm 10", "gds"}},
        {"menu start", 2143, 10, 0, &MeasurementControls::StartMeasurement, {"swm 11", "gds"}},
    };
    for (const Case &k : cases) {
        device(k.type, k.state, k.recording);
        (c.*k.action)();
        EXPECT_EQ(r.sent(), k.expected) << k.name;
    }
}

TEST_F(Controls, PicturesAndTagsFollowTheButtonAndTheFlags) {
    device(2143, 10, 1);
    // The ON or OFF in the picture name follows this flag, and Pressed or Raised follows the
    // button.
    r.records.Live.CurrentValues.MarkerFlag = 1;
    c.MarkDown();
    EXPECT_EQ(buttons.Mark.Picture, "MarkPressedEnabledON");
    EXPECT_EQ(buttons.Mark.Tag, "1");
    r.records.Live.CurrentValues.MarkerFlag = 0;
    c.MarkUp();
    EXPECT_EQ(buttons.Mark.Picture, "MarkRaisedEnabledOFF");
    EXPECT_EQ(buttons.Mark.Tag, "0");

    c.RecordDown();
    EXPECT_EQ(buttons.Record.Picture, "RecordPressedEnabledON");
    EXPECT_EQ(buttons.Record.Tag, "1");
    c.RecordUp();
    EXPECT_EQ(buttons.Record.Picture, "RecordRaisedEnabledON");
    // Releasing Record empties its tag, whereas Mark goes to "0".
    EXPECT_EQ(buttons.Record.Tag, "");

    // The start button keeps its pressed tag outside states 10 to 12.
    device(2143, 20);
    buttons.StartAndPause.Tag = "1";
    c.StartAndPauseUp();
    EXPECT_EQ(buttons.StartAndPause.Tag, "1");
    device(2143, 11);
    c.StartAndPauseUp();
    EXPECT_EQ(buttons.StartAndPause.Tag, "");
}

TEST_F(Controls, CalibrationQueuesItsJobOnEveryPress) {
    c.CalibrationDown();
    EXPECT_EQ(buttons.Calibration.Picture, "CalibrationPressed");
    c.CalibrationDown();
    c.CalibrationUp();
    EXPECT_EQ(buttons.Calibration.Picture, "CalibrationRaised");
    EXPECT_EQ(buttons.Calibration.Tag, "");
    const JobQueue &q = r.s().Queue;
    // Adding Size before the modulo keeps the count right after a wrap: with ReadIndex at Size - 1
    // and WriteIndex at 1 it is still 2.
    EXPECT_EQ((q.WriteIndex - q.ReadIndex + JobQueue::Size) % JobQueue::Size, 2);
    // ReadIndex stands one slot before the oldest waiting job, so the entries begin at ReadIndex +
    // 1.
    EXPECT_EQ(q.Entries[size_t((q.ReadIndex + 1) % JobQueue::Size)].Job, Jobs::Calibration);
    EXPECT_EQ(q.Entries[size_t((q.ReadIndex + 2) % JobQueue::Size)].Job, Jobs::Calibration);
    EXPECT_TRUE(r.sent().isEmpty());
}

TEST_F(Controls, DisplayValueClickAndMenuKeys) {
    c.DisplayValueClick(5);
    c.DisplayValueClick(0);
    // Positions count from 1 and are sent less one, so 5 becomes "sdv 4"; position 0 sends
    // nothing.
    EXPECT_EQ(r.sent(), QStringList{"sdv 4"});
    EXPECT_TRUE(c.Dispatch("MEASUREMENT:CONTINUE"));
    EXPECT_FALSE(c.Dispatch("MEASUREMENT:OTHER"));
    // Holds the commands of the known key alone: the unknown one returns false and sends nothing.
    EXPECT_EQ(r.sent(), (QStringList{"swm 11", "gds"}));
}

} // namespace
