#pragma once

#include <QtGlobal>
#include <array>

// Bit n of the value masks and slot n of a record: the live values in the order the device sends them.
namespace HistoryValueIndex {
enum : int {
    Time = 0,
    LAF_Display = 1,
    LAF_t = 2,
    LAFmax = 3,
    LAS_Display = 4,
    LAS_t = 5,
    LASmax = 6,
    LCpeak = 7,
    LAeq = 8,
    LAE = 9,
    LAFTeq = 10,
    LAFTeq_LAeq = 11,
    LCpeakAbove1 = 12,
    LCpeakAbove2 = 13,
    LCpeakAbove3 = 14,
    LAFn1 = 15,
    LAFn2 = 16,
    LAFn3 = 17,
    LAFmin = 18,
    LASmin = 19,
    LCF_Display = 20,
    LCF_t = 21,
    LCFmax = 22,
    LCFmin = 23,
    LCeq = 24,
    LCeq_LAeq = 25,
    LAFT = 26,
    LAImax = 27,
    LAIeq = 28,
    LAIeq_LAeq = 29,
    LApeak = 30,
    Count = 31
};
}

// Values of RecordFlags.
namespace RecordFlag {
constexpr qint16 OneSecond = 64;
constexpr qint16 NotMeasuring = 128;
} // namespace RecordFlag

// One set of live values. Levels are tenths of a decibel, Time and the LCpeak> durations tenths of a second.
// The histories store this record as it is, so it carries no spectrum (see CurrentValuesRecord).
struct MeasurementValueRecord {
    qint16 Kind = 0; // 2: built from a live-value reply
    qint16 OverflowCode = 0;
    qint16 UnderrangeCode = 0;
    qint16 MarkerFlag = 0;
    qint32 PresentMask = 0;
    qint32 StatusBits = 0; // 1: the three codes above are meaningful
    qint32 UpdatedMask = 0;
    qint32 ValidMask = 0;
    qint16 RecordFlags = 0; // RecordFlag values
    qint32 Time = 0;
    qint16 LAF_t = 0, LAF_Display = 0, LAFmax = 0, LAFmin = 0;
    qint16 LAS_t = 0, LAS_Display = 0, LASmax = 0, LASmin = 0;
    qint16 LAImax = 0, LCpeak = 0, LApeak = 0;
    qint16 LAeq = 0, LAE = 0, LAFT = 0, LAFTeq = 0, LAFTeq_LAeq = 0;
    qint16 LAIeq = 0, LAIeq_LAeq = 0;
    qint32 LCpeakAbove1 = 0, LCpeakAbove2 = 0, LCpeakAbove3 = 0;
    qint16 LAFn1 = 0, LAFn2 = 0, LAFn3 = 0;
    qint16 LCF_t = 0, LCF_Display = 0, LCFmax = 0, LCFmin = 0;
    qint16 LCeq = 0, LCeq_LAeq = 0;

    // Slot n (HistoryValueIndex); 0 for an n outside 0..30.
    qint32 Value(int n) const;
    // Writes slot n. False, and the slot unchanged, when n is outside 0..30 or the value does not fit
    // an Integer slot.
    bool SetValue(int n, qint32 value);
    // Time and the three LCpeak> durations are Long slots, the rest Integer.
    static bool IsLongSlot(int n);
    // The member of an Integer slot n; null for a Long slot or an n outside 0..30.
    static qint16 MeasurementValueRecord::*IntegerMember(int n);
    static bool IsMinimumSlot(int n);

    friend bool operator==(const MeasurementValueRecord &, const MeasurementValueRecord &) = default;
};

// The fast part of a live-value record, one per 125 ms. The Longs lead so that the record packs to 24 bytes.
struct MeasurementValue125msRecord {
    qint32 PresentMask = 0;
    qint32 UpdatedMask = 0;
    qint32 Time = 0;
    qint16 OverflowCode = 0;
    qint16 UnderrangeCode = 0;
    qint16 MarkerFlag = 0;
    qint16 LAF_t = 0, LAS_t = 0, LCF_t = 0;

    friend bool operator==(const MeasurementValue125msRecord &, const MeasurementValue125msRecord &) = default;
};

// The latest live values with the latest spectrum. Only this one record holds a spectrum.
struct CurrentValuesRecord : MeasurementValueRecord {
    qint16 SpectrumKind = 0; // -1 after a third-octave spectrum, 0 after an octave spectrum
    std::array<qint16, 34> ThirdOctaveLevels{};
    std::array<qint16, 11> OctaveLevels{}; // hundredths of a decibel; -1999: band without a value
};

// What the live-value replies keep between replies.
struct LiveValues {
    CurrentValuesRecord CurrentValues;
    qint32 LastLiveTime = -99; // -99: no live record since the connection (re)started

    // Every value missing (-999) and the masks and flags cleared; the status codes and the spectrum stay.
    void ResetCurrentValues();
};
