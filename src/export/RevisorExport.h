#pragma once

#include <QtGlobal>

class DataExport;

// Writes the measurement as one Revisor file.
void ExportMeasurementDataToRevisor(DataExport &engine);
