#pragma once

#include "support/WaitFor.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <utility>

// The program's Qt prints each accessible object it makes; a message box makes one when it shows, after one
// for its text.
inline void TraceShownBoxes(QProcessEnvironment &pe)
{
    pe.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.accessibility.cache.debug=true"));
}

// Whether the program has shown the message box with the text (that begins with it, unless whole), from what it
// printed so far; for a wait that watches more than the box.
class BoxWatch {
public:
    BoxWatch(QProcess &p, QByteArray text, bool whole = true) : m_p(p), m_text(std::move(text)), m_whole(whole) {}
    bool shown()
    {
        m_seen += m_p.readAllStandardError();
        const qsizetype label = m_seen.indexOf("name=\"" + m_text + (m_whole ? "\"" : ""));
        return label >= 0 && m_seen.indexOf("obj=QMessageBox(", label) >= 0;
    }

private:
    QProcess &m_p;
    QByteArray m_text;
    bool m_whole;
    QByteArray m_seen;
};

// Waits until the program shows the message box with the text (that begins with it, unless whole); false when it
// ends or the time is up. The text is as Qt's debug output quotes it (a quote as \"). The program's standard error
// must be its own channel.
inline bool WaitForBox(QProcess &p, const QByteArray &text, int ms = EventWaitMs, bool whole = true)
{
    BoxWatch box(p, text, whole);
    return QTest::qWaitFor([&] { return box.shown() || p.state() != QProcess::Running; }, ms) && box.shown();
}
