#pragma once

#include "link/DeviceTime.h"

#include <QString>
#include <QStringList>

struct StorageFileRecord;
struct DeviceStateRecord;
struct MeasurementData;

// The time texts of the report's event lines. Seconds and tenth come from one total rounded to tenths
// of a second, so a fraction near the next second carries into it. decimalMark is the system's.
QString FormatAbsoluteMeasurementTime(double start, const DeviceTime &time, const QString &decimalMark);
QString FormatMeasurementTime(const DeviceTime &time, const QString &decimalMark);

// The worksheet styles that the report's columns take.
enum class ReportStyle { Number, String, Level, DateTime, ElapsedTime, Minutes };

// Where the report's lines go: a text file's lines or a worksheet's rows.
class ResultReportOutput {
public:
    virtual ~ResultReportOutput() = default;
    // The worksheet form: the column keeps the style from the next row on. The text form ignores it.
    virtual void SetColumnStyle(int column, ReportStyle style) = 0;
    // One line. The worksheet form gets its cells, which are never split further; the text form one
    // cell, the whole line (none for an empty line).
    virtual void WriteLine(const QStringList &cells) = 0;
};

struct ResultReportInput {
    const StorageFileRecord &Record;
    const DeviceStateRecord &Device;
    const MeasurementData &Data;
    bool Worksheet = false;      // else the text form
    bool TabSeparation = false;  // the text form with tabs, else with ": " and blanks
    QString NumberDecimal;       // the system's decimal mark: levels, sensitivity, event tenths
    QString TimeDecimal;         // the DecimalSeparator value: the milliseconds of the time lines
    QString ShortDateFormat;     // the ShortDateFormat value: the dates of the time lines
};

// Writes the report from the device line to the event list.
void WriteResultReportLines(const ResultReportInput &in, ResultReportOutput &out);
