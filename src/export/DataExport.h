#pragma once

#include "core/RegionalSettings.h"
#include "export/ExportSettings.h"
#include "export/ExportTime.h"
#include "export/ExportValueTables.h"
#include "export/MeasurementData.h"
#include "export/ValidInfo.h"
#include "export/cXMLExcelExport.h"
#include "link/DeviceState.h"
#include "link/StorageFiles.h"
#include "setup/ChoiceTables.h"

#include <QString>
#include <QStringList>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

struct AppContext;
struct LinkRecords;
class ExportView;
class cXMLMeasurementDescription;

// The export engine's state, one object per program: the export settings and their vocabulary, and
// the measurement being exported with its progress and export log. The driver, the data reader and the
// writers work on it.
class DataExport {
public:
    DataExport(AppContext &ctx, LinkRecords &records, const ChoiceTables &choices, ExportView &view);
    ~DataExport();

    AppContext &Context() { return m_ctx; }
    LinkRecords &Records() { return m_records; }
    // The device values the export files carry: the copy held while an export runs, so that an unplug on
    // the way (which clears the live record) cannot change them; the live record otherwise.
    const DeviceStateRecord &ExportDevice() const;
    // The driver's: true takes the copy when the export of a measurement starts, false drops it.
    void HoldExportDevice(bool hold);
    const ChoiceTables &Choices() const { return m_choices; }
    ExportView &View() { return m_view; }

    // --- Settings store ---
    ::DataExportSettings DataExportSettings;
    ::ResultListColumnMask ResultListColumnMask{};
    ExportValueTables ValueTables;

    // The window's load calls it once, before the default folders are set: defaultExportPath is the
    // default of every target's Path then (empty). Fills the value tables too.
    void LoadExportSettings(const QString &defaultExportPath = QString());

    // The decimal mark, list separator and short date format of the text exports: the optional values
    // of the export settings key where present, else the regional ones. Read at each export.
    RegionalSettings ExportFormat();
    // The regional values alone, without the optional registry values.
    QString GetLocaleDecimalSeparator() const;
    QString GetLocaleListSeparator() const;
    QString GetLocaleShortDateFormat() const;

    // Rows of the window's interval tables by a code as stored; null outside the table, so that a writer
    // meeting a stray code takes its failure path instead of reading past the table.
    const ChoiceTables::WeekIntervalEntry *WeekInterval(int exportInterval) const;
    const ChoiceTables::IntervalEntry *StorageInterval(int column, int storageInterval) const;

    // --- The export settings dialog ---
    // Element 0 is -1 while the dialog is loaded and 0 once it is unloaded; element 1 is 0 from its load
    // and 1 once its OK has stored the settings, and keeps that until the next load.
    std::array<qint16, 2> ExportSettingsDialogState{0, 0};
    // The driver's call: shows the dialog for StorageFiles(index) through the view, then polls the state
    // until element 0 is 0. A view without the dialog leaves the export cancelled, never a stale OK.
    void OpenExportSettingsDialog(int index);

    // --- The measurement being exported ---
    StorageFileRecord ExportMeasurementRecord;
    // A history-data file's values, and the result list's columns, for this measurement: the user's whole list as
    // the measurement alone offers it (entries 1..n), whatever an earlier one of the request offered.
    std::vector<ExportValueEntry> MeasurementFileValues(const ExportFileSettings &file) const;
    std::vector<ExportValueEntry> MeasurementResultListColumns(const ExportFileSettings &list) const;
    // HistoryFileValues and ResultListColumns from both for the measurement of ExportMeasurementRecord.
    void TakeMeasurementValueLists();
    qint16 ExportMeasurementIndex = 0;
    QString ExportDataFileName;
    QString ExportLogFileName;
    qint16 ExportStepCount = 0;
    float ExportStepsDone = 0.0f;
    ::TimeStampBuffer TimeStampBuffer{};
    // The measurement data: filled by ReadMeasurementData, read by the writers, freed by the driver.
    MeasurementData Measurement;

    // Parses the data file at path into Measurement and the reader's fields of ExportMeasurementRecord.
    // recordLimit 0 reads the whole file; a positive limit is counted down per record and stops the read
    // at the record where it reaches 0, or right after the firmware information item (the header pass).
    // 1 on a normal end, at the limit and for a missing file; 0 on any failure, with a message.
    qint16 ReadMeasurementData(const QString &path, qint32 &recordLimit);
    // Set by ReadMeasurementData when its message asked for a new download (the file ended inside a record),
    // cleared by every other read.
    bool ExportDataFileDamaged = false;
    // Every measurement array anew as 0..n, all zero; 0 frees the data.
    void ResizeMeasurementArrays(qint32 n);

