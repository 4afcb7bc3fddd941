#pragma once

#include "link/LocalFiles.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

class DataExport;
class ExportWriters;

// One planned export job: the writer to run and the file it writes.
struct ExportJob {
    qint16 JobType = 0;   // 1 history-data file, 2 Revisor file, 3 result list, 4 result report
    qint16 FileIndex = 0; // the history-data file definition for type 1, else 0
    QString TargetName;   // file name without folder
    QString TargetPath;   // folder and name: jobs that write the same file are told apart by it
};

// Exports one downloaded measurement into every file the export settings enable, one step per tick of
// the job queue: header pass, the export settings dialog, planning, full read, one writer per tick,
// the save of the shared workbook and the "Exported" mark.
class ExportDriver {
public:
    // localFiles names the measurement's local files (asked at each use: the connected device names them).
    ExportDriver(DataExport &engine, ExportWriters &writers, std::function<LocalFileContext()> localFiles);

    // One step for StorageFiles(index): 0 call again, 1 exported, 2 cancelled (in the dialog, or by the program
    // closing): the request ends; NotExported: broken off (missing or unreadable data file) or failed, told, and the
    // request goes on with its next measurement. Clears autoExport when the measurement needs the dialog after all.
    int ExportMeasurement(int &index, bool &autoExport);
    static constexpr int NotExported = 3;
    // At shutdown: 1 when no export runs; else 2, and an open workbook is asked to stop its load or save.
    int StopDataExport();
    // The local file of the measurement being exported, named as when its export began (name is one of the
    // GetTmp...FileName functions); nullopt when index is not the measurement being exported.
    std::optional<QString> MeasurementFileName(int index, QString (*name)(const LocalFileContext &,
                                                                          const StorageFileList &, int)) const;

    // The step machine's state: 0 idle (or the header pass next), 1, 2, 3, 4, 8, 9, 10; 99 broken off.
    qint16 DataExportState = 0;
    // The planned jobs in 1..n; entry 0 stays empty. They run from n down to 1.
    std::vector<ExportJob> ExportJobs = std::vector<ExportJob>(1);
    qint16 NextExportJob = 0;

private:
    struct StepError {
        int Number;
        QString Failure; // the file and the reason, where a file failed
    };
    // The measurement as its export began: its record and what names its local files. The export needs no
    // meter once the data file is here, so a meter that goes on the way (which empties the list) does not end it.
    struct HeldMeasurement {
        int Index = 0;
        LocalFileContext Files;
        StorageFileList List; // entry 1 is the measurement
    };
    std::optional<HeldMeasurement> m_held;
    static constexpr int HeldIndex = 1;
    // The list's entry of the held measurement: index while it is still that one, else where the list (read again
    // from the same meter) holds it now; 0 when no entry is.
    int listIndex(int index) const;
    QString heldFileName(QString (*name)(const LocalFileContext &, const StorageFileList &, int)) const;
    QString heldName() const; // "File" and the ID of the measurement being exported
    int step(int &index, bool &autoExport);
    int fail(int index, int number, const QString &failure = QString());
    int brokenOff();
    void headerPass(int index);
    void openDialog(int index, bool &autoExport);
    void waitAndPlan(int index, bool &autoExport);
    void planJobs();
    void fullRead(int index);
    void runNextJob();
    int finish(int index);
    int cancelled(int index);
    void saveWorkbook();

    bool validIndex(int index) const;
    bool dataFileExists(int index) const;
    // A read of the data file failed: the row shows the error and the export ends; a damaged file is set aside.
    void readFailed(int index);
    // Reloads the additional information into StorageFiles(index); false when its file is damaged.
    bool additionalInformation(int index);
    // The row's state when the export ends without a new one: 5 when it was exported before, else 4.
    void showRowState(int index);
    void forgetExported(int index);
    void log(const QString &text) const;

    // The settings of a job's target.
    qint16 storeValidInfo(const ExportJob &job) const;
    void setStoreValidInfo(const ExportJob &job, qint16 value);
    int exportMode(const ExportJob &job) const; // -1 for the Revisor file, which has no mode
    bool writesWorkbook(const ExportJob &job) const { return exportMode(job) == 1; }
    QString workSheetTitle(const ExportJob &job) const;
    // Two jobs of one file that may both write it: workbook targets with worksheets of their own.
    bool sharesWorkbook(const ExportJob &a, const ExportJob &b) const;
    // The target as a message names it ("history data file 2", "the result list", ...).
    static QString targetLabel(const ExportJob &job);
    static QString capitalised(const QString &text);

    DataExport &m_engine;
    ExportWriters &m_writers;
    std::function<LocalFileContext()> m_localFiles;
};
