#include "link/AppContext.h"
#include "link/frmCOMx.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchPanels.h"
#include "mainwindow/frmFieldbenchProgram.h"
#include "meter-sim/SimMeter.h"
#include "platform/PortTable.h"
#include "platform/QtSerialPort.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

constexpr int ScreenshotSimPort = 7;

// The program's own window and link chain on the simulated meter's pseudo-terminal; each tab is saved as
// a picture for review.
TEST(FieldbenchScreenshots, EachTabConnectedToTheSimulatedMeter) {
    TempEnv env;
    AppContext ctx;
    ctx.LogFolder = env.path();
    TestPrompts prompts;
    ctx.prompts = &prompts;
    SimMeter sim;
    sim.device.variant = 2144;
    sim.device.firmware = QStringLiteral("2.30");
    sim.device.state = 11;
    ASSERT_TRUE(sim.start());
    ctx.Registry(); // the port table reads the same registry store as the program
    PortTable table(*ctx.registryStore);
    ASSERT_TRUE(table.setMapping(sim.slavePath(), ScreenshotSimPort));

    FieldbenchProgram program(ctx, std::make_unique<QtSerialPort>(table));
    program.LoadCOMx();
    program.CreateMainWindow(ctx);
    frmFieldbench &w = *program.Window();
    // The meter's identification replies are not read yet, so the test plays the session monitor's
    // part below; its own ticks would find no discovered device and keep the port closed.
    w.Timer1.stop();
    w.resize(1000, 680);
    ASSERT_TRUE(program.COMx()->OpenCOMPort(ScreenshotSimPort));

    // The window's own reads reach the meter.
    w.SelectTab(QStringLiteral("Setup;1"));
    ASSERT_TRUE(waitFor([&] { return sim.commandLog.contains(QStringLiteral("gmc")); }));

    // What the session monitor does on identification: the device type from the discovered variant,
    // the state it polled, the pictures and texts of the status bar.
    LinkRecords &r = program.Records();
    r.DeviceState.ConnectState = 2;
    r.DeviceState.DeviceType = 2144;
    r.DeviceState.DeviceFeatureFlags.Value = 2;
    r.DeviceState.DeviceFlashSize.Value = 32;
    r.DeviceState.DeviceState.Value = 11;
    r.DeviceState.StorageState.Value = 2;
    r.DeviceState.PrinterStatus.Value = 1;
    w.SetupUserInterface(2144);
    w.UpdateMainTabs();
    w.SetConnectionPicture(3);
    w.StatusPanel(QStringLiteral("Interface"))->setText(QStringLiteral("COM%1").arg(ScreenshotSimPort));
    w.StatusPanel(QStringLiteral("DeviceState"))->setText(QStringLiteral("Measurement"));
    w.DisplayStorageState();
    w.DisplayPrinterState();
    w.SetStopCommand(1, true);
    w.SetPauseCommand(11, true);
    for (const char *button : {"cmdStartAndPause", "cmdStop", "cmdRecord", "cmdMark"}) {
        w.ToolButtonState(QString::fromLatin1(button))->Enabled = true;
        w.ShowToolButton(QString::fromLatin1(button));
    }
    w.UpdateStartPauseButton(11);
    w.UpdateStopButton(11);
    w.UpdateRecordButton();
    EXPECT_EQ(w.TabKeys(), QStringList({"Setup;1", "Display;2", "ThirdOctave;3", "Data;5", "Info;6"}));

    const QString folder = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    for (const QString &key : w.TabKeys()) {
        w.SelectTab(key);
        waitFor([] { return false; }, 50);
        const QString name = key.section(QLatin1Char(';'), 0, 0);
        const QString path = folder + QStringLiteral("/fieldbench-%1.png").arg(name);
        EXPECT_TRUE(w.grab().save(path)) << path.toStdString();
    }
    w.SelectTab(QStringLiteral("Data;5"));
    EXPECT_TRUE(waitFor([&] { return sim.commandLog.contains(QStringLiteral("gfi")); }));
    program.UnloadForm(StartupParts::MainWindow);
}

} // namespace
