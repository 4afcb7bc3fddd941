#include "export/ResultList.h"

#include "export/DataExport.h"

void ExportMeasurementResultList(DataExport &engine) {
    (void)engine;
}
