#pragma once

#include <QtGlobal>

// A point in time of the device: whole seconds since 2000-01-01 00:00:00 plus 1/256 s.
// Seconds above 536543999 are calendar times, lower values count from a measurement's start.
struct DeviceTime {
    qint32 Seconds = 0;
    quint8 Fraction = 0;

    friend bool operator==(const DeviceTime &, const DeviceTime &) = default;
};
