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

// The meter is still where the command would act: it may go again. In a question's state, or one that ends by itself,
// "swm 10" would be an answer the user did not give: it never goes again there. An answer goes again only while the
// meter still asks.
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

QString KeywordOf(const QString &command) {
    return command.section(QLatin1Char(' '), 0, 0).trimmed().toLower();
}
} // namespace

MeasurementCommandFollowUp::MeasurementCommandFollowUp(COMPortForm &port, DeviceStateRecord &state,
                                                       const MeterRule &meters)
    : m_port(port), m_state(state), m_meters(meters) {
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

MeasurementCommandFollowUp::Place MeasurementCommandFollowUp::placeNow() const {
    return {m_state.DeviceState.Value, m_state.CurrentStorageFileNumber.Value, m_state.Connection};
}

void MeasurementCommandFollowUp::give(Command c) {
    m_command.reset();
    c.text = QStringLiteral("swm ") + QString::number(c.state);
    // Given with no meter connected, it was meant for none: it goes as it always went, and nothing waits for it.
    if (const std::optional<MeterIdentity> meter = MeterRule::Answering(m_state)) {
        c.meter = *meter;
        if (m_state.DeviceState.Received != StateFalse)
            c.found = placeNow();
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
    m_writingCommand = true;
    const bool out = m_port.SendCommand(c.text + u'\r', int(c.text.size()) + 1) > 0;
    m_writingCommand = false;
    m_port.SendCommand(QStringLiteral("gds\r"), 4);
    c.written = out;
    c.acknowledged = false;
    c.report.reset();
    c.writtenMs = now;
    c.sinceMs = now;
    c.link = m_state.Connection;
    if (out)
        ++c.sends;
}

void MeasurementCommandFollowUp::Sent(const QString &command) {
    const QString keyword = KeywordOf(command);
    const bool state = keyword == QLatin1String("gds");
    if (!state && keyword != QLatin1String("swm"))
        return;
    const qint64 now = ElapsedMs();
    ++m_writes;
    (state ? m_stateAsks : m_commandAsks).Written(m_writes, now);
    if (m_writingCommand && m_command) {
        m_command->writeNumber = m_writes;
        m_command->writtenMs = now;
    }
}

void MeasurementCommandFollowUp::ReplyRead(const QString &keyword) {
    const qint64 now = ElapsedMs();
    Command *c = m_command && m_command->written ? &*m_command : nullptr;
    if (keyword == QLatin1String("swm")) {
        const std::optional<AskTimes::Ask> ask = m_commandAsks.Answered(now);
        if (!ask)
            return;
        // The meter answers in turn: the states asked before that command are told, or lost.
        m_stateAsks.AnsweredBefore(ask->number);
        if (c && ask->number == c->writeNumber)
            c->acknowledged = true;
    } else if (keyword == QLatin1String("gds")) {
        const std::optional<AskTimes::Ask> ask = m_stateAsks.Answered(now);
        const quint16 read = m_state.ReportsRead[ReportDeviceState];
        const bool taken = read != m_stateReportsSeen;
        m_stateReportsSeen = read;
        // Asked after the command, and read after its acknowledgement or after as long as replies take.
        if (c && taken && ask && ask->number > c->writeNumber &&
            (c->acknowledged || now - c->writtenMs >= m_stateAsks.ReplyMs()))
            c->report = placeNow();
    }
}

bool MeasurementCommandFollowUp::whereFound(const Command &c, const Place &p) const {
    return c.found && p.state == c.found->state && p.file == c.found->file;
}

void MeasurementCommandFollowUp::note(const QString &log) {
    WriteLog(LogTime() + LogPrefix + QStringLiteral(": ") + log);
}

void MeasurementCommandFollowUp::fail(const QString &log, const QString &message) {
    WriteLog(LogTime() + LogPrefix + QStringLiteral(".Error: ") + log);
    m_command.reset();
    Tell(message);
}

// What a report of the meter after the command, or of a meter never written to, says is to be done.
void MeasurementCommandFollowUp::decide(const Place &p, qint64 now) {
    Command &c = *m_command;
    const QString what = c.text + QStringLiteral(" (") + c.name + u')';
    const QString where =
        QStringLiteral("state ") + QString::number(p.state) + QStringLiteral(", file ") + QString::number(p.file);
    if (Reached(c.state, c.asking, p.state)) {
        m_command.reset();
        return;
    }
    // Still in the measurement the command was given in, where it would act.
    const bool still = c.found && p.file == c.found->file && SendableAgain(c.state, c.asking, p.state);
    if (c.written && p.link != c.link) {
        // Whatever happened while the link was down: the meter may have taken the command and been set back on its
        // keys, and another send would act a second time.
        if (whereFound(c, p)) {
            fail(what + QStringLiteral(" not sent again: the link was lost after it was sent, the meter reports ") +
                     where + QStringLiteral(" as before it"),
                 QStringLiteral("Error: the connection to the meter was lost! Whether the meter took the ") + c.name +
                     QStringLiteral(" is not known; it was not sent again."));
        } else {
            note(what + QStringLiteral(" not sent again: the meter reports ") + where +
                 QStringLiteral(" after the link was lost, done or handled on its keys"));
            m_command.reset();
        }
        return;
    }
    if (!c.written && !still) {
        note(what + QStringLiteral(" not sent: the meter reports ") + where + QStringLiteral(", handled on its keys"));
        m_command.reset();
        return;
    }
    const QString notConfirmed = QStringLiteral("Error: the meter did not confirm the ") + c.name + u'!';
    if (!still) {
        fail(what + QStringLiteral(" not confirmed, the meter reports ") + where, notConfirmed);
    } else if (c.sends >= Sends) {
        fail(what + QStringLiteral(" not confirmed by the meter after ") + QString::number(c.sends) +
                 QStringLiteral(" sends"),
             notConfirmed);
    } else {
        if (c.sends > 0)
            note(what + QStringLiteral(" not confirmed, sent again"));
        send(now);
    }
}

void MeasurementCommandFollowUp::Tick() {
    if (!m_command)
        return;
    Command &c = *m_command;
    const QString what = c.text + QStringLiteral(" (") + c.name + u')';
    const qint64 now = ElapsedMs();
    if (!LinkReady()) {
        if (!c.awayMs)
            c.awayMs = now;
        if (now - *c.awayMs >= LinkWaitMs) {
            fail(QStringLiteral("meter lost, ") + what + QStringLiteral(" not confirmed"),
                 QStringLiteral("Error: the connection to the meter was lost! The ") + c.name +
                     QStringLiteral(" was not confirmed."));
        }
        return;
    }
    if (c.awayMs) {
        c.awayMs.reset();
        c.sinceMs = now;
    }
    if (!m_meters.Answering(c.meter, m_state)) {
        fail(QStringLiteral("another meter connected, ") + what + QStringLiteral(" not sent to it"),
             QStringLiteral("Error: the connection to the meter was lost! The ") + c.name +
                 QStringLiteral(" was not sent to the meter connected now."));
        return;
    }
    if (!c.written) {
        if (m_state.DeviceState.Received != StateFalse)
            decide(placeNow(), now);
        else if (now - c.sinceMs >= LinkWaitMs)
            fail(what + QStringLiteral(" not sent, the meter reports no state"),
                 QStringLiteral("Error: the meter did not confirm the ") + c.name + u'!');
        return;
    }
    // A report of an earlier link is older than whatever the keys did while the link was down.
    if (c.report && c.report->link != m_state.Connection)
        c.report.reset();
    if (c.report) {
        const Place p = *c.report;
        c.report.reset();
        decide(p, now);
        return;
    }
    // Silence and older reports tell nothing: only in the end is it told.
    if (now - c.sinceMs >= LinkWaitMs)
        fail(what + QStringLiteral(" not confirmed, no state report of the meter after it"),
             QStringLiteral("Error: the meter did not confirm the ") + c.name + u'!');
}
