/*
 * Reads or changes one key of an INI text while leaving the text of the other lines as it was.
 * Both directions cut the data into lines that remember their own line ends, find the first
 * section of the wanted name and look there for the first matching key. The reader then cleans and
 * returns that value; the writer edits the list of lines and joins it again. The functions that
 * take a file name only add loading and saving around those that work in memory.
 */
#include "core/IniProfile.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QList>

namespace {

constexpr qsizetype kReadLimit = 249;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArray trimBlanks(QByteArray text) {
    qsizetype b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

bool sameName(const QByteArray &a, const QByteArray &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

struct Line {
    QByteArray text; // without its line end
    QByteArray end;  // "\r\n", "\n", "\r" or empty for the last line
};

// Text and end of the lines joined in order give the data back byte for byte, which the writer
// relies on. "a\r\nb" becomes "a" with CR LF and "b" with an empty end; empty data gives no lines,
// and a final line end adds no empty line.
QList<Line> splitLines(const QByteArray &data) {
    QList<Line> lines;
    qsizetype start = 0;
    const qsizetype n = data.size();
    while (start < n) {
        qsizetype i = start;
        while (i < n && data[i] != '\n' && data[i] != '\r')
            ++i;
        Line line{data.mid(start, i - start), {}};
        if (i < n) {
            const qsizetype endLen = (data[i] == '\r' && i + 1 < n && data[i + 1] == '\n') ? 2 : 1;
            line.end = data.mid(i, endLen);
            i += endLen;
        }
        lines.append(line);
        start = i;
    }
    return lines;
}

// The section name of a "[name]" line, or nothing.
bool sectionName(const QByteArray &line, QByteArray &name) {
    const QByteArray t = trimBlanks(line);
    if (!t.startsWith('['))
        return false;
    const qsizetype close = t.indexOf(']');
    // A header without its closing bracket still counts, and text after the bracket is ignored:
    // "[Main" and "[ Main ] x" both name Main.
    name = trimBlanks(close < 0 ? t.mid(1) : t.mid(1, close - 1));
    return true;
}

// The key name of a "key=value" line, or nothing.
bool keyName(const QByteArray &line, QByteArray &name, QByteArray &value) {
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return false;
    // The first '=' splits the line, so "a=b=c" is key a with value "b=c". A semicolon has no
    // special meaning here: ";a=1" is a key named ";a".
    name = trimBlanks(line.left(eq));
    value = line.mid(eq + 1);
    return true;
}

// Index range of the section's lines after its header: [first, end). False when it is missing.
bool findSection(const QList<Line> &lines, const QByteArray &section, qsizetype &first, qsizetype &end) {
    QByteArray name;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!sectionName(lines[i].text, name) || !sameName(name, section))
            continue;
        first = i + 1;
        end = first;
        // Any header ends the range, even one repeating the same name, so keys under a second [A]
        // are not found. The range is empty when the next header follows at once or the text ends.
        while (end < lines.size() && !sectionName(lines[end].text, name))
            ++end;
        return true;
    }
    return false;
}

} // namespace

QByteArray ReadProfileString(const QString &fileName, const QByteArray &section, const QByteArray &key,
                             const QByteArray &defaultValue) {
    QFile file(fileName);
    if (!OpenRegularFile(file, QIODevice::ReadOnly))
        return defaultValue;
    return ReadProfileStringFrom(file.readAll(), section, key, defaultValue);
}

QByteArray ReadProfileStringFrom(const QByteArray &data, const QByteArray &section, const QByteArray &key,
                                 const QByteArray &defaultValue) {
    const QList<Line> lines = splitLines(data);
    qsizetype first = 0, end = 0;
    if (!findSection(lines, section, first, end))
        return defaultValue;
    const QByteArray wanted = trimBlanks(key);
    QByteArray name, value;
    for (qsizetype i = first; i < end; ++i) {
        if (!keyName(lines[i].text, name, value) || !sameName(name, wanted))
            continue;
        // The order matters: trimming first lets the quotes be seen, blanks inside them survive,
        // and the cut comes last so that the quotes do not use up the limit. A lone quote
        // character is no pair and stays.
        value = trimBlanks(value);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value.left(kReadLimit);
    }
    return defaultValue;
}

bool WriteProfileString(const QString &fileName, const QByteArray &section, const QByteArray &key,
                        const QByteArray &value) {
    // Declared outside the block, so that the QFile is closed by its destructor before the same
    // path is written.
    QByteArray data;
    {
        QFile file(fileName);
        // Only a file that does not exist starts from empty text. One that exists but cannot be
        // read has to fail here, or the write below would replace all its contents with a single
        // key.
        if (file.exists()) {
            if (!OpenRegularFile(file, QIODevice::ReadOnly))
                return false;
            data = file.readAll();
            if (file.error() != QFileDevice::NoError)
                return false;
        }
    }
    WriteProfileStringTo(data, section, key, value);
    return WriteFileAtomically(fileName, data);
}

void WriteProfileStringTo(QByteArray &data, const QByteArray &section, const QByteArray &key, const QByteArray &value) {
    QList<Line> lines = splitLines(data);
    const QByteArray newLine = key + '=' + value;
    // New lines take the file's own line end, CR LF in a new file.
    const QByteArray eol = lines.isEmpty() || lines.front().end.isEmpty() ? QByteArray("\r\n") : lines.front().end;

    qsizetype first = 0, end = 0;
    if (!findSection(lines, section, first, end)) {
        // Without this, an unterminated last line would run into the new header, as in "k=1[New]".
        if (!lines.isEmpty() && lines.back().end.isEmpty())
            lines.back().end = eol;
        lines.append({'[' + section + ']', eol});
        lines.append({newLine, eol});
    } else {
        const QByteArray wanted = trimBlanks(key);
        QByteArray name, old;
        qsizetype at = -1;
        for (qsizetype i = first; i < end && at < 0; ++i)
            if (keyName(lines[i].text, name, old) && sameName(name, wanted))
                at = i;
        if (at >= 0) {
            // Only the text changes; the line keeps its own end. The old spelling and spacing of
            // the key go with it.
            lines[at].text = newLine;
        } else {
            // After the section's last line that is not blank, so blank lines before the next section stay.
            qsizetype insertAt = end;
            while (insertAt > first && trimBlanks(lines[insertAt - 1].text).isEmpty())
                --insertAt;
            // In a section without text, insertAt equals first and this line is the header itself:
            // an unterminated "[A]" gets its line end before "k=v" follows.
            if (insertAt > 0 && lines[insertAt - 1].end.isEmpty())
                lines[insertAt - 1].end = eol;
            lines.insert(insertAt, {newLine, eol});
        }
    }

    QByteArray out;
    // The 8 covers the largest addition: two brackets and three line ends of two bytes (old last
    // line, header, new line).
    out.reserve(data.size() + newLine.size() + section.size() + 8);
    for (const Line &l : lines)
        out += l.text + l.end;
    data = std::move(out);
}
