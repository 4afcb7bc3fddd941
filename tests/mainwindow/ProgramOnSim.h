#pragma once

#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/frmCOMx.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchProgram.h"
#include "meter-sim/SimMeter.h"
#include "platform/PortTable.h"
#include "platform/QtSerialPort.h"
#include "support/WaitFor.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <memory>

// Runs the event loop in turns of 5 ms until done() or the time is up; every turn first runs onTurn.
inline bool settle(const std::function<bool()> &done, int ms = EventWaitMs, const std::function<void()> &onTurn = {}) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        if (onTurn)
            onTurn();
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// The program with its window on the started simulated meter's pseudo-terminal, mapped to `port` in `table` (made
// here on the registry store the program reads); the session monitor is kept still, the port not opened yet. Null
// when the mapping could not be saved.
inline std::unique_ptr<FieldbenchProgram> programOnSim(AppContext &ctx, const SimMeter &sim,
                                                       std::unique_ptr<PortTable> &table, int port) {
    ctx.Registry();
    table = std::make_unique<PortTable>(*ctx.registryStore);
    if (!table->setMapping(sim.slavePath(), port))
        return nullptr;
    auto program = std::make_unique<FieldbenchProgram>(ctx, std::make_unique<QtSerialPort>(*table));
    program->LoadCOMx();
    program->CreateMainWindow(ctx);
    program->Window()->Timer1.stop();
    return program;
}

// What the session monitor's identification would have set for the meter, at firmware 2.30 in its stop state, played
// by the test, and the window's tabs for it.
inline void identifiedAsStopped(FieldbenchProgram &program, int variant, quint32 serialNumber) {
    LinkRecords &r = program.Records();
    r.DeviceState.ConnectState = 2;
    r.DeviceState.DeviceType = qint16(variant);
    r.DeviceState.FirmwareVersion.Value[0] = 230;
    r.DeviceState.FirmwareVersion.Received = StateTrue;
    r.DeviceState.DeviceSerialNumber.Store(qint32(serialNumber));
    r.DeviceState.DeviceFlashSize.Store(16);
    r.DeviceState.DeviceState.Store(10);
    program.Window()->SetupUserInterface(variant);
    program.Window()->UpdateMainTabs();
}
