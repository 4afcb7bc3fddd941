#include "support/FakeSysfs.h"
#include "support/MeterRig.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// The master side of a pseudo-terminal that stands in for the meter's port.
struct Pty {
    int master = -1;
    QString slave;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            slave = QString::fromLocal8Bit(::ptsname(master));
    }
    ~Pty() {
        if (master >= 0)
            ::close(master);
    }
};

// The whole start-up connection on the real port: sysfs tree, port table, QSerialPort on a pty.
TEST(DiscoveryOnAPseudoTerminal, MeterFoundNumberedAndItsPortOpened) {
    Pty pty;
    ASSERT_FALSE(pty.slave.isEmpty());
    FakeSysfs sys;
    sys.addDevice("ttyUSB3", 0x0403, 0x6001, "FTPTY1", "ORMEL SLM Kerno (214.1)", pty.slave);

    StartupRig r(sys.root(), 10);
    QtSerialPort &port = r.port;
    frmCOMx &com = r.com;
    Discovery &discovery = r.discovery;
    TestPrompts &prompts = r.prompts;
    StartupRig::UserForm &form = r.form;
    int setupShown = 0;
    discovery.ShowSetupWindow = [&] { ++setupShown; };

    discovery.InitApplication();
    ASSERT_EQ(discovery.SelectedDevice, 1);
    EXPECT_EQ(discovery.DeviceList[1].ModelVariant, "214.1");
    EXPECT_EQ(discovery.DeviceList[1].ComPortNumber, 1);
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(com.GetCOMPort(), 1);
    EXPECT_EQ(com.SendCommand("gsn\r", 4), 4);
    char buf[8] = {};
    EXPECT_EQ(::read(pty.master, buf, 4), 4);
    EXPECT_EQ(QByteArray(buf, 4), "gsn\r");
    EXPECT_EQ(form.calls, 1);
    EXPECT_EQ(setupShown, 0);
    EXPECT_TRUE(prompts.asked.isEmpty());

    // The meter goes away: the next start finds nothing and asks for the settings, the stored port
    // standing in as the chosen one.
    com.CloseCOMPort();
    sys.removeDevice("ttyUSB3");
    discovery.InitApplication();
    EXPECT_EQ(discovery.DeviceCount(), 1);
    EXPECT_EQ(discovery.DeviceList[1].FtdiSerial, "");
    EXPECT_EQ(discovery.DeviceList[1].ComPortNumber, 1);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(setupShown, 1);
}

} // namespace
