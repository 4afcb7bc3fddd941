/*
 * Matches an archive's device id against attached FTDI devices and looks up a COM port in the
 * driver's registrations, both through a fake driver instead of hardware. A case fills the fake's
 * device and registration lists with attach() or directly, then passes the fake to
 * DeviceDetection. The fake answers the calls for count, details, opening and port number from the
 * same device list, and a handle leads back to its list entry. Results come back through reference
 * arguments, so what a target holds before a call is part of the case.
 */
#include "updater/DeviceDetection.h"

#include "platform/FtdiDriver.h"

#include <gtest/gtest.h>

namespace {

// Goes into the upper 16 bits of a device id: with product 0x2144 the id is 0x1A2B2144.
constexpr quint16 Maker = 0x1A2B;

// A driver answering from lists: devices with their port numbers, and registrations.
class ListedFtdi : public FtdiDriver {
public:
    struct Device {
        quint32 id;
        QByteArray serial;
        QByteArray description;
        qint32 port;
    };
    QList<Device> devices;
    QList<Registration> registrations;
    // The count is filled in even when this is set, so a caller that ignored the result code would
    // still see the devices.
    bool listFails = false;

    int FT_CreateDeviceInfoList(quint32 &count) override {
        count = quint32(devices.size());
        return listFails ? FT_OTHER_ERROR : FT_OK;
    }
    int FT_GetDeviceInfoDetail(quint32 index, DeviceInfo &info) override {
        if (index >= quint32(devices.size()))
            return FT_DEVICE_NOT_FOUND;
        const Device &d = devices[int(index)];
        info.ID = d.id;
        // A whole field of zero bytes follows the text, as in a fixed-size buffer. The expected
        // serials are bare text such as "A1", so the reader has to cut at the first zero byte.
        info.SerialNumber = d.serial + QByteArray(SerialFieldSize, '\0');
        info.Description = d.description + QByteArray(DescriptionFieldSize, '\0');
        return FT_OK;
    }
    int FT_Open(int index, Handle &handle) override {
        // One above the index, so that the first device gets handle 1 and not 0, which could be
        // taken for no handle. FT_GetComPortNumber subtracts the one again.
        handle = Handle(index + 1);
        return FT_OK;
    }
    int FT_GetComPortNumber(Handle handle, qint32 &port) override {
        // There is no range check: the handle must come from FT_Open with a valid index, and the
        // list must not shrink in between.
        port = devices[int(handle) - 1].port;
        return FT_OK;
    }
    int FT_Close(Handle) override { return FT_OK; }
    QList<Registration> Registrations() override { return registrations; }

    void attach(quint16 vendor, quint16 product, const QByteArray &serial, const QByteArray &description, int port,
                bool registered = true) {
        // Widened before the shift, because a quint16 would be promoted to a signed int, where a
        // vendor id from 0x8000 on does not fit after shifting by 16.
        devices.append({quint32(vendor) << 16 | product, serial, description, port});
        if (registered)
            registrations.append({RegistrationName(vendor, product, QString::fromLatin1(serial)),
                                  QString::fromLatin1(serial), QStringLiteral("USB Serial Port (COM%1)").arg(port),
                                  QStringLiteral("COM%1").arg(port)});
    }
};

} // namespace

