/*
 * Does time stamp arithmetic and feeds the running checksum of a data file. Stamps are turned into
 * one 64-bit count of 1/256 s, added or subtracted there, and split back into seconds and fraction
 * by a shared helper. The checksum functions break integers into bytes, low byte first, and pass
 * them one at a time to the CRC step.
 */
#include "export/ExportTime.h"

#include "core/Crc16.h"

#include <limits>

namespace {

void setTicks(DeviceTime &t, qint64 ticks) {
    // Floor division keeps the fraction in 0..255 for times before the origin too.
    qint64 seconds = ticks / 256;
    qint64 fraction = ticks % 256;
    // For -1 tick the division gives 0 seconds and remainder -1, which becomes -1 second and
    // fraction 255: -256 + 255 = -1.
    if (fraction < 0) {
        fraction += 256;
        --seconds;
    }
    t.Seconds = qint32(quint32(quint64(seconds))); // wraps like the 32-bit field it is
    t.Fraction = quint8(fraction);
}

} // namespace

qint64 TickCount(const DeviceTime &t) {
    // Widened before the multiplication, which would overflow 32 bits from 8388608 seconds on.
    return qint64(t.Seconds) * 256 + t.Fraction;
}

void ReadTimeStampFromBuffer(DeviceTime &t, const TimeStampBuffer &buffer) {
    // Three bytes give 0 to 16777215 seconds, so the result is not negative.
    t.Seconds = qint32(buffer[1]) | (qint32(buffer[2]) << 8) | (qint32(buffer[3]) << 16);
    t.Fraction = buffer[0];
}

void AddTimeStamp(DeviceTime &a, const DeviceTime &b) {
    setTicks(a, TickCount(a) + TickCount(b));
}

void SubtractTimeStamp(DeviceTime &a, const DeviceTime &b) {
    setTicks(a, TickCount(a) - TickCount(b));
}

void AddTicks(DeviceTime &a, qint32 ticks) {
    setTicks(a, TickCount(a) + ticks);
}

void SubtractTicks(DeviceTime &a, qint32 ticks) {
    setTicks(a, TickCount(a) - ticks);
}

qint32 TimeStampDifference(const DeviceTime &a, const DeviceTime &b) {
    const qint64 d = TickCount(a) - TickCount(b);
    if (d > std::numeric_limits<qint32>::max())
        return std::numeric_limits<qint32>::max();
    if (d < std::numeric_limits<qint32>::min())
        return std::numeric_limits<qint32>::min();
    return qint32(d);
}

// Unlike the other three, this takes the checksum by value, so the caller must store the result.
quint32 CrcAddByte(quint32 crc, quint8 byte) {
    return UpdateCRC16(crc, byte);
}

quint32 CrcAddInteger(quint32 &crc, qint16 value) {
    const quint16 v = quint16(value);
    crc = UpdateCRC16(crc, quint8(v & 0xFF));
    crc = UpdateCRC16(crc, quint8(v >> 8));
    return crc;
}

quint32 CrcAddLong(quint32 &crc, qint32 value) {
    const quint32 v = quint32(value);
    for (int shift = 0; shift < 32; shift += 8)
        crc = UpdateCRC16(crc, quint8((v >> shift) & 0xFF));
    return crc;
}

quint32 CrcAddBuffer(quint32 &crc, const TimeStampBuffer &buffer) {
    for (quint8 b : buffer)
        crc = UpdateCRC16(crc, b);
    return crc;
}
