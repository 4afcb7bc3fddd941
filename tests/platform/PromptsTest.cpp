/*
 * Checks two string conversions behind the prompts: trimming a folder path's trailing slash, and
 * turning NUL-separated filter pairs into Qt name filters.
 */
#include "platform/Prompts.h"
#include "platform/QtPrompts.h"

#include <gtest/gtest.h>

TEST(Prompts, NormalizeFolderPath) {
    // At most one trailing slash goes, so "/data//" becomes "/data/"; an empty result becomes "/".
    const std::pair<const char *, const char *> rows[] = {
        {"/data/", "/data"}, {"/data", "/data"}, {"/data//", "/data/"}, {"", "/"}, {"/", "/"},
    };
    for (const auto &[in, out] : rows)
        EXPECT_EQ(Prompts::NormalizeFolderPath(in), out) << in;
}

TEST(Prompts, FilterPairsBecomeNameFilters) {
    const QChar nul(0);
    // The label already shows its pattern, so it isn't appended again.
    EXPECT_EQ(QtPrompts::NameFilters(QString("Configuration File (*.xml)") + nul + "*.xml"),
              QStringList{"Configuration File (*.xml)"});
    EXPECT_EQ(QtPrompts::NameFilters(QString("Text") + nul + "*.txt;*.csv" + nul + "All" + nul + "*.*" + nul),
              (QStringList{"Text (*.txt *.csv)", "All (*.*)"}));
    EXPECT_TRUE(QtPrompts::NameFilters("no pattern").isEmpty());
}
