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
    const char *what; // in the log and the notice
};

constexpr QueryInfo Queries[QueryCount] = {
    {"gdi", {ReportFirmware, ReportFeatures, ReportFlash}, 3, "firmware"},
    {"gso", {ReportOptions}, 1, "options"},
    {"gdc", {ReportDisplaySetup}, 1, "setup"},
    {"gsc", {ReportStorageSetup}, 1, "setup"},
    {"gmc", {ReportMeasurementSetup}, 1, "setup"},
    {"gpc", {ReportPrintSetup}, 1, "setup"},
};

const QueryInfo &info(Query q) {
    return Queries[size_t(q)];
}

bool isSetup(Query q) {
    return q >= Query::DisplaySetup;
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
    m_firmwareReceived = m_state.FirmwareVersion.Received;
    m_firmware = m_state.FirmwareVersion[0];
    showNotice();
}

void QueryFollowUp::Tick() {
    // A firmware reported anew (a late answer after a give-up): the setup replies are read again by it.
    if (m_state.FirmwareVersion.Received != m_firmwareReceived || m_state.FirmwareVersion[0] != m_firmware) {
        m_firmwareReceived = m_state.FirmwareVersion.Received;
        m_firmware = m_state.FirmwareVersion[0];
        for (int q = int(Query::DisplaySetup); q < QueryCount; ++q)
            m_followed[size_t(q)].givenUp = false;
    }
    const qint64 now = ElapsedMs();
    for (int i = 0; i < QueryCount; ++i) {
        const Query q = Query(i);
        Followed &f = m_followed[size_t(i)];
        if (f.givenUp && movedSince(q, f.readAtGiveUp))
            f.givenUp = false;
        if (f.asked == 0)
            continue;
        if (movedSince(q, f.readAtAsk) || (isSetup(q) && m_state.FirmwareVersion.Received == StateFalse)) {
            f.asked = 0;
            continue;
        }
        if (now < f.dueMs)
            continue;
        if (f.asked <= Reasks) {
            const QString text = Command(q) + QLatin1Char('\r');
            m_resending = true;
            m_port.SendCommand(text, int(text.size()));
            m_resending = false;
            ++f.asked;
            f.dueMs = now + ReplyWaitMs;
        } else {
            giveUp(q);
            f.asked = 0;
        }
    }
    showNotice();
}

// What the meter's answer without a value records, for each item the query has not brought.
void QueryFollowUp::giveUp(Query query) {
    DeviceStateRecord &s = m_state;
    Followed &f = m_followed[size_t(query)];
    QStringList items;
    if (query == Query::SoftwareOptions) {
        if (s.DeviceSoftwareOptions.Received == StateFalse) {
            s.DeviceSoftwareOptions.Store(OptionsOfAFailedReply);
            items << QStringLiteral("options");
        }
    } else if (query == Query::DeviceInformation) {
        // The version first: a 2145's feature bits depend on it.
        if (s.FirmwareVersion.Received == StateFalse) {
            // A version line without a version reads as 0.
            s.FirmwareVersionText.clear();
            s.FirmwareVersion.Value = {0, 0};
            s.StorageTableColumn = 1;
            s.FirmwareVersion.Received = StateTrue;
            s.FirmwareVersion.Changed = StateTrue;
            s.FirmwareReplyFailed = StateTrue;
            items << QStringLiteral("firmware");
        }
        if (s.DeviceFeatureFlags.Received == StateFalse) {
            s.DeviceFeatureFlags.Store(
                FeatureFlagsOfVariant(s.DeviceType, s.FirmwareVersion[0], s.DeviceFeatureFlags.Value));
            items << QStringLiteral("features");
        }
        if (s.DeviceFlashSize.Received == StateFalse) {
            // A flash line without a size reads as 0: no storage.
            s.DeviceFlashSize.Store(0);
            items << QStringLiteral("flash");
        }
    } else {
        // The meter's own setup stays as it was: what it holds is not known.
        items << QStringLiteral("the meter's setup left as it was");
    }
    f.givenUp = true;
    f.readAtGiveUp = counts(query);
    WriteLog(LogTime() + QStringLiteral(": QueryFollowUp: no reply to \"%1\" after %2 asks, taken as failed: %3")
                             .arg(Command(query))
                             .arg(Reasks + 1)
                             .arg(items.join(QStringLiteral(", "))));
}

void QueryFollowUp::showNotice() {
    QStringList missing;
    for (int q = 0; q < QueryCount; ++q) {
        const QString what = QString::fromLatin1(Queries[q].what);
        if (m_followed[size_t(q)].givenUp && !missing.contains(what))
            missing << what;
    }
    QString text;
    if (!missing.isEmpty()) {
        const QString last = missing.takeLast();
        text = QStringLiteral("The device did not report its ") +
               (missing.isEmpty() ? last : missing.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last);
    }
    if (text == m_notice)
        return;
    m_notice = text;
    ShowNotice(text);
}
