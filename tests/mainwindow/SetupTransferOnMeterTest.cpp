#include "MainTabs.h"
#include "SetupMeter.h"
#include "link/LinkRecords.h"
#include "mainwindow/frmFieldbenchSetupTable.h"
#include "meter-sim/SimMeter.h"
#include "platform/PortTable.h"
#include "platform/QtSerialPort.h"
#include "platform/RegistryStore.h"
#include "session/Session.h"
#include "setup/SetupPopupList.h"
#include "setup/cXMLConfiguration.h"
#include "setup/SetupTransfer.h"
#include "support/CountingPort.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <iostream>

namespace {

TEST(SetupTransferOnMeter, ApplySendsTheCommandsInOrderAndDropsTheCopy)
{
    struct Case {
        int variant;
        const char *firmware, *model;
        QStringList keywords;
    };
    for (const Case &k : {Case{2143, "1.40", "214.3", {"sdc", "ssc", "smc"}},
                          Case{2144, "2.30", "214.4", {"sdc", "ssc", "smc", "spc"}}}) {
        SCOPED_TRACE(k.variant);
        SetupMeter m;
        ASSERT_TRUE(m.start(k.variant, k.firmware)) << m.sim.commandLog.join('|').toStdString();
        frmFieldbench &w = m.w();
        m.editStorage(8);
        ASSERT_EQ(m.setup().SetupList.N(), 2);
        ASSERT_EQ(m.setup().ShownSetup, 2);
        const QStringList sentCaptions = m.captions();
        ASSERT_TRUE(w.ApplySetupButton()->isEnabled());
        w.ApplySetupButton()->click();
        ASSERT_TRUE(waitFor([&] { return m.setup().SetupList.N() == 1; }, EventWaitMs))
            << m.sim.commandLog.join('|').toStdString();
        m.printLog();
        EXPECT_EQ(m.eventsFromSdc().mid(0, 2 * k.keywords.size()), SetupMeter::lockstep(k.keywords))
            << m.events.join('|').toStdString();
        EXPECT_TRUE(m.prompts.asked.isEmpty());
        EXPECT_EQ(m.setup().ShownSetup, 1);
        EXPECT_EQ(w.StoredSetupsList()->count(), 1);
        EXPECT_EQ(w.StoredSetupsBox()->Text(), "Current Configuration");
        EXPECT_FALSE(w.StoredSetupsBox()->InfoImageVisible());
        EXPECT_EQ(m.setup().SetupList[1].StorageCode[6], 8);
        EXPECT_EQ(m.sim.device.connect.setup.storage[6], 8);
        // The meter stored what was sent: entry 1 shows it again.
        w.SetupTab().ShowSetup(1);
        EXPECT_EQ(w.SetupWidgets().lblStorageSetting[6]->Caption(), "10 sec");
        EXPECT_EQ(m.captions(), sentCaptions);
        // The session monitor polls again.
        const qsizetype sent = m.sim.commandLog.size();
        EXPECT_TRUE(waitFor([&] { return m.sim.commandLog.mid(sent).contains("gds"); }, EventWaitMs));
    }
}

TEST(SetupTransferOnMeter, WithheldReplyFailsAfterFiveSeconds)
{
    SetupMeter m;
    ASSERT_TRUE(m.start(2143, "1.40"));
    m.sim.faults.withheld << QStringLiteral("smc");
    m.editStorage(8);
    QElapsedTimer elapsed;
    elapsed.start();
    m.w().ApplySetupButton()->click();
    // Nothing goes out while the transfer waits for the withheld reply.
    qsizetype mostWhileWaiting = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            if (m.program->DeviceSession()->SetupTransferActive)
                mostWhileWaiting = std::max(mostWhileWaiting, m.eventsFromSdc().size());
            return !m.prompts.asked.isEmpty();
        },
        EventWaitMs));
    EXPECT_GE(elapsed.elapsed(), 5000);
    EXPECT_EQ(mostWhileWaiting, 5);
    m.printLog();
    EXPECT_EQ(m.prompts.asked.size(), 1);
    EXPECT_EQ(m.prompts.asked.front().prompt, "Timeout during setup transfer!");
    EXPECT_EQ(m.setup().SetupList.N(), 2);
    EXPECT_EQ(m.setup().SetupList[2].Changed, -1);
    EXPECT_EQ(m.setup().ShownSetup, 2);
    EXPECT_FALSE(m.program->DeviceSession()->SetupTransferActive);
    EXPECT_EQ(m.eventsFromSdc().mid(0, 5), QStringList({"> sdc", "< sdc", "> ssc", "< ssc", "> smc"}))
        << m.events.join('|').toStdString();
    QFile log(m.env.path() + QStringLiteral("/M214_Kerno.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(log.readAll()).count(QStringLiteral("ApplyMeasurementSettings")), 1);
    EXPECT_TRUE(waitFor([&] { return m.fromSdc().contains("gds"); }, EventWaitMs)); // the monitor polls again
}

// A busy desktop can keep the program from running for longer than the whole transfer may take: the meter's
// reply then waits in the port, and the program's first tick after the stall comes before it reads it. The
// transfer still takes the reply and goes on.
TEST(SetupTransferOnMeter, AReplyReadLateByAStalledProgramIsTaken)
{
    SetupMeter m;
    ASSERT_TRUE(m.start(2144, "2.30"));
    // The meter answers "ssc" 250 ms after it took it, on the event loop it shares with the program.
    m.applyWithLateReply("ssc", 250);
    ASSERT_TRUE(waitFor([&] { return m.events.contains("> ssc"); }, EventWaitMs)) << m.events.join('|').toStdString();
    // Neither runs for longer than the budget; then the job tick that was due first comes before the reply.
    QThread::msleep(SetupTransferJob::BudgetMs + 500);
    ASSERT_TRUE(waitFor([&] { return m.setup().SetupList.N() == 1 || !m.prompts.asked.isEmpty(); }, EventWaitMs))
        << m.events.join('|').toStdString();
    EXPECT_TRUE(m.prompts.asked.isEmpty()) << m.prompts.asked.front().prompt.toStdString();
    EXPECT_EQ(m.eventsFromSdc().mid(0, 8), SetupMeter::lockstep({"sdc", "ssc", "smc", "spc"}))
        << m.events.join('|').toStdString();
    EXPECT_EQ(m.sim.device.connect.setup.storage[6], 8);
}

TEST(SetupTransferOnMeter, StrayReplyDoesNotAdvance)
{
    SetupMeter m;
    ASSERT_TRUE(m.start(2143, "1.40"));
    // The meter answers "sdc" only once the stray reply below has been dealt with, however long that takes.
    m.holdReply("sdc");
    m.editStorage(8);
    m.w().ApplySetupButton()->click();
    ASSERT_TRUE(waitFor([&] { return bool(m.held); }, EventWaitMs));
    m.sim.sendLine(QStringLiteral("som 6 1")); // announces the display setup too
    // The program reads the stray reply, the transfer's next step takes it, and the meter takes whatever
    // that step sent; all before the meter's late answer.
    const qint64 stray = m.sim.bytesSent + m.sim.pendingOutput();
    const Session &session = *m.program->DeviceSession();
    ASSERT_TRUE(waitFor(
        [&] {
            return m.port->bytesRead >= stray && session.AcknowledgedReplies.isEmpty() &&
                   m.sim.commandLog.size() >= m.port->commandsWritten;
        },
        EventWaitMs));
    ASSERT_FALSE(m.events.contains(QStringLiteral("< sdc")));
    EXPECT_EQ(m.fromSdc().size(), 1) << m.fromSdc().join('|').toStdString();
    m.held(); // the meter's late answer
    ASSERT_TRUE(waitFor([&] { return m.setup().SetupList.N() == 1; }, EventWaitMs));
    m.printLog();
    EXPECT_EQ(m.eventsFromSdc().mid(0, 6), SetupMeter::lockstep({"sdc", "ssc", "smc"}))
        << m.events.join('|').toStdString();
    EXPECT_TRUE(m.prompts.asked.isEmpty());
}

// Two presses: the second transfer runs after the first, with entry 1 shown, and removes nothing.
TEST(SetupTransferOnMeter, TwoPressesRunTwoTransfers)
{
    SetupMeter m;
    ASSERT_TRUE(m.start(2143, "1.40"));
    m.editStorage(8);
    m.w().ApplySetupButton()->click();
    m.w().ApplySetupButton()->click();
    ASSERT_TRUE(waitFor([&] { return !m.eventsFromSdc(1).isEmpty(); }, EventWaitMs)) << m.events.join('|').toStdString();
    ASSERT_TRUE(waitFor([&] { return !m.program->DeviceSession()->SetupTransferActive; }, EventWaitMs));
    m.printLog();
    const QStringList three = SetupMeter::lockstep({"sdc", "ssc", "smc"});
    EXPECT_EQ(m.eventsFromSdc(0).mid(0, 6), three) << m.events.join('|').toStdString();
    EXPECT_EQ(m.eventsFromSdc(1).mid(0, 6), three) << m.events.join('|').toStdString();
    EXPECT_TRUE(m.prompts.asked.isEmpty());
    EXPECT_EQ(m.setup().SetupList.N(), 1);
    EXPECT_EQ(m.setup().ShownSetup, 1);
    EXPECT_EQ(m.w().StoredSetupsList()->count(), 1);
    EXPECT_EQ(m.sim.device.connect.setup.storage[6], 8);
}

// The thresholds and percentages stand side by side in "smc", two digits each: a threshold under 16 dB sent
// with one digit would shift every field after it. One edit of a print cell and Apply: the meter keeps the
// thresholds it had, and the table shows them again.
TEST(SetupTransferOnMeter, ThresholdsAndPercentagesGoAtTheirWidth)
{
    struct Case {
        std::array<int, 3> thresholds;
        const char *field;
    };
    const Case cases[] = {{{60, 0, 255}, "3C00FF"}, {{1, 2, 3}, "010203"},    {{4, 5, 6}, "040506"},
                          {{7, 8, 9}, "070809"},    {{10, 11, 12}, "0A0B0C"}, {{13, 14, 15}, "0D0E0F"},
                          {{16, 255, 0}, "10FF00"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.field);
        SetupMeter m;
        m.sim.device.connect.setup.thresholds = k.thresholds;
        m.sim.device.connect.setup.percentiles = {5, 50, 1};
        ASSERT_TRUE(m.start(2144, "2.30")) << m.sim.commandLog.join('|').toStdString();
        ASSERT_TRUE(m.pick(m.t().lblPrintSetting[2], "Disabled"));
        const QStringList sent = m.apply();
        ASSERT_EQ(sent.size(), 4) << sent.join('|').toStdString();
        const QStringList smc = sent[2].split(u' ');
        ASSERT_GE(smc.size(), 5) << sent[2].toStdString();
        EXPECT_EQ(smc[3], QLatin1String(k.field)) << sent[2].toStdString();
        EXPECT_EQ(smc[4], "053201") << sent[2].toStdString();
        EXPECT_EQ(m.sim.device.connect.setup.thresholds, k.thresholds);
        EXPECT_EQ(m.sim.device.connect.setup.percentiles, (std::array<int, 3>{5, 50, 1}));
        EXPECT_EQ(m.sim.device.connect.setup.print[2], 0);
        ASSERT_TRUE(waitFor([&] { return m.setup().ShownSetup == 1; }, EventWaitMs));
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(m.t().lblPeakLevelSetting[size_t(i)]->Caption(),
                      QStringLiteral("> %1 dB").arg(k.thresholds[size_t(i - 1)]));
        EXPECT_EQ(m.t().lblPrintSetting[2]->Caption(), "Disabled");
    }
}

// The changed copy sits next to the standard setups: after Apply the table keeps what was sent, and a
// second Apply sends the same commands again.
TEST(SetupTransferOnMeter, SecondApplySendsTheSameSetup)
{
    SetupMeter m;
    ASSERT_TRUE(m.withStandardSetups());
    ASSERT_TRUE(m.start(2144, "2.30"));
    frmFieldbench &w = m.w();
    ASSERT_EQ(m.setup().SetupList.N(), 4);
    m.editStorage(8);
    ASSERT_EQ(m.setup().ShownSetup, 5);
    const QStringList sentCaptions = m.captions();
    const auto transfer = [&] {
        QStringList out;
        for (const QString &line : m.fromSdc())
            if (QStringList{"sdc", "ssc", "smc", "spc"}.contains(line.left(3)))
                out << line;
        return out.mid(0, 4);
    };
    w.ApplySetupButton()->click();
    ASSERT_TRUE(waitFor([&] { return m.setup().SetupList.N() == 4 && !m.program->DeviceSession()->SetupTransferActive; },
                        EventWaitMs));
    const QStringList first = transfer();
    ASSERT_EQ(first.size(), 4) << first.join('|').toStdString();
    EXPECT_EQ(m.setup().ShownSetup, 1);
    EXPECT_EQ(w.StoredSetupsList()->currentRow(), 0);
    EXPECT_EQ(w.StoredSetupsBox()->Text(), "Current Configuration");
    EXPECT_EQ(w.SetupWidgets().lblStorageSetting[6]->Caption(), "10 sec");
    EXPECT_EQ(m.captions(), sentCaptions);

    m.sim.commandLog.clear();
    ASSERT_TRUE(w.ApplySetupButton()->isEnabled());
    w.ApplySetupButton()->click();
    ASSERT_TRUE(waitFor([&] { return transfer().size() == 4 && !m.program->DeviceSession()->SetupTransferActive; },
                        EventWaitMs));
    EXPECT_EQ(transfer(), first);
    EXPECT_EQ(m.setup().SetupList.N(), 4);
    EXPECT_EQ(m.captions(), sentCaptions);
}

// On a meter without the LAFn and C-weighted options whose own setup still holds display bits and storage
// codes for those values: opening the stored-setup list by its button and leaving it with Esc changes no
// cell and not the estimate, the first edit leaves those values at "---", and Apply sends none of them.
TEST(SetupTransferOnMeter, LookingAtTheSetupListChangesNothingApplySends)
{
    struct Case {
        int variant;
        const char *firmware, *model;
        const char *sdc; // the meter shows every value: the rows of its missing options go as it holds them
        QList<int> notStored; // storage rows the meter cannot store: sent as it holds them
    };
    const Case cases[] = {
        {2143, "1.40", "214.3", "sdc FFFF", {13, 14, 15}},
        {2144, "2.30", "214.4", "sdc FFFE3FF", {13, 14, 15, 18, 19, 20, 21, 22}},
        {2145, "2.32", "214.5", "sdc 132CFFFF", {13, 14, 15}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.variant);
        SetupMeter m;
        m.sim.device.connect.softwareOptions = 0;
        m.sim.device.connect.setup.displayMask = 0x1FFFFFFE;
        ASSERT_TRUE(m.start(k.variant, k.firmware)) << m.sim.commandLog.join('|').toStdString();
        frmFieldbench &w = m.w();
        w.resize(1000, 1250);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, EventWaitMs));
        const SetupTableWidgets &t = w.SetupWidgets();
        // Every caption and box as the user sees it, greyed or not.
        const auto look = [&] {
            QStringList out = m.captions();
            for (const auto *l : t.lblStorageSetting)
                if (l)
                    out << (l->isEnabled() ? "enabled" : "greyed");
            for (const auto *c : t.chkEnableKernoDisplay)
                if (c)
                    out << (c->isEnabled() ? "enabled" : "greyed");
            for (const auto *c : t.chkDisplayLocation)
                if (c)
                    out << QString::number(c->Value()) + (c->isEnabled() ? " enabled" : " greyed");
            return out;
        };
        // The Setup tab chosen again on the tab strip shows the memory estimate of the cells.
        ASSERT_TRUE(clickTab(w, "Info;6"));
        clickTab(w, "Setup;1");
        ASSERT_EQ(w.SelectedTabKey(), "Setup;1");
        const QLabel *estimate = w.StatusPanel(StatusBarPanel::DynamicInfo);
        ASSERT_TRUE(estimate->text().startsWith("Memory usage: Hour = ")) << estimate->text().toStdString();
        for (const int v : k.notStored)
            EXPECT_EQ(t.lblStorageSetting[size_t(v)]->Caption().toStdString(), "---") << v;
        const QStringList before = look();
        const QString estimateBefore = estimate->text();

        UserComboBox *box = w.StoredSetupsBox();
        QTest::mouseClick(box->Button(), Qt::LeftButton, {}, box->Button()->rect().center());
        QListWidget *list = w.StoredSetupsList();
        ASSERT_TRUE(list->isVisible());
        QTest::keyClick(list, Qt::Key_Escape);
        EXPECT_FALSE(list->isVisible());
        EXPECT_EQ(look().join(u'|').toStdString(), before.join(u'|').toStdString());
        EXPECT_EQ(estimate->text().toStdString(), estimateBefore.toStdString());

        // The first edit: storage of value 6 to "10 sec" through its cell's list.
        QTest::mouseClick(t.lblStorageSetting[6], Qt::LeftButton, {}, t.lblStorageSetting[6]->rect().center());
        SetupPopupList *cellList = w.CellList();
        ASSERT_TRUE(cellList->isVisible());
        const QList<QListWidgetItem *> rows = cellList->findItems(QStringLiteral("10 sec"), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        cellList->scrollToItem(rows.front());
        const QPoint at = cellList->visualItemRect(rows.front()).center();
        QTest::mouseMove(cellList->viewport(), at);
        QTest::mouseClick(cellList->viewport(), Qt::LeftButton, {}, at);
        EXPECT_FALSE(cellList->isVisible());
        ASSERT_EQ(m.setup().ShownSetup, 2);
        EXPECT_EQ(t.lblStorageSetting[6]->Caption().toStdString(), "10 sec");
        for (const int v : k.notStored) {
            EXPECT_EQ(t.lblStorageSetting[size_t(v)]->Caption().toStdString(), "---") << v;
            EXPECT_FALSE(t.lblStorageSetting[size_t(v)]->isEnabled()) << v;
        }

        ASSERT_TRUE(w.ApplySetupButton()->isEnabled());
        // The rows the meter does not store are not the user's to change: they go as the meter holds them.
        const DeviceSetupRecord own = m.setup().SetupList[1];
        QTest::mouseClick(w.ApplySetupButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor(
            [&] { return m.setup().SetupList.N() == 1 && !m.program->DeviceSession()->SetupTransferActive; }, EventWaitMs))
            << m.sim.commandLog.join('|').toStdString();
        m.printLog();
        const QStringList sent = m.fromSdc();
        ASSERT_GE(sent.size(), 2);
        EXPECT_EQ(sent[0].toStdString(), k.sdc);
        ASSERT_TRUE(sent[1].startsWith(QLatin1String("ssc "))) << sent[1].toStdString();
        const QString storage = sent[1].section(u' ', 1, 1);
        EXPECT_EQ(storage.mid(5, 1).toStdString(), "8") << storage.toStdString();
        for (const int v : k.notStored)
            EXPECT_EQ(storage.mid(v - 1, 1).toStdString(), QString::number(own.StorageCode[size_t(v)], 16).toUpper().toStdString())
                << v << " in " << storage.toStdString();
    }
}

