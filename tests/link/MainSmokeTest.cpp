#include "platform/Ansi.h"
#include "platform/RegistryStore.h"
#include "support/FakeSysfs.h"
#include "support/FileSizeLimit.h"
#include "support/NoFileModeOverride.h"
#include "support/NotAFile.h"
#include "support/OwnDisplay.h"
#include "support/ProcessMemory.h"
#include "support/ShownBoxes.h"
#include "support/TempEnv.h"
#include "support/WaitFor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// True once the program catches each of the signals (its handlers are installed, as /proc tells); false when it
// ends first or the time is up.
bool catchesSignals(QProcess &program, std::initializer_list<int> numbers, int ms = EventWaitMs) {
    quint64 wanted = 0;
    for (int signal : numbers)
        wanted |= quint64(1) << (signal - 1);
    const QDeadlineTimer deadline(ms);
    while (program.state() == QProcess::Running) {
        QFile status(QStringLiteral("/proc/%1/status").arg(program.processId()));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("SigCgt:") && (line.mid(7).trimmed().toULongLong(nullptr, 16) & wanted) == wanted)
                    return true;
        }
        if (deadline.hasExpired())
            return false;
        program.waitForFinished(10);
    }
    return false;
}

// The real program, headless with the test's folders, started at debug level 1 and watched until its start
// routine is done or it ends.
struct SmokeRun {
    TempEnv &env;
    QString logs = env.path() + "/logs";
    QProcess program;
    QByteArray log; // in the code page the program writes it in (toAnsi)
    QStringList wrapper; // the command the program is started through, if any

    explicit SmokeRun(TempEnv &e) : env(e) {
        QDir().mkpath(logs);
        QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
        penv.insert("QT_QPA_PLATFORM", "offscreen");
        penv.insert("LOGFILES", logs);
        program.setProcessEnvironment(penv);
        program.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~SmokeRun() {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }
    void readLog() {
        QFile f(logs + "/M214_Kerno.log");
        if (f.open(QIODevice::ReadOnly))
            log = f.readAll();
    }
    bool launch() {
        const QStringList command =
            wrapper + QStringList{QStringLiteral(KERNO_BIN_DIR) + "/fieldbench", "-DEBUGLEVEL=1"};
        program.start(command.first(), command.mid(1));
        return program.waitForStarted(EventWaitMs);
    }
    // True when the log holds text before the program ends or a minute has passed.
    bool waitForLog(const QByteArray &text) {
        const QDeadlineTimer deadline(60000);
        // Waiting for the end also notes an end that comes meanwhile.
        while (!deadline.hasExpired() && !log.contains(text) && !program.waitForFinished(50))
            readLog();
        readLog();
        return log.contains(text);
    }
    // False when the program ended before its start routine was done.
    bool start() {
        if (!launch())
            return false;
        waitForLog(": mMain.Main.Info: Init Application done");
        return catchesSignals(program, {SIGTERM});
    }
    // The orderly end that a logout takes.
    bool end() {
        // Not before the handler is in place: the signal would end the program at once, in no order.
        if (!catchesSignals(program, {SIGTERM}))
            return false;
        ::kill(pid_t(program.processId()), SIGTERM);
        const bool ended = program.waitForFinished(60000);
        readLog();
        return ended && program.exitStatus() == QProcess::NormalExit;
    }
};

} // namespace

// The real program, headless, with the test's own folders.
TEST(MainSmoke, ProgramStartsHeadlessAndLogs) {
    TempEnv env;
    SmokeRun run(env);
    ASSERT_TRUE(run.launch()) << run.program.errorString().toStdString();
    run.waitForLog(": mMain.Main.Info: Init Application done");
    const bool stillRunning = run.program.state() == QProcess::Running;
    run.program.terminate();
    if (!run.program.waitForFinished(EventWaitMs)) {
        run.program.kill();
        run.program.waitForFinished(5000);
    }
    EXPECT_TRUE(run.log.contains(": Application started\r\n")) << run.log.constData();
    EXPECT_TRUE(run.log.contains(": mMain.Main.Info: Init Application done\r\n")) << run.log.constData();
    EXPECT_TRUE(stillRunning) << "the program lives on in its event loop: " << run.program.readAll().constData();
    EXPECT_TRUE(QFileInfo(env.path() + "/data/ORMEL/Kerno").isDir());
}

