/*
 * Loads a firmware archive, checks and descrambles it, cuts it into sections, and sorts the
 * firmware's S-records into blocks per flash segment. The bytes stay in the shared state's
 * ArchiveBytes from loading to extraction. VerifyArchiveMD5 hashes them as loaded, so it has to
 * run before an Extract method, which descrambles them in place. Extraction must run once per
 * load, as a second pass would garble the data. The resulting FirmwareSection is the kind of input
 * PrepareFirmwareData takes, together with a table from BuildSegmentTable.
 */
#include "updater/FirmwareArchive.h"

#include "core/cMD5.h"
#include "platform/FileSystem.h"

#include <QFile>

// Writes error only on failure; the callers start it at 0. The size is tested before reading, so
// an oversized file is never pulled into memory.
bool FirmwareArchive::readFile(const QString &path, QByteArray &data, int &error) const {
    QFile file(path);
    if (QString why; !OpenRegularFile(file, QIODevice::ReadOnly, &why)) {
        m_log(QStringLiteral(": ") + why);
        error = FileNotFound;
        return false;
    }
    if (file.size() > MaxFileSize) {
        error = FileTooLarge;
        return false;
    }
    data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = InputPastEnd;
        return false;
    }
    return true;
}

// The archive proper begins right after the first "[Data]" line, whose marker is 8 bytes long with
// its CR and LF. ArchiveBytes changes only on success.
int FirmwareArchive::LoadArchiveData_sfw(const QString &path) {
    QByteArray data;
    int error = 0;
    if (!readFile(path, data, error)) {
        m_log(QStringLiteral(": frmProgramKerno.LoadArchiveData_sfw.Error: %1").arg(error));
        return 1;
    }
    const qsizetype at = data.indexOf("[Data]\r\n");
    if (at < 0)
        return 1;
    if (at + 8 >= data.size()) {
        m_log(QStringLiteral(": frmProgramKerno.LoadArchiveData_sfw.Error: %1").arg(int(InputPastEnd)));
        return 1;
    }
    m_s.ArchiveBytes = data.mid(at + 8);
    return 0;
}

int FirmwareArchive::LoadArchiveData_dat(const QString &path) {
    QByteArray data;
    int error = 0;
    // An empty file reads without an error, so it is caught here and logged as InputPastEnd.
    if (!readFile(path, data, error) || data.isEmpty()) {
        m_log(QStringLiteral(": frmProgramKerno.LoadArchiveData_dat.Error: %1").arg(error ? error : int(InputPastEnd)));
        return 1;
    }
    m_s.ArchiveBytes = data;
    return 0;
}

// Returns 0 on a match. Both sides are in upper case, so the case of the expected hex digits does
// not matter, and the computed digest is handed back either way.
int FirmwareArchive::VerifyArchiveMD5(const QString &md5, QString &digest) const {
    cMD5 hasher;
    digest = hasher.DigestArrayToHexStr(m_s.ArchiveBytes).toUpper();
    return md5.toUpper() == digest ? 0 : 1;
}

// Each byte is XORed with the key byte for its position and then lowered by an offset that depends
// on the position. With addend 5 and modulus 7, byte 4 is lowered by (4 + 5) % 7 = 2. A modulus of
// 0 is replaced by 1, which avoids a division by zero and makes the offset 0.
void FirmwareArchive::Descramble() {
    const QByteArray &key = m_c.BootloaderConnectString;
    const quint32 modulus = m_c.DescramblerModulus ? m_c.DescramblerModulus : 1;
    char *b = m_s.ArchiveBytes.data();
    for (qsizetype j = 0; j < m_s.ArchiveBytes.size(); ++j) {
        quint8 v = quint8(b[j]) ^ quint8(key.size() == 16 ? key[j % 16] : 0);
        const quint32 d = quint32((quint64(j) + m_c.DescramblerAddend) % modulus);
        v = quint8((int(v) - int(d)) & 0xFF);
        b[j] = char(v);
    }
}

// Moves p on only when a byte was read. The wider readers are built on it, so after a failure p
// may stand in the middle of a value.
bool FirmwareArchive::getByte(qint64 &p, quint8 &v) const {
    if (p < 0 || p >= m_s.ArchiveBytes.size())
        return false;
    v = quint8(m_s.ArchiveBytes[p]);
    p += 1;
    return true;
}

// The high byte comes first: 01 02 reads as 258.
bool FirmwareArchive::getWord(qint64 &p, qint32 &v) const {
    quint8 a = 0, b = 0;
    if (!getByte(p, a) || !getByte(p, b))
        return false;
    v = a * 256 + b;
    return true;
}

