/*
 * Turns the bytes the port delivers into text or checked frames, and builds and scrambles frame
 * payloads. Store fills the ring and ReceiveText or ReceiveFrame drains it through
 * ReadReceivedByte, so ByteCount and the two indexes must change together. ReceiveFrame keeps its
 * place in FrameState and the Rx fields between calls, which lets one frame arrive in several
 * chunks. Receiving and building share UpdateCRC8, and the two scrambling functions share
 * ScrambleStart, so a change to either helper affects both sides.
 */
#include "updater/BootloaderFrames.h"

// Setting FrameState to 0 also drops a half-read frame. FramePayload and the Reply fields keep the
// last frame's values, so they say nothing about a new reply until LineCount or EscCount rises.
void ReceiveState::ResetReceiveBuffer() {
    ByteCount = WriteIndex = ReadIndex = 0;
    LineCount = EscCount = FrameState = 0;
    ReceivedText.clear();
}

quint8 ReceiveState::ReadReceivedByte() {
    if (ByteCount <= 0)
        return 0;
    const quint8 b = RingBuffer[size_t(ReadIndex)];
    ReadIndex = (ReadIndex + 1) % RingSize;
    --ByteCount;
    return b;
}

// Bytes beyond Room() are not taken, so a caller must compare the result with bytes.size() to
// notice a full ring.
qsizetype ReceiveState::Store(const QByteArray &bytes) {
    const qsizetype n = qMin<qsizetype>(bytes.size(), Room());
    for (qsizetype i = 0; i < n; ++i) {
        RingBuffer[size_t(WriteIndex)] = quint8(bytes[i]);
        WriteIndex = (WriteIndex + 1) % RingSize;
    }
    ByteCount += qint32(n);
    return n;
}

void ReceiveState::ReceiveText() {
    while (ByteCount != 0) {
        const quint8 b = ReadReceivedByte();
        ReceivedText.append(QChar(b));
        if (b == 13)
            ++LineCount;
        if (b == 27)
            ++EscCount;
    }
}

// States 0 to 4 read the header, 5 the payload, 6 the CRC and 7 the terminator. The loop stops
// after one ended frame and leaves later bytes in the ring, since another frame would overwrite
// the reply fields. For example 64 02 02 07 64 80 01, its CRC and 0D give ReplySequence 7,
// ReplyCode 0x80 and ReplyResult 1.
void ReceiveState::ReceiveFrame(int bootloaderVersion) {
    bool complete = false;
    while (ByteCount != 0 && !complete) {
        const quint8 b = ReadReceivedByte();
        switch (FrameState) {
        case 0:
            if (b == BootloaderFrames::FrameStart)
                FrameState = 1;
            break;
        case 1:
            RxLength = b;
            FrameState = 2;
            break;
        case 2:
            // The length is sent twice; when the copies differ, the search for a start byte
            // resumes with the next byte.
            FrameState = b == RxLength ? 3 : 0;
            break;
        case 3:
            RxSequence = b;
            FrameState = 4;
            break;
        case 4:
            if (b != BootloaderFrames::FrameStart) {
                FrameState = 0;
                break;
            }
            RxRemaining = RxLength;
            RxPayload = QByteArray(RxLength, '\0');
            RxCRC = 0;
            // A frame without payload is dropped: its length byte is 0, which no frame has.
            FrameState = RxLength == 0 ? 0 : 5;
            break;
        case 5:
            RxPayload[RxLength - RxRemaining] = char(b);
            RxCRC = BootloaderFrames::UpdateCRC8(RxCRC, b);
            if (--RxRemaining == 0)
                FrameState = 6;
            break;
        case 6:
            // With a bootloader version up to 100, a three-byte payload passes whatever its CRC
            // byte is.
            FrameState = b == RxCRC || (bootloaderVersion <= 100 && RxLength == 3) ? 7 : 0;
            break;
        case 7:
            FrameState = 0;
            if (b != 13 && b != 27)
                break;
            complete = true;
            FramePayload = RxPayload;
            ReplySequence = RxSequence;
            FrameCRC = RxCRC;
            FrameError = b == 27 ? 1 : 0;
            // An ESC-ended frame sets FrameError, but ReplyCode and ReplyResult stay those of an
            // earlier frame.
            if (b == 27) {
                ++EscCount;
                break;
            }
            ReplyCode = quint8(FramePayload[0]);
            switch (ReplyCode) {
            case 0x80:
            case 0x81:
            case 0x90:
            case 0x91:
            case 0x92:
            case 0x93:
            case 0x94:
            case 0x96:
            case 0x97:
            case 0xA0:
                // A reply without its result byte reads as a failure, not as byte 0 of nothing.
                ReplyResult = FramePayload.size() >= 2 ? quint8(FramePayload[1]) : 0;
                break;
            case 0x82:
            case 0x83:
            case 0x95:
                ReplyResult = 1;
                break;
            default:
                ReplyResult = 0;
            }
            ++LineCount;
            break;
        default:
            FrameState = 0;
        }
    }
}

