/*
 * Turns a stored measurement into report rows: device details, times, levels, spectrum and events,
 * in that order. The same steps serve a text file and a worksheet, which differ in how a row is
 * cut into cells and how durations and dates are formatted. The writer's constructor settles
 * separators, start time and flags once, and the later steps read them. Column styles go to the
 * output before the rows they apply to, so the calls to style() and line() must keep their order.
 * Bits in the result record's PresentMask decide which values appear, and an absent value leaves
 * no row.
 */
#include "export/ResultReportLines.h"

#include "core/NumberText.h"
#include "export/ExportNames.h"
#include "export/MeasurementData.h"
#include "link/DeviceState.h"
#include "link/StorageFiles.h"
#include "link/TimeTexts.h"

#include <QDateTime>
#include <algorithm>
#include <array>
#include <tuple>

namespace {

// Paired by index with ThirdOctaveLevels, so a name moved or inserted here would relabel the
// levels behind it.
const std::array<const char *, 34> ReportThirdOctaveBandNames = {
    "10Hz",  "12.5Hz", "16Hz",  "20Hz",    "25Hz",    "31.5Hz", "40Hz",   "50Hz",    "63Hz",
    "80Hz",  "100Hz",  "125Hz", "160Hz",   "200Hz",   "250Hz",  "315Hz",  "400Hz",   "500Hz",
    "630Hz", "800Hz",  "1kHz",  "1.25kHz", "1.6kHz",  "2kHz",   "2.5kHz", "3.15kHz", "4kHz",
    "5kHz",  "6.3kHz", "8kHz",  "10kHz",   "12.5kHz", "16kHz",  "20kHz"};
// Paired by index with OctaveLevels in the same way.
const std::array<const char *, 11> ReportOctaveBandNames = {"16Hz", "31.5Hz", "63Hz", "125Hz", "250Hz", "500Hz",
                                                            "1kHz", "2kHz",   "4kHz", "8kHz",  "16kHz"};

// The fraction counts 1/256 s: 128 gives "500". The largest value, 255, gives 996, so the text
// stays at three digits and no carry into the seconds is needed.
QString reportMilliseconds(quint8 fraction) {
    return FormatScaled(qint64(fraction) * 1000, 256, QStringLiteral("000"));
}

// H:MM:SS with any number of hours.
QString reportHours(qint64 t) {
    // Hours are not wrapped at 24: 3725 gives "1:02:05" and 90000 gives "25:00:00".
    return QString::number(t / 3600) + QLatin1Char(':') + FormatNumber(double((t / 60) % 60), QStringLiteral("00")) +
           QLatin1Char(':') + FormatNumber(double(t % 60), QStringLiteral("00"));
}

// Levels are stored as hundredths of a dB and shown with one decimal, so 6520 becomes 65.2.
QString reportLevel(qint64 hundredths, const QString &decimal) {
    return FormatScaled(hundredths, 100, QStringLiteral("0.0"), decimal);
}

// "0d hh:mm:ss" and the tenth, from tenths of a second.
QString reportOffsetText(qint64 tenths, const QString &decimalMark, qint64 &seconds) {
    // Hands the whole seconds back to the caller as well, so that an absolute time can be built
    // from the same rounded total. For 900615 tenths this is 90061, and the text reads "1d
    // 01:01:01" plus the mark and "5".
    seconds = tenths / 10;
    // The remainder takes the sign of the dividend in C++, so a negative total needs its digit
    // turned positive before it is printed after the mark.
    const qint64 tenth = tenths % 10 < 0 ? -(tenths % 10) : tenths % 10;
    // Brings the second of the day into 0 to 86399 for negative totals too, since a plain
    // remainder could be below zero.
    const qint64 ofDay = ((seconds % 86400) + 86400) % 86400;
    return QString::number(seconds / 86400) + QStringLiteral("d ") +
           QTime(0, 0).addSecs(int(ofDay)).toString(QStringLiteral("hh:mm:ss")) + decimalMark + QString::number(tenth);
}

qint64 reportTenths(const DeviceTime &time) {
    // Halves away from zero, as the number format rounds.
    const qint64 scaled = (qint64(time.Seconds) * 256 + time.Fraction) * 10;
    // Integer division cuts toward zero, so half the divisor is added first. Negative totals are
    // mirrored through the positive case to round the same way: -1 s with fraction 128 gives -5
    // tenths.
    return scaled >= 0 ? (scaled + 128) / 256 : -((-scaled + 128) / 256);
}

// Writes one report for one input. The start time and flags are fixed at construction; the block
// methods then only read them and emit rows.
class ResultReportLineWriter {
public:
    // Keeps references to both arguments, so they must outlive the writer.
    ResultReportLineWriter(const ResultReportInput &in, ResultReportOutput &out) : m_in(in), m_out(out) {
        if (in.Worksheet) {
            m_labelSep = m_unitSep = m_bandSep = QStringLiteral(";");
        } else if (in.TabSeparation) {
            m_labelSep = m_unitSep = m_bandSep = QStringLiteral("\t");
        } else {
            m_labelSep = QStringLiteral(": ");
            m_unitSep = m_bandSep = QStringLiteral(" ");
        }
        const StorageFileRecord &r = in.Record;
        // A corrected start counts only if it is present and above zero; it is then taken as a
        // justified calendar time, whatever AbsoluteStartTime says.
        if (r.CorrectedStartTime && *r.CorrectedStartTime > 0) {
            m_start = *r.CorrectedStartTime;
            m_absolute = m_justified = true;
            // A correction equal to the stored start is not reported as a change.
            m_changed = *r.CorrectedStartTime != double(r.StartTime);
        } else {
            m_start = r.StartTime;
            if (r.AbsoluteStartTime) {
                m_absolute = m_justified = true;
            } else {
                // Without the absolute flag the size of the value decides: a start beyond
                // FirstCalendarSecond - 1 is still shown as a date, but stays marked as not
                // justified. A smaller one is shown as elapsed time.
                m_justified = false;
                m_absolute = r.StartTime > FirstCalendarSecond - 1;
            }
        }
        m_result = (r.StorageFileFlags & StatusResult) != 0;
        m_info = (r.StorageFileFlags & StatusListInfo) != 0;
    }

