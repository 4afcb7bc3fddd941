/*
 * Drives the state display by hand and checks what it does to the window, the tool buttons, the
 * device and the job queue. A test puts values into the device state record, calls the change
 * block, the status items or a countdown, and then compares the recorded window calls and the sent
 * commands. Questions to the user are not asked inside that call: it enables a timer, and the test
 * fires the timer's tick itself. The later tests cover the download watchdog, which is counted
 * down either by the session's countdowns or by a timer of its own.
 */
#include "SessionRig.h"

#include "session/StateDisplay.h"

#include <gtest/gtest.h>

namespace {

// The window as the state display drives it, on top of the session's recording window.
struct DisplayWindow : WindowLog {
    // The overrides write their calls as text into the same log as the base window, with a flag as
    // 0 or 1, so "setup 1" means the table was enabled and the order of calls can be compared.
    void EnableSetupTable(bool on) override { add(QString("setup %1").arg(on)); }
    void EnableFileCommands(bool on) override { add(QString("files %1").arg(on)); }
    void UpdateStartPauseButton(int s) override { add(QString("startpause %1").arg(s)); }
    void SetStartCommand(int s, bool on) override { add(QString("start %1 %2").arg(s).arg(on)); }
    void SaveDeviceConfigurationClick() override { add("save configuration"); }
    void SetDisplayValueHighlight(int i, bool on) override { add(QString("highlight %1 %2").arg(i).arg(on)); }
};

struct Display : ::testing::Test {
    SessionRig r;
    DisplayWindow window;
    // The session must be built after the rig and the window and before the display, which is
    // given the session and the buttons. Both work on the same records, so a value set through
    // state is seen by both.
    Session session{r.ctx, r.records, r.ring, r.com, window.views(), r.devices};
    ToolButtons buttons;
    StateDisplay d{r.ctx, r.records, r.com, window.views(), session, buttons};
    DeviceStateRecord &state = r.records.DeviceState;

