#pragma once

#include "setup/SetupTableCells.h"
#include "setup/SetupTableLayout.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

struct ChoiceTables;
struct DeviceStateRecord;
struct DeviceSetupRecord;
struct SetupCell;
class SetupModule;
class SetupTable;

// What a cell's list offers when it opens.
struct ListOffer {
    bool Opens = false;
    QStringList Rows;
    std::vector<int> Codes; // per row: the interval code, or the row itself for the option lists
    int SelectedRow = -1;   // -1 none
    int HeightTwips = 0;    // 0: TextRows rows of the window's text height + 10, and 40
    int TextRows = 0;
    int CutAddend = 600;
    SetupColumn Section = SetupColumn::Storage;
};

// The numeric input for a free threshold or percentage.
struct FreeValueRequest {
    QString Description; // "PeakLevel", "LAFn value"
    int Minimum = 0;
    int Maximum = 0;
    double Value = 0;
};

// Editing the setup table: what each cell's list offers, and what choosing a row does to the shown entry (the
// changed copy of the device's setup first, linked rows, highlights, the memory estimate). Every edit is decided
// by the entry and what the meter takes, never by what a cell shows; the table is then drawn again.
class SetupEditor {
public:
    SetupEditor(SetupModule &module, SetupTable &table, const ChoiceTables &tables, const DeviceStateRecord &state);

    // Nothing opens for a greyed cell.
    ListOffer Offer(const CellRef &cell) const;
    // The row chosen in the cell's list; a row outside the offer, or in a cell greyed meanwhile, does nothing.
    void Apply(const CellRef &cell, int row);

    // The numeric input dialog; it calls `done` once when it closes (OK with the value, or cancelled).
    std::function<void(const FreeValueRequest &, std::function<void(bool ok, double value)> done)> AskFreeValue;
    // Starts the five-tick highlight of the linked storage (13..15) or display (10..15) cells.
    std::function<void(bool storage)> StartHighlight;
    // True while a free value is being asked; no threshold or percentage list opens meanwhile.
    bool FreeValuePending() const { return m_pending; }

    // The cell as the table shows it now.
    const SetupCell &Cell(const CellRef &cell) const;

    // The display box of value v was switched by the user (it shows `on` already).
    void ToggleDisplayBox(int v, bool on);

private:
    DeviceSetupRecord &entry();
    // Writes the setting a row of the cell's list stands for into a setup.
    void write(DeviceSetupRecord &e, const CellRef &cell, int code) const;
    void applyInterval(const CellRef &cell, int code);
    void askFreeValue(const CellRef &cell);
    QString intervalName(CellFamily family, int code) const;

    SetupModule &m_module;
    SetupTable &m_table;
    const ChoiceTables &m_tables;
    const DeviceStateRecord &m_state;
    bool m_pending = false;
};
