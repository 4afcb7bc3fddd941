#pragma once

#include <QDateTime>
#include <array>
#include <functional>

struct DeviceStateRecord;
class frmCOMx;

// The read commands that fill the state record and the device's own setup once a device answers.
// The session monitor calls SendConnectJob once per tick; the replies come later through the
// interpreter, and the version and type they bring decide the later steps.
//
// The device information ("gdi": firmware, features, flash) and the options ("gso") say what the meter takes.
// A run that began at step 1 follows them: one whose reply has not come within ReplyWaitTicks calls is sent
// again with the next call's commands, at most Reasks times, and is then recorded as the meter's failure
// answer, so that the meter is known within seconds even when a reply is lost on the link.
class ConnectSequence {
public:
    // A reply is due by the next tick; asked again four ticks after "gdi", the answer is still in before the
    // tick that reads its flash and features (the tabs after "gbv"), and the last wait ends within the sequence.
    static constexpr int ReplyWaitTicks = 4;
    static constexpr int Reasks = 2;

    // fastConnectionSpeed: the program setting, read when the last step is sent.
    ConnectSequence(frmCOMx &port, DeviceStateRecord &state, const bool &fastConnectionSpeed)
        : m_port(port), m_state(state), m_fast(fastConnectionSpeed) {}

    // Sends the step's command(s) and returns the next step, which it also stores into ConnectPhase.
    // Step 0 is the state poll; 24 means the sequence is through. Other numbers send nothing.
    int SendConnectJob(int &ConnectPhase);

    // The computer's local clock; tests set their own.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    // The program log, for a query that was never answered.
    std::function<void(const QString &)> WriteLog = [](const QString &) {};

    // The clock time as seconds since 2000-01-01 00:00:00, taken as it reads (no zone).
    static qint64 SecondsSince2000(const QDateTime &localTime);

private:
    enum Query { DeviceInformation, SoftwareOptions, QueryCount, NoQuery = QueryCount };
    struct Awaited {
        int asked = 0; // 0: not awaited
        int ticksLeft = 0;
    };

    void send(const QString &command);
    void followUp();
    bool answered(Query query) const;
    void recordFailure(Query query);

    frmCOMx &m_port;
    DeviceStateRecord &m_state;
    const bool &m_fast;
    bool m_following = false; // a run from step 1 is under way
    std::array<Awaited, QueryCount> m_awaited{};
};
