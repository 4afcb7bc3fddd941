/*
 * Turns what the meter reports into the window's state text, buttons, captions and questions, and
 * sends the follow-up commands that a change of state calls for. In a session tick the countdowns
 * run first, then the state change, then the status items. That order matters because the state
 * change compares the new report with Session::DisplayedState, which the later steps overwrite.
 * Questions are not asked where they arise: they are queued with the meter they concern, and
 * QuestionTimer opens them one at a time, so a tick never waits for the user. The download
 * watchdog is counted from the session tick or from WatchdogTimer, depending on whether the
 * session timer is enabled.
 */
#include "session/StateDisplay.h"

#include "core/Log.h"
#include "core/NumberText.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/frmCOMx.h"
#include "platform/Prompts.h"
#include "session/Session.h"

#include <array>

namespace {
// Labels that can be highlighted have the indices 0 to 27, so 28 means none. HighlightedValueIndex
// starts at the same number in the header; the two must stay equal.
constexpr int NoHighlight = 28;

// Joins the picture name from its parts: kind "RaisedEnabled" with a marker flag of 1 gives
// "MarkRaisedEnabledON", with 0 "MarkRaisedEnabledOFF".
QString MarkPicture(const char *kind, qint16 markerFlag) {
    return QStringLiteral("Mark") + QLatin1String(kind) +
           (markerFlag != 0 ? QStringLiteral("ON") : QStringLiteral("OFF"));
}

// Decides whether an item needs showing: it must have changed and must have been received. An item
// that changed by being lost has its flag cleared too, yet returns false, so its old caption
// stays.
template <typename Item> bool Take(Item &item, bool keepChanged = false) {
    if (item.Changed == StateFalse)
        return false;
    // With keepChanged the flag survives, so the caller's block runs again on each call until
    // other code clears it.
    if (!keepChanged)
        item.Changed = StateFalse;
    // Changed is already cleared here, so Received is the part that keeps a value the meter has
    // not reported off the window.
    return item.Received != StateFalse;
}

// The controls that toolButtons switches together. The two serial number controls of
// ServiceControl are not among them and keep their state when the device state changes.
const std::array<ServiceControl, 7> ServiceButtons = {
    ServiceControl::GainCalibration,          ServiceControl::NoiseCalibration,
    ServiceControl::SaveDeviceConfiguration,  ServiceControl::LoadDeviceConfiguration,
    ServiceControl::ResetDeviceConfiguration, ServiceControl::ResetDevice,
    ServiceControl::EraseFlashComplete};
} // namespace

// The public timer pointers start on the object's own timers, so the logic works before a window
// supplies real ones. Taking the addresses here is allowed although those members are constructed
// later, as nothing is read through them yet.
StateDisplay::StateDisplay(AppContext &ctx, LinkRecords &records, frmCOMx &com, WindowViews window, Session &session,
                           ToolButtons &buttons)
    : WatchdogTimer(&m_watchdogTimer), QuestionTimer(&m_questionTimer), m_ctx(ctx), m_r(records), m_com(com),
      m_window(window), m_session(session), m_buttons(buttons) {
    // These settings reach the built-in timers only. A timer that later takes the place of
    // QuestionTimer needs an interval of its own, because the code below just enables and disables
    // it.
    m_watchdogTimer.SetInterval(Session::PollInterval);
    m_watchdogTimer.SetEnabled(true);
    m_questionTimer.SetInterval(QuestionDelayMs);
}

// Ends the command with a carriage return and counts it in the length: "gfi" goes out with length
// 4.
void StateDisplay::send(const QString &command) {
    m_com.SendCommand(command + u'\r', int(command.size()) + 1);
}

void StateDisplay::caption(DeviceDetail detail, int index, const QString &text) {
    m_window.State.ShowDeviceDetail(detail, index, text);
}

void StateDisplay::requestFileInformation(qint16 fileNumber) {
    send(QStringLiteral("gsfi ") + QString::number(fileNumber));
}

