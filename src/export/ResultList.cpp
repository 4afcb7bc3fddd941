/*
 * Adds one measurement as a row to a running result list, kept either as an ANSI text file or as a
 * worksheet of an open workbook. ExportMeasurementResultList checks the mode, calls resultListRun
 * and turns its exceptions into the failure flag, a log line and a message. A run opens or looks
 * at the target, reads from the registry what the last header was written under, builds header and
 * row in memory, and then writes. A header goes out again when the target is new or the columns or
 * their settings differ. The registry and the engine's column mask are updated last, so an earlier
 * exception leaves the old header on record.
 */
#include "export/ResultList.h"

#include "core/FileWrites.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/cRegistry.h"
#include "export/DataExport.h"
#include "export/ExportView.h"
#include "export/ResultListCells.h"
#include "link/AppContext.h"
#include "platform/Ansi.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <optional>

namespace {

constexpr const char *ResultListDoneText = ": Measurement result list export done";
constexpr const char *ResultListConfigurationValue = "LastExport_MeasurementConfiguration";
constexpr const char *ResultListFallbackConfigurationValue = "MeasurementConfiguration";
constexpr const char *ResultListNumberOfValuesValue = "LastExport_NumberOfValues";
constexpr const char *ResultListValueConfigurationValue = "LastExport_ValueConfiguration";
// One byte for each column kind 0..31, indexed by the kind itself and not by the column's place in
// the list.
constexpr int ResultListStoredBytes = 32;

QString resultListSection() {
    return QString::fromLatin1(ExportSettingsKey) + QStringLiteral("\\ResultList");
}

// One value of the ResultList key, set up in full on the shared registry object before the read.
QVariant resultListRead(cRegistry &reg, const char *name, long type) {
    // All four properties are set each time, because the shared object may still point at the
    // value of its previous user.
    reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    reg.SectionKey = resultListSection();
    reg.ValueKey = QString::fromLatin1(name);
    reg.ValueType = type;
    return reg.Value();
}

void resultListWrite(cRegistry &reg, const char *name, long type, const QVariant &value) {
    reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    reg.SectionKey = resultListSection();
    reg.ValueKey = QString::fromLatin1(name);
    reg.ValueType = type;
    reg.SetValue(value);
}

// A stored byte string read the classic way: index m of an m-byte value reads as 0, anything further
// is out of reach.
std::optional<quint8> resultListStoredByte(const QByteArray &bytes, int index) {
    // With 3 stored bytes, indexes 0 to 2 give those bytes, index 3 gives 0 and index 4 gives
    // nothing.
    if (index < bytes.size())
        return quint8(bytes.at(index));
    if (index == bytes.size())
        return quint8(0);
    return std::nullopt;
}

// What the last header was written under. A value that is missing, of another type or too short counts
// as missing, so the next header rewrites it rather than every later export failing on it.
struct ResultListLastHeader {
    std::optional<QByteArray> Configuration;
    std::optional<QByteArray> ValueIds; // exactly LastExport_NumberOfValues bytes
};

// Fills the two members independently: a bad id list still leaves a usable Configuration, and
// either one missing is enough to make a header due.
ResultListLastHeader resultListLastHeader(cRegistry &reg) {
    ResultListLastHeader out;
    QVariant v = resultListRead(reg, ResultListConfigurationValue, RegistryStore::REG_BINARY);
    // The fallback name is tried only when the first value is absent. A first value of the wrong
    // type is still valid as a QVariant, so it ends as a missing configuration.
    if (!v.isValid())
        v = resultListRead(reg, ResultListFallbackConfigurationValue, RegistryStore::REG_BINARY);
    if (v.typeId() == QMetaType::QByteArray)
        out.Configuration = v.toByteArray();

    const QVariant n = resultListRead(reg, ResultListNumberOfValuesValue, RegistryStore::REG_DWORD);
    const QVariant ids = resultListRead(reg, ResultListValueConfigurationValue, RegistryStore::REG_BINARY);
    if (n.typeId() != QMetaType::Int || ids.typeId() != QMetaType::QByteArray)
        return out;
    const int count = n.toInt();
    // Bounds the loop below before a damaged count can drive it; 32767 is also the highest column
    // number nextColumn hands out.
    if (count < 0 || count > 32767)
        return out;
    const QByteArray stored = ids.toByteArray();
    QByteArray list;
    for (int i = 0; i < count; ++i) {
        const auto b = resultListStoredByte(stored, i);
        // A count of 5 with 4 stored bytes gets 0 as its fifth id; with 3 stored bytes the fifth
        // is out of reach and the whole list counts as missing.
        if (!b)
            return out;
        list.append(char(*b));
    }
    // A count of 0 gives a present but empty list, which is not the same as a missing one.
    out.ValueIds = list;
    return out;
}

// The spreadsheet styles of the list, made or found again in the open workbook.
struct ResultListStyles {
    QString Number, String, Level;
};

// The number format of a time column. Square brackets keep a unit from wrapping: a running start
// of 25 hours shows as 25:00:00 in kind 1, but as 01:00:00 under the hh of kind 2. The peak times
// of kinds 10 to 12 take the last branch.
QString resultListTimeStyle(cXMLExcelExport &x, int kind, bool absolute) {
    QString format;
    if (kind == 1)
        format = absolute ? QStringLiteral("dd/mm/yyyy\\ hh:mm:ss") : QStringLiteral("[h]:mm:ss");
    else if (kind == 2)
        format = QStringLiteral("hh:mm:ss");
    else if (kind == 31)
        format = QStringLiteral("[h]:mm:ss.000");
    else
        format = QStringLiteral("[m]:ss");
    // A calendar start is a DateTime cell; a start since day 0 and the durations are Numbers of days.
    const bool calendar = (kind == 1 || kind == 2) && absolute;
    return x.AddStyle(QString(), calendar ? QStringLiteral("DateTime") : QStringLiteral("Number"), format, QString());
}

QString resultListErrorMessage(long number) {
    if (number == 32001)
        return QStringLiteral("Error during ResultList export! Can't write to export file.");
    if (number == 32002)
        return QStringLiteral("Error during result export! Can't open export file.");
    return QStringLiteral("Error during ResultList export!");
}

// Appends the lines as one record; on failure the file is left as it was.
void resultListAppend(const QString &path, const QByteArray &bytes) {
    // Asked before the file is opened; a refusal carries the same number as a file that could not
    // be opened.
    if (QString why; !MayWriteFile(path, &why))
        throw FileError(75, why);
    QString why;
    switch (AppendRecord(path, bytes, &why)) {
    case AppendResult::Done:
        return;
    case AppendResult::NotOpened:
        throw FileError(75, why);
    case AppendResult::NotWritten:
        throw FileError(57, why);
    }
}

// Does the whole export of one row and reports every failure by throwing. Header and row are
// complete before the text file is touched, so an overflow or a bad column kind leaves that file
// unchanged.
void resultListRun(DataExport &engine) {
    AppContext &ctx = engine.Context();
    const ExportFileSettings &settings = engine.DataExportSettings.ResultList;
    const StorageFileRecord &record = engine.ExportMeasurementRecord;
    const bool spreadsheet = settings.ExportMode == 1;

    const QString path = engine.ExportTargetPath(settings.Path, engine.ResultListTargetName);
    bool isNew = false;
    bool headerDue = false;

    // Opening: the text file is only looked at here and written at the end in one piece.
    cXMLExcelExport *book = nullptr;
    ResultListStyles styles;
    const RegionalSettings regional = engine.ExportFormat();
    ResultListFormat format;
    format.Spreadsheet = spreadsheet;
    // Levels and durations take their decimal marks from two different sources, so the two may
    // differ within one row.
    format.LevelDecimalMark = engine.GetLocaleDecimalSeparator();
    format.DurationDecimalMark = regional.DecimalSeparator;
    format.ShortDateFormat = regional.ShortDateFormat;
    if (spreadsheet) {
        if (const int error = engine.UseWorkbook(path))
            throw FileError(error, engine.WorkbookFailure);
        book = engine.CurrentExcelExport.get();
        // The flag is only ever raised here, since another export into the same workbook may
        // already have asked for it.
        if (!book->StoreValidInfo)
            book->StoreValidInfo = settings.StoreValidInfo;
        book->WorkSheetName = settings.WorkSheetTitle;
        // SelectWorkSheet takes no argument, so the title has to be set before it. A sheet that
        // cannot be selected is created, and a new sheet needs a header.
        if (!book->SelectWorkSheet()) {
            if (!book->CreateWorkSheet())
                throw RunTimeError(5, QStringLiteral("Worksheet not created"));
            isNew = headerDue = true;
        }
        book->AddStyle(QStringLiteral("Default"), QString(), QString(), QStringLiteral("Right"));
        styles.Number = book->AddStyle(QStringLiteral("sNumber"), QStringLiteral("Number"), QString(), QString());
        styles.String = book->AddStyle(QStringLiteral("sString"), QStringLiteral("String"), QString(), QString());
        styles.Level = book->AddStyle(QString(), QStringLiteral("Number"), QStringLiteral("0.0"), QString());
        // Rows of a sheet are handed over as one joined string, with this separator whatever the
        // regional settings say.
        format.ListSeparator = QStringLiteral(";");
    } else {
        // This decides two things later: that a header is written, and that no blank line goes
        // before it.
        if (!ctx.fileSystem.FileExists(path))
            isNew = headerDue = true;
        format.ListSeparator = regional.ListSeparator;
    }

    // The last header's configuration; its columns widen the remembered column set.
    cRegistry &reg = ctx.Registry();
    const ResultListLastHeader last = resultListLastHeader(reg);
    if (!last.Configuration)
        headerDue = true;
    if (last.ValueIds)
        for (const char id : *last.ValueIds)
            SetResultListColumnBit(engine.ResultListColumnMask, quint8(id));

    const ResultListStart start = ResultListStartOf(record);
    const ResultListCorrections corrections = ResultListCorrectionsOf(record, engine.ValueTables);

    // Header pass.
    const std::vector<ExportValueEntry> &values = engine.ResultListColumns;
    // Entry 0 of the vector is not a column, so the loops start at 1. The lower bound turns an
    // empty vector into 0 columns instead of -1.
    const int count = std::max<int>(int(values.size()) - 1, 0);
    QString header;
    QByteArray configuration(ResultListStoredBytes, '\0');
    QByteArray valueIds;
    ResultListColumnMask columns{0, 0};
    // Counts worksheet columns, not kinds, because a spectrum kind spans several. Kinds 0, 26 and
    // 3 in octave mode take column 1, columns 2 to 12 and column 13.
    int column = 0;
    const auto nextColumn = [&column] {
        if (column >= 32767)
            throw RunTimeError(6, QStringLiteral("Overflow"));
        return qint16(++column);
    };
    for (int i = 1; i <= count; ++i) {
        const int kind = values[size_t(i)].ValueId;
        if (i > 1)
            header += format.ListSeparator;
        SetResultListColumnBit(columns, kind);
        const quint8 byte = ResultListConfigurationByte(kind, record);
        // ResultListConfigurationByte has already refused a kind outside 0..31, so this index
        // stays within the 32 bytes.
        configuration[kind] = char(byte);
        valueIds.append(char(quint8(kind)));
        header += ResultListHeaderText(kind, record, engine.ValueTables, format.ListSeparator);
        if (book) {
            if (kind == 0 || kind == 29 || kind == 30) {
                book->SetColumnStyle(nextColumn(), styles.Number);
            } else if (kind == 1 || kind == 2 || (kind >= 10 && kind <= 12) || kind == 31) {
                book->SetColumnStyle(nextColumn(), resultListTimeStyle(*book, kind, start.Absolute));
            } else if (kind >= 26 && kind <= 28) {
                // Must match the number of header cells and row cells the kind yields, or the
                // styles of all later columns shift.
                const int bands = record.ThirdOctaveSpectrum ? ExportValueTables::BandCount : 11;
                for (int b = 0; b < bands; ++b)
                    book->SetColumnStyle(nextColumn(), styles.Level);
            } else {
                book->SetColumnStyle(nextColumn(), styles.Level);
            }
        }
        if (last.Configuration) {
            // Only kinds in the current list are compared. A peak threshold changed from 135 to
            // 140 changes the byte of its kind and so brings a new header, although the columns
            // are the same.
            const auto stored = resultListStoredByte(*last.Configuration, kind);
            if (!stored || *stored != byte)
                headerDue = true;
        }
    }
    if (columns != engine.ResultListColumnMask)
        headerDue = true;
    // The column set alone misses a new order, a column twice and a column the start-up already knew.
    if (!last.ValueIds || *last.ValueIds != valueIds)
        headerDue = true;

    // Row.
    QString row;
    // Empty cells still get their separators, so three one-cell columns without values give two
    // separators and a row that is written. Only a list without columns leaves the row empty.
    for (int i = 1; i <= count; ++i) {
        const int kind = values[size_t(i)].ValueId;
        if (i > 1)
            row += format.ListSeparator;
        row += ResultListCellText(kind, record, start, corrections, format);
    }

    // Writing: everything of this call at once.
    if (book) {
        // A result of 0 means the row was refused. RaiseWorkbookWriteFailure may return when the
        // cause was not the disk, so the second throw makes sure the refusal still ends the
        // export.
        const auto check = [book](qint16 result) {
            if (result == 0) {
                RaiseWorkbookWriteFailure(*book, 57);
                throw RunTimeError(5, QStringLiteral("Worksheet row not added"));
            }
        };
        if (headerDue) {
            // The counter stands at the last data column, so this styles the one to its right.
            book->SetColumnStyle(nextColumn(), styles.String);
            // An empty row sets the new header apart from the rows already on the sheet.
            if (!isNew)
                check(book->AddRow(QString()));
            check(book->AddHeaderLine(header));
        }
        if (!row.isEmpty())
            check(book->AddRow(row));
        book->CloseWorkSheet();
    } else {
        QString lines;
        // Earlier records end in CR LF, so the leading CR LF gives one blank line between the old
        // rows and the new header.
        if (headerDue)
            lines += (isNew ? QString() : QStringLiteral("\r\n")) + header + QStringLiteral("\r\n");
        if (!row.isEmpty())
            lines += row + QStringLiteral("\r\n");
        resultListAppend(path, toAnsi(lines));
        // Set before the sidecar is written, so that it describes this measurement.
        engine.Sidecar.MeasurementEntry = engine.ExportMeasurementIndex;
        if (settings.StoreValidInfo == 0) {
            engine.Sidecar.DeleteValidInfoFile(path);
        } else {
            // A failed sidecar marks the export as failed but does not throw: the row is already
            // in the list, so its header must still be remembered below.
            if (!engine.Sidecar.WriteValidInfoFile(path))
                engine.ExportFailed = true;
            engine.ExportStepsDone += 1;
            engine.UpdateExportProgress(1);
        }
    }

    // Remembering the header's configuration.
    if (headerDue) {
        // Reached only once the rows were accepted. Stored earlier, a failed write would make the
        // next export believe its header was already there.
        resultListWrite(reg, ResultListConfigurationValue, RegistryStore::REG_BINARY, configuration);
        resultListWrite(reg, ResultListNumberOfValuesValue, RegistryStore::REG_DWORD, QVariant(qint32(count)));
        resultListWrite(reg, ResultListValueConfigurationValue, RegistryStore::REG_BINARY, valueIds);
        // Replaced, not widened, so columns dropped from the list do not call for a header again
        // next time.
        engine.ResultListColumnMask = columns;
    }

    // A workbook's line waits for its save, so a failed save shows no export.
    if (book)
        engine.PendingWorkbookLogLines << QString::fromLatin1(ResultListDoneText);
    else
        engine.WriteExportLog(QString::fromLatin1(ResultListDoneText));
}

} // namespace

