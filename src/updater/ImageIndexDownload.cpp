/*
 * Reads the image index from the device as a state machine that is called again on each tick while
 * it returns 0. It enters the bootloader if needed, opens the port, exchanges two opening frames,
 * then requests one block at a time and decodes the collected area at the end. Frame numbering is
 * shared with the Bootloader object, and the session key must be made before the first scrambled
 * frame. Success and failure both leave through end, which closes the port and resets the state
 * for another run.
 */
#include "updater/ImageIndexDownload.h"

#include "core/Log.h"
#include "updater/Bootloader.h"
#include "updater/FirmwareUpload.h"
#include "updater/FlashdockContext.h"
#include "updater/FlashdockPort.h"
#include "updater/ImageIndex.h"
#include "updater/JobSequencer.h"

ImageIndexDownload::ImageIndexDownload(FlashdockContext &ctx, FlashdockPort &port, Bootloader &boot, JobSequencer &seq,
                                       UploadView &view)
    : m_ctx(ctx), m_port(port), m_boot(boot), m_seq(seq), m_view(view) {}

void ImageIndexDownload::log(const QString &text) {
    m_ctx.WriteLog(LogTime() + text);
}

// Takes the payload by value, so scrambling leaves the caller's bytes as they were. The same
// sequence number goes into the scrambling and the frame, then moves on, with 255 followed by 0.
void ImageIndexDownload::send(QByteArray payload, bool scramble) {
    const quint8 seq = quint8(m_boot.FrameSequence);
    if (scramble)
        BootloaderFrames::Scramble(payload, seq, Key);
    m_boot.ExpectedReplyCode = quint8(payload[0]);
    m_boot.SendFrame(payload, seq);
    m_boot.FrameSequence = (m_boot.FrameSequence + 1) % 256;
}

// Called once a tick while a reply is due. With Timeout at 50, the fiftieth call without a reply
// fails. A payloadSize below 0 accepts any length.
ImageIndexDownload::Wait ImageIndexDownload::waitReply(quint8 code, int payloadSize) {
    ReceiveState &rx = m_port.Receive;
    if (rx.EscCount != 0)
        return Failed;
    if (rx.LineCount == 0)
        return --Timeout <= 0 ? Failed : Pending;
    const bool right =
        rx.ReplyCode == code && rx.ReplyResult != 0 && (payloadSize < 0 || rx.FramePayload.size() == payloadSize);
    // Marks the reply as consumed, so the next wait can't take it for its own; FramePayload itself
    // stays readable for the caller.
    rx.LineCount = 0;
    rx.EscCount = 0;
    if (!right) {
        log(QStringLiteral(": Bootloader communication error"));
        return Failed;
    }
    return Right;
}

int ImageIndexDownload::end(int result) {
    // Step 97 marks a failure to enter the bootloader, for which neither the log line nor the
    // error state is given here.
    if (result != 1 && Step != 97) {
        log(QStringLiteral(": Firmware not uploaded"));
        m_view.ShowUploadState(QStringLiteral("STATE_ERROR"));
    }
    m_port.CloseCOMPort();
    Key.fill(0);
    Step = 0;
    Outstanding = false;
    return result;
}

// Joins the blocks before cutting out records of 16 bytes, eight to a block: slot 10 starts at
// byte 160, which is byte 32 of the second block.
void ImageIndexDownload::decode() {
    const DeviceMemoryMap &m = m_ctx.MemoryMap;
    auto &device = m_ctx.Images.DeviceImageIndex;
    QByteArray area;
    for (const QByteArray &b : Blocks)
        area += b;
    // Records are taken from the area read; a slot count beyond it leaves the rest as it was.
    for (int k = 0; k < m.ImageSlotCount && size_t(k) < device.size(); ++k)
        if (qint64(16) * (k + 1) <= area.size())
            ImageIndex::DecodeRecord(area.mid(16 * k, 16), m, device[size_t(k)]);
}

