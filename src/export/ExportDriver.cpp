#include "export/ExportDriver.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "export/DataExport.h"
#include "export/ExportNames.h"
#include "export/ExportView.h"
#include "export/ExportWriters.h"
#include "export/cXMLMeasurementDescription.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

// Firmware 1.44 build 1: from it on a measurement's storage intervals use the second column.
constexpr qint32 DriverSecondColumnFirmware = 76801;
// The records the header pass reads at most.
constexpr qint32 DriverHeaderRecordLimit = 10;

constexpr int DriverErrWorkbookSave = 32001;
constexpr int DriverErrWorkbookOpen = 32002;
constexpr int DriverErrShutdown = 32003;
// Run-time failures as numbers: index out of range, out of memory, anything else.
constexpr int DriverErrSubscript = 9;
constexpr int DriverErrOutOfMemory = 7;
constexpr int DriverErrInternal = 51;

} // namespace

ExportDriver::ExportDriver(DataExport &engine, ExportWriters &writers, std::function<LocalFileContext()> localFiles)
    : m_engine(engine), m_writers(writers), m_localFiles(std::move(localFiles)) {}

int ExportDriver::ExportMeasurement(int &index, bool &autoExport) {
    try {
        return step(index, autoExport);
    } catch (const StepError &e) {
        return fail(index, e.Number, e.Failure);
    } catch (const std::out_of_range &) {
        return fail(index, DriverErrSubscript);
    } catch (const std::bad_alloc &) {
        return fail(index, DriverErrOutOfMemory);
    } catch (const std::exception &) {
        return fail(index, DriverErrInternal);
    }
}

int ExportDriver::step(int &index, bool &autoExport) {
    switch (DataExportState) {
    case 0:
        headerPass(index);
        return 0;
    case 1:
        openDialog(index, autoExport);
        return 0;
    case 2:
        waitAndPlan(index, autoExport);
        return 0;
    case 3:
        fullRead(index);
        return 0;
    case 4:
        runNextJob();
        return 0;
    case 8:
        saveWorkbook();
        m_engine.CurrentExcelExport.reset();
        DataExportState = 9;
        return 0;
    case 9:
        return finish(index);
    case 10:
        return cancelled(index);
    default:
        return brokenOff();
    }
}

void ExportDriver::headerPass(int index) {
    m_held.reset();
    if (!validIndex(index)) {
        // The list went with the meter after the download: nothing names the measurement any more.
        log(QStringLiteral("measurement ") + QString::number(index) + QStringLiteral(" not exported: meter lost"));
        m_engine.View().DisplayErrorMessage(QStringLiteral(
            "Error during data export: the connection to the meter was lost! The measurement was not exported."));
        DataExportState = 99;
        return;
    }
    if (!dataFileExists(index)) {
        DataExportState = 99;
        return;
    }
    // The counts of the previous export must not show while the header is read.
    m_engine.ExportStepCount = 0;
    m_engine.ExportStepsDone = 0;
    m_engine.ExportFailed = false;
    m_engine.HoldExportDevice(true);
    m_engine.ExportMeasurementIndex = qint16(index);
    StorageFileList &files = m_engine.Records().Storage.StorageFiles;
    m_held.emplace(HeldMeasurement{index, m_localFiles(), StorageFileList{StorageFileRecord{}, files[size_t(index)]}});
    if (!additionalInformation(index)) {
        DataExportState = 99;
        return;
    }
    m_engine.ExportMeasurementRecord = m_held->List[HeldIndex];
    m_engine.ExportDataFileName = heldFileName(GetTmpMeasurementFileName);
    m_engine.ExportMeasurementRecord.StorageIntervalColumn = 1;
    qint32 limit = DriverHeaderRecordLimit;
    if (m_engine.ReadMeasurementData(m_engine.ExportDataFileName, limit) != 1) {
        readFailed(index);
        return;
    }
    StorageFileRecord &r = m_engine.ExportMeasurementRecord;
    r.StorageIntervalColumn = r.FirmwareWord < DriverSecondColumnFirmware ? 1 : 2;
    m_held->List[HeldIndex] = r;
    // The list may have been replaced while the file was read.
    if (const int entry = listIndex(index))
        files[size_t(entry)] = r;
    DataExportState = 1;
}

