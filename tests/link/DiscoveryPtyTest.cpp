#include "support/FakeSysfs.h"
#include "support/MeterRig.h"
#include "support/NoFileModeOverride.h"

#include <QFile>
#include <QSerialPort>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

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

// A port that cannot be opened at the start: denied to the user, held by another program, or gone between the
// discovery and the open. The user is told the port, its node and the cause after the message, the log has the same
// line, and once the port is free the next start (the settings dialog's close) opens it. Run as an ordinary user
// would: root's overrides are lowered.
TEST(DiscoveryOnAPseudoTerminal, PortThatCannotBeOpenedIsToldWithItsCause) {
    const bool root = ::geteuid() == 0;
    struct Setting {
        Pty pty;
        FakeSysfs sys;
        QString node = sys.addDevice("ttyUSB3", 0x0403, 0x6001, "FTPTY1", "ORMEL SLM Kerno (214.1)", pty.slave);
        QByteArray slave = QFile::encodeName(pty.slave);
        int holder = -1;
        std::optional<QSerialPort> otherQtProgram;
        ~Setting() {
            if (holder >= 0)
                ::close(holder);
        }
    };
    struct Case {
        const char *name;
        std::function<QString(Setting &)> block; // lays the failure out, returns the cause the user is told
        std::function<void(Setting &)> free;
    };
    const Case cases[] = {
        {"denied",
         [root](Setting &s) {
             // As udev lays out a meter's port: root's, for the group dialout; the user is no member.
             if (root) {
                 const group *dialout = ::getgrnam("dialout");
                 EXPECT_NE(dialout, nullptr);
                 EXPECT_EQ(::chown(s.slave.constData(), 65534, dialout ? dialout->gr_gid : 20), 0);
                 EXPECT_EQ(::chmod(s.slave.constData(), 0660), 0);
                 return QStringLiteral("permission denied; the user needs to be a member of the port's group "
                                       "\"dialout\" (and to log in again after being added)");
             }
             // An ordinary user can only take the permission of his own terminal away.
             EXPECT_EQ(::chmod(s.slave.constData(), 0), 0);
             const QFileInfo info(s.pty.slave);
             return QStringLiteral("permission denied (owner %1, group %2, mode 0000)").arg(info.owner(), info.group());
         },
         [](Setting &s) {
             EXPECT_EQ(::chown(s.slave.constData(), ::geteuid(), ::getegid()), 0);
             EXPECT_EQ(::chmod(s.slave.constData(), 0600), 0);
         }},
        {"held exclusively by another program",
         [](Setting &s) {
             s.holder = ::open(s.slave.constData(), O_RDWR | O_NOCTTY);
             EXPECT_GE(s.holder, 0);
             EXPECT_EQ(::ioctl(s.holder, TIOCEXCL), 0);
             return QStringLiteral("the port is in use by another program (%1)").arg(systemText(EBUSY));
         },
         [](Setting &s) {
             // As the program ends: a terminal's exclusive mark outlives the descriptor that set it.
             EXPECT_EQ(::ioctl(s.holder, TIOCNXCL), 0);
             ::close(s.holder);
             s.holder = -1;
         }},
        {"held by another program's lock file",
         [](Setting &s) {
             s.otherQtProgram.emplace(QFileInfo(s.node).absoluteFilePath());
             EXPECT_TRUE(s.otherQtProgram->open(QIODevice::ReadWrite));
             // Qt's own words for it, as a third program would be told.
             QSerialPort third(QFileInfo(s.node).absoluteFilePath());
             EXPECT_FALSE(third.open(QIODevice::ReadWrite));
             return QStringLiteral("the port is in use by another program (%1)").arg(third.errorString());
         },
         [](Setting &s) { s.otherQtProgram.reset(); }},
        {"gone",
         [](Setting &s) {
             // Pulled out after the discovery found it: its node is gone while the device tree still lists it.
             EXPECT_TRUE(QFile::remove(s.node));
             return QStringLiteral("the device is gone (%1)").arg(systemText(ENOENT));
         },
         [](Setting &s) { EXPECT_TRUE(QFile::link(s.pty.slave, s.node)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Setting s;
        ASSERT_FALSE(s.pty.slave.isEmpty());
        StartupRig r(s.sys.root(), 10);
        int setupShown = 0;
        r.discovery.ShowSetupWindow = [&] { ++setupShown; };
        const QString cause = c.block(s);
        const QString text = "Unable to open COM port! COM1 (" + QFileInfo(s.node).absoluteFilePath() + "): " + cause;
        {
            const OrdinaryUserPermissions user;
            ASSERT_TRUE(user.lowered());
            r.discovery.InitApplication();
        }
        EXPECT_FALSE(r.port.isOpen());
        EXPECT_EQ(setupShown, 1);
        ASSERT_EQ(r.prompts.asked.size(), 1);
        EXPECT_EQ(r.prompts.asked[0].prompt.toStdString(), text.toStdString());
        EXPECT_EQ(r.prompts.asked[0].title, "Fieldbench");
        QFile log(r.env.path() + "/M214_Kerno.log");
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray line = ": mKerno.InitApplication.Error: " + text.toLatin1() + "\r\n";
        EXPECT_EQ(log.readAll().count(line), 1) << line.constData();

        c.free(s);
        {
            const OrdinaryUserPermissions user;
            r.discovery.InitApplication();
        }
        EXPECT_TRUE(r.port.isOpen());
        EXPECT_EQ(r.discovery.SelectedDevice, 1);
        EXPECT_EQ(r.prompts.asked.size(), 1);
        r.com.CloseCOMPort();
    }
}

} // namespace
