#include "updater/ImagePlacement.h"
#include "updater/FirmwareArchive.h"
#include "updater/UpdaterRig.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {

// A 2144 after loading: its segments, empty index arrays and pages, and the placement on them.
struct PlacementRig {
    UpdaterContext u;
    FlashdockContext &ctx = u.ctx;
    const DeviceMemoryMap &m = ctx.MemoryMap;
    ImagePlacement placement{ctx};

    PlacementRig() {
        ctx.MemoryMap.SetFromType(2144);
        ctx.SegmentTable = FlashSegments::BuildSegmentTable(ctx.MemoryMap);
        ctx.Images.Create(ctx.MemoryMap);
    }
    ImageIndexEntry &slot(int k, qsizetype size, char fill = 0x11, qint32 crc = 1) {
        ImageIndexEntry &e = ctx.Images.ArchiveImageIndex[size_t(k)];
        e = ImageIndexEntry{};
        e.InUse = true;
        e.Data = QByteArray(size, fill);
        e.CRC = crc;
        e.Width = 10;
        e.Height = 10;
        e.EntryType = 1;
        return e;
    }
    qint32 page(int p) const { return m.ImageDataStart + p * m.PageSize; }
    // The device holds slot k as the archive has it, at page p.
    void deviceHolds(int k, int p) {
        const ImageIndexEntry &a = ctx.Images.ArchiveImageIndex[size_t(k)];
        ImageIndexEntry &d = ctx.Images.DeviceImageIndex[size_t(k)];
        d = a;
        d.Data.clear();
        d.Address = page(p);
        d.EndAddress = d.Address + qint32(a.Data.size()) - 1;
        d.Location = 1;
    }
    void fixAt(ImageIndexEntry &e, qint64 address) {
        e.FixedLocation = true;
        e.Location = 1;
        e.FixedOffset = qint32(address - m.FlashStart);
    }
    int segmentOf(qint64 address) const { return FlashSegments::FindSegment(ctx.SegmentTable, address); }
    const SegmentEntry &segment(qint64 address) const { return ctx.SegmentTable[size_t(segmentOf(address))]; }
    // Every byte the blocks hold by address, with the number of blocks.
    QMap<quint32, quint8> blocks(int *count = nullptr) const {
        QMap<quint32, quint8> out;
        int n = 0;
        for (const SegmentEntry &e : ctx.SegmentTable)
            for (int b = 1; b <= e.BlockCount; ++b, ++n) {
                const DataBlock &blk = e.Blocks[size_t(b)];
                EXPECT_GE(blk.Address, e.Start);
                EXPECT_LE(qint64(blk.Address) + blk.Count, qint64(e.Start) + e.Size);
                for (int i = 0; i < blk.Count; ++i)
                    out[quint32(blk.Address + i)] = blk.Data[size_t(i)];
            }
        if (count)
            *count = n;
        return out;
    }
    QByteArray indexRecord(int k) const {
        const QMap<quint32, quint8> b = blocks();
        QByteArray r;
        for (int i = 0; i < 16; ++i)
            r.append(char(b.value(quint32(m.ImageIndexStart + 16 * k + i), 0xFF)));
        return r;
    }
    QList<int> usedPages() const {
        QList<int> out;
        for (size_t p = 0; p < ctx.Images.PageMap.size(); ++p)
            if (ctx.Images.PageMap[p].Used)
                out << int(p);
        return out;
    }
    QStringList logLines() const {
        QStringList out;
        for (const QString &l : u.log().split("\r\n", Qt::SkipEmptyParts))
            out << l.mid(l.indexOf(": "));
        return out;
    }
};

} // namespace

TEST(ImagePlacement, PagesFirstFitAndWhatIsWritten) {
    { // 257 bytes take two pages, 256 bytes one; the rest follows in slot order
        PlacementRig r;
        r.slot(0, 257);
        r.slot(1, 256, 0x22);
        EXPECT_EQ(r.placement.PlaceImages(1), 1);
        const auto &a = r.ctx.Images.ArchiveImageIndex;
        EXPECT_EQ(a[0].Address, r.page(0));
        EXPECT_EQ(a[0].EndAddress, r.page(0) + 256);
        EXPECT_EQ(a[1].Address, r.page(2));
        EXPECT_EQ(r.usedPages(), (QList<int>{0, 1, 2}));
        EXPECT_EQ(r.ctx.Images.PageMap[1].EntryIndex, 0);
        EXPECT_EQ(r.ctx.Images.PageMap[2].EntryIndex, 1);
        const QMap<quint32, quint8> b = r.blocks();
        EXPECT_EQ(b.value(quint32(r.page(0) + 256)), 0x11);
        EXPECT_EQ(b.value(quint32(r.page(2) + 255)), 0x22);
        EXPECT_EQ(r.indexRecord(1), a[1].Record());
        EXPECT_TRUE(r.segment(r.page(0)).WriteSegment);
        EXPECT_TRUE(r.segment(r.m.ImageIndexStart).HasNewImages);
    }
    { // mode 1: every used slot from page 0 upwards in slot order, all written, the device's ignored
        PlacementRig r;
        r.slot(2, 300);
        r.slot(5, 100);
        r.slot(9, 600);
        r.deviceHolds(5, 900);
        EXPECT_EQ(r.placement.PlaceImages(1), 1);
        const auto &a = r.ctx.Images.ArchiveImageIndex;
        EXPECT_EQ(a[2].Address, r.page(0));
        EXPECT_EQ(a[5].Address, r.page(2));
        EXPECT_EQ(a[9].Address, r.page(3));
        for (int k : {2, 5, 9}) {
            EXPECT_TRUE(a[size_t(k)].WriteData);
            EXPECT_EQ(a[size_t(k)].Location, 1);
        }
    }
}

