#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>

// The vocabulary of intervals and setup choices. The main window's load builds it once; the setup
// table, the displays, the data tab and the export read it. Only the storage mask changes later.
struct ChoiceTables {
    struct IntervalEntry {
        QString Name;
        qint32 PerHour = 0; // 0 where no count applies
    };
    struct WeekIntervalEntry {
        QString Name;
        qint32 PerWeek = 0;
    };
    struct OptionEntry {
        QString Name;
        qint16 Value = 0;
    };
    struct OctaveIntervalEntry {
        QString Name;
        qint16 Code = 0;
    };

    // Bit r set: interval code r may be chosen for that value (setup table numbering).
    std::array<qint32, 31> StorageIntervalMask{};
    std::array<qint32, 29> DisplayIntervalMask{};
    std::array<qint32, 29> PrintIntervalMask{};

    // [column][code]; column 1 below firmware 1.44, column 2 from 1.44; column 0 is unused.
    std::array<std::array<IntervalEntry, 16>, 3> StorageIntervalTable{};
    std::array<WeekIntervalEntry, 22> WeekIntervalTable{};
    // [column][storage code]: the week table row of the same interval.
    std::array<std::array<qint16, 16>, 3> IntervalRowMap{};
    std::array<IntervalEntry, 16> DisplayIntervalTable{};
    std::array<QString, 16> PrintIntervalNames{};
    std::array<OptionEntry, 2> SynchronisationTable{};
    std::array<OptionEntry, 9> PeakLevelTable{};
    std::array<OptionEntry, 8> LAFnPercentTable{};
    std::array<OptionEntry, 2> LAEWeightingTable{};
    std::array<OptionEntry, 4> OctaveWeightingTable{};
    std::array<OptionEntry, 2> OctaveModeTable{};
    std::array<QString, 32> MeasurementValueNames{};
    std::array<QString, 32> HistorySourceTable{};
    std::array<OctaveIntervalEntry, 14> OctaveIntervalTable{};

    // Fills every table in the load's order.
    void Build();

    // The captions of the option lists, as their list boxes show them.
    QStringList SynchronisationNames() const;
    QStringList PeakLevelNames() const;
    QStringList LAFnPercentNames() const;
    QStringList LAEWeightingNames() const;
    QStringList OctaveWeightingNames() const; // rows 0 to 2; "no Weighting" is never offered
    QStringList OctaveModeNames() const;
};
