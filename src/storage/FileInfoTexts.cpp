/*
 * Turns one stored measurement record into the texts of the information panel. BuildFileInfoTexts
 * goes by three status flags: the list entry gives name, time and size, the file information gives
 * labels, checksum and synchronisation, and the result gives levels and times. The order of these
 * parts matters, since a missing result overwrites the checksum and synchronisation set just
 * before. The other functions format single values and keep no state.
 */
#include "storage/FileInfoTexts.h"

#include "core/Helpers.h"
#include "core/NumberText.h"
#include "link/StorageFiles.h"
#include "link/TimeTexts.h"

namespace {

const QString NoValue = QStringLiteral("---");

// Row 19 yields LCFmax and row 20 LCFmin, the reverse of cXMLConfiguration::ChannelNames. The rows
// in FileInfoLevelRows each have a case here; one added there without a case would show the level
// 0.
qint16 levelOf(const MeasurementResultRecord &r, int row) {
    switch (row) {
    case 2:
        return r.LAFmax;
    case 4:
        return r.LASmax;
    case 5:
        return r.LCpeak;
    case 6:
        return r.LAeq;
    case 7:
        return r.LAE;
    case 8:
        return r.LAFTeq;
    case 9:
        return r.LAFTeq_LAeq;
    case 13:
        return r.LAFn1;
    case 14:
        return r.LAFn2;
    case 15:
        return r.LAFn3;
    case 16:
        return r.LAFmin;
    case 17:
        return r.LASmin;
    case 19:
        return r.LCFmax;
    case 20:
        return r.LCFmin;
    case 21:
        return r.LCeq;
    case 22:
        return r.LCeq_LAeq;
    case 24:
        return r.LAImax;
    case 25:
        return r.LAIeq;
    case 26:
        return r.LAIeq_LAeq;
    case 27:
        return r.LApeak;
    default:
        return 0;
    }
}

bool present(qint32 mask, int bit) {
    return (quint32(mask) >> bit) & 1u;
}

QString defaultPeakLabel(int i) {
    return QStringLiteral("LCpeak> (%1) :").arg(i);
}

QString defaultPercentLabel(int i) {
    return QStringLiteral("LAFn (%1) :").arg(i);
}

} // namespace

QString FileInfoSizeText(qint32 fileSize, const QString &decimalMark) {
    // The division drops the remainder and the unit goes by whole thousands: 999 stays in bytes,
    // 1500 is shown in kB, and kB lasts up to 1000999; from 1001000 on it is MB.
    const qint32 k = fileSize / 1000;
    if (k == 0)
        return QString::number(fileSize) + QStringLiteral(" Byte");
    if (k >= 1 && k <= 1000)
        return FormatScaled(fileSize, 1000, QStringLiteral("0.00"), decimalMark) + QStringLiteral(" kB");
    return FormatScaled(fileSize, 1000000, QStringLiteral("0.00"), decimalMark) + QStringLiteral(" MB");
}

