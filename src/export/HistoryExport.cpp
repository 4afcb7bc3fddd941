/*
 * Writes the history of one measurement to a text file or to a worksheet of the engine's current
 * workbook. The entry function runs one export object and turns its exceptions into the
 * ExportFailed flag, a log line and a message. The run picks the target, works out time base,
 * header and columns, then feeds the records in blocks to a row engine and shows progress between
 * blocks. Text rows collect in a buffer and go to a temporary file that replaces the target at the
 * end; worksheet rows are handed over singly, and the workbook is not saved here.
 */
#include "export/HistoryExport.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "export/DataExport.h"
#include "export/ExportValueTables.h"
#include "export/ExportView.h"
#include "export/HistoryRows.h"
#include "link/AppContext.h"
#include "platform/FileSystem.h"

#include <QElapsedTimer>
#include <QSaveFile>
#include <cerrno>
#include <memory>
#include <new>

namespace {

// Small enough to stay in the cache while the system copies it.
constexpr size_t HistoryFlushBytes = 256 << 10;
// Events run only when a block of records is finished and this time has passed as well.
constexpr qint64 HistoryEventsEveryMs = 10;
constexpr size_t HistoryEventRows = 256; // records between two looks at the clock

// One call of the history export: the target, the text file or worksheet, the rows.
class HistoryFileRun {
public:
    HistoryFileRun(DataExport &engine, qint16 fileIndex) : m_engine(engine), m_index(fileIndex) {}

    // Raises RunTimeError on any failure; the caller reports it.
    void Run();
    // After a failure: the text file written so far goes, the previous target stays.
    void Abandon() { m_file.reset(); }
    // The target's path once the run has chosen it; empty before.
    const QString &Target() const { return m_target; }

private:
    void styleColumns(const HistoryHeader &header, bool absolute);
    void writeHeader(const QByteArray &line);
    void flush();
    [[noreturn]] void fileFailure(int number, const QString &reason);
    std::vector<HistoryRowEngine::Column> columns(const std::vector<ExportValueEntry> &values) const;

