#pragma once

#include "platform/FtdiDriver.h"

#include <QList>
#include <QString>
#include <functional>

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
        QString UsbFolder; // the folder holding idVendor
        int BusNumber = 0;
        int DeviceNumber = 0;
    };
    // Below a root other than the system's, the line operations are appended as text lines to this file
    // in the device's USB folder ("cbus 0x11", "dtr 1"); nothing reaches a chip.
    static constexpr const char *LinesFileName = "ftdi_lines";

    // sysRoot empty: $KERNO_SYSFS_ROOT, or the real system's root.
    SysfsFtdiDriver(RegistryStore &store, PortTable &ports, QString sysRoot = QString());

    int FT_CreateDeviceInfoList(quint32 &count) override;
    int FT_GetDeviceInfoDetail(quint32 index, DeviceInfo &info) override;
    int FT_Open(int index, Handle &handle) override;
    int FT_GetComPortNumber(Handle handle, qint32 &portNumber) override;
    int FT_Close(Handle handle) override;
    int FT_SetBitMode(Handle handle, quint8 mask, quint8 mode) override;
    int FT_SetDtr(Handle handle) override;
    int FT_ClrDtr(Handle handle) override;
    void NotePortDtr(int index, bool on) override;
    QList<Registration> Registrations() override;
    // Called when a port's names for the attached list could not be saved to the settings file; they are written
    // again at the next scan.
    void setSaveFailedNotice(std::function<void()> notice) { m_saveFailed = std::move(notice); }

    // The USB serial devices below the root, by tty name.
    static QList<UsbDevice> ScanUsbSerial(const QString &sysRoot);
    // The device's tty once it is there again and can be opened, found by its USB serial number (by its bus
    // and device number when it has none), perhaps under another name; false when it did not come back
    // within the time. After a line operation on a chip the kernel's serial driver binds to it anew.
    static bool FindAgain(const QString &sysRoot, UsbDevice &device, int timeoutMs);

private:
    static constexpr int ReattachTimeoutMs = 3000;
    bool fakeRoot() const { return !m_root.isEmpty(); }
    bool appendLine(const UsbDevice &d, const QByteArray &line);
    int lineOperation(Handle handle, char kind, int value);
    void registerAttached(const QList<UsbDevice> &devices);
    bool setText(const QString &key, const QString &name, const QString &text);

    RegistryStore &m_store;
    PortTable &m_ports;
    QString m_root;
    QList<UsbDevice> m_devices; // the list of the last FT_CreateDeviceInfoList
    std::function<void()> m_saveFailed;
};