// The handlers keep the export's errors from reaching the caller, which learns of them through
// ExportFailed. The step is counted on every handled path, whether the export succeeded, failed or
// was skipped for its mode.
void ExportMeasurementResultList(DataExport &engine) {
    AppContext &ctx = engine.Context();
    const qint16 mode = engine.DataExportSettings.ResultList.ExportMode;
    if (mode != 0 && mode != 1) {
        // Neither a text file nor a workbook: nothing is written and nothing is remembered.
        ctx.WriteLog(LogTime() +
                     QStringLiteral(": ExportMeasurementResultList: ExportMode %1, nothing written").arg(mode));
        engine.ExportStepsDone += 1;
        return;
    }
    long error = 0;
    QString failure; // the file and the reason
    // Worked out again outside the try block, because the handlers need the path for their text.
    const QString path =
        engine.ExportTargetPath(engine.DataExportSettings.ResultList.Path, engine.ResultListTargetName);
    try {
        resultListRun(engine);
    } catch (const RunTimeError &e) {
        error = e.Number;
        failure = engine.FailureText(path, e);
    } catch (const RegistryError &e) {
        // The list's record in the settings, not the file.
        error = e.Number;
        failure = engine.FailureText(QString(), e);
    } catch (const std::exception &e) {
        // Exceptions without a number of their own are reported as 5.
        error = 5;
        failure = engine.FailureText(path, e);
    }
    if (error != 0)
        engine.ExportFailed = true;
    // The failure flag is set in any state, but the log line and the message appear only while
    // ApplicationState is 0.
    if (error != 0 && ctx.ApplicationState == 0) {
        ctx.WriteLog(LogTime() + QStringLiteral(": ExportMeasurementResultList: ") + QString::number(error) +
                     QStringLiteral(": ") + failure);
        engine.View().DisplayErrorMessage(resultListErrorMessage(error) + QStringLiteral("\n") + failure);
    }
    engine.ExportStepsDone += 1;
}
