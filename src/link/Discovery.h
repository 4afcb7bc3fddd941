#pragma once

#include "core/WithheldValues.h"

#include <QString>
#include <functional>
#include <vector>

struct AppContext;
class FtdiDriver;
class frmCOMx;

// One attached device found by the discovery.
struct DeviceListEntry {
    int FtdiIndex = 0;
    QString FtdiSerial;
    QString FtdiDescription;
    QString ModelVariant; // "214.1" to "214.5"
    QString UsbIdText;    // vendor id * 65536 + product id, as decimal text
    QString PortFriendlyName;
    int ComPortNumber = 0;
    int ModelClass = 0; // 1: 214.1 to 214.3; 2: 214.4 and 214.5
};

// The fixed port list's "Count" as far as it is read: ports run from 1 to 99, so a longer list only
// repeats them. A larger count is logged (under the procedure's name) and read as this many.
inline constexpr qint64 FixedPortListLimit = 256;
qint64 BoundedFixedPortListCount(const AppContext &ctx, qint64 count, const QString &procedure);

// Finds the attached meters through the FTDI driver (or the fixed port list of the registry), chooses
// one and opens its port at start-up and whenever the program settings close.
class Discovery {
public:
    Discovery(AppContext &ctx, FtdiDriver &driver, frmCOMx &com);

    // Entry 0 is never used; the devices are entries 1 to n in the order found.
    std::vector<DeviceListEntry> DeviceList{1};
    // The entry whose port is open or was chosen; 0 for none.
    int SelectedDevice = 0;
    quint16 MakerVendorId;
    // Closes an open port and shows the program settings dialog.
    std::function<void()> ShowSetupWindow;

    // Rebuilds DeviceList from the driver; the number of supported devices found.
    int GetDeviceList();
    // Fills in the entry's port number and friendly name from the driver's registrations; 1 when found.
    int FindDeviceCOMPort(int index, const QString &serial);
    // The start-up connection.
    void InitApplication();

    int DeviceCount() const { return int(DeviceList.size()) - 1; }

private:
    void info(const QString &text, bool always = false) const;
    void message(const QString &text) const;
    // "Unable to open COM port!" with the port and the cause, told and logged.
    void openFailed() const;
    void clearDeviceList() { DeviceList.assign(1, DeviceListEntry{}); }

    AppContext &m_ctx;
    FtdiDriver &m_driver;
    frmCOMx &m_com;
};
