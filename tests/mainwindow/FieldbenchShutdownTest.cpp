#include "link/AppContext.h"
#include "link/frmCOMx.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchProgram.h"
#include "platform/SerialPortFake.h"
#include "session/Shutdown.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

namespace {

bool waitFor(const std::function<bool()> &done, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(5);
    return done();
}

// The program's window on a fake port on COM3; the session monitor is kept still.
struct ProgramRig {
    TempEnv env;
    AppContext ctx;
    TestPrompts prompts;
    SerialPortFake *port = nullptr;
    std::unique_ptr<FieldbenchProgram> program;
    int shutdowns = 0;

    ProgramRig() {
        ctx.LogFolder = env.path();
        ctx.prompts = &prompts;
        auto fake = std::make_unique<SerialPortFake>();
        port = fake.get();
        port->availablePorts = {3};
        program = std::make_unique<FieldbenchProgram>(ctx, std::move(fake));
        program->shutdownApplication = [this] { ++shutdowns; };
        program->LoadCOMx();
        program->CreateMainWindow(ctx);
        window().Timer1.stop();
        program->COMx()->OpenCOMPort(3);
        port->written.clear();
    }

    frmFieldbench &window() { return *program->Window(); }

    QStringList sent() {
        QStringList out = QString::fromLatin1(port->written).split(QLatin1Char('\r'), Qt::SkipEmptyParts);
        port->written.clear();
        return out;
    }

    // A close event as the window system sends it for the close box or Alt+F4, or as close() makes it.
    bool closeWindow(bool byUser) {
        QCloseEvent event;
        if (byUser)
            QSpontaneKeyEvent::setSpontaneous(&event);
        static_cast<QObject &>(window()).event(&event);
        return event.isAccepted();
    }
};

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

    Shutdown &down = *rig.program->ProgramShutdown();
    ASSERT_TRUE(waitFor([&] { return down.TickCount == 1; }));
    EXPECT_EQ(rig.sent(), QuietDown);
    EXPECT_EQ(rig.shutdowns, 0);
    ASSERT_TRUE(waitFor([&] { return down.TickCount == 2; }));
    EXPECT_EQ(rig.shutdowns, 0);
    ASSERT_TRUE(waitFor([&] { return rig.shutdowns > 0; }));
    EXPECT_EQ(rig.shutdowns, 1);
    EXPECT_EQ(down.TickCount, 0);
    EXPECT_FALSE(w.ShutDownTimer.isActive());
    EXPECT_TRUE(rig.sent().isEmpty());
}

// A close that is not the user's ends at once: no shutdown sequence, nothing sent.
TEST(FieldbenchShutdown, OtherCloseEndsAtOnce) {
    ProgramRig rig;
    EXPECT_TRUE(rig.closeWindow(false));
    EXPECT_FALSE(rig.window().ShutDownTimer.isActive());
    QTest::qWait(350);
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

} // namespace
