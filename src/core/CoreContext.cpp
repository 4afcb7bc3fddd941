#include "core/CoreContext.h"

#include "core/Log.h"
#include "platform/Prompts.h"

cRegistry &CoreContext::Registry() {
    if (!registryStore)
        registryStore = std::make_unique<RegistryStore>();
    if (!registry)
        registry = std::make_unique<cRegistry>(*registryStore);
    // A registry file that could not be read was moved aside by the store; say where it went.
    const QString aside = registryStore->movedAsidePath();
    if (!aside.isEmpty() && aside != m_loggedMovedAside) {
        m_loggedMovedAside = aside;
        WriteLog(LogTime() + QStringLiteral(": cRegistry.Error: registry file could not be read - moved to ") + aside);
    }
    return *registry;
}

void CoreContext::ReleaseRegistry() {
    registry.reset();
}

void CoreContext::ReportSettingsNotSaved(const QString &title) {
    if (m_settingsNotSavedShown || !prompts)
        return;
    m_settingsNotSavedShown = true;
    const QString file = registryStore ? registryStore->filePath() : RegistryStore::defaultFilePath();
    prompts->MsgBox(QStringLiteral("The settings cannot be saved to \"%1\"! The program goes on with the "
                                   "current settings, which are lost when it ends.")
                        .arg(file),
                    Prompts::vbOKOnly, title);
}

void CoreContext::WriteLog(const QString &text) const {
    // Before the start routine has chosen the folder there is nowhere to write (never the root folder).
    if (LogFolder.isEmpty())
        return;
    AppendLine(LogFolder + u'/' + LogFileName, text);
}
