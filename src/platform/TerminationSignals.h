#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// What Windows tells a program at the end of the user's session comes on Linux as a signal: SIGTERM (logout,
// shutdown, kill), SIGHUP (the terminal or session went away) and SIGINT. The handler only writes the signal
// number to a socket pair (async-signal-safe); the event loop reads it and calls OnSignal there, so the
// program can end in its orderly way. One instance at a time; the previous handlers come back with its end.
//
// A program holds the signals first thing in main (Hold), before the application object connects to the display and
// anything else that can take a while: a signal that comes before the instance is made then waits for it, instead of
// ending the program by the default action. The instance takes over what waits; when it goes they are held again where
// they were held before it, so that one coming while the program winds up no longer ends it half way.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject *parent = nullptr);
    ~TerminationSignals() override;

    // Blocks the signals for the calling thread and the threads it starts later, until an instance takes them.
    static void Hold();

    // False when the socket pair or a handler could not be set up (the signals then end the program).
    bool Installed() const { return m_installed; }

private:
    void readSignals();

    std::function<void(int)> m_onSignal;
    QSocketNotifier *m_notifier = nullptr;
    int m_fds[2] = {-1, -1};
    bool m_installed = false;
    bool m_wereHeld = false;
};
