/*
 * Presents a Discovery object through the DeviceDirectory interface and copies single list entries
 * into the caller's record. The saved list is held here, apart from the live one.
 */
#pragma once

#include "link/Discovery.h"
#include "session/SessionPorts.h"

#include <vector>

// The discovery's device list as the session monitor reads and re-finds it.
class DiscoveryDirectory : public DeviceDirectory {
public:
    explicit DiscoveryDirectory(Discovery &discovery) : m_discovery(discovery) {}

    int SelectedDevice() const override { return m_discovery.SelectedDevice; }
    void SetSelectedDevice(int index) override { m_discovery.SelectedDevice = index; }
    int DeviceCount() const override { return m_discovery.DeviceCount(); }
    bool DeviceEntry(int index, SessionDevice &entry) const override {
        // Entries count from 1 and index DeviceList without a shift; an index of 0 or above the
        // count leaves entry untouched.
        if (index < 1 || index > m_discovery.DeviceCount())
            return false;
        const DeviceListEntry &d = m_discovery.DeviceList[size_t(index)];
        entry.FtdiSerial = d.FtdiSerial;
        entry.ModelVariant = d.ModelVariant;
        entry.ComPortNumber = d.ComPortNumber;
        return true;
    }
    int GetDeviceList() override { return m_discovery.GetDeviceList(); }
    void SaveDeviceList() override { m_saved = m_discovery.DeviceList; }
    // Does nothing while the saved list is empty. The copy stays after a restore, so it can be
    // restored again.
    void RestoreDeviceList() override {
        if (!m_saved.empty())
            m_discovery.DeviceList = m_saved;
    }

private:
    Discovery &m_discovery;
    std::vector<DeviceListEntry> m_saved;
};