// A logout or a kill ends the program as the user's close does: geometry stored, shutdown logged.
TEST(MainSmoke, TerminationSignalsEndTheProgramInItsOrderlyWay) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempEnv env;
        SmokeRun run(env);
        // Above debug level 0 the start routine logs the line that tells it is done.
        ASSERT_TRUE(run.launch()) << run.program.errorString().toStdString();
        run.waitForLog(": mMain.Main.Info: Init Application done");
        ASSERT_EQ(run.program.state(), QProcess::Running) << run.log.constData();
        // The handlers are installed once the start routine is done, before the event loop runs.
        ASSERT_TRUE(catchesSignals(run.program, {SIGTERM, SIGHUP})) << run.log.constData();
        ::kill(pid_t(run.program.processId()), signal);
        const bool ended = run.program.waitForFinished(EventWaitMs);
        if (!ended) {
            run.program.kill();
            run.program.waitForFinished(5000);
        }
        run.readLog();
        EXPECT_TRUE(ended);
        EXPECT_EQ(run.program.exitStatus(), QProcess::NormalExit);
        EXPECT_TRUE(run.log.contains(": Application shutdown finished\r\n")) << run.log.constData();
        QFile registry(env.path() + "/config/ORMEL/Kerno/registry.reg");
        ASSERT_TRUE(registry.open(QIODevice::ReadOnly));
        EXPECT_TRUE(registry.readAll().contains("\"WindowWidth\"=dword:"));
    }
}

namespace {

void writeSettings(const QByteArray &content) {
    const QString path = RegistryStore::defaultFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

// A logout or a kill during the start ended the program by the signal: during the splash and while a message of the
// start is open it now ends as in the event loop, in order with 0 and the shutdown logged. The splash's case is held
// while the signal is sent, so that it comes before the splash's end however slow the machine.
TEST(MainSmoke, TerminationDuringTheStartEndsInOrder) {
    for (const bool box : {false, true}) {
        SCOPED_TRACE(box ? "the settings file's message open" : "the splash");
        bool sent = false;
        for (int attempt = 0; attempt < 5 && !sent; ++attempt) {
            TempEnv env;
            if (box)
                writeSettings("junk\n"); // set aside, and named in a message once the window shows
            SmokeRun run(env);
            QProcessEnvironment penv = run.program.processEnvironment();
            TraceShownBoxes(penv);
            run.program.setProcessEnvironment(penv);
            run.program.setProcessChannelMode(QProcess::SeparateChannels);
            ASSERT_TRUE(run.launch());
            const pid_t pid = pid_t(run.program.processId());
            if (box) {
                ASSERT_TRUE(WaitForBox(run.program, "The settings file \\\"", 60000, false)) << run.log.constData();
                ::kill(pid, SIGTERM);
            } else {
                ASSERT_TRUE(run.waitForLog(": mMain.Main.Info: Display StartInfo window\r\n")) << run.log.constData();
                ::kill(pid, SIGSTOP);
                run.readLog();
                if (run.log.contains(": mMain.Main.Info: Display StartInfo window done")) {
                    ::kill(pid, SIGCONT);
                    continue; // the splash had ended already: another start
                }
                ::kill(pid, SIGTERM);
                ::kill(pid, SIGCONT);
            }
            sent = true;
            const bool ended = run.program.waitForFinished(60000);
            run.readLog();
            ASSERT_TRUE(ended) << run.log.constData();
            EXPECT_EQ(run.program.exitStatus(), QProcess::NormalExit) << run.log.constData();
            EXPECT_EQ(run.program.exitCode(), 0);
            EXPECT_TRUE(run.log.endsWith(": Application shutdown finished\r\n")) << run.log.constData();
            EXPECT_FALSE(QFileInfo::exists(env.path() + "/runtime/fieldbench.lock")) << "the lock is given back";
            // The start went no further.
            EXPECT_FALSE(
                run.log.contains(box ? ": mMain.Main.Info: Init Application" : ": mMain.Main.Info: Start Main window"))
                << run.log.constData();
        }
        EXPECT_TRUE(sent) << "the splash always ended before the program was held";
    }
}

namespace {

// The signal bits of one line of /proc/<pid>/status ("SigBlk:", "SigCgt:") of the program's main thread.
quint64 signalBits(pid_t pid, const QByteArray &field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(field))
                return line.mid(field.size()).trimmed().toULongLong(nullptr, 16);
    return 0;
}

// Stopped, as /proc tells (a SIGSTOP takes effect when the process next runs).
bool stopped(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end > 0 && line.mid(end + 2, 1) == "T";
}

// Nanoseconds the process's main thread has spent on a processor, as /proc tells; 0 when it does not.
quint64 timeOnProcessor(pid_t pid) {
    QFile schedstat(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!schedstat.open(QIODevice::ReadOnly))
        return 0;
    return schedstat.readAll().split(' ').value(0).toULongLong();
}

// Steps the program from its exec on, stopping it again and again, until TERM is held (blocked) and no handler catches
// it yet: the moment between main's first line and the handler. True with the program stopped there; false when that
// moment was not met (the program caught TERM, or ended, first).
bool stopWhileTermIsHeld(QProcess &program) {
    const pid_t pid = pid_t(program.processId());
    const quint64 term = quint64(1) << (SIGTERM - 1);
    while (program.state() == QProcess::Running) {
        ::kill(pid, SIGSTOP);
        while (!stopped(pid))
            if (program.waitForFinished(0) || program.state() != QProcess::Running)
                return false;
        if (signalBits(pid, "SigCgt:") & term)
            break;
        if (signalBits(pid, "SigBlk:") & term)
            return true;
        const quint64 ran = timeOnProcessor(pid);
        ::kill(pid, SIGCONT);
        // It runs before the next stop: a stop sent at once can come before it was given a processor, again and again.
        while (ran != 0 && timeOnProcessor(pid) == ran)
            if (program.waitForFinished(0) || program.state() != QProcess::Running)
                return false;
    }
    ::kill(pid, SIGCONT);
    return false;
}

} // namespace

// A TERM at any moment after the exec ends the program through its close path: one that comes while the application
// object connects to the display, before the handler is there, waited (held) for it and then ended the start in order;
// the default action ended the program (status 143) with its lock file left behind.
TEST(MainSmoke, TerminationRightAfterTheExecEndsThroughTheClosePath) {
    TempEnv env;
    SmokeRun run(env);
    ASSERT_TRUE(run.launch());
    ASSERT_TRUE(stopWhileTermIsHeld(run.program)) << "TERM was not held from the start of main until it was caught";
    const pid_t pid = pid_t(run.program.processId());
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);
    const bool ended = run.program.waitForFinished(60000);
    run.readLog();
    ASSERT_TRUE(ended) << run.log.constData();
    EXPECT_EQ(run.program.exitStatus(), QProcess::NormalExit) << run.log.constData();
    EXPECT_EQ(run.program.exitCode(), 0) << run.program.readAll().constData();
    EXPECT_TRUE(run.log.endsWith(": Application shutdown finished\r\n")) << run.log.constData();
    EXPECT_FALSE(run.log.contains(": mMain.Main.Info: Start Main window")) << run.log.constData();
    EXPECT_FALSE(QFileInfo::exists(env.path() + "/runtime/fieldbench.lock")) << "the lock is given back";
}

