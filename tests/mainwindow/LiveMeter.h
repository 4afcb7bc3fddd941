#pragma once

#include "OneDevice.h"
#include "ProgramRig.h"
#include "displays/HistoryGraphPanel.h"
#include "displays/LiveValueBoard.h"
#include "link/LinkRecords.h"
#include "meter-sim/SimLive.h"
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimSession.h"
#include "platform/PortTable.h"
#include "platform/QtSerialPort.h"
#include "support/CountingPort.h"
#include "support/WaitFor.h"

#include <QLabel>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>


// The program on a simulated meter, connected by its own session monitor.
struct LiveMeter {
    static constexpr int MeterPort = 12;
    TempEnv env;
    QTemporaryDir appData;
    AppContext ctx;
    TestPrompts prompts;
    SimMeter sim;
    std::unique_ptr<PortTable> table;
    std::unique_ptr<FieldbenchProgram> program;
    CountingPort *port = nullptr; // the program's

    // before: what the registry holds before the window loads.
    LiveMeter(int variant, const char *firmware, int state, quint32 bracketed = 0,
              const std::function<void(AppContext &)> &before = {}) {
        ctx.LogFolder = env.path();
        ctx.AppDataFolder = appData.path();
        ctx.prompts = &prompts;
        sim.device.variant = variant;
        sim.device.firmware = QLatin1String(firmware);
        sim.device.state = state;
        if (SimLive *live = sim.findChild<SimLive *>())
            live->bracketedMask = bracketed;
        simSession(sim).setLinkPath(env.path() + "/ttyLive");
        EXPECT_TRUE(simSession(sim).replug());
        ctx.Registry();
        if (before)
            before(ctx);
        table = std::make_unique<PortTable>(*ctx.registryStore);
        EXPECT_TRUE(table->setMapping(simSession(sim).portPath(), MeterPort));
        auto counting = std::make_unique<CountingPort>(*table);
        port = counting.get();
        program = std::make_unique<FieldbenchProgram>(ctx, std::move(counting));
        program->SetDeviceDirectory(std::make_unique<OneDevice>(QStringLiteral("FT9"), MeterPort,
                                                                QStringLiteral("214.%1").arg(variant % 10)));
        program->LoadCOMx();
        program->CreateMainWindow(ctx);
        w().InitForm();
    }
    ~LiveMeter() { program.reset(); }

    frmFieldbench &w() { return *program->Window(); }
    // Waits until the session monitor has polled the meter `polls` more times and the program has read all
    // the meter said, so whatever those answers and the ticks between them set off has run.
    bool pollsAnswered(int polls = 2, int ms = EventWaitMs) {
        const qsizetype target = sim.commandLog.count(QStringLiteral("gds")) + polls;
        // A measuring meter keeps talking and the line is seldom still: the mark is what it had sent once the last
        // poll was answered.
        qint64 mark = -1;
        return waitFor(
            [&] {
                if (mark < 0 && sim.commandLog.count(QStringLiteral("gds")) >= target && sim.pendingOutput() == 0)
                    mark = sim.bytesSent;
                return mark >= 0 && port->bytesRead >= mark;
            },
            ms);
    }
    LiveValueBoard &board() { return *w().LiveValues(); }
    QString row(int i) { return board().DisplayValue[size_t(i)]->text(); }
    static bool isLevel(const QString &t) { return t.contains(QLatin1Char('.')) || t.contains(QLatin1Char(',')); }
};

