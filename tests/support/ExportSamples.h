#pragma once

#include "core/RegionalSettings.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class RegistryStore;
struct StorageFileRecord;

// What the export writers read besides the settings, as a sample records it.
struct ExportSampleContext {
    QJsonObject Measurement; // ExportSampleRecord of the measurement as the writers saw it
    qint32 DeviceType = 0;
    QString HardwareRevision;
    qint32 DeviceSerialNumber = 0;
    qint32 FirmwareVersion = 0; // version x 100
    QString FirmwareVersionText;
    qint32 FirmwareBuild = 0;
    QString ProgramVersion;
    RegionalSettings Regional;
    QString SidecarPreset;
    QDateTime Clock;
};

// The measurement record under the field names of the export's description.
QJsonObject ExportSampleRecord(const StorageFileRecord &record);

// One case of the export tests, laid out in build/export-samples/<case>/ so that it can be looked at
// and run again: the inputs as the program keeps them, settings.reg (the export settings key in the
// registry file's syntax), context.json and out/ with every file produced.
class ExportSample {
public:
    // Empties the case's folder and creates it with out/; below `root` instead of Root() where given.
    explicit ExportSample(const QString &caseName, const QString &root = Root());

    static QString Root();
    QString Dir() const { return m_dir; }
    QString OutDir() const { return m_dir + QStringLiteral("/out"); }

    // Copies input files (data file, information XML, result block file) under their own names.
    void AddInputs(const QStringList &paths) const;
    // The export settings key with all its subkeys as the store holds it.
    void WriteSettings(RegistryStore &store) const;
    void WriteContext(const ExportSampleContext &context) const;
    // Copies produced files into out/ under their own names.
    void CollectOutputs(const QStringList &paths) const;

private:
    QString m_dir;
};
