/*
 * Fills archive slots in memory, runs AssetLoading::LoadAssets over them and checks the image
 * index entries that come out. AssetRig holds the context, the log lines and a count of callback
 * runs. A test puts slots first, then loads, then reads the index. The tests cover how type,
 * format and flags settle an entry, what the CRC spans, and which bad contents end the load
 * instead of leaving the slot unused.
 */
#include "updater/AssetLoading.h"
#include "updater/AssetSlots.h"
#include "updater/UpdaterRig.h"

#include "core/Crc16.h"

#include <gtest/gtest.h>

namespace {

// The archive side of a loaded 2144 .sfw: slots put straight into the directory.
struct AssetRig {
    UpdaterContext u;
    FlashdockContext &ctx = u.ctx;
    QStringList lines;
    int events = 0;

    AssetRig(int variant = 2144) {
        // The memory map comes first, because the image index and both slot lists below take their
        // sizes from it.
        ctx.MemoryMap.SetFromType(variant);
        ctx.FirmwareInfo.FileVersionNumber = 200;
        ctx.Archive.DefaultImageFormat = 3;
        ctx.Images.Create(ctx.MemoryMap);
        ctx.Archive.ArchiveSlots = QList<ArchiveSlot>(ctx.MemoryMap.ImageSlotCount + 1);
        ctx.Archive.SlotData = QList<QByteArray>(ctx.MemoryMap.ImageSlotCount);
    }
    void put(int s, quint8 type, quint8 format, const QByteArray &bytes, quint16 flags = 0, qint32 fixed = 0) {
        // The end offset is inclusive: 10 bytes run from 100 to 109. The start must not be 0,
        // since that marks an empty slot.
        ctx.Archive.ArchiveSlots[s] = ArchiveSlot{flags, 100, qint32(100 + bytes.size() - 1), fixed, type, format};
        ctx.Archive.SlotData[s] = bytes;
    }
    bool load() {
        return AssetLoading::LoadAssets(
            ctx, [this](const QString &l) { lines << l; }, [this] { ++events; });
    }
    const ImageIndexEntry &at(int s) const { return ctx.Images.ArchiveImageIndex[size_t(s)]; }
};

// Expected checksum of an entry: the last byte is left out, and empty data gives 0.
qint32 crcWithoutLast(const QByteArray &d) {
    quint32 crc = 0;
    for (qsizetype i = 0; i + 1 < d.size(); ++i)
        crc = UpdateCRC16(crc, quint8(d[i]));
    return qint32(crc);
}

const AssetSlots::Pixel loadingFlat = [](int, int) { return QColor(20, 200, 40); };
// The unsigned product wraps, and its top three bytes become red, green and blue. The picture is
// the same on every run, yet has too many colours for a small palette to pay.
const AssetSlots::Pixel loadingNoise = [](int x, int y) {
    const quint32 v = quint32(x * 7919 + y * 104729) * 2654435761u;
    return QColor(int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF));
};

} // namespace

