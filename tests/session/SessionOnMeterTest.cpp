#include "SessionRig.h"

#include "meter-sim/SimLive.h"
#include "support/MeterRig.h"
#include "support/WaitFor.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

constexpr int MeterPort = 7;

// Keeps every interval the session gives it, once per change.
struct RecordingTimer : SessionTimer {
    QList<int> changes;
    void SetInterval(int ms) override {
        if (changes.isEmpty() || changes.last() != ms)
            changes << ms;
        SessionTimer::SetInterval(ms);
    }
};

// The window as the session reaches it.
struct MeterWindow : WindowLog {
    // The state display takes the change, as the window's will; else every "gds" reply runs a tick at once.
    DeviceStateRecord *state = nullptr;
    void HandleDeviceStateChange() override {
        WindowLog::HandleDeviceStateChange();
        state->DeviceState.Changed = StateFalse;
    }
    // The features and flash size the tabs were chosen by, each time.
    QList<std::pair<int, int>> tabsBy;
    void UpdateMainTabs() override {
        WindowLog::UpdateMainTabs();
        tabsBy << std::pair<int, int>{state->DeviceFeatureFlags.Value, state->DeviceFlashSize.Value};
    }
};

// The whole program side on the simulated meter: the real QSerialPort on its pseudo-terminal (reached
// through a link that vanishes when the cable is pulled), the port form, intake, interpreter and the
// session with its connect sequence. The ticks are called by hand; events run between them.
struct ProgramOnMeter : MeterRig {
    MeterWindow window;
    FakeDevices devices;
    DeviceSetupRecord setup;
    Session session{ctx, records, ring, com, window.views(), devices};
    DeviceStateRecord &state = records.DeviceState;
    RecordingTimer timer1, jobTimer, boxTimer;
    QStringList replies; // keyword and text of every reply a handler read
    QStringList history; // every window call
    qint64 elapsedMs = 0; // the meter's time: each tick takes the monitor's interval

    ProgramOnMeter() : MeterRig(MeterPort) {
        ctx.LogFolder = env.path();
        ctx.AppDataFolder = env.path();
        ctx.registryStore = std::make_unique<RegistryStore>(env.path() + "/registry.ini");
        window.state = &records.DeviceState;
        window.offerSteps(session.Steps);
        // The receive chain's announcements go to the session, which runs the intake.
        announce.to = &session;
        session.Intake = &intake;
        com.CommunicationForm = &session;
        interpreter.ComPort = &com;
        records.DeviceSetup = &setup;
        // Noted, then the pass ends where the program's session ends it.
        intake.ReplyRead = [this] {
            if (records.ReplyKeywordLength > 0)
                replies << records.ReplyKeyword + u'|' + records.ReplyLine.trimmed();
            return session.ReplyReadEndsPass();
        };
        session.Sequence.Now = [] { return QDateTime(QDate(2000, 1, 2), QTime(0, 0)); };
        session.FollowUp.ElapsedMs = [this] { return elapsedMs; };
        session.UseTimers(timer1, jobTimer, boxTimer);
        // As the window's load leaves them.
        session.Reset_KernoState();
        session.ResetDisplayedState();
        timer1.changes.clear();
        // No live values on their own: a silent meter must stay silent, and each tick sees only its answers.
        if (auto *live = sim.findChild<SimLive *>())
            live->setClockRunning(false);
        meter.resetMs = 60;
        meter.confirmationMs = 150;
    }

    // Plugs the meter in as the selected device of the list.
    void plugIn(int variant, const char *firmware) {
        sim.device.variant = variant;
        sim.device.firmware = QLatin1String(firmware);
        sim.device.serialNumber = 40711;
        meter.setLinkPath(env.path() + "/ttyMeter");
        ASSERT_TRUE(meter.replug());
        ASSERT_TRUE(table.setMapping(meter.portPath(), MeterPort));
        devices.list << SessionDevice{"FTK40711", QString("214.%1").arg(variant % 10), MeterPort};
        devices.attached = devices.list;
        devices.selected = 1;
    }

