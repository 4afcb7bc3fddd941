#pragma once

#include "core/GuardedApplication.h"
#include "link/AppContext.h"
#include "link/MainModule.h"
#include "mainwindow/frmFieldbenchProgram.h"
#include "platform/QtPrompts.h"
#include "platform/TerminationSignals.h"

#include <QStringList>
#include <QTimer>

class frmFieldbench;

// The program's start and its life in the event loop, shared by the program and the demo's driver.
class FieldbenchStart {
public:
    FieldbenchStart(GuardedApplication &app, const QStringList &arguments);

    // The start routine; false when it ended without a window (the program then ends). A start that was
    // refused says why on stderr.
    bool Start();
    // The program's exit status when Start() gave false: 1 when the start was refused, 0 for an orderly end.
    int StartEndStatus() const { return m_startRefused ? 1 : 0; }
    frmFieldbench *Window() const { return m_parts.Window(); }
    FieldbenchProgram &Program() { return m_parts; }
    // The event loop until the program ends: a logout or a kill takes the user's close path.
    int Run();

private:
    void endSession();
    void closeStartWindows();

    // Taken over first, from the hold main put them in: a signal that came before waits here for the event loop of
    // the start routine (its splash and messages wait in loops of their own) or of the program.
    TerminationSignals m_endOfSession{[this](int) { endSession(); }};
    AppContext m_ctx;
    GuardedApplication::LogScope m_escapedToLog;
    QtPrompts m_prompts;
    FieldbenchProgram m_parts;
    MainModule m_mainModule;
    bool m_starting = false;
    bool m_startRefused = false;
    QTimer m_startWindowsCloser;
};
