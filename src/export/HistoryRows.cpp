/*
 * Turns measurement records into text rows for the history export: a header of column names, then
 * one line per record that yields a value. The row engine walks the records in ascending order and
 * keeps, per channel, the position of the next unread sample, so records cannot be skipped or
 * revisited. Columns collect samples in accumulators until their export interval ends, then write
 * a sample, an extreme, a mean, a sum or a flag. Records that need no combining or marking pass
 * through fastRows in blocks; processFull takes the others, and the two hand positions and mean
 * times to each other.
 */
#include "export/HistoryRows.h"

#include "core/Helpers.h"
#include "core/NumberText.h"
#include "core/RegionalSettings.h"
#include "export/ExportNames.h"
#include "export/ExportValueTables.h"
#include "link/StorageFiles.h"
#include "platform/Ansi.h"

#include <bit>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// The order is a contract: header field b of a spectrum column takes its name from entry b, and
// appendBands writes value b of the sample below it. The lengths 34 and 11 must also agree with
// the band counts in BuildHistoryHeader and in the row engine's constructor.
constexpr const char *HistoryThirdOctaveBands[34] = {
    "10Hz",  "12.5Hz", "16Hz",  "20Hz",    "25Hz",    "31.5Hz", "40Hz",   "50Hz",    "63Hz",
    "80Hz",  "100Hz",  "125Hz", "160Hz",   "200Hz",   "250Hz",  "315Hz",  "400Hz",   "500Hz",
    "630Hz", "800Hz",  "1kHz",  "1.25kHz", "1.6kHz",  "2kHz",   "2.5kHz", "3.15kHz", "4kHz",
    "5kHz",  "6.3kHz", "8kHz",  "10kHz",   "12.5kHz", "16kHz",  "20kHz"};
constexpr const char *HistoryOctaveBands[11] = {"16Hz", "31.5Hz", "63Hz", "125Hz", "250Hz", "500Hz",
                                                "1kHz", "2kHz",   "4kHz", "8kHz",  "16kHz"};

[[noreturn]] void historyOverflow() {
    throw RunTimeError(6, QStringLiteral("Overflow"));
}

[[noreturn]] void historyMissingSample() {
    throw RunTimeError(9, QStringLiteral("Subscript out of range"));
}

// Adds in 64 bits and checks afterwards, so a sum of two 32-bit values cannot wrap before the
// test: 2147483647 + 1 throws instead of turning negative. The running weights and durations go
// through here.
qint32 historyAdd32(qint64 a, qint64 b) {
    const qint64 s = a + b;
    if (s > std::numeric_limits<qint32>::max() || s < std::numeric_limits<qint32>::min())
        historyOverflow();
    return qint32(s);
}

void historyAppendUnsigned(HistoryLine &out, quint64 v) {
    // Digits come out lowest first, so the buffer is filled from its end. A 64-bit number has at
    // most 20 digits, and the do-while makes zero yield "0" rather than nothing.
    char buf[24];
    char *p = buf + sizeof buf;
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v);
    out.append(p, size_t(buf + sizeof buf - p));
}

void historyAppendSigned(HistoryLine &out, qint64 v) {
    if (v < 0) {
        out += '-';
        // Negating the smallest qint64 directly would overflow. Adding 1 first, negating, and
        // adding the 1 back as unsigned gives the right magnitude for it too.
        historyAppendUnsigned(out, quint64(-(v + 1)) + 1);
    } else {
        historyAppendUnsigned(out, quint64(v));
    }
}

// Needs v from 0 to 99: a larger or negative value would produce characters that are not digits.
void historyAppend2(HistoryLine &out, qint64 v) {
    out += char('0' + v / 10);
    out += char('0' + v % 10);
}

// Tenths of 1/100 dB, halves away from zero as Format(x / 100, "0.0") rounds them.
qint64 historyTenths(qint64 hundredths) {
    // Integer division drops toward zero, so 5 is added on the side away from zero: 25 gives 30 /
    // 10 = 3, and -25 gives -(30 / 10) = -3, while -4 gives -(9 / 10) = 0.
    return hundredths >= 0 ? (hundredths + 5) / 10 : -((5 - hundredths) / 10);
}

// Format(x / 100, "0.0"): halves away from zero, no sign on a zero. Writes at most 12 bytes and the mark.
char *historyPutLevel(char *p, qint64 hundredths, const std::string &mark) {
    const bool negative = hundredths < 0;
    // The magnitude is taken in unsigned arithmetic, which is defined even for the smallest
    // qint64. For -1234 it is 1234, the tenths are 123, and the text becomes "-12", the mark, then
    // "3".
    const quint64 a = negative ? quint64(0) - quint64(hundredths) : quint64(hundredths);
    const quint64 tenths = (a + 5) / 10;
    // The sign depends on the rounded value, not on the input: -4 rounds to 0 tenths and is
    // written without a minus.
    if (negative && tenths != 0)
        *p++ = '-';
    char digits[24];
    char *d = digits + sizeof digits;
    quint64 whole = tenths / 10;
    do {
        *--d = char('0' + whole % 10);
        whole /= 10;
    } while (whole);
    while (d != digits + sizeof digits)
        *p++ = *d++;
    for (char c : mark)
        *p++ = c;
    *p++ = char('0' + tenths % 10);
    return p;
}

std::string historyBytes(const QByteArray &b) {
    return std::string(b.constData(), size_t(b.size()));
}

// Format(f / 256, "0.000"): halves away from zero, never 1.000 for a fraction below 1.
int historyMilliseconds(int fraction) {
    // Adding half of 256 before dividing rounds to the nearest millisecond. Fraction 1 gives 1128
    // / 256 = 4, and the largest, 255, gives 255128 / 256 = 996, so there are never more than
    // three digits.
    return (fraction * 1000 + 128) / 256;
}

qint64 historyFloorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    // C++ division truncates toward zero, so an inexact quotient of operands with different signs
    // is one too high. For -1 second and 86400 this gives day -1, which leaves second 86399 of
    // that day instead of a negative clock time.
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

QByteArray HistoryAnsi(const QString &text) {
    return toAnsi(text);
}

QByteArray HistoryUtf8(const QString &text) {
    return text.toUtf8();
}

// Levels are in 1/100 dB, so the power 10^(dB / 10) is 10^(level / 1000): level 1000, or 10.0 dB,
// gives 10. One entry for each of the 65536 possible qint16 values is computed on the first call,
// which spares a pow for every sample and band.
double HistoryLevelPower(qint16 level) {
    static const std::unique_ptr<double[]> table = [] {
        auto t = std::make_unique<double[]>(65536);
        for (int i = 0; i < 65536; ++i)
            t[size_t(i)] = std::pow(10.0, double(i - 32768) / 1000.0);
        return t;
    }();
    return table[size_t(int(level) + 32768)];
}