// Without a prompts object the answer is No, so a queued question still resolves: the print
// question then asks the meter for Stop.
int StateDisplay::ask(const QString &question) {
    if (!m_ctx.prompts)
        return Prompts::vbNo;
    return m_ctx.prompts->MsgBox(question, Prompts::vbYesNo, QString::fromLatin1(AppContext::ProgramName));
}

// Keeps the meter's identity at the moment of asking, since the link may drop or another meter may
// appear before the user answers. Only queues and starts the timer, so it returns at once and may
// be called in the middle of a state change.
void StateDisplay::putQuestion(const QString &text, qint16 asking, qint16 yes, qint16 no, bool writeConfiguration) {
    m_questions.push_back({text, asking, yes, no, MeterAtQuestion::Of(m_r.DeviceState), writeConfiguration});
    QuestionTimer->SetEnabled(true);
}

// Asks the oldest queued question and acts on the answer. The message box lets events run, so this
// tick, the session monitor and putQuestion can all be entered again while it is open; m_asking
// and the queue are arranged for that.
void StateDisplay::QuestionTimerTick() {
    if (m_asking || m_questions.empty()) {
        // Nothing to do now: if a box is open, the end of that call starts the timer again when
        // questions are waiting.
        QuestionTimer->SetEnabled(false);
        return;
    }
    // Never inside the reader or a loop that lets events through: the box would hold the link still until answered.
    if (m_com.ReceiveBusy || m_ctx.SafeDoEventsActive)
        return;
    // From the early return above, the timer stays enabled and tries again at its next tick; only
    // here, with the box about to open, is it stopped.
    QuestionTimer->SetEnabled(false);
    // Copied and removed before the box opens, because putQuestion may append to the queue
    // meanwhile.
    const MeterQuestion question = m_questions.front();
    m_questions.pop_front();
    m_asking = true;
    const bool yes = ask(question.Text) == Prompts::vbYes;
    if (question.WriteConfiguration) {
        // Told before the next question: the meter back with its memory still empty asks again.
        if (yes && !m_session.ConfigurationMeterLost(question.Meter, QStringLiteral("JobWriteConfiguration"),
                                                     QStringLiteral("written"))) {
            // Set before the click, which queues the configuration write, so the meter the user
            // agreed to is already recorded when that job exists.
            m_session.ConfigurationAskedMeter = question.Meter;
            m_window.Service.SaveDeviceConfigurationClick();
        }
    } else if (const qint16 answer = yes ? question.Yes : question.No; question.Meter.StayedIn(m_r.DeviceState)) {
        // The asking state goes along with the answer, so the receiver can tell which state of the
        // meter the answer belongs to.
        m_session.Commands.Answer(answer, question.Asking);
    } else {
        // The answer was the user's word to that meter: another one, or none, does not get it.
        m_ctx.WriteLog(LogTime() + QStringLiteral(": frmFieldbench.DeviceQuestion.Error: meter lost, swm ") +
                       QString::number(answer) + QStringLiteral(" not sent (") + question.Text + u')');
        m_window.State.DisplayErrorMessage(
            QStringLiteral("Error: the connection to the meter was lost! The answer was not sent."));
    }
    m_asking = false;
    // A question put while this one was open (the meter back and asking again) comes next.
    if (!m_questions.empty())
        QuestionTimer->SetEnabled(true);
}

// A null picture, passed as {}, keeps the present one; an empty but non-null string would replace
// it. The repaint comes last because the window paints from the ToolButton record.
void StateDisplay::setButton(ToolButton &button, MeasurementButton control, bool enabled, const QString &picture) {
    button.Enabled = enabled;
    if (!picture.isNull())
        button.Picture = picture;
    m_window.Buttons.ShowToolButton(control);
}

void StateDisplay::enableControls(bool on) {
    m_window.Setup.EnableSetupTable(on);
    m_window.Buttons.EnableFileCommands(on);
}

