#pragma once

// The program at its default size on a simulated meter of each variant, and what the tests of its lists
// check on them.

#include "OneDevice.h"
#include "displays/DisplaySettingsStore.h"
#include "displays/SourcePicker.h"
#include "link/AppContext.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchProgram.h"
#include "mainwindow/frmFieldbenchSettings.h"
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimStoredMeasurements.h"
#include "platform/PortTable.h"
#include "platform/QtSerialPort.h"
#include "session/Session.h"
#include "support/CountingPort.h"
#include "support/ListPictures.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

constexpr int ScreenshotSimPort = 7;

struct Variant {
    int variant;
    const char *firmware, *model;
};
constexpr Variant Variants[] = {{2141, "1.44", "214.1"},
                                {2142, "1.44", "214.2"},
                                {2143, "1.40", "214.3"},
                                {2144, "2.30", "214.4"},
                                {2145, "2.32", "214.5"}};

// The program on a simulated meter of the variant, in the device state, with stored measurements; connected
// by its own session monitor, the setup shown and the live captions taken from it, the window shown at its
// default size. The traces show sources with long names.
struct MeterAtDefaultSize {
    TempEnv env;
    QTemporaryDir appData;
    AppContext ctx;
    TestPrompts prompts;
    SimMeter sim;
    std::unique_ptr<PortTable> table;
    std::unique_ptr<FieldbenchProgram> program;
    CountingPort *port = nullptr; // the program's
    bool connected = false;

    MeterAtDefaultSize(const Variant &k, int state) {
        ctx.LogFolder = env.path();
        ctx.AppDataFolder = appData.path();
        ctx.DocumentsFolder = appData.path();
        // A configuration folder that holds no setup files: the list starts with the meter's own setup alone.
        const QString conf = appData.path() + QStringLiteral("/ORMEL-Kerno/Configuration");
        QDir().mkpath(conf);
        if (QFile marker(conf + QStringLiteral("/DirInit.log")); !marker.open(QIODevice::WriteOnly))
            return;
        ctx.prompts = &prompts;
        sim.device.variant = k.variant;
        sim.device.firmware = QString::fromLatin1(k.firmware);
        sim.device.state = state;
        SimStoredMeasurements::of(sim).addDemoMeasurements();
        if (!sim.start())
            return;
        // LAF(Display), LAS(Display), LCF(Display), LAFTeq-LAeq
        constexpr int traces[4] = {1, 4, 20, 11};
        for (int t = 0; t < 4; ++t)
            WriteDisplayDword(ctx.Registry(), TraceValueName(t), traces[t]);
        table = std::make_unique<PortTable>(*ctx.registryStore);
        if (!table->setMapping(sim.slavePath(), ScreenshotSimPort))
            return;
        auto counting = std::make_unique<CountingPort>(*table);
        port = counting.get();
        program = std::make_unique<FieldbenchProgram>(ctx, std::move(counting));
        program->SetDeviceDirectory(
            std::make_unique<OneDevice>(QStringLiteral("FT1"), ScreenshotSimPort, QString::fromLatin1(k.model)));
        program->LoadCOMx();
        program->CreateMainWindow(ctx);
        w().InitForm();
        w().ApplyGeometryTwips(WindowGeometry{});
        w().show();
        connected = waitFor(
            [&] {
                return program->DeviceSession()->ConnectPhase == 0 && w().SetupWidgets().lblPeakLevelSetting[3]->Valid;
            },
            EventWaitMs);
        // Two more polls answered and all the meter said by then read: what the end of the sequence set off has
        // run. A measuring meter keeps talking, so the line is seldom still: the mark is what it had sent once the
        // second poll was answered.
        const qsizetype polls = sim.commandLog.count(QStringLiteral("gds")) + 2;
        qint64 mark = -1;
        connected = connected && waitFor(
                                     [&] {
                                         if (mark < 0 && sim.commandLog.count(QStringLiteral("gds")) >= polls &&
                                             sim.pendingOutput() == 0)
                                             mark = sim.bytesSent;
                                         return mark >= 0 && port->bytesRead >= mark;
                                     },
                                     EventWaitMs);
    }
    ~MeterAtDefaultSize() {
        if (program)
            program->UnloadForm(StartupParts::MainWindow);
    }
    frmFieldbench &w() { return *program->Window(); }
};

// Opens the picker's list by a click on its button, at the right end, and returns the list shown beside the
// picker; null when none shows.
inline PickerList *openPickerList(SourcePicker *picker) {
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(picker->width() - 4, picker->height() / 2));
    PickerList *list = nullptr;
    for (PickerList *l : picker->parentWidget()->findChildren<PickerList *>(Qt::FindDirectChildrenOnly))
        if (l->isVisible())
            list = l;
    return list;
}

// Brings the cell into the setup table's view with the table's scroll bars, its top just under the header
// where the bars reach that far.
inline void scrollSetupCellIntoView(frmFieldbench &w, QWidget *cell) {
    const QWidget *body = w.findChild<QWidget *>(QStringLiteral("PanelSetupTable_Body"));
    const QWidget *header = w.findChild<QWidget *>(QStringLiteral("PanelSetupTable_Header"));
    const QWidget *table = body->parentWidget();
    const QPoint inBody = cell->mapTo(body, QPoint(0, 0));
    const QRect inside = table->contentsRect();
    if (auto *bar = w.findChild<QScrollBar *>(QStringLiteral("VScroll_SetupTable")); bar && bar->isVisible())
        bar->setValue(PixelsToTwips(inBody.y() - header->geometry().bottom() - 2));
    if (auto *bar = w.findChild<QScrollBar *>(QStringLiteral("HScroll_SetupTable")); bar && bar->isVisible())
        bar->setValue(PixelsToTwips(inBody.x() + cell->width() - inside.right() + 2));
    const QRect place(cell->mapTo(table, QPoint(0, 0)), cell->size());
    EXPECT_TRUE(inside.contains(place) && place.top() > header->geometry().bottom())
        << cell->objectName().toStdString();
}
