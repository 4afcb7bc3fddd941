/*
 * Converts between the 16-byte records in flash and index entries, and sizes the tables a
 * placement works on. Create lays out empty tables, DecodeRecord fills the device's side from
 * bytes read, and Record turns an entry back into bytes. Numbers are little-endian in the record,
 * and a record that fails the range tests becomes an entry not in use.
 */
#include "updater/ImageIndex.h"

#include <QtEndian>

namespace {

void indexPutLE(QByteArray &b, int at, quint32 v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// The cast through quint8 keeps a byte such as 0xF0 from being sign-extended where char is signed,
// which would set all the higher bits.
quint32 indexGetLE(const QByteArray &b, int at, int bytes) {
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= quint32(quint8(b[at + i])) << (8 * i);
    return v;
}

} // namespace

QByteArray ImageIndexEntry::Record() const {
    QByteArray r(16, char(0xFF));
    if (!InUse) {
        r[14] = 0;
        return r;
    }
    indexPutLE(r, 0, quint32(Address), 4);
    indexPutLE(r, 4, quint32(EndAddress), 4);
    indexPutLE(r, 8, quint32(CRC), 2);
    indexPutLE(r, 10, quint32(Width), 2);
    indexPutLE(r, 12, quint32(Height), 2);
    r[14] = char(EntryType);
    r[15] = char(Spare);
    return r;
}

void ImageIndexState::Create(const DeviceMemoryMap &map) {
    DeviceImageIndex.clear();
    ArchiveImageIndex.clear();
    PageMap.clear();
    if (map.ImageSlotCount <= 0)
        return;
    // The device's side starts all 0, as a fresh table of records is: a font's record leaves its size
    // as it was, which must then equal the 0 that the archive's font entries carry.
    ImageIndexEntry zero;
    zero.Address = zero.EndAddress = zero.CRC = zero.Width = zero.Height = 0;
    zero.Spare = 0;
    DeviceImageIndex.assign(size_t(map.ImageSlotCount), zero);
    ArchiveImageIndex.resize(size_t(map.ImageSlotCount));
    // The end address is inclusive, hence the + 1: 0x10000 to 0x1FFFF with pages of 0x400 gives 63
    // + 1 = 64 pages.
    if (map.PageSize > 0 && map.ImageDataEnd >= map.ImageDataStart)
        PageMap.resize(size_t((map.ImageDataEnd - map.ImageDataStart) / map.PageSize + 1));
}

namespace ImageIndex {

void DecodeRecord(const QByteArray &record, const DeviceMemoryMap &map, ImageIndexEntry &e) {
    if (record.size() < 16)
        return;
    // Dropping the top bit keeps the signed address from going negative; an erased field of four
    // 0xFF bytes becomes 0x7FFFFFFF.
    e.Address = qint32(indexGetLE(record, 0, 4) & 0x7FFFFFFF);
    e.EndAddress = qint32(indexGetLE(record, 4, 4) & 0x7FFFFFFF);
    const auto inside = [](qint32 a, qint32 from, qint32 to) { return from <= a && a <= to; };
    e.Location = 0;
    if (inside(e.Address, map.ImageDataStart, map.ImageDataEnd))
        e.Location = 1;
    // Without the first test, a device whose external range is 0 to 0 would accept address 0 as
    // external flash.
    if (map.ExternalFlashEnd > 0 && inside(e.Address, map.ExternalFlashStart, map.ExternalFlashEnd))
        e.Location = 2;
    e.CRC = qint32(indexGetLE(record, 8, 2));
    e.EntryType = quint8(record[14]);
    const qint32 width = qint32(indexGetLE(record, 10, 2));
    const qint32 height = qint32(indexGetLE(record, 12, 2));
    const bool image = e.EntryType >= 1 && e.EntryType <= 4;
    if (image) {
        e.Width = width & 0x1FF;
        e.Height = height & 0x1FF;
    } else if (e.EntryType == 32) {
        // A sound needs all 16 bits of both halves: 70000 samples are stored as 4464 and 1, and
        // the image mask would cut 4464 to 368.
        e.Width = width;
        e.Height = height;
    }
    bool valid = e.Location != 0;
    if (e.Location == 1 && !inside(e.EndAddress, map.ImageDataStart, map.ImageDataEnd))
        valid = false;
    if (e.Location == 2 && !inside(e.EndAddress, map.ExternalFlashStart, map.ExternalFlashEnd))
        valid = false;
    // Tests the unmasked sizes, because a width of 600 masks to 88 and would seem to fit.
    if (image && (width > map.DisplayWidth || height > map.DisplayHeight))
        valid = false;
    if (valid) {
        e.InUse = true;
        e.WriteData = false;
        e.Spare = 0xFF;
        return;
    }
    e.Address = -1;
    e.EndAddress = -1;
    e.CRC = 0xFFFF;
    e.Width = 0xFFFF;
    e.Height = 0xFFFF;
    e.EntryType = 0;
    e.Spare = 0xFF;
    e.InUse = false;
    e.WriteData = false;
    e.Placed = false;
    e.Location = 0;
}

} // namespace ImageIndex