// The table offers only what the meter takes, and Apply sends what it shows: a 2144 without the C-weighted
// option stopped by the user offers no C storage cell, and a 2145 whose options query fails shows and sends a
// prepared setup without the options it cannot be sure of.
TEST(SetupTransferOnMeter, TheMeterGetsWhatTheTableOffersAndShows)
{
    // The row of an open list chosen as the user does: pointed at, then pressed.
    const auto clickRow = [](QListWidget *list, const char *text) {
        ASSERT_TRUE(list->isVisible());
        const QList<QListWidgetItem *> rows = list->findItems(QString::fromLatin1(text), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        list->scrollToItem(rows.front());
        const QPoint at = list->visualItemRect(rows.front()).center();
        QTest::mouseMove(list->viewport(), at);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        EXPECT_FALSE(list->isVisible());
    };
    // The storage digits of rows from..to as the meter holds them.
    const auto ownDigits = [](const DeviceSetupRecord &own, int from, int to) {
        std::string out;
        for (int v = from; v <= to; ++v)
            out += QString::number(own.StorageCode[size_t(v)], 16).toUpper().toStdString();
        return out;
    };
    const auto apply = [](SetupMeter &m) {
        ASSERT_TRUE(m.w().ApplySetupButton()->isEnabled());
        QTest::mouseClick(m.w().ApplySetupButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return m.fromSdc().size() >= 3 && !m.program->DeviceSession()->SetupTransferActive; },
                            EventWaitMs))
            << m.sim.commandLog.join('|').toStdString();
        m.printLog();
    };

    {
        SCOPED_TRACE("2144 without options, measuring, stopped from the menu");
        SetupMeter m;
        m.sim.device.connect.softwareOptions = 0;
        m.sim.device.state = 11;
        ASSERT_TRUE(m.start(2144, "2.30")) << m.sim.commandLog.join('|').toStdString();
        frmFieldbench &w = m.w();
        w.resize(1000, 1250);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, EventWaitMs));
        const SetupTableWidgets &t = w.SetupWidgets();
        QAction *stop = w.CommandItem(QStringLiteral("MEASUREMENT:STOP"));
        ASSERT_TRUE(stop);
        ASSERT_TRUE(waitFor([&] { return stop->isEnabled(); }));
        stop->trigger();
        ASSERT_TRUE(waitFor([&] { return m.sim.device.state == 10 && t.lblStorageSetting[1]->isEnabled(); }));
        const QLabel *estimate = w.StatusPanel(StatusBarPanel::DynamicInfo);
        const QString estimateBefore = estimate->text();
        for (int v = 18; v <= 22; ++v) {
            SCOPED_TRACE(v);
            LabelDeviceSettings *cell = t.lblStorageSetting[size_t(v)];
            EXPECT_EQ(cell->Caption().toStdString(), "---");
            EXPECT_FALSE(cell->isEnabled());
            QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
            EXPECT_FALSE(w.CellList()->isVisible());
        }
        EXPECT_EQ(estimate->text().toStdString(), estimateBefore.toStdString());
        QTest::mouseClick(t.lblStorageSetting[6], Qt::LeftButton, {}, t.lblStorageSetting[6]->rect().center());
        clickRow(w.CellList(), "10 sec");
        // What the meter does not store goes as the meter holds it.
        const DeviceSetupRecord own = m.setup().SetupList[1];
        apply(m);
        const QStringList sent = m.fromSdc();
        ASSERT_TRUE(sent[1].startsWith(QLatin1String("ssc "))) << sent[1].toStdString();
        EXPECT_EQ(sent[1].mid(4 + 17, 5).toStdString(), ownDigits(own, 18, 22)) << sent[1].toStdString();
        EXPECT_EQ(sent[1].mid(4 + 5, 1).toStdString(), "8") << sent[1].toStdString();
    }
    {
        SCOPED_TRACE("2145 answering the options query with an error, a prepared setup with the options");
        SetupMeter m;
        m.sim.device.connect.softwareOptions = 6;
        m.sim.registerCommand(QStringLiteral("gso"), [](SimMeter &s, const QString &kw, const QStringList &) {
            s.sendLine(kw + QStringLiteral(" err"));
        });
        // Saved before the meter was plugged in: every value on the display, LAFn stored.
        const QString folder = m.appData.path() + QStringLiteral("/ORMEL-Kerno/Configuration");
        ASSERT_TRUE(QDir().mkpath(folder));
        DeviceSetupRecord prepared;
        ::InitSetupDefaults(prepared);
        prepared.SetupName = QStringLiteral("Prepared");
        prepared.SourcePath = folder + QStringLiteral("/Prepared.xml");
        prepared.DisplayMask = 0x1FFFFFFE;
        for (int v = 13; v <= 15; ++v)
            prepared.StorageCode[size_t(v)] = 10;
        prepared.StorageCode[6] = 6;
        {
            AppContext ctx;
            ctx.LogFolder = m.env.path();
            ASSERT_EQ(cXMLConfiguration(ctx, prepared).SaveConfiguration(), 0);
        }
        ASSERT_TRUE(m.start(2145, "2.32")) << m.sim.commandLog.join('|').toStdString();
        frmFieldbench &w = m.w();
        w.resize(1000, 1250);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, EventWaitMs));
        const SetupTableWidgets &t = w.SetupWidgets();

        UserComboBox *box = w.StoredSetupsBox();
        QTest::mouseClick(box->Button(), Qt::LeftButton, {}, box->Button()->rect().center());
        clickRow(w.StoredSetupsList(), "Prepared");
        ASSERT_EQ(m.setup().SetupList[m.setup().ShownSetup].SetupName.toStdString(), "Prepared");
        // Shown as the meter's own setup is: no LAFn, no C values, the percentages "---".
        for (int v : {13, 14, 15, 21}) {
            EXPECT_FALSE(t.chkEnableKernoDisplay[size_t(v)]->isChecked()) << v;
            EXPECT_FALSE(t.chkEnableKernoDisplay[size_t(v)]->isEnabled()) << v;
        }
        for (int v = 13; v <= 15; ++v)
            EXPECT_EQ(t.lblStorageSetting[size_t(v)]->Caption().toStdString(), "---") << v;
        for (int k = 1; k <= 3; ++k)
            EXPECT_EQ(t.lblLAFnPercentSetting[size_t(k)]->Caption().toStdString(), "---") << k;
        const DeviceSetupRecord own = m.setup().SetupList[1];
        apply(m);
        const QStringList sent = m.fromSdc();
        EXPECT_EQ(sent[0].toStdString(), "sdc 13001FFF");
        ASSERT_TRUE(sent[1].startsWith(QLatin1String("ssc "))) << sent[1].toStdString();
        EXPECT_EQ(sent[1].mid(4 + 12, 3).toStdString(), ownDigits(own, 13, 15)) << sent[1].toStdString();
        EXPECT_EQ(sent[1].mid(4 + 5, 1).toStdString(), "6") << sent[1].toStdString();
    }
}

