#pragma once

#include <QByteArray>
#include <QString>

// The meter's output: text lines ended by CR and binary blocks
// ("d", L, L, sequence, "d", L data bytes, the data's sum modulo 256, CR).
namespace SimReplyWriter {
QByteArray line(const QString &text);
QByteArray block(int sequence, const QByteArray &data, bool corruptSum = false);
// An information line as the meter prints it: the keyword, blanks to column 7, ": " and the value.
QString infoLine(const QString &keyword, const QString &value);
} // namespace SimReplyWriter