    // Reports a state and runs the change block; returns the window calls and the commands sent.
    QStringList enter(int value) {
        // Calls and commands left from earlier steps are dropped first, so the result holds this
        // entry alone.
        window.calls.clear();
        r.sent();
        state.DeviceState.Update(qint16(value));
        d.HandleDeviceStateChange();
        QStringList out = window.calls;
        // Commands are appended after the window calls: the order within each group is kept, but
        // the list does not show how the two were interleaved.
        for (const QString &c : r.sent())
            out << "send " + c;
        return out;
    }
    QStringList jobs() const {
        QStringList out;
        // ReadIndex names the slot before the first waiting job, so the index moves on before the
        // slot is read. With ReadIndex 0 and WriteIndex 2, slots 1 and 2 are listed; equal indices
        // mean an empty queue, and the modulo carries the walk past the end of the ring.
        for (int i = session.Queue.ReadIndex; i != session.Queue.WriteIndex;) {
            i = (i + 1) % JobQueue::Size;
            out << QString("%1,%2")
                       .arg(session.Queue.Entries[size_t(i)].Job)
                       .arg(session.Queue.Entries[size_t(i)].Argument);
        }
        return out;
    }
};

TEST_F(Display, StateTextsAndActions) {
    struct Case {
        int state;
        const char *text;    // nullptr: the panel is left as it is
        QStringList actions; // in order, among the other calls
        bool startable;
    };
    const Case cases[] = {
        {0, "unknown", {"setup 0"}, false},
        {1, "Initialisation", {"setup 0"}, false},
        {10, "Stop", {"setup 1", "files 1"}, true},
        {11, "Measurement", {"startpause 11", "start 11 1", "setup 0", "files 0"}, true},
        {12, "Pause", {"startpause 12", "start 12 1", "setup 0", "files 0"}, true},
        {13, "Measurement", {}, false},
        {14, "Repeat Mode Wait", {}, false},
        {20, "Setup", {}, false},
        {21, "Calibration", {"setup 0", "files 0"}, false},
        {22, "Calibration activated", {"setup 0", "files 0"}, false},
        {24, "Calibration", {"setup 0", "files 0"}, false},
        {26, "Noise calibration", {"setup 0", "files 0"}, false},
        {30, "Print results", {"setup 0", "files 0"}, false},
        {50, "Service", {"setup 0", "files 0"}, false},
        {7, nullptr, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        session.DisplayedState.DeviceState.Value = 20; // leaving a state without rules of its own
        const QStringList calls = enter(c.state);
        EXPECT_EQ(StateDisplay::StateText(c.state), c.text ? QString(c.text) : QString());
        EXPECT_EQ(calls.contains(QString("panel DeviceState %1").arg(c.text)), c.text != nullptr);
        // Each search starts behind the previous hit, so the actions must come in the listed order
        // while other calls may lie between them. A missing action gives -1, which is never
        // greater than the last position, and fails. For state 10, "setup 1" has to come before
        // "files 1".
        int at = -1;
        for (const QString &a : c.actions) {
            const int next = int(calls.indexOf(a, at + 1));
            EXPECT_GT(next, at) << a.toStdString();
            at = next;
        }
        // The states without actions must leave the setup table as it is, neither enabling nor
        // disabling it.
        if (c.actions.isEmpty()) {
            EXPECT_FALSE(calls.contains("setup 0") || calls.contains("setup 1"));
        }
        // Starting is possible in 10, 11 and 12, while recording, calibration and the device reset
        // are tied to state 10 alone.
        EXPECT_EQ(buttons.StartAndPause.Enabled, c.startable);
        EXPECT_EQ(buttons.Record.Enabled, c.state == 10);
        EXPECT_EQ(buttons.Calibration.Picture, c.state == 10 ? "CalibrationRaised" : "CalibrationDisabled");
        EXPECT_EQ(calls.contains("enabled cmdResetDevice 1"), c.state == 10);
        EXPECT_FALSE(calls.contains("enabled cmdLoadDeviceConfiguration 1"));
        EXPECT_TRUE(calls.filter("send ").isEmpty());
        // The state is remembered even when it has no text, as with 7, so that the next change
        // knows which state is being left.
        EXPECT_EQ(session.DisplayedState.DeviceState.Value, c.state);
    }
}

TEST_F(Display, QuestionsSendTheAnswerOncePerEntry) {
    struct Case {
        int state;
        const char *question;
        int answer;
        QStringList sent;
    };
    const Case cases[] = {
        // The answer is followed by the state ask that confirms it.
        {15, "Print measurement result?", Prompts::vbYes, {"send trv 0", "send swm 30", "send gds"}},
        {15, "Print measurement result?", Prompts::vbNo, {"send trv 0", "send swm 10", "send gds"}},
        {23, "Calibration done! Accept result?", Prompts::vbYes, {"send trv 0", "send swm 24", "send gds"}},
        {23, "Calibration done! Accept result?", Prompts::vbNo, {"send trv 0", "send swm 10", "send gds"}},
    };
    state.ConnectState = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.question);
        // Neighbouring cases share a state, so passing through 10 makes the second one a new
        // entry; without it no question would come.
        enter(10);
        r.prompts.asked.clear();
        r.prompts.answers = {c.answer};
        // Asked once the tick is over, when the question's timer fires.
        EXPECT_EQ(enter(c.state).filter("send "), QStringList{"send trv 0"});
        EXPECT_TRUE(r.prompts.asked.isEmpty());
        ASSERT_TRUE(d.QuestionTimer->Enabled());
        d.QuestionTimerTick();
        EXPECT_FALSE(d.QuestionTimer->Enabled());
        // enter() has already taken "trv 0" out of the sent commands, so it is put back by hand to
        // compare the whole sequence.
        QStringList sent{"send trv 0"};
        for (const QString &command : r.sent())
            sent << "send " + command;
        EXPECT_EQ(sent, c.sent);
        ASSERT_EQ(r.prompts.asked.size(), 1);
        EXPECT_EQ(r.prompts.asked[0].prompt, c.question);
        EXPECT_EQ(r.prompts.asked[0].title, "Fieldbench");
        // The same state reported again is no new entry.
        EXPECT_TRUE(enter(c.state).filter("send ").isEmpty());
        EXPECT_FALSE(d.QuestionTimer->Enabled());
        EXPECT_EQ(r.prompts.asked.size(), 1);
    }
    // Leaving the calibration result reads the coefficients again, once for each of the two entries.
    enter(10);
    // The first job was queued by the enter(10) at the start of the fourth case, the second by the
    // one just above. Leaving state 15 twice has added nothing.
    EXPECT_EQ(jobs(), (QStringList{"22,0", "22,0"}));
}

