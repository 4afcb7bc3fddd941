#pragma once

#include "displays/HistoryGraphScale.h"

#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

class cRegistry;

// The window's stored settings, read at load; logic only, so the limits are tested without a window.

// Lengths the window keeps in twips; the screen here has 96 dots per inch, 15 twips a pixel.
constexpr int TwipsPerPixel = 15;
constexpr int TwipsToPixels(double twips) {
    return int(twips / TwipsPerPixel + (twips >= 0 ? 0.5 : -0.5));
}
constexpr int PixelsToTwips(int pixels) {
    return pixels * TwipsPerPixel;
}

struct WindowGeometry {
    int Width = 10000; // twips
    int Height = 8500;
    int Left = 0;
    int Top = 0;
    bool operator==(const WindowGeometry &) const = default;
};

// The stored values (missing ones empty) with the limits applied in the order width, height, left, top.
WindowGeometry LimitWindowGeometry(std::optional<qint64> width, std::optional<qint64> height,
                                   std::optional<qint64> left, std::optional<qint64> top, int screenWidth,
                                   int screenHeight);

// The spectrum displays' settings that the window keeps.
struct SpectrumSettings {
    qint16 MonitorInterval = 6;
    qint16 DataSource = 1;
    qint32 YAxisMin = 0; // dB
    qint32 YAxisMax = 150;
    qint32 ThirdOctaveBandMin = -20;
    qint32 ThirdOctaveBandMax = 13;
    qint32 OctaveBandMin = -6;
    qint32 OctaveBandMax = 4;
};

// The measurement commands' keyboard shortcuts: a classic virtual-key code and a shift state (1 Shift,
// 2 Ctrl, 4 Alt).
struct MenuShortcuts {
    qint16 ShortcutStart = 116; // F5
    qint32 ShortcutModifierStart = 0;
    qint16 ShortcutStop = 117; // F6
    qint32 ShortcutModifierStop = 0;
    qint16 ShortcutPause = 117;
    qint32 ShortcutModifierPause = 1;
};

// Reads "\Fieldbench\DisplaySettings"; a missing value, or one of another type, takes its default, and
// so does a value outside the 16-bit range where the window keeps 16 bits, and a graph span or level range
// the program never writes.
void ReadDisplaySettings(cRegistry &registry, HistoryGraphScale &graph, SpectrumSettings &spectrum);
MenuShortcuts ReadMenuSettings(cRegistry &registry);
// The stored geometry values, each empty when missing or not a number.
struct StoredGeometry {
    std::optional<qint64> Width, Height, Left, Top;
};
StoredGeometry ReadStoredGeometry(cRegistry &registry);
QString ReadDefaultUserName(cRegistry &registry);
// Writes the four geometry values as DWORDs; a failing write is skipped. False when any was not stored.
bool WriteWindowGeometry(cRegistry &registry, const WindowGeometry &geometry);

// The window's key below the program's base key.
QString FieldbenchKey(const char *subkey = nullptr);
