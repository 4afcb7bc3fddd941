/*
 * Works out which history values and result-list columns a measurement can export, and at which
 * interval. The record's storage channels are first turned into one code per value or column, held
 * in an ExportOffer. The user's lists are then filtered against that offer: order and wished
 * interval come from the list, the storage code from the offer. A wished interval that the value
 * cannot take is replaced by the one belonging to its storage interval.
 */
#include "export/ExportOffer.h"

#include "link/StorageFiles.h"
#include "setup/ChoiceTables.h"

namespace {

// Without a third-octave spectrum only the spectrum of the measured weighting is there.
template <size_t N> void keepMeasuredSpectrum(const StorageFileRecord &r, std::array<qint16, N> &codes, int z) {
    // z is the id of the first of three neighbouring spectrum entries, and weighting 0, 1 or 2
    // keeps z, z + 1 or z + 2. With z = 10 and weighting 1, entries 10 and 12 are cleared and 11
    // stays. Another weighting clears none.
    if (r.ThirdOctaveSpectrum != 0)
        return;
    switch (r.SpectrumWeighting) {
    case 0:
        codes[size_t(z + 1)] = codes[size_t(z + 2)] = 0;
        break;
    case 1:
        codes[size_t(z)] = codes[size_t(z + 2)] = 0;
        break;
    case 2:
        codes[size_t(z)] = codes[size_t(z + 1)] = 0;
        break;
    default:
        break;
    }
}

} // namespace

ExportOffer MeasurementExportOffer(const ExportValueTables &tables, const StorageFileRecord &record,
                                   const std::array<qint16, 31> *requestChannels) {
    ExportOffer offer;
    offer.IntervalColumn = record.StorageIntervalColumn == 2 ? 2 : 1;
    std::array<qint16, 31> channels{};
    for (size_t ch = 0; ch < channels.size(); ++ch) {
        const int code = record.StorageIntervals[ch];
        // A code the interval table does not hold counts as not stored.
        channels[ch] = code < 0 || code > 15 ? 0 : qint16(code);
        // Only a channel this measurement does not store is filled from the request, so its own
        // interval code is never replaced.
        if (channels[ch] == 0 && requestChannels)
            channels[ch] = (*requestChannels)[ch];
    }
    // A value whose source lies outside channels 0 to 30 gets code 0 and is thus not offered.
    const auto codeOf = [&channels](int channel) -> qint16 {
        return channel < 0 || channel > 30 ? qint16(0) : channels[size_t(channel)];
    };

    for (int i = 0; i < FileValueId::Overrange; ++i)
        offer.FileValueCodes[size_t(i)] = codeOf(tables.FileValueSource(i));
    // Has to follow the loop above, which would otherwise fill the cleared spectrum entries again.
    keepMeasuredSpectrum(record, offer.FileValueCodes, FileValueId::SpectrumZ);
    // The record flags are in every record; pause, back erase and break are never offered.
    for (int i = FileValueId::Overrange; i <= FileValueId::Marker; ++i)
        offer.FileValueCodes[size_t(i)] = 1;

    for (int i = 0; i < ResultListColumnId::Overrange; ++i)
        offer.ResultListCodes[size_t(i)] = codeOf(tables.ResultListColumnSource(i));
    keepMeasuredSpectrum(record, offer.ResultListCodes, ResultListColumnId::SpectrumZ);
    // These columns are set last and unconditionally, so entry 0 loses whatever code the loop gave
    // it.
    for (int i : {0, int(ResultListColumnId::Overrange), int(ResultListColumnId::Underrange),
                  int(ResultListColumnId::Duration)})
        offer.ResultListCodes[size_t(i)] = 1;
    return offer;
}

// An id not listed here, including one outside the tables, keeps the interval it is stored at.
bool CanChangeExportInterval(int valueId) {
    switch (valueId) {
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 12:
    case 13:
    case 14:
    case 18:
    case 19:
    case 21:
    case 22:
    case 23:
    case 26:
    case 27:
    case 29:
    case 32:
    case 33:
    case 34:
        return true;
    default:
        return false;
    }
}

