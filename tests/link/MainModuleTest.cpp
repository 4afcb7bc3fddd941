/*
 * Runs the program's start, setup window and shutdown sequences inside the test process and checks
 * what they leave behind. A test makes a TempEnv first, then a ProgramRun, whose constructor takes
 * a snapshot of the process environment and wires context, prompts, parts and module together.
 * Main() then drives the recording parts, which write into the same log file as the module itself,
 * so the lines read back by logLines() show both in one order. Besides the log, the tests compare
 * the fields of the context, the prompts asked, the loaded forms and the folders on disk. Cases in
 * a table get a fresh environment each, since settings, lock and log files would otherwise carry
 * over from one to the next.
 */
#include "link/MainModule.h"
#include "core/Helpers.h"
#include "link/AppContext.h"
#include "platform/RegistryStore.h"
#include "platform/SingleInstance.h"
#include "support/NotAFile.h"
#include "support/StartedIn.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Stand-ins that write each call into the program log, so one list shows the whole order.
class RecordingParts : public StartupParts {
public:
    explicit RecordingParts(AppContext &ctx) : m_ctx(ctx) {}

    // Answer of GetCOMPort(). A value above 0 stands for an open port, which ShowSetupWindow() has
    // closed before it shows the form; 0 means there is nothing to close.
    int comPort = 0;
    // Answer of StopDataExport(): with 1 the shutdown ends as finished, with 0 it logs that the
    // export is still running.
    int exportResult = 1;
    MainForm mainForm;
    // Optional hook that lets a test make this step fail. It runs after the mark, so the log shows
    // the step as entered even when the hook throws.
    std::function<void()> onInitApplication;

    void LoadCOMx() override { mark("LoadCOMx"); }
    int GetCOMPort() override {
        mark("GetCOMPort");
        return comPort;
    }
    void CloseCOMPort() override { mark("CloseCOMPort"); }
    void ResetLinkState() override { mark("ResetLinkState"); }
    void ShowStartInfo(AppContext &ctx) override {
        mark("ShowStartInfo");
        ctx.StartInfoVisible = true;
        // The splash closes itself from the event loop a little later.
        QTimer::singleShot(0, [this, &ctx] {
            // The flag falls only in a second timer started from the first, so the waiting code
            // has to keep running the event loop until the flag is clear; handling a single event
            // would not be enough. Both lambdas hold references to this object and the context,
            // which must outlive the loop.
            QTimer::singleShot(0, [this, &ctx] {
                mark("splash closed");
                ctx.StartInfoVisible = false;
            });
        });
    }
    MainForm *CreateMainWindow(AppContext &ctx) override {
        // The text changes if the splash is still up, so a start that does not wait for it fails
        // the comparison with OrdinaryStart instead of passing unnoticed.
        mark(ctx.StartInfoVisible ? "CreateMainWindow while the splash shows" : "CreateMainWindow");
        // The form stays a member of this object, so a test can tell by its address that
        // ctx.mainForm is the window handed out here.
        return &mainForm;
    }
    void InitApplication() override {
        mark("InitApplication");
        if (onInitApplication)
            onInitApplication();
    }
    void ShowSetupForm() override { mark("ShowSetupForm"); }
    int StopDataExport() override {
        mark("StopDataExport");
        return exportResult;
    }
    void UnloadForm(Form form) override {
        // Indexed by the value of the form, so the names must stand in the order of
        // StartupParts::Form; a new form needs its name here, or the index runs past the end.
        static const char *const names[] = {"COMx", "MainWindow", "Setup"};
        mark(QString("Unload ") + names[form]);
    }

private:
    // logLines() knows these lines by the prefix and leaves them whole, so the prefix has to stay
    // the same in both places.
    void mark(const QString &what) { m_ctx.WriteLog("[part] " + what); }
    AppContext &m_ctx;
};

// One program run in this process, with the test's own folders.
struct ProgramRun {
    explicit ProgramRun(const TempEnv &env, QStringList arguments, QStringList extraEnvironment = {})
        : parts(ctx), module(ctx, prompts, parts, std::move(arguments),
                             QProcessEnvironment::systemEnvironment().toStringList() + extraEnvironment),
          envPath(env.path()) {
        ctx.prompts = &prompts; // as the program's start sets it
    }
    // The order of these members matters: parts takes a reference to ctx, and module takes ctx,
    // prompts and parts, so each must be built before its user. Destruction runs the other way, so
    // the module goes while the objects it refers to still exist.
    AppContext ctx;
    TestPrompts prompts;
    RecordingParts parts;
    MainModule module;
    QString envPath;
};

// The application data folder expected for this environment. It is also where the log lands when
// LOGFILES is absent or empty.
QString appData(const TempEnv &env) {
    return env.path() + "/data/ORMEL/Kerno";
}

