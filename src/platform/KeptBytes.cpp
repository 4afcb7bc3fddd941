#include "platform/KeptBytes.h"

#include <QStringDecoder>

namespace {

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

} // namespace

// A clean text reads as it always did; in one that is not, the runs of UTF-8 between such bytes are decoded whole.
void KeptBytes::decodeInto(QByteArrayView data, QString &out, bool keepBom) {
    const bool bom = data.startsWith("\xef\xbb\xbf");
    if (bom && !keepBom)
        data = data.sliced(3);
    const auto *p = reinterpret_cast<const uchar *>(data.data());
    const qsizetype n = data.size();
    // A run is never longer in UTF-16 units than in bytes; a byte order mark inside the text is a character.
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    out.resize(n);
    QChar *to = out.data();
    qsizetype i = 0;
    qsizetype run = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        if (const int len = utf8Length(p + i, n - i); len > 0) {
            i += len;
            continue;
        }
        to = utf8.appendToBuffer(to, data.sliced(run, i - run));
        *to++ = QChar(char16_t(Base + p[i]));
        run = ++i;
    }
    to = utf8.appendToBuffer(to, data.sliced(run, n - run));
    out.truncate(to - out.constData());
}

QString KeptBytes::decode(QByteArrayView data, bool keepBom) {
    if (data.isValidUtf8() && !(keepBom && data.startsWith("\xef\xbb\xbf")))
        return QString::fromUtf8(data); // skips a byte order mark at the start
    QString out;
    decodeInto(data, out, keepBom);
    return out;
}

QByteArray KeptBytes::encode(const QString &text) {
    QByteArray out;
    qsizetype from = 0;
    const QChar *units = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isKeptByte(units[i].unicode()) || !isLoneAt(text, i))
            continue;
        if (from == 0 && out.isEmpty())
            out.reserve(text.size() * 3 / 2);
        out += QStringView(text).mid(from, i - from).toUtf8();
        out += char(text[i].unicode() - Base);
        from = i + 1;
    }
    if (from == 0)
        return text.toUtf8();
    out += QStringView(text).mid(from).toUtf8();
    return out;
}