    void Write();

private:
    // Must run before the row it is meant for, because a column's style applies from the next row
    // on and stays until replaced.
    void style(int column, ReportStyle s) {
        if (m_in.Worksheet)
            m_out.SetColumnStyle(column, s);
    }
    // label, label separator, value, and each further part after the unit separator.
    void line(const QString &label, const QString &value, const QStringList &more = {}) {
        // The label lands in column 1, the value in column 2 and the first further part in column
        // 3, which is the numbering the style() calls rely on.
        if (m_in.Worksheet) {
            m_out.WriteLine(QStringList{label, value} + more);
            return;
        }
        QString text = label + m_labelSep + value;
        for (const QString &part : more)
            text += m_unitSep + part;
        m_out.WriteLine({text});
    }
    void emptyLine() { m_out.WriteLine({}); }

    // Ends at whole seconds; the callers append the decimal mark and milliseconds.
    QString dateText(const QDateTime &t) const {
        return FormatShortDate(t.date(), m_in.ShortDateFormat) + QLatin1Char(' ') +
               t.toString(QStringLiteral("hh:mm:ss"));
    }

    void deviceLines();
    void timeLines();
    void resultLines();
    void spectrumBlock();
    void informationBlock();
    void eventLine(const QString &category, const QString &text, const DeviceTime &time);

