#include "core/Log.h"

#include "core/FileWrites.h"
#include "platform/Ansi.h"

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

bool AppendLine(const QString &filePath, const QString &text, QString *error) {
    return AppendRecord(filePath, toAnsi(text) + "\r\n", error) == AppendResult::Done;
}
