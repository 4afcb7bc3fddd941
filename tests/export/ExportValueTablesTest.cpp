/*
 * Checks the filled value tables: names and source indexes by id, the accessors that guard ids
 * outside the tables, and the band corrections with the reweighting built on them. Each test takes
 * its own filled copy, so the tests share no state and can run in any order. The expected numbers
 * are written out here, so that an entry shifted by one place fails.
 */
#include "export/ExportValueTables.h"

#include <gtest/gtest.h>

namespace {

ExportValueTables filled() {
    ExportValueTables t;
    t.Fill();
    return t;
}

// Ids 32 to 34 share source 30 because they are one spectrum in three weightings. Their names are
// empty here; the history export heads those columns by weighting and band.
TEST(ExportValueTables, HistoryValues) {
    const ExportValueTables t = filled();
    const struct {
        int id;
        const char *name;
        int source;
    } rows[] = {{0, "Device Date+Time", 0}, {1, "Device Time", 0}, {2, "Sample Time", 0}, {3, "LAF", 1},
                {9, "LAE (1s)", 7},         {12, "LCpeak>(1)", 10}, {17, "LAFn (3)", 15}, {20, "LCF", 18},
                {25, "LAFT", 23},           {29, "LApeak", 27},     {30, "", -1},         {31, "", -1},
                {32, "", 30},               {33, "", 30},           {34, "", 30},         {35, "Overrange", 32},
                {36, "Underrange", 33},     {37, "Marker", 34},     {38, "Pause", 35},    {39, "Back Erase", 36},
                {40, "Break", 37}};
    for (const auto &r : rows) {
        EXPECT_EQ(t.FileValueNames[r.id], QString::fromLatin1(r.name)) << r.id;
        EXPECT_EQ(t.FileValueSourceIndex[r.id], r.source) << r.id;
    }
    // Rows 3 to 29 follow the channel order: source = id - 2.
    for (int id = 3; id <= 29; ++id)
        EXPECT_EQ(t.FileValueSourceIndex[id], id - 2) << id;
}

// The result list numbers its columns on its own but points at the same sources: LAFmax is column
// 3 here and value 4 in the history table, both with source 2.
TEST(ExportValueTables, ResultListColumns) {
    const ExportValueTables t = filled();
    const struct {
        int id;
        const char *name;
        int source;
    } rows[] = {{0, "Storage File ID", -1}, {1, "Device Date+Time", 0}, {2, "Device Time", 0}, {3, "LAFmax", 2},
                {17, "LASmin", 17},         {18, "LCFmax", 19},         {21, "LCeq-LAeq", 22},  {22, "LAImax", 24},
                {25, "LApeak", 27},         {26, "", 30},               {28, "", 30},           {29, "Overrange", 32},
                {30, "Underrange", 33},     {31, "Duration", 0}};
    for (const auto &r : rows) {
        EXPECT_EQ(t.ResultListColumnNames[r.id], QString::fromLatin1(r.name)) << r.id;
        EXPECT_EQ(t.ResultListColumnSourceIndex[r.id], r.source) << r.id;
    }
    // No instantaneous levels in the result list.
    for (const char *name : {"LAF", "LAS", "LCF", "LAFT"})
        for (const QString &n : t.ResultListColumnNames)
            EXPECT_NE(n, QString::fromLatin1(name));
}

TEST(ExportValueTables, IdsOutsideTheTables) {
    const ExportValueTables t = filled();
    // 41 here and 32 in the next loop are the first ids past the last entries, 40 and 31. Those
    // two are checked at the end, which pins the limits from both sides.
    for (int id : {-1, 41, 255, 256}) {
        EXPECT_FALSE(ExportValueTables::IsFileValueId(id));
        EXPECT_TRUE(t.FileValueName(id).isEmpty());
        EXPECT_EQ(t.FileValueSource(id), -1);
    }
    for (int id : {-1, 32, 255}) {
        EXPECT_FALSE(ExportValueTables::IsResultListColumnId(id));
        EXPECT_TRUE(t.ResultListColumnName(id).isEmpty());
        EXPECT_EQ(t.ResultListColumnSource(id), -1);
    }
    EXPECT_EQ(t.FileValueName(40), QStringLiteral("Break"));
    EXPECT_EQ(t.ResultListColumnSource(31), 0);
}

// Corrections are in hundredths of a decibel, indexed by third-octave band from 0 (10 Hz) over 20
// (1 kHz) to 33 (20 kHz).
TEST(ExportValueTables, BandCorrections) {
    const ExportValueTables t = filled();
    EXPECT_EQ(t.BandCorrectionZ[0], 691);
    EXPECT_EQ(t.BandCorrectionZ[33], 1128);
    EXPECT_EQ(t.BandCorrectionA[0], -6287);
    EXPECT_EQ(t.BandCorrectionA[20], 0);
    EXPECT_EQ(t.BandCorrectionA[33], 191);
    EXPECT_EQ(t.BandCorrectionC[0], -763);
    EXPECT_EQ(t.BandCorrectionC[16], -1);
    EXPECT_EQ(t.BandCorrectionC[17], -2);
    for (int b = 0; b < ExportValueTables::BandCount; ++b)
        EXPECT_EQ(t.BandCorrectionNone[b], 0);
    // A minus Z is the A weighting, C minus Z the C weighting (IEC 61672, 1 kHz to 10 kHz).
    const int aWeighting[] = {0, 60, 100, 120, 130, 120, 100, 50, -10, -110, -250};
    const int cWeighting[] = {0, 0, -10, -20, -30, -50, -80, -130, -200, -300, -440};
    for (int i = 0; i <= 10; ++i) {
        EXPECT_NEAR(t.BandCorrectionA[20 + i] - t.BandCorrectionZ[20 + i], aWeighting[i], 10) << 20 + i;
        EXPECT_NEAR(t.BandCorrectionC[20 + i] - t.BandCorrectionZ[20 + i], cWeighting[i], 10) << 20 + i;
    }

    // Stored A weighted: A unchanged, Z at 10 Hz +691 - (-6287), C at 20 kHz 0 - 191.
    EXPECT_EQ(t.Reweight(5000, 20, 1, 'A'), 5000);
    EXPECT_EQ(t.Reweight(5000, 0, 1, 'Z'), 5000 + 691 + 6287);
    EXPECT_EQ(t.Reweight(5000, 33, 1, 'C'), 5000 - 191);
    // Stored without weighting (any other value): the whole target table.
    EXPECT_EQ(t.Reweight(5000, 33, 3, 'Z'), 5000 + 1128);
    EXPECT_EQ(t.Reweight(5000, 33, -1, 'A'), 5000 + 191);
    // Comparing addresses shows that the table itself is returned and not a copy.
    EXPECT_EQ(&t.BandCorrectionTable(0), &t.BandCorrectionZ);
    EXPECT_EQ(&t.BandCorrectionTable(2), &t.BandCorrectionC);
    // Band 34 is one past the last entry, so the level comes back without a correction.
    EXPECT_EQ(t.Reweight(5000, 34, 1, 'Z'), 5000);
}

} // namespace
