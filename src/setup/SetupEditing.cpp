#include "setup/SetupEditing.h"

#include "link/DeviceState.h"
#include "setup/ChoiceTables.h"
#include "setup/SetupModule.h"
#include "setup/SetupOnMeter.h"
#include "setup/SetupTable.h"

namespace {

bool allowsCode(qint32 mask, int code) {
    return (quint32(mask) >> code) & 1u;
}

bool intervalActive(int code) {
    return code != 0 && code != 15;
}

} // namespace

SetupEditor::SetupEditor(SetupModule &module, SetupTable &table, const ChoiceTables &tables,
                         const DeviceStateRecord &state)
    : m_module(module), m_table(table), m_tables(tables), m_state(state) {}

const SetupCell &SetupEditor::Cell(const CellRef &cell) const {
    return CellIn(m_table.Cells, cell);
}

QString SetupEditor::intervalName(CellFamily family, int code) const {
    const size_t c = size_t(code & 15);
    switch (family) {
    case CellFamily::Display:
        return m_tables.DisplayIntervalTable[c].Name;
    case CellFamily::Print:
        return m_tables.PrintIntervalNames[c];
    default: {
        const int column = m_state.StorageTableColumn == 1 ? 1 : 2;
        return m_tables.StorageIntervalTable[size_t(column)][c].Name;
    }
    }
}

ListOffer SetupEditor::Offer(const CellRef &cell) const {
    ListOffer o;
    // A greyed cell offers nothing (the table greys what the meter at hand does not take, and all while it
    // measures): a list or dialog left open through a refill then applies nothing to it. Asked of the rule the
    // table is drawn by, not of the cell drawn last.
    const SetupCell shown = m_table.DrawnCell(cell);
    if (!shown.Enabled)
        return o;
    const bool connected = m_state.ConnectState != 0;
    const int n = cell.Index;
    auto intervals = [&](qint32 mask, CellFamily family, SetupColumn section) {
        o.Section = section;
        const int value = shown.Value;
        for (int c = 0; c <= 15; ++c)
            if (allowsCode(mask, c)) {
                if (c == value)
                    o.SelectedRow = int(o.Rows.size());
                o.Rows << intervalName(family, c);
                o.Codes.push_back(c);
            }
        o.HeightTwips = int(o.Rows.size()) * 200 + 240;
    };
    auto options = [&](const QStringList &rows, int defaultRow, int height, int cut, SetupColumn section) {
        o.Rows = rows;
        for (int r = 0; r < rows.size(); ++r)
            o.Codes.push_back(r);
        o.SelectedRow = defaultRow;
        const int value = shown.Value;
        if (value >= 0 && value < rows.size())
            o.SelectedRow = value;
        o.HeightTwips = height;
        o.CutAddend = cut;
        o.Section = section;
    };
    switch (cell.Family) {
    case CellFamily::Display:
        if (!connected || m_state.DeviceType != 2144 || n < 1 || n > 28)
            return o;
        intervals(m_tables.DisplayIntervalMask[size_t(n)], cell.Family, SetupColumn::DisplayM2144);
        break;
    case CellFamily::Storage:
        if (!connected || m_state.StorageTableColumn == 0 || n < 1 || n > 30 || n == 28 || n == 29)
            return o;
        intervals(m_tables.StorageIntervalMask[size_t(n)], cell.Family, SetupColumn::Storage);
        break;
    case CellFamily::Print:
        if (!connected || m_state.DeviceType != 2144 || n < 1 || n > 27)
            return o;
        intervals(m_tables.PrintIntervalMask[size_t(n)], cell.Family, SetupColumn::Print);
        break;
    case CellFamily::LAEWeighting:
        if (!connected)
            return o;
        options(m_tables.LAEWeightingNames(), 1, 640, 690, SetupColumn::Options);
        break;
    case CellFamily::PeakLevel:
        if (!connected || m_pending || n < 1 || n > 3)
            return o;
        options(m_tables.PeakLevelNames(), 5, 2040, 600, SetupColumn::Options);
        break;
    case CellFamily::LAFnPercent:
        if (!connected || m_pending || n < 1 || n > 3)
            return o;
        options(m_tables.LAFnPercentNames(), 5, 1840, 600, SetupColumn::Options);
        break;
    case CellFamily::OctaveMode:
        if (!connected)
            return o;
        options(m_tables.OctaveModeNames(), 1, 640, 690, SetupColumn::Options);
        break;
    case CellFamily::OctaveDisplayWeighting:
        if (!connected)
            return o;
        options(m_tables.OctaveWeightingNames(), 1, 0, 600, SetupColumn::DisplayM2144);
        o.TextRows = 4;
        break;
    case CellFamily::OctaveStorageWeighting:
        if (!connected)
            return o;
        options(m_tables.OctaveWeightingNames(), 1, 0, 600, SetupColumn::Storage);
        o.TextRows = 4;
        break;
    case CellFamily::Synchronisation:
        // The synchronisation list opens without a connection.
        options(m_tables.SynchronisationNames(), 1, 0, 600, SetupColumn::Storage);
        o.TextRows = 2;
        break;
    }
    o.Opens = true;
    return o;
}

