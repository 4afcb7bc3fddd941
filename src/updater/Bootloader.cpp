/*
 * Switches the device into its bootloader and restarts it, both as state machines that do one
 * short step per call and return 0 to go on, 1 for done and 2 for failed. Activation sets the CBUS
 * bits, pulses DTR, then exchanges text over the COM port; a reset sends a frame if the bootloader
 * is active and otherwise repeats the pulse through the FTDI driver. NewCommunicationData fills
 * the shared receive state, which the waiting states poll until their tick count runs out. State
 * 99 leads to the failure branch on the next call.
 */
#include "updater/Bootloader.h"

#include "core/Log.h"
#include "platform/FtdiDriver.h"
#include "platform/SerialPort.h"
#include "updater/BootloaderFrames.h"
#include "updater/FlashdockContext.h"
#include "updater/FlashdockPort.h"
#include "updater/JobSequencer.h"

#include <cmath>

namespace {

// The leading decimal number of a text after blanks, with its fraction.
double leadingDecimal(const QString &text) {
    // Stops at the second point or the first other character: " 1.2.3" gives 1.2. Without a digit
    // the result is 0, as no sign or exponent is read.
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    qsizetype end = i;
    bool point = false;
    while (end < text.size() && ((text[end] >= QLatin1Char('0') && text[end] <= QLatin1Char('9')) ||
                                 (!point && text[end] == QLatin1Char('.')))) {
        point = point || text[end] == QLatin1Char('.');
        ++end;
    }
    return text.mid(i, end - i).toDouble();
}

} // namespace

Bootloader::Bootloader(FlashdockContext &ctx, FlashdockPort &port, FtdiDriver &ftdi, JobSequencer &seq,
                       BootloaderView &view)
    : m_ctx(ctx), m_port(port), m_ftdi(ftdi), m_seq(seq), m_view(view) {}

void Bootloader::log(const QString &text) {
    m_ctx.WriteLog(LogTime() + text);
}

// Opens the device directly through the driver, so the callers close the COM port first. The
// handle is closed even if setting the mode failed.
int Bootloader::SetCBUSBits(quint8 mask) {
    FtdiDriver::Handle h = 0;
    if (m_ftdi.FT_Open(m_ctx.Target.DeviceIndex, h) != FtdiDriver::FT_OK)
        return 0;
    const int r = m_ftdi.FT_SetBitMode(h, mask, FtdiDriver::BitModeCbus);
    m_ftdi.FT_Close(h);
    return r == FtdiDriver::FT_OK ? 1 : 0;
}

// Works without an open COM port, which is why ResetDevice uses it; activation switches DTR on the
// port it holds open.
int Bootloader::SwitchDTR(int on) {
    FtdiDriver::Handle h = 0;
    if (m_ftdi.FT_Open(m_ctx.Target.DeviceIndex, h) != FtdiDriver::FT_OK)
        return 0;
    const int r = on ? m_ftdi.FT_SetDtr(h) : m_ftdi.FT_ClrDtr(h);
    m_ftdi.FT_Close(h);
    return r == FtdiDriver::FT_OK ? 1 : 0;
}

// Returns the payload's length, not the frame's: 1 for a single command byte, 0 if the port is
// closed or sending failed.
int Bootloader::SendFrame(const QByteArray &payload, quint8 sequence) {
    if (!m_port.Schnittstelle.isOpen())
        return 0;
    return m_port.SendBytes(BootloaderFrames::BuildFrame(payload, sequence)) ? int(payload.size()) : 0;
}

void Bootloader::NewCommunicationData() {
    ReceiveState &rx = m_port.Receive;
    if (BinaryMode != 1) {
        rx.ReceiveText();
        return;
    }
    // A change in the sum means that a frame or an escape has been completed; partial data do not
    // wake the sequencer. In text mode it is not called at all, and EnableBootLoader polls
    // LineCount instead.
    const qint32 before = rx.LineCount + rx.EscCount;
    rx.ReceiveFrame(BootloaderVersion);
    if (rx.LineCount + rx.EscCount != before)
        m_seq.ReplyArrived();
}

bool Bootloader::readGreeting() {
    const QString &text = m_port.Receive.ReceivedText;
    const qsizetype g = text.indexOf(m_seq.GreetingText, 0, Qt::CaseInsensitive);
    if (g < 0)
        return false;
    // The version is kept in hundredths and read from a fixed place, 18 characters after the
    // greeting's start. "1.15" times 100 falls just below 115 in floating point, so it is rounded,
    // not cut.
    BootloaderVersion = int(std::lround(leadingDecimal(text.mid(g + 18, 4)) * 100));
    const qsizetype cr = text.indexOf(QLatin1Char('\r'));
    // cr + 2 skips CR and LF to the second line, which must begin with the serial label. The
    // number is read at a fixed 10 characters after the CR, so the label's length and this offset
    // belong together.
    if (cr < 0 || text.mid(cr + 2, m_seq.SerialLabel.size()) != m_seq.SerialLabel)
        return false;
    DeviceSerialNumber = quint32(leadingDecimal(text.mid(cr + 10, 8)));
    log(QStringLiteral(": Device info: Serial number = %1").arg(DeviceSerialNumber));
    // The greeting is dropped before the command goes out, so that state 4 does not take it for
    // the reply.
    m_port.Receive.ResetReceiveBuffer();
    FrameSequence = 0;
    ActivationTimeout = ReplyTicks;
    m_port.SendCommand(QStringLiteral("update\r"), 7);
    return true;
}

