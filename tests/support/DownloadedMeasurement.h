#pragma once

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

