/*
 * Computes one 16-bit checksum two ways, bit by bit for a single byte and by table for a buffer,
 * so both must keep the same constant and shift direction.
 */
#include "core/Crc16.h"

#include <array>

quint32 UpdateCRC16(quint32 crc, quint8 byte) {
    for (int i = 0; i < 8; ++i) {
        if ((crc ^ byte) & 1)
            crc = (crc >> 1) ^ 0xA001;
        else
            crc >>= 1;
        byte >>= 1;
    }
    return crc & 0xFFFF;
}

namespace {
constexpr std::array<quint16, 256> makeTable() {
    std::array<quint16, 256> t{};
    for (unsigned n = 0; n < 256; ++n) {
        unsigned c = n;
        // For n = 1 the first step gives 0xA001 and the eighth 0xC0C1.
        for (int i = 0; i < 8; ++i)
            c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
        t[n] = quint16(c);
    }
    return t;
}
constexpr auto kTable = makeTable();
} // namespace

quint16 Crc16(const QByteArray &data, quint16 start) {
    quint16 crc = start;
    for (char ch : data)
        crc = quint16((crc >> 8) ^ kTable[(crc ^ quint8(ch)) & 0xFF]);
    return crc;
}
