#pragma once

#include "export/ExportSettings.h"
#include "export/MeasurementData.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

struct StorageFileRecord;
struct ExportValueTables;

// A row being built: appends without the checks and calls of a std::string on the hot path.
class HistoryLine {
public:
    HistoryLine() : m_buf(4096, '\0') {}
    void clear() { m_size = 0; }
    bool empty() const { return m_size == 0; }
    size_t size() const { return m_size; }
    const char *data() const { return m_buf.data(); }
    HistoryLine &operator+=(char c) {
        need(1);
        m_buf[m_size++] = c;
        return *this;
    }
    HistoryLine &operator+=(const std::string &s) { return append(s.data(), s.size()); }
    HistoryLine &operator+=(const char *s) { return append(s, std::strlen(s)); }
    HistoryLine &append(const char *s, size_t n) {
        need(n);
        std::memcpy(m_buf.data() + m_size, s, n);
        m_size += n;
        return *this;
    }
    HistoryLine &append(const std::string &s, size_t pos, size_t n) { return append(s.data() + pos, n); }
    // Room for n more bytes, to be written through the pointer and ended by Commit: one check for a
    // whole value instead of one for every append.
    char *Room(size_t n) {
        need(n);
        return m_buf.data() + m_size;
    }
    void Commit(const char *end) { m_size = size_t(end - m_buf.data()); }
    void truncate(size_t n) { m_size = std::min(n, m_size); }

private:
    void need(size_t n) {
        if (m_size + n > m_buf.size()) [[unlikely]]
            grow(n);
    }
    void grow(size_t n) { m_buf.resize(std::max(m_buf.size() * 2, m_size + n)); }
    std::string m_buf;
    size_t m_size = 0;
};

// How a history column turns the samples between two of its export points into one value.
enum class HistoryKind : quint8 { Time, Sample, Maximum, Minimum, EnergyMean, Exposure, Duration, Bands, Flag, None };

// The kind of a value id 0..40 (None outside).
HistoryKind HistoryColumnKind(int id);

// Texts go into a row as bytes of the file's encoding: the system code page for the text file, UTF-8 for
// a worksheet. Numbers and markers are plain ASCII; only names, separators and dates pass through here.
using HistoryEncoder = QByteArray (*)(const QString &);
QByteArray HistoryAnsi(const QString &text);
QByteArray HistoryUtf8(const QString &text);

// 10^(L/1000), the power of a level L in 1/100 dB, for every 16-bit level (the values pow gives).
double HistoryLevelPower(qint16 level);

// The column names, header fields and masks of one history file: what the header pass fixes before the
// first row.
struct HistoryHeader {
    std::array<QString, 41> Names; // the names the markers use (LAE, LCpeak>, LAFn, octave, LAFT replaced)
    QStringList Fields;            // header entries, a spectrum one per band
    std::vector<qint16> FieldIds;  // the value id of each header entry
    std::array<quint32, 2> Mask{}; // ids with a column: bit k of word k / 32
};

// Names and header of the configured values (entries 1..n of values; storage interval 15 or more has no
// column). A value id outside 0..40 raises error 9.
HistoryHeader BuildHistoryHeader(const ExportValueTables &tables, const StorageFileRecord &record,
                                 const std::vector<ExportValueEntry> &values, qint16 numberOfValues);

// The texts of the three time columns and of a duration column.
class HistoryTimeTexts {
public:
    struct Settings {
        bool Worksheet = false;
        bool Absolute = false;
        double StartSeconds = 0; // seconds since 2000-01-01 (absolute), or from day 0 (not absolute)
        QString ShortDateFormat; // date part of the absolute text form
        QString DecimalMark;     // the regional mark every number is written with
        QString DaySeparator;    // "DecimalSeparator": ends the whole days of the relative text form
    };
    HistoryTimeTexts(const Settings &settings, HistoryEncoder encode);

