#pragma once

#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/MainForm.h"
#include "link/ReceiveRing.h"
#include "link/frmCOMx.h"
#include "platform/SerialPortFake.h"
#include "session/Session.h"
#include "support/TestPrompts.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

// A spectrum display that keeps what it was given.
struct FakeSpectrum : SpectrumDisplay {
    int monitorInterval = 0;
    int dataSource = 0;
    int lastSource = -1;
    std::vector<qint16> lastLevels;
    int MonitorInterval() const override { return monitorInterval; }
    void SetMonitorInterval(int code) override { monitorInterval = code; }
    int DataSource() const override { return dataSource; }
    int SetData(int source, std::span<const qint16> levels) override {
        lastSource = source;
        lastLevels.assign(levels.begin(), levels.end());
        return 1;
    }
};

// The main window as the session sees it: every call is recorded as one text, in order.
struct WindowLog : MainForm {
    QStringList calls;
    FakeSpectrum third, octave;
    bool haveDisplays = true;
    int progress = 0;
    std::function<int()> stepResult = [] { return 1; }; // the step functions' results
    int inputResult = 1;
    double inputValue = 94.0;

    void add(const QString &s) { calls << s; }
    bool has(const QString &s) const { return calls.contains(s); }
    int count(const QString &s) const { return int(calls.count(s)); }

    void DisplayErrorMessage(const QString &t) override { add("error " + t); }
    void DisplayProgressBar(int v, int) override {
        progress = v;
        add(QString("progress %1").arg(v));
    }
    int ProgressBarValue() override { return progress; }
    void DisplayRadarBar(int s) override { add(QString("radar %1").arg(s)); }
    void DisplayTempFileState(int i, int s) override { add(QString("tempstate %1 %2").arg(i).arg(s)); }
    void SetControlCaption(const QString &c, int i, const QString &t) override {
        add(QString("caption %1(%2) %3").arg(c).arg(i).arg(t));
    }
    void SetControlEnabled(const QString &c, bool on) override { add(QString("enabled %1 %2").arg(c).arg(on)); }
    void SetControlVisible(const QString &c, bool on) override { add(QString("visible %1 %2").arg(c).arg(on)); }
    void SetPanelText(const QString &p, const QString &t) override { add(QString("panel %1 %2").arg(p, t)); }
    void SetPanelPicture(const QString &p, int n) override { add(QString("picture %1 %2").arg(p).arg(n)); }
    void UpdateMainTabs() override { add("UpdateMainTabs"); }
    void DisplayStorageState() override { add("DisplayStorageState"); }
    void ClearDeviceInformation() override { add("ClearDeviceInformation"); }
    void SetupUserInterface(int t) override { add(QString("SetupUserInterface %1").arg(t)); }
    void SetStorageIntervalMask(int e, qint32 m) override { add(QString("mask %1 %2").arg(e).arg(m)); }
    void ShowDisplaySetup() override { add("ShowDisplaySetup"); }
    void ShowSetupOptions() override { add("ShowSetupOptions"); }
    void ShowPrintSetup() override { add("ShowPrintSetup"); }
    void ShowStorageSetup() override { add("ShowStorageSetup"); }
    void RedrawHistoryGraph() override { add("RedrawHistoryGraph"); }
    void UpdateHistoryGraph() override { add("UpdateHistoryGraph"); }
    void InitSLMDisplaySources() override { add("InitSLMDisplaySources"); }
    void DisplayMeasurementValues() override { add("DisplayMeasurementValues"); }
    void UpdateStorageFileList() override { add("UpdateStorageFileList"); }
    void DisplayFileInfo(int i) override { add(QString("DisplayFileInfo %1").arg(i)); }
    SpectrumDisplay *ThirdOctaveDisplay() override { return haveDisplays ? &third : nullptr; }
    SpectrumDisplay *OctaveDisplay() override { return haveDisplays ? &octave : nullptr; }
    void RunSessionCountdowns() override { add("countdowns"); }
    void HandleDeviceStateChange() override { add("statechange"); }
    void ShowDeviceStatusItems() override { add("statusitems"); }
    int GetMeasurementInformations() override {
        add("step 10");
        return stepResult();
    }
    int DownloadMeasurements(qint32 &a) override {
        add(QString("step 11 %1").arg(a));
        return stepResult();
    }
    int DownloadMeasurementResult(qint32 &a) override {
        add(QString("step 12 %1").arg(a));
        return stepResult();
    }
    int DownloadMeasurementFile(qint32 &a) override {
        add(QString("step 13 %1").arg(a));
        return stepResult();
    }
    int ExportMeasurement(int &i, bool &autoExport) override {
        add(QString("step 14 %1 %2").arg(i).arg(autoExport));
        return stepResult();
    }
    int ApplyMeasurementSettings() override {
        add("step 25");
        return stepResult();
    }
    int DeleteMeasurementFiles() override {
        add("step 27");
        return stepResult();
    }
    int SyncTempFiles(qint32 &a) override {
        add(QString("step 28 %1").arg(a));
        return stepResult();
    }
    void WriteDeviceConfigurationLog() override { add("WriteDeviceConfigurationLog"); }
    void SaveDeviceConfigurationFile() override { add("SaveDeviceConfigurationFile"); }
    void ShowNumericInput(const NumericInputRequest &r) override {
        add(QString("input %1..%2 %3 %4 %5").arg(r.Minimum).arg(r.Maximum).arg(r.Value).arg(r.Format, r.Description));
    }
    int InputResult() override { return inputResult; }
    double InputValue() override { return inputValue; }
};

