#include "core/CoreContext.h"

#include "core/Log.h"

cRegistry &CoreContext::Registry()
{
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

void CoreContext::ReleaseRegistry() { registry.reset(); }

void CoreContext::WriteLog(const QString &text) const
{
    // Before the start routine has chosen the folder there is nowhere to write (never the root folder).
    if (LogFolder.isEmpty())
        return;
    AppendLine(LogFolder + u'/' + LogFileName, text);
}
