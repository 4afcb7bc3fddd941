#include "SessionRig.h"
#include "link/CommunicationIntake.h"
#include "link/ReplyInterpreter.h"
#include "support/RecordingLink.h"

#include <gtest/gtest.h>

namespace {

// The monitor with a connect sequence that only names its steps: "step N" for step N, "gds" for 0.
struct Monitor : ::testing::Test {
    SessionRig r;
    Session &s = r.s();
    DeviceStateRecord &state = r.records.DeviceState;

    Monitor() {
        s.SendConnectJob = [this](int &phase) {
            if (phase == 0) {
                r.com.SendCommand("gds\r", 4);
                return 0;
            }
            if (phase == 1 && state.DeviceSerialNumber.Received == StateFalse)
                return 1;
            r.com.SendCommand(QString("step %1\r").arg(phase), 0);
            return ++phase;
        };
        s.Reset_KernoState();
        s.ResetDisplayedState();
        r.devices.list << SessionDevice{"FT5A", "214.5", 3};
        r.devices.attached = r.devices.list;
        r.devices.selected = 1;
    }
    // The device's answer to "gsn": the serial number and a live link.
    void answer() {
        state.DeviceSerialNumber.Store(4711);
        r.records.LinkAliveCounter = 5;
    }
    QStringList tick() {
        r.window.calls.clear();
        s.Timer1Tick();
        return r.sent();
    }
    // Connected, identified and at the end of the sequence.
    void connect() {
        tick();
        answer();
        for (int i = 0; i < 30 && s.ConnectPhase != 0; ++i) {
            tick();
            r.records.LinkAliveCounter = 5;
        }
        ASSERT_EQ(s.ConnectPhase, 0);
    }
};

TEST_F(Monitor, FromThePortOpenToTheStatePoll) {
    r.com.CloseCOMPort();
    // No port: 1000 ms ticks; the chosen device is found and its port opened; the port reset follows.
    EXPECT_EQ(tick(), QStringList{});
    EXPECT_EQ(r.com.GetCOMPort(), 3);
    EXPECT_TRUE(r.window.has("picture ConnectionState 2"));
    EXPECT_TRUE(r.window.has("panel Interface COM3"));
    EXPECT_TRUE(r.window.has("panel DeviceState unknown"));
    EXPECT_EQ(s.Timer1->Interval(), 100);
    EXPECT_EQ(s.DisplayedState.ConnectState, 0);

    // A silent device: "gsn" and the port reset on every tick.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tick(), QStringList{"gsn"});
        EXPECT_TRUE(r.window.has("picture ConnectionState 2"));
    }

    // The first answer: identification and step 1 in the same tick, then the reaction to step 2.
    answer();
    EXPECT_EQ(tick(), QStringList{"step 1"});
    EXPECT_EQ(state.ConnectState, 2);
    EXPECT_EQ(state.DeviceType, 2145);
    EXPECT_LT(r.window.calls.indexOf("SetupUserInterface 2145"), r.window.calls.indexOf("statechange"));
    EXPECT_TRUE(r.window.has("picture ConnectionState 3"));
    EXPECT_EQ(s.ConnectPhase, 2);
    EXPECT_EQ(s.DisplayedState.ConnectState, 2);
    EXPECT_EQ(r.records.LinkAliveCounter, 4);

    QStringList commands;
    for (int i = 0; i < 30 && s.ConnectPhase != 0; ++i) {
        r.records.LinkAliveCounter = 5;
        commands << tick();
        EXPECT_EQ(s.Timer1->Interval(), s.ConnectPhase == 0 ? 250 : 100);
    }
    // Steps 11, 21 and 22 skipped: a 2145 without spectra.
    EXPECT_EQ(commands.first(), "step 2");
    EXPECT_TRUE(commands.contains("ldk 0"));
    EXPECT_FALSE(commands.contains("step 11"));
    EXPECT_FALSE(commands.contains("step 21"));
    EXPECT_EQ(commands.last(), "step 23");
    r.records.LinkAliveCounter = 5;
    EXPECT_EQ(tick(), QStringList{"gds"});
    EXPECT_EQ(r.window.calls, (QStringList{"countdowns", "statechange"}));
    state.DeviceState.Value = 10;
    tick();
    EXPECT_EQ(r.window.calls, (QStringList{"countdowns", "statechange", "statusitems"}));
}

