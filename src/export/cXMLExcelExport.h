#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <vector>

struct AppContext;
class ExportView;

// Creates and extends spreadsheet XML workbooks (the 2003 XML format). Of an opened file, only the parts
// the writer may change live in a document tree; the worksheets' rows stay as the file's bytes and are
// parsed and written a piece at a time on save, so the tree of a large workbook never sits in memory. The
// rows of the current worksheet are serialized as they come into a scratch file beside the target and
// spliced into place on save. The save goes to a temporary name that replaces the workbook only when it
// is complete.
class cXMLExcelExport {
public:
    explicit cXMLExcelExport(AppContext &ctx);
    ~cXMLExcelExport();
    cXMLExcelExport(const cXMLExcelExport &) = delete;
    cXMLExcelExport &operator=(const cXMLExcelExport &) = delete;

    QString XMLFileName;
    QString WorkSheetName = QStringLiteral("Export Table 1");
    QString XMLEncoding = QStringLiteral("UTF-8");
    qint16 ErrorMode = 0; // 0 a message box for a load error, 1 OnError
    qint16 StoreValidInfo = 0;
    // Raised with 1 when the existing file is not well-formed and ErrorMode is 1.
    std::function<void(qint16)> OnError;

    // Where the load's progress goes (the stored-measurement list); may be none.
    void SetResponseEndPoint(ExportView *view) { m_view = view; }
    void SetMeasurementEntry(qint16 entry) { m_entry = entry; }
    // A load under way stops at its next chunk.
    void AbortFunctions() { m_abortRequested = true; }

    qint16 OpenExportFile();
    qint16 CloseWorkSheet();
    qint16 SaveExportFile();
    qint16 CreateWorkSheet();
    qint16 SelectWorkSheet();
    // Fields separated by ";"; the list forms never split, for cells that hold the user's text.
    qint16 AddHeaderLine(const QString &content);
    qint16 AddHeaderLine(const QStringList &fields);
    qint16 AddRow(const QString &content);
    qint16 AddRow(const QStringList &fields);
    QString AddStyle(const QString &styleID, const QString &styleType, const QString &styleFormat,
                     const QString &styleAlignmentH);
    qint16 SetColumnStyle(qint16 column, const QString &styleID);

    // Test seam: the save's writing fails once this many bytes are written (negative: never).
    void InjectSaveFailureAfter(qint64 bytes) { m_failSaveAfter = bytes; }
    // Why the last load or save failed ("<file>: <cause>" for the file's own failures); empty when none did. A load's
    // failure is logged here, a save's is left to the caller, who tells it.
    const QString &LastError() const { return m_lastError; }
    // Why rows of the current workbook could not be written ("<file>: <cause>"); empty while every row was. Such a
    // workbook lacks rows: it is never saved, and the earlier file stays.
    const QString &WriteFailure() const { return m_writeFailure; }
    // Test seam: the opened file goes into the tree whole, as a file the scan cannot follow does.
    void ReadAsOneTree(bool on) { m_oneTree = on; }

    struct StyleEntry {
        QString ID;
        QString Type;
        QString Format;
        QString Horizontal;
    };

private:
    struct Document;

    bool attachCurrent();
    void dropDocument();
    bool emitWorkbook(const std::function<bool(const QByteArray &)> &sink);
    bool writeFile();
    qint16 putRow(const QByteArray &row);
    void log(const QString &routine, const QString &text) const;

    AppContext &m_ctx;
    ExportView *m_view = nullptr;
    qint16 m_entry = 1;
    bool m_abortRequested = false;
    qint32 m_loadEventCount = 0;
    qint64 m_failSaveAfter = -1;
    mutable QString m_lastError;
    QString m_writeFailure;
    bool m_oneTree = false;

    std::vector<StyleEntry> m_styleTable = std::vector<StyleEntry>(1);
    qint16 m_nextStyleNumber = 62;
    qint16 m_columnCount = 0;
    QStringList m_columnStyleIDs, m_columnTypes, m_columnFormats;

    std::unique_ptr<Document> m_doc;
};

// A writer's look at a row or header line that the workbook did not take (its result 0): when rows could not be
// written, that failure of the file is raised (FileError with number and WriteFailure); else nothing happens.
void RaiseWorkbookWriteFailure(const cXMLExcelExport &book, long number);