// Decides how a column gathers and writes its samples; header building, reading, writing and
// resetting all depend on this mapping. An id not listed is None, which reads and writes nothing.
// A new id also has to fit the channel rule in the row engine's constructor.
HistoryKind HistoryColumnKind(int id) {
    switch (id) {
    case FileValueId::DeviceDateTime:
    case FileValueId::DeviceTime:
    case FileValueId::SampleTime:
        return HistoryKind::Time;
    case 3:
    case 5:
    case 11:
    case 15:
    case 16:
    case 17:
    case 20:
    case 24:
    case 25:
    case 28:
        return HistoryKind::Sample;
    case 4:
    case 6:
    case 7:
    case 21:
    case 26:
    case 29:
        return HistoryKind::Maximum;
    case 18:
    case 19:
    case 22:
        return HistoryKind::Minimum;
    case 8:
    case 10:
    case 23:
    case 27:
        return HistoryKind::EnergyMean;
    case FileValueId::LAE:
        return HistoryKind::Exposure;
    case FileValueId::LCpeakAbove1:
    case FileValueId::LCpeakAbove1 + 1:
    case FileValueId::LCpeakAbove1 + 2:
        return HistoryKind::Duration;
    case FileValueId::SpectrumZ:
    case FileValueId::SpectrumZ + 1:
    case FileValueId::SpectrumZ + 2:
        return HistoryKind::Bands;
    case FileValueId::Overrange:
    case FileValueId::Underrange:
    case FileValueId::Marker:
        return HistoryKind::Flag;
    default:
        return HistoryKind::None;
    }
}

// Builds the column names, a bit mask of the exported ids and the list of header fields. Fields
// and FieldIds grow together, so entry i of one belongs to entry i of the other; a spectrum column
// adds 34 or 11 fields that share one id.
HistoryHeader BuildHistoryHeader(const ExportValueTables &tables, const StorageFileRecord &record,
                                 const std::vector<ExportValueEntry> &values, qint16 numberOfValues) {
    HistoryHeader h;
    h.Names = tables.FileValueNames;
    h.Names[FileValueId::LAE] = record.LAEWeighting == 1 ? QStringLiteral("LAE(8h)") : QStringLiteral("LAE(1s)");
    for (int i = 0; i < 3; ++i) {
        h.Names[size_t(FileValueId::LCpeakAbove1 + i)] =
            QStringLiteral("LCpeak>%1dB").arg(record.PeakThreshold[size_t(i)]);
        h.Names[size_t(FileValueId::LAFn1 + i)] = QStringLiteral("LAF%1").arg(record.LAFnPercent[size_t(i)]);
    }
    const bool third = record.ThirdOctaveSpectrum == -1;
    const QString spectrum = third ? QStringLiteral("1/3 Octave ") : QStringLiteral("Octave ");
    const char letters[3] = {'Z', 'A', 'C'};
    for (int i = 0; i < 3; ++i)
        h.Names[size_t(FileValueId::SpectrumZ + i)] = spectrum + QLatin1Char(letters[i]);

    // Entries are counted from 1, so values needs numberOfValues + 1 elements; a shorter table
    // throws.
    for (int v = 1; v <= numberOfValues; ++v) {
        if (size_t(v) >= values.size())
            historyMissingSample();
        const ExportValueEntry &e = values[size_t(v)];
        // Entries with a storage interval of 15 or more get neither a mask bit nor a header field.
        if (e.StorageInterval >= 15)
            continue;
        const int id = e.ValueId;
        if (!ExportValueTables::IsFileValueId(id))
            historyMissingSample();
        // Each mask word holds 32 ids: id 33 sets bit 1 of word 1. The row engine tests the same
        // layout against a record's value masks.
        h.Mask[size_t(id >> 5)] |= 1u << (id & 31);
        // The renaming has to come before the field is added below, as the heading is taken from
        // Names.
        if (id == FileValueId::LAFTeq && e.StorageInterval == 7)
            h.Names[FileValueId::LAFTeq] = QStringLiteral("LAFT");
        if (HistoryColumnKind(id) == HistoryKind::Bands) {
            const int n = third ? 34 : 11;
            for (int b = 0; b < n; ++b) {
                h.Fields << QStringLiteral("%1(%2)").arg(
                    QString(QLatin1Char(letters[id - FileValueId::SpectrumZ])),
                    QLatin1String(third ? HistoryThirdOctaveBands[b] : HistoryOctaveBands[b]));
                h.FieldIds.push_back(qint16(id));
            }
        } else {
            h.Fields << h.Names[size_t(id)];
            h.FieldIds.push_back(qint16(id));
        }
    }
    return h;
}

// --- Time texts ---

HistoryTimeTexts::HistoryTimeTexts(const Settings &settings, HistoryEncoder encode)
    : m_settings(settings), m_encode(encode), m_mark(historyBytes(encode(settings.DecimalMark))) {
    // Record times are counted in whole seconds from this start, so a fractional start is rounded
    // once here and the milliseconds come from the record alone.
    m_startWhole = qint64(std::llround(settings.StartSeconds));
    for (int f = 0; f < 256; ++f) {
        const int ms = historyMilliseconds(f);
        // Three digits and a spare fourth byte per fraction of 1/256 s. The spare lets fast rows
        // copy four bytes at once and advance by three, with the next text overwriting the extra
        // one.
        m_millis[size_t(f)] = {char('0' + ms / 100), char('0' + ms / 10 % 10), char('0' + ms % 10), '\0'};
    }
}

// Writes exactly 8 characters without an end mark. It needs 0 to 86399 seconds, which the callers
// get by subtracting the day's start: 3661 becomes "01:01:01".
void HistoryTimeTexts::PutClock(char *clock, qint64 secondOfDay) {
    const int h = int(secondOfDay / 3600), m = int(secondOfDay / 60 % 60), s = int(secondOfDay % 60);
    clock[0] = char('0' + h / 10);
    clock[1] = char('0' + h % 10);
    clock[2] = ':';
    clock[3] = char('0' + m / 10);
    clock[4] = char('0' + m % 10);
    clock[5] = ':';
    clock[6] = char('0' + s / 10);
    clock[7] = char('0' + s % 10);
}

void HistoryTimeTexts::appendClock(HistoryLine &out, qint64 secondOfDay) const {
    char *clock = out.Room(8);
    PutClock(clock, secondOfDay);
    out.Commit(clock + 8);
}

// "YYYY-MM-DDThh:mm:ss." of a day counted from the form's origin; the worksheet reads only ".".
void HistoryTimeTexts::appendIso(HistoryLine &out, qint64 day, qint64 secondOfDay) {
    out += dayText(day);
    out += 'T';
    appendClock(out, secondOfDay);
    out += '.';
}