    // Appends the text of time column id (0 Device Date+Time, 1 Device Time, 2 Sample Time); in a worksheet
    // without a calendar start, ids 0 and 1 are the days since day 0. The relative day text without the day
    // separator raises error 5.
    void Append(HistoryLine &out, int id, const DataRecordEntry &record);
    // A time column's text up to its milliseconds, kept by a caller that writes many rows: the text of
    // the next second is its clock changed, while the day stays.
    struct Cursor {
        qint64 seconds = std::numeric_limits<qint64>::min();
        qint64 dayStart = 0;
        qint64 clockAt = -1; // -1: the text must be built anew for another second
        size_t size = 0;
        alignas(16) char text[32]{};
    };
    // The cursor of column id from the text Append built last (one too long for it gets clockAt -1).
    void Adopt(Cursor &c, int id) const {
        const SecondText &cache = m_seconds[size_t(id)];
        c.seconds = cache.seconds;
        c.dayStart = cache.dayStart;
        c.size = cache.text.size();
        c.clockAt = c.size <= sizeof c.text ? cache.clockAt : -1;
        if (c.size <= sizeof c.text)
            std::memcpy(c.text, cache.text.data(), c.size);
        else
            c.seconds = std::numeric_limits<qint64>::min();
    }
    // The whole seconds time column id counts for a record.
    qint64 Seconds(int id, const DataRecordEntry &record) const {
        return id == 2 ? qint64(record.RecordTime().Seconds) : m_startWhole + record.ClockTime().Seconds;
    }
    const std::array<char, 4> *Millis() const { return m_millis.data(); }
    // "hh:mm:ss" of a second of the day at clock.
    static void PutClock(char *clock, qint64 secondOfDay);

    // A sum of durations in 1/256 s: "m:ss" in the text form, its whole seconds as days in a worksheet.
    void AppendDuration(HistoryLine &out, qint32 ticks) const;

private:
    const std::string &dayText(qint64 day);
    void appendClock(HistoryLine &out, qint64 secondOfDay) const;
    void appendIso(HistoryLine &out, qint64 day, qint64 secondOfDay);
    void appendPrefix(HistoryLine &out, int id, qint64 seconds);

    Settings m_settings;
    HistoryEncoder m_encode;
    std::string m_mark;
    qint64 m_startWhole = 0; // start rounded to whole seconds
    std::array<std::array<char, 4>, 256> m_millis{};
    qint64 m_cachedDay = std::numeric_limits<qint64>::min();
    std::string m_cachedDayText;
    // Per time column, its text up to the milliseconds for the second last written: rows come many a
    // second.
    struct SecondText {
        qint64 seconds = std::numeric_limits<qint64>::min();
        HistoryLine text;
        // Where "hh:mm:ss" stands in the text, and the first second of its day; -1 when more than the
        // clock changes from one second to the next.
        qint64 clockAt = -1;
        qint64 dayStart = 0;
    };
    std::array<SecondText, 3> m_seconds;
    qint64 m_clockAt = -1; // set by appendPrefix
};

// The row engine of a history file: takes the records one by one, combines each value's samples between
// its export points and builds the row of every record that writes a level or a spectrum. Failures
// (a sample the masks promise but the data lacks, an overflow, a mean without weight) raise RunTimeError.
class HistoryRowEngine {
public:
    struct Column {
        qint16 Id = 0;
        qint32 StorageWeight = 0; // 1/64 s
        qint16 ExportIntervalCode = 0;
        qint32 ExportTicks = 1; // 1/256 s; 1 = every sample
    };
    struct Setup {
        std::vector<Column> Columns; // the values with a column, in the order of the settings
        HistoryHeader Header;
        QString Separator;
        QString DecimalMark;
        bool ThirdOctave = false;
        bool LAE8h = false;
        bool Worksheet = false;
        // Ids 32, 33, 34: the correction per band from the stored weighting to Z, A, C.
        std::array<std::array<qint16, 34>, 3> BandCorrection{};
        // Rows without anything to combine or mark take a shorter way with the same result; off only
        // to compare the two.
        bool FastRows = true;
    };

    HistoryRowEngine(const MeasurementData &data, const Setup &setup, HistoryTimeTexts &times, HistoryEncoder encode);

    // Builds the row of record r (records in order from 0) at the end of out; true when it is to be
    // written, else out is left as it was.
    bool Process(size_t r, HistoryLine &out);
    // Rows r.. of a text file, each written one ended by CR LF, until end or until out holds limit bytes;
    // returns the next row.
    size_t ProcessText(size_t r, size_t end, HistoryLine &out, size_t limit);
    // A written row carried a gap marker.
    bool DataError() const { return m_dataError; }

private:
    struct State {
        Column c;
        HistoryKind kind = HistoryKind::None;
        int channel = 0;
        qint64 lastExportTicks = 0;
        quint16 status = 0;
        int acc = 0; // index of the id's accumulator
    };
    struct Accumulator {
        qint32 maximum = -100000;
        qint32 minimum = 100000;
        double energySum = 0;
        qint32 weightSum = 0;
        qint32 sampleCount = 0;
        qint64 lastSampleTicks = 0;
        qint32 durationSum = 0;
        std::array<double, 34> bandSums{};
        bool latched = false;
        bool pending = false;
        qint32 level = 0;                        // the level just read
        const SpectrumEntry *spectrum = nullptr; // the spectrum just read
    };