// Zero means idle. A count of 3 clears its highlight on the third call and then rests at 0, so
// each highlight is cleared once per start.
void StateDisplay::RunSessionCountdowns() {
    if (StorageHighlightTicks != 0 && --StorageHighlightTicks == 0)
        m_window.Setup.ClearSetupHighlight(SetupHighlight::StorageSetting);
    if (DisplayHighlightTicks != 0 && --DisplayHighlightTicks == 0)
        m_window.Setup.ClearSetupHighlight(SetupHighlight::DisplaySetting);
    countWatchdog();
}

// Works directly on the session's counter, which both timers share. Zero means no download is
// being watched; the step from 1 to 0 breaks the download off, and any other step just counts.
void StateDisplay::countWatchdog() {
    qint16 &watchdog = m_session.DownloadWatchdog;
    if (watchdog == 0 || --watchdog != 0)
        return;
    m_session.BreakOffDownload();
}

void StateDisplay::WatchdogTimerTick() {
    // Follows the session timer's period at each tick, so a watchdog count lasts equally long
    // whichever timer does the counting.
    WatchdogTimer->SetInterval(m_session.Timer1->Interval());
    // While the session timer is enabled, RunSessionCountdowns does the counting; without this
    // test the watchdog would run down at double speed.
    if (m_session.Timer1->Enabled() || m_session.DownloadWatchdog == 0)
        return;
    countWatchdog();
    if (m_session.DownloadWatchdog == 0) {
        // What the end of the transfer does: the session monitor runs again and reads the file list.
        m_session.Timer1->SetEnabled(true);
        send(QStringLiteral("gfi"));
    }
}

// Some states share a text: MeasurementOther reads "Measurement" and CalibrationAccepted reads
// "Calibration". A number outside the list gives an empty string, which the caller takes as
// leaving the panel alone.
QString StateDisplay::StateText(int state) {
    switch (OperatingState(state)) {
    case OperatingState::Unknown:
        return QStringLiteral("unknown");
    case OperatingState::Initialisation:
        return QStringLiteral("Initialisation");
    case OperatingState::Stop:
        return QStringLiteral("Stop");
    case OperatingState::Measurement:
        return QStringLiteral("Measurement");
    case OperatingState::Pause:
        return QStringLiteral("Pause");
    case OperatingState::MeasurementOther:
        return QStringLiteral("Measurement");
    case OperatingState::RepeatModeWait:
        return QStringLiteral("Repeat Mode Wait");
    case OperatingState::PrintDialog:
        return QStringLiteral("Print dialog");
    case OperatingState::Setup:
        return QStringLiteral("Setup");
    case OperatingState::Calibration:
        return QStringLiteral("Calibration");
    case OperatingState::CalibrationActivated:
        return QStringLiteral("Calibration activated");
    case OperatingState::CalibrationResult:
        return QStringLiteral("Calibration result");
    case OperatingState::CalibrationAccepted:
        return QStringLiteral("Calibration");
    case OperatingState::CalibrationError:
        return QStringLiteral("Calibration error");
    case OperatingState::NoiseCalibration:
        return QStringLiteral("Noise calibration");
    case OperatingState::PrintResults:
        return QStringLiteral("Print results");
    case OperatingState::Service:
        return QStringLiteral("Service");
    default:
        return {};
    }
}

