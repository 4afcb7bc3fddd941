#pragma once

#include "displays/LiveValues.h"

#include <QString>
#include <QtGlobal>
#include <optional>

class SpectrumDisplay;
struct NumericInputRequest;

// What the session asks of the main window, by concern. Every call is typed: the window alone knows
// which of its controls shows what. Default bodies do nothing, so tests implement only what they record.

// The status bar's panels that the session writes.
enum class StatusPanel { Interface, DeviceState, ConnectionState, CalibrationState };

// The device details that the info page and the service panel show; the ones with two places or
// several channels take an index, the others -1.
enum class DeviceDetail {
    SerialNumberDeviceBox, // the service panel's boxes, filled without sending back
    SerialNumberAmplifierBox,
    SerialNumberMicrophoneBox,
    SerialNumberDevice, // the info page
    SerialNumberAmplifier,
    SerialNumberMicrophone,
    FirmwareRevision, // 0 service panel, 1 info page
    HardwareRevision, // 0 service panel, 1 info page
    BatteryVoltage,   // 0 service panel, 1 info page
    FlashSize,
    EpldVersion,
    CpuVoltage,
    AnalogVoltage,
    DeviceTemperature,
    ConfigurationFlashState,
    BootloaderEnabled, // "1" or "0"
    BootloaderVersion,
    FrequencyCorrection,
    CalibrationValueGain,   // channel 0..5
    CalibrationValueOffset, // channel 0..5
    MicroSensitivity,       // 0 the value, 1 its level
};

// Device state and status bar.
class DeviceStateView {
public:
    virtual ~DeviceStateView() = default;

    virtual void SetPanelText(StatusPanel, const QString &) {}
    virtual void SetPanelPicture(StatusPanel, int /*picture*/) {}
    virtual void SetPanelVisible(StatusPanel, bool) {}
    virtual void ShowDeviceDetail(DeviceDetail, int /*index*/, const QString &) {}
    virtual void DisplayStorageState() {}
    virtual void DisplayPrinterState() {}
    virtual void ClearDeviceInformation() {}
    virtual void DisplayErrorMessage(const QString &) {}
    virtual void UpdateMainTabs() {}
    // A word on what the device did not report ("" takes it away).
    virtual void ShowReportNotice(const QString &) {}

    // The session monitor's device-state blocks: the highlight countdowns and the download watchdog
    // first in every tick; on ticks in which the device answers the state change, then (device state
    // not 0) the status items and the recording poll.
    virtual void RunSessionCountdowns() {}
    virtual void HandleDeviceStateChange() {}
    virtual void ShowDeviceStatusItems() {}
};

// The measurement tool bar's buttons.
enum class MeasurementButton { StartAndPause, Stop, Mark, Record, Calibration };

// Tool buttons and measurement commands. The buttons' Tag, picture and Enabled are kept by the session
// logic (ToolButtons); ShowToolButton repaints one from it.
class ToolButtonView {
public:
    virtual ~ToolButtonView() = default;

    virtual void ShowToolButton(MeasurementButton) {}
    virtual void UpdateStopButton(int /*deviceState*/) {}
    virtual void UpdateStartPauseButton(int /*deviceState*/) {}
    virtual void UpdateRecordButton() {}
    virtual void SetStopCommand(int /*condition*/, bool /*enable*/) {}
    virtual void SetStartCommand(int /*deviceState*/, bool /*enable*/) {}
    virtual void SetContinueCommand(int /*deviceState*/, bool /*enable*/) {}
    virtual void SetPauseCommand(int /*deviceState*/, bool /*enable*/) {}
    virtual void SetExportCommand(int /*condition*/, bool /*enable*/) {}
    virtual void EnableFileCommands(bool /*enable*/) {}
};

// The setup table's cells that a device change highlights for a while.
enum class SetupHighlight { StorageSetting, DisplaySetting };
// The display setup panels of the two device families.
enum class DisplaySetupPanel { M214, M2144 };

// The setup view: the setup table and the device's own layout of it.
class SetupTableView {
public:
    virtual ~SetupTableView() = default;

