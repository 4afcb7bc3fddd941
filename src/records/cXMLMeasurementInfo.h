#pragma once

#include <QString>
#include <functional>

class Prompts;

// The measurement information file ("MeasurementInformation", UTF-16 XML) of one stored measurement:
// what the device told about the file and the user's additional information. A property bag over
// texts; the typed properties convert on the way in and out.
class cXMLMeasurementInfo {
public:
    // prompts shows the load errors while ErrorMode is 0; none shows nothing.
    explicit cXMLMeasurementInfo(Prompts *prompts = nullptr);

    QString MeasurementLocation() const { return m_location; }
    void setMeasurementLocation(const QString &v) { m_location = v; }
    QString CorrectedMeasurementTime() const { return m_correctedTime; }
    void setCorrectedMeasurementTime(const QString &v) { m_correctedTime = v; }
    QString MeasurementOperator() const { return m_operator; }
    void setMeasurementOperator(const QString &v) { m_operator = v; }
    QString MeasurementDescription() const { return m_description; }
    void setMeasurementDescription(const QString &v) { m_description = v; }

    // -1 when empty, else the text's leading number rounded; throws std::overflow_error beyond 32 bits.
    qint32 MeasurementID() const;
    void setMeasurementID(qint32 v) { m_measurementID = QString::number(v); }
    qint32 FileSize() const;
    void setFileSize(qint32 v) { m_fileSize = QString::number(v); }
    qint32 MeasurementStartTime() const;
    void setMeasurementStartTime(qint32 v) { m_startTime = QString::number(v); }

    // -1 when empty, 1 for "1", 0 for any other text; any non-zero value stores "1".
    int ResultAvailable() const;
    void setResultAvailable(int v) { m_resultAvailable = flagText(v); }
    int MeasurementComplete() const;
    void setMeasurementComplete(int v) { m_complete = flagText(v); }

    QString StorageIntervals() const { return m_intervals; }
    void setStorageIntervals(const QString &v) { m_intervals = v; }

    int ErrorMode = 0; // 1: load failures go to OnError; 0: to a message box

    QString MeasurementConfiguration() const { return m_configuration; }
    void setMeasurementConfiguration(const QString &v) { m_configuration = v; }
    QString OctaveConfiguration() const { return m_octaveConfiguration; }
    void setOctaveConfiguration(const QString &v) { m_octaveConfiguration = v; }

    // -1 when empty; throws std::overflow_error beyond 16 bits.
    int StorageFileInfoVersion() const;
    void setStorageFileInfoVersion(int v) { m_infoVersion = QString::number(v); }

    QString XMLFileName = QStringLiteral("C:\\tmp.xml");

    // Writes the whole document to XMLFileName, replacing the file; an empty name writes nothing.
    // Returns 0; a file that cannot be written throws std::runtime_error.
    int SaveMeasurementInfo();
    // 0 when the file was read and the root, its Version, AdditionalInformation and
    // StorageFileInformation exist; else 1. Properties whose elements are missing keep their values.
    int LoadMeasurementInfo();

    // Raised by a failed load while ErrorMode is 1: 1 the file does not parse, 2 it could not be read.
    std::function<void(int &errorCode)> OnError;
    // What the message box says of a failed load (codes as OnError's).
    QString LoadErrorText(int code) const;
    // Lets pending window events run once at the end of a save.
    std::function<void()> DoEvents;

private:
    static QString flagText(int v) { return v != 0 ? QStringLiteral("1") : QStringLiteral("0"); }
    void reportLoadError(int code);

    Prompts *m_prompts;
    QString m_location;
    QString m_correctedTime;
    QString m_operator = QStringLiteral("unknown");
    QString m_description;
    QString m_measurementID;
    QString m_fileSize;
    QString m_startTime;
    QString m_resultAvailable;
    QString m_complete;
    QString m_intervals;
    QString m_configuration;
    QString m_octaveConfiguration;
    QString m_infoVersion;
};
