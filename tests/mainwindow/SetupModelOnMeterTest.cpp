#include "MainTabs.h"
#include "SetupMeter.h"
#include "link/LinkRecords.h"
#include "link/QueryFollowUp.h"
#include "mainwindow/frmFieldbenchPanels.h"
#include "mainwindow/frmFieldbenchSetupTable.h"
#include "mainwindow/frmNumericInput.h"
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimSession.h"
#include "platform/PortTable.h"
#include "platform/RegistryStore.h"
#include "session/Session.h"
#include "setup/MeterCells.h"
#include "setup/SetupPopupList.h"
#include "setup/cXMLConfiguration.h"
#include "support/CountingPort.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>

// The setup as the user makes it on the meter, through the table's cells, lists, boxes and buttons, against
// what the meter then receives and what Save as writes. Each case runs twice, without and with the event (another
// meter in between, a late reply, an option missing), and the two must send and save the same.
namespace setup_model_on_meter {

// A meter as it comes to the port: what it is and what it holds. Its display mask has every box of its family
// on, its LAFn percentages are 5, 50 and 95 %.
SimDeviceModel meterOf(int variant, const char *firmware, int options, quint32 serial) {
    SimDeviceModel d;
    d.variant = variant;
    d.firmware = QString::fromLatin1(firmware);
    d.serialNumber = serial;
    d.connect.softwareOptions = options;
    d.connect.setup.displayMask = variant == 2144 ? 0x0FFF03FF : 0x1FFF;
    d.connect.setup.percentiles = {5, 50, 95};
    return d;
}

// The field of a command, counted from its keyword; runs of spaces count as one.
std::string field(const QString &command, int i) {
    return command.split(u' ', Qt::SkipEmptyParts).value(i).toStdString();
}

// The commands of the run with the event beside those without it, the differing digits marked.
std::string differences(const QStringList &with, const QStringList &without) {
    std::string out;
    for (qsizetype i = 0; i < std::max(with.size(), without.size()); ++i) {
        const QString a = with.value(i), b = without.value(i);
        if (a == b)
            continue;
        QString marks;
        for (qsizetype c = 0; c < std::max(a.size(), b.size()); ++c)
            marks += a.mid(c, 1) == b.mid(c, 1) ? u' ' : u'^';
        out += "\n  sent:    " + a.toStdString() + "\n  without: " + b.toStdString() + "\n           " +
               marks.toStdString();
    }
    return out;
}

// The fields of the channels of two setup files that differ, as "LAFmax DisplayEnabled: 1 -> 0" (b's, then a's),
// from the channel `first` on.
std::string fileDifferences(const QByteArray &a, const QByteArray &b, int first = 0) {
    const auto channels = [](const QByteArray &bytes) {
        const QString text =
            QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
        static const QRegularExpression channel(QStringLiteral("<Channel>(.*?)</Channel>"));
        static const QRegularExpression field(QStringLiteral("<(\\w+)>([^<]*)</\\1>"));
        QList<QMap<QString, QString>> out;
        for (auto c = channel.globalMatch(text); c.hasNext();) {
            QMap<QString, QString> fields;
            for (auto f = field.globalMatch(c.next().captured(1)); f.hasNext();) {
                const QRegularExpressionMatch m = f.next();
                fields.insert(m.captured(1), m.captured(2));
            }
            out << fields;
        }
        return out;
    };
    const QList<QMap<QString, QString>> ca = channels(a), cb = channels(b);
    if (ca.size() != cb.size() || ca.isEmpty())
        return "\n  channels: " + std::to_string(cb.size()) + " -> " + std::to_string(ca.size());
    std::string out;
    for (qsizetype i = first; i < ca.size(); ++i)
        for (auto it = cb[i].cbegin(); it != cb[i].cend(); ++it)
            if (ca[i].value(it.key()) != it.value())
                out += "\n  " + cb[i].value(QStringLiteral("Description")).toStdString() + ' ' +
                       it.key().toStdString() + ": " + it.value().toStdString() + " -> " +
                       ca[i].value(it.key()).toStdString();
    return out;
}

// On one meter, the user's acts on the setup; then, in the run with the swap, that meter is unplugged, a meter of
// the other family plugged into the same port and reporting, then the first one again. Apply (and Save as where
// asked) then send and write what they do without the swap.
struct SwapCase {
    const char *name;
    SimDeviceModel home, other;
    std::function<bool(SetupMeter &)> acts;
    const char *saveAs; // null: no Save as
    // What the run without the swap must send and save: the acts are in it.
    std::function<void(const QStringList &sent, SetupMeter &m, const QByteArray &saved)> check;
};

void PrintTo(const SwapCase &k, std::ostream *out) {
    *out << k.name;
}

class AMeterOfAnotherFamilyInBetween : public ::testing::TestWithParam<SwapCase> {};

TEST_P(AMeterOfAnotherFamilyInBetween, ChangesNothingSentOrSaved) {
    const SwapCase &k = GetParam();
    QStringList sentWithout;
    QByteArray savedWithout;
    for (const bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "with the swap" : "without the swap");
        SetupMeter m;
        ASSERT_TRUE(m.withStandardSetups());
        ASSERT_TRUE(m.start(k.home)) << m.sim.commandLog.join('|').toStdString();
        ASSERT_TRUE(k.acts(m));
        if (swap) {
            SimDeviceModel home, other;
            ASSERT_TRUE(m.plugInstead(home, k.other)) << m.sim.commandLog.join('|').toStdString();
            ASSERT_TRUE(m.plugInstead(other, home)) << m.sim.commandLog.join('|').toStdString();
        }
        const QByteArray saved = k.saveAs ? m.saveAs(k.saveAs) : QByteArray();
        const QStringList sent = m.apply();
        std::cout << (swap ? "with the swap:    " : "without the swap: ") << sent.join(" | ").toStdString()
                  << std::endl;
        ASSERT_EQ(sent.size(), k.home.variant == 2144 ? 4 : 3) << sent.join('|').toStdString();
        if (!swap) {
            k.check(sent, m, saved);
            sentWithout = sent;
            savedWithout = saved;
            continue;
        }
        EXPECT_TRUE(sent == sentWithout) << differences(sent, sentWithout);
        EXPECT_TRUE(saved == savedWithout) << "saved file:" << fileDifferences(saved, savedWithout);
    }
}

bool editLAFmax(SetupMeter &m) {
    return m.pick(m.t().lblStorageSetting[2], "10 sec") && m.clickDisplayBox(2);
}

INSTANTIATE_TEST_SUITE_P(
    SetupModelOnMeter, AMeterOfAnotherFamilyInBetween,
    ::testing::Values(
        // LAFmax's storage and display box edited on the meter's own setup.
        SwapCase{"Edited2141Through2144", meterOf(2141, "1.40", 6, 41001), meterOf(2144, "2.30", 6, 44001), editLAFmax,
                 nullptr,
                 [](const QStringList &sent, SetupMeter &, const QByteArray &) {
                     EXPECT_EQ(sent.value(0).toStdString(), "sdc 1FFB");
                     EXPECT_EQ(sent.value(1).mid(4 + 1, 1).toStdString(), "8") << sent.value(1).toStdString();
                 }},
        SwapCase{"Edited2144Through2141", meterOf(2144, "2.30", 6, 44001), meterOf(2141, "1.40", 6, 41001), editLAFmax,
                 nullptr,
                 [](const QStringList &sent, SetupMeter &, const QByteArray &) {
                     EXPECT_EQ(sent.value(0).toStdString(), "sdc FFF03FB");
                     EXPECT_EQ(sent.value(1).mid(4 + 1, 1).toStdString(), "8") << sent.value(1).toStdString();
                 }},
        // A stored setup picked and left as it is, then saved as a file and applied.
        SwapCase{"MaximumInformation2144Through2141", meterOf(2144, "2.30", 6, 44001), meterOf(2141, "1.40", 6, 41001),
                 [](SetupMeter &m) { return m.pickSetup("Maximum Information"); }, "Saved",
                 [](const QStringList &, SetupMeter &m, const QByteArray &saved) {
                     // Saved as it was stored; the time channel's box is the program's own.
                     QFile stored(m.appData.path() +
                                  QStringLiteral("/ORMEL-Kerno/Configuration/Maximum Information.xml"));
                     ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
                     EXPECT_EQ(fileDifferences(saved, stored.readAll(), 1), "");
                 }}),
    [](const ::testing::TestParamInfo<SwapCase> &info) { return std::string(info.param.name); });

