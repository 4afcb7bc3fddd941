/*
 * Writes firmware or image segments to a device through its bootloader, as a step machine. Each
 * call of UploadFirmware does the piece of work that UploadStep selects and returns; the caller
 * repeats it until the result is no longer 0. send puts out a frame and notes the reply code to
 * expect, and a later call fetches the reply. Steps 0 to 4 connect, 5 to 8 write the marked
 * segments block by block, 9 and 10 compare checksums, and those from 96 up end in finish.
 * Progress is kept in the members and in the WriteSegment marks of the shared segment table.
 */
#include "updater/FirmwareUpload.h"

#include "core/Crc16.h"
#include "core/Log.h"
#include "platform/Prompts.h"
#include "updater/Bootloader.h"
#include "updater/FirmwareArchive.h"
#include "updater/FlashdockContext.h"
#include "updater/FlashdockPort.h"
#include "updater/JobSequencer.h"

#include <cmath>

FirmwareUpload::FirmwareUpload(FlashdockContext &ctx, FlashdockPort &port, Bootloader &boot, JobSequencer &seq,
                               UploadView &view)
    : m_ctx(ctx), m_port(port), m_boot(boot), m_seq(seq), m_view(view) {}

void FirmwareUpload::log(const QString &text) {
    m_ctx.WriteLog(LogTime() + text);
}

// Both ends are included. For memory kind 3, mode 1 gives 0 to 6, mode 2 gives 7 to 23 and mode 3
// gives 0 to 23. An unknown kind gives 0 to 0, which is still one segment, not an empty range.
void FirmwareUpload::SegmentRange(int memoryKind, int mode, int &first, int &last) {
    first = 0;
    last = 0;
    switch (memoryKind) {
    case 1:
    case 2:
        last = mode == 2 ? 0 : 255;
        break;
    case 3:
        first = mode == 2 ? 7 : 0;
        last = mode == 1 ? 6 : 23;
        break;
    case 4:
        last = mode == 2 ? 0 : 5;
        break;
    default:
        break;
    }
}

quint32 FirmwareUpload::ExpectedCRC(const DeviceMemoryMap &map, const std::vector<SegmentEntry> &table) {
    // The start value lies above 16 bits: if no byte is fed, the result cannot equal the two-byte
    // CRC a device sends, and the comparison in step 10 fails.
    quint32 crc = 1u << 24;
    auto feed = [&](qint32 from, qint32 to) {
        const int a = FlashSegments::FindSegment(table, from);
        const int b = FlashSegments::FindSegment(table, to);
        const int firmwareSegment = FlashSegments::FindSegment(table, map.FirmwareStart);
        for (int s = a; s <= b && s < int(table.size()); ++s) {
            const SegmentEntry &e = table[size_t(s)];
            if (e.Size <= 0)
                continue;
            // Bytes that no block covers count as 0xFF. Blocks are numbered from 1, and a byte
            // that falls outside the segment is left out.
            QByteArray buffer(e.Size, char(0xFF));
            for (int k = 1; k <= e.BlockCount && k < int(e.Blocks.size()); ++k) {
                const DataBlock &blk = e.Blocks[size_t(k)];
                for (int i = 0; i < blk.Count; ++i) {
                    const qint64 at = qint64(blk.Address) - e.Start + i;
                    if (at >= 0 && at < e.Size)
                        buffer[at] = char(blk.Data[size_t(i)]);
                }
            }
            // With flash type 1 the first 256 bytes of the segment holding FirmwareStart stay out
            // of the sum; other segments are fed from their first byte.
            const int start = map.FlashType == 1 && s == firmwareSegment ? 256 : 0;
            for (qsizetype i = start; i < buffer.size(); ++i)
                crc = UpdateCRC16(crc, quint8(buffer[i]));
        }
    };
    // A CRC depends on the order of its bytes, so the bootloader has to go in before the firmware.
    if (map.FlashType == 2)
        feed(map.BootloaderStart, map.BootloaderEnd);
    feed(map.FirmwareStart, map.FirmwareEnd);
    return crc;
}

