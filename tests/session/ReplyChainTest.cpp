/*
 * Runs the configuration-write job against a faked serial port, with the receive classes joined up
 * behind it. Bytes given to the port pass through the ring, the intake and the interpreter, which
 * announces each reply to the session. The tests advance the session's job timer by hand and
 * compare the raw bytes written back. Reply and job meet in shared state: a reply changes it at
 * once, and the job acts on it at its next tick.
 */
#include "SessionRig.h"

#include "link/CommunicationIntake.h"
#include "link/ReplyInterpreter.h"

#include <gtest/gtest.h>

namespace {

// Members are built in declaration order and hold one another: port and ring go into the form, the
// form into the session, the session into the interpreter, the interpreter into the intake. Moving
// one above what it takes would hand over an object not yet constructed.
struct Chain : ::testing::Test {
    QTemporaryDir dir;
    AppContext ctx;
    LinkRecords records;
    ReceiveRing ring{16};
    SerialPortFake port;
    WindowLog window;
    FakeDevices devices;
    frmCOMx com{port, ring, records, ctx};
    Session session{ctx, records, ring, com, window.views(), devices};
    // The receive chain's announcements go to the session, which runs the intake.
    ReplyInterpreter interpreter{records, ring, session, ctx};
    CommunicationIntake intake{ring, interpreter};
    Chain() {
        ctx.LogFolder = dir.path();
        window.offerSteps(session.Steps);
        // The session is built before the intake, so this link back can only be set once both
        // exist.
        session.Intake = &intake;
        com.CommunicationForm = &session;
        com.InitForm();
        port.availablePorts = {3};
        com.OpenCOMPort(3);
    }
    void tick() { session.JobTimerTick(); }
    // Empties the port's buffer as it reads, so each check covers just what was written since the
    // previous one.
    QString sent() {
        const QString s = QString::fromLatin1(port.written);
        port.written.clear();
        return s;
    }
};

TEST_F(Chain, TheDevicesOkToTheConfigurationWriteLetsTheJobRestartIt) {
    records.DeviceState.ConnectState = 2;
    markCalibrationRead(records.DeviceState);
    markIdentityReported(records.DeviceState);
    session.AddJob(Jobs::WriteConfiguration, 0);
    tick();
    EXPECT_EQ(sent(), "wdc\rwdc\r");
    for (int i = 0; i < 3; ++i)
        tick();
    port.receive("wdc ok\r");
    EXPECT_TRUE(session.ConfigurationConfirmed);
    // Covers the three waiting ticks and the reply: none of them repeats the write or sends the
    // restart, which waits for the next tick.
    EXPECT_EQ(sent(), "");
    tick();
    EXPECT_EQ(sent(), "\rrst\r");
    EXPECT_EQ(records.DeviceState.ConnectState, 0);
    EXPECT_TRUE(window.has("SaveDeviceConfigurationFile"));
}

TEST_F(Chain, WithoutTheOkTheWriteTimesOut) {
    records.DeviceState.ConnectState = 2;
    markCalibrationRead(records.DeviceState);
    markIdentityReported(records.DeviceState);
    session.AddJob(Jobs::WriteConfiguration, 0);
    tick();
    port.receive("wdc ?\r"); // understood, but no confirmation
    for (int i = 0; i < 50; ++i)
        tick();
    EXPECT_TRUE(window.has("error Timeout during configurationtion write!"));
    // The buffer was not read before this point, so the check also shows that no restart followed
    // the timeout.
    EXPECT_EQ(sent(), "wdc\rwdc\r");
}

// The backup is written from the coefficients: channels not read from this meter yet are asked for
// before the write, and without them nothing is written.
TEST_F(Chain, TheConfigurationWriteFirstReadsTheCalibrationChannels) {
    struct Case {
        const char *what;
        qint16 features;
        QString asked;
    };
    for (const Case &k : {Case{"four channels", 0, "gcc 0\rgcc 1\rgcc 2\rgcc 3\r"},
                          Case{"six channels", 2, "gcc 0\rgcc 1\rgcc 2\rgcc 3\rgcc 4\rgcc 5\r"}}) {
        SCOPED_TRACE(k.what);
        // Drops the coefficients of the previous case; channels already read would not be asked
        // for again.
        ClearDeviceState(records.DeviceState);
        markIdentityReported(records.DeviceState);
        records.DeviceState.DeviceFeatureFlags.Value = k.features;
        records.DeviceState.ConnectState = 2;
        session.AddJob(Jobs::WriteConfiguration, 0);
        tick();
        EXPECT_EQ(sent(), k.asked);
        tick();
        EXPECT_EQ(sent(), "") << "no write before the coefficients are in";
        for (int n = 0; n < (k.features ? 6 : 4); ++n)
            port.receive(QStringLiteral("gcc %1 3F800000 485D8BFB\r").arg(n).toLatin1());
        tick();
        EXPECT_EQ(sent(), "wdc\rwdc\r");
        port.receive("wdc ok\r");
        window.calls.clear();
        tick();
        EXPECT_EQ(sent(), "\rrst\r");
        EXPECT_TRUE(window.has("SaveDeviceConfigurationFile"));
        // 485D8BFB holds the offset as IEEE 754 single-precision bits: 14519291 / 64 =
        // 226863.921875. The gain, 3F800000, is 1.0.
        EXPECT_FLOAT_EQ(records.DeviceState.CalibrationChannels[0].Offset, 226863.921875f);
    }

    // A meter that never answers "gcc": after five seconds the write is given up, nothing written.
    ClearDeviceState(records.DeviceState);
    records.DeviceState.ConnectState = 2;
    markIdentityReported(records.DeviceState);
    window.calls.clear();
    session.AddJob(Jobs::WriteConfiguration, 0);
    // Makes 51 ticks: the first asks for the channels, the other fifty wait.
    for (int i = 0; i <= 50; ++i)
        tick();
    EXPECT_TRUE(window.has("error Timeout during configurationtion write!"));
    EXPECT_FALSE(window.has("SaveDeviceConfigurationFile"));
    EXPECT_EQ(sent(), "gcc 0\rgcc 1\rgcc 2\rgcc 3\r");
    EXPECT_EQ(session.Queue.RunningJob, 0);
}

} // namespace
