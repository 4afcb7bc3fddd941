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

#include <QAction>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTest>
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

// The program on the simulated meter with the real driver and the real export settings dialog, on the Data
// tab with the meter's list in it.
struct ExportSimRig {
    TempEnv env;
    AppContext ctx;
    TestPrompts prompts;
    SimMeter sim;
    std::unique_ptr<PortTable> table;
    std::unique_ptr<FieldbenchProgram> program;
    int dialogs = 0; // settings dialogs answered with OK

    bool start() {
        ctx.LogFolder = env.path();
        ctx.AppDataFolder = env.path();
        ctx.TempFolder = Folders::PrivateTempFolder(); // as the start sets it; the Revisor export packs there
        ctx.prompts = &prompts;
        sim.device.variant = 2144;
        sim.device.firmware = QStringLiteral("2.30");
        sim.blockSize = 250;
        SimStoredMeasurements::of(sim).addDemoMeasurements();
        if (!sim.start())
            return false;
        ctx.Registry();
        table = std::make_unique<PortTable>(*ctx.registryStore);
        if (!table->setMapping(sim.slavePath(), ExportSimPort))
            return false;
        program = std::make_unique<FieldbenchProgram>(ctx, std::make_unique<QtSerialPort>(*table));
        program->LoadCOMx();
        program->CreateMainWindow(ctx);
        frmFieldbench &w = window();
        w.Timer1.stop();
        LinkRecords &r = program->Records();
        r.DeviceState.ConnectState = 2;
        r.DeviceState.DeviceType = 2144;
        r.DeviceState.FirmwareVersion.Value[0] = 230;
        r.DeviceState.DeviceSerialNumber.Store(qint32(sim.device.serialNumber));
        r.DeviceState.DeviceFlashSize.Store(16);
        r.DeviceState.DeviceState.Store(10);
        w.SetupUserInterface(2144);
        w.UpdateMainTabs();
        if (!program->COMx()->OpenCOMPort(ExportSimPort))
            return false;
        w.SelectTab(QStringLiteral("Data;5"));
        return settleExport([&] { return list()->topLevelItemCount() == 3 && idle(); }, [] {}, 10000);
    }
    frmFieldbench &window() { return *program->Window(); }
    QTreeWidget *list() { return window().StorageFileList(); }
    bool idle() {
        Session &session = *program->DeviceSession();
        return session.Queue.RunningJob == 0 && session.Queue.Empty();
    }
    void select(const QStringList &names) {
        for (int row = 0; row < list()->topLevelItemCount(); ++row)
            list()->topLevelItem(row)->setSelected(names.contains(list()->topLevelItem(row)->text(0)));
    }
    QString status(const char *name) {
        for (int row = 0; row < list()->topLevelItemCount(); ++row)
            if (list()->topLevelItem(row)->text(0) == QLatin1String(name))
                return list()->topLevelItem(row)->text(3);
        return QString();
    }
    // Runs the event loop until done, answering every export settings dialog with OK.
    bool settle(const std::function<bool()> &done, int ms) {
        return settleExport(
            done,
            [&] {
                frmASCIIExportSettings *dialog = program->ExportSettingsDialog();
                if (dialog && dialog->isVisible() && dialog->OKButton->isEnabled()) {
                    ++dialogs;
                    dialog->OKButton->click();
                }
            },
            ms);
    }
};

// Export on the Data tab, over the real serial port to the simulated meter, with the real driver and the
// real export settings dialog: both measurements are downloaded and exported, the first after the dialog's
// OK, the second (an absolute start) without it; both rows end "Exported".
TEST(FieldbenchExportOnMeter, ExportOfTwoStoredMeasurements) {
    ExportSimRig rig;
    ASSERT_TRUE(rig.start());
    frmFieldbench &w = rig.window();
    // File7 and File5 both have an absolute start.
    rig.select({"File7", "File5"});
    w.DownloadSelectedMeasurements();
    const bool done = rig.settle(
        [&] {
            return rig.idle() && rig.status("File7") == QLatin1String("Exported") &&
                   rig.status("File5") == QLatin1String("Exported");
        },
        30000);
    EXPECT_TRUE(done) << rig.status("File7").toStdString() << " " << rig.status("File5").toStdString();
    EXPECT_EQ(rig.dialogs, 1);
    EXPECT_EQ(rig.sim.commandLog.filter(QStringLiteral("gsfd")).size(), 2);
    EXPECT_TRUE(w.isEnabled());
    const StorageFileList &files = rig.program->Records().Storage.StorageFiles;
    for (size_t i = 1; i < files.size(); ++i) {
        const bool chosen = files[i].MeasurementID == 7 || files[i].MeasurementID == 5;
        EXPECT_EQ(bool(files[i].StorageFileFlags & StatusExported), chosen) << files[i].MeasurementID;
    }
    EXPECT_EQ(rig.program->Driver()->DataExportState, 0);
    EXPECT_EQ(rig.program->StopDataExport(), 1);
}

