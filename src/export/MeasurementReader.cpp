// The reader of a downloaded measurement data file: records, samples per channel, spectra and events,
// with the time axis rebuilt. Times are kept as 64-bit tick counts throughout, so a measurement of any
// length keeps its samples in place.
#include "core/Helpers.h"
#include "core/Log.h"
#include "export/DataExport.h"
#include "export/ExportView.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"

#include <QFile>
#include <array>
#include <bit>
#include <limits>

namespace {

// CRC-16 table for bytes taken lowest bit first, built at compile time. Entry i is what remains of
// i after eight right shifts, with 0xA001 folded in whenever a one bit drops out; entry 1 comes to
// 0xC0C1.
constexpr std::array<quint16, 256> readerCrcTable = [] {
    std::array<quint16, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        quint16 c = quint16(i);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? quint16((c >> 1) ^ 0xA001) : quint16(c >> 1);
        t[i] = c;
    }
    return t;
}();

// Bits 0 to 30, the range of the channel loops; bit 31 stays clear.
constexpr quint32 AllChannels = 0x7FFFFFFF;
// Depth of a possible back erase: record i keeps its state in slot i % 4096, so record 4096
// overwrites that of record 0.
constexpr size_t SnapshotRing = 4096;
constexpr long ErrOverflow = 6;
constexpr long ErrSubscript = 9;
// The one number that sets ExportDataFileDamaged and asks the user for a new download.
constexpr long ErrPastEnd = 62;

// A failure of the read with the classic error number, for the log line.
struct ReaderFault {
    long Number;
};

// Division rounding down also below zero: floorDiv(-1, 256) is -1, where plain division gives 0. b
// must not be 0.
qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// For a positive b the result lies in 0..b-1, also for negative a: floorMod(-1, 256) is 255.
qint64 floorMod(qint64 a, qint64 b) {
    return a - floorDiv(a, b) * b;
}

// The next multiple of step at or above v.
qint64 raiseToMultiple(qint64 v, qint64 step) {
    // v = 1000 with step 256 leaves 232 and becomes 1024; step must not be 0.
    const qint64 r = floorMod(v, step);
    return r == 0 ? v : v - r + step;
}

// VB's (v \ step + 1) * step: always moves on, division truncating toward zero.
qint64 nextWholeStep(qint64 v, qint64 step) {
    // A value already on a multiple still moves on: 921600 with an hour's step gives 1843200,
    // where raiseToMultiple would leave it.
    return (v / step + 1) * step;
}

// Reads one file from front to back. Run fetches a flags byte and hands it to record(), which
// moves the time one step, reads the channels in ascending order, then the extra items, and
// commits. Samples are written at m_sampleCount[n], but that count is raised only by commit(), so
// the next record overwrites the samples of an uncommitted one. A back erase goes back through the
// snapshots commit() leaves behind. One object serves one read, as its running state is never
// reset.
class MeasurementFileParser {
public:
    MeasurementFileParser(DataExport &engine, qint32 &recordLimit)
        : m_engine(engine), m_data(engine.Measurement), m_rec(engine.ExportMeasurementRecord), m_limit(recordLimit) {}

    qint16 Run(const QString &path);

private:
    // Channel state as commit() finds it, before the counts are raised: SampleCount[n] is the
    // index of the sample this record itself holds for channel n.
    struct Snapshot {
        qint64 Tag = -1; // the record index whose state the slot holds
        std::array<qint64, 31> LastSampleTicks{};
        std::array<qint64, 31> SampleCount{};
    };

    // Stop ends the read early with result 1 and without finish(), so arrays are not cut to size.
    enum class Outcome { Next, Stop };

