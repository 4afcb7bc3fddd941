#pragma once

#include "OneDevice.h"
#include "ProgramRig.h"
#include "core/cRegistry.h"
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

#include <QFile>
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

    // before: what the registry holds before the window loads. systemPorts: the program opens its ports as it
    // does when started (its own port table, port and discovery, so that it can show the program settings), with
    // the meter's port as the one port of the fixed port list; `port` is then null.
    LiveMeter(int variant, const char *firmware, int state, quint32 bracketed = 0,
              const std::function<void(AppContext &)> &before = {}, bool systemPorts = false) {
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
        if (systemPorts) {
            env.set("KERNO_SYSFS_ROOT", QFile::encodeName(env.path())); // no USB serial ports
            // The settings' default folders, which their OK stores and the window then makes, lie in the test's own.
            ctx.DocumentsFolder = env.path() + QStringLiteral("/docs");
            const QString base = QString::fromLatin1(AppContext::BaseKey);
            setDword(base, QStringLiteral("DisablePlugAndPlay"), 1);
            setDword(base + QStringLiteral("\\NonePlugAndPlay"), QStringLiteral("Count"), 1);
            setDword(base + QStringLiteral("\\NonePlugAndPlay"), QStringLiteral("COMPort1"), MeterPort);
            program = std::make_unique<FieldbenchProgram>(ctx);
            program->LoadCOMx();
            ctx.mainForm = program->CreateMainWindow(ctx);
            program->InitApplication(); // finds the meter's port, opens it and loads the window
            return;
        }
        auto counting = std::make_unique<CountingPort>(*table);
        port = counting.get();
        program = std::make_unique<FieldbenchProgram>(ctx, std::move(counting));
        program->SetDeviceDirectory(std::make_unique<OneDevice>(QStringLiteral("FT9"), MeterPort,
                                                                QStringLiteral("214.%1").arg(variant % 10)));
        program->LoadCOMx();
        program->CreateMainWindow(ctx);
        w().InitForm();
    }
    ~LiveMeter() {
        program.reset();
        ctx.mainForm = nullptr;
    }

    frmFieldbench &w() { return *program->Window(); }
    // Waits until the session monitor has polled the meter `polls` more times and the program has read all
    // the meter said, so whatever those answers and the ticks between them set off has run.
    bool pollsAnswered(int polls = 2, int ms = EventWaitMs) {
        // On the system's ports the program's reads are not counted: one poll more is waited for instead, a
        // poll's interval in which the answers before it are read.
        const qsizetype target = sim.commandLog.count(QStringLiteral("gds")) + polls + (port ? 0 : 1);
        // A measuring meter keeps talking and the line is seldom still: the mark is what it had sent once the last
        // poll was answered.
        qint64 mark = -1;
        return waitFor(
            [&] {
                if (mark < 0 && sim.commandLog.count(QStringLiteral("gds")) >= target && sim.pendingOutput() == 0)
                    mark = sim.bytesSent;
                return mark >= 0 && (!port || port->bytesRead >= mark);
            },
            ms);
    }
    void setDword(const QString &section, const QString &name, int value) {
        cRegistry &reg = ctx.Registry();
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = section;
        reg.ValueKey = name;
        reg.ValueType = RegistryStore::REG_DWORD;
        reg.SetValue(value);
    }
    LiveValueBoard &board() { return *w().LiveValues(); }
    QString row(int i) { return board().DisplayValue[size_t(i)]->text(); }
    static bool isLevel(const QString &t) { return t.contains(QLatin1Char('.')) || t.contains(QLatin1Char(',')); }
};

