/*
 * Holds the fixed vocabulary of the export, copies it into arrays indexed by id, and uses the band
 * tables to convert third-octave levels between weightings. Fill has to run before any lookup:
 * until then names are empty, sources are 0 and the corrections are 0, so Reweight returns levels
 * unchanged. The order of the rows does not matter to the lookups, because each row carries its
 * own id.
 */
#include "export/ExportValueTables.h"

namespace {

struct Row {
    int id;
    const char *name;
    qint16 source;
};

// Ids 30 and 31 have no row, so they keep the empty name and source -1 that Fill sets first. Ids
// 32 to 34 have a source but no name, since theirs depends on the measurement. Fill indexes with
// the id unchecked, so a new row needs an id below FileValueCount.
constexpr Row FileValueRows[] = {
    {0, "Device Date+Time", 0},
    {1, "Device Time", 0},
    {2, "Sample Time", 0},
    {3, "LAF", 1},
    {4, "LAFmax", 2},
    {5, "LAS", 3},
    {6, "LASmax", 4},
    {7, "LCpeak", 5},
    {8, "LAeq", 6},
    {9, "LAE (1s)", 7},
    {10, "LAFTeq", 8},
    {11, "LAFTeq-LAeq", 9},
    {12, "LCpeak>(1)", 10},
    {13, "LCpeak>(2)", 11},
    {14, "LCpeak>(3)", 12},
    {15, "LAFn (1)", 13},
    {16, "LAFn (2)", 14},
    {17, "LAFn (3)", 15},
    {18, "LAFmin", 16},
    {19, "LASmin", 17},
    {20, "LCF", 18},
    {21, "LCFmax", 19},
    {22, "LCFmin", 20},
    {23, "LCeq", 21},
    {24, "LCeq-LAeq", 22},
    {25, "LAFT", 23},
    {26, "LAImax", 24},
    {27, "LAIeq", 25},
    {28, "LAIeq-LAeq", 26},
    {29, "LApeak", 27},
    {32, "", 30},
    {33, "", 30},
    {34, "", 30},
    {35, "Overrange", 32},
    {36, "Underrange", 33},
    {37, "Marker", 34},
    {38, "Pause", 35},
    {39, "Back Erase", 36},
    {40, "Break", 37},
};

// The same quantity can have another id here than among the history values: LAFmax is 3 here and 4
// there, while its source is 2 in both. An id of one list must not be looked up in the other.
constexpr Row ResultListRows[] = {
    {0, "Storage File ID", -1},
    {1, "Device Date+Time", 0},
    {2, "Device Time", 0},
    {3, "LAFmax", 2},
    {4, "LASmax", 4},
    {5, "LCpeak", 5},
    {6, "LAeq", 6},
    {7, "LAE (1s)", 7},
    {8, "LAFTeq", 8},
    {9, "LAFTeq-LAeq", 9},
    {10, "LCpeak>(1)", 10},
    {11, "LCpeak>(2)", 11},
    {12, "LCpeak>(3)", 12},
    {13, "LAFn (1)", 13},
    {14, "LAFn (2)", 14},
    {15, "LAFn (3)", 15},
    {16, "LAFmin", 16},
    {17, "LASmin", 17},
    {18, "LCFmax", 19},
    {19, "LCFmin", 20},
    {20, "LCeq", 21},
    {21, "LCeq-LAeq", 22},
    {22, "LAImax", 24},
    {23, "LAIeq", 25},
    {24, "LAIeq-LAeq", 26},
    {25, "LApeak", 27},
    {26, "", 30},
    {27, "", 30},
    {28, "", 30},
    {29, "Overrange", 32},
    {30, "Underrange", 33},
    {31, "Duration", 0},
};

// Bands 10 Hz to 20 kHz, hundredths of a dB.
constexpr ExportValueTables::BandTable CorrectionZ = {691, 543, 402, 295, 212, 143, 93,  62,  37,  20,  12, 8,
                                                      3,   3,   2,   1,   0,   -2,  -1,  -2,  0,   3,   9,  17,
                                                      30,  50,  83,  129, 199, 305, 441, 618, 863, 1128};
// Like the other two tables, this has 0 at index 20, the 1 kHz band, so a level there is the same
// in each weighting.
constexpr ExportValueTables::BandTable CorrectionA = {
    -6287, -5799, -5255, -4761, -4285, -3821, -3371, -2973, -2589, -2222, -1903, -1613, -1324, -1083, -868, -666, -479,
    -327,  -194,  -81,   0,     60,    107,   135,   155,   169,   177,   182,   186,   188,   189,   192,  190,  191};
constexpr ExportValueTables::BandTable CorrectionC = {-763, -604, -458, -344, -247, -171, -116, -76, -50, -33, -20, -13,
                                                      -7,   -6,   -5,   -4,   -1,   -2,   -1,   0,   0,   0,   0,   0,
                                                      0,    0,    0,    0,    0,    0,    0,    0,   0,   0};

} // namespace

void ExportValueTables::Fill() {
    FileValueNames.fill(QString());
    FileValueSourceIndex.fill(-1);
    for (const Row &r : FileValueRows) {
        FileValueNames[r.id] = QString::fromLatin1(r.name);
        FileValueSourceIndex[r.id] = r.source;
    }
    ResultListColumnNames.fill(QString());
    ResultListColumnSourceIndex.fill(-1);
    for (const Row &r : ResultListRows) {
        ResultListColumnNames[r.id] = QString::fromLatin1(r.name);
        ResultListColumnSourceIndex[r.id] = r.source;
    }
    BandCorrectionNone.fill(0);
    BandCorrectionZ = CorrectionZ;
    BandCorrectionA = CorrectionA;
    BandCorrectionC = CorrectionC;
}

// An unknown stored weighting gets the zero table, so nothing is taken off, whereas an unknown
// target letter is handled as Z. The reference is to a member and is valid only while this object
// lives.
const ExportValueTables::BandTable &ExportValueTables::BandCorrectionTable(int spectrumWeighting) const {
    switch (spectrumWeighting) {
    case 0:
        return BandCorrectionZ;
    case 1:
        return BandCorrectionA;
    case 2:
        return BandCorrectionC;
    default:
        return BandCorrectionNone;
    }
}

const ExportValueTables::BandTable &ExportValueTables::BandCorrectionTarget(char weighting) const {
    switch (weighting) {
    case 'A':
        return BandCorrectionA;
    case 'C':
        return BandCorrectionC;
    default:
        return BandCorrectionZ;
    }
}

qint32 ExportValueTables::Reweight(qint32 level, int band, int storedWeighting, char targetWeighting) const {
    if (band < 0 || band >= BandCount)
        return level;
    // Takes off the stored weighting and adds the target's. A level of 6000 in band 10, stored in
    // Z and wanted in A, gives 6000 - 1903 - 12 = 4085, that is 40.85 dB.
    return level + BandCorrectionTarget(targetWeighting)[band] - BandCorrectionTable(storedWeighting)[band];
}
