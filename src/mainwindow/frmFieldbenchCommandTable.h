#pragma once

#include "mainwindow/frmFieldbenchSettings.h"

#include <QKeyCombination>
#include <QString>
#include <QStringList>
#include <vector>

// The command bars' items, bars and dispatch, as data; the window turns them into Qt actions and menus.

enum class CommandStyle { Normal = 0, Separator = 1, Check = 4 };

// The states the program sets right after creating an item; unset ones keep the initial state
// (enabled, visible, not ticked).
struct CommandItem {
    QString Key;
    QString Caption;  // "&" before the access letter
    int Picture = -1; // index into the window's icon list, -1 none
    CommandStyle Style = CommandStyle::Normal;
    QString ToolTip;
    int KeyCode = 0;    // classic virtual-key code, 0 none
    int ShiftState = 2; // 1 Shift, 2 Ctrl, 4 Alt
    bool Enabled = true;
    bool Visible = true;
    bool Ticked = false;
    bool CaptionShown = false;
    QString Bar; // the drop-down the item opens
};

struct CommandBarDef {
    QString Key;
    QString Title;
    QStringList Items;
};

// The 41 items in the order of creation, with the measurement shortcuts from the menu settings.
std::vector<CommandItem> CommandItems(const MenuShortcuts &shortcuts);
// The ten bars in the order of creation.
std::vector<CommandBarDef> CommandBarDefs();

// The procedures the item-click handler runs.
enum class Command {
    None,
    ExitProgram,
    OpenSetup,
    SaveSetup,
    CheckExportValidity,
    ShowProgramSettings,
    ShowDeviceSettings,
    UpdateDeviceFirmware,
    StopMeasurement,
    StartMeasurement,
    ContinueMeasurement,
    PauseMeasurement,
    DownloadSelectedMeasurements,
    DeleteSelectedMeasurements,
    DeleteAllMeasurements,
    ResetStorageFileID,
    CopyHistoryGraph,
    ZoomInHistoryGraph,
    ZoomOutHistoryGraph,
    ShowHistoryGraphProperties,
    ShowThirdOctaveDisplayProperties,
    ShowOctaveDisplayProperties,
    CopyThirdOctaveDisplay,
    CopyOctaveDisplay,
    ShowAbout,
};

inline constexpr size_t CommandCount = size_t(Command::ShowAbout) + 1;

// The first dispatch entry whose key equals the item's key exactly; None for every other key.
Command CommandForKey(const QString &key);

// A classic virtual-key code with its shift state as a Qt key; an empty combination for code 0 or a key
// without a Qt counterpart.
QKeyCombination VirtualKeyToQt(int keyCode, int shiftState);
