#pragma once

#include <QString>

// The number at the start of a text, the way the classic Val reads it: blanks, tabs and line feeds are
// skipped anywhere, "&H"/"&O" prefix hexadecimal/octal digits, reading stops at the first character
// that cannot continue the number; no number gives 0.
double LeadingNumber(const QString &text);

// The value of a debug-level switch's text, as both programs read it: an optional sign, digits and an
// optional fraction in front, rounded with halves to even; no number gives 0. False when the result is
// outside the 16-bit range the level is kept in (the start then fails).
bool DebugLevelValue(const QString &text, int &level);
// Why a start fails on the debug-level switch argument (one whose DebugLevelValue is false).
QString DebugLevelOutOfRange(const QString &argument);

// Value of the leading hexadecimal digits of a text, at most eight of them as the widest device field
// holds ("1F" 31, "7Z" 7, "Z" 0, "" 0, "FFFFFFFF" 4294967295, "123456789" 0x12345678).
qint64 LeadingHexValue(const QString &text);

// The one number formatter of the program, for the patterns "0", "0.0", "0.00", "0.000", "00", "000"
// and the like: zeros before the point give the least count of whole digits, zeros after it the
// decimals. Halves go away from zero; a result that rounds to zero has no minus sign; decimalMark
// stands where the pattern has its point.
//
// FormatNumber takes a computed double: it is first rounded to 15 significant digits, so that
// 0.1 + 0.2 formats as 0.3 and 1.005 as 1.01, as the value was meant.
QString FormatNumber(double value, const QString &pattern, const QString &decimalMark = QStringLiteral("."));
// FormatScaled formats numerator / denominator exactly (hundredths: n, 100; ticks: n, 256; bytes: n, 1),
// so integer data never goes through binary fractions. A denominator of 0 or below formats 0.
QString FormatScaled(qint64 numerator, qint64 denominator, const QString &pattern,
                     const QString &decimalMark = QStringLiteral("."));
