#include "platform/QtSerialPort.h"

#include "platform/PortTable.h"

#include <QFileInfo>

QtSerialPort::QtSerialPort(PortTable &table, QObject *parent) : SerialPort(parent), m_table(table) {
    connect(&m_port, &QSerialPort::readyRead, this, [this] { emit commEvent(EvReceive); });
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
}

QtSerialPort::~QtSerialPort() {
    m_port.close();
}

int QtSerialPort::open(int portNumber) {
    if (m_port.isOpen())
        return NoError;
    const QString node = m_table.nodeForPort(portNumber);
    if (node.isEmpty())
        return ErrInvalidPort;
    m_port.setPortName(QFileInfo(node).absoluteFilePath());
    m_port.setBaudRate(m_baud);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    // A missing node, a port held elsewhere and a missing permission all mean "not available".
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_port.clearError();
        return ErrDeviceUnavailable;
    }
    // Linux raises DTR on open; the device must not see it.
    setDtr(false);
    setRts(false);
    return NoError;
}

void QtSerialPort::close() {
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
}

void QtSerialPort::setBaudRate(qint32 baud) {
    m_baud = baud;
    if (m_port.isOpen())
        m_port.setBaudRate(baud);
}

void QtSerialPort::setDtr(bool on) {
    if (m_port.isOpen())
        m_port.setDataTerminalReady(on);
    m_port.clearError();
}

void QtSerialPort::setRts(bool on) {
    if (m_port.isOpen())
        m_port.setRequestToSend(on);
    m_port.clearError();
}

QByteArray QtSerialPort::read(qint64 maxSize) {
    if (!m_port.isOpen() || maxSize <= 0)
        return {};
    return m_port.read(maxSize);
}

int QtSerialPort::write(const QByteArray &data) {
    if (!m_port.isOpen())
        return ErrWriteFailed;
    m_port.clearError();
    // Write through at once, so that a vanished device shows up on this write.
    if (m_port.write(data) != data.size())
        return ErrWriteFailed;
    m_port.flush();
    const auto err = m_port.error();
    // A vanished device may already have closed the port through the error signal.
    if (!m_port.isOpen() || err == QSerialPort::WriteError || err == QSerialPort::ResourceError)
        return ErrWriteFailed;
    return NoError;
}

void QtSerialPort::onError(QSerialPort::SerialPortError error) {
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
        emit commEvent(EventDeviceLost);
        break;
    default:
        break;
    }
}
