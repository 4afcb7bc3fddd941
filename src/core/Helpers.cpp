/*
 * Converts paths, colours, hexadecimal text and numbers, and gives the event loop one guarded
 * turn. Apart from that guard, which lives in the CoreContext passed in, the functions keep no
 * state of their own. Log10 answers bad input by throwing RunTimeError, while the hexadecimal
 * readers stop at a bad digit and keep what they have.
 */
#include "core/Helpers.h"

#include "core/CoreContext.h"
#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <cmath>
#include <cstring>

void SafeDoEvents(CoreContext &ctx, QEventLoop::ProcessEventsFlags flags) {
    // The flag sits in the context, so a handler run by processEvents that calls back here returns
    // at once instead of nesting another round.
    if (ctx.SafeDoEventsActive)
        return;
    ctx.SafeDoEventsActive = true;
    QCoreApplication::processEvents(flags);
    ctx.SafeDoEventsActive = false;
}

QString FileTitle(const QString &path) {
    // Without a "/" lastIndexOf gives -1, so mid starts at 0 and returns the whole text.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString RemoveFileExtension(const QString &path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? path : path.left(dot);
}

bool IsIntervalActive(int intervalCode) {
    return intervalCode != 0 && intervalCode != 15;
}

QString ReduceInputString(const QString &text, int room) {
    const QChar sep = QLatin1Char('/');
    if (text.size() <= room)
        return text;
    // The anchor is the first separator that is not part of a pair (a leading "//" stays in front).
    qsizetype anchor = -1;
    // In "//server/share" the pair at 0 is skipped and the anchor becomes the "/" at 8, which
    // keeps the server name in front.
    for (qsizetype from = 0;;) {
        const qsizetype p = text.indexOf(sep, from);
        if (p < 0)
            return text;
        if (p + 1 < text.size() && text[p + 1] == sep) {
            from = p + 2;
            continue;
        }
        anchor = p;
        break;
    }
    // Tries the cuts from left to right, so the first that fits keeps the most of the path's end.
    // With "/home/user/docs/file.txt" (24 characters) and room 18, the cut at 5 needs 23, the cut
    // at 10 needs exactly 18 and gives "/.../docs/file.txt".
    for (qsizetype cut = text.indexOf(sep, anchor + 1); cut >= 0; cut = text.indexOf(sep, cut + 2)) {
        if (anchor + 1 + 3 + (text.size() - cut) <= room)
            return text.left(anchor + 1) + QStringLiteral("...") + text.mid(cut);
    }
    return text;
}

QDateTime GetFileCreationDate(const FileSystem &fs, const QString &path) {
    if (!fs.FileExists(path))
        return QDateTime();
    return fs.DateCreated(path);
}

qint32 HexToLong(const QString &text) {
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("&H"), Qt::CaseInsensitive))
        digits.remove(0, 2);
    quint32 value = 0;
    for (QChar c : digits) {
        bool ok = false;
        const uint d = QString(c).toUInt(&ok, 16);
        if (!ok)
            break;
        // Digits past the eighth push the first ones out at the top; a character that is no
        // hexadecimal digit ends the reading, so "12G4" gives 0x12.
        value = (value << 4) | d;
    }
    return qint32(value);
}

qint32 GetSystemColor(long index) {
    // A palette needs a GUI application; under a plain QCoreApplication, or none, the colour is 0.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 0;
    const QPalette pal = QGuiApplication::palette();
    QColor c;
    switch (index) {
    case 1:  // desktop
    case 4:  // menu
    case 15: // button face
        c = pal.color(QPalette::Button);
        break;
    case 5: // window
        c = pal.color(QPalette::Base);
        break;
    case 6:  // window frame
    case 21: // 3D dark shadow
        c = pal.color(QPalette::Shadow);
        break;
    case 7: // menu text
    case 8: // window text
        c = pal.color(QPalette::WindowText);
        break;
    case 13: // highlight
        c = pal.color(QPalette::Highlight);
        break;
    case 14: // highlighted text
        c = pal.color(QPalette::HighlightedText);
        break;
    case 16: // button shadow
        c = pal.color(QPalette::Mid);
        break;
    case 17: // grey text
        c = pal.color(QPalette::Disabled, QPalette::Text);
        break;
    case 18: // button text
        c = pal.color(QPalette::ButtonText);
        break;
    case 20: // button highlight
        c = pal.color(QPalette::Light);
        break;
    case 22: // 3D light
        c = pal.color(QPalette::Midlight);
        break;
    case 23: // tooltip text
        c = pal.color(QPalette::ToolTipText);
        break;
    case 24: // tooltip background
        c = pal.color(QPalette::ToolTipBase);
        break;
    default:
        return 0;
    }
    // Blue lands in the high byte and red in the low one: blue 0x10, green 0x20, red 0x30 give
    // 0x00102030.
    return qint32((quint32(c.blue()) << 16) | (quint32(c.green()) << 8) | quint32(c.red()));
}

double RoundHalfEven(double x) {
    const double down = std::floor(x);
    const double diff = x - down;
    if (diff > 0.5)
        return down + 1;
    if (diff < 0.5)
        return down;
    // Reached for exact halves: 2.5 goes to 2, 3.5 to 4, and -2.5, whose floor is -3, to -2.
    return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

qint32 ScaleColor(qint32 colour, float factor) {
    const quint32 c = quint32(colour) & 0xFFFFFFu;
    quint32 out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        // Each byte is scaled on its own, so no carry reaches its neighbour: 0x804020 times 1.5
        // gives 0xC06030.
        double v = RoundHalfEven(double((c >> shift) & 0xFFu) * double(factor));
        // Above 255 the byte saturates; a negative factor (no caller passes one) gives 0.
        if (!(v <= 255.0))
            v = std::isnan(v) ? 0.0 : 255.0;
        if (v < 0.0)
            v = 0.0;
        out |= quint32(v) << shift;
    }
    return qint32(out);
}

QString SingleToHex(float value) {
    quint32 bits = 0;
    // Copies the bit pattern, not the numeric value: 1.0 gives "3F800000".
    std::memcpy(&bits, &value, sizeof bits);
    return QStringLiteral("%1").arg(bits, 8, 16, QLatin1Char('0')).toUpper();
}

float HexToSingle(const QString &text) {
    if (text.size() != 8)
        return 0.0f;
    quint32 bits = 0;
    for (int i = 0; i < 8; i += 2) {
        // Like reading "&H" & pair: the leading hexadecimal digits count, nothing else.
        quint32 byte = 0;
        // A pair with a bad second digit keeps its first ("3G" is 3), one with a bad first digit
        // counts as 0; the other pairs stay in their places.
        for (int j = i; j < i + 2; ++j) {
            bool ok = false;
            const uint d = QString(text[j]).toUInt(&ok, 16);
            if (!ok)
                break;
            byte = byte * 16 + d;
        }
        bits = (bits << 8) | byte;
    }
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double Log10(double x) {
    // Written as a negated comparison so that NaN raises the error too.
    if (!(x > 0.0))
        throw RunTimeError(5, QStringLiteral("Invalid procedure call or argument"));
    return std::log(x) / std::log(10.0);
}
