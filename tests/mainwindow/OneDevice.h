/*
 * Answers device-list queries from three public fields, with no storage or hardware behind them.
 * Selecting, saving and restoring do nothing, so the entry changes only when a test writes the
 * fields.
 */
#pragma once

#include "session/Session.h"

#include <QString>

// A device list with one meter, always selected.
struct OneDevice : DeviceDirectory {
    QString ftdiSerial;
    int port = 0;
    QString variant;

    OneDevice(QString ftdi, int comPort, QString modelVariant)
        : ftdiSerial(std::move(ftdi)), port(comPort), variant(std::move(modelVariant)) {}
    int SelectedDevice() const override { return 1; }
    void SetSelectedDevice(int) override {}
    int DeviceCount() const override { return 1; }
    bool DeviceEntry(int index, SessionDevice &e) const override {
        // Entries count from 1, matching SelectedDevice; another index leaves e untouched.
        if (index != 1)
            return false;
        e.FtdiSerial = ftdiSerial;
        e.ComPortNumber = port;
        e.ModelVariant = variant;
        return true;
    }
    int GetDeviceList() override { return 1; }
    void SaveDeviceList() override {}
    void RestoreDeviceList() override {}
};