// A damaged line of the settings file moves no value under another key, through a start and a close; the
// copy of the file that the save at closing makes is logged. The file keys of the export settings share their
// value names, so a value that lands under the key above replaces that key's own.
TEST(MainSmoke, DamagedSettingsKeepEachValueUnderItsKeyThroughAStartAndAClose) {
    struct Case {
        const char *name;
        QByteArray secondKey; // the lines from the first key's last value to the second key's header
        bool secondKept;      // the second key is read
    };
    const Case cases[] = {
        {"hex continuation before the next key",
         "\"Bin\"=hex:01,02,\\\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Test\\Files\\2]", true},
        {"stray character before the next key", "x[HKEY_CURRENT_USER\\SOFTWARE\\Test\\Files\\2]", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempEnv env;
        const QByteArray original = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Test\\Files\\1]\r\n"
                                    "\"ExportMode\"=dword:00000001\r\n" +
                                    c.secondKey + "\r\n\"ExportMode\"=dword:00000000\r\n\"Path\"=\"/two\"\r\n";
        writeSettings(original);
        SmokeRun run(env);
        ASSERT_TRUE(run.start()) << run.log.constData() << run.program.readAll().constData();
        ASSERT_TRUE(run.end()) << run.log.constData();

        RegistryStore saved;
        EXPECT_TRUE(saved.droppedLines().empty()) << "written at closing";
        const QString one = "SOFTWARE\\Test\\Files\\1";
        const QString two = "SOFTWARE\\Test\\Files\\2";
        EXPECT_EQ(saved.valueNames(RegistryStore::HKEY_CURRENT_USER, one), QStringList{"ExportMode"});
        ASSERT_TRUE(saved.value(RegistryStore::HKEY_CURRENT_USER, one, "ExportMode"));
        EXPECT_EQ(saved.value(RegistryStore::HKEY_CURRENT_USER, one, "ExportMode")->dword, 1u);
        if (c.secondKept) {
            ASSERT_TRUE(saved.value(RegistryStore::HKEY_CURRENT_USER, two, "ExportMode"));
            EXPECT_EQ(saved.value(RegistryStore::HKEY_CURRENT_USER, two, "ExportMode")->dword, 0u);
            ASSERT_TRUE(saved.value(RegistryStore::HKEY_CURRENT_USER, two, "Path"));
            EXPECT_EQ(saved.value(RegistryStore::HKEY_CURRENT_USER, two, "Path")->text, "/two");
        } else {
            EXPECT_FALSE(saved.keyExists(RegistryStore::HKEY_CURRENT_USER, two));
        }

        const QFileInfo file(RegistryStore::defaultFilePath());
        const QStringList copies = file.dir().entryList({"registry.reg.damaged-*"});
        ASSERT_EQ(copies.size(), 1);
        const QString copy = file.dir().filePath(copies[0]);
        QFile kept(copy);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), original);
        EXPECT_TRUE(
            run.log.contains(": cRegistry.Error: registry file with lines left out kept as " + toAnsi(copy) + "\r\n"))
            << run.log.constData();
    }
}

