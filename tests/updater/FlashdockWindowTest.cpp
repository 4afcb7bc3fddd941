#include "UpdaterRig.h"

#include "support/FakeSysfs.h"
#include "support/FileSizeLimit.h"
#include "support/NotAFile.h"
#include "support/OwnDisplay.h"
#include "support/ProcessMemory.h"
#include "support/ShownBoxes.h"

#include "core/WithheldValues.h"
#include "make-archive/ArchiveMaker.h"
#include "platform/Ansi.h"
#include "platform/RegistryStore.h"

#include "updater/ProgressBar.h"
#include "updater/frmProgramKerno.h"
#include "support/WaitFor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Ends the program by a termination signal, as a session's end does; it must end in order.
void terminateInOrder(QProcess &p) {
    p.terminate();
    if (!p.waitForFinished(EventWaitMs)) {
        p.kill();
        p.waitForFinished(10000);
        ADD_FAILURE() << "no orderly end";
    }
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// The title of the archive's error boxes; the main window's is " Firmware Update".
const QString ArchiveBoxTitle = QStringLiteral("Firmware Update");

// Waits until the program shows a message box of the title; false when it ends or the time is up.
bool WaitForBox(const OwnDisplay &display, QProcess &p, const QString &title = ArchiveBoxTitle, int ms = 60000)
{
    return QTest::qWaitFor([&] { return display.hasWindow(title) || p.state() != QProcess::Running; }, ms) &&
           p.state() == QProcess::Running && display.hasWindow(title);
}

struct WindowRig : UpdaterContext {
    RecordingSteps steps;
    std::unique_ptr<frmProgramKerno> window;
    void open()
    {
        window = std::make_unique<frmProgramKerno>(ctx, prompts, steps);
        window->Load();
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get(), EventWaitMs);
        JobSequencer &seq = window->Sequencer();
        seq.JobTimer.stop(); // the test ticks by hand
        seq.JobTimerTick();  // the archive loading job
    }
    JobSequencer &seq() { return window->Sequencer(); }
};

TEST(FlashdockWindow, ExitStopsOnTheThirdTickAndUnloads)
{
    WindowRig r;
    r.open();
    EXPECT_EQ(r.window->windowTitle(), QStringLiteral(" Firmware Update"));
    EXPECT_TRUE(r.log().contains(QStringLiteral(": Application started")));
    QSignalSpy unloaded(r.window.get(), &frmProgramKerno::Unloaded);
    QTest::mouseClick(r.window->cmdExit, Qt::LeftButton);
    r.seq().JobTimer.stop();
    r.seq().JobTimerTick();
    r.seq().JobTimerTick();
    EXPECT_TRUE(r.window->isVisible());
    EXPECT_FALSE(r.log().contains(QStringLiteral(": Application stopped")));
    r.seq().JobTimerTick();
    EXPECT_TRUE(r.log().contains(QStringLiteral(": Application stopped")));
    EXPECT_FALSE(r.window->isVisible());
    EXPECT_EQ(unloaded.count(), 1);
}

TEST(FlashdockWindow, CloseBoxDoesWhatExitDoes)
{
    for (bool bootloader : {false, true}) {
        SCOPED_TRACE(bootloader);
        WindowRig r;
        r.open();
        r.ctx.BootloaderActive = bootloader;
        EXPECT_FALSE(r.window->close()) << "the close request is refused";
        EXPECT_TRUE(r.window->isVisible());
        EXPECT_EQ(r.seq().PendingJobs().size(), 1);
        EXPECT_EQ(r.seq().PendingJobs().first().Job, bootloader ? 10 : 1);
        for (int i = 0; i < 5; ++i)
            r.seq().JobTimerTick();
        EXPECT_FALSE(r.window->isVisible());
        EXPECT_EQ(r.steps.calls.contains(QStringLiteral("ResetDevice")), bootloader);
    }
}

