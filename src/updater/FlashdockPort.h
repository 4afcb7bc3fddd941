#pragma once

#include "core/COMPortForm.h"
#include "updater/BootloaderFrames.h"

#include <functional>

class FtdiDriver;
struct FlashdockContext;

// Flashdock's variant of the hidden port form: the closed port prepared at start, opened by number
// without checks, the DTR line switched on demand, received bytes into the 4096-byte ring and on to the
// window's receivers.
class FlashdockPort : public COMPortForm {
    Q_OBJECT
public:
    FlashdockPort(SerialPort &port, FlashdockContext &ctx, QObject *parent = nullptr);

    bool InitForm();
    // Opens the port when it is closed; errors are swallowed (they show up as a time-out later).
    bool OpenCOMPort(int port);
    // 1 when the open port's DTR line was switched, else 0. The FTDI driver hears of it, so that a fake
    // USB tree records it as the chip's line.
    int ChangeDTR(int on);
    // Writes the bytes as they are; their length, or 0 when the port is closed or the write failed.
    int SendBytes(const QByteArray &bytes);

    ReceiveState Receive;
    FtdiDriver *Ftdi = nullptr;
    int DeviceIndex = -1;
    // Called after each chunk: the window's NewCommunicationData.
    std::function<void()> NewCommunicationData;

    void OnComm(int event);

private:
    FlashdockContext &m_ctx;
    bool m_busy = false;
};
