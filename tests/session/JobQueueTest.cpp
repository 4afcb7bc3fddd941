/*
 * Drives the session's job queue by calling its tick handler by hand and compares what the ticks
 * leave behind, as window calls and port commands, with literal traces. Jobs enter through AddJob;
 * a tick takes the next one or goes on with the running one, and Queue.RunningJob is back at 0
 * once it has ended. The meter's side is played by writing the device state record and
 * ConfigurationConfirmed between ticks, so waits are counted in ticks and nothing sleeps. A
 * connected meter and the data it has reported must be in place before the job's first tick.
 */
#include "SessionRig.h"

#include <gtest/gtest.h>

namespace {

// The reference s is obtained from r, so r has to stay declared first: members are initialised in
// the order of their declaration.
struct Jobs_ : ::testing::Test {
    SessionRig r;
    Session &s = r.s();
    // The jobs are for the meter connected; one started with none sends it nothing.
    Jobs_() { r.records.DeviceState.ConnectState = 2; }

    void tick() { s.JobTimerTick(); }
    // The window calls and the commands of one tick.
    QStringList tickTrace() {
        // Setup and earlier ticks may have left calls and commands behind. Both are dropped here,
        // the commands simply by reading them, because sent() hands them out once.
        r.window.calls.clear();
        r.sent();
        tick();
        // Commands follow the window calls whatever their real order within the tick, so a trace
        // does not show which of the two kinds came first.
        QStringList out = r.window.calls;
        for (const QString &c : r.sent())
            out << "send " + c;
        return out;
    }
};

TEST_F(Jobs_, RunInOrderOneStepPerTickAndStopTheTimerWhenEmpty) {
    EXPECT_FALSE(s.JobTimer->Enabled());
    s.AddJob(Jobs::ShowError, 2);
    s.AddJob(Jobs::DownloadMeasurementResult, 7);
    s.AddJob(Jobs::ShowError, 3);
    EXPECT_TRUE(s.JobTimer->Enabled());
    // Set after the jobs were queued: the text is made when the job runs, so error 2 names File41.
    s.DownloadMeasurementID = 41;

    EXPECT_EQ(tickTrace(), QStringList{"error Error during measurement download (File41)!"});
    EXPECT_EQ(tickTrace(), QStringList{"step 12 7"});
    EXPECT_EQ(tickTrace(), QStringList{"error Error: Configuration flash not initialised!"});
    // The third job has ended, yet the timer is still on. Stopping it takes a fourth tick, the one
    // that finds nothing waiting.
    EXPECT_TRUE(s.JobTimer->Enabled());
    EXPECT_EQ(tickTrace(), QStringList{});
    EXPECT_FALSE(s.JobTimer->Enabled());
    EXPECT_EQ(s.JobTimer->Interval(), 100);
}

TEST_F(Jobs_, FileInformationRunsAtTenMillisecondsUntilTheQueueIsEmpty) {
    int calls = 0;
    r.window.stepResult = [&] {
        s.JobTimer->SetInterval(10); // what the information step does on its first call
        // A result of 0 keeps the job running and 1 ends it. The calls give 0, 0 and 1, so the job
        // takes three ticks and the next job starts in the fourth.
        return ++calls < 3 ? 0 : 1;
    };
    s.AddJob(Jobs::GetMeasurementInformations, 0);
    s.AddJob(Jobs::DeleteFiles, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tickTrace(), QStringList{"step 10"});
    EXPECT_EQ(s.JobTimer->Interval(), 10);
    EXPECT_EQ(tickTrace(), QStringList{"step 27"}); // 10 ms stays until the queue runs empty
    EXPECT_EQ(s.JobTimer->Interval(), 10);
    // This tick finds the queue empty and does two things: it stops the timer and puts the
    // interval back to 100 ms.
    tick();
    EXPECT_EQ(s.JobTimer->Interval(), 100);
    EXPECT_FALSE(s.JobTimer->Enabled());
}

TEST_F(Jobs_, AFullRingRefusesTheNextJobAndKeepsTheWaitingOnes) {
    // No tick runs between these calls, so none of the 31 jobs has left the ring when number 32
    // comes.
    for (int i = 1; i <= 31; ++i)
        ASSERT_TRUE(s.AddJob(Jobs::DownloadMeasurementResult, i)) << i;
    EXPECT_FALSE(s.AddJob(Jobs::DownloadMeasurementResult, 32));
    EXPECT_TRUE(r.log().contains(": frmFieldbench.AddJob.Error: job queue full, job 12 (32) refused"));
    QStringList ran;
    // 31 jobs and the tick that stops the timer make 32 rounds. The limit of 40 keeps a timer that
    // stays on from hanging the test.
    for (int i = 0; i < 40 && s.JobTimer->Enabled(); ++i)
        ran << tickTrace();
    QStringList expected;
    for (int i = 1; i <= 31; ++i)
        expected << QString("step 12 %1").arg(i);
    // The refused job must not have taken the slot of a waiting one: the arguments come out as 1
    // to 31, in order and without 32.
    EXPECT_EQ(ran, expected);
    // Room again after one has run.
    EXPECT_TRUE(s.AddJob(Jobs::ShowError, 3));
}

TEST_F(Jobs_, AnUnknownJobIsEndedAndLoggedSoTheQueueGoesOn) {
    s.AddJob(7, 0);
    s.AddJob(Jobs::ShowError, 3);
    // Ending the unknown job uses up this tick. Its only sign is the log line, and the error job
    // has to wait for the next tick.
    EXPECT_EQ(tickTrace(), QStringList{});
    EXPECT_TRUE(r.log().contains(": frmFieldbench.JobTimer.Error: unknown job 7 ended"));
    EXPECT_EQ(tickTrace(), QStringList{"error Error: Configuration flash not initialised!"});
}

TEST_F(Jobs_, ATickInsideARunningTickDoesNothing) {
    s.AddJob(Jobs::ReadCalibration, 0);
    // A Tag of "1" stands for a tick in progress. The handler then leaves before it takes a job,
    // so RunningJob stays 0 and the job keeps its place until the Tag is cleared.
    s.JobTimer->Tag = "1";
    EXPECT_EQ(tickTrace(), QStringList{});
    EXPECT_EQ(s.Queue.RunningJob, 0);
    s.JobTimer->Tag.clear();
    EXPECT_EQ(tickTrace(), QStringList{"send gcc 0"});
}

// What each tick of one job does, from the tick that takes it.
struct JobCase {
    const char *name;
    qint16 job;
    qint32 argument;
    // Runs before the job is added, so the first tick already sees its changes. It may be null
    // when the common starting state is enough.
    std::function<void(SessionRig &)> setup;
    std::vector<QStringList> ticks; // the trace of each tick; the job must have ended after the last
    // The index counts from 0, while the failure message counts ticks from 1.
    std::function<void(SessionRig &, size_t tick)> before = nullptr; // runs before each tick
};

TEST_F(Jobs_, StepsOfEachJob) {
    // An empty list stands for a tick that must leave no trace. In the reset case, before()
    // confirms at index 3: ticks 2 and 3 wait, tick 4 sends "rst" and tick 5, needed because of
    // the fast speed, ends the job.
    const std::vector<JobCase> cases = {
        {"calibration channels, four",
         Jobs::ReadCalibration,
         0,
         nullptr,
         {{"send gcc 0"}, {"send gcc 1"}, {"send gcc 2"}, {"send gcc 3"}}},
        {"calibration channels, six",
         Jobs::ReadCalibration,
         0,
         [](SessionRig &r) { r.records.DeviceState.DeviceFeatureFlags.Value = 2; },
         {{"send gcc 0"}, {"send gcc 1"}, {"send gcc 2"}, {"send gcc 3"}, {"send gcc 4"}, {"send gcc 5"}}},
        {"restart", Jobs::RestartDevice, 0, nullptr, {{"send rst"}}},
        {"restart at fast speed",
         Jobs::RestartDevice,
         0,
         [](SessionRig &r) { r.records.DeviceState.FastBaudRateActive = 2; },
         {{"send rst"}, {}}},
        {"reset configuration at fast speed",
         Jobs::ResetConfiguration,
         0,
         [](SessionRig &r) { r.records.DeviceState.FastBaudRateActive = 2; },
         {{"send rdc", "send rdc"}, {}, {}, {"send rst"}, {}},
         [](SessionRig &r, size_t t) { r.session->ConfigurationConfirmed = t == 3; }},
        {"busy animation",
         Jobs::ProgressAnimation,
         1,
         [](SessionRig &r) { r.session->Timer1->SetEnabled(false); },
         {{"radar 2"}, {"radar 3"}, {"radar 0"}},
         [](SessionRig &r, size_t t) { r.session->Timer1->SetEnabled(t == 2); }},
        {"calibration level OK",
         Jobs::Calibration,
         0,
         [](SessionRig &r) { r.records.DeviceState.DeviceState.Value = 10; },
         {{"input 70..140 94 0.0 Calibration Level"}, {"send scl 940"}, {"send swm 22"}}},
        {"calibration level OK while measuring",
         Jobs::Calibration,
         0,
         [](SessionRig &r) {
             // State 11 instead of 10 changes the last step: the third tick still ends the job but
             // sends no "swm 22".
             r.records.DeviceState.DeviceState.Value = 11;
             // The level is sent in tenths and rounded: 113.96 gives 1139.6 and goes out as 1140,
             // where cutting off would give 1139.
             r.window.inputValue = 113.96;
         },
         {{"input 70..140 94 0.0 Calibration Level"}, {"send scl 1140"}, {}}},
        {"calibration level cancelled",
         Jobs::Calibration,
         0,
         [](SessionRig &r) { r.window.inputResult = 2; },
         {{"input 70..140 94 0.0 Calibration Level"}, {}}},
        {"export done",
         Jobs::ExportMeasurement,
         4,
         [](SessionRig &r) { r.session->AutoExport = true; },
         {{"step 14 4 1"}, {"step 11 0"}}},
        {"export broke off",
         Jobs::ExportMeasurement,
         4,
         [](SessionRig &r) { r.window.stepResult = [] { return 3; }; },
         {{"step 14 4 0"}, {"step 11 0"}}},
        {"export cancelled",
         Jobs::ExportMeasurement,
         4,
         [](SessionRig &r) { r.window.stepResult = [] { return 2; }; },
         {{"step 14 4 0"}}},
        {"download request",
         Jobs::DownloadMeasurements,
         1,
         [](SessionRig &r) { r.window.stepResult = [] { return 0; }; },
         {{"step 11 1"}}},
        {"clean-up", Jobs::SyncTempFiles, 1, nullptr, {{"step 28 1"}}},
        {"apply setup", Jobs::ApplySetup, 0, nullptr, {{"step 25"}}},
    };
    for (const JobCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so that flags, timers or a job left running by one cannot
        // change the trace of the next. The fixture's own r and s are not used here.
        SessionRig rig;
        Session &js = rig.s();
        // Has to come before setup, which may undo it: the animation case switches Timer1 off
        // there, because its job goes on until Timer1 is enabled again.
        js.Timer1->SetEnabled(true);
        rig.records.DeviceState.ConnectState = 2;
        if (c.setup)
            c.setup(rig);
        js.AddJob(c.job, c.argument);
        for (size_t t = 0; t < c.ticks.size(); ++t) {
            if (c.before)
                c.before(rig, t);
            // Cleared after before() has run, so the trace holds just what the tick itself does.
            rig.window.calls.clear();
            rig.sent();
            js.JobTimerTick();
            QStringList trace = rig.window.calls;
            for (const QString &cmd : rig.sent())
                trace << "send " + cmd;
            EXPECT_EQ(trace, c.ticks[t]) << "tick " << t + 1;
        }
        // A job with more steps than the case lists would still be running here, so the list must
        // reach to the job's last tick.
        EXPECT_EQ(js.Queue.RunningJob, 0);
        EXPECT_FALSE(js.ConfigurationConfirmed);
    }
}

TEST_F(Jobs_, FastSpeedGoesBackTo115200OneTickAfterRst) {
    for (qint16 job : {Jobs::RestartDevice, Jobs::ResetConfiguration}) {
        SessionRig rig;
        rig.port.availablePorts = {3};
        rig.com.OpenCOMPort(3);
        // The port's rate and FastBaudRateActive are separate: this call sets the first, and the
        // record's value of 2 below is what gives the job its extra tick.
        rig.com.SetBaudRate(230400);
        rig.records.DeviceState.FastBaudRateActive = 2;
        rig.records.DeviceState.ConnectState = 2;
        rig.s().AddJob(job, 0);
        // A reset first sends its own command and waits for the confirmation, so it needs one tick
        // more than a restart before "rst" goes out.
        if (job == Jobs::ResetConfiguration) {
            rig.s().JobTimerTick();
            rig.s().ConfigurationConfirmed = true;
        }
        rig.s().JobTimerTick();
        // Nothing was drained before, so a reset still has its "rdc" commands in the list; last()
        // picks the one just sent.
        EXPECT_EQ(rig.sent().last(), "rst");
        // The connection is given up in the same tick as "rst", but the job must survive that: its
        // next tick still has to bring the port back to 115200.
        EXPECT_EQ(rig.records.DeviceState.ConnectState, 0);
        EXPECT_EQ(rig.port.baudRate(), 230400);
        rig.s().JobTimerTick();
        EXPECT_EQ(rig.port.baudRate(), 115200);
        EXPECT_EQ(rig.records.DeviceState.FastBaudRateActive, 0);
        EXPECT_EQ(rig.s().Queue.RunningJob, 0);
    }
}

TEST_F(Jobs_, ConfigurationWriteTakesTheConfirmation) {
    // Confirmed in the 10th tick after the one that sent "wdc".
    markCalibrationRead(r.records.DeviceState);
    // With the calibration and the identity both in, the job has nothing to wait for and sends
    // "wdc" in its first tick. Without them it would first ask or wait.
    markIdentityReported(r.records.DeviceState);
    s.AddJob(Jobs::WriteConfiguration, 0);
    r.records.DeviceState.ConnectState = 2;
    EXPECT_EQ(tickTrace(), (QStringList{"send wdc", "send wdc"}));
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(tickTrace(), QStringList{});
    s.ConfigurationConfirmed = true;
    EXPECT_EQ(tickTrace(),
              (QStringList{"WriteDeviceConfigurationLog", "SaveDeviceConfigurationFile", "send ", "send rst"}));
    EXPECT_EQ(r.records.DeviceState.ConnectState, 0);
    // The job uses up the confirmation. Left set, it would confirm the next configuration job
    // before the meter had answered.
    EXPECT_FALSE(s.ConfigurationConfirmed);
}

TEST(JobWaits, TheConfirmationWaitLastsFiveSecondsAtEitherTickInterval) {
    // 100 ms, and the 10 ms that a file-information job leaves in force.
    for (int interval : {100, 10}) {
        SCOPED_TRACE(interval);
        SessionRig r;
        Session &s = r.s();
        r.records.DeviceState.ConnectState = 2;
        markCalibrationRead(r.records.DeviceState);
        markIdentityReported(r.records.DeviceState);
        s.AddJob(Jobs::WriteConfiguration, 0);
        s.JobTimer->SetInterval(interval);
        s.JobTimerTick();
        EXPECT_EQ(r.sent(), (QStringList{"wdc", "wdc"}));
        // 50 ticks at 100 ms or 500 at 10 ms. The loop runs one fewer, 49 or 499, and must stay
        // silent; the tick after it reports the timeout.
        const int ticks = 5000 / interval;
        for (int i = 1; i < ticks; ++i) {
            s.JobTimerTick();
        }
        EXPECT_TRUE(r.window.calls.isEmpty());
        s.JobTimerTick();
        EXPECT_EQ(r.window.calls, QStringList{"error Timeout during configurationtion write!"});
        EXPECT_EQ(s.Queue.RunningJob, 0);
        // A write that timed out must not restart the meter: no "rst" follows the two "wdc".
        EXPECT_TRUE(r.sent().isEmpty());
    }
}

// A busy desktop can keep the program from running for longer than the whole wait: the meter's answer then
// waits in the port, and the first tick after the stall comes before the program reads it. The wait counts
// ticks, so that tick still waits and the next one takes the answer.
TEST(JobWaits, AStalledProgramStillTakesTheAnswerThatCameMeanwhile) {
    struct Case {
        const char *what;
        qint16 job;
        // When false, the job first has to fetch the coefficients, so the wait under test is the
        // one before "wdc" and not the one for the confirmation.
        bool calibrationRead;
        std::function<void(SessionRig &)> answer;
        QStringList next;
    };
    const auto confirm = [](SessionRig &r) { r.session->ConfigurationConfirmed = true; };
    const std::vector<Case> cases = {
        {"configuration write",
         Jobs::WriteConfiguration,
         true,
         confirm,
         {"WriteDeviceConfigurationLog", "SaveDeviceConfigurationFile", "send ", "send rst"}},
        {"coefficients before the write",
         Jobs::WriteConfiguration,
         false,
         [](SessionRig &r) { markCalibrationRead(r.records.DeviceState); },
         {"send wdc", "send wdc"}},
        {"configuration reset", Jobs::ResetConfiguration, true, confirm, {"send rst"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SessionRig r;
        Session &s = r.s();
        r.records.DeviceState.ConnectState = 2;
        markIdentityReported(r.records.DeviceState);
        if (c.calibrationRead)
            markCalibrationRead(r.records.DeviceState);
        s.AddJob(c.job, 0);
        s.JobTimerTick();
        // Reading sent() also empties it, so the trace taken below starts after the first tick.
        EXPECT_FALSE(r.sent().isEmpty());
        // The tick that follows the stall, with the answer not yet read. The job must neither
        // report a timeout nor end, however much time has passed.
        s.JobTimerTick();
        EXPECT_TRUE(r.window.calls.isEmpty()) << r.window.calls.join('|').toStdString();
        EXPECT_EQ(s.Queue.RunningJob, c.job);
        c.answer(r);
        s.JobTimerTick();
        // Covers the waiting tick as well, as nothing was cleared in between: anything it had sent
        // would show up in front of the expected commands.
        QStringList trace = r.window.calls;
        for (const QString &cmd : r.sent())
            trace << "send " + cmd;
        EXPECT_EQ(trace, c.next);
    }
}

// A configuration job whose meter goes, or another meter takes its place, before the meter confirmed ends at its next
// tick with a message and a log line, and sends that meter nothing more.
TEST(JobWaits, AConfigurationJobWhoseMeterGoesEndsAndSaysSo) {
    struct Case {
        const char *what;
        qint16 job;
        bool calibrationRead;
        // When true, the state record is reset and filled for a second meter between two ticks;
        // when false, only ConnectState drops to 0.
        bool anotherMeter;
        const char *message;
        const char *logLine;
    };
    const Case cases[] = {
        {"write, the meter gone", Jobs::WriteConfiguration, true, false,
         "Error: the connection to the meter was lost! The configuration was not written.",
         ": frmFieldbench.JobWriteConfiguration.Error: meter lost, configuration not written"},
        {"write, coefficients awaited, another meter", Jobs::WriteConfiguration, false, true,
         "Error: the connection to the meter was lost! The configuration was not written.",
         ": frmFieldbench.JobWriteConfiguration.Error: meter lost, configuration not written"},
        {"reset, the meter gone", Jobs::ResetConfiguration, true, false,
         "Error: the connection to the meter was lost! The configuration was not reset.",
         ": frmFieldbench.JobResetConfiguration.Error: meter lost, configuration not reset"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SessionRig r;
        Session &s = r.s();
        DeviceStateRecord &state = r.records.DeviceState;
        state.ConnectState = 2;
        state.DeviceSerialNumber.Store(4711);
        markIdentityReported(state);
        if (c.calibrationRead)
            markCalibrationRead(state);
        s.AddJob(c.job, 0);
        s.JobTimerTick();
        EXPECT_FALSE(r.sent().isEmpty());
        if (c.anotherMeter) {
            // The link went and another meter came up on it.
            ClearDeviceState(state);
            // ConnectState is 2 again before the job's next tick, so the connection alone does not
            // give the change away. The serial number, 4711 before and 4712 now, and the reset
            // record do.
            state.ConnectState = 2;
            state.DeviceSerialNumber.Store(4712);
        } else
            state.ConnectState = 0;
        s.JobTimerTick();
        EXPECT_EQ(r.window.calls, QStringList{QStringLiteral("error ") + QLatin1String(c.message)});
        EXPECT_EQ(s.Queue.RunningJob, 0);
        EXPECT_TRUE(r.log().contains(QLatin1String(c.logLine))) << r.log().toStdString();
        // 60 ticks go beyond the 50 that a wait lasts at 100 ms, so a step still pending would
        // have shown itself by then.
        for (int i = 0; i < 60; ++i)
            s.JobTimerTick();
        EXPECT_TRUE(r.sent().isEmpty());
    }
}

TEST_F(Jobs_, ConfigurationResetTimesOutWithItsOwnMessage) {
    s.AddJob(Jobs::ResetConfiguration, 0);
    tick();
    // One tick has sent the command and these 49 wait; the next is the 50th after it, which at 100
    // ms makes five seconds.
    for (int i = 1; i < 50; ++i)
        tick();
    EXPECT_EQ(tickTrace(), QStringList{"error Timeout during device configuration reset!"});
}

TEST_F(Jobs_, AQuestionIsAskedFromTheMessageBoxTimer) {
    r.prompts.answers = {Prompts::vbYes};
    // The -1 is the answer before anyone has replied; the tick must replace it with the scripted
    // vbYes.
    s.PendingMessageBox = {Prompts::vbYesNo, "Delete selected file(s)?", -1};
    s.MessageBoxTimer->SetEnabled(true);
    s.MessageBoxTimerTick();
    // The tick switches its own timer off, so one pending question is asked once and not again at
    // every interval.
    EXPECT_FALSE(s.MessageBoxTimer->Enabled());
    ASSERT_EQ(r.prompts.asked.size(), 1);
    EXPECT_EQ(r.prompts.asked[0].prompt, "Delete selected file(s)?");
    EXPECT_EQ(r.prompts.asked[0].buttons, Prompts::vbYesNo);
    EXPECT_EQ(r.prompts.asked[0].title, "Fieldbench");
    EXPECT_EQ(s.PendingMessageBox.Answer, Prompts::vbYes);
}

} // namespace

// What the meter is, given up by the follow-up: the write is refused at once, naming what is missing. A mark left
// from before the report came (it is cleared at the next session tick) refuses nothing.
TEST(JobWaits, AConfigurationWriteRefusesOnlyWhatIsStillUnreported) {
    for (const bool optionsIn : {false, true}) {
        SCOPED_TRACE(optionsIn ? "options in, mark not yet cleared" : "options given up");
        SessionRig r;
        Session &s = r.s();
        DeviceStateRecord &state = r.records.DeviceState;
        state.ConnectState = 2;
        markIdentityReported(state);
        if (!optionsIn)
            state.DeviceSoftwareOptions.Received = StateFalse;
        // The mark is set in both runs and only Received differs, so the job has to look at both:
        // a given-up mark counts only while the report is still missing.
        state.ReportsGivenUp = ReportBit(ReportOptions);
        s.AddJob(Jobs::WriteConfiguration, 0);
        s.JobTimerTick();
        if (optionsIn) {
            EXPECT_TRUE(r.window.calls.isEmpty()) << r.window.calls.join('|').toStdString();
            // The calibration is deliberately not marked as read, so a write that is let through
            // shows itself by asking for the first channel.
            EXPECT_TRUE(r.sent().contains("gcc 0")) << r.sent().join(QLatin1Char('|')).toStdString();
            EXPECT_NE(s.Queue.RunningJob, 0);
        } else {
            EXPECT_EQ(r.window.calls,
                      QStringList{"error The device did not report its options: the configuration was not written."});
            EXPECT_TRUE(r.sent().isEmpty());
            EXPECT_EQ(s.Queue.RunningJob, 0);
        }
    }
}

// A report given up and answered since (its mark is cleared at the next session tick) beside another merely on its way:
// the write waits for the one on its way, at the start and while it waits, and goes when it comes.
TEST(JobWaits, AConfigurationWriteWaitsForAReportOnItsWayBesideOneGivenUpThatCame) {
    for (const bool markWhileWaiting : {false, true}) {
        SCOPED_TRACE(markWhileWaiting ? "marked while waiting" : "marked at the start");
        SessionRig r;
        Session &s = r.s();
        DeviceStateRecord &state = r.records.DeviceState;
        state.ConnectState = 2;
        markCalibrationRead(state);
        markIdentityReported(state);
        // The flash size is the one report missing, and it carries no given-up mark, so the job
        // has to wait for it instead of refusing.
        state.DeviceFlashSize.Received = StateFalse;
        if (!markWhileWaiting)
            state.ReportsGivenUp = ReportBit(ReportFirmware);
        s.AddJob(Jobs::WriteConfiguration, 0);
        s.JobTimerTick();
        // Set after the first tick, so the mark meets a job that is already waiting; the other run
        // has it before the job starts.
        if (markWhileWaiting)
            state.ReportsGivenUp = ReportBit(ReportFirmware);
        for (int i = 0; i < 5; ++i)
            s.JobTimerTick();
        EXPECT_TRUE(r.window.calls.isEmpty()) << r.window.calls.join('|').toStdString();
        EXPECT_TRUE(r.sent().isEmpty());
        ASSERT_NE(s.Queue.RunningJob, 0);
        // Store also marks the value as received, which ends the wait: the very next tick sends
        // "wdc".
        state.DeviceFlashSize.Store(64);
        s.JobTimerTick();
        EXPECT_EQ(r.sent(), (QStringList{"wdc", "wdc"}));
        EXPECT_TRUE(r.window.calls.isEmpty()) << r.window.calls.join('|').toStdString();
    }
}