    // The progress bar at the finished share part (0..1) of the current step; the window is told only
    // when the percent changes.
    void UpdateExportProgress(float part);

    // Appends the current date and time and text (": Export file 1 done") to the measurement's export
    // log, opening and closing it for the line.
    void WriteExportLog(const QString &text);

    // --- Shared by the driver and the writers ---
    // What the writers write of the measurement, entries 1..n: the values of each history-data file (numbered as
    // the settings' Files) and the columns of the result list. The driver takes them for each measurement
    // (TakeMeasurementValueLists); the settings keep the user's lists whole.
    std::vector<std::vector<ExportValueEntry>> HistoryFileValues;
    std::vector<ExportValueEntry> ResultListColumns = std::vector<ExportValueEntry>(1);
    // Target file names without folder: HistoryTargetNames(i) of the history file definition i (0..n).
    QStringList HistoryTargetNames;
    QString ResultTargetName;
    QString ResultListTargetName;
    QString RevisorTargetName;
    // The workbook shared by consecutive jobs that write the same file; none outside an export.
    std::unique_ptr<cXMLExcelExport> CurrentExcelExport;
    // The repository index of a running Revisor export.
    std::unique_ptr<cXMLMeasurementDescription> RepositoryIndex;
    // The ".ValidInfo" sidecar writer of the exports.
    ValidInfo Sidecar;
    // The export-log lines ("done") of the jobs that wrote into the open workbook: they go to the export
    // log once that workbook is saved, so a failed save leaves none. A fresh workbook starts with none.
    QStringList PendingWorkbookLogLines;
    // Set by a writer whose file (or sidecar) was not written: the measurement must not count as exported.
    bool ExportFailed = false;
    // The main window's export folder, for targets whose Path is empty; none before it is wired.
    std::function<QString()> DefaultExportPath;

    // A target's folder as the user knows it: path, or the default export folder when path is empty. The driver
    // writes no target whose folder ExportFolderFault refuses.
    QString ExportTargetFolder(const QString &path) const;
    // The folder the export makes and writes a target in: ExportTargetFolder normalised, so that "a/gone/../b" is
    // "a/b" for both (the system would not pass a level that is not there).
    QString ExportTargetDirectory(const QString &path) const;
    // A target's file: its folder (ExportTargetDirectory), a "/" unless the folder ends with one, then name.
    QString ExportTargetPath(const QString &path, const QString &name) const;
    // What the message and the log say of a failed export: "<file>: <reason>". A file error names its own file
    // (the target or the export log); any other failure is the target's, with its error's text, or the text of
    // its number where it has none.
    QString FailureText(const QString &target, const std::exception &error) const;

    // A fresh workbook in CurrentExcelExport, reporting its progress for ExportMeasurementIndex.
    void NewExcelExport();
    // Saves the open workbook (when it has a file name) and writes or deletes its sidecar, each a step of
    // the progress, then writes its pending export-log lines: 0, or 32001 when the save failed. A workbook whose
    // rows could not be written (its writer told that) is not saved: 0, with ExportFailed set and no lines.
    int SaveOpenWorkbook();
    // A writer's switch to the workbook at target: one left open under another name is saved first
    // (32001 when that fails, leaving a fresh workbook without a file) and replaced by a fresh one, which opens
    // target (32002 when that fails, the same). 0 when target is the open workbook.
    int UseWorkbook(const QString &target);
    // After UseWorkbook failed: the workbook that failed and why ("<file>: <reason>").
    QString WorkbookFailure;

    // The file-name prefix of StorageFiles(index) with the connected device's serial; empty for an
    // index outside the list.
    QString BuildFileNameAdditions(int index, const FileNameAdditions &additions) const;
    // The same for the record of a measurement, wherever it is kept.
    QString BuildFileNameAdditions(const StorageFileRecord &record, const FileNameAdditions &additions) const;

private:
    std::optional<DeviceStateRecord> m_heldDevice;
    AppContext &m_ctx;
    LinkRecords &m_records;
    const ChoiceTables &m_choices;
    ExportView &m_view;
};
