#include "session/MeasurementCommandFollowUp.h"

#include "core/COMPortForm.h"
#include "core/Log.h"
#include "link/DeviceState.h"

#include <QElapsedTimer>
#include <memory>

namespace {
const QString LogPrefix = QStringLiteral(": frmFieldbench.MeasurementCommand");

// The meter reports the state asked for. A stop is done too when the meter ends its measurement with its print
// question, or prints. An answer is done once the meter has left its question.
bool Reached(qint16 asked, qint16 asking, qint16 state) {
    if (asking >= 0)
        return state != asking;
    switch (OperatingState(asked)) {
    case OperatingState::Stop:
        return InState(state, OperatingState::Stop) || InState(state, OperatingState::PrintDialog) ||
               InState(state, OperatingState::PrintResults);
    case OperatingState::Measurement:
        return InState(state, OperatingState::Measurement) || InState(state, OperatingState::MeasurementOther) ||
               InState(state, OperatingState::RepeatModeWait);
    default:
        return state == asked;
    }
}

// The meter is still where the command found it, so it may go again. In a question's state, or one that ends by
// itself, "swm 10" would be an answer the user did not give: it never goes again there. An answer goes again only
// while the meter still asks.
bool SendableAgain(qint16 asked, qint16 asking, qint16 state) {
    if (asking >= 0)
        return state == asking;
    switch (OperatingState(asked)) {
    case OperatingState::Stop:
        return !InState(state, OperatingState::PrintDialog) && !InState(state, OperatingState::PrintResults) &&
               !InState(state, OperatingState::CalibrationResult) &&
               !InState(state, OperatingState::CalibrationAccepted) &&
               !InState(state, OperatingState::CalibrationError);
    case OperatingState::Measurement:
        return InState(state, OperatingState::Stop) || InState(state, OperatingState::Pause);
    default:
        return InState(state, OperatingState::Measurement);
    }
}
} // namespace

MeasurementCommandFollowUp::MeasurementCommandFollowUp(COMPortForm &port, DeviceStateRecord &state)
    : m_port(port), m_state(state) {
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    ElapsedMs = [clock] { return clock->elapsed(); };
}

void MeasurementCommandFollowUp::Give(const QString &name, qint16 state) {
    Command c;
    c.name = name;
    c.state = state;
    give(std::move(c));
}

void MeasurementCommandFollowUp::Answer(qint16 state, qint16 asking) {
    Command c;
    c.name = QStringLiteral("answer");
    c.state = state;
    c.asking = asking;
    give(std::move(c));
}

void MeasurementCommandFollowUp::give(Command c) {
    m_command.reset();
    c.text = QStringLiteral("swm ") + QString::number(c.state);
    // Given with no meter connected, it was meant for none: it goes as it always went, and nothing waits for it.
    const bool connected = m_state.ConnectState == 2 && m_state.DeviceSerialNumber.Received != StateFalse;
    if (connected) {
        c.deviceType = m_state.DeviceType;
        c.serialNumber = m_state.DeviceSerialNumber.Value;
        m_command = c;
        send(ElapsedMs());
        return;
    }
    m_port.SendCommand(c.text + u'\r', int(c.text.size()) + 1);
    m_port.SendCommand(QStringLiteral("gds\r"), 4);
}

// When the port takes nothing (closed, or the write failed), the command waits for its meter.
void MeasurementCommandFollowUp::send(qint64 now) {
    Command &c = *m_command;
    const bool out = m_port.SendCommand(c.text + u'\r', int(c.text.size()) + 1) > 0;
    m_port.SendCommand(QStringLiteral("gds\r"), 4);
    c.onTheWay = out;
    c.acknowledged = false;
    c.sinceMs = now;
    if (out)
        ++c.sends;
}

bool MeasurementCommandFollowUp::itsMeter() const {
    return m_state.DeviceType == m_command->deviceType && m_state.DeviceSerialNumber.Received != StateFalse &&
           m_state.DeviceSerialNumber.Value == m_command->serialNumber;
}

void MeasurementCommandFollowUp::ReplyRead(const QString &keyword) {
    if (!m_command || !m_command->onTheWay)
        return;
    Command &c = *m_command;
    if (keyword == QLatin1String("swm")) {
        c.acknowledged = true;
    } else if (keyword == QLatin1String("gds") && c.acknowledged && m_state.DeviceState.Received != StateFalse &&
               Reached(c.state, c.asking, m_state.DeviceState.Value) && itsMeter()) {
        m_command.reset();
    }
}

void MeasurementCommandFollowUp::fail(const QString &log, const QString &message) {
    WriteLog(LogTime() + LogPrefix + QStringLiteral(".Error: ") + log);
    m_command.reset();
    Tell(message);
}

void MeasurementCommandFollowUp::Tick() {
    if (!m_command)
        return;
    Command &c = *m_command;
    const QString what = c.text + QStringLiteral(" (") + c.name + u')';
    const qint64 now = ElapsedMs();
    const bool ready = LinkReady();
    if (ready && !itsMeter()) {
        fail(QStringLiteral("another meter connected, ") + what + QStringLiteral(" not sent to it"),
             QStringLiteral("Error: the connection to the meter was lost! The ") + c.name +
                 QStringLiteral(" was not sent to the meter connected now."));
        return;
    }
    if (c.onTheWay) {
        if (now - c.sinceMs < ConfirmWaitMs)
            return;
        // Not confirmed in time: what follows is decided by the meter's state, once it is connected and has reported.
        c.onTheWay = false;
        c.sinceMs = now;
    }
    if (!ready || m_state.DeviceState.Received == StateFalse) {
        if (now - c.sinceMs >= LinkWaitMs) {
            fail(QStringLiteral("meter lost, ") + what + QStringLiteral(" not confirmed"),
                 QStringLiteral("Error: the connection to the meter was lost! The ") + c.name +
                     QStringLiteral(" was not confirmed."));
        }
        return;
    }
    const qint16 state = m_state.DeviceState.Value;
    if (Reached(c.state, c.asking, state)) {
        // There, though its acknowledgement was not read.
        m_command.reset();
        return;
    }
    const QString notConfirmed = QStringLiteral("Error: the meter did not confirm the ") + c.name + u'!';
    if (!SendableAgain(c.state, c.asking, state)) {
        fail(what + QStringLiteral(" not confirmed, the meter reports state ") + QString::number(state), notConfirmed);
    } else if (c.sends >= Sends) {
        fail(what + QStringLiteral(" not confirmed by the meter after ") + QString::number(c.sends) +
                 QStringLiteral(" sends"),
             notConfirmed);
    } else {
        if (c.sends > 0)
            WriteLog(LogTime() + LogPrefix + QStringLiteral(": ") + what +
                     QStringLiteral(" not confirmed, sent again"));
        send(now);
    }
}
