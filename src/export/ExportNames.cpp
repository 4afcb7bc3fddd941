/*
 * Produces the texts that name export files, refuse unusable targets and fill spreadsheet time
 * cells. The functions keep no state and work only from their arguments. The fault checks return
 * the reason as text and an empty string when nothing is wrong, and the folder refusal builds its
 * whole message from that reason. Time stamps and elapsed times take their milliseconds from one
 * shared helper, so both round a fraction alike.
 */
#include "export/ExportNames.h"

#include "core/NumberText.h"
#include "link/StorageFiles.h"
#include "link/TimeTexts.h"
#include "platform/FileSystem.h"

#include <charconv>

namespace {

// The three decimals of a fraction of a second; one that rounds to 1 gives "000", never a carry.
QString isoMilliseconds(double fraction) {
    return FormatNumber(fraction, QStringLiteral("0.000")).right(3);
}

QString calendarPart(double seconds) {
    return DeviceSecondsToDateTime(seconds).toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

} // namespace

QString BuildFileNameAdditions(const StorageFileRecord &record, qint32 deviceSerialNumber,
                               const FileNameAdditions &additions) {
    QString out;
    if (additions.MeasurementTime) {
        if (record.AbsoluteStartTime) {
            out += calendarPart(record.StartTime);
        } else if (record.CorrectedStartTime && *record.CorrectedStartTime > 0) {
            out += calendarPart(*record.CorrectedStartTime);
        } else {
            // Without a calendar time the start is given as hours and minutes: 5430 s gives 5430 /
            // 3600 = 1 and 90 % 60 = 30, so "1-30". Seconds are dropped, and the hours do not wrap
            // at 24.
            const qint32 s = record.StartTime;
            out += QString::number(s / 3600) + QLatin1Char('-') + FormatScaled((s / 60) % 60, 1, QStringLiteral("00"));
        }
        out += QLatin1Char('_');
    }
    if (additions.SerialNumber)
        out += QString::number(deviceSerialNumber) + QLatin1Char('_');
    if (additions.MeasurementIdentifier)
        out += QStringLiteral("Measurement_") + QString::number(record.MeasurementID) + QLatin1Char('_');
    return out;
}

QString ExportTitleFault(const QString &title) {
    if (title.isEmpty())
        return QStringLiteral("it is empty");
    // Must come before the general "/" test, which would also match this title and give the less
    // exact reason.
    if (title.startsWith(QLatin1Char('/')))
        return QStringLiteral("it is a path of its own");
    if (title.contains(QLatin1Char('/')))
        return QStringLiteral("it holds a folder part");
    if (title == QLatin1String(".") || title == QLatin1String(".."))
        return QStringLiteral("it names a folder");
    if (title.contains(QChar(0)))
        return QStringLiteral("it holds a character no file name can hold");
    return QString();
}

QString ExportFolderFault(const QString &folder) {
    return StoredFolderFault(folder);
}

QString FolderNotTaken(const QString &what, const QString &folder, const QString &why, const QString &choose) {
    // The arg() overload with several strings replaces all places in one pass, so a "%3" inside
    // the folder's name stays as it is.
    return QStringLiteral("%1 \"%2\" is not taken: %3!\nName a folder from \"/\" that the program can make and "
                          "write into, or choose one with %4.")
        .arg(what, folder, why, choose);
}

QString ExportFolderRefusal(const QString &what, const QString &folder, const QString &select) {
    const QString fault = ExportFolderFault(folder);
    return fault.isEmpty() ? QString() : FolderNotTaken(what, folder, fault, select);
}

QString FormatIsoTimeStamp(const QDateTime &dateTime, double fraction) {
    return dateTime.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.")) + isoMilliseconds(fraction);
}

char *PutElapsedDays(char *p, qint64 seconds, int milliseconds) {
    // A day has 86400000 ms, so 43200 s and 0 ms give 0.5.
    const double days = (double(seconds) * 1000.0 + milliseconds) / 86400000.0;
    // to_chars writes no terminating zero; the returned pointer is the only mark of where the text
    // ends.
    return std::to_chars(p, p + ElapsedDaysRoom, days, std::chars_format::fixed).ptr;
}

QString FormatElapsedDays(qint64 seconds, double fraction) {
    char text[ElapsedDaysRoom];
    const char *end = PutElapsedDays(text, seconds, isoMilliseconds(fraction).toInt());
    return QString::fromLatin1(text, end - text);
}
