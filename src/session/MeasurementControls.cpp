/*
 * Turns button presses, menu keys and clicks on live values into commands for the meter. Start,
 * Continue, Pause and Stop go through the session's command follow-up, Mark, Record and the
 * display value are written straight to the port, and Calibration becomes a session job. A press
 * sets the button's tag and gives the command; a release only resets the look and sends nothing.
 * Both work from the last values held in the link records.
 */
#include "session/MeasurementControls.h"

#include "link/DeviceState.h"
#include "link/LinkRecords.h"
#include "link/frmCOMx.h"
#include "session/Session.h"

namespace {
// This device type gets the split key code "sks 00 04" and the explicit "srm"; other types get
// four-digit "sks" codes.
constexpr qint16 TypeWithKeyCodes = 2144;
}

MeasurementControls::MeasurementControls(LinkRecords &records, frmCOMx &com, ToolButtonView &window, Session &session,
                                         ToolButtons &buttons)
    : m_r(records), m_com(com), m_window(window), m_session(session), m_buttons(buttons) {}

void MeasurementControls::send(const QString &command) {
    // The carriage return ends the command and counts in the length: "gds" is passed with 4.
    m_com.SendCommand(command + u'\r', int(command.size()) + 1);
}

void MeasurementControls::sendWithState(const QString &command) {
    send(command);
    send(QStringLiteral("gds"));
}

qint16 MeasurementControls::deviceState() const {
    return m_r.DeviceState.DeviceState.Value;
}

// Each goes out as "swm" with the state, then "gds", and is followed until the meter reports that state.
void MeasurementControls::StopMeasurement() {
    m_session.Commands.Give(QStringLiteral("Stop"), qint16(OperatingState::Stop));
}

void MeasurementControls::StartMeasurement() {
    m_session.Commands.Give(QStringLiteral("Start"), qint16(OperatingState::Measurement));
}

void MeasurementControls::ContinueMeasurement() {
    // Asks for the same state as Start; only the name given to the follow-up differs.
    m_session.Commands.Give(QStringLiteral("Continue"), qint16(OperatingState::Measurement));
}

void MeasurementControls::PauseMeasurement() {
    m_session.Commands.Give(QStringLiteral("Pause"), qint16(OperatingState::Pause));
}

bool MeasurementControls::Dispatch(const QString &menuKey) {
    if (menuKey == QLatin1String("MEASUREMENT:START"))
        StartMeasurement();
    else if (menuKey == QLatin1String("MEASUREMENT:CONTINUE"))
        ContinueMeasurement();
    else if (menuKey == QLatin1String("MEASUREMENT:PAUSE"))
        PauseMeasurement();
    else if (menuKey == QLatin1String("MEASUREMENT:STOP"))
        StopMeasurement();
    else
        return false;
    // True means the key was known, not that the meter carried the command out.
    return true;
}

void MeasurementControls::StartAndPauseDown() {
    // Read once, so the choice and the redraw below use the same state, the one from before the
    // command. In a state outside these three nothing is sent, but the button is still redrawn.
    const qint16 state = deviceState();
    if (InState(state, OperatingState::Stop) || InState(state, OperatingState::Pause)) {
        m_buttons.StartAndPause.Tag = QStringLiteral("1");
        StartMeasurement();
    } else if (InState(state, OperatingState::Measurement)) {
        m_buttons.StartAndPause.Tag = QStringLiteral("1");
        PauseMeasurement();
    }
    m_window.UpdateStartPauseButton(state);
}

void MeasurementControls::StartAndPauseUp() {
    const qint16 state = deviceState();
    if (InState(state, OperatingState::Stop) || MeasurementOpen(state))
        m_buttons.StartAndPause.Tag.clear();
    m_window.UpdateStartPauseButton(state);
}

void MeasurementControls::StopDown() {
    m_buttons.Stop.Tag = QStringLiteral("1");
    m_window.UpdateStopButton(deviceState());
    // Given whatever state the meter last reported, unlike Start and Pause.
    StopMeasurement();
}

void MeasurementControls::StopUp() {
    m_buttons.Stop.Tag.clear();
    m_window.UpdateStopButton(deviceState());
}

void MeasurementControls::MarkDown() {
    m_buttons.Mark.Picture = QStringLiteral("MarkPressedEnabled") + onOff(m_r.Live.CurrentValues.MarkerFlag != 0);
    // Outside a running measurement the button still looks pressed, but no key code goes out.
    if (InState(deviceState(), OperatingState::Measurement)) {
        sendWithState(m_r.DeviceState.DeviceType == TypeWithKeyCodes ? QStringLiteral("sks 00 04")
                                                                     : QStringLiteral("sks 4000"));
    }
    m_buttons.Mark.Tag = QStringLiteral("1");
    m_window.ShowToolButton(MeasurementButton::Mark);
}

void MeasurementControls::MarkUp() {
    m_buttons.Mark.Picture = QStringLiteral("MarkRaisedEnabled") + onOff(m_r.Live.CurrentValues.MarkerFlag != 0);
    // Released is "0" here, while the other buttons' tags are emptied, so an emptiness test does
    // not fit Mark.
    m_buttons.Mark.Tag = QStringLiteral("0");
    m_window.ShowToolButton(MeasurementButton::Mark);
}

void MeasurementControls::RecordDown() {
    // The flag from before the press picks both picture and command: while recording,
    // "RecordPressedEnabledON" and, on the key code type, "srm 0". Other types get the same key
    // code either way.
    const bool recording = m_r.DeviceState.RecordingActive.Value != 0;
    m_buttons.Record.Picture = QStringLiteral("RecordPressedEnabled") + onOff(recording);
    if (m_r.DeviceState.DeviceType == TypeWithKeyCodes)
        send(recording ? QStringLiteral("srm 0") : QStringLiteral("srm 1"));
    else
        send(QStringLiteral("sks 2000"));
    send(QStringLiteral("gds"));
    m_buttons.Record.Tag = QStringLiteral("1");
    m_window.ShowToolButton(MeasurementButton::Record);
}

void MeasurementControls::RecordUp() {
    m_buttons.Record.Picture =
        QStringLiteral("RecordRaisedEnabled") + onOff(m_r.DeviceState.RecordingActive.Value != 0);
    m_buttons.Record.Tag.clear();
    m_window.ShowToolButton(MeasurementButton::Record);
}

void MeasurementControls::CalibrationDown() {
    if (m_buttons.Calibration.Tag.isEmpty()) {
        m_buttons.Calibration.Picture = QStringLiteral("CalibrationPressed");
        m_buttons.Calibration.Tag = QStringLiteral("1");
        m_window.ShowToolButton(MeasurementButton::Calibration);
    }
    // Outside the tag check: a repeated press skips the redraw but still adds the job.
    m_session.AddJob(Jobs::Calibration, 0);
}

void MeasurementControls::CalibrationUp() {
    if (m_buttons.Calibration.Tag == QLatin1String("1")) {
        m_buttons.Calibration.Picture = QStringLiteral("CalibrationRaised");
        m_buttons.Calibration.Tag.clear();
        m_window.ShowToolButton(MeasurementButton::Calibration);
    }
}

void MeasurementControls::DisplayValueClick(int index) {
    // Meter elements count from 0, labels from 1: label 3 sends "sdv 2".
    if (index > 0)
        send(QStringLiteral("sdv ") + QString::number(index - 1));
}
