/*
 * Works out which codes of a setup are valid on the meter at hand, and from that what the meter
 * would hold after Apply. ShownOf combines three sources per cell: the interval mask of the row,
 * the firmware and the meter's own abilities. SetupOnMeter calls it and lays the shown codes over
 * the meter's own record, so drawing and sending follow one decision. SameSetupContent stands
 * apart and compares two records code by code. Nothing here keeps state.
 */
#include "setup/SetupOnMeter.h"

#include "setup/ChoiceTables.h"

namespace {

// Bit number `code` of the mask says whether the code is allowed: mask 5 allows codes 0 and 2. The
// range test comes first because a shift by a negative count or by 32 and more is undefined.
bool maskAllows(qint32 mask, int code) {
    return code >= 0 && code < 32 && ((quint32(mask) >> code) & 1u);
}

bool isWeighting(int w) {
    return w >= 0 && w <= 2;
}

} // namespace

// Codes pass through ShownCode before the mask test, so a stored 40 is judged as code 0 and shows
// when bit 0 of the row's mask is set.
SetupShown ShownOf(const DeviceSetupRecord &r, const MeterCells &m, const ChoiceTables &t) {
    SetupShown s;
    for (int v = 1; v <= 28; ++v) {
        // Only the 2144 takes display intervals; elsewhere the hidden column shows what the setup holds.
        s.Display[size_t(v)] = maskAllows(t.DisplayIntervalMask[size_t(v)], ShownCode(r.DisplayCode[size_t(v)])) &&
                               RowInFirmware(v, m.Firmware) && (m.Type != 2144 || m.DisplayInterval(v));
    }
    for (int v = 1; v <= 30; ++v) {
        if (v == 28 || v == 29)
            continue;
        // A meter still reporting shows a setup as stored; once known, only the rows it stores.
        s.Storage[size_t(v)] = m.Stores() &&
                               maskAllows(t.StorageIntervalMask[size_t(v)], ShownCode(r.StorageCode[size_t(v)])) &&
                               RowInFirmware(v, m.Firmware) && (!m.Known || m.Storage(v));
    }
    for (int v = 1; v <= 27; ++v)
        s.Print[size_t(v)] =
            m.PrintShown(v) && maskAllows(t.PrintIntervalMask[size_t(v)], ShownCode(r.PrintCode[size_t(v)]));
    s.Boxes = m.FilledBoxes;
    s.LAEWeighting = r.LAEWeighting == 0 || r.LAEWeighting == 1;
    s.LAFnPercent = m.LAFnPercent;
    s.OctaveDisplayWeighting = m.OctaveDisplayWeighting && isWeighting(r.OctaveDisplayWeight);
    s.OctaveStorageWeighting = m.OctaveStorageWeighting && isWeighting(r.OctaveStorageWeight);
    // The mode cell is the 2144's; one known to lack the spectrum takes none.
    s.OctaveMode = m.OctaveMode || (!m.Known && m.Type == 2144);
    s.Synchronisation = m.Synchronisation;
    return s;
}

DeviceSetupRecord SetupOnMeter(const DeviceSetupRecord &setup, const DeviceSetupRecord &own, const MeterCells &m,
                               const ChoiceTables &t) {
    const SetupShown s = ShownOf(setup, m, t);
    // Starting from the meter's own record keeps each code that no line below replaces.
    DeviceSetupRecord r = own;
    // Boxes picks the source bit by bit. With Boxes 6, setup mask 2 and own mask 12, bits 1 and 2
    // come from the setup and the rest from the meter: 2 | 8 = 10.
    r.DisplayMask = qint32((quint32(setup.DisplayMask) & s.Boxes) | (quint32(own.DisplayMask) & ~s.Boxes));
    for (int v = 1; v <= 30; ++v)
        if (s.Storage[size_t(v)])
            r.StorageCode[size_t(v)] = qint16(ShownCode(setup.StorageCode[size_t(v)]));
    for (int v = 1; v <= 28; ++v)
        if (s.Display[size_t(v)])
            r.DisplayCode[size_t(v)] = qint16(ShownCode(setup.DisplayCode[size_t(v)]));
    for (int v = 1; v <= 27; ++v)
        if (s.Print[size_t(v)])
            r.PrintCode[size_t(v)] = qint16(ShownCode(setup.PrintCode[size_t(v)]));
    if (s.LAEWeighting)
        r.LAEWeighting = setup.LAEWeighting;
    r.PeakThreshold = setup.PeakThreshold;
    if (s.LAFnPercent)
        r.LAFnPercent = setup.LAFnPercent;
    if (s.OctaveDisplayWeighting)
        r.OctaveDisplayWeight = setup.OctaveDisplayWeight;
    if (s.OctaveStorageWeighting)
        r.OctaveStorageWeight = setup.OctaveStorageWeight;
    // Stricter than the shown flag: a 2144 not yet known shows the mode cell, but its own mode
    // stays until OctaveMode is confirmed.
    if (s.OctaveMode && m.OctaveMode)
        r.ThirdOctave = setup.ThirdOctave != 0 ? -1 : 0;
    if (s.Synchronisation)
        r.Synchronisation = setup.Synchronisation != 0 ? -1 : 0;
    return r;
}

bool SameSetupContent(const DeviceSetupRecord &a, const DeviceSetupRecord &b) {
    const quint32 rows = 0x1FFFFFFEu; // bits 1..28
    if ((quint32(a.DisplayMask) & rows) != (quint32(b.DisplayMask) & rows))
        return false;
    for (int v = 1; v <= 30; ++v)
        if (v != 28 && v != 29 && a.StorageCode[size_t(v)] != b.StorageCode[size_t(v)])
            return false;
    // Print codes end at row 27; the bound is tested before the print arrays are read.
    for (int v = 1; v <= 28; ++v)
        if (a.DisplayCode[size_t(v)] != b.DisplayCode[size_t(v)] ||
            (v <= 27 && a.PrintCode[size_t(v)] != b.PrintCode[size_t(v)]))
            return false;
    for (size_t k = 1; k <= 3; ++k)
        if (a.PeakThreshold[k] != b.PeakThreshold[k] || a.LAFnPercent[k] != b.LAFnPercent[k])
            return false;
    // The two switches are compared as on or off, so -1 and 1 count as equal.
    return a.LAEWeighting == b.LAEWeighting && (a.ThirdOctave != 0) == (b.ThirdOctave != 0) &&
           a.OctaveDisplayWeight == b.OctaveDisplayWeight && a.OctaveStorageWeight == b.OctaveStorageWeight &&
           (a.Synchronisation != 0) == (b.Synchronisation != 0);
}
