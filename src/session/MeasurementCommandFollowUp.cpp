#include "session/MeasurementCommandFollowUp.h"

#include "core/COMPortForm.h"
#include "core/Log.h"
#include "link/DeviceState.h"

#include <QElapsedTimer>
#include <memory>

namespace {
const QString LogPrefix = QStringLiteral(": frmFieldbench.MeasurementCommand");
}

MeasurementCommandFollowUp::MeasurementCommandFollowUp(COMPortForm &port, DeviceStateRecord &state)
    : m_port(port), m_state(state) {
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    ElapsedMs = [clock] { return clock->elapsed(); };
}

void MeasurementCommandFollowUp::Give(const QString &name, qint16 state) {
    m_command.reset();
    Command c;
    c.name = name;
    c.text = QStringLiteral("swm ") + QString::number(state);
    c.state = state;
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

// False when the port took nothing (closed, or the write failed): the command then waits for its meter.
bool MeasurementCommandFollowUp::send(qint64 now) {
    Command &c = *m_command;
    const bool out = m_port.SendCommand(c.text + u'\r', int(c.text.size()) + 1) > 0;
    m_port.SendCommand(QStringLiteral("gds\r"), 4);
    c.onTheWay = out;
    c.acknowledged = false;
    c.sinceMs = now;
    if (out)
        ++c.sends;
    return out;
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
               m_state.DeviceState.Value == c.state && itsMeter()) {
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
    if (!c.onTheWay) {
        if (ready) {
            send(now);
        } else if (now - c.sinceMs >= LinkWaitMs) {
            fail(QStringLiteral("meter lost, ") + what + QStringLiteral(" not confirmed"),
                 QStringLiteral("Error: the connection to the meter was lost! The ") + c.name +
                     QStringLiteral(" was not confirmed."));
        }
        return;
    }
    if (now - c.sinceMs < ConfirmWaitMs)
        return;
    if (c.sends >= Sends) {
        fail(what + QStringLiteral(" not confirmed by the meter after ") + QString::number(c.sends) +
                 QStringLiteral(" sends"),
             QStringLiteral("Error: the meter did not confirm the ") + c.name + u'!');
    } else if (ready) {
        WriteLog(LogTime() + LogPrefix + QStringLiteral(": ") + what + QStringLiteral(" not confirmed, sent again"));
        send(now);
    } else {
        // The meter went meanwhile: the command goes again once it is back.
        c.onTheWay = false;
        c.sinceMs = now;
    }
}
