#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>

class SpectrumDisplay;
struct NumericInputRequest;

// The main window's procedures that the link, session and storage code call by name.
// Default bodies do nothing, so tests implement only what they record.
class MainForm {
public:
    virtual ~MainForm() = default;

    // Announcements of the reply handlers: the arguments first, then the code.
    virtual void LatestDataArgument(const QVariant &) {}
    virtual void LatestDataArgument2(const QVariant &) {}
    virtual void LatestData(int /*code*/) {}
    virtual void LatestError(int /*code*/) {}

    // The receive event hands over here; the intake runs the interpreter.
    virtual void NewCommunicationData() {}

    // Returns 1 (integer) when a default folder setting is missing, else -1 (True) or 0 (False).
    virtual int InitForm() { return -1; }

    virtual void DisplayErrorMessage(const QString &) {}
    virtual void DisplayProgressBar(int /*value*/, int /*maximum*/) {}
    // The value the progress bar shows now.
    virtual int ProgressBarValue() { return 0; }
    virtual void DisplayRadarBar(int /*step*/) {}
    virtual void DisplayTempFileState(int /*index*/, int /*state*/) {}
    virtual void DisplayStorageFileTime() {}

    // The raw-level labels of the service panel, written by the "rv" reply; colours as &H00BBGGRR.
    enum RawValueLabel : int { RawValueLA = 0, RawValueLC = 1, RawValueLCpeak = 2 };
    virtual void SetRawValueCaption(RawValueLabel, const QString &) {}
    virtual void SetRawValueForeColor(RawValueLabel, qint32 /*colour*/) {}
    // The user name that new measurement information starts with.
    virtual QString DefaultUserName() const { return {}; }
    // The session monitor's timer; older firmware needs it off while a data transfer runs.
    virtual void SetTimer1Enabled(bool /*enabled*/) {}

    // Window details the session sets by control name; index -1 for a control that is no array.
    virtual void SetControlCaption(const QString & /*control*/, int /*index*/, const QString &) {}
    virtual void SetControlEnabled(const QString & /*control*/, bool) {}
    virtual void SetControlVisible(const QString & /*control*/, bool) {}
    virtual void SetPanelText(const QString & /*panel*/, const QString &) {}
    virtual void SetPanelPicture(const QString & /*panel*/, int /*picture*/) {}

    // The window's parts that the session monitor and the reply intake refresh.
    virtual void UpdateMainTabs() {}
    virtual void DisplayStorageState() {}
    virtual void ClearDeviceInformation() {}
    virtual void SetupUserInterface(int /*deviceType*/) {}
    virtual void SetStorageIntervalMask(int /*entry*/, qint32 /*mask*/) {}
    virtual void ShowDisplaySetup() {}
    virtual void ShowSetupOptions() {}
    virtual void ShowPrintSetup() {}
    virtual void ShowStorageSetup() {}
    virtual void RedrawHistoryGraph() {}
    virtual void UpdateHistoryGraph() {}
    virtual void InitSLMDisplaySources() {}
    virtual void DisplayMeasurementValues() {}
    virtual void UpdateStorageFileList() {}
    virtual void DisplayFileInfo(int /*index*/) {}
    // Null while the window has no such display.
    virtual SpectrumDisplay *ThirdOctaveDisplay() { return nullptr; }
    virtual SpectrumDisplay *OctaveDisplay() { return nullptr; }

    // The session monitor's device-state blocks: the highlight countdowns and the download watchdog
    // first in every tick; on ticks in which the device answers the state change, then (device state
    // not 0) the status items and the recording poll.
    virtual void RunSessionCountdowns() {}
    virtual void HandleDeviceStateChange() {}
    virtual void ShowDeviceStatusItems() {}

    // The measurement tool bar and menu as the state display drives them. The buttons' Tag, picture and
    // Enabled are kept by the session logic; ShowToolButton repaints one ("cmdMark" etc.) from it.
    virtual void ShowToolButton(const QString & /*control*/) {}
    virtual void EnableSetupTable(bool) {}
    // The setup table's highlighted cells ("lblStorageSetting" 13..15, "lblDisplaySetting" 10..15) back to
    // the window background.
    virtual void ClearSetupHighlight(const QString & /*control*/) {}
    // DisplayValue labels: the back colour of one, highlighted or plain.
    virtual void SetDisplayValueHighlight(int /*index*/, bool /*highlighted*/) {}
    // Presses cmdSaveDeviceConfiguration of the service panel (its Click queues the configuration write).
    virtual void SaveDeviceConfigurationClick() {}
    // Window helpers of the orderly shutdown.
    virtual void StopWindowTimers() {}
    virtual void StartShutDownTimer() {}
    virtual void StopShutDownTimer() {}

    // Step functions of the background jobs: 0 busy, 1 done, 2 failed (the export also 3, broke off).
    virtual int GetMeasurementInformations() { return 1; }
    virtual int DownloadMeasurements(qint32 & /*argument*/) { return 1; }
    virtual int DownloadMeasurementResult(qint32 & /*index*/) { return 1; }
    virtual int DownloadMeasurementFile(qint32 & /*index*/) { return 1; }
    virtual int ExportMeasurement(int & /*index*/, bool & /*autoExport*/) { return 1; }
    virtual int ApplyMeasurementSettings() { return 1; }
    virtual int DeleteMeasurementFiles() { return 1; }
    virtual int SyncTempFiles(qint32 & /*argument*/) { return 1; }
    virtual void WriteDeviceConfigurationLog() {}
    virtual void SaveDeviceConfigurationFile() {}

    // The numeric input dialog, shown modeless on the window's centre. InputResult: 0 while open, 1 OK,
    // anything else cancelled (no dialog at all counts as cancelled).
    virtual void ShowNumericInput(const NumericInputRequest &) {}
    virtual int InputResult() { return 2; }
    virtual double InputValue() { return 0.0; }

    // The status bar's pictures and the tool buttons and measurement commands by the device state.
    virtual void DisplayPrinterState() {}
    virtual void UpdateStopButton(int /*deviceState*/) {}
    virtual void UpdateStartPauseButton(int /*deviceState*/) {}
    virtual void UpdateRecordButton() {}
    virtual void SetStopCommand(int /*condition*/, bool /*enable*/) {}
    virtual void SetStartCommand(int /*deviceState*/, bool /*enable*/) {}
    virtual void SetContinueCommand(int /*deviceState*/, bool /*enable*/) {}
    virtual void SetPauseCommand(int /*deviceState*/, bool /*enable*/) {}
    virtual void SetExportCommand(int /*condition*/, bool /*enable*/) {}
    virtual void EnableFileCommands(bool /*enable*/) {}

    // The graph properties dialog's OK hands its values over through these (AppContext::GraphProperties).
    virtual void UpdateHistoryGraphSetup() {}
    virtual void UpdateThirdOctaveDisplaySetup() {}
    virtual void UpdateOctaveDisplaySetup() {}
};
