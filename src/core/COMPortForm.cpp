#include "core/COMPortForm.h"

#include "core/CoreContext.h"
#include "core/FileWrites.h"
#include "core/Log.h"
#include "platform/SerialPort.h"

COMPortForm::COMPortForm(SerialPort &port, CoreContext &ctx, QObject *parent)
    : QObject(parent), Schnittstelle(port), m_core(ctx) {}

void COMPortForm::logError(const QString &procedure, int number) {
    m_core.WriteLog(LogTime() + QStringLiteral(": ") + procedure + QStringLiteral(".Error: ") +
                    QString::number(number));
}

void COMPortForm::Trace(const QByteArray &chunk) {
    // Before the start routine has chosen the folder there is nowhere to write (never the root folder).
    if (m_core.LogFolder.isEmpty() || chunk.isEmpty())
        return;
    const QString file = m_core.LogFolder + u'/' + QLatin1String(TraceFileName);
    if (QString error; AppendRecord(file, chunk, &error) != AppendResult::Done)
        m_core.ReportWriteFailed(QStringLiteral("frmCOMx.OnComm"), ErrTraceNotWritten, file, error);
}

bool COMPortForm::TestCOMPort(int port) {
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

bool COMPortForm::CloseCOMPort() {
    if (Schnittstelle.isOpen()) {
        Schnittstelle.setDtr(false);
        Schnittstelle.setRts(false);
        Schnittstelle.close();
        Tag = QStringLiteral("0");
    }
    return true;
}

bool COMPortForm::OpenCOMPort(int port) {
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

bool COMPortForm::SetCOMPort(int port) {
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

int COMPortForm::GetCOMPort() const {
    return Tag.toInt();
}

bool COMPortForm::SetBaudRate(qint32 baud) {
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

void COMPortForm::FormUnload() {
    if (Schnittstelle.isOpen())
        CloseCOMPort();
}

int COMPortForm::SendCommand(const QString &command, int length) {
    if (!Schnittstelle.isOpen())
        return 0;
    if (Schnittstelle.write(command.toLatin1()) == SerialPort::ErrWriteFailed) {
        CloseCOMPort();
        return 0;
    }
    if (CommandSent)
        CommandSent(command);
    return length;
}
