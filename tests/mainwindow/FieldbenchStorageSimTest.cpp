#include "ProgramOnSim.h"
#include "link/AppContext.h"
#include "link/frmCOMx.h"
#include "mainwindow/FileInfoPanel.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchProgram.h"
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimStoredMeasurements.h"
#include "platform/PortTable.h"
#include "platform/QtSerialPort.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

constexpr int StorageSimPort = 9;

// The program's window and link chain on the simulated meter, as far as the Data tab needs: the session
// monitor is kept still, the test sets what its identification would have set.
struct StorageSimRig {
    TempEnv env;
    AppContext ctx;
    TestPrompts prompts;
    SimMeter sim;
    std::unique_ptr<PortTable> table;
    std::unique_ptr<FieldbenchProgram> program;

    bool start(int variant) {
        ctx.LogFolder = env.path();
        ctx.AppDataFolder = env.path();
        ctx.prompts = &prompts;
        sim.device.variant = variant;
        sim.device.firmware = QStringLiteral("2.30");
        SimStoredMeasurements::of(sim).addDemoMeasurements();
        if (!sim.start())
            return false;
        program = programOnSim(ctx, sim, table, StorageSimPort);
        if (!program)
            return false;
        window().resize(1000, 800);
        identifiedAsStopped(*program, variant, sim.device.serialNumber);
        return program->COMx()->OpenCOMPort(StorageSimPort);
    }
    frmFieldbench &window() { return *program->Window(); }
    QTreeWidget *list() { return window().StorageFileList(); }
    void click(int row) {
        QTreeWidgetItem *item = list()->topLevelItem(row);
        const QRect rect = list()->visualItemRect(item);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
    }
};

// The list fills from "gfi"; a click on a row asks "gsfi" for it, and the panel fills as the answer and
// then the result block arrive. Each variant's Data tab is saved as a picture for review.
TEST(FieldbenchStorageOnMeter, ListFillsAndAClickedRowFillsThePanel) {
    for (int variant : {2141, 2144, 2145}) {
        StorageSimRig rig;
        ASSERT_TRUE(rig.start(variant));
        frmFieldbench &w = rig.window();
        w.show();
        w.SelectTab(QStringLiteral("Data;5"));
        ASSERT_TRUE(settle([&] { return rig.list()->topLevelItemCount() == 3; }))
            << variant << rig.sim.commandLog.join('|').toStdString();
        // Start order: IDs 3, 5, 7.
        EXPECT_EQ(rig.list()->topLevelItem(0)->text(0), "File3");
        EXPECT_EQ(rig.list()->topLevelItem(1)->text(0), "File5");
        EXPECT_EQ(rig.list()->topLevelItem(2)->text(0), "File7");
        EXPECT_TRUE(w.StatusPanel(QStringLiteral("DynamicInfo"))->text().startsWith("Free memory: ")) << variant;

        rig.sim.commandLog.clear();
        rig.click(2); // File7: file 1, with a result block
        FileInfoPanel *p = w.FileInfo();
        ASSERT_TRUE(settle([&] { return p->AnzFileDuration->text() != "---"; })) << variant;
        EXPECT_TRUE(rig.sim.commandLog.contains("gsfi 1")) << rig.sim.commandLog.join('|').toStdString();
        EXPECT_TRUE(rig.sim.commandLog.contains("gsfr 1"));
        EXPECT_EQ(p->AnzFileName->text(), "File7");
        EXPECT_EQ(p->AnzFileTime->text(), rig.list()->topLevelItem(2)->text(1));
        EXPECT_NE(p->FIValue[2]->text(), "---");
        EXPECT_EQ(p->lblFileInfo[13]->text(), "LAF05 :");
        EXPECT_EQ(w.Storage().StorageListTag, "1");

        const QString folder = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/data-%1.png").arg(variant);
        EXPECT_TRUE(w.grab().save(path)) << path.toStdString();
    }
}

} // namespace
