#pragma once

#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

// The settings reader under damage: the input is a program that builds a settings file of good keys and values
// mixed with damaged lines of every kind met so far (NUL bytes, stray characters, lost brackets, texts broken
// across lines, hex continuations, brackets and root names inside values and names). The file is read by a
// fresh store, which must read each good value under its own key or not at all, and every good value of a key
// whose header is whole: a damaged value line costs no line but itself, only a key header takes the values
// below it.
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

// Pieces of names and texts: what a key header or a value line is made of, so that values hold them.
inline QByteArray piece(Input &in, bool forKey) {
    static const char *const pieces[] = {
        "a", "Z", "7", " ", "[", "]", "=", "@", ";", ".", "/", "HKEY_", "HKEY_CURRENT_USER", "hex:01,",
        "[x]", "/data/run[1]", "=hex:01,\\", "\"", "\\", "[HKEY_LOCAL_MACHINE\\x]", "@=\"", "\"=\"", "\t", "\x01",
        "\xc3\xa9",
    };
    // Key names hold no quote or backslash (a backslash separates levels; the reader cannot tell a header with a
    // stray quote that holds a quoted name and "=" from a value line), no control characters (escaped when written).
    const int keyPieces = 16;
    const int count = forKey ? keyPieces : int(std::size(pieces));
    const uint8_t at = in.next();
    return pieces[at % count];
}

inline QByteArray pieces(Input &in, bool forKey, int most) {
    QByteArray out;
    for (int n = in.next() % (most + 1); n > 0; --n)
        out += piece(in, forKey);
    return out;
}