int NaturalExportInterval(const ExportOffer &offer, const ChoiceTables &choices, int valueId) {
    // FileValueCode also gives 0 for an unknown id, so without this test such an id would be
    // looked up as code 0 instead of returning 0.
    if (!ExportValueTables::IsFileValueId(valueId))
        return 0;
    const int code = offer.FileValueCode(valueId);
    if (code < 0 || code > 15)
        return 0;
    return choices.IntervalRowMap[size_t(offer.IntervalColumn)][size_t(code)];
}

int OfferedExportInterval(const ExportOffer &offer, const ChoiceTables &choices, int valueId, int storedInterval) {
    const int natural = NaturalExportInterval(offer, choices, valueId);
    if (!offer.OffersFileValue(valueId))
        return natural;
    // OffersFileValue has passed, so c is 1 to 14 here and can index the storage interval table.
    const int c = offer.FileValueCode(valueId);
    const int s = storedInterval;
    // A week has 168 hours, which brings both rates to the same unit. A value stored 60 times an
    // hour gives 10080 a week: an export at 168 a week is accepted, one at 604800 is not and falls
    // back to the natural interval. The range test on s must stay ahead of the table access, and a
    // stored 1 always yields the natural interval.
    if (s != 1 && s >= 0 && s <= 21 &&
        qint64(choices.StorageIntervalTable[size_t(offer.IntervalColumn)][size_t(c)].PerHour) * 168 >=
            qint64(choices.WeekIntervalTable[size_t(s)].PerWeek) &&
        CanChangeExportInterval(valueId))
        return s;
    return natural;
}

namespace {

// The entries of list whose ids are offered, in its order, each made by entry. Ids beyond the table and a repeated id
// (a damaged registry) are dropped: each listed value stands for exactly one column.
template <size_t Count, typename Offered, typename Entry>
std::vector<ExportValueEntry> offeredOnce(const std::vector<ExportValueEntry> &list, Offered offered, Entry entry) {
    // Entry 0 is a placeholder, as in the incoming list, so the result has size 1 when nothing is
    // offered.
    std::vector<ExportValueEntry> out(1);
    std::array<bool, Count> seen{};
    for (size_t j = 1; j < list.size(); ++j) {
        const int id = list[j].ValueId;
        // The range tests must precede the access to seen. Of a repeated id the first entry wins:
        // ids 5, 7, 5 give 5, 7.
        if (!offered(id) || id < 0 || size_t(id) >= Count || seen[size_t(id)])
            continue;
        seen[size_t(id)] = true;
        out.push_back(entry(id, list[j]));
    }
    return out;
}

} // namespace

std::vector<ExportValueEntry> OfferedFileValues(const std::vector<ExportValueEntry> &list, const ExportOffer &offer,
                                                const ChoiceTables &choices) {
    return offeredOnce<ExportValueTables::FileValueCount>(
        list, [&](int id) { return offer.OffersFileValue(id); },
        [&](int id, const ExportValueEntry &listed) {
            // Only the export interval is taken from the user's entry; the storage code is this
            // measurement's own.
            return ExportValueEntry{qint16(id), offer.FileValueCode(id),
                                    qint16(OfferedExportInterval(offer, choices, id, listed.ExportInterval))};
        });
}

std::vector<ExportValueEntry> OfferedResultListColumns(const std::vector<ExportValueEntry> &list,
                                                       const ExportOffer &offer) {
    return offeredOnce<ExportValueTables::ResultListColumnCount>(
        list, [&](int id) { return offer.OffersResultListColumn(id); },
        [&](int id, const ExportValueEntry &) {
            // Result-list columns carry no export interval, so it is set to 0 whatever the user's
            // entry holds.
            return ExportValueEntry{qint16(id), offer.ResultListCodes[size_t(id)], 0};
        });
}
