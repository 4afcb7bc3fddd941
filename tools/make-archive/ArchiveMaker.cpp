/*
 * Builds firmware archives from a recipe, sound ones or ones with a single chosen fault. Build
 * writes the firmware as S-records, puts a directory and slot contents around it if asked,
 * scrambles the data, takes its MD5 and adds the info block; everything stays in memory, together
 * with the flash bytes to expect. Write then puts the result on disk as one .sfw or as a .dat and
 * .info pair. The place where a fault enters matters, since later digests cover it or not.
 */
#include "make-archive/ArchiveMaker.h"

#include "core/cMD5.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>

namespace ArchiveMaker {

namespace {

// Pads with zeros but never shortens: 0x1F with 4 digits gives "001F", while a value too large for
// its digits makes the field longer. Callers must keep values in range.
QByteArray hex2(quint32 v, int digits) {
    return QByteArray::number(v, 16).toUpper().rightJustified(digits, '0');
}

// One S2 or S3 record with CR LF, its checksum the one's complement of the byte sum.
QByteArray record(bool s3, quint32 address, const QByteArray &data, bool wrongChecksum = false,
                  const QByteArray &eol = "\r\n") {
    const int addrBytes = s3 ? 4 : 3;
    // The count covers address, data and checksum byte. One data byte 0x11 at 0x1000 as S2 gives 3
    // + 1 + 1 = 5; the sum 0x05 + 0x10 + 0x11 is 0x26, its complement 0xD9, and the line reads
    // S20500100011D9.
    const quint32 count = quint32(addrBytes + data.size() + 1);
    quint32 sum = count;
    for (int i = 0; i < addrBytes; ++i)
        sum += (address >> (8 * i)) & 0xFF;
    for (char b : data)
        sum += quint8(b);
    quint8 check = quint8(~sum);
    if (wrongChecksum)
        check ^= 0x5A;
    return QByteArray(s3 ? "S3" : "S2") + hex2(count & 0xFF, 2) + hex2(address, addrBytes * 2) +
           data.toHex().toUpper() + hex2(check, 2) + eol;
}

// Writes the highest byte first: 0x1234 in 2 bytes becomes 12 34.
void putBig(QByteArray &out, quint32 value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// The fields add up to 16 bytes, the size Build counts for each entry when it computes where the
// firmware starts.
void putEntry(QByteArray &out, quint16 flags, quint32 start, quint32 end, quint32 fixed, quint8 type, quint8 format) {
    putBig(out, flags, 2);
    putBig(out, start, 4);
    putBig(out, end, 4);
    putBig(out, fixed, 4);
    putBig(out, type, 1);
    putBig(out, format, 1);
}

} // namespace

// A number not listed is not refused but gets the values of the default case.
Variant VariantFacts(int variant) {
    switch (variant) {
    case 2141:
    case 2143:
        return {0x0, 0x19FFF, 0x3100, 0x17FFF, 1, 0};
    case 2142:
        return {0x0, 0xFFFF, 0x1100, 0xDFFF, 1, 0};
    case 2144:
        return {0x8000000, 0x81FFFFF, 0x8010000, 0x805FFFF, 2, 1024};
    default:
        return {0x8000000, 0x803FFFF, 0x8010000, 0x803FFFF, 2, 0};
    }
}

// Gives the first segment start strictly after the address, so an address on a boundary yields the
// next one. Type 1 has segments of 512 bytes: 0x3100 in a flash from 0 gives 0x3200.
quint32 NextSegmentStart(int flashType, quint32 flashStart, quint32 address) {
    const quint32 off = address - flashStart;
    if (flashType == 1)
        return flashStart + (off / 512 + 1) * 512;
    const quint32 KiB = 1024;
    const quint32 bank = off / (1024 * KiB);
    const quint32 in = off % (1024 * KiB);
    quint32 next;
    // Each bank of 1 MiB has four segments of 16 KiB, one of 64 KiB, then segments of 128 KiB.
    // Offset 64 KiB therefore leads to 128 KiB, and the bank's last byte leads to the start of the
    // next bank.
    if (in < 64 * KiB)
        next = (in / (16 * KiB) + 1) * 16 * KiB;
    else if (in < 128 * KiB)
        next = 128 * KiB;
    else
        next = (in / (128 * KiB) + 1) * 128 * KiB;
    return flashStart + bank * 1024 * KiB + next;
}

QByteArray Scramble(const QByteArray &plain, const UpdaterConstants &c) {
    QByteArray out = plain;
    for (qsizetype j = 0; j < out.size(); ++j) {
        // The amount added depends on the byte's position, so the data must be scrambled as a
        // whole from its first byte. Undoing it takes the steps in reverse: first the XOR, then
        // the subtraction. The modulus must not be 0, and the string needs at least 16 bytes.
        const quint32 d = quint32((quint64(j) + c.DescramblerAddend) % c.DescramblerModulus);
        quint8 b = quint8((quint8(out[j]) + d) & 0xFF);
        b ^= quint8(c.BootloaderConnectString[j % 16]);
        out[j] = char(b);
    }
    return out;
}

QByteArray InfoBlock(const QList<QPair<QByteArray, QByteArray>> &values, const QByteArray &preset,
                     bool withVerification, bool wrongVerification) {
    QByteArray block = "[Info]\r\n";
    QByteArray source = preset;
    for (const auto &kv : values) {
        block += kv.first + '=' + kv.second + "\r\n";
        // The digest covers the preset and then the bare values in list order, without names or
        // line ends. Reordering the list changes the digest even if the values stay the same.
        source += kv.second;
    }
    cMD5 md5;
    QByteArray digest = md5.DigestArrayToHexStr(source).toLatin1();
    // Swaps one hex digit for another, so the line keeps its form and only the comparison fails.
    if (wrongVerification)
        digest[0] = digest[0] == 'A' ? 'B' : 'A';
    if (withVerification)
        block += "ContentVerification=" + digest + "\r\n";
    return block;
}

Result Build(const Recipe &recipe, const UpdaterConstants &c) {
    Result r;
    const Variant v = VariantFacts(recipe.Variant);
    // An S2 address has three bytes. A firmware start such as 0x8010000 does not fit, so S3 is
    // used whatever the recipe says.
    const bool s3 = recipe.S3 || v.FirmwareStart > 0xFFFFFF;
    const QByteArray eol = recipe.Fault == Break::LfOnlyLines ? QByteArray("\n") : QByteArray("\r\n");
    quint32 seed = recipe.Seed * 2654435761u + 12345u;
    // The bytes depend only on the seed and the number of calls so far, so equal recipes give
    // equal archives. One more call anywhere changes every byte drawn after it.
    auto nextByte = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return char((seed >> 16) & 0xFF);
    };
    QByteArray text = "S00600004844521B" + eol;
    auto addRecord = [&](quint32 address, const QByteArray &data, bool keep, bool wrongChecksum = false) {
        text += record(s3, address, data, wrongChecksum, eol);
        // Flash collects what a reader should end up with. Records added with keep false stay out
        // of it, and with LF-only lines it stays empty.
        if (keep && recipe.Fault != Break::LfOnlyLines)
            for (int i = 0; i < data.size(); ++i)
                r.Flash[address + quint32(i)] = quint8(data[i]);
    };
    for (int off = 0; off < recipe.FirmwareSize; off += 48) {
        QByteArray data;
        for (int i = 0; i < qMin(48, recipe.FirmwareSize - off); ++i)
            data.append(nextByte());
        // Hits the third record, so the fault shows only if the firmware is longer than 96 bytes.
        const bool wrong = recipe.Fault == Break::WrongRecordChecksum && off == 96;
        addRecord(v.FirmwareStart + quint32(off), data, true, wrong);
    }
    // One record across the start of the segment after the firmware.
    r.CrossingRecord = NextSegmentStart(v.FlashType, v.FlashStart, v.FirmwareStart + quint32(recipe.FirmwareSize)) - 16;
    {
        QByteArray data;
        for (int i = 0; i < 32; ++i)
            data.append(nextByte());
        addRecord(r.CrossingRecord, data, true);
    }
    switch (recipe.Fault) {
    case Break::Record129Bytes:
        addRecord(v.FirmwareStart + 0x1000, QByteArray(129, '\x11'), false);
        break;
    case Break::RecordOutsideFlash:
        addRecord(v.FlashType == 1 ? v.FlashStart + 0x20000 : v.FlashStart + 0x200000, QByteArray(16, '\x22'), false);
        break;
    case Break::BlockCountOverflow:
        // Every second address is used, so no two records touch and they cannot be joined into one
        // block.
        for (quint32 i = 0; i < 65536; ++i)
            addRecord(v.FlashStart + 0x20000 + 2 * i, QByteArray(1, nextByte()), false);
        break;
    case Break::RecordBelowFlash:
        addRecord(0x1000, QByteArray(16, '\x44'), false);
        break;
    case Break::EmptyRecord:
        addRecord(v.FirmwareStart + 0x1000, QByteArray(), true);
        break;
    case Break::RecordLengthMismatch: {
        QByteArray line = record(s3, v.FirmwareStart + 0x1800, QByteArray(16, '\x33'), false, eol);
        // The data starts after type, count and address: 2 + 2 + 6 characters for S2, 2 + 2 + 8
        // for S3.
        line.remove(s3 ? 12 : 10, 2); // one data byte fewer than the count says
        text += line;
        break;
    }
    default:
        break;
    }
    text += (s3 ? QByteArray("S70500000000FA") : QByteArray("S804000000FB")) + eol;
    r.FirmwareText = text;