    // Lets the meter take what was sent and the program read what came back, until the line stays quiet.
    void settle() {
        qsizetype commands = -1;
        qsizetype answered = -1;
        QElapsedTimer quiet;
        quiet.start();
        waitFor(
            [&] {
                if (sim.commandLog.size() != commands || replies.size() != answered || sim.pendingOutput() > 0 ||
                    ring.ReceiveByteCount > 0) {
                    commands = sim.commandLog.size();
                    answered = replies.size();
                    quiet.start();
                    return false;
                }
                return quiet.elapsed() >= 15;
            },
            EventWaitMs);
    }
    // One tick of the session monitor; the commands the meter received meanwhile.
    QStringList tick() {
        const qsizetype before = sim.commandLog.size();
        window.calls.clear();
        elapsedMs += timer1.Interval();
        session.Timer1Tick();
        settle();
        history << window.calls;
        return sim.commandLog.mid(before);
    }
    void jobTick() {
        session.JobTimerTick();
        settle();
        history << window.calls;
        window.calls.clear();
    }
    // Runs what the connection queued (the file list's jobs) until the queue is idle.
    void drainJobs() {
        for (int i = 0; i < 100 && jobTimer.Enabled(); ++i)
            jobTick();
        history.clear();
    }
    bool polling() const {
        return session.ConnectPhase == 0 && state.ConnectState == 2 && timer1.Interval() == Session::PollInterval;
    }
    // Ticks until the sequence has ended; the commands sent on the way.
    QStringList connectUp() {
        QStringList sent;
        for (int i = 0; i < 150 && !polling(); ++i)
            sent << tick();
        EXPECT_TRUE(polling());
        return sent;
    }
};

struct OnMeter : ::testing::Test, ProgramOnMeter {};

struct Variant {
    int type;
    const char *firmware;
    bool fast;
    QStringList commands; // from the port open to the first two polls
    qint16 featureFlags;
    QStringList windowCalls; // some of what the reactions did
};

TEST(SessionOnMeter, FromThePortOpenToTheSteadyPollPerVariant) {
    const QStringList head = {"gsn", "smv 0", "trv 0", "gdi", "ldk 2", "ldk 0", "gds",
                              "gsi", "gso",   "gbv",   "gdc", "gsc",   "gmc"};
    const QStringList calibration = {"gfi", "sdt 15180", "gcc 2", "gcc 0", "gcc 1", "gcc 3"};
    const Variant variants[] = {
        {2141,
         "1.19",
         false,
         head + QStringList{"gdr", "geds", "smv 3ffff"} + calibration + QStringList{"gds", "gds"},
         0,
         {"caption cmdGainCalibration(-1) Calibration", "visible cmdNoiseCalibration 0"}},
        {2144,
         "2.30",
         true,
         head + QStringList{"gpc", "gdr", "geds", "som 8 1", "smv 7fffffff"} + calibration +
             QStringList{"gcc 4", "gcc 5", "scs 2", "gds", "gds"},
         7,
         {"mask 2 -7", "enabled txtSerialNumber_Amplifier 1", "caption cmdGainCalibration(-1) Gain Calibration"}},
        {2145,
         "2.32",
         false,
         head + QStringList{"gdr", "geds", "som 0", "smv 19ffffff"} + calibration +
             QStringList{"gcc 4", "gcc 5", "gds", "gds"},
         7,
         {"enabled txtSerialNumber_Microphone 1", "visible cmdNoiseCalibration 1"}},
    };
    for (const Variant &v : variants) {
        SCOPED_TRACE(v.type);
        ProgramOnMeter r; // a fresh program and meter per variant
        r.session.FastConnectionSpeed = [fast = v.fast] { return fast; };
        r.meter.checkSpeed = true;
        r.sim.device.connect.setup.display[28] = 8; // the 2144 asks for its own spectrum interval
        r.plugIn(v.type, v.firmware);
        QStringList sent = r.connectUp();
        for (int i = 0; i < 2; ++i) {
            sent << r.tick();
            EXPECT_EQ(r.timer1.Interval(), Session::PollInterval);
        }
        EXPECT_EQ(sent, v.commands);
        EXPECT_EQ(r.timer1.changes, (QList<int>{1000, 100, 250}));

        const DeviceStateRecord &s = r.state;
        EXPECT_EQ(s.ConnectState, 2);
        EXPECT_EQ(r.session.DisplayedState.ConnectState, 2);
        EXPECT_EQ(s.DeviceType, v.type);
        EXPECT_EQ(s.FirmwareVersion[0], qRound(QString(v.firmware).toDouble() * 100));
        EXPECT_EQ(s.DeviceSerialNumber.Value, 40711);
        EXPECT_EQ(s.DeviceState.Value, 10);
        EXPECT_EQ(s.DeviceFeatureFlags.Value, v.featureFlags);
        EXPECT_EQ(s.FastBaudRateSupported != StateFalse, v.type == 2144);
        EXPECT_EQ(s.FastBaudRateActive, v.fast ? 2 : 0);
        EXPECT_EQ(r.port.baudRate(), v.fast ? 256000 : 115200);
        EXPECT_TRUE(r.meter.speedsAgree());
        EXPECT_EQ(r.meter.keyLock, 0);
        EXPECT_EQ(r.records.LinkAliveCounter, 5);
        for (const QString &call : v.windowCalls)
            EXPECT_TRUE(r.history.contains(call)) << call.toStdString();
    }
}

