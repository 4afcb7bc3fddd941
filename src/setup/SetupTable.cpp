#include "setup/SetupTable.h"

#include "core/NumberText.h"
#include "link/DeviceState.h"
#include "records/DeviceSetupRecord.h"
#include "setup/ChoiceTables.h"
#include "setup/SetupModule.h"

namespace {

bool maskAllows(qint32 mask, int code) {
    return code >= 0 && code < 32 && ((quint32(mask) >> code) & 1u);
}

// Codes outside 0..15 show as 0.
int shownCode(int code) {
    return code >= 0 && code <= 15 ? code : 0;
}

void setInvalid(SetupCell &c, qint16 value = 99) {
    c.Caption = QStringLiteral("---");
    c.Value = value;
    c.Valid = false;
}

void setValid(SetupCell &c, int value, const QString &caption) {
    c.Value = qint16(value);
    c.Caption = caption;
    c.Valid = true;
}

template <size_t N> QString optionName(const std::array<ChoiceTables::OptionEntry, N> &table, int row) {
    return row >= 0 && size_t(row) < N ? table[size_t(row)].Name : QStringLiteral("---");
}

// Sets the filling flag for the length of a scope.
struct FillingScope {
    explicit FillingScope(bool &flag) : f(flag) { f = true; }
    ~FillingScope() { f = false; }
    bool &f;
};

QString thresholdCaption(int t) {
    return QStringLiteral("> ") + QString::number(t) + QStringLiteral(" dB");
}

QString percentCaption(int p) {
    return QString::number(p) + QStringLiteral(" %");
}

constexpr std::array<int, 28> StorageCellIndices{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                                 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 30};

} // namespace

SetupTable::SetupTable(SetupModule &module, const ChoiceTables &tables, const DeviceStateRecord &state)
    : m_module(module), m_tables(tables), m_state(state), m_shownWith(Meter()), m_boxesWith(m_shownWith) {}

MeterCells SetupTable::Meter() const {
    return CellsTheMeterTakes(m_state);
}

bool SetupTable::firmwareAtLeast(int version) const {
    return m_state.FirmwareVersion[0] >= version;
}

bool SetupTable::measuring() const {
    const int s = m_state.DeviceState.Value;
    return MeasurementOpen(s);
}

int SetupTable::column() const {
    // Captions before the firmware reply come from the newer column; nothing opens or counts then anyway.
    const int c = m_state.StorageTableColumn;
    return c == 1 || c == 2 ? c : 2;
}

void SetupTable::showDisplayCell(const DeviceSetupRecord &r, int v) {
    SetupCell &cell = Cells.Display[size_t(v)];
    const int code = shownCode(r.DisplayCode[size_t(v)]);
    bool allowed =
        maskAllows(m_tables.DisplayIntervalMask[size_t(v)], code) && RowInFirmware(v, m_state.FirmwareVersion[0]);
    // Only the 2144 sends display intervals; elsewhere the hidden column keeps what the setup holds.
    const MeterCells m = Meter();
    if (m.Type == 2144)
        allowed = allowed && m.DisplayInterval(v);
    if (allowed)
        setValid(cell, code, m_tables.DisplayIntervalTable[size_t(code)].Name);
    else
        setInvalid(cell);
}

void SetupTable::showStorageCells(const DeviceSetupRecord &r) {
    const bool flash = Meter().Stores();
    auto show = [&](int v) {
        SetupCell &cell = Cells.Storage[size_t(v)];
        if (!flash) {
            setInvalid(cell);
            return;
        }
        const int code = shownCode(r.StorageCode[size_t(v)]);
        const bool allowed =
            maskAllows(m_tables.StorageIntervalMask[size_t(v)], code) && RowInFirmware(v, m_state.FirmwareVersion[0]);
        if (allowed)
            setValid(cell, code, m_tables.StorageIntervalTable[size_t(column())][size_t(code)].Name);
        else
            setInvalid(cell);
    };
    for (int v = 1; v <= 27; ++v)
        show(v);
    show(30);
}

