#pragma once

#include <QString>

// The number at the start of a text, the way the classic Val reads it: blanks, tabs and line feeds are
// skipped anywhere, "&H"/"&O" prefix hexadecimal/octal digits, reading stops at the first character
// that cannot continue the number; no number gives 0.
double LeadingNumber(const QString &text);

// Value of the leading hexadecimal digits of a text, at most eight of them as the widest device field
// holds ("1F" 31, "7Z" 7, "Z" 0, "" 0, "FFFFFFFF" 4294967295, "123456789" 0x12345678).
qint64 LeadingHexValue(const QString &text);
