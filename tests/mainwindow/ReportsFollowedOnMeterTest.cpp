#include "SetupMeter.h"
#include "displays/BandDisplayWidget.h"
#include "displays/LiveValueBoard.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimStoredMeasurements.h"
#include "session/Session.h"
#include "setup/SetupModule.h"
#include "support/WaitFor.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <utility>

// What the meter's reports decide, when a report is late past its give-up or never comes, against the run in which
// every reply comes at once: what the meter receives and what the user sees.

namespace {

enum class Reply { OnTime, LostOnce, LostTwice, LostThreeTimes, LateAfterGiveUp, Never };

const char *nameOf(Reply r) {
    switch (r) {
    case Reply::OnTime:
        return "on time";
    case Reply::LostOnce:
        return "lost once";
    case Reply::LostThreeTimes:
        return "lost three times";
    case Reply::LostTwice:
        return "lost twice";
    case Reply::LateAfterGiveUp:
        return "late past the give-up";
    default:
        return "never";
    }
}

// The meter's reply to `keyword` as the case has it. Past the give-up: every ask is answered 7 s late, after the last
// ask has waited its time.
void arrange(SetupMeter &m, const char *keyword, Reply reply) {
    const QString kw = QString::fromLatin1(keyword);
    if (reply == Reply::LateAfterGiveUp)
        m.sim.faults.lateReplies.insert(kw, {7000, 5});
    else if (reply == Reply::Never)
        m.sim.faults.withheld << kw;
    else if (reply != Reply::OnTime) {
        const int lost = reply == Reply::LostOnce ? 1 : reply == Reply::LostTwice ? 2 : 3;
        const SimMeter::Handler answer = m.sim.commandHandler(kw);
        auto dropped = std::make_shared<int>(0);
        m.sim.registerCommand(kw, [answer, dropped, lost](SimMeter &s, const QString &k, const QStringList &args) {
            if ((*dropped)++ >= lost)
                answer(s, k, args);
        });
    }
}

// The commands of the meter's log that start with one of the keywords.
QStringList received(const SetupMeter &m, const QStringList &keywords) {
    QStringList out;
    for (const QString &line : m.sim.commandLog)
        if (keywords.contains(line.section(u' ', 0, 0)))
            out << line;
    return out;
}

QString textOf(const QWidget *w) {
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (const auto *edit = qobject_cast<const QLineEdit *>(w))
        return edit->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    return QStringLiteral("?");
}

// What the user sees of the meter: the tabs, the Info page, the service panel's calibration and serial-number
// controls, the status bar's free memory, and which live values show "---".
QStringList seen(SetupMeter &m) {
    QStringList out;
    out << QStringLiteral("tabs: ") + m.w().TabKeys().join(u' ');
    const auto *info = m.w().findChild<QFrame *>(QStringLiteral("PanelInfoBox"));
    for (const QLabel *label : info->findChildren<QLabel *>())
        if (!label->objectName().isEmpty())
            out << label->objectName() + QStringLiteral(": ") + label->text();
    for (const char *name : {"cmdGainCalibration", "cmdNoiseCalibration", "txtSerialNumber_Amplifier",
                             "txtSerialNumber_Microphone"}) {
        const auto *w = m.w().findChild<QWidget *>(QString::fromLatin1(name));
        out << QStringLiteral("%1: %2%3%4")
                   .arg(name, textOf(w), w->isVisibleTo(w->parentWidget()) ? "" : " (hidden)",
                        w->isEnabled() ? "" : " (off)");
    }
    out << QStringLiteral("status: ") + m.w().StatusPanel(StatusBarPanel::DynamicInfo)->text();
    QStringList dashes;
    const LiveValueBoard &board = *m.w().LiveValues();
    for (size_t i = 0; i < board.DisplayValue.size(); ++i)
        if (board.DisplayValue[i] && board.DisplayValue[i]->text() == QLatin1String("---"))
            dashes << QString::number(i);
    out << QStringLiteral("live ---: ") + dashes.join(u' ');
    return out;
}

std::string differences(const QStringList &with, const QStringList &without) {
    std::string out;
    for (qsizetype i = 0; i < std::max(with.size(), without.size()); ++i)
        if (with.value(i) != without.value(i))
            out += "\n  " + with.value(i).toStdString() + "   (on time: " + without.value(i).toStdString() + ")";
    return out;
}

// The live values the meter streams after its last "smv" are in: a one-second record read with every value.
bool liveValuesIn(SetupMeter &m) {
    const quint32 mask = m.sim.device.connect.setup.liveValueMask & 0x7FFFFFFF;
    const auto &v = m.program->Records().Live.CurrentValues;
    return mask != 0 && (quint32(v.PresentMask) & mask) == mask && quint32(v.UpdatedMask) == mask;
}

// A meter whose firmware answers late past the give-up, or never. Late, everything its firmware decides is decided
// again when it comes: the live-value mask, the spectrum output, the tabs, the calibration captions, the
// serial-number boxes, the Info page and the free memory are those of the on-time run (the mask every firmware of the
// variant takes goes meanwhile). Never, nothing is read by, sent from or shown from a firmware 0: no spectrum output,
// no negative free memory, the serial number and battery voltage that were answered are shown, and Apply says at once
// that nothing was sent.
TEST(ReportsFollowedOnMeter, AFirmwareLateOrNeverAnsweredDecidesWhatTheOnTimeOneDecides) {
    const struct {
        int variant;
        const char *firmware;
        const char *safeMask; // what every firmware of the variant takes
    } meters[] = {{2144, "2.30", "smv 7ffffff"}, {2145, "2.32", "smv 1ffffff"}, {2141, "1.50", "smv 3ffff"}};
    for (const auto &meter : meters) {
        QStringList seenOnTime, liveOnTime, somOnTime;
        for (const Reply reply : {Reply::OnTime, Reply::LateAfterGiveUp, Reply::Never}) {
            SCOPED_TRACE(std::to_string(meter.variant) + ", firmware " + nameOf(reply));
            SetupMeter m;
            ASSERT_TRUE(m.withStandardSetups());
            SimStoredMeasurements::of(m.sim).addDemoMeasurements();
            // The spectrum shown every 10 seconds: a 2144 reading its setup by another firmware finds another digit.
            m.sim.device.connect.setup.display[28] = 8;
            m.sim.device.variant = meter.variant;
            m.sim.device.firmware = QString::fromLatin1(meter.firmware);
            arrange(m, "gdi", reply);
            ASSERT_TRUE(m.launch());
            m.w().SelectTab(QStringLiteral("Display;2"));
            ASSERT_TRUE(m.sequenceThrough()) << m.sim.commandLog.join('|').toStdString();
            const DeviceStateRecord &s = m.state();
            if (reply == Reply::LateAfterGiveUp) {
                ASSERT_TRUE(waitFor([&] { return s.FirmwareVersion.Received && s.DeviceFlashSize.Received; },
                                    EventWaitMs));
            }
            if (reply == Reply::Never) {
                ASSERT_TRUE(waitFor([&] { return m.log().contains(QStringLiteral("no reply to \"gdi\"")); },
                                    EventWaitMs));
            }
            ASSERT_TRUE(m.pollsAnswered());
            ASSERT_TRUE(waitFor([&] { return liveValuesIn(m); }, EventWaitMs))
                << m.sim.commandLog.join('|').toStdString();
            const QStringList shown = seen(m);
            const QStringList live = received(m, {"smv", "smsi"});
            const QStringList som = received(m, {"som"});
            std::cout << meter.variant << ", " << nameOf(reply) << ": " << (live + som).join(" | ").toStdString()
                      << std::endl;
            if (reply == Reply::OnTime) {
                seenOnTime = shown;
                liveOnTime = live;
                somOnTime = som;
                continue;
            }
            if (reply == Reply::LateAfterGiveUp) {
                EXPECT_TRUE(shown == seenOnTime) << differences(shown, seenOnTime);
                // The mask every firmware takes, then the on-time one.
                EXPECT_EQ(live.join('|').toStdString(),
                          (QStringList{"smv 0", QString::fromLatin1(meter.safeMask)} + liveOnTime.mid(1))
                              .join('|')
                              .toStdString());
                EXPECT_EQ(som, somOnTime);
                continue;
            }
            // Never answered.
            EXPECT_EQ(live, (QStringList{"smv 0", QString::fromLatin1(meter.safeMask)}));
            EXPECT_TRUE(som.isEmpty()) << som.join('|').toStdString();
            for (const char *answered : {"lblSerialNumberDevice_Value", "lblBatteryVoltage_1"}) {
                const QString name = QString::fromLatin1(answered);
                const auto line = [&name](const QStringList &all) {
                    for (const QString &l : all)
                        if (l.startsWith(name + u':'))
                            return l;
                    return QString();
                };
                EXPECT_EQ(line(shown), line(seenOnTime));
            }
            const QString status = m.w().StatusPanel(StatusBarPanel::DynamicInfo)->text();
            EXPECT_FALSE(status.startsWith(QLatin1String("Free memory"))) << status.toStdString();
            EXPECT_EQ(m.log().count(QStringLiteral("no reply")), 1) << m.log().toStdString();

            // Apply ends at once: nothing waits for a report given up.
            m.w().SelectTab(QStringLiteral("Setup;1"));
            ASSERT_TRUE(m.pickSetup("Maximum Information"));
            const qsizetype mark = m.sim.commandLog.size();
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(m.w().ApplySetupButton(), Qt::LeftButton);
            ASSERT_TRUE(waitFor([&] { return !m.prompts.asked.isEmpty(); }, EventWaitMs));
            EXPECT_LT(clock.elapsed(), 5000);
            // Named as the notice names it.
            const QLabel *notice = m.w().StatusPanel(StatusBarPanel::Info);
            EXPECT_EQ(notice->text().toStdString(), "The device did not report its firmware, hardware revision and "
                                                    "flash size");
            EXPECT_EQ(m.prompts.asked.value(0).prompt, notice->text() + QStringLiteral(": nothing was sent."));
            EXPECT_TRUE(m.transferSince(mark).isEmpty()) << m.transferSince(mark).join('|').toStdString();
        }
    }
}

// A measuring 2144 whose measurement setup reply is lost once or comes 3 s late: the spectrum output follows the
// setup when it comes, as it does on time, and the meter streams its spectrum.
TEST(ReportsFollowedOnMeter, ALostOrLateMeasurementSetupStillStartsTheSpectrum) {
    QStringList somOnTime, seenOnTime;
    for (const int fault : {0, 1, 2}) {
        SCOPED_TRACE(fault);
        SetupMeter m;
        m.sim.device.connect.setup.display[28] = 8;
        m.sim.device.state = 11;
        if (fault == 1)
            m.sim.faults.lostLines.insert(QStringLiteral("gmc"), 1);
        if (fault == 2)
            m.sim.faults.lateReplies.insert(QStringLiteral("gmc"), {3000, 1});
        m.sim.device.variant = 2144;
        m.sim.device.firmware = QStringLiteral("2.30");
        ASSERT_TRUE(m.launch());
        ASSERT_TRUE(m.sequenceThrough());
        ASSERT_TRUE(waitFor([&] { return CellsTheMeterTakes(m.state()).OwnSetup; }, EventWaitMs));
        ASSERT_TRUE(m.pollsAnswered());
        const QStringList som = received(m, {"som"});
        std::cout << fault << ": " << som.join(" | ").toStdString() << std::endl;
        EXPECT_EQ(m.sim.device.connect.setup.spectrumMonitor, 8);
        const QStringList tabs = m.w().TabKeys();
        if (fault == 0) {
            somOnTime = som;
            seenOnTime = tabs;
            continue;
        }
        EXPECT_EQ(som, somOnTime);
        EXPECT_EQ(tabs, seenOnTime);
    }
}

// What the Setup tab shows of the meter's options: the LAFn storage and percentage cells, and the memory estimate.
QStringList setupSeen(SetupMeter &m) {
    QStringList out;
    const SetupTableWidgets &t = m.t();
    for (int v = 13; v <= 15; ++v)
        out << QStringLiteral("storage %1: %2%3")
                   .arg(v)
                   .arg(t.lblStorageSetting[size_t(v)]->Caption(),
                        t.lblStorageSetting[size_t(v)]->isEnabled() ? "" : " (off)");
    for (int k = 1; k <= 3; ++k)
        out << QStringLiteral("percent %1: %2%3")
                   .arg(k)
                   .arg(t.lblLAFnPercentSetting[size_t(k)]->Caption(),
                        t.lblLAFnPercentSetting[size_t(k)]->isEnabled() ? "" : " (off)");
    out << QStringLiteral("estimate: ") + m.w().StatusPanel(StatusBarPanel::DynamicInfo)->text();
    return out;
}

// A noisy cable loses the firmware reply, or the options reply, three times in a row: the query is given up and then
// asked again after a pause, on the Display tab, and its answer gives what the on-time run gives: the tabs, the
// live-value mask (meanwhile the one every firmware of the variant takes), the Info page, no notice, and on the
// Setup tab the LAFn cells and the memory estimate.
TEST(ReportsFollowedOnMeter, AReportLostThreeTimesIsAskedAgainAndShowsWhatTheOnTimeRunShows) {
    const struct {
        int variant;
        const char *firmware;
        const char *safeMask;
    } meters[] = {{2144, "2.30", "smv 7ffffff"}, {2141, "1.50", "smv 3ffff"}};
    for (const auto &meter : meters) {
        QStringList seenOnTime, setupOnTime, liveOnTime, somOnTime;
        for (const char *lost : {"", "gdi", "gso"}) {
            SCOPED_TRACE(std::to_string(meter.variant) + (*lost ? std::string(", ") + lost + " lost three times" : ""));
            SetupMeter m;
            ASSERT_TRUE(m.withStandardSetups());
            SimStoredMeasurements::of(m.sim).addDemoMeasurements();
            m.sim.device.connect.setup.display[28] = 8;
            // LAFn stored, at percentages other than the stand-ins.
            m.sim.device.connect.softwareOptions = 2;
            m.sim.device.connect.setup.percentiles = {5, 50, 95};
            m.sim.device.variant = meter.variant;
            m.sim.device.firmware = QString::fromLatin1(meter.firmware);
            if (*lost)
                arrange(m, lost, Reply::LostThreeTimes);
            ASSERT_TRUE(m.launch());
            m.w().SelectTab(QStringLiteral("Display;2"));
            ASSERT_TRUE(m.sequenceThrough()) << m.sim.commandLog.join('|').toStdString();
            const DeviceStateRecord &s = m.state();
            if (*lost) {
                ASSERT_TRUE(waitFor([&] { return m.log().contains(QStringLiteral("no reply to \"%1\"").arg(lost)); },
                                    EventWaitMs));
            }
            ASSERT_TRUE(waitFor(
                [&] {
                    return s.FirmwareVersion.Received && s.DeviceFlashSize.Received && s.DeviceFeatureFlags.Received &&
                           s.DeviceSoftwareOptions.Received;
                },
                EventWaitMs))
                << m.sim.commandLog.join('|').toStdString();
            ASSERT_TRUE(m.pollsAnswered());
            ASSERT_TRUE(waitFor([&] { return liveValuesIn(m); }, EventWaitMs))
                << m.sim.commandLog.join('|').toStdString();
            const QStringList shown = seen(m);
            const QStringList live = received(m, {"smv", "smsi"});
            const QStringList som = received(m, {"som"});
            const QLabel *notice = m.w().StatusPanel(StatusBarPanel::Info);
            EXPECT_FALSE(notice->isVisible()) << notice->text().toStdString();
            m.w().SelectTab(QStringLiteral("Setup;1"));
            ASSERT_TRUE(m.pollsAnswered());
            const QStringList setup = setupSeen(m);
            std::cout << meter.variant << ", " << (*lost ? lost : "on time") << ": "
                      << (live + som).join(" | ").toStdString() << "; " << setup.join(" | ").toStdString() << std::endl;
            if (!*lost) {
                seenOnTime = shown;
                setupOnTime = setup;
                liveOnTime = live;
                somOnTime = som;
                continue;
            }
            // Three asks lost, the fourth, after the pause, answered.
            EXPECT_EQ(m.sim.commandLog.count(QString::fromLatin1(lost)), 4) << m.sim.commandLog.join('|').toStdString();
            EXPECT_TRUE(shown == seenOnTime) << differences(shown, seenOnTime);
            EXPECT_TRUE(setup == setupOnTime) << differences(setup, setupOnTime);
            EXPECT_EQ(som, somOnTime);
            if (QLatin1String(lost) == QLatin1String("gdi")) {
                EXPECT_EQ(live.join('|').toStdString(),
                          (QStringList{"smv 0", QString::fromLatin1(meter.safeMask)} + liveOnTime.mid(1))
                              .join('|')
                              .toStdString());
            } else {
                EXPECT_EQ(live, liveOnTime);
            }
        }
    }
}

// With the fast connection speed chosen, a 2144 at 2.30 whose firmware reply is lost once, or comes late (3 s, or
// past the give-up), gets the fast speed as on time: the meter takes "scs 2" once, program and meter run at the same
// speed and answer, and the status bar shows the fast link.
TEST(ReportsFollowedOnMeter, ALateFirmwareRaisesTheLinkSpeedAsOnTime) {
    const struct {
        const char *name;
        Reply reply;
        int lateMs;
    } cases[] = {{"on time", Reply::OnTime, 0},
                 {"lost once", Reply::LostOnce, 0},
                 {"3 s late", Reply::OnTime, 3000},
                 {"late past the give-up", Reply::LateAfterGiveUp, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetupMeter m;
        m.chooseFastSpeed();
        simSession(m.sim).checkSpeed = true;
        m.sim.device.variant = 2144;
        m.sim.device.firmware = QStringLiteral("2.30");
        arrange(m, "gdi", c.reply);
        if (c.lateMs > 0)
            m.sim.faults.lateReplies.insert(QStringLiteral("gdi"), {c.lateMs, 1});
        ASSERT_TRUE(m.launch());
        ASSERT_TRUE(m.w().Setup->FastConnectionSpeed);
        m.w().SelectTab(QStringLiteral("Display;2"));
        ASSERT_TRUE(m.sequenceThrough());
        const DeviceStateRecord &s = m.state();
        ASSERT_TRUE(waitFor([&] { return s.FirmwareVersion.Received != StateFalse; }, EventWaitMs));
        ASSERT_TRUE(waitFor([&] { return s.FastBaudRateActive != 0; }, EventWaitMs))
            << m.sim.commandLog.join('|').toStdString();
        ASSERT_TRUE(m.pollsAnswered());
        EXPECT_EQ(received(m, {"scs"}), QStringList{"scs 2"}) << m.sim.commandLog.join('|').toStdString();
        EXPECT_EQ(m.sim.device.connect.speed, 2);
        EXPECT_EQ(m.port->baudRate(), 256000);
        EXPECT_TRUE(simSession(m.sim).speedsAgree());
        EXPECT_EQ(m.w().PanelPictureKey(QStringLiteral("ConnectionState")), "4");
    }
}

// A 2145 whose measurement setup reply comes only past the give-up, or is lost until then and read when the user opens
// the Setup tab again: while it is missing nothing goes to the meter from the spectrum display's own interval, and
// once it is in, the meter receives, holds and the user sees what the on-time run gives ("som 0").
TEST(ReportsFollowedOnMeter, AMeasurementSetupGivenUpStartsNoSpectrumOfItsOwn) {
    enum class Gmc { OnTime, LatePastGiveUp, LostUntilGivenUp };
    QStringList somOnTime, seenOnTime;
    for (const Gmc fault : {Gmc::OnTime, Gmc::LatePastGiveUp, Gmc::LostUntilGivenUp}) {
        SCOPED_TRACE(int(fault));
        SetupMeter m;
        m.sim.device.variant = 2145;
        m.sim.device.firmware = QStringLiteral("2.32");
        // Every ask is answered (late: all at once once the program has given up) or lost, until the test says.
        auto answering = std::make_shared<bool>(fault == Gmc::OnTime);
        auto held = std::make_shared<QList<std::function<void()>>>();
        const SimMeter::Handler answer = m.sim.commandHandler(QStringLiteral("gmc"));
        m.sim.registerCommand(QStringLiteral("gmc"), [=](SimMeter &s, const QString &k, const QStringList &args) {
            if (*answering)
                answer(s, k, args);
            else if (fault == Gmc::LatePastGiveUp)
                held->push_back([answer, &s, k, args] { answer(s, k, args); });
        });
        ASSERT_TRUE(m.launch());
        ASSERT_TRUE(m.sequenceThrough());
        if (fault != Gmc::OnTime) {
            ASSERT_TRUE(waitFor([&] { return m.log().contains(QStringLiteral("no reply to \"gmc\"")); }, EventWaitMs));
            ASSERT_TRUE(m.pollsAnswered());
            EXPECT_EQ(received(m, {"som"}), QStringList()) << "sent while the setup was given up";
            *answering = true;
            for (const auto &late : std::exchange(*held, {}))
                late();
        }
        // The user looks at the Display tab and opens the Setup tab again, which asks the meter for its setup.
        m.w().SelectTab(QStringLiteral("Display;2"));
        m.w().SelectTab(QStringLiteral("Setup;1"));
        ASSERT_TRUE(waitFor([&] { return CellsTheMeterTakes(m.state()).OwnSetup; }, EventWaitMs));
        ASSERT_TRUE(m.pollsAnswered());
        const QStringList som = received(m, {"som"});
        QStringList shown = seen(m);
        shown << QStringLiteral("spectrum intervals: %1 %2")
                     .arg(m.w().ThirdOctaveSpectrum->MonitorInterval())
                     .arg(m.w().OctaveSpectrum->MonitorInterval());
        std::cout << int(fault) << ": " << som.join(" | ").toStdString() << std::endl;
        if (fault == Gmc::OnTime) {
            somOnTime = som;
            seenOnTime = shown;
            EXPECT_EQ(som, QStringList{QStringLiteral("som 0")});
            continue;
        }
        EXPECT_EQ(som, somOnTime);
        EXPECT_EQ(m.sim.device.connect.setup.spectrumMonitor, 0);
        EXPECT_TRUE(shown == seenOnTime) << differences(shown, seenOnTime);
        const QLabel *notice = m.w().StatusPanel(StatusBarPanel::Info);
        EXPECT_FALSE(notice->isVisible() && notice->text().contains(QLatin1String("did not report")))
            << notice->text().toStdString();
    }
}

// The meter's list of stored measurements lost on the link twice is asked again; late past the give-up it is taken
// when it comes; never answered, the status bar says what is missing and shows no free memory counted without it.
TEST(ReportsFollowedOnMeter, ALostMeasurementListIsAskedAgainOrTold) {
    QStringList rowsOnTime;
    QString freeOnTime;
    for (const Reply reply : {Reply::OnTime, Reply::LostTwice, Reply::LateAfterGiveUp, Reply::Never}) {
        SCOPED_TRACE(nameOf(reply));
        SetupMeter m;
        SimStoredMeasurements::of(m.sim).addDemoMeasurements();
        arrange(m, "gfi", reply);
        m.sim.device.variant = 2144;
        m.sim.device.firmware = QStringLiteral("2.30");
        ASSERT_TRUE(m.launch());
        m.w().SelectTab(QStringLiteral("Display;2"));
        ASSERT_TRUE(m.sequenceThrough());
        const QLabel *notice = m.w().StatusPanel(StatusBarPanel::Info);
        if (reply == Reply::Never)
            ASSERT_TRUE(waitFor([&] { return m.log().contains(QStringLiteral("no reply to \"gfi\"")); }, EventWaitMs));
        else
            ASSERT_TRUE(waitFor([&] { return m.w().StorageFileList()->topLevelItemCount() == 3; }, EventWaitMs))
                << m.sim.commandLog.join('|').toStdString();
        ASSERT_TRUE(m.pollsAnswered());
        const QString free = m.w().StatusPanel(StatusBarPanel::DynamicInfo)->text();
        QStringList rows;
        QTreeWidget *list = m.w().StorageFileList();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows << list->topLevelItem(i)->text(0);
        std::cout << nameOf(reply) << ": " << rows.join(' ').toStdString() << "; " << free.toStdString() << std::endl;
        if (reply == Reply::OnTime) {
            rowsOnTime = rows;
            freeOnTime = free;
            ASSERT_EQ(rows.size(), 3);
            continue;
        }
        if (reply == Reply::Never) {
            EXPECT_TRUE(rows.isEmpty());
            EXPECT_EQ(free, QString());
            EXPECT_TRUE(notice->isVisible());
            EXPECT_EQ(notice->text(), QStringLiteral("The device did not report its measurement list"));
            EXPECT_EQ(m.log().count(QStringLiteral("no reply")), 1) << m.log().toStdString();
            // The connect's two asks, the second while the first is awaited, and two more.
            EXPECT_EQ(m.sim.commandLog.count(QStringLiteral("gfi")), 4) << m.sim.commandLog.join('|').toStdString();
            continue;
        }
        EXPECT_EQ(rows, rowsOnTime);
        EXPECT_EQ(free, freeOnTime);
        EXPECT_FALSE(notice->isVisible()) << notice->text().toStdString();
    }
}

// The options reply 10 s late: the connect goes on without it, so the first live value comes and the state polls go
// out while the options are still unknown, and the meter receives the live-value mask of the on-time run.
TEST(ReportsFollowedOnMeter, ALateOptionsReplyHoldsNoLiveValueBack) {
    QStringList liveOnTime;
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "options late" : "on time");
        SetupMeter m;
        if (late)
            m.sim.faults.lateReplies.insert(QStringLiteral("gso"), {10000, 3});
        m.sim.device.variant = 2141;
        m.sim.device.firmware = QStringLiteral("1.50");
        ASSERT_TRUE(m.launch());
        const DeviceStateRecord &s = m.state();
        ASSERT_TRUE(waitFor([&] { return m.program->Records().Live.CurrentValues.PresentMask != 0; }, EventWaitMs));
        const QStringList live = received(m, {"smv", "smsi"});
        if (!late) {
            liveOnTime = live;
            continue;
        }
        EXPECT_EQ(s.DeviceSoftwareOptions.Received, StateFalse);
        EXPECT_EQ(live, liveOnTime);
        // Polled meanwhile, the options still asked.
        const qsizetype polls = m.sim.commandLog.count(QStringLiteral("gds")) + 4;
        ASSERT_TRUE(waitFor([&] { return m.sim.commandLog.count(QStringLiteral("gds")) >= polls; }, EventWaitMs));
        EXPECT_EQ(s.DeviceSoftwareOptions.Received, StateFalse);
        ASSERT_TRUE(waitFor([&] { return s.DeviceSoftwareOptions.Received != StateFalse; }, EventWaitMs));
    }
}

} // namespace