TEST_F(Monitor, SilenceRetestsThePortAndUnpluggingRetriesEverySecond) {
    connect();
    state.FastBaudRateActive = 2;
    r.com.SetBaudRate(230400);
    r.records.LinkAliveCounter = 5;
    // Five ticks still poll while the counter runs down; the sixth finds it at 0.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tick(), QStringList{"gds"});
    EXPECT_EQ(tick(), QStringList{});
    EXPECT_EQ(state.ConnectState, 0); // the port reset clears the record
    EXPECT_TRUE(r.window.has("picture ConnectionState 2"));
    EXPECT_EQ(r.port.baudRate(), 115200);
    EXPECT_EQ(state.FastBaudRateActive, 0);

    // Back again, then the cable is pulled: the re-test fails and the disconnect reset runs.
    answer();
    connect();
    for (int i = 0; i < 5; ++i)
        tick();
    r.port.availablePorts.clear();
    EXPECT_EQ(tick(), QStringList{});
    EXPECT_TRUE(r.window.has("picture ConnectionState 1"));
    EXPECT_TRUE(r.window.has("panel Interface ---"));
    EXPECT_TRUE(r.window.has("panel DeviceState unknown"));
    EXPECT_TRUE(r.window.has("enabled PanelDisplaySetup_M214 0"));

    // The port form notices the lost device; from then on every tick is a 1000 ms retry.
    r.port.raise(SerialPort::EventDeviceLost);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tick(), QStringList{});
        EXPECT_EQ(s.Timer1->Interval(), 1000);
        EXPECT_EQ(r.com.GetCOMPort(), 0);
    }
    // Replugged: opened again, and the device connects without anything else.
    r.port.availablePorts = {3};
    tick();
    EXPECT_EQ(r.com.GetCOMPort(), 3);
    answer();
    connect();
    EXPECT_EQ(state.ConnectState, 2);
}

// A cable pulled in the middle of a block: the silence reset forgets the block with the bytes, so the
// next connection's first replies are read as replies.
TEST_F(Monitor, SilenceForgetsAHalfReadBlock) {
    RecordingLink main;
    ReplyInterpreter interpreter{r.records, r.ring, main, r.ctx};
    CommunicationIntake intake{r.ring, interpreter};
    auto feed = [&](const QByteArray &bytes) {
        r.ring.Store(bytes.constData(), qint32(bytes.size()));
        intake.NewCommunicationData();
    };
    connect();
    auto &files = r.records.Storage.StorageFiles;
    files.resize(2);
    files[1].FileID = 3;
    files[1].FileSize = 400;
    feed("gsfd 3 begin\r");
    ASSERT_EQ(r.records.BinaryTransferKind, TransferStorageFileData);
    feed(QByteArray("d\xc8\xc8\x00"
                    "d",
                    5) +
         QByteArray(20, 'x') + "\r"); // 20 of 200 bytes, then silence
    ASSERT_TRUE(intake.BinaryBlockPending);
    for (int i = 0; i < 6; ++i)
        tick();
    EXPECT_EQ(state.ConnectState, 0);
    EXPECT_FALSE(intake.BinaryBlockPending);
    EXPECT_EQ(r.ring.RequiredBytes, 1);
    EXPECT_EQ(r.records.BinaryTransferKind, TransferNone);
    EXPECT_EQ(r.records.BlockHeaderState, 0);

    EXPECT_EQ(tick(), QStringList{"gsn"});
    feed("gsn 4711\rgds 10031234\r");
    EXPECT_NE(state.DeviceSerialNumber.Received, StateFalse);
    EXPECT_EQ(state.DeviceSerialNumber.Value, 4711);
    // The state reply is read whole; asked on no link but the one before, it may be older than the meter's state and
    // is confirmed by a fresh ask before it is taken.
    EXPECT_EQ(r.records.ReplyKeyword, QStringLiteral("gds"));
    EXPECT_EQ(r.ring.ReceiveByteCount, 0);
}

TEST_F(Monitor, TheChosenMeterIsFoundAgainByItsFtdiSerial) {
    r.com.CloseCOMPort();
    r.port.availablePorts = {3, 4};
    // The enumeration now lists another meter first.
    r.devices.attached = {SessionDevice{}, SessionDevice{"FT4B", "214.4", 4}, SessionDevice{"FT5A", "214.5", 3}};
    tick();
    EXPECT_EQ(r.devices.selected, 2);
    EXPECT_EQ(r.port.openPort, 3);

    // Only another meter is there, at the same port: nothing is opened, the choice is kept.
    r.com.CloseCOMPort();
    r.devices.attached = {SessionDevice{}, SessionDevice{"FT4B", "214.4", 3}};
    for (int i = 0; i < 2; ++i) {
        tick();
        EXPECT_EQ(r.com.GetCOMPort(), 0);
        EXPECT_EQ(s.Timer1->Interval(), 1000);
    }
    EXPECT_EQ(r.devices.list[r.devices.selected].FtdiSerial, "FT5A");
    EXPECT_EQ(r.devices.enumerations, 3);
}

