#pragma once

#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/ReceiveRing.h"
#include "link/frmCOMx.h"
#include "mainwindow/frmFieldbench.h"
#include "platform/SerialPortFake.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"

#include <QStringList>
#include <memory>

// The main window with its own settings folders and a fake port on COM3, so that the commands it sends
// can be read back.
struct WindowRig {
    TempEnv env;
    AppContext ctx;
    TestPrompts prompts;
    LinkRecords records;
    ReceiveRing ring{16};
    SerialPortFake port;
    std::unique_ptr<frmCOMx> com;
    std::unique_ptr<frmFieldbench> window;

    WindowRig() {
        ctx.LogFolder = env.path();
        ctx.DocumentsFolder = env.path() + QStringLiteral("/docs"); // as the start sets it
        ctx.prompts = &prompts;
        port.availablePorts = {3};
        com = std::make_unique<frmCOMx>(port, ring, records, ctx);
        com->OpenCOMPort(3);
    }

    // Creates the window and runs its load; settings written before come from the registry.
    frmFieldbench &load() {
        window = std::make_unique<frmFieldbench>(ctx, records);
        window->COMx = com.get();
        window->Form_Load();
        port.written.clear();
        return *window;
    }

    void setDword(const char *subkey, const char *name, qint32 value) {
        cRegistry &r = ctx.Registry();
        r.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        r.SectionKey = FieldbenchKey(subkey);
        r.ValueKey = QString::fromLatin1(name);
        r.ValueType = RegistryStore::REG_DWORD;
        r.SetValue(QVariant::fromValue<qint32>(value));
    }

    void setText(const char *subkey, const char *name, const QString &value) {
        cRegistry &r = ctx.Registry();
        r.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        r.SectionKey = FieldbenchKey(subkey);
        r.ValueKey = QString::fromLatin1(name);
        r.ValueType = RegistryStore::REG_SZ;
        r.SetValue(value);
    }

    // The commands sent since the last call, without their CR.
    QStringList sent() {
        QStringList out = QString::fromLatin1(port.written).split(QLatin1Char('\r'), Qt::SkipEmptyParts);
        port.written.clear();
        return out;
    }
};
