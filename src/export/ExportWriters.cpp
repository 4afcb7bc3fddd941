/*
 * Hands each planned export job to the free function that does it, with the engine as shared
 * state.
 */
#include "export/ExportWriters.h"

#include "export/HistoryExport.h"
#include "export/ResultList.h"
#include "export/ResultReport.h"
#include "export/RevisorExport.h"

// The leading :: is needed, as the plain name finds this member, which takes no engine.
void ProgramExportWriters::ExportMeasurementDataToCSV(qint16 fileIndex) {
    ::ExportMeasurementDataToCSV(m_engine, fileIndex);
}

void ProgramExportWriters::ExportMeasurementDataToRevisor() {
    ::ExportMeasurementDataToRevisor(m_engine);
}

void ProgramExportWriters::ExportMeasurementResultList() {
    ::ExportMeasurementResultList(m_engine);
}

void ProgramExportWriters::ExportMeasurementResult() {
    ::ExportMeasurementResult(m_engine);
}
