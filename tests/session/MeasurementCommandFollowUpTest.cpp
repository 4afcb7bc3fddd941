#include "SessionRig.h"

#include "session/MeasurementCommandFollowUp.h"

#include <gtest/gtest.h>

namespace {

// The follow-up on the scriptable port, its clock and the link's readiness moved by hand.
struct FollowUpRig {
    SessionRig r;
    MeasurementCommandFollowUp f{r.com, r.records.DeviceState};
    qint64 now = 0;
    bool ready = true;
    QStringList told;

    FollowUpRig() {
        f.ElapsedMs = [this] { return now; };
        f.LinkReady = [this] { return ready; };
        f.WriteLog = [this](const QString &line) { r.ctx.WriteLog(line); };
        f.Tell = [this](const QString &text) { told << text; };
    }
    void meter(qint16 connectState) {
        DeviceStateRecord &s = r.records.DeviceState;
        s.ConnectState = connectState;
        s.DeviceType = 2144;
        s.DeviceSerialNumber.Store(12345);
        s.DeviceState.Store(11);
    }
};

// A Stop whose meter goes and does not come back within the wait is told once, and never sent to whatever comes later.
TEST(MeasurementCommandFollowUp, AStopWhoseMeterStaysAwayIsToldAfterTheWait) {
    FollowUpRig t;
    t.meter(2);
    t.f.Give(QStringLiteral("Stop"), 10);
    EXPECT_EQ(t.r.sent(), (QStringList{"swm 10", "gds"}));
    t.ready = false;
    t.now += MeasurementCommandFollowUp::ConfirmWaitMs;
    t.f.Tick();
    t.now += MeasurementCommandFollowUp::LinkWaitMs - 1;
    t.f.Tick();
    EXPECT_TRUE(t.told.isEmpty());
    EXPECT_TRUE(t.f.Followed());
    t.now += 1;
    t.f.Tick();
    EXPECT_EQ(t.told, QStringList{"Error: the connection to the meter was lost! The Stop was not confirmed."});
    EXPECT_TRUE(t.r.log().contains(": frmFieldbench.MeasurementCommand.Error: meter lost, swm 10 (Stop) not confirmed"))
        << t.r.log().toStdString();
    t.ready = true;
    t.now += MeasurementCommandFollowUp::LinkWaitMs;
    t.f.Tick();
    EXPECT_EQ(t.r.sent(), QStringList());
    EXPECT_EQ(t.told.size(), 1);
}

// A command given while no meter is identified goes out as it always did, and nothing waits for it.
TEST(MeasurementCommandFollowUp, ACommandWithNoMeterIsSentOnceAndNotFollowed) {
    FollowUpRig t;
    t.meter(1);
    t.f.Give(QStringLiteral("Start"), 11);
    EXPECT_EQ(t.r.sent(), (QStringList{"swm 11", "gds"}));
    EXPECT_FALSE(t.f.Followed());
    t.meter(2);
    for (int i = 0; i < 5; ++i) {
        t.now += MeasurementCommandFollowUp::ConfirmWaitMs;
        t.f.Tick();
    }
    EXPECT_EQ(t.r.sent(), QStringList());
    EXPECT_TRUE(t.told.isEmpty());
}

} // namespace