// Pending asks for another call; Failed means that no usable reply came, Wrong that one came but
// does not fit the frame sent last. The receive counters are cleared only for Right, so a caller
// that goes on after Wrong must clear them, or the old reply would be judged again.
FirmwareUpload::Wait FirmwareUpload::waitReply() {
    ReceiveState &rx = m_port.Receive;
    if (rx.LineCount == 0) {
        if (rx.EscCount != 0)
            return Failed;
        if (m_seq.ExtraStep())
            return Pending; // the time-outs count the timer's ticks only
        return --UploadTimeout <= 0 ? Failed : Pending;
    }
    if (rx.ReplyCode != m_boot.ExpectedReplyCode || rx.ReplyResult == 0)
        return Wrong;
    // The segment number of the start reply must name a segment the table has.
    if (rx.ReplyCode == 0x82) {
        if (rx.FramePayload.size() < 3)
            return Wrong;
        // High byte first: 0x00 0x0B names segment 11. The limit is the last segment with a
        // positive size, because step 5 marks the segments up to this number for writing.
        const int last = quint8(rx.FramePayload[1]) * 256 + quint8(rx.FramePayload[2]);
        int lastSized = -1;
        for (int s = 0; s < 256 && s < int(m_ctx.SegmentTable.size()); ++s)
            if (m_ctx.SegmentTable[size_t(s)].Size > 0)
                lastSized = s;
        if (last > lastSized)
            return Wrong;
    }
    rx.LineCount = 0;
    rx.EscCount = 0;
    return Right;
}

// The payload is a copy, since scrambling changes it in place. Scramble and SendFrame must get the
// same sequence number, which runs from 0 to 255 and then starts again. The expected reply code is
// read after scrambling, so waitReply relies on the first byte still being the command code.
void FirmwareUpload::send(QByteArray payload, bool scramble) {
    const quint8 seq = quint8(m_boot.FrameSequence);
    if (scramble)
        BootloaderFrames::Scramble(payload, seq, Key);
    m_boot.ExpectedReplyCode = quint8(payload[0]);
    m_boot.SendFrame(payload, seq);
    m_boot.FrameSequence = (m_boot.FrameSequence + 1) % 256;
}

void FirmwareUpload::animate() {
    // The picture cycles through 0, 25, 50, 75 and 100 just to show movement. The bar is computed
    // from the blocks, 3 of 8 giving 38; with no blocks the division is skipped.
    PictureStep = (PictureStep + 1) % 5;
    m_view.ShowUploadState(QStringLiteral("FILLSTATE_%1").arg(PictureStep * 25));
    if (TotalBlocks != 0)
        m_view.SetProgress(int(std::lround(double(SentBlocks) * 100.0 / TotalBlocks)));
    BytesSinceUpdate = 0;
}

// Common end of a failed upload. UploadStep goes back to 0 so that the next call starts a new one.
// The CRC failures have already been logged by step 10, so only the default case writes a log line
// here.
int FirmwareUpload::finish(int failureStep) {
    m_port.CloseCOMPort();
    UploadStep = 0;
    QString text;
    switch (failureStep) {
    case 96:
        Key.fill(0);
        text = QStringLiteral("Bootloader not activeted!");
        break;
    case 97:
        text = QStringLiteral("CRC-Communication Error!");
        break;
    case 98:
        text = QStringLiteral("CRC error!");
        break;
    default:
        log(QStringLiteral(": Firmware not uploaded"));
        m_view.ShowUploadState(QStringLiteral("STATE_ERROR"));
        m_view.ShowProgress(false);
        text = QStringLiteral("Firmware not uploaded!");
    }
    if (m_ctx.prompts)
        m_ctx.prompts->MsgBox(text, Prompts::vbOKOnly, QString::fromLatin1(FlashdockContext::ProgramName));
    return 2;
}

int FirmwareUpload::UploadFirmware(int mode) {
    return step(mode);
}

