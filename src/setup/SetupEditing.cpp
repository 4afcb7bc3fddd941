#include "setup/SetupEditing.h"

#include "link/DeviceState.h"
#include "setup/ChoiceTables.h"
#include "setup/SetupModule.h"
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

SetupCell &SetupEditor::Cell(const CellRef &cell) {
    SetupTableCells &c = m_table.Cells;
    const size_t i = size_t(cell.Index);
    switch (cell.Family) {
    case CellFamily::Display:
        return c.Display.at(i);
    case CellFamily::Storage:
        return c.Storage.at(i);
    case CellFamily::Print:
        return c.Print.at(i);
    case CellFamily::LAEWeighting:
        return c.LAEWeighting;
    case CellFamily::PeakLevel:
        return c.PeakLevel.at(i);
    case CellFamily::LAFnPercent:
        return c.LAFnPercent.at(i);
    case CellFamily::OctaveMode:
        return c.OctaveMode;
    case CellFamily::OctaveDisplayWeighting:
        return c.OctaveDisplayWeighting;
    case CellFamily::OctaveStorageWeighting:
        return c.OctaveStorageWeighting;
    case CellFamily::Synchronisation:
        break;
    }
    return c.MeasurementSynchronisation;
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
    // measures): a list or dialog left open through a refill then applies nothing to it.
    if (!const_cast<SetupEditor *>(this)->Cell(cell).Enabled)
        return o;
    const bool connected = m_state.ConnectState != 0;
    const int n = cell.Index;
    auto intervals = [&](qint32 mask, CellFamily family, SetupColumn section) {
        o.Section = section;
        const int value = const_cast<SetupEditor *>(this)->Cell(cell).Value;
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
        const int value = const_cast<SetupEditor *>(this)->Cell(cell).Value;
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
    if (Cell(cell).Value == row)
        return;
    m_module.SetupChanged();
    SetupCell &c = Cell(cell);
    c.Value = qint16(row);
    c.Caption = o.Rows[row];
    c.Valid = true;
}

void SetupEditor::applyInterval(const CellRef &cell, int code) {
    const int n = cell.Index;
    if (Cell(cell).Value != code) {
        // The edit may move the table into a changed copy and show it again: write after it.
        m_module.SetupChanged();
        SetupCell &c = Cell(cell);
        c.Value = qint16(code);
        c.Caption = intervalName(cell.Family, code);
        c.Valid = true;
        SetupTableCells &cells = m_table.Cells;
        if (cell.Family == CellFamily::Display) {
            if (n <= 27)
                cells.Location[size_t(n)].DisplayOff = code == 0;
            const int first = n >= 10 && n <= 12 ? 10 : n >= 13 && n <= 15 ? 13 : 0;
            bool linked = false;
            for (int i = first; first != 0 && i < first + 3; ++i) {
                SetupCell &other = cells.Display[size_t(i)];
                if (i == n || other.Value == code)
                    continue;
                other.Value = qint16(code);
                other.Caption = intervalName(cell.Family, code);
                other.Valid = true;
                other.Highlight = true;
                cells.Location[size_t(i)].DisplayOff = code == 0;
                linked = true;
            }
            if (linked && StartHighlight)
                StartHighlight(false);
        } else if (cell.Family == CellFamily::Storage && n >= 13 && n <= 15 && intervalActive(code) &&
                   m_state.FirmwareVersion[0] > 126) {
            bool linked = false;
            for (int i = 13; i <= 15; ++i) {
                SetupCell &other = cells.Storage[size_t(i)];
                if (i == n || !intervalActive(other.Value) || other.Value == code)
                    continue;
                other.Value = qint16(code);
                other.Caption = intervalName(cell.Family, code);
                other.Valid = true;
                other.Highlight = true;
                linked = true;
            }
            if (linked && StartHighlight)
                StartHighlight(true);
        }
    }
    if (cell.Family == CellFamily::Storage)
        m_table.DisplayMemoryUsage();
}

void SetupEditor::askFreeValue(const CellRef &cell) {
    if (m_pending || !AskFreeValue)
        return;
    const bool peak = cell.Family == CellFamily::PeakLevel;
    const QString caption = Cell(cell).Caption;
    FreeValueRequest request;
    request.Description = peak ? QStringLiteral("PeakLevel") : QStringLiteral("LAFn value");
    request.Minimum = peak ? 70 : 1;
    request.Maximum = peak ? 143 : 99;
    request.Value = peak ? SetupTable::ThresholdOfCaption(caption) : SetupTable::PercentOfCaption(caption.left(3));
    request.Value = std::clamp(request.Value, double(request.Minimum), double(request.Maximum));
    m_pending = true;
    // The edit goes on when the dialog closes; nothing waits in a loop meanwhile.
    AskFreeValue(request, [this, cell, peak](bool ok, double value) {
        m_pending = false;
        // The meter may have changed while the dialog was open.
        if (!ok || !Offer(cell).Opens)
            return;
        m_module.SetupChanged();
        SetupCell &c = Cell(cell);
        const int v = int(std::lround(value));
        c.Value = 0;
        c.Caption = peak ? QStringLiteral("> %1 dB").arg(v) : QStringLiteral("%1 %").arg(v);
        c.Valid = true;
    });
}