DeviceSetupRecord &SetupEditor::entry() {
    return m_module.SetupList[m_module.ShownSetup];
}

void SetupEditor::write(DeviceSetupRecord &e, const CellRef &cell, int code) const {
    const size_t k = size_t(cell.Index);
    switch (cell.Family) {
    case CellFamily::Display:
        e.DisplayCode.at(k) = qint16(code);
        break;
    case CellFamily::Storage:
        e.StorageCode.at(k) = qint16(code);
        break;
    case CellFamily::Print:
        e.PrintCode.at(k) = qint16(code);
        break;
    case CellFamily::LAEWeighting:
        e.LAEWeighting = qint16(code);
        break;
    case CellFamily::PeakLevel:
        e.PeakThreshold.at(k) = m_tables.PeakLevelTable.at(size_t(code)).Value;
        break;
    case CellFamily::LAFnPercent:
        e.LAFnPercent.at(k) = m_tables.LAFnPercentTable.at(size_t(code)).Value;
        break;
    case CellFamily::OctaveMode:
        e.ThirdOctave = code == 1 ? -1 : 0;
        break;
    case CellFamily::OctaveDisplayWeighting:
        e.OctaveDisplayWeight = qint16(code);
        break;
    case CellFamily::OctaveStorageWeighting:
        e.OctaveStorageWeight = qint16(code);
        break;
    case CellFamily::Synchronisation:
        e.Synchronisation = m_tables.SynchronisationTable.at(size_t(code)).Value != 0 ? -1 : 0;
        break;
    }
}

void SetupEditor::Apply(const CellRef &cell, int row) {
    const ListOffer o = Offer(cell);
    // A list without a chosen row applies nothing.
    if (!o.Opens || row < 0 || row >= int(o.Codes.size()))
        return;
    const int code = o.Codes[size_t(row)];
    switch (cell.Family) {
    case CellFamily::Display:
    case CellFamily::Storage:
    case CellFamily::Print:
        applyInterval(cell, code);
        return;
    case CellFamily::PeakLevel:
    case CellFamily::LAFnPercent:
        if (row == 0) {
            askFreeValue(cell);
            return;
        }
        break;
    default:
        break;
    }
    // The choice changes the setup when it differs from what the entry holds, whatever the cell shows.
    DeviceSetupRecord after = entry();
    write(after, cell, code);
    if (SameSetupContent(after, entry()))
        return;
    // The edit may move into a changed copy of the device's setup: it goes into the entry shown after it.
    m_module.SetupChanged();
    write(entry(), cell, code);
    m_table.Draw();
    // The spectrum's mode weighs in the 2144's estimate.
    if (cell.Family == CellFamily::OctaveMode)
        m_table.DisplayMemoryUsage();
}

