#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

// Runs the event loop (sleeping in it, unlike a poll-and-sleep wait) until done() or the time is up;
// done() is asked every pollMs.
inline bool waitFor(const std::function<bool()> &done, int ms = 5000, int pollMs = 1) {
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > ms)
            loop.quit();
    });
    poll.start(pollMs);
    if (!done())
        loop.exec();
    return done();
}