TEST(FlashdockWindow, ConfirmedUpdateDisablesBothButtons)
{
    WindowRig r;
    r.ctx.Settings.DevelopmentMode = true;
    r.open();
    EXPECT_FALSE(r.window->cmdUploadFirmware->isEnabled());
    // The archive loading job enables them once an archive is loaded.
    r.window->cmdUploadFirmware->setEnabled(true);
    r.window->cmdUploadImages->setEnabled(true);

    r.prompts.answers = {Prompts::vbCancel};
    QTest::mouseClick(r.window->cmdUploadImages, Qt::LeftButton);
    r.seq().JobTimerTick();
    EXPECT_TRUE(r.window->cmdUploadFirmware->isEnabled());
    EXPECT_TRUE(r.window->cmdUploadImages->isEnabled());

    r.prompts.answers = {Prompts::vbOK};
    QTest::mouseClick(r.window->cmdUploadFirmware, Qt::LeftButton);
    r.seq().JobTimerTick();
    r.seq().JobTimerTick();
    EXPECT_FALSE(r.window->cmdUploadFirmware->isEnabled());
    EXPECT_FALSE(r.window->cmdUploadImages->isEnabled());
    EXPECT_EQ(r.steps.calls.last(), QStringLiteral("UploadFirmware 1"));
}

TEST(FlashdockWindow, HeightFollowsDevelopmentModeScreenshots)
{
    const QString folder = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    for (bool development : {false, true}) {
        WindowRig r;
        r.ctx.Settings.DevelopmentMode = development;
        r.open();
        EXPECT_EQ(r.window->height(), ((development ? 4245 : 3660) - 450) / 15);
        EXPECT_EQ(r.window->width(), (4305 - 90) / 15);
        // "Upload Images" lies below the normal height.
        const QRect images = r.window->cmdUploadImages->geometry();
        EXPECT_EQ(r.window->rect().contains(images), development);
        EXPECT_EQ(r.window->rect().intersects(images), development);
        EXPECT_EQ(r.window->StatePictureKey(r.window->imgBootloaderState), QStringLiteral("STATE_EMPTY"));
        EXPECT_FALSE(r.window->progressBar->isVisible());
        if (development) {
            // The states later steps show, for the picture.
            r.window->SetStatePicture(r.window->imgBootloaderState, QStringLiteral("STATE_OK"));
            r.window->SetStatePicture(r.window->imgFirmwareUploadState, QStringLiteral("FILLSTATE_75"));
            r.window->SetStatePicture(r.window->imgCRCCheckState, QStringLiteral("STATE_ERROR"));
            r.window->progressBar->show();
            r.window->progressBar->SetValue(60);
        }
        const QString path =
            folder + (development ? QStringLiteral("/flashdock-development.png") : QStringLiteral("/flashdock.png"));
        EXPECT_TRUE(r.window->grab().save(path)) << path.toStdString();
    }
}

// The three state pictures show as three lights, each beside its caption, with the window's background
// between them, whatever each shows: in the grabbed picture the rows of the pictures' column that hold ink
// form three runs, apart, each as high as it is wide and centred on its caption's row.
TEST(FlashdockWindow, StatePicturesShowThreeLightsApart)
{
    WindowRig r;
    r.open();
    QLabel *const pictures[] = {r.window->imgBootloaderState, r.window->imgFirmwareUploadState,
                                r.window->imgCRCCheckState};
    const QLabel *captions[3] = {};
    for (int k = 0; k < 3; ++k)
        captions[k] = r.window->findChild<QLabel *>(QStringLiteral("Label1_%1").arg(k + 3));
    ASSERT_TRUE(captions[0] && captions[1] && captions[2]);
    QRect column;
    for (const QLabel *p : pictures)
        column |= p->geometry();
    const QStringList states[] = {
        {QStringLiteral("STATE_EMPTY"), QStringLiteral("STATE_EMPTY"), QStringLiteral("STATE_EMPTY")},
        {QStringLiteral("STATE_OK"), QStringLiteral("STATE_OK"), QStringLiteral("STATE_OK")},
        {QStringLiteral("STATE_ERROR"), QStringLiteral("STATE_ERROR"), QStringLiteral("STATE_ERROR")},
        {QStringLiteral("STATE_OK"), QStringLiteral("FILLSTATE_75"), QStringLiteral("STATE_ERROR")},
        {QStringLiteral("FILLSTATE_100"), QStringLiteral("FILLSTATE_0"), QStringLiteral("FILLSTATE_25")},
    };
    for (const QStringList &keys : states) {
        SCOPED_TRACE(keys.join(QLatin1Char(' ')).toStdString());
        for (int k = 0; k < 3; ++k)
            r.window->SetStatePicture(pictures[k], keys[k]);
        const QImage shot = r.window->grab().toImage();
        // A picture's corner shows the window behind it.
        const QRgb background = shot.pixel(column.topLeft());
        struct Run {
            int top, bottom, left, right;
        };
        std::vector<Run> lights;
        for (int y = column.top(); y <= column.bottom(); ++y) {
            int left = -1, right = -1;
            for (int x = column.left(); x <= column.right(); ++x)
                if (shot.pixel(x, y) != background) {
                    if (left < 0)
                        left = x;
                    right = x;
                }
            if (left < 0)
                continue;
            if (lights.empty() || lights.back().bottom != y - 1)
                lights.push_back({y, y, left, right});
            lights.back().bottom = y;
            lights.back().left = std::min(lights.back().left, left);
            lights.back().right = std::max(lights.back().right, right);
        }
        ASSERT_EQ(lights.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            const Run &l = lights[size_t(k)];
            SCOPED_TRACE(captions[k]->text().toStdString());
            const int high = l.bottom - l.top + 1, wide = l.right - l.left + 1;
            EXPECT_GE(high, 10);
            EXPECT_NEAR(high, wide, 1);
            const int middle = (l.top + l.bottom) / 2;
            EXPECT_GE(middle, captions[k]->geometry().top());
            EXPECT_LE(middle, captions[k]->geometry().bottom());
            if (k > 0) {
                EXPECT_GE(l.top - lights[size_t(k - 1)].bottom - 1, 2) << "rows of background between two lights";
            }
        }
    }
}

