#pragma once

#include <QObject>
#include <QString>

class SerialPort;
class ReceiveRing;
struct LinkRecords;
struct AppContext;
class LinkAnnouncements;

// The hidden port form: opens, tests, closes and re-speeds the device's port, fills the receive
// ring from the port's receive event and hands over to the session's NewCommunicationData.
class frmCOMx : public QObject {
    Q_OBJECT
public:
    frmCOMx(SerialPort &port, ReceiveRing &ring, LinkRecords &records, AppContext &ctx, QObject *parent = nullptr);

    bool TestCOMPort(int port);
    bool CloseCOMPort();
    bool OpenCOMPort(int port);
    bool SetCOMPort(int port);
    int GetCOMPort() const;
    bool InitForm();
    bool SetBaudRate(qint32 baud);
    void FormUnload();

    // Writes the command (one byte per character); the length the caller passed, or 0 when nothing
    // was sent. A failed write closes the port.
    int SendCommand(const QString &command, int length);

    // The receive event.
    void OnComm(int event);

    // Receives NewCommunicationData; the session once it exists.
    LinkAnnouncements *CommunicationForm = nullptr;

    SerialPort &Schnittstelle;
    QString Tag = QStringLiteral("0");
    bool ReceiveBusy = false;
    int CommPort = 1;

    static constexpr qint32 StandardBaud = 115200;
    static constexpr const char *TraceFileName = "kerno_comm.txt";

private:
    void logError(const QString &procedure, int number);

    ReceiveRing &m_ring;
    LinkRecords &m_records;
    AppContext &m_ctx;
    bool m_fullLogged = false;
};