// A damaged value line in Fieldbench's key costs that line alone through a start and a close, whatever brackets or
// root names its text holds: the values after it are saved with the key.
TEST(MainSmoke, DamagedValueLineCostsOnlyItselfThroughAStartAndAClose) {
    const QByteArray key = "SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno\\Fieldbench";
    const QByteArray cases[] = {
        QByteArray(2, '\0') + "\"LastPath\"=\"/data/run[1]\"",
        "?\"Bad\"=\"HKEY_LOCAL_MACHINE\\\\x\"",
        "\"Split\"=\"first part\r\nsecond part [x]\"",
    };
    for (const QByteArray &damaged : cases) {
        SCOPED_TRACE(QByteArray(damaged).replace('\0', "<NUL>").constData());
        TempEnv env;
        writeSettings("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\" + key + "]\r\n\"Before\"=\"b\"\r\n" + damaged +
                      "\r\n\"After\"=\"/data/run[2]\"\r\n\"Count\"=dword:00000007\r\n");
        SmokeRun run(env);
        ASSERT_TRUE(run.start()) << run.log.constData() << run.program.readAll().constData();
        ASSERT_TRUE(run.end()) << run.log.constData();

        RegistryStore saved;
        EXPECT_TRUE(saved.droppedLines().empty()) << "written at closing";
        const auto value = [&saved, &key](const char *name) {
            return saved.value(RegistryStore::HKEY_CURRENT_USER, QString::fromUtf8(key), QString::fromLatin1(name));
        };
        ASSERT_TRUE(value("Before"));
        EXPECT_EQ(value("Before")->text, "b");
        ASSERT_TRUE(value("After"));
        EXPECT_EQ(value("After")->text, "/data/run[2]");
        ASSERT_TRUE(value("Count"));
        EXPECT_EQ(value("Count")->dword, 7u);
        EXPECT_TRUE(run.log.contains(": cRegistry.Error: registry file with lines left out kept as "))
            << run.log.constData();
    }
}

