#include "platform/PortTable.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A sysfs tree with USB serial devices: sys/devices/.../<usb dev>/{idVendor,serial}/.../ttyUSBn,
// sys/class/tty/ttyUSBn linking to it, and dev/ttyUSBn.
struct FakeSys {
    QTemporaryDir dir;
    QString root() const { return dir.path(); }
    void addUsb(const QString &tty, const QString &serial, const QString &bus) {
        const QString dev = root() + "/sys/devices/pci0/usb1/" + bus;
        const QString ttyDir = dev + "/" + bus + ":1.0/" + tty;
        QDir().mkpath(ttyDir);
        write(dev + "/idVendor", "0403\n");
        write(dev + "/serial", serial + "\n");
        QDir().mkpath(root() + "/sys/class/tty");
        QFile::link(ttyDir, root() + "/sys/class/tty/" + tty);
        QDir().mkpath(root() + "/dev");
        write(root() + "/dev/" + tty, "");
    }
    void remove(const QString &tty) {
        QFile::remove(root() + "/sys/class/tty/" + tty);
        QFile::remove(root() + "/dev/" + tty);
    }
    static void write(const QString &path, const QString &text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toLatin1());
    }
};

TEST(PortTable, AnyNodeCanBeMappedAndLookedUpBothWays) {
    TempEnv env;
    RegistryStore store;
    FakeSys sys;
    PortTable table(store, sys.root());
    EXPECT_TRUE(table.nodeForPort(7).isEmpty());
    ASSERT_TRUE(table.setMapping("/dev/pts/9", 7));
    EXPECT_EQ(table.nodeForPort(7), "/dev/pts/9");
    EXPECT_EQ(table.portForNode("/dev/pts/9"), 7);
    const auto v = store.value(RegistryStore::HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", "/dev/pts/9");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->text, "COM7");

    // A new node for the same number replaces the old mapping.
    table.setMapping("/dev/pts/11", 7);
    EXPECT_EQ(table.nodeForPort(7), "/dev/pts/11");
    EXPECT_EQ(table.portForNode("/dev/pts/9"), 0);
    EXPECT_EQ(table.ports(), QList<int>{7});
}

TEST(PortTable, UsbNodesGetTheLowestFreeNumberAndKeepIt) {
    TempEnv env;
    RegistryStore store;
    FakeSys sys;
    PortTable table(store, sys.root());
    table.setMapping("/dev/pts/3", 1);
    sys.addUsb("ttyUSB0", "FT00AAAA", "1-1");
    sys.addUsb("ttyUSB1", "FT00BBBB", "1-2");
    EXPECT_EQ(table.nodeForPort(2), sys.root() + "/dev/ttyUSB0");
    EXPECT_EQ(table.nodeForPort(3), sys.root() + "/dev/ttyUSB1");

    // Unplugged and back under another node name: the same number.
    sys.remove("ttyUSB0");
    sys.addUsb("ttyUSB2", "FT00AAAA", "1-3");
    EXPECT_EQ(table.nodeForPort(2), sys.root() + "/dev/ttyUSB2");
    EXPECT_EQ(table.portForNode(sys.root() + "/dev/ttyUSB0"), 0);

    // A third device never takes a number that a known device keeps, also while that one is away.
    sys.remove("ttyUSB1");
    sys.addUsb("ttyUSB3", "FT00CCCC", "1-4");
    PortTable again(store, sys.root());
    EXPECT_EQ(again.nodeForPort(4), sys.root() + "/dev/ttyUSB3");
    EXPECT_EQ(again.ports(), QList<int>({1, 2, 3, 4}));
}

} // namespace
