/*
 * Keeps the main window's settings in the registry under HKEY_CURRENT_USER. Numeric reads go
 * through readNumber, which gives an empty optional for an unusable value, so that each caller
 * picks its own fallback. Geometry travels from ReadStoredGeometry through LimitWindowGeometry,
 * and WriteWindowGeometry puts it back under the same four names. The functions share the caller's
 * cRegistry and set its key properties before each access, so a caller must not expect its own key
 * selection to survive a call.
 */
#include "mainwindow/frmFieldbenchSettings.h"

#include "core/Helpers.h"
#include "core/cRegistry.h"
#include "link/AppContext.h"

#include <limits>

namespace {

// Accepts only a variant that already holds an int: a number stored as text is not converted but
// counts as missing. The result is 64 bits wide, so callers can test ranges before they narrow it.
std::optional<qint64> readNumber(cRegistry &registry, const QString &section, const char *name) {
    registry.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    registry.SectionKey = section;
    registry.ValueKey = QString::fromLatin1(name);
    const QVariant v = registry.Value();
    if (!v.isValid() || v.typeId() != QMetaType::Int)
        return std::nullopt; // missing, or stored as another type
    return qint64(v.toInt());
}

qint32 readLong(cRegistry &registry, const QString &section, const char *name, qint32 fallback) {
    const auto v = readNumber(registry, section, name);
    return v ? qint32(*v) : fallback;
}

// The range test comes before the cast, because narrowing would wrap: a stored 40000 would become
// -25536, whereas here it gives the fallback.
qint16 readInteger(cRegistry &registry, const QString &section, const char *name, qint16 fallback) {
    const auto v = readNumber(registry, section, name);
    if (!v || *v < std::numeric_limits<qint16>::min() || *v > std::numeric_limits<qint16>::max())
        return fallback;
    return qint16(*v);
}

// Lengths are in twips. A missing width on a screen of 28800 becomes 10000, a stored 200 becomes
// 1000, and a stored 50000 becomes 28800.
int limitExtent(std::optional<qint64> stored, int fallback, int screen) {
    qint64 v = stored.value_or(fallback);
    if (v < 1000)
        v = 1000;
    // The screen limit is applied last and so wins over the minimum of 1000 on a smaller screen.
    if (v > screen)
        v = screen;
    return int(v);
}

// Needs the extent already limited, since a missing position is centred with it: screen 28800 and
// extent 10000 give 9400. A stored position below 0 or past the screen falls back to 0, not to the
// centre.
int limitPosition(std::optional<qint64> stored, int extent, int screen) {
    const qint64 v = stored ? *stored : qint64(RoundHalfEven((double(screen) - extent) / 2.0));
    if (v < 0 || v > screen)
        return 0;
    return int(v);
}

} // namespace

QString FieldbenchKey(const char *subkey) {
    QString key = QString::fromLatin1(AppContext::BaseKey) + QStringLiteral("\\Fieldbench");
    if (subkey)
        key += QLatin1Char('\\') + QString::fromLatin1(subkey);
    return key;
}

WindowGeometry LimitWindowGeometry(std::optional<qint64> width, std::optional<qint64> height,
                                   std::optional<qint64> left, std::optional<qint64> top, int screenWidth,
                                   int screenHeight) {
    WindowGeometry g;
    g.Width = limitExtent(width, 10000, screenWidth);
    g.Height = limitExtent(height, 8500, screenHeight);
    // Width and height must be settled by now, because the centring subtracts them from the screen
    // size.
    g.Left = limitPosition(left, g.Width, screenWidth);
    g.Top = limitPosition(top, g.Height, screenHeight);
    return g;
}

void ReadDisplaySettings(cRegistry &registry, HistoryGraphScale &graph, SpectrumSettings &spectrum) {
    const QString key = FieldbenchKey("DisplaySettings");
    // The optionals are handed on unresolved, so the graph scale itself chooses what to do about
    // missing or unsuitable values.
    graph.ApplyStored(readNumber(registry, key, "SLMGraphTime"), readNumber(registry, key, "SLMGraphMinimum"),
                      readNumber(registry, key, "SLMGraphMaximum"));

    // These fallbacks repeat the initialisers in SpectrumSettings; a changed default has to be
    // changed in both places.
    spectrum.MonitorInterval = readInteger(registry, key, "OCTInterval", 6);
    spectrum.DataSource = readInteger(registry, key, "OCTSource", 1);
    spectrum.YAxisMin = readLong(registry, key, "OCTGraphMinimum", 0);
    spectrum.YAxisMax = readLong(registry, key, "OCTGraphMaximum", 150);
    spectrum.ThirdOctaveBandMin = readLong(registry, key, "ThirdOCTBandMinimum", -20);
    spectrum.ThirdOctaveBandMax = readLong(registry, key, "ThirdOCTBandMaximum", 13);
    spectrum.OctaveBandMin = readLong(registry, key, "OCTBandMinimum", -6);
    spectrum.OctaveBandMax = readLong(registry, key, "OCTBandMaximum", 4);
}

MenuShortcuts ReadMenuSettings(cRegistry &registry) {
    const QString key = FieldbenchKey("MenuSettings");
    MenuShortcuts m;
    // The fallback is the member's own initial value, so the defaults live only in MenuShortcuts:
    // without a stored value ShortcutStart stays 116.
    m.ShortcutStart = readInteger(registry, key, "ShortcutStart", m.ShortcutStart);
    m.ShortcutModifierStart = readLong(registry, key, "ShortcutModifierStart", m.ShortcutModifierStart);
    m.ShortcutStop = readInteger(registry, key, "ShortcutStop", m.ShortcutStop);
    m.ShortcutModifierStop = readLong(registry, key, "ShortcutModifierStop", m.ShortcutModifierStop);
    m.ShortcutPause = readInteger(registry, key, "ShortcutPause", m.ShortcutPause);
    m.ShortcutModifierPause = readLong(registry, key, "ShortcutModifierPause", m.ShortcutModifierPause);
    return m;
}

StoredGeometry ReadStoredGeometry(cRegistry &registry) {
    const QString key = FieldbenchKey();
    return {readNumber(registry, key, "WindowWidth"), readNumber(registry, key, "WindowHeight"),
            readNumber(registry, key, "WindowPositionX"), readNumber(registry, key, "WindowPositionY")};
}

QString ReadDefaultUserName(cRegistry &registry) {
    registry.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    registry.SectionKey = FieldbenchKey();
    registry.ValueKey = QStringLiteral("DefaultUserName");
    const QVariant v = registry.Value();
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

bool WriteWindowGeometry(cRegistry &registry, const WindowGeometry &geometry) {
    const std::pair<const char *, int> values[] = {{"WindowWidth", geometry.Width},
                                                   {"WindowHeight", geometry.Height},
                                                   {"WindowPositionX", geometry.Left},
                                                   {"WindowPositionY", geometry.Top}};
    RegistryStore::Batch batch(registry.store()); // saved once
    bool stored = true;
    for (const auto &[name, value] : values) {
        // The try block sits inside the loop, so one failing value does not keep the others from
        // being written.
        try {
            registry.ClassKey = RegistryStore::HKEY_CURRENT_USER;
            registry.SectionKey = FieldbenchKey();
            registry.ValueKey = QString::fromLatin1(name);
            registry.ValueType = RegistryStore::REG_DWORD;
            registry.SetValue(QVariant::fromValue<qint32>(value));
        } catch (const RegistryError &) {
            stored = false; // the next start takes the default for this one
        }
    }
    // finish() stands first on purpose: with the operands swapped, a single failed value would
    // short-circuit past it.
    return batch.finish() && stored;
}
