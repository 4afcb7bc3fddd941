/*
 * Carries out the SerialPort interface on one QSerialPort held by value; the open state and the
 * waiting byte count are asked of that port, while the baud rate and the open failure text are
 * answered from fields here, whether or not it is open.
 */
#pragma once

#include "platform/SerialPort.h"

#include <QSerialPort>

class PortTable;

// The real port: QSerialPort on the device node that the port table gives for the number.
class QtSerialPort : public SerialPort {
    Q_OBJECT
public:
    explicit QtSerialPort(PortTable &table, QObject *parent = nullptr);
    ~QtSerialPort() override;

    int open(int portNumber) override;
    QString openFailure() const override { return m_openFailure; }
    void close() override;
    bool isOpen() const override { return m_port.isOpen(); }
    void setBaudRate(qint32 baud) override;
    qint32 baudRate() const override { return m_baud; }
    void setDtr(bool on) override;
    void setRts(bool on) override;
    // A closed port counts as having 0 bytes waiting; m_port's own count is not asked for then.
    qint64 bytesAvailable() const override { return m_port.isOpen() ? m_port.bytesAvailable() : 0; }
    QByteArray read(qint64 maxSize) override;
    int write(const QByteArray &data) override;

private:
    void onError(QSerialPort::SerialPortError error);

    // Held by reference, not owned: the table must outlive this object.
    PortTable &m_table;
    QSerialPort m_port;
    qint32 m_baud = 115200;
    QString m_openFailure;
};