// Also high byte first. A first byte of 0x80 or more is refused because the value would not fit a
// positive qint32.
bool FirmwareArchive::getLong(qint64 &p, qint32 &v) const {
    quint8 x[4];
    for (quint8 &c : x)
        if (!getByte(p, c))
            return false;
    if (x[0] >= 0x80)
        return false;
    v = qint32(quint32(x[0]) << 24 | quint32(x[1]) << 16 | quint32(x[2]) << 8 | x[3]);
    return true;
}

// An entry takes 16 bytes: a word, three longs and two single bytes.
bool FirmwareArchive::getEntry(qint64 &p, ArchiveSlot &e, int &error) const {
    qint32 flags = 0;
    const qint64 start = p;
    bool ok = getWord(p, flags) && getLong(p, e.Start) && getLong(p, e.End) && getLong(p, e.FixedOffset) &&
              getByte(p, e.SlotType) && getByte(p, e.Format);
    e.Flags = quint16(flags);
    if (!ok)
        // A long of 2^31 or more overflows; anything else lies outside the data.
        error = start + 16 <= m_s.ArchiveBytes.size() ? Overflow : Subscript;
    return ok;
}

// Returns 0 when done, 1 when a fixed word or the slot count is not the expected one, and 2 when
// data is cut short or a range lies outside it. The directory takes 24 bytes plus 16 per image
// slot, so 1024 slots need 16408 bytes. After a failure, the fields filled so far stay set and the
// bytes are already descrambled.
int FirmwareArchive::ExtractArchiveData_sfw(int imageSlotCount) {
    Descramble();
    int error = Subscript;
    auto fail = [&] {
        m_log(QStringLiteral(": frmProgramKerno.ExtractArchiveData_sfw.Error: %1").arg(error));
        return 2;
    };
    qint64 p = 0;
    qint32 v = 0;
    if (!getWord(p, v))
        return fail();
    if (v != 1)
        return 1;
    if (!getWord(p, v))
        return fail();
    if (v != 1)
        return 1;
    ArchiveSlot fw;
    if (!getEntry(p, fw, error))
        return fail();
    m_s.FirmwareEntry = fw;
    m_s.FirmwareSectionStart = fw.Start;
    m_s.FirmwareSectionEnd = fw.End;
    if (!getWord(p, v))
        return fail();
    if (v != 2)
        return 1;
    if (!getWord(p, v))
        return fail();
    if (v != imageSlotCount)
        return 1;
    m_s.SlotCount = v;
    // Holds one entry more than SlotCount, as the .dat variant does with its single entry for 0
    // slots.
    m_s.ArchiveSlots = QList<ArchiveSlot>(m_s.SlotCount + 1);
    for (int i = 0; i < m_s.SlotCount; ++i)
        if (!getEntry(p, m_s.ArchiveSlots[i], error))
            return fail();
    const qint64 size = m_s.ArchiveBytes.size();
    // End is the last byte itself, not the one after it, hence end < size here and the + 1 in the
    // cuts below: 100 to 103 is four bytes.
    auto inside = [size](qint32 start, qint32 end) { return start >= 0 && end >= start && end < size; };
    error = Subscript;
    if (m_s.FirmwareSectionStart != 0) {
        if (!inside(m_s.FirmwareSectionStart, m_s.FirmwareSectionEnd))
            return fail();
        m_s.FirmwareSection =
            m_s.ArchiveBytes.mid(m_s.FirmwareSectionStart, m_s.FirmwareSectionEnd - m_s.FirmwareSectionStart + 1);
    }
    if (m_s.SlotData.size() < m_s.SlotCount)
        m_s.SlotData.resize(m_s.SlotCount);
    for (int i = 0; i < m_s.SlotCount; ++i) {
        const ArchiveSlot &slot = m_s.ArchiveSlots[i];
        // A start of 0 marks an unused slot; offset 0 is where the directory begins, so no section
        // can lie there.
        if (slot.Start == 0)
            continue;
        if (!inside(slot.Start, slot.End))
            return fail();
        m_s.SlotData[i] = m_s.ArchiveBytes.mid(slot.Start, slot.End - slot.Start + 1);
    }
    return 0;
}

// A .dat archive has no directory, so all its bytes are the firmware. The start of 0 is a real
// offset here, unlike in an .sfw entry.
int FirmwareArchive::ExtractArchiveData_dat() {
    Descramble();
    m_s.FirmwareEntry = ArchiveSlot{0, 0, qint32(m_s.ArchiveBytes.size() - 1), 0, 1, 1};
    m_s.FirmwareSectionStart = 0;
    m_s.FirmwareSectionEnd = qint32(m_s.ArchiveBytes.size() - 1);
    m_s.SlotCount = 0;
    m_s.ArchiveSlots = QList<ArchiveSlot>(1);
    m_s.FirmwareSection = m_s.ArchiveBytes;
    return 0;
}