// A 2144 at 2.30 with both options: LCF's storage of the meter's own setup set to "125 ms"; then the link is quiet
// for longer than the program waits for a sign of life, and comes back. The meter receives the user's code for
// LCF and its own codes for the rest, as it does without the pause.
TEST(SetupTransferOnMeter, AnEditedSetupOutlastsTheLinkGoingQuiet)
{
    QStringList withoutPause;
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "the link quiet, then back" : "no pause");
        SetupMeter m;
        ASSERT_TRUE(m.withStandardSetups());
        ASSERT_TRUE(m.start(2144, "2.30")) << m.sim.commandLog.join('|').toStdString();
        const auto own = m.sim.device.connect.setup.storage;
        ASSERT_TRUE(m.pick(m.t().lblStorageSetting[18], "125 ms", true));
        // The edit moved the meter's own setup into a changed copy.
        const int copy = m.setup().ShownSetup;
        ASSERT_GT(copy, 1);
        if (quiet) {
            m.sim.faults.silenceAfter = int(m.sim.commandLog.size());
            // The program gives the meter up: an open port without a meter.
            ASSERT_TRUE(waitFor([&] { return m.program->Records().DeviceState.ConnectState < 2; }, EventWaitMs));
            m.sim.faults.silenceAfter = -1;
            ASSERT_TRUE(m.reported()) << m.sim.commandLog.join('|').toStdString();
        }
        const SetupTableWidgets &t = m.w().SetupWidgets();
        EXPECT_EQ(t.lblStorageSetting[18]->Caption().toStdString(), "125 ms");
        EXPECT_EQ(m.setup().ShownSetup, copy);
        EXPECT_TRUE(m.w().StoredSetupsBox()->InfoImageVisible());
        const QStringList sent = m.apply();
        ASSERT_EQ(sent.size(), 4) << sent.join('|').toStdString();
        ASSERT_TRUE(sent[1].startsWith(QLatin1String("ssc "))) << sent[1].toStdString();
        const QString digits = sent[1].mid(4, 27);
        for (int v = 1; v <= 27; ++v)
            if (v != 18) {
                EXPECT_EQ(digits[v - 1], QString::number(own[size_t(v)], 16).toUpper()[0]) << v << " in " << sent[1].toStdString();
            }
        EXPECT_NE(digits[17], QString::number(own[18], 16).toUpper()[0]) << sent[1].toStdString();
        if (!quiet)
            withoutPause = sent;
        else
            EXPECT_EQ(sent.join('|').toStdString(), withoutPause.join('|').toStdString());
    }
}