    // Archive data: directory, firmware section, slot contents.
    QByteArray plain;
    if (recipe.Sfw) {
        const int slotCount = v.SlotCount + (recipe.Fault == Break::OneSlotTooMany ? 1 : 0);
        // The 24 bytes are two heads of 4 bytes and the firmware's entry of 16. With 1024 slots
        // the firmware text starts at 16408. End offsets are inclusive, hence the - 1.
        const quint32 dirSize = 24 + 16 * quint32(slotCount);
        const quint32 fwStart = dirSize;
        const quint32 fwEnd = fwStart + quint32(text.size()) - 1;
        QList<QPair<quint32, quint32>> places(slotCount, {0, 0});
        quint32 pos = fwEnd + 1;
        QByteArray contents;
        for (const Slot &s : recipe.Slots) {
            // Slots without content or with an index out of range get no place. Contents are laid
            // down in recipe order, not by index.
            if (s.Index < 0 || s.Index >= slotCount || s.Content.isEmpty())
                continue;
            places[s.Index] = {pos, pos + quint32(s.Content.size()) - 1};
            pos += quint32(s.Content.size());
            contents += s.Content;
        }
        putBig(plain, 1, 2);
        putBig(plain, 1, 2);
        putEntry(plain, 0, fwStart, fwEnd, 0, 1, 1);
        putBig(plain, 2, 2);
        putBig(plain, quint32(slotCount), 2);
        for (int i = 0; i < slotCount; ++i) {
            const Slot *s = nullptr;
            // Runs on without a break, so the last slot with an index wins, as it does in places.
            for (const Slot &x : recipe.Slots)
                if (x.Index == i)
                    s = &x;
            if (s)
                putEntry(plain, s->Flags, places[i].first, places[i].second, s->FixedOffset, s->SlotType, s->Format);
            else
                putEntry(plain, 0, 0, 0, 0, 0, 0);
        }
        plain += text;
        plain += contents;
    } else {
        plain = text;
    }
    // Cut before scrambling and MD5, so the digest fits the shortened data. CutAfterDigest below
    // shortens it afterwards, and the digest no longer fits.
    if (recipe.Fault == Break::CutBeforeDigest)
        plain.truncate(recipe.Sfw ? 24 + 16 * v.SlotCount + 10 : plain.size() / 2);
    r.Data = Scramble(plain, c);
    cMD5 md5;
    r.Md5 = md5.DigestArrayToHexStr(r.Data);
    if (recipe.Fault == Break::CutAfterDigest)
        r.Data.chop(r.Data.size() / 3);

