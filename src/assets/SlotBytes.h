#pragma once

#include <QByteArray>
#include <QtGlobal>

// Reading the little-endian header fields of an asset slot. A read outside the slot or a field that
// does not fit its signed type stops the procedure with the classic error number, which its handler
// logs: 9 for an index outside the data, 6 for an overflow, 7 for a size beyond our caps.
namespace slotbytes {

struct Trapped {
    int Number;
};

inline constexpr int ErrOverflow = 6;
inline constexpr int ErrOutOfMemory = 7;
inline constexpr int ErrSubscript = 9;

inline quint8 ByteAt(const QByteArray &bytes, qint64 at) {
    if (at < 0 || at >= bytes.size())
        throw Trapped{ErrSubscript};
    return quint8(bytes[at]);
}

// Four bytes, least significant first; a top byte of 0x80 or more overflows.
inline qint32 Int32At(const QByteArray &bytes, qint64 at) {
    const quint32 b0 = ByteAt(bytes, at), b1 = ByteAt(bytes, at + 1), b2 = ByteAt(bytes, at + 2),
                  b3 = ByteAt(bytes, at + 3);
    if (b3 >= 0x80)
        throw Trapped{ErrOverflow};
    return qint32(b0 | b1 << 8 | b2 << 16 | b3 << 24);
}

// Two bytes, least significant first; a top byte of 0x80 or more overflows.
inline qint16 Int16At(const QByteArray &bytes, qint64 at) {
    const quint32 b0 = ByteAt(bytes, at), b1 = ByteAt(bytes, at + 1);
    if (b1 >= 0x80)
        throw Trapped{ErrOverflow};
    return qint16(b0 | b1 << 8);
}

// Unsigned two bytes, for fields that are compared only.
inline quint16 Word16At(const QByteArray &bytes, qint64 at) {
    return quint16(ByteAt(bytes, at) | ByteAt(bytes, at + 1) << 8);
}

inline quint32 Word32At(const QByteArray &bytes, qint64 at) {
    return quint32(Word16At(bytes, at)) | quint32(Word16At(bytes, at + 2)) << 16;
}

// True when the slot holds the text at the position; a slot too short for it does not.
inline bool HasTag(const QByteArray &bytes, qint64 at, const char *tag) {
    const qint64 n = qint64(qstrlen(tag));
    return at >= 0 && at + n <= bytes.size() && bytes.mid(at, n) == QByteArray(tag, n);
}

} // namespace slotbytes
