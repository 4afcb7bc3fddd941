#include "platform/RegistryStore.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <utility>

namespace {

QString hexBytes(const QByteArray &b) {
    QStringList parts;
    parts.reserve(b.size());
    for (unsigned char c : b)
        parts << QStringLiteral("%1").arg(c, 2, 16, QLatin1Char('0'));
    return parts.join(QLatin1Char(','));
}

// A byte of the file that is no part of UTF-8 is read as the lone low surrogate U+DC80 to U+DCFF of its value and
// written back as that byte, so that texts and names of another code page stay as they were read and never merge.
constexpr char16_t KeptByteBase = 0xDC00;

bool isKeptByte(char16_t c) {
    return c >= KeptByteBase + 0x80 && c <= KeptByteBase + 0xFF;
}

// The length of the well-formed UTF-8 sequence at p (of n bytes), 0 when none starts there.
int utf8Length(const uchar *p, qsizetype n) {
    const auto cont = [&](qsizetype i, uchar lo = 0x80, uchar hi = 0xBF) { return i < n && p[i] >= lo && p[i] <= hi; };
    const uchar b = p[0];
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return cont(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const uchar lo = b == 0xE0 ? 0xA0 : 0x80;
        const uchar hi = b == 0xED ? 0x9F : 0xBF; // no surrogates
        return cont(1, lo, hi) && cont(2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const uchar lo = b == 0xF0 ? 0x90 : 0x80;
        const uchar hi = b == 0xF4 ? 0x8F : 0xBF;
        return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

// The file's text: UTF-8 as it is, every other byte as its kept-byte unit. A clean file reads as it always did.
QString decodeKeepingBytes(const QByteArray &data) {
    if (QByteArrayView(data).isValidUtf8())
        return QString::fromUtf8(data);
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    const qsizetype n = data.size();
    QString out;
    out.reserve(n);
    qsizetype i = data.startsWith("\xef\xbb\xbf") ? 3 : 0; // a byte order mark at the start is skipped, as ever
    while (i < n) {
        const int len = utf8Length(p + i, n - i);
        if (len == 0) {
            out += QChar(char16_t(KeptByteBase + p[i]));
            ++i;
            continue;
        }
        char32_t cp = len == 1 ? p[i] : p[i] & (0xFF >> (len + 1));
        for (int k = 1; k < len; ++k)
            cp = cp << 6 | (p[i + k] & 0x3F);
        if (QChar::requiresSurrogates(cp)) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(char16_t(cp));
        }
        i += len;
    }
    return out;
}

bool isLoneAt(const QString &s, qsizetype i) {
    const char16_t c = s[i].unicode();
    if (QChar::isHighSurrogate(c))
        return i + 1 >= s.size() || !QChar::isLowSurrogate(s[i + 1].unicode());
    if (QChar::isLowSurrogate(c))
        return i == 0 || !QChar::isHighSurrogate(s[i - 1].unicode());
    return false;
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

// The bytes of the file's text: kept-byte units standing alone become their bytes again.
QByteArray encodeKeepingBytes(const QString &text) {
    QByteArray out;
    qsizetype from = 0;
    const QChar *units = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isKeptByte(units[i].unicode()) || !isLoneAt(text, i))
            continue;
        if (from == 0 && out.isEmpty())
            out.reserve(text.size() * 3 / 2);
        out += QStringView(text).mid(from, i - from).toUtf8();
        out += char(text[i].unicode() - KeptByteBase);
        from = i + 1;
    }
    if (from == 0)
        return text.toUtf8();
    out += QStringView(text).mid(from).toUtf8();
    return out;
}

// Where the kept-byte units from i on, standing alone, end; they are written as their bytes only where those read back
// as them (bytes that form UTF-8 would read as another character).
qsizetype keptBytesEnd(const QString &s, qsizetype i, bool *asBytes) {
    qsizetype end = i;
    QByteArray bytes;
    while (end < s.size() && isKeptByte(s[end].unicode()) && isLoneAt(s, end))
        bytes += char(s[end++].unicode() - KeptByteBase);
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

bool readHex4(const QString &text, qsizetype at, char16_t &out) {
    if (at + 4 > text.size())
        return false;
    bool ok = false;
    const uint v = text.mid(at, 4).toUInt(&ok, 16);
    if (!ok || text.mid(at, 4).contains(QLatin1Char('+')) || text.mid(at, 4).contains(QLatin1Char('-')))
        return false;
    out = char16_t(v);
    return true;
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
bool readLowerHex(const QString &text, qsizetype at, int digits, char16_t &out) {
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

// Undoes what escapedKeyPath writes, and only that: any other "%" is part of the name, as a file written by hand,
// by another program or before key names were escaped means it.
QString unescapedKeyPath(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = 0;
        if (text[i] == QLatin1Char('%')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('u') && readLowerHex(text, i + 2, 4, c) &&
                QChar::isSurrogate(c)) {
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
bool readQuoted(const QString &line, int &pos, QString &out) {
    if (pos >= line.size() || line[pos] != QLatin1Char('"'))
        return false;
    out.clear();
    for (++pos; pos < line.size(); ++pos) {
        QChar c = line[pos];
        if (c == QLatin1Char('\\')) {
            if (++pos >= line.size())
                return false;
            const QChar next = line[pos];
            char16_t unit = 0;
            if (next == QLatin1Char('\\') || next == QLatin1Char('"')) {
                out += next;
            } else if (next == QLatin1Char('u') && readHex4(line, pos + 1, unit) &&
                       (unit < 0x20 || unit == 0x7F || QChar::isSurrogate(unit))) {
                out += QChar(unit);
                pos += 4;
            } else {
                out += c;
                out += next;
            }
        } else if (c == QLatin1Char('"')) {
            ++pos;
            return true;
        } else {
            out += c;
        }
    }
    return false;
}

bool parseHex(const QString &text, QByteArray &out) {
    out.clear();
    const QString t = text.trimmed();
    if (t.isEmpty())
        return true;
    for (const QString &p : t.split(QLatin1Char(','))) {
        bool ok = false;
        const uint v = p.trimmed().toUInt(&ok, 16);
        if (!ok || v > 255 || p.trimmed().size() > 2)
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

QString textFromBytes(QByteArray b) {
    if (b.endsWith('\0'))
        b.chop(1);
    return QString::fromUtf8(b);
}

bool isText(int type) {
    return type == RegistryStore::REG_SZ || type == RegistryStore::REG_EXPAND_SZ || type == RegistryStore::REG_MULTI_SZ;
}

// The bytes a text value is saved as in hex form.
QByteArray textBytes(const RegistryStore::Value &v) {
    return v.hexAsRead ? *v.hexAsRead : v.text.toUtf8() + QByteArray(1, '\0');
}

// The value as a read of its saved form gives it: bytes kept as read only where they still read as its text and its
// text would not give them.
RegistryStore::Value asSaved(RegistryStore::Value v) {
    if (v.hexAsRead && (!isText(v.type) || textFromBytes(*v.hexAsRead) != v.text ||
                        v.text.toUtf8() + QByteArray(1, '\0') == *v.hexAsRead))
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

RegistryStore::Key &RegistryStore::ensureKey(const QString &full) {
    return ensureKeyIn(m_keys, full);
}

RegistryStore::Key &RegistryStore::ensureKeyIn(KeyMap &keys, const QString &full, const QString &spelled) {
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
        auto &k = keys[folded(path)];
        if (k.name.isEmpty()) {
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
bool parseValue(const QString &rest, RegistryStore::Value &v) {
    if (rest.startsWith(QLatin1Char('"'))) {
        int p = 0;
        if (!readQuoted(rest, p, v.text) || p != rest.size())
            return false;
        v.type = RegistryStore::REG_SZ;
        return true;
    }
    if (rest.startsWith(QLatin1String("dword:"))) {
        const QString h = rest.mid(6);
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
            if (v.text.toUtf8() + QByteArray(1, '\0') != b)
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

bool RegistryStore::parse(const QByteArray &data, KeyMap &out, std::vector<DroppedLine> *dropped) {
    KeyMap keys;
    const QStringList lines = decodeKeepingBytes(data).split(QLatin1Char('\n'));
    Key *current = nullptr;
    bool header = false;
    int noRestBefore = 0; // a quote opened above this line is closed by no line before the next header or value
    QHash<std::pair<const Key *, QString>, DroppedLine> valueLines; // the line each value was read from
    const auto drop = [dropped](int number, QString text) {
        if (!dropped)
            return;
        // Shown in the log, where a byte that is no UTF-8 is the replacement character.
        for (qsizetype i = 0; i < text.size(); ++i)
            if (isKeptByte(text[i].unicode()) && isLoneAt(text, i))
                text[i] = QChar::ReplacementCharacter;
        dropped->push_back({number, text});
    };
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        QString t = lines[i].trimmed();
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
            current = &ensureKeyIn(keys, path, spelled);
            continue;
        }
        QString name;
        if (const int at = valueAt(t, &name); at >= 0) {
            if (t.mid(at).startsWith(QLatin1String("hex"))) {
                while (t.endsWith(QLatin1Char('\\')) && i + 1 < lines.size() && continuesHex(lines[i + 1].trimmed())) {
                    t.chop(1);
                    t += lines[++i].trimmed();
                }
            }
            Value v;
            if (current && parseValue(t.mid(at), v)) {
                // A name that comes again in its key: the later line is read, and the earlier one is left out with a
                // trace, as a line that cannot be read, rather than lost unseen.
                const QString id = folded(name);
                DroppedLine &seen = valueLines[{current, id}];
                if (seen.number > 0)
                    drop(seen.number, seen.text);
                seen = {number, t};
                current->values[id] = {name, v};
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
        int end = i + 1;
        bool open = true;
        for (; end < lines.size() && open; ++end) {
            const QString r = lines[end].trimmed();
            if (r.isEmpty() || isComment(r))
                continue;
            if (isWholeHeader(r) || isValueLine(r))
                break;
            open = quoteOpenAfter(r, true);
        }
        if (open) {
            noRestBefore = end; // an opener below this one meets the same lines as open as this one does
            continue;
        }
        for (++i; i < end; ++i) {
            const QString r = lines[i].trimmed();
            if (!r.isEmpty() && !isComment(r))
                drop(i + 1, r);
        }
        --i;
    }
    if (dropped)
        std::stable_sort(dropped->begin(), dropped->end(),
                         [](const DroppedLine &a, const DroppedLine &b) { return a.number < b.number; });
    out = std::move(keys);
    return header || data.trimmed().isEmpty();
}

QString RegistryStore::serialize(const KeyMap &keys) {
    QString out = QStringLiteral("REGEDIT4\r\n");
    for (const auto &[lower, key] : keys) {
        out += QStringLiteral("\r\n[") + (key.header.isEmpty() ? escapedKeyPath(key.name) : key.header) +
               QStringLiteral("]\r\n");
        for (const auto &[lname, nv] : key.values) {
            const auto &[name, v] = nv;
            if (name.isEmpty())
                out += QLatin1Char('@');
            else
                appendQuoted(out, name);
            out += QLatin1Char('=');
            switch (v.type) {
            case REG_SZ:
                if (v.hexAsRead)
                    out += QStringLiteral("hex(1):") + hexBytes(*v.hexAsRead);
                else
                    appendQuoted(out, v.text);
                break;
            case REG_EXPAND_SZ:
            case REG_MULTI_SZ:
                out += QStringLiteral("hex(%1):").arg(v.type) + hexBytes(textBytes(v));
                break;
            case REG_DWORD:
                out += QStringLiteral("dword:%1").arg(v.dword, 8, 16, QLatin1Char('0'));
                break;
            case REG_DWORD_BIG_ENDIAN: {
                QByteArray b(4, '\0');
                b[0] = char(v.dword >> 24);
                b[1] = char(v.dword >> 16);
                b[2] = char(v.dword >> 8);
                b[3] = char(v.dword);
                out += QStringLiteral("hex(5):") + hexBytes(b);
                break;
            }
            case REG_BINARY:
                out += QStringLiteral("hex:") + hexBytes(v.bytes);
                break;
            default:
                out += QStringLiteral("hex(%1):").arg(v.type, 0, 16) + hexBytes(v.bytes);
                break;
            }
            out += QStringLiteral("\r\n");
        }
    }
    return out;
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
    KeyMap back;
    std::vector<DroppedLine> dropped;
    if (!parse(bytes, back, &dropped) || !dropped.empty() || back.size() != keys.size())
        return false;
    for (auto a = keys.begin(), b = back.cbegin(); a != keys.end(); ++a, ++b) {
        if (a->first != b->first || a->second.name != b->second.name ||
            a->second.values.size() != b->second.values.size())
            return false;
        for (auto va = a->second.values.begin(), vb = b->second.values.cbegin(); va != a->second.values.end();
             ++va, ++vb) {
            if (va->first != vb->first || va->second.first != vb->second.first ||
                !sameValue(va->second.second, vb->second.second))
                return false;
        }
    }
    return true;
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
        m_batchBefore = m_keys;
        m_batchOps.clear();
        m_batchKeptOut = false;
    }
    ++m_batchDepth;
}

bool RegistryStore::endBatch() {
    if (m_batchDepth == 0 || --m_batchDepth > 0)
        return true;
    const std::vector<BatchOp> ops = std::move(m_batchOps);
    m_batchOps.clear();
    KeyMap before = std::move(m_batchBefore);
    m_batchBefore.clear();
    if (std::exchange(m_batchKeptOut, false))
        return false; // kept for this run only
    if (ops.empty())
        return true;
    if (save())
        return true;
    if (!m_refused)
        return false; // not written: kept for this run, as a single write would be
    // Something would not read back: take the writes again one at a time and forget only those.
    m_keys = std::move(before);
    for (const BatchOp &op : ops) {
        KeyMap kept = m_keys;
        apply(op);
        if (!readsBackAs(encodeKeepingBytes(serialize(m_keys)), m_keys))
            m_keys = std::move(kept);
    }
    save();
    return false;
}

void RegistryStore::apply(const BatchOp &op) {
    switch (op.kind) {
    case BatchOp::CreateKey:
        ensureKey(op.full);
        break;
    case BatchOp::Set: {
        auto &slot = ensureKey(op.full).values[folded(op.name)];
        if (slot.first.isEmpty())
            slot.first = op.name;
        slot.second = op.value;
        break;
    }
    case BatchOp::Delete: {
        const auto it = m_keys.find(folded(op.full));
        if (it != m_keys.end())
            it->second.values.erase(folded(op.name));
        break;
    }
    }
}

bool RegistryStore::commit(BatchOp op) {
    if (m_batchDepth > 0) {
        apply(op);
        if (m_keepOut) {
            m_batchKeptOut = true;
            return false; // kept for this run, as a failed single write is
        }
        m_batchOps.push_back(std::move(op));
        return true;
    }
    KeyMap before = m_keys;
    apply(op);
    if (save())
        return true;
    if (m_refused)
        m_keys = std::move(before); // what was refused is not kept either
    return false;
}

bool RegistryStore::save() {
    m_refused = false;
    // Nor a pipe, device or folder put there since the read: the save would put a file in its place.
    if (m_keepOut || !IsFileOrMissing(m_path))
        return false;
    const QByteArray bytes = encodeKeepingBytes(serialize(m_keys));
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
    return vit->second.second;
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
    if (it == m_keys.end() || it->second.values.erase(folded(name)) == 0)
        return false;
    if (m_batchDepth > 0) {
        m_batchOps.push_back({BatchOp::Delete, fullPath(root, key), name, Value()});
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
            out << nv.first;
    return out;
}
