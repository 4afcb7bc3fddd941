/*
 * Passes device list and selection calls straight through to a Discovery that must outlive this
 * object; the only state held here is a copy of the list, taken by a save and put back by a
 * restore.
 */
#pragma once

#include "link/Discovery.h"
#include "session/SessionPorts.h"

#include <vector>

// The discovery's device list and selection as the session monitor reads and re-finds them.
class DiscoveryDevices : public DeviceDirectory {
public:
    explicit DiscoveryDevices(Discovery &discovery) : m_discovery(discovery) {}

    int SelectedDevice() const override { return m_discovery.SelectedDevice; }
    void SetSelectedDevice(int index) override { m_discovery.SelectedDevice = index; }
    int DeviceCount() const override { return m_discovery.DeviceCount(); }
    bool DeviceEntry(int index, SessionDevice &entry) const override {
        // Indexes run from 1 and address the list directly, so slot 0 is never handed out; a
        // refused index leaves entry untouched.
        if (index < 1 || index > DeviceCount())
            return false;
        const DeviceListEntry &e = m_discovery.DeviceList[size_t(index)];
        entry = SessionDevice{e.FtdiSerial, e.ModelVariant, e.ComPortNumber};
        return true;
    }
    int GetDeviceList() override { return m_discovery.GetDeviceList(); }
    void SaveDeviceList() override { m_saved = m_discovery.DeviceList; }
    void RestoreDeviceList() override {
        // With nothing saved, the current list stays instead of being emptied. The selection is
        // not restored.
        if (!m_saved.empty())
            m_discovery.DeviceList = m_saved;
    }

private:
    Discovery &m_discovery;
    std::vector<DeviceListEntry> m_saved;
};
