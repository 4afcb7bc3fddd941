#include "export/RevisorExport.h"

#include "export/DataExport.h"

void ExportMeasurementDataToRevisor(DataExport &engine) {
    (void)engine;
}
