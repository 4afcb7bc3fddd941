#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <memory>
#include <optional>

struct LinkRecords;

// The program-wide receive ring between the serial receive event and the reply interpreter.
class ReceiveRing {
public:
    static constexpr qint32 DefaultSizeBits = 24; // 16 MiB

    explicit ReceiveRing(int sizeBits = DefaultSizeBits);

    qint32 Capacity() const { return m_mask + 1; }
    qint32 FreeSpace() const { return Capacity() - ReceiveByteCount; }

    // Stores the bytes at the write index; counts the CRs. Returns how many CR increments had to be
    // skipped because the 16-bit line count was full (each is an overflow for the caller to log).
    int Store(const char *data, qint32 count);

    // Next unread byte; 0 with nothing changed when the ring is empty.
    quint8 ReadReceivedByte() {
        if (ReceiveByteCount == 0)
            return 0;
        const quint8 b = m_buffer[m_readIndex];
        m_readIndex = (m_readIndex + 1) & m_mask;
        --ReceiveByteCount;
        if (b == 13 && ReceiveLineCount > 0)
            --ReceiveLineCount;
        return b;
    }

    // The unread bytes up to the next CR (not included), left unread; none when no CR is buffered.
    std::optional<QByteArray> PeekLine() const;

    // A complete line is buffered and more than the interpreter's next step needs: it can run.
    bool ReplyWaiting() const { return ReceiveLineCount > 0 && ReceiveByteCount > RequiredBytes; }

    // Forgets every unread byte (the bytes stay in memory), the link watchdog and a block being read.
    bool ResetReceiveBuffer(LinkRecords &records);

    qint32 ReadIndex() const { return m_readIndex; }
    qint32 WriteIndex() const { return m_writeIndex; }

    qint32 ReceiveByteCount = 0;
    qint16 ReceiveLineCount = 0;
    int RequiredBytes = 1;

private:
    qint32 m_mask;
    std::unique_ptr<quint8[]> m_buffer;
    qint32 m_writeIndex = 0;
    qint32 m_readIndex = 0;
};