// A 2144 with both options whose options reply is late: LAFmax's print turned off and Apply pressed before the
// reply is in. The meter receives what the same acts send with the reply at once.
TEST(SetupModelOnMeter, ApplyBeforeALateOptionsReplySendsWhatItSendsWithTheReply) {
    QStringList atOnce;
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "options reply late" : "options reply at once");
        std::function<void()> held; // the meter's answer to the last "gso", until the test lets it go
        SetupMeter m;
        const SimMeter::Handler answer = m.sim.commandHandler(QStringLiteral("gso"));
        if (late)
            m.sim.registerCommand(QStringLiteral("gso"),
                                  [&held, answer](SimMeter &s, const QString &kw, const QStringList &args) {
                                      held = [&s, answer, kw, args] { answer(s, kw, args); };
                                  });
        ASSERT_TRUE(m.withStandardSetups());
        ASSERT_TRUE(m.start(meterOf(2144, "2.30", 6, 44001), !late)) << m.sim.commandLog.join('|').toStdString();
        // Unanswered by the end of the connect sequence, the options are unknown until the reply comes: nothing
        // stands in for them.
        ASSERT_EQ(bool(m.state().DeviceSoftwareOptions.Received), !late);
        ASSERT_EQ(m.state().DeviceSoftwareOptions.Value, late ? 0 : 6);
        ASSERT_EQ(bool(held), late);
        LabelDeviceSettings *print = m.t().lblPrintSetting[2];
        EXPECT_EQ(print->Caption().toStdString(), "Result");
        ASSERT_TRUE(m.pick(print, "Disabled"));

        const qsizetype mark = m.sim.commandLog.size();
        const bool enabled = m.w().ApplySetupButton()->isEnabled();
        QTest::mouseClick(m.w().ApplySetupButton(), Qt::LeftButton);
        if (late) {
            // The reply comes once the transfer is over, or once the program has gone on without one: two polls,
            // or a while of nothing.
            waitFor(
                [&] {
                    return m.transferSince(mark).isEmpty()
                               ? m.sim.commandLog.mid(mark).count(QStringLiteral("gds")) >= 2
                               : m.transferDone(mark);
                },
                3000);
            ASSERT_EQ(m.state().DeviceSoftwareOptions.Value, 0) << "the reply came before it was let go";
            m.sim.registerCommand(QStringLiteral("gso"), answer);
            held();
            ASSERT_TRUE(waitFor([&] { return m.state().DeviceSoftwareOptions.Value == 6; }, EventWaitMs));
            // A disabled Apply, or one that ended at once because the options query was given up by then ("nothing
            // was sent"), is pressed again by the user once it is enabled.
            if ((!enabled || !m.prompts.asked.isEmpty()) && m.transferSince(mark).isEmpty()) {
                if (!m.prompts.asked.isEmpty()) {
                    EXPECT_EQ(m.prompts.asked.value(0).prompt,
                              QStringLiteral("The device did not report its options: nothing was sent."));
                }
                ASSERT_TRUE(waitFor([&] { return m.w().ApplySetupButton()->isEnabled(); }, EventWaitMs));
                QTest::mouseClick(m.w().ApplySetupButton(), Qt::LeftButton);
            }
        } else {
            ASSERT_TRUE(enabled);
        }
        ASSERT_TRUE(waitFor([&] { return m.transferDone(mark); }, EventWaitMs))
            << m.sim.commandLog.mid(mark).join('|').toStdString();
        const QStringList sent = m.transferSince(mark);
        std::cout << (late ? "options reply late:     " : "options reply at once: ") << sent.join(" | ").toStdString()
                  << std::endl;
        ASSERT_EQ(sent.size(), 4);
        if (!late) {
            // The meter's own setup with LAFmax's print off.
            EXPECT_EQ(sent[0].toStdString(), "sdc FFF03FF");
            EXPECT_EQ(sent[3].mid(4 + 1, 1).toStdString(), "0") << sent[3].toStdString();
            EXPECT_EQ(field(sent[2], 4), "05325F") << sent[2].toStdString();
            atOnce = sent;
        } else {
            EXPECT_TRUE(sent == atOnce) << differences(sent, atOnce);
        }
    }
}

// A 2141 without the LAFn option, whose own setup holds the percentages 5, 50 and 95 %: the table cannot show them.
// One storage interval changed and Apply pressed: the meter receives its own percentages, and all else as a 2141
// with the option receives for the same acts.
TEST(SetupModelOnMeter, ApplyOnAMeterWithoutLAFnSendsItsOwnPercentages) {
    QStringList withOption;
    for (const int options : {6, 4}) {
        SCOPED_TRACE(options == 6 ? "with the LAFn option" : "without the LAFn option");
        SetupMeter m;
        ASSERT_TRUE(m.withStandardSetups());
        ASSERT_TRUE(m.start(meterOf(2141, "1.40", options, 41001))) << m.sim.commandLog.join('|').toStdString();
        const char *const shown[3] = {"5 %", "50 %", "95 %"};
        for (int k = 1; k <= 3; ++k)
            EXPECT_EQ(m.t().lblLAFnPercentSetting[size_t(k)]->Caption().toStdString(),
                      options == 6 ? shown[k - 1] : "---");
        ASSERT_TRUE(m.pick(m.t().lblStorageSetting[2], "10 sec"));
        const QStringList sent = m.apply();
        std::cout << "options " << options << ": " << sent.join(" | ").toStdString() << std::endl;
        ASSERT_EQ(sent.size(), 3) << sent.join('|').toStdString();
        EXPECT_EQ(field(sent[2], 3), "05325F") << sent[2].toStdString();
        if (options == 6)
            withOption = sent;
        else
            EXPECT_TRUE(sent == withOption) << differences(sent, withOption);
    }
}

// A stored setup whose LAFmax print code (6) the print list does not offer shows "---" in that cell. "Disabled" chosen
// there is the user's choice like any other: the setup takes it, the cell shows it, and Apply sends print code 0 for
// LAFmax where the meter held "Result".
TEST(SetupModelOnMeter, DisabledChosenInACellShowingDashesReachesTheMeter) {
    SetupMeter m;
    ASSERT_TRUE(m.withStandardSetups());
    const QString folder = m.appData.path() + QStringLiteral("/ORMEL-Kerno/Configuration");
    DeviceSetupRecord stored;
    ::InitSetupDefaults(stored);
    stored.SetupName = QStringLiteral("Print Six");
    stored.SourcePath = folder + QStringLiteral("/Print Six.xml");
    stored.PrintCode[2] = 6;
    {
        AppContext ctx;
        ctx.LogFolder = m.env.path();
        ASSERT_EQ(cXMLConfiguration(ctx, stored).SaveConfiguration(), 0);
    }
    ASSERT_TRUE(m.start(meterOf(2144, "2.30", 6, 44001))) << m.sim.commandLog.join('|').toStdString();
    ASSERT_EQ(m.sim.device.connect.setup.print[2], 15);
    ASSERT_TRUE(m.pickSetup("Print Six"));
    LabelDeviceSettings *print = m.t().lblPrintSetting[2];
    ASSERT_EQ(print->Caption().toStdString(), "---");
    EXPECT_TRUE(m.pick(print, "Disabled")) << print->Caption().toStdString();
    EXPECT_TRUE(m.w().StoredSetupsBox()->InfoImageVisible()) << "marked changed";
    const QStringList sent = m.apply();
    std::cout << sent.join(" | ").toStdString() << std::endl;
    ASSERT_EQ(sent.size(), 4) << sent.join('|').toStdString();
    EXPECT_EQ(field(sent[3], 1).substr(1, 1), "0") << sent[3].toStdString();
    EXPECT_EQ(m.sim.device.connect.setup.print[2], 0);
}

