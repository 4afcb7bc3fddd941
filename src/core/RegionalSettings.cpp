/*
 * Derives separators and a short date notation from a locale, and writes dates in that notation.
 * The locale's Qt format is first translated into a smaller notation of day, month and year runs,
 * which the date writer then walks. Both walks advance by whole runs of one letter, whatever its
 * case.
 */
#include "core/RegionalSettings.h"

namespace {

// i must be a valid index. The result is at least 1, so the loops that advance by it come to an
// end.
qsizetype runLength(const QString &s, qsizetype i) {
    qsizetype n = 1;
    while (i + n < s.size() && s[i + n].toLower() == s[i].toLower())
        ++n;
    return n;
}

} // namespace

RegionalSettings RegionalSettings::FromLocale(const QLocale &locale) {
    RegionalSettings r;
    r.DecimalSeparator = locale.decimalPoint();
    if (r.DecimalSeparator.isEmpty())
        r.DecimalSeparator = QStringLiteral(".");
    // A comma that marks decimals cannot also separate list items without making "1,5" ambiguous.
    r.ListSeparator = r.DecimalSeparator == QLatin1String(",") ? QStringLiteral(";") : QStringLiteral(",");
    r.ShortDateFormat = ShortDateFormatFromQt(locale.dateFormat(QLocale::ShortFormat));
    return r;
}

QString ShortDateFormatFromQt(const QString &qtFormat) {
    QString out;
    for (qsizetype i = 0; i < qtFormat.size();) {
        const QChar c = qtFormat[i];
        if (c == QLatin1Char('\'')) {
            // '' is a quote; 'text' is literal text.
            const qsizetype end = qtFormat.indexOf(QLatin1Char('\''), i + 1);
            if (end == i + 1) {
                out += QLatin1Char('\'');
                i += 2;
                continue;
            }
            // An unclosed quote makes the rest of the text literal; i then lands past the end and
            // the loop stops.
            const qsizetype stop = end < 0 ? qtFormat.size() : end;
            // Letters of the literal would read as date parts in the other notation; they are dropped.
            for (qsizetype k = i + 1; k < stop; ++k)
                if (!QStringLiteral("dDmMyY").contains(qtFormat[k]))
                    out += qtFormat[k];
            i = stop + 1;
            continue;
        }
        // Names shrink to numbers: "d. MMMM yyyy" becomes "d. MM yyyy".
        const qsizetype n = runLength(qtFormat, i);
        if (c == QLatin1Char('d'))
            out += n == 1 ? QStringLiteral("d") : QStringLiteral("dd");
        else if (c == QLatin1Char('M'))
            out += n == 1 ? QStringLiteral("M") : QStringLiteral("MM");
        else if (c == QLatin1Char('y'))
            out += n <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        else
            out += QString(n, c);
        i += n;
    }
    return out;
}

// The letter m means the month in either case. 5 March 2024 gives "05.03.2024" with "dd.MM.yyyy"
// and "5/3/24" with "d/M/yy". Longer runs of d or m count as two letters, and three or more y give
// four digits.
QString FormatShortDate(const QDate &date, const QString &pattern) {
    QString out;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i].toLower();
        const qsizetype n = runLength(pattern, i);
        if (c == QLatin1Char('d'))
            out += n == 1 ? QString::number(date.day()) : QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
        else if (c == QLatin1Char('m'))
            out += n == 1 ? QString::number(date.month())
                          : QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0'));
        else if (c == QLatin1Char('y'))
            out += n <= 2 ? QStringLiteral("%1").arg(date.year() % 100, 2, 10, QLatin1Char('0'))
                          : QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
        else
            out += pattern.mid(i, n);
        i += n;
    }
    return out;
}
