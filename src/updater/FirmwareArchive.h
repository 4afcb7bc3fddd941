#pragma once

#include "core/WithheldValues.h"
#include "updater/UpdaterRecords.h"

#include <QString>
#include <functional>
#include <vector>

// The firmware archive: reading (.sfw after its "[Data]" line, .dat whole), the digest check, the
// descrambler, the directory and the extraction of the firmware section and asset slots.
// Log lines are passed without date and time.
class FirmwareArchive {
public:
    using Log = std::function<void(const QString &)>;
    // Error numbers of the log lines.
    enum ErrorNumber { FileNotFound = 53, InputPastEnd = 62, Overflow = 6, Subscript = 9, FileTooLarge = 7 };
    // No archive of the meters comes near; a larger file is never read whole.
    static constexpr qint64 MaxFileSize = 64 * 1024 * 1024;

    FirmwareArchive(ArchiveState &state, const UpdaterConstants &constants, Log log)
        : m_s(state), m_c(constants), m_log(std::move(log)) {}

    // 0 loaded, 1 no "[Data]" CR LF line or an error (logged).
    int LoadArchiveData_sfw(const QString &path);
    // 0 loaded, 1 error (logged), an empty file included.
    int LoadArchiveData_dat(const QString &path);
    // Sets digest (upper case); 0 when it equals md5 without regard to case, else 1.
    int VerifyArchiveMD5(const QString &md5, QString &digest) const;
    // 0 done, 1 directory malformed (not logged), 2 any other error (logged).
    int ExtractArchiveData_sfw(int imageSlotCount);
    int ExtractArchiveData_dat();

    void Descramble();

private:
    // Big-endian readers; false when the position lies outside the bytes or a long reaches 2^31.
    bool getLong(qint64 &p, qint32 &v) const;
    bool getWord(qint64 &p, qint32 &v) const;
    bool getByte(qint64 &p, quint8 &v) const;
    bool getEntry(qint64 &p, ArchiveSlot &e, int &error) const;
    bool readFile(const QString &path, QByteArray &data, int &error) const;

    ArchiveState &m_s;
    const UpdaterConstants &m_c;
    Log m_log;
};

// The flash segments of a device and the firmware's data blocks in them.
namespace FlashSegments {

constexpr int TableSize = 257;
// A segment's block count is 16 bits wide.
constexpr int MaxBlocks = 32767;

std::vector<SegmentEntry> BuildSegmentTable(const DeviceMemoryMap &map);
int FindSegment(const std::vector<SegmentEntry> &table, qint64 address);
// Reads the S2 and S3 records of the section into blocks. False after an error, with its log line: a
// record outside the map's flash, a segment past MaxBlocks blocks, a section that yields no block.
// Records without data bytes are skipped. processEvents runs once per new block.
bool PrepareFirmwareData(const QByteArray &section, const DeviceMemoryMap &map, std::vector<SegmentEntry> &table,
                         const FirmwareArchive::Log &log, const std::function<void()> &processEvents = {});

} // namespace FlashSegments
