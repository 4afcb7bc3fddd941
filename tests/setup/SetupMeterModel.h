#pragma once

// The meter's side of the setup table's tests, written from the meter's command formats and option rules (never
// from the program's rule): which rows and settings a meter takes, what the table must show of a setup for it,
// what Apply must leave on it and the exact commands that say so.

#include "records/DeviceSetupRecord.h"
#include "setup/ChoiceTables.h"
#include "setup/SetupTableCells.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <set>

namespace meter_model {

using Rows = std::set<int>;

inline Rows range(int from, int to)
{
    Rows r;
    for (int v = from; v <= to; ++v)
        r.insert(v);
    return r;
}

// The feature bits each variant reports: the C weighting (1), the spectrum (2), LC (4).
inline int FeaturesOf(int type, int firmware)
{
    switch (type) {
    case 2142:
        return 1;
    case 2144:
        return 7;
    case 2145:
        return firmware >= 110 ? 7 : 3;
    default:
        return 0;
    }
}

// What a meter of a variant, firmware, options word, features and flash takes.
struct MeterOracle {
    int type = 0, fw = 0, features = 0;
    Rows display, offered, storage, displayIntervals, print, sdcRows;
    int storageDigits = 0, displayDigits = 0, printDigits = 0;
    quint32 variantBoxes = 0; // the display bits a setup file's mask holds for this variant
    bool lafn = false, synchronisation = false, spectrum = false;

