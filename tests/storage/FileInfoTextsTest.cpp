/*
 * Checks the texts made from a stored measurement's record: size, duration, peak times, numbered
 * labels and values, checksum, synchronisation and recording break. The first two tests call the
 * small formatters directly; the others take a filled record from withResult, change some fields
 * or flags, and compare what BuildFileInfoTexts returns. Status flags and PresentMask decide
 * whether a text shows its number or "---", so a test can switch texts off while the numbers
 * beneath stay set.
 */
#include "storage/FileInfoTexts.h"

#include <gtest/gtest.h>

namespace {

const QString Off = QStringLiteral("Disabled");
const QString On = QStringLiteral("On the Hour");

// Fills in the same numbers whatever flags says, so a test that passes fewer flags shows what the
// flags alone change.
StorageFileRecord withResult(int flags = StatusListInfo | StatusFileInfo | StatusResult) {
    StorageFileRecord f;
    f.FileID = 3;
    // The name shown comes from this ID ("File17"), not from FileID.
    f.MeasurementID = 17;
    f.FileSize = 1500;
    // Seconds since 1 January 2000: 6944 days and 38400 s, which is 05.01.2019 10:40:00.
    f.StartTime = 600000000;
    f.AbsoluteStartTime = -1;
    f.StorageFileFlags = flags;
    f.PeakThreshold = {135, 137, 140};
    f.LAFnPercent = {5, 0, 100};
    MeasurementResultRecord &r = f.ResultValues;
    r.PresentMask = -1; // every value
    r.Time.Seconds = 3725;
    // Levels are hundredths of a dB shown with one decimal: 9431 gives 94,3, and -5 is -0.05,
    // which gives -0,1.
    r.LAFmax = 9431;
    r.LAeq = -5;
    r.LCeq_LAeq = 1234;
    // Peak times count in 1/256 s: 15359 is 59.996 s, 383 is 1.496 s.
    r.LCpeakAbove1 = 15359;
    r.LCpeakAbove2 = 383;
    r.LCpeakAbove3 = 256 * 3600;
    return f;
}

TEST(FileInfoTexts, SizesAndDurations) {
    struct Size {
        qint32 bytes;
        const char *mark;
        const char *text;
    };
    // Below 1000 bytes there are no decimals and the mark is not used. The step to MB comes after
    // 1000 kB: 1000990 still reads 1000.99 kB, 1001000 is the first case here in MB.
    for (const Size &c : {Size{0, ".", "0 Byte"}, Size{999, ".", "999 Byte"}, Size{1000, ".", "1.00 kB"},
                          Size{1500, ",", "1,50 kB"}, Size{1000990, ".", "1000.99 kB"},
                          Size{1001000, ".", "1.00 MB"}, Size{12345678, ",", "12,35 MB"}})
        EXPECT_EQ(FileInfoSizeText(c.bytes, QString::fromLatin1(c.mark)), c.text) << c.bytes;
    struct Duration {
        qint32 seconds;
        const char *text;
    };
    // Hours appear from 3600 s on and do not wrap at a day: 90061 s is 25 h, 1 min and 1 s.
    for (const Duration &c : {Duration{0, "0:00"}, Duration{59, "0:59"}, Duration{3599, "59:59"},
                              Duration{3600, "1:00:00"}, Duration{90061, "25:01:01"}})
        EXPECT_EQ(FileInfoDurationText(c.seconds), c.text) << c.seconds;
}

// Minutes and seconds come from one rounded total: 59.996 s is a whole minute.
TEST(FileInfoTexts, PeakTimesRoundToWholeSeconds) {
    struct Case {
        qint32 ticks;
        const char *text;
    };
    // Unlike durations, peak times have no hours, so 3600 s reads 60:00. 15360 * 2 - 129 ticks are
    // 119.496 s, just under the half that would round up to 2:00.
    for (const Case &c : {Case{0, "0:00"}, Case{383, "0:01"}, Case{15359, "1:00"}, Case{15360, "1:00"},
                          Case{15360 * 2 - 129, "1:59"}, Case{256 * 3600, "60:00"}})
        EXPECT_EQ(PeakTimeText(c.ticks), c.text) << c.ticks;
}

TEST(FileInfoTexts, FullRecord) {
    const FileInfoTexts t = BuildFileInfoTexts(withResult(), Off, On, QStringLiteral(","));
    EXPECT_EQ(t.FileName, "File17");
    EXPECT_EQ(t.FileTime, "05.01.2019 10:40:00");
    EXPECT_EQ(t.FileSize, "1,50 kB");
    EXPECT_EQ(t.Duration, "1:02:05");
    EXPECT_EQ(t.Labels.at(10), "LCpeak >135 dB :");
    EXPECT_EQ(t.Labels.at(12), "LCpeak >140 dB :");
    EXPECT_EQ(t.Labels.at(13), "LAF05 :");
    EXPECT_EQ(t.Labels.at(14), "LAFn (2) :"); // 0 and 100 are no percentage
    EXPECT_EQ(t.Labels.at(15), "LAFn (3) :");
    EXPECT_EQ(t.Labels.at(7), "LAE (1s) :");
    EXPECT_EQ(t.Values.at(2), "94,3 dB");
    EXPECT_EQ(t.Values.at(6), "-0,1 dB"); // halves away from zero
    EXPECT_EQ(t.Values.at(22), "12,3 dB");
    EXPECT_EQ(t.Values.at(10), "1:00");
    EXPECT_EQ(t.Values.at(11), "0:01");
    EXPECT_EQ(t.Values.at(12), "60:00");
    EXPECT_EQ(t.Values.at(32), "No");
    EXPECT_EQ(t.Values.at(33), "No");
    EXPECT_EQ(t.Synchronisation, Off);
    EXPECT_EQ(t.CrcText, "---");
    EXPECT_FALSE(t.BreakVisible);
    EXPECT_EQ(t.Values.count(1), 0u); // LAF, LAS, LCF, LAFT and 28, 29 are never written
    EXPECT_EQ(t.Values.count(18), 0u);
}

TEST(FileInfoTexts, AbsentValuesCrcSynchronisationAndSpectrumKinds) {
    StorageFileRecord f = withResult();
    // Only values 2 and 30 are marked present, so 4 and 10 turn into "---" although the record
    // still holds their numbers. Value 32 follows OverflowCode instead.
    f.ResultValues.PresentMask = (1 << 2) | (1 << 30);
    f.ResultValues.OverflowCode = 1;
    f.LAEWeighting = 1;
    f.HourSynchronisation = -1;
    struct Crc {
        int present, ok;
        const char *text;
        bool red;
    };
    // The valid flag counts only when a checksum is present: the last case has 0 for both and is
    // neither "Ok" nor an error.
    for (const Crc &c : {Crc{-1, -1, "Ok", false}, Crc{-1, 0, "Error", true}, Crc{0, 0, "---", false}}) {
        f.ResultCrcPresent = c.present;
        f.ResultCrcValid = c.ok;
        const FileInfoTexts t = BuildFileInfoTexts(f, Off, On, ".");
        EXPECT_EQ(t.CrcText, c.text);
        EXPECT_EQ(t.CrcError, c.red);
        EXPECT_EQ(t.Values.at(4), "---");
        EXPECT_EQ(t.Values.at(10), "---");
        EXPECT_EQ(t.Values.at(32), "Yes");
        EXPECT_EQ(t.Labels.at(7), "LAE (8h) :");
        EXPECT_EQ(t.Synchronisation, On);
    }
    struct Spectrum {
        int third, weighting;
        const char *text;
    };
    // A weighting outside 0 to 2 adds no letter, but the space before it stays.
    for (const Spectrum &c : {Spectrum{-1, 0, "1/3 Octave Z"}, Spectrum{0, 1, "Octave A"}, Spectrum{-1, 2, "1/3 Octave C"},
                              Spectrum{0, 3, "Octave "}}) {
        f.ThirdOctaveSpectrum = c.third;
        f.SpectrumWeighting = c.weighting;
        EXPECT_EQ(BuildFileInfoTexts(f, Off, On, ".").Values.at(30), c.text);
    }
    f.ResultValues.PresentMask = 0;
    EXPECT_EQ(BuildFileInfoTexts(f, Off, On, ".").Values.at(30), "---");
}

TEST(FileInfoTexts, RecordingBreakByStartKind) {
    StorageFileRecord f = withResult();
    f.ResultValues.RecordFlags = 4;
    f.ResultValues.RecordingBreakTime.Seconds = 3661;
    struct Case {
        std::optional<double> corrected;
        int absolute;
        qint32 start;
        const char *text;
    };
    // The break lies 3661 s (1:01:01) after the start: 10:40:00 becomes 11:41:01, and the
    // corrected start, 7200 s later, gives 13:41:01. In the relative case the start of 120 s is
    // not added, which would give 1:03:01.
    const Case cases[] = {
        {600007200.0, -1, 600000000, "05.01.2019 13:41:01"}, // corrected start wins
        {std::nullopt, -1, 600000000, "05.01.2019 11:41:01"},
        {0.0, 0, 120, "1:01:01"}, // relative start: the offset itself
    };
    for (const Case &c : cases) {
        f.CorrectedStartTime = c.corrected;
        f.AbsoluteStartTime = c.absolute;
        f.StartTime = c.start;
        const FileInfoTexts t = BuildFileInfoTexts(f, Off, On, ".");
        EXPECT_TRUE(t.BreakVisible);
        EXPECT_EQ(t.BreakTime, c.text);
    }
}

TEST(FileInfoTexts, ResultWithoutInformationAndNothingKnown) {
    // Without StatusFileInfo the thresholds and percentages in the record are ignored and the
    // labels fall back to plain numbering, while the values still come from the result.
    const FileInfoTexts r = BuildFileInfoTexts(withResult(StatusListInfo | StatusResult), Off, On, ".");
    EXPECT_EQ(r.Labels.at(7), "LAE :");
    EXPECT_EQ(r.Labels.at(10), "LCpeak> (1) :");
    EXPECT_EQ(r.Labels.at(13), "LAFn (1) :");
    EXPECT_EQ(r.Values.at(2), "94.3 dB");
    EXPECT_FALSE(r.CrcText); // neither information nor a missing result touches it
    EXPECT_FALSE(r.Synchronisation);

    // With no flag set every text checked here is "---", even though the record is filled.
    const FileInfoTexts none = BuildFileInfoTexts(withResult(0), Off, On, ".");
    EXPECT_EQ(none.FileName, "---");
    EXPECT_EQ(none.FileTime, "---");
    EXPECT_EQ(none.FileSize, "---");
    EXPECT_EQ(none.Duration, "---");
    EXPECT_EQ(none.CrcText, "---");
    EXPECT_EQ(none.Synchronisation, "---");
    EXPECT_FALSE(none.BreakVisible);
    for (int k : {2, 4, 10, 17, 19, 27, 30, 32, 33})
        EXPECT_EQ(none.Values.at(k), "---") << k;
}

} // namespace