// The discovery's list: entries 1..n.
struct FakeDevices : DeviceDirectory {
    QList<SessionDevice> list{SessionDevice{}};     // entry 0 unused
    QList<SessionDevice> attached{SessionDevice{}}; // what an enumeration finds
    QList<SessionDevice> saved;
    int selected = 0;
    int enumerations = 0;

    int SelectedDevice() const override { return selected; }
    void SetSelectedDevice(int i) override { selected = i; }
    int DeviceCount() const override { return int(list.size()) - 1; }
    bool DeviceEntry(int i, SessionDevice &e) const override {
        if (i < 1 || i >= list.size())
            return false;
        e = list[i];
        return true;
    }
    int GetDeviceList() override {
        ++enumerations;
        list = attached;
        return int(list.size()) - 1;
    }
    void SaveDeviceList() override { saved = list; }
    void RestoreDeviceList() override { list = saved; }
};

// The session with a scriptable port, window and device list; the clock is moved by hand.
// As after the connect sequence has read the six calibration channels.
inline void markCalibrationRead(DeviceStateRecord &state) {
    for (CalibrationChannel &c : state.CalibrationChannels)
        c.Received = StateTrue;
}

struct SessionRig {
    QTemporaryDir dir;
    AppContext ctx;
    TestPrompts prompts;
    LinkRecords records;
    ReceiveRing ring{16};
    SerialPortFake port;
    WindowLog window;
    FakeDevices devices;
    frmCOMx com{port, ring, records, ctx};
    std::unique_ptr<Session> session;
    qint64 now = 0;

    SessionRig() {
        ctx.LogFolder = dir.path();
        ctx.AppDataFolder = dir.path();
        ctx.registryStore = std::make_unique<RegistryStore>(dir.path() + "/registry.ini");
        ctx.prompts = &prompts;
        com.InitForm();
        port.availablePorts = {3};
        com.OpenCOMPort(3);
        session = std::make_unique<Session>(ctx, records, ring, com, window, devices);
        session->Clock = [this] { return now; };
    }

    Session &s() { return *session; }

    // Commands written to the port since the last call, without their CRs.
    QStringList sent() {
        QStringList out = QString::fromLatin1(port.written).split('\r');
        out.removeLast();
        port.written.clear();
        return out;
    }

    QString log() const {
        QFile f(dir.path() + "/M214_Kerno.log");
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
};
