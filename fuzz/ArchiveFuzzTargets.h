#pragma once

#include "updater/FirmwareArchive.h"
#include "updater/FirmwareInfo.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

// The archive reader on raw bytes: the information block of the head, the .sfw split at "[Data]" CR LF,
// the descrambler, the directory for a device with and without image slotCount and the extraction, then the
// firmware section's S-records. Shared by the fuzz harness and the replay of its seeds in the tests.
inline bool RunArchiveOnBytes(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    UpdaterConstants c;
    c.BootloaderConnectString = "TESTS-CONNECT-16";
    c.BootloaderKeySeparator = "#";
    c.InfoDigestPreset = "TESTS-INFO-PRESET-0123456789abcdef";
    c.DescramblerAddend = 3;
    c.DescramblerModulus = 97;
    FirmwareInfoRecord info;
    const qsizetype marker = bytes.indexOf("[Data]\r\n");
    ReadInfoBlock(marker < 0 ? bytes : bytes.left(marker), c.InfoDigestPreset, info);
    const QByteArray archiveData = marker < 0 ? bytes : bytes.mid(marker + 8);
    bool loaded = false;
    for (int slotCount : {1024, 0}) {
        ArchiveState s;
        s.ArchiveBytes = archiveData;
        s.SlotData = QList<QByteArray>(slotCount);
        FirmwareArchive archive(s, c, [](const QString &) {});
        if (archive.ExtractArchiveData_sfw(slotCount) != 0)
            continue;
        DeviceMemoryMap map;
        map.SetFromType(slotCount ? 2144 : 2145);
        auto table = FlashSegments::BuildSegmentTable(map);
        loaded = FlashSegments::PrepareFirmwareData(s.FirmwareSection, map, table, [](const QString &) {}) || loaded;
    }
    return loaded;
}

// The S-record reader on raw text, for both segment layouts; true when one of them reads it (a text
// only fits the flash of one).
inline bool RunSRecordsOnBytes(const uint8_t *data, size_t size) {
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    bool ok = false;
    for (int type : {2141, 2144}) {
        DeviceMemoryMap map;
        map.SetFromType(type);
        auto table = FlashSegments::BuildSegmentTable(map);
        ok = FlashSegments::PrepareFirmwareData(text, map, table, [](const QString &) {}) || ok;
    }
    return ok;
}
