/*
 * Holds a running measurement in memory as three series numbered from 1: the one-second records,
 * the fast records with three levels and their codes, and a reduced series with one record for
 * four one-second ones. StoreOneSecondRecord feeds all three and StoreFastRecord the fast one;
 * both also fold into work_, where the extremes gather until AddReducedMeasurementValueRecord
 * stores them. Blocks over the reduced series keep extremes ready, so that a long span can be read
 * without visiting each record. Appending gives the new record's number, or 0 when nothing was
 * stored, and a time back near zero starts a series afresh.
 */
#include "link/MeasurementHistory.h"

#include "link/DeviceState.h"

#include <algorithm>
#include <new>

namespace {

MeasurementValue125msRecord fastPart(const MeasurementValueRecord &r) {
    MeasurementValue125msRecord f;
    f.PresentMask = r.PresentMask;
    f.UpdatedMask = r.UpdatedMask;
    f.Time = r.Time;
    f.LAF_t = r.LAF_t;
    f.LAS_t = r.LAS_t;
    f.LCF_t = r.LCF_t;
    f.OverflowCode = r.OverflowCode;
    f.UnderrangeCode = r.UnderrangeCode;
    f.MarkerFlag = r.MarkerFlag;
    return f;
}

} // namespace

template <typename T> qint32 HistoryArray<T>::Append(const T &record) {
    const qint32 n = count_ + 1;
    // Slot 0 is reserved, so record n needs room for n + 1 slots: with room for 1000, record 999
    // still fits and record 1000 takes a new chunk.
    if (Capacity() <= std::size_t(n)) {
        // A failed growth leaves the record unstored.
        std::unique_ptr<T[], ChunkFree> chunk(static_cast<T *>(std::malloc(sizeof(T) * std::size_t(ChunkSize))));
        if (!chunk)
            return 0;
        try {
            chunks_.push_back(std::move(chunk));
        } catch (const std::bad_alloc &) {
            // The chunk was not handed over and is freed on return; count_ is unchanged, so the
            // array is as before.
            return 0;
        }
        // Memory from malloc is unset, and the first append writes slot 1 only, so slot 0 gets a
        // defined value here.
        if (n == 1)
            at(0) = T{};
    }
    at(n) = record;
    count_ = n;
    return n;
}

// Folds one record into the newest block. Offset 0 opens a block, so offsets must come in order
// from 0; a first call with another one would find no block. Head and levels of a block share one
// index, while the lists of the long slots stay empty.
void HistoryBlocks::Blocks::Add(const MeasurementValueRecord &r, int offset) {
    if (offset == 0) {
        Heads.emplace_back();
        for (int v = 1; v < HistoryBlock::Values; ++v)
            if (!MeasurementValueRecord::IsLongSlot(v))
                Levels[size_t(v)].emplace_back();
    }
    HistoryBlock &head = Heads.back();
    if (offset == 0) {
        head.FirstTime = head.MinTime = head.MaxTime = r.Time;
    } else {
        // The difference is taken in 64 bits, so it cannot overflow, and is capped to fit the
        // 32-bit field. Minimum and maximum time are kept apart from first and last because the
        // time may step back within a block.
        head.MaxStep = std::max(head.MaxStep, qint32(std::min<qint64>(qint64(r.Time) - head.LastTime, 1 << 30)));
        head.MinTime = std::min(head.MinTime, r.Time);
        head.MaxTime = std::max(head.MaxTime, r.Time);
    }
    head.LastTime = r.Time;
    head.Overflows += (r.OverflowCode & 1) != 0;
    head.Markers += (r.MarkerFlag & 1) != 0;
    // A value counts as a point only when it is both valid and present; others leave the extremes
    // alone.
    const quint32 points = quint32(r.ValidMask) & quint32(r.PresentMask);
    for (int v = 1; v < HistoryBlock::Values; ++v) {
        if (!((points >> v) & 1u) || MeasurementValueRecord::IsLongSlot(v))
            continue;
        const qint16 level = qint16(r.Value(v));
        HistoryBlockLevels &l = Levels[size_t(v)].back();
        // The bit tells whether this block already has a point for the value. The first one sets
        // both extremes: 512, 498, 530 end as minimum 498, maximum 530 and last 530.
        if (!((head.PointMask >> v) & 1u)) {
            l.Min = l.Max = level;
            head.PointMask |= 1u << v;
        } else {
            l.Min = std::min(l.Min, level);
            l.Max = std::max(l.Max, level);
        }
        // The offset is kept in one byte, so a block must not hold more than 256 records.
        l.LastPoint = quint8(offset);
        l.Last = level;
    }
}

