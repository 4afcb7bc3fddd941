#include "platform/RegistryStore.h"
#include "platform/FileSystem.h"
#include "platform/KeptBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <utility>

namespace {

// "01,ff,..." as regedit writes hex bytes.
void appendHexBytes(QString &out, const QByteArray &b) {
    static constexpr char digits[] = "0123456789abcdef";
    for (qsizetype i = 0; i < b.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        out += QLatin1Char(digits[uchar(b[i]) >> 4]);
        out += QLatin1Char(digits[uchar(b[i]) & 15]);
    }
}

using KeptBytes::isKeptByte;
using KeptBytes::isLoneAt;
QString decodeKeepingBytes(const QByteArray &bytes) {
    return KeptBytes::decode(bytes);
}

QByteArray encodeKeepingBytes(const QString &text) {
    return KeptBytes::encode(text);
}

// Names without regard to letter case; a surrogate standing alone stays itself (QString::toLower makes every one
// U+FFFD, which would make names that differ in them one).
QString folded(const QString &s) {
    qsizetype from = 0;
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (!isLoneAt(s, i))
            continue;
        out += QStringView(s).mid(from, i - from).toString().toLower();
        out += s[i];
        from = i + 1;
    }
    if (from == 0)
        return s.toLower();
    return out + QStringView(s).mid(from).toString().toLower();
}

// Where the kept-byte units from i on, standing alone, end; they are written as their bytes only where those read back
// as them (bytes that form UTF-8 would read as another character).
qsizetype keptBytesEnd(const QString &s, qsizetype i, bool *asBytes) {
    qsizetype end = i;
    QByteArray bytes;
    while (end < s.size() && isKeptByte(s[end].unicode()) && isLoneAt(s, end))
        bytes += char(s[end++].unicode() - KeptBytes::Base);
    *asBytes = end > i && decodeKeepingBytes(bytes) == QStringView(s).mid(i, end - i);
    return end;
}

// A UTF-16 unit that a line of the file cannot carry as it is: control characters (a line feed would
// end the line) and halves of a surrogate pair standing alone (UTF-8 has no form for them).
bool needsEscape(const QString &s, qsizetype i) {
    const char16_t c = s[i].unicode();
    return c < 0x20 || c == 0x7F || isLoneAt(s, i);
}

// Four lower-case hex digits; a text of control characters has one per character, so no formatting call.
void appendHex4(QString &out, char16_t c) {
    static constexpr char digits[] = "0123456789abcdef";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += QLatin1Char(digits[(c >> shift) & 15]);
}

QString hex4(char16_t c) {
    QString out;
    appendHex4(out, c);
    return out;
}

// A quoted text: the regedit escapes for "\" and '"', and "\u" with four hex digits for what a line
// cannot carry. Older files never hold "\u" (their backslashes are all doubled), so they read the same.
void appendQuoted(QString &out, const QString &s) {
    const auto escape = [&out](char16_t c) {
        out += QLatin1String("\\u");
        appendHex4(out, c);
    };
    out += QLatin1Char('"');
    // Characters that stand as they are go in whole runs: a text of many megabytes is saved in one piece.
    qsizetype plain = 0;
    const auto flush = [&](qsizetype upTo) {
        out += QStringView(s).mid(plain, upTo - plain);
        plain = upTo;
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const char16_t u = c.unicode();
        if (u >= 0x20 && u != 0x7F && u != u'\\' && u != u'"' && !QChar::isSurrogate(u))
            continue;
        flush(i);
        if (bool asBytes = false; isKeptByte(c.unicode()) && isLoneAt(s, i)) {
            const qsizetype end = keptBytesEnd(s, i, &asBytes);
            for (; i < end; ++i) {
                if (asBytes)
                    out += s[i];
                else
                    escape(s[i].unicode());
            }
            --i;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('"')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (needsEscape(s, i)) {
            escape(c.unicode());
        } else {
            out += c;
        }
        plain = i + 1;
    }
    flush(s.size());
    out += QLatin1Char('"');
}

// Key names cannot be quoted, and "\" separates their levels: what a line cannot carry, "%" itself and a quote
// at the end (a line ending in one is no key header) become "%" with two hex digits (or "%u" with four).
QString escapedKeyPath(const QString &path) {
    QString out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        if (bool asBytes = false; isKeptByte(c) && isLoneAt(path, i)) {
            const qsizetype end = keptBytesEnd(path, i, &asBytes);
            for (; i < end; ++i)
                out += asBytes ? QString(path[i]) : QLatin1String("%u") + hex4(path[i].unicode());
            --i;
        } else if (c == u'%' || needsEscape(path, i) || (c == u'"' && i + 1 == path.size())) {
            if (c < 0x100)
                out += QLatin1Char('%') + QStringLiteral("%1").arg(uint(c), 2, 16, QLatin1Char('0'));
            else
                out += QLatin1String("%u") + hex4(c);
        } else {
            out += path[i];
        }
    }
    return out;
}

