#pragma once

#include <QString>
#include <QtGlobal>
#include <array>

// The ids of FileValueNames whose name or handling depends on the measurement.
namespace FileValueId {
enum : int {
    DeviceDateTime = 0,
    DeviceTime = 1,
    SampleTime = 2,
    LAE = 9,
    LAFTeq = 10,
    LCpeakAbove1 = 12, // 12..14: time above the three peak thresholds
    LAFn1 = 15,        // 15..17: the three percentile levels
    SpectrumZ = 32,    // 32..34: the spectrum in Z, A and C weighting
    Overrange = 35,    // 35..37: the record flags
    Underrange = 36,
    Marker = 37,
};
}

// The matching columns of ResultListColumnNames.
namespace ResultListColumnId {
enum : int {
    LAE = 7,
    LCpeakAbove1 = 10,
    LAFn1 = 13,
    SpectrumZ = 26,
    Overrange = 29,
    Underrange = 30,
    Duration = 31,
};
}

// The vocabulary of the export: the values a history-data file can hold, the columns of the result
// list, each with the data source that carries it, and the band corrections that re-weight a stored
// third-octave spectrum. Filled once by the settings load; read only afterwards.
struct ExportValueTables {
    static constexpr int FileValueCount = 41;
    static constexpr int ResultListColumnCount = 32;
    static constexpr int BandCount = 34;
    using BandTable = std::array<qint16, BandCount>;

    std::array<QString, FileValueCount> FileValueNames{};
    std::array<qint16, FileValueCount> FileValueSourceIndex{};
    std::array<QString, ResultListColumnCount> ResultListColumnNames{};
    std::array<qint16, ResultListColumnCount> ResultListColumnSourceIndex{};
    BandTable BandCorrectionNone{};
    BandTable BandCorrectionZ{};
    BandTable BandCorrectionA{};
    BandTable BandCorrectionC{};

    void Fill();

    // Ids come from the registry as stored; a writer checks them before it indexes a table.
    static bool IsFileValueId(int id) { return id >= 0 && id < FileValueCount; }
    static bool IsResultListColumnId(int id) { return id >= 0 && id < ResultListColumnCount; }
    // Empty text and source -1 for an id outside the table.
    QString FileValueName(int id) const { return IsFileValueId(id) ? FileValueNames[id] : QString(); }
    int FileValueSource(int id) const { return IsFileValueId(id) ? FileValueSourceIndex[id] : -1; }
    QString ResultListColumnName(int id) const {
        return IsResultListColumnId(id) ? ResultListColumnNames[id] : QString();
    }
    int ResultListColumnSource(int id) const { return IsResultListColumnId(id) ? ResultListColumnSourceIndex[id] : -1; }

    // The table of a spectrum stored with this weighting: 0 Z, 1 A, 2 C, any other value none.
    const BandTable &BandCorrectionTable(int spectrumWeighting) const;
    // The table of a target weighting letter: 'Z', 'A' or 'C'.
    const BandTable &BandCorrectionTarget(char weighting) const;
    // A third-octave band level (hundredths of a dB) of a spectrum stored with storedWeighting, in the
    // target weighting; band outside 0..33 gives the level unchanged.
    qint32 Reweight(qint32 level, int band, int storedWeighting, char targetWeighting) const;
};
