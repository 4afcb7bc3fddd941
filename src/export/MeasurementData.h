#pragma once

#include "link/DeviceTime.h"

#include <QtGlobal>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

// An array in pages of 4096 entries: it grows without copying what it holds and is cut to size without
// a second copy, so a day of samples never needs twice its room. Pages not yet written read as zero.
template <typename T> class PagedArray {
public:
    static constexpr size_t PageBits = 12;
    static constexpr size_t PageSize = size_t(1) << PageBits;

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    const T &operator[](size_t i) const {
        const size_t page = i >> PageBits;
        if (page >= m_pages.size() || !m_pages[page])
            return zero();
        return m_pages[page][i & (PageSize - 1)];
    }

    // The entries of page n (from n * PageSize), or null for a page never written: for readers that walk
    // an array in order.
    const T *Page(size_t n) const { return n < m_pages.size() ? m_pages[n].get() : nullptr; }

    // The entry for writing; the array grows to hold it.
    T &Ref(size_t i) {
        if (i >= m_size)
            m_size = i + 1;
        const size_t page = i >> PageBits;
        if (page >= m_pages.size())
            m_pages.resize(page + 1);
        if (!m_pages[page])
            m_pages[page] = std::make_unique<T[]>(PageSize); // value-initialised: all zero
        return m_pages[page][i & (PageSize - 1)];
    }

    // n entries; entries past n are dropped, new ones read as zero.
    void resize(size_t n) {
        if (n < m_size) {
            const size_t keepPages = (n + PageSize - 1) >> PageBits;
            if (m_pages.size() > keepPages)
                m_pages.resize(keepPages);
            if (n % PageSize != 0 && keepPages > 0 && keepPages <= m_pages.size() && m_pages[keepPages - 1])
                for (size_t i = n % PageSize; i < PageSize; ++i)
                    m_pages[keepPages - 1][i] = T{};
            m_pages.shrink_to_fit();
        }
        m_size = n;
    }

    void clear() {
        m_pages.clear();
        m_pages.shrink_to_fit();
        m_size = 0;
    }

    // Bytes held, for the memory checks of the benchmark and the fuzz harness.
    size_t AllocatedBytes() const {
        size_t bytes = m_pages.capacity() * sizeof(std::unique_ptr<T[]>);
        for (const auto &p : m_pages)
            if (p)
                bytes += PageSize * sizeof(T);
        return bytes;
    }

private:
    static const T &zero() {
        static const T z{};
        return z;
    }
    std::vector<std::unique_ptr<T[]>> m_pages;
    size_t m_size = 0;
};

// A tick is 1/256 s.
constexpr qint64 TicksPerHour = 921600;
constexpr qint64 TicksPerDay = 22118400;
constexpr qint64 TicksPerWeek = 154828800;

// Ticks as a DeviceTime: floor seconds, the fraction 0..255; seconds wrap like the 32-bit field.
inline DeviceTime DeviceTimeFromTicks(qint64 ticks) {
    DeviceTime t;
    t.Seconds = qint32(quint32(quint64(ticks >> 8))); // an arithmetic shift: floor also below zero
    t.Fraction = quint8(ticks & 255);
    return t;
}

// Entries are packed: a day at 62.5 ms holds millions of them.
#pragma pack(push, 1)

// One committed record of a measurement data file.
struct DataRecordEntry {
    qint64 RecordTicks = 0;      // measurement time of the record, pauses not counted
    qint64 ClockTicks = 0;       // clock time of the record counted from the start
    quint32 ChannelMask = 0;     // bit n: channel n read (0 time stamp, 1..27 values, 30 spectrum)
    qint32 IntervalPosition = 0; // position of the record within the week, in ticks
    quint8 RecordFlags = 0;
    quint8 ExtraItems = 0;

    DeviceTime RecordTime() const { return DeviceTimeFromTicks(RecordTicks); }
    DeviceTime ClockTime() const { return DeviceTimeFromTicks(ClockTicks); }
    // Bit i: value id i present (0, 1, 2 always; n + 2 for channel n of 1..27); 0 for an empty entry.
    quint32 ValueMask() const {
        if ((ChannelMask & 0x4FFFFFFEu) == 0)
            return 0;
        return 7u | ((ChannelMask & 0x0FFFFFFEu) << 2);
    }
    // Bit i: value id 32 + i present (0..2 with a spectrum; 3, 4, 5 always); 0 for an empty entry.
    quint32 ValueMaskHigh() const {
        if ((ChannelMask & 0x4FFFFFFEu) == 0)
            return 0;
        return 0x38u | ((ChannelMask & 0x40000000u) ? 7u : 0u);
    }
};

struct SampleEntry {
    qint16 Value = 0;
    quint8 SampleFlags = 0;
};

struct LongSampleEntry {
    qint32 Value = 0;
    quint8 SampleFlags = 0;
};

#pragma pack(pop)

// Not packed: its bands are read as an array; one byte of padding in 70.
struct SpectrumEntry {
    std::array<qint16, 34> Bands{};
    quint8 SampleFlags = 0;
};

// SampleFlags bits.
enum SampleFlag : quint8 {
    SampleGap = 1,          // not one storage interval after the channel's previous sample
    SampleSynchronised = 2, // a gap taken up by a full hour
    SampleEnd = 4,          // the channel's last sample, in place of a gap
    SampleAfterPause = 8,   // first sample after a pause start or a back-erase that moved the clock
};

struct MeasurementEvent {
    qint16 EventType = 0; // 0 pause, 1 back erase, 2 break, 3 marker, 4 power state
    DeviceTime EventTime;
    qint16 EventValue = 0;
    DeviceTime EventEndTime;
};

// The measurement data of one export, filled by the reader, read by every writer.
struct MeasurementData {
    PagedArray<DataRecordEntry> DataRecords;
    // Channels 1..9 and 13..27; 0, 10..12 and 28 stay empty.
    std::array<PagedArray<SampleEntry>, 28> ChannelSamples;
    // Channels 10..12 (the LCpeak> durations) at index n - 10.
    std::array<PagedArray<LongSampleEntry>, 3> LongChannelSamples;
    PagedArray<SpectrumEntry> SpectrumSamples;
    // Entry 0 stays empty; the events are 1..MeasurementEventCount.
    std::vector<MeasurementEvent> MeasurementEvents = std::vector<MeasurementEvent>(1);
    qint32 MeasurementEventCount = 0;
    bool MeasurementEventsRead = false;
    // By value source index 0..37; -1 = the source occurred.
    std::array<qint16, 38> ValueSourcePresent{};

    static bool IsLongChannel(int n) { return n >= 10 && n <= 12; }
    // Samples held for channel n (1..27, 30 the spectrum).
    size_t SampleCount(int n) const;
    // Value and flags of sample i of channel n of 1..27.
    qint32 SampleValue(int n, size_t i) const;
    quint8 SampleFlags(int n, size_t i) const;

    size_t AllocatedBytes() const;
};
