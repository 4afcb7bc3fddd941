#include "setup/SetupModule.h"

#include "core/Log.h"
#include "link/AppContext.h"
#include "platform/Ansi.h"
#include "platform/FileSystem.h"
#include "setup/SetupHelpers.h"
#include "setup/SetupView.h"
#include "setup/cXMLConfiguration.h"

#include <QDir>
#include <QFile>
#include <initializer_list>
#include <utility>

using namespace setupfiles;

SetupModule::SetupModule(AppContext &ctx, SetupView &view) : m_ctx(ctx), m_view(view) {}

void SetupModule::logInfo(const QString &text) const {
    if (m_ctx.DebugLevel > 0)
        m_ctx.WriteLog(LogTime() + QStringLiteral(": frmFieldbench.InitForm.Info: ") + text);
}

void SetupModule::logError(int number) const {
    m_ctx.WriteLog(LogTime() + QStringLiteral(": frmFieldbench.InitForm.Error: ") + QString::number(number));
}

QString SetupModule::readFolderSetting(const char *valueName, const char *defaultSubfolder, int &result, bool *stored) {
    cRegistry &reg = m_ctx.Registry();
    reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    reg.SectionKey = QString::fromLatin1(AppContext::BaseKey) + QStringLiteral("\\Fieldbench");
    reg.ValueKey = QString::fromLatin1(valueName);
    const QVariant value = reg.Value();
    QString path;
    if (value.isValid()) {
        path = value.toString();
        if (path.endsWith(QLatin1Char('/')))
            path.chop(1);
    }
    // A relative folder (an older run's) would be made wherever the program was started: taken as a missing one,
    // and the program settings open to tell it.
    const QString fault = value.isValid() ? StoredFolderFault(path) : QString();
    if (!fault.isEmpty())
        m_ctx.WriteLog(LogTime() + QStringLiteral(": frmFieldbench.InitForm: %1 \"%2\" is not taken (%3)")
                                       .arg(QString::fromLatin1(valueName), path, fault));
    if (stored)
        *stored = value.isValid() && fault.isEmpty();
    if (value.isValid() && fault.isEmpty()) {
        // All levels or none: a folder that cannot be had leaves nothing made on its way.
        QString why;
        if (!FolderMaking().Make(QDir::cleanPath(path), &why))
            tellFolder(valueName, path, why);
    } else {
        // Not created here: the program settings open and write the value first.
        path = m_ctx.DocumentsFolder + QString::fromLatin1(defaultSubfolder);
        result = 1;
    }
    logInfo(QString::fromLatin1(valueName) + QStringLiteral(" = ") + path);
    return path;
}

void SetupModule::tellFolder(const char *valueName, const QString &folder, const QString &why) {
    // Once per run and folder: the configuration folder fails its making, its standard setups and its listing alike.
    if (std::exchange(m_foldersTold[QString::fromLatin1(valueName)], folder) == folder)
        return;
    const QString label = qstrcmp(valueName, "DefaultExportDirectory") == 0 ? QStringLiteral("Default Export Directory")
                                                                            : QStringLiteral("Configuration Directory");
    m_ctx.TellUser(QStringLiteral("%1 \"%2\" cannot be used: %3! Choose another one in the program settings.")
                       .arg(label, m_ctx.UserPath(folder), m_ctx.UserPath(why)));
}

QString SetupModule::ConfigurationFolder() const {
    return ReachablePath(DefaultConfigurationPath, m_ctx.TempFolder);
}

int SetupModule::InitForm() {
    int result = -1;
    DefaultExportPath = readFolderSetting("DefaultExportDirectory", "/ORMEL-Kerno/DataExport", result);
    bool configurationStored = false;
    DefaultConfigurationPath =
        readFolderSetting("DefaultConfigurationDirectory", "/ORMEL-Kerno/Configuration", result, &configurationStored);
    {
        cRegistry &reg = m_ctx.Registry();
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = QString::fromLatin1(AppContext::BaseKey) + QStringLiteral("\\Fieldbench");
        reg.ValueKey = QStringLiteral("FastConnectionSpeed");
        const QVariant value = reg.Value();
        FastConnectionSpeed = value.isValid() && value.toLongLong() == 1;
    }

    if (!m_ctx.fileSystem.FileExists(ConfigurationFolder() + QStringLiteral("/DirInit.log"))) {
        logInfo(QStringLiteral("Init standard setups"));
        // A first start has no folder yet: made here, so that the standard setups are in place and listed in this
        // run. A folder that cannot be made or written is told once, with its cause, and nothing is written into it.
        // Without a documents folder there is no default to make.
        QString why;
        if (!configurationStored && !StoredFolderFault(m_ctx.DocumentsFolder).isEmpty())
            logInfo(QStringLiteral("No documents folder for the standard setups"));
        else if (FolderMaking().Make(QDir::cleanPath(DefaultConfigurationPath), &why))
            CreateStandardSetups();
        else {
            m_ctx.WriteLog(LogTime() + QStringLiteral(": frmFieldbench.InitForm.Error: 75: ") + why);
            tellFolder("DefaultConfigurationDirectory", DefaultConfigurationPath, why);
        }
    }

    logInfo(QStringLiteral("Reset actual configuration"));
    SetupList.Reset();
    InitSetupDefaults(1);
    SetupList[1].SetupName = QStringLiteral("Current Configuration");
    SetupList[1].SourcePath = QStringLiteral("M214");

    logInfo(QStringLiteral("Load stored setups"));
    m_view.ClearStoredSetups();
    try {
        LoadDeviceConfigurations();
    } catch (const SetupFolderError &e) {
        logError(e.Number);
        // Without a documents folder there is no default to tell of: the program settings ask for a folder.
        if (configurationStored || StoredFolderFault(m_ctx.DocumentsFolder).isEmpty())
            tellFolder("DefaultConfigurationDirectory", DefaultConfigurationPath, e.Why);
    }
    for (int i = 1; i <= SetupList.N(); ++i)
        m_view.AddStoredSetup(SetupList[i].SetupName);
    logInfo(QString::number(SetupList.N()) + QStringLiteral("setups loaded"));

    ShownSetup = 1;
    FillingSetupTable = true;
    m_view.SetStoredSetupsListIndex(0);
    FillingSetupTable = false;
    m_view.ShowDisplaySetup();
    return result;
}

