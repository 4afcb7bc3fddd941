#include "link/frmCOMx.h"

#include "core/Log.h"
#include "link/AppContext.h"
#include "link/LinkAnnouncements.h"
#include "link/LinkRecords.h"
#include "link/ReceiveRing.h"
#include "platform/SerialPort.h"

frmCOMx::frmCOMx(SerialPort &port, ReceiveRing &ring, LinkRecords &records, AppContext &ctx, QObject *parent)
    : COMPortForm(port, ctx, parent), m_ring(ring), m_records(records), m_ctx(ctx) {
    connect(&Schnittstelle, &SerialPort::commEvent, this, &frmCOMx::OnComm);
    m_goOn.setSingleShot(true);
    m_goOn.setInterval(0);
    connect(&m_goOn, &QTimer::timeout, this, [this] { OnComm(SerialPort::EvReceive); });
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
            if (m_ctx.DebugLevel > 2)
                Trace(data);
            if (CommunicationForm)
                CommunicationForm->NewCommunicationData();
            else
                logError(QStringLiteral("frmCOMx.OnComm"), 91);
            // The intake ended its pass with replies left: the event loop gets its turn (the window, the timers,
            // a dialog the user opens, in whose loop the reading goes on), then the reading goes on in order.
            if (m_ring.ReplyWaiting() && CommunicationForm) {
                m_goOn.start();
                break;
            }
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
