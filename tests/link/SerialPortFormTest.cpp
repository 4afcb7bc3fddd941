#include "LinkHarness.h"

#include "link/frmCOMx.h"
#include "platform/SerialPortFake.h"
#include "support/NotAFile.h"
#include "support/TestPrompts.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QTimer>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The session's side: every receive event runs the intake.
struct ForwardingForm : RecordingLink {
    CommunicationIntake *intake = nullptr;
    void NewCommunicationData() override {
        RecordingLink::NewCommunicationData();
        if (intake)
            intake->NewCommunicationData();
    }
};

struct PortRig : LinkHarness {
    SerialPortFake port;
    ForwardingForm window;
    frmCOMx form{port, ring, records, ctx};

    PortRig() {
        port.availablePorts = {3, 4, 5};
        port.busyPorts = {4};
        window.intake = &intake;
        form.CommunicationForm = &window;
        form.InitForm();
    }
};

TEST(SerialPortForm, OpenCloseAndTheNumberInTag) {
    PortRig r;
    EXPECT_EQ(r.form.GetCOMPort(), 0);
    EXPECT_TRUE(r.form.CloseCOMPort());
    EXPECT_TRUE(r.form.OpenCOMPort(3));
    EXPECT_EQ(r.form.GetCOMPort(), 3);
    // Another port while one is open: nothing changes.
    EXPECT_TRUE(r.form.OpenCOMPort(5));
    EXPECT_EQ(r.port.openPort, 3);
    EXPECT_EQ(r.form.GetCOMPort(), 3);
    EXPECT_TRUE(r.form.CloseCOMPort());
    EXPECT_EQ(r.form.GetCOMPort(), 0);
    EXPECT_FALSE(r.port.isOpen());
    EXPECT_TRUE(r.port.lineLog.contains("dtr 0"));
    EXPECT_FALSE(r.port.lineLog.contains("dtr 1"));
}

TEST(SerialPortForm, EveryFailedOpenIsFalseWithNoPortInTag) {
    for (int port : {4 /* held by another program */, 9 /* no such node */}) {
        PortRig r;
        EXPECT_FALSE(r.form.OpenCOMPort(port)) << port;
        EXPECT_EQ(r.form.GetCOMPort(), 0) << port;
    }
}

TEST(SerialPortForm, TestingAPortReopensTheOpenOne) {
    PortRig r;
    r.form.OpenCOMPort(3);
    EXPECT_TRUE(r.form.TestCOMPort(3));
    EXPECT_EQ(r.port.openPort, 3);
    EXPECT_FALSE(r.form.TestCOMPort(9));
    EXPECT_EQ(r.port.openPort, 3);
    EXPECT_FALSE(r.form.TestCOMPort(4));
    EXPECT_EQ(r.port.openPort, 3);
    EXPECT_TRUE(r.form.TestCOMPort(5));
    EXPECT_EQ(r.port.openPort, 3);
    EXPECT_EQ(r.form.GetCOMPort(), 3);
}

TEST(SerialPortForm, SpeedChangeReopensThePort) {
    PortRig r;
    r.form.OpenCOMPort(3);
    for (qint32 baud : {230400, 256000, 115200}) {
        EXPECT_TRUE(r.form.SetBaudRate(baud));
        EXPECT_EQ(r.port.baudRate(), baud);
        EXPECT_EQ(r.port.openPort, 3);
        EXPECT_EQ(r.form.GetCOMPort(), 3);
    }
    r.port.availablePorts.remove(3);
    EXPECT_FALSE(r.form.SetBaudRate(230400));
    EXPECT_EQ(r.form.GetCOMPort(), 0);
    // On a closed port the speed waits for the next open.
    EXPECT_TRUE(r.form.SetBaudRate(256000));
    EXPECT_EQ(r.port.baudRate(), 256000);
}

TEST(SerialPortForm, SendCommand) {
    PortRig r;
    EXPECT_EQ(r.form.SendCommand("gds\r", 4), 0);
    EXPECT_TRUE(r.port.written.isEmpty());
    r.form.OpenCOMPort(3);
    EXPECT_EQ(r.form.SendCommand(QString::fromLatin1("gsn \xe4\r"), 6), 6);
    EXPECT_EQ(r.port.written, QByteArray("gsn \xe4\r"));
    r.port.failWrites = true;
    EXPECT_EQ(r.form.SendCommand("gds\r", 4), 0);
    EXPECT_FALSE(r.port.isOpen());
    EXPECT_EQ(r.form.GetCOMPort(), 0);
}

