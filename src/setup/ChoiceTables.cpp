/*
 * Build fills fixed tables that give interval codes, option values and measurement value numbers
 * their captions and counts, and the caption methods copy one column of an option table into a
 * list. The order inside Build matters: column 2 of the storage intervals starts as a copy of
 * column 1, and the week row map and the display and print tables are then derived from it. Until
 * Build has run, the caption methods return lists of the right length with empty strings.
 */
#include "setup/ChoiceTables.h"

namespace {

// The count is capped at the table's size, so a caller can ask for fewer rows but cannot read past
// the end. The order is the table's, which makes list row i the table entry i.
template <size_t N> QStringList names(const std::array<ChoiceTables::OptionEntry, N> &table, size_t count = N) {
    QStringList out;
    for (size_t i = 0; i < count && i < N; ++i)
        out << table[i].Name;
    return out;
}

} // namespace

// Running it again gives the same tables, because everything is overwritten, and it also puts back
// the storage masks, discarding any change made to them since.
void ChoiceTables::Build() {
    // Masks, by value number.
    struct MaskRow {
        int value;
        qint32 storage, display, print;
    };
    // Negative masks rely on two's complement to set every bit from some code upwards. Storage 29
    // is binary 11101, codes 0, 2, 3 and 4; -31 is code 0 and all from 5 up; -32 is the same
    // without code 0; -32767 leaves only codes 0 and 15 among the sixteen.
    static constexpr MaskRow masks[] = {
        {1, 29, 32, 1},           {2, -31, -32, -32767},     {3, 125, 32, 1},
        {4, -31, -32, -32767},    {5, -31, -31, -32767},     {6, -31, -31, -32767},
        {7, -31, -31, -32767},    {8, -32639, -255, -32767}, {9, -32767, -127, -32767},
        {10, -63, -31, -32767},   {11, -63, -31, -32767},    {12, -63, -31, -32767},
        {13, -31, -1023, -32767}, {14, -31, -1023, -32767},  {15, -31, -1023, -32767},
        {16, -31, -32, -32767},   {17, -31, -32, -32767},    {18, 29, 32, 1},
        {19, -7, -32, -32767},    {20, -7, -32, -32767},     {21, -7, -31, -32767},
        {22, -7, -31, -32767},    {23, 129, 129, 1},         {24, -7, -31, -32767},
        {25, -7, -31, -32767},    {26, -7, -31, -32767},     {27, -7, -31, -32767},
    };
    StorageIntervalMask.fill(0);
    DisplayIntervalMask.fill(0);
    PrintIntervalMask.fill(0);
    for (const MaskRow &m : masks) {
        StorageIntervalMask[size_t(m.value)] = m.storage;
        DisplayIntervalMask[size_t(m.value)] = m.display;
        PrintIntervalMask[size_t(m.value)] = m.print;
    }
    // Number 28 gets no storage mask and number 30 only a storage mask; the display and print
    // arrays end at 28, so they must not be indexed with 30. The -8 allows codes 3 and up, but not
    // 0.
    DisplayIntervalMask[28] = -8;
    PrintIntervalMask[28] = 1;
    StorageIntervalMask[30] = -7;

    static const char *const storageNames[16] = {"Disabled", "Automatic", "62,5 ms", "125 ms",     "250 ms", "500 ms",
                                                 "1 sec",    "5 sec",     "10 sec",  "30 sec",     "60 sec", "5 min",
                                                 "10 min",   "30 min",    "60 min",  "Result only"};
    // Intervals per hour, in step with the names above: 62,5 ms gives 3600 / 0.0625 = 57600.
    static constexpr qint32 perHour[16] = {0, 0, 57600, 28800, 14400, 7200, 3600, 720, 360, 120, 60, 12, 6, 2, 1, 0};
    for (size_t r = 0; r < 16; ++r)
        StorageIntervalTable[1][r] = {QString::fromLatin1(storageNames[r]), perHour[r]};
    StorageIntervalTable[2] = StorageIntervalTable[1];
    // The one difference between the columns: code 12 is 10 min in column 1 and 15 min in column
    // 2, so a stored code 12 can only be read with its column known.
    StorageIntervalTable[2][12] = {QStringLiteral("15 min"), 4};

    static const char *const weekNames[22] = {"Disabled", "Automatic", "62,5 ms", "125 ms",     "250 ms", "500 ms",
                                              "1 sec",    "5 sec",     "10 sec",  "15 sec",     "30 sec", "60 sec",
                                              "5 min",    "10 min",    "15 min",  "30 min",     "60 min", "6 hours",
                                              "12 hours", "24 hours",  "1 week",  "Result only"};
    static constexpr qint32 perWeek[22] = {0,     0,     9676800, 4838400, 2419200, 1209600, 604800, 120960,
                                           60480, 40320, 20160,   10080,   2016,    1008,    672,    336,
                                           168,   28,    14,      7,       1,       0};
    for (size_t r = 0; r < 22; ++r)
        WeekIntervalTable[r] = {QString::fromLatin1(weekNames[r]), perWeek[r]};

    // An hourly count times the 168 hours of a week finds the week row. Code 12 gives 6 * 168 =
    // 1008, row 13, in column 1, but 4 * 168 = 672, row 14, in column 2. Codes 0, 1 and 15 all
    // have count 0 and stop at row 0, which is right only for the first.
    for (size_t c = 1; c <= 2; ++c) {
        for (size_t r = 0; r < 16; ++r) {
            IntervalRowMap[c][r] = 0;
            for (size_t w = 0; w < 22; ++w) {
                if (WeekIntervalTable[w].PerWeek == 168 * StorageIntervalTable[c][r].PerHour) {
                    IntervalRowMap[c][r] = qint16(w);
                    break;
                }
            }
        }
        // Automatic and result only have no count; they map by meaning.
        IntervalRowMap[c][1] = 1;
        IntervalRowMap[c][15] = 21;
    }

    // Display and print use column 2 whatever the firmware, so this copy has to come after code 12
    // was replaced.
    DisplayIntervalTable = StorageIntervalTable[2];
    DisplayIntervalTable[15].Name = QStringLiteral("Result");
    for (size_t r = 0; r < 16; ++r)
        PrintIntervalNames[r] = StorageIntervalTable[2][r].Name;
    PrintIntervalNames[15] = QStringLiteral("Result");

    SynchronisationTable = {{{QStringLiteral("Disabled"), 0}, {QStringLiteral("On the Hour"), 1}}};
    PeakLevelTable = {{{QStringLiteral("Other"), 0},
                       {QStringLiteral("> 90 dB"), 90},
                       {QStringLiteral("> 100 dB"), 100},
                       {QStringLiteral("> 110 dB"), 110},
                       {QStringLiteral("> 120 dB"), 120},
                       {QStringLiteral("> 125 dB"), 125},
                       {QStringLiteral("> 130 dB"), 130},
                       {QStringLiteral("> 135 dB"), 135},
                       {QStringLiteral("> 140 dB"), 140}}};
    LAFnPercentTable = {{{QStringLiteral("other"), 0},
                         {QStringLiteral("1 %"), 1},
                         {QStringLiteral("5 %"), 5},
                         {QStringLiteral("10 %"), 10},
                         {QStringLiteral("50 %"), 50},
                         {QStringLiteral("90 %"), 90},
                         {QStringLiteral("95 %"), 95},
                         {QStringLiteral("99 %"), 99}}};
    LAEWeightingTable = {{{QStringLiteral("Weighting 1 sec"), 0}, {QStringLiteral("Weighting 8 hours"), 1}}};
    OctaveWeightingTable = {{{QStringLiteral("Z-Weighting"), 0},
                             {QStringLiteral("A-Weighting"), 1},
                             {QStringLiteral("C-Weighting"), 2},
                             {QStringLiteral("no Weighting"), 3}}};
    OctaveModeTable = {{{QStringLiteral("Octave Mode"), 0}, {QStringLiteral("1/3 Octave Mode"), 1}}};

    static const char *const valueNames[31] = {
        "Time",     "LAF(Display)", "LAF(t)", "LAFmax",      "LAS(Display)", "LAS(t)",     "LASmax",     "LCpeak",
        "LAeq",     "LAE",          "LAFTeq", "LAFTeq-LAeq", "LCpeak>(1)",   "LCpeak>(2)", "LCpeak>(3)", "LAFn (1)",
        "LAFn (2)", "LAFn (3)",     "LAFmin", "LASmin",      "LCF(Display)", "LCF(t)",     "LCFmax",     "LCFmin",
        "LCeq",     "LCeq-LAeq",    "LAFT",   "LAImax",      "LAIeq",        "LAIeq-LAeq", "LApeak"};
    for (size_t i = 0; i < 31; ++i)
        MeasurementValueNames[i] = QString::fromLatin1(valueNames[i]);
    MeasurementValueNames[31].clear();
    HistorySourceTable = MeasurementValueNames;

    static const char *const octaveNames[14] = {"off",    "125 ms", "250 ms", "500 ms", "1 sec",  "5 sec",  "10 sec",
                                                "30 sec", "60 sec", "5 min",  "15 min", "30 min", "60 min", "Result"};
    // These are the codes of storage column 2, not row numbers: codes 1 and 2 have no octave row,
    // so from row 1 on the code is the row plus 2, as in row 10, "15 min", code 12.
    static constexpr qint16 octaveCodes[14] = {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (size_t r = 0; r < 14; ++r)
        OctaveIntervalTable[r] = {QString::fromLatin1(octaveNames[r]), octaveCodes[r]};
}

QStringList ChoiceTables::SynchronisationNames() const {
    return names(SynchronisationTable);
}
// Here the list row is not the value: row 3 is "> 110 dB" with Value 110, so a chosen row has to
// go through the table.
QStringList ChoiceTables::PeakLevelNames() const {
    return names(PeakLevelTable);
}
QStringList ChoiceTables::LAFnPercentNames() const {
    return names(LAFnPercentTable);
}
QStringList ChoiceTables::LAEWeightingNames() const {
    return names(LAEWeightingTable);
}
QStringList ChoiceTables::OctaveWeightingNames() const {
    return names(OctaveWeightingTable, 3);
}
QStringList ChoiceTables::OctaveModeNames() const {
    return names(OctaveModeTable);
}
