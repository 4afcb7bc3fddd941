#include "MainTabs.h"
#include "SetupMeter.h"
#include "link/LinkRecords.h"
#include "mainwindow/frmFieldbenchSetupTable.h"
#include "meter-sim/SimMeter.h"
#include "platform/PortTable.h"
#include "platform/RegistryStore.h"
#include "session/Session.h"
#include "setup/MeterCells.h"
#include "setup/SetupPopupList.h"
#include "support/CountingPort.h"
#include "support/WaitFor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>
#include <map>

namespace {

// What the setup table shows: every cell's caption and whether it can be used, every display box.
QStringList tableShown(const SetupTableWidgets &t) {
    QStringList out;
    const auto cell = [&out](const char *name, int v, const LabelDeviceSettings *c) {
        if (c && c->isVisibleTo(c->parentWidget()))
            out << QStringLiteral("%1 %2: %3%4").arg(name).arg(v).arg(c->Caption(), c->isEnabled() ? "" : " (off)");
    };
    for (int v = 1; v <= 30; ++v) {
        if (v <= 28)
            cell("display", v, t.lblDisplaySetting[size_t(v)]);
        cell("storage", v, t.lblStorageSetting[size_t(v)]);
        if (v <= 27)
            cell("print", v, t.lblPrintSetting[size_t(v)]);
        if (v <= 28 && t.chkEnableKernoDisplay[size_t(v)]->isVisibleTo(t.chkEnableKernoDisplay[size_t(v)]->parentWidget()))
            out << QStringLiteral("box %1: %2%3")
                       .arg(v)
                       .arg(t.chkEnableKernoDisplay[size_t(v)]->isChecked())
                       .arg(t.chkEnableKernoDisplay[size_t(v)]->isEnabled() ? "" : " (off)");
        if (v <= 27 && t.chkDisplayLocation[size_t(v)]->isVisibleTo(t.chkDisplayLocation[size_t(v)]->parentWidget()))
            out << QStringLiteral("location %1: %2%3")
                       .arg(v)
                       .arg(t.chkDisplayLocation[size_t(v)]->Value())
                       .arg(t.chkDisplayLocation[size_t(v)]->isEnabled() ? "" : " (off)");
    }
    cell("LAE weighting", 0, t.lblLAEWeighting);
    for (int k = 1; k <= 3; ++k) {
        cell("peak", k, t.lblPeakLevelSetting[size_t(k)]);
        cell("percent", k, t.lblLAFnPercentSetting[size_t(k)]);
    }
    cell("octave mode", 0, t.lblOctaveMode);
    cell("octave display weighting", 0, t.lblOctaveDisplayWeighting);
    cell("octave storage weighting", 0, t.lblOctaveStorageWeighting);
    cell("synchronisation", 0, t.lblMeasurementSynchronisation);
    return out;
}

// A 2141 whose options reply is lost on the link: once, the query is asked again and the meter's own options come:
// the storage cells of the LAFn values show "---" where the meter lacks the option, and the memory estimate is in
// the status bar. Without the loss, a meter with the option stores them. For good, the options stay unknown (nothing
// stands in for them): the notice names them, the cells that rest on them show "---" and cannot be used, and Apply
// ends at once saying nothing was sent.
TEST(UnansweredReplyOnMeter, OptionsReplyLostTheMeterIsKnownWhenTheSequenceEnds) {
    constexpr int ForGood = 99;
    const struct Case {
        const char *name;
        int options;   // what the meter has
        int lost;      // options replies lost on the link
        int asks;      // options queries the meter receives
        int known;     // the options the program takes
        bool lafnRows; // the LAFn storage cells show a code
    } cases[] = {
        {"nothing lost, without LAFn", 0, 0, 1, 0, false},
        {"nothing lost, with LAFn", 2, 0, 1, 2, true},
        {"lost once, without LAFn", 0, 1, 2, 0, false},
        {"lost once, with LAFn", 2, 1, 2, 2, true},
        {"lost for good, with LAFn: unknown", 2, ForGood, 3, 0, false},
    };
    // What the same edit and Apply send to a meter of the same options when nothing was lost.
    std::map<int, QStringList> sentWithoutLoss;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetupMeter m;
        m.sim.device.connect.softwareOptions = c.options;
        // Every value on its display, percentages other than the stand-ins: what a failed reply must not change.
        m.sim.device.connect.setup.displayMask = 0xFFFF;
        m.sim.device.connect.setup.percentiles = {5, 50, 95};
        if (c.lost > 0)
            m.sim.faults.lostLines.insert(QStringLiteral("gso"), c.lost);
        QElapsedTimer clock;
        clock.start();
        m.sim.device.variant = 2141;
        m.sim.device.firmware = QStringLiteral("1.44");
        ASSERT_TRUE(m.launch());
        ASSERT_TRUE(m.sequenceThrough()) << m.sim.commandLog.join('|').toStdString();
        std::cout << c.name << ": sequence through after " << clock.elapsed() << " ms" << std::endl;
        const DeviceStateRecord &s = m.program->Records().DeviceState;
        // The connect does not wait for the options: they come with an answer to an ask again, or stay unknown once
        // the last ask has waited its time.
        ASSERT_TRUE(waitFor([&] { return CellsTheMeterTakes(s).Known || s.ReportsGivenUp != 0; }, EventWaitMs));
        ASSERT_TRUE(m.pollsAnswered());

        const bool given = c.lost != ForGood;
        EXPECT_EQ(CellsTheMeterTakes(s).Known, given);
        EXPECT_EQ(s.DeviceSoftwareOptions.Received != StateFalse, given);
        EXPECT_EQ(s.DeviceSoftwareOptions.Value, c.known);
        EXPECT_EQ(s.ReportsGivenUp, given ? 0 : ReportBit(ReportOptions));
        EXPECT_EQ(m.sim.commandLog.count(QStringLiteral("gso")), c.asks) << m.sim.commandLog.join('|').toStdString();
        EXPECT_EQ(m.log().count(QStringLiteral("no reply to \"gso\"")), given ? 0 : 1) << m.log().toStdString();
        const QLabel *notice = m.w().StatusPanel(StatusBarPanel::Info);
        EXPECT_EQ(notice->isVisible(), !given);
        if (!given) {
            EXPECT_EQ(notice->text().toStdString(), "The device did not report its options");
        }

        const SetupTableWidgets &t = m.w().SetupWidgets();
        for (int v = 13; v <= 15; ++v) {
            const LabelDeviceSettings *cell = t.lblStorageSetting[size_t(v)];
            // Unknown options: the meter's own code, greyed.
            if (given) {
                EXPECT_EQ(cell->Caption() == QLatin1String("---"), !c.lafnRows)
                    << v << " " << cell->Caption().toStdString();
            } else {
                EXPECT_EQ(cell->Caption().toStdString(), "60 sec") << v;
            }
            EXPECT_EQ(cell->isEnabled(), c.lafnRows && given) << v;
        }
        for (int k = 1; k <= 3; ++k) {
            const LabelDeviceSettings *cell = t.lblLAFnPercentSetting[size_t(k)];
            EXPECT_EQ(cell->Caption() == QLatin1String("---"), !c.lafnRows || !given)
                << k << " " << cell->Caption().toStdString();
            EXPECT_EQ(cell->isEnabled(), c.lafnRows && given) << k;
        }
        // The estimate rests on what the meter stores: not shown from options not known.
        const QLabel *estimate = m.w().StatusPanel(StatusBarPanel::DynamicInfo);
        EXPECT_EQ(estimate->text().startsWith(QLatin1String("Memory usage: Hour = ")), given)
            << estimate->text().toStdString();

        // The same edit and Apply leave on the meter what they leave when nothing is lost: a reply lost once
        // changes nothing the table does not show. Given up, Apply ends at once and sends nothing.
        ASSERT_TRUE(m.pick(t.lblStorageSetting[2], "10 sec"));
        if (!given) {
            const qsizetype mark = m.sim.commandLog.size();
            QElapsedTimer applyClock;
            applyClock.start();
            ASSERT_TRUE(m.w().ApplySetupButton()->isEnabled());
            QTest::mouseClick(m.w().ApplySetupButton(), Qt::LeftButton);
            ASSERT_TRUE(waitFor([&] { return !m.prompts.asked.isEmpty(); }, EventWaitMs));
            EXPECT_LT(applyClock.elapsed(), 5000);
            // The refusal names the report that is missing, as the notice does.
            EXPECT_EQ(m.prompts.asked.value(0).prompt.toStdString(),
                      "The device did not report its options: nothing was sent.");
            ASSERT_TRUE(m.pollsAnswered());
            EXPECT_TRUE(m.transferSince(mark).isEmpty()) << m.transferSince(mark).join('|').toStdString();
            continue;
        }
        const QStringList sent = m.apply();
        std::cout << c.name << ": " << sent.join(" | ").toStdString() << std::endl;
        ASSERT_EQ(sent.size(), 3) << sent.join('|').toStdString();
        if (c.lost == 0)
            sentWithoutLoss[c.options] = sent;
        else
            EXPECT_EQ(sent.join('|').toStdString(), sentWithoutLoss[c.options].join('|').toStdString());
    }
}