// The date part of a day: the short date (absolute text form), the whole days (relative text form) or the
// ISO date (worksheet); kept while the rows stay within one day.
const std::string &HistoryTimeTexts::dayText(qint64 day) {
    // The key is the day alone, since the settings decide the form for the whole export. The key
    // is stored last, after the text, so an error while formatting does not leave the new day
    // paired with the old text.
    if (day == m_cachedDay)
        return m_cachedDayText;
    QString text;
    if (m_settings.Worksheet) {
        text = QDate(2000, 1, 1).addDays(day).toString(QStringLiteral("yyyy-MM-dd"));
    } else if (m_settings.Absolute) {
        text = FormatShortDate(QDate(2000, 1, 1).addDays(day), m_settings.ShortDateFormat);
    } else {
        // The whole days: what Format(days, "0.00000000") shows before the day separator.
        const QString number = FormatNumber(double(day), QStringLiteral("0.00000000"), m_settings.DecimalMark);
        // The separator is searched in the formatted number, so the number's own decimal mark has
        // to contain it for the split to work; if it is not found, the export ends with an error.
        const qsizetype at = number.indexOf(m_settings.DaySeparator);
        if (at < 0)
            throw RunTimeError(5, QStringLiteral("Invalid procedure call or argument"));
        text = number.left(at);
    }
    m_cachedDayText = historyBytes(m_encode(text));
    m_cachedDay = day;
    return m_cachedDayText;
}

// The text of time column id up to its milliseconds: seconds are the record's measurement time (id 2)
// or the whole seconds of its clock time from the form's origin.
void HistoryTimeTexts::appendPrefix(HistoryLine &out, int id, qint64 seconds) {
    // Tells the caller where the clock starts in the text, or -1 if the text must be built anew
    // for each second. Fast rows use a known offset to overwrite eight characters in place of
    // formatting the time again.
    m_clockAt = -1;
    if (id == 2) {
        historyAppendSigned(out, seconds);
        out += m_mark;
        return;
    }
    // Floor division keeps the second of the day within 0 to 86399 for times before the origin as
    // well. For example 90061 seconds are day 1 and second 3661.
    const qint64 day = historyFloorDiv(seconds, 86400);
    const qint64 second = seconds - day * 86400;
    if (m_settings.Worksheet) {
        appendIso(out, day, second);
        // The clock's 8 characters and the final "." are the last 9 bytes written. The offset is
        // relative to out, which holds nothing but this text because Append clears it first.
        m_clockAt = qint64(out.size()) - 9;
        return;
    }
    bool dayOnly = true; // the text before the clock changes with the day only
    if (id == 0) {
        if (!m_settings.Absolute && m_settings.DaySeparator != m_settings.DecimalMark) {
            dayOnly = false;
            // The separator may stand anywhere in the number then: its text of this very time decides.
            const double days = double(seconds) / 86400.0;
            const QString number = FormatNumber(days, QStringLiteral("0.00000000"), m_settings.DecimalMark);
            const qsizetype at = number.indexOf(m_settings.DaySeparator);
            if (at < 0)
                throw RunTimeError(5, QStringLiteral("Invalid procedure call or argument"));
            out += historyBytes(m_encode(number.left(at)));
        } else {
            out += dayText(day);
        }
        out += m_settings.Absolute ? ' ' : '_';
    }
    if (dayOnly)
        m_clockAt = qint64(out.size());
    appendClock(out, second);
    out += m_mark;
}

// Writes a time in two parts: the text up to the decimal mark, cached per time column while the
// second stays the same, and three millisecond digits from the table. Rows within one second
// therefore cost two short copies.
void HistoryTimeTexts::Append(HistoryLine &out, int id, const DataRecordEntry &record) {
    const DeviceTime t = id == 2 ? record.RecordTime() : record.ClockTime();
    const qint64 seconds = id == 2 ? qint64(t.Seconds) : m_startWhole + t.Seconds;
    if (id != 2 && m_settings.Worksheet && !m_settings.Absolute) {
        // A time since the start, in days: every digit changes with the fraction, so nothing is kept for the next
        // row (its cache stays empty and a cursor of it builds every row anew).
        char *p = out.Room(ElapsedDaysRoom);
        out.Commit(PutElapsedDays(p, seconds, historyMilliseconds(t.Fraction)));
        return;
    }
    SecondText &cache = m_seconds[size_t(id)];
    if (cache.seconds != seconds) {
        // The key is made impossible before the rebuild and set only after it, since appendPrefix
        // may throw.
        cache.seconds = std::numeric_limits<qint64>::min(); // a failure leaves no half-built text behind
        cache.clockAt = -1;
        cache.text.clear();
        appendPrefix(cache.text, id, seconds);
        cache.seconds = seconds;
        cache.clockAt = m_clockAt;
        cache.dayStart = historyFloorDiv(seconds, 86400) * 86400;
    }
    const size_t n = cache.text.size();
    // The room covers the fixed 32-byte copy even when the text is shorter. Committing at n + 3
    // then drops whatever was copied beyond the digits.
    char *p = out.Room(std::max<size_t>(n, 32) + 3);
    if (n <= 32)
        std::memcpy(p, cache.text.data(), 32); // a fixed size copies faster; the rest is overwritten
    else
        std::memcpy(p, cache.text.data(), n);
    std::memcpy(p + n, m_millis[t.Fraction].data(), 3);
    out.Commit(p + n + 3);
}

void HistoryTimeTexts::AppendDuration(HistoryLine &out, qint32 ticks) const {
    // Ticks are 1/256 s, and the fraction is dropped, not rounded. 19200 ticks are 75 seconds,
    // written as "1:15" outside the worksheet form.
    const qint64 seconds = ticks / 256; // toward zero
    if (m_settings.Worksheet) {
        char *p = out.Room(ElapsedDaysRoom);
        out.Commit(PutElapsedDays(p, seconds, 0));
        return;
    }
    historyAppendSigned(out, seconds / 60);
    out += ':';
    // The remainder takes the sign of the seconds, so the sign is written apart and the digits
    // come from the magnitude, which historyAppend2 needs.
    const qint64 rest = seconds % 60;
    if (rest < 0)
        out += '-';
    historyAppend2(out, rest < 0 ? -rest : rest);
}

// --- Row engine ---

