/*
 * Bytes passed to receive wait in one buffer that read drains from the front, while accepted
 * writes gather in another and opens, closes and line settings are logged in call order.
 */
#include "platform/SerialPortFake.h"

void SerialPortFake::receive(const QByteArray &bytes) {
    // Stored before the signal, so that a directly connected slot that reads at once finds the
    // bytes.
    m_input += bytes;
    emit commEvent(EvReceive);
}

int SerialPortFake::open(int portNumber) {
    // An open port keeps its number: after open(3), open(5) returns NoError, logs nothing and
    // leaves openPort at 3.
    if (isOpen())
        return NoError;
    if (!availablePorts.contains(portNumber)) {
        m_openFailure = QStringLiteral("COM%1: no such port").arg(portNumber);
        return ErrInvalidPort;
    }
    if (busyPorts.contains(portNumber)) {
        m_openFailure = QStringLiteral("COM%1: held by another program").arg(portNumber);
        return ErrDeviceUnavailable;
    }
    m_openFailure.clear();
    openPort = portNumber;
    lineLog << QStringLiteral("open %1").arg(portNumber);
    return NoError;
}

void SerialPortFake::close() {
    if (openPort != 0)
        lineLog << QStringLiteral("close");
    openPort = 0;
}

void SerialPortFake::setBaudRate(qint32 baud) {
    m_baud = baud;
    lineLog << QStringLiteral("baud %1").arg(baud);
}

QByteArray SerialPortFake::read(qint64 maxSize) {
    if (!isOpen() || maxSize <= 0)
        return {};
    const QByteArray out = m_input.left(maxSize);
    m_input.remove(0, out.size());
    return out;
}

int SerialPortFake::write(const QByteArray &data) {
    if (!isOpen() || failWrites)
        return ErrWriteFailed;
    written += data;
    return NoError;
}