// What the setup table shows: every cell's caption and whether it is greyed, the display boxes, the selector's name.
QStringList shownTable(SetupMeter &m) {
    const SetupTableWidgets &t = m.t();
    QStringList out{m.w().StoredSetupsBox()->Text()};
    auto add = [&out](const LabelDeviceSettings *l) {
        if (l)
            out << l->objectName() + u'=' + l->Caption() + (l->isEnabled() ? u'+' : u'-');
    };
    for (const auto *l : t.lblDisplaySetting)
        add(l);
    for (const auto *l : t.lblStorageSetting)
        add(l);
    for (const auto *l : t.lblPrintSetting)
        add(l);
    for (const auto *l : t.lblPeakLevelSetting)
        add(l);
    for (const auto *l : t.lblLAFnPercentSetting)
        add(l);
    for (const auto *l : {t.lblLAEWeighting, t.lblOctaveMode, t.lblOctaveDisplayWeighting, t.lblOctaveStorageWeighting,
                          t.lblMeasurementSynchronisation})
        add(l);
    for (const auto *c : t.chkEnableKernoDisplay)
        if (c)
            out << c->objectName() + (c->isChecked() ? u'1' : u'0');
    for (const auto *c : t.chkDisplayLocation)
        if (c)
            out << c->objectName() + QString::number(c->Value());
    return out;
}

// The lines of two lists that differ, side by side.
std::string listDifferences(const QStringList &with, const QStringList &without) {
    std::string out;
    for (qsizetype i = 0; i < std::max(with.size(), without.size()); ++i)
        if (with.value(i) != without.value(i))
            out += "\n  " + without.value(i).toStdString() + " -> " + with.value(i).toStdString();
    return out;
}

// A 2141 or 2143 below firmware 1.42 answers "ssc" without the synchronisation. "On the Hour" applied, then only the
// LAE weighting changed and applied: the meter receives, the table shows and Save as writes what they do on a meter
// of 1.42, whose reply carries it.
// The LAE weighting applied alone, what went to the meter kept in `sent`; true once the polls after it were answered.
bool applyLaeWeightingAlone(SetupMeter &m, QStringList &sent) {
    if (!m.pick(m.t().lblLAEWeighting, "Weighting 1 sec"))
        return false;
    sent = m.apply();
    return m.pollsAnswered();
}

TEST(SetupModelOnMeter, ALaterApplyKeepsTheSynchronisationTheMeterWasSent) {
    struct Case {
        int variant;
        const char *firmware;
        bool carried; // the "ssc" reply carries the synchronisation: the run the others are held to
    };
    struct Run {
        QStringList first, second, shownFirst, shownSecond;
        QByteArray saved;
    };
    std::map<int, Run> carriedRun;
    for (const Case &k :
         {Case{2141, "1.42", true}, Case{2141, "1.40", false}, Case{2143, "1.42", true}, Case{2143, "1.41", false}}) {
        SCOPED_TRACE(std::to_string(k.variant) + " at " + k.firmware);
        SetupMeter m;
        ASSERT_TRUE(m.withStandardSetups());
        SimDeviceModel meter = meterOf(k.variant, k.firmware, 6, 41001);
        meter.connect.setup.synchronisation = false;
        ASSERT_TRUE(m.start(meter)) << m.sim.commandLog.join('|').toStdString();
        LabelDeviceSettings *sync = m.t().lblMeasurementSynchronisation;
        EXPECT_EQ(sync->Caption().toStdString(), "Disabled");
        Run run;
        ASSERT_TRUE(m.pick(sync, "On the Hour"));
        run.first = m.apply();
        ASSERT_TRUE(m.pollsAnswered());
        run.shownFirst = shownTable(m);
        ASSERT_TRUE(applyLaeWeightingAlone(m, run.second));
        run.shownSecond = shownTable(m);
        run.saved = m.saveAs("Synchronised");
        std::cout << k.variant << " at " << k.firmware << ": " << run.first.join(" | ").toStdString() << " then "
                  << run.second.join(" | ").toStdString() << std::endl;
        ASSERT_EQ(run.first.size(), 3);
        ASSERT_EQ(run.second.size(), 3);
        if (k.carried) {
            EXPECT_EQ(field(run.first[1], 2), "1") << run.first[1].toStdString();
            EXPECT_EQ(field(run.second[1], 2), "1") << run.second[1].toStdString();
            EXPECT_EQ(field(run.second[2], 1), "0") << run.second[2].toStdString();
            EXPECT_TRUE(run.shownSecond.contains("lblMeasurementSynchronisation=On the Hour+"))
                << run.shownSecond.join('|').toStdString();
            EXPECT_TRUE(m.sim.device.connect.setup.synchronisation);
            carriedRun[k.variant] = run;
            continue;
        }
        const Run &held = carriedRun[k.variant];
        EXPECT_TRUE(run.first == held.first) << differences(run.first, held.first);
        EXPECT_TRUE(run.second == held.second) << differences(run.second, held.second);
        EXPECT_TRUE(run.shownFirst == held.shownFirst) << listDifferences(run.shownFirst, held.shownFirst);
        EXPECT_TRUE(run.shownSecond == held.shownSecond) << listDifferences(run.shownSecond, held.shownSecond);
        EXPECT_TRUE(run.saved == held.saved) << "saved file:" << fileDifferences(run.saved, held.saved);
    }
}

// Below firmware 1.42 the meter's "ssc" reply carries no synchronisation. "On the Hour" applied while that reply comes
// 9 s late, after the transfer gave up: once it came, the meter's own setup (chosen in the selector) shows and Save as
// writes what they do when the reply comes on time.
TEST(SetupModelOnMeter, AStorageReplyAfterTheTransferGaveUpLeavesTheSynchronisationSent) {
    QStringList shownOnTime;
    QByteArray savedOnTime;
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "ssc reply 9 s late" : "on time");
        SetupMeter m;
        ASSERT_TRUE(m.withStandardSetups());
        SimDeviceModel meter = meterOf(2141, "1.40", 6, 41001);
        meter.connect.setup.synchronisation = false;
        ASSERT_TRUE(m.start(meter)) << m.sim.commandLog.join('|').toStdString();
        ASSERT_TRUE(m.pick(m.t().lblMeasurementSynchronisation, "On the Hour"));
        if (late)
            m.sim.faults.replyDelayMs.insert(QStringLiteral("ssc"), 9000);
        const qsizetype mark = m.sim.commandLog.size();
        QTest::mouseClick(m.w().ApplySetupButton(), Qt::LeftButton);
        if (late) {
            ASSERT_TRUE(waitFor([&] { return !m.prompts.asked.isEmpty(); }, EventWaitMs));
            EXPECT_EQ(m.prompts.asked.front().prompt, "Timeout during setup transfer!");
            // The meter carries the command out, and answers, only now.
            ASSERT_TRUE(waitFor([&] { return m.events.contains(QStringLiteral("< ssc")); }, EventWaitMs + 9000))
                << m.events.join('|').toStdString();
        } else {
            ASSERT_TRUE(waitFor([&] { return m.transferDone(mark); }, EventWaitMs));
        }
        ASSERT_TRUE(m.pollsAnswered());
        ASSERT_TRUE(m.sim.device.connect.setup.synchronisation);
        // The meter's own setup, the selector's first row, chosen.
        UserComboBox *box = m.w().StoredSetupsBox();
        QTest::mouseClick(box->Button(), Qt::LeftButton, {}, box->Button()->rect().center());
        QListWidget *list = m.w().StoredSetupsList();
        ASSERT_TRUE(list->isVisible());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        ASSERT_EQ(m.setup().ShownSetup, 1);
        const QStringList shown = shownTable(m);
        const QByteArray saved = m.saveAs("Synchronised");
        if (!late) {
            EXPECT_TRUE(shown.contains("lblMeasurementSynchronisation=On the Hour+")) << shown.join('|').toStdString();
            shownOnTime = shown;
            savedOnTime = saved;
            continue;
        }
        EXPECT_TRUE(shown == shownOnTime) << listDifferences(shown, shownOnTime);
        EXPECT_TRUE(saved == savedOnTime) << "saved file:" << fileDifferences(saved, savedOnTime);
    }
}

