#pragma once

#include "export/DataExport.h"
#include "export/ExportDriver.h"
#include "link/LinkRecords.h"
#include "link/LocalFiles.h"
#include "meter-sim/SimDataFile.h"

#include <QFile>

// Measurement 17 downloaded as the meter's list entry 1: started at 750, every storage interval code 6, its result
// LAeq 65.21 dB over 60 s, and its data file of 60 simulated records where the program keeps it. wideMask: the
// 4-byte value masks a device of type 2144 writes. False when the data file could not be written.
inline bool addDownloadedMeasurement(LinkRecords &records, const LocalFileContext &files, bool wideMask) {
    StorageFileRecord r;
    r.FileID = 1;
    r.MeasurementID = 17;
    r.StartTime = 750; // the simulated data counts from the start
    r.StorageIntervals.fill(6);
    r.StorageFileFlags = StatusListInfo | StatusFileInfo | StatusResult | StatusDataComplete;
    r.ResultValues.PresentMask = 1 | (1 << 6);
    r.ResultValues.Time = {60, 0};
    r.ResultValues.LAeq = 6521;
    records.Storage.StorageFiles.push_back(r);
    QFile data(GetTmpMeasurementFileName(files, records.Storage.StorageFiles, 1));
    if (!data.open(QIODevice::WriteOnly))
        return false;
    data.write(SimDemoMeasurementData(wideMask, 60, 3));
    return true;
}

// Runs the automatic export of entry 1 through the driver a step at a time, as the job queue does, the export
// settings dialog's state set to OK; the driver's result, or -1 when it has not ended after 500 steps.
inline int runAutoExport(DataExport &engine, ExportDriver &driver) {
    int index = 1;
    bool autoExport = true;
    engine.ExportSettingsDialogState = {0, 1};
    for (int tick = 0; tick < 500; ++tick)
        if (const int result = driver.ExportMeasurement(index, autoExport))
            return result;
    return -1;
}
