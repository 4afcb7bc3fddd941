/*
 * Matches the archive's device id against the devices the FTDI driver lists, and fills in the
 * flash layout and COM port of the match. FindTargetDevice goes through the attached devices, sets
 * the target's index, serial and port, and loads the memory map for the product number.
 * FindDeviceCOMPort then goes through the driver's registrations for the port and friendly name.
 * It compares with the port already in the target, so it belongs after FindTargetDevice.
 */
#include "updater/DeviceDetection.h"

#include "platform/FtdiDriver.h"

#include <QStringList>

// The values are gathered in a fresh map and copied over only for a known type, so an unknown type
// leaves the current map untouched and no field of an earlier device survives a change.
bool DeviceMemoryMap::SetFromType(int deviceType) {
    DeviceMemoryMap m;
    switch (deviceType) {
    case 2141:
    case 2143:
        m.FlashEnd = 0x19FFF;
        m.FirmwareStart = 0x3100;
        m.FirmwareEnd = 0x17FFF;
        m.MemoryKind = 1;
        m.FlashType = 1;
        m.ShortAddresses = 1;
        break;
    case 2142:
        m.FlashEnd = 0xFFFF;
        m.FirmwareStart = 0x1100;
        m.FirmwareEnd = 0xDFFF;
        m.MemoryKind = 2;
        m.FlashType = 1;
        m.ShortAddresses = 1;
        break;
    case 2144:
        m.FlashStart = 0x8000000;
        m.FlashEnd = 0x81FFFFF;
        m.BootloaderStart = 0x8000000;
        m.BootloaderEnd = 0x8003FFF;
        m.FirmwareStart = 0x8010000;
        m.FirmwareEnd = 0x805FFFF;
        m.ImageIndexStart = 0x8060000;
        m.ImageIndexEnd = 0x8063FFF;
        m.ImageIndexSize = 0x4000;
        m.ImageSlotCount = 1024;
        m.DisplayWidth = 320;
        m.DisplayHeight = 240;
        m.PageSize = 0x100;
        m.ImageDataStart = 0x8064000;
        m.ImageDataEnd = 0x81FFFFF;
        m.MemoryKind = 3;
        m.FlashType = 2;
        break;
    case 2145:
        m.FlashStart = 0x8000000;
        m.FlashEnd = 0x803FFFF;
        m.BootloaderStart = 0x8000000;
        m.BootloaderEnd = 0x8003FFF;
        m.FirmwareStart = 0x8010000;
        m.FirmwareEnd = 0x803FFFF;
        m.MemoryKind = 4;
        m.FlashType = 2;
        break;
    default:
        return false;
    }
    *this = m;
    return true;
}

// Rounds up, so with 0x100-byte pages 513 bytes need 3 pages. The result is -1 for a map without a
// page size, a negative length or more than 32767 pages.
int DeviceMemoryMap::GetPageCount(qint64 n) const {
    if (PageSize <= 0 || n < 0)
        return -1;
    const qint64 pages = n / PageSize + (n % PageSize ? 1 : 0);
    return pages > 32767 ? -1 : int(pages);
}

namespace DeviceDetection {

namespace {

QString fieldText(const QByteArray &field) {
    const qsizetype nul = field.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? field : field.left(nul));
}

// Each prefix is exactly 18 characters long, the length FindDeviceCOMPort cuts from a registration
// name before comparing. Upper case matters too, as the comparison is case-sensitive.
QStringList supportedPrefixes(quint16 maker) {
    const QString vid = QStringLiteral("VID_%1+PID_").arg(maker, 4, 16, QLatin1Char('0')).toUpper();
    QStringList prefixes;
    for (int v = 1; v <= 5; ++v)
        prefixes << vid + QStringLiteral("214%1+").arg(v);
    prefixes << QStringLiteral("VID_0403+PID_6001+");
    return prefixes;
}

// "12" gives 12, and text that does not start with a digit gives 0. The limit on n ends the loop
// long before the int could overflow.
int leadingPortNumber(const QString &text) {
    int n = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9') || n > 100000)
            break;
        n = n * 10 + (c.unicode() - '0');
    }
    return n;
}

} // namespace

// The length is tested first because toUInt would also accept shorter text.
bool ParseDeviceID(const QString &text, quint32 &id) {
    if (text.size() != 8)
        return false;
    bool ok = false;
    id = text.toUInt(&ok, 16);
    return ok;
}

int FindTargetDevice(FtdiDriver &driver, quint32 deviceId, quint16 makerVendorId, TargetDevice &target,
                     DeviceMemoryMap &map) {
    quint32 count = 0;
    if (driver.FT_CreateDeviceInfoList(count) != FtdiDriver::FT_OK)
        count = 0;
    int found = 0;
    for (quint32 i = 0; i < count; ++i) {
        FtdiDriver::DeviceInfo info;
        if (driver.FT_GetDeviceInfoDetail(i, info) != FtdiDriver::FT_OK)
            continue;
        const QString serial = fieldText(info.SerialNumber);
        const QString description = fieldText(info.Description);
        quint32 id = info.ID;
        // A chip that still has FTDI's default id is told apart by its description: one ending in
        // "(214.3)" gets product 0x2143 under the maker's vendor id.
        if (id == 0x04036001u) {
            const QString end = description.right(7);
            for (int v = 1; v <= 5; ++v)
                if (end == QStringLiteral("(214.%1)").arg(v))
                    id = quint32(makerVendorId) << 16 | quint32(0x2140 + v);
        }
        // Compared as numbers: the id's text without leading zeros would miss a vendor id below 0x1000.
        if (id != deviceId)
            continue;
        ++found;
        target.DeviceIndex = qint16(i);
        target.FTDISerial = serial;
        // The hexadecimal digits of the product are read as a decimal number: 0x2144 becomes
        // "2144" and then 2144, the form SetFromType expects.
        map.SetFromType(QString::number(deviceId & 0xFFFF, 16).toInt());
        FtdiDriver::Handle h = 0;
        // The port number can only be asked through an open handle. If that fails, COMPort keeps
        // its earlier value and the device still counts as found.
        if (driver.FT_Open(int(i), h) == FtdiDriver::FT_OK) {
            qint32 port = 0;
            if (driver.FT_GetComPortNumber(h, port) == FtdiDriver::FT_OK)
                target.COMPort = qint16(port & 0xFF);
        }
        driver.FT_Close(h);
    }
    return found;
}

int FindDeviceCOMPort(FtdiDriver &driver, const QString &serial, quint16 makerVendorId, TargetDevice &target) {
    const QStringList prefixes = supportedPrefixes(makerVendorId);
    int result = 0;
    for (const FtdiDriver::Registration &r : driver.Registrations()) {
        if (!prefixes.contains(r.Name.left(18)))
            continue;
        const bool own = r.Serial == serial;
        if (r.PortName.isEmpty())
            continue;
        // Skips the three letters in front of the number, so "COM12" gives 12.
        const int port = leadingPortNumber(r.PortName.mid(3));
        // The device's own registration replaces the port, and registrations after it are compared
        // with the new value. The loop runs on, so the last accepted one provides the friendly
        // name.
        if (own)
            target.COMPort = qint16(port);
        else if (port != target.COMPort)
            continue;
        target.FriendlyName = r.FriendlyName.isEmpty() ? QStringLiteral("unknown device") : r.FriendlyName;
        result = 1;
    }
    return result;
}

} // namespace DeviceDetection
