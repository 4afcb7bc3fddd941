/*
 * Writes the binary value files of a Revisor export as little-endian 4-byte items, collected in a
 * buffer and flushed to disk in blocks. Levels and bands go out as single-precision dB, durations
 * as integers, and trace intervals as pairs of time stamps. Control comes from the export: value
 * files are created first, then events and records are fed in, then open intervals are ended, and
 * the files are closed last. The record pass keeps one read cursor per channel, so records have to
 * arrive in ascending order, each exactly once. A spectrum file is split into numbered segments
 * where a sample's flags break the even time grid, and each later segment gets its own index
 * entry.
 */
#include "export/RevisorDataFiles.h"

#include "core/Helpers.h"
#include "export/ExportTime.h"
#include "export/MeasurementData.h"
#include "export/cXMLMeasurementDescription.h"
#include "link/StorageFiles.h"

#include <cstring>

namespace {

// Whole blocks go to disk because the items arrive four bytes at a time; at 64 KB a block holds
// 16384 of them.
constexpr qsizetype RevisorFileBufferSize = 64 * 1024;
constexpr int RevisorLowestLevel = -1999; // also "no value" in a spectrum band

// Translation of the low four bits of SampleFlags; -1 writes no flag record.
constexpr qint32 RevisorFlagCodes[16] = {-1, 1, 2, 0, 3, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0};

// These ids hold 16-bit style levels written as floats. The gap at 12 to 14 belongs to the
// durations, which HandleRecord writes as integers.
bool isRevisorLevelId(int v) {
    return (v >= 3 && v <= 11) || (v >= 15 && v <= 29);
}

} // namespace

RevisorValueFile::~RevisorValueFile() {
    // A file abandoned by a failure is closed without its rest; the failure was reported already.
    if (m_file.isOpen())
        m_file.close();
}

// Starts the object on a new, emptied file. Bytes still buffered for a previous file are dropped
// here, so a caller that wants them on disk has to call Close first, as startSegment does.
void RevisorValueFile::Create(const QString &path) {
    if (m_file.isOpen())
        m_file.close();
    m_buffer.clear();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw RunTimeError(75, m_file.errorString());
    m_buffer.reserve(RevisorFileBufferSize);
}

void RevisorValueFile::Write(const void *data, size_t size) {
    if (!m_file.isOpen())
        return;
    m_buffer.append(static_cast<const char *>(data), qsizetype(size));
    if (m_buffer.size() >= RevisorFileBufferSize)
        flushBuffer();
}

void RevisorValueFile::flushBuffer() {
    if (m_buffer.isEmpty())
        return;
    // A short count or -1 both mean failure. The flush pushes Qt's own buffer out too, so a full
    // disk shows up at this block and not at some later one.
    const qint64 written = m_file.write(m_buffer);
    if (written != m_buffer.size() || !m_file.flush()) {
        // Read before the close, which can reset the error text. With the buffer emptied and the
        // file closed, later Write calls do nothing and HasFile turns false for this value.
        const QString why = m_file.errorString();
        m_buffer.clear();
        m_file.close();
        throw RunTimeError(61, why);
    }
    m_buffer.clear();
}

void RevisorValueFile::Close() {
    if (!m_file.isOpen())
        return;
    flushBuffer();
    m_file.close();
    // The buffered rest has gone out by now, so this catches an error that appears only while
    // closing.
    if (m_file.error() != QFileDevice::NoError)
        throw RunTimeError(61, m_file.errorString());
}

