/*
 * Catches what an event handler throws at the point where Qt delivers events, turns it into a line
 * of text and hands it to the writer a LogScope has installed, or to qWarning.
 */
#include "core/GuardedApplication.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "core/cRegistry.h"

#include <csignal>
#include <exception>
#include <stdexcept>

GuardedApplication::GuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {
    std::signal(SIGXFSZ, SIG_IGN);
}

bool GuardedApplication::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const QString line = LogTime() + EscapedExceptionText();
        if (m_logLine)
            m_logLine(line);
        else
            qWarning("%s", qPrintable(line));
        return false;
    }
}

QString GuardedApplication::EscapedExceptionText() {
    const QString head = QStringLiteral(": Application.notify.Error: ");
    try {
        // Rethrows the exception in flight so that its type picks the text; with none in flight
        // this would end the program. RunTimeError stands before std::exception, its base, or its
        // number would be lost.
        throw;
    } catch (const RegistryError &e) {
        return head + QString::number(e.Number) + QStringLiteral(" ") + e.Description;
    } catch (const RunTimeError &e) {
        return head + QString::number(e.Number) + QStringLiteral(" ") + e.Description;
    } catch (const std::exception &e) {
        return head + QString::fromLocal8Bit(e.what());
    } catch (...) {
        return head + QStringLiteral("unknown exception");
    }
}
