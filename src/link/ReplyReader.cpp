/*
 * Turns the device's reply text into numbers and words. One route takes a whole line from the
 * receive ring and then splits it into entries whose types were set beforehand; the other parses
 * numbers byte by byte straight from the ring. Both start with LastReceivedChar, which was read
 * before they are called, and share the same digit arithmetic, but the line route caps a decimal
 * that is too large where the ring route throws. The static converters at the end work on text
 * alone and touch neither the records nor the ring.
 */
#include "link/ReplyReader.h"

#include <cmath>

namespace {

int radixOf(int type, int previous) {
    switch (type) {
    case FieldDecimal:
    case FieldFraction:
        return 10;
    case FieldHex:
        return 16;
    case FieldBinary:
        return 2;
    default:
        return previous;
    }
}

// Characters that cannot start the wanted type are skipped between fields. Numeric types start on
// any hex digit, so a letter in a decimal entry reaches addDigit and is refused there. An entry of
// another type starts nowhere, and the rest of the line is passed over.
bool startsField(int type, int c) {
    switch (type) {
    case FieldDecimal:
    case FieldHex:
    case FieldBinary:
    case FieldFraction:
        return ReplyReader::IsHexDigit(c);
    case FieldWord:
        return c != ' ';
    case FieldBracketWord:
        return c != ' ' && c != ';';
    case FieldSignedText:
        return ReplyReader::IsDecimalDigit(c) || c == '-' || c == '+';
    default:
        return false;
    }
}

bool endsTextField(int type, int c) {
    if (type == FieldSignedText)
        return c == ' ' || c == CR;
    return c == ' ' || c == ';' || c == CR;
}

// One digit into a numeric field; false when the digit is not valid for the radix.
// Decimal fields saturate (the reader of the line) or overflow (the reader of the ring).
bool addDigit(ReplyField &f, int radix, int digit, bool saturate) {
    if (digit >= radix)
        return false;
    // The masks drop the bits that the next digit would push out, so hex and binary values keep
    // their low 31 bits and never turn negative: FFFFFFFF reads as 0x7FFFFFFF.
    switch (radix) {
    case 16:
        f.NumericValue = (f.NumericValue & 0x07FFFFFF) * 16 + digit;
        break;
    case 2:
        f.NumericValue = (f.NumericValue & 0x3FFFFFFF) * 2 + digit;
        break;
    default:
        if (saturate) {
            // 2147483638 plus a digit of at most 9 still fits in 32 bits, so 9999999999 ends as
            // 2147483647.
            f.NumericValue = f.NumericValue < 214748364 ? f.NumericValue * 10 : 2147483638;
            f.NumericValue += digit;
        } else {
            const qint64 v = qint64(f.NumericValue) * 10 + digit;
            if (v > 2147483647LL || v < -2147483648LL)
                throw LinkRuntimeError{6};
            f.NumericValue = qint32(v);
        }
        break;
    }
    return true;
}
} // namespace

int ReplyReader::ReadReplyLine() {
    m_r.BlockHeaderState = 0;
    QString &line = m_r.ReplyLine;
    line.clear();
    // A keyword sent alone was ended by its line's CR: the line is complete, and the next line is a
    // reply of its own.
    if (m_r.LastReceivedChar == CR) {
        line.append(QChar(CR));
        return 1;
    }
    bool crRead = false;
    // LastReceivedChar already holds the first byte, so each byte is appended before the next is
    // read: a blank there and "12" CR in the ring give " 12" CR. If the ring runs empty first, the
    // bytes read are used up and the line is dropped.
    while (m_ring.ReceiveByteCount != 0 && !crRead) {
        line.append(QChar(m_r.LastReceivedChar));
        crRead = ReadByte() == CR;
    }
    if (crRead) {
        line.append(QChar(CR));
        return 1;
    }
    line.clear();
    return 0;
}

int ReplyReader::ParseReplyFields() {
    const QString &line = m_r.ReplyLine;
    const qsizetype len = line.size();
    qsizetype p = 0;
    int n = 0;
    int radix = 10;
    while (p < len) {
        if (n + 1 >= LinkRecords::ReplyFieldCount)
            return 0; // a 34th field has no entry
        const int type = m_r.ReplyFields[n + 1].FieldType;
        int c = line.at(p++).unicode();
        if (!startsField(type, c))
            continue;
        ++n;
        ReplyField &f = m_r.ReplyFields[n];
        f.NumericValue = 0;
        f.Unbracketed = -1;
        f.DigitCount = 0;
        f.FieldText.clear();
        radix = radixOf(type, radix);
        bool fraction = false;
        for (;;) {
            if (type <= FieldFraction) {
                // The point is not kept in FieldText. DigitCount starts at 1 here and loses 1 when
                // the field ends, so "12.34" gives 1234 with a DigitCount of 2.
                if (type == FieldFraction && c == '.') {
                    fraction = true;
                    f.DigitCount = 1;
                } else {
                    // Outside a fraction field a point counts as the digit 0, so a decimal "1.5"
                    // reads as 105.
                    if (!addDigit(f, radix, c == '.' ? 0 : HexValue(c), true)) {
                        // With decimal entries "12a5 7" fails at the "a"; the 5 then fills entry 1
                        // anew, the 7 entry 2, and the result is 2.
                        n = 0; // counting starts again with the next field
                        break;
                    }
                    f.FieldText.append(QChar(c));
                    if (fraction)
                        ++f.DigitCount;
                }
            } else {
                f.FieldText.append(QChar(c));
            }
            // A field is complete only once a character after it is seen, so the last one needs
            // the CR that ReadReplyLine leaves on the line.
            if (p >= len)
                return 0; // the line ended inside the field
            c = line.at(p++).unicode();
            if (type <= FieldFraction) {
                if (c == '.' || IsHexDigit(c))
                    continue;
                if (fraction)
                    --f.DigitCount;
                break;
            }
            // The ')' does not end the word; it is appended to FieldText on the next turn.
            if (type == FieldBracketWord && c == ')')
                f.Unbracketed = 0;
            if (endsTextField(type, c))
                break;
        }
    }
    return n;
}

