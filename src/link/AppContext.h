#pragma once

#include "link/GraphProperties.h"
#include "link/cRegistry.h"
#include "platform/FileFind.h"
#include "platform/FileSystem.h"
#include "platform/RegistryStore.h"

#include <QString>
#include <memory>

class MainForm;
class Prompts;

// Program-wide values of the start routine and the shared objects every part reaches through it.
struct AppContext {
    QString DocumentsFolder;
    QString AppDataFolder;
    QString TempFolder;
    QString LogFolder;
    int DebugLevel = 0;
    int ApplicationState = 0; // 0 running, 1 shutting down, 2 shut down
    bool SafeDoEventsActive = false; // SafeDoEvents' own re-entry guard
    bool StartInfoVisible = false;   // true while the start-up splash is loaded
    long WindowsVersion = 0;         // cOSVersion's code, set by the splash; above 11: taskbar progress
    QString WindowsVersionText;
    float InputValue = 0.0f;         // the number last confirmed in the numeric input dialog
    qint32 InputResult = 0;          // 0 while that dialog is open, 1 after OK, -1 after Cancel
    GraphPropertiesRecord GraphProperties; // hand-over to and from the graph properties dialog

    std::unique_ptr<RegistryStore> registryStore;
    std::unique_ptr<cRegistry> registry;
    FileSystem fileSystem;
    FileFind fileFind; // the one file search kept open at a time
    Prompts *prompts = nullptr;
    MainForm *mainForm = nullptr;

    static constexpr const char *ProgramName = "Fieldbench";
    static constexpr const char *BaseKey = "SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno";

    // The shared registry object, created on first use (and again after a shutdown released it).
    cRegistry &Registry();
    void ReleaseRegistry();

    // Appends one line to "M214_Kerno.log" in LogFolder; never fails towards the caller.
    void WriteLog(const QString &text) const;

private:
    QString m_loggedMovedAside; // the damaged registry file last reported in the log
};
