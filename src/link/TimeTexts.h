#pragma once

#include <QDateTime>
#include <QString>

struct StorageFileRecord;

// Start times below this (2017-01-01) without the absolute flag count from the measurement's start.
inline constexpr qint32 FirstCalendarSecond = 536544000;

// 2000-01-01 00:00:00 plus the seconds (rounded to whole seconds), as a clock time without a zone.
QDateTime DeviceSecondsToDateTime(double seconds);

// "DD.MM.YYYY hh:mm:ss" of 2000-01-01 00:00:00 plus the seconds.
QString FormatDeviceDateTime(double seconds);

// "h:mm:ss" with any number of hours, from whole seconds.
QString FormatDeviceDuration(qint32 seconds);

// The start-time text of a stored measurement: the corrected start (with "*" when it differs from the
// device's), the calendar start, or a duration for a relative start.
QString FormatStorageFileTime(const StorageFileRecord &record);
