#include "mainwindow/frmFieldbenchSettings.h"

#include "link/AppContext.h"
#include "core/Helpers.h"
#include "core/cRegistry.h"

#include <limits>

namespace {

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

qint16 readInteger(cRegistry &registry, const QString &section, const char *name, qint16 fallback) {
    const auto v = readNumber(registry, section, name);
    if (!v || *v < std::numeric_limits<qint16>::min() || *v > std::numeric_limits<qint16>::max())
        return fallback;
    return qint16(*v);
}

int limitExtent(std::optional<qint64> stored, int fallback, int screen) {
    qint64 v = stored.value_or(fallback);
    if (v < 1000)
        v = 1000;
    if (v > screen)
        v = screen;
    return int(v);
}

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
    g.Left = limitPosition(left, g.Width, screenWidth);
    g.Top = limitPosition(top, g.Height, screenHeight);
    return g;
}

void HistoryGraphScale::SetTimeScaleEntry(int index, qint32 spanMinutes, qint32 timeStep, qint32 lookAhead,
                                          int decimation, int joinMode) {
    if (index < 0 || index >= int(TimeScaleTable.size()))
        return;
    TimeScaleEntry &e = TimeScaleTable[size_t(index)];
    e.SpanMinutes = spanMinutes;
    e.TimeStep = timeStep;
    e.LookAhead = qint16(lookAhead);
    e.Decimation = qint16(decimation);
    e.JoinMode = qint16(joinMode);
}

void HistoryGraphScale::FillTimeScaleTable() {
    SetTimeScaleEntry(0, 1, 30, 25, 1, 0);
    SetTimeScaleEntry(1, 2, 50, 50, 1, 0);
    SetTimeScaleEntry(2, 5, 100, 100, 1, 0);
    SetTimeScaleEntry(3, 10, 150, 150, 1, 0);
    SetTimeScaleEntry(4, 20, 300, 300, 1, 1);
    SetTimeScaleEntry(5, 30, 300, 300, 1, 1);
    SetTimeScaleEntry(6, 60, 600, 600, 4, 1);
    SetTimeScaleEntry(7, 120, 3000, 3000, 4, 1);
    SetTimeScaleEntry(8, 360, 6000, 6000, 4, 1);
    SetTimeScaleEntry(9, 720, 18000, 18000, 4, 1);
    SetTimeScaleEntry(10, 1440, 18000, 18000, 4, 1);
}

int HistoryGraphScale::FindTimeScaleIndex(qint32 span, qint32 mode) const {
    const qint32 minutes = span / 600;
    if (mode == 1) {
        for (int i = 10; i >= 1; --i)
            if (TimeScaleTable[size_t(i)].SpanMinutes < minutes)
                return i;
        return 0;
    }
    for (int i = 0; i <= 9; ++i)
        if (TimeScaleTable[size_t(i)].SpanMinutes > minutes)
            return i;
    return 10;
}

void ReadDisplaySettings(cRegistry &registry, HistoryGraphScale &graph, SpectrumSettings &spectrum) {
    const QString key = FieldbenchKey("DisplaySettings");
    graph.GraphLevelMinimum = readLong(registry, key, "SLMGraphMinimum", 20) * 10;
    graph.GraphLevelMaximum = readLong(registry, key, "SLMGraphMaximum", 150) * 10;
    const auto time = readNumber(registry, key, "SLMGraphTime");
    if (time && *time >= 0 && *time <= std::numeric_limits<qint32>::max() / 600) {
        graph.GraphSpan = qint32(*time) * 600;
        graph.TimeScaleIndex = qint16(graph.FindTimeScaleIndex(graph.GraphSpan, 1));
    } else {
        graph.TimeScaleIndex = 3;
        graph.GraphSpan = graph.TimeScaleTable[3].SpanMinutes * 600;
    }
    const TimeScaleEntry &entry = graph.TimeScaleTable[size_t(graph.TimeScaleIndex)];
    graph.GraphTimeStep = entry.TimeStep;
    graph.GraphLookAhead = entry.LookAhead;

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

void WriteWindowGeometry(cRegistry &registry, const WindowGeometry &geometry) {
    const std::pair<const char *, int> values[] = {{"WindowWidth", geometry.Width},
                                                   {"WindowHeight", geometry.Height},
                                                   {"WindowPositionX", geometry.Left},
                                                   {"WindowPositionY", geometry.Top}};
    for (const auto &[name, value] : values) {
        try {
            registry.ClassKey = RegistryStore::HKEY_CURRENT_USER;
            registry.SectionKey = FieldbenchKey();
            registry.ValueKey = QString::fromLatin1(name);
            registry.ValueType = RegistryStore::REG_DWORD;
            registry.SetValue(QVariant::fromValue<qint32>(value));
        } catch (const RegistryError &) {
            // the next start takes the default for this one
        }
    }
}