void SetupTable::showPrintCell(const DeviceSetupRecord &r, int v) {
    SetupCell &cell = Cells.Print[size_t(v)];
    const int code = shownCode(r.PrintCode[size_t(v)]);
    const bool allowed = Meter().PrintShown(v) && maskAllows(m_tables.PrintIntervalMask[size_t(v)], code);
    if (allowed)
        setValid(cell, code, m_tables.PrintIntervalNames[size_t(code)]);
    else
        setInvalid(cell, 0);
}

void SetupTable::setSynchronisation(const DeviceSetupRecord &r) {
    const int row = r.Synchronisation != 0 ? 1 : 0;
    setValid(Cells.MeasurementSynchronisation, m_tables.SynchronisationTable[size_t(row)].Value,
             m_tables.SynchronisationTable[size_t(row)].Name);
}

void SetupTable::ShowSetup(int n) {
    if (n < 1 || n > m_module.SetupList.N())
        return;
    const DeviceSetupRecord &r = m_module.SetupList[n];
    const int type = m_state.DeviceType;
    const MeterCells m = Meter();
    m_shownWith = m;
    m_boxesWith = m;
    m_optionsWith = m_storageWith = m_printWith = m;
    {
        FillingScope filling(m_module.FillingSetupTable);
        m_module.ShownSetup = n;
        if (ShowSetupName)
            ShowSetupName(n);
        if (SelectStoredSetupRow)
            SelectStoredSetupRow(n - 1);

        for (int v = 1; v <= 28; ++v) {
            showDisplayCell(r, v);
            if (v <= 27) {
                const SetupCell &c = Cells.Display[size_t(v)];
                Cells.Location[size_t(v)].DisplayOff = c.Valid && c.Value == 0;
            }
        }

        const qint32 mask = r.DisplayMask & qint32(m.FilledBoxes);
        if (type == 2144)
            for (int v = 1; v <= 27; ++v)
                Cells.Location[size_t(v)].Value = maskAllows(mask, v) ? 1 : 0;
        else
            for (int v = 1; v <= 28; ++v)
                Cells.KernoDisplay[size_t(v)].Checked = maskAllows(mask, v);
        if (m.Known)
            holdDisplayBoxesToDevice(m);

        showStorageCells(r);
        if (m.Known)
            holdStorageCellsToDevice(m);

        if (m.Synchronisation)
            setSynchronisation(r);
        else
            setInvalid(Cells.MeasurementSynchronisation, 0);

        for (int v = 1; v <= 27; ++v)
            showPrintCell(r, v);

        for (int k = 1; k <= 3; ++k) {
            ShowPeakLevelSetting(n, k);
            ShowLAFnPercentSetting(n, k);
        }

        if (r.LAEWeighting == 0 || r.LAEWeighting == 1)
            setValid(Cells.LAEWeighting, r.LAEWeighting, optionName(m_tables.LAEWeightingTable, r.LAEWeighting));

        if (m.OctaveDisplayWeighting) {
            if (r.OctaveDisplayWeight >= 0 && r.OctaveDisplayWeight <= 2)
                setValid(Cells.OctaveDisplayWeighting, r.OctaveDisplayWeight,
                         optionName(m_tables.OctaveWeightingTable, r.OctaveDisplayWeight));
            else
                setInvalid(Cells.OctaveDisplayWeighting);
            if (m.OctaveStorageWeighting) {
                if (r.OctaveStorageWeight >= 0 && r.OctaveStorageWeight <= 2)
                    setValid(Cells.OctaveStorageWeighting, r.OctaveStorageWeight,
                             optionName(m_tables.OctaveWeightingTable, r.OctaveStorageWeight));
                const int mode = r.ThirdOctave == -1 ? 1 : 0;
                setValid(Cells.OctaveMode, mode, optionName(m_tables.OctaveModeTable, mode));
            } else {
                setInvalid(Cells.OctaveStorageWeighting);
            }
        } else {
            setInvalid(Cells.OctaveStorageWeighting);
            setInvalid(Cells.OctaveDisplayWeighting);
        }
    }
    // The cells take choices as the meter at hand takes them (none it has not reported yet), not as they did
    // for the setup shown before.
    enableForMeter();
    DisplayMemoryUsage();
}