// Four or two lower-case hex digits at `at`, as the store writes them.
bool readLowerHex(QStringView text, qsizetype at, int digits, char16_t &out) {
    if (at + digits > text.size())
        return false;
    uint v = 0;
    for (qsizetype i = at; i < at + digits; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9')
            v = v * 16 + (c - u'0');
        else if (c >= u'a' && c <= u'f')
            v = v * 16 + (c - u'a' + 10);
        else
            return false;
    }
    out = char16_t(v);
    return true;
}

// Whether a surrogate read from an escape (of the form escape char, "u", four hex digits) whose text ends before
// `after` stays alone: a high one before what reads as a low one (a kept byte, or such an escape) and a low one after a
// high one would join into another character, so the store never writes such an escape, and it is text.
bool escapedSurrogateAlone(QStringView line, qsizetype after, QChar escape, QStringView before, char16_t unit) {
    if (QChar::isLowSurrogate(unit))
        return before.isEmpty() || !QChar::isHighSurrogate(before.back().unicode());
    if (!QChar::isHighSurrogate(unit) || after >= line.size())
        return true;
    char16_t next = line[after].unicode();
    if (next == escape && after + 1 < line.size() && line[after + 1] == QLatin1Char('u') &&
        readLowerHex(line, after + 2, 4, next))
        return !QChar::isLowSurrogate(next);
    return !QChar::isLowSurrogate(next);
}