// Handles a change in three steps: undo what belonged to the state being left, apply what the new
// state needs, then set the tool buttons. The later steps override the earlier ones, so their
// order must be kept.
void StateDisplay::HandleDeviceStateChange() {
    DeviceStateRecord &s = m_r.DeviceState;
    if (s.DeviceState.Changed == StateFalse)
        return;
    s.DeviceState.Changed = StateFalse;

    // The state is no longer known, so Stop, Start and Calibration are switched off.
    // DisplayedState is not touched: the next state received is still compared with the last one
    // shown.
    if (s.DeviceState.Received == StateFalse) {
        m_buttons.Stop.Tag.clear();
        setButton(m_buttons.Stop, MeasurementButton::Stop, false, {});
        m_window.Buttons.UpdateStopButton(0);
        m_window.Buttons.SetStopCommand(0, false);
        setButton(m_buttons.StartAndPause, MeasurementButton::StartAndPause, false, {});
        m_window.Buttons.UpdateStartPauseButton(0);
        m_window.Buttons.SetStartCommand(0, false);
        m_window.Buttons.SetContinueCommand(0, false);
        m_window.Buttons.SetPauseCommand(0, false);
        m_buttons.Calibration.Tag.clear();
        setButton(m_buttons.Calibration, MeasurementButton::Calibration, false, QStringLiteral("CalibrationDisabled"));
        return;
    }

    const int state = s.DeviceState.Value;
    setButton(m_buttons.Stop, MeasurementButton::Stop, true, {});
    m_window.Buttons.UpdateStopButton(state);
    m_window.Buttons.SetStopCommand(state, true);

    DeviceStateRecord &shown = m_session.DisplayedState;
    // The state being left. It is read before the record is updated at the end of this method.
    const int left = shown.DeviceState.Value;
    if (InState(left, OperatingState::Measurement)) {
        // Enabled for the general case; going from Measurement to Pause, stateActions disables
        // these controls again right after.
        enableControls(true);
        setButton(m_buttons.Mark, MeasurementButton::Mark, false,
                  MarkPicture("RaisedDisabled", m_r.Live.CurrentValues.MarkerFlag));
        // Either flag is enough, since the new report may already say that recording has ended.
        // The number comes from the shown record, which still names the file recorded until now
        // even if the meter has moved on to a new one.
        if (s.RecordingActive.Value != 0 || shown.RecordingActive.Value != 0)
            requestFileInformation(shown.CurrentStorageFileNumber.Value);
    } else if ((InState(left, OperatingState::Pause) || InState(left, OperatingState::PrintDialog)) &&
               !InState(state, OperatingState::PrintDialog)) {
        // Going from Pause to PrintDialog skips this, as the controls stay locked until the print
        // question is settled.
        enableControls(true);
    } else if (InState(left, OperatingState::CalibrationResult)) {
        // Leaving the result reads the calibration again, whichever way the question was answered.
        m_session.AddJob(Jobs::ReadCalibration, 0);
    }

    const QString text = StateText(state);
    if (!text.isEmpty())
        m_window.State.SetPanelText(StatusPanel::DeviceState, text);
    stateActions(state);
    toolButtons(state);
    // Updated last, it becomes the state being left at the next change.
    shown.DeviceState.Value = qint16(state);
}

