#pragma once

#include "records/DeviceSetupRecord.h"
#include "setup/MeterCells.h"
#include "setup/SetupOnMeter.h"
#include "setup/SetupTableCells.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

struct ChoiceTables;
struct DeviceStateRecord;
class SetupModule;

// The setup table's logic. The setup is its entry in the setup list: the cells are drawn from the shown entry,
// what the meter takes and its state, and never read back. Edits write into the entry and draw again; the
// estimate counts, and Apply sends, what the entry would leave on the meter.
class SetupTable {
public:
    SetupTable(SetupModule &module, const ChoiceTables &tables, const DeviceStateRecord &state);

    SetupTableCells Cells;

    // The selector's part: the name box shows entry n, the list selects row n - 1.
    std::function<void(int n)> ShowSetupName;
    std::function<void(int row)> SelectStoredSetupRow;
    // The memory estimate changed (an empty text: none can be given yet).
    std::function<void(const std::optional<QString> &text)> ShowMemoryUsage;

    // Shows entry n: the selector and every cell.
    void ShowSetup(int n);
    // The meter reported a part of its own setup: drawn again while entry 1 is shown.
    void ShowDisplaySetup();
    void ShowSetupOptions();
    void ShowStorageSetup();
    void ShowPrintSetup();
    // Draws every cell from the shown entry again.
    void Draw();
    // What Draw draws: a function of the shown entry, what the meter takes, its state, the open list and the linked
    // cells shown in light red. Nothing else writes the cells.
    SetupTableCells Drawn() const;
    // One cell as Draw draws it (enabled, and the code or row it shows).
    SetupCell DrawnCell(const CellRef &cell) const;
    // Which codes of the shown entry the table shows: held to the meter and, for its own setup, to the replies in.
    SetupShown Shown() const;

    // The view's own state, drawn with the cells: the cell whose list is open, the linked cells in light red.
    void Select(const std::optional<CellRef> &cell);
    void Highlight(const CellRef &cell);
    // Ends the light red of the linked storage (13..15) or display (10..15) cells.
    void ClearHighlight(bool storage);

    // The status-bar text of the storage cells; empty until the meter has said what it takes and holds.
    std::optional<QString> MemoryUsageText(const QString &decimalMark = QStringLiteral(".")) const;
    void DisplayMemoryUsage();
    QString DecimalMark = QStringLiteral(".");

    void EnableSetupTable(bool enable);

    // What the meter takes now (one rule for the enabling, the showing, the estimate and the transfer).
    MeterCells Meter() const;
    // What the meter would hold after Apply of entry n.
    DeviceSetupRecord OnMeter(int n) const;
    // What the meter takes is known anew: the table is drawn again for it. The entries stay as they are.
    bool FollowMeter();

private:
    // What every cell is drawn from.
    struct Basis {
        int n = 0;
        const DeviceSetupRecord *entry = nullptr;
        MeterCells meter;
        SetupShown shown;
        bool optionsTaken = true, boxesTaken = true;
        bool own = true, enable = true, intervals = true;
    };
    std::optional<Basis> basis() const;
    SetupCell cellOf(const CellRef &cell, const Basis &b) const;
    SetupCell peakCell(int n, int k) const;
    SetupCell percentCell(int n, int k) const;
    bool measuring() const;
    int column() const;

    SetupModule &m_module;
    const ChoiceTables &m_tables;
    const DeviceStateRecord &m_state;
    std::optional<bool> m_lastEnable;
    std::optional<CellRef> m_selected;
    std::vector<CellRef> m_highlighted;
};