void SetupTable::ShowDisplaySetup() {
    if (m_module.ShownSetup != 1)
        return;
    FillingScope filling(m_module.FillingSetupTable);
    const DeviceSetupRecord &r = m_module.SetupList[1];
    const MeterCells m = Meter();
    m_boxesWith = m;
    bool changed = false;
    auto &loc = Cells.Location;
    auto &box = Cells.KernoDisplay;

    if (m.Type == 2144) {
        // All the boxes show the reply's mask (an older meter's leaves 25 to 27 clear), also before the firmware
        // is known: a box left as an earlier fill had it would be read back into the setup as the meter's.
        for (int v = 1; v <= 27; ++v) {
            const qint16 value = maskAllows(r.DisplayMask, v) ? 1 : 0;
            changed |= loc[size_t(v)].Value != value;
            loc[size_t(v)].Value = value;
        }
    } else {
        for (int v = 1; v <= 28; ++v) {
            const bool on = maskAllows(r.DisplayMask, v);
            changed |= box[size_t(v)].Checked != on;
            box[size_t(v)].Checked = on;
        }
    }
    enableDisplayBoxes(m);
    // A meter still reporting holds nothing back yet: what it lacks is known once it has said what it has.
    if (m.Known)
        holdDisplayBoxesToDevice(m);

    if (changed) {
        m_module.ShownSetup = 1;
        if (ShowSetupName)
            ShowSetupName(1);
    }
}

// The boxes the user may switch are enabled, the others greyed (those the meter does not show are also off
// by holdDisplayBoxesToDevice).
void SetupTable::enableDisplayBoxes(const MeterCells &m) {
    if (m.Type == 2144)
        for (int v = 1; v <= 27; ++v)
            Cells.Location[size_t(v)].Enabled = m.Offered(v);
    for (int v = 1; v <= 28; ++v)
        Cells.KernoDisplay[size_t(v)].Enabled = m.Type != 2144 && m.Offered(v);
}

// The boxes of values the meter cannot show, by its options, variant and firmware, are off and greyed whatever
// the setup holds, so that what is shown is what Apply sends.
void SetupTable::holdDisplayBoxesToDevice(const MeterCells &m) {
    auto &loc = Cells.Location;
    auto &box = Cells.KernoDisplay;
    for (int v = 1; v <= 28; ++v) {
        if (m.Type == 2144) {
            if (v <= 27 && !m.Display(v))
                loc[size_t(v)].Value = 0, loc[size_t(v)].Enabled = false;
            box[size_t(v)] = {false, false};
        } else if (!m.Display(v)) {
            box[size_t(v)] = {false, false};
        }
    }
}