    DataExport &m_engine;
    // Counts from 1, like Files, HistoryTargetNames and HistoryFileValues, which it indexes.
    qint16 m_index;
    int m_mode = 0;
    std::unique_ptr<QSaveFile> m_file; // dropped unless it replaced the target
    HistoryLine m_out;                 // rows of the text file not yet written, or the one row of a worksheet
    // Borrowed from the engine's CurrentExcelExport, which owns it; null for a text file.
    cXMLExcelExport *m_workbook = nullptr;
    QString m_target;
};

[[noreturn]] void historyFileFailure(int number) {
    throw RunTimeError(number,
                       number == 75 ? QStringLiteral("Path/File access error") : QStringLiteral("Device I/O error"));
}

// A failure of the text file itself: named with its reason.
void HistoryFileRun::fileFailure(int number, const QString &reason) {
    throw FileError(number, m_target + QStringLiteral(": ") + reason);
}

void HistoryFileRun::flush() {
    if (m_out.empty())
        return;
    // Cleared so that a code left by an earlier call is not reported as the reason for a short
    // write.
    errno = 0;
    if (m_file->write(m_out.data(), qint64(m_out.size())) != qint64(m_out.size())) // a short write: errno tells
        fileFailure(57, errno != 0 ? qt_error_string(errno) : m_file->errorString());
    m_out.clear();
}

void HistoryFileRun::writeHeader(const QByteArray &line) {
    m_out.append(line.constData(), size_t(line.size()));
    // The file is opened without text translation, so the line end is written out. The line is
    // only buffered here and reaches the file together with the first rows.
    m_out.append("\r\n", 2);
}

std::vector<HistoryRowEngine::Column> HistoryFileRun::columns(const std::vector<ExportValueEntry> &values) const {
    const StorageFileRecord &record = m_engine.ExportMeasurementRecord;
    std::vector<HistoryRowEngine::Column> out;
    // Entry 0 is the unused one. A storage interval of 15 or more gives the value no column.
    for (size_t v = 1; v < values.size(); ++v) {
        const ExportValueEntry &e = values[v];
        if (e.StorageInterval >= 15)
            continue;
        HistoryRowEngine::Column c;
        c.Id = e.ValueId;
        const ChoiceTables::IntervalEntry *storage =
            m_engine.StorageInterval(record.StorageIntervalColumn, e.StorageInterval);
        // An interval the tables do not have ends the whole export with error 9 rather than
        // dropping a column.
        if (!storage)
            throw RunTimeError(9, QStringLiteral("Subscript out of range"));
        // A PerHour of 3600 gives a weight of 64; a PerHour of 0 gives 0 and avoids the division
        // by zero.
        c.StorageWeight = storage->PerHour > 0 ? qint32(RoundHalfEven(230400.0 / storage->PerHour)) : 0;
        c.ExportIntervalCode = e.ExportInterval;
        // Codes 0 and 1 mean each stored sample and need no tick count. For higher codes a PerWeek
        // of 10080 gives 15360 ticks, and a PerWeek of 0 falls back to 1 tick.
        if (e.ExportInterval > 1) {
            const ChoiceTables::WeekIntervalEntry *week = m_engine.WeekInterval(e.ExportInterval);
            if (!week)
                throw RunTimeError(9, QStringLiteral("Subscript out of range"));
            c.ExportTicks = week->PerWeek > 0 ? qint32(RoundHalfEven(154828800.0 / week->PerWeek)) : 1;
        }
        out.push_back(c);
    }
    return out;
}

void HistoryFileRun::styleColumns(const HistoryHeader &header, bool absolute) {
    cXMLExcelExport &wb = *m_workbook;
    const QString none;
    const QString number = wb.AddStyle(QStringLiteral("sNumber"), QStringLiteral("Number"), none, none);
    const QString text = wb.AddStyle(QStringLiteral("sString"), QStringLiteral("String"), none, none);
    const QString level = wb.AddStyle(none, QStringLiteral("Number"), QStringLiteral("0.0"), none);
    qint16 column = 0;
    // Styles go by position, so this loop has to follow the field order of the header; columns
    // count from 1.
    for (qint16 id : header.FieldIds) {
        QString style;
        switch (id) {
        // Calendar moments are DateTime cells; times since day 0 and durations are Numbers of days.
        case FileValueId::DeviceDateTime:
            style = absolute ? wb.AddStyle(none, QStringLiteral("DateTime"),
                                           QStringLiteral("dd/mm/yyyy\\ hh:mm:ss.000"), none)
                             : wb.AddStyle(none, QStringLiteral("Number"), QStringLiteral("[h]:mm:ss.000"), none);
            break;
        case FileValueId::DeviceTime:
            style = wb.AddStyle(none, absolute ? QStringLiteral("DateTime") : QStringLiteral("Number"),
                                QStringLiteral("hh:mm:ss.000"), none);
            break;
        case FileValueId::SampleTime:
            style = wb.AddStyle(none, QStringLiteral("Number"), QStringLiteral("0.000"), none);
            break;
        // Times above the peak thresholds are shown as minutes and seconds, with the minutes
        // running on past 59.
        case FileValueId::LCpeakAbove1:
        case FileValueId::LCpeakAbove1 + 1:
        case FileValueId::LCpeakAbove1 + 2:
            style = wb.AddStyle(none, QStringLiteral("Number"), QStringLiteral("[m]:ss"), none);
            break;
        case FileValueId::Overrange:
        case FileValueId::Underrange:
        case FileValueId::Marker:
            style = number;
            break;
        default:
            style = level;
            break;
        }
        wb.SetColumnStyle(++column, style);
    }
    wb.SetColumnStyle(++column, text); // the markers
    if (wb.AddHeaderLine(header.Fields) == 0)
        RaiseWorkbookWriteFailure(wb, 57);
}

void HistoryFileRun::Run() {
    DataExport &e = m_engine;
    AppContext &ctx = e.Context();
    const DataExportSettings &settings = e.DataExportSettings;
    // Three arrays are indexed with m_index and can differ in length, so each is checked; index 0
    // is the unused entry.
    if (m_index < 1 || m_index > settings.NumberOfFiles || size_t(m_index) >= settings.Files.size() ||
        m_index >= e.HistoryTargetNames.size() || size_t(m_index) >= e.HistoryFileValues.size())
        throw RunTimeError(9, QStringLiteral("Subscript out of range"));
    const ExportFileSettings &file = settings.Files[size_t(m_index)];
    const std::vector<ExportValueEntry> &values = e.HistoryFileValues[size_t(m_index)];
    const StorageFileRecord &record = e.ExportMeasurementRecord;

    // Target and form.
    const QString target = e.ExportTargetPath(file.Path, e.HistoryTargetNames[m_index]);
    // Set before the first step that can fail on the file, so that the caller's message can name
    // it.
    m_target = target;
    const RegionalSettings format = e.ExportFormat();
    m_mode = file.ExportMode;
    QString separator;
    if (m_mode == 0) {
        if (QString why; !MayWriteFile(target, &why))
            throw FileError(75, why);
        // Written under a temporary name beside the target (beside a link's target, which it replaces, the
        // link staying), and put in its place only when complete.
        m_file = std::make_unique<QSaveFile>();
        AimSaveFile(*m_file, target);
        // Unbuffered, because m_out already gathers the rows; a failed write then shows up in
        // flush and not later.
        if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            fileFailure(75, m_file->errorString());
        separator = format.ListSeparator;
    } else if (m_mode == 1) {
        if (const int error = e.UseWorkbook(target))
            throw FileError(error, e.WorkbookFailure);
        m_workbook = e.CurrentExcelExport.get();
        // The workbook can hold other worksheets too: the first nonzero setting stays, and a later
        // sheet with 0 does not clear it.
        if (m_workbook->StoreValidInfo == 0)
            m_workbook->StoreValidInfo = file.StoreValidInfo;
        m_workbook->WorkSheetName = file.WorkSheetTitle;
        if (m_workbook->CreateWorkSheet() == 0)
            historyFileFailure(57);
        m_workbook->AddStyle(QStringLiteral("Default"), QString(), QString(), QStringLiteral("Right"));
        // Worksheet rows are joined with a fixed semicolon, not the regional list separator,
        // before AddRow takes them.
        separator = QStringLiteral(";");
    }

    // The start: a calendar time, or a count of days from the measurement's own start.
    HistoryTimeTexts::Settings time;
    time.Worksheet = m_mode == 1;
    // A corrected start above 0 wins and counts as calendar time. Otherwise the record's own start
    // is used, and a StartTime of 536544000 or more is calendar time even when AbsoluteStartTime
    // is 0.
    if (record.CorrectedStartTime && *record.CorrectedStartTime > 0) {
        time.Absolute = true;
        time.StartSeconds = *record.CorrectedStartTime;
    } else {
        time.Absolute = record.AbsoluteStartTime != 0 || record.StartTime > 536543999;
        time.StartSeconds = record.StartTime;
    }
    time.ShortDateFormat = format.ShortDateFormat;
    time.DecimalMark = e.GetLocaleDecimalSeparator();
    time.DaySeparator = format.DecimalSeparator;

    // Names, header and column styles.
    const HistoryHeader header = BuildHistoryHeader(e.ValueTables, record, values, qint16(values.size() - 1));
    // Worksheet rows are decoded with fromUtf8 further down, so they have to be encoded as UTF-8;
    // a text file gets the ANSI form for header and rows alike.
    const HistoryEncoder encode = m_mode == 1 ? &HistoryUtf8 : &HistoryAnsi;
    if (m_mode == 1) {
        styleColumns(header, time.Absolute);
    } else if (m_mode == 0) {
        writeHeader(encode(header.Fields.join(separator)));
    }

    // The row engine.
    HistoryRowEngine::Setup setup;
    setup.Columns = columns(values);
    setup.Header = header;
    setup.Separator = separator;
    setup.DecimalMark = time.DecimalMark;
    setup.ThirdOctave = record.ThirdOctaveSpectrum == -1;
    setup.LAE8h = record.LAEWeighting == 1;
    setup.Worksheet = m_mode == 1;
    if (setup.ThirdOctave) {
        const ExportValueTables::BandTable &stored = e.ValueTables.BandCorrectionTable(record.SpectrumWeighting);
        const char letters[3] = {'Z', 'A', 'C'};
        // Merges both tables into one addend per band, so that no table has to be chosen per
        // record. For a spectrum stored in A, band 10 in Z gets 12 + 1903 = 1915, and the row of
        // the stored weighting itself is all 0. The order Z, A, C is that of value ids 32 to 34.
        for (int i = 0; i < 3; ++i) {
            const ExportValueTables::BandTable &to = e.ValueTables.BandCorrectionTarget(letters[i]);
            for (int b = 0; b < ExportValueTables::BandCount; ++b)
                setup.BandCorrection[size_t(i)][size_t(b)] = qint16(to[size_t(b)] - stored[size_t(b)]);
        }
    }
    HistoryTimeTexts times(time, encode);
    HistoryRowEngine rows(e.Measurement, setup, times, encode);

    // Progress and the window's events between blocks of records, and not more often than the eye needs:
    // a round of the event loop costs more than building many rows.
    const size_t last = e.Measurement.DataRecords.size() - 1;
    QElapsedTimer sinceEvents;
    for (size_t r = 0; r <= last;) {
        // Blocks end at multiples of 256 or after the last record: 600 records give the ends 256,
        // 512 and 600.
        const size_t blockEnd = std::min(last + 1, r - r % HistoryEventRows + HistoryEventRows);
        if (m_mode == 0) {
            // The rows go straight into the file's buffer.
            while (r < blockEnd) {
                // Returns the record to go on with, which can lie before blockEnd when the buffer
                // is full; the loop resumes there after the flush. Smaller remainders stay in the
                // buffer across blocks.
                r = rows.ProcessText(r, blockEnd, m_out, HistoryFlushBytes);
                if (m_out.size() >= HistoryFlushBytes)
                    flush();
            }
        } else {
            for (; r < blockEnd; ++r) {
                m_out.clear();
                // Process may give no row for a record; then nothing is added to the sheet.
                if (rows.Process(r, m_out) && m_mode == 1 &&
                    m_workbook->AddRow(QString::fromUtf8(m_out.data(), qsizetype(m_out.size()))) == 0) {
                    RaiseWorkbookWriteFailure(*m_workbook, 57);
                    // Reached only if the call above returns without raising.
                    historyFileFailure(57);
                }
            }
        }
        // The timer is not valid before its first start, so the window is updated after the first
        // block already.
        if (!sinceEvents.isValid() || sinceEvents.elapsed() >= HistoryEventsEveryMs) {
            // r is one past the last record done: after 256 of 600 records the fraction is
            // 255/599, about 0.43, and the last record gives 1.
            e.UpdateExportProgress(float(double(r - 1) / double(last)));
            e.View().DisplayTempFileState(e.ExportMeasurementIndex, 6);
            SafeDoEvents(ctx);
            // Started after the events have run, so their own time does not count towards the next
            // wait.
            sinceEvents.start();
        }
    }

    // Completion.
    if (m_mode == 1) {
        // Ends this sheet only; the workbook itself stays with the engine.
        if (m_workbook->CloseWorkSheet() == 0)
            historyFileFailure(57);
    } else if (m_mode == 0) {
        // What is left below the flush limit, with few rows the header too, must reach the file
        // before it is committed.
        flush();
        if (QString why; !MayWriteFile(target, &why)) // put there during the export
            throw FileError(75, why);
        if (QString why; !CommitSaveFile(*m_file, &why))
            fileFailure(57, why);
        // After the commit there is nothing left to abandon, so a later failure does not touch the
        // new target.
        m_file.reset();
        if (file.StoreValidInfo) {
            // The info file follows only when the target is in place. If it cannot be written the
            // export counts as failed, but the target stays. It is a step of its own in the
            // progress count.
            e.Sidecar.MeasurementEntry = e.ExportMeasurementIndex;
            if (!e.Sidecar.WriteValidInfoFile(target))
                e.ExportFailed = true;
            e.ExportStepsDone += 1;
            e.UpdateExportProgress(1);
        } else {
            // An info file left by an earlier export would not belong to the new contents.
            e.Sidecar.DeleteValidInfoFile(target);
        }
    }

    // A worksheet's lines wait for its workbook's save, so that a failed save leaves none.
    QStringList lines{QStringLiteral(": Export file %1 done").arg(m_index)};
    // Bad records do not fail the export: the file is kept and ExportFailed is not set, but the
    // log and a message tell of them.
    if (rows.DataError())
        lines << QStringLiteral(": Error inside measurement data found!");
    if (m_mode == 1)
        e.PendingWorkbookLogLines << lines;
    else
        for (const QString &line : lines)
            e.WriteExportLog(line);
    // Comes last, because the message box holds up the run until it is closed.
    if (rows.DataError())
        e.View().DisplayErrorMessage(QStringLiteral("Error inside measurement data found!"));
}

} // namespace

