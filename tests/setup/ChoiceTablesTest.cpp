/*
 * Pins down the tables behind the setup choices by comparing them with values written out here.
 * The fixture builds the tables anew for each test. Interval masks hold one bit per interval code,
 * and a helper turns a mask into a readable list, so a row states the same fact as a number and as
 * text. The interval tables have two columns that differ in one row, and a map leads from their
 * codes to the steps of the weekly table. The last test covers the option lists, where the
 * position in a list and the stored code can differ.
 */
#include "setup/ChoiceTables.h"

#include <gtest/gtest.h>

namespace {

// "0, 2-4" style list of the codes a mask allows (bits 0 to 15 only).
std::string codes(qint32 mask)
{
    std::string out;
    // The header has no step because both paths move c themselves: by one over a clear bit, or
    // past a whole run. Mask 29 is binary 11101, giving "0, 2-4". A negative mask has its high
    // bits set, so -31 has bit 0 and everything from bit 5 up, giving "0, 5-15".
    for (int c = 0; c < 16;) {
        if (!((mask >> c) & 1)) {
            ++c;
            continue;
        }
        int e = c;
        // The limit is tested before the shift, so a run that goes on into the higher bits ends at
        // 15.
        while (e + 1 < 16 && ((mask >> (e + 1)) & 1))
            ++e;
        if (!out.empty())
            out += ", ";
        out += std::to_string(c);
        if (e > c)
            out += "-" + std::to_string(e);
        c = e + 1;
    }
    return out;
}

class Tables : public ::testing::Test {
protected:
    Tables() { t.Build(); }
    ChoiceTables t;
};

} // namespace

TEST_F(Tables, MasksAllowTheListedCodes)
{
    struct Row {
        int value;
        qint32 storage;
        const char *storageCodes;
        qint32 display;
        const char *displayCodes;
        qint32 print;
        const char *printCodes;
    };
    // The negative masks are 16-bit patterns with bit 15 set: -32767 is bits 15 and 0, and -32639
    // adds 128, which is bit 7, giving "0, 7, 15".
    const Row rows[] = {
        {1, 29, "0, 2-4", 32, "5", 1, "0"},
        {2, -31, "0, 5-15", -32, "5-15", -32767, "0, 15"},
        {3, 125, "0, 2-6", 32, "5", 1, "0"},
        {4, -31, "0, 5-15", -32, "5-15", -32767, "0, 15"},
        {5, -31, "0, 5-15", -31, "0, 5-15", -32767, "0, 15"},
        {6, -31, "0, 5-15", -31, "0, 5-15", -32767, "0, 15"},
        {7, -31, "0, 5-15", -31, "0, 5-15", -32767, "0, 15"},
        {8, -32639, "0, 7, 15", -255, "0, 8-15", -32767, "0, 15"},
        {9, -32767, "0, 15", -127, "0, 7-15", -32767, "0, 15"},
        {10, -63, "0, 6-15", -31, "0, 5-15", -32767, "0, 15"},
        {11, -63, "0, 6-15", -31, "0, 5-15", -32767, "0, 15"},
        {12, -63, "0, 6-15", -31, "0, 5-15", -32767, "0, 15"},
        {13, -31, "0, 5-15", -1023, "0, 10-15", -32767, "0, 15"},
        {14, -31, "0, 5-15", -1023, "0, 10-15", -32767, "0, 15"},
        {15, -31, "0, 5-15", -1023, "0, 10-15", -32767, "0, 15"},
        {16, -31, "0, 5-15", -32, "5-15", -32767, "0, 15"},
        {17, -31, "0, 5-15", -32, "5-15", -32767, "0, 15"},
        {18, 29, "0, 2-4", 32, "5", 1, "0"},
        {19, -7, "0, 3-15", -32, "5-15", -32767, "0, 15"},
        {20, -7, "0, 3-15", -32, "5-15", -32767, "0, 15"},
        {21, -7, "0, 3-15", -31, "0, 5-15", -32767, "0, 15"},
        {22, -7, "0, 3-15", -31, "0, 5-15", -32767, "0, 15"},
        {23, 129, "0, 7", 129, "0, 7", 1, "0"},
        {24, -7, "0, 3-15", -31, "0, 5-15", -32767, "0, 15"},
        {25, -7, "0, 3-15", -31, "0, 5-15", -32767, "0, 15"},
        {26, -7, "0, 3-15", -31, "0, 5-15", -32767, "0, 15"},
        {27, -7, "0, 3-15", -31, "0, 5-15", -32767, "0, 15"},
    };
    for (const Row &r : rows) {
        const size_t v = size_t(r.value);
        // The table is checked against the number and the number against the text, so a wrong
        // figure in a row cannot pass unnoticed.
        EXPECT_EQ(t.StorageIntervalMask[v], r.storage) << r.value;
        EXPECT_EQ(t.DisplayIntervalMask[v], r.display) << r.value;
        EXPECT_EQ(t.PrintIntervalMask[v], r.print) << r.value;
        EXPECT_EQ(codes(r.storage), r.storageCodes) << r.value;
        EXPECT_EQ(codes(r.display), r.displayCodes) << r.value;
        EXPECT_EQ(codes(r.print), r.printCodes) << r.value;
        // Bit 1 is the code named "Automatic" in the interval table, and none of these 27 values
        // may offer it for storage.
        EXPECT_FALSE((t.StorageIntervalMask[v] >> 1) & 1) << "automatic is offered for " << r.value;
    }
    // The spectrum and the entries that stay empty.
    EXPECT_EQ(codes(t.DisplayIntervalMask[28]), "3-15");
    EXPECT_EQ(t.PrintIntervalMask[28], 1);
    EXPECT_EQ(codes(t.StorageIntervalMask[30]), "0, 3-15");
    // Entry 28 has display and print masks but nothing to store, while 0 is empty in all three
    // tables.
    for (size_t v : {0, 28, 29})
        EXPECT_EQ(t.StorageIntervalMask[v], 0) << v;
    EXPECT_EQ(t.DisplayIntervalMask[0], 0);
    EXPECT_EQ(t.PrintIntervalMask[0], 0);
}

