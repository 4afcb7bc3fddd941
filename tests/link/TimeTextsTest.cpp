#include "link/TimeTexts.h"
#include "link/StorageFiles.h"

#include <gtest/gtest.h>

TEST(TimeTexts, StartTimeTexts) {
    struct Case {
        qint32 start;
        int absolute;
        std::optional<double> corrected;
        const char *text;
    };
    const Case cases[] = {
        {3725, 0, {}, "1:02:05"},
        {90000, 0, {}, "25:00:00"},
        {0, 0, {}, "0:00:00"},
        {536543999, 0, {}, "149039:59:59"},               // last relative second
        {536544000, 0, {}, "01.01.2017 00:00:00"},        // first calendar second without the flag
        {3600, -1, {}, "01.01.2000 01:00:00"},            // absolute flag
        {86400 * 60 + 45, -1, {}, "01.03.2000 00:00:45"}, // leap day 2000 passed
        {600000000, 0, 600000010.0, "05.01.2019 10:40:10*"},
        {600000000, 0, 600000000.0, "05.01.2019 10:40:00"},
        {3725, 0, 600000000.0, "05.01.2019 10:40:00*"}, // a corrected time wins over a relative start
        {3725, 0, 0.0, "1:02:05"},                      // not above 0: no corrected time
        {3725, 0, 600000000.4, "05.01.2019 10:40:00*"}, // fraction rounds, but still differs
    };
    for (const Case &c : cases) {
        StorageFileRecord r;
        r.StartTime = c.start;
        r.AbsoluteStartTime = c.absolute;
        r.CorrectedStartTime = c.corrected;
        EXPECT_EQ(FormatStorageFileTime(r), QString::fromLatin1(c.text)) << c.start;
    }
}

TEST(TimeTexts, OutOfCalendarSecondsGiveNoText) {
    EXPECT_TRUE(FormatDeviceDateTime(1e300).isEmpty());
    EXPECT_TRUE(FormatDeviceDateTime(std::nan("")).isEmpty());
}
