/*
 * Turns the text of an "Info" profile section into a FirmwareInfoRecord, provided the block's own
 * checksum matches. ReadInfoFile gets the text in front of the "[Data]" line from ReadHead and
 * hands it to ReadInfoBlock, which collects seven values, converts the version texts with
 * VersionNumber and compares an MD5 over preset and values with the stored one. The caller's
 * record is reset first and filled last, so a failed check leaves it at its defaults.
 */
#include "updater/FirmwareInfo.h"

#include "core/IniProfile.h"
#include "core/cMD5.h"
#include "platform/FileSystem.h"

#include <QFile>

namespace FirmwareInfoFile {

namespace {

// Firmware archives of the meters are a few MiB; anything far beyond is not one.
constexpr qint64 kInfoReadLimit = 64 * 1024 * 1024;

// Position of the first line that starts with "[Data]", or -1.
qsizetype dataLinePosition(const QByteArray &text, qsizetype from) {
    static const QByteArray marker("[Data]");
    // The marker counts only at the start of the text or right after CR or LF; in "x[Data]" it is
    // passed over and the search goes on one byte further.
    for (qsizetype at = text.indexOf(marker, from); at >= 0; at = text.indexOf(marker, at + 1))
        if (at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r')
            return at;
    return -1;
}

// The leading decimal number after blanks, as the profile value's number; false beyond 32 bits.
bool leadingInfoNumber(const QByteArray &text, qint64 &value) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Tested after each digit, so value stays far inside 64 bits however many digits follow.
        // Text without a digit yields 0 and true.
        if (value > 0x7FFFFFFF)
            return false;
    }
    if (negative)
        value = -value;
    return true;
}

} // namespace

QByteArray ReadHead(const QString &path) {
    QFile file(path);
    if (!OpenRegularFile(file, QIODevice::ReadOnly))
        return {};
    QByteArray text;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(64 * 1024);
        // An empty chunk before the end means the read failed; the partial text is dropped rather
        // than returned as a shorter block.
        if (chunk.isEmpty())
            return {};
        // Search from just before the new chunk, so a marker across the boundary is found.
        const qsizetype from = qMax<qsizetype>(0, text.size() - 8);
        text += chunk;
        const qsizetype at = dataLinePosition(text, from);
        if (at >= 0)
            return text.left(at);
        if (text.size() > kInfoReadLimit)
            return {};
    }
    return text;
}

// Both parts are taken as whole numbers, so "1.5" gives 105 and "1.50" gives 150. Digits end at
// the first other character: "2.3.5" gives 203. number is written only on success.
bool VersionNumber(const QByteArray &text, qint16 &number) {
    const qsizetype point = text.indexOf('.');
    if (point < 0)
        return false;
    qint64 major = 0, minor = 0;
    if (!leadingInfoNumber(text.left(point), major) || !leadingInfoNumber(text.mid(point + 1), minor))
        return false;
    const qint64 scaled = major * 100;
    if (scaled < -32768 || scaled > 32767)
        return false;
    const qint64 sum = scaled + minor;
    if (sum < -32768 || sum > 32767)
        return false;
    number = qint16(sum);
    return true;
}

} // namespace FirmwareInfoFile

bool ReadInfoBlock(const QByteArray &block, const QByteArray &preset, FirmwareInfoRecord &info) {
    info = FirmwareInfoRecord{};
    static const char *const keys[] = {
        "FileVersion", "RequiredUpdater", "SoftwareVersion", "ReleaseDate", "DeviceID", "DeviceDescription", "MD5"};
    QByteArray values[7];
    // The order of keys fixes the digest: the raw values are joined to the preset without
    // separators, so swapping two keys would change the MD5 of existing blocks.
    QByteArray source = preset;
    for (int k = 0; k < 7; ++k) {
        values[k] = ReadProfileStringFrom(block, "Info", keys[k]);
        source += values[k]; // an empty value counts as absent: it adds nothing
    }

    FirmwareInfoRecord read;
    if (values[0].isEmpty()) {
        read.FileVersion = QStringLiteral("1.00");
        read.FileVersionNumber = 100;
    } else {
        read.FileVersion = QString::fromLatin1(values[0]);
        if (!FirmwareInfoFile::VersionNumber(values[0], read.FileVersionNumber))
            return false;
    }
    if (!values[1].isEmpty()) {
        read.RequiredUpdater = QString::fromLatin1(values[1]);
        qint16 required = 0;
        if (!FirmwareInfoFile::VersionNumber(values[1], required))
            return false;
        read.RequiredUpdaterNumber = QString::number(required);
    }
    read.SoftwareVersion = QString::fromLatin1(values[2]);
    read.ReleaseDate = QString::fromLatin1(values[3]);
    read.DeviceID = QString::fromLatin1(values[4]);
    read.DeviceDescription = QString::fromLatin1(values[5]);
    read.MD5 = QString::fromLatin1(values[6]);

    cMD5 md5;
    const QString expected = md5.DigestArrayToHexStr(source).toUpper();
    const QByteArray verification = ReadProfileStringFrom(block, "Info", "ContentVerification");
    // A missing ContentVerification fails too. Both sides are in upper case, so the case of the
    // stored digits does not matter.
    if (verification.isEmpty() || QString::fromLatin1(verification).toUpper() != expected)
        return false;
    info = read;
    return true;
}

bool ReadInfoFile(const QString &infoPath, const QByteArray &preset, FirmwareInfoRecord &info) {
    return ReadInfoBlock(FirmwareInfoFile::ReadHead(infoPath), preset, info);
}