TEST_F(Display, CalibrationErrorShowsOnceThenStops) {
    // Unlike 15 and 23, this state needs no answer: the error is shown and the stop command sent
    // within the change block itself, without the question timer.
    const QStringList calls = enter(25);
    EXPECT_EQ(calls.filter("error ") + calls.filter("send "),
              (QStringList{"error Error during calibration!", "send swm 10"}));
    EXPECT_LT(calls.indexOf("error Error during calibration!"), calls.indexOf("send swm 10"));
    EXPECT_TRUE(enter(25).filter("error ").isEmpty());
    EXPECT_TRUE(r.prompts.asked.isEmpty());
}

TEST_F(Display, LostStateDisablesTheMeasurementButtons) {
    enter(10);
    buttons.Stop.Tag = "1";
    // A lost state is a change without a received value. The record still holds 10, yet the
    // buttons must follow the loss, and the start command is reset with state 0.
    state.DeviceState.Received = StateFalse;
    state.DeviceState.Changed = StateTrue;
    window.calls.clear();
    d.HandleDeviceStateChange();
    EXPECT_FALSE(buttons.Stop.Enabled);
    EXPECT_EQ(buttons.Stop.Tag, "");
    EXPECT_FALSE(buttons.StartAndPause.Enabled);
    EXPECT_EQ(buttons.Calibration.Picture, "CalibrationDisabled");
    EXPECT_TRUE(window.has("start 0 0"));
}

TEST_F(Display, RecordingInMeasurementPollsTheFileEveryEleventhTick) {
    // The file is polled only in a measurement with a recording, so the recording flag and the
    // file number are set before state 11 is entered.
    state.RecordingActive.Update(1);
    state.CurrentStorageFileNumber.Update(7);
    d.ShowDeviceStatusItems(); // takes the file number: reads the list again
    EXPECT_EQ(r.sent(), QStringList{"gfi"});
    // Entering the measurement asks for the file at once, not after the first eleven ticks.
    EXPECT_EQ(enter(11).filter("send "), QStringList{"send gsfi 7"});
    EXPECT_EQ(buttons.Mark.Picture, "MarkRaisedEnabledOFF");
    QStringList polls;
    // Two full rounds show that the count starts again after a poll: ticks 11 and 22, with silence
    // between them.
    for (int tick = 1; tick <= 22; ++tick) {
        d.ShowDeviceStatusItems();
        if (!r.sent().isEmpty())
            polls << QString::number(tick);
    }
    EXPECT_EQ(polls, (QStringList{"11", "22"}));
    // Leaving the measurement asks for the file just recorded, by the number shown.
    state.CurrentStorageFileNumber.Update(8);
    // The record already says 8, but no status pass has shown it yet, so the display still holds
    // 7, the file that was being recorded.
    EXPECT_EQ(enter(10).filter("send "), QStringList{"send gsfi 7"});
    EXPECT_EQ(buttons.Mark.Picture, "MarkRaisedDisabledOFF");
}