TEST(FlashdockWindow, ProgressBarWidth)
{
    ProgressBar bar;
    bar.resize(1815 / 15, 195 / 15);
    const int full = 1815 - 60;
    bar.SetValue(100);
    EXPECT_EQ(bar.RectangleWidth(), full);
    bar.SetValue(150);
    EXPECT_EQ(bar.Value(), 100);
    EXPECT_EQ(bar.RectangleWidth(), full);
    bar.SetValue(0);
    EXPECT_EQ(bar.RectangleWidth(), 1);
    bar.SetValue(50);
    EXPECT_EQ(bar.RectangleWidth(), (full + 1) / 2);
    EXPECT_EQ(bar.RectangleHeight(), 195 - 60);
}

// The built program starts without a display and logs its start where LOGFILES points. A termination
// takes Exit's path, also while the archive's error box is open: the box is closed, the step that showed
// it goes on to its log line, and the shutdown job ends the program.
TEST(FlashdockProgram, BinaryStartsOffscreenAndEndsInOrderOnTermination)
{
    const QString program = QStringLiteral(KERNO_BIN_DIR "/Flashdock/flashdock");
    ASSERT_TRUE(QFile::exists(program)) << "Fieldbench looks for it there";
    for (const bool boxOpen : {false, true}) {
        SCOPED_TRACE(boxOpen ? "error box open" : "right after the start");
        TempEnv env;
        QProcess p;
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        pe.insert(QStringLiteral("LOGFILES"), env.path());
        // The box is seen on a display of the test's own.
        std::optional<OwnDisplay> display;
        if (boxOpen) {
            display.emplace();
            ASSERT_TRUE(display->ready());
            display->use(pe);
        }
        p.setProcessEnvironment(pe);
        // No such archive: its info block is a bad file.
        p.start(program, {QStringLiteral("-s:") + env.path() + QStringLiteral("/none.sfw")});
        ASSERT_TRUE(p.waitForStarted(EventWaitMs));
        const QString logPath = env.path() + QStringLiteral("/M214_Flashdock.log");
        QString log;
        const auto readLog = [&] {
            QFile f(logPath);
            if (f.open(QIODevice::ReadOnly))
                log = QString::fromLatin1(f.readAll());
        };
        (void)QTest::qWaitFor(
            [&] {
                readLog();
                return log.contains(QStringLiteral(": Selected firmware file: ")) || p.state() != QProcess::Running;
            },
            EventWaitMs);
        EXPECT_TRUE(log.contains(QStringLiteral(": Application started\r\n"))) << log.toStdString();
        EXPECT_EQ(p.state(), QProcess::Running);
        if (boxOpen) {
            // The next tick shows "Bad file: none.sfw"; its log line follows only once the box is closed.
            ASSERT_TRUE(WaitForBox(*display, p));
            readLog();
            ASSERT_FALSE(log.contains(QStringLiteral(": Error during reading info file"))) << log.toStdString();
        }
        terminateInOrder(p);
        readLog();
        const qsizetype stopped = log.indexOf(QStringLiteral(": Application stopped\r\n"));
        EXPECT_GE(stopped, 0) << log.toStdString();
        if (boxOpen) {
            const qsizetype closed = log.indexOf(QStringLiteral(": Error during reading info file: none.sfw\r\n"));
            EXPECT_GE(closed, 0) << log.toStdString();
            EXPECT_LT(closed, stopped);
        }
    }
}