void SetupTable::ShowSetupOptions() {
    if (m_module.ShownSetup != 1)
        return;
    FillingScope filling(m_module.FillingSetupTable);
    const DeviceSetupRecord &r = m_module.SetupList[1];
    const MeterCells m = Meter();
    m_optionsWith = m;
    bool changed = false;
    for (int k = 1; k <= 3; ++k) {
        changed |= ShowPeakLevelSetting(1, k);
        changed |= ShowLAFnPercentSetting(1, k);
    }
    const int mode = r.ThirdOctave != 0 ? 1 : 0;
    setValid(Cells.OctaveMode, mode, optionName(m_tables.OctaveModeTable, mode));
    if (Cells.LAEWeighting.Value != r.LAEWeighting) {
        setValid(Cells.LAEWeighting, r.LAEWeighting, optionName(m_tables.LAEWeightingTable, r.LAEWeighting));
        changed = true;
    }
    if (!m.OctaveDisplayWeighting) {
        // A meter without the spectrum takes no weighting for it.
        setInvalid(Cells.OctaveDisplayWeighting);
    } else if (r.OctaveDisplayWeight < 99 && r.OctaveDisplayWeight != Cells.OctaveDisplayWeighting.Value) {
        setValid(Cells.OctaveDisplayWeighting, r.OctaveDisplayWeight,
                 optionName(m_tables.OctaveWeightingTable, r.OctaveDisplayWeight));
        changed = true;
    }
    if (r.OctaveStorageWeight < 99) {
        if (m.OctaveStorageWeighting) {
            if (r.OctaveStorageWeight != Cells.OctaveStorageWeighting.Value) {
                setValid(Cells.OctaveStorageWeighting, r.OctaveStorageWeight,
                         optionName(m_tables.OctaveWeightingTable, r.OctaveStorageWeight));
                changed = true;
            }
        } else {
            setInvalid(Cells.OctaveStorageWeighting);
        }
    }
    if (!m.Synchronisation) {
        Cells.MeasurementSynchronisation.Enabled = false;
        setInvalid(Cells.MeasurementSynchronisation, 0);
    } else if (m.Type == 2144) {
        setSynchronisation(r);
    }
    for (int v = 1; v <= 28; ++v) {
        showDisplayCell(r, v);
        if (v <= 27) {
            const SetupCell &c = Cells.Display[size_t(v)];
            Cells.Location[size_t(v)].DisplayOff = !c.Valid || c.Value == 0;
        }
    }
    const bool editable = m.Type == 2144 && !measuring();
    for (int v = 1; v <= 28; ++v)
        Cells.Display[size_t(v)].Enabled = editable && m.DisplayInterval(v);
    OptionCaptionsPending = true;
    if (changed && ShowSetupName) {
        m_module.ShownSetup = 1;
        ShowSetupName(1);
    }
    // The spectrum's mode weighs in the 2144's estimate.
    DisplayMemoryUsage();
}

void SetupTable::ShowStorageSetup() {
    if (m_module.ShownSetup != 1)
        return;
    FillingScope filling(m_module.FillingSetupTable);
    if (ShowSetupName)
        ShowSetupName(1);
    const DeviceSetupRecord &r = m_module.SetupList[1];
    const MeterCells m = Meter();
    m_storageWith = m;
    showStorageCells(r);
    const bool off = !m.Stores() || measuring();
    for (int v : StorageCellIndices)
        Cells.Storage[size_t(v)].Enabled = !off && m.Storage(v);
    if (!m.Synchronisation) {
        Cells.MeasurementSynchronisation.Enabled = false;
        setInvalid(Cells.MeasurementSynchronisation, 0);
    } else if (m.Type != 2144) {
        setSynchronisation(r);
    }
    if (m.Known)
        holdStorageCellsToDevice(m);
    // The estimate follows the storage cells the meter reported.
    DisplayMemoryUsage();
}

// The cells of rows the meter does not store show "---", greyed and invalid (their code stays), whatever the
// setup holds, so that Apply sends 0 for them and the estimate leaves them out.
void SetupTable::holdStorageCellsToDevice(const MeterCells &m) {
    for (int v : StorageCellIndices) {
        if (m.Storage(v))
            continue;
        SetupCell &c = Cells.Storage[size_t(v)];
        c.Caption = QStringLiteral("---");
        c.Enabled = false;
        c.Valid = false;
    }
}

void SetupTable::ShowPrintSetup() {
    if (m_module.ShownSetup != 1)
        return;
    FillingScope filling(m_module.FillingSetupTable);
    if (ShowSetupName)
        ShowSetupName(1);
    const DeviceSetupRecord &r = m_module.SetupList[1];
    const MeterCells m = Meter();
    m_printWith = m;
    for (int v = 1; v <= 27; ++v)
        showPrintCell(r, v);
    if (!measuring())
        for (int v = 1; v <= 27; ++v)
            Cells.Print[size_t(v)].Enabled = m.Print(v);
}