// The meter's setup is in and the table can be used: LAFmax's storage cell takes a click, the estimate is shown.
bool tableUsable(SetupMeter &m) {
    const LabelDeviceSettings *cell = m.t().lblStorageSetting[2];
    const QLabel *estimate = m.w().StatusPanel(StatusBarPanel::DynamicInfo);
    return cell->isEnabled() && estimate->text().startsWith(QLatin1String("Memory usage: Hour = "));
}

// LAFmax stored every 10 seconds through its cell's list, then Apply: the display, storage and measurement setup
// commands the meter receives.
QStringList editAndApply(SetupMeter &m) {
    if (!m.pick(m.t().lblStorageSetting[2], "10 sec"))
        return {QStringLiteral("no pick")};
    QStringList out;
    for (const QString &line : m.apply())
        if (!line.startsWith(QLatin1String("spc")))
            out << line;
    return out;
}

// The lines of the table that differ, with and without the event.
std::string tableDifferences(const QStringList &with, const QStringList &without) {
    std::string out;
    for (qsizetype i = 0; i < std::max(with.size(), without.size()); ++i)
        if (with.value(i) != without.value(i))
            out += "\n  " + with.value(i).toStdString() + "   (without: " + without.value(i).toStdString() + ")";
    return out;
}

// The user is on the Setup tab when the meter connects, and one reply of the meter's own setup is lost on the link:
// the query is asked again, so the table becomes usable with the meter's setup, the memory estimate is shown, and
// the same edit and Apply send what they send when nothing is lost.
TEST(UnansweredReplyOnMeter, ASetupReplyLostOnceIsAskedAgainAndTheTableIsTheMeters) {
    const struct Case {
        const char *name;
        int variant;
        const char *firmware, *model;
        const char *lost; // the reply lost once; null: nothing lost
    } cases[] = {
        {"2144, nothing lost", 2144, "2.30", "214.4", nullptr},
        {"2144, storage setup lost once", 2144, "2.30", "214.4", "gsc"},
        {"2141, nothing lost", 2141, "1.44", "214.1", nullptr},
        {"2141, display setup lost once", 2141, "1.44", "214.1", "gdc"},
    };
    QStringList shownWithout, sentWithout;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetupMeter m;
        m.sim.device.connect.softwareOptions = 6;
        m.sim.device.connect.setup.displayMask = c.variant == 2144 ? 0x0FFF03FF : 0xFFFF;
        m.sim.device.connect.setup.percentiles = {5, 50, 95};
        if (c.lost)
            m.sim.faults.lostLines.insert(QString::fromLatin1(c.lost), 1);
        m.sim.device.variant = c.variant;
        m.sim.device.firmware = QString::fromLatin1(c.firmware);
        ASSERT_TRUE(m.launch());
        ASSERT_TRUE(m.sequenceThrough()) << m.sim.commandLog.join('|').toStdString();
        ASSERT_TRUE(waitFor([&] { return tableUsable(m); }, EventWaitMs))
            << m.sim.commandLog.join('|').toStdString() << "\n" << tableShown(m.w().SetupWidgets()).join('\n').toStdString();
        if (c.lost) {
            // The connect sequence's ask and one more; and, where the lost ask may still be answered when the reply
            // comes (the Setup tab asked before the meter told its number), one that confirms the reply.
            const qsizetype asked = m.sim.commandLog.count(QString::fromLatin1(c.lost));
            EXPECT_TRUE(asked == 2 || asked == 3) << m.sim.commandLog.join('|').toStdString();
            EXPECT_FALSE(m.log().contains(QStringLiteral("no reply"))) << m.log().toStdString();
        }
        const QStringList shown = tableShown(m.w().SetupWidgets());
        const QStringList sent = editAndApply(m);
        std::cout << c.name << ": " << sent.join(" | ").toStdString() << std::endl;
        ASSERT_EQ(sent.size(), 3) << sent.join('|').toStdString();
        if (!c.lost) {
            shownWithout = shown;
            sentWithout = sent;
            continue;
        }
        EXPECT_TRUE(shown == shownWithout) << tableDifferences(shown, shownWithout);
        EXPECT_EQ(sent.join('|').toStdString(), sentWithout.join('|').toStdString());
    }
}

