#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

class cRegistry;

// The displays' DWORD values under "\Fieldbench\DisplaySettings", one at a time.
QString DisplaySettingsKey();
// Empty when missing or stored as another type.
std::optional<qint32> ReadDisplayDword(cRegistry &registry, const char *name);
// A failing write is logged by nobody and skipped: the setting stays in effect for this run.
void WriteDisplayDword(cRegistry &registry, const QString &name, qint32 value);
