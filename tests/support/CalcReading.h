#pragma once

#include <QList>
#include <QMap>
#include <QString>

// A cell as LibreOffice Calc holds it after opening a workbook.
struct CalcCell {
    enum Kind { Empty, Text, Number, Date, Time };
    Kind kind = Empty;
    QString text;       // Text
    double number = 0;  // Number
    double seconds = 0; // Date: seconds since Calc's day 0, 1899-12-30 00:00; Time: the time in seconds
};
using CalcRow = QList<CalcCell>;
struct CalcSheet {
    QString name;
    QList<CalcRow> rows; // without the empty rows and cells after the last one that holds something
};

// The calendar's seconds since Calc's day 0 (1899-12-30 00:00), as a Date cell holds them.
double CalcDaySeconds(int year, int month, int day, double secondOfDay);

// Opens the workbooks with LibreOffice Calc (soffice, headless, all in one call, with a profile and home of its own
// below workFolder) and reads back every sheet as Calc holds it: the flat OpenDocument file Calc saves of each keeps
// the cells' values and types, where its csv filter would write only what a cell shows. The sheets are keyed by the
// workbook's path. False with the reason when soffice is missing, fails or hangs, or a file cannot be read.
bool ReadWithCalc(const QStringList &workbooks, const QString &workFolder, QMap<QString, QList<CalcSheet>> &sheets,
                  QString &failure);
