#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// The FTDI driver as the discovery uses it: the device list, the COM port of a device, and the
// registrations of every FTDI device the system has seen (serial number -> port and friendly name).
// Status codes are the driver's (FT_OK = 0).
class FtdiDriver {
public:
    enum Status {
        FT_OK = 0,
        FT_INVALID_HANDLE = 1,
        FT_DEVICE_NOT_FOUND = 2,
        FT_DEVICE_NOT_OPENED = 3,
        FT_IO_ERROR = 4,
        FT_OTHER_ERROR = 18
    };
    using Handle = quint32; // 0 is no handle

    static constexpr int SerialFieldSize = 16;
    static constexpr int DescriptionFieldSize = 64;

    struct DeviceInfo {
        quint32 Flags = 0;
        quint32 Type = 0;
        quint32 ID = 0; // vendor id * 65536 + product id
        quint32 LocId = 0;
        // NUL-padded to at least the field size; never cut, so that serial numbers match in full
        QByteArray SerialNumber = QByteArray(SerialFieldSize, '\0');
        QByteArray Description = QByteArray(DescriptionFieldSize, '\0');
        Handle ftHandle = 0;
    };

    // One device registration: "VID_xxxx+PID_yyyy+" + serial + a letter, with its port.
    struct Registration {
        QString Name;
        QString Serial;
        QString FriendlyName; // empty when the registration has none
        QString PortName;     // "COM" and the number; empty when the registration has none
    };

    virtual ~FtdiDriver() = default;

    virtual int FT_CreateDeviceInfoList(quint32 &count) = 0;
    virtual int FT_GetDeviceInfoDetail(quint32 index, DeviceInfo &info) = 0;
    virtual int FT_Open(int index, Handle &handle) = 0;
    virtual int FT_GetComPortNumber(Handle handle, qint32 &portNumber) = 0;
    virtual int FT_Close(Handle handle) = 0;

    // The chip's lines, on a handle of FT_Open. A driver without them refuses.
    static constexpr quint8 BitModeCbus = 0x20;
    virtual int FT_SetBitMode(Handle handle, quint8 mask, quint8 mode) {
        (void)handle, (void)mask, (void)mode;
        return FT_OTHER_ERROR;
    }
    virtual int FT_SetDtr(Handle handle) {
        (void)handle;
        return FT_OTHER_ERROR;
    }
    virtual int FT_ClrDtr(Handle handle) {
        (void)handle;
        return FT_OTHER_ERROR;
    }
    // The DTR line of device index was switched through its open serial port; a driver that records
    // the chip's lines records this one too.
    virtual void NotePortDtr(int index, bool on) { (void)index, (void)on; }

    // Every registration, in the order of their names; empty when the driver has none.
    virtual QList<Registration> Registrations() = 0;

    // The registration name of a device: vendor and product as four upper-case hex digits each.
    static QString RegistrationName(quint16 vendorId, quint16 productId, const QString &serial) {
        return QStringLiteral("VID_%1+PID_%2+")
                   .arg(vendorId, 4, 16, QLatin1Char('0'))
                   .arg(productId, 4, 16, QLatin1Char('0'))
                   .toUpper() +
               serial + QLatin1Char('A');
    }
};