// A 2144 at 2.30 whose device information comes late, the user on the Setup tab: 2.5 s late it is waited for, 7 s
// late (after the last ask has waited its time) it is first taken as failed and then taken when it comes. Either
// way its setup replies are read by its own firmware (two storage fields, 27 rows), the "1/3 Octave" and "Data"
// tabs are there, and the table and the same edit and Apply are what they are when the reply comes at once.
TEST(UnansweredReplyOnMeter, ALateFirmwareReplyIsWaitedForOrTakenAfterTheGiveUp) {
    QStringList shownWithout, sentWithout;
    for (const int lateMs : {0, 2500, 7000}) {
        const bool late = lateMs > 0;
        SCOPED_TRACE(lateMs);
        SetupMeter m;
        m.sim.device.connect.softwareOptions = 6;
        m.sim.device.connect.setup.displayMask = 0x0FFF03FF;
        m.sim.device.connect.setup.percentiles = {5, 50, 95};
        // Every LAxx row stored at its own code, so a row read at the wrong place shows.
        for (int v = 1; v <= 27; ++v)
            m.sim.device.connect.setup.storage[size_t(v)] = 3 + v % 11;
        if (late)
            m.sim.faults.lateReplies.insert(QStringLiteral("gdi"), {lateMs, 3});
        m.sim.device.variant = 2144;
        m.sim.device.firmware = QStringLiteral("2.30");
        ASSERT_TRUE(m.launch());
        ASSERT_TRUE(m.sequenceThrough()) << m.sim.commandLog.join('|').toStdString();
        ASSERT_TRUE(waitFor([&] { return tableUsable(m); }, EventWaitMs))
            << m.sim.commandLog.join('|').toStdString();
        const DeviceStateRecord &s = m.program->Records().DeviceState;
        EXPECT_EQ(s.FirmwareVersion[0], 230);
        const QStringList tabs = m.w().TabKeys();
        EXPECT_TRUE(tabs.contains(QStringLiteral("ThirdOctave;3"))) << tabs.join(' ').toStdString();
        EXPECT_TRUE(tabs.contains(QStringLiteral("Data;5"))) << tabs.join(' ').toStdString();
        // Told once when the last ask has waited its time, and no more once the answer is in.
        EXPECT_EQ(m.log().count(QStringLiteral("no reply")), lateMs > 6000 ? 1 : 0) << m.log().toStdString();
        EXPECT_FALSE(m.w().StatusPanel(StatusBarPanel::Info)->isVisible());
        const QStringList shown = tableShown(m.w().SetupWidgets());
        const QStringList sent = editAndApply(m);
        std::cout << lateMs << " ms late: " << sent.join(" | ").toStdString() << std::endl;
        ASSERT_EQ(sent.size(), 3) << sent.join('|').toStdString();
        if (!late) {
            shownWithout = shown;
            sentWithout = sent;
            continue;
        }
        EXPECT_TRUE(shown == shownWithout) << tableDifferences(shown, shownWithout);
        EXPECT_EQ(sent.join('|').toStdString(), sentWithout.join('|').toStdString());
    }
}

