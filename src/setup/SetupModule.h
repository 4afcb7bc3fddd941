#pragma once

#include "records/DeviceSetupRecord.h"

#include <QHash>
#include <QString>
#include <stdexcept>
#include <utility>

struct AppContext;
class SetupView;

// The configuration folder could not be listed; Number is the error number the caller logs.
class SetupFolderError : public std::runtime_error {
public:
    SetupFolderError(int number, QString why)
        : std::runtime_error("folder not found"), Number(number), Why(std::move(why)) {}
    int Number;
    QString Why; // the folder and the cause, for the user
};

// The setups the main window knows and the folders they live in: the setup list, the hand-over record
// of the setup files, the start-up rebuild of the list and the rule that keeps the device's own setup
// untouched while the user edits.
class SetupModule {
public:
    SetupModule(AppContext &ctx, SetupView &view);

    DeviceSetupList SetupList;
    DeviceSetupRecord SetupTransfer;
    QString DefaultExportPath;
    QString DefaultConfigurationPath;
    // DefaultConfigurationPath as the file functions reach it (a folder named in another code page by its bytes).
    QString ConfigurationFolder() const;
    bool FastConnectionSpeed = false;
    bool FillingSetupTable = false;
    int ShownSetup = 1; // the entry shown in the setup table

    // Rebuilds the setup list from the configuration folder. -1 (True), or 1 when a default folder
    // setting is missing from the registry, so that the caller opens the program settings.
    int InitForm();

    void InitSetupDefaults(int n);

    // Writes the three standard setups and the marker file "DirInit.log"; failures are ignored.
    void CreateStandardSetups();

    // Appends every readable setup file of the configuration folder; returns how many. Throws
    // SetupFolderError when the folder cannot be listed.
    int LoadDeviceConfigurations();

    // Called by every edit of the setup table before the new value is written: the first edit of the
    // device's own setup moves into a changed copy.
    void SetupChanged();

private:
    void logInfo(const QString &text) const;
    void logError(int number) const;
    // Tells the user that a folder the start needs cannot be used, once per run and folder.
    void tellFolder(const char *valueName, const QString &folder, const QString &why);
    // stored: whether the folder is the settings' own (else the default).
    QString readFolderSetting(const char *valueName, const char *defaultSubfolder, int &result, bool *stored = nullptr);

    AppContext &m_ctx;
    SetupView &m_view;
    QHash<QString, QString> m_foldersTold; // value name: the folder last told
};
