#include "export/ExportDriver.h"
#include "exportui/frmASCIIExportSettings.h"
#include "link/AppContext.h"
#include "link/LocalFiles.h"
#include "link/frmCOMx.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchProgram.h"
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimStoredMeasurements.h"
#include "platform/Folders.h"
#include "platform/PortTable.h"
#include "platform/QtSerialPort.h"
#include "session/Session.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

constexpr int ExportSimPort = 12;

// Runs the event loop until done() or the time is up; every turn first runs onTurn.
bool settleExport(const std::function<bool()> &done, const std::function<void()> &onTurn, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        onTurn();
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// Export on the Data tab, over the real serial port to the simulated meter, with the real driver and the
// real export settings dialog: both measurements are downloaded and exported, the first after the dialog's
// OK, the second (an absolute start) without it; both rows end "Exported".
TEST(FieldbenchExportOnMeter, ExportOfTwoStoredMeasurements) {
    TempEnv env;
    AppContext ctx;
    TestPrompts prompts;
    SimMeter sim;
    ctx.LogFolder = env.path();
    ctx.AppDataFolder = env.path();
    ctx.TempFolder = Folders::PrivateTempFolder(); // as the start sets it; the Revisor export packs there
    ctx.prompts = &prompts;
    sim.device.variant = 2144;
    sim.device.firmware = QStringLiteral("2.30");
    sim.blockSize = 250;
    SimStoredMeasurements::of(sim).addDemoMeasurements();
    ASSERT_TRUE(sim.start());
    ctx.Registry();
    PortTable table(*ctx.registryStore);
    ASSERT_TRUE(table.setMapping(sim.slavePath(), ExportSimPort));
    FieldbenchProgram program(ctx, std::make_unique<QtSerialPort>(table));
    program.LoadCOMx();
    program.CreateMainWindow(ctx);
    frmFieldbench &w = *program.Window();
    w.Timer1.stop();
    LinkRecords &r = program.Records();
    r.DeviceState.ConnectState = 2;
    r.DeviceState.DeviceType = 2144;
    r.DeviceState.FirmwareVersion.Value[0] = 230;
    r.DeviceState.DeviceSerialNumber.Store(qint32(sim.device.serialNumber));
    r.DeviceState.DeviceFlashSize.Store(16);
    r.DeviceState.DeviceState.Store(10);
    w.SetupUserInterface(2144);
    w.UpdateMainTabs();
    ASSERT_TRUE(program.COMx()->OpenCOMPort(ExportSimPort));

    Session &session = *program.DeviceSession();
    const auto idle = [&] { return session.Queue.RunningJob == 0 && session.Queue.Empty(); };
    QTreeWidget *list = w.StorageFileList();
    w.SelectTab(QStringLiteral("Data;5"));
    ASSERT_TRUE(settleExport([&] { return list->topLevelItemCount() == 3 && idle(); }, [] {}, 10000));

    // File7 and File5 both have an absolute start.
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        list->topLevelItem(row)->setSelected(list->topLevelItem(row)->text(0) == QLatin1String("File7") ||
                                             list->topLevelItem(row)->text(0) == QLatin1String("File5"));
    int dialogs = 0;
    const auto status = [&](const char *name) {
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            if (list->topLevelItem(row)->text(0) == QLatin1String(name))
                return list->topLevelItem(row)->text(3);
        return QString();
    };
    w.DownloadSelectedMeasurements();
    const bool done = settleExport(
        [&] {
            return idle() && status("File7") == QLatin1String("Exported") &&
                   status("File5") == QLatin1String("Exported");
        },
        [&] {
            frmASCIIExportSettings *dialog = program.ExportSettingsDialog();
            if (dialog && dialog->isVisible() && dialog->OKButton->isEnabled()) {
                ++dialogs;
                dialog->OKButton->click();
            }
        },
        30000);
    EXPECT_TRUE(done) << status("File7").toStdString() << " " << status("File5").toStdString();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(sim.commandLog.filter(QStringLiteral("gsfd")).size(), 2);
    EXPECT_TRUE(w.isEnabled());
    const StorageFileList &files = r.Storage.StorageFiles;
    for (size_t i = 1; i < files.size(); ++i) {
        const bool chosen = files[i].MeasurementID == 7 || files[i].MeasurementID == 5;
        EXPECT_EQ(bool(files[i].StorageFileFlags & StatusExported), chosen) << files[i].MeasurementID;
    }
    EXPECT_EQ(program.Driver()->DataExportState, 0);
    EXPECT_EQ(program.StopDataExport(), 1);
}

} // namespace