// "Maximum Information" picked and LAFmax's storage set to "5 sec" before the meter's options reply has come, Apply
// after it: the meter receives what the same pick and edit send with the reply at once.
TEST(SetupTransferOnMeter, AnEditBeforeALateOptionsReplySendsWhatItSendsAfterIt)
{
    QStringList atOnce;
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "options reply late" : "options reply at once");
        SetupMeter m;
        if (late)
            m.holdReply("gso");
        ASSERT_TRUE(m.withStandardSetups());
        ASSERT_TRUE(m.start(2144, "2.30", !late)) << m.sim.commandLog.join('|').toStdString();
        const DeviceStateRecord &s = m.program->Records().DeviceState;
        // A reply that has not come by the end of the connect sequence leaves the options unknown until it comes:
        // nothing stands in for them.
        ASSERT_EQ(bool(s.DeviceSoftwareOptions.Received), !late);
        ASSERT_EQ(s.DeviceSoftwareOptions.Value, late ? 0 : 6);
        ASSERT_TRUE(m.pickSetup("Maximum Information"));
        ASSERT_TRUE(m.pick(m.t().lblStorageSetting[2], "5 sec", true));
        if (late) {
            ASSERT_TRUE(m.held);
            m.held();
            ASSERT_TRUE(waitFor([&] { return s.DeviceSoftwareOptions.Value == 6; }, EventWaitMs));
            ASSERT_TRUE(m.reported());
        }
        EXPECT_EQ(m.w().SetupWidgets().lblStorageSetting[2]->Caption().toStdString(), "5 sec");
        const QStringList sent = m.apply();
        ASSERT_EQ(sent.size(), 4) << sent.join('|').toStdString();
        if (!late)
            atOnce = sent;
        else
            EXPECT_EQ(sent.join('|').toStdString(), atOnce.join('|').toStdString());
    }
}

} // namespace

