#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A sysfs tree below a temporary root, laid out as Linux does for USB serial adapters:
// sys/devices/.../usb1/1-N/{idVendor,idProduct,serial,product}, the port 1-N:1.0/ttyUSBk with its
// tty folder and "device" link, sys/class/tty/ttyUSBk linking there, and dev/ttyUSBk.
class FakeSysfs {
public:
    FakeSysfs();
    QString root() const { return m_dir.path(); }

    // An empty serial or product leaves that file out. node: what dev/<tty> links to; empty for a
    // plain file. Returns the device node path.
    QString addDevice(const QString &tty, quint16 vendorId, quint16 productId, const QByteArray &serial,
                      const QByteArray &product, const QString &node = QString());
    void removeDevice(const QString &tty);

private:
    QTemporaryDir m_dir;
    int m_nextBusPort = 1;
};