    MeterOracle(int type_, int fw_, int options, int features_, int flash) : type(type_), fw(fw_), features(features_)
    {
        const bool m2144 = type == 2144;
        const int rows2144 = fw >= 230 ? 27 : fw >= 220 ? 24 : 23;
        spectrum = features & 2;
        if (m2144) {
            // The LCpeak> counters are never on its display.
            display = range(1, rows2144);
            for (int v = 10; v <= 12; ++v)
                display.erase(v);
            storage = range(1, rows2144);
            if (spectrum)
                storage.insert(30);
            storageDigits = displayDigits = rows2144;
            displayIntervals = range(1, rows2144);
            displayIntervals.insert(28);
            if (fw >= 220) {
                printDigits = fw >= 230 ? 27 : 24;
                // LAF, LAS, LCF and LAFT are never printed.
                print = range(1, printDigits);
                for (int v : {1, 3, 18, 23})
                    print.erase(v);
            }
            variantBoxes = 0xFFF03FF;
        } else {
            display = range(1, 15);
            if (type == 2145) {
                display.insert(28);
                if (options & 4)
                    display.insert({18, 19, 21});
                if (fw >= 211)
                    display.insert({24, 25});
            }
            storageDigits = fw >= 120 ? 17 : 15;
            storage = range(1, storageDigits);
            variantBoxes = type == 2145 ? 0x132CFFFF : features & 1 ? 0x24FFFF : 0x4000FFFF;
        }
        // "sdc" carries the variant's rows at its firmware whatever the options.
        sdcRows = display;
        if (type == 2145)
            sdcRows.insert({18, 19, 21});
        lafn = options & 2;
        for (Rows *r : {&display, &storage}) {
            if (!lafn)
                for (int v = 13; v <= 15; ++v)
                    r->erase(v);
            if (m2144 && !(options & 4))
                for (int v = 18; v <= 22; ++v)
                    r->erase(v);
        }
        if (flash < 1)
            storage.clear();
        offered = display;
        // The 2144's LAFn boxes follow their display intervals; LAF is always on the other variants' display.
        for (int v : m2144 ? std::vector<int>{13, 14, 15} : std::vector<int>{1})
            offered.erase(v);
        // The synchronisation belongs to the storage.
        synchronisation = fw >= 140 && flash >= 1;
    }
    bool m2144() const { return type == 2144; }
    bool octaveStorage() const { return m2144() && spectrum; }
};

inline bool allows(qint32 mask, int code)
{
    return code >= 0 && code <= 15 && ((quint32(mask) >> code) & 1u);
}
// An interval code outside 0..15 in a stored setup counts as 0 ("Disabled").
inline int counted(int code)
{
    return code >= 0 && code <= 15 ? code : 0;
}
inline bool bit(qint32 mask, int v)
{
    return (quint32(mask) >> v) & 1u;
}
inline void setBit(qint32 &mask, int v, bool on)
{
    mask = qint32(on ? quint32(mask) | (1u << v) : quint32(mask) & ~(1u << v));
}
inline bool weighting(int w)
{
    return w >= 0 && w <= 2;
}

// What Apply of `e` leaves on the meter: the setup's code in every cell the meter takes and whose code the cell
// allows, the meter's own (`own`, entry 1) everywhere else.
inline DeviceSetupRecord OnMeterExpected(const DeviceSetupRecord &e, const DeviceSetupRecord &own,
                                         const MeterOracle &m, const ChoiceTables &t)
{
    DeviceSetupRecord r = own;
    for (int v = 1; v <= 28; ++v)
        if (m.display.count(v) && bit(qint32(m.variantBoxes), v))
            setBit(r.DisplayMask, v, bit(e.DisplayMask, v));
    for (int v : m.storage)
        if (allows(t.StorageIntervalMask[size_t(v)], counted(e.StorageCode[size_t(v)])))
            r.StorageCode[size_t(v)] = qint16(counted(e.StorageCode[size_t(v)]));
    if (m.m2144())
        for (int v : m.displayIntervals)
            if (allows(t.DisplayIntervalMask[size_t(v)], counted(e.DisplayCode[size_t(v)])))
                r.DisplayCode[size_t(v)] = qint16(counted(e.DisplayCode[size_t(v)]));
    for (int v : m.print)
        if (allows(t.PrintIntervalMask[size_t(v)], counted(e.PrintCode[size_t(v)])))
            r.PrintCode[size_t(v)] = qint16(counted(e.PrintCode[size_t(v)]));
    if (e.LAEWeighting == 0 || e.LAEWeighting == 1)
        r.LAEWeighting = e.LAEWeighting;
    r.PeakThreshold = e.PeakThreshold;
    if (m.lafn)
        r.LAFnPercent = e.LAFnPercent;
    if (m.spectrum && weighting(e.OctaveDisplayWeight))
        r.OctaveDisplayWeight = e.OctaveDisplayWeight;
    if (m.octaveStorage()) {
        if (weighting(e.OctaveStorageWeight))
            r.OctaveStorageWeight = e.OctaveStorageWeight;
        r.ThirdOctave = e.ThirdOctave;
    }
    if (m.synchronisation)
        r.Synchronisation = e.Synchronisation;
    return r;
}

// Same codes in every family the table edits (what a dropped copy must hold against what went to the meter).
inline bool SameCodes(const DeviceSetupRecord &a, const DeviceSetupRecord &b)
{
    if ((quint32(a.DisplayMask) & 0x1FFFFFFEu) != (quint32(b.DisplayMask) & 0x1FFFFFFEu))
        return false;
    for (int v = 1; v <= 30; ++v)
        if (v != 28 && v != 29 && a.StorageCode[size_t(v)] != b.StorageCode[size_t(v)])
            return false;
    for (int v = 1; v <= 28; ++v)
        if (a.DisplayCode[size_t(v)] != b.DisplayCode[size_t(v)] ||
            (v <= 27 && a.PrintCode[size_t(v)] != b.PrintCode[size_t(v)]))
            return false;
    return a.PeakThreshold == b.PeakThreshold && a.LAFnPercent == b.LAFnPercent && a.LAEWeighting == b.LAEWeighting &&
           (a.ThirdOctave != 0) == (b.ThirdOctave != 0) && a.OctaveDisplayWeight == b.OctaveDisplayWeight &&
           a.OctaveStorageWeight == b.OctaveStorageWeight && (a.Synchronisation != 0) == (b.Synchronisation != 0);
}

// The codes of a setup that no reply of a meter of this variant and firmware carries: `f`(code in `a`, the same
// code in `b`) for each. Rows a reply sets to a fixed code (the small variants' display codes, storage rows
// 16 to 23 below 1.20) are carried.
template <typename F>
void ForWhatTheMeterLacks(int type, int fw, DeviceSetupRecord &a, const DeviceSetupRecord &b, F f)
{
    const bool m2144 = type == 2144;
    const int rows2144 = fw >= 230 ? 27 : fw >= 220 ? 24 : 23;
    for (int v = m2144 ? rows2144 + 1 : 24; v <= 27; ++v)
        f(a.StorageCode[size_t(v)], b.StorageCode[size_t(v)]);
    if (!m2144)
        f(a.StorageCode[30], b.StorageCode[30]);
    const int display = m2144 ? rows2144 + 1 : type == 2145 ? 24 : 29;
    for (int v = display; v <= (m2144 ? 27 : 28); ++v)
        f(a.DisplayCode[size_t(v)], b.DisplayCode[size_t(v)]);
    const int printed = m2144 && fw >= 220 ? (fw >= 230 ? 27 : 24) : 0;
    for (int v = printed + 1; v <= 27; ++v)
        f(a.PrintCode[size_t(v)], b.PrintCode[size_t(v)]);
    if (type == 2145)
        f(a.OctaveStorageWeight, b.OctaveStorageWeight);
}

// The memory estimate of the status bar for what Apply leaves on the meter (`r`), counted over the storage cells
// the meter stores: bytes per hour by each cell's intervals per hour, the largest count, the clock's count and (on
// the small variants) the minimum levels' count; then kB per hour, day and week in single precision.
inline QString MemoryUsageFor(const DeviceSetupRecord &r, const MeterOracle &m)
{
    // Intervals per hour of the storage codes; code 12 is 10 min below firmware 1.44 and 15 min from it.
    static const qint64 perHourTable[16] = {0, 0, 57600, 28800, 14400, 7200, 3600, 720, 360, 120, 60, 12, 6, 2, 1, 0};
    auto perHour = [&](int v) -> qint64 {
        const int code = r.StorageCode[size_t(v)];
        if (!m.storage.count(v) || code < 0 || code > 15)
            return -1;
        return code == 12 && m.fw >= 144 ? 4 : perHourTable[code];
    };
    qint64 bytes = 0;
    if (m.m2144()) {
        const bool capped = m.fw >= 256;
        qint64 sum = 0, nMax = 0, nClock = 0;
        for (int v : m.storage) {
            const qint64 n = perHour(v);
            if (v == 16 || v == 17 || n < 0)
                continue;
            sum += (v >= 10 && v <= 12 ? 4 : v == 30 ? (r.ThirdOctave != 0 ? 54 : 23) : 2) * n;
            nMax = std::max(nMax, n);
            if (capped || (v != 1 && v != 3 && v != 18))
                nClock = std::max(nClock, n);
        }
        if (capped)
            nClock = std::min<qint64>(nClock, 3600);
        bytes = sum + 5 * nMax + 4 * nClock;
    } else {
        qint64 sum = 0, nMax = 0, nClock = 0, nMin = 0;
        for (int v = 1; v <= 17; ++v) {
            const qint64 n = perHour(v);
            if (n < 0)
                continue;
            sum += (v >= 10 && v <= 12 ? 4 : 2) * n;
            nMax = std::max(nMax, n);
            if (v != 1 && v != 3)
                nClock = std::max(nClock, n);
            if (v == 16 || v == 17)
                nMin = std::max(nMin, n);
        }
        bytes = sum + 3 * nMax + 4 * nClock + 2 * nMin;
    }
    if (bytes <= 0)
        return QStringLiteral("Memory usage: Hour = 32.0 kB  /  Day = 32.0 kB  /  Week = 32.0 kB");
    const float hour = float(bytes) * 256.0f / 255.0f / 1000.0f;
    const float day = hour * 24.0f, week = hour * 24.0f * 7.0f;
    // One decimal, a half rounded away from zero.
    auto text = [](float x) { return QString::number(std::round(double(x) * 10.0) / 10.0, 'f', 1); };
    return QStringLiteral("Memory usage: Hour = ") + text(hour) + QStringLiteral(" kB  /  Day = ") + text(day) +
           QStringLiteral(" kB  /  Week = ") + text(week) + QStringLiteral(" kB");
}

inline QString hex(int v)
{
    return QString::number(quint32(v), 16).toUpper();
}
inline QString digit(int code)
{
    return code >= 0 && code <= 15 ? hex(code) : QStringLiteral("0");
}

struct Commands {
    QString sdc, ssc, smc, spc;
    bool operator==(const Commands &) const = default;
};
inline std::ostream &operator<<(std::ostream &os, const Commands &c)
{
    return os << (c.sdc + u'|' + c.ssc + u'|' + c.smc + u'|' + c.spc).toStdString();
}

// The four commands that leave `r` on the meter, from their formats.
inline Commands CommandsFor(const DeviceSetupRecord &r, const MeterOracle &m)
{
    Commands c;
    // The variant's rows as they are left: those the meter shows from the setup, the others as the meter holds them.
    quint32 mask = 1;
    for (int v : m.sdcRows)
        if (bit(r.DisplayMask, v))
            mask |= 1u << v;
    c.sdc = QStringLiteral("sdc ") + hex(int(mask));
    c.ssc = QStringLiteral("ssc ");
    for (int v = 1; v <= m.storageDigits; ++v)
        c.ssc += digit(r.StorageCode[size_t(v)]);
    if (m.m2144())
        c.ssc += digit(r.StorageCode[30]) + u' ' + (weighting(r.OctaveStorageWeight) ? digit(r.OctaveStorageWeight) : "0");
    else if (m.fw >= 140)
        c.ssc += r.Synchronisation != 0 ? QStringLiteral(" 1") : QStringLiteral(" 0");
    c.smc = QStringLiteral("smc ");
    if (m.m2144()) {
        for (int v = 1; v <= m.displayDigits; ++v)
            c.smc += digit(r.DisplayCode[size_t(v)]);
        c.smc += digit(r.DisplayCode[28]);
    }
    c.smc += u' ' + QString::number(r.LAEWeighting == 1 ? 1 : 0) + u' ';
    for (int k = 1; k <= 3; ++k)
        c.smc += hex(r.PeakThreshold[size_t(k)]);
    c.smc += u' ';
    for (int k = 1; k <= 3; ++k)
        c.smc += hex(r.LAFnPercent[size_t(k)]).rightJustified(2, u'0');
    if (m.spectrum) {
        c.smc += u' ' + (weighting(r.OctaveDisplayWeight) ? QString::number(r.OctaveDisplayWeight) : "0");
        if (m.m2144())
            c.smc += r.ThirdOctave != 0 ? u'1' : u'0';
    }
    if (m.m2144())
        c.smc += r.Synchronisation != 0 ? QStringLiteral(" 1") : QStringLiteral(" 0");
    if (m.printDigits > 0) {
        c.spc = QStringLiteral("spc ");
        for (int v = 1; v <= m.printDigits; ++v)
            c.spc += digit(r.PrintCode[size_t(v)]);
    }
    return c;
}

// Every code a setup holds in the families the table edits: boxes, storage, display and print intervals,
// thresholds, percentages, LAE weighting, spectrum mode and weightings, synchronisation.
inline void ExpectSameCodes(const DeviceSetupRecord &actual, const DeviceSetupRecord &expected, const char *what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(actual.DisplayMask, expected.DisplayMask) << "display boxes, " << std::hex << actual.DisplayMask
                                                        << " where " << expected.DisplayMask;
    for (int v = 1; v <= 30; ++v) {
        if (v != 28 && v != 29) {
            EXPECT_EQ(actual.StorageCode[size_t(v)], expected.StorageCode[size_t(v)]) << "storage " << v;
        }
    }
    for (int v = 1; v <= 28; ++v)
        EXPECT_EQ(actual.DisplayCode[size_t(v)], expected.DisplayCode[size_t(v)]) << "display interval " << v;
    for (int v = 1; v <= 27; ++v)
        EXPECT_EQ(actual.PrintCode[size_t(v)], expected.PrintCode[size_t(v)]) << "print " << v;
    EXPECT_EQ(actual.PeakThreshold, expected.PeakThreshold) << "thresholds";
    EXPECT_EQ(actual.LAFnPercent, expected.LAFnPercent) << "percentages";
    EXPECT_EQ(actual.LAEWeighting, expected.LAEWeighting) << "LAE weighting";
    EXPECT_EQ(actual.ThirdOctave != 0, expected.ThirdOctave != 0) << "spectrum mode";
    EXPECT_EQ(actual.OctaveDisplayWeight, expected.OctaveDisplayWeight) << "spectrum display weighting";
    EXPECT_EQ(actual.OctaveStorageWeight, expected.OctaveStorageWeight) << "spectrum storage weighting";
    EXPECT_EQ(actual.Synchronisation != 0, expected.Synchronisation != 0) << "synchronisation";
}

// How the table must show entry `e` on a meter known to take `m`. `editable`: the table is enabled and the entry
// is not the meter's own before it has reported it; `measuring`: the interval cells are held meanwhile.
// `reported`: the parts of the meter's own setup its replies gave since the link came up (the shown entry is the
// meter's own); a part not yet reported shows nothing.
inline void ExpectShown(const SetupTableCells &c, const DeviceSetupRecord &e, const DeviceSetupRecord &own,
                        const MeterOracle &m, const ChoiceTables &t, bool editable, bool boxesEditable, bool measuring,
                        quint8 reported = 0xFF)
{
    const bool intervals = editable && !measuring;
    const bool storageIn = reported & SetupReplyStorage, optionsIn = reported & SetupReplyMeasurement,
               printIn = reported & SetupReplyPrint, boxesIn = reported & SetupReplyDisplay;
    const bool syncIn = m.m2144() ? optionsIn : storageIn;
    auto expectCell = [](const SetupCell &cell, bool shown, int code, bool enabled, const char *what, int v) {
        // The cell is named in a failure only: the checks run for every cell after every step.
        EXPECT_EQ(cell.Valid, shown) << what << ' ' << v << ": " << cell.Caption.toStdString();
        if (shown) {
            EXPECT_EQ(cell.Value, code) << what << ' ' << v;
        } else {
            EXPECT_EQ(cell.Caption.toStdString(), "---") << what << ' ' << v;
        }
        EXPECT_EQ(cell.Enabled, enabled) << what << ' ' << v;
    };
    for (int v = 1; v <= 30; ++v) {
        if (v == 28 || v == 29)
            continue;
        const int code = counted(e.StorageCode[size_t(v)]);
        const bool taken = m.storage.count(v) == 1;
        expectCell(c.Storage[size_t(v)], storageIn && taken && allows(t.StorageIntervalMask[size_t(v)], code), code,
                   intervals && taken, "storage", v);
    }
    if (m.m2144()) {
        for (int v = 1; v <= 28; ++v) {
            const int code = counted(e.DisplayCode[size_t(v)]);
            const bool taken = m.displayIntervals.count(v) == 1;
            expectCell(c.Display[size_t(v)], optionsIn && taken && allows(t.DisplayIntervalMask[size_t(v)], code),
                       code, intervals && taken, "display interval", v);
        }
    } else {
        for (int v = 1; v <= 28; ++v) {
            // The column is hidden: nothing opens, and what it holds is the setup's.
            EXPECT_FALSE(c.Display[size_t(v)].Enabled) << "display interval " << v;
            if (c.Display[size_t(v)].Valid) {
                EXPECT_EQ(c.Display[size_t(v)].Value, counted(e.DisplayCode[size_t(v)])) << "display interval " << v;
            }
        }
    }
    for (int v = 1; v <= 27; ++v) {
        const int code = counted(e.PrintCode[size_t(v)]);
        const bool taken = m.print.count(v) == 1;
        expectCell(c.Print[size_t(v)], printIn && taken && allows(t.PrintIntervalMask[size_t(v)], code), code,
                   editable && taken, "print", v);
    }
    // The boxes: the setup's own bits where its file holds them for this variant, the meter's elsewhere.
    for (int v = 1; v <= 28; ++v) {
        const bool ticked = boxesIn && m.display.count(v) &&
                            (bit(qint32(m.variantBoxes), v) ? bit(e.DisplayMask, v) : bit(own.DisplayMask, v));
        const bool offered = boxesEditable && m.offered.count(v);
        if (m.m2144()) {
            if (v <= 27) {
                EXPECT_EQ(c.Location[size_t(v)].Value == 1, ticked) << "display box " << v;
                EXPECT_EQ(c.Location[size_t(v)].Enabled, offered) << "display box " << v;
            }
        } else {
            EXPECT_EQ(c.KernoDisplay[size_t(v)].Checked, ticked) << "display box " << v;
            EXPECT_EQ(c.KernoDisplay[size_t(v)].Enabled, offered) << "display box " << v;
        }
    }
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(c.PeakLevel[size_t(k)].Caption, optionsIn ? QStringLiteral("> %1 dB").arg(e.PeakThreshold[size_t(k)])
                                                            : QStringLiteral("---"))
            << "threshold " << k;
        EXPECT_EQ(c.PeakLevel[size_t(k)].Enabled, editable) << "threshold " << k;
        EXPECT_EQ(c.LAFnPercent[size_t(k)].Valid, optionsIn && m.lafn) << "percentage " << k;
        EXPECT_EQ(c.LAFnPercent[size_t(k)].Enabled, editable && m.lafn) << "percentage " << k;
        EXPECT_EQ(c.LAFnPercent[size_t(k)].Caption,
                  optionsIn && m.lafn ? QStringLiteral("%1 %").arg(e.LAFnPercent[size_t(k)]) : QStringLiteral("---"))
            << "percentage " << k;
    }
    expectCell(c.LAEWeighting, optionsIn && (e.LAEWeighting == 0 || e.LAEWeighting == 1), e.LAEWeighting, editable,
               "LAE weighting", 0);
    expectCell(c.MeasurementSynchronisation, syncIn && m.synchronisation, e.Synchronisation != 0 ? 1 : 0,
               editable && m.synchronisation, "synchronisation", 0);
    expectCell(c.OctaveDisplayWeighting, optionsIn && m.spectrum && weighting(e.OctaveDisplayWeight),
               e.OctaveDisplayWeight, editable && m.spectrum, "spectrum display weighting", 0);
    expectCell(c.OctaveStorageWeighting, storageIn && m.octaveStorage() && weighting(e.OctaveStorageWeight),
               e.OctaveStorageWeight, editable && m.octaveStorage(), "spectrum storage weighting", 0);
    expectCell(c.OctaveMode, optionsIn && m.octaveStorage(), e.ThirdOctave != 0 ? 1 : 0, editable && m.octaveStorage(),
               "spectrum mode", 0);
}

