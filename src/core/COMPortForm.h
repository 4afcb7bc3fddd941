#pragma once

#include <QObject>
#include <QString>
#include <functional>

class SerialPort;
struct CoreContext;

// The part of the hidden port form that both programs share: it tests, opens, closes and re-speeds
// the device's port and writes commands to it. The receive side is each program's own.
class COMPortForm : public QObject {
    Q_OBJECT
public:
    COMPortForm(SerialPort &port, CoreContext &ctx, QObject *parent = nullptr);

    bool TestCOMPort(int port);
    bool CloseCOMPort();
    bool OpenCOMPort(int port);
    bool SetCOMPort(int port);
    int GetCOMPort() const;
    bool SetBaudRate(qint32 baud);
    void FormUnload();

    // Writes the command (one byte per character); the length the caller passed, or 0 when nothing
    // was sent. A failed write closes the port.
    int SendCommand(const QString &command, int length);
    // Hears every command written, whoever sent it (the replies that are awaited follow from it).
    std::function<void(const QString &command)> CommandSent;

    SerialPort &Schnittstelle;
    QString Tag = QStringLiteral("0");
    int CommPort = 1;

    static constexpr qint32 StandardBaud = 115200;
    static constexpr const char *TraceFileName = "kerno_comm.txt";
    static constexpr int ErrTraceNotWritten = 75; // the path/file access error

protected:
    void logError(const QString &procedure, int number);
    // Appends received bytes to the serial trace in the log folder. A trace that cannot be written is logged
    // with the receive event's line once per run and told once; the bytes go on to the receivers all the same.
    void Trace(const QByteArray &chunk);

    CoreContext &m_core;
};