// On an X display Qt loads the system's D-Bus library, which leaks at exit. The sanitizer build's programs know
// that leak themselves: a run started without the tests' environment (no LSAN_OPTIONS) ends in order with 0 and
// prints no word of the sanitizer, as when a user starts it.
TEST(FlashdockProgram, EndsOnAnXDisplayWithoutLeakReport)
{
    if (!OwnDisplay::available())
        GTEST_SKIP() << "no Xvfb (scripts/install-deps installs it)";
    TempEnv env;
    OwnDisplay display;
    ASSERT_TRUE(display.ready()) << display.errors().toStdString();

    QProcess p;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.remove(QStringLiteral("LSAN_OPTIONS"));
    // The session bus is searched for as when a user starts it: that search is what leaks.
    display.use(pe, OwnDisplay::SessionBus::Searched);
    pe.insert(QStringLiteral("LOGFILES"), env.path());
    p.setProcessEnvironment(pe);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(KERNO_BIN_DIR "/Flashdock/flashdock"));
    ASSERT_TRUE(p.waitForStarted(EventWaitMs));
    QFile log(env.path() + QStringLiteral("/M214_Flashdock.log"));
    const auto started = [&] {
        log.close();
        return (log.open(QIODevice::ReadOnly) && log.readAll().contains(": Application started\r\n")) ||
               p.state() != QProcess::Running;
    };
    EXPECT_TRUE(QTest::qWaitFor(started, 60000));
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAll().toStdString();
    terminateInOrder(p);
    const QByteArray output = p.readAll();
    // Neither a report nor the table of the suppressions used.
    EXPECT_FALSE(output.contains("LeakSanitizer")) << output.toStdString();
    EXPECT_FALSE(output.contains("Suppressions used")) << output.toStdString();
}

