/*
 * Connects the serial port with the updater: OnComm moves received bytes into the Receive ring and
 * then calls NewCommunicationData, while SendBytes and ChangeDTR act on the port only when it is
 * open. Callers learn of a port that failed to open from their 0 results, not from OpenCOMPort.
 */
#include "updater/FlashdockPort.h"

#include "platform/FtdiDriver.h"
#include "platform/SerialPort.h"
#include "updater/FlashdockContext.h"

#include <QTimer>

FlashdockPort::FlashdockPort(SerialPort &port, FlashdockContext &ctx, QObject *parent)
    : COMPortForm(port, ctx, parent), m_ctx(ctx) {
    connect(&Schnittstelle, &SerialPort::commEvent, this, &FlashdockPort::OnComm);
}

bool FlashdockPort::InitForm() {
    CloseCOMPort();
    CommPort = 1;
    Schnittstelle.setBaudRate(StandardBaud);
    Schnittstelle.setDtr(false);
    Schnittstelle.setRts(false);
    Receive.ResetReceiveBuffer();
    return true;
}

bool FlashdockPort::OpenCOMPort(int port) {
    // An open port is kept whatever number is asked for, so changing to another port needs
    // CloseCOMPort first.
    if (Schnittstelle.isOpen())
        return true;
    CommPort = port;
    Schnittstelle.setBaudRate(StandardBaud);
    if (Schnittstelle.open(port) == SerialPort::NoError) {
        Schnittstelle.setDtr(false);
        Schnittstelle.setRts(false);
        Schnittstelle.read(Schnittstelle.bytesAvailable()); // whatever came before is not ours
        Tag = QString::number(port);
    }
    return true;
}

int FlashdockPort::ChangeDTR(int on) {
    if (!Schnittstelle.isOpen())
        return 0;
    Schnittstelle.setDtr(on != 0);
    if (Ftdi)
        Ftdi->NotePortDtr(DeviceIndex, on != 0);
    return 1;
}

int FlashdockPort::SendBytes(const QByteArray &bytes) {
    if (!Schnittstelle.isOpen())
        return 0;
    if (Schnittstelle.write(bytes) == SerialPort::ErrWriteFailed) {
        // Once the port is closed, later sends return 0 without another write attempt.
        CloseCOMPort();
        return 0;
    }
    return int(bytes.size());
}

void FlashdockPort::OnComm(int event) {
    // An event that comes in while the receivers run is dropped, so the ring is not refilled in
    // the middle of their work; the check at the end picks up its bytes.
    if (m_busy)
        return;
    if (event != SerialPort::EvReceive)
        return;
    m_busy = true;
    // Never over unread bytes: what does not fit stays in the port until the receivers made room.
    const qint64 room = Receive.Room();
    const QByteArray chunk = room > 0 ? Schnittstelle.read(qMin(Schnittstelle.bytesAvailable(), room)) : QByteArray();
    Receive.Store(chunk);
    if (m_ctx.Settings.DebugLevel > 1)
        Trace(chunk);
    if (NewCommunicationData)
        NewCommunicationData();
    m_busy = false;
    // With 300 bytes waiting and room for 100, 200 stay in the port and are fetched through the
    // event loop once the receivers have made room. If they free nothing, no further call is set
    // up.
    if (Schnittstelle.isOpen() && Schnittstelle.bytesAvailable() > 0 && Receive.Room() > 0)
        QTimer::singleShot(0, this, [this] { OnComm(SerialPort::EvReceive); });
}