int Bootloader::EnableBootLoader() {
    auto &rx = m_port.Receive;
    switch (ActivationState) {
    // The port gets the driver and device index before it is opened, and BinaryMode 0 makes
    // incoming bytes be read as text. The port is closed around SetCBUSBits and opened after it.
    case 0:
        m_seq.SetDeviceTicks();
        m_port.Ftdi = &m_ftdi;
        m_port.DeviceIndex = m_ctx.Target.DeviceIndex;
        BinaryMode = 0;
        m_port.CloseCOMPort();
        if (!SetCBUSBits(0x11)) {
            ActivationState = 99;
            return 0;
        }
        m_port.OpenCOMPort(m_ctx.Target.COMPort);
        rx.ResetReceiveBuffer();
        ActivationState = 1;
        return 0;
    case 1:
        if (!m_port.ChangeDTR(1)) {
            ActivationState = 99;
            return 0;
        }
        m_ctx.BootloaderActive = false;
        m_view.ShowBootloaderState(QStringLiteral("STATE_EMPTY"));
        ActivationState = 2;
        return 0;
    case 2:
        // DTR is cleared one call after it was set, so the pulse lasts about a tick. LineCount is
        // zeroed after it, so that earlier lines do not count towards the greeting.
        if (!m_port.ChangeDTR(0)) {
            ActivationState = 99;
            return 0;
        }
        rx.LineCount = 0;
        ActivationTimeout = ReplyTicks;
        ActivationState = 3;
        return 0;
    case 3:
        // Waits for both lines, version and serial number, because readGreeting needs the two
        // together.
        if (rx.LineCount == 2) {
            ActivationState = readGreeting() ? 4 : 99;
        } else if (--ActivationTimeout <= 0) {
            ActivationState = 99;
        }
        return 0;
    case 4:
        if (rx.LineCount != 0) {
            // A greeting's LF may come after the tick that emptied the buffer: line ends before the
            // reply are not part of it.
            QString reply = rx.ReceivedText;
            qsizetype skip = 0;
            while (skip < reply.size() && (reply[skip] == QLatin1Char('\r') || reply[skip] == QLatin1Char('\n')))
                ++skip;
            reply = reply.mid(skip);
            // Only the beginning is compared, so text after the expected answer does no harm.
            ActivationState = reply.left(m_seq.ActivatedText.size()) == m_seq.ActivatedText ? 5 : 99;
        } else if (--ActivationTimeout <= 0) {
            ActivationState = 99;
        }
        return 0;
    case 5:
        // The COM port must be free before the driver opens the device to clear the CBUS bits;
        // BootloaderActive is set only after that worked.
        m_port.CloseCOMPort();
        if (!SetCBUSBits(0x00)) {
            ActivationState = 99;
            return 0;
        }
        m_ctx.BootloaderActive = true;
        m_view.ShowBootloaderState(QStringLiteral("STATE_OK"));
        log(QStringLiteral(": Bootloader activated"));
        log(QStringLiteral(": Bootloader version = %1.%2")
                .arg(BootloaderVersion / 100)
                .arg(BootloaderVersion % 100, 2, 10, QLatin1Char('0')));
        ActivationState = 0;
        return 1;
    // Undoes a partly done activation from whatever state it failed in, and returns to state 0 so
    // that it can be tried again.
    default:
        m_port.CloseCOMPort();
        SetCBUSBits(0x00);
        m_ctx.BootloaderActive = false;
        m_view.ShowBootloaderState(QStringLiteral("STATE_ERROR"));
        log(QStringLiteral(": Bootloader not activated"));
        ActivationState = 0;
        return 2;
    }
}

int Bootloader::ResetDevice() {
    auto &rx = m_port.Receive;
    switch (ResetState) {
    case 0:
        m_seq.SetDeviceTicks();
        if (m_ctx.BootloaderActive) {
            m_port.OpenCOMPort(m_ctx.Target.COMPort);
            rx.ResetReceiveBuffer();
            BinaryMode = 1;
            // The frame carries the current sequence number, which then counts on and wraps from
            // 255 to 0.
            SendFrame(QByteArray(1, char(0xA0)), quint8(FrameSequence));
            ExpectedReplyCode = 0xA0;
            FrameSequence = (FrameSequence + 1) % 256;
            ResetTimeout = ReplyTicks;
            ResetState = 5;
        } else {
            ResetState = 1;
        }
        return 0;
    case 1:
        // Without an active bootloader the restart takes the same steps as activation, CBUS bits
        // on, DTR on, DTR off, bits off, one per call, with no reply awaited.
        m_port.CloseCOMPort();
        ResetState = SetCBUSBits(0x11) ? 2 : 99;
        return 0;
    case 2:
        if (!SwitchDTR(1)) {
            ResetState = 99;
            return 0;
        }
        m_ctx.BootloaderActive = false;
        ResetState = 3;
        return 0;
    case 3:
        ResetState = SwitchDTR(0) ? 4 : 99;
        return 0;
    case 4:
        if (!SetCBUSBits(0x00)) {
            ResetState = 99;
            return 0;
        }
        ResetState = 0;
        return 1;
    case 5:
        if (rx.LineCount == 0) {
            // An escape without a line ends the wait at once; otherwise the tick count is used up
            // first.
            if (rx.EscCount != 0 || --ResetTimeout <= 0)
                ResetState = 99;
            return 0;
        }
        // Both must hold: the reply names the command sent, and its result is not 0.
        if (rx.ReplyCode == ExpectedReplyCode && rx.ReplyResult != 0) {
            rx.LineCount = 0;
            rx.EscCount = 0;
            log(QStringLiteral(": Restart initiated"));
            ResetState = 0;
            return 1;
        }
        log(QStringLiteral(": Bootloader communication error"));
        ResetState = 99;
        return 0;
    default:
        ResetState = 0;
        return 2;
    }
}