namespace FlashSegments {

// Type 1 is 256 segments of 512 bytes. Type 2 is two 1 MiB halves, each of four 16 KiB segments,
// one of 64 KiB and seven of 128 KiB. Entry 24 has no size and only marks the end at 2 MiB;
// without it, FindSegment and the room calculation would have no limit for segment 23.
std::vector<SegmentEntry> BuildSegmentTable(const DeviceMemoryMap &map) {
    std::vector<SegmentEntry> t(TableSize);
    const qint32 fs = map.FlashStart;
    constexpr qint32 KiB = 1024;
    if (map.FlashType == 1) {
        for (int i = 0; i < 256; ++i) {
            t[size_t(i)].Start = fs + 512 * i;
            t[size_t(i)].Size = 512;
        }
    } else if (map.FlashType == 2) {
        auto set = [&t](int i, qint32 start, qint32 size) {
            t[size_t(i)].Start = start;
            t[size_t(i)].Size = size;
        };
        for (int i = 0; i <= 3; ++i)
            set(i, fs + 16 * KiB * i, 16 * KiB);
        set(4, fs + 64 * KiB, 64 * KiB);
        for (int i = 5; i <= 11; ++i)
            set(i, fs + 128 * KiB * (i - 4), 128 * KiB);
        for (int i = 12; i <= 15; ++i)
            set(i, fs + 1024 * KiB + 16 * KiB * (i - 12), 16 * KiB);
        set(16, fs + 1088 * KiB, 64 * KiB);
        for (int i = 17; i <= 23; ++i)
            set(i, fs + 128 * KiB * (i - 8), 128 * KiB);
        set(24, fs + 2048 * KiB, 0);
    }
    return t;
}

// Takes the entry before the first one that starts above the address, so starts must ascend. In a
// type 1 table from 0, address 0x3150 stops at entry 25 (0x3200) and gives 24. The result 255 can
// mean the last entry or no match at all, and PrepareFirmwareData refuses it.
int FindSegment(const std::vector<SegmentEntry> &table, qint64 address) {
    for (int i = 0; i < 256 && i < int(table.size()); ++i)
        if (table[size_t(i)].Start > address)
            return i == 0 ? 0 : i - 1;
    return 255;
}

namespace {

// Fails on a character that is not a hex digit and when the digits run past the end of the line.
bool hexValue(const QByteArray &line, qsizetype from, qsizetype digits, quint64 &value) {
    value = 0;
    for (qsizetype i = from; i < from + digits; ++i) {
        if (i >= line.size())
            return false;
        const char c = line[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        value = value * 16 + quint64(d);
    }
    return true;
}

} // namespace

// Reads S2 and S3 lines and appends their bytes to blocks of at most 128 bytes, none of which
// crosses a segment border. Blocks count from 1; entry 0 of Blocks is a filler. New blocks go
// after those already in the table, so each run needs a fresh table, and a false return can leave
// some blocks in it.
bool PrepareFirmwareData(const QByteArray &section, const DeviceMemoryMap &map, std::vector<SegmentEntry> &table,
                         const FirmwareArchive::Log &log, const std::function<void()> &processEvents) {
    auto fail = [&log](int error) {
        log(QStringLiteral(": frmProgramKerno.PrepareFirmwareData.Error: %1").arg(error));
        return false;
    };
    if (section.isEmpty())
        return fail(FirmwareArchive::Subscript);
    if (table.size() < size_t(TableSize))
        table.resize(TableSize);
    const qsizetype n = section.size() - 1;
    int blockIndex = 0;
    // No segment has this number, so the first record opens a block.
    int previous = 999;
    bool placed = false;
    qsizetype p = 0;
    while (p < n) {
        const qsizetype lf = section.indexOf('\n', p);
        // Text left over without a line feed means a truncated section, except for one last byte,
        // which the loop condition ignores.
        if (lf < 0)
            return fail(FirmwareArchive::InputPastEnd);
        const QByteArray line = section.mid(p, lf - p + 1);
        p = lf + 1;
        if (line.size() < 16 || line[0] != 'S' || (line[1] != '2' && line[1] != '3'))
            continue;
        const bool s3 = line[1] == '3';
        quint64 count = 0, address = 0;
        if (!hexValue(line, 2, 2, count) || !hexValue(line, 4, s3 ? 8 : 6, address))
            return fail(13);
        // The count covers the address, the data and one checksum byte, which leaves the number of
        // data bytes: an S3 count of 0x15 is 21 - 5 = 16.
        const qint64 d = qint64(count) - (s3 ? 5 : 4);
        // The fixed part is the type, count, address, checksum, CR and LF, so 16 data bytes in an
        // S3 line make 48 characters. Lines of another length are skipped, including those whose
        // count is too small for the address.
        if (line.size() != 2 * d + (s3 ? 16 : 14))
            continue;
        if (d > 128)
            return fail(FirmwareArchive::Subscript);
        // A block without bytes is one the bootloader refuses.
        if (d == 0)
            continue;
        // Anything outside the device's flash would land in the bootloader or nowhere.
        if (qint64(address) < map.FlashStart || qint64(address) + d - 1 > map.FlashEnd)
            return fail(FirmwareArchive::Subscript);
        const qsizetype dataStart = s3 ? 12 : 10;
        QByteArray bytes(d, '\0');
        for (qint64 i = 0; i < d; ++i) {
            quint64 b = 0;
            if (!hexValue(line, dataStart + 2 * i, 2, b))
                return fail(13);
            bytes[i] = char(b);
        }
        const int s = FindSegment(table, qint64(address));
        if (s >= 255)
            return fail(FirmwareArchive::Subscript);
        SegmentEntry &e = table[size_t(s)];
        bool newBlock = false;
        if (s != previous) {
            previous = s;
            e.HasData = e.WriteSegment = true;
            // Coming back to a segment starts a new block after its last one, even if the address
            // would continue that block.
            blockIndex = e.BlockCount;
            if (e.BlockCount == 0)
                e.Blocks.assign(1, DataBlock{});
            newBlock = true;
        } else {
            const DataBlock &cur = e.Blocks[size_t(blockIndex)];
            // A block grows only while the bytes fit and follow on directly. One at 0x3100 with
            // 112 bytes takes 16 more at 0x3170, and the next record at 0x3180 opens another.
            newBlock = cur.Count + d > 128 || qint64(cur.Address) + cur.Count != qint64(address);
        }
        // A record may run over the segment's end. With 512-byte segments from 0, 16 bytes at
        // 0x31F8 leave 8 here and send 8 to the segment at 0x3200.
        const qint64 room = qint64(table[size_t(s) + 1].Start) - qint64(address);
        const qint64 stay = d > room ? room : d;
        if (stay < 0)
            return fail(FirmwareArchive::Subscript);
        qint32 fillFrom = 0;
        if (newBlock) {
            if (blockIndex >= MaxBlocks)
                return fail(FirmwareArchive::Overflow);
            blockIndex += 1;
            e.BlockCount = qint16(blockIndex);
            e.Blocks.resize(size_t(blockIndex) + 1);
            DataBlock &b = e.Blocks[size_t(blockIndex)];
            b.Address = qint32(address);
            b.Count = qint32(stay);
            // References into the table are still in use after this call, so the callback must not
            // change the table.
            if (processEvents)
                processEvents();
        } else {
            DataBlock &b = e.Blocks[size_t(blockIndex)];
            fillFrom = b.Count;
            b.Count += qint32(stay);
        }
        DataBlock &b = e.Blocks[size_t(blockIndex)];
        for (qint64 i = 0; i < stay; ++i)
            b.Data[size_t(fillFrom + i)] = quint8(bytes[i]);
        if (d > stay) {
            const int next = s + 1;
            SegmentEntry &f = table[size_t(next)];
            if (f.BlockCount >= MaxBlocks)
                return fail(FirmwareArchive::Overflow);
            // The next segment becomes the current one, so a record that follows on directly
            // extends the block opened here instead of starting another.
            previous = next;
            f.HasData = f.WriteSegment = true;
            blockIndex = f.BlockCount + 1;
            f.BlockCount = qint16(blockIndex);
            f.Blocks.resize(size_t(blockIndex) + 1);
            DataBlock &nb = f.Blocks[size_t(blockIndex)];
            nb.Address = f.Start;
            nb.Count = qint32(d - stay);
            for (qint64 i = stay; i < d; ++i)
                nb.Data[size_t(i - stay)] = quint8(bytes[i]);
        }
        placed = true;
    }
    // Without a single block the upload would erase the firmware and write nothing in its place.
    if (!placed) {
        log(QStringLiteral(": frmProgramKerno.PrepareFirmwareData.Error: no firmware data"));
        return false;
    }
    return true;
}

} // namespace FlashSegments
