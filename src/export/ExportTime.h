#pragma once

#include "link/DeviceTime.h"

#include <QtGlobal>
#include <array>

// A time stamp as a data file stores it: byte 0 the fraction, bytes 1-3 the seconds, low byte first.
using TimeStampBuffer = std::array<quint8, 4>;

// Time stamps in ticks of 1/256 s, never through floating point. The first argument changes in place.
void ReadTimeStampFromBuffer(DeviceTime &t, const TimeStampBuffer &buffer);
void AddTimeStamp(DeviceTime &a, const DeviceTime &b);
void SubtractTimeStamp(DeviceTime &a, const DeviceTime &b);
// Exact tick arithmetic, for negative counts too.
void AddTicks(DeviceTime &a, qint32 ticks);
void SubtractTicks(DeviceTime &a, qint32 ticks);
// Ticks of a minus ticks of b, negative when a is earlier; held to the 32-bit range.
qint32 TimeStampDifference(const DeviceTime &a, const DeviceTime &b);
qint64 TickCount(const DeviceTime &t);

// The running CRC-16 over a data file, fed value by value in the order of the file's bytes.
quint32 CrcAddByte(quint32 crc, quint8 byte);
quint32 CrcAddInteger(quint32 &crc, qint16 value);
quint32 CrcAddLong(quint32 &crc, qint32 value);
quint32 CrcAddBuffer(quint32 &crc, const TimeStampBuffer &buffer);