// The replies that say what the meter takes, each lost on the link once or for good, on a 2144 at 2.30. The connect
// goes on meanwhile and the query goes out again two seconds after it was sent. Lost once, the second answer makes
// the meter known and what follows from it is what the on-time connection has: the same live-value mask and spectrum
// output last sent, the same setup replies read, the tabs by its own reports. Lost for good, what it reports stays
// unknown (nothing stored), logged once, and the connection polls on; the meter is sent nothing read from it.
TEST(SessionOnMeter, AReplyLostOnTheLinkIsAskedAgainAndWhatItReportsFollows) {
    constexpr int ForGood = 99;
    constexpr int Unknown = -1;
    const struct Case {
        const char *name;
        QStringList lostLines;
        int times;
        const char *query;
        int firmware, features, flash, options;
        quint16 givenUp;
        const char *lastMask = nullptr; // the live-value mask last sent, when not the on-time one
        bool spectrumOutput = true;     // "som" as on time; else none sent
    } cases[] = {
        {"nothing lost", {}, 0, "gdi", 230, 7, 16, 6, 0},
        {"firmware once", {"sw-rev"}, 1, "gdi", 230, 7, 16, 6, 0},
        {"features once", {"hw-rev"}, 1, "gdi", 230, 7, 16, 6, 0},
        {"flash once", {"flash"}, 1, "gdi", 230, 7, 16, 6, 0},
        {"options once", {"gso"}, 1, "gso", 230, 7, 16, 6, 0},
        // What every 2144 takes; its setup replies wait for the firmware, so nothing is read or sent from them.
        {"firmware for good", {"sw-rev"}, ForGood, "gdi", Unknown, 7, 16, 6, ReportBit(ReportFirmware), "smv 7ffffff",
         false},
        {"features for good", {"hw-rev"}, ForGood, "gdi", 230, Unknown, 16, 6, ReportBit(ReportFeatures), nullptr,
         false},
        {"flash for good", {"flash"}, ForGood, "gdi", 230, 7, Unknown, 6, ReportBit(ReportFlash)},
        {"options for good", {"gso"}, ForGood, "gso", 230, 7, 16, Unknown, ReportBit(ReportOptions)},
        {"device information for good", {"sw-rev", "hw-rev", "flash"}, ForGood, "gdi", Unknown, Unknown, Unknown, 6,
         quint16(ReportBit(ReportFirmware) | ReportBit(ReportFeatures) | ReportBit(ReportFlash)), "smv 7ffffff", false},
    };
    const auto lastOf = [](const QStringList &sent, const QString &keyword) {
        for (qsizetype i = sent.size() - 1; i >= 0; --i)
            if (sent[i].section(' ', 0, 0) == keyword)
                return sent[i];
        return QString();
    };
    QStringList plain; // the commands of the connection without a loss
    quint8 plainSetup = 0;
    decltype(DeviceStateRecord::CalibrationChannels) plainChannels{};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramOnMeter r;
        for (const QString &line : c.lostLines)
            r.sim.faults.lostLines[line] = c.times;
        r.plugIn(2144, "2.30");
        QStringList sent = r.connectUp();
        // Past the last ask's wait, in the meter's time.
        while (r.elapsedMs < 10000)
            sent << r.tick();
        EXPECT_TRUE(r.polling());
        const DeviceStateRecord &s = r.state;
        EXPECT_EQ(s.ReportsGivenUp, c.givenUp);
        EXPECT_EQ(CellsTheMeterTakes(s).Known, c.givenUp == 0);
        const auto expectReport = [](const auto &report, int value, const char *what) {
            EXPECT_EQ(report.Received != StateFalse, value != Unknown) << what;
            EXPECT_EQ(report.Value, value == Unknown ? 0 : value) << what;
        };
        EXPECT_EQ(s.FirmwareVersion.Received != StateFalse, c.firmware != Unknown);
        EXPECT_EQ(s.FirmwareVersion[0], c.firmware == Unknown ? 0 : c.firmware);
        expectReport(s.DeviceFeatureFlags, c.features, "features");
        expectReport(s.DeviceFlashSize, c.flash, "flash");
        expectReport(s.DeviceSoftwareOptions, c.options, "options");

        QFile logFile(r.env.path() + "/M214_Kerno.log");
        const QString log = logFile.open(QIODevice::ReadOnly) ? QString::fromLatin1(logFile.readAll()) : QString();
        // The tabs follow the reports as they are now.
        ASSERT_FALSE(r.window.tabsBy.isEmpty());
        EXPECT_EQ(r.window.tabsBy.last(),
                  (std::pair<int, int>{s.DeviceFeatureFlags.Value, s.DeviceFlashSize.Value}));
        if (c.times == 0) {
            plain = sent;
            plainSetup = s.SetupRepliesTaken;
            plainChannels = s.CalibrationChannels;
            EXPECT_FALSE(log.contains("no reply")) << log.toStdString();
            continue;
        }
        const QString query = QString::fromLatin1(c.query);
        EXPECT_EQ(sent.count(query), c.times == 1 ? 2 : 3) << sent.join('|').toStdString();
        EXPECT_EQ(log.count(QStringLiteral("no reply to \"%1\"").arg(query)), c.times == ForGood ? 1 : 0)
            << log.toStdString();
        EXPECT_EQ(lastOf(sent, "smv"), c.lastMask ? QString::fromLatin1(c.lastMask) : lastOf(plain, "smv"))
            << sent.join('|').toStdString();
        EXPECT_EQ(lastOf(sent, "som"), c.spectrumOutput ? lastOf(plain, "som") : QString())
            << sent.join('|').toStdString();
        EXPECT_EQ(s.SetupRepliesTaken, c.firmware == Unknown ? 0 : plainSetup);
        if (c.times == ForGood)
            continue;
        EXPECT_TRUE(s.CalibrationChannels == plainChannels);
        // Lost once: all the on-time connection sends, and besides only the asks again and, while the firmware was
        // not in, what every 2144 takes.
        for (const QString &command : plain)
            EXPECT_TRUE(sent.contains(command)) << command.toStdString() << " in " << sent.join(u'|').toStdString();
        const QStringList again = {query, "gdc", "gsc", "gmc", "gpc", "smv 7ffffff"};
        for (const QString &command : sent)
            EXPECT_TRUE(plain.contains(command) || again.contains(command)) << command.toStdString();
    }
}

