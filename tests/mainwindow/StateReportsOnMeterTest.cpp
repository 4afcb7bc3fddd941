#include "LiveMeter.h"

#include <QTest>
#include <gtest/gtest.h>

// The meter's state reports as the window takes them when one is held on the link (a busy meter) while later ones
// pass it.

namespace {

QStringList asked(const LiveMeter &m) {
    QStringList out;
    for (const TestPrompts::Question &q : m.prompts.asked)
        out << q.prompt;
    return out;
}

// The meter ends its measurement on its keys and asks whether to print; the state report asked then is held on the
// link. The user answers Yes, the meter prints and stops, and only then the held report lands, telling of the meter
// still asking. The window asks once and the meter prints once, as when every report comes at once.
TEST(StateReportsOnMeter, AReportHeldWhileTheMeterAskedDoesNotAskAgain) {
    struct Run {
        QStringList asked;
        qsizetype prints = 0;
    };
    Run onTime;
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "on time");
        LiveMeter m(2144, "2.30", 11);
        m.prompts.answers = {Prompts::vbYes, Prompts::vbYes};
        m.w().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m.w(), EventWaitMs));
        ASSERT_TRUE(waitFor([&] { return m.program->Records().DeviceState.DeviceState.Value == 11; }));
        ASSERT_TRUE(m.pollsAnswered());
        const qsizetype mark = m.sim.commandLog.size();
        // The next report tells of the question, and is held.
        m.sim.device.state = 15;
        if (held)
            m.sim.faults.heldFirstLines.insert(QStringLiteral("gds"), 1);
        ASSERT_TRUE(waitFor([&] { return !asked(m).isEmpty(); })) << m.sim.commandLog.join('|').toStdString();
        ASSERT_TRUE(waitFor([&] { return m.sim.device.state == 10; })) << m.sim.commandLog.join('|').toStdString();
        ASSERT_TRUE(m.pollsAnswered(4));
        ASSERT_EQ(m.sim.heldLineCount(), held ? 1 : 0);
        m.sim.releaseHeldLines(1);
        ASSERT_TRUE(m.pollsAnswered(4));
        Run run{asked(m), m.sim.commandLog.mid(mark).count(QStringLiteral("swm 30"))};
        if (!held) {
            onTime = run;
            EXPECT_EQ(run.asked, QStringList{QStringLiteral("Print measurement result?")});
            EXPECT_EQ(run.prints, 1);
            continue;
        }
        EXPECT_EQ(run.asked, onTime.asked);
        EXPECT_EQ(run.prints, onTime.prints);
        EXPECT_EQ(m.sim.device.state, 10);
    }
}

} // namespace
