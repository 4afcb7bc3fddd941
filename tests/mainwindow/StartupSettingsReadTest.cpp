#include "link/AppContext.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchProgram.h"
#include "mainwindow/frmSetupWindow.h"
#include "platform/RegistryStore.h"
#include "setup/SetupModule.h"
#include "support/FakeSysfs.h"
#include "support/StartedIn.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Counts the opens of one file, as the system reports them for its folder. Its closes are watched too: the system
// folds an event into the one before it when both are the same.
class FileOpens {
public:
    explicit FileOpens(const QString &path)
        : m_name(QFileInfo(path).fileName().toLocal8Bit()), m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(m_fd, QFile::encodeName(QFileInfo(path).absolutePath()).constData(), IN_OPEN | IN_CLOSE);
    }
    ~FileOpens() { close(m_fd); }
    FileOpens(const FileOpens &) = delete;
    FileOpens &operator=(const FileOpens &) = delete;

    bool watching() const { return m_fd >= 0; }
    int count() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if ((event->mask & IN_OPEN) && event->len > 0 && m_name == event->name)
                    ++m_count;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return m_count;
    }

private:
    QByteArray m_name;
    int m_fd;
    int m_count = 0;
};

} // namespace

// The start reads the settings file once: the discovery and the program settings take the maker's vendor id from
// the program's one registry (the variable that overrides it is unset), and no part reads the file again.
TEST(StartupSettings, TheStartReadsTheSettingsFileOnce) {
    TempEnv env;
    FakeSysfs sys; // no meter attached: the start opens the program settings
    env.set("KERNO_SYSFS_ROOT", QFile::encodeName(sys.root()));
    env.unset("KERNO_MAKER_VENDOR_ID");
    const QString path = RegistryStore::defaultFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno\\Constants]\r\n"
                "\"VendorId\"=\"2B3C\"\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno]\r\n"
                "\"COMPort\"=dword:00000007\r\n");
    }
    FileOpens opens(path);
    ASSERT_TRUE(opens.watching());

    AppContext ctx;
    TestPrompts prompts;
    ctx.LogFolder = env.path();
    ctx.DocumentsFolder = env.path() + QStringLiteral("/docs");
    ctx.prompts = &prompts;
    FieldbenchProgram program(ctx);
    program.showSetupWindow = [&program] { program.ShowSetupForm(); };
    program.LoadCOMx();
    program.CreateMainWindow(ctx);
    program.InitApplication();

    frmSetupWindow *settings = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<frmSetupWindow *>(w); found && found->isVisible())
            settings = found;
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->logic().MakerVendorId, 0x2B3C);
    EXPECT_EQ(opens.count(), 1);
    settings->close();
}

// The program ending while the settings dialog's own message is up (its shutdown runs in the message's loop)
// deletes no window under that message: OK's call goes on in a window that still is, and ends it.
TEST(StartupSettings, TheSettingsDialogOutlivesItsOwnMessage) {
    TempEnv env;
    FakeSysfs sys; // no meter attached: the start opens the program settings
    env.set("KERNO_SYSFS_ROOT", QFile::encodeName(sys.root()));
    AppContext ctx;
    TestPrompts prompts;
    ctx.LogFolder = env.path();
    ctx.DocumentsFolder = env.path() + QStringLiteral("/docs");
    ctx.prompts = &prompts;
    FieldbenchProgram program(ctx);
    program.showSetupWindow = [&program] { program.ShowSetupForm(); };
    program.LoadCOMx();
    program.CreateMainWindow(ctx);
    program.InitApplication();

    QPointer<frmSetupWindow> settings;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<frmSetupWindow *>(w); found && found->isVisible())
            settings = found;
    ASSERT_FALSE(settings.isNull());
    // The settings file cannot be written: a folder in its place.
    const QString path = RegistryStore::defaultFilePath();
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path));
    bool unloaded = false;
    prompts.whileAsked = [&](const TestPrompts::Question &q) {
        if (q.prompt.contains(QLatin1String("cannot be saved"))) {
            program.UnloadForm(StartupParts::Setup);
            unloaded = true;
        }
    };
    QPushButton *ok = nullptr;
    for (QPushButton *b : settings->findChildren<QPushButton *>())
        if (b->text() == QLatin1String("OK"))
            ok = b;
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(unloaded) << "the message was not asked";
    EXPECT_TRUE(settings.isNull() || !settings->isVisible());
    EXPECT_TRUE(waitFor([&] { return settings.isNull(); })) << "the dialog is never let go";
    // A dialog the program let go starts nothing on its way out: no settings window again, as after its close.
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<frmSetupWindow *>(w) && w->isVisible()) << "the settings were shown again";
    QDir().rmdir(path);
}

namespace {

// The program started as at the command line (no meter: the settings open), from folder, with the settings file text
// given ("" for none); the settings window it shows, null when none.
struct StartedProgram {
    TempEnv env;
    FakeSysfs sys;
    AppContext ctx;
    TestPrompts prompts;
    std::unique_ptr<FieldbenchProgram> program;

