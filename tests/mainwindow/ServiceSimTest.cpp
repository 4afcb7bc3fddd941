#include "OneDevice.h"
#include "link/LocalFiles.h"
#include "mainwindow/DeviceConfigurationBackup.h"
#include "mainwindow/ServiceFunctions.h"
#include "meter-sim/SimService.h"
#include "session/Session.h"
#include "support/MeterRig.h"
#include "support/RecordingViews.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int SimPort = 11;
const QString Ftdi = QStringLiteral("FT:9/A1"); // characters a file name cannot hold


// The main window as far as the service functions reach: the errors kept, the input dialog answers at
// once; the configuration records are written to files.
struct Window : RecordingWindow {
    LinkRecords *records = nullptr;
    AppContext *ctx = nullptr;
    QStringList errors;

    Window() { haveDisplays = false; }

    LocalFileContext lf() const {
        return LocalFileContext{*ctx, records->DeviceState.DeviceSerialNumber.Value, Ftdi, 0,
                                records->DeviceState.DeviceType, QString()};
    }
    void DisplayErrorMessage(const QString &t) override { errors << t; }
};

// The program's chain on the simulator's pseudo-terminal, with the session's job queue ticked by hand.
struct Rig : MeterRig {
    frmCOMx &form = com;
    Window window;
    OneDevice devices{Ftdi, SimPort, QString()};
    Session session{ctx, records, ring, form, window.views(), devices};
    ServiceFunctions service{records.DeviceState, [this](const QString &c) { send(c); },
                             [this](qint16 j, qint32 a) { return session.AddJob(j, a); }};

    QStringList read; // the keywords of the replies read