namespace BootloaderFrames {

// Takes the data lowest bit first and shifts the CRC right. Starting from 0 and feeding the bytes
// one by one gives the same value as CRC8 over the whole payload.
quint8 UpdateCRC8(quint8 crc, quint8 data) {
    for (int i = 0; i < 8; ++i) {
        const bool bit = (crc ^ data) & 1;
        crc >>= 1;
        if (bit)
            crc ^= 0x85;
        data >>= 1;
    }
    return crc;
}

quint8 CRC8(const QByteArray &bytes) {
    quint8 crc = 0;
    for (char c : bytes)
        crc = UpdateCRC8(crc, quint8(c));
    return crc;
}

// The length goes out as a single byte, so a payload may have at most 255 bytes. Seven bytes are
// added around it: three payload bytes make a ten-byte frame.
QByteArray BuildFrame(const QByteArray &payload, quint8 sequence, char terminator) {
    QByteArray f;
    f.reserve(payload.size() + 7);
    f.append(char(FrameStart)).append(char(payload.size())).append(char(payload.size()));
    f.append(char(sequence)).append(char(FrameStart));
    f += payload;
    f.append(char(CRC8(payload)));
    f.append(terminator);
    return f;
}

// Sequence 37 gives 37 + 5 + 2 = 44, and 44 % 32 = 12.
int ScrambleStart(quint8 sequence) {
    return (sequence + sequence % 16 + sequence / 16) % 32;
}

void Scramble(QByteArray &payload, quint8 sequence, const SessionKey &key) {
    int i = ScrambleStart(sequence);
    for (qsizetype j = 1; j < payload.size(); ++j) {
        payload[j] = char(quint8((quint8(payload[j]) + i) & 0xFF) ^ key[size_t(i)]);
        i = (i + 1) % 32;
    }
}

// Undoes Scramble in reverse order, first the XOR and then the subtraction, with the same walk
// through the key.
void Unscramble(QByteArray &payload, quint8 sequence, const SessionKey &key) {
    int i = ScrambleStart(sequence);
    for (qsizetype j = 1; j < payload.size(); ++j) {
        payload[j] = char(quint8(((quint8(payload[j]) ^ key[size_t(i)]) - i) & 0xFF));
        i = (i + 1) % 32;
    }
}

SessionKey MakeSessionKey(const QByteArray &connectString, const QByteArray &separator, const QByteArray &serialLabel,
                          quint32 serialNumber, const QByteArray &archiveDigest) {
    const QByteArray text =
        connectString + separator + serialLabel + QByteArray::number(serialNumber).rightJustified(8, '0');
    SessionKey key{};
    for (size_t j = 0; j < 32; ++j) {
        const quint8 a = j < size_t(text.size()) ? quint8(text[qsizetype(j)]) : 0;
        const quint8 d = j < size_t(archiveDigest.size()) ? quint8(archiveDigest[qsizetype(j)]) : 0;
        key[j] = quint8((a * d) & 0xFF);
    }
    return key;
}

} // namespace BootloaderFrames
