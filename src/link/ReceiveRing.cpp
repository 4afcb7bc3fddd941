/*
 * Circular byte store whose indexes wrap by masking, with the counts of unread bytes and unread
 * CRs kept beside them. Store advances the write side, ReadReceivedByte the read side, and
 * PeekLine scans the unread bytes without moving either.
 */
#include "link/ReceiveRing.h"

#include "link/LinkRecords.h"

// With sizeBits 4 the buffer holds 16 bytes and the mask is 15, so the index after 15 is 0.
ReceiveRing::ReceiveRing(int sizeBits)
    : m_mask((qint32(1) << sizeBits) - 1), m_buffer(std::make_unique<quint8[]>(size_t(1) << sizeBits)) {}

int ReceiveRing::Store(const char *data, qint32 count) {
    int skipped = 0;
    for (qint32 i = 0; i < count; ++i) {
        const quint8 b = quint8(data[i]);
        m_buffer[m_writeIndex] = b;
        m_writeIndex = (m_writeIndex + 1) & m_mask;
        if (b == 13) {
            // The count is a qint16: it stops at 32767, since a negative count would make
            // ReplyWaiting false.
            if (ReceiveLineCount < 32767)
                ++ReceiveLineCount;
            else
                ++skipped;
        }
    }
    ReceiveByteCount += count;
    return skipped;
}

bool ReceiveRing::ResetReceiveBuffer(LinkRecords &records) {
    ReceiveByteCount = 0;
    m_readIndex = 0;
    m_writeIndex = 0;
    ReceiveLineCount = 0;
    records.LinkAliveCounter = 0;
    // A block that was half read is gone with the bytes: the next bytes are text again.
    RequiredBytes = 1;
    records.BinaryBlockPending = false;
    records.BinaryTransferKind = TransferNone;
    records.BlockHeaderState = 0;
    return true;
}

std::optional<QByteArray> ReceiveRing::PeekLine() const {
    QByteArray line;
    for (qint32 i = 0; i < ReceiveByteCount; ++i) {
        const char c = char(m_buffer[(m_readIndex + i) & m_mask]);
        if (c == '\r')
            return line;
        line.append(c);
    }
    return std::nullopt;
}
