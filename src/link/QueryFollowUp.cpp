#include "link/QueryFollowUp.h"

#include "core/COMPortForm.h"
#include "core/Log.h"
#include "link/DeviceState.h"

#include <QElapsedTimer>
#include <QStringList>
#include <memory>

namespace {

struct QueryInfo {
    const char *command;
    std::array<Report, 3> reports;
    int reportCount;
};

constexpr QueryInfo Queries[QueryCount] = {
    {"gdi", {ReportFirmware, ReportFeatures, ReportFlash}, 3},
    {"gso", {ReportOptions}, 1},
    {"gdc", {ReportDisplaySetup}, 1},
    {"gsc", {ReportStorageSetup}, 1},
    {"gmc", {ReportMeasurementSetup}, 1},
    {"gpc", {ReportPrintSetup}, 1},
    {"gfi", {ReportFiles}, 1},
};

const QueryInfo &info(Query q) {
    return Queries[size_t(q)];
}

bool isSetup(Query q) {
    return q >= Query::DisplaySetup && q <= Query::PrintSetup;
}

// The bit of the setup reply a setup query asks for.
quint8 setupReplyOf(Query q) {
    return quint8(SetupReplyDisplay << (int(q) - int(Query::DisplaySetup)));
}

} // namespace

QueryFollowUp::QueryFollowUp(COMPortForm &port, DeviceStateRecord &state) : m_port(port), m_state(state) {
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    ElapsedMs = [clock] { return clock->elapsed(); };
}

QString QueryFollowUp::Command(Query query) {
    return QString::fromLatin1(info(query).command);
}

std::array<quint16, 3> QueryFollowUp::counts(Query q) const {
    std::array<quint16, 3> out{};
    for (int i = 0; i < info(q).reportCount; ++i)
        out[size_t(i)] = m_state.ReportsRead[size_t(info(q).reports[size_t(i)])];
    return out;
}

// Every report of the query has come since the counts were taken.
bool QueryFollowUp::movedSince(Query q, const std::array<quint16, 3> &then) const {
    const std::array<quint16, 3> now = counts(q);
    for (int i = 0; i < info(q).reportCount; ++i)
        if (now[size_t(i)] == then[size_t(i)])
            return false;
    return true;
}

bool QueryFollowUp::Awaited(Query query) const {
    const Followed &f = m_followed[size_t(query)];
    return f.asked > 0 && !movedSince(query, f.readAtAsk);
}

bool QueryFollowUp::GivenUp(Query query) const {
    return m_followed[size_t(query)].givenUp;
}

void QueryFollowUp::Sent(const QString &command) {
    if (m_resending)
        return;
    const QString keyword = command.section(QLatin1Char(' '), 0, 0).trimmed().toLower();
    for (int q = 0; q < QueryCount; ++q) {
        if (keyword != QLatin1String(Queries[q].command))
            continue;
        Followed &f = m_followed[size_t(q)];
        // A setup reply before the firmware is passed over; the query is asked again once the firmware is known.
        if (Awaited(Query(q)) || (isSetup(Query(q)) && m_state.FirmwareVersion.Received == StateFalse))
            return;
        f.asked = 1;
        f.dueMs = ElapsedMs() + ReplyWaitMs;
        f.readAtAsk = counts(Query(q));
        return;
    }
}

void QueryFollowUp::Reset() {
    for (Followed &f : m_followed)
        f = {};
    m_state.ReportsGivenUp = 0;
    showNotice();
}

// Written by the follow-up itself: Sent() leaves it to the caller.
void QueryFollowUp::sendQuery(Query query) {
    const QString text = Command(query) + QLatin1Char('\r');
    m_resending = true;
    m_port.SendCommand(text, int(text.size()));
    m_resending = false;
}

void QueryFollowUp::ask(Query query, qint64 now) {
    sendQuery(query);
    Followed &f = m_followed[size_t(query)];
    if (f.asked == 0)
        f.readAtAsk = counts(query);
    ++f.asked;
    f.dueMs = now + ReplyWaitMs;
}

