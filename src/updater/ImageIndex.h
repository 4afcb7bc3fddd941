#pragma once

#include "updater/UpdaterRecords.h"

#include <QByteArray>
#include <QtGlobal>
#include <vector>

// One slot of an image index: where its data lie in flash, their CRC-16, size and kind; on the archive's
// side also the converted bytes and how far the placement has got with them.
struct ImageIndexEntry {
    qint32 Address = -1;
    qint32 EndAddress = -1;
    qint32 CRC = 0xFFFF;
    qint32 Width = 0xFFFF;  // sound: the sample count's low 16 bits
    qint32 Height = 0xFFFF; // sound: its high 16 bits
    quint8 EntryType = 0;   // image format 1 to 4, 32 sound, 64 or 65 font, 0 none
    quint8 Spare = 0xFF;
    bool InUse = false;
    bool WriteData = false;
    QByteArray Data;
    bool Placed = false;
    bool DataCopied = false;
    qint16 Location = 0; // 1 internal image area, 2 external flash
    bool FixedLocation = false;
    qint32 FixedOffset = 0;

    // The 16 bytes of the device's record; an entry not in use gives the empty record.
    QByteArray Record() const;
};

struct PageMapEntry {
    bool Used = false;
    qint16 EntryIndex = 0;
};

// The device's and the archive's image index and the pages of the image data area, created when an
// archive is loaded for a device with image slots.
struct ImageIndexState {
    std::vector<ImageIndexEntry> DeviceImageIndex;
    std::vector<ImageIndexEntry> ArchiveImageIndex;
    std::vector<PageMapEntry> PageMap;

    // Empty arrays of the device's sizes; nothing for a device without slots.
    void Create(const DeviceMemoryMap &map);
};

namespace ImageIndex {

// Decodes the device's 16-byte record into entry (fields the record has no say on stay as they are).
void DecodeRecord(const QByteArray &record, const DeviceMemoryMap &map, ImageIndexEntry &entry);

} // namespace ImageIndex