// A meter that never answers "gdi": after the last ask the firmware counts as failed, which the log and the status
// bar say once, and the meter stays connected: no new identification, no new sequence, while the polls go on (the
// state words, whose form the firmware sets, are taken as a sign of life; a 2144 also streams its spectrum).
TEST(UnansweredReplyOnMeter, AFirmwareNeverAnsweredIsToldOnceWithoutReconnecting) {
    const struct {
        int variant;
        const char *firmware, *model;
    } meters[] = {{2144, "2.30", "214.4"}, {2141, "1.44", "214.1"}};
    for (const auto &meter : meters) {
        SCOPED_TRACE(meter.variant);
        SetupMeter m;
        m.sim.faults.withheld << QStringLiteral("gdi");
        m.sim.device.variant = meter.variant;
        m.sim.device.firmware = QString::fromLatin1(meter.firmware);
        ASSERT_TRUE(m.launch());
        ASSERT_TRUE(m.sequenceThrough()) << m.sim.commandLog.join('|').toStdString();
        const Session &session = *m.program->DeviceSession();
        const DeviceStateRecord &s = m.program->Records().DeviceState;
        // Until the meter has said its serial number, each tick asks it (a slow machine may ask twice): counted from
        // here on, a "gsn" would be a new identification.
        const qsizetype identified = m.sim.commandLog.count(QStringLiteral("gsn"));
        EXPECT_GE(identified, 1);
        bool stayed = true;
        // The connect does not wait for the firmware: the give-up comes after the sequence, then twenty more polls,
        // five seconds of the meter's time.
        ASSERT_TRUE(waitFor(
            [&] {
                stayed = stayed && s.ConnectState == 2 && session.ConnectPhase == 0;
                return m.log().contains(QStringLiteral("no reply to \"gdi\""));
            },
            EventWaitMs));
        const qsizetype polls = m.sim.commandLog.count(QStringLiteral("gds")) + 20;
        ASSERT_TRUE(waitFor(
            [&] {
                stayed = stayed && s.ConnectState == 2 && session.ConnectPhase == 0;
                return m.sim.commandLog.count(QStringLiteral("gds")) >= polls;
            },
            EventWaitMs));
        EXPECT_TRUE(stayed);
        EXPECT_EQ(m.sim.commandLog.count(QStringLiteral("gsn")), identified) << m.sim.commandLog.join('|').toStdString();
        EXPECT_EQ(m.sim.commandLog.count(QStringLiteral("gdi")), 3) << m.sim.commandLog.join('|').toStdString();
        EXPECT_EQ(m.log().count(QStringLiteral("no reply to \"gdi\"")), 1) << m.log().toStdString();
        const QLabel *notice = m.w().StatusPanel(StatusBarPanel::Info);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_TRUE(notice->text().startsWith(QLatin1String("The device did not report its firmware")))
            << notice->text().toStdString();
    }
}