    // The text of every level in tenths from -LevelTextMax to LevelTextMax - 1 (a 16-bit level less the
    // LAE(8h) step), each in 16 bytes with its length last: without and with the separator before it.
    struct LevelText {
        char text[15];
        quint8 size;
    };
    static constexpr qint32 LevelTextMax = 4096;

    // A level column of the shorter way.
    struct FastLevel {
        // Row k of the run reads the sample at origin + k * sizeof(SampleEntry), while k < the run's
        // limit (kept as a number: it may point before the page).
        quintptr origin = 0;
        const quint16 *textIndex = nullptr; // by a level in 1/100 dB, less the LAE(8h) step
        const LevelText *texts = nullptr;   // with or without the separator before
        int channel = 0;
        const PagedArray<SampleEntry> *samples = nullptr;
        qint64 size = 0;
        qint64 base = 0; // the channel's position when the run of fast rows began
    };
    // A step of a fast row: a time column, a flag column, or a run of level columns (Sample).
    struct FastStep {
        HistoryKind kind = HistoryKind::None;
        int id = 0;
        bool separator = false;
        quint8 flagBit = 0;
        quint32 first = 0;
        quint32 count = 0;
    };
    void setupFastRows(const Setup &setup);
    size_t fastRows(size_t r, size_t end, HistoryLine &out, size_t limit, bool crlf);
    bool processFull(size_t r, HistoryLine &out);
    void advancePositions(const DataRecordEntry &record);
    bool refill(qint64 k);

    quint8 read(State &s, Accumulator &a, const DataRecordEntry &record);
    void appendValue(State &s, Accumulator &a, bool atEnd);
    void reset(const State &s, Accumulator &a);
    void appendLevel(qint32 hundredths);
    char *putLevel(char *p, qint32 hundredths) const;
    void appendSeparator();
    void appendSeparators(int n);
    void appendDouble(double value);
    void appendBands(const State &s, Accumulator &a, bool mean);
    void appendMarkers(quint16 bits, int id);
    qint32 weight(const Accumulator &a, quint8 flags, qint64 recordTicks, qint32 storageWeight) const;

    const MeasurementData &m_data;
    HistoryTimeTexts &m_times;
    std::vector<State> m_states;
    std::vector<Accumulator> m_accs;
    std::array<qint64, 31> m_positions{};
    std::array<quint32, 2> m_headerMask{};
    std::array<std::array<qint16, 34>, 3> m_correction{};
    std::array<std::string, 41> m_names;
    std::string m_separator, m_mark, m_markers;
    std::array<char, 8> m_separator8{}; // the separator padded, for fixed-size copies
    HistoryLine *m_line = nullptr;
    using LevelTexts = std::array<std::vector<LevelText>, 2>;
    static std::shared_ptr<const LevelTexts> levelTexts(const std::string &separator, const std::string &mark);
    std::shared_ptr<const LevelTexts> m_levelTexts; // null when the mark and separator are too long
    size_t m_slot = 64;                             // room enough for a separator and one level
    std::vector<FastStep> m_fast;                   // empty when some column needs the full way
    std::vector<FastLevel> m_fastLevels;
    qint64 m_fastLimit = 0; // the rows of the run before a column's page or data ends
    // The text index of a level in 1/100 dB is found at its value plus this: the indexes cover every 16-bit
    // level and those less the LAE(8h) step.
    static constexpr qint32 TextIndexBias = 32768 + 4459;
    static constexpr size_t FastBlock = 256; // rows whose texts are found column by column
    std::vector<LevelText> m_blockTexts;     // the texts of FastBlock rows, row by row
    std::array<quint32, 2> m_fastNeeds{};    // the ids every fast row carries
    size_t m_fastRoom = 0;
    bool m_fastWrites = false;       // a fast row is a row of the file
    bool m_statusClear = true;       // no column has a marker waiting
    bool m_fastTicksPending = false; // the means' last sample times wait to be set
    qint64 m_fastTicks = 0;
    // Fast rows read their samples without the positions, which they bring up to date when the run ends.
    bool m_fastActive = false;
    qint64 m_fastRun = 0;
    const DataRecordEntry *m_record = nullptr;
    quint16 m_rowFlags = 0;
    int m_bands = 11;
    bool m_lae8h = false;
    bool m_dataError = false;
    size_t m_last = 0;
};
