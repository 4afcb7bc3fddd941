/*
 * Turns spreadsheet workbooks into typed cell values by letting LibreOffice Calc convert them to
 * flat OpenDocument XML and parsing that XML. ReadWithCalc prepares a private profile, runs one
 * soffice process over the whole list, then passes each converted file to calcSheets. There a
 * single stream reader walks tables, rows and cells; calcCellText moves that same reader to the
 * end of the cell, so the walk resumes behind it. Dates and times both end up as seconds. A step
 * that fails returns false and leaves the reason in the failure text.
 */
#include "support/CalcReading.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

// Calc's start on a loaded machine takes seconds to tens of seconds; only a hang reaches this (ctest ends a test
// at 300 s).
constexpr int CalcRunMs = 240000;

const QString OfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString TableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString TextNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");

// Compares the namespace URI and the local name, so the prefix used in the XML does not matter.
bool calcIs(const QXmlStreamReader &x, const QString &ns, const char *name) {
    return x.namespaceUri() == ns && x.name() == QLatin1String(name);
}

// "2024-05-13T10:00:15.5" or "2024-05-13".
bool calcDateValue(const QString &text, double &seconds) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:T(\\d{2}):(\\d{2}):([\\d.]+))?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    // Without a time part group 4 is empty and the day starts at 0. "T10:00:15.5" gives 36000 + 0
    // + 15.5 = 36015.5.
    const double ofDay = m.captured(4).isEmpty()
                             ? 0.0
                             : m.captured(4).toInt() * 3600.0 + m.captured(5).toInt() * 60.0 + m.captured(6).toDouble();
    seconds = CalcDaySeconds(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), ofDay);
    return true;
}