    explicit StartedProgram(const QByteArray &settings) {
        env.set("KERNO_SYSFS_ROOT", QFile::encodeName(sys.root()));
        if (!settings.isEmpty()) {
            const QString path = RegistryStore::defaultFilePath();
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(settings);
        }
        ctx.LogFolder = env.path();
        ctx.DocumentsFolder = env.path() + QStringLiteral("/docs");
        ctx.prompts = &prompts;
    }
    void start() {
        program = std::make_unique<FieldbenchProgram>(ctx);
        program->showSetupWindow = [this] { program->ShowSetupForm(); };
        program->LoadCOMx();
        ctx.mainForm = program->CreateMainWindow(ctx);
        program->InitApplication();
    }
    ~StartedProgram() { ctx.mainForm = nullptr; }
    frmSetupWindow *settings() const {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<frmSetupWindow *>(w); found && found->isVisible())
                return found;
        return nullptr;
    }
    QString log() const {
        QFile f(ctx.LogFolder + QStringLiteral("/M214_Kerno.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    QString configuration() const { return ctx.DocumentsFolder + QStringLiteral("/ORMEL-Kerno/Configuration"); }
};

} // namespace

// A first start, with no settings yet: the settings open, the standard setups are in their folder and listed in this
// run, and the log holds no error.
TEST(StartupSettings, AFirstStartHasTheStandardSetupsAndLogsNoError) {
    StartedProgram p("");
    p.start();
    ASSERT_NE(p.settings(), nullptr);
    QStringList files = QDir(p.configuration()).entryList(QDir::Files);
    EXPECT_EQ(files.join(u'|').toStdString(),
              "DirInit.log|Long Duration.xml|Maximum Duration.xml|Maximum Information.xml");
    QStringList listed;
    for (int i = 1; i <= p.program->Window()->Setup->SetupList.N(); ++i)
        listed << p.program->Window()->Setup->SetupList[i].SetupName;
    EXPECT_EQ(listed.join(u'|').toStdString(),
              "Current Configuration|Long Duration|Maximum Duration|Maximum Information");
    EXPECT_FALSE(p.log().contains(QStringLiteral("Error"))) << p.log().toStdString();
    EXPECT_TRUE(p.prompts.asked.isEmpty()) << p.prompts.asked.value(0).prompt.toStdString();
    p.settings()->close();
}

// An older settings file naming relative folders, the program started from a scratch folder: nothing is made there,
// the defaults are used, and the settings open and say which stored folders were not taken. Their OK stores the
// defaults, and the folders are made there.
TEST(StartupSettings, RelativeStoredFoldersAreTakenAsMissing) {
    StartedProgram p("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno\\Fieldbench]\r\n"
                     "\"DefaultConfigurationDirectory\"=\"x-conf\"\r\n\"DefaultExportDirectory\"=\"x-export\"\r\n");
    const QString scratch = p.env.path() + QStringLiteral("/scratch");
    const StartedIn started(scratch);
    p.start();
    frmSetupWindow *settings = p.settings();
    ASSERT_NE(settings, nullptr) << "the settings did not open";
    EXPECT_TRUE(QDir(scratch).isEmpty())
        << QDir(scratch).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' ').toStdString();
    const QString exportDefault = p.ctx.DocumentsFolder + QStringLiteral("/ORMEL-Kerno/DataExport");
    QStringList told;
    for (const TestPrompts::Question &q : p.prompts.asked)
        told << q.prompt;
    EXPECT_EQ(told.join(u'|').toStdString(),
              ("Default Export Directory \"x-export\" is not taken: it is no absolute path! The default \"" +
               exportDefault +
               "\" is shown in its place.\nConfiguration Directory \"x-conf\" is not taken: it is no "
               "absolute path! The default \"" +
               p.configuration() + "\" is shown in its place.")
                  .toStdString());
    EXPECT_EQ(settings->InputExportDir->toolTip(), exportDefault);
    EXPECT_EQ(settings->InputConfigDir->toolTip(), p.configuration());
    EXPECT_EQ(p.program->Window()->Setup->DefaultExportPath, exportDefault);
    EXPECT_EQ(p.program->Window()->Setup->DefaultConfigurationPath, p.configuration());

    // OK stores the defaults; the settings open again (no meter) with nothing more to tell.
    p.prompts.asked.clear();
    const QPointer<frmSetupWindow> first = settings;
    QTest::mouseClick(settings->cmdOK, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return first.isNull() && p.settings() != nullptr; }));
    EXPECT_TRUE(p.prompts.asked.isEmpty()) << p.prompts.asked.value(0).prompt.toStdString();
    EXPECT_TRUE(QFileInfo(exportDefault).isDir());
    EXPECT_TRUE(QFileInfo(p.configuration() + QStringLiteral("/Maximum Duration.xml")).isFile());
    EXPECT_TRUE(QDir(scratch).isEmpty());
    cRegistry &reg = p.ctx.Registry();
    reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    reg.SectionKey = QString::fromLatin1(AppContext::BaseKey) + QStringLiteral("\\Fieldbench");
    reg.ValueKey = QStringLiteral("DefaultExportDirectory");
    EXPECT_EQ(reg.Value().toString(), exportDefault);
    p.settings()->close();
}
