/*
 * Turns a measurement record into the texts of the result list, one column kind at a time. The
 * caller works out the start and the band corrections once per record and passes them to
 * ResultListCellText for each column; header texts and configuration bytes come straight from the
 * record. The three per-kind functions work on the same kind numbers and have to agree: a kind
 * must yield as many row cells as header cells, and a setting that shows in a header text must
 * also change the configuration byte.
 */
#include "export/ResultListCells.h"

#include "core/Helpers.h"
#include "core/NumberText.h"
#include "core/RegionalSettings.h"
#include "export/ExportNames.h"
#include "link/StorageFiles.h"
#include "link/TimeTexts.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <optional>

namespace {

// The order is that of the stored levels and the correction tables, lowest band first. The header
// takes its cell count from this array and the row from ExportValueTables::BandCount, so the two
// must be equal.
constexpr const char *ResultListThirdOctaveBands[] = {
    "10Hz",  "12.5Hz", "16Hz",  "20Hz",    "25Hz",    "31.5Hz", "40Hz",   "50Hz",    "63Hz",
    "80Hz",  "100Hz",  "125Hz", "160Hz",   "200Hz",   "250Hz",  "315Hz",  "400Hz",   "500Hz",
    "630Hz", "800Hz",  "1kHz",  "1.25kHz", "1.6kHz",  "2kHz",   "2.5kHz", "3.15kHz", "4kHz",
    "5kHz",  "6.3kHz", "8kHz",  "10kHz",   "12.5kHz", "16kHz",  "20kHz"};
constexpr const char *ResultListOctaveBands[] = {"16Hz", "31.5Hz", "63Hz", "125Hz", "250Hz", "500Hz",
                                                 "1kHz", "2kHz",   "4kHz", "8kHz",  "16kHz"};
constexpr int ResultListOctaveBandCount = 11;
// Marks a band without a value and is also the lowest level a corrected band can get. It is
// printed as a number, not as an empty cell.
constexpr qint32 ResultListNoLevel = -1999;

// A mask of 0x44 has bits 2 and 6 set, which the table below maps to LAFmax and LAeq. The unsigned
// cast keeps the shift well defined when bit 31 is set.
bool resultListPresent(const StorageFileRecord &r, int bit) {
    return (quint32(r.ResultValues.PresentMask) >> bit) & 1u;
}

bool resultListThirdOctave(const StorageFileRecord &r) {
    return r.ThirdOctaveSpectrum != 0;
}

[[noreturn]] void resultListOverflow() {
    throw RunTimeError(6, QStringLiteral("Overflow"));
}

// Levels are stored in hundredths and shown with one decimal: 6540 becomes 65.4, with the mark of
// the format.
QString resultListLevel(qint32 hundredths, const ResultListFormat &f) {
    return FormatScaled(hundredths, 100, QStringLiteral("0.0"), f.LevelDecimalMark);
}

QString resultListTwoDigits(qint64 n) {
    return FormatScaled(n, 1, QStringLiteral("00"));
}

// The level kinds: the field and the presence bit of each.
struct ResultListLevelColumn {
    int kind;
    // Not always equal to the kind: kind 3 uses bit 2, and from kind 18 on the bit runs ahead by
    // one and then by two.
    int bit;
    qint16 MeasurementResultRecord::*field;
};
constexpr ResultListLevelColumn ResultListLevelColumns[] = {
    {3, 2, &MeasurementResultRecord::LAFmax},       {4, 4, &MeasurementResultRecord::LASmax},
    {5, 5, &MeasurementResultRecord::LCpeak},       {6, 6, &MeasurementResultRecord::LAeq},
    {7, 7, &MeasurementResultRecord::LAE},          {8, 8, &MeasurementResultRecord::LAFTeq},
    {9, 9, &MeasurementResultRecord::LAFTeq_LAeq},  {13, 13, &MeasurementResultRecord::LAFn1},
    {14, 14, &MeasurementResultRecord::LAFn2},      {15, 15, &MeasurementResultRecord::LAFn3},
    {16, 16, &MeasurementResultRecord::LAFmin},     {17, 17, &MeasurementResultRecord::LASmin},
    {18, 19, &MeasurementResultRecord::LCFmax},     {19, 20, &MeasurementResultRecord::LCFmin},
    {20, 21, &MeasurementResultRecord::LCeq},       {21, 22, &MeasurementResultRecord::LCeq_LAeq},
    {22, 24, &MeasurementResultRecord::LAImax},     {23, 25, &MeasurementResultRecord::LAIeq},
    {24, 26, &MeasurementResultRecord::LAIeq_LAeq}, {25, 27, &MeasurementResultRecord::LApeak},
};

// Returns null for the kinds that are not plain levels (0 to 2, 10 to 12 and 26 to 31);
// ResultListCellText handles those in its switch.
const ResultListLevelColumn *resultListLevelOf(int kind) {
    for (const ResultListLevelColumn &c : ResultListLevelColumns)
        if (c.kind == kind)
            return &c;
    return nullptr;
}

QString resultListStartText(int kind, const ResultListStart &start, const ResultListFormat &f) {
    // Both start columns get the same full value in a spreadsheet; the column style decides
    // whether the date or only the time shows.
    if (f.Spreadsheet)
        return start.Absolute ? FormatIsoTimeStamp(DeviceSecondsToDateTime(start.Seconds), 0)
                              : FormatElapsedDays(qint64(start.Seconds), 0);
    if (start.Absolute) {
        const QDateTime t = DeviceSecondsToDateTime(start.Seconds);
        const QString time = t.toString(QStringLiteral("HH:mm:ss"));
        return kind == 1 ? FormatShortDate(t.date(), f.ShortDateFormat) + QLatin1Char(' ') + time : time;
    }
    // A running time: whole seconds, the hours of the date column not wrapped at a day.
    const qint64 s = qint64(start.Seconds);
    const qint64 m = s / 60;
    const QString hours = kind == 1 ? QString::number(m / 60) : resultListTwoDigits((m / 60) % 24);
    return hours + QLatin1Char(':') + resultListTwoDigits(m % 60) + QLatin1Char(':') + resultListTwoDigits(s % 60);
}

QString resultListPeakTime(qint32 ticks, const ResultListFormat &f) {
    // There are 256 ticks to a second and the rest is cut off: 19300 ticks are 75 seconds, shown
    // as 1:15. Minutes are not wrapped at an hour.
    const qint64 s = ticks / 256;
    if (f.Spreadsheet)
        return FormatElapsedDays(s, 0);
    return QString::number(s / 60) + QLatin1Char(':') + resultListTwoDigits(s % 60);
}

QString resultListDuration(const StorageFileRecord &r, const ResultListFormat &f) {
    std::optional<DeviceTime> t;
    // The flag alone picks the source. A record with StatusResult but without bit 0 gets an empty
    // cell and does not fall back to DataMeasurementTime.
    if (r.StorageFileFlags & StatusResult) {
        if (resultListPresent(r, 0))
            t = r.ResultValues.Time;
    } else if (r.DataMeasurementTimeValid != 0) {
        t = r.DataMeasurementTime;
    }
    if (!t)
        return QString();
    const qint64 s = t->Seconds;
    const int fraction = t->Fraction;
    if (f.Spreadsheet)
        return FormatElapsedDays(s, fraction / 256.0);
    // The fraction counts 256ths of a second, so 128 becomes 500 milliseconds.
    const QString millis = f.DurationDecimalMark + FormatScaled(qint64(fraction) * 1000, 256, QStringLiteral("000"));
    // Hours appear only from 3600 seconds on: with a fraction of 128 and a point as mark, 75
    // seconds give 1:15.500 and 3725 seconds give 1:02:05.500.
    if (s < 3600)
        return QString::number(s / 60) + QLatin1Char(':') + resultListTwoDigits(s % 60) + millis;
    return QString::number(s / 3600) + QLatin1Char(':') + resultListTwoDigits((s / 60) % 60) + QLatin1Char(':') +
           resultListTwoDigits(s % 60) + millis;
}

// Yields one cell per band for kind 26, 27 or 28, which pick the first, second or third correction
// table.
QString resultListSpectrum(int kind, const StorageFileRecord &r, const ResultListCorrections &corrections,
                           const ResultListFormat &f) {
    const MeasurementResultRecord &v = r.ResultValues;
    QStringList cells;
    const auto cell = [&](qint32 level, qint32 correction) {
        // A band without a value stays without one; no correction makes it a level.
        qint32 out = level;
        if (level != ResultListNoLevel) {
            // Added in 32 bits, so a sum that no longer fits 16 bits is seen and raised instead of
            // wrapping.
            out = level + correction;
            if (out < -32768 || out > 32767)
                resultListOverflow();
            // A level of -1500 with a correction of -700 would be -2200 and is raised to -1999.
            out = std::max(out, ResultListNoLevel);
        }
        cells << resultListLevel(out, f);
    };
    if (resultListPresent(r, 30) && v.SpectrumKind == 1) {
        const ExportValueTables::BandTable &c = corrections[size_t(kind - 26)];
        for (int band = 0; band < ExportValueTables::BandCount; ++band)
            cell(v.ThirdOctaveLevels[size_t(band)], c[size_t(band)]);
    } else if (resultListPresent(r, 30) && v.SpectrumKind == 17) {
        // Octave levels go out as stored, without a correction.
        for (int band = 0; band < ResultListOctaveBandCount; ++band)
            cell(v.OctaveLevels[size_t(band)], 0);
    } else {
        // No spectrum, or one of an unknown kind: empty cells under the header's bands, so the columns
        // after it stay in place.
        const int bands = resultListThirdOctave(r) ? ExportValueTables::BandCount : ResultListOctaveBandCount;
        // One separator fewer than bands: 10 separators make 11 empty cells.
        return QString(f.ListSeparator).repeated(bands - 1);
    }
    return cells.join(f.ListSeparator);
}

// Has to run before a kind is used as an index or in an offset such as kind - 10, and before the
// default branches, which take any number.
void resultListCheckKind(int kind) {
    if (kind < 0 || kind >= ResultListKindCount)
        throw RunTimeError(9, QStringLiteral("Subscript out of range"));
}

} // namespace