// "PT24H05M00S", "PT1090210H00M15.995999705S", with an optional sign and days.
bool calcTimeValue(const QString &text, double &seconds) {
    static const QRegularExpression form(QStringLiteral("^(-)?P(?:(\\d+)D)?T(\\d+)H(\\d+)M([\\d.]+)S$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    // Hours are not limited to a day: "PT24H05M00S" is 86400 + 300 = 86700 s. The sum is in double
    // because 1090210 h is 3924756000 s, more than a 32-bit int holds. A missing day group
    // converts to 0.
    seconds = m.captured(2).toDouble() * 86400.0 + m.captured(3).toDouble() * 3600.0 + m.captured(4).toDouble() * 60.0 +
              m.captured(5).toDouble();
    // The sign covers the whole duration, so it is applied after the sum: "-PT1H30M00S" is -5400.
    if (!m.captured(1).isEmpty())
        seconds = -seconds;
    return true;
}

// The text of a cell's paragraphs, its spaces, tabs and breaks as the elements that stand for them.
QString calcCellText(QXmlStreamReader &x) {
    QString text;
    int paragraphs = 0;
    // The reader must stand on the cell's start tag, which is the 1 counted here. The loop ends
    // once the cell's end tag is consumed, or early on broken XML, which calcSheets reports after
    // its own loop.
    int depth = 1;
    int paragraphDepth = 0; // the depth inside a paragraph, where characters are the cell's; outside it, layout
    while (depth > 0 && !x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            // A cell comment has paragraphs of its own that would mix with the cell's text. The
            // skip also consumes its end tag, so neither depth may count it.
            if (calcIs(x, OfficeNs, "annotation")) {
                x.skipCurrentElement();
                continue;
            }
            ++depth;
            // Elements nested in a paragraph, such as a span, raise this to 2 and their end tags
            // lower it again; it reaches 0 only when the paragraph itself closes.
            if (paragraphDepth > 0)
                ++paragraphDepth;
            // The break goes in front of each paragraph but the first, so "a" and "b" give "a\nb"
            // with none at the end. A space element without a count converts to 0 and is raised to
            // one space.
            if (calcIs(x, TextNs, "p")) {
                paragraphDepth = 1;
                if (paragraphs++ > 0)
                    text += QLatin1Char('\n');
            } else if (calcIs(x, TextNs, "s"))
                text += QString(qMax(1, x.attributes().value(TextNs, QStringLiteral("c")).toInt()), QLatin1Char(' '));
            else if (calcIs(x, TextNs, "tab"))
                text += QLatin1Char('\t');
            else if (calcIs(x, TextNs, "line-break"))
                text += QLatin1Char('\n');
        } else if (x.isEndElement()) {
            --depth;
            if (paragraphDepth > 0)
                --paragraphDepth;
        } else if (x.isCharacters() && paragraphDepth > 0) {
            text += x.text();
        }
    }
    return text;
}

// Every sheet of a flat OpenDocument spreadsheet; repeated rows and cells spelled out up to the last that holds
// something.
bool calcSheets(const QString &path, QList<CalcSheet> &sheets, QString &failure) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failure = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    QXmlStreamReader x(&file);
    // Points into the list, where an append may move the elements, so it is set anew after each
    // one. While it is null, rows and cells are ignored.
    CalcSheet *sheet = nullptr;
    CalcRow row;
    int rowRepeat = 1;
    // Empty cells and rows are only counted here and written out when something filled follows.
    // Those at the end of a row or sheet, often repeated up to the sheet's limit, are thus never
    // stored.
    int emptyCells = 0, emptyRows = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            if (calcIs(x, TableNs, "table")) {
                sheets.append(CalcSheet{x.attributes().value(TableNs, QStringLiteral("name")).toString(), {}});
                sheet = &sheets.last();
                // Empty rows still pending belong to the end of the previous sheet and must not
                // move into this one.
                emptyRows = 0;
            } else if (calcIs(x, TableNs, "table-row") && sheet) {
                row.clear();
                emptyCells = 0;
                // Kept until the row's end tag, which carries no attributes. A missing attribute
                // converts to 0 and counts as 1.
                rowRepeat = qMax(1, x.attributes().value(TableNs, QStringLiteral("number-rows-repeated")).toInt());
            } else if ((calcIs(x, TableNs, "table-cell") || calcIs(x, TableNs, "covered-table-cell")) && sheet) {
                // Attributes belong to the current start tag, so they are taken before
                // calcCellText moves the reader. Cells covered by a merged one are handled alike,
                // which keeps later cells in their columns.
                const QXmlStreamAttributes a = x.attributes();
                const int repeat = qMax(1, a.value(TableNs, QStringLiteral("number-columns-repeated")).toInt());
                const QString type = a.value(OfficeNs, QStringLiteral("value-type")).toString();
                CalcCell cell;
                bool read = true;
                if (type == QLatin1String("string")) {
                    cell.kind = CalcCell::Text;
                    cell.text = a.hasAttribute(OfficeNs, QStringLiteral("string-value"))
                                    ? a.value(OfficeNs, QStringLiteral("string-value")).toString()
                                    : QString();
                } else if (type == QLatin1String("float") || type == QLatin1String("percentage") ||
                           type == QLatin1String("currency")) {
                    cell.kind = CalcCell::Number;
                    cell.number = a.value(OfficeNs, QStringLiteral("value")).toString().toDouble(&read);
                } else if (type == QLatin1String("date")) {
                    cell.kind = CalcCell::Date;
                    read = calcDateValue(a.value(OfficeNs, QStringLiteral("date-value")).toString(), cell.seconds);
                } else if (type == QLatin1String("time")) {
                    cell.kind = CalcCell::Time;
                    read = calcTimeValue(a.value(OfficeNs, QStringLiteral("time-value")).toString(), cell.seconds);
                } else if (!type.isEmpty()) {
                    // An unhandled type, such as boolean, fails the read instead of passing for an
                    // empty cell.
                    failure = path + QStringLiteral(": a cell of the type ") + type;
                    return false;
                }
                if (!read) {
                    failure = path + QStringLiteral(": a ") + type + QStringLiteral(" cell's value is unreadable");
                    return false;
                }
                // Called for numbers and dates too, since it is what takes the reader past the
                // cell. Its text serves only string cells that got none from the attribute.
                const QString text = calcCellText(x);
                if (cell.kind == CalcCell::Text && cell.text.isEmpty())
                    cell.text = text;
                if (cell.kind == CalcCell::Empty) {
                    emptyCells += repeat;
                } else {
                    // A text, an empty cell repeated twice and a number make a row of four cells:
                    // the two pending ones are appended before the number.
                    for (; emptyCells > 0; --emptyCells)
                        row.append(CalcCell{});
                    for (int i = 0; i < repeat; ++i)
                        row.append(cell);
                }
            }
        } else if (x.isEndElement() && calcIs(x, TableNs, "table-row") && sheet) {
            // A row with no filled cell is still empty here. One filled row, five empty ones and a
            // filled row repeated twice give 1 + 5 + 2 = 8 rows.
            if (row.isEmpty()) {
                emptyRows += rowRepeat;
            } else {
                for (; emptyRows > 0; --emptyRows)
                    sheet->rows.append(CalcRow{});
                for (int i = 0; i < rowRepeat; ++i)
                    sheet->rows.append(row);
            }
        }
    }
    // The loop ends the same way at the end of the document and at an XML error; only this check
    // tells them apart.
    if (x.hasError()) {
        failure = path + QStringLiteral(": ") + x.errorString();
        return false;
    }
    return true;
}

} // namespace

