#pragma once

#include "link/LinkRecords.h"
#include "link/ReceiveRing.h"

#include <QStringView>

// A run-time failure inside the reply handling (6 overflow, 9 index out of range); the dispatcher
// logs its number and carries on with the next reply.
// Carriage return, the end of every reply line.
constexpr int CR = 13;

struct LinkRuntimeError {
    int Number;
};

// Reads the rest of a reply line from the receive ring and splits it into fields.
class ReplyReader {
public:
    ReplyReader(LinkRecords &records, ReceiveRing &ring) : m_r(records), m_ring(ring) {}

    static bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    static bool IsKeywordChar(int c) { return IsLetter(c) || c == '-' || c == '_'; }
    static bool IsHexDigit(int c) { return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
    static bool IsDecimalDigit(int c) { return c >= '0' && c <= '9'; }
    static int HexValue(int c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return 0;
    }

    // 1 when the line's CR was read (ReplyLine holds the rest of the line, the CR alone after a keyword
    // that ended the line), else 0 with ReplyLine empty.
    int ReadReplyLine();
    // Fields of ReplyLine by their preset types; the number of fields (0 to 33).
    int ParseReplyFields();
    // Up to four numbers straight from the ring; throws LinkRuntimeError{6} when a decimal overflows.
    int ParseNumbersFromBuffer();

    // "-12.3" -> -123; throws LinkRuntimeError{6} beyond the 16-bit range.
    static int TextToTenths(QStringView text);
    // "DDD:HH:MM:SS" (and ".t") -> tenths of a second; 0 for other lengths.
    static qint32 DurationToTenths(QStringView text);
    // The leading number of a text, as the device's texts are read ("12ab" -> 12, "x" -> 0).
    static double Val(QStringView text);

protected:
    quint8 ReadByte() {
        m_r.LastReceivedChar = m_ring.ReadReceivedByte();
        return m_r.LastReceivedChar;
    }

    LinkRecords &m_r;
    ReceiveRing &m_ring;
};
