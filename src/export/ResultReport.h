#pragma once

#include <QtGlobal>

class DataExport;

// Writes the result report of the measurement being exported.
void ExportMeasurementResult(DataExport &engine);