HistoryRowEngine::HistoryRowEngine(const MeasurementData &data, const Setup &setup, HistoryTimeTexts &times,
                                   HistoryEncoder encode)
    : m_data(data), m_times(times), m_accs(41) {
    for (const Column &c : setup.Columns) {
        State s;
        s.c = c;
        s.kind = HistoryColumnKind(c.Id);
        // The channel says which sample list and position counter a column reads: ids 3 to 29 use
        // channel id - 2, spectra share channel 30, and the rest get 0, as they read no samples.
        // Accumulators are indexed by the id itself, hence the 41 of them.
        s.channel = (c.Id >= 3 && c.Id <= 29) ? c.Id - 2 : (s.kind == HistoryKind::Bands ? 30 : 0);
        s.acc = c.Id;
        m_states.push_back(s);
    }
    m_headerMask = setup.Header.Mask;
    m_correction = setup.BandCorrection;
    for (size_t i = 0; i < m_names.size(); ++i)
        m_names[i] = historyBytes(encode(setup.Header.Names[i]));
    m_separator = historyBytes(encode(setup.Separator));
    m_mark = historyBytes(encode(setup.DecimalMark));
    m_bands = setup.ThirdOctave ? 34 : 11;
    m_lae8h = setup.LAE8h;
    // The last record has its own rules, since open intervals are closed there. With no records
    // this is 0, and a row must not be asked for then.
    m_last = data.DataRecords.size() ? data.DataRecords.size() - 1 : 0;
    m_markers.reserve(1024);
    // Room asked for one level or one separator, including the fixed-size copies that write past
    // the real end of a text.
    m_slot = 32 + m_separator.size() + m_mark.size();
    // The longest text is the separator, "-4096", the mark and a digit.
    if (m_separator.size() + m_mark.size() <= 8) {
        // The separator is padded to eight bytes so fast rows can copy a fixed size. With more
        // than eight bytes of separator and mark there are no level texts: putLevel then formats
        // each value and m_fast stays empty, so all rows take the full way. The texts must exist
        // before setupFastRows, which takes pointers into them.
        std::memcpy(m_separator8.data(), m_separator.data(), m_separator.size());
        m_levelTexts = levelTexts(m_separator, m_mark);
        if (setup.FastRows)
            setupFastRows(setup);
    }
}

// Building the level texts costs more than a small export, and the files of a session mostly share their
// separator and mark: the last ones built are kept (the program runs on one thread).
std::shared_ptr<const HistoryRowEngine::LevelTexts> HistoryRowEngine::levelTexts(const std::string &separator,
                                                                                 const std::string &mark) {
    static std::string lastSeparator, lastMark;
    static std::shared_ptr<const LevelTexts> last;
    // The result is shared, so an engine that holds an older table keeps it alive when another
    // separator or mark replaces it here.
    if (last && separator == lastSeparator && mark == lastMark)
        return last;
    auto texts = std::make_shared<LevelTexts>();
    (*texts)[0].resize(size_t(2 * LevelTextMax));
    (*texts)[1].resize(size_t(2 * LevelTextMax));
    std::array<char, 8> separator8{};
    std::memcpy(separator8.data(), separator.data(), separator.size());
    for (qint32 t = -LevelTextMax; t < LevelTextMax; ++t) {
        char text[64];
        const size_t i = size_t(t + LevelTextMax);
        // Table entry t stands for t tenths, and t * 10 hundredths rounds back to exactly t. Set 0
        // has the bare text, set 1 the same text after the separator, so a fast row writes both
        // with one copy.
        const size_t n = size_t(historyPutLevel(text, qint64(t) * 10, mark) - text);
        LevelText &plain = (*texts)[0][i];
        std::memcpy(plain.text, text, sizeof plain.text);
        plain.size = quint8(n);
        LevelText &separated = (*texts)[1][i];
        // All eight padded bytes are copied, then the level text overwrites the padding from the
        // separator's true length on.
        std::memcpy(text, separator8.data(), 8);
        std::memcpy(text + separator.size(), plain.text, sizeof plain.text);
        std::memcpy(separated.text, text, sizeof separated.text);
        separated.size = quint8(n + separator.size());
    }
    lastSeparator = separator;
    lastMark = mark;
    last = texts;
    return last;
}

// The shorter way serves when every column writes each sample it gets as it is: a time, a level at every
// sample (a maximum, minimum or mean of one sample is that sample) or a flag.
void HistoryRowEngine::setupFastRows(const Setup &setup) {
    // The same for every file: built once.
    static const std::vector<quint16> textIndex = [] {
        std::vector<quint16> t(size_t(TextIndexBias) + 32768);
        for (qint32 h = -TextIndexBias; h < 32768; ++h) {
            // Maps a level in 1/100 dB straight to its entry in the level texts, so a fast row
            // neither rounds nor formats. The bias makes room for negative levels and for the
            // exposure's addend.
            t[size_t(h + TextIndexBias)] = quint16(historyTenths(h) + LevelTextMax);
        }
        return t;
    }();
    std::vector<FastStep> steps;
    std::vector<FastLevel> levels;
    size_t room = 16;
    bool first = true;
    for (const State &s : m_states) {
        // Any column that thins or combines samples rules out the shorter way for the whole file.
        // Returning here leaves m_fast empty, which is what fastRows tests.
        if (s.c.ExportTicks != 1 || s.c.ExportIntervalCode > 1)
            return;
        FastStep step;
        step.kind = s.kind;
        step.id = s.c.Id;
        step.separator = !first;
        switch (s.kind) {
        case HistoryKind::Time:
            break;
        case HistoryKind::Flag: {
            // Must list the bits in the order of the ids Overrange, Underrange and Marker, as read
            // does, or the two ways would write different flags.
            static constexpr quint8 bits[3] = {4, 1, 16};
            step.flagBit = bits[s.c.Id - FileValueId::Overrange];
            break;
        }
        case HistoryKind::Sample:
        case HistoryKind::Maximum:
        case HistoryKind::Minimum:
        case HistoryKind::EnergyMean:
        case HistoryKind::Exposure: {
            FastLevel f;
            f.texts = (*m_levelTexts)[first ? 0 : 1].data();
            // The -4459 hundredths are the same 44.59 dB that appendValue subtracts. Shifting the
            // index pointer applies it at no cost per sample: value 5000 looks up 541 and is
            // written as 5.4.
            const qint32 addend = s.kind == HistoryKind::Exposure && setup.LAE8h ? -4459 : 0;
            f.textIndex = textIndex.data() + TextIndexBias + addend;
            f.channel = s.channel;
            f.samples = &m_data.ChannelSamples[size_t(s.channel)];
            f.size = qint64(f.samples->size());
            levels.push_back(f);
            // Repeats the test processFull makes on the ids it has written: a row counts only if
            // it has a level that is also in the header. Time and flag columns alone do not make
            // one.
            m_fastWrites = m_fastWrites || (s.c.Id >= 3 && s.c.Id <= 30 && (m_headerMask[0] >> s.c.Id & 1) != 0);
            // Levels next to each other make one step.
            if (!steps.empty() && steps.back().kind == HistoryKind::Sample) {
                // The separator is part of each level's text, so a run of levels needs no step of
                // its own between them. Time, level, level, flag become three steps, the second
                // with count 2; the joined column is set to None and not stored.
                ++steps.back().count;
                step.kind = HistoryKind::None;
            } else {
                step.kind = HistoryKind::Sample;
                step.first = quint32(levels.size() - 1);
                step.count = 1;
            }
            break;
        }
        default:
            return;
        }
        m_fastNeeds[size_t(s.c.Id >> 5)] |= 1u << (s.c.Id & 31);
        room += 48 + m_separator.size();
        if (step.kind != HistoryKind::None)
            steps.push_back(step);
        first = false;
    }
    // Assigned only once every column has qualified, so no half-built list of steps can be run.
    m_fast = std::move(steps);
    m_fastLevels = std::move(levels);
    m_blockTexts.assign(m_fastLevels.size() * FastBlock, LevelText{});
    m_fastRoom = room;
}