// Undoes what escapedKeyPath writes, and only that: any other "%" is part of the name, as a file written by hand,
// by another program or before key names were escaped means it.
QString unescapedKeyPath(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = 0;
        if (text[i] == QLatin1Char('%')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('u') && readLowerHex(text, i + 2, 4, c) &&
                QChar::isSurrogate(c) && escapedSurrogateAlone(text, i + 6, QLatin1Char('%'), out, c)) {
                out += QChar(c);
                i += 5;
                continue;
            }
            if (readLowerHex(text, i + 1, 2, c) &&
                (c < 0x20 || c == 0x7F || c == u'%' || (c == u'"' && i + 3 == text.size()))) {
                out += QChar(c);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Reads a quoted text starting at pos (on the opening quote); pos ends after the closing quote. Only the escapes the
// store writes are read as escapes: any other backslash is part of the text, as a hand-written path ("C:\Temp")
// means it.
bool readQuoted(QStringView line, int &pos, QString &out) {
    if (pos >= line.size() || line[pos] != QLatin1Char('"'))
        return false;
    out.clear();
    // Characters that stand for themselves are taken in whole runs.
    qsizetype plain = ++pos;
    for (; pos < line.size(); ++pos) {
        const QChar c = line[pos];
        if (c != QLatin1Char('\\') && c != QLatin1Char('"'))
            continue;
        if (c == QLatin1Char('"') && out.isEmpty()) {
            out = line.mid(plain, pos - plain).toString(); // no room to spare in a text kept for the run
            ++pos;
            return true;
        }
        out += line.mid(plain, pos - plain);
        if (c == QLatin1Char('"')) {
            out.squeeze();
            ++pos;
            return true;
        }
        if (++pos >= line.size())
            return false;
        const QChar next = line[pos];
        char16_t unit = 0;
        if (next == QLatin1Char('\\') || next == QLatin1Char('"')) {
            out += next;
        } else if (next == QLatin1Char('u') && readLowerHex(line, pos + 1, 4, unit) &&
                   (unit < 0x20 || unit == 0x7F ||
                    (QChar::isSurrogate(unit) && escapedSurrogateAlone(line, pos + 5, QLatin1Char('\\'), out, unit)))) {
            out += QChar(unit);
            pos += 4;
        } else {
            out += c;
            out += next;
        }
        plain = pos + 1;
    }
    return false;
}

bool parseHex(QStringView text, QByteArray &out) {
    out.clear();
    const QStringView t = text.trimmed();
    if (t.isEmpty())
        return true;
    const auto digit = [](QChar c) {
        const char16_t u = c.unicode();
        return u >= u'0' && u <= u'9'   ? u - u'0'
               : u >= u'a' && u <= u'f' ? u - u'a' + 10
               : u >= u'A' && u <= u'F' ? u - u'A' + 10
                                        : -1;
    };
    out.reserve(t.size() / 3 + 1);
    for (QStringView p : t.split(QLatin1Char(','))) {
        // Two hex digits as written; anything else as a number reads it.
        if (p.size() == 2 && digit(p[0]) >= 0 && digit(p[1]) >= 0) {
            out.append(char(digit(p[0]) * 16 + digit(p[1])));
            continue;
        }
        p = p.trimmed();
        bool ok = false;
        const uint v = p.toUInt(&ok, 16);
        if (!ok || v > 255 || p.size() > 2)
            return false;
        out.append(char(v));
    }
    return true;
}

bool isNoise(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F || c.isSpace();
}

// The lines of the file, each trimmed, are read by these shapes in this order: a comment, a key header, a value (a hex
// value continues over the lines after it that end in a backslash), a key header damaged beyond reading, anything
// else. A quote left open at the end of a line opens a text broken across lines; see parse().

bool isComment(const QString &t) {
    return t.startsWith(QLatin1Char(';'));
}

bool isWholeHeader(const QString &t) {
    return t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'));
}

// Where the value of a line that starts with "@=" or a quoted name and "=" begins; -1 when it starts with neither.
int valueAt(const QString &t, QString *name = nullptr) {
    if (t.startsWith(QLatin1String("@="))) {
        if (name)
            name->clear();
        return 2;
    }
    int pos = 0;
    QString quotedName;
    if (!readQuoted(t, pos, quotedName) || pos >= t.size() || t[pos] != QLatin1Char('='))
        return -1;
    if (name)
        *name = quotedName;
    return pos + 1;
}

bool isValueLine(const QString &t) {
    return valueAt(t) >= 0;
}

// A key header as a crash or an editor leaves it: a root name with at most one stray character before it (NUL bytes and
// spaces aside) and its brackets lost or not.
bool isDamagedHeader(const QString &t) {
    const qsizetype root = t.indexOf(QLatin1String("HKEY_"), 0, Qt::CaseInsensitive);
    if (root < 0)
        return false;
    QString before;
    for (qsizetype i = 0; i < root; ++i)
        if (!isNoise(t[i]))
            before += t[i];
    if (before.endsWith(QLatin1Char('[')))
        before.chop(1);
    return before.size() <= 1;
}

// Continues a hex value ending in a backslash: hex bytes never begin with "@" or a quote, nor are they a comment or a
// key header, so a broken value never takes the next value or key with it.
bool continuesHex(const QString &t) {
    return !isComment(t) && !t.startsWith(QLatin1Char('@')) && !t.startsWith(QLatin1Char('"')) && !isWholeHeader(t) &&
           !isDamagedHeader(t);
}

// Whether a quote is open at the end of the line, given whether one was open at its start; in a quote a backslash
// takes the character after it.
bool quoteOpenAfter(const QString &t, bool open) {
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (open && t[i] == QLatin1Char('\\'))
            ++i;
        else if (t[i] == QLatin1Char('"'))
            open = !open;
    }
    return open;
}

// A text's bytes as a quoted text's are read: a byte that is no UTF-8 is kept (KeptBytes), never made U+FFFD; a byte
// order mark is a character of the text.
QString textFromBytes(QByteArray b) {
    if (b.endsWith('\0'))
        b.chop(1);
    return KeptBytes::decode(b, true);
}

// The bytes a text gives in hex form, its kept bytes as they were read.
QByteArray bytesOfText(const QString &text) {
    return KeptBytes::encode(text) + QByteArray(1, '\0');
}

bool isText(int type) {
    return type == RegistryStore::REG_SZ || type == RegistryStore::REG_EXPAND_SZ || type == RegistryStore::REG_MULTI_SZ;
}

// The bytes a text value is saved as in hex form.
QByteArray textBytes(const RegistryStore::Value &v) {
    return v.hexAsRead ? *v.hexAsRead : bytesOfText(v.text);
}

// The value as a read of its saved form gives it: bytes kept as read only where they still read as its text and its
// text would not give them.
RegistryStore::Value asSaved(RegistryStore::Value v) {
    if (v.hexAsRead &&
        (!isText(v.type) || textFromBytes(*v.hexAsRead) != v.text || bytesOfText(v.text) == *v.hexAsRead))
        v.hexAsRead.reset();
    return v;
}

} // namespace

RegistryStore::RegistryStore(QString filePath) : m_path(filePath.isEmpty() ? defaultFilePath() : filePath) {
    load();
}

QString RegistryStore::defaultFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/ORMEL/Kerno/registry.reg");
}

QString RegistryStore::rootName(quint32 root) {
    switch (root) {
    case HKEY_CURRENT_USER:
        return QStringLiteral("HKEY_CURRENT_USER");
    case HKEY_LOCAL_MACHINE:
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    default:
        return QString();
    }
}

