#pragma once

#include "link/DeviceState.h"
#include "session/WindowViews.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QtGlobal>

// What the main window asks of the session, the job queue and the orderly shutdown and needs an answer
// or a fallback for. The default bodies are the window standing alone (tests, before the program wires
// it): no job is taken, no device is selected, and a close or EXIT ends at once.
class WindowSessionPort {
public:
    virtual ~WindowSessionPort() = default;

    // The close request; true keeps the window while the orderly shutdown runs.
    virtual bool QueryUnload(int /*unloadMode*/) { return false; }
    // The end of the user's session (logout, a termination signal).
    virtual void EndSession(QWidget &window) { window.close(); }
    // The EXIT command.
    virtual void ExitProgram(QWidget &window) { window.close(); }
    // The load's reset of the device's state records.
    virtual void ResetKernoState(DeviceStateRecord &state) { ClearDeviceState(state); }
    // The state word was shown: its change flag is cleared, or every "gds" reply would run another tick.
    virtual void HandleDeviceStateChange(DeviceStateRecord &state) {
        if (state.DeviceState.Changed != StateFalse)
            state.DeviceState.Changed = StateFalse;
    }
    // The session monitor's timer, through the session's own picture of it.
    virtual void SetTimer1Enabled(QTimer &timer, bool enabled) {
        if (!enabled)
            timer.stop();
        else if (!timer.isActive())
            timer.start();
    }
    // A tool button pressed (down) or released; false when no measurement controls took it, and the
    // window only shows the button's state.
    virtual bool ToolButtonPressed(MeasurementButton, bool /*down*/) { return false; }
    // A MEASUREMENT menu key; false when nothing ran.
    virtual bool MeasurementCommand(const QString & /*menuKey*/) { return false; }
    // The job queue; false when the job was refused.
    virtual bool AddJob(qint16 /*job*/, qint32 /*argument*/) { return false; }
    // The FTDI serial of the selected device ("" when none).
    virtual QString SelectedFtdiSerial() const { return {}; }
    // The setup replies announced since the last look (none: empty), and the job timer's interval.
    virtual QStringList TakeSetupAcknowledges() { return {}; }
    virtual qint64 JobTickMs() { return 0; }
    // The device's port is open; false once it closed (the cable pulled), before the session monitor sees it.
    virtual bool LinkOpen() const { return true; }
};
