/*
 * Pins the CRC-16 of "abc" and of no bytes, and checks that Crc16 over a whole buffer equals
 * UpdateCRC16 fed byte by byte from 0.
 */
#include "core/Crc16.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

TEST(Crc16, KnownValueAndTableMatchesBitwise)
{
    quint32 crc = 0;
    for (char c : QByteArray("abc"))
        crc = UpdateCRC16(crc, quint8(c));
    EXPECT_EQ(crc, 0x9738u);
    EXPECT_EQ(Crc16("abc"), 0x9738);
    EXPECT_EQ(Crc16(QByteArray()), 0);

    QRandomGenerator rng(42);
    for (int len : {1, 2, 13, 255, 4096}) {
        QByteArray data(len, '\0');
        for (auto &b : data)
            b = char(rng.bounded(256));
        quint32 bitwise = 0;
        // The cast to quint8 keeps bytes from 0x80 up from being sign-extended where char is
        // signed.
        for (char b : data)
            bitwise = UpdateCRC16(bitwise, quint8(b));
        EXPECT_EQ(Crc16(data), bitwise) << len;
    }
}
