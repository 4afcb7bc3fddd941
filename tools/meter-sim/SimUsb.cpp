#include "meter-sim/SimUsb.h"

#include "meter-sim/SimDevice.h"
#include "core/WithheldValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
bool writeFile(const QString &path, const QByteArray &data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray hexId(quint16 id) {
    return QByteArray::number(id, 16).rightJustified(4, '0') + '\n';
}
} // namespace

QString SimUsbTree::chipSerial(const SimDeviceModel &device) {
    return QStringLiteral("KM%1").arg(device.serialNumber % 1000000, 6, 10, QLatin1Char('0'));
}

QString SimUsbTree::description(int variant) {
    switch (variant) {
    case 2142:
        return QStringLiteral("ORMEL SLM Kerno-NMS (214.2)");
    case 2144:
        return QStringLiteral("ORMEL SLM KernoPlus (214.4)");
    case 2145:
        return QStringLiteral("ORMEL SLM KernoPlus-NMS (214.5)");
    default:
        return QStringLiteral("ORMEL SLM Kerno (214.%1)").arg(variant - 2140);
    }
}

bool SimUsbTree::attach(const QString &root, const SimDeviceModel &device, const QString &ptyPath, bool makerIds) {
    m_root = QFileInfo(root).absoluteFilePath();
    const QString classTty = m_root + QStringLiteral("/sys/class/tty");
    if (!QDir().mkpath(classTty) || !QDir().mkpath(m_root + QStringLiteral("/dev")))
        return false;
    int n = 0;
    while (QFileInfo(classTty + QStringLiteral("/ttyUSB%1").arg(n)).exists() ||
           QFileInfo(classTty + QStringLiteral("/ttyUSB%1").arg(n)).isSymLink())
        ++n;
    m_tty = QStringLiteral("ttyUSB%1").arg(n);

    // One bus port per tty, so that several meters can share a root.
    const QString usb = QStringLiteral("1-%1").arg(n + 1);
    m_usbFolder = m_root + QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/") + usb;
    QDir(m_usbFolder).removeRecursively();
    const QString port = m_usbFolder + QLatin1Char('/') + usb + QStringLiteral(":1.0/") + m_tty;
    const QString ttyFolder = port + QStringLiteral("/tty/") + m_tty;
    if (!QDir().mkpath(ttyFolder))
        return false;
    const quint16 vendor = makerIds ? MakerVendorId() : 0x0403;
    const quint16 product = makerIds ? quint16(0x2140 + (device.variant - 2140)) : 0x6001;
    bool ok = writeFile(m_usbFolder + QStringLiteral("/idVendor"), hexId(vendor)) &&
              writeFile(m_usbFolder + QStringLiteral("/idProduct"), hexId(product)) &&
              writeFile(m_usbFolder + QStringLiteral("/serial"), chipSerial(device).toLatin1() + '\n') &&
              writeFile(m_usbFolder + QStringLiteral("/product"), description(device.variant).toLatin1() + '\n');
    ok = ok && QFile::link(port, ttyFolder + QStringLiteral("/device"));
    ok = ok && QFile::link(ttyFolder, classTty + QLatin1Char('/') + m_tty);
    QFile::remove(node());
    ok = ok && QFile::link(ptyPath, node());
    return ok;
}

void SimUsbTree::detach() {
    if (m_tty.isEmpty())
        return;
    QFile::remove(m_root + QStringLiteral("/sys/class/tty/") + m_tty);
    QFile::remove(node());
    QDir(m_usbFolder).removeRecursively();
    m_tty.clear();
}
