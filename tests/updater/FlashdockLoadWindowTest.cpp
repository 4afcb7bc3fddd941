#include "updater/LoaderRig.h"

#include "platform/QtSerialPort.h"
#include "support/FileDialogWatch.h"
#include "updater/FlashdockPort.h"
#include "updater/FlashdockSteps.h"
#include "updater/UpdaterStartup.h"
#include "updater/frmProgramKerno.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The real window and steps, started with "-s:" on an archive (or with other arguments), against a simulated meter's USB tree.
struct LoadWindowRig : UsbArchiveRig {
    std::unique_ptr<QtSerialPort> serial;
    std::unique_ptr<FlashdockPort> port;
    std::unique_ptr<FlashdockSteps> steps;
    std::unique_ptr<frmProgramKerno> window;

    void start(const QString &archive) { start(QStringList{"-s:" + archive}); }
    void start(const QStringList &arguments) {
        u.ctx.Settings = UpdaterStartup::ParseCommandLine(arguments);
        serial = std::make_unique<QtSerialPort>(*ports);
        port = std::make_unique<FlashdockPort>(*serial, u.ctx);
        steps = std::make_unique<FlashdockSteps>(u.ctx, *driver, *port);
        window = std::make_unique<frmProgramKerno>(u.ctx, u.prompts, *steps);
        steps->Attach(window->Sequencer(), *window, *window, *window);
        steps->Loader->ShortDateFormat = "dd.MM.yyyy";
        window->Load();
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get(), EventWaitMs);
        JobSequencer &seq = window->Sequencer();
        seq.JobTimer.stop(); // ticked by hand
        for (int i = 0; i < 20 && (seq.CurrentJob() != 0 || !seq.PendingJobs().isEmpty() || i == 0); ++i)
            seq.JobTimerTick();
    }
};

} // namespace

TEST(FlashdockLoadWindow, CommandLineArchiveAgainstTheSimulatedMeter) {
    const QString folder = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    LoadWindowRig rig;
    rig.attach(2144);
    ArchiveMaker::Recipe recipe;
    recipe.Variant = 2144;
    recipe.SoftwareVersion = "V2.04";
    ArchiveMaker::Result made;
    rig.start(rig.write(recipe, made, "KernoPlus"));
    EXPECT_TRUE(rig.u.prompts.asked.isEmpty());
    EXPECT_TRUE(rig.u.prompts.dialogs.isEmpty());
    EXPECT_EQ(rig.window->lblFirmwareVersion->text(), "V2.04");
    EXPECT_EQ(rig.window->lblReleaseDate->text(), "15.03.2024");
    EXPECT_NE(rig.window->lblDeviceInfo->text(), "---");
    EXPECT_TRUE(rig.window->cmdUploadFirmware->isEnabled());
    EXPECT_FALSE(rig.window->cmdUploadImages->isEnabled());
    EXPECT_EQ(rig.window->Sequencer().ArchiveDigest, made.Md5);
    EXPECT_TRUE(rig.window->grab().save(folder + "/flashdock-loaded.png"));
}

TEST(FlashdockLoadWindow, BrokenArchiveShowsItsMessage) {
    LoadWindowRig rig;
    rig.attach(2145);
    ArchiveMaker::Recipe recipe;
    recipe.Fault = ArchiveMaker::Break::WrongMd5;
    ArchiveMaker::Result made;
    rig.start(rig.write(recipe, made));
    EXPECT_EQ(rig.u.questions(), QStringList{"Error during loading firmware (wrong CRC)!"});
    EXPECT_FALSE(rig.window->cmdUploadFirmware->isEnabled());
    EXPECT_EQ(rig.window->lblDeviceInfo->text(), "---");
}

// Started without an archive, the window asks for one: the open dialog stands over it.
TEST(FlashdockLoadWindow, TheOpenDialogStandsOverTheWindow) {
    LoadWindowRig rig;
    RealFileDialogs dialogs;
    rig.u.ctx.prompts = &dialogs;
    const FileDialogWatch watch;
    rig.start(QStringList());
    ASSERT_TRUE(watch.seen);
    EXPECT_EQ(watch.parent.data(), rig.window.get());
    EXPECT_TRUE(rig.window->frameGeometry().contains(watch.frame.center()));
}
