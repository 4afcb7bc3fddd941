/*
 * Turns text into numbers and numbers into text, independent of the system's numeric locale. The
 * readers take what they can from the front of a text and count a text without digits as 0; only
 * the debug level can be refused. Both formatters reduce their value to plain digits, the value
 * times 10^decimals already rounded, and share one layout step that pads them, sets the decimal
 * mark and decides on the sign. They differ in the rounding: one works on 15 decimal digits of a
 * double, the other on the remainder of an integer division.
 */
#include "core/NumberText.h"

#include "core/Helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

// The check against base at the end turns a digit too large for it into -1, so an 8 or an A ends
// an octal number.
int digitValue(QChar c, int base) {
    const ushort u = c.unicode();
    int v = -1;
    if (u >= '0' && u <= '9')
        v = u - '0';
    else if (u >= 'a' && u <= 'f')
        v = u - 'a' + 10;
    else if (u >= 'A' && u <= 'F')
        v = u - 'A' + 10;
    return v < base ? v : -1;
}

} // namespace

double LeadingNumber(const QString &text) {
    QString s;
    s.reserve(text.size());
    // Blanks go before any parsing, so they do not separate numbers: "1 2.5" reads as 12.5.
    for (QChar c : text)
        if (!isBlank(c))
            s.append(c);

    // The prefix counts only at the very front, and another letter after the & gives 0. The digits
    // add up without a sign: "&HFFFF" is 65535, "&O17" is 15.
    if (s.size() >= 2 && s[0] == QLatin1Char('&')) {
        const QChar k = s[1].toUpper();
        const int base = k == QLatin1Char('H') ? 16 : k == QLatin1Char('O') ? 8 : 0;
        if (base == 0)
            return 0;
        double v = 0;
        for (qsizetype i = 2; i < s.size(); ++i) {
            const int d = digitValue(s[i], base);
            if (d < 0)
                break;
            v = v * base + d;
        }
        return v;
    }

    qsizetype i = 0;
    QString number;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
        number.append(s[i++]);
    bool digits = false;
    while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
        number.append(s[i++]);
        digits = true;
    }
    if (i < s.size() && s[i] == QLatin1Char('.')) {
        number.append(s[i++]);
        while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
            number.append(s[i++]);
            digits = true;
        }
    }
    if (!digits)
        return 0;
    if (i < s.size() && (s[i].toUpper() == QLatin1Char('E') || s[i].toUpper() == QLatin1Char('D'))) {
        qsizetype j = i + 1;
        QString exponent = QStringLiteral("e");
        if (j < s.size() && (s[j] == QLatin1Char('+') || s[j] == QLatin1Char('-')))
            exponent.append(s[j++]);
        bool expDigits = false;
        while (j < s.size() && s[j].isDigit() && s[j].unicode() < 128) {
            exponent.append(s[j++]);
            expDigits = true;
        }
        if (expDigits)
            number.append(exponent);
    }
    bool ok = false;
    const double v = number.toDouble(&ok);
    // A text such as "1E999" is too large for a double and gives 0, not infinity.
    return ok && std::isfinite(v) ? v : 0;
}

bool DebugLevelValue(const QString &text, int &level) {
    // The number in front: an optional sign, digits and an optional fraction; anything else ends it.
    qsizetype i = 0;
    QString number;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        number += text[i++];
    const auto isDigit = [&](qsizetype k) {
        return k < text.size() && text[k] >= QLatin1Char('0') && text[k] <= QLatin1Char('9');
    };
    qsizetype wholeDigits = 0;
    for (; isDigit(i); ++i) {
        // Leading zeros are not counted, so "00000012" has two whole digits and passes the length
        // check below.
        if (wholeDigits > 0 || text[i] != QLatin1Char('0'))
            ++wholeDigits;
        number += text[i];
    }
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        number += text[i++];
        for (; isDigit(i); ++i)
            number += text[i];
    }
    if (wholeDigits > 6)
        return false; // far outside the range, also for texts too long for a double
    bool ok = false;
    const double value = number.toDouble(&ok);
    // A text without digits fails the conversion and counts as 0. The range is tested after
    // rounding, so 32767.4 passes as 32767. The negated test also refuses NaN, and level stays
    // untouched on failure.
    const double rounded = RoundHalfEven(ok ? value : 0.0);
    if (!(rounded >= -32768.0 && rounded <= 32767.0))
        return false;
    level = int(rounded);
    return true;
}

QString DebugLevelOutOfRange(const QString &argument) {
    return QStringLiteral("the debug level of \"%1\" is outside -32768 to 32767").arg(argument);
}

// Nothing is skipped in front: " 1F" gives 0, and so does "0x1F", which ends at the x. Eight
// digits fit a qint64 without turning negative.
qint64 LeadingHexValue(const QString &text) {
    qint64 v = 0;
    for (qsizetype i = 0; i < text.size() && i < 8; ++i) {
        const int d = digitValue(text[i], 16);
        if (d < 0)
            break;
        v = v * 16 + d;
    }
    return v;
}