TEST(SerialPortForm, ReceiveEventFillsTheRingAndRunsTheIntake) {
    PortRig r;
    r.form.OpenCOMPort(3);
    r.port.receive("gds 10");
    EXPECT_EQ(r.window.calls, QStringList{"new"});
    EXPECT_EQ(r.ring.ReceiveByteCount, 6);
    r.port.receive("031234\rtks\r");
    EXPECT_EQ(r.ring.ReceiveByteCount, 0);
    EXPECT_EQ(r.records.ReplyKeyword, "tks");
    EXPECT_EQ(r.records.LinkAliveCounter, 5);

    // While the event is still being handled, a second one reads nothing.
    r.form.ReceiveBusy = true;
    r.port.receive("gdi\r");
    EXPECT_EQ(r.port.pending(), QByteArray("gdi\r"));
    r.form.ReceiveBusy = false;

    // An overrun restarts the port; the ring keeps its bytes.
    r.port.lineLog.clear();
    r.ring.Store("md", 2);
    r.port.raise(SerialPort::EventOverrun);
    EXPECT_EQ(r.port.lineLog.first(), "close");
    EXPECT_TRUE(r.port.lineLog.contains("open 3"));
    EXPECT_EQ(r.ring.ReceiveByteCount, 2);
    EXPECT_EQ(r.form.GetCOMPort(), 3);

    // Unplugged: the port is closed for the session monitor to reopen.
    r.port.raise(SerialPort::EventDeviceLost);
    EXPECT_FALSE(r.port.isOpen());
    EXPECT_EQ(r.form.GetCOMPort(), 0);
}

TEST(SerialPortForm, TraceHoldsTheReceivedBytesOnly) {
    PortRig r;
    r.ctx.DebugLevel = 3;
    r.form.OpenCOMPort(3);
    r.port.receive("ab");
    r.port.receive("c\r");
    QFile trace(r.ctx.LogFolder + "/kerno_comm.txt");
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    EXPECT_EQ(trace.readAll(), QByteArray("abc\r"));

    PortRig quiet;
    quiet.ctx.DebugLevel = 2;
    quiet.form.OpenCOMPort(3);
    quiet.port.receive("ab\r");
    EXPECT_FALSE(QFile::exists(quiet.ctx.LogFolder + "/kerno_comm.txt"));
}

namespace {

// Sets or clears the file's immutable flag; false where the file system or the rights allow none.
bool setImmutable(const QString &path, bool on) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return done;
}

} // namespace

// A trace that cannot be written took one log line per receive event and no one was told: the receive event's
// line once per run and one message naming the file and why, while the bytes still reach the session.
TEST(SerialPortForm, TraceThatCannotBeWrittenIsLoggedOnceAndTold) {
    struct Case {
        const char *name;
        std::function<bool(const QString &)> make;
        QString cause; // "%1" stands for the trace's path
    };
    std::vector<Case> cases;
    for (const NotAFileKind &k : PipeOrFolder())
        cases.push_back({k.name, k.make, QStringLiteral("%1 is ") + QLatin1String(k.name) + ", not a file"});
    cases.push_back({"a read-only file",
                     [](const QString &path) {
                         QFile f(path);
                         if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFile::ReadOwner))
                             return false;
                         // Root writes past the permissions; an immutable file binds root too.
                         return ::geteuid() != 0 || setImmutable(path, true);
                     },
                     ::geteuid() == 0 ? "Operation not permitted" : "Permission denied"});
    cases.push_back({"a link into a missing folder",
                     [](const QString &path) { return QFile::link(path + ".missing/kerno_comm.txt", path); },
                     "No such file or directory"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PortRig r;
        TestPrompts prompts;
        r.ctx.prompts = &prompts;
        r.ctx.DebugLevel = 3;
        const QString trace = r.ctx.LogFolder + "/kerno_comm.txt";
        if (!c.make(trace)) {
            ASSERT_STREQ(c.name, "a read-only file");
            continue; // no immutable files here: root writes any read-only one
        }
        const QString before = NotAFileIdentity(trace);
        r.form.OpenCOMPort(3);
        // Events before the message shows and after it.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 10; ++i)
                r.port.receive("gds 10\r");
            EXPECT_TRUE(waitFor([&] { return !prompts.asked.isEmpty(); }, 60000));
        }
        if (QLatin1String(c.name) == QLatin1String("a read-only file"))
            setImmutable(trace, false);
        EXPECT_EQ(r.window.calls.size(), 20);
        ASSERT_EQ(prompts.asked.size(), 1);
        EXPECT_EQ(prompts.asked[0].prompt.toStdString(),
                  QStringLiteral("The file \"%1\" cannot be written: %2! The program goes on without it.")
                      .arg(trace, c.cause.arg(trace))
                      .toStdString());
        QFile log(r.ctx.LogFolder + "/M214_Kerno.log");
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray lines = log.readAll();
        EXPECT_EQ(lines.count(".Error: "), 1) << lines.constData();
        EXPECT_TRUE(lines.contains(": frmCOMx.OnComm.Error: 75\r\n")) << lines.constData();
        EXPECT_EQ(NotAFileIdentity(trace), before);
    }
}