TEST_F(Display, StatusItems) {
    state.DeviceType = 2143;
    // The shown voltage depends on the device type: the same 4100 reads 3.75 for type 2143 here
    // and 4.10 for type 2144 further down.
    state.AnalogVoltage.Store(4100);
    state.FirmwareVersionText = "1.26";
    state.FirmwareVersion.Value = {126, 0};
    state.FirmwareVersion.Received = state.FirmwareVersion.Changed = StateTrue;
    state.DeviceDisplayValue.Update(3);
    state.ConfigurationFlashState.Store(0);
    // Answering no must leave the configuration unsaved; the same question is answered with yes in
    // the last part of this test.
    r.prompts.answers = {Prompts::vbNo};
    d.ShowDeviceStatusItems();
    EXPECT_TRUE(window.has(inDesktopMark("caption lblAnalogVoltage(-1) 3.75")));
    // The storage masks the firmware decides are the session's decision (ReportDecisionsTest), not the display's.
    EXPECT_TRUE(window.calls.filter("mask 1").isEmpty());
    EXPECT_TRUE(window.has("caption lblFirmwareRevision(1) 1.26"));
    EXPECT_TRUE(window.has("highlight 3 1"));
    EXPECT_TRUE(window.has("caption lblConfigurationFlashState(-1) Clear"));
    // Asked once the tick is over, as the meter's other questions.
    EXPECT_TRUE(r.prompts.asked.isEmpty());
    ASSERT_TRUE(d.QuestionTimer->Enabled());
    d.QuestionTimerTick();
    EXPECT_EQ(r.prompts.asked.size(), 1);
    EXPECT_FALSE(window.has("save configuration"));

    // The analog value keeps its Changed flag; the flash state is asked about only on a new report.
    window.calls.clear();
    state.DeviceType = 2144;
    state.FirmwareVersion.Value = {127, 0};
    state.FirmwareVersion.Changed = StateTrue;
    // The value 28 gets no highlight of its own. The only highlight call is the one that takes it
    // off the previous value 3.
    state.DeviceDisplayValue.Update(28);
    d.ShowDeviceStatusItems();
    EXPECT_TRUE(window.has(inDesktopMark("caption lblAnalogVoltage(-1) 4.10")));
    EXPECT_TRUE(window.calls.filter("mask 1").isEmpty());
    EXPECT_TRUE(window.has("highlight 3 0"));
    EXPECT_TRUE(window.calls.filter("highlight").size() == 1);
    // The flash state has not been stored again since the first answer, so this pass must not
    // repeat the question.
    EXPECT_EQ(r.prompts.asked.size(), 1);

    r.prompts.answers = {Prompts::vbYes};
    // Storing the same 0 again counts as a new report and brings the question back, although the
    // value has not changed.
    state.ConfigurationFlashState.Store(0);
    state.ConnectState = 2;
    d.ShowDeviceStatusItems();
    d.QuestionTimerTick();
    EXPECT_EQ(r.prompts.asked.size(), 2);
    EXPECT_TRUE(window.has("save configuration"));
    // The write is for the meter that was asked.
    ASSERT_TRUE(session.ConfigurationAskedMeter.has_value());
    EXPECT_TRUE(session.ConfigurationAskedMeter->StayedIn(state));
    // A raised connection count stands for another connection, so a save agreed to earlier no
    // longer applies to the meter now present.
    ++state.Connection;
    EXPECT_FALSE(session.ConfigurationAskedMeter->StayedIn(state));
}

// The supply values and the temperature carry the desktop's decimal mark, as every other number of the window.
TEST_F(Display, SupplyValuesTakeTheDesktopsDecimalMark) {
    for (const char *locale : {"C", "de_DE", "fr_FR"}) {
        SCOPED_TRACE(locale);
        r.ctx.Regional = RegionalSettings::FromLocale(QLocale(QString::fromLatin1(locale)));
        const QString m = r.ctx.Regional.DecimalSeparator;
        // This type shows the analog value unscaled apart from the thousandths, so 4100 becomes
        // 4.10. The CPU's 3305 is rounded to 3.31, the battery's 5204 to 5.20 in both of its
        // labels, and the temperature comes in tenths: 253 is 25.3.
        state.DeviceType = 2144;
        state.BatteryVoltage.Store(5204);
        state.CpuVoltage.Store(3305);
        state.AnalogVoltage.Store(4100);
        state.DeviceTemperature.Store(253);
        window.calls.clear();
        d.ShowDeviceStatusItems();
        for (const QString &shown : {"lblBatteryVoltage(0) 5" + m + "20", "lblBatteryVoltage(1) 5" + m + "20",
                                     "lblCPUVoltage(-1) 3" + m + "31", "lblAnalogVoltage(-1) 4" + m + "10",
                                     "lblDeviceTemperature(-1) 25" + m + "3"})
            EXPECT_TRUE(window.has("caption " + shown)) << shown.toStdString() << "\n"
                                                        << window.calls.join('\n').toStdString();
    }
}

