/*
 * Finds USB serial adapters by walking a sysfs tree and offers them through calls that take an
 * index or a handle. Both refer to the list taken by the last FT_CreateDeviceInfoList, so that
 * call has to come first, and a new listing can change which device a handle means. Line changes
 * go to the chip, or, under a fake root, as text lines into a file in the device's folder. Listing
 * devices or registrations also writes the attached, numbered ones into the registry store, from
 * which the registrations are then read back.
 */
#include "platform/SysfsFtdiDriver.h"

#include "platform/FtdiChip.h"
#include "platform/PortTable.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {
constexpr auto HKLM = RegistryStore::HKEY_LOCAL_MACHINE;

// A sysfs attribute as the kernel gives it, without its line end.
QByteArray readAttribute(const QString &path) {
    QFile f(path);
    // An attribute that is missing or unreadable gives the same empty result as an empty one;
    // callers do not tell them apart.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = f.read(4096);
    while (data.endsWith('\n'))
        data.chop(1);
    return data;
}

// Leaves id untouched on failure. "0403" gives 0x0403; an empty text fails the conversion, and
// "10000" is refused rather than cut to 0.
bool readHexId(const QString &path, quint16 &id) {
    bool ok = false;
    const uint value = QString::fromLatin1(readAttribute(path)).trimmed().toUInt(&ok, 16);
    if (!ok || value > 0xFFFF)
        return false;
    id = quint16(value);
    return true;
}

// A device text becomes part of registry names and of the device list: whatever a device puts in its
// strings, no control character goes on from here.
QByteArray withoutControlCharacters(QByteArray text) {
    // The casts matter where char is signed: a byte from 0x80 up would be negative, count as below
    // 0x20 and be removed, which would break UTF-8 texts.
    text.removeIf([](char c) { return quint8(c) < 0x20 || quint8(c) == 0x7F; });
    return text;
}

// At least one NUL is always added and a long text is not cut: for size 16, 5 characters give 16
// bytes, but 16 characters give 17.
QByteArray padded(QByteArray text, int size) {
    text.append('\0');
    if (text.size() < size)
        text.append(QByteArray(size - text.size(), '\0'));
    return text;
}
} // namespace

SysfsFtdiDriver::SysfsFtdiDriver(RegistryStore &store, PortTable &ports, QString sysRoot)
    : m_store(store), m_ports(ports), m_root(std::move(sysRoot)) {
    if (m_root.isEmpty())
        m_root = qEnvironmentVariable("KERNO_SYSFS_ROOT");
    // Paths are built by appending "/sys" or "/dev/", so a trailing slash would be doubled; a root
    // of "/" ends up empty.
    while (m_root.endsWith(QLatin1Char('/')))
        m_root.chop(1);
}

