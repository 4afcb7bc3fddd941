#pragma once

#include "core/cRegistry.h"
#include "platform/FileFind.h"
#include "platform/FileSystem.h"
#include "platform/RegistryStore.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

class Prompts;

// What every program of the suite keeps program-wide: its folders, debug level and run state, the
// registry, the log and the prompts. Each program derives its own context and names its own log file.
struct CoreContext {
    explicit CoreContext(const QString &logFileName, const QString &programTitle = QString())
        : LogFileName(logFileName), ProgramTitle(programTitle) {}
    CoreContext(const CoreContext &) = delete;
    CoreContext &operator=(const CoreContext &) = delete;
    virtual ~CoreContext() = default;

    QString DocumentsFolder;
    QString AppDataFolder;
    QString TempFolder; // a folder of this user alone (Folders::PrivateTempFolder); "" when none could be had
    QString LogFolder;
    int DebugLevel = 0;
    int ApplicationState = 0;        // 0 running, 1 shutting down, 2 shut down
    bool SafeDoEventsActive = false; // SafeDoEvents' own re-entry guard
    long WindowsVersion = 0;         // cOSVersion's code, set by the splash
    QString WindowsVersionText;

    // Systems above code 11 show a progress bar on the taskbar button.
    bool TaskbarProgressAvailable() const { return WindowsVersion > 11; }

    std::unique_ptr<RegistryStore> registryStore;
    std::unique_ptr<cRegistry> registry;
    FileSystem fileSystem;
    FileFind fileFind; // the one file search kept open at a time
    Prompts *prompts = nullptr;

    // A path, or a text naming paths, as the user knows them: a folder of another code page that the file functions
    // reach through a link in TempFolder (ReachablePath) by its own name again.
    QString UserPath(const QString &text) const { return ::UserPath(text, TempFolder); }

    // The shared registry object, created on first use (and again after a shutdown released it).
    cRegistry &Registry();
    void ReleaseRegistry();

    // Tells the user once per run that the settings file cannot be written, naming it; the program goes
    // on with the values it holds.
    void ReportSettingsNotSaved(const QString &title);
    // The port table could not save a port number it gave (see PortTable::refreshUsb): logged, and the user told
    // as for the other settings.
    void ReportPortTableNotSaved(const QString &title);
    // Tells the user once per run, naming both files, that the settings file was no settings file and was set
    // aside when it was read (the registry is read here when nothing has used it yet), or that no file stands at
    // its path (a pipe, a device), which is left as it is. A file with single lines that cannot be read keeps its
    // other values and is only logged.
    void ReportSettingsSetAside(const QString &title);

    // Appends one line to the program's log file in LogFolder; a failure is reported (ReportWriteFailed), never
    // to the caller.
    void WriteLog(const QString &text) const;
    // A file the program appends to (its log, the configuration backup's, calibration and export logs) could not be
    // written; error names it and the cause. Logged once per run and file, and the user told once as for the
    // settings (not while the program ends, when a message would hold the end); the program goes on without it.
    // The message waits for the event loop: a log line is written from anywhere, and a box opened there would
    // run the loop inside the writer's caller.
    void ReportWriteFailed(const QString &where, const QString &file, const QString &error) const;
    // The same for a handler whose log line carries an error number in place of the cause.
    void ReportWriteFailed(const QString &where, int number, const QString &file, const QString &error) const;
    // A message from where a box must not open (a reply's handler, which runs inside the port's reader: its box
    // would hold the link still until closed): shown with ProgramTitle once the event loop has its turn, in order
    // with the waiting write failures.
    void TellUser(const QString &text) const;
    // SysfsFtdiDriver could not save a port's names: logged once per run, and the user told as for the other settings.
    void ReportPortNamesNotSaved(const QString &title);

    const QString LogFileName;
    const QString ProgramTitle; // of its messages

private:
    void LogKeptCopy();

    QString m_loggedMovedAside;   // the damaged registry file last reported in the log
    QString m_loggedNotAFile;     // what stands at the registry file's path, as last reported in the log
    int m_loggedDroppedReads = 0; // the store's reads whose left-out lines are logged
    QString m_loggedKeptCopy;
    bool m_settingsNotSavedShown = false;
    bool m_settingsSetAsideShown = false;
    bool m_portNamesNotSavedLogged = false;
    mutable QSet<QString> m_writeFailuresLogged;
    mutable QSet<QString> m_writeFailuresShown;
    mutable QStringList m_waitingMessages; // waiting for the event loop
    mutable bool m_messagesQueued = false;
    // Gone with the context, it takes the waiting call along.
    const std::unique_ptr<QObject> m_messageGuard = std::make_unique<QObject>();
    void reportWriteFailed(const QString &logLine, const QString &file, const QString &error) const;
    void showWaitingMessages() const;
};
