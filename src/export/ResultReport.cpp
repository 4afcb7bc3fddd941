#include "export/ResultReport.h"

#include "core/FileWrites.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "export/DataExport.h"
#include "export/ExportView.h"
#include "export/ResultReportLines.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "platform/Ansi.h"
#include "platform/FileSystem.h"

#include <QSaveFile>
#include <cerrno>

namespace {

constexpr long ReportFileAccessError = 75; // Path/File access error
constexpr long ReportDeviceIOError = 57;   // Device I/O error

// The text form: one line a line, in the ANSI code page, ended by CR LF. The file appears under its
// name only once complete; until then the previous one stays.
class ResultReportTextOutput : public ResultReportOutput {
public:
    explicit ResultReportTextOutput(const QString &path) : m_path(path) {
        AimSaveFile(m_file, path);
        if (QString why; !MayWriteFile(path, &why))
            throw FileError(ReportFileAccessError, why);
        // Unbuffered: a short write shows at once, where a buffered one could be lost unnoticed at the commit.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            failed(ReportFileAccessError, m_file.errorString());
    }
    void SetColumnStyle(int, ReportStyle) override {}
    void WriteLine(const QStringList &cells) override {
        const QByteArray bytes = toAnsi(cells.isEmpty() ? QString() : cells.first()) + "\r\n";
        errno = 0;
        if (m_file.write(bytes) != bytes.size()) // a short write leaves its cause in errno alone
            failed(ReportDeviceIOError, errno != 0 ? qt_error_string(errno) : m_file.errorString());
    }
    void Commit() {
        QString error;
        if (!CommitSaveFile(m_file, &error))
            failed(ReportFileAccessError, error);
    }

private:
    [[noreturn]] void failed(long number, const QString &reason) {
        throw FileError(number, m_path + QStringLiteral(": ") + reason);
    }
    QString m_path;
    QSaveFile m_file; // discarded unless committed
};

// The worksheet form: rows of the open workbook, styles made as the report's lines need them.
class ResultReportSheetOutput : public ResultReportOutput {
public:
    explicit ResultReportSheetOutput(cXMLExcelExport &book) : m_book(book) {
        m_book.AddStyle(QStringLiteral("Default"), QString(), QString(), QStringLiteral("Right"));
        m_number = m_book.AddStyle(QStringLiteral("sNumber"), QStringLiteral("Number"), QString(), QString());
        m_string = m_book.AddStyle(QStringLiteral("sString"), QStringLiteral("String"), QString(), QString());
        m_level = m_book.AddStyle(QString(), QStringLiteral("Number"), QStringLiteral("0.0"), QString());
        m_dateTime = m_book.AddStyle(QString(), QStringLiteral("DateTime"), QStringLiteral("dd/mm/yyyy\\ hh:mm:ss.000"),
                                     QString());
        m_book.SetColumnStyle(1, m_string);
    }
    void SetColumnStyle(int column, ReportStyle style) override {
        QString id;
        switch (style) {
        case ReportStyle::Number:
            id = m_number;
            break;
        case ReportStyle::String:
            id = m_string;
            break;
        case ReportStyle::Level:
            id = m_level;
            break;
        case ReportStyle::DateTime:
            id = m_dateTime;
            break;
        // Times since day 0 and durations: Numbers of days.
        case ReportStyle::ElapsedTime:
            id = m_book.AddStyle(QString(), QStringLiteral("Number"), QStringLiteral("[h]:mm:ss.000"), QString());
            break;
        case ReportStyle::Minutes:
            id = m_book.AddStyle(QString(), QStringLiteral("Number"), QStringLiteral("[m]:ss"), QString());
            break;
        }
        m_book.SetColumnStyle(qint16(column), id);
    }
    // The cells as they are: a ";" in the user's texts stays in its cell. A row the disk did not take ends the
    // report; any other refusal leaves the row out.
    void WriteLine(const QStringList &cells) override {
        if (m_book.AddRow(cells) == 0)
            RaiseWorkbookWriteFailure(m_book, ReportDeviceIOError);
    }

private:
    cXMLExcelExport &m_book;
    QString m_number, m_string, m_level, m_dateTime;
};

ResultReportInput reportInput(DataExport &engine, bool worksheet) {
    const ExportResultSettings &settings = engine.DataExportSettings.Result;
    const RegionalSettings format = engine.ExportFormat(); // read on every call, in both forms
    return ResultReportInput{engine.ExportMeasurementRecord,
                             engine.ExportDevice(),
                             engine.Measurement,
                             worksheet,
                             settings.UseTabSeparation != 0,
                             engine.Context().Regional.DecimalSeparator,
                             format.DecimalSeparator,
                             format.ShortDateFormat};
}

void appendExportLogLine(DataExport &engine, const QString &text) {
    QString error;
    switch (AppendRecord(engine.ExportLogFileName, LogLineBytes(LogTime() + text), &error)) {
    case AppendResult::Done:
        return;
    case AppendResult::NotOpened:
        throw FileError(ReportFileAccessError, error);
    case AppendResult::NotWritten:
        throw FileError(ReportDeviceIOError, error);
    }
}

} // namespace

