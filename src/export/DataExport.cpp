/*
 * Carries the shared parts of a data export: settings, target paths, the open workbook, progress,
 * log lines and failure texts. One workbook is open at a time; UseWorkbook saves it before it
 * turns to another target, and SaveOpenWorkbook then releases the log lines held back for it.
 * Failures gather in ExportFailed, which is set here but not cleared. The value lists and the
 * sidecar depend on the current measurement's index and record, so these must be set before the
 * methods that use them.
 */
#include "export/DataExport.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "core/WithheldValues.h"
#include "core/cRegistry.h"
#include "export/ExportNames.h"
#include "export/ExportOffer.h"
#include "export/ExportView.h"
#include "export/cXMLMeasurementDescription.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "platform/FileSystem.h"
#include "records/ProgramInfo.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

// The sidecar gets a function instead of a record, so each call answers with the device that holds
// at that moment, held or current. The context is kept by reference and must outlive this object.
DataExport::DataExport(AppContext &ctx, LinkRecords &records, const ChoiceTables &choices, ExportView &view)
    : Sidecar(ctx, [this]() -> const DeviceStateRecord & { return ExportDevice(); }), m_ctx(ctx), m_records(records),
      m_choices(choices), m_view(view) {
    Sidecar.Preset = WithheldText(ctx.Registry().store(), Withheld::ValidInfoDigestPreset);
    Sidecar.ProgramVersion = ProgramInfo::VersionNumber();
    Sidecar.EventPump = [&ctx] { SafeDoEvents(ctx); };
}

DataExport::~DataExport() = default;

// Replaces the writer without saving it and drops the log lines waiting for it. The new writer
// takes the measurement index as it is now, so ExportMeasurementIndex has to be set before.
void DataExport::NewExcelExport() {
    CurrentExcelExport = std::make_unique<cXMLExcelExport>(m_ctx);
    CurrentExcelExport->XMLEncoding = QStringLiteral("UTF-8");
    CurrentExcelExport->SetResponseEndPoint(&m_view);
    CurrentExcelExport->SetMeasurementEntry(ExportMeasurementIndex);
    PendingWorkbookLogLines.clear();
}

// A return of 0 does not mean that a file was saved: it also comes back when no workbook is open
// or when rows failed to be written. The latter shows in ExportFailed. Just a failing save itself
// returns 32001.
int DataExport::SaveOpenWorkbook() {
    if (!CurrentExcelExport || CurrentExcelExport->XMLFileName.isEmpty())
        return 0;
    // Rows of it could not be written: saved, it would replace the earlier file with one that lacks them. The writer
    // that met the failure told it; the workbook goes unsaved, with its lines.
    if (!CurrentExcelExport->WriteFailure().isEmpty()) {
        ExportFailed = true;
        PendingWorkbookLogLines.clear();
        return 0;
    }
    const QString file = CurrentExcelExport->XMLFileName;
    m_view.DisplayTempFileState(ExportMeasurementIndex, 7);
    SafeDoEvents(m_ctx);
    if (CurrentExcelExport->SaveExportFile() == 0) {
        ExportFailed = true;
        PendingWorkbookLogLines.clear();
        return 32001;
    }
    // The save counts as one step and the validity file as another, so a planned ExportStepCount
    // has to allow two for a workbook with StoreValidInfo.
    ExportStepsDone += 1;
    UpdateExportProgress(0);
    if (CurrentExcelExport->StoreValidInfo) {
        Sidecar.MeasurementEntry = ExportMeasurementIndex;
        // A failure here marks the export as failed but does not stop it: the workbook is saved
        // already, so its log lines are still written.
        if (!Sidecar.WriteValidInfoFile(file))
            ExportFailed = true;
        ExportStepsDone += 1;
        UpdateExportProgress(0);
    } else {
        Sidecar.DeleteValidInfoFile(file);
    }
    // The lines reach the log after the save, so it names no rows of a workbook that was not
    // stored. The list is emptied in the same step, and a second call cannot write them again.
    const QStringList lines = std::exchange(PendingWorkbookLogLines, {});
    for (const QString &line : lines)
        WriteExportLog(line);
    return 0;
}

// An empty path stands for the default folder; without a DefaultExportPath function it stays
// empty.
QString DataExport::ExportTargetFolder(const QString &path) const {
    return path.isEmpty() && DefaultExportPath ? DefaultExportPath() : path;
}

QString DataExport::ExportTargetDirectory(const QString &path) const {
    return QDir::cleanPath(ExportTargetFolder(path));
}

QString DataExport::ExportTargetPath(const QString &path, const QString &name) const {
    // A folder named in another code page is reached by its bytes.
    QString folder = ReachablePath(ExportTargetDirectory(path), m_ctx.TempFolder);
    // A cleaned path ends in a slash just when it is a root such as C:/, which must not get a
    // second one.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + name;
}

