/*
 * Creates the registry access on first use and appends lines to the log.
 */
#include "link/AppContext.h"

#include "link/Log.h"

cRegistry &AppContext::Registry()
{
    if (!registryStore)
        registryStore = std::make_unique<RegistryStore>();
    if (!registry)
        registry = std::make_unique<cRegistry>(*registryStore);
    return *registry;
}

// References handed out by Registry() dangle afterwards; the store stays for the next call.
void AppContext::ReleaseRegistry() { registry.reset(); }

void AppContext::WriteLog(const QString &text) const
{
    AppendLine(LogFolder + QStringLiteral("/M214_Kerno.log"), text);
}
