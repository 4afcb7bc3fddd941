#include "core/Log.h"

#include "core/FileWrites.h"
#include "platform/Ansi.h"
#include "platform/KeptBytes.h"

#include <QDateTime>
#include <QLocale>

QString LogTime() {
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale loc = QLocale::system();
    const QString date = loc.toString(now.date(), QLocale::ShortFormat);
    if (now.time() == QTime(0, 0, 0))
        return date;
    return date + QLatin1Char(' ') + now.time().toString(QStringLiteral("HH:mm:ss"));
}

QByteArray LogLineBytes(const QString &text) {
    static constexpr char Hex[] = "0123456789abcdef";
    QString line;
    line.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        char16_t u = c.unicode();
        // A byte kept from a name of another code page is written as that byte: in 0x80-0x9F, a C1 control too.
        if (KeptBytes::isKeptByte(u) && KeptBytes::isLoneAt(text, i) && u - KeptBytes::Base <= 0x9f)
            u = char16_t(u - KeptBytes::Base);
        // C0, DEL and C1: what a viewer would take as the end of a line, or not show at all.
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f)) {
            line += QLatin1String("\\x");
            line += QLatin1Char(Hex[u >> 4]);
            line += QLatin1Char(Hex[u & 0xf]);
        } else {
            line += c;
        }
    }
    return toAnsi(line) + "\r\n";
}

bool AppendLine(const QString &filePath, const QString &text, QString *error) {
    return AppendRecord(filePath, LogLineBytes(text), error) == AppendResult::Done;
}