// The weight of a mean's sample in 1/64 s: the storage interval, or for an irregular sample the real time
// since the id's previous sample.
qint32 HistoryRowEngine::weight(const Accumulator &a, quint8 flags, qint64 recordTicks, qint32 storageWeight) const {
    if ((flags & 7) == 0)
        return storageWeight;
    // Ticks are 1/256 s, so a quarter of them is in 1/64 s: a gap of 384 ticks, 1.5 s, weighs 96.
    // The caller must set lastSampleTicks after this call, not before, or the gap would be zero.
    const double w = RoundHalfEven(double(recordTicks - a.lastSampleTicks) / 4.0);
    if (w > double(std::numeric_limits<qint32>::max()) || w < double(std::numeric_limits<qint32>::min()))
        historyOverflow();
    return qint32(w);
}

// Takes the current sample of the column's channel into its accumulator and returns the sample's
// low four flag bits for the column's status. The position is not advanced here but after the
// whole row, so columns on the same channel all see the same sample. A position past the data
// throws.
quint8 HistoryRowEngine::read(State &s, Accumulator &a, const DataRecordEntry &record) {
    const qint64 position = m_positions[size_t(s.channel)];
    switch (s.kind) {
    case HistoryKind::Time:
    case HistoryKind::None:
        return 0;
    case HistoryKind::Flag: {
        static constexpr quint8 bits[3] = {4, 1, 16}; // Overrange, Underrange, Marker
        // One flagged record is enough: the flag stays set through later records until the value
        // is written and reset.
        a.latched = a.latched || (record.RecordFlags & bits[s.c.Id - FileValueId::Overrange]) != 0;
        a.pending = true;
        return 0;
    }
    case HistoryKind::Duration: {
        const auto &samples = m_data.LongChannelSamples[size_t(s.channel - 10)];
        if (size_t(position) >= samples.size())
            historyMissingSample();
        const LongSampleEntry &e = samples[size_t(position)];
        a.durationSum = historyAdd32(a.durationSum, e.Value);
        a.pending = true;
        return quint8(e.SampleFlags & 15);
    }
    case HistoryKind::Bands: {
        if (size_t(position) >= m_data.SpectrumSamples.size())
            historyMissingSample();
        const SpectrumEntry &e = m_data.SpectrumSamples[size_t(position)];
        const qint32 w = weight(a, e.SampleFlags, record.RecordTicks, s.c.StorageWeight);
        for (int b = 0; b < m_bands; ++b)
            a.bandSums[size_t(b)] += HistoryLevelPower(e.Bands[size_t(b)]) * double(w);
        a.weightSum = historyAdd32(a.weightSum, w);
        ++a.sampleCount;
        a.lastSampleTicks = record.RecordTicks;
        // Kept so that a value made of a single spectrum can be written from the stored bands
        // themselves, without going through powers and logarithms.
        a.spectrum = &e;
        a.pending = true;
        return quint8(e.SampleFlags & 15);
    }
    default:
        break;
    }
    const auto &samples = m_data.ChannelSamples[size_t(s.channel)];
    if (size_t(position) >= samples.size())
        historyMissingSample();
    const SampleEntry &e = samples[size_t(position)];
    const qint16 level = e.Value;
    a.level = level;
    switch (s.kind) {
    case HistoryKind::Maximum:
        a.maximum = std::max<qint32>(a.maximum, level);
        break;
    case HistoryKind::Minimum:
        a.minimum = std::min<qint32>(a.minimum, level);
        break;
    case HistoryKind::EnergyMean: {
        const qint32 w = weight(a, e.SampleFlags, record.RecordTicks, s.c.StorageWeight);
        // Levels are averaged as powers, each weighted by its time. With equal weights, 60.0 and
        // 70.0 dB give (10^6 + 10^7) / 2, which is 67.4 dB and not 65.0.
        a.energySum += HistoryLevelPower(level) * double(w);
        a.weightSum = historyAdd32(a.weightSum, w);
        ++a.sampleCount;
        a.lastSampleTicks = record.RecordTicks;
        break;
    }
    case HistoryKind::Exposure:
        // Exposures add up, so there is no weight and no later division: two samples of 50.0 dB
        // make 53.0 dB.
        a.energySum += HistoryLevelPower(level);
        ++a.sampleCount;
        break;
    default:
        break;
    }
    a.pending = true;
    return quint8(e.SampleFlags & 15);
}

char *HistoryRowEngine::putLevel(char *p, qint32 hundredths) const {
    const qint64 tenths = historyTenths(hundredths);
    if (tenths >= -LevelTextMax && tenths < LevelTextMax && m_levelTexts) {
        const LevelText &e = (*m_levelTexts)[0][size_t(tenths + LevelTextMax)];
        // The whole entry is copied, including its size byte, because a fixed size is quick;
        // returning p + size lets the next text overwrite the surplus.
        std::memcpy(p, &e, sizeof e);
        return p + e.size;
    }
    return historyPutLevel(p, hundredths, m_mark);
}

void HistoryRowEngine::appendLevel(qint32 hundredths) {
    m_line->Commit(putLevel(m_line->Room(m_slot), hundredths));
}

void HistoryRowEngine::appendSeparator() {
    char *p = m_line->Room(m_slot);
    if (m_separator.size() == 1) {
        *p++ = m_separator[0];
    } else {
        std::memcpy(p, m_separator.data(), m_separator.size());
        p += m_separator.size();
    }
    m_line->Commit(p);
}

void HistoryRowEngine::appendSeparators(int n) {
    for (int i = 0; i < n; ++i)
        appendSeparator();
}

void HistoryRowEngine::appendDouble(double value) {
    // The number is formatted with "." and split there so that the configured mark, already
    // encoded, can take its place.
    const QString text = FormatNumber(value, QStringLiteral("0.0"));
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    *m_line += text.left(point).toStdString();
    *m_line += m_mark;
    *m_line += text.mid(point + 1).toStdString();
}

static double historyMeanPower(double sum, qint32 weightSum) {
    // Irregular samples can have a weight of zero, so the sum may be zero even though samples were
    // read; this throws rather than dividing.
    if (weightSum == 0)
        throw RunTimeError(11, QStringLiteral("Division by zero"));
    return sum / double(weightSum);
}

