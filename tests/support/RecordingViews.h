/*
 * Stands in for the window in tests: the code under test calls the view interfaces, and a recorder
 * turns a call into a text such as "progress 40", which the test then compares. The recorders
 * inherit CallLog virtually, so a RecordingWindow, which joins them, holds one list and keeps the
 * order of calls across interfaces. The functions in recording turn enum values into the names
 * used in those texts. What the code asks back is answered from plain fields that a test can set
 * beforehand, such as inputResult or haveDisplays. The spectrum displays keep their data in fields
 * and write nothing to the list.
 */
#pragma once

#include "session/SessionPorts.h"
#include "session/WindowViews.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// Recording fakes of the window's interfaces. Each writes what it is told into one list shared by all,
// one text per call, in order; the typed targets appear under the window's names for them.

// The shared list.
struct CallLog {
    // Declaring the copy constructor takes away the implicit default one, so it is asked for here;
    // the recorders are built without arguments.
    CallLog() = default;
    CallLog(const CallLog &) = delete; // one list for all fakes of a window
    CallLog &operator=(const CallLog &) = delete;

    // Oldest call first. has() and count() compare whole texts, case included: after "progress 50"
    // alone, has("progress 5") is false.
    QStringList calls;
    void add(const QString &s) { calls << s; }
    bool has(const QString &s) const { return calls.contains(s); }
    int count(const QString &s) const { return int(calls.count(s)); }
};

namespace recording {

// The enum value is the index, so the texts must stand in the order of StatusPanel's enumerators,
// and a new enumerator needs its text at the same place. Value 2 gives "ConnectionState".
inline QString name(StatusPanel p) {
    static const char *const names[] = {"Interface", "DeviceState", "ConnectionState", "CalibrationState"};
    return QString::fromLatin1(names[int(p)]);
}

// Indexed by the enum value like the panels above; a text out of place would log a call under
// another control's name. The amplifier's and microphone's txtSerialNumber names also stand in
// ServiceControl's table, so the name alone does not tell which interface was called.
inline QString name(DeviceDetail d) {
    static const char *const names[] = {"txtSerialNumber_Device",
                                        "txtSerialNumber_Amplifier",
                                        "txtSerialNumber_Microphone",
                                        "lblSerialNumberDevice_Value",
                                        "lblSerialNumberAmplifier_Value",
                                        "lblSerialNumberMicrophone_Value",
                                        "lblFirmwareRevision",
                                        "lblHardwareRevision",
                                        "lblBatteryVoltage",
                                        "lblFlashSize",
                                        "lblEPLDVersion",
                                        "lblCPUVoltage",
                                        "lblAnalogVoltage",
                                        "lblDeviceTemperature",
                                        "lblConfigurationFlashState",
                                        "chkEnableBootloader",
                                        "cbBootloaderVersion",
                                        "cbFrequencyCorrection",
                                        "lblCalibrationValueGain",
                                        "lblCalibrationValueOffset",
                                        "lblMicroSensitivity"};
    return QString::fromLatin1(names[int(d)]);
}

// Values 0 to 8 have a text here, counted along the rows: value 3 is "cmdNoiseCalibration".
inline QString name(ServiceControl c) {
    static const char *const names[] = {"txtSerialNumber_Amplifier",   "txtSerialNumber_Microphone",
                                        "cmdGainCalibration",          "cmdNoiseCalibration",
                                        "cmdSaveDeviceConfiguration",  "cmdLoadDeviceConfiguration",
                                        "cmdResetDeviceConfiguration", "cmdResetDevice",
                                        "cmdEraseFlashComplete"};
    return QString::fromLatin1(names[int(c)]);
}

// Anything but M214 is named as the M2144 panel, so a further enumerator would need a branch of
// its own.
inline QString name(DisplaySetupPanel p) {
    return p == DisplaySetupPanel::M214 ? QStringLiteral("PanelDisplaySetup_M214")
                                        : QStringLiteral("PanelDisplaySetup_M2144");
}

} // namespace recording

// A spectrum display that keeps what it was given.
struct FakeSpectrum : SpectrumDisplay {
    int monitorInterval = 0;
    int dataSource = 0;
    // Starts at -1 so that a test can tell a display that was given nothing from one given source
    // 0.
    int lastSource = -1;
    std::vector<qint16> lastLevels;
    int MonitorInterval() const override { return monitorInterval; }
    void SetMonitorInterval(int code) override { monitorInterval = code; }
    int DataSource() const override { return dataSource; }
    // Copies the levels, since a span does not own them and the caller's buffer may be gone when
    // the test looks. dataSource stays as the test set it; the source given here goes to
    // lastSource alone. The result is 1 for any input, an empty span included.
    int SetData(int source, std::span<const qint16> levels) override {
        lastSource = source;
        lastLevels.assign(levels.begin(), levels.end());
        return 1;
    }
};