void HistoryBlocks::Blocks::Clear() {
    Heads.clear();
    for (auto &levels : Levels)
        levels.clear();
}

// Counts reserved space, not entries in use: clearing a vector keeps its capacity, so the figure
// does not fall after Clear.
std::size_t HistoryBlocks::Blocks::Bytes() const {
    std::size_t bytes = Heads.capacity() * sizeof(HistoryBlock);
    for (const auto &levels : Levels)
        bytes += levels.capacity() * sizeof(HistoryBlockLevels);
    return bytes;
}

void HistoryBlocks::Add(const MeasurementValueRecord &record, qint32 n) {
    count_ = n;
    // Numbers start at 1 and offsets at 0: with a block size of 16, record 16 is the last of its
    // block and record 17 opens the next. Records must therefore be added without gaps.
    for (auto [blocks, size] : {std::pair{&small_, Small}, std::pair{&large_, Large}})
        blocks->Add(record, int((n - 1) % size));
}

void HistoryBlocks::Clear() {
    count_ = 0;
    small_.Clear();
    large_.Clear();
}

// Gives the largest full block that starts exactly at first and ends by last, or null when the
// caller has to go by single records; size is written only with a block. For a size of 16, first
// 17 and last 40 match the block 17 to 32 once 32 records exist, while first 18 matches none.
const HistoryBlock *HistoryBlocks::At(qint32 first, qint32 last, qint32 *size) const {
    if (first < 1)
        return nullptr;
    for (auto [blocks, s] : {std::pair{&large_, Large}, std::pair{&small_, Small}}) {
        // Only a full block: the last one may still be filling.
        const qint32 b = (first - 1) / s;
        if ((first - 1) % s == 0 && first + s - 1 <= last && (b + 1) * s <= count_) {
            *size = s;
            return &blocks->Heads[size_t(b)];
        }
    }
    return nullptr;
}

// A number outside the series gives an empty record. Record 0 is held apart in first_; the others
// are put together from the chunk with time and levels and the run with the codes, hence the
// return by value.
FastHistoryArray::Record FastHistoryArray::operator[](qint32 n) const {
    if (n < 0 || n > count_)
        return Record{};
    if (n == 0)
        return first_;
    const Chunk &chunk = *chunks_[std::size_t(n >> ChunkBits)];
    const std::size_t i = std::size_t(n & (ChunkSize - 1));
    const Codes &c = codes(n);
    Record r;
    r.PresentMask = c.PresentMask;
    r.UpdatedMask = c.UpdatedMask;
    r.Time = chunk.Time[i];
    r.OverflowCode = c.OverflowCode;
    r.UnderrangeCode = c.UnderrangeCode;
    r.MarkerFlag = c.MarkerFlag;
    r.LAF_t = chunk.Levels[i][0];
    r.LAS_t = chunk.Levels[i][1];
    r.LCF_t = chunk.Levels[i][2];
    return r;
}

// Codes are stored only where they change, and a run holds until the next one starts. With runs
// starting at 1, 40 and 90, record 60 finds 90 as the first later start and steps back to 40. n
// must be a stored record. The last run is remembered to make reading in order quick; as this
// const method writes it, reads from two threads need a lock.
const FastHistoryArray::Codes &FastHistoryArray::codes(qint32 n) const {
    const auto holds = [&](std::size_t k) {
        return runs_[k].First <= n && (k + 1 == runs_.size() || runs_[k + 1].First > n);
    };
    if (lastRun_ < runs_.size() && holds(lastRun_))
        return runs_[lastRun_].Value;
    if (lastRun_ + 1 < runs_.size() && holds(lastRun_ + 1))
        return runs_[++lastRun_].Value;
    const auto it =
        std::upper_bound(runs_.begin(), runs_.end(), n, [](qint32 m, const Run &run) { return m < run.First; });
    lastRun_ = std::size_t(it - runs_.begin()) - 1;
    return runs_[lastRun_].Value;
}