void SetupModule::InitSetupDefaults(int n) {
    if (n >= 0 && n <= SetupList.N())
        ::InitSetupDefaults(SetupList[n]);
}

void SetupModule::CreateStandardSetups() {
    // Each run starts from an empty record, as at a first start: whatever the last setup file left in
    // the hand-over record must not reach the standard files.
    SetupTransfer = DeviceSetupRecord{};
    cXMLConfiguration cConfiguration(m_ctx, SetupTransfer);

    struct StorageRow {
        std::initializer_list<int> values;
        qint16 code[3];
    };
    static const StorageRow storageCodes[] = {
        {{1, 3, 18}, {0, 2, 0}},
        {{2, 4, 19, 24}, {15, 5, 6}},
        {{5, 6, 7, 16, 17, 20, 21, 22}, {15, 5, 10}},
        {{8}, {15, 15, 15}},
        {{9}, {15, 7, 10}},
        {{10, 11, 12}, {15, 6, 10}},
        {{13, 14, 15}, {15, 10, 10}},
        {{23}, {0, 7, 7}},
        {{30}, {15, 6, 6}},
    };
    static const char *const names[3] = {"Maximum Duration", "Maximum Information", "Long Duration"};

    QString text;
    for (int s = 0; s < 3; ++s) {
        DeviceSetupRecord &t = SetupTransfer;
        t.SetupName = QString::fromLatin1(names[s]);
        t.SourcePath = ConfigurationFolder() + QLatin1Char('/') + t.SetupName + QStringLiteral(".xml");
        t.DisplayMask = 0x7FFFFFFF;
        t.LiveValueMask = 0x7FFFFFFF;
        for (const StorageRow &row : storageCodes)
            for (int v : row.values)
                t.StorageCode[size_t(v)] = row.code[s];
        if (s == 0) {
            for (int v = 1; v <= 28; ++v)
                t.DisplayCode[size_t(v)] = 15;
            t.DisplayCode[1] = t.DisplayCode[3] = t.DisplayCode[18] = 5;
            t.DisplayCode[23] = 7;
        }
        t.LAEWeighting = 0;
        t.PeakThreshold = {0, 130, 135, 140};
        t.LAFnPercent = {0, 50, 90, 95};
        t.OctaveDisplayWeight = 1;
        t.OctaveStorageWeight = 1;
        t.ThirdOctave = -1;
        cConfiguration.SaveConfiguration();
        text += m_ctx.UserPath(t.SourcePath) + QStringLiteral("\r\n");
    }

    // Errors are ignored here, but a pipe of that name must not hold the start in its open.
    QFile marker(ConfigurationFolder() + QStringLiteral("/DirInit.log"));
    if (OpenRegularFile(marker, QIODevice::WriteOnly | QIODevice::Truncate))
        marker.write(toAnsi(text + QStringLiteral("\r\n")));
}

void SetupModule::SetupChanged() {
    const int n = ShownSetup;
    if (n >= 1 && n <= SetupList.N() && SetupList[n].Changed == 0) {
        const QString caption = SetupList[n].SetupName + QStringLiteral("  (changed)");
        int target = n;
        if (n == 1) {
            // The device's own setup is never edited in place: reuse its changed copy or make one.
            target = 0;
            for (int i = 1; i <= SetupList.N(); ++i)
                if (SetupList[i].SetupName == SetupList[1].SetupName && SetupList[i].Changed == -1)
                    target = i;
            // The copy starts as the device's setup: every code it holds, those the table does not show too.
            if (target == 0) {
                target = SetupList.Append(SetupList[1]);
                m_view.AddStoredSetup(caption);
            } else {
                SetupList[target] = SetupList[1];
            }
            SetupList[target].LiveValueMask = 0x7FFFFFFF;
            ShownSetup = target;
            m_view.ShowSetup(target);
        }
        SetupList[target].Changed = -1;
        m_view.ShowSetupName(target);
    }
    m_view.EnableSetupCommands();
}
