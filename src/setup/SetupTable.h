#pragma once

#include "setup/MeterCells.h"
#include "setup/SetupTableCells.h"

#include <QString>
#include <functional>
#include <optional>

struct ChoiceTables;
struct DeviceStateRecord;
struct DeviceSetupRecord;
class SetupModule;

// The setup table's logic: shows a setup of the list in the cells, refreshes the device's own setup as its
// replies arrive, reads the cells back into a setup, estimates the memory the storage cells need and
// switches the cells on and off by device state. The window shows the cells and calls these.
class SetupTable {
public:
    SetupTable(SetupModule &module, const ChoiceTables &tables, const DeviceStateRecord &state);

    SetupTableCells Cells;
    // Set by the option refresh; the live-value panel relabels its captions from it.
    bool OptionCaptionsPending = false;

    // The selector's part: the name box shows entry n, the list selects row n - 1.
    std::function<void(int n)> ShowSetupName;
    std::function<void(int row)> SelectStoredSetupRow;
    // The memory estimate changed (nullopt: leave the status bar as it is).
    std::function<void(const std::optional<QString> &text)> ShowMemoryUsage;

    void ShowSetup(int n);
    void ShowDisplaySetup();
    void ShowSetupOptions();
    void ShowStorageSetup();
    void ShowPrintSetup();
    // True when the cell was changed.
    bool ShowPeakLevelSetting(int n, int k);
    bool ShowLAFnPercentSetting(int n, int k);

    // Reads the cells into entry n.
    void StoreSetup(int n);
    void StoreSetupInto(DeviceSetupRecord &r) const;

    // The status-bar text of the storage cells; nullopt until what the meter takes is known.
    std::optional<QString> MemoryUsageText(const QString &decimalMark = QStringLiteral(".")) const;
    void DisplayMemoryUsage();
    QString DecimalMark = QStringLiteral(".");

    void EnableSetupTable(bool enable);

    // What the meter takes now (one rule for the enabling, the showing, the estimate and the transfer).
    MeterCells Meter() const;
    // Called when what the meter takes is known anew (all its reports in, or one of them changed since): when
    // it differs from what the shown setup was filled for, or the setup is edited, shows that setup again so
    // that the table offers, counts and sends only that. The user's codes and ticks stay in the setup's entry
    // and come back with a meter that takes them. A meter gone leaves the table as it is. True when the cells
    // changed.
    bool FollowMeter();

    // The number in a threshold or percentage caption, as it is read back ("> 130 dB" 130, "5 %" 5, "---" 0).
    static int ThresholdOfCaption(const QString &caption);
    static int PercentOfCaption(const QString &caption);

private:
    void showDisplayCell(const DeviceSetupRecord &r, int v);
    void showStorageCells(const DeviceSetupRecord &r);
    void holdDisplayBoxesToDevice(const MeterCells &m);
    void enableDisplayBoxes(const MeterCells &m);
    void holdStorageCellsToDevice(const MeterCells &m);
    void enableForMeter();
    void switchCells(bool enable);
    void showPrintCell(const DeviceSetupRecord &r, int v);
    void setSynchronisation(const DeviceSetupRecord &r);
    bool firmwareAtLeast(int version) const;
    bool measuring() const;
    int column() const;

    SetupModule &m_module;
    const ChoiceTables &m_tables;
    const DeviceStateRecord &m_state;
    // What the meter took when the shown setup was last filled as a whole.
    MeterCells m_shownWith;
    // What it took when each part of the table was last filled, by a whole setup or by the meter's reply of that
    // part (none: not filled yet, the display boxes always are): a part reads back only the cells shown for it.
    MeterCells m_boxesWith;
    std::optional<MeterCells> m_optionsWith, m_storageWith, m_printWith;
    std::optional<bool> m_lastEnable;
    // What the meter took when the cells were last switched on or off (none: never).
    std::optional<MeterCells> m_enabledWith;
};