    // --- bytes ---
    bool fetch(quint8 &b) {
        // The end of the file is a plain false here, not a fault: this is how Run tells a file
        // ending between two records from one ending inside a record. The byte does not enter the
        // CRC.
        if (m_bufPos == m_bufLen && !refill())
            return false;
        b = quint8(m_buf[m_bufPos++]);
        ++m_consumed;
        return true;
    }
    // For bytes that must be there: the file's end is a fault, and the byte enters the CRC.
    quint8 get() {
        quint8 b;
        if (!fetch(b))
            throw ReaderFault{ErrPastEnd};
        m_crc = quint16((m_crc >> 8) ^ readerCrcTable[(m_crc ^ b) & 0xFF]);
        return b;
    }
    qint16 get16() {
        // The low byte is read in a statement of its own, as two reads in one expression would
        // have no fixed order. Bytes 34 12 give 0x1234.
        const quint8 lo = get();
        return qint16(quint16(lo | (quint16(get()) << 8)));
    }
    // Low byte first. With intoCrc false the bytes bypass the CRC, needed for the stored check
    // value itself.
    quint32 get32(bool intoCrc = true) {
        quint32 v = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            quint8 b;
            if (intoCrc) {
                b = get();
            } else if (!fetch(b)) {
                throw ReaderFault{ErrPastEnd};
            }
            v |= quint32(b) << shift;
        }
        return v;
    }
    // The bytes pass through get(), so they count in the CRC; the engine's buffer is just scratch
    // room here.
    qint64 getTimeStamp() {
        TimeStampBuffer &buf = m_engine.TimeStampBuffer;
        for (quint8 &b : buf)
            b = get();
        DeviceTime t;
        ReadTimeStampFromBuffer(t, buf);
        return TickCount(t);
    }
    bool refill() {
        // After an end record nothing more is read, even if the file goes on.
        if (m_atEnd)
            return false;
        const qint64 n = m_file.read(m_buf.data(), m_buf.size());
        // A read error ends the read like a file cut off inside a record.
        if (n < 0)
            throw ReaderFault{ErrPastEnd};
        m_bufPos = 0;
        m_bufLen = n;
        return n > 0;
    }

    // --- steps ---
    void setIntervals();
    Outcome record(quint8 flags);
    void readChannel(int n, quint8 sampleFlags);
    void readSpectrum(quint8 sampleFlags);
    Outcome extraItems(quint8 extra);
    void rollBack();
    void commit(quint8 flags, quint8 extra);
    void finish();
    void addEvent(qint16 type, qint64 time, qint16 value);
    void noteUnknown(const char *what);

    DataExport &m_engine;
    MeasurementData &m_data;
    StorageFileRecord &m_rec;
    // The caller's own counter, counted down in place.
    qint32 &m_limit;

    QFile m_file;
    QByteArray m_buf = QByteArray(64 * 1024, Qt::Uninitialized);
    qint64 m_bufPos = 0;
    qint64 m_bufLen = 0;
    qint64 m_consumed = 0;
    qint64 m_fileLength = 0;
    bool m_atEnd = false;
    // Runs over the file from its first byte and is not restarted after a check item.
    quint16 m_crc = 0;
    bool m_wideDevice = false;
    bool m_sync = false;
    bool m_loggedUnknown = false;

    std::array<qint64, 31> m_channelTicks{};
    // Time step of each record; 0 when the smallest interval code is 15 or more, and then only
    // time stamps move the time.
    qint64 m_baseTicks = 0;
    std::array<qint64, 31> m_lastSampleTicks{};
    // Index at which the channel's next sample is written.
    std::array<qint64, 31> m_sampleCount{};
    // Place on the week's time grid, which jumps ahead at gaps and full hours, unlike
    // m_runningTime.
    qint64 m_runningPosition = 0;
    qint64 m_runningTime = 0;
    // m_runningTime before the current record; the difference of the two is the record's step.
    qint64 m_previousTime = 0;
    qint64 m_runningClock = 0;
    // Ticks by which a pause start or back erase shifted the clock, taken off again at the next
    // pause end.
    qint64 m_clockCorrection = 0;
    qint64 m_lastPauseClock = 0;
    // Measurement time of the current record's samples, against which gaps are found.
    qint64 m_currentTicks = 0;
    qint64 m_savedPosition = 0;
    // Channels whose next sample gets SampleAfterPause; each bit is cleared once used.
    quint32 m_firstSampleMask = 0;
    // Channels not read since the last pause start.
    quint32 m_hourSyncMask = 0;
    // Start of the measurement in seconds; added to clock seconds it gives the time of day and
    // week.
    qint64 m_startOffset = 0;
    // Set when the marker goes on and held until the next commit, so a marker raised in an
    // uncommitted record is not lost.
    bool m_markerRaised = false;
    bool m_markerChanged = false;
    quint8 m_previousFlags = 0;
    // Channels actually read in this record, unlike the file's mask, which may also hold bits 28
    // and 29.
    quint32 m_channelMask = 0;
    bool m_committable = false;
    size_t m_recordCount = 0;
    std::vector<Snapshot> m_snapshots;
    // Kept from one spectrum to the next: bands that a record does not fill hold their earlier
    // values.
    std::array<qint16, 34> m_bands{};
    // Event whose end time rollBack() fills in; 0 for none.
    int m_backEraseEvent = 0;
};

void MeasurementFileParser::noteUnknown(const char *what) {
    // One line per read, so a file full of unknown items does not flood the log.
    if (m_loggedUnknown)
        return;
    m_loggedUnknown = true;
    m_engine.Context().WriteLog(LogTime() + QStringLiteral(": ReadMeasurementData: ") + QLatin1String(what) +
                                QStringLiteral(" at byte %1, read as nothing").arg(m_consumed));
}