    const ResultReportInput &m_in;
    ResultReportOutput &m_out;
    QString m_labelSep, m_unitSep, m_bandSep;
    double m_start = 0;
    // m_absolute selects dates over elapsed times, for events too. The other two choose the marker
    // after the start time; m_changed is set only together with m_justified, so at most one marker
    // appears.
    bool m_absolute = false, m_justified = false, m_changed = false;
    bool m_result = false, m_info = false;
};

void ResultReportLineWriter::Write() {
    deviceLines();
    timeLines();
    // Without a stored result the report ends after the time lines, and the result values,
    // spectrum and events are left out.
    if (!m_result)
        return;
    resultLines();
    spectrumBlock();
    informationBlock();
}

// Writes the rows that identify the instrument and the measurement. Each row sets its own column
// style first, as text and number rows alternate here.
void ResultReportLineWriter::deviceLines() {
    const StorageFileRecord &r = m_in.Record;
    const DeviceStateRecord &d = m_in.Device;
    QString device;
    switch (d.DeviceType) {
    case 2141:
    case 2143:
        device = QStringLiteral("ORMEL M214-Kerno, ") + d.HardwareRevision.Value;
        break;
    case 2142:
    case 2145:
        device = QStringLiteral("ORMEL M214-KernoNMS, ") + d.HardwareRevision.Value;
        break;
    case 2144:
        device = QStringLiteral("ORMEL M214-KernoPlus, ") + d.HardwareRevision.Value;
        break;
    // Types outside the list get no hardware revision either.
    default:
        device = QStringLiteral("Unknown");
    }
    style(2, ReportStyle::String);
    line(QStringLiteral("Measurement device"), device);
    style(2, ReportStyle::Number);
    line(QStringLiteral("Serial number"), QString::number(d.DeviceSerialNumber.Value));

    qint32 major = 0, minor = 0;
    // The record's own firmware word comes first, as it belongs to the stored measurement; the
    // device state is the fallback when that word is zero.
    if (r.FirmwareWord != 0) {
        // Major sits above the low 16 bits and minor in the byte below it; the lowest byte is not
        // shown. 66051 (0x010203) gives 1 and 2, printed as "1.02".
        major = r.FirmwareWord / 65536;
        minor = (r.FirmwareWord / 256) & 255;
    } else {
        // Here one number holds both parts in decimal: 123 gives "1.23".
        major = d.FirmwareVersion[0] / 100;
        minor = d.FirmwareVersion[0] % 100;
    }
    style(2, ReportStyle::String);
    line(QStringLiteral("Firmware revision"),
         QString::number(major) + QLatin1Char('.') + FormatNumber(minor, QStringLiteral("00")));

    // With bit 0 set, the stored serial numbers are withheld even if they are not zero.
    if (r.PreamplifierWarning & 1) {
        style(2, ReportStyle::String);
        line(QStringLiteral("Serial preamplifier"), QStringLiteral("changed"));
        style(2, ReportStyle::String);
        line(QStringLiteral("Serial microphone"), QStringLiteral("unknown"));
    } else {
        // Zero stands for no serial number and drops the row, here and for the microphone.
        if (r.PreamplifierSerial != 0) {
            style(2, ReportStyle::String);
            line(QStringLiteral("Serial preamplifier"), QString::number(r.PreamplifierSerial));
        }
        if (r.MicrophoneSerial != 0) {
            style(2, ReportStyle::String);
            line(QStringLiteral("Serial microphone"), QString::number(r.MicrophoneSerial));
        }
    }
    if (r.MicrophoneSensitivity != 0.0f) {
        style(2, ReportStyle::Number);
        style(3, ReportStyle::String);
        line(QStringLiteral("Microphone sensitivity"),
             FormatNumber(double(r.MicrophoneSensitivity), QStringLiteral("0.000"), m_in.NumberDecimal),
             {QStringLiteral("mV/Pa")});
    }
    static const char *const connections[] = {"direct connection", "cable connection",
                                              "cable connection + weather protector", "frequency generator"};
    // Guards the array index; a code outside 0 to 3 writes no row.
    if (r.MicrophoneConnection >= 0 && r.MicrophoneConnection <= 3) {
        style(2, ReportStyle::String);
        line(QStringLiteral("Microphone connection"), QString::fromLatin1(connections[r.MicrophoneConnection]));
    }
    // Holds pointers into the record, so the texts are not copied; empty ones are skipped below.
    const std::pair<const char *, const QString *> texts[] = {
        {"Operator", &r.Operator}, {"Measurement location", &r.Location}, {"Comment", &r.Description}};
    for (const auto &[label, text] : texts) {
        if (text->isEmpty())
            continue;
        style(2, ReportStyle::String);
        line(QString::fromLatin1(label), *text);
    }
    if (m_info) {
        style(2, ReportStyle::String);
        line(QStringLiteral("Calibration"), r.ConfigurationFlag2 ? QStringLiteral("yes") : QStringLiteral("no"));
        style(2, ReportStyle::String);
        line(QStringLiteral("Synchronistion"),
             r.HourSynchronisation ? QStringLiteral("enabled") : QStringLiteral("disabled"));
        style(2, ReportStyle::String);
        line(QStringLiteral("Measurement file"), StoredMeasurementName(r.MeasurementID));
    }
}

// Writes start, end and duration. The start needs the list information flag, while the other two
// depend solely on whether a time is available.
void ResultReportLineWriter::timeLines() {
    const StorageFileRecord &r = m_in.Record;
    const MeasurementResultRecord &v = r.ResultValues;
    const QString &sep = m_in.TimeDecimal;
    if (m_info) {
        QStringList markers;
        if (m_changed)
            markers << QStringLiteral("(changed)");
        if (!m_justified)
            markers << QStringLiteral("(not justified)");
        if (m_in.Worksheet) {
            if (m_absolute) {
                style(2, ReportStyle::DateTime);
                style(3, ReportStyle::String);
                style(4, ReportStyle::String);
                line(QStringLiteral("Start time"), FormatIsoTimeStamp(DeviceSecondsToDateTime(m_start), 0), markers);
            } else {
                style(2, ReportStyle::ElapsedTime);
                style(3, ReportStyle::String);
                line(QStringLiteral("Start time"), FormatElapsedDays(qint64(m_start), 0), markers);
            }
        } else if (m_absolute) {
            // The start is printed to whole seconds, and the fixed "000" gives it the same form as
            // the end time.
            line(QStringLiteral("Start time"), dateText(DeviceSecondsToDateTime(m_start)) + sep + QStringLiteral("000"),
                 markers);
        } else {
            line(QStringLiteral("Start time"), reportHours(qint64(m_start)) + sep + QStringLiteral("000"), markers);
        }
    }

    // The end prefers the data file, the duration the result block.
    const bool resultTime = m_result && (v.PresentMask & 1);
    // The time from the result block counts only if a result is stored and bit 0 of its mask is
    // set. With neither source the row is dropped.
    const DeviceTime *end = r.DataEndTimeValid ? &r.DataEndTime : resultTime ? &v.Time : nullptr;
    if (end) {
        if (m_in.Worksheet) {
            const double fraction = end->Fraction / 256.0;
            if (m_absolute) {
                style(2, ReportStyle::DateTime);
                // The end is held as an offset from the start, so its seconds are added to m_start
                // and its fraction is passed separately.
                line(QStringLiteral("End time"),
                     FormatIsoTimeStamp(DeviceSecondsToDateTime(m_start + end->Seconds), fraction));
            } else {
                style(2, ReportStyle::ElapsedTime);
                line(QStringLiteral("End time"), FormatElapsedDays(qint64(m_start) + end->Seconds, fraction));
            }
        } else {
            const QString fff = reportMilliseconds(end->Fraction);
            if (m_absolute)
                line(QStringLiteral("End time"), dateText(DeviceSecondsToDateTime(m_start + end->Seconds)) + sep + fff);
            else
                line(QStringLiteral("End time"), reportHours(qint64(m_start) + end->Seconds) + sep + fff);
        }
    }

    // Takes the same two sources as the end time in reverse order, so the two rows can rest on
    // different records.
    const DeviceTime *duration = resultTime ? &v.Time : r.DataMeasurementTimeValid ? &r.DataMeasurementTime : nullptr;
    if (duration) {
        const qint64 d = duration->Seconds;
        if (m_in.Worksheet) {
            style(2, ReportStyle::ElapsedTime);
            line(QStringLiteral("Duration"), FormatElapsedDays(d, duration->Fraction / 256.0));
        } else {
            // Below one hour the hours are left out: 75 gives "1:15", 3599 gives "59:59" and 3600
            // gives "1:00:00".
            const QString whole = d <= 3599 ? QString::number(d / 60) + QLatin1Char(':') +
                                                  FormatNumber(double(d % 60), QStringLiteral("00"))
                                            : reportHours(d);
            line(QStringLiteral("Duration"), whole + sep + reportMilliseconds(duration->Fraction));
        }
    }
}

// Writes the single values of the result. Called only when a result is stored.
void ResultReportLineWriter::resultLines() {
    const StorageFileRecord &r = m_in.Record;
    const MeasurementResultRecord &v = r.ResultValues;
    if (r.ResultCrcPresent) {
        style(2, ReportStyle::String);
        line(QStringLiteral("CRC-Check"), r.ResultCrcValid ? QStringLiteral("ok") : QStringLiteral("error"));
    }
    // A decoded result always carries both the overflow and the underrange state.
    style(2, ReportStyle::String);
    line(QStringLiteral("Overflow"), v.OverflowCode ? QStringLiteral("yes") : QStringLiteral("no"));
    style(2, ReportStyle::String);
    line(QStringLiteral("Underrange"), v.UnderrangeCode ? QStringLiteral("yes") : QStringLiteral("no"));

    const QString dB = QStringLiteral("dB");
    // Set once for all level rows that follow: column 2 takes the value, column 3 the unit.
    style(2, ReportStyle::Level);
    style(3, ReportStyle::String);
    const QString lae = r.LAEWeighting == 1 ? QStringLiteral("LAE (8h)") : QStringLiteral("LAE (1s)");
    // Each entry holds label, PresentMask bit and value in hundredths. The order here is the order
    // of the rows, not of the bits, so a new entry can go anywhere as long as its bit is right.
    const std::array<std::tuple<QString, int, qint16>, 17> levels = {{
        {QStringLiteral("LAFmax"), 2, v.LAFmax},
        {QStringLiteral("LAFmin"), 16, v.LAFmin},
        {QStringLiteral("LCFmax"), 19, v.LCFmax},
        {QStringLiteral("LCFmin"), 20, v.LCFmin},
        {QStringLiteral("LASmax"), 4, v.LASmax},
        {QStringLiteral("LASmin"), 17, v.LASmin},
        {QStringLiteral("LAImax"), 24, v.LAImax},
        {QStringLiteral("LCpeak"), 5, v.LCpeak},
        {QStringLiteral("LApeak"), 27, v.LApeak},
        {QStringLiteral("LAeq"), 6, v.LAeq},
        {QStringLiteral("LCeq"), 21, v.LCeq},
        {QStringLiteral("LCeq-LAeq"), 22, v.LCeq_LAeq},
        {lae, 7, v.LAE},
        {QStringLiteral("LAFTeq"), 8, v.LAFTeq},
        {QStringLiteral("LAFTeq-LAeq"), 9, v.LAFTeq_LAeq},
        {QStringLiteral("LAIeq"), 25, v.LAIeq},
        {QStringLiteral("LAIeq-LAeq"), 26, v.LAIeq_LAeq},
    }};
    for (const auto &[label, bit, value] : levels)
        if (v.PresentMask & (qint32(1) << bit))
            line(label, reportLevel(value, m_in.NumberDecimal), {dB});

    const bool fileInfo = (r.StorageFileFlags & StatusFileInfo) != 0;
    // These are durations in 1/256 s, not levels.
    const std::array<qint32, 3> peakTimes = {v.LCpeakAbove1, v.LCpeakAbove2, v.LCpeakAbove3};
    for (int k = 0; k < 3; ++k) {
        // Bits 10 to 12 belong to the three peak times.
        if (!(v.PresentMask & (qint32(1) << (10 + k))))
            continue;
        // The thresholds are named only if the file information is there: a threshold of 135 gives
        // "LCpeak >135dB". Otherwise the label carries the position, as in "LCpeak>(1)".
        const QString label = fileInfo ? QStringLiteral("LCpeak >") + QString::number(r.PeakThreshold[size_t(k)]) + dB
                                       : QStringLiteral("LCpeak>(%1)").arg(k + 1);
        // The fraction is cut, not rounded: 24000 is 93.75 s and appears as "1:33".
        const qint64 s = peakTimes[size_t(k)] / 256;
        style(2, ReportStyle::Minutes);
        if (m_in.Worksheet)
            line(label, FormatElapsedDays(s, 0), {QStringLiteral("min:sec")});
        else
            line(label, QString::number(s / 60) + QLatin1Char(':') + FormatNumber(double(s % 60), QStringLiteral("00")),
                 {QStringLiteral("min:sec")});
    }

    // Column 2 may still have the minutes style from the rows above. Column 3 has kept its text
    // style throughout.
    style(2, ReportStyle::Level);
    const std::array<qint16, 3> lafn = {v.LAFn1, v.LAFn2, v.LAFn3};
    for (int k = 0; k < 3; ++k) {
        // Bits 13 to 15 belong to the three percentile levels.
        if (!(v.PresentMask & (qint32(1) << (13 + k))))
            continue;
        // A percentage of 5 gives "LAF05"; without file information the position is used, as in
        // "LAFn(1)".
        const QString label = fileInfo
                                  ? QStringLiteral("LAF") + FormatNumber(r.LAFnPercent[size_t(k)], QStringLiteral("00"))
                                  : QStringLiteral("LAFn(%1)").arg(k + 1);
        line(label, reportLevel(lafn[size_t(k)], m_in.NumberDecimal), {dB});
    }
}

// Writes two rows, band names and levels, that must line up column by column. Bit 30 of the mask
// tells whether a spectrum exists.
void ResultReportLineWriter::spectrumBlock() {
    const MeasurementResultRecord &v = m_in.Record.ResultValues;
    if (!(v.PresentMask & (qint32(1) << 30)))
        return;
    // Plain: tabs or cells; otherwise columns of 8 characters.
    const bool plain = m_in.Worksheet || m_in.TabSeparation;
    QStringList names;
    QStringList values;
    if (v.SpectrumKind == 1) {
        for (size_t i = 0; i < ReportThirdOctaveBandNames.size(); ++i) {
            names << QString::fromLatin1(ReportThirdOctaveBandNames[i]);
            values << reportLevel(v.ThirdOctaveLevels[i], m_in.NumberDecimal);
        }
    } else if (v.SpectrumKind == 17) {
        for (size_t i = 0; i < ReportOctaveBandNames.size(); ++i) {
            names << QString::fromLatin1(ReportOctaveBandNames[i]);
            values << reportLevel(v.OctaveLevels[i], m_in.NumberDecimal);
        }
    } else {
        values << QString(); // one empty band
    }
    // Column 1 holds the row label, so 34 bands end in column 35.
    const int lastColumn = int(values.size()) + 1;

    // Seven characters fit the longest names, such as "12.5kHz"; the blank that joins them makes
    // each column eight wide.
    if (!plain)
        for (QString &name : names)
            name = name.leftJustified(7, QLatin1Char(' '));
    QString weighting;
    switch (m_in.Record.SpectrumWeighting) {
    case 0:
        weighting = QStringLiteral("LZeq");
        break;
    case 1:
        weighting = QStringLiteral("LAeq");
        break;
    case 2:
        weighting = QStringLiteral("LCeq");
        break;
    default:
        weighting = QStringLiteral("Leq");
    }

    if (m_in.Worksheet) {
        for (int c = 2; c <= lastColumn; ++c)
            style(c, ReportStyle::String);
        m_out.WriteLine(QStringList{QStringLiteral("Spectrum")} + names);
        // The names above needed text style in the same columns, so they are switched to levels
        // between the two rows.
        for (int c = 2; c <= lastColumn; ++c)
            style(c, ReportStyle::Level);
        m_out.WriteLine(QStringList{weighting} + values);
        return;
    }
    m_out.WriteLine({QStringLiteral("Spectrum") + m_labelSep + names.join(m_bandSep)});
    // "Spectrum" has eight letters; padding the weighting to eight puts the first level under the
    // first band name.
    QString text = (plain ? weighting : weighting.leftJustified(8, QLatin1Char(' '))) + m_labelSep;
    // Fills each level up to eight characters: "65.2" gets four blanks. The lower bound of 0 keeps
    // a longer text from asking for a negative count, and an empty value gets 6 blanks.
    for (const QString &value : values)
        text += value + (plain ? m_bandSep : QString(std::clamp(8 - int(value.size()), 0, 6), QLatin1Char(' ')));
    m_out.WriteLine({text});
}

// Writes one event with its time, as a date plus offset if the start is absolute and as the offset
// alone otherwise. A text line reads like "Information: Pause enabled: (Measurement time: 0d
// 00:01:15.5)".
void ResultReportLineWriter::eventLine(const QString &category, const QString &text, const DeviceTime &time) {
    const QString when = m_absolute ? FormatAbsoluteMeasurementTime(m_start, time, m_in.NumberDecimal)
                                    : FormatMeasurementTime(time, m_in.NumberDecimal);
    if (m_in.Worksheet) {
        // The time's own ";" opens one more cell.
        m_out.WriteLine(QStringList{category, text} + when.split(QLatin1Char(';')));
        return;
    }
    m_out.WriteLine({category + m_labelSep + text + m_labelSep + QLatin1Char('(') + when + QLatin1Char(')')});
}

// Writes the closing list of warnings and events. With no recording break, no preamplifier warning
// and an event count of zero, the blank line and heading are left out too.
void ResultReportLineWriter::informationBlock() {
    const StorageFileRecord &r = m_in.Record;
    const MeasurementResultRecord &v = r.ResultValues;
    const MeasurementData &data = m_in.Data;
    const bool recordingBreak = (v.RecordFlags & 4) != 0;
    const bool warning = (r.PreamplifierWarning & 1) != 0;
    // Events are read from index 1, so the last usable index is the size less one; a larger stored
    // count is cut to that.
    const qint32 eventCount =
        std::clamp<qint32>(data.MeasurementEventCount, 0, qint32(data.MeasurementEvents.size()) - 1);
    if (!recordingBreak && !warning && data.MeasurementEventCount == 0)
        return;
    // An event with an absolute time fills four cells: category, text and two times.
    for (int c = 1; c <= 4; ++c)
        style(c, ReportStyle::String);
    emptyLine();
    m_out.WriteLine({QStringLiteral("Measurement info:")});
    if (warning)
        line(QStringLiteral("Warning"), QStringLiteral("Wrong microphone preamplifier attached!"));

    const QString information = QStringLiteral("Information");
    for (qint32 i = 1; i <= eventCount; ++i) {
        const MeasurementEvent &e = data.MeasurementEvents[size_t(i)];
        // Reset for each event, because a voltage error below changes it to "Error".
        QString category = information;
        QString text;
        switch (e.EventType) {
        case 0:
            // Bit 0 of the value tells switching on from switching off, here and for markers.
            text = (e.EventValue & 1) ? QStringLiteral("Pause enabled") : QStringLiteral("Pause disabled");
            break;
        case 1:
            text = QStringLiteral("Back erase");
            break;
        case 2:
            text = QStringLiteral("Measurement break");
            break;
        case 3:
            text = (e.EventValue & 1) ? QStringLiteral("Marker enabled") : QStringLiteral("Marker disabled");
            break;
        case 4:
            switch (e.EventValue) {
            case 1:
                text = QStringLiteral("Device USB powered");
                break;
            case 2:
                text = QStringLiteral("Device battery powered");
                break;
            case 3:
                text = QStringLiteral("Battery low");
                break;
            case 4:
                text = QStringLiteral("Battery empty");
                break;
            case 5:
            case 6:
                category = QStringLiteral("Error");
                text = QStringLiteral("Internal voltage error %1").arg(e.EventValue);
                break;
            default:
                break;
            }
            break;
        default:
            break;
        }
        // Unknown event types and power codes leave the text empty and are passed over.
        if (!text.isEmpty())
            eventLine(category, text, e.EventTime);
    }
    // Comes from the result record and not from the event list, so it stands last whatever its
    // time.
    if (recordingBreak)
        eventLine(information, QStringLiteral("Recording break"), v.RecordingBreakTime);
}

} // namespace

// Used when the start is not a calendar time. 75 s with fraction 128 gives "Measurement time: 0d
// 00:01:15.5".
QString FormatMeasurementTime(const DeviceTime &time, const QString &decimalMark) {
    qint64 seconds = 0;
    return QStringLiteral("Measurement time: ") + reportOffsetText(reportTenths(time), decimalMark, seconds);
}

QString FormatAbsoluteMeasurementTime(double start, const DeviceTime &time, const QString &decimalMark) {
    qint64 seconds = 0;
    const qint64 tenths = reportTenths(time);
    // Must come before the date is built, since it fills in seconds. Date and offset thus share
    // one rounded total and show the same tenth.
    const QString offset = reportOffsetText(tenths, decimalMark, seconds);
    const qint64 tenth = tenths % 10 < 0 ? -(tenths % 10) : tenths % 10;
    return QStringLiteral("Absolute time: ") + FormatDeviceDateTime(double(seconds) + start) + decimalMark +
           QString::number(tenth) + QStringLiteral("; Measurement time: ") + offset;
}

// The writer lives just for this call, so both references need to hold only until it returns.
void WriteResultReportLines(const ResultReportInput &in, ResultReportOutput &out) {
    ResultReportLineWriter(in, out).Write();
}
