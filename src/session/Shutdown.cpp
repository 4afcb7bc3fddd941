/*
 * Ends the program in timer ticks, so that the event loop runs between the last commands to the
 * meter and the exit. Closing the window, an exit request and a firmware update all lead to the
 * same tick sequence, which quiets the meter, lets one tick pass and then calls the exit callback.
 * A separate function picks an export file and hands it to a validity check.
 */
#include "session/Shutdown.h"

#include "core/Helpers.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/frmCOMx.h"
#include "platform/Prompts.h"
#include "session/Session.h"

#include <QCoreApplication>
#include <QProcess>

// A detached process outlives its parent, which the firmware update needs because this program
// ends right after starting it.
bool ProgramStarter::StartDetached(const QString &program, const QStringList &arguments) {
    return QProcess::startDetached(program, arguments);
}

Shutdown::Shutdown(AppContext &ctx, LinkRecords &records, frmCOMx &com, WindowTimersView &window, Session &session,
                   ProgramStarter &starter)
    : ShutDownTimer(&m_shutDownTimer), m_ctx(ctx), m_r(records), m_com(com), m_window(window), m_session(session),
      m_starter(starter) {
    m_shutDownTimer.SetInterval(TimerInterval);
    // Qt knows this folder only once the application object exists, so construct that first.
    ProgramFolder = QCoreApplication::applicationDirPath();
    ShutdownApplication = [] {};
    DoEvents = [this] { SafeDoEvents(m_ctx); };
}

QString Shutdown::FlashdockPath() const {
    return ProgramFolder + QStringLiteral("/Flashdock/flashdock");
}

void Shutdown::send(const QString &command) {
    m_com.SendCommand(command + u'\r', int(command.size()) + 1);
}

void Shutdown::sendQuietDown() {
    send(QStringLiteral("SMV 0"));
    send(QStringLiteral("SOM 0"));
    send(QStringLiteral("TRV 0"));
    send(QStringLiteral("LDK 0"));
}

// Only mode 0 starts the sequence; true means the ticks are running, not that the program has
// ended.
bool Shutdown::QueryUnload(int unloadMode) {
    if (unloadMode != 0)
        return false;
    m_session.Timer1->SetEnabled(false);
    m_session.JobTimer->SetEnabled(false);
    m_window.StopWindowTimers();
    ShutDownTimer->SetEnabled(true);
    return true;
}

void Shutdown::ExitProgram() {
    ShutDownTimer->SetEnabled(true);
}

void Shutdown::ShutDownTimerTick() {
    switch (TickCount) {
    case 0: {
        // Stopped again here because ExitProgram stops neither timer and UpdateDeviceFirmware only
        // the first.
        m_session.Timer1->SetEnabled(false);
        m_session.JobTimer->SetEnabled(false);
        sendQuietDown();
        send(QStringLiteral("BSFO"));
        // The stop ends a running download too; nothing else would say so.
        if (m_session.DownloadWatchdog != 0) {
            m_session.LogDownloadBrokenOff(QStringLiteral("the program ends"));
            m_session.DownloadWatchdog = 0;
        }
        // A reference into the device record, so the zero below is stored there and a repeated run
        // sends no second SCS 0.
        qint16 &fast = m_r.DeviceState.FastBaudRateActive;
        if (fast > 0) {
            send(QStringLiteral("SCS 0"));
            fast = 0;
        }
        TickCount = 1;
        break;
    }
    case 1:
        TickCount = 2;
        break;
    default:
        ShutDownTimer->SetEnabled(false);
        TickCount = 0;
        ShutdownApplication();
        break;
    }
}

void Shutdown::UpdateDeviceFirmware() {
    const QString path = FlashdockPath();
    if (!m_ctx.fileSystem.FileExists(path))
        return;
    // A monitor tick without an open port searches for the selected meter and reopens its port, so
    // it must stop before the port is closed.
    m_session.Timer1->SetEnabled(false);
    sendQuietDown();
    DoEvents();
    m_com.CloseCOMPort();
    DoEvents();
    m_starter.StartDetached(path, {});
    ShutDownTimer->SetEnabled(true);
}

void CheckExportValidity(Prompts &prompts, QWidget *window, const QString &defaultExportPath,
                         const std::function<void(const QString &exportFile)> &showValidityCheck) {
    const QString filter =
        QStringLiteral("Export Validity Files (*.ValidInfo)") + QChar(0) + QStringLiteral("*.ValidInfo");
    QString chosen;
    if (!prompts.ShowOpenFileDialog(window, QStringLiteral("Check export validity"), chosen, defaultExportPath, filter))
        return;
    // Only a real sidecar ending is cut; any other chosen file is taken as the export file itself.
    const QString ending = QStringLiteral(".ValidInfo");
    // The match ignores case: "run1.xyz.validinfo" loses its last 10 characters and becomes
    // "run1.xyz".
    if (chosen.endsWith(ending, Qt::CaseInsensitive) && chosen.size() > ending.size())
        chosen.chop(ending.size());
    if (showValidityCheck)
        showValidityCheck(chosen);
}
