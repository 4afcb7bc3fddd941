/*
 * Recognises binary blocks in the received bytes and appends their payload to the file or result
 * being transferred. DetectBinaryBlockHeader takes one byte per call from LastReceivedChar and
 * keeps its progress in BlockHeaderState; the header it leaves in BlockBuffer gives TakeBlock the
 * length and the sequence number. TakeBlock then has ReadBinaryBlock pull payload, checksum and CR
 * from the ring before it copies the payload to the target. With a mode other than 2 the reply
 * goes to the line-based reader instead.
 */
#include "core/Log.h"
#include "link/AppContext.h"
#include "link/ReplyInterpreter.h"

#include <cstring>

namespace {
constexpr quint8 BlockMark = 'd';
} // namespace

// The header is mark, length, length repeated, sequence number, mark: 'd', 16, 16, 3, 'd' walks
// the state from 0 to 5, and 5 means complete. A further call in state 5 falls to the default case
// and starts over at 0.
int ReplyInterpreter::DetectBinaryBlockHeader() {
    const quint8 c = m_r.LastReceivedChar;
    auto &buf = m_r.BlockBuffer;
    switch (m_r.BlockHeaderState) {
    case 0:
        if (c == BlockMark) {
            m_r.BlockHeaderState = 1;
            buf[0] = c;
            m_r.BlockBufferIndex = 0;
        }
        break;
    case 1:
        m_r.BlockHeaderState = 2;
        buf[1] = c;
        break;
    case 2:
        if (c == buf[1]) {
            m_r.BlockHeaderState = 3;
            buf[2] = c;
        } else {
            m_r.BlockHeaderState = 0;
        }
        break;
    case 3:
        m_r.BlockHeaderState = 4;
        buf[3] = c;
        break;
    case 4:
        if (c == BlockMark) {
            m_r.BlockHeaderState = 5;
            buf[4] = c;
            // The payload is stored right behind the five header bytes, where TakeBlock copies it
            // from.
            m_r.BlockBufferIndex = 5;
        } else {
            m_r.BlockHeaderState = 0;
        }
        break;
    default:
        m_r.BlockHeaderState = 0;
        break;
    }
    return m_r.BlockHeaderState;
}

int ReplyInterpreter::ReadBinaryBlock(int L) {
    auto store = [this](quint8 b) {
        if (m_r.BlockBufferIndex < 0 || m_r.BlockBufferIndex >= LinkRecords::BlockBufferSize)
            m_r.BlockBufferIndex = 0;
        m_r.BlockBuffer[size_t(m_r.BlockBufferIndex++)] = b;
    };
    auto read = [this] {
        m_r.LastReceivedChar = m_ring.ReadReceivedByte();
        return m_r.LastReceivedChar;
    };
    quint8 sum = 0;
    for (int i = 0; i < L && m_ring.ReceiveByteCount != 0; ++i) {
        const quint8 b = read();
        store(b);
        // Only the low eight bits are kept: 200 plus 100 gives 44.
        sum = quint8(sum + b);
    }
    // Checksum and closing CR must both still be in the ring; a payload cut short by an empty ring
    // ends here too.
    if (m_ring.ReceiveByteCount <= 1)
        return 0;
    const quint8 check = read();
    store(check);
    if (check != sum)
        return 0;
    const quint8 end = read();
    store(end);
    return end == CR ? L : 0;
}

// One block of the running transfer: a block out of sequence fails the transfer and stays in the ring
// (it is then read as text); one that fails its checks or would overflow the target fails it too.
void ReplyInterpreter::TakeBlock(int &sequence, qint32 &byteCount, QByteArray &target, qint32 limit,
                                 bool reportProgress) {
    const int L = m_r.BlockBuffer[1];
    const int S = m_r.BlockBuffer[3];
    if (S != sequence) {
        // No sequence byte equals -1, so every later block is refused as well until the sequence
        // is set anew.
        sequence = -1;
        return;
    }
    // The number fits one byte, so 255 is followed by 0.
    sequence = (sequence + 1) % 256;
    if (ReadBinaryBlock(L) != L) {
        sequence = -1;
        return;
    }
    if (qint64(byteCount) + L > limit || qint64(byteCount) + L > target.size()) {
        sequence = -1;
        return;
    }
    if (L > 0)
        std::memcpy(target.data() + byteCount, m_r.BlockBuffer.data() + 5, size_t(L));
    byteCount += L;
    if (reportProgress && limit > 0) {
        m_main.LatestDataArgument(m_r.Storage.Transfer.DataFileIndex);
        m_main.LatestDataArgument2(double(byteCount) / double(limit));
        m_main.LatestData(11);
    }
}

void ReplyInterpreter::GetStorageFileData(int mode) {
    try {
        if (mode != 2) {
            GetStorageFileDataLine();
            return;
        }
        auto &t = m_r.Storage.Transfer;
        // A transfer not kept (no file index) shows no progress.
        TakeBlock(t.DataSequence, t.DataByteCount, t.DownloadData, qint32(t.DownloadData.size()), t.DataFileIndex > 0);
    } catch (const LinkRuntimeError &e) {
        m_ctx.WriteLog(LogTime() + QStringLiteral(": GetStorageFileData: ") + QString::number(e.Number));
    }
}

void ReplyInterpreter::GetStorageFileResult(int mode) {
    try {
        if (mode != 2) {
            GetStorageFileResultLine();
            return;
        }
        auto &t = m_r.Storage.Transfer;
        if (t.ResultBlockData.size() != 257)
            t.ResultBlockData = QByteArray(257, '\0');
        // The limit of 256 keeps blocks off the last of the 257 bytes.
        TakeBlock(t.ResultSequence, t.ResultByteCount, t.ResultBlockData, 256, false);
    } catch (const LinkRuntimeError &e) {
        m_ctx.WriteLog(LogTime() + QStringLiteral(": GetStorageFileResult: ") + QString::number(e.Number));
    }
}