// The entry actions of a state. States without a case, such as Setup or RepeatModeWait, leave the
// controls as the leaving step set them.
void StateDisplay::stateActions(int state) {
    DeviceStateRecord &s = m_r.DeviceState;
    switch (OperatingState(state)) {
    case OperatingState::Unknown:
    case OperatingState::Initialisation:
        // Locks the setup table alone; the file commands keep their state, unlike in the cases
        // that use enableControls.
        m_window.Setup.EnableSetupTable(false);
        break;
    case OperatingState::Stop:
        enableControls(true);
        break;
    case OperatingState::Measurement:
    case OperatingState::Pause:
        setButton(m_buttons.StartAndPause, MeasurementButton::StartAndPause, true, {});
        m_window.Buttons.UpdateStartPauseButton(state);
        m_window.Buttons.SetStartCommand(state, true);
        m_window.Buttons.SetContinueCommand(state, true);
        m_window.Buttons.SetPauseCommand(state, true);
        enableControls(false);
        if (InState(state, OperatingState::Measurement) && s.RecordingActive.Value != 0) {
            requestFileInformation(s.CurrentStorageFileNumber.Value);
            // The file was asked for just now, so the recording poll in ShowDeviceStatusItems
            // starts its count afresh.
            RecordingPollTicks = 0;
            setButton(m_buttons.Mark, MeasurementButton::Mark, true,
                      MarkPicture("RaisedEnabled", m_r.Live.CurrentValues.MarkerFlag));
        }
        break;
    case OperatingState::PrintDialog:
        setButton(m_buttons.StartAndPause, MeasurementButton::StartAndPause, false, {});
        m_window.Buttons.UpdateStartPauseButton(state);
        enableControls(false);
        send(QStringLiteral("trv 0"));
        // Yes asks the meter for PrintResults, No for Stop. The question is only queued here; the
        // rest of the state change completes before the user sees it.
        putQuestion(QStringLiteral("Print measurement result?"), qint16(OperatingState::PrintDialog),
                    qint16(OperatingState::PrintResults), qint16(OperatingState::Stop));
        break;
    case OperatingState::Calibration:
    case OperatingState::CalibrationActivated:
    case OperatingState::CalibrationAccepted:
    case OperatingState::NoiseCalibration:
    case OperatingState::PrintResults:
    case OperatingState::Service:
        enableControls(false);
        break;
    case OperatingState::CalibrationResult:
        enableControls(false);
        send(QStringLiteral("trv 0"));
        putQuestion(QStringLiteral("Calibration done! Accept result?"), qint16(OperatingState::CalibrationResult),
                    qint16(OperatingState::CalibrationAccepted), qint16(OperatingState::Stop));
        break;
    case OperatingState::CalibrationError:
        enableControls(false);
        m_window.State.DisplayErrorMessage(QStringLiteral("Error during calibration!"));
        send(QStringLiteral("swm 10"));
        break;
    default:
        break;
    }
}

// Runs after stateActions and so has the last word on the start button: it is enabled in Stop and
// while a measurement is open.
void StateDisplay::toolButtons(int state) {
    const bool stopped = InState(state, OperatingState::Stop);
    setButton(m_buttons.Record, MeasurementButton::Record, stopped, {});
    m_window.Buttons.UpdateRecordButton();
    m_window.State.DisplayStorageState();
    const bool startable = stopped || MeasurementOpen(state);
    setButton(m_buttons.StartAndPause, MeasurementButton::StartAndPause, startable, {});
    m_window.Buttons.UpdateStartPauseButton(state);
    m_window.Buttons.SetStartCommand(state, startable);
    m_window.Buttons.SetContinueCommand(state, startable);
    m_window.Buttons.SetPauseCommand(state, startable);
    if (stopped) {
        // A Tag of "1" means the mouse is still held on the button, so a repeated Stop report must
        // not draw it raised under the pointer.
        setButton(m_buttons.Calibration, MeasurementButton::Calibration, true,
                  m_buttons.Calibration.Tag == QLatin1String("1") ? QStringLiteral("CalibrationPressed")
                                                                  : QStringLiteral("CalibrationRaised"));
        for (ServiceControl control : ServiceButtons) {
            // These two are switched off with the rest below but never on by this class, so
            // reaching Stop does not enable them.
            if (control != ServiceControl::LoadDeviceConfiguration &&
                control != ServiceControl::ResetDeviceConfiguration)
                m_window.Service.SetServiceControlEnabled(control, true);
        }
    } else {
        // Drops a press in progress; otherwise the button would come back drawn as pressed at the
        // next Stop.
        m_buttons.Calibration.Tag.clear();
        setButton(m_buttons.Calibration, MeasurementButton::Calibration, false, QStringLiteral("CalibrationDisabled"));
        for (ServiceControl control : ServiceButtons)
            m_window.Service.SetServiceControlEnabled(control, false);
    }
}

// Builds one text in two stages. With version "1.0", build 7 and checksum "AB", index 1 shows
// "1.0, Build 7" and index 0 shows "1.0, Build 7 (AB)".
void StateDisplay::showFirmware(bool withBuild) {
    const DeviceStateRecord &s = m_r.DeviceState;
    QString text = s.FirmwareVersionText;
    if (withBuild || s.FirmwareBuild.Received != StateFalse)
        text += QStringLiteral(", Build ") + QString::number(s.FirmwareBuild.Value);
    // Written before the checksum is appended, which is what keeps the checksum off the info page.
    caption(DeviceDetail::FirmwareRevision, 1, text);
    if (s.FirmwareChecksum.Received != StateFalse)
        text += QStringLiteral(" (") + s.FirmwareChecksum.Value + u')';
    caption(DeviceDetail::FirmwareRevision, 0, text);
}

