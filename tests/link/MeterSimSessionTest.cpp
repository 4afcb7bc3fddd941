#include "meter-sim/SimLive.h"
#include "support/MeterRig.h"

#include <QTest>
#include <gtest/gtest.h>
#include <utility>

namespace {

constexpr int MeterPort = 6;

// The real port on the meter's cable link; the replies as the interpreter reads them.
struct CableRig : MeterRig {
    frmCOMx &form = com;
    QStringList keywords;

    CableRig() : MeterRig(MeterPort) {
        intake.ReplyRead = [this] {
            if (records.ReplyKeywordLength > 0)
                keywords << records.ReplyKeyword;
            return false;
        };
        if (auto *live = sim.findChild<SimLive *>())
            live->setClockRunning(false); // each answer window sees only the answers
        meter.resetMs = 600; // generous, so a loaded machine still sees each phase
        meter.confirmationMs = 300;
    }
    // Sends the command and waits for the meter's answer to it; the keywords read since the last call, that
    // answer's last. A command that goes unanswered shows as the wait running out.
    QStringList answers(const QString &command) {
        const QString keyword = command.section(u' ', 0, 0).toLower();
        send(command);
        waitFor([&] { return keywords.contains(keyword); });
        return std::exchange(keywords, {});
    }
    // Sends the command and waits until the meter has taken it off the line; what it answered shows in the
    // next call of answers().
    bool take(const QString &command) {
        const qsizetype before = sim.commandLog.size();
        send(command);
        return waitFor([&] { return sim.commandLog.size() > before; });
    }
    // Waits for the meter's start-up lines, after a reset; the keywords read since the last call.
    QStringList identification() {
        waitFor([&] { return keywords.contains("ormel"); });
        return std::exchange(keywords, {});
    }
};

TEST(MeterSimSession, ResetGoesDeafThenIdentifiesItself) {
    CableRig r;
    ASSERT_TRUE(r.plugIn());
    EXPECT_EQ(r.answers("ldk 2"), QStringList{"ldk"});
    EXPECT_EQ(r.meter.keyLock, 2);

    EXPECT_EQ(r.answers("rst"), QStringList{"rst"});
    // Deaf meanwhile: the command is taken and left unanswered, so the start-up lines are all that comes.
    ASSERT_TRUE(r.take("gsn"));
    EXPECT_TRUE(r.meter.resetting());
    EXPECT_EQ(r.identification(), (QStringList{"starting", "ormel"}));
    EXPECT_FALSE(r.meter.resetting());
    EXPECT_EQ(r.answers("gsn"), QStringList{"gsn"});
    EXPECT_EQ(r.meter.keyLock, 0);
    EXPECT_EQ(r.sim.commandLog, (QStringList{"ldk 2", "rst", "gsn", "gsn"}));
}

TEST(MeterSimSession, AfterASpeedChangeOnlyTheNewSpeedIsUnderstood) {
    const std::pair<int, int> changes[] = {{0, 1}, {0, 2}, {2, 0}};
    for (const auto &[from, to] : changes) {
        SCOPED_TRACE(to);
        CableRig r;
        ASSERT_TRUE(r.plugIn());
        r.meter.checkSpeed = true;
        r.sim.device.connect.speed = from;
        ASSERT_TRUE(r.form.SetBaudRate(SimSession::Speeds[from]));
        EXPECT_EQ(r.answers("scs " + QString::number(to)), QStringList{"scs"}); // still at the old speed
        EXPECT_FALSE(r.meter.speedsAgree());
        // At the old speed a command is taken and left unanswered: the answer at the new one is all that comes.
        ASSERT_TRUE(r.take("gso"));
        ASSERT_TRUE(r.form.SetBaudRate(SimSession::Speeds[to]));
        EXPECT_EQ(r.meter.clientSpeed(), SimSession::Speeds[to]);
        EXPECT_EQ(r.answers("gsn"), QStringList{"gsn"});
        // A reset brings the meter back to the standard speed, where only the standard speed is understood.
        EXPECT_EQ(r.answers("rst"), QStringList{"rst"});
        EXPECT_EQ(r.identification(), (QStringList{"starting", "ormel"}));
        EXPECT_EQ(r.sim.device.connect.speed, 0);
        ASSERT_TRUE(r.take("gso"));
        ASSERT_TRUE(r.form.SetBaudRate(SimSession::Speeds[0]));
        EXPECT_EQ(r.answers("gsn"), to == 0 ? (QStringList{"gso", "gsn"}) : QStringList{"gsn"});
    }
}

struct ConfigurationCase {
    const char *name;
    bool withhold;
    QStringList commands;
    QStringList replies; // "wdc ?" etc., in order
    int writes;
    int resets;
};

TEST(MeterSimSession, ConfigurationWriteAndResetAreConfirmedOnTheSecondAsking) {
    const ConfigurationCase cases[] = {
        {"write", false, {"wdc", "wdc"}, {"wdc ?", "wdc ok"}, 1, 0},
        {"reset", false, {"rdc", "rdc"}, {"rdc ?", "rdc ok"}, 0, 1},
        {"mixed pair", false, {"wdc", "rdc", "wdc"}, {"wdc ?", "rdc ?", "wdc ?"}, 0, 0},
        {"not in a row", false, {"wdc", "gsn", "wdc", "wdc"}, {"wdc ?", "gsn", "wdc ?", "wdc ok"}, 1, 0},
        {"withheld", true, {"wdc", "wdc", "rdc", "rdc"}, {"wdc ?", "wdc ?", "rdc ?", "rdc ?"}, 0, 0},
    };
    for (const ConfigurationCase &c : cases) {
        SCOPED_TRACE(c.name);
        CableRig r;
        ASSERT_TRUE(r.plugIn());
        r.meter.withholdConfirmation = c.withhold;
        QStringList replies;
        r.intake.ReplyRead = [&] {
            const QString &kw = r.records.ReplyKeyword;
            replies << (kw.endsWith("dc") ? kw + ' ' + r.records.ReplyLine.trimmed() : kw);
            return false;
        };
        for (const QString &command : c.commands)
            r.send(command);
        ASSERT_TRUE(waitFor([&] { return r.sim.commandLog.size() == c.commands.size(); }));
        EXPECT_EQ(r.meter.configurationWrites + r.meter.configurationResets, 0); // the meter takes its time
        // A question answered only after a confirmation would have come: what came before its answer is all.
        r.sim.faults.replyDelayMs.insert("gso", r.meter.confirmationMs + 100);
        r.send("gso");
        ASSERT_TRUE(waitFor([&] { return replies.contains("gso"); }));
        EXPECT_EQ(replies, c.replies + QStringList{"gso"});
        EXPECT_EQ(r.meter.configurationWrites, c.writes);
        EXPECT_EQ(r.meter.configurationResets, c.resets);
    }
}

TEST(MeterSimSession, PulledCableTakesThePortAwayUntilItIsPluggedBack) {
    CableRig r;
    ASSERT_TRUE(r.plugIn());
    EXPECT_EQ(r.answers("ldk 2"), QStringList{"ldk"});
    const QString link = r.env.path() + "/ttyMeter";
    EXPECT_EQ(r.meter.portPath(), link);
    EXPECT_TRUE(QFileInfo(link).exists());

    r.meter.unplug();
    EXPECT_FALSE(r.meter.plugged());
    EXPECT_FALSE(QFileInfo(link).exists());
    // The open port learns it at the latest on its next write.
    ASSERT_TRUE(waitFor([&] { return r.form.GetCOMPort() == 0; }, 200) || r.form.SendCommand("gsn\r", 4) == 0);
    EXPECT_EQ(r.form.GetCOMPort(), 0);
    EXPECT_FALSE(r.form.TestCOMPort(MeterPort));
    EXPECT_FALSE(r.form.OpenCOMPort(MeterPort));

    ASSERT_TRUE(r.meter.replug());
    EXPECT_TRUE(r.form.TestCOMPort(MeterPort));
    ASSERT_TRUE(r.form.OpenCOMPort(MeterPort));
    EXPECT_EQ(r.answers("gsn"), QStringList{"gsn"});
    EXPECT_EQ(r.meter.keyLock, 2); // the meter ran on meanwhile; only the line was gone
}

} // namespace