void MeasurementFileParser::addEvent(qint16 type, qint64 time, qint16 value) {
    // A finished read sets this flag, so reading the file again refills the samples without
    // doubling the events.
    if (m_data.MeasurementEventsRead)
        return;
    MeasurementEvent e;
    e.EventType = type;
    e.EventTime = DeviceTimeFromTicks(time);
    e.EventValue = value;
    m_data.MeasurementEventCount += 1;
    m_data.MeasurementEvents.resize(size_t(m_data.MeasurementEventCount) + 1);
    m_data.MeasurementEvents[size_t(m_data.MeasurementEventCount)] = e;
}

void MeasurementFileParser::setIntervals() {
    const int column = m_rec.StorageIntervalColumn == 0 ? 1 : m_rec.StorageIntervalColumn;
    int smallest = 0;
    for (int n = 0; n <= 30; ++n) {
        const int code = m_rec.StorageIntervals[size_t(n)];
        const auto *row = m_engine.StorageInterval(column, code);
        // A code without a table row is a fault even if the channel never occurs in the file.
        if (!row)
            throw ReaderFault{ErrSubscript};
        // Ticks between two samples: 3600 per hour gives 256 ticks, one second; 57600 per hour
        // gives 16 ticks, 62.5 ms.
        m_channelTicks[size_t(n)] = row->PerHour != 0 ? qint64(RoundHalfEven(921600.0 / row->PerHour)) : 0;
        // Codes 0 and 1 do not count as an interval; if no channel has a higher one, smallest
        // stays 0 and Run gives up.
        if (code >= 2 && (smallest == 0 || code < smallest))
            smallest = code;
    }
    m_rec.SmallestIntervalCode = smallest;
    if (smallest == 0)
        return;
    const auto *row = m_engine.StorageInterval(column, smallest);
    m_baseTicks = (smallest < 15 && row->PerHour != 0) ? qint64(RoundHalfEven(921600.0 / row->PerHour)) : 0;
}

// Returns 1 when the file was read, does not exist or was left early on purpose, and 0 on a fault
// or without a storage interval. The results are cleared first, so none survive from an earlier
// read.
qint16 MeasurementFileParser::Run(const QString &path) {
    StorageFileRecord &r = m_rec;
    r.SmallestIntervalCode = 0;
    r.DataEndTime = {};
    r.DataEndTimeValid = 0;
    r.DataMeasurementTime = {};
    r.DataMeasurementTimeValid = 0;
    r.PreamplifierSerial = 0;
    r.MicrophoneSerial = 0;
    r.MicrophoneConnection = 0;
    r.MicrophoneSensitivity = 0.0f;
    r.InfoItem7 = 0;
    r.PreamplifierWarning = 0;
    r.DataCrcPresent = 0;
    r.DataCrcOk = 0;

    AppContext &ctx = m_engine.Context();
    if (!ctx.fileSystem.FileExists(path)) {
        m_engine.ExportStepsDone += 1;
        return 1;
    }
    try {
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly))
            throw ReaderFault{ErrPastEnd};
        m_fileLength = m_file.size();
        m_data.ValueSourcePresent.fill(0);
        m_wideDevice = m_engine.ExportDevice().DeviceType == 2144;
        m_sync = r.HourSynchronisation != 0;

        setIntervals();
        if (r.SmallestIntervalCode == 0) {
            m_file.close();
            // Nothing places a record in time: said, as the export ends here.
            if (ctx.ApplicationState == 0) {
                ctx.WriteLog(
                    LogTime() +
                    QStringLiteral(": ReadMeasurementData: no storage interval of File%1 known").arg(r.MeasurementID));
                m_engine.View().DisplayErrorMessage(
                    QStringLiteral("Error during data export (File%1)! The measurement's information names no storage "
                                   "interval, so its data cannot be read.")
                        .arg(r.MeasurementID));
            }
            return 0;
        }
        // The corrected start time counts only if set and above 0.
        m_startOffset =
            (r.CorrectedStartTime && *r.CorrectedStartTime > 0) ? qint64(*r.CorrectedStartTime) : qint64(r.StartTime);
        // Drops the samples of an earlier read; 10000 is only a starting size, as Ref() grows the
        // arrays.
        m_engine.ResizeMeasurementArrays(10000);
        m_snapshots.clear();

        quint8 flags;
        bool have = fetch(flags);
        while (have) {
            // 0 means no limit. The count falls before the record is read, so a limit of 3 reads
            // at most two records. The smallest qint32 is left alone, as counting down from it
            // would overflow.
            if (m_limit != 0 && m_limit != std::numeric_limits<qint32>::min()) {
                --m_limit;
                if (m_limit == 0) {
                    m_file.close();
                    return 1;
                }
            }
            if (record(flags) == Outcome::Stop) {
                m_file.close();
                return 1;
            }
            have = fetch(flags);
        }
        m_file.close();
        finish();
        return 1;
    } catch (const ReaderFault &fault) {
        m_file.close();
        // Also true when the file could not be opened or read, as both raise the same number.
        m_engine.ExportDataFileDamaged = fault.Number == ErrPastEnd;
        if (ctx.ApplicationState == 0) {
            ctx.WriteLog(LogTime() + QStringLiteral(": ReadMeasurementData: ") + QString::number(fault.Number));
            // A file that ends inside a record was cut off: only a new download mends it.
            m_engine.View().DisplayErrorMessage(
                fault.Number == ErrPastEnd
                    ? QStringLiteral("The data file of measurement File%1 is damaged! Please download the "
                                     "measurement again.")
                          .arg(m_engine.ExportMeasurementRecord.MeasurementID)
                    : QStringLiteral("Error during data export!"));
        }
        return 0;
    }
}