void ExportDriver::openDialog(int index, bool &autoExport) {
    if (!m_held || !dataFileExists(index)) {
        DataExportState = 99;
        return;
    }
    const StorageFileRecord &r = m_held->List[HeldIndex];
    const bool corrected = r.CorrectedStartTime && *r.CorrectedStartTime != 0;
    if (autoExport && !r.AbsoluteStartTime && !corrected)
        autoExport = false;
    if (!autoExport) {
        // The view restores a minimised window, disables it and shows the dialog, which answers
        // through ExportSettingsDialogState on later ticks.
        SafeDoEvents(m_engine.Context());
        m_engine.OpenExportSettingsDialog(index);
    }
    DataExportState = 2;
}

void ExportDriver::waitAndPlan(int index, bool &autoExport) {
    if (m_engine.ExportSettingsDialogState[0] != 0)
        return; // the dialog is open
    m_engine.View().RestoreMainWindow();
    SafeDoEvents(m_engine.Context());
    if (m_engine.ExportSettingsDialogState[1] != 1) {
        DataExportState = 10;
        return;
    }
    // The settings are the user's now: the request's next files need no dialog of their own.
    autoExport = true;
    if (!m_held || !additionalInformation(index)) {
        DataExportState = 99;
        return;
    }
    // From the measurement as it was when the export began: the meter may have gone while the dialog was open.
    m_engine.ExportMeasurementRecord = m_held->List[HeldIndex];
    m_engine.ExportDataFileName = heldFileName(GetTmpMeasurementFileName);
    m_engine.ExportLogFileName = heldFileName(GetTmpMeasurementLogFileName);
    if (const int entry = listIndex(index))
        m_engine.View().DisplayStorageFileTime(entry);

    // Written with what this measurement offers of the user's lists, as if it were exported alone: the dialog that
    // OK'd the request may have shown another measurement's.
    m_engine.TakeMeasurementValueLists();
    planJobs();

    NextExportJob = qint16(ExportJobs.size() - 1);
    m_engine.ExportStepsDone = 0;
    MeasurementData &d = m_engine.Measurement;
    d.MeasurementEventsRead = false;
    d.MeasurementEventCount = 0;
    d.MeasurementEvents.assign(1, MeasurementEvent{});
    DataExportState = 3;
}