TEST(ImagePlacement, UnchangedSlotsStayWhereTheDeviceHasThem) {
    // Slot 3 lies in the segment after the index's; slot 0 is new.
    const int farPage = (0x80A0000 - 0x8064000) / 256;
    {
        PlacementRig r;
        r.slot(3, 500, 0x33, 0x1234);
        r.deviceHolds(3, farPage);
        r.slot(0, 100);
        EXPECT_EQ(r.placement.PlaceImages(0), 1);
        const auto &a = r.ctx.Images.ArchiveImageIndex;
        EXPECT_EQ(a[3].Address, r.page(farPage));
        EXPECT_FALSE(a[3].WriteData);
        EXPECT_TRUE(a[0].WriteData);
        EXPECT_EQ(a[0].Address, r.page(0));
        // Its segment keeps its data and is not erased; the index's segment is rewritten with its record.
        EXPECT_FALSE(r.segment(r.page(farPage)).WriteSegment);
        EXPECT_TRUE(r.segment(r.page(farPage)).HasData);
        EXPECT_EQ(r.blocks().value(quint32(r.page(farPage))), 0x33);
        EXPECT_TRUE(r.segment(r.m.ImageIndexStart).WriteSegment);
        EXPECT_EQ(r.indexRecord(3), a[3].Record());
    }
    { // nothing new: no segment is marked at all
        PlacementRig r;
        r.slot(3, 500, 0x33, 0x1234);
        r.deviceHolds(3, farPage);
        EXPECT_EQ(r.placement.PlaceImages(0), 1);
        for (const SegmentEntry &e : r.ctx.SegmentTable)
            EXPECT_FALSE(e.WriteSegment);
    }
    { // a different CRC is a changed slot; EntryType and length are not compared
        PlacementRig r;
        r.slot(3, 500, 0x33, 0x1234);
        r.deviceHolds(3, farPage);
        r.ctx.Images.DeviceImageIndex[3].EntryType = 2;
        r.ctx.Images.DeviceImageIndex[3].EndAddress += 7;
        r.slot(4, 10, 0x44, 0x1);
        r.deviceHolds(4, farPage + 10);
        r.ctx.Images.DeviceImageIndex[4].CRC = 0x2;
        EXPECT_EQ(r.placement.PlaceImages(0), 1);
        EXPECT_FALSE(r.ctx.Images.ArchiveImageIndex[3].WriteData);
        EXPECT_TRUE(r.ctx.Images.ArchiveImageIndex[4].WriteData);
        EXPECT_EQ(r.ctx.Images.ArchiveImageIndex[4].Address, r.page(0));
    }
}

TEST(ImagePlacement, FixedLocations) {
    { // two slots on one fixed location: the second fails with bit 8
        PlacementRig r;
        r.fixAt(r.slot(1, 256), r.page(10));
        r.fixAt(r.slot(2, 256), r.page(10));
        EXPECT_EQ(r.placement.PlaceImages(1), 8);
        EXPECT_EQ(r.ctx.Images.ArchiveImageIndex[1].Address, r.page(10));
    }
    { // a fixed run with a taken page inside is found further up: bit 8
        PlacementRig r;
        r.fixAt(r.slot(0, 256), r.page(10));
        r.fixAt(r.slot(1, 3 * 256), r.page(9));
        EXPECT_EQ(r.placement.PlaceImages(1), 8);
    }
    { // the external flash is never allocated: bit 4
        PlacementRig r;
        ImageIndexEntry &e = r.slot(0, 256);
        r.fixAt(e, 0x100);
        e.Location = 2;
        EXPECT_EQ(r.placement.PlaceImages(1), 4);
    }
    { // what the original trapped: a fixed place outside the image area (bit 8), a page count beyond 16
        // bits (bit 2), each with its log line, and the other slots still placed
        PlacementRig r;
        r.fixAt(r.slot(0, 256), r.m.ImageIndexStart);
        r.fixAt(r.slot(1, 256), r.m.ImageDataEnd + 1);
        r.slot(2, 32768LL * 256);
        r.slot(3, 10);
        EXPECT_EQ(r.placement.PlaceImages(1), 8 | 2);
        EXPECT_EQ(r.logLines().count(": frmProgramKerno.PlaceImages.Error: 9"), 2);
        EXPECT_EQ(r.logLines().count(": frmProgramKerno.PlaceImages.Error: 6"), 1);
        EXPECT_TRUE(r.ctx.Images.ArchiveImageIndex[3].Placed);
        EXPECT_FALSE(r.ctx.Images.ArchiveImageIndex[2].Placed);
    }
}