TEST_F(OnMeter, SilenceResetsTheConnectionAndTheMeterIsFoundAgain) {
    plugIn(2145, "2.32");
    connectUp();
    EXPECT_EQ(tick(), QStringList{"gds"});
    EXPECT_EQ(records.LinkAliveCounter, 5);
    sim.faults.silenceAfter = int(sim.commandLog.size()); // nothing is answered from here on

    // Five more polls run the counter out; the sixth tick re-tests the port, which is still there.
    QStringList sent;
    for (int i = 0; i < 5; ++i)
        sent << tick();
    EXPECT_EQ(sent, QStringList(5, "gds"));
    EXPECT_EQ(state.ConnectState, 2);
    EXPECT_EQ(tick(), QStringList{});
    EXPECT_TRUE(window.has("picture ConnectionState 2"));
    EXPECT_TRUE(window.has("panel DeviceState unknown"));
    EXPECT_EQ(com.GetCOMPort(), MeterPort);
    EXPECT_EQ(timer1.Interval(), Session::ConnectInterval);
    EXPECT_EQ(tick(), QStringList{"gsn"});
    EXPECT_EQ(tick(), QStringList{"gsn"});

    sim.faults.silenceAfter = -1;
    const QStringList again = connectUp();
    EXPECT_EQ(again.mid(0, 4), (QStringList{"gsn", "smv 0", "trv 0", "gdi"}));
    EXPECT_EQ(state.DeviceSerialNumber.Value, 40711);
}

