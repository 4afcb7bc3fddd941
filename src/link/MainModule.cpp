/*
 * Takes the program from its first folder to a running main window, and down again. Main settles
 * the folders before the first log line, claims the single-instance lock, reads the debug level
 * and then works through StartupParts: serial-port form, splash, main window, initialisation.
 * Forms loaded on the way are noted in m_loaded, and ShutdownApplication unloads them from the
 * back, so the last one loaded goes first. A stop request sets only m_startStopped, which Main
 * tests between the steps; an exception ends in failed(), which keeps a sentence for the caller.
 */
#include "link/MainModule.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "core/NumberText.h"
#include "link/AppContext.h"
#include "link/MainForm.h"
#include "platform/Folders.h"
#include "platform/OsVersion.h"
#include "platform/Prompts.h"

#include <QLocale>
#include <algorithm>

// The flag is false again on return, so the wait loop in ShowStartInfoWindow is not entered. An
// override that returns with the flag set holds the start there until something clears it.
void StartupParts::ShowStartInfo(AppContext &ctx) {
    ctx.StartInfoVisible = true;
    const cOSVersion version;
    ctx.WindowsVersion = version.WinVersion();
    ctx.WindowsVersionText = version.WinVersionText();
    ctx.StartInfoVisible = false;
}

// The window stays owned by this object: the caller must not delete the pointer, and it is valid
// only as long as the StartupParts lives.
MainForm *StartupParts::CreateMainWindow(AppContext &) {
    return &m_idleMainForm;
}

MainModule::MainModule(AppContext &ctx, Prompts &prompts, StartupParts &parts, QStringList arguments,
                       QStringList environment)
    : m_ctx(ctx), m_prompts(prompts), m_parts(parts), m_arguments(std::move(arguments)),
      m_environment(std::move(environment)) {}

void MainModule::info(const QString &text) const {
    if (m_ctx.DebugLevel > 0)
        m_ctx.WriteLog(LogTime() + QStringLiteral(": mMain.Main.Info: ") + text);
}

// Notes a form once, however often it is shown: the setup window can be opened repeatedly, and a
// second entry would have it unloaded twice at shutdown.
void MainModule::loaded(StartupParts::Form form) {
    if (std::find(m_loaded.begin(), m_loaded.end(), form) == m_loaded.end())
        m_loaded.push_back(form);
}

void MainModule::Main() {
    try {
        m_ctx.LogFolder.clear();
        m_ctx.DocumentsFolder = Folders::GetSpecialFolder(Folders::CSIDL_PERSONAL);
        m_ctx.AppDataFolder = Folders::GetSpecialFolder(Folders::CSIDL_APPDATA) + QStringLiteral("/ORMEL/Kerno");
        CreateFolderPath(m_ctx.AppDataFolder);
        // A folder of this user alone: in a shared one another user could read or swap the export's files.
        QString tempProblem;
        m_ctx.TempFolder = Folders::PrivateTempFolder(&tempProblem);

        // Only the variable of exactly this name counts (not LOGFILES_OLD and the like).
        for (const QString &entry : m_environment) {
            if (entry.section(QLatin1Char('='), 0, 0) == QLatin1String("LOGFILES")) {
                // The value is everything after the first "=", so it may itself contain one. An
                // entry "LOGFILES=" gives an empty folder, which falls back to the application
                // data folder below.
                m_ctx.LogFolder = entry.mid(entry.indexOf(QLatin1Char('=')) + 1);
                break;
            }
        }
        if (m_ctx.LogFolder.isEmpty())
            m_ctx.LogFolder = m_ctx.AppDataFolder;

        m_ctx.WriteLog(LogTime() + QStringLiteral(": Application started"));
        // The problem was found before the log folder was known, so it is logged only now. It does
        // not end the start.
        if (!tempProblem.isEmpty())
            m_ctx.WriteLog(LogTime() + QStringLiteral(": mMain.Main.Error: ") + tempProblem);

        // A refusal returns before any form is loaded, so there is nothing to unload. For a second
        // instance m_startFailure stays empty; only the unusable lock file leaves a reason there.
        if (!m_instance.tryAcquire()) {
            if (m_instance.heldByRunningInstance()) {
                m_prompts.MsgBox(QStringLiteral("You can start the Fieldbench only one time!"), Prompts::vbOKOnly,
                                 QString::fromLatin1(AppContext::ProgramName));
                m_ctx.WriteLog(LogTime() + QStringLiteral(": mMain.Main.Error: Application started as second "
                                                          "instance - Application stopped"));
            } else {
                // Not a second instance: the lock file itself is in the way, and the user has to know which.
                const QString why = QStringLiteral("The lock file \"%1\" cannot be used: %2.")
                                        .arg(m_instance.lockPath(), m_instance.failureReason());
                m_startFailure = why + QStringLiteral(" The Fieldbench cannot start.");
                m_prompts.MsgBox(m_startFailure, Prompts::vbOKOnly, QString::fromLatin1(AppContext::ProgramName));
                m_ctx.WriteLog(LogTime() + QStringLiteral(": mMain.Main.Error: ") + why +
                               QStringLiteral(" - Application stopped"));
            }
            return;
        }

        m_ctx.DebugLevel = 0;
        const QStringList args = GetCommandLineArguments(5);
        for (qsizetype i = 1; i < args.size(); ++i) {
            const QString &arg = args[i];
            // For "-DebugLevel=2" the first 11 characters match in any case, position 11 is the
            // "=" and the value "2" starts at 12. Other arguments are passed over, and of several
            // levels the last one counts.
            if (arg.left(11).toUpper() != QLatin1String("-DEBUGLEVEL") || arg.mid(11, 1) != QLatin1String("="))
                continue;
            int level = 0;
            // Caught at the end of Main, where failed() reports it as error 6.
            if (!DebugLevelValue(arg.mid(12), level))
                throw RunTimeError(6, DebugLevelOutOfRange(arg));
            m_ctx.DebugLevel = level;
            m_ctx.WriteLog(LogTime() + QStringLiteral(": mMain.Main.Info: Application started in debug level ") +
                           QString::number(level));
        }

        m_ctx.ApplicationState = 0;
        info(QStringLiteral("Load COMx module"));
        m_parts.LoadCOMx();
        loaded(StartupParts::COMx);
        info(QStringLiteral("Load COMx module done"));

        m_parts.ResetLinkState();
        m_ctx.SafeDoEventsActive = false;

        // Each step from here may wait (a message, the splash): a termination meanwhile ends the start.
        if (m_startStopped) {
            ShutdownApplication();
            return;
        }
        info(QStringLiteral("Display StartInfo window"));
        ShowStartInfoWindow();
        info(QStringLiteral("Display StartInfo window done"));
        if (m_startStopped) {
            ShutdownApplication();
            return;
        }
        info(QStringLiteral("Start Main window"));
        ShowMainWindow();
        info(QStringLiteral("Start Main window done"));
        // A settings file that was set aside when it was read: the user is told which, once the window shows.
        m_ctx.ReportSettingsSetAside(QString::fromLatin1(AppContext::ProgramName));
        if (m_startStopped)
            return;
        info(QStringLiteral("Init Application"));
        m_parts.InitApplication();
        info(QStringLiteral("Init Application done"));
    } catch (const RunTimeError &e) {
        // Errors with a number of their own keep it; other standard exceptions are reported as 51.
        // Forms loaded so far stay in m_loaded until ShutdownApplication runs.
        failed(e.Number, e.Description);
    } catch (const RegistryError &e) {
        failed(e.Number, e.Description);
    } catch (const std::exception &e) {
        failed(51, QString::fromLocal8Bit(e.what())); // internal error
    }
}