void ExportMeasurementDataToCSV(DataExport &engine, qint16 fileIndex) {
    // Fewer than two records give no file and no message, yet the job counts as done so that the
    // progress still adds up.
    if (engine.Measurement.DataRecords.size() < 2) {
        engine.ExportStepsDone += 1;
        return;
    }
    // Declared outside the try block, because the handlers need its target and the failure path
    // its temporary file.
    HistoryFileRun run(engine, fileIndex);
    long error = 0;
    QString failure; // the file and the reason
    try {
        run.Run();
    } catch (const RunTimeError &e) {
        error = e.Number;
        failure = engine.FailureText(run.Target(), e);
    } catch (const std::bad_alloc &e) {
        error = 7;
        failure = engine.FailureText(run.Target(), e);
    } catch (const std::exception &e) {
        error = 5;
        failure = engine.FailureText(run.Target(), e);
    }
    if (error != 0) {
        engine.ExportFailed = true;
        // Done before the message box, so the temporary file is gone while the message is open. A
        // worksheet run has no file to drop.
        run.Abandon();
        AppContext &ctx = engine.Context();
        // In any state other than 0 the failure is neither logged nor shown here, and ExportFailed
        // alone carries it.
        if (ctx.ApplicationState == 0) {
            ctx.WriteLog(LogTime() + QStringLiteral(": ExportMeasurementDataToCSV: ") + QString::number(error) +
                         QStringLiteral(": ") + failure);
            engine.View().DisplayErrorMessage(
                (error == 32001   ? QStringLiteral("Error during data export! Can't write to export file.")
                 : error == 32002 ? QStringLiteral("Error during result export! Can't open export file.")
                                  : QStringLiteral("Error during data export!")) +
                QStringLiteral("\n") + failure);
        }
    }
    // Counted after success and failure alike; an info file has already added its own step.
    engine.ExportStepsDone += 1;
}