// Writes all bands with separators between them; the one before the first band is the caller's.
// Without mean it uses the stored bands of the last spectrum, with mean the weighted powers. Both
// add the column's correction per band, and a result outside 16 bits throws.
void HistoryRowEngine::appendBands(const State &s, Accumulator &a, bool mean) {
    const auto &correction = m_correction[size_t(s.c.Id - 32)];
    for (int b = 0; b < m_bands; ++b) {
        if (b > 0)
            appendSeparator();
        qint32 x;
        if (!mean) {
            const qint32 stored = a.spectrum ? a.spectrum->Bands[size_t(b)] : 0;
            // A band without a value stays without one whatever the weighting.
            if (stored <= -1999) {
                x = -1999;
            } else {
                x = stored + correction[size_t(b)];
                if (x > 32767 || x < -32768)
                    historyOverflow();
            }
        } else {
            // 1000 * Log10 gives hundredths of a dB: a mean power of 10^5 is level 5000. The test
            // for a missing value comes before the correction, so that a positive correction
            // cannot lift such a band into the valid range.
            const double level = 1000.0 * Log10(historyMeanPower(a.bandSums[size_t(b)], a.weightSum));
            if (RoundHalfEven(level) <= -1999) {
                x = -1999;
            } else {
                const double y = RoundHalfEven(level + correction[size_t(b)]);
                if (y > 32767 || y < -32768)
                    historyOverflow();
                x = qint32(y);
            }
        }
        // A negative correction can push a real value below the floor: -1998 with -100 is -2098
        // and is written as -1999, that is -20.0.
        appendLevel(std::max(x, -1999));
    }
}

// Writes what the column has gathered and empties the accumulator for its next interval. With
// atEnd, the value is closed at the last record without a new sample.
void HistoryRowEngine::appendValue(State &s, Accumulator &a, bool atEnd) {
    switch (s.kind) {
    case HistoryKind::Time:
        m_times.Append(*m_line, s.c.Id, *m_record);
        break;
    case HistoryKind::Sample:
        appendLevel(a.level);
        break;
    case HistoryKind::Maximum:
        appendLevel(a.maximum);
        break;
    case HistoryKind::Minimum:
        appendLevel(a.minimum);
        break;
    case HistoryKind::EnergyMean:
        // A single sample is written as stored, which avoids a rounding detour through its power.
        // At the end the calculated form is used whatever the count.
        if (!atEnd && a.sampleCount < 2)
            appendLevel(a.level);
        else
            appendDouble(10.0 * Log10(historyMeanPower(a.energySum, a.weightSum)));
        break;
    case HistoryKind::Exposure:
        if (!atEnd && a.sampleCount < 2)
            appendLevel(historyAdd32(a.level, m_lae8h ? -4459 : 0));
        else
            appendDouble(10.0 * Log10(a.energySum) - (m_lae8h ? 44.59 : 0.0));
        break;
    case HistoryKind::Duration:
        m_times.AppendDuration(*m_line, a.durationSum);
        break;
    case HistoryKind::Bands:
        appendBands(s, a, atEnd || a.sampleCount >= 2);
        break;
    case HistoryKind::Flag:
        *m_line += a.latched ? '1' : '0';
        break;
    case HistoryKind::None:
        break;
    }
    reset(s, a);
}

// Sets the accumulator to its empty state. The limits of -100000 and 100000 lie outside the 16-bit
// levels, so the first sample always replaces them. lastSampleTicks is deliberately kept, since
// the weight of the next irregular sample is measured from it across written values.
void HistoryRowEngine::reset(const State &s, Accumulator &a) {
    a.pending = false;
    switch (s.kind) {
    case HistoryKind::Maximum:
        a.maximum = -100000;
        break;
    case HistoryKind::Minimum:
        a.minimum = 100000;
        break;
    case HistoryKind::EnergyMean:
    case HistoryKind::Exposure:
        a.energySum = 0;
        a.weightSum = 0;
        a.sampleCount = 0;
        break;
    case HistoryKind::Duration:
        a.durationSum = 0;
        break;
    case HistoryKind::Bands:
        a.bandSums.fill(0);
        a.weightSum = 0;
        a.sampleCount = 0;
        break;
    case HistoryKind::Flag:
        a.latched = false;
        break;
    default:
        break;
    }
}

// Adds one entry per set bit to the row's remark: bits 5 for a column give "Err-" and "End-", each
// followed by the column's name and a comma. The bits are also collected in m_rowFlags for the
// decision about the remark at the end of the row.
void HistoryRowEngine::appendMarkers(quint16 bits, int id) {
    static constexpr struct {
        quint16 bit;
        const char *prefix;
    } markers[] = {{1, "Err-"}, {2, "Sync-"}, {4, "End-"}, {8, "MT-"}, {16, "ExErr-"}};
    for (const auto &m : markers) {
        if ((bits & m.bit) == 0)
            continue;
        m_rowFlags |= m.bit;
        m_markers += m.prefix;
        m_markers += m_names[size_t(id)];
        m_markers += ',';
    }
}