// The meter's own setup, the selector's first row, chosen.
void showOwnSetup(SetupMeter &m) {
    UserComboBox *box = m.w().StoredSetupsBox();
    QTest::mouseClick(box->Button(), Qt::LeftButton, {}, box->Button()->rect().center());
    QListWidget *list = m.w().StoredSetupsList();
    ASSERT_TRUE(list->isVisible());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    ASSERT_EQ(m.setup().ShownSetup, 1);
}

// A setup command the meter takes but whose reply is lost: the transfer times out not knowing what the meter holds.
// Until the meter has answered the setup query asked then, the meter's own setup shows its part as unknown and Save
// as refuses it; then the meter's own setup shows and Save as writes what they do when the reply comes on time, and a
// later Apply of the LAE weighting alone sends what the meter holds.
TEST(SetupModelOnMeter, ACommandWhoseReplyIsLostIsReadBackFromTheMeter) {
    struct Case {
        int variant;
        const char *firmware;
        const char *command, *query; // the command whose reply is lost, the query that reads its part again
        LabelDeviceSettings *(*cell)(SetupMeter &);
        const char *caption;
    };
    const auto sync = [](SetupMeter &m) { return m.t().lblMeasurementSynchronisation; };
    const auto threshold = [](SetupMeter &m) { return m.t().lblPeakLevelSetting[1]; };
    const Case cases[] = {{2141, "1.40", "ssc", "gsc", sync, "On the Hour"},
                          {2143, "1.42", "ssc", "gsc", sync, "On the Hour"},
                          {2144, "2.30", "smc", "gmc", threshold, "> 100 dB"}};
    for (const Case &k : cases) {
        struct Run {
            QStringList shown, second;
            QByteArray saved;
            bool sync = false;
            std::array<int, 3> thresholds{};
        };
        Run onTime;
        for (const bool lost : {false, true}) {
            SCOPED_TRACE(std::to_string(k.variant) + " at " + k.firmware + (lost ? ", reply lost" : ", on time"));
            SetupMeter m;
            ASSERT_TRUE(m.withStandardSetups());
            SimDeviceModel meter = meterOf(k.variant, k.firmware, 6, 41001);
            meter.connect.setup.synchronisation = false;
            ASSERT_TRUE(m.start(meter)) << m.sim.commandLog.join('|').toStdString();
            ASSERT_TRUE(m.pick(k.cell(m), k.caption));
            const qsizetype mark = m.sim.commandLog.size();
            if (lost) {
                m.sim.faults.lostLines.insert(QString::fromLatin1(k.command), 1);
                // The meter's answer to the query that reads it back waits until the test has looked.
                m.holdReply(k.query);
            }
            QTest::mouseClick(m.w().ApplySetupButton(), Qt::LeftButton);
            if (lost) {
                ASSERT_TRUE(waitFor([&] { return !m.prompts.asked.isEmpty(); }, EventWaitMs));
                EXPECT_EQ(m.prompts.asked.front().prompt, "Timeout during setup transfer!");
                ASSERT_TRUE(waitFor([&] { return bool(m.held); }, EventWaitMs)) << m.fromSdc().join('|').toStdString();
                // Not known meanwhile: shown as such, and not saved.
                showOwnSetup(m);
                EXPECT_EQ(k.cell(m)->Caption(), QStringLiteral("---"));
                EXPECT_EQ(m.saveAs("Unknown"), QByteArray("no file"));
                EXPECT_EQ(m.prompts.asked.value(1).prompt,
                          QStringLiteral("The device has not reported its setup yet: nothing was saved."));
                m.prompts.dialogAnswers.clear();
                std::exchange(m.held, nullptr)();
                ASSERT_TRUE(waitFor([&] { return CellsTheMeterTakes(m.state()).OwnSetup; }, EventWaitMs));
            } else {
                ASSERT_TRUE(waitFor([&] { return m.transferDone(mark); }, EventWaitMs));
            }
            ASSERT_TRUE(m.pollsAnswered());
            Run run;
            showOwnSetup(m);
            run.shown = shownTable(m);
            run.saved = m.saveAs("Held");
            showOwnSetup(m);
            ASSERT_TRUE(m.pick(m.t().lblLAEWeighting, "Weighting 1 sec"));
            run.second = m.apply();
            run.sync = m.sim.device.connect.setup.synchronisation;
            run.thresholds = m.sim.device.connect.setup.thresholds;
            std::cout << k.variant << (lost ? " lost: " : " on time: ") << run.second.join(" | ").toStdString()
                      << std::endl;
            if (!lost) {
                onTime = run;
                continue;
            }
            EXPECT_TRUE(run.shown == onTime.shown) << listDifferences(run.shown, onTime.shown);
            EXPECT_TRUE(run.saved == onTime.saved) << "saved file:" << fileDifferences(run.saved, onTime.saved);
            EXPECT_TRUE(run.second == onTime.second) << differences(run.second, onTime.second);
            EXPECT_EQ(run.sync, onTime.sync);
            EXPECT_EQ(run.thresholds, onTime.thresholds);
        }
    }
}

// What the meter holds of its setup.
QString meterHolds(const SetupMeter &m) {
    const SimSetupModel &h = m.sim.device.connect.setup;
    QStringList out;
    for (int code : h.storage)
        out << QString::number(code);
    for (int code : h.display)
        out << QString::number(code);
    for (int code : h.print)
        out << QString::number(code);
    for (int t : h.thresholds)
        out << QString::number(t);
    out << QString::number(h.laeWeighting) << QString::number(h.synchronisation) << QString::number(h.displayMask, 16);
    return out.join(u' ');
}

// A setup query answered 25 s late (a busy meter, a buffering adapter): its asks at connect and the two asks again are
// held on the link, the query is given up and asked again after the pause; the three first replies come, the user
// edits the part and applies it, and only then the reply to the ask after the pause lands, telling of the meter as it
// was. It is passed over: the table shows, a second Apply of the LAE weighting alone sends and the meter holds at the
// end what the same acts give when every reply comes at once. The follow-up's clock is the test's, so the seconds of
// waiting pass at once.
TEST(SetupModelOnMeter, ASetupReplyAskedBeforeAnApplyDoesNotUndoIt) {
    struct Case {
        int variant;
        const char *firmware;
        const char *query;
        LabelDeviceSettings *(*cell)(SetupMeter &);
        const char *caption;
    };
    const Case cases[] = {
        {2144, "2.30", "gmc", [](SetupMeter &m) { return m.t().lblPeakLevelSetting[1]; }, "> 140 dB"},
        {2144, "2.30", "gsc", [](SetupMeter &m) { return m.t().lblStorageSetting[18]; }, "125 ms"},
        {2141, "1.50", "gsc", [](SetupMeter &m) { return m.t().lblMeasurementSynchronisation; }, "On the Hour"},
    };
    for (const Case &k : cases) {
        struct Run {
            QStringList first, shown, second;
            QString held;
        };
        Run onTime;
        for (const bool late : {false, true}) {
            SCOPED_TRACE(std::to_string(k.variant) + " at " + k.firmware + ", " + k.query +
                         (late ? " answered late" : " on time"));
            SetupMeter m;
            ASSERT_TRUE(m.withStandardSetups());
            SimDeviceModel meter = meterOf(k.variant, k.firmware, 6, 41002);
            meter.connect.setup.thresholds = {135, 137, 140};
            meter.connect.setup.synchronisation = false;
            if (late)
                m.sim.faults.heldLines << QString::fromLatin1(k.query);
            m.sim.device = meter;
            ASSERT_TRUE(m.launch());
            QueryFollowUp &followUp = m.program->DeviceSession()->FollowUp;
            auto now = std::make_shared<qint64>(followUp.ElapsedMs());
            followUp.ElapsedMs = [now] { return *now; };
            if (late) {
                const QString query = QString::fromLatin1(k.query);
                const auto asked = [&] { return m.sim.commandLog.count(query); };
                ASSERT_TRUE(m.sequenceThrough()) << m.sim.commandLog.join('|').toStdString();
                // Asked at connect (and by the Setup tab as the meter came), none answered.
                const qsizetype atConnect = asked();
                ASSERT_GE(atConnect, 1);
                // Asked again twice, 2 s apart, then given up.
                for (const int again : {1, 2}) {
                    *now += QueryFollowUp::ReplyWaitMs;
                    ASSERT_TRUE(waitFor([&] { return asked() == atConnect + again; }, EventWaitMs)) << asked();
                }
                *now += QueryFollowUp::ReplyWaitMs;
                ASSERT_TRUE(waitFor([&] { return m.log().contains(QStringLiteral("no reply to \"%1\"").arg(query)); },
                                    EventWaitMs));
                // Asked again after the pause.
                *now += QueryFollowUp::SlowReaskMs;
                ASSERT_TRUE(waitFor([&] { return asked() == atConnect + 3; }, EventWaitMs)) << asked();
                ASSERT_EQ(m.sim.heldLineCount(), atConnect + 3);
                // The meter holds no more than these; the replies to all but the last ask land. (An ask made before
                // the meter told its number, on a loaded machine, may be another meter's: its reply costs a confirming
                // ask, answered at once.)
                m.sim.faults.heldLines.clear();
                m.sim.releaseHeldLines(int(atConnect) + 2);
            }
            ASSERT_TRUE(m.reported()) << m.sim.commandLog.join('|').toStdString();
            Run run;
            ASSERT_TRUE(m.pick(k.cell(m), k.caption));
            run.first = m.apply();
            // The reply to the ask after the pause lands after the Apply.
            if (late)
                m.sim.releaseHeldLines(1);
            ASSERT_TRUE(m.pollsAnswered());
            run.shown = shownTable(m);
            ASSERT_TRUE(applyLaeWeightingAlone(m, run.second));
            run.held = meterHolds(m);
            std::cout << k.variant << ' ' << k.query << (late ? " late: " : " on time: ")
                      << run.second.join(" | ").toStdString() << std::endl;
            if (!late) {
                onTime = run;
                continue;
            }
            EXPECT_EQ(m.sim.heldLineCount(), 0);
            EXPECT_TRUE(run.first == onTime.first) << differences(run.first, onTime.first);
            EXPECT_TRUE(run.shown == onTime.shown) << listDifferences(run.shown, onTime.shown);
            EXPECT_TRUE(run.second == onTime.second) << differences(run.second, onTime.second);
            EXPECT_EQ(run.held.toStdString(), onTime.held.toStdString());
        }
    }
}