    const int product = recipe.Fault == Break::OtherVariantId ? (recipe.Variant == 2141 ? 2142 : 2141) : recipe.Variant;
    r.DeviceID = QStringLiteral("%1%2").arg(MakerVendorId(), 4, 16, QLatin1Char('0')).arg(product).toUpper();
    QString md5Text = r.Md5;
    // Changed before the info block is made: ContentVerification covers the wrong text and still
    // fits, so only the MD5 comparison fails. r.Md5 keeps the right value.
    if (recipe.Fault == Break::WrongMd5)
        md5Text[5] = md5Text[5] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    QList<QPair<QByteArray, QByteArray>> values;
    values << qMakePair(QByteArray("FileVersion"), QByteArray(recipe.Sfw ? "2.00" : "1.00"));
    values << qMakePair(QByteArray("RequiredUpdater"),
                        recipe.Fault == Break::VersionGate ? QByteArray("9.99") : recipe.RequiredUpdater.toLatin1());
    values << qMakePair(QByteArray("SoftwareVersion"), recipe.SoftwareVersion.toLatin1());
    values << qMakePair(QByteArray("ReleaseDate"), recipe.ReleaseDate.toLatin1());
    values << qMakePair(QByteArray("DeviceID"), r.DeviceID.toLatin1());
    values << qMakePair(QByteArray("DeviceDescription"), QStringLiteral("Kerno %1").arg(recipe.Variant).toLatin1());
    values << qMakePair(QByteArray("MD5"), md5Text.toLatin1());
    const QByteArray info = InfoBlock(values, c.InfoDigestPreset, recipe.Fault != Break::MissingContentVerification,
                                      recipe.Fault == Break::WrongContentVerification);
    if (recipe.Sfw) {
        r.Archive = info + (recipe.Fault == Break::DataLineLfOnly ? "[Data]\n" : "[Data]\r\n") + r.Data;
    } else {
        r.Archive = r.Data;
        r.Info = info;
    }
    return r;
}

QStringList Targets(const Recipe &recipe, const QString &dir, const QString &base) {
    const QString folder = dir + QLatin1Char('/');
    if (recipe.Sfw)
        return {folder + base + QStringLiteral(".sfw")};
    // Cut at the first point: base "a.b" gives a.b.dat but a.info.
    const qsizetype point = base.indexOf(QLatin1Char('.'));
    return {folder + base + QStringLiteral(".dat"),
            folder + (point < 0 ? base : base.left(point)) + QStringLiteral(".info")};
}

QString Write(const Result &r, const Recipe &recipe, const QString &dir, const QString &base, QString *error) {
    const QStringList targets = Targets(recipe, dir, base);
    // Each target is looked at before the first is written: a refused .info leaves no new .dat behind.
    for (const QString &target : targets)
        if (!MayWriteFile(target, error))
            return QString();
    if (!WriteFileAtomically(targets[0], r.Archive, error))
        return QString();
    if (targets.size() > 1 && !WriteFileAtomically(targets[1], r.Info, error))
        return QString();
    return targets[0];
}

int MaxFirmwareSize(int variant) {
    const Variant v = VariantFacts(variant);
    // The record across the next segment start must lie in the flash too.
    int size = int(v.FirmwareEnd - v.FirmwareStart + 1);
    // Shrinks until the 16 bytes after the next segment start fit. In the default variant that
    // start must fall back to 0x8020000, which leaves 65535 bytes.
    while (size > 0 &&
           NextSegmentStart(v.FlashType, v.FlashStart, v.FirmwareStart + quint32(size)) + 16 > v.FlashEnd + 1)
        --size;
    return size;
}

} // namespace ArchiveMaker
