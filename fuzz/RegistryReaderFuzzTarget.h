#pragma once

#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

// The settings reader under damage: the input is a program that builds a settings file of good keys and values mixed
// with damaged lines of every kind met so far (NUL bytes, stray characters, lost brackets, texts broken across lines,
// hex continuations, brackets and root names inside values and names, comments naming a root) and with what the store
// does not write itself (hex texts of any bytes, "%" in key paths, bytes of another code page in texts, names and key
// paths, a backslash before an ordinary character, names that differ only in such bytes). The damage rules of the README say where each good
// value line belongs: to the key of the nearest header above it, a header being a whole "[...]" line, or a damaged one
// that is neither a comment nor in the rest of a text broken across lines. A fresh store must read each good value
// there with its value and bytes, or not at all where that header cannot be read, and nothing else under those names;
// a save after the read must read back as the read found it, keep such bytes as they stood, and be preceded by a copy
// of the file exactly when the read left lines out (each of which the log names).
// The input is read one byte per statement, so that a seed builds the same file on every compiler.
namespace registryfuzz {

class Input {
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool more() const { return m_at < m_size; }
    uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Pieces of names and texts: what a key header or a value line is made of, so that values hold them. The last
// sixteen byte values give bytes that are no UTF-8, as a file of another code page holds them.
inline QByteArray piece(Input &in, bool forKey) {
    static const char *const foreign[] = {"\xfc", "\xe4", "\xf6\xdf", "\xc3", "\xe2\x82", "\xc0\xaf", "\xed\xa0\x80", "\xff"};
    static const char *const pieces[] = {
        "a", "Z", "7", " ", "[", "]", "=", "@", ";", ".", "/", "HKEY_", "HKEY_CURRENT_USER", "hex:01,",
        "[x]", "/data/run[1]", "=hex:01,\\", "\"", "\\", "[HKEY_LOCAL_MACHINE\\x]", "@=\"", "\"=\"", "\t", "\x01",
        "\xc3\xa9",
    };
    // Key names hold no quote or backslash (a backslash separates levels; the reader cannot tell a header with a
    // stray quote that holds a quoted name and "=" from a value line), no control characters (escaped when written).
    const int keyPieces = 16;
    const int count = forKey ? keyPieces : int(std::size(pieces));
    // Backslash-u forms of a hand or another program: only "\\u" and four lower-case hex digits of a control character
    // or of a surrogate standing alone is an escape, as the store writes it; the rest is text.
    static const QByteArray backslashU[] = {"\\u 12 ", "\\u0x1f", "\\u7f  ", QByteArray("\\u1\0", 4), "\\u001F",
                                            "\\ud83d", "\\udcfc", "\\u001f", "\\u"};
    const uint8_t at = in.next();
    if (at >= 0xF0)
        return foreign[(at - 0xF0) % std::size(foreign)];
    if (!forKey && at >= 0xF0 - std::size(backslashU))
        return backslashU[at - (0xF0 - std::size(backslashU))];
    return pieces[at % count];
}

inline QByteArray pieces(Input &in, bool forKey, int most) {
    QByteArray out;
    for (int n = in.next() % (most + 1); n > 0; --n)
        out += piece(in, forKey);
    return out;
}

// A quoted text as the store writes it; with loneBackslashes, as a hand writes it: a backslash before an ordinary
// character (also "u") stands alone.
inline QByteArray quoted(const QByteArray &text, bool loneBackslashes = false) {
    QByteArray out = "\"";
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const uchar next = i + 1 < text.size() ? uchar(text[i + 1]) : 0;
        if (c == '\\' && loneBackslashes && next >= 0x20 && next != 0x7f && next != '\\' && next != '"')
            out += c;
        else if (c == '\\' || c == '"')
            out += QByteArray("\\") + c;
        else if (uchar(c) < 0x20 || c == 0x7f)
            out += QByteArray("\\u00") + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out + '"';
}

inline QByteArray hexList(const QByteArray &bytes, int breakEvery) {
    QByteArray out;
    for (int i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out += (breakEvery > 0 && i % breakEvery == 0) ? ",\\\r\n  " : ",";
        out += QByteArray::number(uchar(bytes[i]), 16).rightJustified(2, '0');
    }
    return out;
}

// The text of bytes as the store reads them: UTF-8 as it is, each other byte as the lone surrogate U+DC80 to U+DCFF.
inline QString decoded(const QByteArray &bytes) {
    if (QByteArrayView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes);
    QString out;
    for (qsizetype i = 0; i < bytes.size();) {
        qsizetype len = 1;
        for (; len <= 4 && i + len <= bytes.size(); ++len) {
            const QByteArray seq = bytes.mid(i, len);
            const QString one = seq == "\xef\xbb\xbf" ? QString(QChar(0xFEFF)) : QString::fromUtf8(seq);
            const bool single = one.size() == 1 ? !one[0].isSurrogate() : one.size() == 2 && one[0].isHighSurrogate();
            if (single && one.toUtf8() == seq) {
                out += one;
                break;
            }
        }
        if (len > 4 || i + len > bytes.size()) {
            out += QChar(char16_t(0xDC00 + uchar(bytes[i])));
            len = 1;
        }
        i += len;
    }
    return out;
}

// The text of a quoted text as the file holds it (with its quotes), by the README's rules: "\\\\" and "\\"" stand for
// their second character; "\\u" and four lower-case hex digits for a control character, or for a surrogate that stays
// alone (a high one before what reads as a low one, a kept byte or such an escape, is text, and so is a low one after a
// high one); any other backslash is text.
inline QString readAs(const QByteArray &quotedText) {
    const QString t = decoded(quotedText).mid(1).chopped(1);
    const auto escapeAt = [&t](qsizetype i, char16_t *unit) {
        if (i + 5 >= t.size() || t[i] != QLatin1Char('\\') || t[i + 1] != QLatin1Char('u'))
            return false;
        const QString digits = t.mid(i + 2, 4);
        for (QChar c : digits)
            if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
                return false;
        *unit = char16_t(digits.toUInt(nullptr, 16));
        return *unit < 0x20 || *unit == 0x7f || QChar::isSurrogate(*unit);
    };
    QString out;
    for (qsizetype i = 0; i < t.size(); ++i) {
        char16_t unit = 0;
        if (t[i] == QLatin1Char('\\') && i + 1 < t.size() && (t[i + 1] == QLatin1Char('\\') || t[i + 1] == QLatin1Char('"'))) {
            out += t[++i];
            continue;
        }
        if (escapeAt(i, &unit)) {
            char16_t next = i + 6 < t.size() ? t[i + 6].unicode() : 0;
            if (char16_t escaped = 0; escapeAt(i + 6, &escaped))
                next = escaped;
            const bool joins = (QChar::isHighSurrogate(unit) && QChar::isLowSurrogate(next)) ||
                               (QChar::isLowSurrogate(unit) && !out.isEmpty() && out.back().isHighSurrogate());
            if (!joins) {
                out += QChar(unit);
                i += 5;
                continue;
            }
        }
        out += t[i];
    }
    return out;
}

// Names without regard to letter case, a surrogate standing alone kept as it is.
inline QString folded(const QString &s) {
    QString out = s;
    for (QChar &c : out)
        if (!c.isSurrogate())
            c = c.toLower();
    return out;
}

// A good value line of the file.
struct Good {
    int line;     // its first line, from 0
    QString name; // "" for the default value
    RegistryStore::Value value;
    QByteArray text; // the line as written, when the store writes it the same; else empty
};

// A value line (with its continuation lines) of the given name; the value it stands for in *v. A text in hex form
// holds its bytes in v->hexAsRead. *asWritten tells whether the store writes the line the same.
inline QByteArray valueLine(Input &in, const QByteArray &name, RegistryStore::Value *v, bool *asWritten = nullptr,
                            QString *readName = nullptr) {
    const uint8_t kindAndForm = in.next();
    const uint8_t kind = kindAndForm % 8;
    const bool loneBackslashes = kindAndForm & 0x40;
    const QByteArray head = name.isEmpty() ? QByteArray("@=") : quoted(name, loneBackslashes) + "=";
    if (readName)
        *readName = name.isEmpty() ? QString() : readAs(head.chopped(1));
    if (asWritten)
        *asWritten = !loneBackslashes && kind < 2;
    QByteArray bytes;
    for (int n = in.next() % 12; n > 0; --n)
        bytes += char(in.next());
    const QByteArray text = pieces(in, false, 6);
    switch (kind) {
    case 0:
    case 1:
        v->type = RegistryStore::REG_SZ;
        v->text = readAs(quoted(text, loneBackslashes));
        return head + quoted(text, loneBackslashes);
    case 2: {
        v->type = RegistryStore::REG_DWORD;
        const quint32 high = in.next();
        const quint32 middle = in.next();
        const quint32 low = in.next();
        v->dword = high << 24 | middle << 8 | low;
        return head + "dword:" + QByteArray::number(v->dword, 16).rightJustified(8, '0');
    }
    case 3: // binary, over continuation lines when the break count says so
        v->type = RegistryStore::REG_BINARY;
        v->bytes = bytes;
        return head + "hex:" + hexList(bytes, in.next() % 4);
    case 4: { // a dword in hex form
        v->type = RegistryStore::REG_DWORD;
        const QByteArray four = (bytes + QByteArray(4, '\0')).left(4);
        v->dword = quint32(uchar(four[0])) | quint32(uchar(four[1])) << 8 | quint32(uchar(four[2])) << 16 |
                   quint32(uchar(four[3])) << 24;
        return head + "hex(4):" + hexList(four, in.next() % 3);
    }
    case 5: {
        v->type = RegistryStore::REG_DWORD_BIG_ENDIAN;
        const QByteArray four = (bytes + QByteArray(4, '\0')).left(4);
        v->dword = quint32(uchar(four[0])) << 24 | quint32(uchar(four[1])) << 16 | quint32(uchar(four[2])) << 8 |
                   quint32(uchar(four[3]));
        return head + "hex(5):" + hexList(four, 0);
    }
    case 6: { // a text in hex form: UTF-8 as the store writes it, or any bytes as another program leaves them
        const uint8_t form = in.next();
        v->type = form & 4 ? RegistryStore::REG_SZ : form % 2 ? RegistryStore::REG_EXPAND_SZ : RegistryStore::REG_MULTI_SZ;
        const QByteArray raw = form & 2 ? bytes : QByteArray(text).replace('\0', "") + '\0';
        // Every form of a text keeps its bytes, as a quoted text does.
        v->text = decoded(raw.endsWith('\0') ? raw.chopped(1) : raw);
        v->hexAsRead = raw;
        return head + "hex(" + QByteArray::number(v->type) + "):" + hexList(raw, in.next() % 5);
    }
    default:
        v->type = RegistryStore::REG_NONE + 0x10 + in.next() % 4;
        v->bytes = bytes;
        return head + "hex(" + QByteArray::number(v->type, 16) + "):" + hexList(bytes, in.next() % 4);
    }
}

inline QByteArray nuls(Input &in) {
    return QByteArray(1 + in.next() % 4, '\0');
}

// A stray character: any byte but a line feed.
inline char stray(Input &in) {
    const char c = char(in.next());
    return c == '\n' ? 'x' : c;
}

// A value line, damaged in one or two ways.
inline QByteArray damagedValueLine(Input &in, const QByteArray &name) {
    RegistryStore::Value ignored;
    QByteArray line = valueLine(in, name, &ignored);
    for (int n = 1 + in.next() % 2; n > 0; --n) {
        switch (in.next() % 8) {
        case 0:
            line.prepend(nuls(in));
            break;
        case 1:
            line.prepend(stray(in));
            break;
        case 2:
            line += nuls(in);
            break;
        case 3: {
            const qsizetype at = in.next() % (line.size() + 1);
            line.insert(at, nuls(in));
            break;
        }
        case 4: { // a text broken across two lines, in its text
            const QByteArray head = quoted(name) + "=";
            const qsizetype at = line.indexOf(head);
            if (at >= 0) {
                const qsizetype from = at + head.size();
                line.insert(from + in.next() % (line.size() - from + 1), "\r\n");
            }
            break;
        }
        case 5: // the name's opening quote lost
            if (line.startsWith('"'))
                line.remove(0, 1);
            break;
        case 6: { // a continuation line lost: the line before it ends in a backslash that continues nothing
            const qsizetype cut = line.indexOf("\\\r\n");
            line = cut >= 0 ? line.left(cut + 1) : line + ",\\";
            break;
        }
        default: // a continuation line damaged
            if (const qsizetype at = line.lastIndexOf("\r\n  "); at >= 0) {
                const uint8_t withNuls = in.next();
                const QByteArray damage = withNuls % 2 ? nuls(in) : QByteArray(1, stray(in));
                line.insert(at + 2, damage);
            }
            break;
        }
    }
    return line;
}

// A key header damaged as a crash or an editor leaves it: NUL bytes or one stray character around it, a lost
// bracket.
inline QByteArray damagedHeader(Input &in, const QByteArray &path) {
    QByteArray line = "[" + path + "]";
    const uint8_t shape = in.next();
    if (shape & 1)
        line.remove(0, 1);
    if (shape & 2)
        line.chop(1);
    if (shape & 4)
        line.prepend(nuls(in));
    if (shape & 8)
        line.prepend(stray(in));
    if (shape & 16)
        line += nuls(in);
    if (!(shape & 31))
        line.prepend(stray(in));
    return line;
}

// A comment that names a root or comments a key header out.
inline QByteArray rootComment(int serial) {
    static const char *const comments[] = {"; HKEY_CURRENT_USER keeps the values below", ";HKEY_LOCAL_MACHINE\\Old",
                                           ";[HKEY_CURRENT_USER\\Software\\Old]"};
    return comments[serial % 3];
}

// Builds the file; its good values in *good.
inline QByteArray buildFile(Input &in, std::vector<Good> *good) {
    QByteArray file = "REGEDIT4\r\n";
    int line = 1;
    QString key;                       // the key the values below are written for
    std::set<QString> keysWithDefault; // those given a default value
    int serial = 0;
    for (int ops = 0; in.more() && ops < 200; ++ops) {
        const QByteArray number = QByteArray::number(++serial);
        QByteArray lines;
        switch (in.next() % 10) {
        case 0:
        case 1: { // a key header, whole or damaged; "%" in its path as another program may write it
            const uint8_t rootAndSpelling = in.next();
            const QByteArray root = rootAndSpelling % 2 ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
            const QByteArray spelled = (rootAndSpelling & 6) == 2 ? "%41" : (rootAndSpelling & 6) == 4 ? "%u0041" : "";
            const QByteArray path = root + "\\K" + number + "." + pieces(in, true, 3) + spelled + "k"; // no bracket at its end
            const bool whole = in.next() % 3 != 0;
            lines = (whole ? "[" + path + "]" : damagedHeader(in, path)) + "\r\n";
            key = decoded(path);
            break;
        }
        case 2:
        case 3:
        case 4:
        case 5: { // a good value
            const uint8_t nameless = in.next();
            QByteArray name = nameless % 16 == 0 ? QByteArray() : "V" + number + "." + pieces(in, false, 3);
            // Twins: two names that differ only in a byte of another code page, or (a name that comes again) only in
            // letter case, when the later one is read and the earlier one left out.
            const bool twins = !name.isEmpty() && (nameless & 0x40);
            if (twins)
                name += "\xfc";
            RegistryStore::Value v;
            bool asWritten = false;
            QString readName;
            const QByteArray valueText = valueLine(in, name, &v, &asWritten, &readName);
            if (key.isEmpty() || (name.isEmpty() && !keysWithDefault.insert(key).second)) {
                lines = "; " + number + "\r\n"; // no key yet, or a second default value of the key
                break;
            }
            good->push_back({line, readName, v, asWritten ? valueText : QByteArray()});
            lines = valueText + "\r\n";
            if (twins) {
                const QByteArray twin = nameless & 0x80 ? "v" + name.mid(1) : name.chopped(1) + "\xf6";
                RegistryStore::Value w;
                const QByteArray twinText = valueLine(in, twin, &w, &asWritten, &readName);
                good->push_back({line + int(lines.count('\n')), readName, w, asWritten ? twinText : QByteArray()});
                lines += twinText + "\r\n";
            }
            break;
        }
        case 6:
        case 7: { // a damaged value line
            const QByteArray name = "D" + number + "." + pieces(in, false, 3);
            lines = damagedValueLine(in, name) + "\r\n";
            break;
        }
        case 8: // junk: words, then anything
            lines = "junk " + number + pieces(in, false, 5) + "\r\n";
            break;
        default: { // a blank line or a comment, also one that names a root
            const uint8_t shape = in.next();
            if (shape % 2 == 0)
                lines = "; note " + pieces(in, false, 4) + "\r\n";
            else
                lines = (shape % 4 == 1 ? QByteArray() : rootComment(serial)) + "\r\n";
            break;
        }
        }
        file += lines;
        line += int(lines.count('\n'));
    }
    return file;
}

// The damage rules, as the README states them: for each line of the file, the full path of the key that a value line
// there is read under, "" for none.
inline std::vector<QString> keyOfEachLine(const QByteArray &file) {
    const QStringList lines = decoded(file).split(QLatin1Char('\n'));
    const auto at = [&](int i) { return lines[i].trimmed(); };
    const auto comment = [](const QString &t) { return t.startsWith(QLatin1Char(';')); };
    const auto whole = [](const QString &t) { return t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')); };
    // The end of "@" or of a quoted name, when "=" follows it at the start of the line; -1 else.
    const auto nameEnd = [](const QString &t) -> int {
        if (t.startsWith(QLatin1String("@=")))
            return 1;
        for (int i = 1; t.startsWith(QLatin1Char('"')) && i < t.size(); ++i) {
            if (t[i] == QLatin1Char('\\'))
                ++i;
            else if (t[i] == QLatin1Char('"'))
                return i + 1 < t.size() && t[i + 1] == QLatin1Char('=') ? i + 1 : -1;
        }
        return -1;
    };
    // A root name with at most one stray character before it (NUL bytes and spaces aside), brackets lost or not.
    const auto damagedHeader = [](const QString &t) {
        const qsizetype root = t.indexOf(QLatin1String("HKEY_"), 0, Qt::CaseInsensitive);
        QString before = t.left(root);
        before.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSpace(); });
        return root >= 0 && before.size() <= (before.endsWith(QLatin1Char('[')) ? 2 : 1);
    };
    const auto quoteOpen = [](const QString &t, bool open) {
        for (int i = 0; i < t.size(); ++i) {
            if (open && t[i] == QLatin1Char('\\'))
                ++i;
            else if (t[i] == QLatin1Char('"'))
                open = !open;
        }
        return open;
    };
    std::vector<QString> keyAt(lines.size());
    QString key;
    for (int i = 1; i < lines.size();) { // the first line is the file's header
        QString t = at(i);
        if (t.isEmpty() || comment(t)) {
            ++i;
            continue;
        }
        if (whole(t)) { // a known root, or a key that cannot be read (the harness writes no escapes in key paths)
            const QString path = t.mid(1, t.size() - 2).split(QLatin1Char('\\'), Qt::SkipEmptyParts).join('\\');
            const QString root = path.section(QLatin1Char('\\'), 0, 0).toUpper();
            key = root == QLatin1String("HKEY_CURRENT_USER") || root == QLatin1String("HKEY_LOCAL_MACHINE") ? path
                                                                                                             : QString();
            ++i;
            continue;
        }
        if (const int end = nameEnd(t); end >= 0) {
            keyAt[i] = key;
            // A hex value continues over lines ending in a backslash, up to a comment, a header or a line that starts
            // with a quote or "@".
            while (t.mid(end + 1).startsWith(QLatin1String("hex")) && t.endsWith(QLatin1Char('\\')) &&
                   i + 1 < lines.size()) {
                const QString n = at(i + 1);
                if (comment(n) || whole(n) || damagedHeader(n) || n.startsWith(QLatin1Char('"')) ||
                    n.startsWith(QLatin1Char('@')))
                    break;
                t = t.chopped(1) + n;
                ++i;
            }
        } else if (damagedHeader(t)) {
            key.clear();
            ++i;
            continue;
        }
        ++i;
        if (!quoteOpen(t, false))
            continue;
        // A text broken across lines: its rest runs to the line that closes its quote, unless a whole header or a
        // value line comes first.
        for (int k = i; k < lines.size(); ++k) {
            const QString r = at(k);
            if (r.isEmpty() || comment(r))
                continue;
            if (whole(r) || nameEnd(r) >= 0)
                break;
            if (!quoteOpen(r, true)) {
                i = k + 1;
                break;
            }
        }
    }
    return keyAt;
}

// The bytes of a text: UTF-8, each lone surrogate U+DC80 to U+DCFF as the byte it keeps.
inline QByteArray encoded(const QString &text) {
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const bool lone = QChar::isLowSurrogate(c) && (i == 0 || !text[i - 1].isHighSurrogate());
        if (lone && c >= 0xDC80 && c <= 0xDCFF)
            out += char(c - 0xDC00);
        else
            out += text.mid(i, pair ? 2 : 1).toUtf8();
        i += pair ? 1 : 0;
    }
    return out;
}