ResultListStart ResultListStartOf(const StorageFileRecord &record) {
    // A corrected time of zero or less counts as not set.
    if (record.CorrectedStartTime && *record.CorrectedStartTime > 0)
        return {*record.CorrectedStartTime, true};
    const double seconds = record.StartTime;
    // The seconds are passed on unchanged; the flag only says whether they are read as a calendar
    // time or as time elapsed.
    return {seconds, record.AbsoluteStartTime != 0 || record.StartTime >= FirstCalendarSecond};
}

// Each correction takes the stored weighting out and puts the column's weighting in. If a band has
// -1910 in the stored table and 0 in the Z table, the Z correction is 0 - (-1910) = 1910, and a
// stored level of 4000 becomes 5910.
ResultListCorrections ResultListCorrectionsOf(const StorageFileRecord &record, const ExportValueTables &tables) {
    ResultListCorrections out{};
    if (!resultListThirdOctave(record))
        return out;
    const ExportValueTables::BandTable &stored = tables.BandCorrectionTable(record.SpectrumWeighting);
    // Z, A, C is the order of kinds 26, 27 and 28 and of the letters in ResultListHeaderText;
    // changing one alone would put levels under the wrong heading.
    const ExportValueTables::BandTable *targets[] = {&tables.BandCorrectionZ, &tables.BandCorrectionA,
                                                     &tables.BandCorrectionC};
    for (size_t w = 0; w < 3; ++w)
        for (size_t band = 0; band < size_t(ExportValueTables::BandCount); ++band) {
            // Widened before the subtraction, so the range check sees the true difference.
            const qint32 c = qint32((*targets[w])[band]) - stored[band];
            if (c < -32768 || c > 32767)
                resultListOverflow();
            out[w][band] = qint16(c);
        }
    return out;
}