// Before the meter has said what it takes, a cell shows the entry's code or nothing, never another code.
inline void ExpectNoOtherCode(const SetupTableCells &c, const DeviceSetupRecord &e)
{
    auto expectCode = [](const SetupCell &cell, int code, const char *what, int v) {
        if (cell.Valid) {
            EXPECT_EQ(cell.Value, code) << what << ' ' << v;
        }
    };
    for (int v = 1; v <= 30; ++v)
        if (v != 28 && v != 29)
            expectCode(c.Storage[size_t(v)], counted(e.StorageCode[size_t(v)]), "storage", v);
    for (int v = 1; v <= 28; ++v)
        expectCode(c.Display[size_t(v)], counted(e.DisplayCode[size_t(v)]), "display interval", v);
    for (int v = 1; v <= 27; ++v)
        expectCode(c.Print[size_t(v)], counted(e.PrintCode[size_t(v)]), "print", v);
    for (int k = 1; k <= 3; ++k) {
        if (c.PeakLevel[size_t(k)].Valid) {
            EXPECT_EQ(c.PeakLevel[size_t(k)].Caption, QStringLiteral("> %1 dB").arg(e.PeakThreshold[size_t(k)]));
        }
        if (c.LAFnPercent[size_t(k)].Valid) {
            EXPECT_EQ(c.LAFnPercent[size_t(k)].Caption, QStringLiteral("%1 %").arg(e.LAFnPercent[size_t(k)]));
        }
    }
    expectCode(c.LAEWeighting, e.LAEWeighting, "LAE weighting", 0);
    expectCode(c.MeasurementSynchronisation, e.Synchronisation != 0 ? 1 : 0, "synchronisation", 0);
    expectCode(c.OctaveMode, e.ThirdOctave != 0 ? 1 : 0, "spectrum mode", 0);
    expectCode(c.OctaveDisplayWeighting, e.OctaveDisplayWeight, "spectrum display weighting", 0);
    expectCode(c.OctaveStorageWeighting, e.OctaveStorageWeight, "spectrum storage weighting", 0);
}

} // namespace meter_model
