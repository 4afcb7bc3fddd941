/*
 * Checks the texts the export puts into file names and files: the prefix built from a storage
 * record, the ISO time stamp and the elapsed time in days. Each test walks a table of inputs with
 * literal expected texts, so a changed digit, separator or rounding shows up as a failed row. The
 * tests share no state beyond one constant for the start time, and call the functions directly
 * without files or registry.
 */
#include "export/ExportNames.h"
#include "link/StorageFiles.h"

#include <gtest/gtest.h>

namespace {

// 2016-03-04 10:20:30 in seconds since 2000-01-01.
constexpr qint32 March2016 = 510402030;

TEST(BuildFileNameAdditions, Parts) {
    StorageFileRecord absolute;
    // A flag of -1 makes StartTime a date in seconds since 2000. Without it StartTime is an
    // elapsed time: 750 s gives 0-12, the odd 30 s being dropped.
    absolute.AbsoluteStartTime = -1;
    absolute.StartTime = March2016;
    absolute.MeasurementID = 17;
    StorageFileRecord relative;
    relative.StartTime = 750;
    relative.MeasurementID = 3;
    StorageFileRecord corrected = relative;
    corrected.CorrectedStartTime = March2016;
    StorageFileRecord correctedZero = relative;
    correctedZero.CorrectedStartTime = 0;
    StorageFileRecord correctedNegative = relative;
    correctedNegative.CorrectedStartTime = -5;
    StorageFileRecord longRun = relative;
    // Hours run on past 24 and are not padded, while minutes take two digits: 27 h 5 min 59 s
    // gives 27-05.
    longRun.StartTime = 27 * 3600 + 5 * 60 + 59;
    StorageFileRecord absoluteAndCorrected = absolute;
    absoluteAndCorrected.CorrectedStartTime = 1000;

    // The initialisers follow the field order identifier, time, serial number, but the prefix is
    // written as time, serial number, identifier.
    const FileNameAdditions all{-1, -1, -1}, time{0, -1, 0}, serial{0, 0, -1}, id{-1, 0, 0}, none{};
    const struct {
        const StorageFileRecord &record;
        FileNameAdditions additions;
        const char *text;
    } cases[] = {
        {absolute, all, "2016-03-04_10-20-30_345_Measurement_17_"},
        {absolute, none, ""},
        {relative, time, "0-12_"},
        {relative, serial, "345_"},
        {relative, id, "Measurement_3_"},
        {corrected, time, "2016-03-04_10-20-30_"},
        {correctedZero, time, "0-12_"},
        {correctedNegative, time, "0-12_"},
        {longRun, time, "27-05_"},
        {absoluteAndCorrected, time, "2016-03-04_10-20-30_"}, // the absolute start comes first
    };
    for (const auto &c : cases)
        EXPECT_EQ(BuildFileNameAdditions(c.record, 345, c.additions), QString::fromLatin1(c.text)) << c.text;
}

// A half millisecond rounds up: 16/256 s is 62.5 ms and gives .063, while 1/256 s is 3.906 ms and
// gives .004.
TEST(FormatIsoTimeStamp, MillisecondsAfterAPoint) {
    const QDateTime when(QDate(2016, 3, 4), QTime(10, 20, 30));
    const struct {
        double fraction;
        const char *text;
    } cases[] = {{0.0, "2016-03-04T10:20:30.000"},      {0.125, "2016-03-04T10:20:30.125"},
                 {1 / 256.0, "2016-03-04T10:20:30.004"}, {16 / 256.0, "2016-03-04T10:20:30.063"},
                 {128 / 256.0, "2016-03-04T10:20:30.500"}, {255 / 256.0, "2016-03-04T10:20:30.996"},
                 {0.9996, "2016-03-04T10:20:30.000"}}; // rounds to 1.000: no carry into the seconds
    for (const auto &c : cases)
        EXPECT_EQ(FormatIsoTimeStamp(when, c.fraction), QString::fromLatin1(c.text)) << c.fraction;
    EXPECT_EQ(FormatIsoTimeStamp(QDateTime(QDate(2016, 3, 4), QTime(23, 5, 9)), 0.0),
              QStringLiteral("2016-03-04T23:05:09.000"));
}

// A time span in days, in the fewest digits that read back as the day's share of the whole milliseconds, these
// rounded as in the date-time text.
TEST(FormatElapsedDays, DaysThatReadBackToTheMillisecond) {
    const struct {
        qint64 seconds;
        double fraction;
        qint64 milliseconds;
        const char *text;
    } cases[] = {{0, 0.0, 0, "0"},
                 {1, 0.0, 1000, "0.000011574074074074073"},
                 {300, 0.0, 300000, "0.003472222222222222"},
                 {3725, 0.5, 3725500, "0.04311921296296296"},
                 {90000, 16 / 256.0, 90000063, "1.0416673958333333"},
                 {59, 0.9996, 59000, "0.0006828703703703704"}}; // rounds to 1.000: no carry into the seconds
    for (const auto &c : cases) {
        const QString text = FormatElapsedDays(c.seconds, c.fraction);
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.seconds;
        // Compared exactly, not within a tolerance: the printed digits must parse to the same
        // double as the division. For 90000 s and 16/256 s that is 90000063 / 86400000.
        EXPECT_EQ(text.toDouble(), double(c.milliseconds) / 86400000.0) << c.seconds;
    }
}

} // namespace