void ExportDriver::planJobs() {
    ::DataExportSettings &s = m_engine.DataExportSettings;
    const int fileCount = std::max(0, std::min(int(s.NumberOfFiles), int(s.Files.size()) - 1));

    ExportJobs.assign(1, ExportJob{});
    m_engine.ExportStepCount = 1; // the full read
    m_engine.HistoryTargetNames = QStringList();
    for (int i = 0; i <= fileCount; ++i)
        m_engine.HistoryTargetNames << QString();
    QStringList refused;
    // A target is a file inside its folder, and no other target of this export writes it: else it is left out,
    // and the export is not one.
    const auto add = [&](qint16 type, qint16 fileIndex, const QString &title, const FileNameAdditions &additions,
                         const QString &path) {
        const ExportJob probe{type, fileIndex, QString(), QString()};
        const QString what = targetLabel(probe);
        if (const QString fault = ExportTitleFault(title); !fault.isEmpty()) {
            QString folder = m_engine.Context().UserPath(m_engine.ExportTargetPath(path, QString()));
            if (folder.size() > 1)
                folder.chop(1);
            log(what + QStringLiteral(" not written: its title \"%1\" is no file name inside the folder \"%2\": %3")
                           .arg(title, folder, fault));
            refused << QStringLiteral(
                           "%1 was not written: its title \"%2\" is no file name inside the folder \"%3\" (%4).")
                           .arg(capitalised(what), title, folder, fault);
            return QString();
        }
        const QString name = m_engine.BuildFileNameAdditions(m_engine.ExportMeasurementRecord, additions) + title;
        // A folder is never taken from wherever the program was started: a relative one (an older run's
        // settings) is refused here, before anything is written. A folder not there (the start could not make it,
        // or it went since) is made now: what keeps it from being made is told as what it is, never as a missing
        // file.
        const QString folder = m_engine.ExportTargetFolder(path);
        const QString directory = m_engine.ExportTargetDirectory(path);
        QString why = ExportFolderFault(folder);
        if (why.isEmpty() && !IsFolder(directory) && !FolderMaking().Make(directory, &why) && why.isEmpty())
            why = QStringLiteral("it cannot be made");
        if (!why.isEmpty()) {
            log(what + QStringLiteral(" not written: its folder \"%1\" is not taken (%2), so \"%3\" was not made")
                           .arg(folder, why, name));
            refused << QStringLiteral("%1 \"%2\" was not made. ").arg(capitalised(what), name) +
                           FolderNotTaken(QStringLiteral("Its folder"), folder, why,
                                          QStringLiteral("Select Folder in the export settings"));
            return QString();
        }
        const ExportJob job{type, fileIndex, name, m_engine.ExportTargetPath(path, name)};
        for (size_t k = 1; k < ExportJobs.size(); ++k) {
            const ExportJob &other = ExportJobs[k];
            if (other.TargetPath != job.TargetPath || sharesWorkbook(other, job))
                continue;
            const QString file = m_engine.Context().UserPath(job.TargetPath);
            log(what + QStringLiteral(" not written: its file \"%1\" is that of %2").arg(file, targetLabel(other)));
            refused << QStringLiteral("%1 was not written: its file \"%2\" is that of %3, which keeps it.")
                           .arg(capitalised(what), file, targetLabel(other));
            return QString();
        }
        ExportJobs.push_back(job);
        m_engine.ExportStepCount += 1;
        return name;
    };
    for (int i = 1; i <= fileCount; ++i) {
        const ExportFileSettings &f = s.Files[size_t(i)];
        if (f.ExportEnabled)
            m_engine.HistoryTargetNames[i] =
                add(1, qint16(i), f.ExportMode == 1 ? f.SpreadSheetTitle : f.FileTitle, f.FileNameAdditions, f.Path);
    }
    if (s.Revisor.ExportEnabled)
        m_engine.RevisorTargetName = add(2, 0, s.Revisor.FileTitle, s.Revisor.FileNameAdditions, s.Revisor.Path);
    if (s.Result.ExportEnabled)
        m_engine.ResultTargetName = add(4, 0, s.Result.ExportMode == 1 ? s.Result.SpreadSheetTitle : s.Result.FileTitle,
                                        s.Result.FileNameAdditions, s.Result.Path);
    if (s.ResultList.ExportEnabled)
        m_engine.ResultListTargetName =
            add(3, 0, s.ResultList.ExportMode == 1 ? s.ResultList.SpreadSheetTitle : s.ResultList.FileTitle,
                s.ResultList.FileNameAdditions, s.ResultList.Path);
    if (!refused.isEmpty()) {
        m_engine.ExportFailed = true;
        m_engine.View().DisplayErrorMessage(QStringLiteral("Error during data export (") + heldName() +
                                            QStringLiteral(")!\n") + refused.join(QLatin1Char('\n')));
    }
    const int last = int(ExportJobs.size()) - 1;

    // Targets that are one file share its sidecar. Told apart by folder and name: files of the same name
    // in other folders are other files.
    for (int i = 1; i <= last; ++i) {
        const qint16 store = storeValidInfo(ExportJobs[size_t(i)]);
        if (!store)
            continue;
        for (int j = 1; j <= last; ++j)
            if (ExportJobs[size_t(j)].TargetPath == ExportJobs[size_t(i)].TargetPath)
                setStoreValidInfo(ExportJobs[size_t(j)], store);
    }

    // Jobs of the same file next to each other, so that they fill one workbook one after the other.
    for (int i = 1; i <= last; ++i) {
        for (int j = i + 1; j <= last; ++j) {
            const QString &own = ExportJobs[size_t(i)].TargetPath;
            if (ExportJobs[size_t(j)].TargetPath != own) {
                for (int k = j + 1; k <= last; ++k) {
                    if (ExportJobs[size_t(k)].TargetPath == own) {
                        std::swap(ExportJobs[size_t(j)], ExportJobs[size_t(k)]);
                        i = j;
                        break;
                    }
                }
            } else {
                i = j;
            }
        }
    }

    // One step per sidecar and per saved workbook, counted once for a run of jobs of one file.
    const auto countRuns = [&](const std::function<bool(const ExportJob &)> &counts) {
        QString remembered;
        for (int i = 1; i <= last; ++i) {
            const ExportJob &job = ExportJobs[size_t(i)];
            if (!counts(job)) {
                remembered.clear();
            } else if (job.TargetPath != remembered) {
                m_engine.ExportStepCount += 1;
                remembered = job.TargetPath;
            }
        }
    };
    countRuns([this](const ExportJob &job) { return storeValidInfo(job) != 0; });
    countRuns([this](const ExportJob &job) { return writesWorkbook(job); });
}

