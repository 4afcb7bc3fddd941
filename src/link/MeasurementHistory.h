#pragma once

#include "link/MeasurementValues.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <vector>

// A history array: record 0 and the stored records 1..Count(). Records live in fixed chunks, so an append
// costs constant time, never moves the records already stored, and leaves at most one chunk unused.
template <typename T> class HistoryArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    static constexpr int ChunkBits = 12;
    static constexpr qint32 ChunkSize = qint32(1) << ChunkBits;

    qint32 Count() const { return count_; }
    // Record n, or an all-zero record when n is outside 0..Count().
    const T &operator[](qint32 n) const {
        if (n < 0 || n > count_ || chunks_.empty())
            return zero_;
        return chunks_[std::size_t(n >> ChunkBits)][std::size_t(n & (ChunkSize - 1))];
    }
    // Room for records 0..Capacity()-1 is allocated.
    std::size_t Capacity() const { return chunks_.size() * std::size_t(ChunkSize); }

private:
    friend class MeasurementHistory;

    T &at(qint32 n) { return chunks_[std::size_t(n >> ChunkBits)][std::size_t(n & (ChunkSize - 1))]; }
    // Appends and returns the new count, or 0 when the array could not grow.
    qint32 Append(const T &record);
    void Clear() {
        chunks_.clear();
        count_ = 0;
    }

    // Chunks are left uninitialised: only records 0..Count() are ever read, and each is written first.
    struct ChunkFree {
        void operator()(T *p) const { std::free(p); }
    };
    std::vector<std::unique_ptr<T[], ChunkFree>> chunks_; // none while empty: record 0 then reads as zero
    qint32 count_ = 0;
    static inline const T zero_{};
};

// The fast history, compact: per record its time and the three levels (10 bytes, in chunks as above); the
// masks and codes once per run of records that share them. Reads give the records as stored.
class FastHistoryArray {
public:
    using Record = MeasurementValue125msRecord;
    static constexpr int ChunkBits = 12;
    static constexpr qint32 ChunkSize = qint32(1) << ChunkBits;

    qint32 Count() const { return count_; }
    // Record n, or an all-zero record when n is outside 0..Count().
    Record operator[](qint32 n) const;
    // Room for records 0..Capacity()-1 is allocated.
    std::size_t Capacity() const { return chunks_.size() * std::size_t(ChunkSize); }
    // The bytes allocated for the records (chunks and runs).
    std::size_t Bytes() const;

private:
    friend class MeasurementHistory;

    // Appends and returns the new count, or 0 when the array could not grow.
    qint32 Append(const Record &record);
    void SetFirst(const Record &record) { first_ = record; }
    void Clear();

    struct Codes {
        qint32 PresentMask = 0, UpdatedMask = 0;
        qint16 OverflowCode = 0, UnderrangeCode = 0, MarkerFlag = 0;
        friend bool operator==(const Codes &, const Codes &) = default;
    };
    struct Run {
        qint32 First; // the run's first record
        Codes Value;
    };
    struct Chunk {
        qint32 Time[ChunkSize];
        std::array<qint16, 3> Levels[ChunkSize]; // LAF_t, LAS_t, LCF_t
    };
    const Codes &codes(qint32 n) const;

    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::vector<Run> runs_; // by First, from record 1
    Record first_{};        // record 0
    qint32 count_ = 0;
    mutable std::size_t lastRun_ = 0; // reads mostly go forward
};

// What a run of consecutive reduced records holds, so that the graph can take a run that falls into one
// pixel column at once: records first..first+Size-1 of the reduced history, aligned to Size from record 1.
// The levels of each value are kept apart (HistoryBlockLevels), so that the graph reads only its traces'.
struct HistoryBlock {
    static constexpr int Values = HistoryValueIndex::Count;
    qint32 FirstTime = 0, LastTime = 0, MinTime = 0, MaxTime = 0;
    qint32 MaxStep = 0;    // the largest time step between two records of the block
    quint32 PointMask = 0; // values that are present and valid in at least one record
    quint16 Overflows = 0; // records with overflow bit 0
    quint16 Markers = 0;   // records with marker bit 0
};

// What a block holds of one value; the Integer slots only (the Long slots, time and durations, are never
// drawn).
struct HistoryBlockLevels {
    qint16 Min = 0, Max = 0;
    qint16 Last = 0;      // the level of the last record with the value
    quint8 LastPoint = 0; // and that record's offset in the block
};