TEST(ImagePlacement, BlocksOfDataAndIndex) {
    { // a 128-byte block all 0xFF gives no block
        PlacementRig r;
        r.slot(0, 0).Data = QByteArray(128, 0x11) + QByteArray(128, char(0xFF)) + QByteArray(10, 0x22);
        EXPECT_EQ(r.placement.PlaceImages(1), 1);
        const QMap<quint32, quint8> b = r.blocks();
        EXPECT_TRUE(b.contains(quint32(r.page(0))));
        EXPECT_FALSE(b.contains(quint32(r.page(0) + 128)));
        EXPECT_EQ(b.value(quint32(r.page(1))), 0x22);
    }
    { // an empty index still gives blocks: byte 14 of every empty record is 0
        PlacementRig r;
        int count = 0;
        EXPECT_EQ(r.placement.PlaceImages(1), 1);
        const QMap<quint32, quint8> b = r.blocks(&count);
        EXPECT_EQ(count, 16384 / 128);
        EXPECT_EQ(b.value(quint32(r.m.ImageIndexStart + 14)), 0);
        EXPECT_EQ(b.value(quint32(r.m.ImageIndexStart + 16 * 1023 + 15)), 0xFF);
        EXPECT_FALSE(r.segment(r.m.ImageIndexStart).WriteSegment);
    }
    { // free pages: a count of 0 takes the first free page; only the internal area is served
        PlacementRig r;
        r.slot(0, 256);
        r.placement.PlaceImages(1);
        int p = 0, found = 0;
        r.placement.FindFreePages(1, 0, p, found);
        EXPECT_EQ(found, 1);
        EXPECT_EQ(p, 1);
        p = 0;
        r.placement.FindFreePages(2, 1, p, found);
        EXPECT_EQ(found, 0);
        EXPECT_EQ(r.placement.PageToSegment(2, 5), 0);
        EXPECT_EQ(r.placement.PageToSegment(1, 0), r.segmentOf(r.m.ImageDataStart));
    }
}

TEST(ImagePlacement, AutomaticRetryStartsFromTheLoadedState) {
    // Kept slot 3 splits the area so that slot 0 fits only when all are placed anew; slot 7 is fixed.
    const auto arrange = [](PlacementRig &r) {
        r.slot(3, 256, 0x33, 0x3333);
        r.deviceHolds(3, 3000);
        r.slot(0, 4000LL * 256, 0x10);
        r.fixAt(r.slot(7, 256, 0x77), r.page(5000));
    };
    PlacementRig fresh;
    arrange(fresh);
    EXPECT_EQ(fresh.placement.PlaceImages(1), 1);

    PlacementRig job;
    arrange(job);
    EXPECT_EQ(job.placement.PlaceImagesStep(0), 2);
    EXPECT_EQ(job.placement.PlaceImagesStep(1), 1);
    for (size_t s = 0; s < job.ctx.SegmentTable.size(); ++s) {
        const SegmentEntry &a = job.ctx.SegmentTable[s], &b = fresh.ctx.SegmentTable[s];
        ASSERT_EQ(a.BlockCount, b.BlockCount) << s;
        for (int k = 1; k <= a.BlockCount; ++k) {
            const DataBlock &x = a.Blocks[size_t(k)], &y = b.Blocks[size_t(k)];
            ASSERT_TRUE(x.Address == y.Address && x.Count == y.Count && x.Data == y.Data) << s << " " << k;
        }
    }
    EXPECT_EQ(job.usedPages(), fresh.usedPages());
    for (int k : {0, 3, 7})
        EXPECT_EQ(job.ctx.Images.ArchiveImageIndex[size_t(k)].Record(),
                  fresh.ctx.Images.ArchiveImageIndex[size_t(k)].Record());
    for (size_t s = 0; s < job.ctx.SegmentTable.size(); ++s)
        EXPECT_EQ(job.ctx.SegmentTable[s].WriteSegment, fresh.ctx.SegmentTable[s].WriteSegment) << s;

    // Called again on what the first call left, the fixed slot finds its own page taken.
    PlacementRig plain;
    arrange(plain);
    EXPECT_EQ(plain.placement.PlaceImages(0), 2);
    EXPECT_EQ(plain.placement.PlaceImages(1) & 8, 8);
}