// A downloaded data file damaged later (same size, bad bytes at its end): Export takes it by its size and the
// read asks for a new download; the file is set aside, so that the next Export from the Measurement menu
// downloads the measurement again and exports it.
TEST(FieldbenchExportOnMeter, DamagedDataFileIsDownloadedAgainByTheNextExport) {
    ExportSimRig rig;
    ASSERT_TRUE(rig.start());
    QAction *exportCommand = rig.window().CommandItem(QStringLiteral("MEASUREMENT:SAVEAS"));
    ASSERT_TRUE(exportCommand);
    frmFieldbench &w = rig.window();
    w.show();
    // The user clicks File7's row and chooses Export.
    const auto exportFile7 = [&] {
        rig.sim.commandLog.clear();
        rig.prompts.asked.clear();
        QTreeWidgetItem *row = rig.list()->findItems(QStringLiteral("File7"), Qt::MatchExactly).value(0);
        ASSERT_TRUE(row);
        QTest::mouseClick(rig.list()->viewport(), Qt::LeftButton, {}, rig.list()->visualItemRect(row).center());
        ASSERT_TRUE(row->isSelected());
        ASSERT_TRUE(rig.settle([&] { return rig.idle(); }, 5000));
        ASSERT_TRUE(exportCommand->isEnabled());
        exportCommand->trigger();
    };
    exportFile7();
    ASSERT_TRUE(rig.settle([&] { return rig.idle() && rig.status("File7") == QLatin1String("Exported"); }, 30000));
    const StorageFileList &files = rig.program->Records().Storage.StorageFiles;
    const int index = FindFirstStorageFile(files, 1);
    const QString data = GetTmpMeasurementFileName(rig.window().LocalFiles(), files, index);
    QFile file(data);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray good = file.readAll();
    ASSERT_GT(good.size(), 5);
    // The end record becomes one whose value mask names more values than the file holds.
    QByteArray damaged = good;
    damaged.replace(damaged.size() - 5, 5, QByteArray::fromHex("40ffffff7f"));
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(damaged), damaged.size());
    file.close();

    exportFile7();
    ASSERT_TRUE(rig.settle([&] { return rig.idle() && !rig.prompts.asked.isEmpty(); }, 30000));
    EXPECT_TRUE(rig.sim.commandLog.filter(QStringLiteral("gsfd")).isEmpty()) << "taken by its size";
    ASSERT_EQ(rig.prompts.asked.size(), 1);
    EXPECT_EQ(rig.prompts.asked[0].prompt,
              "The data file of measurement File7 is damaged! Please download the measurement again.");
    EXPECT_FALSE(QFile::exists(data));
    QFile aside(data + ".damaged");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), damaged);
    QFile log(rig.env.path() + "/M214_Kerno.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(": mDataExport_ExportMeasurement: damaged data file kept as " +
                                       QFile::encodeName(data) + ".damaged"));

    exportFile7();
    ASSERT_TRUE(rig.settle(
        [&] { return rig.idle() && rig.status("File7") == QLatin1String("Exported") && QFile::exists(data); }, 30000));
    EXPECT_EQ(rig.sim.commandLog.filter(QStringLiteral("gsfd")), QStringList{"gsfd 1"});
    EXPECT_TRUE(rig.prompts.asked.isEmpty()) << rig.prompts.asked.value(0).prompt.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), good);
    EXPECT_EQ(rig.dialogs, 3);
}

} // namespace