    explicit Rig(int variant) : MeterRig(SimPort) {
        // Noted, then the pass ends where the program's session ends it.
        intake.ReplyRead = [this] {
            if (records.ReplyKeywordLength > 0)
                read << records.ReplyKeyword;
            return session.ReplyReadEndsPass();
        };
        window.records = &records;
        window.ctx = &ctx;
        OfferConfigurationSteps(session.Steps, [this] { return window.lf(); }, records.DeviceState);
        // The receive chain's announcements go to the session, which runs the intake.
        announce.to = &session;
        session.Intake = &intake;
        form.CommunicationForm = &session;
        sim.device.variant = variant;
        sim.device.firmware = QStringLiteral("2.30");
        sim.device.serialNumber = 40711;
        sim.device.hardwareRevision = variant >= 2144 ? QStringLiteral("3.2") : QStringLiteral("1.0");
        // What the identification line of the connect sequence would have set.
        records.DeviceState.DeviceType = qint16(variant);
        records.DeviceState.FirmwareVersion.Value[0] = 230;
        devices.variant = QStringLiteral("214.%1").arg(variant % 10);
    }
    bool connect() { return open(); }
    // Sends and waits until the meter's answer has been read to its last line (the device information's
    // ends with the supply lines).
    void ask(const QString &command) {
        const QString keyword = command.section(u' ', 0, 0).toLower();
        const QString last = keyword == QLatin1String("gdi") ? QStringLiteral("cflash") : keyword;
        const qsizetype before = read.size();
        send(command);
        EXPECT_TRUE(waitFor([&] { return read.indexOf(last, before) >= 0; })) << command.toStdString();
    }
    // What the connect sequence would have read: identity, options, state and the calibration channels.
    void readDevice() {
        for (const char *c : {"gdi", "gso", "gds", "gcc 0", "gcc 1", "gcc 2", "gcc 3", "gcc 4", "gcc 5"})
            ask(QString::fromLatin1(c));
    }
    // Runs the queue one tick at a time, the event loop turning in between, until it is idle.
    int runJobs(int maxTicks = 100) {
        int ticks = 0;
        do {
            session.JobTimerTick();
            waitFor([] { return false; }, 30);
        } while (session.Queue.RunningJob != 0 && ++ticks < maxTicks);
        return ticks;
    }
    QByteArray file(const QString &suffix) const {
        QFile f(appData.path() + QStringLiteral("/Config_FT_9_A1_40711") + suffix);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

QByteArray golden(const char *name) {
    QFile f(QStringLiteral(KERNO_TEST_DATA "/mainwindow/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(ServiceAgainstMeter, ConfigurationWriteLeavesLogBlockAndBackup) {
    Rig r(2144);
    ASSERT_TRUE(r.connect());
    r.readDevice();
    ASSERT_EQ(r.records.DeviceState.DeviceSerialNumber.Value, 40711);
    simSession(r.sim).confirmationMs = 250; // " ok" comes a few ticks later

    r.service.SaveDeviceConfiguration();
    const int ticks = r.runJobs();
    EXPECT_GT(ticks, 2);
    EXPECT_TRUE(r.window.errors.isEmpty()) << r.window.errors.join('|').toStdString();
    EXPECT_EQ(simSession(r.sim).configurationWrites, 1);
    const QStringList tail = r.sim.commandLog.mid(r.sim.commandLog.size() - 4);
    EXPECT_EQ(tail, (QStringList{"wdc", "wdc", "", "rst"}));

    // The log block carries the time of writing in its second line.
    QList<QByteArray> log = r.file(".log").split('\n');
    ASSERT_GT(log.size(), 2);
    log[1] = "<time>\r";
    EXPECT_EQ(log.join('\n'), golden("ConfigurationLog2144.log"));
    EXPECT_EQ(r.file(".xml"), golden("ConfigurationBackup2144.xml"));
}

// The meter's flash size or options never reported (their lines lost on the link): the configuration backup would
// hold a stand-in for what the meter did not say, so nothing is written, to the meter or to a file; the user is told
// and the log says why.
TEST(ServiceAgainstMeter, ConfigurationWriteWithAReportNotInWritesNothing) {
    const struct {
        const char *lost;
        const char *missing;
    } cases[] = {{"flash", "flash size"}, {"gso", "options"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lost);
        Rig r(2144);
        ASSERT_TRUE(r.connect());
        r.sim.faults.lostLines.insert(QString::fromLatin1(c.lost), 99);
        for (const char *command : {"gdi", "gso", "gds", "gcc 0", "gcc 1", "gcc 2", "gcc 3", "gcc 4", "gcc 5"})
            if (QLatin1String(command) != QLatin1String(c.lost))
                r.ask(QString::fromLatin1(command));
            else
                r.send(QString::fromLatin1(command));
        ASSERT_EQ(r.records.DeviceState.DeviceSerialNumber.Value, 40711);
        const qsizetype mark = r.sim.commandLog.size();

        r.service.SaveDeviceConfiguration();
        r.runJobs();
        EXPECT_EQ(simSession(r.sim).configurationWrites, 0);
        EXPECT_EQ(r.sim.commandLog.mid(mark), QStringList{}) << r.sim.commandLog.mid(mark).join('|').toStdString();
        EXPECT_EQ(r.window.errors,
                  QStringList{QStringLiteral("The device did not report its %1: the configuration was not written.")
                                  .arg(QLatin1String(c.missing))});
        EXPECT_FALSE(QFile::exists(r.appData.path() + QStringLiteral("/Config_FT_9_A1_40711.log")));
        EXPECT_FALSE(QFile::exists(r.appData.path() + QStringLiteral("/Config_FT_9_A1_40711.xml")));
        QFile log(r.appData.path() + QStringLiteral("/M214_Kerno.log"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains(QStringLiteral("JobWriteConfiguration.Error: the device did not report its "
                                                          "%1, configuration not written")
                                               .arg(QLatin1String(c.missing))
                                               .toLatin1()));
    }
}

// The configuration write asked for while the meter's options reply is still on its way (the question comes before
// the connect sequence is through): the write waits for it, and the backup holds the meter's own options.
TEST(ServiceAgainstMeter, ConfigurationWriteWaitsForAReportOnItsWay) {
    Rig r(2144);
    ASSERT_TRUE(r.connect());
    std::function<void()> held; // the meter's answer to "gso", until the test lets it go
    const SimMeter::Handler answer = r.sim.commandHandler(QStringLiteral("gso"));
    r.sim.registerCommand(QStringLiteral("gso"), [&held, answer](SimMeter &s, const QString &kw, const QStringList &args) {
        held = [&s, answer, kw, args] { answer(s, kw, args); };
    });
    for (const char *command : {"gdi", "gds", "gcc 0", "gcc 1", "gcc 2", "gcc 3", "gcc 4", "gcc 5"})
        r.ask(QString::fromLatin1(command));
    r.send(QStringLiteral("gso"));
    ASSERT_TRUE(waitFor([&] { return bool(held); }));
    simSession(r.sim).confirmationMs = 250;
    const qsizetype mark = r.sim.commandLog.size();

    r.service.SaveDeviceConfiguration();
    EXPECT_EQ(r.runJobs(10), 10); // still running
    EXPECT_EQ(r.sim.commandLog.mid(mark), QStringList{}) << r.sim.commandLog.mid(mark).join('|').toStdString();
    r.sim.registerCommand(QStringLiteral("gso"), answer);
    held();
    ASSERT_TRUE(waitFor([&] { return r.records.DeviceState.DeviceSoftwareOptions.Received != StateFalse; }));
    r.runJobs();
    EXPECT_TRUE(r.window.errors.isEmpty()) << r.window.errors.join('|').toStdString();
    EXPECT_EQ(r.sim.commandLog.mid(mark), (QStringList{"wdc", "wdc", "", "rst"}));
    QList<QByteArray> log = r.file(".log").split('\n');
    ASSERT_GT(log.size(), 2);
    log[1] = "<time>\r";
    EXPECT_EQ(log.join('\n'), golden("ConfigurationLog2144.log"));
    EXPECT_EQ(r.file(".xml"), golden("ConfigurationBackup2144.xml"));
}

TEST(ServiceAgainstMeter, CalibrationSendsLevelThenEntersCalibrationOnlyWhenStopped) {
    struct Case {
        int state;
        bool entered;
    };
    for (const Case k : {Case{10, true}, Case{11, false}}) {
        Rig r(2145);
        ASSERT_TRUE(r.connect());
        r.sim.device.state = k.state;
        r.ask("gds");
        // The state reply's tick runs once the reader has returned: the meter the level is for is the one it took.
        ASSERT_TRUE(waitFor([&] { return r.records.DeviceState.ConnectState == 2; }));
        r.service.GainCalibration();
        r.runJobs();
        EXPECT_TRUE(r.sim.commandLog.contains("scl 940")) << k.state;
        EXPECT_EQ(SimService::of(r.sim).calibrationLevel, 940);
        EXPECT_EQ(r.sim.commandLog.contains("swm 22"), k.entered) << k.state;
        if (!k.entered)
            continue;
        // The meter measures the reference and then offers its result.
        waitFor([&] { return r.sim.device.state == 23; });
        r.ask("gds");
        EXPECT_EQ(r.records.DeviceState.DeviceState.Value, 23);
    }
}

TEST(ServiceAgainstMeter, PanelCommandsReachTheMeter) {
    Rig r(2144);
    ASSERT_TRUE(r.connect());
    r.readDevice();
    r.service.SetCalibration();
    r.service.BootloaderVersionChosen(1);
    r.service.FrequencyCorrectionChosen(2);
    r.service.Box(ServiceFunctions::SerialBox::Amplifier).TextChanged();
    r.service.SerialNumberFocusLost(ServiceFunctions::SerialBox::Amplifier, "2203", "A-1");
    r.ask("gds");
    waitFor([&] { return r.records.DeviceState.FrequencyCorrection.Value == 2; });
    const DeviceStateRecord &s = r.records.DeviceState;
    EXPECT_EQ(r.sim.device.connect.offset[0], "485D8BFB");
    EXPECT_EQ(s.CalibrationChannels[5].OffsetText, "4396C99A");
    EXPECT_EQ(s.DeviceBootloaderVersion.Value, 1);
    EXPECT_EQ(s.FrequencyCorrection.Value, 2);
    EXPECT_EQ(s.AmplifierSerialNumber.Value, "2203");

    // The erase is first scheduled, then done: the file list is read again.
    r.service.EraseFlashComplete();
    EXPECT_TRUE(waitFor([&] { return r.sim.commandLog.contains("gfi"); }));
    EXPECT_TRUE(r.sim.device.files.isEmpty());
}