// The log's lines with the date and time in front cut off.
QStringList logLines(const QString &folder) {
    // A log that cannot be opened gives an empty list, the same as an empty log. The test with a
    // missing log folder relies on this.
    QFile f(folder + "/M214_Kerno.log");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromLatin1(f.readAll());
    // Each line, the last one included, must end in CR LF. The split therefore leaves one empty
    // element at the end, which is removed below: "a\r\nb\r\n" gives "a", "b", "". Empty text
    // gives a single empty element and so ends as an empty list.
    EXPECT_TRUE(text.isEmpty() || text.endsWith("\r\n"));
    QStringList lines = text.split("\r\n");
    lines.removeLast();
    // The cut is made before the first colon that a blank follows, and the colon stays, so a dated
    // line is compared as ": Application started". Colons inside a time have no blank after them
    // and are passed over.
    for (QString &line : lines)
        if (!line.startsWith("[part]"))
            line = line.mid(line.indexOf(": "));
    return lines;
}

// The part calls of a start that meets no trouble. "splash closed" before "CreateMainWindow" is
// the proof that the start waited for the splash.
const QStringList OrdinaryStart = {
    "[part] LoadCOMx",      "[part] ResetLinkState",   "[part] ShowStartInfo",
    "[part] splash closed", "[part] CreateMainWindow", "[part] InitApplication",
};

} // namespace

TEST(MainModule, StartsAtDebugLevelZero) {
    TempEnv env;
    ProgramRun run(env, {});
    run.module.Main();
    EXPECT_EQ(logLines(appData(env)), QStringList{": Application started"} + OrdinaryStart);

    const AppContext &ctx = run.ctx;
    EXPECT_EQ(ctx.DocumentsFolder, env.path() + "/docs");
    EXPECT_EQ(ctx.AppDataFolder, appData(env));
    // The expected path goes through canonicalPath() because the temporary folder may itself be
    // reached through a link. The user id at the end keeps the folders of different users apart.
    EXPECT_EQ(ctx.TempFolder,
              QDir(env.path() + "/tmp").canonicalPath() + QStringLiteral("/ORMEL-Kerno-%1").arg(uint(geteuid())));
    EXPECT_EQ(ctx.LogFolder, ctx.AppDataFolder);
    EXPECT_TRUE(QFileInfo(ctx.AppDataFolder).isDir());
    EXPECT_TRUE(QFileInfo(ctx.TempFolder).isDir());
    // Qt reports the owner's rights and also those of the current user. A folder of mode 0700
    // owned by this user therefore shows both sets and no group or other bits.
    EXPECT_EQ(QFileInfo(ctx.TempFolder).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                           QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    EXPECT_EQ(ctx.DebugLevel, 0);
    EXPECT_EQ(ctx.ApplicationState, 0);
    EXPECT_EQ(ctx.mainForm, &run.parts.mainForm);
    EXPECT_FALSE(ctx.StartInfoVisible);
    EXPECT_TRUE(run.prompts.asked.isEmpty());
    // The list is in the order of loading, which the shutdown later walks backwards.
    EXPECT_EQ(run.module.loadedForms(),
              (std::vector<StartupParts::Form>{StartupParts::COMx, StartupParts::MainWindow}));
}

// The temporary folder is never one that another user made (at the former shared path or at the user's
// own), one open to others, or a link: the start takes a new one of this user alone and logs why.
TEST(MainModule, TempFolderIsNeverAnotherUsersOrOpenToOthers) {
    struct Case {
        const char *name;
        int owner; // of the folder at the user's own path; -1: this user
        mode_t mode;
        bool link; // a link to a folder of this user instead
        const char *why;
    };
    const Case cases[] = {
        {"another user's", 65534, 0700, false, "it belongs to another user (user id 65534)"},
        {"open to all", -1, 0777, false, "other users may use it (mode 0777)"},
        {"a link", -1, 0700, true, "it is a symbolic link"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner >= 0 && geteuid() != 0)
            continue; // only root can give a folder away
        TempEnv env;
        const QString tmp = QDir(env.path() + "/tmp").canonicalPath();
        const QString own = tmp + QStringLiteral("/ORMEL-Kerno-%1").arg(uint(geteuid()));
        // The former shared folder, made by someone else first.
        ASSERT_TRUE(QDir().mkpath(tmp + "/ORMEL/Kerno"));
        // Only root can give the former shared folder to someone else. Without root it belongs to
        // this user, but the start must still not choose it.
        if (geteuid() == 0) {
            ASSERT_EQ(chown(QFile::encodeName(tmp + "/ORMEL/Kerno").constData(), 65534, 65534), 0);
        }
        if (c.link) {
            // The link leads to a folder this user owns, so neither owner nor mode can be the
            // ground for refusing it; only the link itself is. The mode in the table is not
            // applied in this case.
            ASSERT_TRUE(QDir().mkpath(env.path() + "/mine"));
            ASSERT_TRUE(QFile::link(env.path() + "/mine", own));
        } else {
            ASSERT_TRUE(QDir().mkdir(own));
            // The mode is set separately because mkdir is subject to the umask: with a umask of
            // 022, a requested 0777 would become 0755 and the case would no longer test a folder
            // open to all.
            ASSERT_EQ(chmod(QFile::encodeName(own).constData(), c.mode), 0);
            if (c.owner >= 0) {
                ASSERT_EQ(chown(QFile::encodeName(own).constData(), uid_t(c.owner), gid_t(c.owner)), 0);
            }
        }
        ProgramRun run(env, {});
        run.module.Main();

        const QString folder = run.ctx.TempFolder;
        // The replacement keeps the user's own path as its beginning and adds a dash and a further
        // part, so it lies next to the refused folder and not inside it.
        EXPECT_TRUE(folder.startsWith(own + "-")) << folder.toStdString();
        const QFileInfo made(folder);
        // isDir() follows links and would also be true for a link to a folder, so the link is
        // ruled out on its own.
        EXPECT_TRUE(made.isDir() && !made.isSymLink());
        EXPECT_EQ(made.ownerId(), uint(geteuid()));
        EXPECT_EQ(made.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::WriteOther | QFile::ExeOther),
                  QFile::Permissions());
        const QStringList lines = logLines(appData(env));
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0], ": Application started");
        EXPECT_EQ(lines[1],
                  QStringLiteral(": mMain.Main.Error: The temporary folder \"%1\" cannot be used: %2; \"%3\" is "
                                 "used instead")
                      .arg(own, QLatin1String(c.why), folder));
        // After the one error line the start runs as usual: a refused folder costs nothing but its
        // name.
        EXPECT_EQ(lines.mid(2), OrdinaryStart);
    }
}

