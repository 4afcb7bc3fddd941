#pragma once

#include <QtGlobal>

class DataExport;

// Writes history file definition fileIndex of the measurement being exported.
void ExportMeasurementDataToCSV(DataExport &engine, qint16 fileIndex);