TEST_F(OnMeter, UnpluggedTheMonitorRetriesEverySecondAndConnectsAfterTheReplug) {
    plugIn(2141, "1.19");
    connectUp();
    meter.unplug();
    settle();

    // The lost port is noticed at the latest by the next poll; the window shows no connection.
    for (int i = 0; i < 2 && !window.has("picture ConnectionState 1"); ++i)
        tick();
    EXPECT_TRUE(window.has("picture ConnectionState 1"));
    EXPECT_TRUE(window.has("panel Interface ---"));
    EXPECT_EQ(com.GetCOMPort(), 0);
    const int enumerations = devices.enumerations;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tick(), QStringList{});
        EXPECT_EQ(timer1.Interval(), Session::NoPortInterval);
        EXPECT_EQ(state.ConnectState, 0);
        EXPECT_FALSE(window.has("picture ConnectionState 1")); // shown once, not again on every retry
    }
    EXPECT_EQ(devices.enumerations, enumerations); // the port test fails first

    ASSERT_TRUE(meter.replug());
    const QStringList sent = connectUp();
    EXPECT_EQ(sent.value(0), "gsn");
    EXPECT_EQ(devices.enumerations, enumerations + 1);
    EXPECT_EQ(com.GetCOMPort(), MeterPort);
    EXPECT_EQ(tick(), QStringList{"gds"});
    EXPECT_EQ(state.DeviceSerialNumber.Value, 40711);
}

TEST_F(OnMeter, ConfigurationWriteConfirmedRestartsTheMeter) {
    plugIn(2145, "2.32");
    connectUp();
    drainJobs();
    const qsizetype before = sim.commandLog.size();
    session.AddJob(Jobs::WriteConfiguration, 0);
    int ticks = 0;
    while (state.ConnectState == 2 && ticks < 60) {
        jobTick();
        ++ticks;
    }
    EXPECT_GT(ticks, 2); // the meter takes its time to write
    EXPECT_LT(ticks, 50);
    EXPECT_EQ(sim.commandLog.mid(before), (QStringList{"wdc", "wdc", "", "rst"}));
    EXPECT_EQ(meter.configurationWrites, 1);
    EXPECT_FALSE(session.ConfigurationConfirmed);
    EXPECT_TRUE(history.contains("WriteDeviceConfigurationLog"));
    EXPECT_TRUE(history.contains("SaveDeviceConfigurationFile"));
    EXPECT_FALSE(history.join('\n').contains("Timeout"));

    // The meter restarts and says who it is; the monitor runs the connect sequence again.
    const QStringList again = connectUp();
    EXPECT_EQ(again.value(0), "smv 0");
    EXPECT_TRUE(std::any_of(replies.begin(), replies.end(), [](const QString &r) { return r.startsWith("ormel|"); }));
}

TEST_F(OnMeter, ConfigurationWriteWithoutConfirmationTimesOut) {
    plugIn(2145, "2.32");
    connectUp();
    meter.withholdConfirmation = true;
    drainJobs();
    const qsizetype before = sim.commandLog.size();
    session.AddJob(Jobs::WriteConfiguration, 0);
    jobTick();
    // The meter gets five seconds; the job's clock moves 100 ms a tick.
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(history.contains("error Timeout during configurationtion write!")) << i;
        jobTick();
    }
    EXPECT_TRUE(history.contains("error Timeout during configurationtion write!"));
    EXPECT_EQ(sim.commandLog.mid(before), (QStringList{"wdc", "wdc"}));
    EXPECT_EQ(replies.count("wdc|?"), 2);
    EXPECT_EQ(state.ConnectState, 2);
    EXPECT_EQ(meter.configurationWrites, 0);
}

} // namespace