TEST_F(Display, WatchdogBreaksOffAStalledDownloadOnce) {
    // The count falls by one a tick: 39 ticks leave 1 and nothing happens, the 40th reaches 0 and
    // breaks the download off. At 0 the watchdog is off, so the 50 further ticks send nothing.
    session.DownloadWatchdog = 40;
    for (int tick = 1; tick <= 39; ++tick)
        d.RunSessionCountdowns();
    EXPECT_TRUE(r.sent().isEmpty());
    d.RunSessionCountdowns();
    EXPECT_EQ(r.sent(), QStringList{"BSFO"});
    EXPECT_EQ(jobs(), (QStringList{"20,2", "11,0"}));
    for (int tick = 1; tick <= 50; ++tick)
        d.RunSessionCountdowns();
    EXPECT_TRUE(r.sent().isEmpty());
}

TEST_F(Display, DownloadErrorStopsTheWatchdog) {
    session.DownloadWatchdog = 20;
    // The error queues the same two jobs as the watchdog's end but sends no "BSFO". The 30 ticks
    // exceed the 20 that were left, so a count still running would show up as a command.
    session.LatestError(10);
    for (int tick = 1; tick <= 30; ++tick)
        d.RunSessionCountdowns();
    EXPECT_TRUE(r.sent().isEmpty());
    EXPECT_EQ(jobs(), (QStringList{"20,2", "11,0"}));
}

// A download that ends without its data, by the meter's error or by the watchdog's end: the row of the
// measurement that the message names says "Error" (state 8) in place of the transfer's "Download". An error while
// no download runs marks no row.
TEST_F(Display, FailedDownloadMarksTheRowItsMessageNames) {
    enum How { MeterError, SessionTimerTick, WatchdogTimerTick };
    struct Case {
        const char *name;
        // With 1 left, the next tick ends the download; 0 means that none is running.
        qint16 watchdog;
        How how;
        QStringList marked;
    };
    const Case cases[] = {
        {"the meter's error", 20, MeterError, {"tempstate 2 8"}},
        {"the watchdog's end on the session timer", 1, SessionTimerTick, {"tempstate 2 8"}},
        {"the watchdog's end while the session timer is off", 1, WatchdogTimerTick, {"tempstate 2 8"}},
        {"the meter's error with no download running", 0, MeterError, {}},
    };
    StorageFileList &files = r.records.Storage.StorageFiles;
    files.assign(4, StorageFileRecord{});
    files[1].MeasurementID = 7;
    // The ID 17 sits at index 2, and no other ID or index matches it, so "tempstate 2 8" proves
    // that the row was found by its measurement ID.
    files[2].MeasurementID = 17;
    files[3].MeasurementID = 5;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window.calls.clear();
        session.DownloadMeasurementID = 17;
        session.DownloadWatchdog = c.watchdog;
        // The watchdog's own timer counts only while the session timer is off, so each case has to
        // set the session timer to suit the tick it uses.
        session.Timer1->SetEnabled(c.how != WatchdogTimerTick);
        switch (c.how) {
        case MeterError:
            session.LatestError(10);
            break;
        case SessionTimerTick:
            d.RunSessionCountdowns();
            break;
        case WatchdogTimerTick:
            d.WatchdogTimerTick();
            break;
        }
        EXPECT_EQ(session.DownloadWatchdog, 0);
        EXPECT_EQ(window.calls.filter("tempstate"), c.marked);
    }
}

TEST_F(Display, WatchdogCountsWhileTheSessionTimerIsOffForADownload) {
    session.Timer1->SetInterval(Session::PollInterval);
    session.Timer1->SetEnabled(true);
    session.DownloadWatchdog = 3;
    // Were both timers to count, the time allowed would be used up twice as fast.
    d.WatchdogTimerTick(); // the session timer counts while it runs
    EXPECT_EQ(session.DownloadWatchdog, 3);
    session.Timer1->SetEnabled(false);
    d.WatchdogTimerTick();
    d.WatchdogTimerTick();
    EXPECT_TRUE(r.sent().isEmpty());
    d.WatchdogTimerTick();
    // Ending from this timer also switches the session timer back on and asks "gfi", which the end
    // on the session timer does not do.
    EXPECT_EQ(r.sent(), (QStringList{"BSFO", "gfi"}));
    EXPECT_TRUE(session.Timer1->Enabled());
    // Equal intervals keep the watchdog's time the same whichever of the two timers counts it.
    EXPECT_EQ(d.WatchdogTimer->Interval(), Session::PollInterval);
    EXPECT_EQ(jobs(), (QStringList{"20,2", "11,0"}));
}

} // namespace