// The bytes of a text in hex form: as read, or those of its text.
inline QByteArray textBytes(const RegistryStore::Value &v) {
    return v.hexAsRead ? *v.hexAsRead : encoded(v.text) + '\0';
}

inline bool sameValue(const RegistryStore::Value &a, const RegistryStore::Value &b) {
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case RegistryStore::REG_SZ:
    case RegistryStore::REG_EXPAND_SZ:
    case RegistryStore::REG_MULTI_SZ:
        return a.text == b.text && textBytes(a) == textBytes(b);
    case RegistryStore::REG_DWORD:
    case RegistryStore::REG_DWORD_BIG_ENDIAN:
        return a.dword == b.dword;
    default:
        return a.bytes == b.bytes;
    }
}

// Every key of the store with its values, one line each, exactly.
inline QStringList listing(RegistryStore &store) {
    const RegistryStore::Batch unchanged(store); // reads the file once, not at each call
    QStringList out;
    const std::function<void(quint32, const QString &, const QString &)> walk = [&](quint32 root, const QString &key,
                                                                                    const QString &rootName) {
        out << rootName + '\\' + key;
        for (const QString &name : store.valueNames(root, key)) {
            const RegistryStore::Value v = *store.value(root, key, name);
            out << QStringLiteral("  %1 = %2 %3 %4 %5 %6")
                       .arg(name, QString::number(v.type), v.text, QString::number(v.dword),
                            QString::fromLatin1(v.bytes.toHex()),
                            v.hexAsRead ? QString::fromLatin1(v.hexAsRead->toHex()) : QStringLiteral("-"));
        }
        for (const QString &sub : store.subKeys(root, key))
            walk(root, key.isEmpty() ? sub : key + '\\' + sub, rootName);
    };
    walk(RegistryStore::HKEY_CURRENT_USER, QString(), QStringLiteral("HKEY_CURRENT_USER"));
    walk(RegistryStore::HKEY_LOCAL_MACHINE, QString(), QStringLiteral("HKEY_LOCAL_MACHINE"));
    return out;
}