// Only "\" separates key levels ("/" is an ordinary character of a name); empty levels drop out.
QString RegistryStore::normKey(const QString &k) {
    return k.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

QString RegistryStore::fullPath(quint32 root, const QString &key) const {
    const QString r = rootName(root);
    if (r.isEmpty())
        return QString();
    const QString k = normKey(key);
    return k.isEmpty() ? r : r + QLatin1Char('\\') + k;
}

RegistryStore::Key &RegistryStore::ensureKey(const QString &full, std::vector<QString> *made) {
    return ensureKeyIn(m_keys, full, QString(), made);
}

RegistryStore::Key &RegistryStore::ensureKeyIn(KeyMap &keys, const QString &full, const QString &spelled,
                                               std::vector<QString> *made) {
    const QStringList parts = full.split(QLatin1Char('\\'));
    // Escapes hold no "\": the levels of the spelling are those of the path.
    QStringList spelledParts = spelled.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (spelledParts.size() != parts.size())
        spelledParts.clear();
    QString path;
    QString spelling;
    Key *last = nullptr;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        path = path.isEmpty() ? parts[i] : path + QLatin1Char('\\') + parts[i];
        if (!spelledParts.isEmpty())
            spelling = spelling.isEmpty() ? spelledParts[i] : spelling + QLatin1Char('\\') + spelledParts[i];
        const QString id = folded(path);
        auto &k = keys[id];
        if (k.name.isEmpty()) {
            if (made)
                made->push_back(id);
            k.name = path;
            // Kept only where it reads back as this very path ("%22" ends only the path that ends in it).
            if (!spelling.isEmpty() && spelling != escapedKeyPath(path) && normKey(unescapedKeyPath(spelling)) == path)
                k.header = spelling;
        }
        last = &k;
    }
    return *last;
}

void RegistryStore::reloadIfChanged() {
    if (m_batchDepth > 0)
        return; // the batch's writes are not on disk yet
    QFileInfo fi(m_path);
    const qint64 size = fi.exists() ? fi.size() : -1;
    const QDateTime stamp = fi.exists() ? fi.lastModified() : QDateTime();
    if (size != m_loadedSize || stamp != m_loadedStamp)
        load();
}

bool RegistryStore::load() {
    m_keys.clear();
    m_dropped.clear();
    m_copyBeforeSave = false;
    m_notAFile.clear();
    QFileInfo fi(m_path);
    m_loadedSize = fi.exists() ? fi.size() : -1;
    m_loadedStamp = fi.exists() ? fi.lastModified() : QDateTime();
    if (!fi.exists()) {
        m_keepOut = false;
        return true;
    }
    // A pipe would hold the start in its open for ever and a device would be read until memory runs out; neither
    // is the user's file to move aside or replace.
    const auto refuseNoFile = [this] {
        if (IsFileOrMissing(m_path, &m_notAFile))
            return false;
        m_keepOut = true;
        return true;
    };
    if (refuseNoFile())
        return false;
    QFile f(m_path);
    if (OpenRegularFile(f, QIODevice::ReadOnly)) {
        // Read as it comes, not into a buffer of the cap's size taken (and cleared) at every read.
        QByteArray data;
        for (QByteArray chunk;
             f.size() <= MaxFileSize && data.size() <= MaxFileSize && !(chunk = f.read(1 << 16)).isEmpty();)
            data += chunk;
        const bool tooLarge = f.size() > MaxFileSize || data.size() > MaxFileSize;
        f.close();
        KeyMap parsed;
        std::vector<DroppedLine> dropped;
        if (!tooLarge && parse(data, parsed, &dropped)) {
            m_keys = std::move(parsed);
            m_keepOut = false;
            if (!dropped.empty()) {
                m_dropped = std::move(dropped);
                ++m_droppedReads;
                m_copyBeforeSave = true;
            }
            return true;
        }
    } else if (refuseNoFile()) {
        return false; // put there since it was looked at
    }
    moveAside();
    return false;
}

QString RegistryStore::asideName() const {
    const QString base =
        m_path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = base;
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    return aside;
}

void RegistryStore::moveAside() {
    // Never overwrite a file we cannot read: keep it for the user and start empty.
    const QString aside = asideName();
    if (QFile::rename(m_path, aside)) {
        m_movedAside = aside;
        m_keepOut = false;
        m_loadedSize = -1;
        m_loadedStamp = QDateTime();
    } else {
        // It could not be moved either: refuse every write rather than replace it.
        m_keepOut = true;
    }
}

