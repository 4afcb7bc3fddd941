#pragma once

#include "link/StorageFiles.h"

#include <QString>
#include <QStringList>

struct AppContext;

// The one mapping for name parts taken from device texts (FTDI serial and the like): every character
// outside A-Z, a-z, 0-9, "_" and "-" becomes "_". Used wherever such a name is built or looked up.
QString SafeFileNamePart(const QString &text);

// What the local measurement files are named and decoded by: the program's folders and objects, and
// the connected device (whose serial names the files, not the one a measurement was taken with).
struct LocalFileContext {
    AppContext &ctx;
    qint32 DeviceSerialNumber = 0;
    QString FtdiSerial;      // of the selected device in the device list
    int FirmwareVersion = 0; // version x 100
    int DeviceType = 0;
    QString DefaultUserName;
};

// serial_measurementID_start, the part every local file name of a measurement shares.
QString TmpFileNameStem(qint32 deviceSerialNumber, const StorageFileRecord &record);

// Paths of the local files of StorageFiles(index); an index outside the list throws std::out_of_range.
QString GetTmpMeasurementFileName(const LocalFileContext &lf, const StorageFileList &files, int index);
QString GetTmpResultFileName(const LocalFileContext &lf, const StorageFileList &files, int index);
QString GetTmpMeasurementLogFileName(const LocalFileContext &lf, const StorageFileList &files, int index);
QString GetTmpMeasurementInfoFileName(const LocalFileContext &lf, const StorageFileList &files, int index);
QString GetTmpMeasurementInfoXMLFileName(const LocalFileContext &lf, const StorageFileList &files, int index);

// A download that did not complete is kept under the data file's name with this appended, holding only
// the bytes received, so that nothing can take it for a complete data file.
inline constexpr const char *PartialDownloadSuffix = ".part";
QString GetTmpPartialMeasurementFileName(const LocalFileContext &lf, const StorageFileList &files, int index);
// The same for a result transfer that failed.
QString GetTmpPartialResultFileName(const LocalFileContext &lf, const StorageFileList &files, int index);
// A local file found damaged is kept under its name with this appended (SetDamagedFileAside).
inline constexpr const char *DamagedSuffix = ".damaged";

// The device configuration backup files of the connected device.
QString GetConfigFileName(const LocalFileContext &lf);
QString GetConfigLogFileName(const LocalFileContext &lf);

// The folder and wildcard pattern of the information files of the connected device, and the
// measurement ID and file stem read back from a name it matched (nullopt when the name has no ID).
QString TmpMeasurementInfoSearchPattern(const LocalFileContext &lf);
struct TmpFileNameParts {
    qint32 MeasurementID = 0;
    QString Stem; // serial_measurementID_start
};
std::optional<TmpFileNameParts> ParseTmpMeasurementInfoFileName(const QString &fileName);

// Every local file of the measurement with this stem, in the order data, result, export log,
// information text, information XML, partial download, partial result, damaged data and damaged information
// XML set aside.
QStringList TmpMeasurementFiles(const QString &appDataFolder, const QString &stem);
// Deletes those of them that exist; failures are ignored.
void DeleteTmpMeasurementFiles(AppContext &ctx, const QString &stem);
// Moves a damaged local file aside to its name + DamagedSuffix (an older one there goes), so that it is kept
// for a look but no longer taken for the measurement's file; that name, or "" when it could not be moved.
QString SetDamagedFileAside(const QString &path);

// A stored file's information carries the LAFn percentages from firmware 0.98 (version x 100).
constexpr bool InformationCarriesPercentages(int firmware) {
    return firmware >= 98;
}

// Loads the information XML into StorageFiles(index); True when every item was there. Read by the firmware: the caller
// knows it.
bool GetTmpMeasurementInformation(const LocalFileContext &lf, StorageFileList &files, int index);
// Loads and decodes the result file; True when decoded.
bool GetTmpMeasurementResult(const LocalFileContext &lf, StorageFileList &files, int index);
// Loads operator, location, description and the corrected start; True when a file was found. damaged,
// when given, is set when a file was there but did not load (after the load's own message).
bool GetAdditionalMeasurementInformation(const LocalFileContext &lf, StorageFileList &files, int index,
                                         bool *damaged = nullptr);
