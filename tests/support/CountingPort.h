#pragma once

#include "platform/QtSerialPort.h"

#include <functional>

// The real port, counting what crosses it, so that a test can tell when the line has gone quiet both ways.
struct CountingPort : QtSerialPort {
    using QtSerialPort::QtSerialPort;
    qint64 commandsWritten = 0; // CRs written
    qint64 bytesRead = 0;
    // Hears each read as the program takes the bytes, inside its receive event.
    std::function<void(const QByteArray &)> onRead;
    QByteArray read(qint64 maxSize) override {
        QByteArray bytes = QtSerialPort::read(maxSize);
        bytesRead += bytes.size();
        if (onRead && !bytes.isEmpty())
            onRead(bytes);
        return bytes;
    }
    int write(const QByteArray &data) override {
        const int result = QtSerialPort::write(data);
        if (result == NoError)
            commandsWritten += data.count('\r');
        return result;
    }
};
