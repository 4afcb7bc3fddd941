#include "link/AsksOnTheWay.h"

#include "core/Log.h"

#include <QList>
#include <algorithm>
#include <utility>

std::optional<AskedPart> AsksOnTheWay::PartOf(QStringView k) {
    if (k == u"som")
        return PartMeasurementSetup;
    if (k == u"gdr" || k == u"sdr")
        return PartRestrictions;
    if (k == u"geds" || k == u"seds")
        return PartStartupOptions;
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
    default:
        return QStringLiteral("gcc ") + QString::number(part - PartCalibration);
    }
}

void AsksOnTheWay::Sent(QStringView command, quint32 link) {
    const QList<QStringView> words = command.trimmed().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty() || !words[0].startsWith(u'g'))
        return;
    std::optional<AskedPart> part = PartOf(words[0]);
    if (words[0] == u"gcc" && words.size() > 1) {
        bool ok = false;
        const int channel = words[1].toInt(&ok);
        if (ok && channel >= 0 && channel < AskedPartCount - PartCalibration)
            part = AskedPart(PartCalibration + channel);
    }
    if (part)
        m_parts[size_t(*part)].open.push_back({link, false});
}

bool AsksOnTheWay::Read(AskedPart part, bool query, quint32 link) {
    Asks &a = m_parts[size_t(part)];
    if (!query) {
        for (Ask &ask : a.open)
            ask.beforeWrite = true;
        a.unsure = 0;
        return true;
    }
    if (a.open.empty())
        return true;
    const Ask oldest = a.open.front();
    a.open.pop_front();
    if (oldest.beforeWrite) {
        // Either the oldest ask's late reply, or, that one lost, the reply to an ask after the write.
        if (oldest.link == link && !a.open.empty() && !a.open.back().beforeWrite)
            ++a.unsure;
        WriteLog(LogTime() + QStringLiteral(": AsksOnTheWay: a reply to \"%1\" passed over: it may tell of the meter "
                                            "before the last change of its part; asked again")
                                 .arg(Query(part)));
        AskAgain(Query(part) + u'\r');
        return false;
    }
    // This reply answers an ask after the write; in turn, so did those passed over meanwhile: the asks before the
    // write they were counted against were lost, and as many of the newest are answered.
    for (int lost = std::exchange(a.unsure, 0); lost > 0 && !a.open.empty() && !a.open.back().beforeWrite; --lost)
        a.open.pop_back();
    return true;
}

void AsksOnTheWay::Meter(qint32 serialNumber) {
    if (m_meter && *m_meter != serialNumber)
        m_parts = {};
    m_meter = serialNumber;
}

void AsksOnTheWay::Renamed(qint32 serialNumber) {
    m_meter = serialNumber;
}
