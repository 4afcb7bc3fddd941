/*
 * Gives access by slot number to the named members of a live-value record. One constant table maps
 * each number to a pointer to a 16-bit or a 32-bit member. Reads, writes and the slot type queries
 * look the number up there after a shared range check, so a bad number never reaches the table.
 */
#include "link/MeasurementValues.h"

#include <limits>

namespace {

using R = MeasurementValueRecord;
using IntegerSlot = qint16 R::*;
using LongSlot = qint32 R::*;

// Slot of each HistoryValueIndex; exactly one of the two is set.
struct Slot {
    IntegerSlot integer = nullptr;
    LongSlot wide = nullptr;
};

constexpr Slot I(IntegerSlot s) {
    return {s, nullptr};
}
constexpr Slot L(LongSlot s) {
    return {nullptr, s};
}

// The position is the slot number, so entries must keep the order of HistoryValueIndex: entry 12
// is LCpeakAbove1, a Long. A missing last entry would still compile, with both pointers null.
constexpr std::array<Slot, HistoryValueIndex::Count> Slots = {
    L(&R::Time),        I(&R::LAF_Display), I(&R::LAF_t),        I(&R::LAFmax),       I(&R::LAS_Display),
    I(&R::LAS_t),       I(&R::LASmax),      I(&R::LCpeak),       I(&R::LAeq),         I(&R::LAE),
    I(&R::LAFTeq),      I(&R::LAFTeq_LAeq), L(&R::LCpeakAbove1), L(&R::LCpeakAbove2), L(&R::LCpeakAbove3),
    I(&R::LAFn1),       I(&R::LAFn2),       I(&R::LAFn3),        I(&R::LAFmin),       I(&R::LASmin),
    I(&R::LCF_Display), I(&R::LCF_t),       I(&R::LCFmax),       I(&R::LCFmin),       I(&R::LCeq),
    I(&R::LCeq_LAeq),   I(&R::LAFT),        I(&R::LAImax),       I(&R::LAIeq),        I(&R::LAIeq_LAeq),
    I(&R::LApeak),
};

bool inRange(int n) {
    return n >= 0 && n < HistoryValueIndex::Count;
}

} // namespace

qint32 MeasurementValueRecord::Value(int n) const {
    if (!inRange(n))
        return 0;
    const Slot &s = Slots[std::size_t(n)];
    return s.wide ? this->*s.wide : this->*s.integer;
}

qint16 MeasurementValueRecord::*MeasurementValueRecord::IntegerMember(int n) {
    return inRange(n) ? Slots[std::size_t(n)].integer : nullptr;
}

bool MeasurementValueRecord::SetValue(int n, qint32 value) {
    if (!inRange(n))
        return false;
    const Slot &s = Slots[std::size_t(n)];
    if (s.wide) {
        this->*s.wide = value;
        return true;
    }
    // Refused before the cast, which would wrap: 40000 would be stored as -25536.
    if (value < std::numeric_limits<qint16>::min() || value > std::numeric_limits<qint16>::max())
        return false;
    this->*s.integer = qint16(value);
    return true;
}

bool MeasurementValueRecord::IsLongSlot(int n) {
    return inRange(n) && Slots[std::size_t(n)].wide != nullptr;
}

// Needs no range check, since a number outside the slots equals none of the three.
bool MeasurementValueRecord::IsMinimumSlot(int n) {
    return n == HistoryValueIndex::LAFmin || n == HistoryValueIndex::LASmin || n == HistoryValueIndex::LCFmin;
}