void ExportDriver::fullRead(int index) {
    // The row that shows the export's progress; none once the list lost the measurement.
    const int entry = listIndex(index);
    m_engine.ExportMeasurementIndex = qint16(entry);
    m_engine.View().DisplayTempFileState(entry, 6);
    // Gone since the dialog: the reader would take a missing file for an empty one.
    if (!m_engine.Context().fileSystem.FileExists(m_engine.ExportDataFileName)) {
        m_engine.View().DisplayTempFileState(entry, 8);
        log(heldName() + QStringLiteral(" not exported: no data file ") + m_engine.ExportDataFileName);
        m_engine.View().DisplayErrorMessage(QStringLiteral("Error during data export (") + heldName() +
                                            QStringLiteral(")! Its downloaded data file is missing."));
        DataExportState = 99;
        return;
    }
    qint32 limit = 0;
    if (m_engine.ReadMeasurementData(m_engine.ExportDataFileName, limit) != 1) {
        readFailed(index);
        return;
    }
    m_engine.ExportMeasurementIndex = qint16(listIndex(index));
    m_engine.NewExcelExport();
    DataExportState = 4;
}

void ExportDriver::runNextJob() {
    if (NextExportJob < 1) {
        DataExportState = 8;
        return;
    }
    const ExportJob job = ExportJobs[size_t(NextExportJob)];
    const int mode = exportMode(job);
    if (job.JobType == 1 && (job.FileIndex < 1 || size_t(job.FileIndex) >= m_engine.DataExportSettings.Files.size())) {
        log(QStringLiteral("no history file definition ") + QString::number(job.FileIndex));
        m_engine.ExportStepsDone += 1;
    } else if (job.JobType != 2 && mode != 0 && mode != 1) {
        // A mode no writer knows: nothing is written and nothing logged as done.
        log(QStringLiteral("ExportMode ") + QString::number(mode) + QStringLiteral(" of ") + job.TargetName);
        m_engine.ExportStepsDone += 1;
    } else {
        switch (job.JobType) {
        case 1:
            m_writers.ExportMeasurementDataToCSV(job.FileIndex);
            break;
        case 2:
            m_writers.ExportMeasurementDataToRevisor();
            break;
        case 3:
            m_writers.ExportMeasurementResultList();
            break;
        case 4:
            m_writers.ExportMeasurementResult();
            break;
        default:
            break;
        }
    }
    if (m_engine.Context().ApplicationState != 0)
        throw StepError{DriverErrShutdown, QString()};
    NextExportJob -= 1;
}

