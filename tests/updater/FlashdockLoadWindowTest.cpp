/*
 * Drives the updater's window through its job queue and checks what the user gets to see: the data
 * of a loaded archive, an error text, or the open dialog. The rig builds the objects in the order
 * they depend on each other; start() then loads the window, stops its job timer and ticks the jobs
 * by hand. The last test leaves the timer running, because it checks the order of a message and a
 * dialog in live event loops.
 */
#include "updater/LoaderRig.h"

#include "platform/QtPrompts.h"
#include "platform/QtSerialPort.h"
#include "platform/RegistryStore.h"
#include "support/FileDialogWatch.h"
#include "updater/FlashdockPort.h"
#include "updater/FlashdockSteps.h"
#include "updater/UpdaterStartup.h"
#include "updater/frmProgramKerno.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QMessageBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The real window and steps, started with "-s:" on an archive (or with other arguments), against a simulated meter's USB tree.
struct LoadWindowRig : UsbArchiveRig {
    using UsbArchiveRig::UsbArchiveRig;
    // Each object is built on those declared above it, and destruction runs in reverse, so the
    // window goes first and the serial port last.
    std::unique_ptr<QtSerialPort> serial;
    std::unique_ptr<FlashdockPort> port;
    std::unique_ptr<FlashdockSteps> steps;
    std::unique_ptr<frmProgramKerno> window;

    // The program's objects, the window not yet loaded.
    void build(const QStringList &arguments) {
        u.ctx.Settings = UpdaterStartup::ParseCommandLine(arguments);
        serial = std::make_unique<QtSerialPort>(*ports);
        port = std::make_unique<FlashdockPort>(*serial, u.ctx);
        steps = std::make_unique<FlashdockSteps>(u.ctx, *driver, *port);
        // The prompts are taken from the context here, so a test that wants others must set
        // ctx.prompts before build() or start().
        window = std::make_unique<frmProgramKerno>(u.ctx, *u.ctx.prompts, *steps);
        steps->Attach(window->Sequencer(), *window, *window, *window);
        // A fixed format lets the release date label be compared with 15.03.2024.
        steps->Loader->ShortDateFormat = "dd.MM.yyyy";
    }
    void start(const QString &archive) { start(QStringList{"-s:" + archive}); }
    void start(const QStringList &arguments) {
        build(arguments);
        window->Load();
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get(), EventWaitMs);
        JobSequencer &seq = window->Sequencer();
        seq.JobTimer.stop(); // ticked by hand
        // Ticks at least once, then until no job runs or waits, but at most 20 times, so that a
        // job that never ends cannot hang the test.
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
    // Has to exist before start(), since the dialog opens inside that call.
    const FileDialogWatch watch;
    rig.start(QStringList());
    ASSERT_TRUE(watch.seen);
    EXPECT_EQ(watch.parent.data(), rig.window.get());
    EXPECT_TRUE(rig.window->frameGeometry().contains(watch.frame.center()));
}

// Started without an archive on a damaged settings file, the program names the file in a message that is
// seen and answered before the open dialog asks for an archive; the dialog opened over the message and hid it.
TEST(FlashdockLoadWindow, SettingsMessageIsAnsweredBeforeTheOpenDialog) {
    LoadWindowRig rig([] {
        const QString settings = RegistryStore::defaultFilePath();
        QDir().mkpath(QFileInfo(settings).absolutePath());
        QFile f(settings);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The length is given because the third byte is a NUL, at which a plain string write would
        // stop after 2 of the 9 bytes.
        f.write("\x01\xfe\x00junk\x7f\n", 9);
    });
    QtPrompts prompts;
    rig.u.ctx.prompts = &prompts;
    rig.build({});
    JobSequencer &seq = rig.window->Sequencer();
    int ticks = 0;
    // The timer runs by itself in this test, so this counts real job ticks, also those that pass
    // under the open message.
    QObject::connect(&seq.JobTimer, &QTimer::timeout, [&ticks] { ++ticks; });

    // What a user sees: the message on top until a job tick has passed under it, then OK; the dialog, cancelled.
    QString message;
    bool messageOnTop = false, answered = false, dialogUnderMessage = false, dialogAfter = false;
    int ticksAtMessage = -1;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        // File dialogs are looked for first, in a pass of their own, so that one standing together
        // with the message is noticed whatever the order of the widgets. Cancelling it at once
        // lets the program go on.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            if (auto *dialog = qobject_cast<QFileDialog *>(top)) {
                (answered ? dialogAfter : dialogUnderMessage) = true;
                dialog->reject();
                return;
            }
        }
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(top);
            if (!box || !box->isVisible())
                continue;
            if (ticksAtMessage < 0) {
                ticksAtMessage = ticks;
                message = box->text();
                messageOnTop = QApplication::activeModalWidget() == box;
            }
            // A message first seen at tick 3 is answered from tick 5 on: the two ticks between
            // give a dialog that would open too early the chance to show itself.
            if (ticks > ticksAtMessage + 1) {
                answered = true;
                box->button(QMessageBox::Ok)->click();
            }
            return;
        }
    });
    // Must run before Start(), which does not return until the message is answered: only this
    // timer, firing in the message's event loop, clicks OK.
    user.start(5);
    rig.window->Start();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(messageOnTop);
    EXPECT_TRUE(message.startsWith("The settings file \"" + RegistryStore::defaultFilePath() +
                                   "\" could not be read and was set aside as "))
        << message.toStdString();
    // The dialog may come only with a later tick. Either flag ends the wait, so one that opened
    // too early fails below without waiting for the time limit.
    EXPECT_TRUE(waitFor([&] { return dialogAfter || dialogUnderMessage; }, EventWaitMs));
    EXPECT_FALSE(dialogUnderMessage);
    EXPECT_TRUE(dialogAfter);
}