// Rows from r the shorter way, while they need nothing combined or marked, up to end or until out holds
// limit bytes; each row written ends with CR LF when asked. Returns the first row not done: out then as
// before it. Reads nothing into the accumulators: a column of every sample leaves them as it found them,
// but for the means' last sample time, set before the next row that takes the full way.
size_t HistoryRowEngine::fastRows(size_t r, size_t end, HistoryLine &out, size_t limit, bool crlf) {
    // A column with a pending status has a mark to write or a missed export to catch up on, which
    // only processFull does.
    if (m_fast.empty() || !m_statusClear)
        return r;
    end = std::min(end, m_last); // the last record closes every value: never a fast row
    if (!m_fastActive) {
        // From here on the sample of a column in run row k is base + k, because a fast row carries
        // every column. The channel counters stand still meanwhile; processFull brings them up to
        // date from m_fastRun.
        for (FastLevel &f : m_fastLevels)
            f.base = m_positions[size_t(f.channel)];
        m_fastRun = 0;
        m_fastLimit = 0;
        m_fastActive = true;
    }
    // Kept in locals: every byte written could otherwise alias them.
    const char *const separator = m_separator8.data();
    const size_t separatorSize = m_separator.size();
    const FastLevel *const levels = m_fastLevels.data();
    const FastStep *const steps = m_fast.data();
    const FastStep *const stepsEnd = steps + m_fast.size();
    const quint32 needLow = m_fastNeeds[0], needHigh = m_fastNeeds[1];
    // Two more bytes per row for CR LF.
    const size_t room = m_fastRoom + 2;
    const bool writes = m_fastWrites;
    const size_t levelCount = m_fastLevels.size();
    // The time columns' texts, kept here while the rows pass: they change but once a second.
    HistoryTimeTexts::Cursor cursors[3];
    const std::array<char, 4> *const millis = m_times.Millis();
    LevelText *const blockTexts = m_blockTexts.data();
    qint64 k = m_fastRun;
    const size_t first = r;
    // Blocks of rows: first each column's texts from its samples, read in order, then the rows from those.
    while (r < end && out.size() < limit) {
        if (k >= m_fastLimit && !refill(k))
            break; // a sample missing: the full way reports it
        // A block ends at the first of three bounds: the block size, the last row asked for, or
        // the row where a column's samples leave their page.
        size_t n = std::min({FastBlock, end - r, size_t(m_fastLimit - k)});
        // A row must carry every column; the rows themselves check that, so that the records are read
        // once. A block cut short that way has read samples of later rows at the wrong places: unused.
        auto carriesAll = [&](const DataRecordEntry &record) {
            return (record.ValueMask() & needLow) == needLow && (record.ValueMaskHigh() & needHigh) == needHigh;
        };
        // The records of a block lie in one page of them.
        constexpr size_t recordPage = PagedArray<DataRecordEntry>::PageSize;
        const DataRecordEntry *records = m_data.DataRecords.Page(r / recordPage);
        if (!records)
            break;
        records += r % recordPage;
        n = std::min(n, recordPage - r % recordPage);
        // Checking the first record here guarantees that each pass finishes at least one row or
        // leaves the loop.
        if (!carriesAll(records[0]))
            break;
        const quintptr at = quintptr(k) * sizeof(SampleEntry);
        unsigned flags = 0;
        for (size_t j = 0; j < levelCount; ++j) {
            const SampleEntry *e = reinterpret_cast<const SampleEntry *>(levels[j].origin + at);
            const quint16 *index = levels[j].textIndex;
            const LevelText *levelTexts = levels[j].texts;
            LevelText *texts = blockTexts + j; // row by row: a row's texts lie together
            for (size_t i = 0; i < n; ++i) {
                const SampleEntry sample = e[i];
                // The flags of all samples are merged without a branch; only if one of the low
                // four bits is set does the search below look for the row.
                flags |= sample.SampleFlags;
                texts[i * levelCount] = levelTexts[index[sample.Value]];
            }
        }
        if ((flags & 15) != 0) {
            // Rows from the first with a marked sample on take the full way.
            for (size_t j = 0; j < levelCount; ++j) {
                // n shrinks from column to column, so the result is the earliest marked row of
                // all: marks in rows 10 and 4 leave n = 4, and row 4 goes to processFull.
                const SampleEntry *e = reinterpret_cast<const SampleEntry *>(levels[j].origin + at);
                for (size_t i = 0; i < n; ++i)
                    if ((e[i].SampleFlags & 15) != 0) {
                        n = i;
                        break;
                    }
            }
            if (n == 0)
                break;
        }
        const size_t start = out.size();
        char *p = out.Room(n * room);
        for (size_t i = 0; i < n; ++i) {
            const DataRecordEntry &record = records[i];
            if (!carriesAll(record)) {
                // Nothing of row i has been written yet, so cutting n here keeps the output, r and
                // k in step.
                n = i;
                break;
            }
            for (const FastStep *step = steps; step != stepsEnd; ++step) {
                if (step->kind == HistoryKind::Sample) {
                    // Texts lie row by row, so row i starts at i * levelCount, and step->first
                    // picks the run's first level in it.
                    const LevelText *texts = blockTexts + i * levelCount + step->first;
                    for (const LevelText *last = texts + step->count; texts != last; ++texts) {
                        std::memcpy(p, texts, sizeof *texts);
                        p += texts->size;
                    }
                    continue;
                }
                if (step->separator) {
                    std::memcpy(p, separator, 8);
                    p += separatorSize;
                }
                if (step->kind == HistoryKind::Flag) {
                    *p++ = (record.RecordFlags & step->flagBit) ? '1' : '0';
                } else {
                    HistoryTimeTexts::Cursor &c = cursors[step->id];
                    const qint64 seconds = m_times.Seconds(step->id, record);
                    if (c.seconds != seconds) {
                        const qint64 second = seconds - c.dayStart;
                        // Within the same day, and if the clock's place is known, the eight clock
                        // characters are replaced in the cursor and the rest of the text stays.
                        if (c.clockAt < 0 || second < 0 || second >= 86400) {
                            // Another day, or a text that is built anew every second.
                            out.Commit(p);
                            // Append writes to out itself, so the bytes so far are committed
                            // before it and p is fetched anew afterwards, as the buffer may have
                            // moved. It has written the milliseconds too, hence the continue past
                            // the copy below.
                            m_times.Append(out, step->id, record);
                            m_times.Adopt(c, step->id);
                            p = out.Room((n - i) * room);
                            continue;
                        }
                        HistoryTimeTexts::PutClock(c.text + c.clockAt, second);
                        c.seconds = seconds;
                    }
                    // The low eight bits of the ticks are the fraction of a second in 1/256 s, the
                    // index of the millisecond texts.
                    const quint8 fraction = quint8((step->id == 2 ? record.RecordTicks : record.ClockTicks) & 255);
                    std::memcpy(p, c.text, sizeof c.text);
                    std::memcpy(p + c.size, millis[fraction].data(), 4); // the fourth byte is spare
                    p += c.size + 3;
                }
            }
            if (crlf) {
                p[0] = '\r';
                p[1] = '\n';
                p += 2;
            }
        }
        out.Commit(p);
        // Without an exported level the rows do not count: their text is dropped, but they are
        // still passed, so r and k move on.
        if (!writes)
            out.truncate(start);
        r += n;
        k += qint64(n);
    }
    if (r != first) {
        // Noted once for the whole run rather than per row; processFull hands it to the means
        // before it reads, or the next irregular sample would be weighted from too early a time.
        m_fastTicks = m_data.DataRecords[r - 1].RecordTicks;
        m_fastTicksPending = true;
    }
    m_fastRun = k;
    return r;
}

// Alternates between the two ways: fast rows as far as they go, then the one row that stopped them
// the full way. Rows that yield no value leave no empty line. Returns the first row not processed,
// from which the next call must continue.
size_t HistoryRowEngine::ProcessText(size_t r, size_t end, HistoryLine &out, size_t limit) {
    while (r < end && out.size() < limit) {
        r = fastRows(r, end, out, limit, true);
        if (r >= end || out.size() >= limit)
            break;
        if (processFull(r, out)) {
            char *p = out.Room(2);
            p[0] = '\r';
            p[1] = '\n';
            out.Commit(p + 2);
        }
        ++r;
    }
    return r;
}

// Does a single row without a line end and tells whether it produced text. A fast row may be done
// and still write nothing, so the size of out decides, not the return of fastRows.
bool HistoryRowEngine::Process(size_t r, HistoryLine &out) {
    const size_t start = out.size();
    if (fastRows(r, r + 1, out, std::numeric_limits<size_t>::max(), false) > r)
        return out.size() != start;
    return processFull(r, out);
}

