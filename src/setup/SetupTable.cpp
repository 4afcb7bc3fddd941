/*
 * Turns the shown setup and the meter's state into drawn cells and a memory estimate. Each drawing
 * starts in basis(), which gathers the entry, the meter's abilities and the replies taken; cellOf
 * then makes one cell from it, and Drawn makes the whole table. Draw stores that result in Cells,
 * while the Show methods decide what to refresh after a reply or a change of setup. The estimate
 * takes its codes from OnMeter, so it counts what Apply would leave on the meter. ShownSetup and
 * SetupList belong to the module and are read anew each time.
 */
#include "setup/SetupTable.h"

#include "core/NumberText.h"
#include "link/DeviceState.h"
#include "link/SetupReplies.h"
#include "records/DeviceSetupRecord.h"
#include "setup/ChoiceTables.h"
#include "setup/SetupModule.h"
#include "setup/SetupOnMeter.h"

#include <algorithm>

namespace {

// The value of an invalid cell differs by family: 99 unless the caller passes another, 0 for
// print, synchronisation and percent cells, -1 for peak cells.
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

// The row may come straight from a record, so it is checked at both ends; anything outside the
// table reads "---".
template <size_t N> QString optionName(const std::array<ChoiceTables::OptionEntry, N> &table, int row) {
    return row >= 0 && size_t(row) < N ? table[size_t(row)].Name : QStringLiteral("---");
}

// Sets the filling flag for the length of a scope.
struct FillingScope {
    // Keeps the earlier value rather than assuming false, because scopes nest: ShowSetup holds one
    // while Draw opens another, and the flag must stay set after the inner one ends.
    explicit FillingScope(bool &flag) : f(flag), was(flag) { f = true; }
    ~FillingScope() { f = was; }
    bool &f;
    bool was;
};

QString thresholdCaption(int t) {
    return QStringLiteral("> ") + QString::number(t) + QStringLiteral(" dB");
}

QString percentCaption(int p) {
    return QString::number(p) + QStringLiteral(" %");
}

// Rows 28 and 29 have no storage cell, hence 28 entries that jump from 27 to 30.
constexpr std::array<int, 28> StorageCellIndices{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                                 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 30};

} // namespace

SetupTable::SetupTable(SetupModule &module, const ChoiceTables &tables, const DeviceStateRecord &state)
    : m_module(module), m_tables(tables), m_state(state) {}

