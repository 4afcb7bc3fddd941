#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct FlashdockContext;
class FlashdockPort;
class FtdiDriver;
class JobSequencer;

// What the bootloader steps show in the updater window.
class BootloaderView {
public:
    virtual ~BootloaderView() = default;
    // "STATE_EMPTY", "STATE_OK" or "STATE_ERROR"
    virtual void ShowBootloaderState(const QString &key) = 0;
};

// Switches the meter into its bootloader through the chip's CBUS pin 0 and DTR line and the greeting
// dialogue, restarts it (by the restart frame, or through the lines), and sends frames.
class Bootloader {
public:
    Bootloader(FlashdockContext &ctx, FlashdockPort &port, FtdiDriver &ftdi, JobSequencer &seq, BootloaderView &view);

    // The chip's lines, each through a handle opened and closed in the call; 1 done, 0 refused.
    int SetCBUSBits(quint8 mask);
    int SwitchDTR(int on);

    // Step functions: 0 busy, 1 done, 2 failed.
    int EnableBootLoader();
    int ResetDevice();

    // Writes one frame with the sequence byte; the payload length, 0 when the port is closed.
    int SendFrame(const QByteArray &payload, quint8 sequence);
    // The receive handler's call after each chunk: frames or text, by BinaryMode.
    void NewCommunicationData();

    int BinaryMode = 0;
    int BootloaderVersion = 0; // times 100
    quint32 DeviceSerialNumber = 0;
    int FrameSequence = 0;
    int ExpectedReplyCode = 0;
    int ActivationState = 0;
    int ResetState = 0;
    int ActivationTimeout = 0;
    int ResetTimeout = 0;

    static constexpr int ReplyTicks = 50;

private:
    bool readGreeting();
    void log(const QString &text);

    FlashdockContext &m_ctx;
    FlashdockPort &m_port;
    FtdiDriver &m_ftdi;
    JobSequencer &m_seq;
    BootloaderView &m_view;
};