int FirmwareUpload::step(int mode) {
    ReceiveState &rx = m_port.Receive;
    std::vector<SegmentEntry> &table = m_ctx.SegmentTable;
    auto segmentCommand = [this](int base, int index) {
        QByteArray p;
        p.append(char(base)).append(char((index >> 8) & 0xFF)).append(char(index & 0xFF));
        send(p, true);
        UploadTimeout = 50;
    };
    switch (UploadStep) {
    case 0:
        m_seq.SetDeviceTicks();
        TotalBlocks = 0;
        SegmentRange(m_ctx.MemoryMap.MemoryKind, mode, FirstSegment, LastSegment);
        for (int s = FirstSegment; s <= LastSegment && s < int(table.size()); ++s)
            if (table[size_t(s)].WriteSegment)
                TotalBlocks += table[size_t(s)].BlockCount;
        UploadStep = m_ctx.BootloaderActive ? 2 : 1;
        return 0;
    case 1: {
        // Called again on each pass while it returns 0; 1 leads on to the connection, any other
        // result ends the upload.
        const int r = m_boot.EnableBootLoader();
        if (r == 1)
            UploadStep = 2;
        else if (r != 0)
            UploadStep = 96;
        return 0;
    }
    case 2: {
        log(QStringLiteral(": Connect to Bootloader"));
        m_boot.BinaryMode = 1;
        // Lowers the line of a port that is still open; on a closed one it does nothing, and
        // OpenCOMPort lowers the line itself. A port that cannot be opened is not reported here:
        // the first reply then times out in step 3.
        m_port.ChangeDTR(0);
        m_port.OpenCOMPort(m_ctx.Target.COMPort);
        rx.ResetReceiveBuffer();
        UploadBlock = 0;
        SegmentCursor = FirstSegment;
        // The key must be made before step 3, whose 0x81 frame is the first scrambled one; the
        // 0x80 frame goes out plain.
        Key = BootloaderFrames::MakeSessionKey(m_ctx.Constants.BootloaderConnectString,
                                               m_ctx.Constants.BootloaderKeySeparator, m_seq.SerialLabel.toLatin1(),
                                               m_boot.DeviceSerialNumber, m_seq.ArchiveDigest.toLatin1());
        send(QByteArray(1, char(0x80)) + m_seq.ArchiveDigest.toLatin1().left(32), false);
        UploadTimeout = 50;
        UploadStep = 3;
        return 0;
    }
    case 3:
    case 4: {
        const Wait w = waitReply();
        if (w == Pending)
            return 0;
        if (w != Right) {
            if (w == Wrong)
                log(QStringLiteral(": Bootloader communication error"));
            UploadStep = 99;
            return 0;
        }
        if (UploadStep == 3) {
            // The serial number takes eight digits: 1234 becomes "00001234", and of a longer
            // number only the last eight are sent.
            send(QByteArray(1, char(0x81)) +
                     QByteArray::number(m_boot.DeviceSerialNumber).rightJustified(8, '0').right(8),
                 true);
            UploadTimeout = 50;
            UploadRetries = 5;
            AwaitingReply = true;
            UploadStep = 4;
            return 0;
        }
        log(QStringLiteral(": Firmware upload started"));
        send(QByteArray(1, char(0x82)), false);
        UploadTimeout = 100;
        PictureStep = 0;
        m_view.ShowUploadState(QStringLiteral("FILLSTATE_0"));
        m_view.ShowCRCState(QStringLiteral("STATE_EMPTY"));
        m_view.SetProgress(0);
        m_view.ShowProgress(true);
        AwaitingReply = true;
        UploadError = false;
        UploadStep = 5;
        return 0;
    }
    case 5: {
        // This step is reached after the start reply, after a finished segment and after a failed
        // one. It settles the outcome of the previous frame, then looks for the next marked
        // segment from SegmentCursor on.
        if (AwaitingReply) {
            const Wait w = waitReply();
            if (w == Pending)
                return 0;
            if (w == Failed) {
                UploadError = true;
                rx.ReplyCode = m_boot.ExpectedReplyCode;
                rx.ReplyResult = 1;
                log(QStringLiteral(": Bootloader communication error"));
            } else if (w == Wrong) {
                UploadError = true;
                log(QStringLiteral(": Bootloader communication error"));
            }
        }
        // A success restores all five restarts. A sixth failure in a row, or a failure of a
        // command outside 0x90 to 0x94 such as the start command 0x82, ends the upload. Otherwise
        // the segment is marked again, and as SegmentCursor has not moved, it is sent anew from
        // its first block.
        if (!UploadError) {
            UploadRetries = 5;
        } else {
            UploadError = false;
            const int code = m_boot.ExpectedReplyCode;
            if (UploadRetries == 0 || code < 0x90 || code > 0x94) {
                UploadStep = 99;
                return 0;
            }
            --UploadRetries;
            if (SegmentCursor >= 0 && SegmentCursor < int(table.size()))
                table[size_t(SegmentCursor)].WriteSegment = true;
        }
        // After a failure the counters may still hold the rejected reply; the next waitReply would
        // take it for the answer to the new command.
        rx.LineCount = 0;
        rx.EscCount = 0;
        if (rx.ReplyCode == 0x82 && rx.FramePayload.size() >= 3) {
            const int last = quint8(rx.FramePayload[1]) * 256 + quint8(rx.FramePayload[2]);
            // The device's reply names the last segment to mark, starting at the firmware's first.
            // A segment without blocks is marked too; it then gets its segment command but no
            // data.
            for (int s = FlashSegments::FindSegment(table, m_ctx.MemoryMap.FirmwareStart);
                 s <= last && s < int(table.size()); ++s)
                table[size_t(s)].WriteSegment = true;
            SegmentCursor = FirstSegment;
            rx.ReplyCode = 0; // taken; a later failure must not mark the segments again
        }
        animate();
        while (SegmentCursor <= LastSegment && SegmentCursor < int(table.size())) {
            if (table[size_t(SegmentCursor)].WriteSegment) {
                segmentCommand(m_ctx.MemoryMap.ShortAddresses == 1 ? 0x91 : 0x90, SegmentCursor);
                UploadStep = 6;
                return 0;
            }
            ++SegmentCursor;
        }
        AwaitingReply = false;
        // Mode 2 ends here without the CRC exchange of steps 9 and 10. Unlike finish, a successful
        // end leaves the port open.
        if (mode == 2) {
            rx.LineCount = 0;
            rx.EscCount = 0;
            Key.fill(0);
            UploadStep = 0;
            if (m_ctx.prompts)
                m_ctx.prompts->MsgBox(QStringLiteral("Firmware update successfully done!"), Prompts::vbOKOnly,
                                      QString::fromLatin1(FlashdockContext::ProgramName));
            return 1;
        }
        UploadStep = 9;
        return 0;
    }
    case 6: {
        const Wait w = waitReply();
        if (w == Pending)
            return 0;
        AwaitingReply = false;
        if (w != Right) {
            UploadError = true;
            log(QStringLiteral(": Bootloader communication error"));
            UploadStep = 5;
            return 0;
        }
        SegmentEntry &e = table[size_t(SegmentCursor)];
        // Cleared once the device has accepted the segment command; if a block fails later, step 5
        // sets the mark again.
        e.WriteSegment = false;
        BlockIndex = e.BlockCount;
        UploadBlock = 0;
        UploadStep = 7;
        return 0;
    }
    case 7: {
        // The first pass after step 6 has no reply to wait for and sends block 1. Each later pass
        // takes the reply to the previous block before it sends the next.
        if (AwaitingReply) {
            const Wait w = waitReply();
            if (w == Pending)
                return 0;
            if (w != Right) {
                UploadError = true;
                log(QStringLiteral(": Bootloader communication error"));
                AwaitingReply = false;
                UploadStep = 5;
                return 0;
            }
        }
        AwaitingReply = false;
        rx.LineCount = 0;
        rx.EscCount = 0;
        ++UploadBlock;
        const SegmentEntry &e = table[size_t(SegmentCursor)];
        if (UploadBlock > BlockIndex || UploadBlock >= int(e.Blocks.size())) {
            // With short addresses a 0x94 command follows the last block; its reply is fetched in
            // step 5.
            UploadStep = m_ctx.MemoryMap.ShortAddresses == 1 ? 8 : 5;
            return 0;
        }
        const DataBlock &blk = e.Blocks[size_t(UploadBlock)];
        const int count = qBound(0, blk.Count, 128);
        ++SentBlocks;
        QByteArray p;
        const bool shortForm = m_ctx.MemoryMap.ShortAddresses == 1;
        p.append(char(shortForm ? 0x93 : 0x92)).append(char(count));
        const quint32 a = quint32(blk.Address);
        // The short form carries nine address bits, so 0x12345 goes out as 0x01 0x45; the long
        // form carries 24, as 0x01 0x23 0x45.
        if (shortForm)
            p.append(char((a >> 8) & 1)).append(char(a & 0xFF));
        else
            p.append(char((a >> 16) & 0xFF)).append(char((a >> 8) & 0xFF)).append(char(a & 0xFF));
        p.append(reinterpret_cast<const char *>(blk.Data.data()), count);
        BytesSinceUpdate += count;
        // With full blocks of 128 bytes the picture moves at every fifth one, as 5 x 128 = 640 is
        // the first sum above 512.
        if (BytesSinceUpdate > 512)
            animate();
        send(p, true);
        AwaitingReply = true;
        UploadTimeout = 50;
        return 0;
    }
    case 8:
        segmentCommand(0x94, SegmentCursor);
        AwaitingReply = true;
        UploadStep = 5;
        return 0;
    case 9:
        m_view.ShowUploadState(QStringLiteral("STATE_OK"));
        m_view.ShowProgress(false);
        log(QStringLiteral(": Firmware uploaded"));
        send(QByteArray(2, '\0').replace(0, 1, QByteArray(1, char(0x83))), true);
        UploadTimeout = 200;
        AwaitingReply = true;
        ExpectedCRC16 = ExpectedCRC(m_ctx.MemoryMap, table);
        UploadStep = 10;
        return 0;
    case 10: {
        // The wait is done without waitReply: each failure gets its own log line, and ReplyResult
        // is not looked at, only the code and the payload length. The CRC comes high byte first,
        // 0x12 0x34 being 0x1234.
        if (rx.LineCount == 0) {
            if (rx.EscCount != 0) {
                log(QStringLiteral(": CRC communication - Protocol error"));
                return finish(97);
            }
            if (!m_seq.ExtraStep() && --UploadTimeout <= 0) {
                log(QStringLiteral(": CRC communication - Timeout"));
                return finish(97);
            }
            return 0;
        }
        if (rx.ReplyCode != 0x83 || rx.FramePayload.size() < 3) {
            log(QStringLiteral(": CRC communication - Command error"));
            return finish(97);
        }
        AwaitingReply = false;
        rx.LineCount = 0;
        rx.EscCount = 0;
        const quint32 device = quint8(rx.FramePayload[1]) * 256u + quint8(rx.FramePayload[2]);
        log(QStringLiteral(": Check CRC: Expected CRC16 = %1, Device CRC16 = %2")
                .arg(QString::number(ExpectedCRC16 & 0x1FFFF, 16).toUpper(),
                     QString::number(device & 0x1FFFF, 16).toUpper()));
        if (device != ExpectedCRC16) {
            m_view.ShowCRCState(QStringLiteral("STATE_ERROR"));
            return finish(98);
        }
        m_view.ShowCRCState(QStringLiteral("STATE_OK"));
        Key.fill(0);
        UploadStep = 0;
        if (m_ctx.prompts)
            m_ctx.prompts->MsgBox(QStringLiteral("Firmware update successfully done!"), Prompts::vbOKOnly,
                                  QString::fromLatin1(FlashdockContext::ProgramName));
        return 1;
    }
    case 96:
    case 97:
    case 98:
        return finish(UploadStep);
    default:
        return finish(99);
    }
}