QString FileInfoDurationText(qint32 seconds) {
    const qint64 s = seconds;
    // 3599 gives 59:59 and 3661 gives 1:01:01. Hours are not folded into days, so 90000 gives
    // 25:00:00.
    if (s < 3600)
        return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    const qint64 m = s / 60;
    return QStringLiteral("%1:%2:%3")
        .arg(m / 60)
        .arg(m % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString PeakTimeText(qint32 ticks) {
    // Minutes and seconds from one rounded total, so 59.996 s shows 1:00 and not 0:00.
    const qint64 total = qint64(RoundHalfEven(double(ticks) / 256.0));
    // 640 ticks are 2.5 s and round to the even 2, shown as 0:02.
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

FileInfoTexts BuildFileInfoTexts(const StorageFileRecord &file, const QString &syncOff, const QString &syncOn,
                                 const QString &decimalMark) {
    FileInfoTexts t;
    const int flags = file.StorageFileFlags;
    if (flags & StatusListInfo) {
        t.FileName = StoredMeasurementName(file.MeasurementID);
        t.FileTime = FormatStorageFileTime(file);
        t.FileSize = FileInfoSizeText(file.FileSize, decimalMark);
    } else {
        t.FileName = t.FileTime = t.FileSize = NoValue;
    }

    if (flags & StatusFileInfo) {
        // i counts from 1 while the record's arrays count from 0: i = 2 reads PeakThreshold[1] for
        // row 11 and LAFnPercent[1] for row 14.
        for (int i = 1; i <= 3; ++i) {
            t.Labels[9 + i] = QStringLiteral("LCpeak >") + QString::number(file.PeakThreshold[size_t(i - 1)]) +
                              QStringLiteral(" dB :");
            // A percentile outside 1 to 99 falls back to the neutral label; a 5 becomes LAF05.
            const int percent = file.LAFnPercent[size_t(i - 1)];
            t.Labels[12 + i] = percent >= 1 && percent <= 99
                                   ? QStringLiteral("LAF%1 :").arg(percent, 2, 10, QLatin1Char('0'))
                                   : defaultPercentLabel(i);
        }
        t.Labels[7] = file.LAEWeighting == 1 ? QStringLiteral("LAE (8h) :") : QStringLiteral("LAE (1s) :");
        if (file.ResultCrcPresent != 0) {
            t.CrcText = file.ResultCrcValid != 0 ? QStringLiteral("Ok") : QStringLiteral("Error");
            t.CrcError = file.ResultCrcValid == 0;
        } else {
            t.CrcText = NoValue;
        }
        t.Synchronisation = file.HourSynchronisation == -1 ? syncOn : syncOff;
    } else {
        // CrcText and Synchronisation stay unset here, so with a result present the panel keeps
        // what it showed for them.
        for (int i = 1; i <= 3; ++i) {
            t.Labels[9 + i] = defaultPeakLabel(i);
            t.Labels[12 + i] = defaultPercentLabel(i);
        }
        t.Labels[7] = QStringLiteral("LAE :");
    }

    // Dashes are written rather than left out, so values of a file shown earlier do not stay on
    // the panel. BreakTime stays empty, as its row is hidden.
    if (!(flags & StatusResult)) {
        t.Duration = NoValue;
        for (int k : FileInfoLevelRows)
            t.Values[k] = NoValue;
        for (int k : {10, 11, 12, 30, 32, 33})
            t.Values[k] = NoValue;
        t.CrcText = NoValue;
        t.CrcError = false;
        t.Synchronisation = NoValue;
        t.BreakVisible = false;
        return t;
    }

    const MeasurementResultRecord &r = file.ResultValues;
    t.Duration = FileInfoDurationText(r.Time.Seconds);
    // Every decoded result carries both range flags.
    t.Values[32] = r.OverflowCode != 0 ? QStringLiteral("Yes") : QStringLiteral("No");
    t.Values[33] = r.UnderrangeCode != 0 ? QStringLiteral("Yes") : QStringLiteral("No");
    // A level counts only if its presence bit is set. Values are in hundredths, so 6540 becomes
    // 65.4 dB.
    for (int k : FileInfoLevelRows)
        t.Values[k] = present(r.PresentMask, k)
                          ? FormatScaled(levelOf(r, k), 100, QStringLiteral("0.0"), decimalMark) + QStringLiteral(" dB")
                          : NoValue;
    const qint32 peakTimes[] = {r.LCpeakAbove1, r.LCpeakAbove2, r.LCpeakAbove3};
    for (int i = 0; i < 3; ++i)
        t.Values[10 + i] = present(r.PresentMask, 10 + i) ? PeakTimeText(peakTimes[i]) : NoValue;
    if (present(r.PresentMask, 30)) {
        QString kind = file.ThirdOctaveSpectrum != 0 ? QStringLiteral("1/3 Octave ") : QStringLiteral("Octave ");
        if (file.SpectrumWeighting == 0)
            kind += QLatin1Char('Z');
        else if (file.SpectrumWeighting == 1)
            kind += QLatin1Char('A');
        else if (file.SpectrumWeighting == 2)
            kind += QLatin1Char('C');
        t.Values[30] = kind;
    } else {
        t.Values[30] = NoValue;
    }

    if (r.RecordFlags & 4) {
        // The break is counted in seconds from the start of the recording. A corrected start is
        // preferred, then the stored absolute one; with neither, the elapsed time is shown instead
        // of a date.
        const qint32 breakSeconds = r.RecordingBreakTime.Seconds;
        if (file.CorrectedStartTime && *file.CorrectedStartTime > 0)
            t.BreakTime = FormatDeviceDateTime(*file.CorrectedStartTime + breakSeconds);
        else if (file.AbsoluteStartTime != 0)
            t.BreakTime = FormatDeviceDateTime(double(file.StartTime) + breakSeconds);
        else
            t.BreakTime = FormatDeviceDuration(breakSeconds);
        t.BreakVisible = true;
    }
    return t;
}