namespace {

// A linked edit on the meter's setup, and a storage list open under its cell, as a picture for review.
TEST(SetupEditingOnMeter, OpenListAndLinkedCellsPicture)
{
    SetupMeter m;
    ASSERT_TRUE(m.start(2144, "2.30"));
    frmFieldbench &w = m.w();
    w.resize(1000, 1250);
    const CellRef display11{CellFamily::Display, 11};
    const ListOffer offer = w.SetupTab().SetupEdit->Offer(display11);
    const auto at = std::find(offer.Codes.begin(), offer.Codes.end(), 6);
    ASSERT_NE(at, offer.Codes.end());
    w.SetupTab().SetupEdit->Apply(display11, int(at - offer.Codes.begin()));
    w.ShowSetupTableCells();
    const SetupTableWidgets &t = w.SetupWidgets();
    EXPECT_EQ(t.lblDisplaySetting[10]->BackColor(), ColorOfBgr(0xC0C0FF));
    EXPECT_EQ(t.lblDisplaySetting[12]->Caption(), "1 sec");
    QTest::mouseClick(t.lblStorageSetting[13], Qt::LeftButton);
    ASSERT_TRUE(w.CellList()->isVisible());
    QTest::qWait(50);
    const QString folder = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(w.grab().save(folder + QStringLiteral("/setup-2144-editing.png")));
    // Five ticks of the session monitor bring the window colour back.
    Session &s = *m.program->DeviceSession();
    for (int i = 0; i < 5; ++i)
        w.RunSessionCountdowns();
    (void)s;
    EXPECT_NE(t.lblDisplaySetting[10]->BackColor(), ColorOfBgr(0xC0C0FF));
}

} // namespace