// What was given up belongs to its link: the meter gone, nothing is said missing; the next meter is asked afresh and
// tells nothing missing when it answers.
TEST(UnansweredReplyOnMeter, AGiveUpGoesWithItsMeter) {
    SetupMeter m;
    m.sim.faults.withheld << QStringLiteral("gdi");
    m.sim.device.variant = 2144;
    m.sim.device.firmware = QStringLiteral("2.30");
    ASSERT_TRUE(m.launch());
    ASSERT_TRUE(m.sequenceThrough()) << m.sim.commandLog.join('|').toStdString();
    const QLabel *notice = m.w().StatusPanel(StatusBarPanel::Info);
    ASSERT_TRUE(waitFor([&] { return notice->text().startsWith(QLatin1String("The device did not report")); },
                        EventWaitMs))
        << notice->text().toStdString();

    simSession(m.sim).unplug();
    ASSERT_TRUE(waitFor([&] { return m.program->Records().DeviceState.ConnectState == 0; }, EventWaitMs));
    EXPECT_EQ(notice->text().toStdString(), "");

    // Another meter, which answers every query.
    m.sim.faults.withheld.clear();
    SimDeviceModel next = m.sim.device;
    next.variant = 2141;
    next.firmware = QStringLiteral("1.50");
    next.serialNumber = 50123;
    m.sim.device = next;
    m.describe(next);
    const qsizetype asked = m.sim.commandLog.count(QStringLiteral("gdi"));
    ASSERT_TRUE(simSession(m.sim).replug() && m.reported());
    ASSERT_TRUE(m.sequenceThrough()) << m.sim.commandLog.join('|').toStdString();
    EXPECT_EQ(m.sim.commandLog.count(QStringLiteral("gdi")) - asked, 1) << m.sim.commandLog.join('|').toStdString();
    EXPECT_EQ(notice->text().toStdString(), "");
    EXPECT_EQ(m.log().count(QStringLiteral("no reply to \"gdi\"")), 1) << m.log().toStdString();
}