// Once, unfollowed: the query stays given up (and told) until an answer comes, and is asked again after the next pause.
void QueryFollowUp::askSlowly(Query query, qint64 now) {
    sendQuery(query);
    m_followed[size_t(query)].slowDueMs = now + SlowReaskMs;
}

// The meter's own setup replies owed and not in are asked once the firmware that reads them is known.
void QueryFollowUp::askOwedSetup(qint64 now) {
    if (m_state.FirmwareVersion.Received == StateFalse)
        return;
    const quint8 owed = OwedSetupReplies() & ~m_state.SetupRepliesTaken;
    for (int q = int(Query::DisplaySetup); q <= int(Query::PrintSetup); ++q) {
        const Followed &f = m_followed[size_t(q)];
        if ((owed & setupReplyOf(Query(q))) && f.asked == 0 && !f.givenUp)
            ask(Query(q), now);
    }
}

void QueryFollowUp::Tick() {
    const qint64 now = ElapsedMs();
    for (int i = 0; i < QueryCount; ++i) {
        const Query q = Query(i);
        Followed &f = m_followed[size_t(i)];
        if (f.givenUp) {
            // A report that came after the give-up is known again.
            const std::array<quint16, 3> read = counts(q);
            for (int r = 0; r < info(q).reportCount; ++r)
                if (read[size_t(r)] != f.readAtGiveUp[size_t(r)])
                    f.missing &= quint16(~ReportBit(info(q).reports[size_t(r)]));
            if (f.missing == 0)
                f.givenUp = false;
        }
        if (f.asked == 0) {
            if (f.givenUp && now >= f.slowDueMs)
                askSlowly(q, now);
            continue;
        }
        if (movedSince(q, f.readAtAsk) || (isSetup(q) && m_state.FirmwareVersion.Received == StateFalse)) {
            f.asked = 0;
            continue;
        }
        if (now < f.dueMs)
            continue;
        if (f.asked <= Reasks) {
            ask(q, now);
        } else {
            giveUp(q, now);
            f.asked = 0;
        }
    }
    askOwedSetup(now);
    quint16 givenUp = 0;
    for (const Followed &f : m_followed)
        if (f.givenUp)
            givenUp |= f.missing;
    m_state.ReportsGivenUp = givenUp;
    showNotice();
}

// The reports the query has not brought since it was first asked stay unknown: nothing is stored for them.
void QueryFollowUp::giveUp(Query query, qint64 now) {
    Followed &f = m_followed[size_t(query)];
    f.missing = 0;
    QStringList items;
    const std::array<quint16, 3> read = counts(query);
    for (int r = 0; r < info(query).reportCount; ++r) {
        if (read[size_t(r)] != f.readAtAsk[size_t(r)])
            continue;
        const Report report = info(query).reports[size_t(r)];
        f.missing |= ReportBit(report);
        items << ReportName(report);
    }
    if (f.missing == 0)
        return;
    f.givenUp = true;
    f.readAtGiveUp = read;
    f.slowDueMs = now + SlowReaskMs;
    if (isSetup(query))
        items = QStringList{QStringLiteral("the meter's setup left as it was")};
    WriteLog(LogTime() + QStringLiteral(": QueryFollowUp: no reply to \"%1\" after %2 asks, not known: %3")
                             .arg(Command(query))
                             .arg(Reasks + 1)
                             .arg(items.join(QStringLiteral(", "))));
}

void QueryFollowUp::showNotice() {
    quint16 missing = 0;
    for (int q = 0; q < QueryCount; ++q) {
        const Followed &f = m_followed[size_t(q)];
        // A setup reply that came on this link before is still the meter's setup: the table has it.
        const bool held = isSetup(Query(q)) && (m_state.SetupRepliesTaken & setupReplyOf(Query(q)));
        if (f.givenUp && !held)
            missing |= f.missing;
    }
    const QString text = NotReportedText(missing);
    if (text == m_notice)
        return;
    m_notice = text;
    ShowNotice(text);
}
