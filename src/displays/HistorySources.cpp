/*
 * Decides from the live-value mask which sources a trace may show, and builds the pickers' list
 * and the restored traces from that. Data 0 and row 0 both stand for "no Display", so a lookup
 * that finds nothing can return 0.
 */
#include "displays/HistorySources.h"

namespace {

bool offeredIndex(qint64 n) {
    return n >= 1 && n <= 30 && (n < 12 || n > 14);
}

} // namespace

bool SourceOffered(qint32 liveValueMask, qint64 valueIndex) {
    // The range test comes first, since a shift by a negative count or by 32 and more is
    // undefined.
    return offeredIndex(valueIndex) && ((quint32(liveValueMask) >> valueIndex) & 1u);
}

QVector<SourceItem> BuildSourceList(qint32 liveValueMask, const std::array<QString, 32> &names) {
    QVector<SourceItem> list{{NoDisplayText(), 0}};
    for (int n = 1; n <= 30; ++n)
        if (SourceOffered(liveValueMask, n))
            list.push_back({names[size_t(n)], qint16(n)});
    return list;
}

HistoryTrace RestoreTrace(qint64 stored, qint32 liveValueMask, const QVector<SourceItem> &list,
                          const std::array<QString, 32> &names) {
    // Values the program never writes (12 to 14, 31 and more) read as "no Display" and stay stored.
    if (!SourceOffered(liveValueMask, stored))
        return {NoDisplayText(), 0};
    // Matching goes by name: of two offered sources with equal names, the first one's index is
    // returned.
    for (const SourceItem &item : list)
        if (item.Text == names[size_t(stored)])
            return {item.Text, item.Data};
    return {NoDisplayText(), 0};
}

int SourceItemOf(const QVector<SourceItem> &list, int valueIndex) {
    for (int i = 0; i < list.size(); ++i)
        if (list[i].Data == valueIndex)
            return i;
    return 0;
}

QString TraceValueName(int trace) {
    return QStringLiteral("SLMHistoryValue") + QString::number(trace);
}
