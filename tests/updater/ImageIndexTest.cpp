/*
 * Checks how a 16-byte image index record becomes an ImageIndexEntry and how an entry becomes a
 * record again, within the address ranges of a 2144's memory map. A table of hand-built records
 * goes through ImageIndex::DecodeRecord, and the decoded fields are compared with those expected.
 * A second test sends entries through Record() and back, and then decodes a font's record into the
 * device index of a newly created state.
 */
#include "updater/ImageIndex.h"

#include <gtest/gtest.h>

namespace {

DeviceMemoryMap indexMap2144() {
    DeviceMemoryMap m;
    m.SetFromType(2144);
    return m;
}

// Lays out the bytes by hand, low byte first, without using Record(), so a mistake shared by
// writer and reader would still show: address in bytes 0 to 3, end in 4 to 7, then CRC, width and
// height, with the type in byte 14.
QByteArray indexRecordBytes(quint32 address, quint32 end, quint16 crc, quint16 width, quint16 height, quint8 type) {
    QByteArray r;
    for (quint32 v : {address, end})
        for (int i = 0; i < 4; ++i)
            r.append(char((v >> (8 * i)) & 0xFF));
    for (quint16 v : {crc, width, height})
        r.append(char(v & 0xFF)).append(char(v >> 8));
    r.append(char(type)).append(char(0xFF));
    return r;
}

} // namespace

TEST(ImageIndex, RecordDecodingTable) {
    const DeviceMemoryMap m = indexMap2144();
    const quint32 a = quint32(m.ImageDataStart) + 0x400;
    struct Case {
        const char *name;
        QByteArray bytes;
        bool inUse;
        qint32 width, height;
        quint8 type;
    };
    const Case cases[] = {
        {"erased record", QByteArray(16, char(0xFF)), false, 0xFFFF, 0xFFFF, 0},
        {"end beyond the image area", indexRecordBytes(a, quint32(m.ImageDataEnd) + 1, 1, 10, 10, 1), false, 0xFFFF,
         0xFFFF, 0},
        {"start outside any area", indexRecordBytes(quint32(m.ImageIndexStart), a, 1, 10, 10, 1), false, 0xFFFF, 0xFFFF,
         0},
        {"320 x 240 on a 320 x 240 display", indexRecordBytes(a, a + 99, 0x55AA, 320, 240, 3), true, 320, 240, 3},
        {"321 wide", indexRecordBytes(a, a + 99, 0x55AA, 321, 240, 3), false, 0xFFFF, 0xFFFF, 0},
        {"241 high", indexRecordBytes(a, a + 99, 0x55AA, 10, 241, 1), false, 0xFFFF, 0xFFFF, 0},
        {"width bytes 0x0140", indexRecordBytes(a, a + 99, 7, 0x0140, 0x00F0, 4), true, 320, 240, 4},
        {"a sound's full sample count", indexRecordBytes(a, a + 99, 7, 0x1234, 0x0002, 32), true, 0x1234, 2, 32},
        {"a font keeps its size as it was", indexRecordBytes(a, a + 99, 7, 0x1234, 0x5678, 64), true, 0xFFFF, 0xFFFF,
         64},
        {"bit 31 of the addresses cleared", indexRecordBytes(a | 0x80000000u, (a + 9) | 0x80000000u, 1, 2, 2, 1), true,
         2, 2, 1},
        {"an all-zero record", QByteArray(16, '\0'), false, 0xFFFF, 0xFFFF, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Needs a new entry for each case: decoding a font leaves the size fields alone, so the
        // 0xFFFF expected for type 64 is the entry's own default.
        ImageIndexEntry e;
        ImageIndex::DecodeRecord(c.bytes, m, e);
        EXPECT_EQ(e.InUse, c.inUse);
        EXPECT_EQ(e.Width, c.width);
        EXPECT_EQ(e.Height, c.height);
        EXPECT_EQ(e.EntryType, c.type);
        if (c.inUse) {
            EXPECT_EQ(e.Address, qint32(a));
            EXPECT_EQ(e.Location, 1);
            EXPECT_FALSE(e.WriteData);
        } else {
            EXPECT_EQ(e.Address, -1);
            EXPECT_EQ(e.EndAddress, -1);
            EXPECT_EQ(e.CRC, 0xFFFF);
            EXPECT_EQ(e.Location, 0);
        }
    }
}

TEST(ImageIndex, RecordsWrittenReadBackAndTheEmptyRecord) {
    const DeviceMemoryMap m = indexMap2144();
    ImageIndexEntry e;
    e.InUse = true;
    e.Address = m.ImageDataStart + 0x200;
    e.EndAddress = e.Address + 1000;
    e.CRC = 0xBEEF;
    e.Width = 100;
    e.Height = 50;
    e.EntryType = 2;
    const QByteArray r = e.Record();
    ASSERT_EQ(r.size(), 16);
    ImageIndexEntry back;
    ImageIndex::DecodeRecord(r, m, back);
    EXPECT_TRUE(back.InUse);
    EXPECT_EQ(back.Address, e.Address);
    EXPECT_EQ(back.EndAddress, e.EndAddress);
    EXPECT_EQ(back.CRC, 0xBEEF);
    EXPECT_EQ(back.Width, 100);
    EXPECT_EQ(back.Height, 50);
    EXPECT_EQ(back.EntryType, 2);
    // Only the type byte keeps an unused entry's record from looking like erased flash.
    QByteArray empty(16, char(0xFF));
    empty[14] = 0;
    EXPECT_EQ(ImageIndexEntry{}.Record(), empty);

    // A font's record read into a fresh device index gives the size 0 that the archive's fonts carry.
    ImageIndexState state;
    state.Create(m);
    ImageIndexEntry font;
    font.InUse = true;
    font.Address = m.ImageDataStart;
    font.EndAddress = font.Address + 9;
    font.Width = font.Height = 0;
    font.EntryType = 65;
    // As a font's size is not taken from the record, the 0 expected below is what Create left in
    // the device entry, not the 0xFFFF of a default one.
    ImageIndex::DecodeRecord(font.Record(), m, state.DeviceImageIndex[5]);
    EXPECT_TRUE(state.DeviceImageIndex[5].InUse);
    EXPECT_EQ(state.DeviceImageIndex[5].Width, 0);
    EXPECT_EQ(state.DeviceImageIndex[5].Height, 0);
}
