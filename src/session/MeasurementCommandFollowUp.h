#pragma once

#include "link/AskTimes.h"
#include "link/SameMeter.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

struct DeviceStateRecord;
class COMPortForm;

// The operating states the user asks the meter for (Start, Continue, Pause, Stop: "swm" with the state, then "gds"),
// followed until the meter confirms them: a state report that tells of the meter after the command names the state
// asked for (a Stop: or the meter's print question). Such a report was asked after the command was written and read
// after the command's acknowledgement, or, the acknowledgement lost, after as long as replies take on this link;
// silence, an older report or a slow link tell nothing. A command goes again only on such a report that shows it did
// not arrive: the meter still in the measurement it was given in (the file number it reports), in a state the command
// leaves, and never where "swm" would answer the meter's question; Sends times in all. A report on a later link (the
// line went quiet, the port was opened anew, the cable was out) cannot tell what the meter did meanwhile: a meter found
// elsewhere than the command found it has done it or was handled on its keys, and nothing goes again; one found just
// there is told, and nothing goes again either. While no meter is connected the command waits for its meter, up to
// LinkWaitMs; it goes only to the meter it was given for (MeterRule): another meter connected meanwhile voids it. What
// is not confirmed in the end is logged and told. The user's answer to the meter's own question is followed alike: done
// once the meter reports a state other than the question's, sent again only while it still asks.
class MeasurementCommandFollowUp {
public:
    static constexpr int Sends = 3;
    static constexpr qint64 LinkWaitMs = 20000;

    MeasurementCommandFollowUp(COMPortForm &port, DeviceStateRecord &state, const MeterRule &meters);

    // The user's command, named as the user gave it ("Stop"): sent at once, and followed when it was given to a
    // connected meter. It takes the place of one still followed: the user's newer word is what counts.
    void Give(const QString &name, qint16 state);
    // The user's answer ("swm" with the state it asks for) to the question the meter asks in state `asking`.
    void Answer(qint16 state, qint16 asking);
    // A command was written to the meter, whoever wrote it.
    void Sent(const QString &command);
    // A reply was read; its keyword in lower case.
    void ReplyRead(const QString &keyword);
    // Once per session tick.
    void Tick();
    // A command is followed, not yet confirmed.
    bool Followed() const { return m_command.has_value(); }

    // Monotonic milliseconds; tests set their own.
    std::function<qint64()> ElapsedMs;
    // The meter is connected and through its connect steps, on an open port: a command can go to it now.
    std::function<bool()> LinkReady = [] { return false; };
    // The program log.
    std::function<void(const QString &)> WriteLog = [](const QString &) {};
    // A message to the user.
    std::function<void(const QString &)> Tell = [](const QString &) {};

private:
    // Where the meter is: its state and the file number of its measurement, on a link (DeviceStateRecord::Connection).
    struct Place {
        qint16 state = 0;
        qint16 file = 0;
        quint32 link = 0;
    };
    struct Command {
        QString name;
        QString text; // "swm 10"
        qint16 state = 0;
        qint16 asking = -1; // for an answer, the state of the meter's question; -1 for a command
        MeterIdentity meter;
        std::optional<Place> found; // where the command found the meter
        int sends = 0;
        bool written = false; // the last send reached the port
        quint64 writeNumber = 0;
        qint64 writtenMs = 0;
        quint32 link = 0; // the link it was written on
        bool acknowledged = false;
        std::optional<Place> report;  // a report read since that tells of the meter after the write
        qint64 sinceMs = 0;           // since the last send, or since the meter is back
        std::optional<qint64> awayMs; // since the meter is not connected
    };

    void give(Command c);
    void send(qint64 now);
    Place placeNow() const;
    bool whereFound(const Command &c, const Place &p) const;
    void decide(const Place &p, qint64 now);
    void fail(const QString &log, const QString &message);
    void note(const QString &log);

    COMPortForm &m_port;
    DeviceStateRecord &m_state;
    const MeterRule &m_meters;
    std::optional<Command> m_command;
    quint64 m_writes = 0;
    bool m_writingCommand = false;
    AskTimes m_stateAsks;   // "gds"
    AskTimes m_commandAsks; // "swm"
    quint16 m_stateReportsSeen = 0;
};
