#include "updater/LoaderRig.h"

#include "meter-sim/SimBootloader.h"
#include "meter-sim/SimMeter.h"
#include "platform/QtSerialPort.h"
#include "updater/Bootloader.h"
#include "updater/DeviceDetection.h"
#include "updater/FlashdockPort.h"
#include "support/WaitFor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class PictureRecorder : public BootloaderView {
public:
    QStringList shown;
    void ShowBootloaderState(const QString &key) override { shown << key; }
};

// The sequencer's jobs on the bootloader steps: the upload job only activates, Exit restarts. Each call
// notes the timer's interval, so that a test sees the steps run at the device tick.
class ActivationSteps : public UpdaterSteps {
public:
    Bootloader *bl = nullptr;
    JobSequencer *seq = nullptr;
    QList<int> intervals;
    int UploadFirmware(int) override {
        intervals << seq->JobTimer.interval();
        return bl->EnableBootLoader();
    }
    int ResetDevice() override {
        intervals << seq->JobTimer.interval();
        return bl->ResetDevice();
    }
};

// The simulated meter on a pseudo-terminal behind a fake USB tree, its bootloader following the tree's
// recorded line operations; Flashdock's port form and bootloader steps on the real serial port.
struct BootRig : UsbArchiveRig {
    SimMeter sim;
    SimUsbTree *usb = nullptr;
    std::unique_ptr<SimBootloader> boot;
    ActivationSteps steps;
    RecordingWindow window;
    JobSequencer seq{u.ctx, u.prompts, steps, window};
    std::unique_ptr<QtSerialPort> serial;
    std::unique_ptr<FlashdockPort> port;
    PictureRecorder pictures;
    std::unique_ptr<Bootloader> bl;

    int receiveEvents = 0;

    // otherAhead: another meter's chip comes first in the device list.
    explicit BootRig(int variant = 2145, quint32 serialNumber = 12345, bool otherAhead = false) {
        if (otherAhead)
            attach(2141, 999);
        sim.device.variant = variant;
        sim.device.serialNumber = serialNumber;
        EXPECT_TRUE(sim.start());
        SimDeviceModel model = sim.device;
        meters.emplace_back();
        EXPECT_TRUE(meters.back().attach(root, model, sim.slavePath(), false));
        usb = &meters.back();
        boot = std::make_unique<SimBootloader>(sim, usb->usbFolder() + "/ftdi_lines", u.ctx.Constants);
        seq.GreetingText = "ORMEL Bootloader";
        seq.SerialLabel = "Serial:";
        seq.ActivatedText = "Bootloader activated";
        serial = std::make_unique<QtSerialPort>(*ports);
        port = std::make_unique<FlashdockPort>(*serial, u.ctx);
        port->InitForm();
        bl = std::make_unique<Bootloader>(u.ctx, *port, *driver, seq, pictures);
        port->NewCommunicationData = [this] {
            ++receiveEvents;
            bl->NewCommunicationData();
        };
        steps.bl = bl.get();
        steps.seq = &seq;
        quint32 id = quint32(Maker) << 16 | quint32(QString::number(variant).toUInt(nullptr, 16));
        EXPECT_EQ(DeviceDetection::FindTargetDevice(*driver, id, Maker, u.ctx.Target, u.ctx.MemoryMap), 1);
        EXPECT_EQ(DeviceDetection::FindDeviceCOMPort(*driver, u.ctx.Target.FTDISerial, Maker, u.ctx.Target), 1);
    }

    // Runs a step function at the device tick until it ends; its result and the ticks it took.
    std::pair<int, int> run(const std::function<int()> &step) {
        for (int tick = 1; tick < 400; ++tick) {
            if (const int r = step())
                return {r, tick};
            QTest::qWait(25);
        }
        return {0, 400};
    }
    QStringList lines() const {
        QFile f(usb->usbFolder() + "/ftdi_lines");
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                           : QStringList();
    }
    QStringList logLines() const {
        QStringList out;
        for (const QString &l : u.log().split("\r\n", Qt::SkipEmptyParts))
            out << l.mid(l.indexOf(": "));
        return out;
    }
};

} // namespace

