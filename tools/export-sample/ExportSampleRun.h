#pragma once

#include "link/StorageFiles.h"

#include <QJsonObject>
#include <QString>

class cRegistry;
struct DataExportSettings;

// Writes the export settings into the registry under the names the settings load reads, so that a
// sample's settings.reg holds what an export ran with.
void StoreExportSettings(cRegistry &registry, const DataExportSettings &settings);

// The measurement record from the fields of a sample's context.json ("Measurement").
StorageFileRecord ExportSampleRecordFromJson(const QJsonObject &o);

// Runs the export of the sample in sampleDir (settings.reg, context.json, the input files) through the
// export driver in temporary program folders, answering the export settings dialog with OK, and copies
// the export files and the export log into outDir. Returns the driver's last result (1 exported);
// -1 with error set when the sample cannot be read or is no sample of the driver (no data file under the
// program's name), when its context.json is no JSON object, when it holds no settings.reg or one that is not read
// whole as export settings, or when outDir is no folder, with nothing written; -1 too, with error naming the file and
// the cause, when an export file cannot be copied into outDir: one that may not be written there (MayWriteFile) is
// refused before any is written.
int RunExportSample(const QString &sampleDir, const QString &outDir, QString &error);