void SetupEditor::applyInterval(const CellRef &cell, int code) {
    const int n = cell.Index;
    auto codesOf = [&cell](DeviceSetupRecord &e) -> qint16 * {
        switch (cell.Family) {
        case CellFamily::Display:
            return e.DisplayCode.data();
        case CellFamily::Print:
            return e.PrintCode.data();
        default:
            return e.StorageCode.data();
        }
    };
    // A cell that shows "---" draws a stand-in code: the entry's own code is what a choice changes.
    if (codesOf(entry())[n] != code) {
        m_module.SetupChanged();
        DeviceSetupRecord &e = entry();
        qint16 *codes = codesOf(e);
        // The rows the table shows for the entry and this meter, before the edit.
        const SetupShown shown = m_table.Shown();
        codes[n] = qint16(code);
        if (cell.Family == CellFamily::Display) {
            // The LCpeak> rows share one display interval, and so do the LAFn rows.
            const int first = n >= 10 && n <= 12 ? 10 : n >= 13 && n <= 15 ? 13 : 0;
            bool linked = false;
            for (int i = first; first != 0 && i < first + 3; ++i) {
                if (i == n || codes[i] == code)
                    continue;
                codes[i] = qint16(code);
                m_table.Highlight({CellFamily::Display, i});
                linked = true;
            }
            if (linked && StartHighlight)
                StartHighlight(false);
        } else if (cell.Family == CellFamily::Storage && n >= 13 && n <= 15 && intervalActive(code) &&
                   LongLAFnStorageIntervals(m_state).value_or(false)) {
            // A row the table holds off ("---") keeps its code, and so does one that stores no interval.
            bool linked = false;
            for (int i = 13; i <= 15; ++i) {
                if (i == n || !shown.Storage[size_t(i)] || !intervalActive(ShownCode(codes[i])) || codes[i] == code)
                    continue;
                codes[i] = qint16(code);
                m_table.Highlight({CellFamily::Storage, i});
                linked = true;
            }
            if (linked && StartHighlight)
                StartHighlight(true);
        }
        m_table.Draw();
    }
    if (cell.Family == CellFamily::Storage)
        m_table.DisplayMemoryUsage();
}

void SetupEditor::ToggleDisplayBox(int v, bool on) {
    if (v < 1 || v > 28)
        return;
    const quint32 bit = 1u << v;
    // Without a port the box still toggles, unmarked; the device's own setup is never edited in place.
    if (m_state.ConnectState != 0)
        m_module.SetupChanged();
    else if (m_module.ShownSetup == 1) {
        m_table.Draw();
        return;
    }
    DeviceSetupRecord &e = entry();
    e.DisplayMask = qint32(on ? quint32(e.DisplayMask) | bit : quint32(e.DisplayMask) & ~bit);
    m_table.Draw();
}

void SetupEditor::askFreeValue(const CellRef &cell) {
    if (m_pending || !AskFreeValue)
        return;
    const bool peak = cell.Family == CellFamily::PeakLevel;
    const DeviceSetupRecord &e = entry();
    FreeValueRequest request;
    request.Description = peak ? QStringLiteral("PeakLevel") : QStringLiteral("LAFn value");
    request.Minimum = peak ? 70 : 1;
    request.Maximum = peak ? 143 : 99;
    // Preset with the entry's number, which the cell's caption shows.
    const size_t k = size_t(cell.Index);
    request.Value = peak ? e.PeakThreshold.at(k) : e.LAFnPercent.at(k);
    request.Value = std::clamp(request.Value, double(request.Minimum), double(request.Maximum));
    m_pending = true;
    // The edit goes on when the dialog closes; nothing waits in a loop meanwhile.
    AskFreeValue(request, [this, cell, peak](bool ok, double value) {
        m_pending = false;
        // The meter may have changed while the dialog was open.
        if (!ok || !Offer(cell).Opens)
            return;
        m_module.SetupChanged();
        DeviceSetupRecord &e = entry();
        const qint16 v = qint16(std::lround(value));
        if (peak)
            e.PeakThreshold.at(size_t(cell.Index)) = v;
        else
            e.LAFnPercent.at(size_t(cell.Index)) = v;
        m_table.Draw();
    });
}
