#pragma once

#include "link/MainForm.h"
#include "platform/SingleInstance.h"

#include <QString>
#include <QStringList>
#include <vector>

struct AppContext;
class Prompts;

// The forms and routines the start routine loads and calls that other parts of the program provide.
// The default bodies are the stand-ins the program runs with until those parts exist; each real part
// overrides its member.
class StartupParts {
public:
    enum Form { COMx, MainWindow, Setup };

    virtual ~StartupParts() = default;

    // The hidden serial-port form frmCOMx.
    virtual void LoadCOMx() {}
    virtual int GetCOMPort() { return 0; }
    virtual void CloseCOMPort() {}
    // The receive and history state set before any window can send or receive:
    // HistoryRestartCount = 0, RequiredBytes = 1, BinaryBlockPending = false.
    virtual void ResetLinkState() {}
    // Loads and shows the splash frmProgramStartInfo; its load sets ctx.StartInfoVisible, its closing
    // clears it. The stand-in notes the system version as the splash does and closes at once.
    virtual void ShowStartInfo(AppContext &ctx);
    // Lets the closed splash go, once nothing of it runs any more.
    virtual void EndStartInfo() {}
    // Creates the main window frmFieldbench and makes it visible (its load runs inside); returns it.
    virtual MainForm *CreateMainWindow(AppContext &ctx);
    // Device discovery, port opening and the main window's InitForm.
    virtual void InitApplication() {}
    // Makes the program settings dialog frmSetup visible, not modal.
    virtual void ShowSetupForm() {}
    // 1 when no export is running (any more).
    virtual int StopDataExport() { return 1; }
    virtual void UnloadForm(Form) {}

private:
    MainForm m_idleMainForm; // a main window that does nothing, until the program's own one exists
};

// The start routine and the shutdown routine of the program, with their small helpers.
class MainModule {
public:
    // arguments: the command-line arguments after the program name; environment: "NAME=value" entries.
    MainModule(AppContext &ctx, Prompts &prompts, StartupParts &parts, QStringList arguments, QStringList environment);

    void Main();
    void ShutdownApplication();
    // A termination signal during Main: it goes no further than the step it is in. Before the main window shows
    // the program is shut down there; once it shows, the caller ends it through the window's close path.
    void StopStart() { m_startStopped = true; }
    bool StartStopped() const { return m_startStopped; }
    // Why the start routine could not go on (a debug level out of range, an unusable lock file), as one
    // sentence for the user; empty when it was not refused.
    const QString &StartFailure() const { return m_startFailure; }

    void ShowMainWindow();
    void ShowStartInfoWindow();
    void ShowSetupWindow();

    // Splits a command line at runs of blanks and tabs, no quoting; element 0 stays empty, at most
    // maxCount arguments are taken.
    static QStringList GetCommandLineArguments(const QString &commandLine, int maxCount = 10);
    // The same over this program's command line.
    QStringList GetCommandLineArguments(int maxCount = 10) const;
    // The system temporary folder, ending with "/".
    static QString GetTempFolder();
    // Creates every missing folder of the path, level by level, with mode 0700; every failure is ignored.
    void CreateFolderPath(QString &path);

    // The forms loaded through this module, in load order.
    const std::vector<StartupParts::Form> &loadedForms() const { return m_loaded; }

private:
    void info(const QString &text) const;
    void loaded(StartupParts::Form form);
    // An error ended the start routine: logged by its number, and kept to tell the user.
    void failed(long number, const QString &why);

    AppContext &m_ctx;
    Prompts &m_prompts;
    StartupParts &m_parts;
    QStringList m_arguments;
    QStringList m_environment;
    SingleInstance m_instance;
    std::vector<StartupParts::Form> m_loaded;
    bool m_startStopped = false;
    QString m_startFailure;
};