// A pipe at the settings file held both programs' start in its open for ever, a link from it to /dev/zero had
// them read until memory ran out, and a pipe named as the standard setups' marker held Fieldbench's start in the
// marker's open: the main window now shows, and what stands there is left as it is. The settings file's is named
// in the log (and in a message, which stays open here).
TEST(MainSmoke, NoFileAtTheSettingsFileOrTheSetupMarkerHoldsTheStart) {
    struct Case {
        const char *name;
        bool marker; // at the marker in the configuration folder, else at the settings file
        std::function<bool(const QString &)> make;
        const char *logged; // what the log says stands at the settings file
    };
    const auto fifo = [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; };
    const Case cases[] = {
        {"pipe at the settings file", false, fifo, "is a pipe, not a file"},
        {"link to /dev/zero at the settings file", false, [](const QString &p) { return QFile::link("/dev/zero", p); },
         "is a device, not a file"},
        {"pipe at the standard setups' marker", true, fifo, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempEnv env;
        const QString configuration = env.path() + "/docs/Configuration";
        QString path = RegistryStore::defaultFilePath();
        if (c.marker) {
            writeSettings("REGEDIT4\r\n[HKEY_CURRENT_USER\\SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno\\Fieldbench]\r\n"
                          "\"DefaultConfigurationDirectory\"=\"" +
                          configuration.toUtf8() + "\"\r\n");
            path = configuration + "/DirInit.log";
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(c.make(path));
        const QString before = NotAFileIdentity(path);

        SmokeRun run(env);
        ASSERT_TRUE(run.launch());
        // A message about the settings file stays open after the window shows; the marker's start goes on to its end.
        const QByteArray shown =
            c.marker ? ": mMain.Main.Info: Init Application done" : ": mMain.Main.Info: Start Main window done";
        qint64 memory = 0;
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && !run.log.contains(shown) && !run.program.waitForFinished(50) &&
               memory < 1024LL * 1024 * 1024) {
            run.readLog();
            memory = ResidentBytes(run.program.processId());
        }
        EXPECT_LT(memory, 1024LL * 1024 * 1024) << "the start reads without end";
        EXPECT_TRUE(run.log.contains(shown)) << run.log.constData();
        EXPECT_EQ(run.program.state(), QProcess::Running);
        if (c.logged) {
            EXPECT_TRUE(run.log.contains(": cRegistry.Error: registry file cannot be used: " + toAnsi(path) + " " +
                                         c.logged + " - left as it is, settings are not saved\r\n"))
                << run.log.constData();
        }
        EXPECT_EQ(NotAFileIdentity(path), before);
        if (c.marker) {
            EXPECT_TRUE(QFileInfo::exists(configuration + "/Maximum Duration.xml")) << "the setups are still written";
            EXPECT_TRUE(run.end()) << run.log.constData();
        }
        EXPECT_EQ(NotAFileIdentity(path), before);
    }
}

// Without a runtime folder Qt makes its own below TMPDIR, and the lock and the temporary folder go below it too: a
// TMPDIR that names no folder this user may write into put Qt's at "/runtime-<user>" (missing) or failed it (a file),
// and a read-only one moved the temporary folder but refused the start for the lock. All three now take /tmp.
TEST(MainSmoke, TmpdirThatCannotBeUsedMeansTmpForQtAndTheProgramAlike) {
    const passwd *user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    const QString qtRuntime = QStringLiteral("/tmp/runtime-") + QString::fromLocal8Bit(user->pw_name);
    const bool qtRuntimeThere = QFileInfo::exists(qtRuntime);
    for (const char *tmpdir : {"/missing", "/file", "/locked"}) {
        SCOPED_TRACE(tmpdir);
        TempEnv env;
        QFile(env.path() + "/file").open(QIODevice::WriteOnly);
        QDir().mkpath(env.path() + "/locked");
        ASSERT_EQ(::chmod(QFile::encodeName(env.path() + "/locked").constData(), 0555), 0);
        SmokeRun run(env);
        QProcessEnvironment penv = run.program.processEnvironment();
        penv.remove("XDG_RUNTIME_DIR");
        penv.insert("TMPDIR", env.path() + tmpdir);
        run.program.setProcessEnvironment(penv);
        StartWithoutFileModeOverride(run.program); // a read-only folder is one to root too
        ASSERT_TRUE(run.start()) << run.log.constData() << run.program.readAll().constData();
        EXPECT_TRUE(run.end()) << run.log.constData();
        const QByteArray said = run.program.readAll();
        EXPECT_TRUE(said.contains("defaulting to '/tmp/runtime-")) << said.constData();
        EXPECT_FALSE(said.contains("error creating runtime directory")) << said.constData();
        EXPECT_FALSE(run.log.contains(".Error")) << run.log.constData();
        EXPECT_TRUE(QDir(env.path() + "/locked").isEmpty());
        ::chmod(QFile::encodeName(env.path() + "/locked").constData(), 0700);
    }
    if (!qtRuntimeThere)
        QDir().rmdir(qtRuntime);
}

// Under a file size limit (ulimit -f) the standard setup files that the start writes cannot be written: the
// writes fail and are logged, and the program lives on instead of being ended by SIGXFSZ.
TEST(MainSmoke, FileSizeLimitFailsTheWritesNotTheProgram) {
    TempEnv env;
    writeSettings("REGEDIT4\r\n[HKEY_CURRENT_USER\\SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno\\Fieldbench]\r\n"
                  "\"DefaultConfigurationDirectory\"=\"" +
                  env.path().toUtf8() + "/docs/Configuration\"\r\n");
    SmokeRun run(env);
    LimitFileSizeOfChild(run.program, 8 * 1024);
    ASSERT_TRUE(run.start()) << (run.program.exitStatus() == QProcess::CrashExit ? "ended by a signal\n" : "")
                             << run.log.constData();
    EXPECT_TRUE(run.log.contains(": cXMLConfiguration.SaveConfiguration.Error: ")) << run.log.constData();
    EXPECT_TRUE(run.end()) << run.log.constData();
}

// A meter seen for the first time gets its port number in the settings file; when that file cannot be written
// (a full disk, here a file size limit), the number holds for the run only and the failure is logged, as for
// every other settings save, instead of going unnoticed.
TEST(MainSmoke, PortNumberThatCannotBeSavedIsReported) {
    TempEnv env;
    const long long limit = 16 * 1024;
    // Above the limit, so that no save of it gets through; the log stays below it.
    const QByteArray before =
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Test]\r\n\"Pad\"=\"" + QByteArray(int(limit), 'x') + "\"\r\n";
    writeSettings(before);
    FakeSysfs sys;
    sys.addDevice("ttyUSB0", 0x0403, 0x6001, "FT4AB", "ORMEL SLM KernoPlus (214.4)");
    SmokeRun run(env);
    QProcessEnvironment penv = run.program.processEnvironment();
    penv.insert("KERNO_SYSFS_ROOT", sys.root());
    run.program.setProcessEnvironment(penv);
    LimitFileSizeOfChild(run.program, limit);
    TraceShownBoxes(penv);
    run.program.setProcessEnvironment(penv);
    run.program.setProcessChannelMode(QProcess::SeparateChannels);
    ASSERT_TRUE(run.launch());
    EXPECT_TRUE(run.waitForLog(": PortTable.refreshUsb.Error: -2147194455\r\n")) << run.log.constData();
    EXPECT_TRUE(WaitForBox(run.program,
                           "The settings cannot be saved to \\\"" + RegistryStore::defaultFilePath().toUtf8() + "\\\"!",
                           EventWaitMs, false));
    EXPECT_EQ(run.program.state(), QProcess::Running) << run.log.constData();
    QFile settings(RegistryStore::defaultFilePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll() == before) << "the settings file stays as it was";
}