bool SetupTable::FollowMeter() {
    const MeterCells m = Meter();
    // Until the meter has said what it has (or while it is gone) the table stays as it is: nothing can be
    // sent meanwhile, and the same meter back finds it unchanged.
    if (!m.Known)
        return false;
    auto filledFor = [&](const std::optional<MeterCells> &part) { return !part || *part == m; };
    const int n = m_module.ShownSetup;
    // An edited setup may have been edited while the meter was still reporting, in cells this meter lacks.
    const bool edited = n >= 2 && n <= m_module.SetupList.N() && m_module.SetupList[n].Changed != 0;
    if (!edited && m == m_shownWith && m_boxesWith == m && filledFor(m_optionsWith) && filledFor(m_storageWith) &&
        filledFor(m_printWith)) {
        // The cells may have been switched while the meter was still reporting: they take what it takes now.
        if (m_enabledWith && *m_enabledWith == m)
            return false;
        enableForMeter();
        return true;
    }
    if (n < 1 || n > m_module.SetupList.N()) {
        m_shownWith = m;
        return false;
    }
    if (n == 1) {
        m_shownWith = m;
        enableForMeter();
        // The meter's own setup: its parts refreshed again as its replies would.
        ShowDisplaySetup();
        if (m_optionsWith)
            ShowSetupOptions();
        if (m_storageWith)
            ShowStorageSetup();
        if (m_printWith)
            ShowPrintSetup();
        DisplayMemoryUsage();
        return true;
    }
    // What the table shows (the user's edits and ticks included) goes into its entry, which keeps the codes
    // of the cells the table could not show; filled again, the entry shows what this meter takes.
    StoreSetup(n);
    ShowSetup(n);
    enableDisplayBoxes(m);
    return true;
}

bool SetupTable::ShowPeakLevelSetting(int n, int k) {
    if (k < 1 || k > 3 || n < 1 || n > m_module.SetupList.N())
        return false;
    const int t = m_module.SetupList[n].PeakThreshold[size_t(k)];
    int row = 0;
    for (int i = 1; i <= 8; ++i)
        if (m_tables.PeakLevelTable[size_t(i)].Value == t) {
            row = i;
            break;
        }
    SetupCell &cell = Cells.PeakLevel[size_t(k)];
    // A free threshold keeps row 0, so the number in the caption is what tells a change.
    const QString caption = thresholdCaption(t);
    if (row == cell.Value && cell.Caption == caption)
        return false;
    setValid(cell, row, caption);
    return true;
}

bool SetupTable::ShowLAFnPercentSetting(int n, int k) {
    if (k < 1 || k > 3 || n < 1 || n > m_module.SetupList.N())
        return false;
    SetupCell &cell = Cells.LAFnPercent[size_t(k)];
    if (!Meter().LAFnPercent) {
        cell.Value = 0;
        cell.Caption = QStringLiteral("---");
        cell.Enabled = false;
        cell.Valid = false;
        return false;
    }
    const int p = m_module.SetupList[n].LAFnPercent[size_t(k)];
    int row = 0;
    for (int i = 1; i <= 7; ++i)
        if (m_tables.LAFnPercentTable[size_t(i)].Value == p) {
            row = i;
            break;
        }
    if (!measuring())
        cell.Enabled = true;
    const QString caption = percentCaption(p);
    if (row == cell.Value && cell.Caption == caption)
        return false;
    setValid(cell, row, caption);
    return true;
}

int SetupTable::ThresholdOfCaption(const QString &caption) {
    return int(::LeadingNumber(caption.mid(2, 3)));
}

int SetupTable::PercentOfCaption(const QString &caption) {
    return int(::LeadingNumber(caption.left(2)));
}

void SetupTable::StoreSetup(int n) {
    if (n < 1 || n > m_module.SetupList.N())
        return;
    StoreSetupInto(m_module.SetupList[n]);
}

