#pragma once

#include "platform/SerialPort.h"

#include <QList>
#include <QSet>

// A scriptable port for tests: which numbers exist or are busy, what was written, what arrives.
class SerialPortFake : public SerialPort {
    Q_OBJECT
public:
    using SerialPort::SerialPort;

    QSet<int> availablePorts; // numbers with a device node
    QSet<int> busyPorts;      // held by another program
    bool failWrites = false;
    QByteArray written;
    QList<QString> lineLog; // "open 3", "close", "dtr 0", "rts 0", "baud 230400"
    int openPort = 0;

    // Bytes arrive: they wait in the port and the receive event is raised.
    void receive(const QByteArray &bytes);
    void raise(int event) { emit commEvent(event); }
    QByteArray pending() const { return m_input; }

    int open(int portNumber) override;
    QString openFailure() const override { return m_openFailure; }
    void close() override;
    bool isOpen() const override { return openPort != 0; }
    void setBaudRate(qint32 baud) override;
    qint32 baudRate() const override { return m_baud; }
    void setDtr(bool on) override { lineLog << QStringLiteral("dtr %1").arg(on ? 1 : 0); }
    void setRts(bool on) override { lineLog << QStringLiteral("rts %1").arg(on ? 1 : 0); }
    qint64 bytesAvailable() const override { return isOpen() ? m_input.size() : 0; }
    QByteArray read(qint64 maxSize) override;
    int write(const QByteArray &data) override;

private:
    QByteArray m_input;
    QString m_openFailure;
    qint32 m_baud = 115200;
};