TEST_F(Monitor, FixedListEntriesKeepTheirListAndCountAsTheMiddleVariant) {
    for (const QString &serial : {QString("NonePlugAndPlay"), QString()}) {
        SCOPED_TRACE(serial.toStdString());
        r.com.CloseCOMPort();
        r.port.availablePorts = {3, 4};
        r.devices.list = {SessionDevice{}, SessionDevice{serial, "", 3}, SessionDevice{serial, "", 4}};
        r.devices.selected = 2;
        r.devices.attached = {SessionDevice{}, SessionDevice{"FT5A", "214.5", 3}};
        r.devices.enumerations = 0;
        tick();
        EXPECT_EQ(r.devices.enumerations, 0);
        EXPECT_EQ(r.devices.list.size(), 3);
        EXPECT_EQ(r.port.openPort, 4);
        tick();
        answer();
        tick();
        EXPECT_EQ(state.DeviceType, 2143);
        EXPECT_TRUE(r.window.has("SetupUserInterface 2143"));
    }
}

TEST_F(Monitor, GuardsAndNoSelection) {
    s.SetupTransferActive = true;
    EXPECT_EQ(tick(), QStringList{});
    EXPECT_TRUE(r.window.calls.isEmpty());
    s.SetupTransferActive = false;
    s.Timer1->Tag = "1";
    EXPECT_EQ(tick(), QStringList{});
    EXPECT_TRUE(r.window.calls.isEmpty());
    s.Timer1->Tag.clear();

    r.com.CloseCOMPort();
    r.devices.selected = 0;
    tick();
    EXPECT_EQ(r.devices.enumerations, 0);
    EXPECT_EQ(r.com.GetCOMPort(), 0);
    // A selection the list no longer holds is logged and opens nothing.
    r.devices.selected = 5;
    tick();
    EXPECT_EQ(r.com.GetCOMPort(), 0);
    EXPECT_TRUE(r.log().contains(": frmFieldbench.Timer1.Error: 9"));
    EXPECT_TRUE(s.Timer1->Tag.isEmpty());
}

// The reaction to the step the sequence returned, on a device that answers.
struct ReactionCase {
    const char *name;
    int returned;
    qint16 type;
    qint16 firmware;
    qint16 customer;
    qint16 features;
    std::function<void(SessionRig &)> setup;
    int phase;    // ConnectPhase afterwards
    int interval; // Timer1 afterwards
    QStringList sent;
    QStringList calls; // window calls besides the tick's own blocks
    bool fastSupported = false;
};