void SetupTable::StoreSetupInto(DeviceSetupRecord &r) const {
    // A cell the table held back for the meter its part was filled for keeps the entry's code: holding a setup
    // to a meter hides, it never erases. A part not filled since the setup was shown keeps the entry's codes;
    // a cell that holds a code (shown or chosen since) reads it back, a cell shown with none reads 0.
    auto put = [](bool shown, const SetupCell &c, qint16 &code) {
        if (c.Valid)
            code = c.Value;
        else if (shown)
            code = 0;
    };
    for (int v : StorageCellIndices)
        put(m_storageWith && m_storageWith->StorageShown(v), Cells.Storage[size_t(v)], r.StorageCode[size_t(v)]);
    // The boxes the table filled are read back; the others keep the entry's bits.
    const MeterCells &boxes = m_boxesWith;
    quint32 mask = quint32(r.DisplayMask) & ~boxes.FilledBoxes & ~1u;
    if (m_state.DeviceType == 2144) {
        for (int v = 1; v <= 27; ++v)
            if (boxes.Filled(v))
                mask = (mask & ~(1u << v)) | (Cells.Location[size_t(v)].Value == 1 ? 1u << v : 0u);
    } else {
        for (int v = 1; v <= 28; ++v)
            if (boxes.Filled(v))
                mask = (mask & ~(1u << v)) | (Cells.KernoDisplay[size_t(v)].Checked ? 1u << v : 0u);
    }
    r.DisplayMask = qint32(mask);
    if (m_optionsWith) {
        const MeterCells &m = *m_optionsWith;
        for (int v = 1; v <= 28; ++v)
            put(m.Type != 2144 || m.DisplayInterval(v), Cells.Display[size_t(v)], r.DisplayCode[size_t(v)]);
        for (int k = 1; k <= 3; ++k)
            r.PeakThreshold[size_t(k)] = qint16(ThresholdOfCaption(Cells.PeakLevel[size_t(k)].Caption));
        r.LAEWeighting = Cells.LAEWeighting.Valid ? Cells.LAEWeighting.Value : qint16(0);
        put(m.OctaveDisplayWeighting, Cells.OctaveDisplayWeighting, r.OctaveDisplayWeight);
        if (Cells.OctaveMode.Valid)
            r.ThirdOctave = Cells.OctaveMode.Value != 0 ? -1 : 0;
    }
    // A percentage shows only where the meter takes it; one that shows (or was chosen since) reads back.
    for (int k = 1; k <= 3; ++k)
        if (Cells.LAFnPercent[size_t(k)].Valid)
            r.LAFnPercent[size_t(k)] = qint16(PercentOfCaption(Cells.LAFnPercent[size_t(k)].Caption));
    put(m_storageWith && m_storageWith->OctaveStorageWeighting, Cells.OctaveStorageWeighting, r.OctaveStorageWeight);
    for (int v = 1; v <= 27; ++v)
        put(m_printWith && m_printWith->PrintShown(v), Cells.Print[size_t(v)], r.PrintCode[size_t(v)]);
    r.PrintCode[28] = 0;
    // The 2144 reports its synchronisation with its options, the others with their storage setup.
    const std::optional<MeterCells> &syncWith = m_state.DeviceType == 2144 ? m_optionsWith : m_storageWith;
    const SetupCell &sync = Cells.MeasurementSynchronisation;
    if (syncWith && syncWith->Synchronisation)
        r.Synchronisation = sync.Valid && sync.Value > 0 ? -1 : 0;
    r.LiveValueMask = 0x7FFFFFFF;
}

