#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

// The limit of a wait for an event. CI runs many tests at once beside other work, and a program may get no
// time for many seconds: only a hang reaches this. A wait that is meant to run out names its own time.
constexpr int EventWaitMs = 60000;

// Runs the event loop (sleeping in it, unlike a poll-and-sleep wait) until done() or the time is up;
// done() is asked every pollMs. True when done() was seen true: the loop may run other timers and reads before it
// returns, which can make a condition that comes and goes false again.
inline bool waitFor(const std::function<bool()> &done, int ms = EventWaitMs, int pollMs = 1) {
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    bool met = done();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!met && ((met = done()) || clock.elapsed() > ms))
            loop.quit();
    });
    poll.start(pollMs);
    if (!met)
        loop.exec();
    return met;
}
