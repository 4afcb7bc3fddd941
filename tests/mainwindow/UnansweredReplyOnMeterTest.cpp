#include "OneDevice.h"
#include "ProgramRig.h"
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

// The program on the simulated meter, connected by its own session monitor, the Setup tab shown.
struct ProgramOnLossyLink {
    static constexpr int MeterPort = 14;
    TempEnv env;
    QTemporaryDir appData;
    AppContext ctx;
    TestPrompts prompts;
    RegistryStore store;
    PortTable table{store};
    SimMeter sim;
    std::unique_ptr<FieldbenchProgram> program;
    CountingPort *port = nullptr; // the program's

    bool start(int variant, const char *firmware, const char *model) {
        ctx.LogFolder = env.path();
        ctx.AppDataFolder = appData.path();
        ctx.DocumentsFolder = appData.path();
        ctx.prompts = &prompts;
        sim.device.variant = variant;
        sim.device.firmware = QString::fromLatin1(firmware);
        if (!sim.start() || !table.setMapping(sim.slavePath(), MeterPort))
            return false;
        auto counting = std::make_unique<CountingPort>(table);
        port = counting.get();
        program = std::make_unique<FieldbenchProgram>(ctx, std::move(counting));
        program->SetDeviceDirectory(
            std::make_unique<OneDevice>(QStringLiteral("FT1"), MeterPort, QString::fromLatin1(model)));
        program->LoadCOMx();
        program->CreateMainWindow(ctx);
        window().InitForm();
        window().SelectTab(QStringLiteral("Setup;1"));
        return true;
    }
    // The connect sequence is through, two more polls were answered and all the meter said by then was read.
    bool sequenceThrough() {
        const Session &session = *program->DeviceSession();
        if (!waitFor([&] { return session.ConnectPhase == 0 && program->Records().DeviceState.ConnectState == 2; },
                     EventWaitMs))
            return false;
        const qsizetype polls = sim.commandLog.count(QStringLiteral("gds")) + 2;
        qint64 mark = -1;
        return waitFor(
            [&] {
                if (mark < 0 && sim.commandLog.count(QStringLiteral("gds")) >= polls && sim.pendingOutput() == 0)
                    mark = sim.bytesSent;
                return mark >= 0 && port->bytesRead >= mark;
            },
            EventWaitMs);
    }
    frmFieldbench &window() { return *program->Window(); }
    // LAFmax stored every 10 seconds through its cell's list, then Apply: the setup commands the meter receives.
    QStringList editAndApply() {
        frmFieldbench &w = window();
        LabelDeviceSettings *cell = w.SetupWidgets().lblStorageSetting[2];
        QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
        SetupPopupList *list = w.CellList();
        if (!list->isVisible())
            return {QStringLiteral("no list")};
        const QList<QListWidgetItem *> rows = list->findItems(QStringLiteral("10 sec"), Qt::MatchExactly);
        if (rows.size() != 1)
            return {QStringLiteral("no row")};
        list->scrollToItem(rows.front());
        const QPoint at = list->visualItemRect(rows.front()).center();
        QTest::mouseMove(list->viewport(), at + QPoint(0, 1));
        QTest::mouseMove(list->viewport(), at);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        const qsizetype mark = sim.commandLog.size();
        if (!w.ApplySetupButton()->isEnabled())
            return {QStringLiteral("Apply not enabled")};
        QTest::mouseClick(w.ApplySetupButton(), Qt::LeftButton);
        auto sent = [&] {
            QStringList out;
            for (const QString &line : sim.commandLog.mid(mark))
                if (QStringList{"sdc", "ssc", "smc"}.contains(line.left(3)))
                    out << line;
            return out;
        };
        if (!waitFor([&] { return sent().size() == 3 && !program->DeviceSession()->SetupTransferActive; },
                     EventWaitMs))
            return {QStringLiteral("no whole transfer: ") + sim.commandLog.mid(mark).join(u'|')};
        return sent();
    }
    QString log() const {
        QFile f(env.path() + QStringLiteral("/M214_Kerno.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    ~ProgramOnLossyLink() {
        if (program)
            program->UnloadForm(StartupParts::MainWindow);
    }
};

// A 2141 whose options reply is lost on the link: once, the query is asked again and the meter's own options come;
// for good, the options count as failed (none). Either way the meter is known by the end of the connect sequence:
// the storage cells of the LAFn values show "---" where the meter lacks the option, and the memory estimate is in
// the status bar. Without the loss, a meter with the option stores them.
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
        {"lost for good, with LAFn: counted as failed", 2, ForGood, 3, 0, false},
    };
    // What the same edit and Apply send to a meter of the same options when nothing was lost.
    std::map<int, QStringList> sentWithoutLoss;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramOnLossyLink m;
        m.sim.device.connect.softwareOptions = c.options;
        // Every value on its display, percentages other than the stand-ins: what a failed reply must not change.
        m.sim.device.connect.setup.displayMask = 0xFFFF;
        m.sim.device.connect.setup.percentiles = {5, 50, 95};
        if (c.lost > 0)
            m.sim.faults.lostLines.insert(QStringLiteral("gso"), c.lost);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(m.start(2141, "1.44", "214.1"));
        ASSERT_TRUE(m.sequenceThrough()) << m.sim.commandLog.join('|').toStdString();
        std::cout << c.name << ": sequence through after " << clock.elapsed() << " ms" << std::endl;

        const DeviceStateRecord &s = m.program->Records().DeviceState;
        EXPECT_TRUE(CellsTheMeterTakes(s).Known);
        EXPECT_EQ(s.DeviceSoftwareOptions.Value, c.known);
        EXPECT_EQ(m.sim.commandLog.count(QStringLiteral("gso")), c.asks) << m.sim.commandLog.join('|').toStdString();
        EXPECT_EQ(m.log().contains(QStringLiteral("no reply to \"gso\"")), c.lost == ForGood) << m.log().toStdString();

        const SetupTableWidgets &t = m.window().SetupWidgets();
        for (int v = 13; v <= 15; ++v) {
            const LabelDeviceSettings *cell = t.lblStorageSetting[size_t(v)];
            EXPECT_EQ(cell->Caption() == QLatin1String("---"), !c.lafnRows)
                << v << " " << cell->Caption().toStdString();
            EXPECT_EQ(cell->isEnabled(), c.lafnRows) << v;
        }
        const QLabel *estimate = m.window().StatusPanel(StatusBarPanel::DynamicInfo);
        EXPECT_TRUE(estimate->text().startsWith(QLatin1String("Memory usage: Hour = ")))
            << estimate->text().toStdString();

        // The same edit and Apply leave on the meter what they leave when nothing is lost: a reply counted as
        // failed changes nothing the table does not show.
        m.window().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m.window(), EventWaitMs));
        const QStringList sent = m.editAndApply();
        std::cout << c.name << ": " << sent.join(" | ").toStdString() << std::endl;
        ASSERT_EQ(sent.size(), 3) << sent.join('|').toStdString();
        if (c.lost == 0)
            sentWithoutLoss[c.options] = sent;
        else
            EXPECT_EQ(sent.join('|').toStdString(), sentWithoutLoss[c.options].join('|').toStdString());
    }
}

} // namespace