namespace {

// 32001 and 32002 are this class's own numbers, returned by SaveOpenWorkbook and UseWorkbook. A
// number without a text, such as 53, gives "Error 53".
QString runTimeErrorText(long number) {
    switch (number) {
    case 5:
        return QStringLiteral("Invalid procedure call or argument");
    case 6:
        return QStringLiteral("Overflow");
    case 7:
        return QStringLiteral("Out of memory");
    case 9:
        return QStringLiteral("Subscript out of range");
    case 11:
        return QStringLiteral("Division by zero");
    case 57:
        return QStringLiteral("Device I/O error");
    case 75:
        return QStringLiteral("Path/File access error");
    case 32001:
        return QStringLiteral("The workbook could not be written");
    case 32002:
        return QStringLiteral("The workbook could not be opened");
    default:
        return QStringLiteral("Error %1").arg(number);
    }
}

} // namespace

// A FileError's description is used as it stands, without the target. For other errors the reason
// is the description, the text of the number or what(), put behind the target: number 75 without a
// description ends in ": Path/File access error".
QString DataExport::FailureText(const QString &target, const std::exception &error) const {
    if (const auto *file = dynamic_cast<const FileError *>(&error))
        return m_ctx.UserPath(file->Description);
    QString reason;
    if (const auto *run = dynamic_cast<const RunTimeError *>(&error))
        reason = run->Description.isEmpty() ? runTimeErrorText(run->Number) : run->Description;
    else if (dynamic_cast<const std::bad_alloc *>(&error))
        reason = runTimeErrorText(7);
    else
        reason = QString::fromUtf8(error.what());
    // A reason that names the target already is not prefixed again.
    if (target.isEmpty() || reason.startsWith(target))
        return m_ctx.UserPath(reason);
    return m_ctx.UserPath(target) + QStringLiteral(": ") + reason;
}

// Returns 0 when the target is ready, else the error number with its text in WorkbookFailure.
// Asking for the workbook already open changes nothing, so several parts of an export can go into
// one file. WorkbookFailure is not cleared on success and counts just after a nonzero return.
int DataExport::UseWorkbook(const QString &target) {
    if (!CurrentExcelExport)
        NewExcelExport();
    if (CurrentExcelExport->XMLFileName == target)
        return 0;
    // The failure names the workbook that failed: the one left open, or the target.
    const auto failed = [this](const QString &file, int error) {
        // LastError belongs to the current writer, so the text must be taken before NewExcelExport
        // replaces that writer.
        QString reason = CurrentExcelExport->LastError();
        if (reason.isEmpty())
            reason = runTimeErrorText(error);
        WorkbookFailure = reason.startsWith(file) ? reason : file + QStringLiteral(": ") + reason;
        return error;
    };
    if (!CurrentExcelExport->XMLFileName.isEmpty()) {
        const QString open = CurrentExcelExport->XMLFileName;
        if (const int error = SaveOpenWorkbook()) {
            failed(open, error);
            // Told once, by this writer: the closing save finds nothing left to save again.
            NewExcelExport();
            return error;
        }
        NewExcelExport();
    }
    CurrentExcelExport->XMLFileName = target;
    // A file that does not load is told once, by the writer, with its cause: the workbook shows no box of its own.
    CurrentExcelExport->ErrorMode = 1;
    // OpenExportFile gives nonzero for success, the reverse of this method's own result.
    if (CurrentExcelExport->OpenExportFile() != 0)
        return 0;
    failed(target, 32002);
    // Not loaded: no workbook is left under that name for the closing save, which would fail on it.
    NewExcelExport();
    return 32002;
}

// Reading goes into a fresh object, so a setting that is not found falls back to its default and
// does not keep the value of an earlier load. The column mask is filled directly and is therefore
// cleared first.
void DataExport::LoadExportSettings(const QString &defaultExportPath) {
    ::DataExportSettings fresh;
    ResultListColumnMask = {0, 0};
    try {
        ReadExportSettings(m_ctx.Registry(), defaultExportPath, fresh, ResultListColumnMask,
                           [this](const QString &line) { m_ctx.WriteLog(LogTime() + QStringLiteral(": ") + line); });
    } catch (...) {
        // Nothing stops the load; what was read stands, the rest keeps its defaults.
    }
    DataExportSettings = std::move(fresh);
    ValueTables.Fill();
}

void DataExport::OpenExportSettingsDialog(int index) {
    ExportSettingsDialogState = {0, 0};
    m_view.ShowExportSettingsDialog(index);
}

// Starts from the regional settings and replaces each of three fields for which the user's
// registry holds a string. A missing value or one of another type leaves the regional one.
RegionalSettings DataExport::ExportFormat() {
    RegionalSettings out = m_ctx.Regional;
    cRegistry &reg = m_ctx.Registry();
    // The registry object is shared, so key, section, name and type are set anew for each read;
    // left-over ones would lead to another value.
    const auto read = [&reg](const char *name, QString &field) {
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = QString::fromLatin1(ExportSettingsKey);
        reg.ValueKey = QString::fromLatin1(name);
        reg.ValueType = RegistryStore::REG_SZ;
        if (!reg.ValueExists())
            return;
        const QVariant v = reg.Value();
        if (v.typeId() == QMetaType::QString)
            field = v.toString();
    };
    read(DecimalSeparatorValue, out.DecimalSeparator);
    read(ListSeparatorValue, out.ListSeparator);
    read(ShortDateFormatValue, out.ShortDateFormat);
    return out;
}