quint8 ResultListConfigurationByte(int kind, const StorageFileRecord &record) {
    resultListCheckKind(kind);
    const auto asByte = [](int value) {
        // Refused rather than cut to 8 bits: 300 would be stored as 44 and could not be told from
        // a real 44, so a needed header could be left out.
        if (value < 0 || value > 255)
            resultListOverflow();
        return quint8(value);
    };
    switch (kind) {
    case 7:
        return record.LAEWeighting == 1 ? 1 : 0;
    case 10:
    case 11:
    case 12:
        return asByte(record.PeakThreshold[size_t(kind - 10)]);
    case 13:
    case 14:
    case 15:
        return asByte(record.LAFnPercent[size_t(kind - 13)]);
    case 26:
    case 27:
    case 28:
        // The 16 marks third-octave mode and the rest is the column's weighting: kind 27 gives 17
        // in third-octave mode and 1 in octave mode. A change of mode therefore changes the byte.
        return quint8((resultListThirdOctave(record) ? 16 : 0) + kind - 26);
    default:
        // The other headings do not depend on the record, so their byte never calls for a new
        // header.
        return 0;
    }
}

QString ResultListHeaderText(int kind, const StorageFileRecord &record, const ExportValueTables &tables,
                             const QString &separator) {
    resultListCheckKind(kind);
    switch (kind) {
    case 7:
        return record.LAEWeighting == 1 ? QStringLiteral("LAE(8h)") : QStringLiteral("LAE(1s)");
    case 10:
    case 11:
    case 12:
        return QStringLiteral("LCpeak>") + QString::number(record.PeakThreshold[size_t(kind - 10)]) +
               QStringLiteral("dB");
    case 13:
    case 14:
    case 15:
        return QStringLiteral("LAF") + QString::number(record.LAFnPercent[size_t(kind - 13)]);
    case 26:
    case 27:
    case 28: {
        // Kind 27 picks A, which gives cells such as A(1kHz).
        const QString letter = QStringLiteral("ZAC").mid(kind - 26, 1);
        QStringList names;
        if (resultListThirdOctave(record))
            for (const char *band : ResultListThirdOctaveBands)
                names << letter + QLatin1Char('(') + QLatin1String(band) + QLatin1Char(')');
        else
            for (const char *band : ResultListOctaveBands)
                names << letter + QLatin1Char('(') + QLatin1String(band) + QLatin1Char(')');
        return names.join(separator);
    }
    default:
        return tables.ResultListColumnNames[size_t(kind)];
    }
}

