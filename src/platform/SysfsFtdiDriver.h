#pragma once

#include "platform/FtdiDriver.h"

#include <QList>
#include <QString>

class PortTable;
class RegistryStore;

// The FTDI driver served from sysfs: every USB serial tty (ttyUSB*, ttyACM*) is a device, with the
// ids, serial number and description read raw from its USB device folder (udev would mangle the
// description). Nothing is opened: opening through libftdi would unbind the kernel's serial driver.
// Port numbers come from the port table. The registrations are kept where the Windows driver keeps
// them, in the local machine's "SYSTEM\CurrentControlSet\ENUM\FTDIBUS", written from the attached
// devices each time the devices are listed, so devices seen once stay registered.
class SysfsFtdiDriver : public FtdiDriver {
public:
    static constexpr const char *RegistrationKey = "SYSTEM\\CurrentControlSet\\ENUM\\FTDIBUS";

    struct UsbDevice {
        QString TtyName; // ttyUSB0
        QString Node;    // <root>/dev/ttyUSB0
        quint16 VendorId = 0;
        quint16 ProductId = 0;
        QByteArray Serial;
        QByteArray Product;
    };

    // sysRoot empty: $KERNO_SYSFS_ROOT, or the real system's root.
    SysfsFtdiDriver(RegistryStore &store, PortTable &ports, QString sysRoot = QString());

    int FT_CreateDeviceInfoList(quint32 &count) override;
    int FT_GetDeviceInfoDetail(quint32 index, DeviceInfo &info) override;
    int FT_Open(int index, Handle &handle) override;
    int FT_GetComPortNumber(Handle handle, qint32 &portNumber) override;
    int FT_Close(Handle handle) override;
    QList<Registration> Registrations() override;

    // The USB serial devices below the root, by tty name.
    static QList<UsbDevice> ScanUsbSerial(const QString &sysRoot);

private:
    void registerAttached(const QList<UsbDevice> &devices);
    bool setText(const QString &key, const QString &name, const QString &text);

    RegistryStore &m_store;
    PortTable &m_ports;
    QString m_root;
    QList<UsbDevice> m_devices; // the list of the last FT_CreateDeviceInfoList
};
