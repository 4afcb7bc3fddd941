#pragma once

#include <QtGlobal>

class DataExport;

// The writers the export driver runs, one per planned job. Each handles its own failures (its log line
// and message) and returns normally.
class ExportWriters {
public:
    virtual ~ExportWriters() = default;
    virtual void ExportMeasurementDataToCSV(qint16 fileIndex) = 0; // job type 1: history file i
    virtual void ExportMeasurementDataToRevisor() = 0;             // 2
    virtual void ExportMeasurementResultList() = 0;                // 3
    virtual void ExportMeasurementResult() = 0;                    // 4
};

// The program's writers, working on the engine's state.
class ProgramExportWriters : public ExportWriters {
public:
    explicit ProgramExportWriters(DataExport &engine) : m_engine(engine) {}
    void ExportMeasurementDataToCSV(qint16 fileIndex) override;
    void ExportMeasurementDataToRevisor() override;
    void ExportMeasurementResultList() override;
    void ExportMeasurementResult() override;

private:
    DataExport &m_engine;
};