MeasurementFileParser::Outcome MeasurementFileParser::record(quint8 flags) {
    // Run fetched this byte past the CRC, so it is added here.
    m_crc = quint16((m_crc >> 8) ^ readerCrcTable[(m_crc ^ flags) & 0xFF]);
    m_channelMask = 0;
    quint32 mask = 0;
    quint8 extra = 0;
    const bool endRecord = flags == 0xFF;
    if (endRecord) {
        // Its mask bytes may lie beyond the end of the file: a normal end all the same.
        quint8 b;
        for (int i = 0; i < (m_wideDevice ? 4 : 2); ++i)
            if (!fetch(b))
                break;
        // The end record goes on as one without flags or channels: nothing is committed, but a
        // marker still on gets its closing event.
        flags = 0;
        m_atEnd = true;
        // Drops the rest of the buffer; with m_atEnd set, the next fetch in Run ends the loop.
        m_bufPos = m_bufLen;
    } else {
        mask = quint32(get());
        mask |= quint32(get()) << 8;
        // The mask has two bytes, or four on a wide device or with flag 0x20.
        if (m_wideDevice || (flags & 0x20)) {
            mask |= quint32(get()) << 16;
            const quint8 top = get();
            mask |= quint32(top & 0x7F) << 24;
            // Wide devices may also announce the spectrum in the top bit: a fourth byte of 0x80
            // sets bit 30.
            if (m_wideDevice && (top & 0x80))
                mask |= 1u << 30;
        }
        if (flags & 0x40)
            extra = get();
    }
    // With 0x80 set the record is read, to stay in step with the file, but not kept.
    m_committable = !(flags & 0x80);
    m_data.ValueSourcePresent[0] = -1;

    m_previousTime = m_runningTime;
    m_savedPosition = m_runningPosition;
    m_currentTicks = m_runningTime + m_baseTicks;
    m_runningTime += m_baseTicks;
    m_runningPosition += m_baseTicks;
    // 309657600 ticks are two weeks. Taking off one week leaves the remainder that commit() stores
    // unchanged.
    if (m_runningPosition > 309657600)
        m_runningPosition -= TicksPerWeek;

    // Ascending order is the order of the bytes in the file. Channel 0 comes first, so its time
    // stamp is in place before the other channels are tested for gaps.
    for (int n = 0; n <= 30; ++n) {
        const quint32 bit = 1u << n;
        if (!(mask & bit))
            continue;
        quint8 sf = 0;
        if (m_firstSampleMask & bit) {
            sf = SampleAfterPause;
            m_firstSampleMask &= ~bit;
        }
        if (n > 0) {
            const size_t c = size_t(n);
            // With an interval of 256 and the last sample at 1024, a sample at 1280 follows on,
            // one at 1536 has a gap. The first sample has none if it lies one interval after 0.
            if (m_lastSampleTicks[c] + m_channelTicks[c] != m_currentTicks) {
                sf |= SampleGap;
                if (m_sync) {
                    // The clock is moved on only after the channels, so the record's step is added
                    // here.
                    const qint64 t = m_runningClock + (m_runningTime - m_previousTime);
                    const qint64 tSeconds = floorDiv(t, 256);
                    if (floorMod(t, 256) == 0) {
                        const qint64 m = floorMod(tSeconds + m_startOffset, 3600);
                        // Channel 8 may also resume five seconds past the hour; 1280 ticks are
                        // those five seconds. A position of 900000 becomes 921600 + 1280 = 922880.
                        if (m == 5 && n == 8) {
                            sf = quint8((sf & ~SampleGap) | SampleSynchronised);
                            m_runningPosition = nextWholeStep(m_runningPosition, TicksPerHour) + 1280;
                        } else if (m == 0) {
                            sf = quint8((sf & ~SampleGap) | SampleSynchronised);
                            m_runningPosition = nextWholeStep(m_runningPosition, TicksPerHour);
                        }
                    }
                    if (sf & SampleGap) {
                        // First full hour after the last pause start: a pause at second 7300 gives
                        // 10800. A channel first read again after that hour counts as
                        // synchronised, not as a gap.
                        const qint64 h = ((floorDiv(m_lastPauseClock, 256) + m_startOffset) / 3600 + 1) * 3600;
                        if (tSeconds + m_startOffset > h && (m_hourSyncMask & bit)) {
                            sf = quint8((sf & ~SampleGap) | SampleSynchronised);
                            m_runningPosition = nextWholeStep(m_runningPosition, TicksPerHour);
                        }
                    }
                }
                // A gap that remains puts the position on the channel's own grid; an interval of 0
                // has no grid and cannot be divided by.
                if ((sf & SampleGap) && m_channelTicks[c] != 0)
                    m_runningPosition = raiseToMultiple(m_runningPosition, m_channelTicks[c]);
            }
            m_lastSampleTicks[c] = m_currentTicks;
            // A sample stands at the end of its interval, so the position is at least one interval
            // long.
            if (m_runningPosition < m_channelTicks[c])
                m_runningPosition = m_channelTicks[c];
        }
        m_hourSyncMask &= ~bit;
        if (m_committable)
            m_data.ValueSourcePresent[size_t(n)] = -1;
        readChannel(n, sf);
    }

    // Marker
    m_markerChanged = ((flags ^ m_previousFlags) & 0x10) != 0;
    if (m_markerChanged) {
        const bool on = flags & 0x10;
        if (on)
            m_markerRaised = true;
        // Value -1 marks the marker going on, 0 going off.
        addEvent(3, m_runningClock + (m_runningTime - m_previousTime), on ? -1 : 0);
    }
    // A record that only carries a time stamp with a pause, information, power or check item, or a
    // marker change, does not move the time.
    if (m_channelMask == 1 && ((extra & 0x99) || m_markerChanged)) {
        // Without this, such a record would add a step in which nothing was measured. Back erase
        // and break items are not in 0x99.
        m_runningTime = m_previousTime;
        m_runningPosition = m_savedPosition;
    }
    if (!endRecord)
        m_runningClock += m_runningTime - m_previousTime;

    // With hour synchronisation the position is raised to the full hour, day or week when the
    // clock reaches it: 921000 becomes 921600. The tests are nested, as each midnight is also a
    // full hour and each Monday 00:00 a midnight.
    if (m_runningPosition > 0 && m_sync && floorMod(m_runningClock, 256) == 0) {
        const qint64 s = floorDiv(m_runningClock, 256) + m_startOffset;
        if (floorMod(s, 3600) == 0) {
            m_runningPosition = raiseToMultiple(m_runningPosition, TicksPerHour);
            if (floorMod(s, 86400) == 0) {
                m_runningPosition = raiseToMultiple(m_runningPosition, TicksPerDay);
                if (floorMod(s, 604800) == 172800) // Monday 00:00; 2000-01-01 was a Saturday
                    m_runningPosition = raiseToMultiple(m_runningPosition, TicksPerWeek);
            }
        }
    }

    // Before the commit, as a back erase changes the index and times the record is stored with.
    if (extra && extraItems(extra) == Outcome::Stop)
        return Outcome::Stop;

    // Bits 1 to 27 and 30: a record with just a time stamp stores nothing.
    if (m_committable && (m_channelMask & 0x4FFFFFFEu))
        commit(flags, extra);

    // Once per second of measurement time, not per record: at 62.5 ms that is one call in 16
    // records.
    if (floorDiv(m_runningTime, 256) != floorDiv(m_previousTime, 256)) {
        m_engine.UpdateExportProgress(m_fileLength > 0 ? float(double(m_consumed) / double(m_fileLength)) : 0.0f);
        m_engine.View().DisplayTempFileState(m_engine.ExportMeasurementIndex, 6);
        SafeDoEvents(m_engine.Context());
    }
    m_previousFlags = flags;
    return Outcome::Next;
}