// The follow-up's clock made the test's: a reply the program waits for is asked again only when the test moves it on.
std::shared_ptr<qint64> testClock(SetupMeter &m) {
    QueryFollowUp &followUp = m.program->DeviceSession()->FollowUp;
    auto now = std::make_shared<qint64>(followUp.ElapsedMs());
    followUp.ElapsedMs = [now] { return *now; };
    return now;
}

// The meter goes quiet until the program has reset its link, then answers again; `meanwhile` runs while it is quiet.
bool quietSpell(SetupMeter &m, const std::function<void()> &meanwhile = {}) {
    m.sim.faults.silenceAfter = int(m.sim.commandLog.size());
    if (!waitFor([&] { return m.state().ConnectState < 2; }, EventWaitMs))
        return false;
    if (meanwhile)
        meanwhile();
    m.sim.faults.silenceAfter = -1;
    return true;
}

// The same meter pulled and plugged back.
bool pulledAndPluggedBack(SetupMeter &m) {
    simSession(m.sim).unplug();
    return waitFor([&] { return m.state().ConnectState == 0; }, EventWaitMs) && simSession(m.sim).replug();
}

// The first reply to a setup query held on the link (a busy meter) while the link is reset by a quiet spell, the same
// meter pulled and plugged back, or another meter plugged in for a while and then the first one again; or, with no
// reset, while the user looks at the Setup tab once more. The meter answers the later asks meanwhile. The user edits
// the part and applies it, goes to the Data tab and back; only then the held reply lands, telling of the meter as it
// was. It is passed over: the table shows, Save As writes, and a second Apply of the LAE weighting alone sends and
// leaves on the meter what the same acts give when every reply comes at once.
// One test per kind of reset, so that each stays well within the suite's time limit.
enum HeldAcross { QuietSpell, PluggedBack, AnotherMeterMeanwhile, SetupTabAgain };

class AReplyHeldAcrossAResetOfTheLink : public ::testing::TestWithParam<HeldAcross> {};

TEST_P(AReplyHeldAcrossAResetOfTheLink, DoesNotUndoAnApply) {
    using Reset = HeldAcross;
    struct Case {
        int variant;
        const char *firmware;
        const char *query;
        Reset reset;
        std::function<bool(SetupMeter &)> edit; // the user's edit of the part
    };
    const auto pick = [](LabelDeviceSettings *(*cell)(SetupMeter &), const char *caption) {
        return [cell, caption](SetupMeter &m) { return m.pick(cell(m), caption); };
    };
    const auto threshold = pick([](SetupMeter &m) { return m.t().lblPeakLevelSetting[1]; }, "> 140 dB");
    const auto sync = pick([](SetupMeter &m) { return m.t().lblMeasurementSynchronisation; }, "On the Hour");
    const auto storage = pick([](SetupMeter &m) { return m.t().lblStorageSetting[2]; }, "10 sec");
    const auto print = pick([](SetupMeter &m) { return m.t().lblPrintSetting[2]; }, "Disabled");
    const auto displayBox = [](SetupMeter &m) { return m.clickDisplayBox(2); };
    const Case cases[] = {
        {2144, "2.30", "gmc", QuietSpell, threshold},
        {2141, "1.50", "gsc", QuietSpell, sync},
        {2144, "2.30", "gmc", PluggedBack, threshold},
        {2141, "1.50", "gsc", PluggedBack, sync},
        {2141, "1.50", "gdc", QuietSpell, displayBox},
        {2143, "1.44", "gmc", PluggedBack, threshold},
        {2142, "1.44", "gdc", AnotherMeterMeanwhile, displayBox},
        {2144, "2.30", "gsc", AnotherMeterMeanwhile, storage},
        {2145, "2.11", "gdc", PluggedBack, displayBox},
        {2141, "1.50", "gsc", SetupTabAgain, storage},
        {2144, "2.30", "gmc", SetupTabAgain, threshold},
        {2144, "2.30", "gpc", SetupTabAgain, print},
    };
    for (const Case &k : cases) {
        if (k.reset != GetParam())
            continue;
        struct Run {
            QStringList first, shown, second;
            QByteArray saved;
            QString held;
        };
        Run onTime;
        for (const bool late : {false, true}) {
            SCOPED_TRACE(std::to_string(k.variant) + ", " + k.query + ", reset " + std::to_string(int(k.reset)) +
                         (late ? ", first reply held" : ", on time"));
            SetupMeter m;
            ASSERT_TRUE(m.withStandardSetups());
            SimDeviceModel meter = meterOf(k.variant, k.firmware, 6, 41003);
            meter.connect.setup.thresholds = {135, 137, 140};
            meter.connect.setup.synchronisation = false;
            const QString query = QString::fromLatin1(k.query);
            if (late)
                m.sim.faults.heldFirstLines.insert(query, 1);
            m.sim.device = meter;
            ASSERT_TRUE(m.launch());
            testClock(m);
            ASSERT_TRUE(m.sequenceThrough()) << m.sim.commandLog.join('|').toStdString();
            ASSERT_EQ(m.sim.heldLineCount(), late ? 1 : 0);
            switch (k.reset) {
            case QuietSpell:
                ASSERT_TRUE(quietSpell(m));
                break;
            case PluggedBack:
                ASSERT_TRUE(pulledAndPluggedBack(m));
                break;
            case AnotherMeterMeanwhile: {
                SimDeviceModel first, other = meterOf(k.variant, k.firmware, 6, 41007);
                ASSERT_TRUE(m.plugInstead(first, other)) << m.sim.commandLog.join('|').toStdString();
                ASSERT_TRUE(m.plugInstead(other, first)) << m.sim.commandLog.join('|').toStdString();
                break;
            }
            case SetupTabAgain:
                ASSERT_TRUE(clickTab(m.w(), "Data;5") && m.pollsAnswered() && clickTab(m.w(), "Setup;1"));
                break;
            }
            ASSERT_TRUE(m.reported()) << m.sim.commandLog.join('|').toStdString();
            Run run;
            ASSERT_TRUE(k.edit(m));
            run.first = m.apply();
            ASSERT_TRUE(clickTab(m.w(), "Data;5") && m.pollsAnswered() && clickTab(m.w(), "Setup;1"));
            ASSERT_TRUE(m.pollsAnswered());
            if (late) {
                m.sim.releaseHeldLines(1);
                ASSERT_TRUE(waitFor(
                    [&] { return m.log().contains(QStringLiteral("\"%1\" passed over").arg(query)); }, EventWaitMs))
                    << m.log().toStdString();
            }
            ASSERT_TRUE(m.pollsAnswered());
            run.shown = shownTable(m);
            run.saved = m.saveAs("Applied");
            ASSERT_TRUE(applyLaeWeightingAlone(m, run.second));
            run.held = meterHolds(m);
            if (!late) {
                onTime = run;
                continue;
            }
            EXPECT_EQ(m.sim.heldLineCount(), 0);
            EXPECT_TRUE(run.first == onTime.first) << differences(run.first, onTime.first);
            EXPECT_TRUE(run.shown == onTime.shown) << listDifferences(run.shown, onTime.shown);
            EXPECT_TRUE(run.saved == onTime.saved) << "saved file:" << fileDifferences(run.saved, onTime.saved);
            EXPECT_TRUE(run.second == onTime.second) << differences(run.second, onTime.second);
            EXPECT_EQ(run.held.toStdString(), onTime.held.toStdString());
        }
    }
}