namespace {

// The value after "name=" of a line; false when it cannot be read.
bool parseValue(QStringView rest, RegistryStore::Value &v) {
    if (rest.startsWith(QLatin1Char('"'))) {
        int p = 0;
        if (!readQuoted(rest, p, v.text) || p != rest.size())
            return false;
        v.type = RegistryStore::REG_SZ;
        return true;
    }
    if (rest.startsWith(QLatin1String("dword:"))) {
        const QStringView h = rest.mid(6);
        bool ok = false;
        v.dword = h.toUInt(&ok, 16);
        if (!ok || h.size() != 8)
            return false;
        v.type = RegistryStore::REG_DWORD;
        return true;
    }
    if (rest.startsWith(QLatin1String("hex:"))) {
        if (!parseHex(rest.mid(4), v.bytes))
            return false;
        v.type = RegistryStore::REG_BINARY;
        return true;
    }
    if (rest.startsWith(QLatin1String("hex("))) {
        const int close = rest.indexOf(QLatin1String("):"));
        bool ok = false;
        const int type = rest.mid(4, close - 4).toInt(&ok, 16);
        if (close < 0 || !ok || type < 0)
            return false;
        QByteArray b;
        if (!parseHex(rest.mid(close + 2), b))
            return false;
        v.type = type;
        if (isText(type)) {
            v.text = textFromBytes(b);
            if (bytesOfText(v.text) != b)
                v.hexAsRead = b; // bytes another program wrote: saved back as they are
        } else if (type == RegistryStore::REG_DWORD) {
            if (b.size() != 4)
                return false;
            v.dword = quint32(quint8(b[0])) | (quint32(quint8(b[1])) << 8) | (quint32(quint8(b[2])) << 16) |
                      (quint32(quint8(b[3])) << 24);
        } else if (type == RegistryStore::REG_DWORD_BIG_ENDIAN) {
            if (b.size() != 4)
                return false;
            v.dword = (quint32(quint8(b[0])) << 24) | (quint32(quint8(b[1])) << 16) | (quint32(quint8(b[2])) << 8) |
                      quint32(quint8(b[3]));
        } else {
            v.bytes = b;
        }
        return true;
    }
    return false;
}

} // namespace

