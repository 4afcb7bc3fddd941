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
        EXPECT_TRUE(CellsTheMeterTakes(s).Known);
        EXPECT_EQ(s.DeviceSoftwareOptions.Value, c.known);
        EXPECT_EQ(m.sim.commandLog.count(QStringLiteral("gso")), c.asks) << m.sim.commandLog.join('|').toStdString();
        EXPECT_EQ(m.log().contains(QStringLiteral("no reply to \"gso\"")), c.lost == ForGood) << m.log().toStdString();

        const SetupTableWidgets &t = m.w().SetupWidgets();
        for (int v = 13; v <= 15; ++v) {
            const LabelDeviceSettings *cell = t.lblStorageSetting[size_t(v)];
            EXPECT_EQ(cell->Caption() == QLatin1String("---"), !c.lafnRows)
                << v << " " << cell->Caption().toStdString();
            EXPECT_EQ(cell->isEnabled(), c.lafnRows) << v;
        }
        const QLabel *estimate = m.w().StatusPanel(StatusBarPanel::DynamicInfo);
        EXPECT_TRUE(estimate->text().startsWith(QLatin1String("Memory usage: Hour = ")))
            << estimate->text().toStdString();

        // The same edit and Apply leave on the meter what they leave when nothing is lost: a reply counted as
        // failed changes nothing the table does not show.
        ASSERT_TRUE(m.pick(t.lblStorageSetting[2], "10 sec"));
        const QStringList sent = m.apply();
        std::cout << c.name << ": " << sent.join(" | ").toStdString() << std::endl;
        ASSERT_EQ(sent.size(), 3) << sent.join('|').toStdString();
        if (c.lost == 0)
            sentWithoutLoss[c.options] = sent;
        else
            EXPECT_EQ(sent.join('|').toStdString(), sentWithoutLoss[c.options].join('|').toStdString());
    }
}

} // namespace
