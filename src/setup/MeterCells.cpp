#include "setup/MeterCells.h"

#include "link/DeviceState.h"
#include "link/SetupReplies.h"

namespace {

quint32 rows(int from, int to) {
    quint32 bits = 0;
    for (int v = from; v <= to; ++v)
        bits |= 1u << v;
    return bits;
}

quint32 rows(std::initializer_list<int> list) {
    quint32 bits = 0;
    for (int v : list)
        bits |= 1u << v;
    return bits;
}

constexpr int LAFnOption = 2;
constexpr int CWeightedOption = 4;
constexpr int SpectrumFeature = 2;
constexpr int CWeightedFeature = 1;

// The boxes a stored setup's display mask fills, by variant.
quint32 variantBoxes(int type, int features) {
    if (type == 2144)
        return 0xFFF03FF;
    if (type == 2145)
        return 0x132CFFFF;
    return features & CWeightedFeature ? 0x24FFFF : 0x4000FFFF;
}

} // namespace

MeterCells CellsTheMeterTakes(int type, int firmware, int options, int features, int flashSize, bool known) {
    MeterCells m;
    m.Known = known && type >= 2141 && type <= 2145;
    m.Type = type;
    m.Firmware = firmware;
    const bool m2144 = type == 2144;
    const bool spectrum = features & SpectrumFeature;
    const quint32 lafn = options & LAFnOption ? 0 : rows(13, 15);
    const int rows2144 = IntervalRows2144(firmware);

    if (m2144) {
        // The LCpeak> counters are never on the 2144's display.
        m.DisplayBits = rows(1, rows2144) & ~rows(10, 12) & ~lafn & ~(options & CWeightedOption ? 0 : rows(18, 22));
        // The LAFn rows follow their display interval cells.
        m.OfferedBoxes = m.DisplayBits & ~rows(13, 15);
    } else {
        m.DisplayBits = rows(1, 15);
        if (type == 2145) {
            m.DisplayBits |= rows({28});
            if (options & CWeightedOption)
                m.DisplayBits |= rows({18, 19, 21});
            if (firmware >= 211)
                m.DisplayBits |= rows({24, 25});
        }
        m.DisplayBits &= ~lafn;
        // LAF is always on the display.
        m.OfferedBoxes = m.DisplayBits & ~rows({1});
    }

    // The rows "sdc" carries: those of the variant and firmware whatever the options (a failed options reply must
    // not switch off on the meter what it has).
    m.SdcBits =
        m2144 ? rows(1, rows2144) & ~rows(10, 12)
              : rows(1, 15) | (type == 2145 ? rows({28, 18, 19, 21}) | (firmware >= 211 ? rows({24, 25}) : 0u) : 0u);

    // An identified meter shows only what it takes; otherwise a setup shows as it is stored.
    m.FilledBoxes = variantBoxes(type, features) & (m.Known ? m.DisplayBits : ~0u);

    m.StorageDigits = StorageRowsOf(type, firmware);
    if (flashSize >= 1) {
        m.StorageRows = rows(1, m.StorageDigits) & ~lafn;
        if (m2144) {
            if (!(options & CWeightedOption))
                m.StorageRows &= ~rows(18, 22);
            if (spectrum)
                m.StorageRows |= rows({30});
        }
    }

    if (m2144) {
        m.DisplayIntervalDigits = rows2144;
        m.DisplayIntervalRows = rows(1, rows2144) | rows({28});
        if (TakesPrintSetup(type, firmware)) {
            m.PrintDigits = PrintRowsOf(firmware);
            m.PrintRows = rows(1, m.PrintDigits);
            for (int v = 1; v <= m.PrintDigits; ++v)
                if (NeverPrinted(v))
                    m.PrintRows &= ~rows({v});
        }
    }

    quint32 firmwareRows = 0;
    for (int v = 1; v <= 30; ++v)
        if (RowInFirmware(v, firmware))
            firmwareRows |= rows({v});
    m.ShownStorageRows = m.Known ? m.StorageRows : flashSize >= 1 ? firmwareRows & (rows(1, 27) | rows({30})) : 0;
    quint32 printable = 0;
    for (int v = 1; v <= 27; ++v)
        if (!NeverPrinted(v))
            printable |= rows({v});
    m.ShownPrintRows = m.Known ? m.PrintRows : m2144 ? firmwareRows & printable : 0;

    m.SynchronisationDigit = SynchronisationInStorage(type, firmware);
    // The synchronisation belongs to the storage: a meter without flash has none.
    m.Synchronisation = firmware >= 140 && flashSize >= 1;
    m.LAFnPercent = options & LAFnOption;
    m.OctaveDisplayWeighting = spectrum;
    m.OctaveStorageWeighting = m2144 && spectrum;
    m.OctaveMode = m2144 && spectrum;
    return m;
}

MeterCells CellsTheMeterTakes(const DeviceStateRecord &s) {
    // Identified, a meter has reported nothing yet: what it takes is known once all four replies are in.
    const bool reported = s.FirmwareVersion.Received != StateFalse && s.DeviceSoftwareOptions.Received != StateFalse &&
                          s.DeviceFlashSize.Received != StateFalse && s.DeviceFeatureFlags.Received != StateFalse;
    MeterCells m =
        CellsTheMeterTakes(s.DeviceType, s.FirmwareVersion[0], s.DeviceSoftwareOptions.Value,
                           s.DeviceFeatureFlags.Value, s.DeviceFlashSize.Value, s.ConnectState == 2 && reported);
    // The print reply is owed only by a meter that takes "spc", which its firmware reply tells.
    m.SetupReplies = SetupRepliesOwed(s.DeviceType, s.FirmwareVersion[0]);
    m.OwnSetup = s.ConnectState == 2 && s.FirmwareVersion.Received != StateFalse &&
                 (s.SetupRepliesTaken & m.SetupReplies) == m.SetupReplies;
    return m;
}

bool MeterCellsWatch::Changed(const DeviceStateRecord &state) {
    // The table is drawn from this very rule, known or not (a stored setup follows the options before the flash
    // reply): any change of it is a change of what the table draws.
    const MeterCells m = CellsTheMeterTakes(state);
    if (m == m_last)
        return false;
    m_last = m;
    return true;
}

bool NeverPrinted(int v) {
    return v == 1 || v == 3 || v == 18 || v == 23;
}

bool RowInFirmware(int v, int firmware) {
    return v < 25 || v > 27 || firmware >= 230;
}