// What stands at the settings file is named in the log and in a message once the window shows, and a termination
// while that message is open ends the program in order (the shutdown used to run in the message's event loop before
// anything ended the program on it; now the job ticks wait while the message is open). A pipe there held the start in its open for ever and a link from it to
// /dev/zero had it read until memory ran out: both are left as they are.
TEST(FlashdockProgram, SettingsFileHoldsNeitherTheStartNorTheEnd)
{
    struct Case {
        const char *name;
        std::function<bool(const QString &)> make;
        const char *logged;  // after ": cRegistry.Error: registry file ", with the path after the first "%1"
        bool leftAsItIs;
    };
    const Case cases[] = {
        {"no settings file",
         [](const QString &p) {
             QFile f(p);
             return f.open(QIODevice::WriteOnly) && f.write("junk\n") == 5;
         },
         "could not be read - moved to %1.damaged-", false},
        {"pipe", [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
         "cannot be used: %1 is a pipe, not a file - left as it is, settings are not saved\r\n", true},
        {"link to /dev/zero", [](const QString &p) { return QFile::link(QStringLiteral("/dev/zero"), p); },
         "cannot be used: %1 is a device, not a file - left as it is, settings are not saved\r\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempEnv env;
        const QString settings = RegistryStore::defaultFilePath();
        QDir().mkpath(QFileInfo(settings).absolutePath());
        ASSERT_TRUE(c.make(settings));
        const QString before = NotAFileIdentity(settings);
        QProcess p;
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        pe.insert(QStringLiteral("LOGFILES"), env.path());
        TraceShownBoxes(pe);
        p.setProcessEnvironment(pe);
        p.start(QStringLiteral(KERNO_BIN_DIR "/Flashdock/flashdock"),
                {QStringLiteral("-s:") + env.path() + QStringLiteral("/none.sfw")});
        ASSERT_TRUE(p.waitForStarted(EventWaitMs));
        QString log;
        qint64 memory = 0;
        // The message shows once the window shows; the first job waits for its answer.
        BoxWatch message(p, "The settings file ", false);
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && !message.shown() && !p.waitForFinished(50) &&
               memory < 1024LL * 1024 * 1024)
            memory = ResidentBytes(p.processId());
        EXPECT_LT(memory, 1024LL * 1024 * 1024) << "the start reads without end";
        EXPECT_TRUE(message.shown());
        QFile f(env.path() + QStringLiteral("/M214_Flashdock.log"));
        if (f.open(QIODevice::ReadOnly))
            log = fromAnsi(f.readAll()); // the log is in the code page
        EXPECT_TRUE(log.contains(QStringLiteral(": Application started"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral(": cRegistry.Error: registry file ") +
                                 QString::fromLatin1(c.logged).arg(settings)))
            << log.toStdString();
        ASSERT_EQ(p.state(), QProcess::Running);
        terminateInOrder(p);
        if (c.leftAsItIs) {
            EXPECT_EQ(NotAFileIdentity(settings), before);
        }
    }
}

// Under a file size limit (ulimit -f) a write past it fails instead of ending the program by SIGXFSZ: once the
// start is logged, the log is filled up to a few bytes short of the limit, so that the lines of the end (the
// archive's error, the stop) cannot be written. The program still ends in order, and the failed lines leave no
// part of themselves in the log.
TEST(FlashdockProgram, FileSizeLimitFailsTheWritesNotTheProgram)
{
    TempEnv env;
    const long long limit = 8 * 1024;
    const QString logPath = env.path() + QStringLiteral("/M214_Flashdock.log");
    const auto readLog = [&logPath] {
        QFile f(logPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QProcess p;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    pe.insert(QStringLiteral("LOGFILES"), env.path());
    const OwnDisplay display;
    ASSERT_TRUE(display.ready());
    display.use(pe);
    p.setProcessEnvironment(pe);
    LimitFileSizeOfChild(p, limit);
    p.start(QStringLiteral(KERNO_BIN_DIR "/Flashdock/flashdock"),
            {QStringLiteral("-s:") + env.path() + QStringLiteral("/none.sfw")});
    ASSERT_TRUE(p.waitForStarted(EventWaitMs));
    // The archive's error line follows only once its box is closed, by the termination below.
    (void)QTest::qWaitFor(
        [&] { return readLog().contains(": Selected firmware file: ") || p.state() != QProcess::Running; }, EventWaitMs);
    ASSERT_TRUE(readLog().contains(": Application started\r\n")) << readLog().toStdString();
    ASSERT_TRUE(PadFileTo(logPath, limit - 8));
    const QByteArray full = readLog();
    // The job ticks go on to the archive's error box, with the log full.
    EXPECT_TRUE(WaitForBox(display, p));
    ASSERT_EQ(p.state(), QProcess::Running) << (p.exitStatus() == QProcess::CrashExit ? "ended by a signal" : "");
    terminateInOrder(p);
    const QByteArray after = readLog();
    EXPECT_TRUE(after == full) << after.size() << " bytes, ending in " << after.right(60).toStdString();
}

// A meter seen for the first time gets its port number in the settings file; when that file cannot be written
// (a full disk, here a file size limit), the number holds for the run only and the failure is logged, as for
// every other settings save, instead of going unnoticed.
TEST(FlashdockProgram, PortNumberThatCannotBeSavedIsReported)
{
    TempEnv env;
    env.set("KERNO_MAKER_VENDOR_ID", "1A2B");
    const long long limit = 16 * 1024;
    // Above the limit, so that no save of it gets through; the log stays below it.
    const QString settings = RegistryStore::defaultFilePath();
    QDir().mkpath(QFileInfo(settings).absolutePath());
    const QByteArray before = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Test]\r\n\"Pad\"=\"" +
                              QByteArray(int(limit), 'x') + "\"\r\n";
    {
        QFile f(settings);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    FakeSysfs sys;
    sys.addDevice("ttyUSB0", 0x0403, 0x6001, "FT4AB", "ORMEL SLM KernoPlus (214.4)");
    ArchiveMaker::Recipe recipe;
    recipe.Variant = 2144;
    recipe.FirmwareSize = 1500;
    const ArchiveMaker::Result made = ArchiveMaker::Build(recipe, UpdaterConstants::Read());
    const QString archive = ArchiveMaker::Write(made, recipe, env.path(), QStringLiteral("Firmware"));

    QProcess p;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    pe.insert(QStringLiteral("LOGFILES"), env.path());
    pe.insert(QStringLiteral("KERNO_SYSFS_ROOT"), sys.root());
    p.setProcessEnvironment(pe);
    TraceShownBoxes(pe);
    p.setProcessEnvironment(pe);
    LimitFileSizeOfChild(p, limit);
    p.start(QStringLiteral(KERNO_BIN_DIR "/Flashdock/flashdock"), {QStringLiteral("-s:") + archive});
    ASSERT_TRUE(p.waitForStarted(EventWaitMs));
    QString log;
    const auto logged = [&] {
        QFile f(env.path() + QStringLiteral("/M214_Flashdock.log"));
        if (f.open(QIODevice::ReadOnly))
            log = QString::fromLatin1(f.readAll());
        return log.contains(QStringLiteral(": PortTable.refreshUsb.Error: -2147194455\r\n")) ||
               p.state() != QProcess::Running;
    };
    EXPECT_TRUE(QTest::qWaitFor(logged, 60000));
    EXPECT_TRUE(log.contains(QStringLiteral(": PortTable.refreshUsb.Error: -2147194455\r\n"))) << log.toStdString();
    EXPECT_TRUE(WaitForBox(p, "The settings cannot be saved to \\\"" + settings.toUtf8() + "\\\"!", EventWaitMs, false));
    ASSERT_EQ(p.state(), QProcess::Running) << log.toStdString();
    terminateInOrder(p);
    QFile f(settings);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == before) << "the settings file stays as it was";
}

// A pipe or a folder at the program's log took every log line without a word: the start shows a message naming it,
// and the program goes on, leaving it as it is.
TEST(FlashdockProgram, NoFileAtTheLogIsNamedInAMessage)
{
    for (const NotAFileKind &c : PipeOrFolder()) {
        SCOPED_TRACE(c.name);
        TempEnv env;
        const QString log = env.path() + QStringLiteral("/M214_Flashdock.log");
        ASSERT_TRUE(c.make(log));
        const QString before = NotAFileIdentity(log);
        QProcess p;
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        pe.insert(QStringLiteral("LOGFILES"), env.path());
        TraceShownBoxes(pe);
        p.setProcessEnvironment(pe);
        p.start(QStringLiteral(KERNO_BIN_DIR "/Flashdock/flashdock"),
                {QStringLiteral("-s:") + env.path() + QStringLiteral("/none.sfw")});
        ASSERT_TRUE(p.waitForStarted(EventWaitMs));
        EXPECT_TRUE(WaitForBox(p,
                               "The file \\\"" + log.toUtf8() + "\\\" cannot be written: " + log.toUtf8() + " is " +
                                   c.name + ", not a file! The program goes on without it.",
                               60000));
        EXPECT_EQ(p.state(), QProcess::Running);
        p.kill();
        p.waitForFinished(10000);
        EXPECT_EQ(NotAFileIdentity(log), before);
    }
}

} // namespace

// A debug level that does not fit 16 bits was taken as 0: as in Fieldbench, the start fails on it, with 1, the reason
// on stderr and the overflow's error line in the log, before any window.
TEST(FlashdockProgram, DebugLevelOutsideSixteenBitsFailsTheStart)
{
    for (const QString &argument : {QStringLiteral("-DEBUGLEVEL:99999"), QStringLiteral("-debuglevel:-32769"),
                                    QStringLiteral("-DEBUGLEVEL:") + QString(40, QLatin1Char('9'))}) {
        SCOPED_TRACE(argument.toStdString());
        TempEnv env;
        QProcess p;
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        pe.insert(QStringLiteral("LOGFILES"), env.path());
        p.setProcessEnvironment(pe);
        p.start(QStringLiteral(KERNO_BIN_DIR "/Flashdock/flashdock"), {argument});
        ASSERT_TRUE(p.waitForFinished(EventWaitMs)) << "no window: the start ends";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_TRUE(said.endsWith(QStringLiteral("The Flashdock cannot start: the debug level of \"%1\" is outside "
                                                 "-32768 to 32767 (error 6).\n")
                                      .arg(argument)))
            << said.toStdString();
        QFile f(env.path() + QStringLiteral("/M214_Flashdock.log"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray log = f.readAll();
        EXPECT_TRUE(log.endsWith(": mMain.Main.Error: 6\r\n")) << log.toStdString();
        EXPECT_FALSE(log.contains(": Application started")) << log.toStdString();
    }
}