// Opens a flag record inside a stream of 4-byte values. Read as a float the four bytes are NaN,
// which a level made from an integer divided by 100 cannot be.
void WriteMarkerBytes(RevisorValueFile &file) {
    static const quint8 marker[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    file.Write(marker, 4);
}

// Shifting the unsigned value fixes the byte order whatever the machine uses: 300 gives 2C 01 00
// 00, and -1 gives FF FF FF FF.
void WriteLongBytes(RevisorValueFile &file, qint32 value) {
    const quint32 u = quint32(value);
    const quint8 b[4] = {quint8(u), quint8(u >> 8), quint8(u >> 16), quint8(u >> 24)};
    file.Write(b, 4);
}

// Read as one little-endian number, the item is the time in 1/256 s: 1.5 s has Fraction 128 and
// Seconds 1, giving the bytes 80 01 00 00, which is 384.
void WriteTimeStampBytes(RevisorValueFile &file, const DeviceTime &time) {
    const quint32 s = quint32(time.Seconds);
    const quint8 b[4] = {time.Fraction, quint8(s), quint8(s >> 8), quint8(s >> 16)};
    file.Write(b, 4);
}

// Five 4-byte items, 20 bytes in all; writeFlagRecordOf adds that same number to ByteCount, so the
// two must change together.
void WriteFlagRecord(RevisorValueFile &file, const DeviceTime &first, const DeviceTime &second, qint32 code) {
    WriteMarkerBytes(file);
    WriteLongBytes(file, 1);
    WriteTimeStampBytes(file, first);
    WriteTimeStampBytes(file, second);
    WriteLongBytes(file, code);
}

void WriteLevelBytes(RevisorValueFile &file, float level) {
    quint32 u = 0;
    std::memcpy(&u, &level, 4);
    WriteLongBytes(file, qint32(u));
}

// The mask keeps the index inside the 16 entries, so higher flag bits have no influence. Code 0 is
// a real code and is written; only flags whose low four bits are all clear give -1.
qint32 RevisorFlagCode(quint8 sampleFlags) {
    return RevisorFlagCodes[sampleFlags & 15];
}

// Data, record and index are kept by reference and have to outlive this object; the folder path is
// copied.
RevisorDataFiles::RevisorDataFiles(const MeasurementData &data, const StorageFileRecord &record,
                                   cXMLMeasurementDescription &index, const QString &dataFolder, double startReference)
    : m_data(data), m_record(record), m_index(index), m_folder(dataFolder), m_startReference(startReference) {}

RevisorDataFiles::~RevisorDataFiles() = default;

QString RevisorDataFiles::ValueFileName(int id, int segment) {
    return QStringLiteral("ValueData_%1_%2.dat").arg(id).arg(segment);
}

QString RevisorDataFiles::ResultFileName(int id) {
    return QStringLiteral("ValueResult_%1.dat").arg(id);
}

void RevisorDataFiles::CreateValueFile(int id) {
    auto file = std::make_unique<RevisorValueFile>();
    file->Create(m_folder + QLatin1Char('/') + ValueFileName(id, 1));
    // Stored only after Create succeeded, so a failed creation leaves no half-made file behind for
    // HasFile to find.
    m_files[size_t(id)] = std::move(file);
    m_segment[size_t(id)] = 1;
}

bool RevisorDataFiles::HasFile(int id) const {
    return id >= 0 && id < ValueCount && m_files[size_t(id)] && m_files[size_t(id)]->IsOpen();
}

int RevisorDataFiles::WriteResultSpectrum() {
    if (!(quint32(m_record.ResultValues.PresentMask) & (1u << 30)))
        return 0;
    // A weighting other than 1 or 2 falls to id 32.
    const int id = m_record.SpectrumWeighting == 1 ? 33 : m_record.SpectrumWeighting == 2 ? 34 : 32;
    RevisorValueFile file;
    file.Create(m_folder + QLatin1Char('/') + ResultFileName(id));
    const MeasurementResultRecord &r = m_record.ResultValues;
    const bool third = m_record.ThirdOctaveSpectrum == -1;
    const int bands = third ? 34 : 11;
    for (int b = 0; b < bands; ++b) {
        // The stored levels are hundredths of a dB; anything below -1999 is raised to it, so the
        // lowest number written is -19.99.
        const int x =
            std::max<int>(third ? r.ThirdOctaveLevels[size_t(b)] : r.OctaveLevels[size_t(b)], RevisorLowestLevel);
        WriteLevelBytes(file, float(double(x) / 100.0));
        ByteCount += 4;
    }
    file.Close();
    return id;
}

void RevisorDataFiles::writeInterval(int id, const DeviceTime &start, const DeviceTime &end) {
    // A trace value without a file drops its intervals.
    if (!HasFile(id))
        return;
    RevisorValueFile &f = *m_files[size_t(id)];
    WriteTimeStampBytes(f, start);
    WriteTimeStampBytes(f, end);
}

// Bit 0 of the value switches pauses and markers on or off. A second "on" while one is open, or an
// "off" without an open one, is ignored, so each interval written has one start and one end.
void RevisorDataFiles::HandleEvent(const MeasurementEvent &e) {
    const bool on = (e.EventValue & 1) != 0;
    switch (e.EventType) {
    case 0:
        if (on && !m_pause.Open) {
            m_pause = {true, e.EventTime};
        } else if (!on && m_pause.Open) {
            m_pause.Open = false;
            writeInterval(38, m_pause.Start, e.EventTime);
        }
        break;
    case 1:
        writeInterval(39, e.EventTime, e.EventTime);
        // An erase during a pause moves the start of the pause: with a pause begun at 50 s and
        // EventEndTime at 40 s, the interval written later starts at 40 s.
        if (m_pause.Open)
            m_pause.Start = e.EventEndTime;
        break;
    case 2:
        writeInterval(40, e.EventTime, e.EventTime);
        break;
    case 3:
        if (on && !m_marker.Open) {
            m_marker = {true, e.EventTime};
        } else if (!on && m_marker.Open) {
            m_marker.Open = false;
            writeInterval(37, m_marker.Start, e.EventTime);
        }
        break;
    default:
        break;
    }
}

void RevisorDataFiles::writeFlagRecordOf(RevisorValueFile &file, quint8 sampleFlags, const DeviceTime &clock,
                                         const DeviceTime &record) {
    const qint32 code = RevisorFlagCode(sampleFlags);
    if (code < 0)
        return;
    WriteFlagRecord(file, clock, record, code);
    ByteCount += 20;
}

// Needs an existing file for this id, which HandleRecord has checked. Closing first writes the
// buffered rest of the old segment; then the counter goes up, so value 32 continues in
// ValueData_32_2.dat.
void RevisorDataFiles::startSegment(int id, const DeviceTime &start) {
    const size_t v = size_t(id);
    m_files[v]->Close();
    const int k = ++m_segment[v];
    const QString name = ValueFileName(id, k);
    m_files[v]->Create(m_folder + QLatin1Char('/') + name);
    AddOctaveFileEntry(m_index, m_record.ThirdOctaveSpectrum, ValueName[v], name, SamplePeriod[v],
                       FormatTimeStampText(m_startReference, start), PostProcessed[v], qint16(id));
}

// Takes ids 32 to 34 only, since the id picks the correction table. Octave bands are written as
// stored; third-octave bands are converted: 5000 with a correction of -260 becomes 47.40 dB.
void RevisorDataFiles::writeBands(int id, size_t sample) {
    const SpectrumEntry &s = m_data.SpectrumSamples[sample];
    const bool third = m_record.ThirdOctaveSpectrum == -1;
    const int bands = third ? 34 : 11;
    const auto &correction = Corrections[size_t(id - 32)];
    RevisorValueFile &f = *m_files[size_t(id)];
    for (int b = 0; b < bands; ++b) {
        const int stored = s.Bands[size_t(b)];
        // A band without a value stays without one, whatever the weighting.
        int x = stored;
        if (third && stored > RevisorLowestLevel)
            x = stored + correction[size_t(b)];
        x = std::max(x, RevisorLowestLevel);
        WriteLevelBytes(f, float(double(x) / 100.0));
        ByteCount += 4;
    }
}

// An interval opens at the time of the record before the first flagged one and ends at the first
// record without the flag. With records at 1, 2, 3 and 4 s and the flag set at 2 and 3, it runs
// from 1 to 4 s.
void RevisorDataFiles::traceRecordFlag(int id, Interval &interval, bool set, const DeviceTime &clock) {
    if (set && !interval.Open) {
        interval = {true, m_previousClock};
    } else if (!set && interval.Open) {
        interval.Open = false;
        writeInterval(id, interval.Start, clock);
    }
}

void RevisorDataFiles::HandleRecord(size_t g) {
    const DataRecordEntry &rec = m_data.DataRecords[g];
    const DeviceTime clock = rec.ClockTime();
    const DeviceTime recordTime = rec.RecordTime();
    const quint32 low = rec.ValueMask();
    const quint32 high = rec.ValueMaskHigh();
    for (int v = 0; v < ValueCount; ++v) {
        if (!HasFile(v))
            continue;
        // Ids from 32 on sit in the second mask word, so id 35 is its bit 3.
        const bool carried = v < 32 ? (low >> v) & 1u : (high >> (v - 32)) & 1u;
        if (!carried)
            continue;
        RevisorValueFile &f = *m_files[size_t(v)];
        if (isRevisorLevelId(v)) {
            const int c = v - 2;
            const SampleEntry &s = m_data.ChannelSamples[size_t(c)][m_cursor[size_t(c)]];
            int value = s.Value;
            // LAE normalised to 8 h: 10 log10(28800 s) below the level normalised to 1 s.
            if (v == 9 && m_record.LAEWeighting == 1)
                value -= 4459;
            writeFlagRecordOf(f, s.SampleFlags, clock, recordTime);
            WriteLevelBytes(f, float(double(value) / 100.0));
            ByteCount += 4;
        } else if (v >= 12 && v <= 14) {
            const int c = v - 2;
            const LongSampleEntry &s = m_data.LongChannelSamples[size_t(c - 10)][m_cursor[size_t(c)]];
            writeFlagRecordOf(f, s.SampleFlags, clock, recordTime);
            WriteLongBytes(f, s.Value);
            ByteCount += 4;
        } else if (v >= 32 && v <= 34) {
            // The cursor moves after the loop, so all three weightings of this record read the
            // same spectrum sample.
            const size_t sample = m_cursor[30];
            const quint8 flags = m_data.SpectrumSamples[sample].SampleFlags;
            if (flags & SampleSynchronised) {
                // The sample still belongs to the old segment; the new one starts at this record's
                // time and takes the samples after it.
                writeBands(v, sample);
                startSegment(v, clock);
            } else if (flags & SampleAfterPause) {
                // Here the sample is the first of the new segment, which therefore starts one
                // period earlier: a record at 100 s with 256 ticks per sample gives a start of 99
                // s.
                DeviceTime start = clock;
                SubtractTicks(start, SpectrumTicksPerSample);
                startSegment(v, start);
                writeBands(v, sample);
            } else if (flags & SampleGap) {
                writeBands(v, sample);
                startSegment(v, clock);
            } else {
                writeBands(v, sample);
            }
        } else if (v == 35) {
            traceRecordFlag(35, m_overrange, rec.RecordFlags & 4, clock);
        } else if (v == 36) {
            traceRecordFlag(36, m_underrange, rec.RecordFlags & 1, clock);
        }
    }
    // Cursors advance for every channel the record carries, with or without a value file;
    // otherwise a later record would read the wrong sample.
    for (int c = 0; c <= 30; ++c)
        if (rec.ChannelMask & (1u << c))
            ++m_cursor[size_t(c)];
    // Set last, because traceRecordFlag above needs the time of the record before this one.
    m_previousClock = clock;
}

// Ends what is still open at the time of the last record. It has to run after the record pass and
// before CloseFiles, since writeInterval drops intervals whose file is closed.
void RevisorDataFiles::CloseIntervals() {
    const std::pair<int, Interval *> open[] = {
        {35, &m_overrange}, {36, &m_underrange}, {37, &m_marker}, {38, &m_pause}};
    for (const auto &[id, interval] : open) {
        if (!interval->Open)
            continue;
        interval->Open = false;
        writeInterval(id, interval->Start, m_previousClock);
    }
}

void RevisorDataFiles::CloseFiles(const std::function<void()> &afterEach) {
    for (int v = 0; v < ValueCount; ++v) {
        if (!HasFile(v))
            continue;
        // Close can throw, and so can the callback; the files not reached are then closed by their
        // destructors without their buffered rest.
        m_files[size_t(v)]->Close();
        if (afterEach)
            afterEach();
    }
}
