/*
 * Looks up sample counts, values and flags by channel number, choosing between the ordinary
 * channels, the long channels and the spectra, and totals the memory held.
 */
#include "export/MeasurementData.h"

size_t MeasurementData::SampleCount(int n) const {
    if (n == 30)
        return SpectrumSamples.size();
    if (n < 1 || n > 27)
        return 0;
    // Long channels are stored from number 10 on, so a long channel 12 is element 2.
    return IsLongChannel(n) ? LongChannelSamples[size_t(n - 10)].size() : ChannelSamples[size_t(n)].size();
}

qint32 MeasurementData::SampleValue(int n, size_t i) const {
    // Number 30 also gives 0 here, although the count and flags lookups accept it.
    if (n < 1 || n > 27)
        return 0;
    return IsLongChannel(n) ? LongChannelSamples[size_t(n - 10)][i].Value : ChannelSamples[size_t(n)][i].Value;
}

quint8 MeasurementData::SampleFlags(int n, size_t i) const {
    if (n == 30)
        return SpectrumSamples[i].SampleFlags;
    if (n < 1 || n > 27)
        return 0;
    return IsLongChannel(n) ? LongChannelSamples[size_t(n - 10)][i].SampleFlags
                            : ChannelSamples[size_t(n)][i].SampleFlags;
}

size_t MeasurementData::AllocatedBytes() const {
    // Events count by capacity, so reserved but unfilled room is included.
    size_t bytes = DataRecords.AllocatedBytes() + SpectrumSamples.AllocatedBytes() +
                   MeasurementEvents.capacity() * sizeof(MeasurementEvent);
    for (const auto &a : ChannelSamples)
        bytes += a.AllocatedBytes();
    for (const auto &a : LongChannelSamples)
        bytes += a.AllocatedBytes();
    return bytes;
}
