/*
 * Checks how numbers and dates become text under a given pattern and separator. Tables of inputs
 * and expected strings run through loops. The loops use EXPECT rather than ASSERT, so a wrong row
 * is reported with its input and the rows after it still run. Doubles and integer ratios go
 * through separate functions but share the pattern syntax and rounding rule. The regional part
 * checks the separators and date pattern taken from a locale, then the date patterns themselves.
 */
#include "core/NumberText.h"
#include "core/RegionalSettings.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct DoubleCase {
    double value;
    const char *pattern;
    const char *point;
    const char *comma;
};

// Zeros before the point in the pattern are a minimum width, not a limit: 7 under "000" gives 007,
// while 1234.5 gives 1235. The minus sign does not count towards that width, hence -007.
TEST(FormatNumber, HalvesNegativesNearZeroAndFifteenDigits) {
    const DoubleCase cases[] = {
        {0.5, "0", "1", "1"},
        {1.5, "0", "2", "2"},
        {2.5, "0", "3", "3"}, // away from zero, not to even
        {-2.5, "0", "-3", "-3"},
        {0.125, "0.00", "0.13", "0,13"},
        {-0.125, "0.00", "-0.13", "-0,13"},
        {1.005, "0.00", "1.01", "1,01"},   // the binary value lies below 1.005; 15 digits give the half
        {0.1 + 0.2, "0.0", "0.3", "0,3"},
        {2.675, "0.00", "2.68", "2,68"},
        {-0.04, "0.0", "0.0", "0,0"},     // rounds to zero: no minus sign
        {-0.0, "0.000", "0.000", "0,000"},
        {-0.05, "0.0", "-0.1", "-0,1"},
        {1e-20, "0.000", "0.000", "0,000"},
        {0.0005, "0.000", "0.001", "0,001"},
        {0.00049999999999999, "0.000", "0.000", "0,000"},
        {123456789012345.6, "0", "123456789012346", "123456789012346"},
        {9.9995, "0.000", "10.000", "10,000"},
        {7, "000", "007", "007"},
        {-7, "000", "-007", "-007"},
        {1234.5, "000", "1235", "1235"},
        {1e20, "0.0", "100000000000000000000.0", "100000000000000000000,0"},
    };
    // Each row runs twice, without a separator argument and with a comma. The first call therefore
    // also pins down that the default separator is a point.
    for (const DoubleCase &c : cases) {
        EXPECT_EQ(FormatNumber(c.value, QString::fromLatin1(c.pattern)), QString::fromLatin1(c.point))
            << c.value << " " << c.pattern;
        EXPECT_EQ(FormatNumber(c.value, QString::fromLatin1(c.pattern), QStringLiteral(",")),
                  QString::fromLatin1(c.comma))
            << c.value << " " << c.pattern;
    }
}

// Neither value has digits to print, so both take the zero form of the pattern, decimals included.
TEST(FormatNumber, NotANumberFormatsZero) {
    EXPECT_EQ(FormatNumber(std::numeric_limits<double>::quiet_NaN(), QStringLiteral("0.0")), QStringLiteral("0.0"));
    EXPECT_EQ(FormatNumber(std::numeric_limits<double>::infinity(), QStringLiteral("0")), QStringLiteral("0"));
}

struct ScaledCase {
    qint64 numerator;
    qint64 denominator;
    const char *pattern;
    const char *text;
};

TEST(FormatScaled, ExactFromIntegers) {
    const ScaledCase cases[] = {
        // hundredths of a dB
        {-1235, 100, "0.0", "-12.4"}, // an exact half: away from zero (a double would give -12.3)
        {1235, 100, "0.0", "12.4"},
        {-4, 100, "0.0", "0.0"},
        {-5, 100, "0.0", "-0.1"},
        {-199900, 100, "0.0", "-1999.0"},
        // ticks of 1/256 s as milliseconds
        {1, 256, "0.000", "0.004"},
        {16, 256, "0.000", "0.063"},
        {128, 256, "0.000", "0.500"},
        {255, 256, "0.000", "0.996"},
        {0, 256, "0.000", "0.000"},
        // bytes
        {4096, 1, "0", "4096"},
        {5, 1, "000", "005"},
        {std::numeric_limits<qint64>::min(), 1, "0", "-9223372036854775808"},
        {1, 0, "0.0", "0.0"},
    };
    for (const ScaledCase &c : cases)
        EXPECT_EQ(FormatScaled(c.numerator, c.denominator, QString::fromLatin1(c.pattern)), QString::fromLatin1(c.text))
            << c.numerator << "/" << c.denominator;
    EXPECT_EQ(FormatScaled(16, 256, QStringLiteral("0.000"), QStringLiteral(",")), QStringLiteral("0,063"));
    EXPECT_EQ(FormatScaled(-1235, 100, QStringLiteral("0.0"), QStringLiteral(",")), QStringLiteral("-12,4"));
}

// The locales are passed in explicitly, so the result does not hang on the settings of the machine
// running the tests.
TEST(RegionalSettings, FromLocale) {
    const RegionalSettings de = RegionalSettings::FromLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(de.DecimalSeparator, QStringLiteral(","));
    EXPECT_EQ(de.ListSeparator, QStringLiteral(";"));
    EXPECT_EQ(de.ShortDateFormat, QStringLiteral("dd.MM.yy"));
    const RegionalSettings us = RegionalSettings::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(us.DecimalSeparator, QStringLiteral("."));
    EXPECT_EQ(us.ListSeparator, QStringLiteral(","));
    EXPECT_EQ(us.ShortDateFormat, QStringLiteral("M/d/yy"));
}

TEST(RegionalSettings, ShortDateNotation) {
    // Runs of d or M longer than two are cut to two, while yyyy stays. Quotes vanish from quoted
    // text, and so does a d inside them, so 'de' leaves just e. A doubled quote becomes a single
    // one.
    struct {
        const char *qt;
        const char *windows;
    } conversions[] = {{"dd.MM.yyyy", "dd.MM.yyyy"}, {"d/M/yy", "d/M/yy"}, {"yyyy-MM-dd", "yyyy-MM-dd"},
                       {"dddd, d MMMM yyyy", "dd, d MM yyyy"}, {"d 'de' MMM", "d e MM"}, {"dd''MM", "dd'MM"}};
    for (const auto &c : conversions)
        EXPECT_EQ(ShortDateFormatFromQt(QString::fromLatin1(c.qt)), QString::fromLatin1(c.windows)) << c.qt;

    // Day and month are different single digits, so a swapped field or a missing leading zero
    // shows up. The patterns are read without regard to case, and a lone y gives the two-digit
    // year.
    const QDate date(2016, 3, 4);
    struct {
        const char *pattern;
        const char *text;
    } dates[] = {{"dd.MM.yyyy", "04.03.2016"}, {"d/M/yy", "4/3/16"}, {"DD.mm.YYYY", "04.03.2016"},
                 {"yyyy-MM-dd", "2016-03-04"}, {"M/d/yyyy", "3/4/2016"}, {"d. M. y", "4. 3. 16"}};
    for (const auto &c : dates)
        EXPECT_EQ(FormatShortDate(date, QString::fromLatin1(c.pattern)), QString::fromLatin1(c.text)) << c.pattern;
}

} // namespace
