#include "SessionRig.h"

#include "link/Discovery.h"
#include "platform/FtdiDriver.h"
#include "session/DiscoveryDevices.h"

#include <gtest/gtest.h>

namespace {

constexpr quint16 Maker = 0x1A2B;

// The driver's view of what is attached, in the order it enumerates.
struct ListDriver : FtdiDriver {
    struct Meter {
        QByteArray serial;
        quint16 product;
        int port;
    };
    QList<Meter> attached;

    int FT_CreateDeviceInfoList(quint32 &count) override {
        count = quint32(attached.size());
        return FT_OK;
    }
    int FT_GetDeviceInfoDetail(quint32 index, DeviceInfo &info) override {
        if (index >= quint32(attached.size()))
            return FT_DEVICE_NOT_FOUND;
        info.ID = quint32(Maker) << 16 | attached[int(index)].product;
        info.SerialNumber = attached[int(index)].serial.leftJustified(SerialFieldSize, '\0');
        return FT_OK;
    }
    int FT_Open(int index, Handle &handle) override {
        handle = Handle(index + 1);
        return FT_OK;
    }
    int FT_GetComPortNumber(Handle handle, qint32 &port) override {
        port = attached.value(int(handle) - 1).port;
        return FT_OK;
    }
    int FT_Close(Handle) override { return FT_OK; }
    QList<Registration> Registrations() override { return {}; }
};

// The monitor on the real discovery list: a new enumeration that orders the meters anew.
TEST(DiscoveryDevices, TheMonitorFindsTheChosenMeterAgainAfterANewEnumeration) {
    SessionRig r;
    ListDriver driver;
    Discovery discovery(r.ctx, driver, r.com);
    discovery.MakerVendorId = Maker;
    DiscoveryDevices devices(discovery);
    Session session(r.ctx, r.records, r.ring, r.com, r.window.views(), devices);
    r.port.availablePorts = {3, 4, 5};

    driver.attached = {{"FTA", 0x2141, 3}, {"FTB", 0x2144, 4}};
    ASSERT_EQ(discovery.GetDeviceList(), 2);
    discovery.SelectedDevice = 2;
    SessionDevice entry;
    ASSERT_TRUE(devices.DeviceEntry(2, entry));
    EXPECT_EQ(entry.FtdiSerial, "FTB");
    EXPECT_EQ(entry.ModelVariant, "214.4");
    EXPECT_EQ(entry.ComPortNumber, 4);
    EXPECT_FALSE(devices.DeviceEntry(3, entry));

    // Replugged in the other order and on another port: the meter at index 2 is now another one.
    driver.attached = {{"FTB", 0x2144, 5}, {"FTC", 0x2145, 4}};
    r.com.CloseCOMPort();
    session.Timer1Tick();
    EXPECT_EQ(discovery.SelectedDevice, 1);
    EXPECT_EQ(r.com.GetCOMPort(), 5);

    // The chosen meter is gone: the list before the enumeration stays, and no port is opened.
    driver.attached = {{"FTC", 0x2145, 4}};
    r.com.CloseCOMPort();
    session.Timer1Tick();
    EXPECT_EQ(r.com.GetCOMPort(), 0);
    EXPECT_EQ(discovery.SelectedDevice, 1);
    EXPECT_EQ(discovery.DeviceList[1].FtdiSerial, "FTB");
}

} // namespace