TEST_F(Tables, IntervalTablesAndTheirMapToWeekSteps)
{
    const char *const names[16] = {"Disabled", "Automatic", "62,5 ms", "125 ms", "250 ms", "500 ms", "1 sec", "5 sec",
                                   "10 sec",   "30 sec",    "60 sec",  "5 min",  "10 min", "30 min", "60 min",
                                   "Result only"};
    // Intervals in one hour: 62.5 ms gives 3600 / 0.0625 = 57600. Rows without a fixed length,
    // such as "Automatic" and "Result only", hold 0.
    const qint32 perHour[16] = {0, 0, 57600, 28800, 14400, 7200, 3600, 720, 360, 120, 60, 12, 6, 2, 1, 0};
    // The maps skip week steps that have no storage code, such as 9, "15 sec". They differ only in
    // row 12, where column 1 has 10 min at step 13 and column 2 has 15 min at step 14.
    const qint16 map1[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 21};
    const qint16 map2[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 14, 15, 16, 21};
    for (size_t r = 0; r < 16; ++r) {
        // Column 2 has 15 min here, so 4 an hour in place of the 6 of column 1.
        const bool row12 = r == 12;
        EXPECT_EQ(t.StorageIntervalTable[1][r].Name, QString::fromLatin1(names[r])) << r;
        EXPECT_EQ(t.StorageIntervalTable[1][r].PerHour, perHour[r]) << r;
        EXPECT_EQ(t.StorageIntervalTable[2][r].Name, row12 ? QStringLiteral("15 min") : QString::fromLatin1(names[r]));
        EXPECT_EQ(t.StorageIntervalTable[2][r].PerHour, row12 ? 4 : perHour[r]) << r;
        EXPECT_EQ(t.IntervalRowMap[1][r], map1[r]) << r;
        EXPECT_EQ(t.IntervalRowMap[2][r], map2[r]) << r;
        // Display and print always read column 2, with "Result" for the last row.
        const QString shown = r == 15 ? QStringLiteral("Result") : t.StorageIntervalTable[2][r].Name;
        EXPECT_EQ(t.DisplayIntervalTable[r].Name, shown) << r;
        EXPECT_EQ(t.DisplayIntervalTable[r].PerHour, t.StorageIntervalTable[2][r].PerHour) << r;
        EXPECT_EQ(t.PrintIntervalNames[r], shown) << r;
    }
    // Every mapped week step counts the same intervals as its storage code.
    for (size_t c = 1; c <= 2; ++c)
        for (size_t r = 2; r < 15; ++r)
            EXPECT_EQ(t.WeekIntervalTable[size_t(t.IntervalRowMap[c][r])].PerWeek,
                      168 * t.StorageIntervalTable[c][r].PerHour);
    EXPECT_EQ(t.WeekIntervalTable[9].Name, QStringLiteral("15 sec"));
    // A week has 168 hours, and 15 sec gives 240 intervals an hour: 168 * 240 = 40320. No storage
    // code maps to this step, so the loop above does not reach it.
    EXPECT_EQ(t.WeekIntervalTable[9].PerWeek, 40320);
    EXPECT_EQ(t.WeekIntervalTable[17].Name, QStringLiteral("6 hours"));
    EXPECT_EQ(t.WeekIntervalTable[20].PerWeek, 1);
    EXPECT_EQ(t.WeekIntervalTable[21].Name, QStringLiteral("Result only"));
}