void ExportMeasurementResult(DataExport &engine) {
    AppContext &ctx = engine.Context();
    const ExportResultSettings &settings = engine.DataExportSettings.Result;
    const QString done = QStringLiteral(": Measurement result export done");
    long error = 0;
    QString failure; // the file and the reason
    const QString path = engine.ExportTargetPath(settings.Path, engine.ResultTargetName);
    try {
        if (settings.ExportMode == 0) {
            const ResultReportInput input = reportInput(engine, false);
            ResultReportTextOutput out(path);
            WriteResultReportLines(input, out);
            out.Commit();
            if (settings.StoreValidInfo) {
                engine.Sidecar.MeasurementEntry = engine.ExportMeasurementIndex;
                if (!engine.Sidecar.WriteValidInfoFile(path))
                    engine.ExportFailed = true;
                engine.ExportStepsDone += 1;
                engine.UpdateExportProgress(1);
            } else {
                engine.Sidecar.DeleteValidInfoFile(path);
            }
            if (!engine.ExportLogFileName.isEmpty())
                appendExportLogLine(engine, done);
        } else if (settings.ExportMode == 1) {
            if (const int opened = engine.UseWorkbook(path))
                throw FileError(opened, engine.WorkbookFailure);
            cXMLExcelExport &book = *engine.CurrentExcelExport;
            // A workbook shared by several writers gets a sidecar when any of them asks for one.
            if (!book.StoreValidInfo)
                book.StoreValidInfo = settings.StoreValidInfo;
            book.WorkSheetName = settings.WorkSheetTitle;
            book.CreateWorkSheet();
            const ResultReportInput input = reportInput(engine, true);
            ResultReportSheetOutput out(book);
            WriteResultReportLines(input, out);
            book.CloseWorkSheet();
            // The workbook is saved later: its line waits for that save.
            engine.PendingWorkbookLogLines << done;
        } else {
            ctx.WriteLog(
                LogTime() +
                QStringLiteral(": ExportMeasurementResult: export mode %1 writes nothing").arg(settings.ExportMode));
        }
    } catch (const RunTimeError &e) {
        error = e.Number;
        failure = engine.FailureText(path, e);
    } catch (const std::exception &e) {
        error = ReportDeviceIOError;
        failure = engine.FailureText(path, e);
    }
    if (error != 0)
        engine.ExportFailed = true;
    if (error != 0 && ctx.ApplicationState == 0) {
        ctx.WriteLog(LogTime() + QStringLiteral(": ExportMeasurementResult: ") + QString::number(error) +
                     QStringLiteral(": ") + failure);
        QString message = QStringLiteral("Error during result export!");
        if (error == 32001)
            message += QStringLiteral(" Can't write to export file.");
        else if (error == 32002)
            message += QStringLiteral(" Can't open export file.");
        message += QStringLiteral("\n") + failure;
        engine.View().DisplayErrorMessage(message);
    }
    engine.ExportStepsDone += 1;
}