// A folder of the process, in memory where the system offers it.
inline QString runFolder() {
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/kerno-registry-XXXXXX")
                                                                       : QDir::tempPath() + "/kerno-registry-XXXXXX");
    return dir.path();
}

} // namespace registryfuzz

// What the read or the save after it got wrong, "" when nothing.
inline QString CheckRegistryReaderOnBytes(const uint8_t *data, size_t size) {
    using namespace registryfuzz;
    Input in(data, size);
    std::vector<Good> good;
    const QByteArray file = buildFile(in, &good);
    const QString path = runFolder() + QStringLiteral("/registry.reg");
    QFile::remove(path);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(file) != file.size())
            return QStringLiteral("cannot write ") + path;
    }
    // Where the rules put each good value: lower-case key path and name -> (key, value line); the last line wins.
    const std::vector<QString> keyAt = keyOfEachLine(file);
    std::map<std::pair<QString, QString>, std::pair<QString, const Good *>> expected;
    for (const Good &g : good)
        if (const QString &key = keyAt[size_t(g.line)]; !key.isEmpty())
            expected[{folded(key), folded(g.name)}] = {key, &g};
    QString fault;
    {
        RegistryStore store(path);
        if (!store.movedAsidePath().isEmpty())
            return QStringLiteral("read as no settings file at all");
        std::optional<RegistryStore::Batch> unchanged(store); // reads the file once, not at each call
        std::map<std::pair<QString, QString>, int> seen;
        const std::function<void(quint32, const QString &, const QString &)> walk = [&](quint32 root, const QString &key,
                                                                                        const QString &rootName) {
            const QString full = key.isEmpty() ? rootName : rootName + '\\' + key;
            for (const QString &name : store.valueNames(root, key)) {
                if (!name.isEmpty() && !name.startsWith('V', Qt::CaseInsensitive))
                    continue; // a damaged line's
                const std::pair<QString, QString> id{folded(full), folded(name)};
                const auto it = expected.find(id);
                if (it == expected.end()) {
                    fault += QStringLiteral("\"%1\" read under %2, where no line puts it\n").arg(name, full);
                    continue;
                }
                ++seen[id];
                if (!sameValue(*store.value(root, key, name), it->second.second->value))
                    fault += QStringLiteral("\"%1\" under %2 read as another value\n").arg(name, full);
            }
            for (const QString &sub : store.subKeys(root, key))
                walk(root, key.isEmpty() ? sub : key + '\\' + sub, rootName);
        };
        walk(RegistryStore::HKEY_CURRENT_USER, QString(), QStringLiteral("HKEY_CURRENT_USER"));
        walk(RegistryStore::HKEY_LOCAL_MACHINE, QString(), QStringLiteral("HKEY_LOCAL_MACHINE"));
        for (const auto &[id, where] : expected)
            if (!seen.count(id))
                fault += QStringLiteral("\"%1\" under %2 (line %3) was not read\n")
                             .arg(where.second->name, where.first)
                             .arg(where.second->line + 1);

        // The save after the read: made, and read back as the read found it, every byte kept as it was read.
        const QStringList before = listing(store);
        unchanged.reset();
        RegistryStore::Value mark;
        mark.text = QStringLiteral("saved");
        if (!store.setValue(RegistryStore::HKEY_LOCAL_MACHINE, QStringLiteral("Saved"), QStringLiteral("S"), mark)) {
            fault += QStringLiteral("the save after the read was not made\n");
        } else {
            RegistryStore again(path);
            if (!again.droppedLines().empty())
                fault += QStringLiteral("the saved file has a line that cannot be read: %1\n")
                             .arg(again.droppedLines().front().text);
            // Each key path that another program may spell otherwise ("%41" for "A") as its header spelled it, and each
            // text line that the store writes the same (bytes of another code page among them) as it stood.
            QFile saved(path);
            const QByteArray bytes = saved.open(QIODevice::ReadOnly) ? saved.readAll() : QByteArray();
            const QString text = decoded(bytes);
            for (const auto &[id, where] : expected) {
                if (!text.contains(QStringLiteral("\r\n[") + where.first + QStringLiteral("]\r\n")))
                    fault += QStringLiteral("the header of %1 is saved otherwise\n").arg(where.first);
                if (!where.second->text.isEmpty() && !bytes.contains("\r\n" + where.second->text + "\r\n"))
                    fault += QStringLiteral("the value \"%1\" under %2 is saved otherwise\n").arg(where.second->name, where.first);
            }
            QStringList after = listing(again);
            after.removeAll(QStringLiteral("HKEY_LOCAL_MACHINE\\Saved"));
            after.removeAll(QStringLiteral("  S = 1 saved 0  -"));
            if (after != before)
                fault += QStringLiteral("the saved file reads back otherwise:\n%1\n--- read first:\n%2\n")
                             .arg(after.join('\n'), before.join('\n'));
        }
        // A copy of the file as it was exactly when the read left lines out.
        if (store.droppedLines().empty() != store.keptCopyPath().isEmpty())
            fault += QStringLiteral("%1 lines left out, but the copy is %2\n")
                         .arg(store.droppedLines().size())
                         .arg(store.keptCopyPath().isEmpty() ? QStringLiteral("missing") : store.keptCopyPath());
        if (!store.keptCopyPath().isEmpty()) {
            QFile copy(store.keptCopyPath());
            if (!copy.open(QIODevice::ReadOnly) || copy.readAll() != file)
                fault += QStringLiteral("the copy is not the file as it was\n");
            QFile::remove(store.keptCopyPath());
        }
    }
    if (!fault.isEmpty())
        fault += QStringLiteral("--- file:\n") + QString::fromUtf8(QByteArray(file).replace('\0', "<NUL>"));
    return fault;
}