// A pipe or a folder at the program's log took every log line without a word: the start shows a message naming it,
// and the program goes on, leaving it as it is.
TEST(MainSmoke, NoFileAtTheLogIsNamedInAMessage) {
    for (const NotAFileKind &c : PipeOrFolder()) {
        SCOPED_TRACE(c.name);
        TempEnv env;
        SmokeRun run(env);
        const QString log = run.logs + "/M214_Kerno.log";
        ASSERT_TRUE(c.make(log));
        const QString before = NotAFileIdentity(log);
        QProcessEnvironment penv = run.program.processEnvironment();
        TraceShownBoxes(penv);
        run.program.setProcessEnvironment(penv);
        run.program.setProcessChannelMode(QProcess::SeparateChannels);
        ASSERT_TRUE(run.launch());
        EXPECT_TRUE(WaitForBox(run.program,
                               "The file \\\"" + log.toUtf8() + "\\\" cannot be written: " + log.toUtf8() + " is " +
                                   c.name + ", not a file! The program goes on without it.",
                               60000));
        EXPECT_EQ(run.program.state(), QProcess::Running);
        EXPECT_EQ(NotAFileIdentity(log), before);
    }
}

// A failed append of the program's log cuts away nothing that another process appends to the same log meanwhile:
// Fieldbench under a file size limit its log is past already, and a second process appending numbered lines.
TEST(MainSmoke, FailedLogAppendsCutNothingAnotherProcessAppends) {
    TempEnv env;
    SmokeRun run(env);
    const QString log = run.logs + "/M214_Kerno.log";
    const long long limit = 64 * 1024;
    {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(int(limit), 'x') + "\n");
    }
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        const int fd = ::open(QFile::encodeName(log).constData(), O_WRONLY | O_APPEND);
        const timespec pause{0, 10000};
        for (int n = 0; fd >= 0 && n < 3000000; ++n) {
            const QByteArray line = QByteArray::number(n) + '\n';
            if (::write(fd, line.constData(), size_t(line.size())) != line.size())
                _exit(1);
            nanosleep(&pause, nullptr);
        }
        _exit(0);
    }
    LimitFileSizeOfChild(run.program, limit);
    QProcessEnvironment penv = run.program.processEnvironment();
    TraceShownBoxes(penv);
    run.program.setProcessEnvironment(penv);
    run.program.setProcessChannelMode(QProcess::SeparateChannels);
    ASSERT_TRUE(run.launch());
    // Told once the log lines of the start have failed.
    EXPECT_TRUE(WaitForBox(run.program,
                           "The file \\\"" + log.toUtf8() +
                               "\\\" cannot be written: File too large! The program goes on without it.",
                           60000));
    run.program.kill();
    run.program.waitForFinished(10000);
    ::kill(other, SIGKILL);
    int status = 0;
    waitpid(other, &status, 0);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_GT(lines.size(), 2);
    QStringList gaps;
    qint64 expected = 0;
    for (qsizetype i = 1; i < lines.size() - 1; ++i) { // the filler first, an empty piece after the last line feed
        bool ok = false;
        const qint64 n = lines[i].toLongLong(&ok);
        if (!ok || n != expected)
            gaps << QStringLiteral("line %1: \"%2\" where %3 was due")
                        .arg(i)
                        .arg(QString::fromLatin1(lines[i].left(40)))
                        .arg(expected);
        expected = ok ? n + 1 : expected;
    }
    EXPECT_TRUE(gaps.isEmpty()) << gaps.mid(0, 5).join('\n').toStdString() << "\n(" << gaps.size() << " in all, "
                                << expected << " lines)";
}

namespace {

// The user namespace of a rootless container or a desktop app sandbox, entered as an ordinary user: that user is
// root in it, and the machine's root and every other user show as the overflow user. Run as root, the test
// becomes the ordinary user SandboxUser first, as a sandbox would never be the machine's root.
constexpr uid_t SandboxUser = 65533;

QStringList sandboxCommand() {
    QStringList command;
    if (::geteuid() == 0)
        command << "setpriv" << QStringLiteral("--reuid=%1").arg(SandboxUser)
                << QStringLiteral("--regid=%1").arg(SandboxUser) << "--clear-groups";
    return command << "unshare"
                   << "-r";
}

uid_t sandboxOwner() {
    return ::geteuid() == 0 ? SandboxUser : ::geteuid();
}

// Why the sandbox cannot be entered here, or "".
QString sandboxUnavailable() {
    const QStringList command = sandboxCommand() << "true";
    QProcess probe;
    probe.start(command.first(), command.mid(1));
    if (!probe.waitForFinished(EventWaitMs) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return command.join(' ') + ": " + probe.errorString() + " " +
               QString::fromLocal8Bit(probe.readAllStandardError());
    return QString();
}

// The sandbox's user owns the test's folders, as its home.
void giveToSandboxUser(const QString &root) {
    if (::geteuid() != 0)
        return;
    QStringList paths{root};
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    for (const QString &path : paths)
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), SandboxUser, SandboxUser), 0) << path.toStdString();
}

} // namespace

