#pragma once

#include <QByteArray>
#include <QString>

// Bytes that are no part of UTF-8 (a settings file or a file name of another code page, such as "Pr\xfc" "fung" in
// Windows-1252) are kept in a text as the lone low surrogates U+DC80 to U+DCFF of their values, and written back as
// those bytes, so that what was read in another code page is written back as it was and never merges with other text.
namespace KeptBytes {

constexpr char16_t Base = 0xDC00;

inline bool isKeptByte(char16_t c) {
    return c >= Base + 0x80 && c <= Base + 0xFF;
}
// Whether the unit at i is a surrogate that stands alone (no pair).
inline bool isLoneAt(const QString &s, qsizetype i) {
    const char16_t c = s[i].unicode();
    if (QChar::isHighSurrogate(c))
        return i + 1 >= s.size() || !QChar::isLowSurrogate(s[i + 1].unicode());
    if (QChar::isLowSurrogate(c))
        return i == 0 || !QChar::isHighSurrogate(s[i - 1].unicode());
    return false;
}
// The text of bytes: UTF-8 as it is, every other byte as its kept-byte unit; a byte order mark at the start is skipped
// unless keepBom (a line inside a file keeps it as the character it is).
QString decode(QByteArrayView bytes, bool keepBom = false);
// The same into out, whose room is used again (a reader of many lines keeps one buffer).
void decodeInto(QByteArrayView bytes, QString &out, bool keepBom = false);
// The bytes of a text: kept-byte units standing alone become their bytes again, the rest UTF-8.
QByteArray encode(const QString &text);

} // namespace KeptBytes
