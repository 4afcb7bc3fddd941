/*
 * Builds a small imitation of the Linux device tree in a temporary folder, so that code looking
 * for USB serial adapters can be pointed at root() instead of the real system.
 */
#include "support/FakeSysfs.h"

#include <QDir>
#include <QFile>

namespace {
void writeFile(const QString &path, const QByteArray &data) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
}
} // namespace

FakeSysfs::FakeSysfs() {
    QDir().mkpath(root() + QStringLiteral("/sys/class/tty"));
    QDir().mkpath(root() + QStringLiteral("/dev"));
}

QString FakeSysfs::addDevice(const QString &tty, quint16 vendorId, quint16 productId, const QByteArray &serial,
                             const QByteArray &product, const QString &node) {
    const QString usb = QStringLiteral("1-%1").arg(m_nextBusPort++);
    const QString device = root() + QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/") + usb;
    const QString port = device + QLatin1Char('/') + usb + QStringLiteral(":1.0/") + tty;
    const QString ttyFolder = port + QStringLiteral("/tty/") + tty;
    // Creates the device and port folders on the way, which writeFile needs since QFile makes no
    // folders.
    QDir().mkpath(ttyFolder);
    // Four hex digits with leading zeros, as sysfs has them: 0x403 becomes "0403".
    writeFile(device + QStringLiteral("/idVendor"), QByteArray::number(vendorId, 16).rightJustified(4, '0') + '\n');
    writeFile(device + QStringLiteral("/idProduct"), QByteArray::number(productId, 16).rightJustified(4, '0') + '\n');
    if (!serial.isEmpty())
        writeFile(device + QStringLiteral("/serial"), serial + '\n');
    if (!product.isEmpty())
        writeFile(device + QStringLiteral("/product"), product + '\n');
    // Two levels above the link's target lies the folder with idVendor and idProduct.
    QFile::link(port, ttyFolder + QStringLiteral("/device"));
    QFile::link(ttyFolder, root() + QStringLiteral("/sys/class/tty/") + tty);
    const QString devNode = root() + QStringLiteral("/dev/") + tty;
    if (node.isEmpty())
        writeFile(devNode, {});
    else
        QFile::link(node, devNode);
    return devNode;
}

// Removes just the two entry points; the folder under sys/devices stays. Adding the tty again gets
// a new 1-N.
void FakeSysfs::removeDevice(const QString &tty) {
    QFile::remove(root() + QStringLiteral("/sys/class/tty/") + tty);
    QFile::remove(root() + QStringLiteral("/dev/") + tty);
}
