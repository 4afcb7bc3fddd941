#include "core/Crc16.h"
#include "export/ExportTime.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

DeviceTime t(qint32 s, int f) {
    return {s, quint8(f)};
}

TEST(ExportTime, Arithmetic) {
    DeviceTime a = t(10, 200);
    AddTimeStamp(a, t(0, 100));
    EXPECT_EQ(a, t(11, 44));
    SubtractTimeStamp(a, t(0, 100));
    EXPECT_EQ(a, t(10, 200));

    struct Case {
        DeviceTime start;
        qint32 ticks;
        DeviceTime added;
        DeviceTime subtracted;
    } cases[] = {
        {t(0, 255), 1, t(1, 0), t(0, 254)},
        {t(5, 0), 512, t(7, 0), t(3, 0)},
        {t(1, 0), 1, t(1, 1), t(0, 255)},
        {t(0, 0), 1, t(0, 1), t(-1, 255)}, // before the origin the fraction stays 0..255
        {t(2, 10), -266, t(1, 0), t(3, 20)}, // negative counts: exact tick arithmetic
        {t(16777215, 255), 1, t(16777216, 0), t(16777215, 254)},
    };
    for (const Case &c : cases) {
        DeviceTime x = c.start;
        AddTicks(x, c.ticks);
        EXPECT_EQ(x, c.added) << c.start.Seconds << "/" << int(c.start.Fraction) << " + " << c.ticks;
        x = c.start;
        SubtractTicks(x, c.ticks);
        EXPECT_EQ(x, c.subtracted) << c.start.Seconds << "/" << int(c.start.Fraction) << " - " << c.ticks;
    }

    EXPECT_EQ(TimeStampDifference(t(1, 0), t(0, 255)), 1);
    EXPECT_EQ(TimeStampDifference(t(0, 255), t(1, 0)), -1);
    EXPECT_EQ(TimeStampDifference(t(3600, 0), t(0, 0)), 921600);
    // Far apart: held to the 32-bit range instead of wrapping round.
    EXPECT_EQ(TimeStampDifference(t(600000000, 0), t(0, 0)), std::numeric_limits<qint32>::max());
    EXPECT_EQ(TimeStampDifference(t(0, 0), t(600000000, 0)), std::numeric_limits<qint32>::min());
}

TEST(ExportTime, ReadsTheBuffer) {
    DeviceTime x;
    ReadTimeStampFromBuffer(x, {0x80, 0x01, 0x00, 0x00});
    EXPECT_EQ(x, t(1, 128));
    ReadTimeStampFromBuffer(x, {0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(x, t(16777215, 255));
    ReadTimeStampFromBuffer(x, {0x00, 0x01, 0x02, 0x03});
    EXPECT_EQ(x, t(0x030201, 0));
}

TEST(ExportTime, CrcFeedsMatchTheFileBytes) {
    // The bytes as a data file holds them: a 16-bit value, a 32-bit value with its top bit set, a time stamp.
    const QByteArray file("\x34\x12\x78\x56\x34\xF2\x80\x01\x00\x00\x07", 11);
    quint32 crc = 0;
    CrcAddInteger(crc, qint16(0x1234));
    CrcAddLong(crc, qint32(0xF2345678u));
    const TimeStampBuffer buffer{0x80, 0x01, 0x00, 0x00};
    CrcAddBuffer(crc, buffer);
    crc = CrcAddByte(crc, 0x07);
    EXPECT_EQ(crc, Crc16(file));

    quint32 fromStart = 0x1D0F; // any start value carries through
    EXPECT_EQ(CrcAddInteger(fromStart, qint16(-1)), Crc16(QByteArray("\xFF\xFF", 2), 0x1D0F));
    EXPECT_EQ(fromStart, Crc16(QByteArray("\xFF\xFF", 2), 0x1D0F));
}

} // namespace
