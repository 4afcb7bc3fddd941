#pragma once

#include "session/ToolButtons.h"
#include "session/WindowViews.h"

#include <QString>

struct LinkRecords;
class frmCOMx;
class Session;

// The measurement commands of the tool bar, the menu and the live-value panel. Every command but "sdv"
// is followed by "gds" so the state display follows at once.
class MeasurementControls {
public:
    MeasurementControls(LinkRecords &records, frmCOMx &com, ToolButtonView &window, Session &session,
                        ToolButtons &buttons);

    void StopMeasurement();
    void StartMeasurement();
    void ContinueMeasurement();
    void PauseMeasurement();

    void StartAndPauseDown();
    void StartAndPauseUp();
    void StopDown();
    void StopUp();
    void MarkDown();
    void MarkUp();
    void RecordDown();
    void RecordUp();
    void CalibrationDown();
    void CalibrationUp();
    // Element index of the DisplayValue labels; 0 is the time and sends nothing.
    void DisplayValueClick(int index);

    // The menu keys "MEASUREMENT:START" etc.; false for a key that is not one of them.
    bool Dispatch(const QString &menuKey);

private:
    void send(const QString &command);
    void sendWithState(const QString &command);
    qint16 deviceState() const;
    QString onOff(bool on) const { return on ? QStringLiteral("ON") : QStringLiteral("OFF"); }

    LinkRecords &m_r;
    frmCOMx &m_com;
    ToolButtonView &m_window;
    Session &m_session;
    ToolButtons &m_buttons;
};
