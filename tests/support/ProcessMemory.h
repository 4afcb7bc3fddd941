#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The memory a running process holds (its resident set), in bytes; 0 when it cannot be read. A test that starts a
// program where a read could run without end watches it by this, to stop the program long before the machine's
// memory runs out.
inline qint64 ResidentBytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}
