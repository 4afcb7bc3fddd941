/*
 * Lays out, below a chosen root folder, the part of /sys and /dev that Linux shows for a USB
 * serial adapter, with a link to the meter's pseudo-terminal as the device node. attach() picks a
 * free tty name, writes the identification files and then makes the links; detach() takes them
 * away again using the root, name and folder that attach() remembered. MayLayOut() tells
 * beforehand, without creating anything, whether the root can be used.
 */
#include "meter-sim/SimUsb.h"

#include "core/WithheldValues.h"
#include "meter-sim/SimDevice.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString cause(int number) {
    return QString::fromLocal8Bit(std::strerror(number));
}

// Every missing level of path is made; else false, with the folder and the cause of the level that failed.
bool makeFolder(const QString &path, QString &error) {
    const QByteArray bytes = PathBytes(path);
    // Searching from 1 skips the leading slash: "/a/b" is tested as "/a" and then, when no slash
    // is left, as the whole path.
    for (qsizetype end = bytes.indexOf('/', 1);; end = bytes.indexOf('/', end + 1)) {
        const QByteArray level = end < 0 ? bytes : bytes.left(end);
        struct stat st {};
        int failed = 0;
        // An existing level must be a folder or a link to one. Only a level that does not exist is
        // made; any other failure of stat() is reported as it is.
        if (::stat(level.constData(), &st) == 0)
            failed = S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
        else if (errno != ENOENT || ::mkdir(level.constData(), 0777) != 0)
            failed = errno;
        if (failed != 0) {
            error = QStringLiteral("cannot make the folder %1: %2").arg(path, cause(failed));
            return false;
        }
        if (end < 0)
            return true;
    }
}

bool writeFile(const QString &path, const QByteArray &data, QString &error) {
    QFile f(path);
    // QFile buffers, so a full disk may show only at flush(); without it the write would pass as
    // done.
    if (f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.flush())
        return true;
    error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
    return false;
}

bool makeLink(const QString &target, const QString &name, QString &error) {
    if (::symlink(PathBytes(target).constData(), PathBytes(name).constData()) == 0)
        return true;
    error = QStringLiteral("cannot link %1 to %2: %3").arg(name, target, cause(errno));
    return false;
}

QByteArray hexId(quint16 id) {
    // Padded to four digits as in sysfs: 0x403 becomes "0403" and a line end.
    return QByteArray::number(id, 16).rightJustified(4, '0') + '\n';
}
} // namespace

QString SimUsbTree::chipSerial(const SimDeviceModel &device) {
    // The last six digits of the serial number, filled with zeros: 42 gives KM000042 and 12345678
    // gives KM345678.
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

bool SimUsbTree::attach(const QString &root, const SimDeviceModel &device, const QString &ptyPath, bool makerIds,
                        QString *why) {
    // The caller may pass no `why`; the messages then go into this local text.
    QString unasked;
    QString &error = why ? *why : unasked;
    m_root = QFileInfo(root).absoluteFilePath();
    const QString classTty = m_root + QStringLiteral("/sys/class/tty");
    // The root first: a fault in the place given is told by that place's name.
    if (!makeFolder(m_root, error) || !makeFolder(classTty, error) ||
        !makeFolder(m_root + QStringLiteral("/dev"), error))
        return false;
    int n = 0;
    // exists() follows links and is false for one whose target is gone. Such a name is still
    // taken, and making the link would fail on it, hence the second test.
    while (QFileInfo(classTty + QStringLiteral("/ttyUSB%1").arg(n)).exists() ||
           QFileInfo(classTty + QStringLiteral("/ttyUSB%1").arg(n)).isSymLink())
        ++n;
    // Once the name is set, detach() has something to remove, even if a later step here fails.
    m_tty = QStringLiteral("ttyUSB%1").arg(n);

    // One bus port per tty, so that several meters can share a root.
    const QString usb = QStringLiteral("1-%1").arg(n + 1);
    m_usbFolder = m_root + QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/") + usb;
    // Remains of an earlier layout at this port must go, since symlink() fails on a name that
    // exists.
    QDir(m_usbFolder).removeRecursively();
    const QString port = m_usbFolder + QLatin1Char('/') + usb + QStringLiteral(":1.0/") + m_tty;
    const QString ttyFolder = port + QStringLiteral("/tty/") + m_tty;
    if (!makeFolder(ttyFolder, error))
        return false;
    const quint16 vendor = makerIds ? MakerVendorId() : 0x0403;
    // Puts the variant's decimal digits into the hex number: 2144 gives 0x2144, written as "2144".
    const quint16 product = makerIds ? quint16(0x2140 + (device.variant - 2140)) : 0x6001;
    QFile::remove(node());
    // Stops at the first failure. The link in the class folder comes after the files it leads to,
    // so whoever finds the tty there can already read its identification.
    return writeFile(m_usbFolder + QStringLiteral("/idVendor"), hexId(vendor), error) &&
           writeFile(m_usbFolder + QStringLiteral("/idProduct"), hexId(product), error) &&
           writeFile(m_usbFolder + QStringLiteral("/serial"), chipSerial(device).toLatin1() + '\n', error) &&
           writeFile(m_usbFolder + QStringLiteral("/product"), description(device.variant).toLatin1() + '\n', error) &&
           makeLink(port, ttyFolder + QStringLiteral("/device"), error) &&
           makeLink(ttyFolder, classTty + QLatin1Char('/') + m_tty, error) && makeLink(ptyPath, node(), error);
}

// Walks down to the deepest existing level and tests only that one for writing: for "/tmp/a/b"
// with just /tmp present, that is /tmp. Unlike `why` in attach(), `error` must not be null.
bool SimUsbTree::MayLayOut(const QString &root, QString *error) {
    const QByteArray bytes = PathBytes(QFileInfo(root).absoluteFilePath());
    QByteArray deepest = "/";
    for (qsizetype end = bytes.indexOf('/', 1);; end = bytes.indexOf('/', end + 1)) {
        const QByteArray level = end < 0 ? bytes : bytes.left(end);
        struct stat st {};
        if (::stat(level.constData(), &st) != 0) {
            if (errno == ENOENT)
                break; // made by the layout, in the folder above
            *error = QStringLiteral("%1: %2").arg(QFile::decodeName(level), cause(errno));
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            *error = QStringLiteral("%1 is not a folder").arg(QFile::decodeName(level));
            return false;
        }
        deepest = level;
        if (end < 0)
            break;
    }
    // Making an entry in a folder needs both write and search permission. AT_EACCESS tests with
    // the effective user, the one mkdir() will act as.
    if (::faccessat(AT_FDCWD, deepest.constData(), W_OK | X_OK, AT_EACCESS) != 0) {
        *error = QStringLiteral("cannot write into the folder %1: %2").arg(QFile::decodeName(deepest), cause(errno));
        return false;
    }
    return true;
}

// The class link goes first, so the tty is no longer listed while its folder is being removed. The
// shared folders stay for other meters under this root, and a second call does nothing because the
// name is cleared.
void SimUsbTree::detach() {
    if (m_tty.isEmpty())
        return;
    QFile::remove(m_root + QStringLiteral("/sys/class/tty/") + m_tty);
    QFile::remove(node());
    QDir(m_usbFolder).removeRecursively();
    m_tty.clear();
}