std::string heldAcrossName(const ::testing::TestParamInfo<HeldAcross> &info) {
    static const char *const names[] = {"QuietSpell", "PluggedBack", "AnotherMeterMeanwhile", "SetupTabAgain"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(SetupModelOnMeter, AReplyHeldAcrossAResetOfTheLink,
                         ::testing::Values(QuietSpell, PluggedBack, AnotherMeterMeanwhile, SetupTabAgain),
                         heldAcrossName);

// Replies lost on the link at connect (one, or every ask until the query is given up), or a meter before on the port
// whose reply stays held while another meter takes its place behind the same open port. The user applies an edit, the
// meter's setup is then changed on its keys, and the user goes to the Data tab and back to Setup: the table shows the
// meter's new value no more than a second later than on a clean link, every ask after the Apply is answered (no "no
// reply" line), and a second Apply sends and leaves on the meter what it does on a clean link. The setup changed back
// on the keys and read again then costs no ask again.
TEST(SetupModelOnMeter, RepliesLostBeforeAnApplyHoldBackNoLaterReply) {
    struct Case {
        const char *name;
        int variant;
        const char *firmware;
        const char *query;
        int lost;          // the query's replies lost at connect
        bool anotherMeter; // the meter at connect, with its first reply held, replaced by another one
        LabelDeviceSettings *(*applied)(SetupMeter &);
        const char *appliedCaption;
        void (*keys)(SimSetupModel &); // what is changed on the meter's keys, then changed back
        void (*keysBack)(SimSetupModel &);
        LabelDeviceSettings *(*watched)(SetupMeter &);
        const char *watchedCaption, *backCaption;
    };
    const auto threshold = [](SetupMeter &m) { return m.t().lblPeakLevelSetting[1]; };
    const auto sync = [](SetupMeter &m) { return m.t().lblMeasurementSynchronisation; };
    const auto lafmaxStorage = [](SetupMeter &m) { return m.t().lblStorageSetting[2]; };
    const auto lowerThreshold = [](SimSetupModel &s) { s.thresholds[0] = 120; };
    const auto raiseThreshold = [](SimSetupModel &s) { s.thresholds[0] = 140; };
    const auto synchronise = [](SimSetupModel &s) { s.synchronisation = true; };
    const auto unsynchronise = [](SimSetupModel &s) { s.synchronisation = false; };
    const Case cases[] = {
        {"one gsc reply lost", 2141, "1.50", "gsc", 1, false, lafmaxStorage, "10 sec", synchronise, unsynchronise, sync,
         "On the Hour", "Disabled"},
        {"three gsc replies lost", 2141, "1.50", "gsc", 3, false, lafmaxStorage, "10 sec", synchronise, unsynchronise,
         sync, "On the Hour", "Disabled"},
        {"one gmc reply lost", 2144, "2.30", "gmc", 1, false, threshold, "> 140 dB", lowerThreshold, raiseThreshold,
         threshold, "> 120 dB", "> 140 dB"},
        {"another meter behind the open port", 2144, "2.30", "gmc", 0, true, threshold, "> 140 dB", lowerThreshold,
         raiseThreshold, threshold, "> 120 dB", "> 140 dB"},
    };
    for (const Case &k : cases) {
        struct Run {
            QStringList first, second;
            qint64 shownAfterMs = 0, shownAgainAfterMs = 0;
            QString held;
        };
        Run onTime;
        for (const bool faulty : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (faulty ? "" : ", on time"));
            SetupMeter m;
            ASSERT_TRUE(m.withStandardSetups());
            SimDeviceModel meter = meterOf(k.variant, k.firmware, 6, 41004);
            meter.connect.setup.thresholds = {135, 137, 140};
            meter.connect.setup.synchronisation = false;
            const QString query = QString::fromLatin1(k.query);
            if (faulty && k.lost)
                m.sim.faults.lostLines.insert(query, k.lost);
            if (faulty && k.anotherMeter)
                m.sim.faults.heldFirstLines.insert(query, 1);
            m.sim.device = meter;
            ASSERT_TRUE(m.launch());
            const std::shared_ptr<qint64> now = testClock(m);
            ASSERT_TRUE(m.sequenceThrough()) << m.sim.commandLog.join('|').toStdString();
            // The query asked again, after the pause of a given-up one too, until the meter's setup is in.
            for (int i = 0; i < 8 && !k.anotherMeter && !CellsTheMeterTakes(m.state()).OwnSetup; ++i) {
                const qsizetype asked = m.sim.commandLog.count(query);
                // The clock moved on until the program asks again (the give-up takes a turn of its own).
                ASSERT_TRUE(waitFor(
                    [&] {
                        if (m.sim.commandLog.count(query) > asked)
                            return true;
                        *now += QueryFollowUp::SlowReaskMs;
                        return false;
                    },
                    EventWaitMs, 100))
                    << i;
                ASSERT_TRUE(m.pollsAnswered());
            }
            if (k.anotherMeter) {
                SimDeviceModel next = meterOf(k.variant, k.firmware, 6, 41005);
                next.connect.setup.thresholds = {135, 137, 140};
                ASSERT_TRUE(quietSpell(m, [&] { m.sim.device = next; }));
            }
            ASSERT_TRUE(m.reported()) << m.sim.commandLog.join('|').toStdString();
            const qsizetype noReplies = m.log().count(QStringLiteral("no reply to"));
            // A reply that comes before the meter has told its number may answer an ask of the meter before.
            const qsizetype passedOverBefore = m.log().count(QStringLiteral("passed over"));
            Run run;
            ASSERT_TRUE(m.pick(k.applied(m), k.appliedCaption));
            run.first = m.apply();
            ASSERT_TRUE(m.pollsAnswered());
            // The meter's setup changed on its keys; the Data tab, then the Setup tab again: how long until the table
            // shows the change.
            const auto reread = [&](void (*keys)(SimSetupModel &), const char *caption) -> qint64 {
                keys(m.sim.device.connect.setup);
                if (!clickTab(m.w(), "Data;5") || !m.pollsAnswered())
                    return -1;
                QElapsedTimer clock;
                clock.start();
                if (!clickTab(m.w(), "Setup;1") ||
                    !waitFor([&] { return k.watched(m)->Caption() == QLatin1String(caption); }, EventWaitMs))
                    return -1;
                const qint64 shown = clock.elapsed();
                return m.pollsAnswered() ? shown : -1;
            };
            run.shownAfterMs = reread(k.keys, k.watchedCaption);
            ASSERT_GE(run.shownAfterMs, 0) << k.watched(m)->Caption().toStdString() << '\n' << m.log().toStdString();
            ASSERT_TRUE(applyLaeWeightingAlone(m, run.second));
            run.held = meterHolds(m);
            // Once more, after the second Apply: a lost reply may still come however late, so the change on the keys
            // costs at most the one ask again that confirms it.
            const qsizetype passedOver = m.log().count(QStringLiteral("passed over"));
            run.shownAgainAfterMs = reread(k.keysBack, k.backCaption);
            ASSERT_GE(run.shownAgainAfterMs, 0) << k.watched(m)->Caption().toStdString() << '\n'
                                                << m.log().toStdString();
            EXPECT_LE(m.log().count(QStringLiteral("passed over")), passedOver + (k.lost > 0 || k.anotherMeter ? 1 : 0))
                << m.log().toStdString();
            EXPECT_EQ(m.log().count(QStringLiteral("no reply to")), noReplies) << m.log().toStdString();
            std::cout << k.name << (faulty ? ": " : " on time: ") << "shown after " << run.shownAfterMs << " ms, "
                      << run.second.join(" | ").toStdString() << std::endl;
            if (!faulty) {
                onTime = run;
                continue;
            }
            // Passed over only where a reply may answer an ask before the Apply (a lost one), or one made while the
            // line was quiet and no meter told its number (whether one was made then is the timers' affair).
            const bool passedOverSince = m.log().count(QStringLiteral("passed over")) > passedOverBefore;
            if (!k.anotherMeter) {
                EXPECT_EQ(passedOverSince, k.lost > 0) << m.log().toStdString();
            }
            EXPECT_LE(run.shownAfterMs, onTime.shownAfterMs + 1000);
            EXPECT_LE(run.shownAgainAfterMs, onTime.shownAgainAfterMs + 1000);
            EXPECT_TRUE(run.first == onTime.first) << differences(run.first, onTime.first);
            EXPECT_TRUE(run.second == onTime.second) << differences(run.second, onTime.second);
            EXPECT_EQ(run.held.toStdString(), onTime.held.toStdString());
        }
    }
}

// A meter of another family on the port first, then the meter the user works on: a cell and a display box edited,
// saved as a file and applied. The meter receives, the table shows and the file holds what the same acts give on
// that meter alone.
TEST(SetupModelOnMeter, TheMeterBeforeLeavesNothingInTheMetersOwnSetup) {
    // The 2145's table has no storage column: its LAE weighting is edited instead.
    const auto edit2145 = [](SetupMeter &m) {
        return m.pick(m.t().lblLAEWeighting, "Weighting 1 sec") && m.clickDisplayBox(2);
    };
    struct Case {
        const char *name;
        SimDeviceModel before, meter;
        std::function<bool(SetupMeter &)> acts;
    };
    const Case cases[] = {
        {"2141 after a 2144", meterOf(2144, "2.30", 6, 44001), meterOf(2141, "1.40", 6, 41001), editLAFmax},
        {"2145 after a 2144", meterOf(2144, "2.30", 6, 44001), meterOf(2145, "2.32", 6, 45001), edit2145},
        {"2141 after a 2145", meterOf(2145, "2.32", 6, 45001), meterOf(2141, "1.40", 6, 41001), editLAFmax},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        QStringList sentAlone, shownAlone;
        QByteArray savedAlone;
        for (const bool alone : {true, false}) {
            SCOPED_TRACE(alone ? "alone" : "after the other");
            SetupMeter m;
            ASSERT_TRUE(m.withStandardSetups());
            if (alone) {
                ASSERT_TRUE(m.start(k.meter)) << m.sim.commandLog.join('|').toStdString();
            } else {
                SimDeviceModel left;
                ASSERT_TRUE(m.start(k.before)) << m.sim.commandLog.join('|').toStdString();
                ASSERT_TRUE(m.plugInstead(left, k.meter)) << m.sim.commandLog.join('|').toStdString();
            }
            ASSERT_TRUE(k.acts(m));
            const QByteArray saved = m.saveAs("Edited");
            const QStringList shown = shownTable(m);
            const QStringList sent = m.apply();
            std::cout << k.name << (alone ? " alone: " : ": ") << sent.join(" | ").toStdString() << std::endl;
            ASSERT_EQ(sent.size(), 3) << sent.join('|').toStdString();
            if (alone) {
                sentAlone = sent;
                shownAlone = shown;
                savedAlone = saved;
                continue;
            }
            EXPECT_TRUE(sent == sentAlone) << differences(sent, sentAlone);
            EXPECT_TRUE(shown == shownAlone) << listDifferences(shown, shownAlone);
            EXPECT_TRUE(saved == savedAlone) << "saved file:" << fileDifferences(saved, savedAlone);
        }
    }
}

// Apply pressed while the meter has not reported its setup (its "gsc" reply does not come): Apply is greyed while it
// waits and a second press adds nothing; the meter unplugged ends the wait with one message and a log line, and a
// meter plugged in later receives nothing, as it receives nothing without the presses. Apply pressed with no meter
// on the port says so at once, and the meter plugged in then receives nothing either.
TEST(SetupModelOnMeter, ApplyWaitingForTheMeterShowsItAndSendsNothingOnceTheMeterGoes) {
    const QString message = QStringLiteral("The device has not reported its setup yet: nothing was sent.");
    QStringList shownWithout;
    for (const bool press : {false, true}) {
        SCOPED_TRACE(press ? "Apply pressed" : "no press");
        SetupMeter m;
        ASSERT_TRUE(m.withStandardSetups());
        const SimMeter::Handler answer = m.sim.commandHandler(QStringLiteral("gsc"));
        m.sim.registerCommand(QStringLiteral("gsc"), [](SimMeter &, const QString &, const QStringList &) {});
        m.sim.device = meterOf(2141, "1.40", 6, 41001);
        ASSERT_TRUE(m.launch() && m.sequenceThrough()) << m.sim.commandLog.join('|').toStdString();
        ASSERT_TRUE(m.pickSetup("Maximum Information"));
        QPushButton *apply = m.w().ApplySetupButton();
        ASSERT_TRUE(apply->isEnabled());
        const qsizetype mark = m.sim.commandLog.size();
        if (press) {
            QTest::mouseClick(apply, Qt::LeftButton);
            EXPECT_FALSE(apply->isEnabled());
            QTest::mouseClick(apply, Qt::LeftButton);
        }
        // The program runs on for two polls: the wait goes on, seen as it is.
        ASSERT_TRUE(m.pollsAnswered());
        EXPECT_NE(apply->isEnabled(), press);
        EXPECT_TRUE(m.prompts.asked.isEmpty());

        QElapsedTimer clock;
        clock.start();
        simSession(m.sim).unplug();
        ASSERT_TRUE(waitFor([&] { return m.state().ConnectState == 0; }, EventWaitMs));
        if (press) {
            EXPECT_TRUE(waitFor([&] { return !m.prompts.asked.isEmpty(); }, 5000));
            std::cout << "the wait ended " << clock.elapsed() << " ms after the unplug" << std::endl;
            EXPECT_EQ(m.prompts.asked.value(0).prompt, message);
            EXPECT_TRUE(apply->isEnabled());
            QFile log(m.env.path() + QStringLiteral("/M214_Kerno.log"));
            ASSERT_TRUE(log.open(QIODevice::ReadOnly));
            EXPECT_EQ(QString::fromLatin1(log.readAll()).count(QStringLiteral(": frmKerno.ApplyMeasurementSettings: ")),
                      1);
        }

        // A 2144 that reports everything comes to the port.
        m.sim.registerCommand(QStringLiteral("gsc"), answer);
        const SimDeviceModel next = meterOf(2144, "2.30", 6, 44001);
        m.sim.device = next;
        m.describe(next);
        ASSERT_TRUE(simSession(m.sim).replug() && m.reported()) << m.sim.commandLog.join('|').toStdString();
        ASSERT_TRUE(waitFor([&] { return CellsTheMeterTakes(m.state()).OwnSetup; }, EventWaitMs));
        ASSERT_TRUE(m.pollsAnswered());
        EXPECT_EQ(m.transferSince(mark).join('|').toStdString(), "");
        EXPECT_EQ(m.prompts.asked.size(), press ? 1 : 0);

        // Unplugged again; Apply pressed while no meter is on the port.
        simSession(m.sim).unplug();
        ASSERT_TRUE(waitFor([&] { return m.state().ConnectState == 0; }, EventWaitMs));
        if (press) {
            ASSERT_TRUE(apply->isEnabled());
            QTest::mouseClick(apply, Qt::LeftButton);
            ASSERT_TRUE(waitFor([&] { return m.prompts.asked.size() == 2; }, 5000));
            EXPECT_EQ(m.prompts.asked.back().prompt, message);
            EXPECT_TRUE(apply->isEnabled());
        }
        ASSERT_TRUE(simSession(m.sim).replug() && m.reported()) << m.sim.commandLog.join('|').toStdString();
        ASSERT_TRUE(waitFor([&] { return CellsTheMeterTakes(m.state()).OwnSetup; }, EventWaitMs));
        ASSERT_TRUE(m.pollsAnswered());
        EXPECT_EQ(m.transferSince(mark).join('|').toStdString(), "");
        EXPECT_EQ(m.prompts.asked.size(), press ? 2 : 0);
        const QStringList shown = shownTable(m);
        if (!press)
            shownWithout = shown;
        else
            EXPECT_TRUE(shown == shownWithout) << listDifferences(shown, shownWithout);
    }
}

// Apply pressed with no meter on the port while a job ahead of it still waits for the user (the calibration level
// asked in the numeric input); another meter is plugged in and reports before that job ends. The press was for no
// meter: nothing reaches the one connected when the transfer's turn comes, and the user is told.
TEST(SetupModelOnMeter, ApplyPressedWithNoMeterSendsNothingToTheMeterPluggedInBeforeItsTurn) {
    SetupMeter m;
    ASSERT_TRUE(m.withStandardSetups());
    ASSERT_TRUE(m.start(meterOf(2144, "2.30", 6, 44001)));
    ASSERT_TRUE(m.pickSetup("Maximum Information"));
    QPushButton *apply = m.w().ApplySetupButton();
    ASSERT_TRUE(apply->isEnabled());

    PictureButton *calibration = m.w().ToolButton(MeasurementButton::Calibration);
    ASSERT_TRUE(waitFor([&] { return calibration->isEnabled(); }, EventWaitMs));
    QTest::mousePress(calibration, Qt::LeftButton);
    QTest::mouseRelease(calibration, Qt::LeftButton);
    QPointer<frmInput> input;
    ASSERT_TRUE(waitFor(
        [&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<frmInput *>(top); dialog && dialog->isVisible())
                    input = dialog;
            return !input.isNull();
        },
        EventWaitMs));

    simSession(m.sim).unplug();
    ASSERT_TRUE(waitFor([&] { return m.state().ConnectState == 0; }, EventWaitMs));
    ASSERT_TRUE(apply->isEnabled());
    QTest::mouseClick(apply, Qt::LeftButton);
    const qsizetype mark = m.sim.commandLog.size();
    const SimDeviceModel next = meterOf(2144, "2.30", 6, 44002);
    m.sim.device = next;
    m.describe(next);
    ASSERT_TRUE(simSession(m.sim).replug() && m.reported()) << m.sim.commandLog.join('|').toStdString();

    QTest::mouseClick(input->Button_Abbruch, Qt::LeftButton);
    ASSERT_TRUE(waitFor(
        [&] { return !m.prompts.asked.isEmpty() && m.session().Queue.Empty() && m.session().Queue.RunningJob == 0; },
        EventWaitMs));
    ASSERT_TRUE(m.pollsAnswered());
    EXPECT_EQ(m.transferSince(mark).join('|').toStdString(), "");
    ASSERT_EQ(m.prompts.asked.size(), 1);
    EXPECT_EQ(m.prompts.asked.value(0).prompt, "The device has not reported its setup yet: nothing was sent.");
    EXPECT_TRUE(m.sim.commandLog.mid(mark).filter(QStringLiteral("scl")).isEmpty());
}

} // namespace setup_model_on_meter