// A quoted text as the store writes it.
inline QByteArray quoted(const QByteArray &text) {
    QByteArray out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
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

struct Expected {
    QString key; // the full path of the header above it, as written whole
    RegistryStore::Value value;
    bool mustBeRead; // its key's header is whole
};

// A value line (with its continuation lines) of the given name; the value it stands for in *v.
inline QByteArray valueLine(Input &in, const QByteArray &name, RegistryStore::Value *v) {
    const QByteArray head = name.isEmpty() ? QByteArray("@=") : quoted(name) + "=";
    const uint8_t kind = in.next() % 8;
    QByteArray bytes;
    for (int n = in.next() % 12; n > 0; --n)
        bytes += char(in.next());
    const QByteArray text = pieces(in, false, 6);
    switch (kind) {
    case 0:
    case 1:
        v->type = RegistryStore::REG_SZ;
        v->text = QString::fromUtf8(text);
        return head + quoted(text);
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
    case 6: { // a text in hex form
        const QByteArray plain = QByteArray(text).replace('\0', "");
        v->type = in.next() % 2 ? RegistryStore::REG_EXPAND_SZ : RegistryStore::REG_MULTI_SZ;
        v->text = QString::fromUtf8(plain);
        return head + "hex(" + QByteArray::number(v->type) + "):" + hexList(plain + '\0', in.next() % 5);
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

// Builds the file; the good values it holds, by their (unique) name, in *good.
inline QByteArray buildFile(Input &in, std::map<QString, Expected> *good) {
    QByteArray file = "REGEDIT4\r\n";
    QString key;            // the key the values below belong to
    bool keyWhole = false;  // its header is whole
    int serial = 0;
    for (int ops = 0; in.more() && ops < 200; ++ops) {
        const QByteArray number = QByteArray::number(++serial);
        switch (in.next() % 10) {
        case 0:
        case 1: { // a key header, whole or damaged
            const QByteArray root = in.next() % 2 ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
            const QByteArray path = root + "\\K" + number + "." + pieces(in, true, 3) + "k"; // no bracket at its end
            key = QString::fromUtf8(path);
            keyWhole = in.next() % 3 != 0;
            file += (keyWhole ? "[" + path + "]" : damagedHeader(in, path)) + "\r\n";
            break;
        }
        case 2:
        case 3:
        case 4:
        case 5: { // a good value
            const uint8_t nameless = in.next();
            const QByteArray name = nameless % 16 == 0 ? QByteArray() : "V" + number + "." + pieces(in, false, 3);
            RegistryStore::Value v;
            const QByteArray line = valueLine(in, name, &v);
            if (key.isEmpty() || (name.isEmpty() && good->count(key + QStringLiteral("\\@")))) {
                file += "; " + number + "\r\n"; // no key yet, or a second default value of the key
                break;
            }
            good->insert({name.isEmpty() ? key + QStringLiteral("\\@") : QString::fromUtf8(name).toLower(),
                          {key, v, keyWhole}});
            file += line + "\r\n";
            break;
        }
        case 6:
        case 7: { // a damaged value line
            const QByteArray name = "D" + number + "." + pieces(in, false, 3);
            file += damagedValueLine(in, name) + "\r\n";
            break;
        }
        case 8: // junk: words, then anything
            file += "junk " + number + pieces(in, false, 5) + "\r\n";
            break;
        default: {
            const uint8_t blank = in.next();
            file += blank % 2 ? QByteArray("\r\n") : "; note " + pieces(in, false, 4) + "\r\n";
            break;
        }
        }
    }
    return file;
}

inline bool sameValue(const RegistryStore::Value &a, const RegistryStore::Value &b) {
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case RegistryStore::REG_SZ:
    case RegistryStore::REG_EXPAND_SZ:
    case RegistryStore::REG_MULTI_SZ:
        return a.text == b.text;
    case RegistryStore::REG_DWORD:
    case RegistryStore::REG_DWORD_BIG_ENDIAN:
        return a.dword == b.dword;
    default:
        return a.bytes == b.bytes;
    }
}

// A folder of the process, in memory where the system offers it.
inline QString runFolder() {
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/kerno-registry-XXXXXX")
                                                                       : QDir::tempPath() + "/kerno-registry-XXXXXX");
    return dir.path();
}

} // namespace registryfuzz

// What the read got wrong, "" when nothing.
inline QString CheckRegistryReaderOnBytes(const uint8_t *data, size_t size) {
    using namespace registryfuzz;
    Input in(data, size);
    std::map<QString, Expected> good;
    const QByteArray file = buildFile(in, &good);
    const QString path = runFolder() + QStringLiteral("/registry.reg");
    QFile::remove(path);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(file) != file.size())
            return QStringLiteral("cannot write ") + path;
    }
    RegistryStore store(path);
    if (!store.movedAsidePath().isEmpty())
        return QStringLiteral("read as no settings file at all");
    std::map<QString, int> seen;
    QString fault;
    const std::function<void(quint32, const QString &, const QString &)> walk = [&](quint32 root, const QString &key,
                                                                                    const QString &rootName) {
        const QString full = key.isEmpty() ? rootName : rootName + '\\' + key;
        for (const QString &name : store.valueNames(root, key)) {
            const QString id = name.isEmpty() ? full + QStringLiteral("\\@") : name.toLower();
            const auto it = good.find(id);
            if (it == good.end())
                continue; // a damaged line's, or the default value below a damaged header
            ++seen[id];
            if (it->second.key.compare(full, Qt::CaseInsensitive) != 0)
                fault += QStringLiteral("%1 read under %2, written under %3\n").arg(name, full, it->second.key);
            else if (!sameValue(*store.value(root, key, name), it->second.value))
                fault += QStringLiteral("%1 under %2 read as another value\n").arg(name, full);
        }
        for (const QString &sub : store.subKeys(root, key))
            walk(root, key.isEmpty() ? sub : key + '\\' + sub, rootName);
    };
    walk(RegistryStore::HKEY_CURRENT_USER, QString(), QStringLiteral("HKEY_CURRENT_USER"));
    walk(RegistryStore::HKEY_LOCAL_MACHINE, QString(), QStringLiteral("HKEY_LOCAL_MACHINE"));
    for (const auto &[id, expected] : good)
        if (expected.mustBeRead && !seen.count(id))
            fault += QStringLiteral("%1 under %2 was not read\n").arg(id, expected.key);
    if (!fault.isEmpty())
        fault += QStringLiteral("--- file:\n") + QString::fromUtf8(QByteArray(file).replace('\0', "<NUL>"));
    return fault;
}
