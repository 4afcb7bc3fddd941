#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// The serial port as the program uses it: ports by number, one receive event, byte-wise I/O.
// Failures come back as the classic serial control's error numbers, which the callers test.
class SerialPort : public QObject {
    Q_OBJECT
public:
    // Event codes of commEvent
    enum Event {
        EvReceive = 2,
        EventBreak = 1001,
        EventFrame = 1004,
        EventOverrun = 1006,
        EventRxOver = 1008,
        EventTxFull = 1010,
        EventDCB = 1011,
        EventDeviceLost = 9001, // the device went away (unplugged, read or resource error)
    };
    // Error numbers
    enum Error {
        NoError = 0,
        ErrDeviceUnavailable = 68, // no such node, held by another program, no permission, any open failure
        ErrInvalidPort = 8002,     // no device node for the port number
        ErrWriteFailed = 8021,
    };

    using QObject::QObject;
    ~SerialPort() override = default;

    virtual int open(int portNumber) = 0;
    // Why the last open failed, for the user and the log: the port, its device node and the cause
    // ("COM3 (/dev/ttyUSB0): ..."); "" after an open that worked.
    virtual QString openFailure() const = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Applies at once on an open port, else at the next open.
    virtual void setBaudRate(qint32 baud) = 0;
    virtual qint32 baudRate() const = 0;
    // Modem lines; a device that has none (a pseudo-terminal) is not an error.
    virtual void setDtr(bool on) = 0;
    virtual void setRts(bool on) = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray read(qint64 maxSize) = 0;
    // NoError or ErrWriteFailed
    virtual int write(const QByteArray &data) = 0;

signals:
    void commEvent(int code);
};