// Maps the steps done, plus the finished part of the current one, to 1 to 100 percent. With 4
// steps, 1 done and part 0.5 the share is 0.375 * 99 + 1 = 38.125, shown as 38.
void DataExport::UpdateExportProgress(float part) {
    if (ExportStepCount == 0)
        ExportStepCount = 1;
    const float steps = float(ExportStepCount);
    const float share = (part / steps + ExportStepsDone / steps) * 99.0f + 1.0f;
    // Converting a NaN or infinite value to int is undefined, so such a share leaves the bar as it
    // is.
    if (!std::isfinite(share))
        return;
    // Single precision as planned, halves to even; never past the end nor below the first percent.
    const int percent = int(std::clamp(RoundHalfEven(double(share)), 1.0, 100.0));
    if (percent != m_view.ProgressBarValue())
        m_view.DisplayProgressBar(percent);
}

const DeviceStateRecord &DataExport::ExportDevice() const {
    return m_heldDevice ? *m_heldDevice : m_records.DeviceState;
}

// Holding copies the device record, so a change of the connected device does not reach a running
// export. Holding again takes a new copy. A reference from ExportDevice to the held copy must not
// be used after the release.
void DataExport::HoldExportDevice(bool hold) {
    if (hold)
        m_heldDevice = m_records.DeviceState;
    else
        m_heldDevice.reset();
}

// Without a log file name nothing is written. The text follows the time directly, so it must bring
// its own separator. A failed write is reported and does not set ExportFailed.
void DataExport::WriteExportLog(const QString &text) {
    if (QString error; !ExportLogFileName.isEmpty() && !AppendLine(ExportLogFileName, LogTime() + text, &error))
        m_ctx.ReportWriteFailed(QStringLiteral("DataExport.WriteExportLog"), ExportLogFileName, error);
}

QString DataExport::BuildFileNameAdditions(int index, const FileNameAdditions &additions) const {
    const StorageFileList &files = m_records.Storage.StorageFiles;
    if (index < 0 || size_t(index) >= files.size())
        return QString();
    return BuildFileNameAdditions(files[size_t(index)], additions);
}

// The serial number comes from ExportDevice, so a held device names the files even if another one
// is connected by then.
QString DataExport::BuildFileNameAdditions(const StorageFileRecord &record, const FileNameAdditions &additions) const {
    return ::BuildFileNameAdditions(record, ExportDevice().DeviceSerialNumber.Value, additions);
}

// This and the next two give the plain regional settings, without the registry values that
// ExportFormat lays over them.
QString DataExport::GetLocaleDecimalSeparator() const {
    return m_ctx.Regional.DecimalSeparator;
}

QString DataExport::GetLocaleListSeparator() const {
    return m_ctx.Regional.ListSeparator;
}

QString DataExport::GetLocaleShortDateFormat() const {
    return m_ctx.Regional.ShortDateFormat;
}

std::vector<ExportValueEntry> DataExport::MeasurementFileValues(const ExportFileSettings &file) const {
    return OfferedFileValues(StoredValueList(file), MeasurementExportOffer(ValueTables, ExportMeasurementRecord),
                             m_choices);
}

std::vector<ExportValueEntry> DataExport::MeasurementResultListColumns(const ExportFileSettings &list) const {
    return OfferedResultListColumns(StoredValueList(list),
                                    MeasurementExportOffer(ValueTables, ExportMeasurementRecord));
}

// Settles the lists for the current measurement, and has to run again when its record or the
// settings change. Files count from 1; slot 0 keeps a single default entry so that indexes match
// those of the settings.
void DataExport::TakeMeasurementValueLists() {
    HistoryFileValues.assign(DataExportSettings.Files.size(), std::vector<ExportValueEntry>(1));
    for (size_t i = 1; i < DataExportSettings.Files.size(); ++i)
        HistoryFileValues[i] = MeasurementFileValues(DataExportSettings.Files[i]);
    ResultListColumns = MeasurementResultListColumns(DataExportSettings.ResultList);
}

// The result points into the choice table and is null for an interval outside it, so callers must
// test it.
const ChoiceTables::WeekIntervalEntry *DataExport::WeekInterval(int exportInterval) const {
    if (exportInterval < 0 || size_t(exportInterval) >= m_choices.WeekIntervalTable.size())
        return nullptr;
    return &m_choices.WeekIntervalTable[size_t(exportInterval)];
}

// Columns count from 1, and 0 is refused. The column is tested before the interval because the
// last test already indexes the table with it.
const ChoiceTables::IntervalEntry *DataExport::StorageInterval(int column, int storageInterval) const {
    if (column < 1 || size_t(column) >= m_choices.StorageIntervalTable.size() || storageInterval < 0 ||
        size_t(storageInterval) >= m_choices.StorageIntervalTable[size_t(column)].size())
        return nullptr;
    return &m_choices.StorageIntervalTable[size_t(column)][size_t(storageInterval)];
}