// Sets the columns to their samples from row k of the run on, and the run's limit to the first row where
// one of them leaves its page; false when the data lacks a sample of row k.
bool HistoryRowEngine::refill(qint64 k) {
    constexpr qint64 pageSize = qint64(PagedArray<SampleEntry>::PageSize);
    qint64 limit = std::numeric_limits<qint64>::max();
    for (FastLevel &f : m_fastLevels) {
        const qint64 position = f.base + k;
        if (position >= f.size)
            return false;
        const SampleEntry *page = f.samples->Page(size_t(position) >> PagedArray<SampleEntry>::PageBits);
        if (!page)
            return false;
        const qint64 within = position & (pageSize - 1);
        // The origin is shifted back by k samples, so that origin plus k samples is the sample of
        // row k for as long as the page lasts. It is kept as an integer because it may point far
        // outside the page.
        f.origin = quintptr(page + within) - quintptr(k) * sizeof(SampleEntry);
        // The nearest end among all columns counts. With pages of 1024 samples, a column at
        // position 1000 in row 50 has 24 samples left there, so the limit is at most row 74.
        limit = std::min(limit, k + std::min(f.size - position, pageSize - within));
    }
    m_fastLimit = limit;
    return true;
}

void HistoryRowEngine::advancePositions(const DataRecordEntry &record) {
    // Each pass handles the lowest set bit and clears it: mask 1010 advances channels 1 and 3. Bit
    // 31 is masked off and is not counted as a channel. Channels without a column advance as well,
    // as the record has used up a sample of each.
    for (quint32 mask = record.ChannelMask & 0x7FFFFFFFu; mask != 0; mask &= mask - 1)
        ++m_positions[size_t(std::countr_zero(mask))];
}

// Processes one record with all rules: reads the samples, decides per column whether a value is
// due, writes it with its marks, and removes the text again if no counted value came out. Returns
// whether a row was kept. Accumulators and positions move on in either case, so each record must
// pass exactly once.
bool HistoryRowEngine::processFull(size_t r, HistoryLine &out) {
    const DataRecordEntry &record = m_data.DataRecords[r];
    m_record = &record;
    m_line = &out;
    const size_t start = out.size();
    const bool isLast = r == m_last;
    if (m_fastActive) {
        // Only the columns' channels are ever read: the others need not be counted.
        for (const FastLevel &f : m_fastLevels)
            m_positions[size_t(f.channel)] = f.base + m_fastRun;
        m_fastActive = false;
    }
    if (m_fastTicksPending) {
        for (const State &s : m_states)
            if (s.kind == HistoryKind::EnergyMean)
                m_accs[size_t(s.acc)].lastSampleTicks = m_fastTicks;
        m_fastTicksPending = false;
    }
    m_markers.clear();
    m_rowFlags = 0;
    std::array<quint32, 2> written{};
    const std::array<quint32, 2> carried{record.ValueMask(), record.ValueMaskHigh()};
    const qint32 position = record.IntervalPosition;

    bool first = true;
    for (State &s : m_states) {
        if (!first)
            appendSeparator();
        first = false;
        const int k = s.c.Id;
        Accumulator &a = m_accs[size_t(s.acc)];
        const quint32 bit = 1u << (k & 31);
        const bool present = (carried[size_t(k >> 5)] & bit) != 0;
        const bool spectrum = s.kind == HistoryKind::Bands;
        if (present) {
            // Status bits gather over the samples of an interval and are cleared only when the
            // value is written, so a mark on an unwritten sample still appears with the value it
            // went into.
            s.status |= read(s, a, record);
            bool write = true;
            // Off an export boundary a value normally waits. The last record closes it early with
            // bit 4, "End-", and bit 16 writes it late: with 10 export ticks, a value missing at
            // position 20 is written at 21 and marked "ExErr-".
            if (s.c.ExportTicks != 1 && position % s.c.ExportTicks != 0) {
                if (isLast)
                    s.status |= 4;
                else
                    write = (s.status & 16) != 0;
            }
            if (write) {
                if (s.c.ExportIntervalCode > 1) {
                    // If the previous export is not exactly one interval back, the value is marked
                    // "Sync-", but only when no other mark already explains it.
                    if (s.lastExportTicks + s.c.ExportTicks != record.RecordTicks && s.status == 0)
                        s.status |= 2;
                    s.lastExportTicks = record.RecordTicks;
                }
                appendValue(s, a, false);
                written[size_t(k >> 5)] |= bit;
                if (s.status != 0)
                    appendMarkers(s.status, k);
                s.status = 0;
            } else if (spectrum) {
                // A spectrum not written still takes up its place in the row: m_bands fields need
                // m_bands - 1 separators besides the one before the column. Otherwise the columns
                // after it would shift.
                appendSeparators(m_bands - 1);
            }
        } else if (isLast) {
            const bool aggregate = s.kind != HistoryKind::Time && s.kind != HistoryKind::Sample &&
                                   s.kind != HistoryKind::Flag && s.kind != HistoryKind::None;
            // The last record lacks this value, but earlier samples are still waiting. They are
            // written now and marked "End-", or they would be lost; times, samples and flags have
            // nothing to combine and stay empty.
            if (a.pending && aggregate) {
                appendValue(s, a, true);
                written[size_t(k >> 5)] |= bit;
                appendMarkers(4, k);
            } else if (spectrum) {
                appendSeparators(m_bands - 1);
            }
        } else {
            // The value was due at this record and is missing. Bit 16 makes the next record that
            // carries it write it at once, and keeps the fast way closed until then.
            if (s.c.ExportTicks == 1 || position % s.c.ExportTicks == 0)
                s.status |= 16;
            if (spectrum)
                appendSeparators(m_bands - 1);
        }
    }

    // Only ids 3 to 30 and 32 to 34 that are also in the header make a row. Times, flags and
    // separators alone do not, so such a record leaves no line.
    const bool row = out.size() != start &&
                     ((written[0] & m_headerMask[0] & 0x7FFFFFF8u) != 0 || (written[1] & m_headerMask[1] & 7u) != 0);
    if (row) {
        // Set only for rows that are kept; an "Err-" mark in a dropped row does not count as a
        // data error.
        if (m_rowFlags & 1)
            m_dataError = true;
        if (m_rowFlags != 0) {
            out += "; !changed storage interval: ";
            // Each marker ends in a comma, and the last one is left out. There is at least one
            // marker whenever m_rowFlags is not zero, so the length cannot go below zero.
            out.append(m_markers, 0, m_markers.size() - 1);
        }
    } else {
        out.truncate(start);
    }
    // Comes after all columns have read their samples, and also for dropped rows, or later records
    // would read samples that belong to this one.
    advancePositions(record);
    m_statusClear = std::all_of(m_states.begin(), m_states.end(), [](const State &s) { return s.status == 0; });
    return row;
}
