#pragma once

#include <QApplication>
#include <functional>

// The application object of both programs: an exception that escapes a slot, timer or event handler is
// written to the log instead of ending the program, which goes on in its event loop. A write past the file
// size limit (ulimit -f) fails with EFBIG, which the program reports, instead of ending it by SIGXFSZ.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int &argc, char **argv);

    // Writes the whole log line while it lives (declared after the program's log owner, so that it ends
    // first); without one an escaped exception is noted on stderr only.
    class LogScope {
    public:
        LogScope(GuardedApplication &app, std::function<void(const QString &)> writeLine) : m_app(app) {
            m_app.m_logLine = std::move(writeLine);
        }
        ~LogScope() { m_app.m_logLine = nullptr; }
        LogScope(const LogScope &) = delete;
        LogScope &operator=(const LogScope &) = delete;

    private:
        GuardedApplication &m_app;
    };

    bool notify(QObject *receiver, QEvent *event) override;

    // The log line's text after the date and time for the exception being handled (call inside a catch).
    static QString EscapedExceptionText();

private:
    std::function<void(const QString &)> m_logLine;
};