TEST_F(Tables, OptionListsAndNames)
{
    EXPECT_EQ(t.PeakLevelNames(), (QStringList{"Other", "> 90 dB", "> 100 dB", "> 110 dB", "> 120 dB", "> 125 dB",
                                               "> 130 dB", "> 135 dB", "> 140 dB"}));
    EXPECT_EQ(t.PeakLevelTable[8].Value, 140);
    EXPECT_EQ(t.LAFnPercentNames(), (QStringList{"other", "1 %", "5 %", "10 %", "50 %", "90 %", "95 %", "99 %"}));
    EXPECT_EQ(t.LAFnPercentTable[7].Value, 99);
    EXPECT_EQ(t.LAEWeightingNames(), (QStringList{"Weighting 1 sec", "Weighting 8 hours"}));
    EXPECT_EQ(t.OctaveWeightingNames(), (QStringList{"Z-Weighting", "A-Weighting", "C-Weighting"}));
    // The table has a fourth entry that the list of names leaves out, so the two must not be taken
    // to have the same length.
    EXPECT_EQ(t.OctaveWeightingTable[3].Name, QStringLiteral("no Weighting"));
    EXPECT_EQ(t.OctaveModeNames(), (QStringList{"Octave Mode", "1/3 Octave Mode"}));
    EXPECT_EQ(t.SynchronisationNames(), (QStringList{"Disabled", "On the Hour"}));
    EXPECT_EQ(t.SynchronisationTable[1].Value, 1);

    QStringList octave;
    QList<qint16> octaveCodes;
    // The octave list has no codes 1 and 2, so position and code part after the first entry:
    // position 1 is "125 ms" with code 3. Code 12 is "15 min", as in column 2 of the storage
    // table.
    for (const auto &e : t.OctaveIntervalTable) {
        octave << e.Name;
        octaveCodes << e.Code;
    }
    EXPECT_EQ(octave, (QStringList{"off", "125 ms", "250 ms", "500 ms", "1 sec", "5 sec", "10 sec", "30 sec", "60 sec",
                                   "5 min", "15 min", "30 min", "60 min", "Result"}));
    EXPECT_EQ(octaveCodes, (QList<qint16>{0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));

    EXPECT_EQ(t.MeasurementValueNames[0], QStringLiteral("Time"));
    EXPECT_EQ(t.MeasurementValueNames[15], QStringLiteral("LAFn (1)"));
    EXPECT_EQ(t.MeasurementValueNames[20], QStringLiteral("LCF(Display)"));
    EXPECT_EQ(t.MeasurementValueNames[30], QStringLiteral("LApeak"));
    EXPECT_TRUE(t.MeasurementValueNames[31].isEmpty());
    // Both tables must stay equal entry by entry, including the empty ones such as 31, so a name
    // changed in one has to change in the other.
    EXPECT_EQ(t.HistorySourceTable, t.MeasurementValueNames);
}