bool RegistryStore::parse(const QByteArray &data, KeyMap &out, std::vector<DroppedLine> *dropped,
                          const KeyMap *expected) {
    KeyMap keys;
    // Each line is decoded as it is read: no second copy of the whole file as text.
    std::vector<QByteArrayView> lines;
    lines.reserve(size_t(data.count('\n')) + 1);
    for (qsizetype from = 0;;) {
        const qsizetype end = data.indexOf('\n', from);
        lines.push_back(QByteArrayView(data).sliced(from, (end < 0 ? data.size() : end) - from));
        if (end < 0)
            break;
        from = end + 1;
    }
    const qsizetype lineCount = qsizetype(lines.size());
    const auto trimmedLine = [&lines](qsizetype i) { return KeptBytes::decode(lines[size_t(i)], i > 0).trimmed(); };
    // Names come again in key after key: one copy of each name and its lower-case form serves them all.
    QHash<QString, QString> foldedNames;
    Key *current = nullptr;
    bool header = false;
    int noRestBefore = 0;  // a quote opened above this line is closed by no line before the next header or value
    bool mismatch = false; // when comparing: a line left out, or a key or value that differs from the one expected
    const auto drop = [dropped, expected, &mismatch](int number, QString text) {
        mismatch = expected != nullptr;
        if (!dropped)
            return;
        // Shown in the log, where a byte that is no UTF-8 is the replacement character.
        for (qsizetype i = 0; i < text.size(); ++i)
            if (isKeptByte(text[i].unicode()) && isLoneAt(text, i))
                text[i] = QChar::ReplacementCharacter;
        dropped->push_back({number, text});
    };
    // The text of a value read from `lines` lines at `line` (from 1), as the read joined it.
    const auto valueText = [&](int line, int count) {
        QString t = trimmedLine(line - 1);
        for (int k = 1; k < count; ++k) {
            t.chop(1);
            t += trimmedLine(line - 1 + k);
        }
        return t;
    };
    // When comparing, each key is held only until the next header and then checked against the next one expected:
    // the file of a save is checked without a second copy of every key.
    Key compared;
    QString comparedId;
    KeyMap::const_iterator next;
    if (expected)
        next = expected->cbegin();
    const auto checkCompared = [&] {
        if (comparedId.isNull())
            return;
        const bool same = [&] {
            if (next == expected->cend() || next->first != comparedId || next->second.name != compared.name ||
                next->second.values.size() != compared.values.size())
                return false;
            for (auto a = next->second.values.cbegin(), b = compared.values.cbegin(); b != compared.values.cend();
                 ++a, ++b) {
                if (a->first != b->first || a->second.name != b->second.name ||
                    !sameValue(a->second.value, b->second.value))
                    return false;
            }
            return true;
        }();
        mismatch = mismatch || !same;
        if (next != expected->cend())
            ++next;
        comparedId = QString();
        compared.values.clear();
    };
    QString t; // the line read, in one buffer for all
    for (qsizetype i = 0; i < lineCount && !mismatch; ++i) {
        const int number = int(i) + 1;
        KeptBytes::decodeInto(lines[size_t(i)], t, i > 0);
        t = std::move(t).trimmed();
        if (t.isEmpty() || isComment(t))
            continue;
        if (!header) {
            // Without the header it is no settings file at all.
            if (t != QLatin1String("REGEDIT4") && t != QLatin1String("Windows Registry Editor Version 5.00"))
                return false;
            header = true;
            continue;
        }
        if (isWholeHeader(t)) {
            // A key that cannot be read takes its values with it: they belong to no key that is known, and
            // never to the key above, whose values of the same names they would replace.
            current = nullptr;
            const QString spelled = t.mid(1, t.size() - 2);
            const QString path = normKey(unescapedKeyPath(spelled));
            const QString root = path.section(QLatin1Char('\\'), 0, 0);
            if (root.compare(QLatin1String("HKEY_CURRENT_USER"), Qt::CaseInsensitive) != 0 &&
                root.compare(QLatin1String("HKEY_LOCAL_MACHINE"), Qt::CaseInsensitive) != 0) {
                drop(number, t);
                continue;
            }
            if (expected) {
                checkCompared();
                compared.name = path;
                comparedId = folded(path);
                current = &compared;
            } else {
                current = &ensureKeyIn(keys, path, spelled);
            }
            continue;
        }
        QString name;
        if (const int at = valueAt(t, &name); at >= 0) {
            if (QStringView(t).mid(at).startsWith(QLatin1String("hex"))) {
                while (t.endsWith(QLatin1Char('\\')) && i + 1 < lineCount && continuesHex(trimmedLine(i + 1))) {
                    t.chop(1);
                    t += trimmedLine(++i);
                }
            }
            Value v;
            if (current && parseValue(QStringView(t).mid(at), v)) {
                QString id;
                if (expected) {
                    id = folded(name);
                } else if (const auto known = foldedNames.constFind(name); known != foldedNames.cend()) {
                    name = known.key();
                    id = known.value();
                } else {
                    id = folded(name);
                    foldedNames.insert(name, id);
                }
                const auto [it, fresh] = current->values.try_emplace(id);
                if (!fresh) {
                    // A name that comes again in its key: the later line is read, and the earlier one is left out
                    // with a trace, as a line that cannot be read, rather than lost unseen.
                    drop(it->second.line, valueText(it->second.line, it->second.lines));
                }
                it->second = Entry{name, std::move(v), number, int(i) + 2 - number};
            } else {
                drop(number, t);
            }
        } else if (isDamagedHeader(t)) {
            current = nullptr;
            drop(number, t);
            continue;
        } else {
            drop(number, t);
        }
        // A quote left open starts a text broken across lines: its rest runs to the line that closes the quote and
        // is left out with it, whatever it holds, unless a whole header or a value line comes first.
        if (!quoteOpenAfter(t, false) || i < noRestBefore)
            continue;
        qsizetype end = i + 1;
        bool open = true;
        for (; end < lineCount && open; ++end) {
            const QString r = trimmedLine(end);
            if (r.isEmpty() || isComment(r))
                continue;
            if (isWholeHeader(r) || isValueLine(r))
                break;
            open = quoteOpenAfter(r, true);
        }
        if (open) {
            noRestBefore = int(end); // an opener below this one meets the same lines as open as this one does
            continue;
        }
        for (++i; i < end; ++i) {
            const QString r = trimmedLine(i);
            if (!r.isEmpty() && !isComment(r))
                drop(int(i) + 1, r);
        }
        --i;
    }
    if (expected) {
        checkCompared();
        return header && !mismatch && next == expected->cend();
    }
    if (dropped)
        std::stable_sort(dropped->begin(), dropped->end(),
                         [](const DroppedLine &a, const DroppedLine &b) { return a.number < b.number; });
    out = std::move(keys);
    return header || data.trimmed().isEmpty();
}

