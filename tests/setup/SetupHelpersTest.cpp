/*
 * Checks LeadingNumber against a table of texts, then against exponents too large for a double.
 */
#include "setup/SetupHelpers.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace setupfiles;

TEST(SetupHelpers, LeadingNumberReadsOnlyTheLeadingDecimal)
{
    const struct {
        const char *text;
        // An exponent without digits is dropped, so "1e" gives 1.
        double value;
    } cases[] = {
        {"", 0},        {"  12", 12},   {"7abc", 7},  {"-3.5x", -3.5}, {"+4", 4},     {"1e3", 1000},
        {"1e", 1},      {"2E+2", 200},  {".5", 0.5},  {"5.", 5},       {"1,5", 1},    {"inf", 0},
        {"nan", 0},     {"--1", 0},     {"x1", 0},    {"1e-400", 0},   {"0e999", 0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(LeadingNumber(QString::fromLatin1(c.text)), c.value) << c.text;
    // 1e400 exceeds the largest double, about 1.8e308, and must become infinity, not the 0 of
    // unreadable text.
    EXPECT_TRUE(std::isinf(LeadingNumber(QStringLiteral("1e400"))));
    EXPECT_LT(LeadingNumber(QStringLiteral("-1e400")), 0);
}