// The return value is the number of matching devices. With two matches the target describes the
// later one: "A1" on port 3 and "B2" on port 4 give count 2, serial "B2" and port 4.
TEST(DeviceDetection, CountsTheArchivesDevice) {
    struct Case {
        const char *name;
        std::function<void(ListedFtdi &)> attach;
        quint16 maker;
        quint32 wanted;
        int count;
        QString serial;
        int port;
    };
    // The id wanted in most cases. A device with FTDI's own ids 0x0403 and 0x6001 can match it
    // too, but through its description: "(214.4)" at the end counts as 2144, "FT232R USB UART"
    // does not.
    const quint32 id2144 = quint32(Maker) << 16 | 0x2144;
    // The last row's port is 0x105, or 261; only the low byte 0x05 is kept, so port 5 is expected.
    const Case cases[] = {
        {"none", [](ListedFtdi &) {}, Maker, id2144, 0, "", 0},
        {"a failed list counts none", [](ListedFtdi &f) { f.attach(Maker, 0x2144, "A1", "Kerno", 3); f.listFails = true; },
         Maker, id2144, 0, "", 0},
        {"two", [](ListedFtdi &f) { f.attach(Maker, 0x2144, "A1", "Kerno", 3); f.attach(Maker, 0x2144, "B2", "Kerno", 4); },
         Maker, id2144, 2, "B2", 4},
        {"one beside another model", [](ListedFtdi &f) { f.attach(Maker, 0x2145, "A1", "Kerno", 3); f.attach(Maker, 0x2144, "B2", "Kerno", 4); },
         Maker, id2144, 1, "B2", 4},
        {"FTDI's ids with (214.4)", [](ListedFtdi &f) { f.attach(0x0403, 0x6001, "FT1", "ORMEL SLM KernoPlus (214.4)", 7); },
         Maker, id2144, 1, "FT1", 7},
        {"FTDI's ids with another ending", [](ListedFtdi &f) { f.attach(0x0403, 0x6001, "FT1", "FT232R USB UART", 7); },
         Maker, id2144, 0, "", 0},
        {"a vendor id below 0x1000", [](ListedFtdi &f) { f.attach(0x0ABC, 0x2141, "A1", "Kerno", 5); },
         0x0ABC, 0x0ABC2141, 1, "A1", 5},
        {"a port above 255 keeps its low byte", [](ListedFtdi &f) { f.attach(Maker, 0x2144, "A1", "Kerno", 0x105); },
         Maker, id2144, 1, "A1", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListedFtdi ftdi;
        c.attach(ftdi);
        TargetDevice target;
        DeviceMemoryMap map;
        // Target and map are new for each case, so with no match the empty serial and port 0 are
        // simply their initial values left alone.
        EXPECT_EQ(DeviceDetection::FindTargetDevice(ftdi, c.wanted, c.maker, target, map), c.count);
        EXPECT_EQ(target.FTDISerial, c.serial);
        EXPECT_EQ(target.COMPort, c.port);
        // The memory map is checked only after a match. It follows the low 16 bits of the wanted
        // id: 0x2144 gives flash type 2, and 0x2141 in the low-vendor case gives type 1.
        if (c.count > 0) {
            EXPECT_EQ(map.FlashType, (c.wanted & 0xFFFF) == 0x2144 ? 2 : 1);
        }
    }
}

TEST(DeviceDetection, ComPortFromTheRegistrations) {
    ListedFtdi ftdi;
    ftdi.attach(Maker, 0x2144, "A1", "Kerno", 3);
    TargetDevice target;
    target.COMPort = 3;
    EXPECT_EQ(DeviceDetection::FindDeviceCOMPort(ftdi, "A1", Maker, target), 1);
    EXPECT_EQ(target.FriendlyName, "USB Serial Port (COM3)");

    // Another serial on the same port still gives the port, under that registration's name; on another
    // port it does not count. No friendly name: "unknown device"; COM12 is port 12.
    ftdi.registrations = {{FtdiDriver::RegistrationName(Maker, 0x2144, "OLD9"), "OLD9", "Old meter", "COM3"},
                          {FtdiDriver::RegistrationName(Maker, 0x2144, "OLD8"), "OLD8", "Other meter", "COM4"}};
    // Clears the name found above. The port is then set to 3 again, since that is what lets the
    // registration of "OLD9" on COM3 count for serial "A1".
    target = TargetDevice{};
    target.COMPort = 3;
    EXPECT_EQ(DeviceDetection::FindDeviceCOMPort(ftdi, "A1", Maker, target), 1);
    EXPECT_EQ(target.FriendlyName, "Old meter");
    EXPECT_EQ(target.COMPort, 3);

    // The target still holds port 3 here. A registration under the device's own serial counts
    // whatever its port, and replaces 3 with 12.
    ftdi.registrations = {{FtdiDriver::RegistrationName(Maker, 0x2144, "A1"), "A1", "", "COM12"}};
    EXPECT_EQ(DeviceDetection::FindDeviceCOMPort(ftdi, "A1", Maker, target), 1);
    EXPECT_EQ(target.FriendlyName, "unknown device");
    EXPECT_EQ(target.COMPort, 12);

    // Unsupported devices, registrations without a port and a missing key give nothing.
    ftdi.registrations = {{FtdiDriver::RegistrationName(0x067B, 0x2303, "A1"), "A1", "PL2303", "COM12"},
                          {FtdiDriver::RegistrationName(Maker, 0x2144, "A1"), "A1", "Kerno", ""}};
    // Without this reset "unknown device" from the step before would remain, and the check for an
    // empty name at the end would fail. The same target then goes through both failing calls, so
    // neither may write a name.
    target = TargetDevice{};
    EXPECT_EQ(DeviceDetection::FindDeviceCOMPort(ftdi, "A1", Maker, target), 0);
    ftdi.registrations.clear();
    EXPECT_EQ(DeviceDetection::FindDeviceCOMPort(ftdi, "A1", Maker, target), 0);
    EXPECT_TRUE(target.FriendlyName.isEmpty());
}