// The log gets the number alone; the description goes into the sentence for the user, which is not
// shown from here.
void MainModule::failed(long number, const QString &why) {
    m_ctx.WriteLog(LogTime() + QStringLiteral(": mMain.Main.Error: ") + QString::number(number));
    m_startFailure = QStringLiteral("The Fieldbench cannot start: %1 (error %2).").arg(why).arg(number);
}

void MainModule::ShutdownApplication() {
    m_ctx.ApplicationState = 1;
    // Asked for before the forms go. The answer only chooses the closing log line: the unloading
    // goes ahead even while an export is still running.
    const int exportStopped = m_parts.StopDataExport();
    while (!m_loaded.empty()) {
        const StartupParts::Form form = m_loaded.back();
        // Taken off the list before the unload, so that a shutdown entered again from inside
        // UnloadForm does not unload the same form twice.
        m_loaded.pop_back();
        m_parts.UnloadForm(form);
    }
    m_ctx.mainForm = nullptr;
    m_ctx.ReleaseRegistry();
    m_ctx.WriteLog(LogTime() + (exportStopped == 1
                                    ? QStringLiteral(": Application shutdown finished")
                                    : QStringLiteral(": Application shutdown failed - DataExport still running")));
    m_ctx.ApplicationState = 2;
}

void MainModule::ShowMainWindow() {
    MainForm *form = m_parts.CreateMainWindow(m_ctx);
    // Set only after CreateMainWindow has returned; code running inside the window's load cannot
    // rely on ctx.mainForm being set by this routine.
    m_ctx.mainForm = form;
    loaded(StartupParts::MainWindow);
}

void MainModule::ShowStartInfoWindow() {
    // Cleared first, so that a leftover flag cannot keep the loop waiting for a splash that never
    // set it.
    m_ctx.StartInfoVisible = false;
    m_parts.ShowStartInfo(m_ctx);
    // Only the splash's timer, a key or a click close it: sleep until one of them comes.
    while (m_ctx.StartInfoVisible)
        SafeDoEvents(m_ctx, QEventLoop::WaitForMoreEvents);
    // Not before: the splash may close inside its own show(), under a message that runs its loop there.
    m_parts.EndStartInfo();
}

void MainModule::ShowSetupWindow() {
    // An open port is closed before the dialog appears, and this routine does not open it again.
    if (m_parts.GetCOMPort() > 0)
        m_parts.CloseCOMPort();
    m_parts.ShowSetupForm();
    loaded(StartupParts::Setup);
}

QStringList MainModule::GetCommandLineArguments(const QString &commandLine, int maxCount) {
    QStringList out{QString()};
    bool inArgument = false;
    for (QChar c : commandLine) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            inArgument = false;
            continue;
        }
        if (!inArgument) {
            // Element 0 is not counted. With maxCount 2, "-a  -b c" gives "", "-a", "-b" and stops
            // at the "c"; a maxCount of 0 gives just the empty element.
            if (out.size() - 1 >= maxCount)
                break;
            out.append(QString());
            inArgument = true;
        }
        out.last().append(c);
    }
    return out;
}

QStringList MainModule::GetCommandLineArguments(int maxCount) const {
    // Joining with blanks loses the original borders: a single argument "a b" comes back as two.
    return GetCommandLineArguments(m_arguments.join(QLatin1Char(' ')), maxCount);
}

QString MainModule::GetTempFolder() {
    QString path = Folders::SystemTempFolder();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

void MainModule::CreateFolderPath(QString &path) {
    // Level by level, each made this user's alone: the temporary folder may have to be made below it.
    Folders::CreateOwnFolderPath(path);
}
