#pragma once

#include <QtGlobal>

// The device's truth values as the reply handlers store them.
inline constexpr qint16 T = -1;
inline constexpr qint16 F = 0;