TEST(AssetLoading, EntriesByTypeFormatAndFlags) {
    AssetRig r;
    using namespace AssetSlots;
    r.put(0, 16, 19, Bmp24(8, 4, loadingFlat));                         // A4
    r.put(1, 16, 5, Bmp24(8, 4, loadingFlat));                          // carries A4
    r.put(2, 32, 0, Sound(70000));                                      // a sound whose Format names none
    r.put(3, 0, 7, Png(8, 4, QImage::Format_RGB32, loadingFlat));       // still A4 after the sound
    // Slots 4 and 5 both have format 0 under the rig's default image format 3. The flat picture
    // ends as entry type 3, the noisy one as type 1.
    r.put(4, 17, 0, Png(100, 100, QImage::Format_ARGB32, loadingFlat)); // CI2 pays
    r.put(5, 255, 0, Bmp24(16, 16, loadingNoise));                      // CI2 does not pay
    r.put(6, 65, 0, Font(2, 300, 1));                                   // a font whose Format names none
    r.put(7, 64, 64, Font(1, 200, 2), 1 | 4, 0x1000);
    r.put(8, 16, 16, Bmp24(4, 4, loadingFlat), 1); // fixed wish without an area: none
    r.put(9, 32, 32, Sound(10), 1, 0x64000);       // a sound with Flags 1: internal
    r.put(10, 16, 17, Bmp24(4, 4, loadingFlat), 1 | 2, 0x64100);
    r.put(11, 1, 0, Bmp24(4, 4, loadingFlat)); // unknown type
    r.put(12, 16, 0, Bmp24(4, 4, loadingFlat));
    // This must follow put, which writes a start of 100.
    r.ctx.Archive.ArchiveSlots[12].Start = 0;     // empty slot
    r.put(13, 16, 0, QByteArray("not a bitmap")); // no reader's
    ASSERT_TRUE(r.load()) << r.lines.join('\n').toStdString();
    // Far more runs than the fourteen slots filled, so the callback also runs for slots that hold
    // nothing.
    EXPECT_EQ(r.events, 1024);

    // Widths are kept in 16 bits: the 70000 samples of slot 2 show as 70000 - 65536 = 4464.
    const struct {
        int slot;
        quint8 type;
        qint32 width, height;
    } rows[] = {{0, 4, 8, 4},  {1, 4, 8, 4},  {2, 32, 4464, 1}, {3, 4, 8, 4},   {4, 3, 100, 100}, {5, 1, 16, 16},
                {6, 65, 0, 0}, {7, 64, 0, 0}, {8, 1, 4, 4},     {9, 32, 10, 0}, {10, 2, 4, 4}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.slot);
        const ImageIndexEntry &e = r.at(row.slot);
        EXPECT_TRUE(e.InUse);
        EXPECT_EQ(e.EntryType, row.type);
        EXPECT_EQ(e.Width, row.width);
        EXPECT_EQ(e.Height, row.height);
        // The CRC is taken over the entry's converted data, not over the bytes in the archive
        // slot.
        EXPECT_EQ(e.CRC, crcWithoutLast(e.Data));
        // Loading gives no address and marks nothing for writing, even where a fixed offset is
        // wished for.
        EXPECT_EQ(e.Address, -1);
        EXPECT_FALSE(e.WriteData);
    }
    // Two bytes for each sample; only the width wraps, the data stays whole.
    EXPECT_EQ(r.at(2).Data.size(), 2 * 70000);
    EXPECT_EQ(r.at(6).Data, Font(2, 300, 1));
    // Types 0 and 255 are replaced in the archive slot by the type found in the contents: 17 for
    // the PNG, 16 for the bitmap.
    EXPECT_EQ(r.ctx.Archive.ArchiveSlots[3].SlotType, 17);
    EXPECT_EQ(r.ctx.Archive.ArchiveSlots[5].SlotType, 16);
    // Placement wishes.
    EXPECT_EQ(r.at(7).Location, 2);
    EXPECT_TRUE(r.at(7).FixedLocation);
    EXPECT_EQ(r.at(7).FixedOffset, 0x1000);
    EXPECT_EQ(r.at(8).Location, 0);
    EXPECT_FALSE(r.at(8).FixedLocation);
    EXPECT_EQ(r.at(9).Location, 1);
    EXPECT_TRUE(r.at(9).FixedLocation);
    EXPECT_EQ(r.at(10).Location, 1);
    EXPECT_EQ(r.at(10).FixedOffset, 0x64100);
    // Slot 14 was never filled. An unused slot has both sizes at 0xFFFF, and none of these four
    // adds a log line.
    for (int s : {11, 12, 13, 14}) {
        SCOPED_TRACE(s);
        EXPECT_FALSE(r.at(s).InUse);
        EXPECT_EQ(r.at(s).Width, 0xFFFF);
        EXPECT_EQ(r.at(s).Height, 0xFFFF);
    }
    EXPECT_TRUE(r.lines.isEmpty()) << r.lines.join('\n').toStdString();
}

TEST(AssetLoading, CrcLeavesOutTheLastByte) {
    AssetRig r;
    QByteArray a = AssetSlots::Font(1, 64, 9), b = a;
    // XOR with a nonzero value makes the last bytes differ, so equal CRCs can only mean that this
    // byte is not counted.
    b[b.size() - 1] = char(b[b.size() - 1] ^ 0x5A);
    r.put(0, 64, 64, a);
    r.put(1, 64, 64, b);
    ASSERT_TRUE(r.load());
    EXPECT_EQ(r.at(0).CRC, r.at(1).CRC);
    EXPECT_NE(r.at(0).Data, r.at(1).Data);
}

TEST(AssetLoading, BrokenSlotsEndTheLoadAndOthersPass) {
    QByteArray png = AssetSlots::Png(20, 20, QImage::Format_RGB32, loadingNoise);
    png.truncate(png.size() / 2); // the picture's data end halfway
    QByteArray wild = AssetSlots::Sound(10);
    // These two bytes replace the last two steps. Read as 0x8800 is read for 0x800, 0xBFFF gives
    // 0x3FFF, above the 12-bit limit of 0xFFF.
    wild[wild.size() - 2] = char(0xBF); // an absolute value past 12 bits
    wild[wild.size() - 1] = char(0xFF);
    // The cut header still begins with BM, so it counts as a broken bitmap and ends the load,
    // while contents without a known start are passed over.
    const struct {
        const char *name;
        quint8 type;
        QByteArray bytes;
        QString line;
    } cases[] = {
        {"a PNG that does not decode", 17, png, ": Asset slot 5 (type 17, format 0) could not be read"},
        {"a bitmap header cut short", 0, QByteArray("BM\x10\0\0\0", 6),
         ": Asset slot 5 (type 0, format 0) could not be read"},
        {"a sound that does not decode", 32, wild, ": Asset slot 5 (type 32, format 0) could not be converted"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AssetRig r;
        // A good slot ahead of the broken one shows that one failure is enough to make the whole
        // load return false.
        r.put(0, 16, 0, AssetSlots::Bmp24(4, 4, loadingFlat));
        r.put(5, c.type, 0, c.bytes);
        EXPECT_FALSE(r.load());
        EXPECT_TRUE(r.lines.contains(c.line)) << r.lines.join('\n').toStdString();
    }
    { // a device without image slots is done at once; a .dat for one with slots is not
        AssetRig r(2145);
        EXPECT_TRUE(r.load());
        AssetRig dat;
        // Only the file version differs from the rig's usual 200, so the failure comes from it
        // alone.
        dat.ctx.FirmwareInfo.FileVersionNumber = 100;
        EXPECT_FALSE(dat.load());
    }
}
