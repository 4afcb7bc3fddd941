#pragma once

#include "session/SessionPorts.h"
#include "session/WindowViews.h"

#include <QString>
#include <QStringList>
#include <functional>

struct AppContext;
struct LinkRecords;
class frmCOMx;
class Session;
class Prompts;
class QWidget;

// The menu's validity check: the user picks an export's ".ValidInfo" sidecar in the default export folder;
// the check window opens for the export file it belongs to (the chosen path without its ".ValidInfo", in
// any letter case; a file of another name is the export file itself). Nothing happens on a cancel. The file
// dialog stands over window.
void CheckExportValidity(Prompts &prompts, QWidget *window, const QString &defaultExportPath,
                         const std::function<void(const QString &exportFile)> &showValidityCheck);

// Starts a program of its own, detached; the tests put a stand-in here.
class ProgramStarter {
public:
    virtual ~ProgramStarter() = default;
    virtual bool StartDetached(const QString &program, const QStringList &arguments);
};

// The orderly end of the program: the close request and EXIT run a short sequence on ShutDownTimer
// (100 ms) that quiets the device before the shutdown routine runs; the firmware command hands the
// port over to Flashdock first.
class Shutdown {
public:
    Shutdown(AppContext &ctx, LinkRecords &records, frmCOMx &com, WindowTimersView &window, Session &session,
             ProgramStarter &starter);

    // The window's close request; true cancels the unload. Mode 0 is the user closing the window.
    bool QueryUnload(int unloadMode);
    void ExitProgram();
    void ShutDownTimerTick();
    void UpdateDeviceFirmware();

    // Where Flashdock lives: "Flashdock/flashdock" below the program folder.
    QString FlashdockPath() const;

    // Lets the window use its own timer; until then the plain one keeps the state.
    void UseTimer(SessionTimer &shutDownTimer) { ShutDownTimer = &shutDownTimer; }

    SessionTimer *ShutDownTimer;
    int TickCount = 0;
    QString ProgramFolder;                     // the application's folder; tests set their own
    std::function<void()> ShutdownApplication; // the program's shutdown routine
    std::function<void()> DoEvents;            // lets pending port events run

    static constexpr int TimerInterval = 100;

private:
    void send(const QString &command);
    void sendQuietDown();

    AppContext &m_ctx;
    LinkRecords &m_r;
    frmCOMx &m_com;
    WindowTimersView &m_window;
    Session &m_session;
    ProgramStarter &m_starter;
    SessionTimer m_shutDownTimer;
};