TEST(BootloaderActivation, AgainstTheSimulatedMeterThroughTheFakeTree) {
    BootRig rig(2145, 12345);
    const auto [result, ticks] = rig.run([&] { return rig.bl->EnableBootLoader(); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(rig.lines(), (QStringList{"cbus 0x11", "dtr 1", "dtr 0", "cbus 0x00"}));
    EXPECT_EQ(rig.logLines(), (QStringList{": Device info: Serial number = 12345", ": Bootloader activated",
                                           ": Bootloader version = 1.05"}));
    EXPECT_EQ(rig.pictures.shown, (QStringList{"STATE_EMPTY", "STATE_OK"}));
    EXPECT_TRUE(rig.u.ctx.BootloaderActive);
    EXPECT_EQ(rig.bl->BootloaderVersion, 105);
    EXPECT_EQ(rig.bl->DeviceSerialNumber, 12345u);
    EXPECT_EQ(rig.bl->FrameSequence, 0);
    EXPECT_FALSE(rig.serial->isOpen());
    EXPECT_EQ(rig.boot->mode(), SimBootloader::Frames);

    // Exit: the restart frame, answered; the meter runs its firmware again.
    const auto [reset, resetTicks] = rig.run([&] { return rig.bl->ResetDevice(); });
    EXPECT_EQ(reset, 1);
    EXPECT_TRUE(rig.u.log().contains(": Restart initiated"));
    ASSERT_EQ(rig.boot->commands.size(), 1);
    EXPECT_EQ(rig.boot->commands[0], QByteArray(1, char(0xA0)));
    // The meter restarts into its firmware a moment after it answered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.boot->mode() == SimBootloader::Firmware; }, EventWaitMs));
    EXPECT_EQ(rig.bl->FrameSequence, 1);
}

TEST(BootloaderActivation, GreetingTable) {
    struct Case {
        const char *name;
        std::function<void(SimBootOptions &)> set;
        quint32 serial;
        int result;
        int version;
        QString versionLine;
        bool fiftyTicks; // fails by its time-out
    };
    const Case cases[] = {
        {"name in lower case", [](SimBootOptions &o) { o.nameLowerCase = true; }, 12345, 1, 105, "1.05", false},
        {"version 2.10", [](SimBootOptions &o) { o.version = "2.10"; }, 7, 1, 210, "2.10", false},
        {"the greeting's LF late", [](SimBootOptions &o) { o.lateLfMs = 50; }, 12345, 1, 105, "1.05", false},
        {"label in lower case", [](SimBootOptions &o) { o.labelLowerCase = true; }, 12345, 2, 105, "", false},
        {"a third line", [](SimBootOptions &o) { o.thirdLine = true; }, 12345, 2, 0, "", true},
        {"silence", [](SimBootOptions &o) { o.noGreeting = true; }, 12345, 2, 0, "", true},
        {"a wrong reply", [](SimBootOptions &o) { o.wrongReply = true; }, 12345, 2, 105, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BootRig rig(2145, c.serial);
        c.set(rig.boot->options);
        const auto [result, ticks] = rig.run([&] { return rig.bl->EnableBootLoader(); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(rig.bl->BootloaderVersion, c.version);
        EXPECT_EQ(rig.lines(), (QStringList{"cbus 0x11", "dtr 1", "dtr 0", "cbus 0x00"}));
        if (c.result == 1) {
            EXPECT_TRUE(rig.u.log().contains(": Bootloader version = " + c.versionLine));
            EXPECT_TRUE(rig.u.log().contains(QString(": Device info: Serial number = %1").arg(c.serial)));
            EXPECT_EQ(rig.pictures.shown.last(), "STATE_OK");
        } else {
            EXPECT_TRUE(rig.u.log().contains(": Bootloader not activated"));
            EXPECT_EQ(rig.pictures.shown.last(), "STATE_ERROR");
            EXPECT_FALSE(rig.u.ctx.BootloaderActive);
            EXPECT_FALSE(rig.serial->isOpen());
        }
        if (c.fiftyTicks) {
            EXPECT_GE(ticks, 53);
            EXPECT_LE(ticks, 56);
        }
    }
}

TEST(BootloaderActivation, ResetWithoutAnswerAndThroughTheLines) {
    {   // the bootloader counted as active, but the meter runs its firmware: no answer, 50 ticks
        BootRig rig;
        rig.u.ctx.BootloaderActive = true;
        const auto [result, ticks] = rig.run([&] { return rig.bl->ResetDevice(); });
        EXPECT_EQ(result, 2);
        EXPECT_GE(ticks, 51);
        EXPECT_LE(ticks, 53);
        EXPECT_FALSE(rig.u.log().contains(": Restart initiated"));
    }
    {   // without the bootloader the lines restart the meter, its own chip though another comes first
        BootRig rig(2145, 12345, true);
        ASSERT_EQ(rig.u.ctx.Target.DeviceIndex, 1);
        const auto [result, ticks] = rig.run([&] { return rig.bl->ResetDevice(); });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(ticks, 5);
        EXPECT_EQ(rig.lines(), (QStringList{"cbus 0x11", "dtr 1", "dtr 0", "cbus 0x00"}));
        EXPECT_FALSE(QFileInfo::exists(rig.meters.front().usbFolder() + "/ftdi_lines"));
        // The meter follows the recorded lines on its own time.
        EXPECT_TRUE(QTest::qWaitFor([&] { return rig.boot->resets() >= 1; }, EventWaitMs));
        EXPECT_EQ(rig.boot->resets(), 1);
    }
}

TEST(BootloaderActivation, SteppedByTheJobTimerUpToTheProgramsEnd) {
    BootRig rig(2145, 12345);
    // Replies come in pieces of one or two bytes after noise: the restart frame takes several reads.
    rig.sim.faults.chunkMax = 2;
    rig.boot->options.garbageBeforeReplies = 4;
    rig.seq.AddJob(19, 0);
    // The job ends, and the queue's next tick finds it empty and stops the timer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.steps.intervals.isEmpty() && !rig.seq.JobTimer.isActive(); }, EventWaitMs));
    EXPECT_TRUE(rig.u.ctx.BootloaderActive);
    EXPECT_EQ(rig.lines(), (QStringList{"cbus 0x11", "dtr 1", "dtr 0", "cbus 0x00"}));
    EXPECT_EQ(rig.logLines(), (QStringList{": Device info: Serial number = 12345", ": Bootloader activated",
                                           ": Bootloader version = 1.05"}));
    EXPECT_EQ(rig.pictures.shown, (QStringList{"STATE_EMPTY", "STATE_OK"}));
    // From its second call on the step runs at the 25 ms device tick; the queue ran dry and the tick is back
    // at 100 ms.
    ASSERT_GE(rig.steps.intervals.size(), 5);
    EXPECT_EQ(rig.steps.intervals.mid(1), QList<int>(rig.steps.intervals.size() - 1, JobSequencer::DeviceInterval));
    EXPECT_EQ(rig.seq.JobTimer.interval(), JobSequencer::NormalInterval);

    // Exit: the restart frame is answered, the meter runs its firmware again and the program ends.
    rig.steps.intervals.clear();
    rig.receiveEvents = 0;
    rig.seq.ExitClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.window.calls.contains("UnloadWindow"); }, EventWaitMs));
    EXPECT_EQ(rig.logLines().mid(3), (QStringList{": Restart initiated", ": Application stopped"}));
    EXPECT_EQ(rig.window.calls, (QStringList{"UnloadOtherForms", "UnloadWindow"}));
    EXPECT_GE(rig.receiveEvents, 3);
    ASSERT_EQ(rig.boot->commands.size(), 1);
    EXPECT_EQ(rig.boot->commands[0], QByteArray(1, char(0xA0)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.boot->mode() == SimBootloader::Firmware; }, EventWaitMs));
}

TEST(BootloaderActivation, UnansweredRestartStillEndsTheProgram) {
    BootRig rig;
    rig.u.ctx.BootloaderActive = true; // but the meter runs its firmware and does not answer
    QElapsedTimer clock;
    clock.start();
    rig.seq.ExitClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.window.calls.contains("UnloadWindow"); }, EventWaitMs));
    // 50 ticks of 25 ms without an answer, then the shutdown's three ticks.
    EXPECT_GE(clock.elapsed(), 50 * JobSequencer::DeviceInterval);
    EXPECT_GE(rig.steps.intervals.size(), 51);
    EXPECT_LE(rig.steps.intervals.size(), 52);
    EXPECT_EQ(rig.logLines(), (QStringList{": Application stopped"}));
    EXPECT_EQ(rig.window.calls, (QStringList{"UnloadOtherForms", "UnloadWindow"}));
}

