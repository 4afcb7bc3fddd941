#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <array>
#include <vector>

// The attached device's memory as its model lays it out; the device detection fills it from the
// archive's device id, all 0 until then.
struct DeviceMemoryMap {
    qint32 FlashStart = 0;
    qint32 FlashEnd = 0;
    qint32 BootloaderStart = 0;
    qint32 BootloaderEnd = 0;
    qint32 FirmwareStart = 0;
    qint32 FirmwareEnd = 0;
    qint32 ImageIndexStart = 0;
    qint32 ImageIndexEnd = 0;
    qint32 ImageIndexSize = 0; // bytes of the device's image index; 0: the device has none
    qint32 ImageSlotCount = 0;
    qint16 DisplayWidth = 0;
    qint16 DisplayHeight = 0;
    qint32 PageSize = 0;
    qint32 ImageDataStart = 0;
    qint32 ImageDataEnd = 0;
    qint32 ExternalFlashStart = 0;
    qint32 ExternalFlashEnd = 0;
    qint16 MemoryKind = 0;
    qint16 FlashType = 0;
    qint16 ShortAddresses = 0;

    // The map of a device type (2141 to 2145); false for any other, leaving the map as it is.
    bool SetFromType(int deviceType);
    // Pages that n bytes take; -1 when the count does not fit 16 bits or the map has no page size.
    int GetPageCount(qint64 n) const;
};

// How to reach the one device the archive is for.
struct TargetDevice {
    qint16 DeviceIndex = 0;
    QString FTDISerial;
    QString FriendlyName;
    qint16 COMPort = 0;
};

// The firmware information block of the loaded archive; every field at its default until a block
// proves genuine.
struct FirmwareInfoRecord {
    QString FileVersion;
    qint16 FileVersionNumber = 0;
    QString RequiredUpdater;
    QString RequiredUpdaterNumber = QStringLiteral("0");
    QString SoftwareVersion;
    QString ReleaseDate;
    QString DeviceID;
    QString DeviceDescription;
    QString MD5;
};

// One entry of the archive's directory.
struct ArchiveSlot {
    quint16 Flags = 0; // bit 0 fixed place, bit 1 internal flash, bit 2 external flash
    qint32 Start = 0;  // 0: empty slot
    qint32 End = 0;
    qint32 FixedOffset = 0;
    quint8 SlotType = 0;
    quint8 Format = 0;
};

// Up to 128 bytes for consecutive flash addresses.
struct DataBlock {
    qint32 Count = 0;
    qint32 Address = 0;
    std::array<quint8, 128> Data{};
};

struct SegmentEntry {
    qint32 Start = 0;
    qint32 Size = 0;
    bool HasData = false;
    bool HasNewImages = false;
    qint16 BlockCount = 0;
    std::vector<DataBlock> Blocks; // block 0 stays empty; 1 .. BlockCount are in use
    bool WriteSegment = false;
};

// What the loading job makes of the archive, read by the upload afterwards.
struct ArchiveState {
    QByteArray ArchiveBytes;
    QByteArray FirmwareSection;
    qint32 FirmwareSectionStart = 0;
    qint32 FirmwareSectionEnd = 0;
    ArchiveSlot FirmwareEntry;
    qint32 SlotCount = 0;
    QList<ArchiveSlot> ArchiveSlots;
    QList<QByteArray> SlotData;
    quint8 DefaultImageFormat = 0;
};