TEST(MonitorReactions, EachReturnedStep) {
    const QStringList gain = {"caption cmdGainCalibration(-1) Gain Calibration", "visible cmdNoiseCalibration 1"};
    const QStringList serialBoxes = {"enabled txtSerialNumber_Amplifier 1", "enabled txtSerialNumber_Microphone 1"};
    const std::vector<ReactionCase> cases = {
        // The LAFn storage masks follow the firmware on the first tick it is in.
        {"after step 1", 2, 2141, 119, 0, 0, nullptr, 2, 100, {}, {"mask 13 -31", "mask 14 -31", "mask 15 -31"}},
        {"after gdi",
         3,
         2141,
         119,
         0,
         0,
         nullptr,
         3,
         500,
         {},
         {"caption lblEPLDVersion(-1) 1.0", "mask 13 -31", "mask 14 -31", "mask 15 -31"}},
        {"after ldk 2", 4, 2141, 119, 0, 0, nullptr, 4, 500, {"ldk 0"}, {}},
        {"after gbv", 8, 2141, 119, 0, 0, nullptr, 8, 500, {}, {"UpdateMainTabs"}},
        {"after gbv, 2144", 8, 2144, 230, 1, 2, nullptr, 8, 500, {}, {"UpdateMainTabs", "mask 2 -3"}},
        {"after gmc, 2141", 11, 2141, 119, 0, 0, nullptr, 12, 500, {}, {}},
        // The storage mask rule was carried out at "gbv" and is not again.
        {"after gmc, 2144 2.10", 11, 2144, 210, 0, 2, nullptr, 12, 500, {}, {}},
        {"after gmc, 2144 2.30",
         11,
         2144,
         230,
         1,
         2,
         nullptr,
         11,
         500,
         {},
         serialBoxes,
         true},
        {"after gmc, 2145 2.31", 11, 2145, 231, 0, 2, nullptr, 12, 500, {}, {}},
        {"after gmc, 2145 2.32", 11, 2145, 232, 0, 2, nullptr, 12, 500, {}, serialBoxes},
        {"after geds, no spectra, 1.47",
         14,
         2141,
         147,
         0,
         0,
         nullptr,
         14,
         500,
         {},
         {"caption cmdGainCalibration(-1) Calibration", "visible cmdNoiseCalibration 0"}},
        {"after geds, no spectra, 1.48",
         14,
         2141,
         148,
         0,
         0,
         nullptr,
         14,
         500,
         {},
         {"caption cmdGainCalibration(-1) Calibration", "visible cmdNoiseCalibration 1"}},
        {"after geds, spectra, monitor off", 14, 2145, 232, 0, 2, nullptr, 14, 500, {"som 0"}, gain},
        {"after geds, spectra, monitor on",
         14,
         2145,
         232,
         0,
         2,
         [](SessionRig &r) {
             r.window.third.monitorInterval = 5;
             r.window.third.dataSource = 1;
         },
         14,
         500,
         {"som 5 1"},
         gain},
        // A 2144 from 2.30 was known fast at the print setup's step.
        {"after geds, 2144, setup not from the device", 14, 2144, 230, 0, 2, nullptr, 14, 500, {}, gain, true},
        {"after geds, 2144, setup from the device",
         14,
         2144,
         230,
         0,
         2,
         [](SessionRig &r) {
             static DeviceSetupRecord setup;
             setup.FromDevice = 1;
             setup.DisplayCode[28] = 7;
             setup.OctaveDisplayWeight = 2;
             r.records.DeviceSetup = &setup;
         },
         14,
         500,
         {"som 7 2"},
         gain,
         true},
        {"after gcc 3, no spectra", 21, 2141, 119, 0, 0, nullptr, 23, 500, {}, {}},
        {"after gcc 3, spectra", 21, 2145, 232, 0, 2, nullptr, 21, 500, {}, {}},
        {"end", 24, 2141, 119, 0, 0, nullptr, 0, 250, {}, {}},
        // The speed step's command: a 2144 from 2.30 with the fast speed chosen.
        {"end, 2144 2.30, fast chosen",
         24,
         2144,
         230,
         0,
         2,
         [](SessionRig &r) { r.s().FastConnectionSpeed = [] { return true; }; },
         0,
         250,
         {"scs 2"},
         {},
         true},
        {"end, 2144 2.30, fast not chosen", 24, 2144, 230, 0, 2, nullptr, 0, 250, {}, {}, true},
        {"end, 2144 2.25, fast chosen",
         24,
         2144,
         225,
         0,
         2,
         [](SessionRig &r) { r.s().FastConnectionSpeed = [] { return true; }; },
         0,
         250,
         {},
         {}},
        {"end, 2145 2.32, fast chosen",
         24,
         2145,
         232,
         0,
         2,
         [](SessionRig &r) { r.s().FastConnectionSpeed = [] { return true; }; },
         0,
         250,
         {},
         {}},
        {"end, last step", 99, 2141, 119, 0, 0, nullptr, 0, 250, {}, {}},
    };
    for (const ReactionCase &c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig r;
        Session &s = r.s();
        DeviceStateRecord &st = r.records.DeviceState;
        r.devices.list << SessionDevice{"FT1", QString("214.%1").arg(c.type % 10), 3};
        r.devices.selected = 1;
        st.ConnectState = 2;
        s.DisplayedState.ConnectState = 2;
        st.DeviceType = c.type;
        st.DeviceSerialNumber.Store(1);
        // What the meter reported.
        st.FirmwareVersion.Value = {c.firmware, c.customer};
        st.FirmwareVersion.Received = StateTrue;
        st.DeviceFeatureFlags.Store(c.features);
        r.records.LinkAliveCounter = 5;
        if (c.setup)
            c.setup(r);
        // The meter's setup replies are in by the time the steps after them are reached.
        st.SetupRepliesTaken = CellsTheMeterTakes(st).SetupReplies;
        // The steps before it were returned on the ticks before: what they decided is not decided again.
        int returned = 3;
        s.SendConnectJob = [&returned](int &phase) { return phase = returned; };
        for (; returned < std::min(c.returned, 24); ++returned) {
            r.records.LinkAliveCounter = 5;
            s.Timer1Tick();
        }
        returned = c.returned;
        r.records.LinkAliveCounter = 5;
        r.window.calls.clear();
        r.sent();
        s.Timer1Tick();
        QStringList calls = r.window.calls;
        calls.removeAll("countdowns");
        calls.removeAll("statechange");
        EXPECT_EQ(calls, c.calls) << calls.join("|").toStdString();
        const QStringList sent = r.sent();
        EXPECT_EQ(sent, c.sent) << sent.join("|").toStdString();
        EXPECT_EQ(s.ConnectPhase, c.phase);
        EXPECT_EQ(s.Timer1->Interval(), c.interval);
        EXPECT_EQ(st.FastBaudRateSupported, c.fastSupported ? StateTrue : StateFalse);
    }
}

} // namespace