// The intake ends its pass after each reply (its time is up, or a reaction waits for the event loop): the receive
// event goes on from the event loop, reply after reply in order, also with the ring full and the rest in the port;
// what the event loop ran meanwhile ran between two passes, never inside one.
TEST(SerialPortForm, PassEndedEarlyGoesOnFromTheEventLoopInOrder) {
    struct PassForm : ForwardingForm {
        bool passing = false;
        void NewCommunicationData() override {
            passing = true;
            ForwardingForm::NewCommunicationData();
            passing = false;
        }
    };
    PortRig r;
    QObject::disconnect(&r.port, nullptr, &r.form, nullptr);
    ReceiveRing small(5); // 32 bytes: two lines and a half
    ReplyInterpreter interpreter(r.records, small, r.main, r.ctx);
    CommunicationIntake intake(small, interpreter);
    frmCOMx form(r.port, small, r.records, r.ctx);
    PassForm window;
    window.intake = &intake;
    form.CommunicationForm = &window;
    QStringList lines;
    int ranInsidePass = 0;
    intake.ReplyRead = [&] {
        lines << r.records.ReplyKeyword + r.records.ReplyLine;
        QTimer::singleShot(0, &form, [&] { ranInsidePass += window.passing ? 1 : 0; });
        return true;
    };
    form.OpenCOMPort(3);

    QByteArray input;
    for (int i = 0; i < 8; ++i)
        input += "gds 1003123" + QByteArray::number(i) + "\r";
    r.port.receive(input);
    EXPECT_EQ(lines.size(), 1);
    ASSERT_TRUE(waitFor([&] { return lines.size() == 8 && r.port.pending().isEmpty(); }));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(lines[i], QStringLiteral("gds 1003123%1\r").arg(i));
    EXPECT_EQ(ranInsidePass, 0);
    EXPECT_EQ(small.ReceiveByteCount, 0);
}

TEST(SerialPortForm, FullRingLeavesTheRestInThePortAndOverwritesNothing) {
    PortRig r;
    QObject::disconnect(&r.port, nullptr, &r.form, nullptr);
    ReceiveRing small(4); // 16 bytes
    ReplyInterpreter interpreter(r.records, small, r.main, r.ctx);
    CommunicationIntake intake(small, interpreter);
    frmCOMx form(r.port, small, r.records, r.ctx);
    ForwardingForm window;
    window.intake = &intake;
    form.CommunicationForm = &window;
    QStringList lines;
    intake.ReplyRead = [&] { lines << r.records.ReplyKeyword + r.records.ReplyLine; return false; };
    form.OpenCOMPort(3);

    QByteArray input;
    for (int i = 0; i < 8; ++i)
        input += "gds 1003123" + QByteArray::number(i) + "\r";
    r.port.receive(input);
    ASSERT_EQ(lines.size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(lines[i], QStringLiteral("gds 1003123%1\r").arg(i));
    EXPECT_TRUE(r.port.pending().isEmpty());

    QFile log(r.ctx.LogFolder + "/M214_Kerno.log");
    auto fullLines = [&] {
        log.open(QIODevice::ReadOnly);
        const auto n = log.readAll().count("Receive buffer full");
        log.close();
        return n;
    };
    EXPECT_EQ(fullLines(), 1);

    // Bytes that never make a line fill the ring; the rest waits in the port, logged once.
    r.port.receive(QByteArray(20, 'x'));
    r.port.receive(QByteArray(5, 'y'));
    EXPECT_EQ(small.ReceiveByteCount, 16);
    EXPECT_EQ(r.port.pending(), QByteArray(4, 'x') + QByteArray(5, 'y'));
    EXPECT_EQ(fullLines(), 2);

    // A ring full of a complete line: the event runs the interpreter, which makes room for what waits.
    small.ResetReceiveBuffer(r.records);
    small.Store("xxxxxxxxxxxxxxx\r", 16);
    lines.clear();
    r.port.read(100);
    r.port.receive("gds 1\rgds 2\r");
    EXPECT_TRUE(r.port.pending().isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("gds 2\r"));
}

} // namespace
