/*
 * Converts between text and Windows-1252 bytes. Below 0x80 and from 0xA0 to 0xFF the byte equals
 * the code point; the range between goes through kHigh, searched by toAnsi and indexed by
 * fromAnsi.
 */
#include "platform/Ansi.h"

#include "platform/KeptBytes.h"

namespace {
// 0x80..0x9F of Windows-1252; 0 where the code page has no character.
const char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                            0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
} // namespace

// Each UTF-16 unit gives exactly one byte, '?' where nothing fits.
QByteArray toAnsi(const QString &text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        // A byte read in another code page (a folder's name) is that byte again.
        if (KeptBytes::isKeptByte(u) && KeptBytes::isLoneAt(text, i)) {
            out.append(char(u - KeptBytes::Base));
            continue;
        }
        // U+20AC is found at k = 0 and becomes 0x80.
        char mapped = '?';
        for (int k = 0; k < 32; ++k)
            if (kHigh[k] && kHigh[k] == u)
                mapped = char(0x80 + k);
        out.append(mapped);
    }
    return out;
}

QString fromAnsi(const QByteArray &bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative and miss the range test.
        const unsigned char b = static_cast<unsigned char>(ch);
        // 0x85 gives kHigh[5], U+2026; 0x81 has no entry and becomes U+0081.
        if (b >= 0x80 && b < 0xA0 && kHigh[b - 0x80])
            out.append(QChar(kHigh[b - 0x80]));
        else
            out.append(QChar(b));
    }
    return out;
}