// A settings file that is no settings file is set aside when it is read, and the start tells the user once,
// after the main window, which file went where; a file with a line that cannot be read keeps its other values
// and is only logged.
TEST(MainModule, SettingsFileSetAsideIsToldOnceAtTheStart) {
    struct Case {
        const char *name;
        QByteArray content;
        bool setAside;
    };
    // The binary content is given with its size because it holds a zero byte, where a length taken
    // from the string would stop; "\x7f" stands apart because the E after it would be read as
    // another hex digit. In the second case the dword has eleven hex digits, more than the eight
    // that fit into 32 bits, so only that line is unreadable.
    const Case cases[] = {
        {"no settings file",
         QByteArray("\x7f"
                    "ELF\x02\x01\x01\x00 binary",
                    16),
         true},
        {"one line that cannot be read", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"X\"=dword:1ffffffffff\r\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempEnv env;
        const QString file = RegistryStore::defaultFilePath();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        {
            // The inner block closes the file, and so writes it out, before the start reads it.
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        ProgramRun run(env, {});
        run.module.Main();
        run.module.ShowSetupWindow(); // later steps of the run tell nothing more
        run.ctx.ReportSettingsSetAside(AppContext::ProgramName);

        const QStringList lines = logLines(appData(env));
        // indexOf() gives -1 when the step never ran. The assertion after it stops the test before
        // init - 1 is used as an index.
        const int init = int(lines.indexOf("[part] InitApplication"));
        ASSERT_GT(init, 0) << lines.join('\n').toStdString();
        if (!c.setAside) {
            EXPECT_TRUE(run.prompts.asked.isEmpty()) << run.prompts.asked.value(0).prompt.toStdString();
            EXPECT_TRUE(QFile::exists(file));
            EXPECT_EQ(lines[init - 1], ": cRegistry.Error: registry file " + file +
                                           " line 3 could not be read - left out: \"X\"=dword:1ffffffffff");
            continue;
        }
        ASSERT_TRUE(run.ctx.registryStore);
        const QString aside = run.ctx.registryStore->movedAsidePath();
        ASSERT_FALSE(aside.isEmpty());
        EXPECT_FALSE(QFile::exists(file));
        ASSERT_EQ(run.prompts.asked.size(), 1);
        EXPECT_EQ(run.prompts.asked[0].prompt, "The settings file \"" + file +
                                                   "\" could not be read and was set aside as \"" + aside +
                                                   "\"! The program starts with default settings.");
        EXPECT_EQ(run.prompts.asked[0].buttons, Prompts::vbOKOnly);
        EXPECT_EQ(run.prompts.asked[0].title, AppContext::ProgramName);
        // The three lines around the step fix the moment at which the settings file is read and
        // moved: after the main window is created and before InitApplication, which therefore
        // already works with the default settings.
        EXPECT_EQ(lines.mid(init - 2, 3),
                  (QStringList{"[part] CreateMainWindow",
                               ": cRegistry.Error: registry file could not be read - moved to " + aside,
                               "[part] InitApplication"}));
    }
}

// No file at the settings file's path (a pipe held the start in its open): the start goes on with default
// settings, names what is there in the log and once in a message after the main window, which also stands for the
// saves that fail; what is there is left as it is.
TEST(MainModule, NoFileAtTheSettingsFileIsToldOnceAndLeftAsItIs) {
    for (const NotAFileKind &kind : NotAFileKinds()) {
        SCOPED_TRACE(kind.name);
        TempEnv env;
        const QString file = RegistryStore::defaultFilePath();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        // make() returns false where this kind cannot be created, for example for want of rights,
        // and the case is passed over.
        if (!kind.make(file))
            continue; // not made here
        const QString before = NotAFileIdentity(file);
        ProgramRun run(env, {});
        {
            // Opening a pipe for reading can wait for a writer without end. The guard covers just
            // the calls that may touch the file and ends before the checks.
            NoBlockGuard guard(file);
            run.module.Main();
            run.ctx.ReportSettingsSetAside(AppContext::ProgramName);
        }
        // Reporting the failed save must add no second prompt, since the first message already
        // says that settings cannot be saved; the count of 1 below includes this call.
        run.ctx.ReportSettingsNotSaved(AppContext::ProgramName);
        EXPECT_EQ(run.ctx.mainForm, &run.parts.mainForm);
        ASSERT_TRUE(run.ctx.registryStore);
        const QString why = run.ctx.registryStore->notAFileReason();
        EXPECT_TRUE(why.startsWith(file + " is ")) << why.toStdString();
        ASSERT_EQ(run.prompts.asked.size(), 1);
        EXPECT_EQ(run.prompts.asked[0].prompt, "The settings file cannot be used: " + why +
                                                   "! It is left as it is; the program starts with default settings "
                                                   "and cannot save them.");
        EXPECT_EQ(run.prompts.asked[0].title, AppContext::ProgramName);
        const QStringList lines = logLines(appData(env));
        const int init = int(lines.indexOf("[part] InitApplication"));
        ASSERT_GT(init, 0) << lines.join('\n').toStdString();
        EXPECT_EQ(lines[init - 1], ": cRegistry.Error: registry file cannot be used: " + why +
                                       " - left as it is, settings are not saved");
        // A write must fail with an error rather than put a regular file in place of what is
        // there. The identity taken before the start is compared once more after this attempt.
        cRegistry &reg = run.ctx.Registry();
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = "A";
        reg.ValueKey = "B";
        reg.ValueType = RegistryStore::REG_DWORD;
        EXPECT_THROW(reg.SetValue(1), RegistryError);
        EXPECT_EQ(NotAFileIdentity(file), before);
        // Moving aside is meant for regular files with unreadable content. Nothing of that name
        // may appear when the path holds something else.
        EXPECT_TRUE(QDir(QFileInfo(file).absolutePath()).entryList({"registry.reg.damaged-*"}).isEmpty());
    }
}

TEST(MainModule, StartsAtDebugLevelOneWithItsInfoLines) {
    TempEnv env;
    ProgramRun run(env, {"-DEBUGLEVEL=1"});
    run.module.Main();
    // From level 1 on, Info lines frame the steps, each with a line before and a "done" line after
    // it. ResetLinkState is the exception and has neither, so its mark stands alone between two
    // framed steps.
    const QStringList expected = {
        ": Application started",
        ": mMain.Main.Info: Application started in debug level 1",
        ": mMain.Main.Info: Load COMx module",
        "[part] LoadCOMx",
        ": mMain.Main.Info: Load COMx module done",
        "[part] ResetLinkState",
        ": mMain.Main.Info: Display StartInfo window",
        "[part] ShowStartInfo",
        "[part] splash closed",
        ": mMain.Main.Info: Display StartInfo window done",
        ": mMain.Main.Info: Start Main window",
        "[part] CreateMainWindow",
        ": mMain.Main.Info: Start Main window done",
        ": mMain.Main.Info: Init Application",
        "[part] InitApplication",
        ": mMain.Main.Info: Init Application done",
    };
    EXPECT_EQ(logLines(appData(env)), expected);
}

TEST(MainModule, LogFolderComesFromTheVariableOfExactlyThatName) {
    struct Row {
        QStringList entries;
        const char *folder; // below the test folder; empty: the application data folder
    };
    // The name must match in full and in case: LOGFILES_OLD and LOGFILESX do not count even though
    // they begin with it, nor does the lower-case form. The third row puts the longer name first,
    // where a search by prefix would pick the wrong folder. An empty value is treated like a
    // missing one.
    const Row rows[] = {
        {{}, ""},
        {{"LOGFILES=@/logs"}, "logs"},
        {{"LOGFILES_OLD=@/old", "LOGFILES=@/logs"}, "logs"},
        {{"LOGFILES_OLD=@/old"}, ""},
        {{"LOGFILESX=@/old"}, ""},
        {{"logfiles=@/old"}, ""},
        {{"LOGFILES="}, ""},
    };
    for (const Row &r : rows) {
        TempEnv env;
        // Both folders must exist beforehand, since the program does not create a log folder named
        // by the variable.
        QDir(env.path()).mkdir("logs");
        QDir(env.path()).mkdir("old");
        QStringList entries = r.entries;
        entries.replaceInStrings("@", env.path());
        ProgramRun run(env, {}, entries);
        run.module.Main();
        // The first character decides: for "" it is the terminating zero, and the application data
        // folder is expected.
        const QString folder = *r.folder ? env.path() + "/" + r.folder : appData(env);
        EXPECT_EQ(run.ctx.LogFolder, folder) << entries.join(' ').toStdString();
        EXPECT_EQ(logLines(folder).value(0), ": Application started");
    }
}

TEST(MainModule, LogFolderThatDoesNotExistLosesTheLinesSilently) {
    TempEnv env;
    ProgramRun run(env, {"-DEBUGLEVEL=1"}, {"LOGFILES=" + env.path() + "/missing"});
    run.module.Main();
    EXPECT_FALSE(QFile::exists(env.path() + "/missing"));
    EXPECT_EQ(run.ctx.mainForm, &run.parts.mainForm);
    // The lines do not go to the application data folder instead. The start itself still
    // completes, as the main form shows.
    EXPECT_TRUE(logLines(appData(env)).isEmpty());
}

// A log folder that is not there is told by its cause; a relative one is never taken from where the program was
// started, and is told as what it is.
TEST(MainModule, UnusableLogFolderIsToldWithItsCause) {
    const struct Case {
        const char *folder; // "@": the test folder
        const char *cause;
    } cases[] = {
        {"@/missing", "No such file or directory"},
        {"logs", "the log folder \"logs\" is not an absolute folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        TempEnv env;
        const QString started = env.path() + "/started-here";
        // A folder "logs" is really there below the working directory, so a relative LOGFILES
        // resolved from it would succeed and leave a file. The check at the end finds the folder
        // still empty.
        QDir().mkpath(started + "/logs");
        StartedIn in(started);
        const QString folder = QString::fromLatin1(c.folder).replace("@", env.path());
        ProgramRun run(env, {}, {"LOGFILES=" + folder});
        run.module.Main();
        QCoreApplication::processEvents(); // the message waits for the event loop
        ASSERT_EQ(run.prompts.asked.size(), 1);
        EXPECT_EQ(run.prompts.asked[0].prompt, QStringLiteral("The file \"%1/M214_Kerno.log\" cannot be written: %2! "
                                                              "The program goes on without it.")
                                                   .arg(folder, QString::fromLatin1(c.cause)));
        EXPECT_TRUE(QDir(started + "/logs").isEmpty());
    }
}

TEST(MainModule, SecondInstanceIsRefused) {
    TempEnv env;
    // As in the program, whose executable name differs from its application name.
    const QString appName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("Fieldbench"));
    // A failed ASSERT leaves the test function at once, so the name is restored by a guard and not
    // by a last statement; otherwise later tests would run under the changed name.
    const auto restoreName = qScopeGuard([&] { QCoreApplication::setApplicationName(appName); });
    // Held by pointer so that the first run can be ended in the middle of the test while the
    // second object still exists.
    auto first = std::make_unique<ProgramRun>(env, QStringList{});
    first->module.Main();
    // Both runs write to the same log file, so the lines of the first are counted here and skipped
    // when the second is checked.
    const qsizetype firstLines = logLines(appData(env)).size();

    ProgramRun second(env, {"-DEBUGLEVEL=1"});
    second.module.Main();
    ASSERT_EQ(second.prompts.asked.size(), 1);
    EXPECT_EQ(second.prompts.asked[0].prompt, "You can start the Fieldbench only one time!");
    EXPECT_EQ(second.prompts.asked[0].buttons, Prompts::vbOKOnly);
    EXPECT_EQ(second.prompts.asked[0].title, "Fieldbench");
    // Although the second run asks for level 1, no Info line appears: the check for another
    // instance comes before the debug level is reported, and no part is called.
    EXPECT_EQ(logLines(appData(env)).mid(firstLines),
              QStringList({": Application started",
                           ": mMain.Main.Error: Application started as second instance - Application stopped"}));
    EXPECT_EQ(second.ctx.mainForm, nullptr);
    EXPECT_TRUE(second.module.loadedForms().empty());
    EXPECT_TRUE(second.module.StartFailure().isEmpty()) << "an orderly end, not a failed start";
    // The running instance goes on undisturbed.
    EXPECT_EQ(first->ctx.mainForm, &first->parts.mainForm);

    // Once the first has ended, a new start succeeds.
    first.reset();
    ProgramRun third(env, {});
    third.module.Main();
    EXPECT_TRUE(third.prompts.asked.isEmpty());
    EXPECT_EQ(third.ctx.mainForm, &third.parts.mainForm);
}

namespace {

// Finds the maker for a kind by its name. An unknown name gives a maker that returns false, so the
// ASSERT_TRUE in the lambdas reports a misspelt name instead of testing a path where nothing was
// made.
std::function<bool(const QString &)> notAFile(const char *kind) {
    for (const NotAFileKind &k : NotAFileKinds())
        if (QLatin1String(k.name) == QLatin1String(kind))
            return k.make;
    return [](const QString &) { return false; };
}

} // namespace

// A lock file that is in the way but held by no running Fieldbench of this user is named with the reason,
// never reported as a second instance.
TEST(MainModule, LockProblemsAreNotASecondInstance) {
    struct Case {
        const char *name;
        // Returns void because ASSERT macros can only be used in such functions. A failed
        // assertion inside leaves just the lambda, and the loop goes on with the case.
        std::function<void(const QString &)> make;
        const char *reason;
        enum { Anyone, NotRoot } who; // file modes do not bind root
    };
    const Case cases[] = {
        {"folder", [](const QString &p) { QDir().mkpath(p); }, "it is a folder", Case::Anyone},
        {"mode 000",
         [](const QString &p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // The content names this very process, which is running. The reason shown must still
             // be that the file cannot be read, because mode 000 keeps the start from seeing any
             // of it.
             f.write(QByteArray::number(qint64(getpid())) + "\nFieldbench\nhost\n");
             f.close();
             QFile::setPermissions(p, QFileDevice::Permissions());
         },
         "it cannot be read", Case::NotRoot},
        // The lock's check reads a lock file that is there: a pipe held the start in that read for ever.
        {"pipe", [](const QString &p) { ASSERT_TRUE(notAFile("pipe")(p)); }, "it is a pipe", Case::Anyone},
        {"link to a pipe", [](const QString &p) { ASSERT_TRUE(notAFile("link to a pipe")(p)); }, "it is a pipe",
         Case::Anyone},
        {"socket", [](const QString &p) { ASSERT_TRUE(notAFile("socket")(p)); }, "it is a socket", Case::Anyone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.who == Case::NotRoot && geteuid() == 0)
            continue;
        TempEnv env;
        const QString lock = SingleInstance::defaultLockPath();
        c.make(lock);
        ProgramRun run(env, {});
        {
            NoBlockGuard guard(lock);
            run.module.Main();
        }
        ASSERT_EQ(run.prompts.asked.size(), 1);
        const QString shown = run.prompts.asked[0].prompt;
        EXPECT_TRUE(shown.startsWith("The lock file \"" + lock + "\" cannot be used: " + c.reason))
            << shown.toStdString();
        // Unlike a second instance, which leaves StartFailure() empty, a lock problem counts as a
        // failed start and gives the same text there as in the prompt.
        EXPECT_EQ(run.module.StartFailure(), shown) << "told on stderr as well";
        EXPECT_EQ(run.ctx.mainForm, nullptr);
        const QStringList lines = logLines(appData(env));
        // Exactly two lines, the start and the error, also mean that no part was called.
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[1].startsWith(": mMain.Main.Error: The lock file \"" + lock)) << lines[1].toStdString();
        QFile::setPermissions(lock, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

TEST(MainModule, DebugLevelSwitch) {
    struct Row {
        // The arguments are joined to one line and split again at blanks and tabs, and only the
        // first five count. Thus "a b", "c\td" and "e" already make five, and the switch after
        // them is not seen; after four single arguments it is the fifth and still works.
        QStringList arguments;
        // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. This comes
        // before the range check, so -32768.5 becomes -32768 and is accepted.
        int level;
        QStringList levelLines; // the levels the debug-level lines report, in order
    };
    // The switch ignores case but needs the equals sign; with a blank or a colon it is no switch
    // at all and logs nothing. Of the value, the leading number is used: "12abc" gives 12, "1.5.5"
    // is read as 1.5 and rounds to 2, and "abc" or nothing gives 0, which is still reported. When
    // the switch is repeated, each level is logged and the last one holds.
    const Row rows[] = {
        {{"-DEBUGLEVEL=3"}, 3, {"3"}},
        {{"-debuglevel=3"}, 3, {"3"}},
        {{"-DebugLevel=3"}, 3, {"3"}},
        {{"-DEBUGLEVEL", "3"}, 0, {}},
        {{"-DEBUGLEVEL:3"}, 0, {}},
        {{"-DEBUGLEVEL=abc"}, 0, {"0"}},
        {{"-DEBUGLEVEL="}, 0, {"0"}},
        {{"-DEBUGLEVEL=2.5"}, 2, {"2"}},
        {{"-DEBUGLEVEL=3.5"}, 4, {"4"}},
        {{"-DEBUGLEVEL=12abc"}, 12, {"12"}},
        {{"-DEBUGLEVEL=1.5.5"}, 2, {"2"}},
        {{"-DEBUGLEVEL=-1"}, -1, {"-1"}},
        {{"-DEBUGLEVEL=-2.5"}, -2, {"-2"}},
        {{"-DEBUGLEVEL=32767"}, 32767, {"32767"}},
        {{"-DEBUGLEVEL=-32768.5"}, -32768, {"-32768"}},
        {{"-DEBUGLEVEL=1", "-DEBUGLEVEL=0"}, 0, {"1", "0"}},
        {{"a", "b", "c", "d", "-DEBUGLEVEL=3"}, 3, {"3"}},
        {{"a", "b", "c", "d", "e", "-DEBUGLEVEL=3"}, 0, {}},
        {{"a b", "c\td", "e", "-DEBUGLEVEL=3"}, 0, {}}, // five arguments once the line is split again
    };
    for (const Row &r : rows) {
        TempEnv env;
        ProgramRun run(env, r.arguments);
        run.module.Main();
        const std::string what = r.arguments.join(' ').toStdString();
        EXPECT_EQ(run.ctx.DebugLevel, r.level) << what;
        QStringList expected{": Application started"};
        for (const QString &l : r.levelLines)
            expected << ": mMain.Main.Info: Application started in debug level " + l;
        const QStringList lines = logLines(appData(env));
        EXPECT_EQ(lines.mid(0, expected.size()), expected) << what;
        // Any switch that is read logs its level, but the lines around the steps need a level
        // above 0: with -1 the level is reported and "Load COMx module" is not.
        EXPECT_EQ(lines.contains(": mMain.Main.Info: Load COMx module"), r.level > 0) << what;
        EXPECT_EQ(run.ctx.mainForm, &run.parts.mainForm) << what;
    }
}

TEST(MainModule, DebugLevelOutsideTheSixteenBitRangeEndsTheStart) {
    // The limits apply to the rounded value: 32767.5 becomes 32768 and is refused. In the last row
    // 2 is taken and logged, 40000 ends the start, and the final 1 is never reached.
    const QStringList values[] = {
        {"-DEBUGLEVEL=32768"},
        {"-DEBUGLEVEL=-32769"},
        {"-DEBUGLEVEL=32767.5"},
        {"-DEBUGLEVEL=99999999999999999999999999999999999999999999999999"},
        {"-DEBUGLEVEL=2", "-DEBUGLEVEL=40000", "-DEBUGLEVEL=1"},
    };
    for (const QStringList &args : values) {
        TempEnv env;
        ProgramRun run(env, args);
        run.module.Main();
        QStringList expected{": Application started"};
        if (args.size() > 1)
            expected << ": mMain.Main.Info: Application started in debug level 2";
        expected << ": mMain.Main.Error: 6";
        EXPECT_EQ(logLines(appData(env)), expected) << args.join(' ').toStdString();
        // The program says it when it ends on this.
        EXPECT_TRUE(run.module.StartFailure().startsWith("The Fieldbench cannot start: the debug level of "
                                                         "\"-DEBUGLEVEL="))
            << run.module.StartFailure().toStdString();
        EXPECT_TRUE(run.module.StartFailure().endsWith("is outside -32768 to 32767 (error 6)."))
            << run.module.StartFailure().toStdString();
        EXPECT_EQ(run.ctx.mainForm, nullptr);
        EXPECT_TRUE(run.module.loadedForms().empty());
    }
}

TEST(MainModule, ErrorInALaterStepEndsMainAndKeepsItsWindows) {
    TempEnv env;
    ProgramRun run(env, {"-DEBUGLEVEL=1"});
    // The error comes from the last step, after both forms were loaded. Main() catches it, logs
    // its number in place of the "done" line and returns normally, leaving the main form and the
    // loaded list as they were.
    run.parts.onInitApplication = [] { throw RunTimeError(91, "Object variable not set"); };
    run.module.Main();
    const QStringList lines = logLines(appData(env));
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.mid(lines.size() - 2), QStringList({"[part] InitApplication", ": mMain.Main.Error: 91"}));
    EXPECT_EQ(run.ctx.mainForm, &run.parts.mainForm);
    EXPECT_EQ(run.module.loadedForms().size(), 2u);
}

TEST(MainModule, SetupWindowClosesAnOpenPortFirst) {
    for (int port : {0, 3}) {
        TempEnv env;
        ProgramRun run(env, {});
        run.module.Main();
        // The lines of the start are counted so that only those of ShowSetupWindow() are compared.
        const qsizetype before = logLines(appData(env)).size();
        run.parts.comPort = port;
        run.module.ShowSetupWindow();
        // The port is asked for first, closed only if it is above 0, and the form comes last, so
        // it never opens while the port is still in use: 3 gives three lines, 0 gives two.
        QStringList expected{"[part] GetCOMPort"};
        if (port > 0)
            expected << "[part] CloseCOMPort";
        expected << "[part] ShowSetupForm";
        EXPECT_EQ(logLines(appData(env)).mid(before), expected) << port;
        EXPECT_EQ(run.module.loadedForms().back(), StartupParts::Setup);
    }
}

TEST(MainModule, ShutdownUnloadsEveryFormLastFirstAndLogs) {
    TempEnv env;
    ProgramRun run(env, {});
    run.module.Main();
    run.module.ShowSetupWindow();
    // Makes sure that a registry object exists, so that the null check after the shutdown has
    // something to prove.
    run.ctx.Registry();
    const qsizetype before = logLines(appData(env)).size();
    run.module.ShutdownApplication();
    // The forms were loaded as COMx, MainWindow, Setup and are unloaded in reverse, after the
    // export has been told to stop. The closing line is written after the last unload.
    EXPECT_EQ(logLines(appData(env)).mid(before),
              QStringList({"[part] StopDataExport", "[part] Unload Setup", "[part] Unload MainWindow",
                           "[part] Unload COMx", ": Application shutdown finished"}));
    EXPECT_EQ(run.ctx.ApplicationState, 2);
    EXPECT_EQ(run.ctx.mainForm, nullptr);
    EXPECT_EQ(run.ctx.registry, nullptr);
    EXPECT_TRUE(run.module.loadedForms().empty());
}

TEST(MainModule, ShutdownWhileAnExportRunsStillUnloads) {
    TempEnv env;
    ProgramRun run(env, {});
    run.module.Main();
    // A refused stop does not hold up the shutdown: the forms are unloaded and the state still
    // becomes 2. Only the final log line tells the two outcomes apart.
    run.parts.exportResult = 0;
    const qsizetype before = logLines(appData(env)).size();
    run.module.ShutdownApplication();
    EXPECT_EQ(logLines(appData(env)).mid(before),
              QStringList({"[part] StopDataExport", "[part] Unload MainWindow", "[part] Unload COMx",
                           ": Application shutdown failed - DataExport still running"}));
    EXPECT_EQ(run.ctx.ApplicationState, 2);
}

TEST(MainModule, CommandLineArguments) {
    struct Row {
        const char *line;
        int max;
        QStringList result;
    };
    // The first entry is an empty string in every result, so the arguments begin at index 1, and
    // max does not count that entry: 5 gives up to six entries and 0 gives one. Runs of blanks and
    // tabs separate like a single blank, and quotes do not hold words together.
    const Row rows[] = {
        {"", 10, {""}},
        {" \t ", 10, {""}},
        {"a", 10, {"", "a"}},
        {"  a\t\tb  c ", 10, {"", "a", "b", "c"}},
        {"\"quoted text\"", 10, {"", "\"quoted", "text\""}},
        {"1 2 3 4 5 6 7", 5, {"", "1", "2", "3", "4", "5"}},
        {"1 2 3", 0, {""}},
    };
    for (const Row &r : rows)
        EXPECT_EQ(MainModule::GetCommandLineArguments(r.line, r.max), r.result) << r.line;
}

TEST(MainModule, TempFolderAndFolderPaths) {
    TempEnv env;
    // The path ends in a slash, so a name can be appended directly.
    EXPECT_EQ(MainModule::GetTempFolder(), QDir(env.path() + "/tmp").canonicalPath() + "/");

    ProgramRun run(env, {});
    QString deep = env.path() + "/a/b/c";
    run.module.CreateFolderPath(deep);
    EXPECT_TRUE(QFileInfo(deep).isDir());
    QString again = deep + "/";
    run.module.CreateFolderPath(again); // existing levels are no failure
    EXPECT_TRUE(QFileInfo(deep).isDir());

    // A regular file in the middle of the path makes every level below it impossible, for root as
    // well, which a folder without write rights would not.
    QFile blocker(env.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString below = env.path() + "/file/x/y";
    run.module.CreateFolderPath(below); // every failing level is ignored
    EXPECT_FALSE(QFileInfo::exists(below));
}

TEST(MainModule, DefaultStandInsLetTheProgramStart) {
    TempEnv env;
    // The address leads nowhere, so the result does not depend on a session bus running on the
    // machine.
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere");
    AppContext ctx;
    TestPrompts prompts;
    // The base class itself is used here, not the recording parts, so this test covers the default
    // behaviour of the parts that the other tests replace. The log therefore holds no "[part]"
    // lines.
    StartupParts parts;
    MainModule module(ctx, prompts, parts, {"-DEBUGLEVEL=1"}, {});
    module.Main();
    EXPECT_NE(ctx.mainForm, nullptr);
    EXPECT_FALSE(ctx.StartInfoVisible);
    EXPECT_GT(ctx.WindowsVersion, 11) << "the splash stand-in notes the system version";
    EXPECT_FALSE(ctx.WindowsVersionText.isEmpty());
    EXPECT_EQ(logLines(ctx.LogFolder).last(), ": mMain.Main.Info: Init Application done");
    module.ShutdownApplication();
    EXPECT_EQ(logLines(ctx.LogFolder).last(), ": Application shutdown finished");
}

// The start waits for the splash by sleeping in the event loop: over the splash's time the main thread
// uses a small part of a core, not all of it.
TEST(MainModule, SplashKeepsNoCoreBusy) {
    struct TickingSplash : StartupParts {
        QTimer timer;
        int ticks = 0;
        void ShowStartInfo(AppContext &ctx) override {
            ctx.StartInfoVisible = true;
            QObject::connect(&timer, &QTimer::timeout, [this, &ctx] {
                // The splash closes on the fourth tick, after about 0.8 s. The timer is not
                // stopped, so a count of exactly 4 at the end also shows that the wait ended as
                // soon as the flag was cleared.
                if (++ticks == 4)
                    ctx.StartInfoVisible = false;
            });
            timer.start(200);
        }
    };
    const auto threadCpuSeconds = [] {
        rusage u{};
        // RUSAGE_THREAD counts the calling thread alone, so work in other threads does not disturb
        // the figure. User and system time are added, because a loop that polls spends much of its
        // time in the system.
        getrusage(RUSAGE_THREAD, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
    };
    AppContext ctx;
    TestPrompts prompts;
    TickingSplash parts;
    MainModule module(ctx, prompts, parts, {}, {});
    QElapsedTimer wall;
    const double cpu0 = threadCpuSeconds();
    wall.start();
    // Called directly and not through Main(), so the measurement covers the wait for the splash
    // and no other step.
    module.ShowStartInfoWindow();
    const double cpu = threadCpuSeconds() - cpu0;
    const double seconds = double(wall.nsecsElapsed()) * 1e-9;
    EXPECT_FALSE(ctx.StartInfoVisible);
    EXPECT_EQ(parts.ticks, 4);
    // Slightly below 0.8 s because Qt's default coarse timers may fire up to 5 percent early: four
    // ticks of 190 ms make 0.76 s.
    EXPECT_GE(seconds, 0.75);
    // The bound grows with the measured time, so a slow machine does not fail it by waiting
    // longer. For 0.8 s it allows 0.16 s of CPU, while a busy wait would use close to the whole
    // 0.8 s.
    EXPECT_LT(cpu, 0.2 * seconds) << cpu << " s of CPU in " << seconds << " s";
}
