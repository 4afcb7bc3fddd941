#include "link/frmCOMx.h"

#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/Log.h"
#include "link/LinkAnnouncements.h"
#include "link/ReceiveRing.h"
#include "platform/SerialPort.h"

#include <QFile>

frmCOMx::frmCOMx(SerialPort &port, ReceiveRing &ring, LinkRecords &records, AppContext &ctx, QObject *parent)
    : QObject(parent), Schnittstelle(port), m_ring(ring), m_records(records), m_ctx(ctx) {
    connect(&Schnittstelle, &SerialPort::commEvent, this, &frmCOMx::OnComm);
}

void frmCOMx::logError(const QString &procedure, int number) {
    m_ctx.WriteLog(LogTime() + QStringLiteral(": ") + procedure + QStringLiteral(".Error: ") + QString::number(number));
}

bool frmCOMx::TestCOMPort(int port) {
    int previous = 0;
    if (Schnittstelle.isOpen()) {
        Schnittstelle.close();
        previous = CommPort;
    }
    CommPort = port;
    const bool result = Schnittstelle.open(port) == SerialPort::NoError;
    Schnittstelle.close();
    if (previous > 0) {
        CommPort = previous;
        // The device went away during the test: no port is open any more, so say so; the session
        // monitor then retries from the no-port branch instead of polling a closed port for ever.
        if (Schnittstelle.open(previous) != SerialPort::NoError)
            Tag = QStringLiteral("0");
    }
    return result;
}

bool frmCOMx::CloseCOMPort() {
    if (Schnittstelle.isOpen()) {
        Schnittstelle.setDtr(false);
        Schnittstelle.setRts(false);
        Schnittstelle.close();
        Tag = QStringLiteral("0");
    }
    return true;
}

bool frmCOMx::OpenCOMPort(int port) {
    if (Schnittstelle.isOpen())
        return true;
    CommPort = port;
    // Every failed open means the port is not there for us; the open routine sets DTR and RTS off.
    if (Schnittstelle.open(port) != SerialPort::NoError) {
        Tag = QStringLiteral("0");
        return false;
    }
    Tag = QString::number(port);
    return true;
}

bool frmCOMx::SetCOMPort(int port) {
    CloseCOMPort();
    CommPort = port;
    Schnittstelle.setBaudRate(StandardBaud);
    const int err = Schnittstelle.open(port);
    if (err != SerialPort::NoError) {
        Tag = QStringLiteral("0");
        return true; // as after these errors before: nothing reads the result
    }
    Tag = QString::number(port);
    return true;
}

int frmCOMx::GetCOMPort() const {
    return Tag.toInt();
}

bool frmCOMx::InitForm() {
    Tag = QStringLiteral("0");
    if (Schnittstelle.isOpen())
        Schnittstelle.close();
    Schnittstelle.setBaudRate(StandardBaud);
    Schnittstelle.setDtr(false);
    Schnittstelle.setRts(false);
    ReceiveBusy = false;
    m_fullLogged = false;
    m_ring.ResetReceiveBuffer(m_records);
    return true;
}

bool frmCOMx::SetBaudRate(qint32 baud) {
    const int port = CommPort;
    bool reopen = false;
    if (Schnittstelle.isOpen()) {
        Schnittstelle.setDtr(false);
        Schnittstelle.setRts(false);
        Schnittstelle.close();
        Tag = QStringLiteral("0");
        reopen = true;
    }
    Schnittstelle.setBaudRate(baud);
    if (reopen) {
        CommPort = port;
        if (Schnittstelle.open(port) != SerialPort::NoError) {
            Tag = QStringLiteral("0");
            return false;
        }
        Tag = QString::number(port);
    }
    return true;
}

void frmCOMx::FormUnload() {
    if (Schnittstelle.isOpen())
        CloseCOMPort();
}

int frmCOMx::SendCommand(const QString &command, int length) {
    if (!Schnittstelle.isOpen())
        return 0;
    if (Schnittstelle.write(command.toLatin1()) == SerialPort::ErrWriteFailed) {
        CloseCOMPort();
        return 0;
    }
    return length;
}

void frmCOMx::OnComm(int event) {
    if (ReceiveBusy)
        return;
    ReceiveBusy = true;
    switch (event) {
    case SerialPort::EvReceive: {
        // Take from the port only what fits into the ring; the rest waits in the port and is taken
        // as soon as the interpreter has made room.
        bool more = true;
        while (more) {
            const qint64 waiting = Schnittstelle.bytesAvailable();
            const qint64 room = m_ring.FreeSpace();
            const QByteArray data = Schnittstelle.read(qMin(waiting, room));
            if (waiting > room) {
                if (!m_fullLogged)
                    m_ctx.WriteLog(LogTime() +
                                   QStringLiteral(": frmCOMx.OnComm.Error: Receive buffer full - input left waiting"));
                m_fullLogged = true;
            } else {
                m_fullLogged = false;
            }
            for (int i = m_ring.Store(data.constData(), qint32(data.size())); i > 0; --i)
                logError(QStringLiteral("frmCOMx.OnComm"), 6);
            if (m_ctx.DebugLevel > 2 && !data.isEmpty()) {
                QFile trace(m_ctx.LogFolder + u'/' + QLatin1String(TraceFileName));
                if (!trace.open(QIODevice::WriteOnly | QIODevice::Append) || trace.write(data) != data.size())
                    logError(QStringLiteral("frmCOMx.OnComm"), 75);
            }
            if (CommunicationForm)
                CommunicationForm->NewCommunicationData();
            else
                logError(QStringLiteral("frmCOMx.OnComm"), 91);
            // Go on while the port holds more and the interpreter made room for it.
            more = Schnittstelle.isOpen() && Schnittstelle.bytesAvailable() > 0 && m_ring.FreeSpace() > 0 &&
                   (!data.isEmpty() || m_ring.FreeSpace() > room);
        }
        break;
    }
    case SerialPort::EventOverrun:
        // A character was lost in the hardware: start the port afresh, keep what is in the ring.
        Schnittstelle.close();
        if (Schnittstelle.open(CommPort) != SerialPort::NoError)
            logError(QStringLiteral("frmCOMx.OnComm"), SerialPort::ErrDeviceUnavailable);
        break;
    case SerialPort::EventDeviceLost:
        // Unplugged: the session monitor sees the closed port and opens it again later.
        CloseCOMPort();
        break;
    default:
        break;
    }
    ReceiveBusy = false;
}