void MeasurementFileParser::readChannel(int n, quint8 sf) {
    const size_t c = size_t(n);
    if (n == 0) {
        m_runningTime = getTimeStamp();
        // The stamp replaces the step already added, for the record's time and for the gap test.
        m_currentTicks = m_runningTime;
        m_channelMask |= 1u;
    } else if (n <= 27) {
        const size_t at = size_t(m_sampleCount[c]);
        if (MeasurementData::IsLongChannel(n)) {
            LongSampleEntry &e = m_data.LongChannelSamples[c - 10].Ref(at);
            e.Value = qint32(get32());
            e.SampleFlags = sf;
        } else {
            SampleEntry &e = m_data.ChannelSamples[c].Ref(at);
            e.Value = get16();
            e.SampleFlags = sf;
        }
        m_channelMask |= 1u << n;
    } else if (n == 30) {
        readSpectrum(sf);
        m_channelMask |= 1u << 30;
    } else {
        // No bytes are taken for these bits and they stay out of m_channelMask.
        noteUnknown("mask bit 28 or 29");
    }
}

// Fills m_bands from one of three layouts: 34 whole values, 17 delta pairs, or 11 values for the
// first bands. The entry is stored in each case, so the sample index stays in step with the
// channel bit.
void MeasurementFileParser::readSpectrum(quint8 sf) {
    const quint8 kind = get();
    if (kind == 1) {
        for (qint16 &band : m_bands)
            band = get16();
    } else if (kind == 2) {
        // Delta pairs: a pair flag byte, then each value either whole or as a 10-bit step.
        qint32 running = 0;
        // The low half of p describes the first value, the high half the second. Steps run from
        // -1023 to 1023, the first one from 0. With running = 1000, p = 0x05 and bytes 0x10, 0x20:
        // the first step is -(256 + 16), giving 728, the second +32, giving 760.
        for (size_t k = 0; k < 17; ++k) {
            const quint8 p = get();
            qint32 first;
            if (p & 0x08) {
                first = get16();
            } else {
                qint32 d = qint32((p & 0x03) << 8) + get();
                if (p & 0x04)
                    d = -d;
                first = running + d;
            }
            // Whole values always fit; only a chain of steps can leave the 16-bit range.
            if (first < -32768 || first > 32767)
                throw ReaderFault{ErrOverflow};
            qint32 second;
            if (p & 0x80) {
                second = get16();
            } else {
                qint32 d = qint32(((p >> 4) & 0x03) << 8) + get();
                if (p & 0x40)
                    d = -d;
                second = first + d;
            }
            if (second < -32768 || second > 32767)
                throw ReaderFault{ErrOverflow};
            m_bands[2 * k] = qint16(first);
            m_bands[2 * k + 1] = qint16(second);
            running = second;
        }
    } else if (kind == 17) {
        for (size_t i = 0; i < 11; ++i)
            m_bands[i] = get16();
    } else {
        noteUnknown("unknown spectrum kind");
    }
    SpectrumEntry &e = m_data.SpectrumSamples.Ref(size_t(m_sampleCount[30]));
    e.Bands = m_bands;
    e.SampleFlags = sf;
}

