#pragma once

#include "link/DeviceTime.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <vector>

struct AppContext;

// The repository index ("ORMEL_Repository_Index.xml") of a Revisor file being built: the header of one
// measurement and its File, Result and Event entries, kept in memory until the one save appends them
// as a Measurement element to the index file.
class cXMLMeasurementDescription {
public:
    explicit cXMLMeasurementDescription(AppContext &ctx) : m_ctx(ctx) {}
    virtual ~cXMLMeasurementDescription() = default;

    struct FileEntry {
        QString Name, FileName, Source, Category;
        qint16 Id = 0;
        QString SamplePeriod, Start;
        qint16 Fraction = 0, StartBand = 0, NumberOfBands = 0;
        QString NameSupplement;
        bool Active = false;
    };
    struct ResultEntry {
        QString Name, Source, Category, Value;
        bool Active = false;
    };
    struct EventEntry {
        QString Name, Value, Time;
        bool Active = false;
    };

    QString XMLFileName = QStringLiteral("ORMEL_Repository_Index.xml");
    QString MeasurementName = QStringLiteral("no name");
    QString MeasurementDirectory;
    QString MeasurementSize = QStringLiteral("0");
    QString AnalyzerSoftware = QStringLiteral("Fieldbench");
    QString AnalyzerSoftwareVersion = QStringLiteral("1.0.3");
    QString AnalyzerSoftwareManufacturer = QStringLiteral("ORMEL Feldtronik GmbH");
    QString AnalyzerHardware = QStringLiteral("Kerno");
    QString AnalyzerHardwareFirmware = QStringLiteral("1.20");
    QString AnalyzerHardwareVersion = QStringLiteral("214104C");
    QString AnalyzerHardwareSerialNumber = QStringLiteral("0");
    QString AnalyzerHardwareManufacturer = QStringLiteral("ORMEL Feldtronik GmbH");
    QString AnalyzerMeasurementFile = QStringLiteral("0");
    QString MeasurementStart = QStringLiteral("2000-01-01 00:00:00.000");
    QString MeasurementEnd = QStringLiteral("2000-01-01 00:00:00.000");
    QString MeasurementLength = QStringLiteral("00:00:00.000");
    QString MeasurementOperator = QStringLiteral("unknown");
    QString MeasurementLocation = QStringLiteral("unknown");
    QString MeasurementDescription = QStringLiteral("no description");

    qint16 ErrorMode = 0; // 0 a message box for a load error, 1 OnError
    // Raised with 1 when the existing index is not well-formed and ErrorMode is 1.
    std::function<void(qint16)> OnError;

    // Positions are 1-based; the new entry's position is returned.
    qint16 AddResult(const QString &Name, const QString &Source, const QString &Category, const QString &Value);
    void DeleteResult(qint16 position);
    void ClearResults();
    qint16 AddEvent(const QString &Name, const QString &Value, const QString &Time);
    void DeleteEvent(qint16 position);
    void ClearEvents();
    qint16 AddFile(const QString &Name, const QString &FileName, const QString &Source, const QString &Category,
                   const QString &SamplePeriod, const QString &NameSupplement, qint16 Id);
    qint16 AddOctaveFile(const QString &Name, const QString &FileName, const QString &Source,
                         const QString &SamplePeriod, const QString &Start, qint16 Fraction, qint16 StartBand,
                         qint16 NumberOfBands, const QString &NameSupplement, qint16 Id);
    void DeleteFile(qint16 position);
    void ClearFiles();

    // Appends the Measurement element to XMLFileName, creating the index when it does not exist: 0.
    // An existing index that is not well-formed is reported and left as it is: 1. Any other failure
    // (an index without its Repository root, a failed save) throws RunTimeError.
    qint16 SaveMeasurementDescription();

    const std::vector<FileEntry> &FileEntries() const { return m_files; }
    const std::vector<ResultEntry> &ResultEntries() const { return m_results; }
    const std::vector<EventEntry> &EventEntries() const { return m_events; }
    qint16 HighestFileId() const { return m_highestFileId; }

private:
    AppContext &m_ctx;
    // Entry 0 of each list is never used.
    std::vector<FileEntry> m_files = std::vector<FileEntry>(1);
    std::vector<ResultEntry> m_results = std::vector<ResultEntry>(1);
    std::vector<EventEntry> m_events = std::vector<EventEntry>(1);
    qint16 m_highestFileId = 0;
};

// "YYYY-MM-DD hh:mm:ss.mmm": 2000-01-01 00:00:00 plus startReference seconds and the offset. A start
// reference with a fraction of a second (an estimated start) counts from its whole second below.
QString FormatTimeStampText(double startReference, const DeviceTime &offset);

// The File entry of a spectrum file, with the band layout of the measurement's spectra: third-octave
// (thirdOctaveMode -1) bands 10 Hz to 20 kHz, else octave bands 16 Hz to 16 kHz.
void AddOctaveFileEntry(cXMLMeasurementDescription &index, int thirdOctaveMode, const QString &Name,
                        const QString &FileName, const QString &SamplePeriod, const QString &Start, bool PostProcessed,
                        qint16 Id);