// Blocks of the reduced history at two sizes, appended with it.
class HistoryBlocks {
public:
    static constexpr int SmallBits = 3, LargeBits = 6;
    static constexpr qint32 Small = 1 << SmallBits, Large = 1 << LargeBits;
    // The largest complete block that starts at record first and ends at or before record last; null when
    // none does.
    const HistoryBlock *At(qint32 first, qint32 last, qint32 *size) const;
    // The complete block of that size (Small or Large) that starts at record first, aligned to it; null
    // while it is still filling.
    const HistoryBlock *Complete(qint32 first, qint32 size) const {
        const bool large = size == Large;
        const std::size_t b = std::size_t(first - 1) >> (large ? LargeBits : SmallBits);
        if (first < 1 || qint64(b + 1) * size > count_)
            return nullptr;
        return &(large ? large_ : small_).Heads[b];
    }
    // The levels of value v, an Integer slot, in the block of that size that starts at record first (as At or
    // Complete gave it).
    const HistoryBlockLevels &Levels(qint32 first, qint32 size, int v) const {
        const bool large = size == Large;
        const Blocks &blocks = large ? large_ : small_;
        return blocks.Levels[std::size_t(v)][std::size_t(first - 1) >> (large ? LargeBits : SmallBits)];
    }
    std::size_t Bytes() const { return small_.Bytes() + large_.Bytes(); }

private:
    friend class MeasurementHistory;
    struct Blocks {
        std::vector<HistoryBlock> Heads;
        // Per value, by block; none for the Long slots.
        std::array<std::vector<HistoryBlockLevels>, HistoryBlock::Values> Levels;
        void Add(const MeasurementValueRecord &record, int offset);
        void Clear();
        std::size_t Bytes() const;
    };
    void Add(const MeasurementValueRecord &record, qint32 n);
    void Clear();
    Blocks small_, large_;
    qint32 count_ = 0;
};

// The three histories of the live values that the history graph draws: one record per second, one fast
// record per 125 ms and one reduced record per four seconds.
class MeasurementHistory {
public:
    MeasurementHistory();

    // Appends a one-second record; the new count, or 0 when nothing was stored. A time below one second
    // while records exist starts a new history.
    qint32 AddMeasurementValueRecord(const MeasurementValueRecord &record);
    // Appends the fast part of a record; the new count, or 0 when nothing was stored.
    qint32 AddMeasurementValue125msRecord(const MeasurementValueRecord &record);
    // Appends ReducedWorkRecord on every fourth second and clears it; the new count, or 0.
    qint32 AddReducedMeasurementValueRecord();

    // Folds the current values of a one-second record into ReducedWorkRecord.
    void FoldCurrentValues(const MeasurementValueRecord &currentValues);
    // Folds the fast levels of a fast record into ReducedWorkRecord.
    void FoldFastRecord(const MeasurementValueRecord &record);

    void ResetMeasurementValueHistory();
    void ResetMeasurementValue125msHistory();

    MeasurementValueRecord GetMeasurementValueRecord(qint32 n) const { return values_[n]; }
    MeasurementValue125msRecord GetMeasurementValue125msRecord(qint32 n) const { return fast_[n]; }

    // Whether a one-second record enters the histories: from firmware 1.01 while the device measures
    // by the record's own flag, up to 1.00 by the polled device state.
    static bool EntersHistory(qint16 firmwareVersion, qint16 deviceState, qint16 recordFlags);

    // The live-value handler's one call for a one-second record, after CurrentValues took it: when the record
    // enters the histories, the one-second and the fast append, the fold and the reduced append, in this
    // order. Returns whether it entered.
    bool StoreOneSecondRecord(const MeasurementValueRecord &record, const MeasurementValueRecord &currentValues,
                              qint16 firmwareVersion, qint16 deviceState);
    // The handler's one call for a fast record: appended while the device measures, and folded into the
    // reduced history when it was stored. Returns the new fast count, or 0.
    qint32 StoreFastRecord(const MeasurementValueRecord &record);

    const HistoryArray<MeasurementValueRecord> &MeasurementValueHistory() const { return values_; }
    const HistoryArray<MeasurementValueRecord> &ReducedMeasurementValueHistory() const { return reduced_; }
    const FastHistoryArray &MeasurementValue125msHistory() const { return fast_; }
    const HistoryBlocks &ReducedBlocks() const { return reducedBlocks_; }

    // The current four-second interval; the handler sets its Time from every live-value reply.
    MeasurementValueRecord &ReducedWorkRecord() { return work_; }
    const MeasurementValueRecord &ReducedWorkRecord() const { return work_; }

    // How often the one-second history received its first record; the graph restarts when it grows.
    qint32 HistoryRestartCount() const { return restartCount_; }

private:
    void ClearWorkRecord(qint16 missing, qint16 missingMinimum);

    HistoryArray<MeasurementValueRecord> values_;
    HistoryArray<MeasurementValueRecord> reduced_;
    HistoryBlocks reducedBlocks_;
    FastHistoryArray fast_;
    MeasurementValueRecord work_;
    qint32 restartCount_ = 0;
};
