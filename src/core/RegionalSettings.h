#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

// The regional values the number and date texts of the exports are written with. The program reads
// them once from the system locale; tests set their own.
struct RegionalSettings {
    QString DecimalSeparator = QStringLiteral(".");
    QString ListSeparator = QStringLiteral(",");
    // The short date in the notation the registry value "ShortDateFormat" uses: d, dd, M, MM, yy, yyyy
    // in any letter case, every other character literal.
    QString ShortDateFormat = QStringLiteral("dd.MM.yyyy");

    // From a locale: its decimal mark; ";" as list separator where that mark is ",", else ","; its
    // short date format turned into the notation above.
    static RegionalSettings FromLocale(const QLocale &locale);
    static RegionalSettings System() { return FromLocale(QLocale::system()); }
};

// A locale's date format (Qt's notation, with quoted literals) in the notation of ShortDateFormat:
// day and month names become their numbers, quotes go away.
QString ShortDateFormatFromQt(const QString &qtFormat);

// The date written by a pattern in the notation of ShortDateFormat.
QString FormatShortDate(const QDate &date, const QString &pattern);
