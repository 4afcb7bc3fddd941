#pragma once

#include "export/ExportSettings.h"
#include "export/ExportValueTables.h"

#include <array>
#include <vector>

struct ChoiceTables;
struct StorageFileRecord;

// What one measurement offers the export files: for each history value and result-list column the row of the
// storage interval table at which it stores it. 0 not offered, 1 offered without an interval of its own, 2 to 14 a
// storage interval, 15 in the result only. The settings dialog lists and the writers write from this alone.
struct ExportOffer {
    std::array<qint16, ExportValueTables::FileValueCount> FileValueCodes{};
    std::array<qint16, ExportValueTables::ResultListColumnCount> ResultListCodes{};
    int IntervalColumn = 1; // the column of the storage interval table, 1 or 2

    qint16 FileValueCode(int id) const { return ExportValueTables::IsFileValueId(id) ? FileValueCodes[size_t(id)] : 0; }
    // A history value has a column: it is stored, and not in the result only.
    bool OffersFileValue(int id) const {
        const int c = FileValueCode(id);
        return c > 0 && c < 15;
    }
    // A result-list column has a value, result-only ones included.
    bool OffersResultListColumn(int id) const {
        return ExportValueTables::IsResultListColumnId(id) && ResultListCodes[size_t(id)] > 0;
    }
};

// The offer of the measurement record. requestChannels, per storage channel 1 where another measurement of the same
// export request stores it, offers those channels too (without an interval of their own), as the settings dialog
// shows them; without it the offer is the measurement's alone, as it is written.
ExportOffer MeasurementExportOffer(const ExportValueTables &tables, const StorageFileRecord &record,
                                   const std::array<qint16, 31> *requestChannels = nullptr);

// May the history value be exported at another interval than the one it is stored at.
bool CanChangeExportInterval(int valueId);
// The week table row of the value's own storage interval; 0 for an id or code outside the tables.
int NaturalExportInterval(const ExportOffer &offer, const ChoiceTables &choices, int valueId);
// The export interval of an offered history value that the user set to storedInterval: that one where the value
// may take it and it is not shorter than the value's storage interval, else the natural one.
int OfferedExportInterval(const ExportOffer &offer, const ChoiceTables &choices, int valueId, int storedInterval);

// The user's value list (entries 1..n) as the measurement takes it (entries 1..m): the values it offers in the user's
// order, each once, with its storage interval and the export interval it can take. What it does not offer stays in
// the user's list only.
std::vector<ExportValueEntry> OfferedFileValues(const std::vector<ExportValueEntry> &list, const ExportOffer &offer,
                                                const ChoiceTables &choices);
std::vector<ExportValueEntry> OfferedResultListColumns(const std::vector<ExportValueEntry> &list,
                                                       const ExportOffer &offer);
