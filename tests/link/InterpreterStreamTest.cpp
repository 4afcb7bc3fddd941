#include "../../bench/InterpreterStream.h"
#include "LinkHarness.h"

#include <gtest/gtest.h>

// The benchmark measures the handlers' whole work only if every reply of its stream is one they take:
// each refreshes the link watchdog or reports to the window, also in the later rounds, once the
// firmware line has been read.
TEST(InterpreterStream, EveryReplyIsTakenInEveryRound) {
    LinkHarness h;
    InterpreterStream::PrepareState(h.records);
    for (int round = 0; round < 3; ++round) {
        for (const QByteArray &reply : InterpreterStream::Replies()) {
            h.records.LinkAliveCounter = 0;
            h.main.calls.clear();
            h.feed(reply);
            EXPECT_TRUE(h.records.LinkAliveCounter == 5 || h.main.calls.contains(QStringLiteral("data=14")))
                << "round " << round << ": " << reply.constData();
            EXPECT_EQ(h.ring.ReceiveByteCount, 0) << reply.constData();
        }
    }
    // The blocks of the mixed stream all arrive.
    int dataBytes = 0;
    const QByteArray stream = InterpreterStream::Mixed(true, dataBytes);
    h.beginDataTransfer(dataBytes);
    for (qsizetype at = 0; at < stream.size(); at += 4096)
        h.feed(stream.mid(at, 4096));
    EXPECT_EQ(h.records.Storage.Transfer.DataByteCount, dataBytes);
    EXPECT_EQ(h.records.Storage.Transfer.DataSequence, (dataBytes / 200) % 256);
}
