#include "SessionRig.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// A meter connected and through its connect steps, whose reports the test gives one by one; each tick is a session
// tick on which the meter answered.
struct Decisions : ::testing::Test {
    SessionRig r;
    Session &s = r.s();
    DeviceStateRecord &st = r.records.DeviceState;
    int step = 23; // the step the connect sequence returns

    Decisions() {
        r.devices.list << SessionDevice{"FT12AB", "214.4", 3};
        r.devices.selected = 1;
        st.ConnectState = 2;
        s.DisplayedState.ConnectState = 2;
        st.DeviceType = 2144;
        st.DeviceSerialNumber.Store(1);
        s.SendConnectJob = [this](int &phase) { return phase = step; };
    }
    QStringList tick() {
        r.records.LinkAliveCounter = 5;
        r.window.calls.clear();
        s.Timer1Tick();
        return r.window.calls;
    }
    void firmware(int version) {
        st.FirmwareVersion.Value = {qint16(version), 0};
        st.FirmwareVersion.Received = st.FirmwareVersion.Changed = StateTrue;
    }
    // A "gcc" reply as the handler leaves it.
    QStringList channel(int n, float gain) {
        CalibrationChannel &c = st.CalibrationChannels[size_t(n)];
        c.Gain = gain;
        c.Received = c.Changed = StateTrue;
        r.window.calls.clear();
        s.LatestDataArgument(n);
        s.LatestData(17);
        return r.window.calls;
    }
    QStringList calibrationLog() const {
        QFile f(r.dir.path() + "/Calibration.log");
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).split("\r\n", Qt::SkipEmptyParts)
                                           : QStringList{};
    }
    QStringList queued() const {
        QStringList out;
        for (int i = s.Queue.ReadIndex; i != s.Queue.WriteIndex;) {
            i = (i + 1) % JobQueue::Size;
            out << QString::number(s.Queue.Entries[size_t(i)].Job);
        }
        return out;
    }
};

// Which channel holds the sensitivity rests on the features: channels read before them show their own values only,
// and the sensitivity (and a calibration's log line) follows once the features say which channel it is.
TEST_F(Decisions, TheSensitivityChannelWaitsForTheFeatures) {
    st.CalibrationFlag.Value = StateTrue;
    tick();
    EXPECT_EQ(channel(2, 1.0f).filter("MicroSensitivity"), QStringList{});
    EXPECT_EQ(channel(4, 2.0f).filter("MicroSensitivity"), QStringList{});
    EXPECT_TRUE(calibrationLog().isEmpty());
    EXPECT_TRUE(tick().filter("MicroSensitivity").isEmpty());

    st.DeviceFeatureFlags.Store(7);
    EXPECT_EQ(tick().filter("MicroSensitivity"),
              (QStringList{inDesktopMark("caption lblMicroSensitivity(0) 3.634"),
                           inDesktopMark("caption lblMicroSensitivity(1) = -48.79")}));
    ASSERT_EQ(calibrationLog().size(), 1);
    EXPECT_TRUE(calibrationLog().last().endsWith(inDesktopMark(": 3.634")));
    // Taken once; a later reply of the channel is taken as on time.
    EXPECT_TRUE(tick().filter("MicroSensitivity").isEmpty());
    EXPECT_TRUE(channel(2, 1.0f).filter("MicroSensitivity").isEmpty());
    EXPECT_EQ(channel(4, 2.0f).filter("MicroSensitivity").size(), 2);
    EXPECT_EQ(calibrationLog().size(), 1);
}

// The LAFn storage masks follow the firmware on the tick it comes, whatever else is shown; once per report, and the
// status items no longer set them.
TEST_F(Decisions, TheLAFnStorageMasksFollowTheFirmwareOnce) {
    EXPECT_TRUE(tick().filter("mask 1").isEmpty());
    firmware(126);
    EXPECT_EQ(tick().filter(QRegularExpression("^mask 1[345] ")),
              (QStringList{"mask 13 -31", "mask 14 -31", "mask 15 -31"}));
    EXPECT_TRUE(tick().filter(QRegularExpression("^mask 1[345] ")).isEmpty());
    firmware(127);
    EXPECT_EQ(tick().filter(QRegularExpression("^mask 1[345] ")),
              (QStringList{"mask 13 -1023", "mask 14 -1023", "mask 15 -1023"}));
    firmware(127);
    st.DeviceState.Update(10);
    EXPECT_TRUE(tick().filter(QRegularExpression("^mask 1[345] ")).isEmpty());
}

// The tabs rest on the reports, the spectrum mode of the live replies among them: nothing draws them before the step
// that decides them, and a mode is drawn once where it changes.
TEST_F(Decisions, TheTabsFollowTheSpectrumModeInOnePlace) {
    step = 7;
    tick();
    s.LatestDataArgument(8);
    s.LatestData(16);
    EXPECT_FALSE(s.ThirdOctaveMode);
    EXPECT_TRUE(r.window.calls.filter("UpdateMainTabs").isEmpty()) << r.window.calls.join('|').toStdString();
    step = 8;
    EXPECT_EQ(tick().filter("UpdateMainTabs").size(), 1);
    EXPECT_TRUE(tick().filter("UpdateMainTabs").isEmpty());
    r.window.calls.clear();
    s.LatestDataArgument(8);
    s.LatestData(15);
    EXPECT_EQ(r.window.calls.filter("UpdateMainTabs").size(), 1);
    EXPECT_TRUE(tick().filter("UpdateMainTabs").isEmpty());
    r.window.calls.clear();
    s.LatestData(15);
    EXPECT_TRUE(r.window.calls.filter("UpdateMainTabs").isEmpty());
}

// Information passed over for want of the firmware is asked again, by the information job, on the tick the firmware
// comes; a link whose firmware came first queues nothing more.
TEST_F(Decisions, FileInformationThatWaitedForTheFirmwareIsAskedWhenItComes) {
    tick();
    r.records.Storage.InformationAwaitsFirmware = true;
    tick();
    EXPECT_TRUE(queued().count("10") == 0);
    firmware(230);
    tick();
    EXPECT_EQ(queued().count("10"), 1);
    EXPECT_FALSE(r.records.Storage.InformationAwaitsFirmware);
    tick();
    EXPECT_EQ(queued().count("10"), 1);
}

} // namespace
