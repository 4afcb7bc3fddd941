#pragma once

#include "core/COMPortForm.h"

#include <QTimer>

class ReceiveRing;
struct LinkRecords;
struct AppContext;
class LinkAnnouncements;

// Fieldbench's hidden port form: the shared port operations, plus the receive event that fills the
// receive ring and hands over to the session's NewCommunicationData.
class frmCOMx : public COMPortForm {
    Q_OBJECT
public:
    frmCOMx(SerialPort &port, ReceiveRing &ring, LinkRecords &records, AppContext &ctx, QObject *parent = nullptr);

    bool InitForm();

    // The receive event.
    void OnComm(int event);

    // Receives NewCommunicationData; the session once it exists.
    LinkAnnouncements *CommunicationForm = nullptr;

    bool ReceiveBusy = false;

private:
    ReceiveRing &m_ring;
    LinkRecords &m_records;
    AppContext &m_ctx;
    bool m_fullLogged = false;
    // A receive event that left replies buffered (the intake ended its pass) goes on from the event loop.
    QTimer m_goOn;
};
