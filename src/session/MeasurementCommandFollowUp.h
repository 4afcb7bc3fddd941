#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

struct DeviceStateRecord;
class COMPortForm;

// The operating states the user asks the meter for (Start, Continue, Pause, Stop: "swm" with the state, then "gds"),
// followed until the meter confirms them: its acknowledgement of the command, then a state report read after it that
// names the state asked for (a Stop: or the meter's print question). The meter answers in turn, so what it reports
// after the acknowledgement tells of it after the command; a report read before it may be older. One not confirmed
// within ConfirmWaitMs is sent again, Sends times in all, while its meter is connected and still reports a state the
// command leaves (never where "swm" would answer the meter's question); while no meter is (the line went quiet, the
// port is opened anew, the cable is out) it waits for the meter, up to LinkWaitMs. It goes only to the meter it was
// given for, by device type and serial number: another meter connected meanwhile voids it. What is not confirmed in the
// end is logged and told. The user's answer to the meter's own question is followed alike: done once the meter reports
// a state other than the question's, sent again only while it still asks.
class MeasurementCommandFollowUp {
public:
    static constexpr qint64 ConfirmWaitMs = 2000;
    static constexpr int Sends = 3;
    static constexpr qint64 LinkWaitMs = 20000;

    MeasurementCommandFollowUp(COMPortForm &port, DeviceStateRecord &state);

    // The user's command, named as the user gave it ("Stop"): sent at once, and followed when it was given to a
    // connected meter. It takes the place of one still followed: the user's newer word is what counts.
    void Give(const QString &name, qint16 state);
    // The user's answer ("swm" with the state it asks for) to the question the meter asks in state `asking`.
    void Answer(qint16 state, qint16 asking);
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
    struct Command {
        QString name;
        QString text; // "swm 10"
        qint16 state = 0;
        qint16 asking = -1; // for an answer, the state of the meter's question; -1 for a command
        qint16 deviceType = 0;
        qint32 serialNumber = 0;
        int sends = 0;
        bool onTheWay = false; // sent, not yet confirmed nor given up
        bool acknowledged = false;
        qint64 sinceMs = 0; // when it was last sent, or began to wait for its meter
    };

    void give(Command c);
    void send(qint64 now);
    bool itsMeter() const;
    void fail(const QString &log, const QString &message);

    COMPortForm &m_port;
    DeviceStateRecord &m_state;
    std::optional<Command> m_command;
};