TEST(BootloaderActivation, ChipsTtyFoundAgainByItsSerial) {
    // After a line operation on a chip its tty comes back, perhaps under another name.
    UsbArchiveRig rig;
    const QString nodeTarget = rig.u.env.path() + "/pty";
    QFile target(nodeTarget);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.close();
    SimDeviceModel meter;
    meter.variant = 2145;
    meter.serialNumber = 12345;
    SimUsbTree first;
    ASSERT_TRUE(first.attach(rig.root, meter, nodeTarget, true));
    QList<SysfsFtdiDriver::UsbDevice> seen = SysfsFtdiDriver::ScanUsbSerial(rig.root);
    ASSERT_EQ(seen.size(), 1);
    SysfsFtdiDriver::UsbDevice device = seen[0];
    ASSERT_EQ(device.TtyName, "ttyUSB0");

    first.detach();
    SimDeviceModel other = meter;
    other.serialNumber = 999;
    SimUsbTree another, back;
    ASSERT_TRUE(another.attach(rig.root, other, nodeTarget, true));
    ASSERT_TRUE(back.attach(rig.root, meter, nodeTarget, true));
    ASSERT_TRUE(SysfsFtdiDriver::FindAgain(rig.root, device, 0));
    EXPECT_EQ(device.TtyName, "ttyUSB1");
    EXPECT_EQ(device.Node, rig.root + "/dev/ttyUSB1");

    back.detach();
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(SysfsFtdiDriver::FindAgain(rig.root, device, 100));
    EXPECT_GE(clock.elapsed(), 100);
    another.detach();
}
