#pragma once

#include "link/AppContext.h"
#include "link/CommunicationIntake.h"
#include "link/Discovery.h"
#include "link/LinkAnnouncements.h"
#include "link/LinkRecords.h"
#include "link/MainForm.h"
#include "link/ReceiveRing.h"
#include "link/ReplyInterpreter.h"
#include "link/frmCOMx.h"
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimSession.h"
#include "platform/PortTable.h"
#include "platform/QtSerialPort.h"
#include "platform/RegistryStore.h"
#include "platform/SysfsFtdiDriver.h"
#include "support/CountingPort.h"
#include "support/RecordingLink.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"
#include "support/WaitFor.h"

#include <QStringList>
#include <QTemporaryDir>

// The program's side of the link on the simulated meter: the meter on a pseudo-terminal, mapped to a COM
// number in the port table and read through the real QSerialPort, the port form, ring, intake and
// interpreter, with folders of its own. The receive event runs the intake; the reply handlers'
// announcements go to `announce.to`, the recorder `link` until a test hands them to a session. Session and
// window tests put their objects on top.
struct MeterRig {
    // Passes the handlers' announcements on to the object the test chose.
    struct Announcements : LinkAnnouncements {
        LinkAnnouncements *to = nullptr;
        CommunicationIntake *intake = nullptr;
        void LatestDataArgument(const QVariant &v) override { to->LatestDataArgument(v); }
        void LatestDataArgument2(const QVariant &v) override { to->LatestDataArgument2(v); }
        void LatestData(int code) override { to->LatestData(code); }
        void LatestError(int code) override { to->LatestError(code); }
        void NewCommunicationData() override { intake->NewCommunicationData(); }
        QString DefaultUserName() const override { return to->DefaultUserName(); }
        void SetTimer1Enabled(bool on) override { to->SetTimer1Enabled(on); }
    };

    TempEnv env;
    QTemporaryDir appData; // log and data folders
    AppContext ctx;
    LinkRecords records;
    ReceiveRing ring{16};
    RecordingLink link;
    Announcements announce;
    ReplyInterpreter interpreter{records, ring, announce, ctx};
    CommunicationIntake intake{ring, interpreter};
    RegistryStore store;
    PortTable table{store};
    SimMeter sim;
    SimSession &meter = simSession(sim); // the meter's side of the cable: speed, resets, the link itself
    CountingPort port{table};
    frmCOMx com{port, ring, records, ctx};
    const int comPort;

    explicit MeterRig(int comPortNumber) : comPort(comPortNumber) {
        ctx.LogFolder = appData.path();
        ctx.AppDataFolder = appData.path(); // where a completed download is written
        announce.to = &link;
        announce.intake = &intake;
        interpreter.RawLevels = &link;
        com.CommunicationForm = &announce;
        com.InitForm();
    }

    // Starts the meter and maps its terminal to the rig's port number.
    bool startSim() { return sim.start() && table.setMapping(sim.slavePath(), comPort); }
    // Starts the meter and opens its port.
    bool open() { return startSim() && com.OpenCOMPort(comPort); }
    // Plugs the meter in behind a link that vanishes when the cable is pulled, and opens its port.
    bool plugIn() {
        meter.setLinkPath(env.path() + "/ttyMeter");
        return meter.replug() && table.setMapping(meter.portPath(), comPort) && com.OpenCOMPort(comPort);
    }
    // Sends the command with its CR.
    void send(const QString &command) { com.SendCommand(command + u'\r', int(command.size()) + 1); }
    // Waits until the meter has taken every command written to it and the program has read and interpreted
    // all that the meter had written by then, also while the meter streams on.
    bool waitForAnswers(int ms = EventWaitMs) {
        qint64 mark = -1;
        return waitFor(
            [&] {
                if (mark < 0 && sim.commandLog.size() >= port.commandsWritten && sim.pendingOutput() == 0)
                    mark = sim.bytesSent;
                // A reply is interpreted once it is whole; bytes read after it show that it was.
                return mark >= 0 && port.bytesRead >= mark && (ring.ReceiveByteCount == 0 || port.bytesRead > mark);
            },
            ms);
    }
};

// The start-up connection on the real port: the port table and the FTDI driver over a USB tree at
// usbRoot (a FakeSysfs, or the one the simulated meter lays out with --usb), QSerialPort, the port form and
// the discovery. The main window's InitForm is counted.
struct StartupRig {
    struct UserForm : MainForm {
        int calls = 0;
        int InitForm() override {
            ++calls;
            return -1;
        }
    };

    TempEnv env;
    AppContext ctx;
    TestPrompts prompts;
    UserForm form;
    RegistryStore &store;
    PortTable table;
    QtSerialPort port{table};
    ReceiveRing ring;
    LinkRecords records;
    frmCOMx com{port, ring, records, ctx};
    SysfsFtdiDriver driver;
    Discovery discovery{ctx, driver, com};

    StartupRig(const QString &usbRoot, int ringBits)
        : store(prepared(ctx, env, prompts, form).Registry().store()), table(store, usbRoot), ring(ringBits),
          driver(store, table, usbRoot) {}

private:
    static AppContext &prepared(AppContext &ctx, TempEnv &env, TestPrompts &prompts, UserForm &form) {
        ctx.LogFolder = env.path();
        ctx.prompts = &prompts;
        ctx.mainForm = &form;
        return ctx;
    }
};