QByteArray RegistryStore::serialize(const KeyMap &keys) {
    // Made a key at a time as text and added as its bytes: never the whole file twice.
    QByteArray bytes;
    QString out = QStringLiteral("REGEDIT4\r\n");
    for (const auto &[lower, key] : keys) {
        out += QStringLiteral("\r\n[") + (key.header.isEmpty() ? escapedKeyPath(key.name) : key.header) +
               QStringLiteral("]\r\n");
        for (const auto &[lname, entry] : key.values) {
            const QString &name = entry.name;
            const Value &v = entry.value;
            if (name.isEmpty())
                out += QLatin1Char('@');
            else
                appendQuoted(out, name);
            out += QLatin1Char('=');
            switch (v.type) {
            case REG_SZ:
                if (v.hexAsRead) {
                    out += QLatin1String("hex(1):");
                    appendHexBytes(out, *v.hexAsRead);
                } else {
                    appendQuoted(out, v.text);
                }
                break;
            case REG_EXPAND_SZ:
            case REG_MULTI_SZ:
                out += QStringLiteral("hex(%1):").arg(v.type);
                appendHexBytes(out, textBytes(v));
                break;
            case REG_DWORD:
                out += QLatin1String("dword:");
                appendHex4(out, char16_t(v.dword >> 16));
                appendHex4(out, char16_t(v.dword));
                break;
            case REG_DWORD_BIG_ENDIAN: {
                QByteArray b(4, '\0');
                b[0] = char(v.dword >> 24);
                b[1] = char(v.dword >> 16);
                b[2] = char(v.dword >> 8);
                b[3] = char(v.dword);
                out += QLatin1String("hex(5):");
                appendHexBytes(out, b);
                break;
            }
            case REG_BINARY:
                out += QLatin1String("hex:");
                appendHexBytes(out, v.bytes);
                break;
            default:
                out += QStringLiteral("hex(%1):").arg(v.type, 0, 16);
                appendHexBytes(out, v.bytes);
                break;
            }
            out += QLatin1String("\r\n");
        }
        bytes += encodeKeepingBytes(out);
        out.resize(0);
    }
    bytes += encodeKeepingBytes(out);
    return bytes;
}

bool RegistryStore::sameValue(const Value &a, const Value &b) {
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ:
        return a.text == b.text && a.hexAsRead == b.hexAsRead;
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
        return a.dword == b.dword;
    default:
        return a.bytes == b.bytes;
    }
}

bool RegistryStore::readsBackAs(const QByteArray &bytes, const KeyMap &keys) {
    // A read takes no more than this: the next start would set such a file aside with every setting in it.
    if (bytes.size() > MaxFileSize)
        return false;
    KeyMap unused;
    return parse(bytes, unused, nullptr, &keys);
}

RegistryStore::Batch::Batch(RegistryStore &store) : m_store(store) {
    m_store.beginBatch();
}

bool RegistryStore::Batch::finish() {
    if (!m_open)
        return true;
    m_open = false;
    return m_store.endBatch();
}

void RegistryStore::beginBatch() {
    if (m_batchDepth == 0) {
        reloadIfChanged();
        m_batchOps.clear();
        m_batchUndo.clear();
        m_batchKeptOut = false;
    }
    ++m_batchDepth;
}

bool RegistryStore::endBatch() {
    if (m_batchDepth == 0 || --m_batchDepth > 0)
        return true;
    const std::vector<BatchOp> ops = std::move(m_batchOps);
    m_batchOps.clear();
    std::vector<Undo> undos = std::move(m_batchUndo);
    m_batchUndo.clear();
    if (std::exchange(m_batchKeptOut, false))
        return false; // kept for this run only
    if (ops.empty())
        return true;
    if (save())
        return true;
    if (!m_refused)
        return false; // not written: kept for this run, as a single write would be
    // Something would not read back: take the writes again one at a time and forget only those.
    for (auto u = undos.rbegin(); u != undos.rend(); ++u)
        undo(*u);
    for (const BatchOp &op : ops) {
        Undo u = apply(op);
        if (!readsBackAs(serialize(m_keys), m_keys))
            undo(u);
    }
    save();
    return false;
}

RegistryStore::Undo RegistryStore::apply(const BatchOp &op) {
    Undo u;
    u.key = folded(op.full);
    switch (op.kind) {
    case BatchOp::CreateKey:
        ensureKey(op.full, &u.made);
        break;
    case BatchOp::Set: {
        Key &key = ensureKey(op.full, &u.made);
        u.id = folded(op.name);
        u.touched = true;
        const auto [it, fresh] = key.values.try_emplace(u.id);
        if (!fresh)
            u.before = it->second;
        Entry &slot = it->second;
        if (slot.name.isEmpty())
            slot.name = op.name;
        slot.value = op.value;
        slot.line = 0;
        slot.lines = 0;
        break;
    }
    case BatchOp::Delete: {
        const auto it = m_keys.find(u.key);
        if (it == m_keys.end())
            break;
        u.id = folded(op.name);
        const auto vit = it->second.values.find(u.id);
        if (vit == it->second.values.end())
            break;
        u.touched = true;
        u.before = std::move(vit->second);
        it->second.values.erase(vit);
        break;
    }
    }
    return u;
}

void RegistryStore::undo(Undo &u) {
    if (u.touched) {
        if (const auto it = m_keys.find(u.key); it != m_keys.end()) {
            if (u.before)
                it->second.values[u.id] = std::move(*u.before);
            else
                it->second.values.erase(u.id);
        }
    }
    for (auto made = u.made.rbegin(); made != u.made.rend(); ++made)
        m_keys.erase(*made);
}

