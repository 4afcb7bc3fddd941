/*
 * Turns S-record text into flash blocks and compares them, and probes the segment layouts and page
 * counts of several device types. Helpers make records with valid checksums and flatten a filled
 * segment table into a plain list. The record test builds a new table for each case, hands it with
 * the text to PrepareFirmwareData, and compares either the resulting blocks or the one error line
 * logged. No state passes from case to case, so their order is free.
 */
#include "updater/DeviceDetection.h"
#include "updater/FirmwareArchive.h"

#include <gtest/gtest.h>

namespace {

// An S-record line of the given type, address and data, CR LF ended, with a correct checksum.
QByteArray srec(char type, quint32 address, const QByteArray &data, const QByteArray &eol = "\r\n") {
    const int addrBytes = type == '3' || type == '7' ? 4 : type == '2' || type == '8' ? 3 : 2;
    QByteArray body;
    // The count covers address, data and checksum but not itself: an S2 record with 16 data bytes
    // has 3 + 16 + 1 = 20, so its line begins with S214, the text that one case below replaces.
    body.append(char(addrBytes + data.size() + 1));
    for (int i = addrBytes - 1; i >= 0; --i)
        body.append(char((address >> (8 * i)) & 0xFF));
    body += data;
    // The checksum is the ones' complement of the low byte of the sum over count, address and
    // data, so all three must be in body by now.
    quint8 sum = 0;
    for (char c : body)
        sum += quint8(c);
    body.append(char(~sum));
    return QByteArray("S") + type + body.toHex().toUpper() + eol;
}

DeviceMemoryMap mapOf(int type) {
    DeviceMemoryMap m;
    m.SetFromType(type);
    return m;
}

struct Placed {
    int segment;
    qint32 address;
    qint32 count;
};

// Lists the blocks by segment and then by block number, not in the order of the records. Blocks
// counts from 1, so index 0 is passed over.
std::vector<Placed> blocksOf(const std::vector<SegmentEntry> &t) {
    std::vector<Placed> out;
    for (size_t s = 0; s < t.size(); ++s)
        for (int b = 1; b <= t[s].BlockCount; ++b)
            out.push_back({int(s), t[s].Blocks[size_t(b)].Address, t[s].Blocks[size_t(b)].Count});
    return out;
}

bool operator==(const Placed &a, const Placed &b) {
    return a.segment == b.segment && a.address == b.address && a.count == b.count;
}

void PrintTo(const Placed &p, std::ostream *os) {
    *os << "{seg " << p.segment << " @" << std::hex << p.address << std::dec << " n" << p.count << "}";
}

// n one-byte S3 records at every other address from start: each makes a block of its own.
QByteArray sparse(quint32 start, int n) {
    QByteArray text;
    text.reserve(qsizetype(n) * 20);
    for (int i = 0; i < n; ++i)
        text += srec('3', start + 2 * quint32(i), QByteArray(1, char(i)));
    return text;
}

} // namespace

TEST(FlashSegments, LayoutsAndFindSegment) {
    // Segments of a 2141 are 512 bytes long, so 0x3100 (12544) / 512 gives 24. The negative
    // address falls to segment 0.
    const auto t1 = FlashSegments::BuildSegmentTable(mapOf(2141));
    EXPECT_EQ(t1[255].Start, 255 * 512);
    EXPECT_EQ(t1[256].Start, 0);
    EXPECT_EQ(FlashSegments::FindSegment(t1, 0x1FF), 0);
    EXPECT_EQ(FlashSegments::FindSegment(t1, 0x200), 1);
    EXPECT_EQ(FlashSegments::FindSegment(t1, 0x3100), 24);
    EXPECT_EQ(FlashSegments::FindSegment(t1, -5), 0);

    const auto t2 = FlashSegments::BuildSegmentTable(mapOf(2144));
    // Two banks of 1 MiB, each with four 16 KiB, one 64 KiB and seven 128 KiB segments, make
    // numbers 0 to 23. The rows probe both sides of the borders; 0x8200000 is the first address
    // past the end and yields 255.
    const struct {
        qint64 address;
        int segment;
        qint32 start, size;
    } rows[] = {
        {0x8000000, 0, 0x8000000, 0x4000},   {0x800FFFF, 3, 0x800C000, 0x4000},
        {0x8010000, 4, 0x8010000, 0x10000},  {0x8020000, 5, 0x8020000, 0x20000},
        {0x80FFFFF, 11, 0x80E0000, 0x20000}, {0x8100000, 12, 0x8100000, 0x4000},
        {0x8110000, 16, 0x8110000, 0x10000}, {0x8120000, 17, 0x8120000, 0x20000},
        {0x81FFFFF, 23, 0x81E0000, 0x20000}, {0x8200000, 255, 0, 0},
        {0x7FFFFFF, 0, 0x8000000, 0x4000},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.address);
        const int s = FlashSegments::FindSegment(t2, r.address);
        EXPECT_EQ(s, r.segment);
        if (s < 255) {
            EXPECT_EQ(t2[size_t(s)].Start, r.start);
            EXPECT_EQ(t2[size_t(s)].Size, r.size);
        }
    }
    EXPECT_EQ(t2[24].Start, 0x8200000);
    EXPECT_EQ(t2[24].Size, 0);
    EXPECT_EQ(t2[25].Start, 0);
    EXPECT_TRUE(FlashSegments::BuildSegmentTable(DeviceMemoryMap{})[0].Start == 0);
}