// A start in a rootless sandbox: "/" and the system's folders belong to the overflow user there, whom no one in
// the sandbox can act as, so they are as safe as root's outside; this user's private $TMPDIR is used, and where
// $TMPDIR is open, its runtime folder or data folder (made its own also under umask 002). A folder of the
// machine's root that others may write into still blocks what lies below it, unless it has the sticky bit.
TEST(MainSmoke, TempFolderInARootlessSandbox) {
    if (const QString why = sandboxUnavailable(); !why.isEmpty())
        GTEST_SKIP() << "user namespaces are not available here: " << why.toStdString();
    struct Case {
        const char *name;
        bool rootsFolder;  // $TMPDIR lies in "shared", a folder of the machine's root (only root can make one)
        mode_t sharedMode; // of "shared"
        mode_t tmpMode;    // of $TMPDIR
        bool runtime;      // XDG_RUNTIME_DIR set
        mode_t umask;
        const char *folder; // the temporary folder used, below the test's folder
        const char *why;    // nullptr: $TMPDIR's own is used; "<base>" stands for the test's folder
    };
    const Case cases[] = {
        {"a private TMPDIR", false, 0, 0700, true, 022, "tmp/ORMEL-Kerno-0", nullptr},
        {"TMPDIR open to all", false, 0, 0777, true, 022, "runtime/ORMEL-Kerno-0",
         "other users may write into \"<base>/tmp\" (mode 0777)"},
        {"TMPDIR open to all, no runtime folder, umask 002", false, 0, 0777, false, 002, "data/ORMEL/Kerno/Temp",
         "other users may write into \"<base>/tmp\" (mode 0777)"},
        {"below a folder of the machine's root with the sticky bit", true, 01777, 0700, true, 022,
         "shared/tmp/ORMEL-Kerno-0", nullptr},
        {"below a folder of the machine's root open to all", true, 0777, 0700, true, 022, "runtime/ORMEL-Kerno-0",
         "other users may write into \"<base>/shared\" (mode 0777)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootsFolder && ::geteuid() != 0)
            continue; // only root can lay out a folder of another user
        TempEnv env;
        const QString base = QDir(env.path()).canonicalPath();
        SmokeRun run(env);
        run.wrapper = sandboxCommand();
        const QString tmp = base + (c.rootsFolder ? "/shared/tmp" : "/tmp");
        QDir().mkpath(tmp);
        giveToSandboxUser(base);
        if (c.rootsFolder) {
            ASSERT_EQ(::lchown(QFile::encodeName(base + "/shared").constData(), 0, 0), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(base + "/shared").constData(), c.sharedMode), 0);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(tmp).constData(), c.tmpMode), 0);
        QProcessEnvironment penv = run.program.processEnvironment();
        penv.insert("TMPDIR", tmp);
        penv.insert("HOME", base);
        if (!c.runtime)
            penv.remove("XDG_RUNTIME_DIR");
        run.program.setProcessEnvironment(penv);
        const mode_t mask = c.umask;
        run.program.setChildProcessModifier([mask] { ::umask(mask); });

        ASSERT_TRUE(run.start()) << run.log.constData() << run.program.readAll().constData();
        EXPECT_TRUE(run.end()) << run.log.constData();
        const QString folder = base + "/" + QLatin1String(c.folder);
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0) << run.log.constData();
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, sandboxOwner());
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        if (!c.why) {
            EXPECT_FALSE(run.log.contains("The temporary folder")) << run.log.constData();
            continue;
        }
        const QString line = QStringLiteral(": mMain.Main.Error: The temporary folder \"%1/ORMEL-Kerno-0\" cannot be "
                                            "used: %2; \"%3\" is used instead\r\n")
                                 .arg(tmp, QString::fromLatin1(c.why).replace("<base>", base), folder);
        EXPECT_TRUE(run.log.contains(toAnsi(line))) << run.log.constData();
    }
}

// The log cannot be written (LOGFILES names a folder that is not there): its message opens inside the splash's
// show(), which runs events, and the splash closes by its timer meanwhile. Answered after that, and a termination
// while it is open, ended the program by a segmentation fault (the closed splash was deleted under its show()). The
// answered program lives on and ends in order on a close request; the terminated one ends in order.
TEST(MainSmoke, MessageOfTheStartOutlivesTheSplash) {
    if (!OwnDisplay::available())
        GTEST_SKIP() << "no Xvfb (scripts/install-deps installs it)";
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "answered" : "terminated");
        TempEnv env;
        OwnDisplay display;
        ASSERT_TRUE(display.ready()) << display.errors().toStdString();
        FakeSysfs sys; // no meter: the start ends with the settings dialog
        SmokeRun run(env);
        const QString missing = env.path() + "/missing";
        QProcessEnvironment penv = run.program.processEnvironment();
        penv.insert("LOGFILES", missing);
        penv.insert("KERNO_SYSFS_ROOT", sys.root());
        display.use(penv);
        TraceShownBoxes(penv);
        run.program.setProcessEnvironment(penv);
        run.program.setProcessChannelMode(QProcess::SeparateChannels);
        ASSERT_TRUE(run.launch());
        ASSERT_TRUE(WaitForBox(
            run.program, "The file \\\"" + missing.toUtf8() + "/M214_Kerno.log\\\" cannot be written: ", 60000, false));
        // The splash and the message share the program's title; the splash goes, the message stays.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return display.shownWindows("Fieldbench") == 1 || run.program.state() != QProcess::Running; },
            EventWaitMs));
        ASSERT_EQ(run.program.state(), QProcess::Running);
        if (answered) {
            ASSERT_TRUE(display.answerWithReturn("Fieldbench"));
            // The start goes on to its end: no meter, so the settings dialog shows.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return display.shownWindows("Setup") == 1 || run.program.state() != QProcess::Running; },
                EventWaitMs));
            ASSERT_EQ(run.program.state(), QProcess::Running)
                << (run.program.exitStatus() == QProcess::CrashExit ? "ended by a signal " : "")
                << run.program.readAllStandardError().right(3000).toStdString();
            EXPECT_TRUE(run.end());
        } else {
            ::kill(pid_t(run.program.processId()), SIGTERM);
            EXPECT_TRUE(run.program.waitForFinished(EventWaitMs));
        }
        EXPECT_EQ(run.program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.program.exitCode(), 0) << run.program.readAllStandardError().right(3000).toStdString();
    }
}