// The items lie in the file in the order of their bits, so these tests must keep their order.
MeasurementFileParser::Outcome MeasurementFileParser::extraItems(quint8 extra) {
    if (extra & 0x01) { // pause
        const quint8 state = get();
        const qint64 t = getTimeStamp();
        if (state & 1) {
            m_firstSampleMask = AllChannels;
            m_hourSyncMask = AllChannels;
            // With the clock at 1000 and a pause stamped 1010, the correction is 10. A pause end
            // stamped 5000 then sets the clock to 4990 plus the record's step.
            m_clockCorrection = t - m_runningClock;
            m_runningClock = t;
            m_lastPauseClock = t;
        } else {
            m_runningClock = t - m_clockCorrection + (m_runningTime - m_previousTime);
            m_clockCorrection = 0;
        }
        addEvent(0, t, state);
        m_data.ValueSourcePresent[35] = -1;
    }
    if (extra & 0x02) { // back erase
        const qint64 t = getTimeStamp();
        if (t != m_runningClock)
            m_firstSampleMask = AllChannels;
        m_runningClock = t;
        const qint64 d = m_runningTime - m_previousTime;
        // A step forward is undone. If a time stamp in this record has already set the time back,
        // that time stands and rollBack() looks for it.
        if (d > 0) {
            m_clockCorrection = d;
            m_runningTime = m_previousTime;
        } else {
            m_clockCorrection = 0;
        }
        addEvent(1, t, 0);
        // The event must be added before rollBack(), which writes its end time.
        m_backEraseEvent = m_data.MeasurementEventsRead ? 0 : m_data.MeasurementEventCount;
        m_data.ValueSourcePresent[36] = -1;
        rollBack();
    }
    if (extra & 0x04) { // measurement break
        const quint8 b = get();
        addEvent(2, getTimeStamp(), b);
        m_data.ValueSourcePresent[37] = -1;
    }
    if (extra & 0x08) { // power state
        const quint8 b = get();
        addEvent(4, getTimeStamp(), b);
    }
    if (extra & 0x10) { // information
        const quint8 id = get();
        const qint32 v = qint32(get32());
        switch (id) {
        case 1:
            m_rec.FirmwareWord = v;
            break;
        case 2:
            m_rec.PreamplifierSerial = v;
            break;
        case 3:
            m_rec.MicrophoneSerial = v;
            break;
        case 4:
            // Held to the 16-bit range; a value outside it ends the read.
            if (v < -32768 || v > 32767)
                throw ReaderFault{ErrOverflow};
            m_rec.MicrophoneConnection = v;
            break;
        case 5:
            // Taken through eight hex digits: a pattern below 0x10000000 has fewer and reads as 0.
            m_rec.MicrophoneSensitivity = quint32(v) < 0x10000000u ? 0.0f : std::bit_cast<float>(quint32(v));
            break;
        case 6:
            m_rec.PreamplifierWarning = v;
            break;
        case 7:
            m_rec.InfoItem7 = v;
            break;
        // The value has been read by now, so an unknown id does no harm to what follows.
        default:
            break;
        }
        // A read with a limit ends as soon as item 1 is found, since nothing later is needed for
        // it.
        if (id == 1 && m_limit > 0)
            return Outcome::Stop;
    }
    if (extra & 0x60)
        noteUnknown("extra item bit 5 or 6");
    if (extra & 0x80) { // check
        const quint8 kind = get();
        const quint32 value = get32(false);
        if (kind == 2) {
            m_rec.DataCrcPresent = -1;
            // The sum covers the bytes up to and including the kind byte. A mismatch is shown and
            // noted, but the reading goes on.
            m_rec.DataCrcOk = value == m_crc ? -1 : 0;
            if (!m_rec.DataCrcOk)
                m_engine.View().DisplayErrorMessage(QStringLiteral("CRC-Error inside storage file data!"));
        }
    }
    return Outcome::Next;
}