int ImageIndexDownload::DownloadImageIndex() {
    ReceiveState &rx = m_port.Receive;
    const DeviceMemoryMap &m = m_ctx.MemoryMap;
    switch (Step) {
    case 0:
        m_seq.SetDeviceTicks();
        Step = m_ctx.BootloaderActive ? 2 : 1;
        return 0;
    case 1: {
        const int r = m_boot.EnableBootLoader();
        if (r == 1)
            Step = 2;
        else if (r != 0) {
            Step = 97;
            return end(2);
        }
        return 0;
    }
    case 2:
        log(QStringLiteral(": Connect to Bootloader"));
        m_boot.BinaryMode = 1;
        m_port.ChangeDTR(0);
        m_port.OpenCOMPort(m_ctx.Target.COMPort);
        // Clears what arrived earlier, so that waitReply can't take it for the answer to the
        // connect frame.
        rx.ResetReceiveBuffer();
        Key = BootloaderFrames::MakeSessionKey(m_ctx.Constants.BootloaderConnectString,
                                               m_ctx.Constants.BootloaderKeySeparator, m_seq.SerialLabel.toLatin1(),
                                               m_boot.DeviceSerialNumber, m_seq.ArchiveDigest.toLatin1());
        send(QByteArray(1, char(0x80)) + m_seq.ArchiveDigest.toLatin1().left(32), false);
        Timeout = ReplyTicks;
        Step = 3;
        return 0;
    case 3: {
        const Wait w = waitReply(0x80, -1);
        if (w == Pending)
            return 0;
        if (w == Failed)
            return end(2);
        // The serial number is sent as exactly eight digits: 1234 becomes 00001234, and a longer
        // number keeps its last eight.
        send(QByteArray(1, char(0x81)) + QByteArray::number(m_boot.DeviceSerialNumber).rightJustified(8, '0').right(8),
             true);
        Timeout = ReplyTicks;
        Step = 4;
        return 0;
    }
    case 4: {
        const Wait w = waitReply(0x81, -1);
        if (w == Pending)
            return 0;
        if (w == Failed)
            return end(2);
        // The end address is inclusive: an area from 0 to 511 gives 512 / 128 = 4 blocks. With no
        // blocks at all, step 6 goes straight on to step 7.
        BlockTotal = qMax(0, (m.ImageIndexEnd - m.ImageIndexStart + 1) / BlockBytes);
        Blocks = QList<QByteArray>(BlockTotal, QByteArray(BlockBytes, char(0xFF)));
        log(QStringLiteral(": ImageIndex download started"));
        m_view.ShowUploadState(QStringLiteral("FILLSTATE_0"));
        m_view.ShowCRCState(QStringLiteral("STATE_EMPTY"));
        Step = 5;
        return 0;
    }
    case 5:
        m_view.ShowUploadState(QStringLiteral("FILLSTATE_25"));
        Block = 0;
        Outstanding = false;
        Timeout = ReplyTicks;
        Step = 6;
        [[fallthrough]];
    case 6: {
        // Each call first takes in the reply to the last request and then, in the same tick, sends
        // the next one, so only one request is ever open.
        if (Outstanding) {
            // Code, a spare byte and the 128 bytes: nothing shorter or longer is a block.
            const Wait w = waitReply(0x95, 2 + BlockBytes);
            if (w == Pending)
                return 0;
            if (w == Failed)
                return end(2);
            QByteArray reply = rx.FramePayload;
            BootloaderFrames::Unscramble(reply, quint8(rx.ReplySequence), Key);
            Blocks[Block] = reply.mid(2, BlockBytes);
            ++Block;
            Outstanding = false;
        }
        if (Block >= BlockTotal) {
            Step = 7;
            return 0;
        }
        // The address goes out high byte first, unlike the numbers in the records: with a start of
        // 0x1000, block 3 lies at 0x1180 and is sent as 00 00 11 80.
        const quint32 a = quint32(m.ImageIndexStart) + quint32(BlockBytes) * quint32(Block);
        QByteArray p;
        p.append(char(0x95)).append(char(BlockBytes));
        p.append(char(a >> 24)).append(char((a >> 16) & 0xFF)).append(char((a >> 8) & 0xFF)).append(char(a & 0xFF));
        send(p, true);
        Outstanding = true;
        Timeout = ReplyTicks;
        return 0;
    }
    case 7:
        m_view.ShowUploadState(QStringLiteral("FILLSTATE_100"));
        decode();
        return end(1);
    default:
        return end(2);
    }
}
