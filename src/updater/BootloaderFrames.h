#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>

// Flashdock's receive side: the 4096-byte ring the port fills, the text receiver's text and counters,
// and what the frame receiver keeps of the last frame.
struct ReceiveState {
    static constexpr int RingSize = 4096;
    std::array<quint8, RingSize> RingBuffer{};
    qint32 ByteCount = 0;
    qint32 WriteIndex = 0;
    qint32 ReadIndex = 0;
    QString ReceivedText;
    qint32 LineCount = 0; // text: CR bytes; frames: CR-ended frames
    qint32 EscCount = 0;  // text: ESC bytes; frames: ESC-ended frames
    qint32 FrameState = 0;
    QByteArray FramePayload;
    qint32 ReplySequence = 0;
    qint32 FrameCRC = 0;
    qint32 FrameError = 0;
    qint32 ReplyCode = 0;
    qint32 ReplyResult = 0;
    // The frame under way.
    qint32 RxLength = 0;
    qint32 RxRemaining = 0;
    qint32 RxSequence = 0;
    quint8 RxCRC = 0;
    QByteArray RxPayload;

    void ResetReceiveBuffer();
    // The next unread byte, 0 when none.
    quint8 ReadReceivedByte();
    // Stores as many of the bytes as the ring has room for, never over unread ones; how many.
    qsizetype Store(const QByteArray &bytes);
    int Room() const { return RingSize - ByteCount; }
    // Text mode: every byte into ReceivedText (Latin-1), counting CR and ESC.
    void ReceiveText();
    // Frame mode: reads bytes until the ring is empty or one frame has ended.
    void ReceiveFrame(int bootloaderVersion);
};

// The bootloader's frames: "d", L, L, sequence, "d", L payload bytes, CRC-8 of the payload, CR.
namespace BootloaderFrames {

constexpr quint8 FrameStart = 0x64;
using SessionKey = std::array<quint8, 32>;

quint8 UpdateCRC8(quint8 crc, quint8 data);
quint8 CRC8(const QByteArray &bytes);
QByteArray BuildFrame(const QByteArray &payload, quint8 sequence, char terminator = '\r');
// The key index the scrambling of a frame with this sequence byte starts at.
int ScrambleStart(quint8 sequence);
// Scrambles (or restores) the payload bytes after the code, in place.
void Scramble(QByteArray &payload, quint8 sequence, const SessionKey &key);
void Unscramble(QByteArray &payload, quint8 sequence, const SessionKey &key);
// Key text: connect string, separator, serial label, serial as 8 digits; each byte times the digest's.
SessionKey MakeSessionKey(const QByteArray &connectString, const QByteArray &separator, const QByteArray &serialLabel,
                          quint32 serialNumber, const QByteArray &archiveDigest);

} // namespace BootloaderFrames