struct RecordingDeviceStateView : DeviceStateView, virtual CallLog {
    void SetPanelText(StatusPanel p, const QString &t) override {
        // Both texts go into one arg() call, which fills the places together, so a "%2" inside the
        // caption stays as it is.
        add(QString("panel %1 %2").arg(recording::name(p), t));
    }
    void SetPanelPicture(StatusPanel p, int n) override {
        add(QString("picture %1 %2").arg(recording::name(p)).arg(n));
    }
    void SetPanelVisible(StatusPanel p, bool on) override {
        // The bool is written as a number: showing the ConnectionState panel gives "visible
        // ConnectionState 1", hiding it "visible ConnectionState 0".
        add(QString("visible %1 %2").arg(recording::name(p)).arg(on));
    }
    void ShowDeviceDetail(DeviceDetail d, int i, const QString &t) override {
        // The index stands in brackets after the name: lblFlashSize with index 0 and text "4 MB"
        // gives "caption lblFlashSize(0) 4 MB". The text goes in last, so a percent sign in it is
        // not taken for a place.
        add(QString("caption %1(%2) %3").arg(recording::name(d)).arg(i).arg(t));
    }
    void DisplayStorageState() override { add("DisplayStorageState"); }
    void ClearDeviceInformation() override { add("ClearDeviceInformation"); }
    void DisplayErrorMessage(const QString &t) override { add("error " + t); }
    void UpdateMainTabs() override { add("UpdateMainTabs"); }
    // This text and the next two are shorter than the method names; a test has to look for
    // "countdowns", "statechange" and "statusitems".
    void RunSessionCountdowns() override { add("countdowns"); }
    void HandleDeviceStateChange() override { add("statechange"); }
    void ShowDeviceStatusItems() override { add("statusitems"); }
};

// Overrides nothing, so this recorder adds no text for calls made through ToolButtonView; it lets
// RecordingWindow serve as that interface too.
struct RecordingToolButtonView : ToolButtonView, virtual CallLog {};

struct RecordingSetupTableView : SetupTableView, virtual CallLog {
    void SetupUserInterface(int t) override { add(QString("SetupUserInterface %1").arg(t)); }
    void SetStorageIntervalMask(int e, qint32 m) override { add(QString("mask %1 %2").arg(e).arg(m)); }
    void ShowDisplaySetup() override { add("ShowDisplaySetup"); }
    void ShowSetupOptions() override { add("ShowSetupOptions"); }
    void ShowPrintSetup() override { add("ShowPrintSetup"); }
    void ShowStorageSetup() override { add("ShowStorageSetup"); }
    void InitSLMDisplaySources() override { add("InitSLMDisplaySources"); }
    void EnableDisplaySetup(DisplaySetupPanel p, bool on) override {
        // SetServiceControlEnabled writes the same form; the name after "enabled" tells a setup
        // panel from a service control.
        add(QString("enabled %1 %2").arg(recording::name(p)).arg(on));
    }
};

struct RecordingMeasurementViews : MeasurementViews, virtual CallLog {
    FakeSpectrum third, octave;
    bool haveDisplays = true;
    void DisplayMeasurementValues() override { add("DisplayMeasurementValues"); }
    void RedrawHistoryGraph() override { add("RedrawHistoryGraph"); }
    void UpdateHistoryGraph() override { add("UpdateHistoryGraph"); }
    // With haveDisplays false both getters give null, which lets a test run the code for a window
    // without spectrum displays. Otherwise the pointers lead to members and are good as long as
    // this recorder lives.
    SpectrumDisplay *ThirdOctaveDisplay() override { return haveDisplays ? &third : nullptr; }
    SpectrumDisplay *OctaveDisplay() override { return haveDisplays ? &octave : nullptr; }
};

struct RecordingStorageListView : StorageListView, virtual CallLog {
    void UpdateStorageFileList() override { add("UpdateStorageFileList"); }
    void DisplayFileInfo(int i) override { add(QString("DisplayFileInfo %1").arg(i)); }
    void DisplayTempFileState(int i, int s) override { add(QString("tempstate %1 %2").arg(i).arg(s)); }
};

struct RecordingProgressView : ProgressView, virtual CallLog {
    int progress = 0;
    // The value is kept as well as logged, so that code reading ProgressBarValue() gets back what
    // it last set. The second argument is neither kept nor logged.
    void DisplayProgressBar(int v, int) override {
        progress = v;
        add(QString("progress %1").arg(v));
    }
    int ProgressBarValue() override { return progress; }
    void DisplayRadarBar(int s) override { add(QString("radar %1").arg(s)); }
};

struct RecordingServicePanelView : ServicePanelView, virtual CallLog {
    // The answers of InputResult() and InputValue(). ShowNumericInput writes its text and returns
    // at once, so a test that wants other answers sets them before the code under test asks.
    int inputResult = 1;
    double inputValue = 94.0;
    void SetServiceControlEnabled(ServiceControl c, bool on) override {
        add(QString("enabled %1 %2").arg(recording::name(c)).arg(on));
    }
    void SetServiceControlVisible(ServiceControl c, bool on) override {
        add(QString("visible %1 %2").arg(recording::name(c)).arg(on));
    }
    void SetServiceControlCaption(ServiceControl c, const QString &t) override {
        // The fixed (-1) gives this text the form ShowDeviceDetail writes for index -1, so
        // captions from both interfaces read alike.
        add(QString("caption %1(-1) %2").arg(recording::name(c), t));
    }
    void ShowNumericInput(const NumericInputRequest &r) override {
        // A range of 90 to 100 with value 94, format "0.0" and description "Level" gives "input
        // 90..100 94 0.0 Level". The last two are filled in together, so a place mark in the
        // format cannot swallow the description.
        add(QString("input %1..%2 %3 %4 %5").arg(r.Minimum).arg(r.Maximum).arg(r.Value).arg(r.Format, r.Description));
    }
    int InputResult() override { return inputResult; }
    double InputValue() override { return inputValue; }
};

struct RecordingWindowTimersView : WindowTimersView, virtual CallLog {};

// Every concern of the window in one recorder.
struct RecordingWindow : RecordingDeviceStateView,
                         RecordingToolButtonView,
                         RecordingSetupTableView,
                         RecordingMeasurementViews,
                         RecordingStorageListView,
                         RecordingProgressView,
                         RecordingServicePanelView,
                         RecordingWindowTimersView {
    WindowViews views() { return WindowViews::Of(*this); }
};
