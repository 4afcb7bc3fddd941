#include "ExportDriverRig.h"
#include "meter-sim/SimDataFile.h"
#include "support/CalcReading.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// What the workbooks hold, as LibreOffice Calc reads them, against the text exports of the same measurement. The
// rule, field by field (a text line split at its separator, a row of Calc's cells, column by column):
// - empty fields after the last that holds something count as none; an empty field is an empty cell;
// - a text cell holds the field's text; a number cell the field read as a number;
// - a time cell holds the field read as a time ("d_h:mm:ss.fff", "h:mm:ss.fff" or "m:ss", the milliseconds where the
//   field has them) to the millisecond, the resolution of the text; a date cell the field read as the text export's
//   date and time ("dd.MM.yyyy hh:mm:ss", the milliseconds where the field has them) to the hundredth of a second,
//   all that the file Calc saves keeps of a date's seconds;
// - the "Device Time" column of a measurement with a calendar start holds a date (as a time cell or a date cell) whose
//   time of day the field is;
// - in the report, below "Measurement info:", a field in parentheses is the rest of the row's cells joined by ";"
//   (the event time's own ";" opens a cell in the sheet).
QString calcFileText(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// The seconds of a time field, or of a date field since Calc's day 0; false when the field is neither.
bool calcFieldSeconds(const QString &field, bool date, double &seconds) {
    static const QRegularExpression dateForm(
        QStringLiteral("^(\\d{2})\\.(\\d{2})\\.(\\d{4}) (\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{3}))?$"));
    static const QRegularExpression timeForm(
        QStringLiteral("^(?:(\\d+)_)?(\\d+):(\\d{2})(?::(\\d{2}))?(?:\\.(\\d{3}))?$"));
    if (date) {
        const QRegularExpressionMatch m = dateForm.match(field);
        if (!m.hasMatch())
            return false;
        const double ofDay = m.captured(4).toInt() * 3600.0 + m.captured(5).toInt() * 60.0 + m.captured(6).toInt() +
                             m.captured(7).toInt() / 1000.0;
        seconds = CalcDaySeconds(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt(), ofDay);
        return true;
    }
    const QRegularExpressionMatch m = timeForm.match(field);
    if (!m.hasMatch())
        return false;
    const bool hours = !m.captured(4).isEmpty(); // h:mm:ss, else m:ss
    const double whole = hours
                             ? m.captured(2).toDouble() * 3600.0 + m.captured(3).toInt() * 60.0 + m.captured(4).toInt()
                             : m.captured(2).toDouble() * 60.0 + m.captured(3).toInt();
    seconds = m.captured(1).toDouble() * 86400.0 + whole + m.captured(5).toInt() / 1000.0;
    return true;
}

bool calcSameMillisecond(double a, double b) {
    return std::llround(a * 1000.0) == std::llround(b * 1000.0);
}

// The file Calc saves keeps a date's seconds to the hundredth: the millisecond the text has is rounded to it.
bool calcSameHundredth(double a, double b) {
    return std::abs(a - b) <= 0.0051;
}

QString calcCellShown(const CalcCell &c) {
    switch (c.kind) {
    case CalcCell::Empty:
        return QStringLiteral("(empty)");
    case CalcCell::Text:
        return QStringLiteral("text \"") + c.text + u'"';
    case CalcCell::Number:
        return QStringLiteral("number ") + QString::number(c.number, 'g', 17);
    case CalcCell::Date:
        return QStringLiteral("date, %1 s since day 0").arg(c.seconds, 0, 'f', 3);
    case CalcCell::Time:
        return QStringLiteral("time of %1 s").arg(c.seconds, 0, 'f', 3);
    }
    return QString();
}

// Why a cell is not the field; empty when it is.
QString calcCellFault(const QString &field, const CalcCell &cell, bool timeOfDay) {
    bool same = false;
    double seconds = 0;
    switch (cell.kind) {
    case CalcCell::Empty:
        same = field.isEmpty();
        break;
    case CalcCell::Text:
        same = cell.text == field;
        break;
    case CalcCell::Number: {
        bool number = false;
        const double value = field.toDouble(&number);
        same = number && value == cell.number;
        break;
    }
    case CalcCell::Date:
    case CalcCell::Time: {
        // A calendar moment's time of day, where the field is one; a time cell may hold a date too.
        const double value = timeOfDay ? std::fmod(cell.seconds, 86400.0) : cell.seconds;
        const bool dated = cell.kind == CalcCell::Date && !timeOfDay;
        same = calcFieldSeconds(field, dated, seconds) &&
               (cell.kind == CalcCell::Time ? calcSameMillisecond(seconds, value) : calcSameHundredth(seconds, value));
    } break;
    }
    return same ? QString() : QStringLiteral("Calc reads ") + calcCellShown(cell);
}

// Compares the lines of a text export with a sheet; the faults, one a line, each with its place.
QStringList calcSheetFaults(const QString &what, const QString &text, const QString &separator, const CalcSheet &sheet,
                            bool calendarStart) {
    QStringList faults;
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (lines.endsWith(QString()))
        lines.removeLast();
    if (lines.size() != sheet.rows.size())
        faults << QStringLiteral("%1: %2 lines, %3 rows in Calc").arg(what).arg(lines.size()).arg(sheet.rows.size());
    QList<int> timeOfDay;
    bool information = false;
    for (qsizetype r = 0; r < std::min(lines.size(), sheet.rows.size()); ++r) {
        QStringList fields = lines[r].split(separator);
        while (!fields.isEmpty() && fields.last().isEmpty())
            fields.removeLast();
        const CalcRow &row = sheet.rows[r];
        if (r == 0 && calendarStart)
            for (qsizetype c = 0; c < fields.size(); ++c)
                if (fields[c] == QLatin1String("Device Time"))
                    timeOfDay << int(c);
        information = information || lines[r] == QLatin1String("Measurement info:");
        QList<CalcCell> cells = row;
        if (information && !fields.isEmpty() && fields.last().startsWith(u'(') && fields.last().endsWith(u')')) {
            fields.last() = fields.last().mid(1, fields.last().size() - 2);
            QStringList rest;
            for (qsizetype c = fields.size() - 1; c < cells.size(); ++c)
                rest << cells[c].text;
            cells = cells.mid(0, fields.size() - 1);
            cells << CalcCell{CalcCell::Text, rest.join(u';')};
        }
        if (fields.size() != cells.size()) {
            faults << QStringLiteral("%1 line %2 \"%3\": %4 fields, %5 cells in Calc")
                          .arg(what)
                          .arg(r + 1)
                          .arg(lines[r])
                          .arg(fields.size())
                          .arg(cells.size());
            continue;
        }
        for (qsizetype c = 0; c < fields.size(); ++c)
            if (const QString fault = calcCellFault(fields[c], cells[c], timeOfDay.contains(int(c))); !fault.isEmpty())
                faults << QStringLiteral("%1 line %2 field %3 \"%4\": %5")
                              .arg(what)
                              .arg(r + 1)
                              .arg(c + 1)
                              .arg(fields[c], fault);
    }
    return faults;
}

// One measurement exported twice through the driver, as text files and as workbooks.
struct CalcCase {
    const char *name;
    bool calendarStart;
    qint32 startTime;
};

class WorkbooksInCalcTest : public ExportDriverRig {
protected:
    void SetUp() override { SetUpRig(QStringLiteral(";")); }

    // The measurement at index: 400 records of 125 ms with a pause, a back-erase, markers and octave spectra, and a
    // result with every line of the report that holds a time.
    void addMeasurement(const CalcCase &c, int index) {
        StorageFileRecord r;
        r.FileID = index;
        r.MeasurementID = 16 + index;
        r.StartTime = c.startTime;
        r.AbsoluteStartTime = c.calendarStart ? -1 : 0;
        r.StorageIntervals.fill(3);
        r.StorageIntervals[30] = 6;
        r.PeakThreshold = {135, 137, 140};
        r.LAFnPercent = {5, 50, 95};
        r.StorageFileFlags = StatusListInfo | StatusFileInfo | StatusResult | StatusDataComplete;
        MeasurementResultRecord &v = r.ResultValues;
        v.PresentMask = 1 | (1 << 2) | (1 << 6) | (1 << 10) | (1 << 11) | (1 << 13) | (1 << 30);
        v.Time = {3725, 128}; // 1:02:05.500
        v.LAFmax = 8812;
        v.LAeq = 6521;
        v.LCpeakAbove1 = 75 * 256 + 100; // 1:15
        v.LCpeakAbove2 = 0;
        v.LAFn1 = 7001;
        v.SpectrumKind = 17;
        for (size_t b = 0; b < v.OctaveLevels.size(); ++b)
            v.OctaveLevels[b] = qint16(b == 0 ? -1999 : 4000 + 111 * qint16(b));
        if (records.Storage.StorageFiles.empty())
            records.Storage.StorageFiles.resize(1);
        records.Storage.StorageFiles.push_back(r);
        QFile data(GetTmpMeasurementFileName(localFiles(), records.Storage.StorageFiles, index));
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        data.write(SimDemoMeasurementData(true, 400, index, false, 32));
    }

    // Every writer in the one form: two history files, the report and the result list. The workbooks hold the
    // history files as two worksheets of one, the report and the list as two of another.
    void configure(bool workbook, const QString &prefix) {
        DataExportSettings s;
        s.Revisor.ExportEnabled = 0;
        s.NumberOfFiles = 2;
        s.Files.resize(3);
        // The times with every sample (rows the history writer builds the short way), then the times beside the
        // LCpeak duration, LAeq over 5 s and a spectrum (the full way).
        const std::vector<ExportValueEntry> values[2] = {
            {{0, 3, 0}, {1, 3, 0}, {2, 3, 0}, {3, 3, 0}, {18, 3, 0}, {35, 3, 0}, {37, 3, 0}},
            {{0, 3, 0}, {1, 3, 0}, {2, 3, 0}, {12, 3, 0}, {8, 3, 7}, {32, 6, 0}},
        };
        for (int n = 1; n <= 2; ++n) {
            ExportFileSettings &h = s.Files[size_t(n)];
            h.ExportEnabled = -1;
            h.ExportMode = workbook ? 1 : 0;
            h.FileTitle = prefix + QStringLiteral("History%1.txt").arg(n);
            h.SpreadSheetTitle = prefix + QStringLiteral("History.xml");
            h.WorkSheetTitle = QStringLiteral("History%1").arg(n);
            h.Values.assign(1, ExportValueEntry{});
            h.Values.insert(h.Values.end(), values[n - 1].begin(), values[n - 1].end());
            h.NumberOfValues = qint16(values[n - 1].size());
        }
        s.Result.ExportEnabled = -1;
        s.Result.ExportMode = workbook ? 1 : 0;
        s.Result.UseTabSeparation = -1;
        s.Result.FileTitle = prefix + QStringLiteral("Result.txt");
        s.Result.SpreadSheetTitle = prefix + QStringLiteral("Results.xml");
        s.Result.WorkSheetTitle = QStringLiteral("Result");
        ExportFileSettings &l = s.ResultList;
        l.ExportEnabled = -1;
        l.ExportMode = workbook ? 1 : 0;
        l.FileTitle = prefix + QStringLiteral("ResultList.txt");
        l.SpreadSheetTitle = prefix + QStringLiteral("Results.xml");
        l.WorkSheetTitle = QStringLiteral("List");
        l.Values.assign(1, ExportValueEntry{});
        for (qint16 kind : {0, 1, 2, 6, 10, 11, 13, 26, 29, 31})
            l.Values.push_back({kind, 0, 0});
        l.NumberOfValues = qint16(l.Values.size() - 1);
        engine.DataExportSettings = s;
    }

    int run(int index) {
        bool autoExport = true;
        engine.ExportSettingsDialogState = {0, 1};
        for (int tick = 0; tick < 2000; ++tick)
            if (const int result = driver.ExportMeasurement(index, autoExport))
                return result;
        return -1;
    }
};

TEST_F(WorkbooksInCalcTest, EveryCellReadsAsTheTextExportSays) {
    const qint32 may13 = qint32(QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC)
                                    .secsTo(QDateTime(QDate(2024, 5, 13), QTime(10, 0), Qt::UTC)));
    const CalcCase cases[] = {{"Running", false, 750}, {"Calendar", true, may13}};
    exportFolder = env.path() + QStringLiteral("/export");
    QDir().mkpath(exportFolder);
    QStringList workbooks;
    for (int i = 0; i < 2; ++i) {
        const QString prefix = QString::fromLatin1(cases[i].name);
        addMeasurement(cases[i], i + 1);
        for (const bool workbook : {false, true}) {
            configure(workbook, prefix);
            ASSERT_EQ(run(i + 1), 1) << prefix.toStdString() << (workbook ? " workbooks" : " text files") << " "
                                     << view.calls.join(u'|').toStdString();
        }
        workbooks << exportFolder + u'/' + prefix + QStringLiteral("History.xml")
                  << exportFolder + u'/' + prefix + QStringLiteral("Results.xml");
    }
    ASSERT_TRUE(view.calls.filter(QStringLiteral("message=")).isEmpty()) << view.calls.join(u'|').toStdString();

    QMap<QString, QList<CalcSheet>> read;
    QString failure;
    ASSERT_TRUE(ReadWithCalc(workbooks, env.path(), read, failure)) << failure.toStdString();

    for (const CalcCase &c : cases) {
        const QString prefix = exportFolder + u'/' + QLatin1String(c.name);
        // Every sheet of both workbooks, by name.
        QMap<QString, CalcSheet> sheets;
        for (const QString &book : {QStringLiteral("History.xml"), QStringLiteral("Results.xml")})
            for (const CalcSheet &sheet : read.value(prefix + book))
                sheets.insert(sheet.name, sheet);
        ASSERT_EQ(sheets.keys(), QStringList({QStringLiteral("History1"), QStringLiteral("History2"),
                                              QStringLiteral("List"), QStringLiteral("Result")}))
            << c.name;
        // A row for each of the 400 records, about; the list's header and row.
        EXPECT_GT(sheets[QStringLiteral("History1")].rows.size(), 300) << c.name;
        EXPECT_EQ(sheets[QStringLiteral("List")].rows.size(), 2) << c.name;
        const struct {
            const char *sheet, *text, *separator;
        } pairs[] = {{"History1", "History1.txt", ";"},
                     {"History2", "History2.txt", ";"},
                     {"Result", "Result.txt", "\t"},
                     {"List", "ResultList.txt", ";"}};
        QStringList faults;
        for (const auto &p : pairs)
            faults << calcSheetFaults(QLatin1String(c.name) + u' ' + QLatin1String(p.sheet),
                                      calcFileText(prefix + QLatin1String(p.text)), QLatin1String(p.separator),
                                      sheets[QLatin1String(p.sheet)], c.calendarStart);
        EXPECT_TRUE(faults.isEmpty()) << faults.size() << " cells differ, the first of them:\n"
                                      << faults.mid(0, 40).join(u'\n').toStdString();
    }
}

} // namespace