    virtual void SetupUserInterface(int /*deviceType*/) {}
    virtual void SetStorageIntervalMask(int /*entry*/, qint32 /*mask*/) {}
    virtual void ShowDisplaySetup() {}
    virtual void ShowSetupOptions() {}
    virtual void ShowPrintSetup() {}
    virtual void ShowStorageSetup() {}
    virtual void InitSLMDisplaySources() {}
    virtual void EnableSetupTable(bool) {}
    // What the meter takes is known (all its reports in), or changed since it was: the shown setup follows it.
    virtual void FollowMeterCells() {}
    virtual void EnableDisplaySetup(DisplaySetupPanel, bool) {}
    // The highlighted cells back to the window background.
    virtual void ClearSetupHighlight(SetupHighlight) {}
};

// The live values, the history graph and the spectrum displays.
class MeasurementViews {
public:
    virtual ~MeasurementViews() = default;

    virtual void DisplayMeasurementValues() {}
    virtual void RedrawHistoryGraph() {}
    virtual void UpdateHistoryGraph() {}
    // Null while the window has no such display.
    virtual SpectrumDisplay *ThirdOctaveDisplay() { return nullptr; }
    virtual SpectrumDisplay *OctaveDisplay() { return nullptr; }
    // Both spectrum displays without a spectrum, on the stored source and interval, as the load sets them up.
    virtual void ClearSpectrumDisplays() {}
    // The back colour of one live value, highlighted or plain.
    virtual void SetDisplayValueHighlight(int /*index*/, bool /*highlighted*/) {}
    // The live values' LAE, LCpeak> and LAFn captions of the meter's options; none: of no meter.
    virtual void ShowOptionCaptions(const std::optional<OptionCaptions> &) {}
};

// The stored-measurement list.
class StorageListView {
public:
    virtual ~StorageListView() = default;

    virtual void UpdateStorageFileList() {}
    virtual void DisplayFileInfo(int /*index*/) {}
    virtual void DisplayTempFileState(int /*index*/, int /*state*/) {}
    // The rows of the file the meter records into, and of the one it recorded into until now, show the meter's state.
    virtual void ShowRecordedFileState() {}
    // Rewrites the start time of the file's rows (and the panel's, when it is the chosen file).
    virtual void DisplayStorageFileTime(int /*index*/) {}
};

// The progress bar.
class ProgressView {
public:
    virtual ~ProgressView() = default;

    virtual void DisplayProgressBar(int /*value*/, int /*maximum*/) {}
    // The value the progress bar shows now.
    virtual int ProgressBarValue() { return 0; }
    virtual void DisplayRadarBar(int /*step*/) {}
};

// The service panel's controls that the device's answers switch.
enum class ServiceControl {
    SerialNumberAmplifier,
    SerialNumberMicrophone,
    GainCalibration,
    NoiseCalibration,
    SaveDeviceConfiguration,
    LoadDeviceConfiguration,
    ResetDeviceConfiguration,
    ResetDevice,
    EraseFlashComplete,
};

// The service panel and the numeric input dialog of the calibration job.
class ServicePanelView {
public:
    virtual ~ServicePanelView() = default;

    virtual void SetServiceControlEnabled(ServiceControl, bool) {}
    virtual void SetServiceControlVisible(ServiceControl, bool) {}
    virtual void SetServiceControlCaption(ServiceControl, const QString &) {}
    // Presses the configuration save button (its Click queues the configuration write).
    virtual void SaveDeviceConfigurationClick() {}

    // The numeric input dialog, shown modeless on the window's centre. InputResult: 0 while open, 1 OK,
    // anything else cancelled (no dialog at all counts as cancelled).
    virtual void ShowNumericInput(const NumericInputRequest &) {}
    virtual int InputResult() { return 2; }
    virtual double InputValue() { return 0.0; }
};

// The window's own timers that the orderly shutdown stops and starts.
class WindowTimersView {
public:
    virtual ~WindowTimersView() = default;

    virtual void StopWindowTimers() {}
    virtual void StartShutDownTimer() {}
    virtual void StopShutDownTimer() {}
};

// The window as the session sees it: one reference per concern.
struct WindowViews {
    DeviceStateView &State;
    ToolButtonView &Buttons;
    SetupTableView &Setup;
    MeasurementViews &Measurement;
    StorageListView &Storage;
    ProgressView &Progress;
    ServicePanelView &Service;
    WindowTimersView &Timers;

    // One object that offers every concern (the window, a test's recorder).
    template <typename Window> static WindowViews Of(Window &w) { return WindowViews{w, w, w, w, w, w, w, w}; }
};