bool RegistryStore::commit(BatchOp op) {
    if (m_batchDepth > 0) {
        Undo u = apply(op);
        if (m_keepOut) {
            m_batchKeptOut = true;
            return false; // kept for this run, as a failed single write is
        }
        m_batchOps.push_back(std::move(op));
        m_batchUndo.push_back(std::move(u));
        return true;
    }
    Undo u = apply(op);
    if (save())
        return true;
    if (m_refused)
        undo(u); // what was refused is not kept either
    return false;
}

bool RegistryStore::save() {
    m_refused = false;
    // Nor a pipe, device or folder put there since the read: the save would put a file in its place.
    if (m_keepOut || !IsFileOrMissing(m_path))
        return false;
    const QByteArray bytes = serialize(m_keys);
    // Never a file that would not read back as it stands: the next start would lose every setting.
    if (!readsBackAs(bytes, m_keys)) {
        m_refused = true;
        if (m_saveRefusedNotice)
            m_saveRefusedNotice(bytes.size() > MaxFileSize
                                    ? QStringLiteral("it would grow to %1 bytes, more than the %2 a read takes")
                                          .arg(bytes.size())
                                          .arg(MaxFileSize)
                                    : QStringLiteral("it would not read back as it stands"));
        return false;
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // The new file is written in full before the copy below is made: a save that cannot be made (a read-only
    // file, a full disk) makes no copy, so failed saves at every start leave no pile of copies.
    QSaveFile file(m_path); // dropped unless committed
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return false;
    if (m_copyBeforeSave && QFileInfo::exists(m_path)) {
        // The lines that the read left out would be gone with this save: the file as it was is kept first.
        const QString copy = asideName();
        if (!QFile::copy(m_path, copy))
            return false;
        m_keptCopy = copy;
        if (m_keptCopyNotice)
            m_keptCopyNotice(copy);
    }
    m_copyBeforeSave = false;
    if (!CommitSaveFile(file))
        return false;
    QFileInfo fi(m_path);
    m_loadedSize = fi.size();
    m_loadedStamp = fi.lastModified();
    return true;
}

bool RegistryStore::keyExists(quint32 root, const QString &key) {
    reloadIfChanged();
    const QString full = fullPath(root, key);
    if (full.isEmpty())
        return false;
    // A root key always opens, even while nothing is stored below it.
    return normKey(key).isEmpty() || m_keys.count(folded(full)) > 0;
}

std::optional<RegistryStore::Value> RegistryStore::value(quint32 root, const QString &key, const QString &name) {
    reloadIfChanged();
    const auto it = m_keys.find(folded(fullPath(root, key)));
    if (it == m_keys.end())
        return std::nullopt;
    const auto vit = it->second.values.find(folded(name));
    if (vit == it->second.values.end())
        return std::nullopt;
    return vit->second.value;
}

bool RegistryStore::createKey(quint32 root, const QString &key) {
    reloadIfChanged();
    const QString full = fullPath(root, key);
    if (full.isEmpty())
        return false;
    if (m_keys.count(folded(full)))
        return true;
    return commit({BatchOp::CreateKey, full, QString(), Value()});
}

bool RegistryStore::setValue(quint32 root, const QString &key, const QString &name, const Value &v) {
    reloadIfChanged();
    const QString full = fullPath(root, key);
    if (full.isEmpty())
        return false;
    return commit({BatchOp::Set, full, name, asSaved(v)});
}

bool RegistryStore::deleteValue(quint32 root, const QString &key, const QString &name) {
    reloadIfChanged();
    const auto it = m_keys.find(folded(fullPath(root, key)));
    if (it == m_keys.end() || it->second.values.count(folded(name)) == 0)
        return false;
    BatchOp op{BatchOp::Delete, fullPath(root, key), name, Value()};
    Undo u = apply(op);
    if (m_batchDepth > 0) {
        m_batchOps.push_back(std::move(op));
        m_batchUndo.push_back(std::move(u));
        return true;
    }
    return save();
}

QStringList RegistryStore::subKeys(quint32 root, const QString &key) {
    reloadIfChanged();
    const QString prefix = folded(fullPath(root, key)) + QLatin1Char('\\');
    QStringList out;
    for (const auto &[lower, k] : m_keys) {
        if (lower.startsWith(prefix) && !lower.mid(prefix.size()).contains(QLatin1Char('\\')))
            out << k.name.mid(prefix.size());
    }
    return out;
}

QStringList RegistryStore::valueNames(quint32 root, const QString &key) {
    reloadIfChanged();
    QStringList out;
    const auto it = m_keys.find(folded(fullPath(root, key)));
    if (it != m_keys.end())
        for (const auto &[lname, nv] : it->second.values)
            out << nv.name;
    return out;
}
