#include "link/AsksOnTheWay.h"

#include "core/Log.h"
#include "link/DeviceState.h"

#include <QList>
#include <algorithm>

std::optional<AskedPart> AsksOnTheWay::PartOf(QStringView k) {
    if (k == u"som")
        return PartMeasurementSetup;
    if (k == u"gdr" || k == u"sdr")
        return PartRestrictions;
    if (k == u"geds" || k == u"seds")
        return PartStartupOptions;
    if (k == u"gds" || k == u"swm")
        return PartOperatingState;
    if (k.size() != 3 || (k[0] != u'g' && k[0] != u's') || k[2] != u'c')
        return std::nullopt;
    switch (k[1].unicode()) {
    case 'd':
        return PartDisplaySetup;
    case 's':
        return PartStorageSetup;
    case 'm':
        return PartMeasurementSetup;
    case 'p':
        return PartPrintSetup;
    default:
        return std::nullopt;
    }
}

QString AsksOnTheWay::Query(AskedPart part) {
    switch (part) {
    case PartDisplaySetup:
        return QStringLiteral("gdc");
    case PartStorageSetup:
        return QStringLiteral("gsc");
    case PartMeasurementSetup:
        return QStringLiteral("gmc");
    case PartPrintSetup:
        return QStringLiteral("gpc");
    case PartRestrictions:
        return QStringLiteral("gdr");
    case PartStartupOptions:
        return QStringLiteral("geds");
    case PartOperatingState:
        return QStringLiteral("gds");
    default:
        return QStringLiteral("gcc ") + QString::number(part - PartCalibration);
    }
}

namespace {
// A report as compared with another: the words after the keyword, blanks and case as the meter may vary them.
QString ReportText(QStringView text) {
    return text.toString().simplified().toUpper();
}
} // namespace

void AsksOnTheWay::Sent(QStringView command, const DeviceStateRecord &state) {
    const QList<QStringView> words = command.trimmed().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    std::optional<AskedPart> part = PartOf(words[0]);
    if ((words[0] == u"gcc" || words[0] == u"scc") && words.size() > 1) {
        bool ok = false;
        const int channel = words[1].toInt(&ok);
        if (ok && channel >= 0 && channel < AskedPartCount - PartCalibration)
            part = AskedPart(PartCalibration + channel);
    }
    if (!part)
        return;
    Asks &a = m_parts[size_t(*part)];
    if (!words[0].startsWith(u'g')) {
        ++a.writes;
        return;
    }
    a.open.push_back({state.Connection, MeterRule::Answering(state), a.writes, false});
    size_t freshAsks = 0;
    for (auto ask = a.open.rbegin(); ask != a.open.rend(); ++ask)
        if (fresh(*ask, a, state.Connection) && ++freshAsks > FreshAsksKept)
            ask->old = true;
    keepOneOldAskPerMeter(a, state.Connection);
}

bool AsksOnTheWay::fresh(const Ask &ask, const Asks &a, quint32 link) const {
    return !ask.old && ask.link == link && ask.writes >= a.acknowledged;
}

bool AsksOnTheWay::sameMeter(const std::optional<MeterIdentity> &a, const std::optional<MeterIdentity> &b) const {
    return a && b && m_meters->Same(*a, *b);
}

bool AsksOnTheWay::mayAnswer(const Ask &ask, const std::optional<MeterIdentity> &meter) const {
    return !ask.meter || !meter || sameMeter(ask.meter, meter);
}

AsksOnTheWay::Known *AsksOnTheWay::known(const std::optional<MeterIdentity> &meter) {
    if (!meter)
        return nullptr;
    for (Known &k : m_known)
        if (m_meters->Same(k.meter, *meter))
            return &k;
    m_known.push_back({*meter, {}, {}});
    return &m_known.back();
}

// The meter holds at most one reply: of the old asks of one meter, one stands for all.
void AsksOnTheWay::keepOneOldAskPerMeter(Asks &a, quint32 link) {
    std::vector<std::optional<MeterIdentity>> seen;
    for (auto ask = a.open.end(); ask != a.open.begin();) {
        --ask;
        if (fresh(*ask, a, link))
            continue;
        if (std::find(seen.begin(), seen.end(), ask->meter) != seen.end())
            ask = a.open.erase(ask);
        else
            seen.push_back(ask->meter);
    }
}

bool AsksOnTheWay::Read(AskedPart part, bool query, std::optional<QStringView> text, const DeviceStateRecord &state) {
    Asks &a = m_parts[size_t(part)];
    const quint32 link = state.Connection;
    const std::optional<MeterIdentity> meter = MeterRule::Answering(state);
    Known *k = known(meter);
    std::optional<QString> *knownText = k ? &k->text[size_t(part)] : nullptr;
    if (!query) {
        // The newest command written may be the one acknowledged; one never seen written was written before every
        // ask open.
        if (a.acknowledged == a.writes)
            ++a.writes;
        a.acknowledged = a.writes;
        a.passedOver.reset();
        if (k) {
            k->text[size_t(part)] = text ? std::optional<QString>(ReportText(*text)) : std::nullopt;
            k->changed[size_t(part)] = true;
        }
        keepOneOldAskPerMeter(a, link);
        return true;
    }

    // An ask made on this link before the meter told its number was made of the meter answering now.
    for (Ask &ask : a.open)
        if (!ask.meter && ask.link == link)
            ask.meter = meter;

    // The reply counts against the oldest fresh ask; with none open, it answers an old one of its meter.
    bool oldOpen = false;
    auto answered = a.open.end();
    for (auto ask = a.open.begin(); ask != a.open.end(); ++ask) {
        if (fresh(*ask, a, link)) {
            if (answered == a.open.end() || !fresh(*answered, a, link))
                answered = ask;
        } else if (mayAnswer(*ask, meter)) {
            oldOpen = true;
            if (answered == a.open.end())
                answered = ask;
        }
    }
    const bool answersFresh = answered != a.open.end() && fresh(*answered, a, link);
    if (answered != a.open.end())
        a.open.erase(answered);
    if (!text) {
        a.passedOver.reset();
        return false;
    }
    const QString report = ReportText(*text);
    // A reply that finds no ask of its meter open was sent unasked, or answers an ask counted against another reply:
    // it may be older than the acknowledgement of a command of the part.
    const bool mayBeOlder = oldOpen || (!answersFresh && (k ? k->changed[size_t(part)] : a.acknowledged > 0));
    const bool leavesKnown = knownText && *knownText == report;
    const bool confirmed = a.passedOver && a.passedOver->text == report &&
                           (a.passedOver->meter == meter || sameMeter(a.passedOver->meter, meter));
    if (!mayBeOlder || leavesKnown || confirmed) {
        if (knownText)
            *knownText = report;
        a.passedOver.reset();
        return true;
    }
    a.passedOver = PassedOver{meter, report};
    WriteLog(LogTime() + QStringLiteral(": AsksOnTheWay: a reply to \"%1\" passed over: it may be older than what is "
                                        "known of its part; asked again")
                             .arg(Query(part)));
    AskAgain(Query(part) + u'\r');
    return false;
}