std::size_t FastHistoryArray::Bytes() const {
    return chunks_.size() * sizeof(Chunk) + runs_.capacity() * sizeof(Run);
}

qint32 FastHistoryArray::Append(const Record &record) {
    const qint32 n = count_ + 1;
    const Codes c{record.PresentMask, record.UpdatedMask, record.OverflowCode, record.UnderrangeCode,
                  record.MarkerFlag};
    // A failed growth leaves the record unstored.
    try {
        if (Capacity() <= std::size_t(n))
            chunks_.push_back(std::unique_ptr<Chunk>(new Chunk)); // left uninitialised, as above
        // Added after the chunk: the other way round, a failed chunk would leave a run for a
        // record that was never stored. Records with unchanged codes share one run.
        if (runs_.empty() || !(runs_.back().Value == c))
            runs_.push_back(Run{n, c});
    } catch (const std::bad_alloc &) {
        return 0;
    }
    Chunk &chunk = *chunks_[std::size_t(n >> ChunkBits)];
    const std::size_t i = std::size_t(n & (ChunkSize - 1));
    chunk.Time[i] = record.Time;
    chunk.Levels[i] = {record.LAF_t, record.LAS_t, record.LCF_t};
    count_ = n;
    return n;
}

void FastHistoryArray::Clear() {
    chunks_.clear();
    runs_.clear();
    // Clearing alone would keep the memory, which Bytes() counts by capacity.
    runs_.shrink_to_fit();
    first_ = Record{};
    count_ = 0;
    lastRun_ = 0;
}

MeasurementHistory::MeasurementHistory() {
    // Starts as after a reset, so that a fold before the first identification compares against "missing".
    ResetMeasurementValueHistory();
}

qint32 MeasurementHistory::AddMeasurementValueRecord(const MeasurementValueRecord &record) {
    // Times are in tenths of a second, so a record from the first second restarts a filled series.
    // Time 0 clears it too but is not stored itself.
    if (record.Time < 10 && values_.Count() > 0)
        ResetMeasurementValueHistory(); // a new measurement
    if (record.Time == 0)
        return 0;
    const bool first = values_.Count() == 0;
    const qint32 count = values_.Append(record);
    if (count == 0)
        return 0;
    if (first) {
        // Record 0 lets the graph start half a second before the first value.
        MeasurementValueRecord &zero = values_.at(0);
        zero = record;
        // A first record at 10 puts record 0 at 5, one at 3 puts it at 0; none of its values
        // counts as valid.
        zero.Time = std::max(record.Time - 5, 0);
        zero.ValidMask = 0;
        ++restartCount_;
    }
    return count;
}

qint32 MeasurementHistory::AddMeasurementValue125msRecord(const MeasurementValueRecord &record) {
    // Clears the fast series alone; the one-second and reduced series have their own restart.
    if (record.Time < 2 && fast_.Count() > 0)
        ResetMeasurementValue125msHistory();
    if (record.Time == 0)
        return 0;
    const MeasurementValue125msRecord f = fastPart(record);
    const bool first = fast_.Count() == 0;
    const qint32 count = fast_.Append(f);
    if (count != 0 && first)
        fast_.SetFirst(f);
    return count;
}

qint32 MeasurementHistory::AddReducedMeasurementValueRecord() {
    // Goes by the count of one-second records, so it must run after their append: records 4, 8 and
    // 12 each complete a group.
    if (values_.Count() % 4 != 0 || work_.Time == 0)
        return 0;
    const bool first = reduced_.Count() == 0;
    const qint32 count = reduced_.Append(work_);
    // work_ is not cleared when the store fails, so its extremes carry over into the next reduced
    // record.
    if (count == 0)
        return 0;
    if (first)
        reduced_.at(0) = values_[0];
    reducedBlocks_.Add(work_, count);
    work_.UpdatedMask = 0;
    work_.PresentMask = 0;
    work_.ValidMask = 0;
    work_.OverflowCode = 0;
    work_.UnderrangeCode = 0;
    work_.MarkerFlag = 0;
    ClearWorkRecord(-99, 9999);
    return count;
}

