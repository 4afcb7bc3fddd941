#include "SessionRig.h"

#include "session/MeasurementCommandFollowUp.h"

#include <gtest/gtest.h>

namespace {

// The follow-up on the scriptable port, its clock and the link's readiness moved by hand.
struct FollowUpRig {
    SessionRig r;
    MeasurementCommandFollowUp f{r.com, r.records.DeviceState, r.records.Meters};
    qint64 now = 0;
    bool ready = true;
    QStringList told;

    FollowUpRig() {
        r.com.CommandSent = [this, session = r.com.CommandSent](const QString &command) {
            session(command);
            f.Sent(command);
        };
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
    // The meter's state word read, as the "gds" handler takes it.
    void report(qint16 state, qint16 file) {
        DeviceStateRecord &s = r.records.DeviceState;
        s.DeviceState.Store(state);
        s.CurrentStorageFileNumber.Store(file);
        ++s.ReportsRead[ReportDeviceState];
        f.ReplyRead(QStringLiteral("gds"));
    }
    void poll() { r.com.SendCommand(QStringLiteral("gds\r"), 4); }
};

// A Stop whose meter goes and does not come back within the wait is told once, and never sent to whatever comes later.
TEST(MeasurementCommandFollowUp, AStopWhoseMeterStaysAwayIsToldAfterTheWait) {
    FollowUpRig t;
    t.meter(2);
    t.f.Give(QStringLiteral("Stop"), 10);
    EXPECT_EQ(t.r.sent(), (QStringList{"swm 10", "gds"}));
    t.ready = false;
    t.now += 2000;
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
        t.now += 2000;
        t.f.Tick();
    }
    EXPECT_EQ(t.r.sent(), QStringList());
    EXPECT_TRUE(t.told.isEmpty());
}

// What the first state report after the command decides, the command's write lost on the line unless acknowledged.
// The meter is polled once before (its reply taking 40 ms), found in `from` with file 3; the report then read answers
// the poll sent with the command, or one still open from before it (older), or one on a new link (the record reset
// between).
TEST(MeasurementCommandFollowUp, TheFirstReportAfterTheCommandDecidesWhatFollows) {
    enum Read { Fresh, Acknowledged, Older, NewLink };
    struct Case {
        const char *name;
        qint16 command, asking, from;
        Read read;
        qint16 state, file;
        bool sentAgain;
        const char *told;
        bool followed;
    };
    const char *notConfirmed = "Error: the meter did not confirm the Stop!";
    const char *notKnown = "Error: the connection to the meter was lost! Whether the meter took the Start is not "
                           "known; it was not sent again.";
    const Case cases[] = {
        {"Stop, meter still measuring", 10, -1, 11, Fresh, 11, 3, true, "", true},
        {"Stop, acknowledged, meter still measuring", 10, -1, 11, Acknowledged, 11, 3, true, "", true},
        {"Stop, reached", 10, -1, 11, Fresh, 10, 3, false, "", false},
        {"Stop, the meter asks to print", 10, -1, 11, Fresh, 15, 3, false, "", false},
        {"Stop, a new measurement on the keys", 10, -1, 11, Fresh, 11, 4, false, notConfirmed, false},
        {"Stop, paused on the keys", 10, -1, 11, Fresh, 12, 3, true, "", true},
        {"Stop, older report of the meter stopped", 10, -1, 11, Older, 10, 3, false, "", true},
        {"Stop given at the print question, still asking", 10, -1, 15, Fresh, 15, 3, false, "", false},
        {"Stop given at the calibration question, still asking", 10, -1, 23, Fresh, 23, 3, false, notConfirmed, false},
        {"Yes to print, still asking", 30, 15, 15, Fresh, 15, 3, true, "", true},
        {"Yes to print, printed", 30, 15, 15, Fresh, 10, 3, false, "", false},
        {"Yes to print, older report still asking", 30, 15, 15, Older, 15, 3, false, "", true},
        {"Start, new link, started", 11, -1, 10, NewLink, 11, 4, false, "", false},
        {"Start, new link, stopped on the keys", 11, -1, 10, NewLink, 10, 4, false, "", false},
        {"Start, new link, as before it", 11, -1, 10, NewLink, 10, 3, false, notKnown, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FollowUpRig t;
        t.meter(2);
        t.poll();
        t.now += 40;
        t.report(k.from, 3);
        if (k.read == Older)
            t.poll();
        t.r.sent();
        t.now += 100;
        if (k.asking >= 0)
            t.f.Answer(k.command, k.asking);
        else
            t.f.Give(k.command == 10 ? QStringLiteral("Stop") : QStringLiteral("Start"), k.command);
        const QString command = QStringLiteral("swm ") + QString::number(k.command);
        ASSERT_EQ(t.r.sent(), (QStringList{command, "gds"}));
        t.now += 40;
        if (k.read == Acknowledged)
            t.f.ReplyRead(QStringLiteral("swm"));
        if (k.read == NewLink) {
            ClearDeviceState(t.r.records.DeviceState);
            t.meter(2);
            t.poll();
            t.f.ReplyRead(QStringLiteral("gds")); // the poll with the command, answered before the link went
            t.r.sent();
            t.now += 40;
        }
        t.report(k.state, k.file);
        t.f.Tick();
        EXPECT_EQ(t.r.sent().filter(command).size(), k.sentAgain ? 1 : 0);
        EXPECT_EQ(t.told.join(u'|').toStdString(), k.told);
        EXPECT_EQ(t.f.Followed(), k.followed);
    }
}

} // namespace