QList<SysfsFtdiDriver::UsbDevice> SysfsFtdiDriver::ScanUsbSerial(const QString &sysRoot) {
    QList<UsbDevice> out;
    const QDir ttyDir(sysRoot + QStringLiteral("/sys/class/tty"));
    const QStringList names = ttyDir.entryList({QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")},
                                               QDir::Dirs | QDir::Files | QDir::System, QDir::Name);
    // Resolved like the device paths below; if the root itself lay behind a link, the prefix tests
    // would otherwise never match.
    const QString sysTop = QFileInfo(sysRoot + QStringLiteral("/sys")).canonicalFilePath();
    for (const QString &name : names) {
        const QString entry = ttyDir.filePath(name);
        QString dir = QFileInfo(entry + QStringLiteral("/device")).canonicalFilePath();
        // canonicalFilePath is empty for a path that does not exist, so an entry without a
        // "device" link starts the walk from its own folder.
        if (dir.isEmpty())
            dir = QFileInfo(entry).canonicalFilePath();
        // Up from the port to the USB device that carries the ids; never above the tree's sys folder.
        while (!dir.isEmpty() && dir.startsWith(sysTop + QLatin1Char('/')) &&
               !QFileInfo::exists(dir + QStringLiteral("/idVendor")))
            dir = QFileInfo(dir).path();
        // A walk that found no idVendor ends at the sys folder itself, which fails this prefix
        // test, so a tty with no USB device above it is left out.
        if (dir.isEmpty() || !dir.startsWith(sysTop + QLatin1Char('/')))
            continue;
        UsbDevice d;
        d.TtyName = name;
        d.Node = sysRoot + QStringLiteral("/dev/") + name;
        if (!readHexId(dir + QStringLiteral("/idVendor"), d.VendorId) ||
            !readHexId(dir + QStringLiteral("/idProduct"), d.ProductId))
            continue;
        d.Serial = withoutControlCharacters(readAttribute(dir + QStringLiteral("/serial")));
        d.Product = withoutControlCharacters(readAttribute(dir + QStringLiteral("/product")));
        d.UsbFolder = dir;
        d.BusNumber = readAttribute(dir + QStringLiteral("/busnum")).trimmed().toInt();
        d.DeviceNumber = readAttribute(dir + QStringLiteral("/devnum")).trimmed().toInt();
        out.append(d);
    }
    return out;
}

// Scans at least once, even with a timeout of 0. On success device is overwritten, since it may
// come back under another tty name; on a timeout it keeps its old contents.
bool SysfsFtdiDriver::FindAgain(const QString &sysRoot, UsbDevice &device, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        for (const UsbDevice &d : ScanUsbSerial(sysRoot)) {
            // A serial number with both ids still matches after the bus has given the device a new
            // number. Without a serial number only the bus position is left, so such a device is
            // not found if its number changed.
            const bool same =
                device.Serial.isEmpty()
                    ? d.BusNumber == device.BusNumber && d.DeviceNumber == device.DeviceNumber
                    : d.Serial == device.Serial && d.VendorId == device.VendorId && d.ProductId == device.ProductId;
            // The node can exist before its access rights are set, so a match counts only once
            // this process can read and write it.
            const QFileInfo node(d.Node);
            if (same && node.isReadable() && node.isWritable()) {
                device = d;
                return true;
            }
        }
        if (clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(20);
    }
}

int SysfsFtdiDriver::FT_CreateDeviceInfoList(quint32 &count) {
    m_devices = ScanUsbSerial(m_root);
    registerAttached(m_devices);
    count = quint32(m_devices.size());
    return FT_OK;
}

int SysfsFtdiDriver::FT_GetDeviceInfoDetail(quint32 index, DeviceInfo &info) {
    if (index >= quint32(m_devices.size()))
        return FT_DEVICE_NOT_FOUND;
    const UsbDevice &d = m_devices[qsizetype(index)];
    info = DeviceInfo{};
    // Vendor id in the upper half, product id in the lower: 0x0403 and 0x6001 give 0x04036001.
    info.ID = quint32(d.VendorId) << 16 | d.ProductId;
    info.SerialNumber = padded(d.Serial, SerialFieldSize);
    info.Description = padded(d.Product, DescriptionFieldSize);
    return FT_OK;
}

int SysfsFtdiDriver::FT_Open(int index, Handle &handle) {
    handle = 0;
    if (index < 0 || index >= m_devices.size())
        return FT_DEVICE_NOT_FOUND;
    // Only checks that the device is still there.
    if (!QFileInfo::exists(m_root + QStringLiteral("/sys/class/tty/") + m_devices[index].TtyName))
        return FT_DEVICE_NOT_FOUND;
    // Shifted by one so that 0 stays free to mean no handle; every use subtracts it again.
    handle = Handle(index + 1);
    return FT_OK;
}

int SysfsFtdiDriver::FT_GetComPortNumber(Handle handle, qint32 &portNumber) {
    if (handle == 0 || handle > quint32(m_devices.size()))
        return FT_INVALID_HANDLE;
    m_ports.refreshUsb();
    const int number = m_ports.portForNode(m_devices[qsizetype(handle - 1)].Node);
    // A device without a port number gets none (the Windows driver would report -1).
    if (number <= 0)
        return FT_OTHER_ERROR;
    portNumber = number;
    return FT_OK;
}

// Opening keeps no state beyond the number, so closing only checks the range, and the handle goes
// on working until the list changes.
int SysfsFtdiDriver::FT_Close(Handle handle) {
    return handle == 0 || handle > quint32(m_devices.size()) ? FT_INVALID_HANDLE : FT_OK;
}

bool SysfsFtdiDriver::appendLine(const UsbDevice &d, const QByteArray &line) {
    // Opened, written and closed per line, so that a reader sees each one whole.
    QFile f(d.UsbFolder + QLatin1Char('/') + QLatin1String(LinesFileName));
    return f.open(QIODevice::Append) && f.write(line + '\n') == line.size() + 1;
}

// Kind 'c' sets the CBUS lines, any other kind DTR. Under a fake root a CBUS value of 5 is
// appended as "cbus 0x05".
int SysfsFtdiDriver::lineOperation(Handle handle, char kind, int value) {
    if (handle == 0 || handle > quint32(m_devices.size()))
        return FT_INVALID_HANDLE;
    const UsbDevice &d = m_devices[qsizetype(handle - 1)];
    if (fakeRoot()) {
        const QByteArray line = kind == 'c' ? "cbus 0x" + QByteArray::number(value, 16).rightJustified(2, '0')
                                            : "dtr " + QByteArray::number(value);
        return appendLine(d, line) ? FT_OK : FT_IO_ERROR;
    }
    // The result is held over the wait, which runs after a failure too and does not alter what is
    // returned. The wait also updates the list entry, so the same handle then leads to the tty's
    // new name.
    const bool ok = FtdiChipLine(d.BusNumber, d.DeviceNumber, kind, value);
    // The port is opened again right after: wait for its tty, which the serial driver brings back.
    FindAgain(m_root, m_devices[qsizetype(handle - 1)], ReattachTimeoutMs);
    return ok ? FT_OK : FT_IO_ERROR;
}

int SysfsFtdiDriver::FT_SetBitMode(Handle handle, quint8 mask, quint8 mode) {
    if (mode != BitModeCbus)
        return FT_OTHER_ERROR;
    return lineOperation(handle, 'c', mask);
}

int SysfsFtdiDriver::FT_SetDtr(Handle handle) {
    return lineOperation(handle, 'd', 1);
}
int SysfsFtdiDriver::FT_ClrDtr(Handle handle) {
    return lineOperation(handle, 'd', 0);
}

// Takes a list index, not a handle: index 0 is the device of handle 1.
void SysfsFtdiDriver::NotePortDtr(int index, bool on) {
    // On a chip the port switched the line itself.
    if (fakeRoot() && index >= 0 && index < m_devices.size())
        appendLine(m_devices[index], on ? "dtr 1" : "dtr 0");
}

// An unchanged text is not written again: this runs for every attached device on each listing, and
// each write outside a batch saves the whole registry file.
bool SysfsFtdiDriver::setText(const QString &key, const QString &name, const QString &text) {
    const auto old = m_store.value(HKLM, key, name);
    if (old && old->type == RegistryStore::REG_SZ && old->text == text)
        return true;
    RegistryStore::Value v;
    v.type = RegistryStore::REG_SZ;
    v.text = text;
    return m_store.setValue(HKLM, key, name, v);
}

void SysfsFtdiDriver::registerAttached(const QList<UsbDevice> &devices) {
    if (devices.isEmpty())
        return;
    m_ports.refreshUsb();
    for (const UsbDevice &d : devices) {
        const int number = m_ports.portForNode(d.Node);
        if (d.Serial.isEmpty() || number <= 0)
            continue; // the port table gives numbers by serial number only
        const QString port = QStringLiteral("COM%1").arg(number);
        const QString product =
            d.Product.isEmpty() ? QStringLiteral("USB Serial Port") : QString::fromLatin1(d.Product);
        const QString key = QString::fromLatin1(RegistrationKey) + QLatin1Char('\\') +
                            RegistrationName(d.VendorId, d.ProductId, QString::fromLatin1(d.Serial)) +
                            QStringLiteral("\\0000");
        // Both texts are written before either result is tested, so a failure of the first does
        // not keep the second from being tried, and the callback runs at most once per device.
        const bool named =
            setText(key, QStringLiteral("FriendlyName"), product + QStringLiteral(" (") + port + QLatin1Char(')'));
        const bool saved = setText(key + QStringLiteral("\\Device Parameters"), QStringLiteral("PortName"), port);
        if (!(named && saved) && m_saveFailed)
            m_saveFailed();
    }
}

// Scans into a temporary list, so indexes and handles already given out keep their meaning. Names
// stored earlier are returned as well, whether or not the device is attached now.
QList<FtdiDriver::Registration> SysfsFtdiDriver::Registrations() {
    registerAttached(ScanUsbSerial(m_root));
    QList<Registration> out;
    const QString base = QString::fromLatin1(RegistrationKey);
    QStringList names = m_store.subKeys(HKLM, base);
    names.sort(Qt::CaseInsensitive);
    for (const QString &name : names) {
        // For "VID_0403+PID_6001+A12345A", 25 characters long, mid(18, 6) gives the serial
        // "A12345". A shorter name leaves the serial empty, and a missing value leaves its field
        // empty; the entry is listed either way.
        Registration r;
        r.Name = name;
        // "VID_xxxx+PID_yyyy+" is 18 characters; the letter after the serial number ends the name.
        if (name.size() > 18)
            r.Serial = name.mid(18, name.size() - 19);
        const QString key = base + QLatin1Char('\\') + name + QStringLiteral("\\0000");
        if (const auto v = m_store.value(HKLM, key, QStringLiteral("FriendlyName")))
            r.FriendlyName = v->text;
        if (const auto v = m_store.value(HKLM, key + QStringLiteral("\\Device Parameters"), QStringLiteral("PortName")))
            r.PortName = v->text;
        out.append(r);
    }
    return out;
}