// A start that fails ended with status 0 and no word outside the log: it now ends with 1 and says why on stderr,
// the log keeping its line. A lock file that cannot be used is told in a message first, answered here.
TEST(MainSmoke, FailedStartEndsNonZeroAndSaysWhy) {
    const QByteArray tooLong = "-DEBUGLEVEL=" + QByteArray(40, '9');
    struct Case {
        const char *name;
        QByteArray argument;
        QByteArray said;     // on stderr
        QByteArray loggedAs; // after the start line
        bool lockFolder = false;
    };
    const Case cases[] = {
        {"debug level too large", "-DEBUGLEVEL=99999",
         "The Fieldbench cannot start: the debug level of \"-DEBUGLEVEL=99999\" is outside -32768 to 32767 (error "
         "6).\n",
         ": mMain.Main.Error: 6\r\n"},
        {"debug level too small", "-DEBUGLEVEL=-32769",
         "The Fieldbench cannot start: the debug level of \"-DEBUGLEVEL=-32769\" is outside -32768 to 32767 "
         "(error 6).\n",
         ": mMain.Main.Error: 6\r\n"},
        {"debug level too long", tooLong,
         "The Fieldbench cannot start: the debug level of \"" + tooLong + "\" is outside -32768 to 32767 (error 6).\n",
         ": mMain.Main.Error: 6\r\n"},
        {"lock file a folder", "-DEBUGLEVEL=0", "cannot be used: it is a folder. The Fieldbench cannot start.\n",
         ": mMain.Main.Error: The lock file \"", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempEnv env;
        std::optional<OwnDisplay> display;
        SmokeRun run(env);
        QProcessEnvironment penv = run.program.processEnvironment();
        if (c.lockFolder) {
            if (!OwnDisplay::available())
                continue; // the message is answered on a display of the test's own
            ASSERT_TRUE(QDir().mkpath(env.path() + "/runtime/fieldbench.lock"));
            display.emplace();
            ASSERT_TRUE(display->ready()) << display->errors().toStdString();
            display->use(penv);
        }
        run.program.setProcessEnvironment(penv);
        run.program.setProcessChannelMode(QProcess::SeparateChannels);
        run.program.start(QStringLiteral(KERNO_BIN_DIR) + "/fieldbench", {QString::fromLatin1(c.argument)});
        ASSERT_TRUE(run.program.waitForStarted(EventWaitMs));
        if (display) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return display->shownWindows("Fieldbench") == 1 || run.program.state() != QProcess::Running; },
                EventWaitMs));
            // Should the message not come: whether the program still runs, and what it said.
            ASSERT_TRUE(display->answerWithReturn("Fieldbench"))
                << "running " << (run.program.state() == QProcess::Running) << ", windows shown "
                << display->shownWindows("Fieldbench") << ", said: " << run.program.readAllStandardError().toStdString()
                << "; display server running " << display->running() << ", said: " << display->errors().toStdString();
        }
        ASSERT_TRUE(run.program.waitForFinished(EventWaitMs));
        run.readLog();
        EXPECT_EQ(run.program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.program.exitCode(), 1);
        const QByteArray said = run.program.readAllStandardError();
        EXPECT_TRUE(said.endsWith(c.said)) << said.toStdString();
        EXPECT_TRUE(run.program.readAllStandardOutput().isEmpty());
        const qsizetype started = run.log.indexOf(": Application started\r\n");
        ASSERT_GE(started, 0) << run.log.constData();
        // The next line tells it.
        const qsizetype next = started + qsizetype(strlen(": Application started\r\n"));
        const QByteArray line = run.log.mid(next, run.log.indexOf("\r\n", next) + 2 - next);
        EXPECT_TRUE(line.mid(line.indexOf(": ")).startsWith(c.loggedAs)) << run.log.constData();
    }
}