namespace {

// Apply, and the cable is pulled as the first command goes out: the transfer ends as soon as the port is seen gone,
// told and logged as the lost connection, not as a timeout after the five seconds a reply may take.
TEST(SetupTransferOnMeter, ApplyAtAPullIsToldAsTheLostConnection) {
    SetupMeter m;
    ASSERT_TRUE(m.start(2143, "1.40"));
    m.editStorage(8);
    m.sim.faults.withheld << QStringLiteral("sdc");
    m.w().ApplySetupButton()->click();
    ASSERT_TRUE(waitFor([&] { return !m.fromSdc().isEmpty(); }, EventWaitMs));
    simSession(m.sim).unplug();
    ASSERT_TRUE(waitFor([&] { return !m.prompts.asked.isEmpty(); }, EventWaitMs));
    EXPECT_EQ(m.prompts.asked.front().prompt.toStdString(),
              "The connection to the meter was lost during the setup transfer! The meter may have taken only part of "
              "the setup.");
    QFile log(m.env.path() + QStringLiteral("/M214_Kerno.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(log.readAll());
    EXPECT_TRUE(text.contains(
        QStringLiteral(": frmKerno.ApplyMeasurementSettings: The device was disconnected during the setup transfer")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Timeout during setup transfer"))) << text.toStdString();
    EXPECT_FALSE(m.program->DeviceSession()->SetupTransferActive);
}

} // namespace
