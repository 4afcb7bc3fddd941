#include "displays/HistorySources.h"

#include <gtest/gtest.h>

namespace {

std::array<QString, 32> sourceNames() {
    std::array<QString, 32> n;
    for (int i = 0; i < 31; ++i)
        n[size_t(i)] = QStringLiteral("V%1").arg(i);
    return n;
}

} // namespace

TEST(HistorySources, ListOffersDeliveredValuesOnly) {
    const auto names = sourceNames();
    // Time and the LCpeak> counts are never offered; a mask with nothing offered gives "no Display" alone.
    auto list = BuildSourceList((1 << 0) | (1 << 12) | (1 << 13) | (1 << 14), names);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0], (SourceItem{"no Display", 0}));
    EXPECT_EQ(SourceListHeightTwips(int(list.size())), 255);

    list = BuildSourceList((1 << 2) | (1 << 8) | (1 << 30) | (1 << 13), names);
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[1], (SourceItem{"V2", 2}));
    EXPECT_EQ(list[3], (SourceItem{"V30", 30}));
    EXPECT_EQ(SourceItemOf(list, 8), 2);
    EXPECT_EQ(SourceItemOf(list, 5), 0);
}

TEST(HistorySources, RestoreStoredTraces) {
    const auto names = sourceNames();
    const qint32 mask = (1 << 2) | (1 << 8) | (1 << 13) | qint32(1u << 31);
    const auto list = BuildSourceList(mask, names);
    struct Case {
        qint64 stored;
        qint16 expected;
    };
    // Not delivered, never written values (12 to 14 with the bit set, 31 and more, negative) read as none.
    for (const Case &c : {Case{8, 8}, Case{2, 2}, Case{0, 0}, Case{9, 0}, Case{13, 0}, Case{31, 0}, Case{40, 0},
                          Case{-1, 0}, Case{1LL << 33, 0}}) {
        const HistoryTrace t = RestoreTrace(c.stored, mask, list, names);
        EXPECT_EQ(t.ValueIndex, c.expected) << c.stored;
        EXPECT_EQ(t.Name, c.expected ? names[size_t(c.expected)] : QStringLiteral("no Display"));
    }
}
