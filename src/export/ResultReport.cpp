#include "export/ResultReport.h"

#include "export/DataExport.h"

void ExportMeasurementResult(DataExport &engine) {
    (void)engine;
}