namespace setup_model_on_meter {

// Save configuration as, of the meter's own setup, writes what the meter holds or nothing. A 2141 whose storage reply
// is late: before it is in, and again after the cable went, no file is written and the user is told; once it is in,
// the file holds the meter's values.
TEST(SetupModelOnMeter, SaveAsOfTheMetersOwnSetupWritesWhatItHoldsOrNothing) {
    SetupMeter m;
    SimSetupModel &own = m.sim.device.connect.setup;
    const QString storage = QStringLiteral("066067F7FAAAAAA60");
    for (int v = 1; v <= 17; ++v)
        own.storage[size_t(v)] = storage.mid(v - 1, 1).toInt(nullptr, 16);
    own.thresholds = {135, 137, 140};
    own.percentiles = {5, 50, 95};
    m.sim.device.variant = 2141;
    m.sim.device.firmware = QStringLiteral("1.40");
    const SimMeter::Handler storageReply = m.sim.commandHandler(QStringLiteral("gsc"));
    m.holdReply("gsc");
    ASSERT_TRUE(m.launch());
    ASSERT_TRUE(waitFor([&] { return CellsTheMeterTakes(m.state()).Known && m.held; }, EventWaitMs))
        << m.sim.commandLog.join('|').toStdString();
    ASSERT_FALSE(CellsTheMeterTakes(m.state()).OwnSetup);
    ASSERT_EQ(m.setup().ShownSetup, 1);

    const QString folder = m.appData.path() + QStringLiteral("/Saved");
    ASSERT_TRUE(QDir().mkpath(folder));
    QAction *save = m.w().CommandItem(QStringLiteral("FILE:CONFIG:SAVEAS"));
    ASSERT_TRUE(save && save->isEnabled());
    const auto refused = [&](const char *name) {
        const QString path = folder + u'/' + QString::fromLatin1(name) + QStringLiteral(".xml");
        const int entries = m.setup().SetupList.N();
        m.prompts.asked.clear();
        m.prompts.dialogs.clear();
        m.prompts.dialogAnswers = {path};
        save->trigger();
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_TRUE(m.prompts.dialogs.isEmpty()) << "asked for a file it would not write";
        m.prompts.dialogAnswers.clear();
        ASSERT_EQ(m.prompts.asked.size(), 1);
        EXPECT_EQ(m.prompts.asked[0].prompt, "The device has not reported its setup yet: nothing was saved.");
        EXPECT_EQ(m.setup().SetupList.N(), entries);
        EXPECT_EQ(m.w().StoredSetupsList()->count(), entries);
    };
    {
        SCOPED_TRACE("before the storage reply");
        refused("Early");
        EXPECT_TRUE(m.log().contains(": frmFieldbench.SaveSetup: The device has not reported its setup"));
    }

    m.sim.registerCommand(QStringLiteral("gsc"), storageReply);
    m.held();
    ASSERT_TRUE(m.reported()) << m.sim.commandLog.join('|').toStdString();
    m.prompts.asked.clear();
    const QByteArray saved = m.saveAs("Own");
    ASSERT_TRUE(saved != "no file" && saved != "Save as not offered") << saved.toStdString();
    EXPECT_TRUE(m.prompts.asked.isEmpty());
    DeviceSetupRecord read;
    read.SourcePath = folder + QStringLiteral("/Own.xml");
    cXMLConfiguration xml(m.ctx, read);
    ASSERT_EQ(xml.LoadConfiguration(), 0);
    QString codes;
    for (int v = 1; v <= 17; ++v)
        codes += QString::number(read.StorageCode[size_t(v)], 16).toUpper();
    EXPECT_EQ(codes, storage);
    EXPECT_EQ(read.PeakThreshold, (std::array<qint16, 4>{0, 135, 137, 140}));
    EXPECT_EQ(read.LAFnPercent, (std::array<qint16, 4>{0, 5, 50, 95}));

    {
        SCOPED_TRACE("the cable pulled");
        simSession(m.sim).unplug();
        ASSERT_TRUE(waitFor([&] { return m.state().ConnectState == 0; }, EventWaitMs));
        m.w().SetupTab().ShowSetup(1);
        refused("Gone");
    }
}

} // namespace setup_model_on_meter
