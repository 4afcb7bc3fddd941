#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <functional>

struct DeviceStateRecord;
class COMPortForm;

// The read queries whose replies say what the meter is and holds.
enum class Query {
    DeviceInformation,
    SoftwareOptions,
    DisplaySetup,
    StorageSetup,
    MeasurementSetup,
    PrintSetup,
    FileInformation
};
constexpr int QueryCount = 7;

// Follows each of those queries sent to the meter, whoever sent it (the connect sequence, the Setup tab, a query
// asked again): one whose reply has not come within ReplyWaitMs is sent again, at most Reasks times, and then
// is given up, logged once: what it reports stays unknown (DeviceStateRecord::ReportsGivenUp), never a value. A query
// given up is asked again every SlowReaskMs for as long as the link lives, whatever the window shows: a noisy cable
// loses replies in bursts. A reply that comes later is still read where it comes, and the notice of the failure goes.
// The waits are the meter's time, not the session's ticks.
//
// The setup replies are read by the firmware: while the firmware is not known, a setup query is not followed (its
// reply is passed over). The meter's own setup replies that are owed and not in (one passed over, one read by
// another firmware, one never asked) are asked here, once the firmware is known: this is the one path that asks a
// query again.
class QueryFollowUp {
public:
    static constexpr qint64 ReplyWaitMs = 2000;
    static constexpr int Reasks = 2;
    static constexpr qint64 SlowReaskMs = 10000;

    QueryFollowUp(COMPortForm &port, DeviceStateRecord &state);

    // A command was written to the meter.
    void Sent(const QString &command);
    // Once per session tick while the meter answers: asks again what is overdue and gives up after the last ask.
    void Tick();
    // A new link: nothing is awaited and nothing was given up.
    void Reset();

    // Asked and not answered yet.
    bool Awaited(Query query) const;
    // Given up, and no answer has come since.
    bool GivenUp(Query query) const;
    // The query's command.
    static QString Command(Query query);

    // Monotonic milliseconds; tests set their own.
    std::function<qint64()> ElapsedMs;
    // The program log.
    std::function<void(const QString &)> WriteLog = [](const QString &) {};
    // A word for the status bar on what the meter did not report ("" when nothing is missing).
    std::function<void(const QString &)> ShowNotice = [](const QString &) {};
    // The meter's own setup replies (SetupReply bits) owed now: those the connect steps have asked or passed.
    std::function<quint8()> OwedSetupReplies = [] { return quint8(0); };

private:
    struct Followed {
        int asked = 0; // 0: not awaited
        qint64 dueMs = 0;
        std::array<quint16, 3> readAtAsk{}; // the counts of the query's reports when it was first asked
        bool givenUp = false;
        std::array<quint16, 3> readAtGiveUp{};
        quint16 missing = 0;  // the reports (ReportBit) not in at the give-up
        qint64 slowDueMs = 0; // given up: when it is asked again
    };

    bool movedSince(Query query, const std::array<quint16, 3> &counts) const;
    std::array<quint16, 3> counts(Query query) const;
    void giveUp(Query query, qint64 now);
    void sendQuery(Query query);
    void ask(Query query, qint64 now);
    void askSlowly(Query query, qint64 now);
    void askOwedSetup(qint64 now);
    void showNotice();

    COMPortForm &m_port;
    DeviceStateRecord &m_state;
    std::array<Followed, QueryCount> m_followed{};
    bool m_resending = false;
    QString m_notice;
};