// Day 0 is 1899-12-30, so noon of 1900-01-01 is 2 * 86400 + 43200 = 216000. A date and a duration
// counted from day 0 are therefore comparable: 2024-05-13T10:00:00 equals 1090210 hours.
double CalcDaySeconds(int year, int month, int day, double secondOfDay) {
    return double(QDate(1899, 12, 30).daysTo(QDate(year, month, day))) * 86400.0 + secondOfDay;
}

// The result is keyed by the workbook path exactly as passed in. The work folder should be
// absolute: soffice runs inside it, while this process resolves the same paths from its own
// directory. After a failure, workbooks read earlier in the list remain in the map.
bool ReadWithCalc(const QStringList &workbooks, const QString &workFolder, QMap<QString, QList<CalcSheet>> &sheets,
                  QString &failure) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        failure = QStringLiteral("LibreOffice Calc (soffice) is not installed: scripts/install-deps installs it");
        return false;
    }
    // The office's profile, home, caches and temporary files: all below the work folder, apart from other runs.
    const QString profile = workFolder + QStringLiteral("/calc-profile");
    const QString home = workFolder + QStringLiteral("/calc-home");
    const QString runtime = workFolder + QStringLiteral("/calc-runtime");
    const QString out = workFolder + QStringLiteral("/calc-out");
    // The profile's user folder has to exist before the settings file is written, as opening a
    // file creates no folders.
    for (const QString &folder : {profile + QStringLiteral("/user"), home, runtime, out})
        QDir().mkpath(folder);
    // A runtime directory is expected to be accessible to its owner alone.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A profile that has seen a later version already: the first start of a version runs a graphics self-test
    // that takes longer than the conversion.
    QFile settings(profile + QStringLiteral("/user/registrymodifications.xcu"));
    if (!settings.open(QIODevice::WriteOnly) ||
        settings.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\">\n"
                       "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
                       "oor:op=\"fuse\"><value>99.9</value></prop></item>\n"
                       "</oor:items>\n") < 0) {
        failure = settings.fileName() + QStringLiteral(": ") + settings.errorString();
        return false;
    }
    // Flushes the settings to disk before soffice starts and reads them.
    settings.close();

    // Starts from the inherited environment so that PATH and the like remain; the changes reach
    // only the child process.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("TMPDIR"), home);
    QProcess calc;
    calc.setProcessEnvironment(env);
    calc.setWorkingDirectory(workFolder);
    // This option takes a URL, not a plain path. With its own profile the run does not hand its
    // files to an office that is already open.
    QStringList arguments{QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
                          QStringLiteral("--headless"),
                          QStringLiteral("--norestore"),
                          QStringLiteral("--convert-to"),
                          QStringLiteral("fods"),
                          QStringLiteral("--outdir"),
                          out};
    // One process converts the whole list, so the start-up is paid once and the time limit covers
    // all workbooks together.
    arguments += workbooks;
    calc.start(soffice, arguments);
    if (!calc.waitForStarted()) {
        failure = soffice + QStringLiteral(" does not start: ") + calc.errorString();
        return false;
    }
    if (!calc.waitForFinished(CalcRunMs)) {
        // The second wait lets the killed process end before the QProcess object is destroyed.
        calc.kill();
        calc.waitForFinished();
        failure = soffice + QStringLiteral(" did not end within %1 s").arg(CalcRunMs / 1000);
        return false;
    }
    const QString said = QString::fromLocal8Bit(calc.readAllStandardOutput() + calc.readAllStandardError());
    if (calc.exitStatus() != QProcess::NormalExit || calc.exitCode() != 0) {
        failure = soffice + QStringLiteral(" ended with %1: ").arg(calc.exitCode()) + said;
        return false;
    }
    for (const QString &workbook : workbooks) {
        // Only the last suffix is replaced: "a.b.xlsx" becomes "a.b.fods". All results share one
        // folder, so the workbooks of a call need different base names.
        const QString converted = out + u'/' + QFileInfo(workbook).completeBaseName() + QStringLiteral(".fods");
        // An exit code of 0 does not prove that each workbook was converted, so the output file is
        // checked and soffice's own messages go into the failure.
        if (!QFileInfo::exists(converted)) {
            failure = soffice + QStringLiteral(" converted no ") + workbook + QStringLiteral(": ") + said;
            return false;
        }
        // calcSheets appends, so each workbook gets a fresh list, and a partly read one never
        // reaches the map.
        QList<CalcSheet> read;
        if (!calcSheets(converted, read, failure))
            return false;
        sheets.insert(workbook, read);
    }
    return true;
}
