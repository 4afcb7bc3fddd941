#pragma once

#include "link/DeviceTime.h"

#include <QByteArray>
#include <QtGlobal>
#include <array>
#include <vector>

struct AppContext;
struct StorageFileRecord;

// The decoded result of one stored measurement. Same slots as a live-value record, but levels in
// hundredths of a decibel, the LCpeak> durations in 1/256 s and the time as a DeviceTime.
struct MeasurementResultRecord {
    qint16 Kind = 0;
    qint16 OverflowCode = 0;
    qint16 UnderrangeCode = 0;
    qint16 MarkerFlag = 0;
    qint32 PresentMask = 0;
    qint32 StatusBits = 0;
    qint32 UpdatedMask = 0;
    qint32 ValidMask = 0;
    qint16 RecordFlags = 0; // the extra-items byte
    DeviceTime Time;
    qint16 LAF_t = 0, LAF_Display = 0, LAFmax = 0, LAFmin = 0;
    qint16 LAS_t = 0, LAS_Display = 0, LASmax = 0, LASmin = 0;
    qint16 LAImax = 0, LCpeak = 0, LApeak = 0;
    qint16 LAeq = 0, LAE = 0, LAFT = 0, LAFTeq = 0, LAFTeq_LAeq = 0;
    qint16 LAIeq = 0, LAIeq_LAeq = 0;
    qint32 LCpeakAbove1 = 0, LCpeakAbove2 = 0, LCpeakAbove3 = 0;
    qint16 LAFn1 = 0, LAFn2 = 0, LAFn3 = 0;
    qint16 LCF_t = 0, LCF_Display = 0, LCFmax = 0, LCFmin = 0;
    qint16 LCeq = 0, LCeq_LAeq = 0;
    qint16 SpectrumKind = 0;
    std::array<qint16, 34> ThirdOctaveLevels{};
    std::array<qint16, 11> OctaveLevels{};
    DeviceTime RecordingBreakTime;

    friend bool operator==(const MeasurementResultRecord &, const MeasurementResultRecord &) = default;
};

// Size of the result block as the device sends it, and of the buffer it is kept in (last byte 0).
inline constexpr int ResultBlockSize = 256;
inline constexpr int ResultBufferSize = 257;

// Little-endian readers over the block; a byte beyond the end of the buffer counts as 0.
void GetUInt24LE(int position, const QByteArray &buffer, DeviceTime &time);
qint32 GetInt32LE(int position, const QByteArray &buffer); // 2^31 and above give 0
qint32 GetInt16LE(int position, const QByteArray &buffer);

// Decodes a result block into the ResultValues of StorageFiles(index). False when the block holds no
// result or a structural byte lies beyond the buffer (logged); a failed CRC still decodes, with an empty
// ValidMask. What was written before a failure stays.
bool ExtractResultValues(AppContext &ctx, std::vector<StorageFileRecord> &storageFiles, int index,
                         const QByteArray &buffer, int deviceType);