void ExportDriver::saveWorkbook() {
    if (!m_engine.CurrentExcelExport || m_engine.CurrentExcelExport->XMLFileName.isEmpty())
        return;
    const QString file = m_engine.CurrentExcelExport->XMLFileName;
    if (const int error = m_engine.SaveOpenWorkbook()) {
        const QString reason = m_engine.CurrentExcelExport ? m_engine.CurrentExcelExport->LastError() : QString();
        throw StepError{error, m_engine.FailureText(file, RunTimeError(error, reason))};
    }
}

int ExportDriver::finish(int index) {
    DataExportState = 0;
    m_engine.View().DisplayProgressBar(0);
    const int entry = listIndex(index);
    if (m_engine.ExportFailed) {
        forgetExported(index);
        m_engine.View().DisplayTempFileState(entry, 8);
        m_engine.ResizeMeasurementArrays(0);
        m_engine.HoldExportDevice(false);
        m_held.reset();
        return NotExported;
    }
    m_engine.View().DisplayTempFileState(entry, 5);
    if (entry > 0)
        m_engine.Records().Storage.StorageFiles[size_t(entry)].StorageFileFlags |= StatusExported;
    m_engine.ResizeMeasurementArrays(0);
    m_engine.HoldExportDevice(false);
    m_held.reset();
    return 1;
}

int ExportDriver::cancelled(int index) {
    DataExportState = 0;
    m_engine.View().DisplayProgressBar(0);
    showRowState(index);
    m_engine.ResizeMeasurementArrays(0);
    m_engine.HoldExportDevice(false);
    m_held.reset();
    return 2;
}

int ExportDriver::brokenOff() {
    DataExportState = 0;
    m_engine.View().DisplayProgressBar(0);
    m_engine.ResizeMeasurementArrays(0);
    saveWorkbook();
    m_engine.CurrentExcelExport.reset();
    m_engine.PendingWorkbookLogLines.clear();
    m_engine.HoldExportDevice(false);
    m_held.reset();
    return NotExported;
}

int ExportDriver::fail(int index, int number, const QString &failure) {
    // Once the writers ran, an export that did not end is not one.
    if (DataExportState >= 3 && DataExportState != 10)
        forgetExported(index);
    if (m_engine.Context().ApplicationState == 0) {
        log(QString::number(number) + (failure.isEmpty() ? QString() : QStringLiteral(": ") + failure));
        QString text;
        if (number == DriverErrWorkbookSave)
            text = QStringLiteral("Error during data export! Can't write to export file.");
        else if (number == DriverErrWorkbookOpen)
            text = QStringLiteral("Error during result export! Can't open export file.");
        else
            text = QStringLiteral("Error during data export!");
        if (!failure.isEmpty())
            text += QStringLiteral("\n") + failure;
        m_engine.View().DisplayErrorMessage(text);
    }
    // Every failure leaves the row and the progress bar as they were before the export.
    showRowState(index);
    m_engine.View().DisplayProgressBar(0);
    DataExportState = 0;
    m_engine.ResizeMeasurementArrays(0);
    m_engine.CurrentExcelExport.reset();
    m_engine.PendingWorkbookLogLines.clear();
    m_engine.HoldExportDevice(false);
    m_held.reset();
    // A failure was this measurement's, and told: the request goes on with its next one. Only the closing program
    // ends it.
    return number == DriverErrShutdown || m_engine.Context().ApplicationState != 0 ? 2 : NotExported;
}

