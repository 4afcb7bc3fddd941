#pragma once

#include <QtGlobal>
#include <functional>

// The step functions of the background jobs, filled in by the objects that own them: the stored-measurement
// list and download, the export, the setup transfer and the service functions' configuration records.
// A step returns 0 busy, 1 done, 2 failed (the export also 3, broke off) and never blocks. An entry that
// no owner filled yet is a stand-in that ends its job at once.
struct JobSteps {
    std::function<int()> GetMeasurementInformations = [] { return 1; };
    std::function<int(qint32 &argument)> DownloadMeasurements = [](qint32 &) { return 1; };
    std::function<int(qint32 &index)> DownloadMeasurementResult = [](qint32 &) { return 1; };
    std::function<int(qint32 &index)> DownloadMeasurementFile = [](qint32 &) { return 1; };
    std::function<int(int &index, bool &autoExport)> ExportMeasurement = [](int &, bool &) { return 1; };
    std::function<int()> ApplyMeasurementSettings = [] { return 1; };
    std::function<int()> DeleteMeasurementFiles = [] { return 1; };
    std::function<int(qint32 &argument)> SyncTempFiles = [](qint32 &) { return 1; };
    // What the configuration write keeps once the device confirmed it.
    std::function<void()> WriteDeviceConfigurationLog = [] {};
    std::function<void()> SaveDeviceConfigurationFile = [] {};
};
