/*
 * Turns device times, counted in seconds, into display texts. FormatStorageFileTime chooses the
 * form: a corrected start comes first, then a calendar date, and what remains is shown as a
 * duration.
 */
#include "link/TimeTexts.h"

#include "link/StorageFiles.h"

#include <cmath>

namespace {
constexpr double MaxCalendarSeconds = 2.5e11; // about 7900 years
}

QDateTime DeviceSecondsToDateTime(double seconds) {
    // Beyond the calendar's years the text stays empty rather than wrapping.
    if (!std::isfinite(seconds) || std::fabs(seconds) > MaxCalendarSeconds)
        return {};
    // UTC has no daylight-saving jumps, so adding seconds gives the device's own clock reading.
    const QDateTime base(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    return base.addSecs(qint64(std::nearbyint(seconds)));
}

QString FormatDeviceDateTime(double seconds) {
    return DeviceSecondsToDateTime(seconds).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

QString FormatDeviceDuration(qint32 seconds) {
    // Hours do not roll over into days: 90061 seconds give 25:01:01.
    const qint32 hours = seconds / 3600;
    const qint32 minutes = (seconds % 3600) / 60;
    const qint32 secs = seconds % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'));
}

QString FormatStorageFileTime(const StorageFileRecord &record) {
    // A corrected start of 0 or less counts as none and falls through to the device's own start
    // time.
    if (record.CorrectedStartTime && *record.CorrectedStartTime > 0) {
        QString text = FormatDeviceDateTime(*record.CorrectedStartTime);
        if (*record.CorrectedStartTime != double(record.StartTime))
            text += QLatin1Char('*');
        return text;
    }
    if (record.AbsoluteStartTime || record.StartTime >= FirstCalendarSecond)
        return FormatDeviceDateTime(record.StartTime);
    return FormatDeviceDuration(record.StartTime);
}