QString ResultListCellText(int kind, const StorageFileRecord &record, const ResultListStart &start,
                           const ResultListCorrections &corrections, const ResultListFormat &format) {
    resultListCheckKind(kind);
    const MeasurementResultRecord &v = record.ResultValues;
    // The level kinds are settled through the table first, so the switch below needs cases only
    // for the rest.
    if (const ResultListLevelColumn *level = resultListLevelOf(kind))
        return resultListPresent(record, level->bit) ? resultListLevel(v.*(level->field), format) : QString();
    switch (kind) {
    case 0:
        return QString::number(record.MeasurementID);
    case 1:
    case 2:
        return resultListStartText(kind, start, format);
    case 10:
    case 11:
    case 12: {
        const qint32 ticks[] = {v.LCpeakAbove1, v.LCpeakAbove2, v.LCpeakAbove3};
        // For these three kinds the presence bit has the same number as the kind.
        return resultListPresent(record, kind) ? resultListPeakTime(ticks[kind - 10], format) : QString();
    }
    case 26:
    case 27:
    case 28:
        return resultListSpectrum(kind, record, corrections, format);
    case 29:
    case 30:
        // Without a result the cell stays empty, so that it does not read as a 0, which means the
        // code was zero.
        if (!(record.StorageFileFlags & StatusResult))
            return QString();
        return (kind == 29 ? v.OverflowCode : v.UnderrangeCode) != 0 ? QStringLiteral("1") : QStringLiteral("0");
    // After the range check, the level table and the cases above, only 31 is left. A further kind
    // needs its own case or it would print the duration.
    default: // 31
        return resultListDuration(record, format);
    }
}