int ReplyReader::ParseNumbersFromBuffer() {
    m_r.BlockHeaderState = 0;
    ReplyField scratch; // numbers after the fourth are read past, not kept
    // A hex field accepts every digit and cannot overflow, so surplus numbers neither restart the
    // count nor throw. They still count in the result.
    scratch.FieldType = FieldHex;
    int n = 0;
    int radix = 10;
    int c = m_r.LastReceivedChar;
    for (;;) {
        while (!IsHexDigit(c)) {
            if (c == CR || m_ring.ReceiveByteCount == 0)
                return n;
            c = ReadByte();
        }
        ++n;
        ReplyField &f = n <= 4 ? m_r.ReplyFields[n] : scratch;
        f.NumericValue = 0;
        f.DigitCount = 0;
        radix = radixOf(f.FieldType, radix);
        bool fraction = false;
        bool invalid = false;
        for (;;) {
            if (f.FieldType == FieldFraction && c == '.') {
                fraction = true;
                f.DigitCount = 1;
            } else if (!addDigit(f, radix, c == '.' ? 0 : HexValue(c), false)) {
                invalid = true;
            } else if (fraction) {
                ++f.DigitCount;
            }
            // An empty ring between two numbers returns the count so far, but here more digits
            // could follow, so the number is not trusted and the result is 0.
            if (m_ring.ReceiveByteCount == 0)
                return 0; // ran empty inside the field
            c = ReadByte();
            if (invalid)
                break;
            if (c == '.' || IsHexDigit(c))
                continue;
            if (fraction)
                --f.DigitCount;
            break;
        }
        if (invalid) {
            n = 0;
            continue; // c is the byte after the invalid digit
        }
        if (c == CR)
            return n;
    }
}

double ReplyReader::Val(QStringView text) {
    qsizetype i = 0;
    const qsizetype len = text.size();
    auto skipBlanks = [&] {
        while (i < len && (text[i] == u' ' || text[i] == u'\t'))
            ++i;
    };
    skipBlanks();
    bool negative = false;
    if (i < len && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    double value = 0;
    double scale = 0;
    for (; i < len; ++i) {
        const QChar ch = text[i];
        // Blanks inside a number are passed over, so "1 2" reads as 12. A second point ends the
        // number.
        if (ch == u' ' || ch == u'\t')
            continue;
        if (ch == u'.' && scale == 0) {
            scale = 1;
            continue;
        }
        if (ch < u'0' || ch > u'9')
            break;
        if (scale > 0) {
            scale /= 10;
            value += (ch.unicode() - '0') * scale;
        } else {
            value = value * 10 + (ch.unicode() - '0');
        }
    }
    return negative ? -value : value;
}

int ReplyReader::TextToTenths(QStringView text) {
    const qsizetype len = text.size();
    if (len < 2)
        return 0;
    const double whole = std::nearbyint(Val(text.left(len - 2)) * 10);
    const int last = int(Val(text.right(1)));
    // The sign is taken from the text because whole is zero for "-0.5": 0 - 5 gives -5.
    const double v = text.startsWith(u'-') ? whole - last : whole + last;
    if (v < -32768 || v > 32767)
        throw LinkRuntimeError{6};
    return int(v);
}

qint32 ReplyReader::DurationToTenths(QStringView text) {
    const qsizetype len = text.size();
    if (len != 12 && len != 16)
        return 0;
    // "001:02:03:04" gives 864000 + 72000 + 1800 + 40 = 937840.
    double v = Val(text.mid(0, 3)) * 864000 + Val(text.mid(4, 2)) * 36000 + Val(text.mid(7, 2)) * 600 +
               Val(text.mid(10, 2)) * 10;
    if (len == 16)
        v += Val(text.mid(13, 1));
    if (v < -2147483648.0 || v > 2147483647.0)
        throw LinkRuntimeError{6};
    return qint32(v);
}