std::optional<QString> SetupTable::MemoryUsageText(const QString &decimalMark) const {
    const int col = m_state.StorageTableColumn;
    const MeterCells m = Meter();
    // Counted for a meter that has not said what it stores, the figure would pass through a wrong one.
    if ((col != 1 && col != 2) || !m.Known)
        return std::nullopt;
    auto perHour = [&](int v) -> qint64 {
        const SetupCell &c = Cells.Storage[size_t(v)];
        if (!m.Storage(v) || !c.Valid || c.Value < 0 || c.Value > 15)
            return -1; // not counted
        return m_tables.StorageIntervalTable[size_t(col)][size_t(c.Value)].PerHour;
    };
    qint64 sum = 0, nMax = 0, nClock = 0, bytes = 0;
    if (m_state.DeviceType == 2144) {
        const bool newClock = firmwareAtLeast(256);
        for (int v = 1; v <= 30; ++v) {
            if (v == 16 || v == 17 || v == 28 || v == 29)
                continue;
            const qint64 n = perHour(v);
            if (n < 0)
                continue;
            if (v >= 10 && v <= 12)
                sum += 4 * n;
            else if (v == 30)
                sum += (Cells.OctaveMode.Value == 1 ? 54 : 23) * n;
            else
                sum += 2 * n;
            nMax = std::max(nMax, n);
            if (newClock || (v != 1 && v != 3 && v != 18))
                nClock = std::max(nClock, n);
        }
        if (newClock)
            nClock = std::min<qint64>(nClock, 3600);
        bytes = sum + 5 * nMax + 4 * nClock;
    } else {
        qint64 nMin = 0;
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
    // Single precision, as the estimate always was.
    const float hour = float(bytes) * 256.0f / 255.0f / 1000.0f;
    const float day = hour * 24.0f;
    const float week = hour * 24.0f * 7.0f;
    auto f = [&](float x) { return FormatNumber(double(x), QStringLiteral("0.0"), decimalMark); };
    return QStringLiteral("Memory usage: Hour = ") + f(hour) + QStringLiteral(" kB  /  Day = ") + f(day) +
           QStringLiteral(" kB  /  Week = ") + f(week) + QStringLiteral(" kB");
}

void SetupTable::DisplayMemoryUsage() {
    if (ShowMemoryUsage)
        ShowMemoryUsage(MemoryUsageText(DecimalMark));
}

// The cells start enabled; once the meter has said what it has, those it does not take are greyed even before
// the table was first switched on or off.
void SetupTable::enableForMeter() {
    if (m_lastEnable)
        switchCells(*m_lastEnable);
    else if (Meter().Known)
        switchCells(true);
}

void SetupTable::EnableSetupTable(bool enable) {
    m_lastEnable = enable;
    switchCells(enable);
}

void SetupTable::switchCells(bool enable) {
    const MeterCells m = Meter();
    m_enabledWith = m;
    for (int v : StorageCellIndices)
        Cells.Storage[size_t(v)].Enabled = enable && m.Storage(v);
    Cells.OctaveMode.Enabled = enable && m.OctaveMode;
    Cells.LAEWeighting.Enabled = enable;
    for (int k = 1; k <= 3; ++k) {
        Cells.PeakLevel[size_t(k)].Enabled = enable;
        Cells.LAFnPercent[size_t(k)].Enabled = enable && m.LAFnPercent;
    }
    Cells.OctaveDisplayWeighting.Enabled = enable && m.OctaveDisplayWeighting;
    Cells.OctaveStorageWeighting.Enabled = enable && m.OctaveStorageWeighting;
    for (int v = 1; v <= 28; ++v)
        Cells.Display[size_t(v)].Enabled = enable && m.DisplayInterval(v);
    for (int v = 1; v <= 27; ++v)
        Cells.Print[size_t(v)].Enabled = enable && m.Print(v);
    if (m.Synchronisation) {
        Cells.MeasurementSynchronisation.Enabled = enable;
    } else {
        Cells.MeasurementSynchronisation.Enabled = false;
        // Hidden only for a meter known to lack it: one still reporting may yet take it.
        if (m.Known) {
            Cells.MeasurementSynchronisation.Caption = QStringLiteral("---");
            Cells.MeasurementSynchronisation.Valid = false;
        }
    }
}
