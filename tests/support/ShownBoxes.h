#pragma once

#include "support/WaitFor.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

// The program's Qt prints each accessible object it makes; a message box makes one when it shows, after one
// for its text.
inline void TraceShownBoxes(QProcessEnvironment &pe)
{
    pe.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.accessibility.cache.debug=true"));
}

// Waits until the program shows the message box with the text (that begins with it, unless whole); false when it
// ends or the time is up. The text is as Qt's debug output quotes it (a quote as \"). The program's standard error
// must be its own channel.
inline bool WaitForBox(QProcess &p, const QByteArray &text, int ms = EventWaitMs, bool whole = true)
{
    QByteArray seen;
    const auto shown = [&] {
        seen += p.readAllStandardError();
        const qsizetype label = seen.indexOf("name=\"" + text + (whole ? "\"" : ""));
        return label >= 0 && seen.indexOf("obj=QMessageBox(", label) >= 0;
    };
    return QTest::qWaitFor([&] { return shown() || p.state() != QProcess::Running; }, ms) && shown();
}
