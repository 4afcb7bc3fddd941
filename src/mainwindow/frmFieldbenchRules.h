#pragma once

#include <QString>
#include <array>

struct DeviceStateRecord;

// The window's decisions that depend only on the device state: which tabs exist, which picture a status
// panel or a tool button shows, how a measurement command is offered. Logic only.

// The seven tabs in their fixed order; index n - 1 for panel n.
struct MainTab {
    const char *Key;
    const char *Caption;
    int Image;
};
const std::array<MainTab, 7> &MainTabs();
// The panel number of a tab key ("Data;5" gives 5); 0 when the key has none.
int PanelNumber(const QString &key);
// Whether tab n (1 to 7) is wanted: [n - 1].
std::array<bool, 7> WantedTabs(const DeviceStateRecord &state, bool thirdOctaveMode);

struct PanelPicture {
    QString Key;
    QString Tag;
};
PanelPicture StorageStatePicture(int storageState);
QString PrinterStatePicture(int printerStatus);

QString StopButtonPicture(bool enabled, const QString &tag);
QString StartPauseButtonPicture(bool enabled, int deviceState, const QString &tag);
// The pressed disabled pictures do not exist: a disabled button always shows raised.
QString RecordButtonPicture(bool enabled, const QString &tag, bool recordingActive);

// How a measurement command entry is offered.
struct CommandOffer {
    bool Visible = true;
    bool Enabled = false;
    bool operator==(const CommandOffer &) const = default;
};
CommandOffer StopCommandOffer(int condition, bool enable);
CommandOffer StartCommandOffer(int deviceState, bool enable);
CommandOffer ContinueCommandOffer(int deviceState, bool enable);
CommandOffer PauseCommandOffer(int deviceState, bool enable);
CommandOffer ExportCommandOffer(int condition, bool enable);

// The busy indicator's left edge (twips) for a step, in the panel remembered at placement.
int RadarBarLeft(int panelLeft, int panelWidth, int barWidth, int step);
