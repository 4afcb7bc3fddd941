#include "export/HistoryExport.h"

#include "export/DataExport.h"

void ExportMeasurementDataToCSV(DataExport &engine, qint16 fileIndex) {
    (void)engine;
    (void)fileIndex;
}
