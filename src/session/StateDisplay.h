#pragma once

#include "link/DeviceState.h"
#include "session/SessionPorts.h"
#include "session/ToolButtons.h"
#include "session/WindowViews.h"

#include <QString>
#include <QtGlobal>
#include <deque>

struct AppContext;
struct LinkRecords;
class frmCOMx;
class Session;

// The session monitor's picture of the device: the state text and the controls that fit the state, the
// device's questions, the status items, and the countdowns that run first in every tick. The window's
// RunSessionCountdowns, HandleDeviceStateChange and ShowDeviceStatusItems call these.
class StateDisplay {
public:
    StateDisplay(AppContext &ctx, LinkRecords &records, frmCOMx &com, WindowViews window, Session &session,
                 ToolButtons &buttons);

    void RunSessionCountdowns();
    void HandleDeviceStateChange();
    void ShowDeviceStatusItems();

    // Older firmware switches the session timer off for a download; this timer (same period) then counts
    // the download watchdog in its place.
    void WatchdogTimerTick();
    SessionTimer *WatchdogTimer;

    // The meter's questions (print, calibration result, empty configuration memory) are asked when this timer fires,
    // after the tick that saw the state: the session monitor goes on polling and reconnecting while the user decides.
    void QuestionTimerTick();
    SessionTimer *QuestionTimer;
    static constexpr int QuestionDelayMs = 50;

    // The panel text of a device state; empty for a state that leaves the panel as it is.
    static QString StateText(int state);

    qint16 StorageHighlightTicks = 0;
    qint16 DisplayHighlightTicks = 0;
    qint16 HighlightedValueIndex = 28; // none
    qint16 RecordingPollTicks = 0;

private:
    // A question the meter put, for the user to answer on its behalf; the answer goes only to that meter.
    struct MeterQuestion {
        QString Text;
        qint16 Asking = 0; // the meter's state while it asks
        qint16 Yes = 0;    // the state each answer asks for
        qint16 No = 0;
        MeterAtQuestion Meter;
        bool WriteConfiguration = false; // Yes writes the configuration rather than sending an answer
    };
    void putQuestion(const QString &text, qint16 asking, qint16 yes, qint16 no, bool writeConfiguration = false);
    void countWatchdog();
    void stateActions(int state);
    void toolButtons(int state);
    void showFirmware(bool withBuild);
    void setButton(ToolButton &button, MeasurementButton control, bool enabled, const QString &picture);
    void enableControls(bool on);
    int ask(const QString &question);
    void send(const QString &command);
    void requestFileInformation(qint16 fileNumber);
    void caption(DeviceDetail detail, int index, const QString &text);

    AppContext &m_ctx;
    LinkRecords &m_r;
    frmCOMx &m_com;
    WindowViews m_window;
    Session &m_session;
    ToolButtons &m_buttons;
    SessionTimer m_watchdogTimer;
    SessionTimer m_questionTimer;
    std::deque<MeterQuestion> m_questions; // put, not yet asked
    bool m_asking = false;                 // one question open at a time
};
