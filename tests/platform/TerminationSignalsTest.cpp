#include "platform/TerminationSignals.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <gtest/gtest.h>

#include <csignal>

namespace {

void turnEventLoop(const std::function<bool()> &done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < EventWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

// Each signal reaches the callback on the event loop, not inside the handler, and the program lives on.
TEST(TerminationSignals, EachSignalArrivesOnTheEventLoop) {
    struct sigaction before {};
    ::sigaction(SIGHUP, nullptr, &before);
    QList<int> seen;
    {
        TerminationSignals handlers([&](int s) { seen << s; });
        ASSERT_TRUE(handlers.Installed());
        for (int s : {SIGTERM, SIGHUP, SIGINT}) {
            ASSERT_EQ(::raise(s), 0);
            EXPECT_FALSE(seen.contains(s)) << "not from inside the handler";
            turnEventLoop([&] { return seen.contains(s); });
        }
        EXPECT_EQ(seen, (QList<int>{SIGTERM, SIGHUP, SIGINT}));

        // A second instance does not take the handlers over.
        TerminationSignals second([](int) {});
        EXPECT_FALSE(second.Installed());
    }
    // Gone, it leaves the handlers as it found them.
    struct sigaction after {};
    ::sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}
