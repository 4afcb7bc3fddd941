#pragma once

#include <QtGlobal>

class DataExport;

// Appends the measurement's row to the result list.
void ExportMeasurementResultList(DataExport &engine);