int ExportDriver::StopDataExport() {
    if (!m_engine.CurrentExcelExport) {
        m_engine.RepositoryIndex.reset();
        return DataExportState <= 0 ? 1 : 2;
    }
    m_engine.CurrentExcelExport->SetResponseEndPoint(nullptr);
    m_engine.CurrentExcelExport->AbortFunctions();
    return 2;
}

bool ExportDriver::validIndex(int index) const {
    const StorageFileList &files = m_engine.Records().Storage.StorageFiles;
    return index >= 1 && size_t(index) < files.size();
}

bool ExportDriver::dataFileExists(int index) const {
    if (m_held)
        return m_engine.Context().fileSystem.FileExists(heldFileName(GetTmpMeasurementFileName));
    if (!validIndex(index))
        return false;
    const QString path = GetTmpMeasurementFileName(m_localFiles(), m_engine.Records().Storage.StorageFiles, index);
    return m_engine.Context().fileSystem.FileExists(path);
}

int ExportDriver::listIndex(int index) const {
    if (!m_held)
        return validIndex(index) ? index : 0;
    // Another meter's list (or none) holds other measurements under the same numbers.
    if (m_localFiles().DeviceSerialNumber != m_held->Files.DeviceSerialNumber)
        return 0;
    const StorageFileList &files = m_engine.Records().Storage.StorageFiles;
    const StorageFileRecord &held = m_held->List[HeldIndex];
    const auto same = [&held](const StorageFileRecord &f) {
        return f.FileID == held.FileID && f.MeasurementID == held.MeasurementID && f.StartTime == held.StartTime;
    };
    if (validIndex(index) && same(files[size_t(index)]))
        return index;
    for (size_t i = 1; i < files.size(); ++i)
        if (same(files[i]))
            return int(i);
    return 0;
}

QString ExportDriver::heldFileName(QString (*name)(const LocalFileContext &, const StorageFileList &, int)) const {
    return m_held ? name(m_held->Files, m_held->List, HeldIndex) : QString();
}

QString ExportDriver::heldName() const {
    return StoredMeasurementName(m_engine.ExportMeasurementRecord.MeasurementID);
}

std::optional<QString> ExportDriver::MeasurementFileName(int index,
                                                         QString (*name)(const LocalFileContext &,
                                                                         const StorageFileList &, int)) const {
    if (!m_held || m_held->Index != index)
        return std::nullopt;
    return heldFileName(name);
}

void ExportDriver::readFailed(int index) {
    m_engine.View().DisplayTempFileState(listIndex(index), 8);
    DataExportState = 99;
    if (!m_engine.ExportDataFileDamaged)
        return;
    // The message asked for a new download: with the file aside, the next Export downloads the measurement
    // again instead of taking the damaged file by its size.
    const QString aside = SetDamagedFileAside(m_engine.ExportDataFileName);
    log(!aside.isEmpty() ? QStringLiteral("damaged data file kept as ") + aside
                         : QStringLiteral("damaged data file could not be kept aside: ") + m_engine.ExportDataFileName);
    // The list may have been replaced while the message showed.
    if (const int entry = listIndex(index); !aside.isEmpty() && entry > 0)
        m_engine.Records().Storage.StorageFiles[size_t(entry)].StorageFileFlags &= ~StatusDataComplete;
}

bool ExportDriver::additionalInformation(int index) {
    bool damaged = false;
    GetAdditionalMeasurementInformation(m_held->Files, m_held->List, HeldIndex, &damaged);
    const int entry = listIndex(index);
    if (!damaged) {
        // The list's entry shows them too, while the list still holds it.
        if (entry > 0)
            GetAdditionalMeasurementInformation(m_localFiles(), m_engine.Records().Storage.StorageFiles, entry);
        return true;
    }
    // The corrected start and the texts would be lost in every export file.
    log(QStringLiteral("measurement information not loaded"));
    m_engine.View().DisplayTempFileState(entry, 8);
    return false;
}