// Shows each item that was reported as changed, then polls the file being recorded. Most items are
// consumed by Take, so their block runs once per change; those passing true are refreshed on each
// call while their flag is set.
void StateDisplay::ShowDeviceStatusItems() {
    DeviceStateRecord &s = m_r.DeviceState;
    DeviceStateRecord &shown = m_session.DisplayedState;
    // Voltages and the temperature are written as every number of the window: with the desktop's mark.
    const QString &mark = m_ctx.Regional.DecimalSeparator;

    if (Take(s.DeviceDisplayValue)) {
        // Removes the old highlight first, and only if there is one: index 28 has no label to
        // address.
        if (HighlightedValueIndex < NoHighlight)
            m_window.Measurement.SetDisplayValueHighlight(HighlightedValueIndex, false);
        const qint16 value = s.DeviceDisplayValue.Value;
        if (value >= 0 && value < NoHighlight) {
            HighlightedValueIndex = value;
            m_window.Measurement.SetDisplayValueHighlight(value, true);
        } else if (value >= NoHighlight) {
            // A value without a label: the old highlight is gone and none is shown.
            HighlightedValueIndex = NoHighlight;
        }
    }
    if (Take(s.RecordingActive, true)) {
        m_window.Buttons.UpdateRecordButton();
        // HandleDeviceStateChange reads this copy later to learn whether the measurement being
        // left was recorded.
        shown.RecordingActive.Value = s.RecordingActive.Value;
    }
    if (Take(s.StorageState))
        m_window.State.DisplayStorageState();
    if (Take(s.PrinterStatus))
        m_window.State.DisplayPrinterState();
    if (Take(s.CalibrationFlag)) {
        const bool on = s.CalibrationFlag.Value != StateFalse;
        if (on)
            m_window.State.SetPanelText(StatusPanel::CalibrationState, QStringLiteral("CAL"));
        m_window.State.SetPanelVisible(StatusPanel::CalibrationState, on);
    }
    if (Take(s.DeviceSerialNumber)) {
        const QString number = QString::number(s.DeviceSerialNumber.Value);
        caption(DeviceDetail::SerialNumberDeviceBox, -1, number);
        caption(DeviceDetail::SerialNumberDevice, -1, number);
    }
    if (Take(s.AmplifierSerialNumber)) {
        caption(DeviceDetail::SerialNumberAmplifierBox, -1, s.AmplifierSerialNumber.Value);
        caption(DeviceDetail::SerialNumberAmplifier, -1, s.AmplifierSerialNumber.Value);
    }
    if (Take(s.MicrophoneSerialNumber)) {
        caption(DeviceDetail::SerialNumberMicrophoneBox, -1, s.MicrophoneSerialNumber.Value);
        caption(DeviceDetail::SerialNumberMicrophone, -1, s.MicrophoneSerialNumber.Value);
    }
    // The storage masks the firmware decides follow it in the session's decisions.
    if (Take(s.FirmwareVersion))
        showFirmware(false);
    if (Take(s.FrequencyCorrection))
        caption(DeviceDetail::FrequencyCorrection, -1, QString::number(s.FrequencyCorrection.Value));
    if (Take(s.FirmwareBuild))
        showFirmware(true);
    if (Take(s.FirmwareChecksum))
        caption(DeviceDetail::FirmwareRevision, 0,
                s.FirmwareVersionText + QStringLiteral(", Build ") + QString::number(s.FirmwareBuild.Value) +
                    QStringLiteral(" (") + s.FirmwareChecksum.Value + u')');
    if (Take(s.BootloaderEnabled)) {
        // The bootloader version has no check of its own here; it is refreshed together with this
        // flag.
        caption(DeviceDetail::BootloaderEnabled, -1, s.BootloaderEnabled.Value != StateFalse ? "1" : "0");
        caption(DeviceDetail::BootloaderVersion, -1, QString::number(s.DeviceBootloaderVersion.Value));
    }
    if (Take(s.HardwareRevision)) {
        caption(DeviceDetail::HardwareRevision, 0, s.HardwareRevision.Value);
        caption(DeviceDetail::HardwareRevision, 1, s.HardwareRevision.Value);
    }
    if (Take(s.EpldVersion))
        caption(DeviceDetail::EpldVersion, -1, s.EpldVersion.Value);
    if (Take(s.DeviceFlashSize))
        caption(DeviceDetail::FlashSize, -1, QString::number(s.DeviceFlashSize.Value) + QStringLiteral(" MiB"));
    if (Take(s.BatteryVoltage)) {
        // The scale is thousandths: a value of 12340 stands for 12.34.
        const QString volts = FormatScaled(s.BatteryVoltage.Value, 1000, QStringLiteral("0.00"), mark);
        caption(DeviceDetail::BatteryVoltage, 0, volts);
        caption(DeviceDetail::BatteryVoltage, 1, volts);
    }
    if (Take(s.CpuVoltage, true))
        caption(DeviceDetail::CpuVoltage, -1, FormatScaled(s.CpuVoltage.Value, 1000, QStringLiteral("0.00"), mark));
    if (Take(s.AnalogVoltage, true)) {
        const double raw = s.AnalogVoltage.Value;
        // From device type 2144 on the value is in thousandths, so 3300 gives 3.30. Below that it
        // is a raw reading: 4095 gives 2.5 * 973 / 649, shown as 3.75. Because raw is a double, no
        // step of this truncates.
        const double volts = s.DeviceType >= 2144 ? raw / 1000.0 : raw * 2.5 * 973.0 / 649.0 / 4095.0;
        caption(DeviceDetail::AnalogVoltage, -1, FormatNumber(volts, QStringLiteral("0.00"), mark));
    }
    if (Take(s.ConfigurationFlashState)) {
        const DeviceDetail label = DeviceDetail::ConfigurationFlashState;
        switch (s.ConfigurationFlashState.Value) {
        case 3:
            caption(label, -1, QStringLiteral("OK"));
            break;
        case 0:
            caption(label, -1, QStringLiteral("Clear"));
            // The three states are 0 because writeConfiguration sends a Yes to the configuration
            // write instead of to an answer; a No does nothing. Take has cleared the flag, so the
            // question is queued once per reported change and not at each tick.
            putQuestion(QStringLiteral("Configuration flash memory empty! Init configuration now?"), 0, 0, 0, true);
            break;
        default:
            caption(label, -1, QStringLiteral("Error"));
            m_window.State.DisplayErrorMessage(QStringLiteral("Configuration flash error!"));
            break;
        }
    }
    if (Take(s.DeviceTemperature, true))
        caption(DeviceDetail::DeviceTemperature, -1,
                FormatScaled(s.DeviceTemperature.Value, 10, QStringLiteral("0.0"), mark));
    if (Take(s.CurrentStorageFileNumber)) {
        send(QStringLiteral("gfi"));
        // Copied only now, after the state change of the same tick has used the old number to ask
        // for the finished file.
        shown.CurrentStorageFileNumber.Value = s.CurrentStorageFileNumber.Value;
    }
    const int state = s.DeviceState.Value;
    // The count advances only while recording in an open measurement, because the earlier
    // conditions cut the test short. Starting from 0, the eleventh such call sends the request and
    // restarts the count.
    if (s.RecordingActive.Value != 0 && MeasurementOpen(state) && ++RecordingPollTicks > 10) {
        requestFileInformation(s.CurrentStorageFileNumber.Value);
        RecordingPollTicks = 0;
    }
    m_window.Storage.ShowRecordedFileState();
}
