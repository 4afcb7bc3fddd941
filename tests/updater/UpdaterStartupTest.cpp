#include "updater/UpdaterStartup.h"
#include "updater/FlashdockContext.h"

#include "support/FakeSysfs.h"
#include "support/TempEnv.h"

#include "platform/Ansi.h"
#include "platform/Folders.h"
#include "platform/PortTable.h"
#include "platform/SysfsFtdiDriver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct CommandLineCase {
    const char *name;
    QStringList arguments;
    int startMode;
    bool pathSet;
    QString path;
    int debugLevel;
    bool development;
};

TEST(UpdaterStartup, CommandLineTable) {
    const CommandLineCase cases[] = {
        {"none", {}, 0, false, QString(), 0, false},
        // The shell has removed the quotes, or the caller passed them on: the same path either way.
        {"quoted path with blanks, -m",
         {QStringLiteral("-s:\"/tmp/A Path/with blanks.sfw\""), QStringLiteral("-m")},
         1,
         true,
         QStringLiteral("/tmp/A Path/with blanks.sfw"),
         0,
         false},
        {"unquoted path with blanks, -m",
         {QStringLiteral("-s:/tmp/A Path/with blanks.sfw"), QStringLiteral("-m")},
         1,
         true,
         QStringLiteral("/tmp/A Path/with blanks.sfw"),
         0,
         false},
        {"path then debug level",
         {QStringLiteral("-s:/opt/Fw/Kerno.SFW"), QStringLiteral("-DEBUGLEVEL:2")},
         0,
         true,
         QStringLiteral("/opt/Fw/Kerno.SFW"),
         2,
         false},
        {"unclosed quote", {QStringLiteral("-s:\"/tmp/open path.sfw")}, 0, false, QString(), 0, false},
        {"-a -c", {QStringLiteral("-a"), QStringLiteral("-c")}, 2, false, QString(), 0, false},
        {"-c -a", {QStringLiteral("-c"), QStringLiteral("-a")}, 2, false, QString(), 0, false},
        {"-c wins over -m", {QStringLiteral("-M"), QStringLiteral("-C")}, 2, false, QString(), 0, false},
        {"-a alone", {QStringLiteral("-A")}, 0, false, QString(), 0, false},
        {"debug level not a number", {QStringLiteral("-DEBUGLEVEL:abc")}, 0, false, QString(), 0, false},
        {"debug level in lower case", {QStringLiteral("-debuglevel:3")}, 0, false, QString(), 3, false},
        {"debug level rounds halves to even", {QStringLiteral("-DEBUGLEVEL:2.5")}, 0, false, QString(), 2, false},
        {"debug level beyond 16 bits", {QStringLiteral("-DEBUGLEVEL:99999")}, 0, false, QString(), 0, false},
        {"development", {QStringLiteral("-DEVELOPMENT")}, 0, false, QString(), 0, true},
        {"development in any case", {QStringLiteral("-Development")}, 0, false, QString(), 0, true},
        // Switch letters inside a path are part of the path, not switches.
        {"-m and -c inside the path",
         {QStringLiteral("-s:/home/u/fw-m/x-c/Kerno-A.dat")},
         0,
         true,
         QStringLiteral("/home/u/fw-m/x-c/Kerno-A.dat"),
         0,
         false},
        {"unknown switches and surplus text",
         {QStringLiteral("-x"), QStringLiteral("hello"), QStringLiteral("-mm")},
         0,
         false,
         QString(),
         0,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const UpdaterSettings s = UpdaterStartup::ParseCommandLine(c.arguments);
        EXPECT_EQ(s.StartMode, c.startMode);
        EXPECT_EQ(s.CommandLineFirmwareFileSet, c.pathSet);
        EXPECT_EQ(s.CommandLineFirmwareFile, c.path);
        EXPECT_EQ(s.DebugLevel, c.debugLevel);
        EXPECT_EQ(s.DevelopmentMode, c.development);
    }
}

TEST(UpdaterStartup, LogFolderFromEnvironment) {
    TempEnv env;
    const QString logs = env.path() + QStringLiteral("/logs");
    QDir().mkpath(logs);

    FlashdockContext ctx;
    UpdaterStartup::Prepare(ctx, {}, {QStringLiteral("PATH=/bin"), QStringLiteral("LOGFILES=") + logs});
    EXPECT_EQ(ctx.LogFolder, logs);

    // The name in lower case (or with more after it) is not the variable.
    FlashdockContext other;
    UpdaterStartup::Prepare(other, {}, {QStringLiteral("logfiles=") + logs, QStringLiteral("LOGFILES_OLD=") + logs});
    EXPECT_EQ(other.LogFolder, other.AppDataFolder);
    EXPECT_TRUE(other.LogFolder.startsWith(env.path())) << other.LogFolder.toStdString();
    EXPECT_TRUE(QDir(other.LogFolder).exists());
    other.WriteLog(QStringLiteral("x: line"));
    EXPECT_TRUE(QFile::exists(other.LogFolder + QStringLiteral("/M214_Flashdock.log")));
}

TEST(UpdaterStartup, EmptyOrMissingLogFolderWritesNothingAndRunsOn) {
    TempEnv env;
    FlashdockContext empty;
    UpdaterStartup::Prepare(empty, {QStringLiteral("-m")}, {QStringLiteral("LOGFILES=")});
    EXPECT_TRUE(empty.LogFolder.isEmpty());
    empty.WriteLog(QStringLiteral("x: nowhere"));
    EXPECT_EQ(empty.Settings.StartMode, 1);

    const QString missing = env.path() + QStringLiteral("/no/such/folder");
    FlashdockContext gone;
    UpdaterStartup::Prepare(gone, {}, {QStringLiteral("LOGFILES=") + missing});
    EXPECT_EQ(gone.LogFolder, missing);
    gone.WriteLog(QStringLiteral("x: nowhere"));
    EXPECT_FALSE(QDir(missing).exists());
}

// Flashdock's temporary folder is Fieldbench's kind: of this user alone, made with mode 0700; a folder open to
// others in its place is not used, and the log says why.
TEST(UpdaterStartup, TempFolderOfThisUserAlone) {
    TempEnv env;
    FlashdockContext ctx;
    UpdaterStartup::Prepare(ctx, {}, {QStringLiteral("LOGFILES=") + env.path()});
    EXPECT_EQ(ctx.TempFolder, Folders::TempFolder());
    const QFile::Permissions ownerOnly =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    EXPECT_EQ(QFileInfo(ctx.TempFolder).permissions(), ownerOnly);
    EXPECT_FALSE(QFile::exists(env.path() + QStringLiteral("/M214_Flashdock.log")));

    ASSERT_EQ(chmod(QFile::encodeName(ctx.TempFolder).constData(), 0777), 0);
    FlashdockContext again;
    UpdaterStartup::Prepare(again, {}, {QStringLiteral("LOGFILES=") + env.path()});
    EXPECT_TRUE(again.TempFolder.startsWith(ctx.TempFolder + QStringLiteral("-"))) << again.TempFolder.toStdString();
    EXPECT_EQ(QFileInfo(again.TempFolder).permissions(), ownerOnly);
    QFile log(env.path() + QStringLiteral("/M214_Flashdock.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log is in the code page.
    EXPECT_TRUE(log.readAll().contains(toAnsi(QStringLiteral(": mMain.Main.Error: The temporary folder \"%1\" cannot be "
                                                             "used: other users may use it (mode 0777); \"%2\" is used "
                                                             "instead")
                                                  .arg(ctx.TempFolder, again.TempFolder))));
}

// Without LOGFILES the start makes the data folder for the log. Made under umask 002 it is still this user's
// alone, so that the temporary folder can be made in it when $TMPDIR is open to others and there is no runtime
// folder.
TEST(UpdaterStartup, DataFolderIsThisUsersAloneWhateverTheUmask) {
    TempEnv env;
    env.unset("XDG_RUNTIME_DIR");
    ASSERT_EQ(chmod(QFile::encodeName(env.path() + QStringLiteral("/tmp")).constData(), 0777), 0);
    FlashdockContext ctx;
    const mode_t oldMask = umask(002);
    UpdaterStartup::Prepare(ctx, {}, {});
    umask(oldMask);
    EXPECT_EQ(ctx.LogFolder, ctx.AppDataFolder);
    EXPECT_EQ(ctx.TempFolder, ctx.AppDataFolder + QStringLiteral("/Temp"));
    for (const QString &made : {ctx.AppDataFolder, QFileInfo(ctx.AppDataFolder).path()}) {
        struct stat st {};
        ASSERT_EQ(lstat(QFile::encodeName(made).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made.toStdString();
    }
}

TEST(UpdaterStartup, VersionGate) {
    EXPECT_EQ(FlashdockVersion.Number(), 235);
    EXPECT_EQ(FlashdockVersion.Text(), QStringLiteral("2.3.5"));
    EXPECT_EQ(QString::fromLatin1(FlashdockContext::LogName), QStringLiteral("M214_Flashdock.log"));
}

} // namespace

// Flashdock holds the settings store itself (its port table and driver write through it, not through the
// registry object): the copy of a settings file with lines left out, made by the first such write, is
// logged at once.
TEST(UpdaterStartup, KeptCopyOfDamagedSettingsIsLogged) {
    TempEnv env;
    const QString path = RegistryStore::defaultFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"X\"=dword:1\r\n");
    }
    FakeSysfs sys;
    sys.addDevice("ttyUSB0", 0x0403, 0x6001, "FT4AB", "ORMEL SLM KernoPlus (214.4)");
    FlashdockContext ctx;
    ctx.LogFolder = env.path();
    // As the program wires them.
    RegistryStore &store = ctx.Registry().store();
    PortTable ports(store, sys.root());
    SysfsFtdiDriver ftdi(store, ports, sys.root());
    quint32 count = 0;
    ASSERT_EQ(ftdi.FT_CreateDeviceInfoList(count), FtdiDriver::FT_OK);
    ASSERT_EQ(count, 1u);

    const QString copy = store.keptCopyPath();
    ASSERT_FALSE(copy.isEmpty()) << "the device's port number was saved";
    QFile log(env.path() + "/" + FlashdockContext::LogName);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        log.readAll().contains(": cRegistry.Error: registry file with lines left out kept as " + toAnsi(copy)));
}
