#include "SessionRig.h"

#include "link/CommunicationIntake.h"
#include "link/ReplyInterpreter.h"

#include <gtest/gtest.h>

namespace {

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
    qint64 now = 0;

    Chain() {
        ctx.LogFolder = dir.path();
        window.offerSteps(session.Steps);
        session.Intake = &intake;
        com.CommunicationForm = &session;
        com.InitForm();
        port.availablePorts = {3};
        com.OpenCOMPort(3);
        session.Clock = [this] { return now; };
    }
    void tick() {
        now += 100;
        session.JobTimerTick();
    }
    QString sent() {
        const QString s = QString::fromLatin1(port.written);
        port.written.clear();
        return s;
    }
};

TEST_F(Chain, TheDevicesOkToTheConfigurationWriteLetsTheJobRestartIt) {
    records.DeviceState.ConnectState = 2;
    session.AddJob(Jobs::WriteConfiguration, 0);
    tick();
    EXPECT_EQ(sent(), "wdc\rwdc\r");
    for (int i = 0; i < 3; ++i)
        tick();
    port.receive("wdc ok\r");
    EXPECT_TRUE(session.ConfigurationConfirmed);
    EXPECT_EQ(sent(), "");
    tick();
    EXPECT_EQ(sent(), "\rrst\r");
    EXPECT_EQ(records.DeviceState.ConnectState, 0);
    EXPECT_TRUE(window.has("SaveDeviceConfigurationFile"));
}

TEST_F(Chain, WithoutTheOkTheWriteTimesOut) {
    session.AddJob(Jobs::WriteConfiguration, 0);
    tick();
    port.receive("wdc ?\r"); // understood, but no confirmation
    for (int i = 0; i < 50; ++i)
        tick();
    EXPECT_TRUE(window.has("error Timeout during configurationtion write!"));
    EXPECT_EQ(sent(), "wdc\rwdc\r");
}

} // namespace
