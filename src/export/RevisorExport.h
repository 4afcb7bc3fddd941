#pragma once

#include <QString>
#include <QtGlobal>

class DataExport;
class RevisorArchive;

// Writes the measurement as one Revisor file.
void ExportMeasurementDataToRevisor(DataExport &engine);
// The same with the archive writer given (tests inject its failures).
void ExportMeasurementDataToRevisor(DataExport &engine, RevisorArchive &archive);

// Every "," of text turned into "."; text holds the result too. Numbers in the index never depend on
// the user's decimal mark.
QString ConvertDecimalComma(QString &text);
