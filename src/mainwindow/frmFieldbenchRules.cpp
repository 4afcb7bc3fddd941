/*
 * Turns device state values into tabs, picture names and command offers. The functions keep no
 * state and touch no widgets, so the same arguments give the same answer and the window can ask
 * again after any change. Values outside the known cases fall back to a disabled picture or to
 * panel 0.
 */
#include "mainwindow/frmFieldbenchRules.h"

#include "link/DeviceState.h"

const std::array<MainTab, 7> &MainTabs() {
    static const std::array<MainTab, 7> tabs = {{{"Setup;1", "Setup", 1},
                                                 {"Display;2", "Display", 2},
                                                 {"ThirdOctave;3", "1/3 Octave", 3},
                                                 {"Octave;4", "1/1 Octave", 4},
                                                 {"Data;5", "Data", 5},
                                                 {"Info;6", "Info", 6},
                                                 {"Administration;7", "Service", 6}}};
    return tabs;
}

// Only the last character counts, so "Data;8" and an empty key both give 0. Check for 0 before
// using the result minus 1 as an index.
int PanelNumber(const QString &key) {
    if (key.isEmpty())
        return 0;
    const QChar c = key.back();
    return c >= QLatin1Char('1') && c <= QLatin1Char('7') ? c.unicode() - '0' : 0;
}

std::array<bool, 7> WantedTabs(const DeviceStateRecord &state, bool thirdOctaveMode) {
    // The two spectrum tabs exclude each other: with the flag bit set and a type other than 2145,
    // the mode picks exactly one of them; otherwise neither is wanted. The last tab is never
    // wanted here.
    const bool spectra = (state.DeviceFeatureFlags.Value & 2) != 0 && state.DeviceType != 2145;
    return {true, true, spectra && thirdOctaveMode, spectra && !thirdOctaveMode, state.DeviceFlashSize.Value > 0,
            true, false};
}

PanelPicture StorageStatePicture(int storageState) {
    // States 1 to 4 share one picture and the tag "3"; 0, negative values and those above 5 count
    // as disabled.
    if (storageState >= 1 && storageState <= 4)
        return {QStringLiteral("RecordHalfFull"), QStringLiteral("3")};
    if (storageState == 5)
        return {QStringLiteral("RecordFullRed"), QStringLiteral("5")};
    return {QStringLiteral("RecordDisabled"), QStringLiteral("0")};
}

QString PrinterStatePicture(int printerStatus) {
    return printerStatus == 1 || printerStatus == 5 ? QStringLiteral("PrinterAttached")
                                                    : QStringLiteral("PrinterDisabled");
}

QString StopButtonPicture(bool enabled, const QString &tag) {
    if (!enabled)
        return QStringLiteral("StopDisabled");
    return tag == QLatin1String("1") ? QStringLiteral("StopPressed") : QStringLiteral("StopRaised");
}

// One button serves both commands, so its picture names the action a click would offer:
// "PauseRaised" during a measurement, "StartRaised" otherwise.
QString StartPauseButtonPicture(bool enabled, int deviceState, const QString &tag) {
    if (!enabled)
        return QStringLiteral("StartDisabled");
    return QString::fromLatin1(InState(deviceState, OperatingState::Measurement) ? "Pause" : "Start") +
           QString::fromLatin1(tag == QLatin1String("1") ? "Pressed" : "Raised");
}

QString RecordButtonPicture(bool enabled, const QString &tag, bool recordingActive) {
    // The name is put together from three parts, such as "RecordPressedEnabledON". A tag of "1" on
    // a disabled button still gives "RecordRaisedDisabledOFF" when nothing is recorded.
    const bool pressed = enabled && tag == QLatin1String("1");
    return QStringLiteral("Record") + QString::fromLatin1(pressed ? "Pressed" : "Raised") +
           QString::fromLatin1(enabled ? "Enabled" : "Disabled") + QString::fromLatin1(recordingActive ? "ON" : "OFF");
}

CommandOffer StopCommandOffer(int condition, bool enable) {
    return {true, condition != 0 && enable};
}

// Start, Continue and Pause are hidden when they don't fit the state, and a hidden entry is never
// enabled. Stop and Export stay visible and are only greyed.
CommandOffer StartCommandOffer(int deviceState, bool enable) {
    const bool shown = !MeasurementOpen(deviceState);
    return {shown, shown && enable};
}

CommandOffer ContinueCommandOffer(int deviceState, bool enable) {
    const bool shown = InState(deviceState, OperatingState::Pause);
    return {shown, shown && enable};
}

CommandOffer PauseCommandOffer(int deviceState, bool enable) {
    const bool shown = InState(deviceState, OperatingState::Measurement);
    return {shown, shown && enable};
}

CommandOffer ExportCommandOffer(int condition, bool enable) {
    return {true, condition != 0 && enable};
}

int RadarBarLeft(int panelLeft, int panelWidth, int barWidth, int step) {
    // The double remainder brings negative steps into 0 to 99 as well: -1 gives 99 and 250 gives
    // 50. With panel left 100, panel width 2000 and bar width 960, step 50 gives 1000 * 50 / 100 +
    // 140 = 640.
    const int position = ((step % 100) + 100) % 100;
    return (panelWidth - barWidth - 40) * position / 100 + panelLeft + 40;
}
