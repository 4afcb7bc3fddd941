#pragma once

#include <QByteArray>
#include <cstdint>

// CRC-16/ARC step (reflected polynomial 0xA001, start 0, no final inversion) over the device's data.
quint32 UpdateCRC16(quint32 crc, quint8 byte);
// The same over a whole buffer, table-driven.
quint16 Crc16(const QByteArray &data, quint16 start = 0);
