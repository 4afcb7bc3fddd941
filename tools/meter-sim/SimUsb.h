#pragma once

#include <QString>

struct SimDeviceModel;

// The meter attached by USB, as the kernel shows it: below a root folder, the USB device in
// sys/devices with its ids, serial number and description, its serial port ttyUSB<n> in sys/class/tty,
// and dev/ttyUSB<n> linking to the pseudo-terminal. The FTDI chip's default ids 0403:6001 carry the
// variant at the end of the description; with makerIds the maker's vendor id and product 214x do.
class SimUsbTree {
public:
    // Lays the tree out; false when it cannot, with error (when given) naming the path and the cause. The tty gets
    // the lowest number free below the root.
    bool attach(const QString &root, const SimDeviceModel &device, const QString &ptyPath, bool makerIds,
                QString *error = nullptr);
    // Whether the tree can be laid out below root (each level of it that is there a folder, the deepest one
    // writable), before anything is opened or made; false with error naming the path and the cause.
    static bool MayLayOut(const QString &root, QString *error);
    // The meter is unplugged: its tty and device node go away.
    void detach();

    QString ttyName() const { return m_tty; }
    // The USB device's folder (the one holding idVendor); Flashdock records its line operations there.
    QString usbFolder() const { return m_usbFolder; }
    QString node() const { return m_root + QStringLiteral("/dev/") + m_tty; }
    // The FTDI chip's serial number: "KM" and the device's serial number in six digits.
    static QString chipSerial(const SimDeviceModel &device);
    static QString description(int variant);

private:
    QString m_root;
    QString m_tty;
    QString m_usbFolder;
};
