#pragma once

#include "core/COMPortForm.h"

class ReceiveRing;
struct LinkRecords;
struct AppContext;
class MainForm;

// Fieldbench's hidden port form: the shared port operations, plus the receive event that fills the
// receive ring and hands over to the main window's NewCommunicationData.
class frmCOMx : public COMPortForm {
    Q_OBJECT
public:
    frmCOMx(SerialPort &port, ReceiveRing &ring, LinkRecords &records, AppContext &ctx, QObject *parent = nullptr);

    bool InitForm();

    // The receive event.
    void OnComm(int event);

    // Receives NewCommunicationData; when null, the context's main form does.
    MainForm *CommunicationForm = nullptr;

    bool ReceiveBusy = false;

    static constexpr const char *TraceFileName = "kerno_comm.txt";

private:
    ReceiveRing &m_ring;
    LinkRecords &m_records;
    AppContext &m_ctx;
    bool m_fullLogged = false;
};