// Takes back the records later than m_runningTime, which the caller has already set. With records
// at 256, 512 and 768 and a time of 512, index 1 is kept and the next record is written at index
// 2.
void MeasurementFileParser::rollBack() {
    bool belowStart = false;
    for (;;) {
        if (m_recordCount > 0) {
            --m_recordCount;
        } else {
            // Nothing is left to keep: entry 0 becomes an empty record at time 0, the channels
            // start anew and the next record goes to index 1.
            m_data.DataRecords.Ref(0) = DataRecordEntry{};
            m_snapshots.clear();
            for (size_t n = 1; n <= 30; ++n) {
                m_sampleCount[n] = 0;
                m_lastSampleTicks[n] = 0;
            }
            belowStart = true;
        }
        if (m_runningTime - m_data.DataRecords[m_recordCount].RecordTicks >= 0)
            break;
    }
    if (!belowStart) {
        const size_t slot = m_recordCount % SnapshotRing;
        // A roll-back deeper than the kept states cannot restore the channels: the read fails.
        if (slot >= m_snapshots.size() || m_snapshots[slot].Tag != qint64(m_recordCount))
            throw ReaderFault{ErrSubscript};
        for (size_t n = 1; n <= 30; ++n) {
            m_lastSampleTicks[n] = m_snapshots[slot].LastSampleTicks[n];
            m_sampleCount[n] = m_snapshots[slot].SampleCount[n];
        }
    }
    // Undoes this record's base step and the distance the time went back. From 5120 to 2560 with a
    // base of 16, it takes off 2576, of which 16 had just been added.
    m_runningPosition -= (m_previousTime - m_runningTime) + m_baseTicks;

    const DataRecordEntry &kept = m_data.DataRecords[m_recordCount];
    if (m_backEraseEvent > 0 && !m_data.MeasurementEventsRead) {
        MeasurementEvent &e = m_data.MeasurementEvents[size_t(m_backEraseEvent)];
        // The erased stretch ends at the kept record if that lies at most 4 s before the pause,
        // else 4 s before the pause. For a pause at 100 s, a record at 97 s gives 97 s, one at 90
        // s gives 96 s.
        if (floorDiv(m_lastPauseClock - kept.ClockTicks, 256) <= 4) {
            e.EventEndTime = kept.ClockTime();
        } else {
            const qint64 seconds = floorDiv(m_lastPauseClock, 256);
            e.EventEndTime = seconds <= 3 ? DeviceTime{} : DeviceTimeFromTicks((seconds - 4) * 256);
        }
    }
    const quint32 keptMask = kept.ChannelMask;
    ++m_recordCount;
    // The snapshot dates from before the kept record's samples were counted, so they are counted
    // here.
    for (int n = 1; n <= 30; ++n)
        if (keptMask & (1u << n))
            ++m_sampleCount[size_t(n)];
}

