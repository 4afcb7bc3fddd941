#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <functional>
#include <vector>

class cRegistry;

// Flags hold -1 for true and 0 for false. Arrays that the settings number from 1 keep an unused
// entry 0, so that Files[n] is section "File<n>" and Values[i] is value i.

// Which parts the file-name prefix carries.
struct FileNameAdditions {
    qint16 MeasurementIdentifier = 0;
    qint16 MeasurementTime = 0;
    qint16 SerialNumber = 0;
};

struct ExportValueEntry {
    qint16 ValueId = 0;         // row of the history-data or result-list vocabulary, as stored
    qint16 StorageInterval = 0; // row of the storage interval table, set per measurement
    qint16 ExportInterval = 0;  // row of the week interval table; 0 and 1: every stored sample
};

struct ExportResultSettings {
    qint16 ExportEnabled = 0;
    qint16 ExportMode = 0;   // 0 text file, 1 spreadsheet worksheet
    QString SpreadSheetPath; // never loaded
    QString SpreadSheetTitle;
    QString WorkSheetTitle;
    ::FileNameAdditions FileNameAdditions;
    QString FileTitle;
    QString Path; // empty: the default export folder at export time
    qint16 UseTabSeparation = 0;
    qint16 StoreValidInfo = 0;
};

struct ExportFileSettings {
    qint16 AdditionsSource = 0; // 2 text mode, 3 spreadsheet mode (the dialog also uses 1)
    qint16 ExportEnabled = 0;
    qint16 NumberOfValues = 0;
    // 1..NumberOfValues, as the user set them, whatever one measurement offers
    std::vector<ExportValueEntry> Values = std::vector<ExportValueEntry>(1);
    qint16 ExportMode = 0;
    QString SpreadSheetPath; // never loaded
    QString SpreadSheetTitle;
    QString WorkSheetTitle;
    ::FileNameAdditions FileNameAdditions;
    QString FileTitle;
    QString Path;
    qint16 StoreValidInfo = 0;
};

// The value list as the user set it, entries 1..NumberOfValues of Values. The settings keep it whole: each
// measurement is written with what it offers of it (ExportOffer).
std::vector<ExportValueEntry> StoredValueList(const ExportFileSettings &f);

struct ExportRevisorSettings {
    qint16 ExportEnabled = 0;
    ::FileNameAdditions FileNameAdditions;
    QString FileTitle;
    QString Path;
    qint16 StoreValidInfo = 0;
};

struct DataExportSettings {
    qint16 NumberOfFiles = 0;
    ExportResultSettings Result;
    ExportFileSettings ResultList;
    std::vector<ExportFileSettings> Files = std::vector<ExportFileSettings>(1); // 1..NumberOfFiles
    ExportRevisorSettings Revisor;
    // Per storage channel 0..30 (30 the spectrum): 1 when a measurement of the current save-as batch
    // stores it.
    std::array<qint16, 31> SelectedStorageChannels{};
};

// The result-list columns last known: word 0 bit c for c <= 30, word 1 bit c - 31 for c >= 31.
using ResultListColumnMask = std::array<quint32, 2>;
// Sets the bit of a column id; ids beyond the two words set nothing.
void SetResultListColumnBit(ResultListColumnMask &mask, int id);

// The key below HKEY_CURRENT_USER, and its optional format values that only the writers read.
inline constexpr const char *ExportSettingsKey =
    "SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno\\Fieldbench\\ExportSettings";
inline constexpr const char *DecimalSeparatorValue = "DecimalSeparator";
inline constexpr const char *ListSeparatorValue = "ListSeparator";
inline constexpr const char *ShortDateFormatValue = "ShortDateFormat";

// The most history-data files a stored NumberOfFiles may ask for.
inline constexpr int MaximumNumberOfFiles = 100;

// Reads the export settings from the registry; every value that is missing or cannot be read takes
// its default, nothing fails. defaultExportPath is the default of each Path (empty at start-up).
// log receives a line for a NumberOfFiles that had to be limited.
void ReadExportSettings(cRegistry &registry, const QString &defaultExportPath, DataExportSettings &settings,
                        ResultListColumnMask &mask, const std::function<void(const QString &)> &log = {});