// Presence, status and validity are those of the latest second, while update, overflow, underrange
// and marker bits add up, so an overflow in one of four seconds still shows. Levels of 512, 498,
// 530 and 505 leave 530, or 498 in a minimum slot.
void MeasurementHistory::FoldCurrentValues(const MeasurementValueRecord &cv) {
    work_.PresentMask = cv.PresentMask;
    work_.StatusBits = cv.StatusBits;
    work_.ValidMask = cv.ValidMask;
    work_.UpdatedMask |= cv.UpdatedMask;
    work_.OverflowCode |= cv.OverflowCode;
    work_.UnderrangeCode |= cv.UnderrangeCode;
    work_.MarkerFlag |= cv.MarkerFlag;
    for (int n = 1; n < HistoryValueIndex::Count; ++n) {
        if (MeasurementValueRecord::IsLongSlot(n))
            continue; // the durations above the peak thresholds are not folded
        const qint32 mine = work_.Value(n);
        const qint32 theirs = cv.Value(n);
        work_.SetValue(n, MeasurementValueRecord::IsMinimumSlot(n) ? std::min(mine, theirs) : std::max(mine, theirs));
    }
}

// Lets a short peak between two one-second records reach the reduced series: a fast 640 among
// values up to 600 leaves 640.
void MeasurementHistory::FoldFastRecord(const MeasurementValueRecord &record) {
    work_.LAF_t = std::max(work_.LAF_t, record.LAF_t);
    work_.LAS_t = std::max(work_.LAS_t, record.LAS_t);
    work_.LCF_t = std::max(work_.LCF_t, record.LCF_t);
}

void MeasurementHistory::ResetMeasurementValueHistory() {
    values_.Clear();
    reduced_.Clear();
    reducedBlocks_.Clear();
    work_.UpdatedMask = 0;
    work_.PresentMask = 0;
    work_.ValidMask = 0;
    ClearWorkRecord(-999, 9998);
}

void MeasurementHistory::ResetMeasurementValue125msHistory() {
    fast_.Clear();
}

// The start values must lose against the first real level: low where the maximum is kept, high
// where the minimum is.
void MeasurementHistory::ClearWorkRecord(qint16 missing, qint16 missingMinimum) {
    for (int n = 1; n < HistoryValueIndex::Count; ++n)
        work_.SetValue(n, MeasurementValueRecord::IsMinimumSlot(n) ? missingMinimum : missing);
}

bool MeasurementHistory::EntersHistory(qint16 firmwareVersion, qint16 deviceState, qint16 recordFlags) {
    // Above version 100 the record's own flag decides; up to and including 100 it is the device
    // state.
    if (firmwareVersion > 100)
        return (recordFlags & RecordFlag::NotMeasuring) == 0;
    return InState(deviceState, OperatingState::Measurement);
}

bool MeasurementHistory::StoreOneSecondRecord(const MeasurementValueRecord &record,
                                              const MeasurementValueRecord &currentValues, qint16 firmwareVersion,
                                              qint16 deviceState) {
    if (!EntersHistory(firmwareVersion, deviceState, record.RecordFlags))
        return false;
    // The append comes before the fold because it may reset work_ for a new measurement, which
    // would wipe values already folded. True means the record belonged to a measurement, even if
    // it was not stored.
    AddMeasurementValueRecord(record);
    AddMeasurementValue125msRecord(record);
    FoldCurrentValues(currentValues);
    AddReducedMeasurementValueRecord();
    return true;
}

qint32 MeasurementHistory::StoreFastRecord(const MeasurementValueRecord &record) {
    if (record.RecordFlags & RecordFlag::NotMeasuring)
        return 0;
    const qint32 count = AddMeasurementValue125msRecord(record);
    // Only a stored record is folded: a line without fields reads as an all-zero fast record at time 0,
    // whose zeros must not reach the reduced maxima.
    if (count != 0)
        FoldFastRecord(record);
    return count;
}