void MeasurementFileParser::commit(quint8 flags, quint8 extra) {
    m_data.ValueSourcePresent[32] = -1;
    m_data.ValueSourcePresent[33] = -1;
    m_data.ValueSourcePresent[34] = -1;
    DataRecordEntry &e = m_data.DataRecords.Ref(m_recordCount);
    e.RecordFlags = quint8(flags | (m_markerRaised ? 0x10 : 0));
    m_markerRaised = false;
    e.ExtraItems = extra;
    e.ChannelMask = m_channelMask;
    e.RecordTicks = m_runningTime;
    e.ClockTicks = m_runningClock;
    // The remainder is below 154828800 and so fits 32 bits; a full week reads as 0.
    e.IntervalPosition = qint32(m_runningPosition % TicksPerWeek);

    const size_t slot = m_recordCount % SnapshotRing;
    if (slot >= m_snapshots.size())
        m_snapshots.resize(slot + 1);
    // Must be taken before the counts are raised below, as rollBack() adds the kept record's
    // samples itself.
    Snapshot &s = m_snapshots[slot];
    s.Tag = qint64(m_recordCount);
    s.LastSampleTicks = m_lastSampleTicks;
    s.SampleCount = m_sampleCount;
    ++m_recordCount;
    for (int n = 1; n <= 30; ++n)
        if (m_channelMask & (1u << n))
            ++m_sampleCount[size_t(n)];
}

// Runs only when the file was read to its end. Cuts the arrays to the committed samples, marks the
// channel ends and sets the end times.
void MeasurementFileParser::finish() {
    MeasurementData &d = m_data;
    d.DataRecords.resize(m_recordCount > 0 ? m_recordCount : 1);
    bool endedWithGap = false;
    for (int n = 1; n <= 30; ++n) {
        qint64 &count = m_sampleCount[size_t(n)];
        // Turns the count into the index of the last sample: 5 samples give 4 and a size of 5. A
        // channel without samples keeps one zero entry.
        if (count > 0)
            --count;
        const size_t size = size_t(count) + 1;
        // A last sample off the interval grid is a channel cut short by the end, not a gap.
        auto endFlags = [&endedWithGap](quint8 &f) {
            if (f & SampleGap) {
                f = quint8((f & ~SampleGap) | SampleEnd);
                endedWithGap = true;
            }
        };
        if (n == 30) {
            d.SpectrumSamples.resize(size);
            endFlags(d.SpectrumSamples.Ref(size - 1).SampleFlags);
        } else if (MeasurementData::IsLongChannel(n)) {
            auto &a = d.LongChannelSamples[size_t(n - 10)];
            a.resize(size);
            endFlags(a.Ref(size - 1).SampleFlags);
        } else if (n <= 27) {
            auto &a = d.ChannelSamples[size_t(n)];
            a.resize(size);
            endFlags(a.Ref(size - 1).SampleFlags);
        }
    }
    const size_t records = d.DataRecords.size();
    if (endedWithGap && records >= 2) {
        const DataRecordEntry &last = d.DataRecords[records - 1];
        DataRecordEntry &before = d.DataRecords.Ref(records - 2);
        // Closing values stored in a record of their own at the same moment are joined to the
        // record before. The samples stay in place, as only the channel bits are merged.
        if (last.RecordTicks == before.RecordTicks && last.ClockTicks == before.ClockTicks) {
            before.ChannelMask |= last.ChannelMask;
            d.DataRecords.resize(records - 1);
        }
    }
    m_rec.DataMeasurementTime = DeviceTimeFromTicks(m_runningTime);
    m_rec.DataMeasurementTimeValid =
        (m_rec.DataMeasurementTime.Seconds > 0 || m_rec.DataMeasurementTime.Fraction != 0) ? -1 : 0;
    m_rec.DataEndTime = DeviceTimeFromTicks(m_runningClock);
    m_rec.DataEndTimeValid = (m_rec.DataEndTime.Seconds > 0 || m_rec.DataEndTime.Fraction != 0) ? -1 : 0;
    m_snapshots.clear();
    m_snapshots.shrink_to_fit();
    // From here on addEvent() does nothing for this data.
    d.MeasurementEventsRead = true;
    m_engine.ExportStepsDone += 1;
}

} // namespace

qint16 DataExport::ReadMeasurementData(const QString &path, qint32 &recordLimit) {
    // Cleared for each read; Run sets it only on a fault.
    ExportDataFileDamaged = false;
    MeasurementFileParser parser(*this, recordLimit);
    return parser.Run(path);
}

void DataExport::ResizeMeasurementArrays(qint32 n) {
    // Indexes 0 to n are valid, so 10000 gives 10001 entries; a negative n counts as 0.
    const size_t size = size_t(std::max(n, 0)) + 1;
    auto renew = [size](auto &a) {
        // Cleared first, as resize() alone would keep old entries. No page is allocated until one
        // is written.
        a.clear();
        a.resize(size);
    };
    renew(Measurement.DataRecords);
    for (int c = 1; c <= 27; ++c)
        if (!MeasurementData::IsLongChannel(c))
            renew(Measurement.ChannelSamples[size_t(c)]);
    for (auto &a : Measurement.LongChannelSamples)
        renew(a);
    renew(Measurement.SpectrumSamples);
}
