/*
 * Turns text and data into the bytes of the meter's output without sending them; SimMeter queues
 * the results.
 */
#include "meter-sim/SimReplyWriter.h"

namespace SimReplyWriter {

QByteArray line(const QString &text) {
    return text.toLatin1() + '\r';
}

QByteArray block(int sequence, const QByteArray &data, bool corruptSum) {
    QByteArray b;
    b.reserve(data.size() + 7);
    // The length has a single byte, so data may hold at most 255 bytes; 256 would be announced as
    // 0.
    const char len = char(quint8(data.size()));
    b.append('d').append(len).append(len).append(char(quint8(sequence))).append('d');
    b.append(data);
    quint8 sum = 0;
    for (char c : data)
        sum = quint8(sum + quint8(c));
    if (corruptSum)
        sum = quint8(sum + 1);
    b.append(char(sum)).append('\r');
    return b;
}

QString infoLine(const QString &keyword, const QString &value) {
    return keyword.leftJustified(7, u' ') + QStringLiteral(": ") + value;
}

} // namespace SimReplyWriter