TEST(FlashSegments, SRecordEdgeCases) {
    const QByteArray d48(48, '\x5A');
    const QByteArray d16(16, '\x11');
    // The segment has room for 65,536 one-byte records at every other address, the last at offset
    // 0x1FFFE, so the block limit can be passed without leaving it.
    const quint32 seg5 = 0x8020000; // 128 KiB of a 2145
    struct Case {
        const char *name;
        int device;
        QByteArray text;
        bool ok;
        // Left empty in a case that succeeds, it means that only the count and the last address of
        // segment 5 are checked.
        std::vector<Placed> blocks;
        QString error = {}; // the log line's tail when it fails
    };
    // On a 2141, 0x3200 is the start of segment 25. In the first case 48 + 48 = 96 bytes share a
    // block; a third 48 would make 144, above 128, and opens a new one. A record at 0x31F8 has 8
    // bytes left before 0x3200 and gives its other 8 to the next segment. On a 2145, 16 bytes from
    // 0x803FFF8 end 8 bytes past the flash.
    const Case cases[] = {
        {"consecutive records fill 128, the next starts its own block", 2141,
         srec('2', 0x3200, d48) + srec('2', 0x3230, d48) + srec('2', 0x3260, d48), true,
         {{25, 0x3200, 96}, {25, 0x3260, 48}}},
        {"a gap starts a new block", 2141, srec('2', 0x3200, d16) + srec('2', 0x3220, d16), true,
         {{25, 0x3200, 16}, {25, 0x3220, 16}}},
        {"back to an earlier segment: a new block after its last", 2141,
         srec('2', 0x3200, d16) + srec('2', 0x3400, d16) + srec('2', 0x3210, d16), true,
         {{25, 0x3200, 16}, {25, 0x3210, 16}, {26, 0x3400, 16}}},
        {"a record across a segment start is split", 2141, srec('2', 0x31F8, d16), true,
         {{24, 0x31F8, 8}, {25, 0x3200, 8}}},
        {"other record types and lower-case s are skipped", 2141,
         srec('0', 0, "HDR") + srec('1', 0x3100, d16) + srec('5', 3, {}) + srec('7', 0, {}) + srec('8', 0, {}) +
             srec('9', 0, {}) + srec('2', 0x3100, d16).toLower() + srec('2', 0x3200, d16),
         true, {{25, 0x3200, 16}}},
        {"S3 on the sector map", 2144, srec('3', 0x801FFF8, d16), true, {{4, 0x801FFF8, 8}, {5, 0x8020000, 8}}},
        {"address 0x1FF in segment 0, 0x200 in 1", 2141, srec('2', 0x1FF, QByteArray(1, 'a')) + srec('2', 0x200, QByteArray(1, 'b')),
         true, {{0, 0x1FF, 1}, {1, 0x200, 1}}},
        {"a count that does not fit the line is skipped", 2141,
         srec('2', 0x3100, d16).replace("S214", "S215") + srec('2', 0x3200, d16), true, {{25, 0x3200, 16}}},
        {"a record without data bytes is skipped", 2145, srec('3', seg5, {}) + srec('3', 0x8010000, d16), true,
         {{4, 0x8010000, 16}}},
        {"a single byte after the last LF is ignored", 2141, srec('2', 0x3200, d16) + "S", true, {{25, 0x3200, 16}}},
        {"32,767 blocks fill a segment", 2145, sparse(seg5, 32767), true, {}},
        {"a line without LF at the end fails", 2141, srec('2', 0x3200, d16) + "S2", false, {}, "62"},
        {"129 data bytes fail", 2141, srec('2', 0x3200, QByteArray(129, 'x')), false, {}, "9"},
        {"segment 255 fails", 2144, srec('3', 0x8200000, d16), false, {}, "9"},
        {"an empty section fails", 2141, QByteArray(), false, {}, "9"},
        {"LF-only lines give no data and fail", 2141, srec('2', 0x3100, d16, "\n") + srec('2', 0x3110, d16, "\n"),
         false, {}, "no firmware data"},
        {"only records without data bytes fail", 2145, srec('3', seg5, {}), false, {}, "no firmware data"},
        {"below the flash start fails", 2145, srec('3', 0x1000, d16), false, {}, "9"},
        {"past the device's flash end fails", 2145, srec('3', 0x803FFF8, d16), false, {}, "9"},
        {"above the device's flash, inside the layout, fails", 2145, srec('3', 0x8040000, d16), false, {}, "9"},
        {"32,768 blocks in a segment fail", 2145, sparse(seg5, 32768), false, {}, "6"},
        {"65,536 blocks in a segment fail", 2145, sparse(seg5, 65536), false, {}, "6"},
        {"32,768 blocks, another segment and back fail", 2145,
         sparse(seg5, 32768) + srec('3', 0x8010000, d16) + srec('3', seg5 + 0x10001, d16), false, {}, "6"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto table = FlashSegments::BuildSegmentTable(mapOf(c.device));
        QStringList log;
        const bool ok =
            FlashSegments::PrepareFirmwareData(c.text, mapOf(c.device), table, [&log](const QString &l) { log << l; });
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            if (c.blocks.empty()) {
                EXPECT_EQ(table[5].BlockCount, FlashSegments::MaxBlocks);
                // Block 32767 holds the record numbered 32766 from 0, hence 2 * 32766 past the
                // segment's start.
                EXPECT_EQ(table[5].Blocks.back().Address, 0x8020000 + 2 * 32766);
            } else {
                EXPECT_EQ(blocksOf(table), c.blocks);
            }
            EXPECT_TRUE(log.isEmpty());
            for (const Placed &p : c.blocks)
                EXPECT_TRUE(table[size_t(p.segment)].HasData && table[size_t(p.segment)].WriteSegment);
        } else {
            // Stops before log[0] is read from an empty list; it also ends the test, so later
            // cases do not run.
            ASSERT_EQ(log.size(), 1);
            EXPECT_EQ(log[0], ": frmProgramKerno.PrepareFirmwareData.Error: " + c.error);
        }
    }
}

TEST(DeviceMemoryMap, PageCount) {
    const DeviceMemoryMap m = mapOf(2144);
    // Pages hold 256 bytes and a part page counts whole: 257 bytes take 2. Beyond 32767 pages the
    // result is -1.
    EXPECT_EQ(m.GetPageCount(0), 0);
    EXPECT_EQ(m.GetPageCount(256), 1);
    EXPECT_EQ(m.GetPageCount(257), 2);
    EXPECT_EQ(m.GetPageCount(32767LL * 256), 32767);
    EXPECT_EQ(m.GetPageCount(32767LL * 256 + 1), -1);
    // A 2145 gives -1 even for 10 bytes, so -1 does not always mean too much data.
    EXPECT_EQ(mapOf(2145).GetPageCount(10), -1);
    // A refused type must return false and leave the map as it was, here with the start address of
    // the 2142.
    DeviceMemoryMap untouched = mapOf(2142);
    EXPECT_FALSE(untouched.SetFromType(2146));
    EXPECT_EQ(untouched.FirmwareStart, 0x1100);
}