// The Setup tab asks the meter's setup each time the user comes to it: a reply of that ask lost on the link is asked
// again too, and the table keeps the meter's setup.
TEST(UnansweredReplyOnMeter, TheSetupTabsQueryLostOnceIsAskedAgain) {
    SetupMeter m;
    m.sim.device.variant = 2144;
    m.sim.device.firmware = QStringLiteral("2.30");
    ASSERT_TRUE(m.launch());
    ASSERT_TRUE(m.sequenceThrough()) << m.sim.commandLog.join('|').toStdString();
    ASSERT_TRUE(waitFor([&] { return tableUsable(m); }, EventWaitMs));
    const QStringList shown = tableShown(m.w().SetupWidgets());

    ASSERT_TRUE(clickTab(m.w(), "Display;2"));
    m.sim.faults.lostLines.insert(QStringLiteral("gmc"), 1);
    const qsizetype mark = m.sim.commandLog.size();
    clickTab(m.w(), "Setup;1");
    ASSERT_EQ(m.w().SelectedTabKey().toStdString(), "Setup;1");
    // The tab's ask, and one more when its reply has not come.
    ASSERT_TRUE(waitFor([&] { return m.sim.commandLog.mid(mark).count(QStringLiteral("gmc")) == 2; }, EventWaitMs))
        << m.sim.commandLog.mid(mark).join('|').toStdString();
    // Two more polls answered and read: what the second reply set off has run.
    const qsizetype polls = m.sim.commandLog.count(QStringLiteral("gds")) + 2;
    qint64 read = -1;
    ASSERT_TRUE(waitFor(
        [&] {
            if (read < 0 && m.sim.commandLog.count(QStringLiteral("gds")) >= polls && m.sim.pendingOutput() == 0)
                read = m.sim.bytesSent;
            return read >= 0 && m.port->bytesRead >= read;
        },
        EventWaitMs));
    EXPECT_EQ(m.sim.commandLog.mid(mark).count(QStringLiteral("gmc")), 2);
    EXPECT_FALSE(m.log().contains(QStringLiteral("no reply"))) << m.log().toStdString();
    EXPECT_TRUE(tableUsable(m));
    const QStringList again = tableShown(m.w().SetupWidgets());
    EXPECT_TRUE(again == shown) << tableDifferences(again, shown);
}

} // namespace
