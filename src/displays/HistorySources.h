#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>
#include <array>

class cRegistry;

// The history graph's four traces and the list of sources their pickers offer. Logic only.

struct HistoryTrace {
    QString Name;
    qint16 ValueIndex = 0; // 0: no trace
    bool operator==(const HistoryTrace &) const = default;
};
using HistoryTraceArray = std::array<HistoryTrace, 4>;

// The pickers' fixed colours, &H00BBGGRR; the drawing and the copy read them.
constexpr std::array<qint32, 4> TraceColors = {0x00FF00, 0x8080FF, 0x80FFFF, 0xFFFF80};

inline const QString &NoDisplayText() {
    static const QString t = QStringLiteral("no Display");
    return t;
}

struct SourceItem {
    QString Text;
    qint16 Data = 0; // the source's value index; 0 "no Display"
    bool operator==(const SourceItem &) const = default;
};

// The sources the device delivers live by its mask: "no Display", then 1 to 30 without 12 to 14.
QVector<SourceItem> BuildSourceList(qint32 liveValueMask, const std::array<QString, 32> &names);
// 195 twips per item plus 60.
inline int SourceListHeightTwips(int itemCount) {
    return 195 * itemCount + 60;
}
// Whether a stored value names an offered source of the mask; values outside 1..30, and 12 to 14, never do.
bool SourceOffered(qint32 liveValueMask, qint64 valueIndex);
// The trace a stored value gives on a freshly built list.
HistoryTrace RestoreTrace(qint64 stored, qint32 liveValueMask, const QVector<SourceItem> &list,
                          const std::array<QString, 32> &names);
// The first item with the data, or 0 (the "no Display" line) when none has it.
int SourceItemOf(const QVector<SourceItem> &list, int valueIndex);

// The "SLMHistoryValue<t>" values under the display settings.
QString TraceValueName(int trace);
