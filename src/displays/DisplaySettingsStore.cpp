/*
 * Reads and writes single settings of the current user through a registry object the caller lends.
 * Each call points that object's key, section and value name at the setting and leaves them so,
 * which matters to a caller that goes on using it.
 */
#include "displays/DisplaySettingsStore.h"

#include "core/cRegistry.h"
#include "link/AppContext.h"

QString DisplaySettingsKey() {
    return QString::fromLatin1(AppContext::BaseKey) + QStringLiteral("\\Fieldbench\\DisplaySettings");
}

std::optional<qint32> ReadDisplayDword(cRegistry &registry, const char *name) {
    registry.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    registry.SectionKey = DisplaySettingsKey();
    registry.ValueKey = QString::fromLatin1(name);
    const QVariant v = registry.Value();
    // No conversion is tried: a number stored as text counts as missing.
    if (!v.isValid() || v.typeId() != QMetaType::Int)
        return std::nullopt;
    return qint32(v.toInt());
}

void WriteDisplayDword(cRegistry &registry, const QString &name, qint32 value) {
    registry.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    registry.SectionKey = DisplaySettingsKey();
    registry.ValueKey = name;
    registry.ValueType = RegistryStore::REG_DWORD;
    try {
        registry.SetValue(QVariant::fromValue<qint32>(value));
    } catch (const RegistryError &) {
    }
}
