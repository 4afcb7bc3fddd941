#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// What Windows tells a program at the end of the user's session comes on Linux as a signal: SIGTERM (logout,
// shutdown, kill), SIGHUP (the terminal or session went away) and SIGINT. The handler only writes the signal
// number to a socket pair (async-signal-safe); the event loop reads it and calls OnSignal there, so the
// program can end in its orderly way. One instance at a time; the previous handlers come back with its end.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject *parent = nullptr);
    ~TerminationSignals() override;

    // False when the socket pair or a handler could not be set up (the signals then end the program).
    bool Installed() const { return m_installed; }

private:
    void readSignals();

    std::function<void(int)> m_onSignal;
    QSocketNotifier *m_notifier = nullptr;
    int m_fds[2] = {-1, -1};
    bool m_installed = false;
};
