#pragma once

#include "export/ExportValueTables.h"
#include "link/DeviceTime.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <array>
#include <functional>
#include <memory>

class cXMLMeasurementDescription;
struct MeasurementData;
struct MeasurementEvent;
struct StorageFileRecord;

// One binary value file of a Revisor file, written through a buffer: a file is many 4-byte items.
// A failed create or write throws RunTimeError, so a full disk never leaves a silently cut file; writing
// to a file that is not open does nothing.
class RevisorValueFile {
public:
    RevisorValueFile() = default;
    ~RevisorValueFile();
    RevisorValueFile(const RevisorValueFile &) = delete;
    RevisorValueFile &operator=(const RevisorValueFile &) = delete;

    void Create(const QString &path);
    bool IsOpen() const { return m_file.isOpen(); }
    void Write(const void *data, size_t size);
    void Close();

private:
    void flushBuffer();
    QFile m_file;
    QByteArray m_buffer;
};

// The elementary items, little-endian.
void WriteMarkerBytes(RevisorValueFile &file);
void WriteLongBytes(RevisorValueFile &file, qint32 value);
// Fraction, then bits 0-23 of the seconds: a time of 194 days or more wraps, as the format has it.
void WriteTimeStampBytes(RevisorValueFile &file, const DeviceTime &time);
void WriteFlagRecord(RevisorValueFile &file, const DeviceTime &first, const DeviceTime &second, qint32 code);
// A level in dB as a single-precision number.
void WriteLevelBytes(RevisorValueFile &file, float level);
// The flag record's code of a sample's flags; -1: no flag record.
qint32 RevisorFlagCode(quint8 sampleFlags);

// The value files of one Revisor export: the result spectrum, the trace intervals of the events, the
// record pass with the spectrum segments, and the closing intervals, in the order the export calls them.
// Index entries of new spectrum segments go to the repository index.
class RevisorDataFiles {
public:
    static constexpr int ValueCount = ExportValueTables::FileValueCount;

    RevisorDataFiles(const MeasurementData &data, const StorageFileRecord &record, cXMLMeasurementDescription &index,
                     const QString &dataFolder, double startReference);
    ~RevisorDataFiles();

    // Per value id, set by the export before the files are made.
    std::array<QString, ValueCount> ValueName;
    std::array<QString, ValueCount> SamplePeriod;
    std::array<bool, ValueCount> PostProcessed{};
    // Ids 32..34: target table minus the table of the stored spectrum (third-octave measurements).
    std::array<ExportValueTables::BandTable, 3> Corrections{};
    qint32 SpectrumTicksPerSample = 0;
    // Bytes of levels, durations, bands and flag records written; intervals are not counted.
    qint64 ByteCount = 0;

    static QString ValueFileName(int id, int segment);
    static QString ResultFileName(int id);

    // Creates segment 1 of value id; the export adds its index entry.
    void CreateValueFile(int id);
    bool HasFile(int id) const;
    // With a result spectrum (bit 30 of its presence), writes "ValueResult_<id>.dat" with id 32, 33 or 34
    // by the stored weighting and returns the id; 0 without one.
    int WriteResultSpectrum();
    // The trace intervals of one event (ids 37 to 40).
    void HandleEvent(const MeasurementEvent &event);
    // Record g of the record pass (ids 3 to 36).
    void HandleRecord(size_t g);
    // The intervals still open after the last record.
    void CloseIntervals();
    // Closes every open file in id order; afterEach runs after each.
    void CloseFiles(const std::function<void()> &afterEach = {});

private:
    struct Interval {
        bool Open = false;
        DeviceTime Start;
    };
    void writeInterval(int id, const DeviceTime &start, const DeviceTime &end);
    void writeFlagRecordOf(RevisorValueFile &file, quint8 sampleFlags, const DeviceTime &clock,
                           const DeviceTime &record);
    void writeBands(int id, size_t sample);
    void startSegment(int id, const DeviceTime &start);
    void traceRecordFlag(int id, Interval &interval, bool set, const DeviceTime &clock);

    const MeasurementData &m_data;
    const StorageFileRecord &m_record;
    cXMLMeasurementDescription &m_index;
    QString m_folder;
    double m_startReference = 0;
    std::array<std::unique_ptr<RevisorValueFile>, ValueCount> m_files;
    std::array<int, ValueCount> m_segment{};
    std::array<size_t, 31> m_cursor{};
    Interval m_overrange, m_underrange, m_marker, m_pause;
    DeviceTime m_previousClock;
};