namespace {

struct NumberPattern {
    int wholeDigits = 1;
    int decimals = 0;
};

// Zeros, an optional point, zeros; anything else counts as "0".
NumberPattern parsePattern(const QString &pattern) {
    // Counting starts from zero whole digits, so ".00" gives {0, 2} and a half is written as
    // ".50".
    NumberPattern p{0, 0};
    bool point = false;
    for (QChar c : pattern) {
        if (c == QLatin1Char('0'))
            (point ? p.decimals : p.wholeDigits)++;
        else if (c == QLatin1Char('.') && !point)
            point = true;
        else
            return {1, 0};
    }
    return p;
}

// digits (no sign, no leading zeros needed) is the value times 10^decimals, already rounded.
QString layOut(bool negative, QString digits, const NumberPattern &p, const QString &decimalMark) {
    while (digits.size() > 1 && digits.front() == QLatin1Char('0'))
        digits.remove(0, 1);
    // Zero has to be recognised before the padding, as "000" would no longer match and the minus
    // sign would stay.
    const bool zero = digits == QLatin1String("0");
    // Padding makes the digits at least as long as the decimals, so the split below has enough to
    // cut. With "0.00" the digits "5" become "005" and then 0.05.
    const int need = p.decimals + std::max(p.wholeDigits, 0);
    if (digits.size() < need)
        digits.prepend(QString(need - digits.size(), QLatin1Char('0')));
    QString whole = digits.left(digits.size() - p.decimals);
    const QString fraction = digits.right(p.decimals);
    QString out = (negative && !zero) ? QStringLiteral("-") : QString();
    out += whole;
    if (p.decimals > 0)
        out += decimalMark + fraction;
    return out;
}

// Adds one to a decimal digit text.
QString incremented(QString digits) {
    // The carry runs from the right: "199" gives "200", while "99" runs off the front and gives
    // "100".
    int i = int(digits.size()) - 1;
    while (i >= 0) {
        if (digits[i] == QLatin1Char('9')) {
            digits[i] = QLatin1Char('0');
            --i;
        } else {
            digits[i] = QChar(digits[i].unicode() + 1);
            return digits;
        }
    }
    return QStringLiteral("1") + digits;
}

} // namespace

QString FormatNumber(double value, const QString &pattern, const QString &decimalMark) {
    const NumberPattern p = parsePattern(pattern);
    if (!std::isfinite(value))
        return layOut(false, QStringLiteral("0"), p, decimalMark);
    const bool negative = std::signbit(value);
    // 15 significant digits: d.dddddddddddddde+xx, whatever the numeric locale (printf's point follows it).
    char buf[40];
    // This is the first of two roundings. 1.005 is stored slightly below that value, but 15 digits
    // make it 1.00500000000000 again, so the second rounding sees a true half.
    const auto end = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14).ptr;
    const QString text = QString::fromLatin1(buf, end - buf);
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    const QString mantissa = text.left(e).remove(QLatin1Char('.')); // 15 digits
    const int exponent = text.mid(e + 1).toInt();
    // value = mantissa * 10^(exponent - 14); scaled by 10^decimals:
    const int shift = exponent - 14 + p.decimals;
    QString digits;
    if (shift >= 0) {
        digits = mantissa + QString(shift, QLatin1Char('0'));
    } else if (-shift > mantissa.size()) {
        digits = QStringLiteral("0"); // below half a unit of the last place
    } else {
        // The count of leading digits that remain. 1.005 with "0.00" has shift -12 and keep 3:
        // "100", which the following 5 raises to "101", laid out as 1.01. At keep 0 the first
        // digit still decides, so 0.6 with "0" gives 1. The branch above takes the negative
        // counts, which would index before the mantissa.
        const qsizetype keep = mantissa.size() + shift;
        digits = keep > 0 ? mantissa.left(keep) : QStringLiteral("0");
        // Halves away from zero: the first dropped digit decides.
        if (mantissa[keep].unicode() >= '5')
            digits = incremented(digits);
    }
    return layOut(negative, digits, p, decimalMark);
}

QString FormatScaled(qint64 numerator, qint64 denominator, const QString &pattern, const QString &decimalMark) {
    const NumberPattern p = parsePattern(pattern);
    if (denominator <= 0)
        return layOut(false, QStringLiteral("0"), p, decimalMark);
    // The magnitude of the lowest qint64 does not fit a qint64. Adding 1 before negating avoids
    // that overflow, and the 1 is put back in 128 bits.
    const bool negative = numerator < 0;
    // |numerator| * 10^decimals / denominator with 128-bit room; more than 18 decimals add only zeros.
    unsigned __int128 n = negative ? (unsigned __int128)(-(numerator + 1)) + 1 : (unsigned __int128)numerator;
    // The largest magnitude, 2^63, times 10^18 is about 9.2e36, within the 3.4e38 that an unsigned
    // 128-bit number holds.
    const int exact = std::min(p.decimals, 18);
    for (int i = 0; i < exact; ++i)
        n *= 10;
    const unsigned __int128 d = (unsigned __int128)denominator;
    unsigned __int128 q = n / d;
    const unsigned __int128 r = n % d;
    // Rounding works on the magnitude, so negative halves go away from zero too. 1255 / 100 with
    // "0.0" becomes 12550 / 100, which is 125 remainder 50, hence 126 and 12.6.
    if (r * 2 >= d)
        ++q;
    QString digits;
    // The body runs at least once, so a quotient of 0 still yields the digit "0" that layOut tests
    // for.
    do {
        digits.prepend(QChar(char('0' + int(q % 10))));
        q /= 10;
    } while (q > 0);
    digits += QString(p.decimals - exact, QLatin1Char('0'));
    return layOut(negative, digits, p, decimalMark);
}