// The export log is what marks a measurement exported, also after a restart; an export with a failed
// writer leaves none, so the row never offers a measurement for deletion that is not safely exported.
void ExportDriver::forgetExported(int index) {
    if (!m_engine.ExportLogFileName.isEmpty())
        QFile::remove(m_engine.ExportLogFileName);
    if (const int entry = listIndex(index))
        m_engine.Records().Storage.StorageFiles[size_t(entry)].StorageFileFlags &= ~StatusExported;
}

void ExportDriver::showRowState(int index) {
    const int entry = listIndex(index);
    const bool exported =
        entry > 0 && (m_engine.Records().Storage.StorageFiles[size_t(entry)].StorageFileFlags & StatusExported);
    m_engine.View().DisplayTempFileState(entry, exported ? 5 : 4);
}

void ExportDriver::log(const QString &text) const {
    m_engine.Context().WriteLog(LogTime() + QStringLiteral(": mDataExport_ExportMeasurement: ") + text);
}

qint16 ExportDriver::storeValidInfo(const ExportJob &job) const {
    const ::DataExportSettings &s = m_engine.DataExportSettings;
    switch (job.JobType) {
    case 1:
        return size_t(job.FileIndex) < s.Files.size() ? s.Files[size_t(job.FileIndex)].StoreValidInfo : 0;
    case 2:
        return s.Revisor.StoreValidInfo;
    case 3:
        return s.ResultList.StoreValidInfo;
    case 4:
        return s.Result.StoreValidInfo;
    default:
        return 0;
    }
}

void ExportDriver::setStoreValidInfo(const ExportJob &job, qint16 value) {
    ::DataExportSettings &s = m_engine.DataExportSettings;
    switch (job.JobType) {
    case 1:
        if (size_t(job.FileIndex) < s.Files.size())
            s.Files[size_t(job.FileIndex)].StoreValidInfo = value;
        break;
    case 2:
        s.Revisor.StoreValidInfo = value;
        break;
    case 3:
        s.ResultList.StoreValidInfo = value;
        break;
    case 4:
        s.Result.StoreValidInfo = value;
        break;
    default:
        break;
    }
}

QString ExportDriver::targetLabel(const ExportJob &job) {
    switch (job.JobType) {
    case 1:
        return QStringLiteral("history data file %1").arg(job.FileIndex);
    case 2:
        return QStringLiteral("the Revisor file");
    case 3:
        return QStringLiteral("the result list");
    case 4:
        return QStringLiteral("the result report");
    default:
        return QStringLiteral("export job %1").arg(job.JobType);
    }
}

QString ExportDriver::capitalised(const QString &text) {
    return text.left(1).toUpper() + text.mid(1);
}

QString ExportDriver::workSheetTitle(const ExportJob &job) const {
    const ::DataExportSettings &s = m_engine.DataExportSettings;
    switch (job.JobType) {
    case 1:
        return size_t(job.FileIndex) < s.Files.size() ? s.Files[size_t(job.FileIndex)].WorkSheetTitle : QString();
    case 3:
        return s.ResultList.WorkSheetTitle;
    case 4:
        return s.Result.WorkSheetTitle;
    default:
        return QString();
    }
}

// Workbook targets of one file fill it together, each in a worksheet of its own; a worksheet of the same title
// would replace the other's.
bool ExportDriver::sharesWorkbook(const ExportJob &a, const ExportJob &b) const {
    return writesWorkbook(a) && writesWorkbook(b) && workSheetTitle(a) != workSheetTitle(b);
}

int ExportDriver::exportMode(const ExportJob &job) const {
    const ::DataExportSettings &s = m_engine.DataExportSettings;
    switch (job.JobType) {
    case 1:
        return size_t(job.FileIndex) < s.Files.size() ? s.Files[size_t(job.FileIndex)].ExportMode : 0;
    case 3:
        return s.ResultList.ExportMode;
    case 4:
        return s.Result.ExportMode;
    default:
        return -1;
    }
}