MeterCells SetupTable::Meter() const {
    return CellsTheMeterTakes(m_state);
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

// An index outside the list falls back to entry 1, which is then laid over itself. Entry 1 must
// exist, as it is also the meter's own side of the merge.
DeviceSetupRecord SetupTable::OnMeter(int n) const {
    const DeviceSetupList &list = m_module.SetupList;
    return SetupOnMeter(list[n >= 1 && n <= list.N() ? n : 1], list[1], Meter(), m_tables);
}

// Gives nothing when ShownSetup lies outside the list. The result holds a pointer into SetupList,
// so it is made for each use and must not be kept across a change of the list.
std::optional<SetupTable::Basis> SetupTable::basis() const {
    const DeviceSetupList &list = m_module.SetupList;
    const int n = m_module.ShownSetup;
    if (n < 1 || n > list.N())
        return std::nullopt;
    Basis b;
    b.n = n;
    b.entry = &list[n];
    b.meter = Meter();
    const MeterCells &m = b.meter;
    SetupShown &s = b.shown;
    s = ShownOf(*b.entry, m, m_tables);
    // The meter's own setup shows each part once the reply that carries it has come since the link came up: before,
    // the entry holds what another meter or the defaults left.
    const quint8 taken = n == 1 ? m_state.SetupRepliesTaken : quint8(0xFF);
    auto in = [taken](SetupReply reply) { return (taken & reply) != 0; };
    b.boxesTaken = in(SetupReplyDisplay);
    b.optionsTaken = in(SetupReplyMeasurement);
    // One reply can carry parts of several families: the storage reply also brings the octave
    // storage weighting, and the measurement reply the display intervals along with the options.
    if (!in(SetupReplyStorage)) {
        s.Storage.fill(false);
        s.OctaveStorageWeighting = false;
    }
    if (!b.optionsTaken) {
        s.Display.fill(false);
        s.LAEWeighting = s.LAFnPercent = s.OctaveDisplayWeighting = s.OctaveMode = false;
    }
    if (!in(SynchronisationReply(m.Type)))
        s.Synchronisation = false;
    if (!in(SetupReplyPrint))
        s.Print.fill(false);
    // The device's own setup is edited once the meter has reported it: a copy taken before would keep what
    // entry 1 held until then.
    b.own = n != 1 || m.OwnSetup;
    // Until EnableSetupTable is first called the table counts as enabled; even then the meter's
    // own setup stays locked until it has been reported.
    b.enable = m_lastEnable.value_or(true) && b.own;
    // An open measurement locks only the display and storage intervals; the other families go by
    // `enable`.
    b.intervals = b.enable && !measuring();
    return b;
}

SetupShown SetupTable::Shown() const {
    const std::optional<Basis> b = basis();
    return b ? b->shown : SetupShown();
}

// Finds the table row for the stored threshold. Row 0 is not searched, so a value of 0 means the
// threshold is not in the table; the caption still shows the stored number and the cell stays
// valid.
SetupCell SetupTable::peakCell(int n, int k) const {
    SetupCell c;
    const int t = m_module.SetupList[n].PeakThreshold[size_t(k)];
    int row = 0;
    for (int i = 1; i <= 8; ++i)
        if (m_tables.PeakLevelTable[size_t(i)].Value == t) {
            row = i;
            break;
        }
    setValid(c, row, thresholdCaption(t));
    return c;
}

// Same search as peakCell over seven rows, but a meter without these percentages gets an invalid
// cell whatever the record holds.
SetupCell SetupTable::percentCell(int n, int k) const {
    SetupCell c;
    if (!Meter().LAFnPercent) {
        setInvalid(c, 0);
        return c;
    }
    const int p = m_module.SetupList[n].LAFnPercent[size_t(k)];
    int row = 0;
    for (int i = 1; i <= 7; ++i)
        if (m_tables.LAFnPercentTable[size_t(i)].Value == p) {
            row = i;
            break;
        }
    setValid(c, row, percentCaption(p));
    return c;
}

// Valid and Enabled are decided apart: Valid says whether the setup's code can be shown, Enabled
// whether the user may change it. A cell may read "---" and still be open for a choice, or show a
// code and be locked.
SetupCell SetupTable::cellOf(const CellRef &ref, const Basis &b) const {
    SetupCell c;
    const DeviceSetupRecord &r = *b.entry;
    const MeterCells &m = b.meter;
    const SetupShown &s = b.shown;
    const size_t v = size_t(ref.Index);
    switch (ref.Family) {
    case CellFamily::Display: {
        const int code = ShownCode(r.DisplayCode[v]);
        if (s.Display[v])
            setValid(c, code, m_tables.DisplayIntervalTable[size_t(code)].Name);
        else
            setInvalid(c);
        c.Enabled = b.intervals && m.DisplayInterval(int(v));
        break;
    }
    case CellFamily::Storage: {
        const int code = ShownCode(r.StorageCode[v]);
        // The same code can stand for another interval in each storage column, so the caption
        // depends on column().
        if (s.Storage[v])
            setValid(c, code, m_tables.StorageIntervalTable[size_t(column())][size_t(code)].Name);
        else
            setInvalid(c);
        c.Enabled = b.intervals && m.Storage(int(v));
        break;
    }
    case CellFamily::Print: {
        const int code = ShownCode(r.PrintCode[v]);
        if (s.Print[v])
            setValid(c, code, m_tables.PrintIntervalNames[size_t(code)]);
        else
            setInvalid(c, 0);
        c.Enabled = b.enable && m.Print(int(v));
        break;
    }
    case CellFamily::Synchronisation:
        if (s.Synchronisation) {
            const size_t row = r.Synchronisation != 0 ? 1 : 0;
            // The cell's value is the one in the table row, not the number in the record, which
            // only counts as zero or not.
            setValid(c, m_tables.SynchronisationTable[row].Value, m_tables.SynchronisationTable[row].Name);
        } else {
            setInvalid(c, 0);
        }
        c.Enabled = b.enable && m.Synchronisation;
        break;
    case CellFamily::PeakLevel:
        // Peak levels have no flag in SetupShown, so the measurement reply alone decides whether
        // they show.
        if (b.optionsTaken)
            c = peakCell(b.n, ref.Index);
        else
            setInvalid(c, -1);
        c.Enabled = b.enable;
        break;
    case CellFamily::LAFnPercent:
        if (b.optionsTaken)
            c = percentCell(b.n, ref.Index);
        else
            setInvalid(c, 0);
        c.Enabled = b.enable && m.LAFnPercent;
        break;
    case CellFamily::LAEWeighting:
        if (s.LAEWeighting)
            setValid(c, r.LAEWeighting, optionName(m_tables.LAEWeightingTable, r.LAEWeighting));
        else
            setInvalid(c);
        c.Enabled = b.enable;
        break;
    case CellFamily::OctaveDisplayWeighting:
        if (s.OctaveDisplayWeighting)
            setValid(c, r.OctaveDisplayWeight, optionName(m_tables.OctaveWeightingTable, r.OctaveDisplayWeight));
        else
            setInvalid(c);
        c.Enabled = b.enable && m.OctaveDisplayWeighting;
        break;
    case CellFamily::OctaveStorageWeighting:
        if (s.OctaveStorageWeighting)
            setValid(c, r.OctaveStorageWeight, optionName(m_tables.OctaveWeightingTable, r.OctaveStorageWeight));
        else
            setInvalid(c);
        c.Enabled = b.enable && m.OctaveStorageWeighting;
        break;
    case CellFamily::OctaveMode:
        if (s.OctaveMode) {
            const int mode = r.ThirdOctave != 0 ? 1 : 0;
            setValid(c, mode, optionName(m_tables.OctaveModeTable, mode));
        } else {
            setInvalid(c);
        }
        c.Enabled = b.enable && m.OctaveMode;
        break;
    }
    // The marks are set after the switch, so valid and invalid cells of every family carry them.
    c.Selected = m_selected == ref;
    c.Highlight = std::find(m_highlighted.begin(), m_highlighted.end(), ref) != m_highlighted.end();
    return c;
}

SetupCell SetupTable::DrawnCell(const CellRef &cell) const {
    // A cell the table has not (an index out of its arrays) throws here.
    const SetupCell &drawn = CellIn(Cells, cell);
    const std::optional<Basis> b = basis();
    return b ? cellOf(cell, *b) : drawn;
}

// Builds the whole table into a fresh object and leaves Cells alone. Without a valid shown setup
// it returns the cells last drawn.
SetupTableCells SetupTable::Drawn() const {
    const std::optional<Basis> b = basis();
    if (!b)
        return Cells;
    SetupTableCells out;
    const DeviceSetupList &list = m_module.SetupList;
    const DeviceSetupRecord &r = *b->entry;
    const MeterCells &m = b->meter;
    const int n = b->n;
    auto draw = [&](CellFamily family, int index) {
        const CellRef ref{family, index};
        CellIn(out, ref) = cellOf(ref, *b);
    };

    for (int v = 1; v <= 28; ++v) {
        draw(CellFamily::Display, v);
        // The meter's own setup shows a display it lacks as off.
        if (v <= 27)
            out.Location[size_t(v)].DisplayOff =
                b->shown.Display[size_t(v)] ? ShownCode(r.DisplayCode[size_t(v)]) == 0 : n == 1 && b->optionsTaken;
    }

    // The boxes: the setup's bits where it fills them; a known meter shows what Apply leaves on it (what it holds in
    // the others), and nothing it cannot show.
    quint32 boxes = quint32(r.DisplayMask) & b->shown.Boxes;
    // For a known meter the merge with entry 1 fills the boxes the setup does not decide, and
    // DisplayBits then drops those the meter cannot show. A meter not yet known shows its own mask
    // unfiltered for entry 1.
    if (m.Known)
        boxes = quint32(SetupOnMeter(r, list[1], m, m_tables).DisplayMask) & m.DisplayBits;
    else if (n == 1)
        boxes = quint32(r.DisplayMask);
    // Comes after the choice above because it must override each branch: no box is on before the
    // display reply has come.
    if (!b->boxesTaken)
        boxes = 0;
    auto on = [boxes](int v) { return ((boxes >> v) & 1u) != 0; };
    for (int v = 1; v <= 28; ++v) {
        // The 2144 has its boxes in Location, and KernoDisplay is cleared. Other types use
        // KernoDisplay, while Location repeats the value but is locked, so a reader of Location
        // finds the state for either type.
        if (m.Type == 2144) {
            // The comma puts both assignments under the one `if`; Location ends at row 27, while
            // the loop runs to 28.
            if (v <= 27)
                out.Location[size_t(v)].Value = on(v) ? 1 : 0, out.Location[size_t(v)].Enabled = b->own && m.Offered(v);
            out.KernoDisplay[size_t(v)] = {false, false};
        } else {
            out.KernoDisplay[size_t(v)] = {on(v), b->own && m.Offered(v)};
            if (v <= 27)
                out.Location[size_t(v)].Value = on(v) ? 1 : 0, out.Location[size_t(v)].Enabled = false;
        }
    }

    for (int v : StorageCellIndices)
        draw(CellFamily::Storage, v);
    draw(CellFamily::Synchronisation, 0);
    for (int v = 1; v <= 27; ++v)
        draw(CellFamily::Print, v);
    for (int k = 1; k <= 3; ++k) {
        draw(CellFamily::PeakLevel, k);
        draw(CellFamily::LAFnPercent, k);
    }
    // Families with a single cell use index 0.
    for (CellFamily f : {CellFamily::LAEWeighting, CellFamily::OctaveDisplayWeighting,
                         CellFamily::OctaveStorageWeighting, CellFamily::OctaveMode})
        draw(f, 0);
    return out;
}

// Without a valid shown setup the old cells stay instead of being blanked.
void SetupTable::Draw() {
    if (!basis())
        return;
    FillingScope filling(m_module.FillingSetupTable);
    Cells = Drawn();
}

// An empty value clears the selection. The redraw is needed because Selected is worked out only
// when a cell is built.
void SetupTable::Select(const std::optional<CellRef> &cell) {
    m_selected = cell;
    Draw();
}

// Adds a cell once and does not redraw, so several can be marked before one Draw; Cells shows the
// mark only after that.
void SetupTable::Highlight(const CellRef &cell) {
    if (std::find(m_highlighted.begin(), m_highlighted.end(), cell) == m_highlighted.end())
        m_highlighted.push_back(cell);
}

// Clears one family, so storage marks survive the clearing of display marks and the other way
// round.
void SetupTable::ClearHighlight(bool storage) {
    const CellFamily family = storage ? CellFamily::Storage : CellFamily::Display;
    std::erase_if(m_highlighted, [family](const CellRef &c) { return c.Family == family; });
    Draw();
}

void SetupTable::ShowSetup(int n) {
    if (n < 1 || n > m_module.SetupList.N())
        return;
    {
        FillingScope filling(m_module.FillingSetupTable);
        // Set before the callbacks and Draw, which would otherwise still work on the previous
        // setup.
        m_module.ShownSetup = n;
        if (ShowSetupName)
            ShowSetupName(n);
        // The list of stored setups counts from 0, so entry 1 is row 0.
        if (SelectStoredSetupRow)
            SelectStoredSetupRow(n - 1);
        Draw();
    }
    // Runs after the scope has ended, with the filling flag back at its earlier value.
    DisplayMemoryUsage();
}

void SetupTable::ShowDisplaySetup() {
    // Another shown setup takes the boxes its file holds no bit for from the meter's own.
    Draw();
    if (m_module.ShownSetup != 1)
        return;
    if (ShowSetupName) {
        FillingScope filling(m_module.FillingSetupTable);
        ShowSetupName(1);
    }
}

void SetupTable::ShowSetupOptions() {
    if (m_module.ShownSetup != 1) {
        // The estimate counts the meter's own codes where the shown setup's do not show.
        DisplayMemoryUsage();
        return;
    }
    Draw();
    if (ShowSetupName) {
        FillingScope filling(m_module.FillingSetupTable);
        ShowSetupName(1);
    }
    // The spectrum's mode weighs in the 2144's estimate.
    DisplayMemoryUsage();
}

// For another shown setup only the estimate is renewed, since codes it does not show are counted
// from entry 1. For entry 1 the cells change too.
void SetupTable::ShowStorageSetup() {
    if (m_module.ShownSetup != 1) {
        DisplayMemoryUsage();
        return;
    }
    if (ShowSetupName) {
        FillingScope filling(m_module.FillingSetupTable);
        ShowSetupName(1);
    }
    Draw();
    DisplayMemoryUsage();
}

// Print codes do not enter the memory estimate, so it is not renewed here.
void SetupTable::ShowPrintSetup() {
    if (m_module.ShownSetup != 1)
        return;
    if (ShowSetupName) {
        FillingScope filling(m_module.FillingSetupTable);
        ShowSetupName(1);
    }
    Draw();
}

bool SetupTable::FollowMeter() {
    Draw();
    DisplayMemoryUsage();
    return true;
}

// Returns an empty text while the storage column or the meter is not settled. Otherwise it adds up
// bytes per hour from the codes Apply would leave and scales them to a day and a week.
std::optional<QString> SetupTable::MemoryUsageText(const QString &decimalMark) const {
    const int col = m_state.StorageTableColumn;
    const MeterCells m = Meter();
    // Counted before the meter has said what it takes and holds, the figure would pass through a wrong one.
    if ((col != 1 && col != 2) || !m.Ready())
        return QString();
    // What Apply would leave on the meter is what it stores.
    const DeviceSetupRecord r = OnMeter(m_module.ShownSetup);
    // Gives the stored values per hour of a row. The -1 keeps a row the meter does not store, or
    // one with a code outside the table, apart from a row that yields 0.
    auto perHour = [&](int v) -> qint64 {
        const int code = r.StorageCode[size_t(v)];
        if (!m.Storage(v) || code < 0 || code > 15)
            return -1; // not counted
        return m_tables.StorageIntervalTable[size_t(col)][size_t(code)].PerHour;
    };
    // sum collects the bytes of the values themselves; nMax is the highest rate of the counted
    // rows and nClock the highest among those that drive the clock part. Both are charged once,
    // not per row.
    qint64 sum = 0, nMax = 0, nClock = 0, bytes = 0;
    if (m.Type == 2144) {
        const bool newClock = m.Firmware >= 256;
        for (int v = 1; v <= 30; ++v) {
            if (v == 16 || v == 17 || v == 28 || v == 29)
                continue;
            const qint64 n = perHour(v);
            if (n < 0)
                continue;
            // Bytes per value: 4 for rows 10 to 12, 2 for ordinary rows, and for row 30 the whole
            // spectrum, 54 with third octaves on or 23 without.
            if (v >= 10 && v <= 12)
                sum += 4 * n;
            else if (v == 30)
                sum += (r.ThirdOctave != 0 ? 54 : 23) * n;
            else
                sum += 2 * n;
            nMax = std::max(nMax, n);
            // Below firmware 256, rows 1, 3 and 18 do not raise the clock rate; from 256 on every
            // counted row does.
            if (newClock || (v != 1 && v != 3 && v != 18))
                nClock = std::max(nClock, n);
        }
        // The clock part is charged at most 3600 times an hour, however fast a row is stored.
        if (newClock)
            nClock = std::min<qint64>(nClock, 3600);
        // With firmware 256 and only row 1 stored 3600 times an hour: 7200 + 5 * 3600 + 4 * 3600 =
        // 39600 bytes, about 39.76 kB after the scaling below.
        bytes = sum + 5 * nMax + 4 * nClock;
    } else {
        // Despite its name this is a maximum: the higher rate of rows 16 and 17, which cost 2
        // bytes more on these types.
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
        // Row 16 alone at 60 an hour gives 120 + 3 * 60 + 4 * 60 + 2 * 60 = 660 bytes.
        bytes = sum + 3 * nMax + 4 * nClock + 2 * nMin;
    }
    // With nothing stored there is no rate to scale, and a fixed text is shown instead.
    if (bytes <= 0)
        return QStringLiteral("Memory usage: Hour = 32.0 kB  /  Day = 32.0 kB  /  Week = 32.0 kB");
    // Single precision, as the estimate always was.
    const float hour = float(bytes) * 256.0f / 255.0f / 1000.0f;
    // Day and week come from the unrounded hour, so they may differ slightly from the printed hour
    // times 24 or 168.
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

// The wish is remembered, so later redraws keep it; basis() combines it with whether the meter has
// reported its own setup.
void SetupTable::EnableSetupTable(bool enable) {
    m_lastEnable = enable;
    Draw();
}
