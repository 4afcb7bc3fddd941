#pragma once

#include "updater/UpdaterRecords.h"

#include <QString>
#include <QtGlobal>

class FtdiDriver;

// Finds the one attached meter an archive is for, through the FTDI driver and its registrations.
namespace DeviceDetection {

// The device id of the archive (eight hexadecimal digits) as a number; false when it is not one.
bool ParseDeviceID(const QString &text, quint32 &id);

// The number of attached devices whose id is deviceId; target and map hold the last one of them.
// FTDI's default ids count as the maker's with the product of a description ending "(214.1)" .. "(214.5)".
int FindTargetDevice(FtdiDriver &driver, quint32 deviceId, quint16 makerVendorId, TargetDevice &target,
                     DeviceMemoryMap &map);

// 1 when the driver's registrations give the device's port and name, else 0. The registration of the
// device's own serial sets the port; one of another supported device counts only on the same port.
int FindDeviceCOMPort(FtdiDriver &driver, const QString &serial, quint16 makerVendorId, TargetDevice &target);

} // namespace DeviceDetection
