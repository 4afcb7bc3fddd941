/*
 * Checks how the program ends: a close request or exit starts a timer, whose first tick quiets the
 * device and whose third ends the application. The fixture replaces the program starter, the
 * application's end and the event processing, so a test drives the sequence by calling the tick
 * itself. The rig's sent() hands over the commands sent since the previous call. The firmware
 * command joins the same sequence after closing the port and starting an external program. A last
 * test covers the export validity dialog.
 */
#include "SessionRig.h"

#include "session/Shutdown.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// Runs onStart before it returns, so a test can look at the session at the very moment of the
// start.
struct FakeStarter : ProgramStarter {
    QStringList started;
    std::function<void()> onStart;
    bool StartDetached(const QString &program, const QStringList &arguments) override {
        EXPECT_TRUE(arguments.isEmpty());
        started << program;
        if (onStart)
            onStart();
        return true;
    }
};

struct ShutdownFixture : ::testing::Test {
    // Members are built from top to bottom, and sd takes parts of r and the starter, so both must
    // stay above it.
    SessionRig r;
    FakeStarter starter;
    Shutdown sd{r.ctx, r.records, r.com, r.window, r.s(), starter};
    int shutdowns = 0;

    ShutdownFixture() {
        sd.ProgramFolder = r.dir.path();
        sd.ShutdownApplication = [this] { ++shutdowns; };
        sd.DoEvents = [] {};
        r.s().Timer1->SetEnabled(true);
        r.s().JobTimer->SetEnabled(true);
    }

    void installFlashdock() {
        QDir(r.dir.path()).mkpath("Flashdock");
        // Opening for writing creates an empty file, which is enough for the command to find the
        // program.
        QFile f(r.dir.path() + "/Flashdock/flashdock");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
};

TEST_F(ShutdownFixture, CloseQuietsTheDeviceAndEndsOnTheThirdTick) {
    // With this flag set the first tick also sends "SCS 0"; in the exit test, which leaves it
    // alone, the list stops at "BSFO".
    r.records.DeviceState.FastBaudRateActive = 1;
    EXPECT_TRUE(sd.QueryUnload(0));
    EXPECT_FALSE(r.s().Timer1->Enabled());
    EXPECT_FALSE(r.s().JobTimer->Enabled());
    EXPECT_TRUE(sd.ShutDownTimer->Enabled());
    EXPECT_EQ(sd.ShutDownTimer->Interval(), 100);

    sd.ShutDownTimerTick();
    EXPECT_EQ(r.sent(), (QStringList{"SMV 0", "SOM 0", "TRV 0", "LDK 0", "BSFO", "SCS 0"}));
    EXPECT_EQ(r.records.DeviceState.FastBaudRateActive, 0);
    // A second close request while the sequence runs goes on from where it is.
    EXPECT_TRUE(sd.QueryUnload(0));
    sd.ShutDownTimerTick();
    EXPECT_EQ(shutdowns, 0);
    sd.ShutDownTimerTick();
    EXPECT_EQ(shutdowns, 1);
    EXPECT_FALSE(sd.ShutDownTimer->Enabled());
    EXPECT_EQ(sd.TickCount, 0);
    EXPECT_TRUE(r.sent().isEmpty());
}

TEST_F(ShutdownFixture, OtherCloseReasonsEndAtOnceAndExitLeavesTimersToTheFirstTick) {
    EXPECT_FALSE(sd.QueryUnload(1));
    EXPECT_FALSE(sd.ShutDownTimer->Enabled());
    EXPECT_TRUE(r.s().Timer1->Enabled());
    EXPECT_TRUE(r.sent().isEmpty());

    // Unlike QueryUnload(0), which stops both session timers at once, this only starts the
    // shutdown timer.
    sd.ExitProgram();
    EXPECT_TRUE(sd.ShutDownTimer->Enabled());
    EXPECT_TRUE(r.s().Timer1->Enabled());
    sd.ShutDownTimerTick();
    EXPECT_FALSE(r.s().Timer1->Enabled());
    EXPECT_FALSE(r.s().JobTimer->Enabled());
    EXPECT_EQ(r.sent(), (QStringList{"SMV 0", "SOM 0", "TRV 0", "LDK 0", "BSFO"}));
}

TEST_F(ShutdownFixture, FirmwareCommandWithoutFlashdockDoesNothing) {
    sd.UpdateDeviceFirmware();
    EXPECT_TRUE(starter.started.isEmpty());
    EXPECT_TRUE(r.sent().isEmpty());
    EXPECT_GT(r.com.GetCOMPort(), 0);
    EXPECT_TRUE(r.s().Timer1->Enabled());
    EXPECT_FALSE(sd.ShutDownTimer->Enabled());
}

TEST_F(ShutdownFixture, FirmwareCommandClosesThePortBeforeFlashdockStarts) {
    installFlashdock();
    r.records.DeviceState.FastBaudRateActive = 1;
    bool portClosedAtStart = false;
    // Read inside the start call, because a check after the command could not tell which came
    // first.
    starter.onStart = [&] { portClosedAtStart = r.com.GetCOMPort() == 0; };
    sd.UpdateDeviceFirmware();
    EXPECT_EQ(starter.started, QStringList{r.dir.path() + "/Flashdock/flashdock"});
    EXPECT_TRUE(portClosedAtStart);
    EXPECT_EQ(r.sent(), (QStringList{"SMV 0", "SOM 0", "TRV 0", "LDK 0"}));
    EXPECT_FALSE(r.s().Timer1->Enabled());
    EXPECT_TRUE(sd.ShutDownTimer->Enabled());
    for (int i = 0; i < 3; ++i)
        sd.ShutDownTimerTick();
    EXPECT_TRUE(r.sent().isEmpty()); // the port is closed: nothing more reaches the device
    EXPECT_EQ(r.records.DeviceState.FastBaudRateActive, 0);
    EXPECT_EQ(shutdowns, 1);
}

TEST(ValidityCheck, TheSidecarNamesItsExportFileAndACancelEndsTheCommand) {
    TestPrompts prompts;
    QStringList shown;
    auto show = [&](const QString &file) { shown << file; };
    // "/x/short" has 8 characters, fewer than the 10 of the ending, and the ending in capitals is
    // cut as well. The last answer is a cancel, hence five dialogs but four files shown.
    prompts.dialogAnswers = {QString("/exports/run 1.csv.ValidInfo"), QString("/x/short"),
                             QString("/x/b.txt.VALIDINFO"), QString("/x/report.xml"), std::nullopt};
    for (int i = 0; i < 5; ++i)
        CheckExportValidity(prompts, nullptr, "/exports", show);
    // Only a real ".ValidInfo" ending is cut; any other file is the export file itself.
    EXPECT_EQ(shown, (QStringList{"/exports/run 1.csv", "/x/short", "/x/b.txt", "/x/report.xml"}));
    ASSERT_EQ(prompts.dialogs.size(), 5);
    EXPECT_EQ(prompts.dialogs[0].kind, "open");
    EXPECT_EQ(prompts.dialogs[0].title, "Check export validity");
    EXPECT_EQ(prompts.dialogs[0].initialFolder, "/exports");
    EXPECT_EQ(prompts.dialogs[0].filter, QString("Export Validity Files (*.ValidInfo)") + QChar(0) + "*.ValidInfo");
}

} // namespace
