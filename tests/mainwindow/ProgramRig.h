#pragma once

#include "link/AppContext.h"
#include "link/frmCOMx.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchProgram.h"
#include "platform/SerialPortFake.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"
#include "support/WaitFor.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <functional>
#include <memory>

// The program's window on a fake port on COM3; the session monitor is kept still.
struct ProgramRig {
    TempEnv env;
    AppContext ctx;
    TestPrompts prompts;
    SerialPortFake *port = nullptr;
    std::unique_ptr<FieldbenchProgram> program;
    int shutdowns = 0;

    ProgramRig() {
        ctx.LogFolder = env.path();
        ctx.DocumentsFolder = env.path() + QStringLiteral("/docs"); // as the start sets it
        ctx.prompts = &prompts;
        auto fake = std::make_unique<SerialPortFake>();
        port = fake.get();
        port->availablePorts = {3};
        program = std::make_unique<FieldbenchProgram>(ctx, std::move(fake));
        program->shutdownApplication = [this] { ++shutdowns; };
        program->LoadCOMx();
        program->CreateMainWindow(ctx);
        window().Timer1.stop();
        program->COMx()->OpenCOMPort(3);
        port->written.clear();
    }

    frmFieldbench &window() { return *program->Window(); }

    QStringList sent() {
        QStringList out = QString::fromLatin1(port->written).split(QLatin1Char('\r'), Qt::SkipEmptyParts);
        port->written.clear();
        return out;
    }

    // A close event as the window system sends it for the close box or Alt+F4, or as close() makes it.
    bool closeWindow(bool byUser) {
        QCloseEvent event;
        if (byUser)
            QSpontaneKeyEvent::setSpontaneous(&event);
        static_cast<QObject &>(window()).event(&event);
        return event.isAccepted();
    }
};
