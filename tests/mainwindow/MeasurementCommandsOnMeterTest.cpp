#include "LiveMeter.h"
#include "mainwindow/frmFieldbenchSettings.h"
#include "session/Session.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

// Start, Pause and Stop given through the window to a meter whose line loses them: the meter ends in the state the
// user asked for, or the user is told that it did not.

namespace {

std::string joined(const QStringList &list) {
    return list.join(u'|').toStdString();
}

// The program on a 2144 at 2.30 in the given state, connected by its own session monitor, its window shown at the
// default size.
struct CommandsOnMeter {
    LiveMeter m;

    explicit CommandsOnMeter(int state) : m(2144, "2.30", state) {
        m.w().ApplyGeometryTwips(WindowGeometry{});
        m.w().show();
    }
    frmFieldbench &w() { return m.w(); }
    const DeviceStateRecord &record() { return m.program->Records().DeviceState; }
    bool connected() { return record().ConnectState == 2 && m.program->DeviceSession()->ConnectPhase == 0; }
    // Connected, the meter's state shown, and the polls after it read.
    bool ready(const char *shown) {
        return QTest::qWaitForWindowExposed(&w(), EventWaitMs) && waitFor([&] { return connected(); }) &&
               waitFor([&] { return stateShown() == QLatin1String(shown); }) && m.pollsAnswered();
    }
    QString stateShown() {
        const auto *panel = w().findChild<QLabel *>(QStringLiteral("DeviceState"));
        return panel ? panel->text() : QStringLiteral("no panel");
    }
    QStringList told() {
        QStringList out;
        for (const TestPrompts::Question &q : m.prompts.asked)
            out << q.prompt;
        return out;
    }
    std::string toldText() { return joined(told()); }
    QString log() {
        QFile f(m.ctx.LogFolder + QStringLiteral("/M214_Kerno.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    QString trace() { return m.sim.commandLog.mid(m.sim.commandLog.size() - 40).join(u'|'); }
    void click(MeasurementButton button) { QTest::mouseClick(w().ToolButton(button), Qt::LeftButton); }
    void menu(const char *key) { w().CommandItem(QString::fromLatin1(key))->trigger(); }
};

struct Act {
    const char *name;
    int from, to;
    const char *shownAfter;
    const char *command;
    std::function<void(CommandsOnMeter &)> give;
};

const Act Acts[] = {
    {"Stop button", 11, 10, "Stop", "swm 10", [](CommandsOnMeter &t) { t.click(MeasurementButton::Stop); }},
    {"Start from the menu", 10, 11, "Measurement", "swm 11", [](CommandsOnMeter &t) { t.menu("MEASUREMENT:START"); }},
    {"Pause by the Start/Pause button", 11, 12, "Pause", "swm 12",
     [](CommandsOnMeter &t) { t.click(MeasurementButton::StartAndPause); }},
    {"Continue from the menu", 12, 11, "Measurement", "swm 11",
     [](CommandsOnMeter &t) { t.menu("MEASUREMENT:CONTINUE"); }},
};

const char *StateName(int state) {
    return state == 10 ? "Stop" : state == 11 ? "Measurement" : "Pause";
}

// Each command given on time, with its acknowledgement lost, lost once on the line, and given while the line is quiet
// (the program's polls lost before and after it, then the line back, well within the time the program waits before it
// takes the meter as gone): the meter ends in the state asked for and the window shows it, nothing is told; on time and
// with its acknowledgement lost the command goes once. Before each, the meter is put in the state the command starts
// from on its own keys.
TEST(MeasurementCommandsOnMeter, ACommandLostOnTheLineStillReachesTheMeter) {
    enum Line { OnTime, AckLost, LostOnce, Quiet };
    CommandsOnMeter t(11);
    ASSERT_TRUE(t.ready("Measurement")) << t.stateShown().toStdString() << " " << t.trace().toStdString();
    for (const Act &a : Acts)
        for (const Line line : {OnTime, AckLost, LostOnce, Quiet}) {
            SCOPED_TRACE(std::string(a.name) + (line == OnTime     ? ", on time"
                                                : line == AckLost  ? ", acknowledgement lost"
                                                : line == LostOnce ? ", lost once"
                                                                   : ", quiet line"));
            t.m.sim.device.state = a.from;
            ASSERT_TRUE(waitFor([&] { return t.stateShown() == QLatin1String(StateName(a.from)); }));
            ASSERT_TRUE(t.m.pollsAnswered());
            const qsizetype mark = t.m.sim.commandLog.size();
            if (line == LostOnce)
                t.m.sim.faults.lostCommands.insert(QStringLiteral("swm"), 1);
            if (line == AckLost)
                t.m.sim.faults.lostLines.insert(QStringLiteral("swm"), 1);
            if (line == Quiet) {
                t.m.sim.faults.lineQuiet = true;
                const qsizetype lost = t.m.sim.commandsLost.size();
                ASSERT_TRUE(waitFor([&] { return t.m.sim.commandsLost.mid(lost).contains(QStringLiteral("gds")); }));
            }
            const qsizetype lost = t.m.sim.commandsLost.size();
            a.give(t);
            if (line == Quiet) {
                ASSERT_TRUE(waitFor([&] { return t.m.sim.commandsLost.mid(lost).contains(QLatin1String(a.command)); }));
                const qsizetype after = t.m.sim.commandsLost.size();
                ASSERT_TRUE(waitFor([&] { return t.m.sim.commandsLost.mid(after).contains(QStringLiteral("gds")); }));
                t.m.sim.faults.lineQuiet = false;
            }
            ASSERT_TRUE(waitFor([&] { return t.m.sim.device.state == a.to; })) << t.trace().toStdString();
            EXPECT_TRUE(waitFor([&] { return t.stateShown() == QLatin1String(a.shownAfter); }))
                << t.stateShown().toStdString();
            ASSERT_TRUE(waitFor([&] { return !t.m.program->DeviceSession()->Commands.Followed(); }));
            ASSERT_TRUE(t.m.pollsAnswered(4));
            EXPECT_EQ(t.m.sim.device.state, a.to);
            const QStringList reached = t.m.sim.commandLog.mid(mark).filter(QStringLiteral("swm"));
            if (line == OnTime || line == AckLost) {
                EXPECT_EQ(joined(reached), a.command);
            } else {
                EXPECT_TRUE(reached.contains(QLatin1String(a.command))) << reached.join(u'|').toStdString();
                EXPECT_EQ(joined(t.m.sim.commandsLost.mid(lost).filter(QStringLiteral("swm"))), a.command);
            }
        }
    EXPECT_EQ(t.toldText(), "");
    EXPECT_FALSE(t.log().contains(QStringLiteral("MeasurementCommand.Error"))) << t.log().toStdString();
}

// Start, then at once Stop, which is lost on the line, while the meter's replies are held on the link (a busy meter):
// the Start's acknowledgement comes after the Stop was given, and the state replies after it tell of the meter before
// the Stop, the first of them still stopped as before the Start. Neither confirms the Stop: it is sent again and the
// meter stops.
TEST(MeasurementCommandsOnMeter, AStateReportOlderThanTheCommandDoesNotConfirmIt) {
    CommandsOnMeter t(10);
    ASSERT_TRUE(t.ready("Stop")) << t.trace().toStdString();
    t.m.sim.faults.heldLines = QStringList{QStringLiteral("gds"), QStringLiteral("swm")};
    ASSERT_TRUE(waitFor([&] { return t.m.sim.heldLineCount() > 0; }));
    t.menu("MEASUREMENT:START");
    ASSERT_TRUE(waitFor([&] { return t.m.sim.device.state == 11; })) << t.trace().toStdString();
    t.m.sim.faults.lostCommands.insert(QStringLiteral("swm"), 1);
    t.click(MeasurementButton::Stop);
    ASSERT_TRUE(waitFor([&] { return t.m.sim.commandsLost.contains(QStringLiteral("swm 10")); }));
    t.m.sim.faults.heldLines.clear();
    t.m.sim.releaseHeldLine(QStringLiteral("swm"));
    t.m.sim.releaseHeldLines(int(t.m.sim.heldLineCount()));
    ASSERT_TRUE(waitFor([&] { return t.m.sim.device.state == 10; })) << t.trace().toStdString();
    EXPECT_TRUE(waitFor([&] { return t.stateShown() == QLatin1String("Stop"); })) << t.stateShown().toStdString();
    ASSERT_TRUE(t.m.pollsAnswered(4));
    EXPECT_EQ(t.m.sim.device.state, 10);
    EXPECT_EQ(t.toldText(), "");
}

// A command the meter never receives (every one lost on the line, the meter answering all else): it is sent again a
// few times, then the user is told what did not arrive and the log says so; the window keeps showing the meter's
// state.
TEST(MeasurementCommandsOnMeter, ACommandThatNeverArrivesIsTold) {
    CommandsOnMeter t(11);
    ASSERT_TRUE(t.ready("Measurement")) << t.trace().toStdString();
    t.m.sim.faults.lostCommands.insert(QStringLiteral("swm"), 1000);
    t.click(MeasurementButton::Stop);
    ASSERT_TRUE(waitFor([&] { return !t.told().isEmpty(); })) << t.trace().toStdString();
    EXPECT_EQ(t.toldText(), "Error: the meter did not confirm the Stop!");
    EXPECT_EQ(joined(t.m.sim.commandsLost.filter(QStringLiteral("swm"))), "swm 10|swm 10|swm 10");
    EXPECT_TRUE(t.log().contains(QStringLiteral(": frmFieldbench.MeasurementCommand.Error: swm 10 (Stop) not "
                                                "confirmed by the meter after 3 sends")))
        << t.log().toStdString();
    ASSERT_TRUE(t.m.pollsAnswered(4));
    EXPECT_EQ(t.stateShown(), QStringLiteral("Measurement"));
    EXPECT_EQ(t.m.sim.commandsLost.filter(QStringLiteral("swm")).size(), 3);
    EXPECT_EQ(t.told().size(), 1);
}

// Stop clicked the moment the cable is pulled: the write finds the port gone (the program closes it and resets its
// record on the next tick). The same meter plugged back, still measuring, is stopped once it is connected again.
// Another meter plugged in instead never gets that Stop: the user is told, and the log says so.
TEST(MeasurementCommandsOnMeter, AStopWhileThePortIsGoneGoesOnlyToTheSameMeter) {
    for (const bool sameMeter : {true, false}) {
        SCOPED_TRACE(sameMeter ? "the same meter back" : "another meter plugged in");
        CommandsOnMeter t(11);
        ASSERT_TRUE(t.ready("Measurement")) << t.trace().toStdString();
        simSession(t.m.sim).unplug();
        t.click(MeasurementButton::Stop);
        ASSERT_TRUE(waitFor([&] { return t.record().ConnectState < 2; }));
        const quint32 serial = sameMeter ? 12345 : 54321;
        t.m.sim.device.serialNumber = serial;
        const qsizetype mark = t.m.sim.commandLog.size();
        ASSERT_TRUE(simSession(t.m.sim).replug());
        ASSERT_TRUE(waitFor([&] { return t.connected() && t.record().DeviceSerialNumber.Value == qint32(serial); }))
            << t.trace().toStdString();
        if (sameMeter) {
            ASSERT_TRUE(waitFor([&] { return t.m.sim.device.state == 10; })) << t.trace().toStdString();
            EXPECT_TRUE(waitFor([&] { return t.stateShown() == QLatin1String("Stop"); }))
                << t.stateShown().toStdString();
            ASSERT_TRUE(t.m.pollsAnswered(4));
            EXPECT_EQ(joined(t.m.sim.commandLog.mid(mark).filter(QStringLiteral("swm"))), "swm 10");
            EXPECT_EQ(t.toldText(), "");
        } else {
            ASSERT_TRUE(waitFor([&] { return !t.told().isEmpty(); })) << t.trace().toStdString();
            EXPECT_EQ(t.toldText(), "Error: the connection to the meter was lost! The Stop was not sent to the meter "
                                    "connected now.");
            EXPECT_TRUE(t.log().contains(QStringLiteral(": frmFieldbench.MeasurementCommand.Error: another meter "
                                                        "connected, swm 10 (Stop) not sent to it")))
                << t.log().toStdString();
            ASSERT_TRUE(t.m.pollsAnswered(4));
            EXPECT_EQ(joined(t.m.sim.commandLog.mid(mark).filter(QStringLiteral("swm"))), "");
            EXPECT_EQ(t.m.sim.device.state, 11);
            EXPECT_EQ(t.stateShown(), QStringLiteral("Measurement"));
        }
        t.w().hide();
    }
}

// The meter ends its measurement on its keys and asks whether to print; the user answers No. That answer lost once on
// the line is sent again and the meter stops; lost every time, the user is told and the meter still asks.
TEST(MeasurementCommandsOnMeter, AnAnswerToTheMetersQuestionIsSentAgainOrTold) {
    for (const int lost : {0, 1, 1000}) {
        SCOPED_TRACE(lost);
        CommandsOnMeter t(11);
        ASSERT_TRUE(t.ready("Measurement")) << t.trace().toStdString();
        t.m.prompts.answers = {Prompts::vbNo};
        t.m.sim.faults.lostCommands.insert(QStringLiteral("swm"), lost);
        const qsizetype mark = t.m.sim.commandLog.size();
        t.m.sim.device.state = 15;
        ASSERT_TRUE(waitFor([&] { return !t.told().isEmpty(); })) << t.trace().toStdString();
        EXPECT_EQ(t.told().value(0), "Print measurement result?");
        if (lost < 1000) {
            ASSERT_TRUE(waitFor([&] { return t.m.sim.device.state == 10; })) << t.trace().toStdString();
            EXPECT_TRUE(waitFor([&] { return t.stateShown() == QLatin1String("Stop"); }))
                << t.stateShown().toStdString();
            ASSERT_TRUE(t.m.pollsAnswered(4));
            EXPECT_EQ(t.toldText(), "Print measurement result?");
            EXPECT_EQ(joined(t.m.sim.commandLog.mid(mark).filter(QStringLiteral("swm"))), "swm 10");
            EXPECT_EQ(t.m.sim.commandsLost.filter(QStringLiteral("swm")).size(), lost);
        } else {
            ASSERT_TRUE(waitFor([&] { return t.told().size() == 2; })) << t.trace().toStdString();
            EXPECT_EQ(t.toldText(), "Print measurement result?|Error: the meter did not confirm the answer!");
            EXPECT_EQ(joined(t.m.sim.commandsLost.filter(QStringLiteral("swm"))), "swm 10|swm 10|swm 10");
            EXPECT_TRUE(t.log().contains(QStringLiteral(": frmFieldbench.MeasurementCommand.Error: swm 10 (answer) not "
                                                        "confirmed by the meter after 3 sends")))
                << t.log().toStdString();
            EXPECT_EQ(t.m.sim.device.state, 15);
        }
        t.w().hide();
    }
}

// The meter's replies come 2.6 s late on the link, in order, none lost. The meter ends its measurement with its print
// question and the user answers Yes: the meter prints at once, while the state replies read in the seconds after the
// Yes still tell of the question. The Yes goes once, the question is asked once, nothing else is told.
TEST(MeasurementCommandsOnMeter, TheAnswerOnASlowLinkGoesOnce) {
    CommandsOnMeter t(11);
    ASSERT_TRUE(t.ready("Measurement")) << t.trace().toStdString();
    // The link slows down a poll at a time, so that no pause in the replies looks like a meter gone.
    for (int ms = 200; ms <= 2600; ms += 200) {
        t.m.sim.faults.lineDelayMs = ms;
        const qsizetype polls = t.m.sim.commandLog.count(QStringLiteral("gds"));
        ASSERT_TRUE(waitFor([&] { return t.m.sim.commandLog.count(QStringLiteral("gds")) > polls + 1; }));
    }
    ASSERT_TRUE(t.connected());
    t.m.prompts.answers = {Prompts::vbYes};
    const qsizetype mark = t.m.sim.commandLog.size();
    t.m.sim.device.state = 15;
    ASSERT_TRUE(waitFor([&] { return t.m.sim.commandLog.mid(mark).contains(QStringLiteral("swm 30")); }))
        << t.trace().toStdString();
    EXPECT_TRUE(waitFor([&] { return t.stateShown() == QLatin1String("Stop"); })) << t.stateShown().toStdString();
    ASSERT_TRUE(waitFor([&] { return !t.m.program->DeviceSession()->Commands.Followed(); }));
    ASSERT_TRUE(t.m.pollsAnswered(4));
    EXPECT_EQ(joined(t.m.sim.commandLog.mid(mark).filter(QStringLiteral("swm"))), "swm 30");
    EXPECT_EQ(t.toldText(), "Print measurement result?");
    EXPECT_EQ(t.m.sim.device.state, 10);
}

// Start and Stop carried out by the meter, their replies lost on the line; the cable pulled at once, the meter handled
// on its keys, the cable back. A meter found in another measurement than the command found it (its file number moved
// on) has done the command and was handled since: nothing goes again and the keys' measurement stays as it is. One
// found just where the command found it cannot tell whether it took the command: nothing goes again, and the user is
// told.
TEST(MeasurementCommandsOnMeter, AfterTheCableWasOutNothingDoneGoesAgain) {
    struct Case {
        const char *name;
        int from;
        bool recording;
        int to;
        const char *command;
        int keys;       // the state the keys leave
        bool keysBegin; // the keys begin a new measurement
        const char *told;
    };
    const Case cases[] = {
        {"Start recorded, stopped on the keys", 10, true, 11, "swm 11", 10, false, ""},
        {"Stop, a new measurement begun on the keys", 11, true, 10, "swm 10", 11, true, ""},
        {"Start unrecorded, stopped on the keys", 10, false, 11, "swm 11", 10, false,
         "Error: the connection to the meter was lost! Whether the meter took the Start is not known; it was not sent "
         "again."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CommandsOnMeter t(k.from);
        if (k.recording)
            t.m.sim.device.connect.status |= 1;
        ASSERT_TRUE(t.ready(StateName(k.from))) << t.trace().toStdString();
        t.m.sim.faults.lostLines.insert(QStringLiteral("swm"), 1);
        t.m.sim.faults.lostLines.insert(QStringLiteral("gds"), 1000);
        const qsizetype mark = t.m.sim.commandLog.size();
        if (k.to == 11)
            t.menu("MEASUREMENT:START");
        else
            t.click(MeasurementButton::Stop);
        ASSERT_TRUE(waitFor([&] { return t.m.sim.device.state == k.to; })) << t.trace().toStdString();
        simSession(t.m.sim).unplug();
        ASSERT_TRUE(waitFor([&] { return t.record().ConnectState < 2; }));
        t.m.sim.device.state = k.keys;
        if (k.keysBegin)
            ++t.m.sim.device.connect.fileNumber;
        const int file = t.m.sim.device.connect.fileNumber;
        t.m.sim.faults.lostLines.clear();
        ASSERT_TRUE(simSession(t.m.sim).replug());
        ASSERT_TRUE(waitFor([&] { return t.connected() && t.stateShown() == QLatin1String(StateName(k.keys)); }))
            << t.trace().toStdString();
        ASSERT_TRUE(waitFor([&] { return !t.m.program->DeviceSession()->Commands.Followed(); }));
        ASSERT_TRUE(t.m.pollsAnswered(4));
        EXPECT_EQ(joined(t.m.sim.commandLog.mid(mark).filter(QStringLiteral("swm"))), k.command);
        EXPECT_EQ(t.m.sim.device.state, k.keys);
        EXPECT_EQ(t.m.sim.device.connect.fileNumber, file);
        EXPECT_EQ(t.toldText(), k.told);
        t.w().hide();
    }
}

// While a Stop is followed (lost on the line, the meter's state replies held), the user gives the meter a new serial
// number on the service page: it is still the meter the Stop was given to, so the Stop is sent again to it once the
// replies come, and the meter stops; nothing is told.
TEST(MeasurementCommandsOnMeter, ARenamedMeterKeepsItsFollowedCommand) {
    CommandsOnMeter t(11);
    ASSERT_TRUE(t.ready("Measurement")) << t.trace().toStdString();
    t.m.sim.faults.heldLines = QStringList{QStringLiteral("gds")};
    ASSERT_TRUE(waitFor([&] { return t.m.sim.heldLineCount() > 0; }));
    t.m.sim.faults.lostCommands.insert(QStringLiteral("swm"), 1);
    t.click(MeasurementButton::Stop);
    ASSERT_TRUE(waitFor([&] { return t.m.sim.commandsLost.contains(QStringLiteral("swm 10")); }));
    auto *box = t.w().findChild<QLineEdit *>(QStringLiteral("txtSerialNumber_Device"));
    ASSERT_NE(box, nullptr);
    box->setText(QStringLiteral("4712"));
    emit box->textEdited(box->text());
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(box, &out);
    ASSERT_TRUE(waitFor([&] { return t.record().DeviceSerialNumber.Value == 4712; })) << t.trace().toStdString();
    // The session looks at its meter again on its next polls.
    const qsizetype polls = t.m.sim.commandLog.count(QStringLiteral("gds"));
    ASSERT_TRUE(waitFor([&] { return t.m.sim.commandLog.count(QStringLiteral("gds")) > polls + 2; }));
    t.m.sim.faults.heldLines.clear();
    t.m.sim.releaseHeldLines(int(t.m.sim.heldLineCount()));
    ASSERT_TRUE(waitFor([&] { return t.m.sim.device.state == 10; })) << t.trace().toStdString();
    EXPECT_TRUE(waitFor([&] { return t.stateShown() == QLatin1String("Stop"); })) << t.stateShown().toStdString();
    ASSERT_TRUE(t.m.pollsAnswered(4));
    EXPECT_EQ(t.toldText(), "");
    EXPECT_EQ(t.m.sim.device.serialNumber, 4712u);
}

} // namespace
