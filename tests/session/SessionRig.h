#pragma once

#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/ReceiveRing.h"
#include "link/frmCOMx.h"
#include "platform/SerialPortFake.h"
#include "session/Session.h"
#include "support/RecordingViews.h"
#include "support/TestPrompts.h"

#include <QFile>
#include <QLocale>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

// The main window as the session sees it, every call recorded as one text, in order; and the job steps
// as their owners offer them.
struct WindowLog : RecordingWindow {
    std::function<int()> stepResult = [] { return 1; }; // the step functions' results

    // The job steps as their owners offer them: each call recorded, the result from stepResult.
    void offerSteps(JobSteps &steps) {
        steps.GetMeasurementInformations = [this] { return step("step 10"); };
        steps.DownloadMeasurements = [this](qint32 &a) { return step(QString("step 11 %1").arg(a)); };
        steps.DownloadMeasurementResult = [this](qint32 &a) { return step(QString("step 12 %1").arg(a)); };
        steps.DownloadMeasurementFile = [this](qint32 &a) { return step(QString("step 13 %1").arg(a)); };
        steps.ExportMeasurement = [this](int &i, bool &autoExport) {
            return step(QString("step 14 %1 %2").arg(i).arg(autoExport));
        };
        steps.ApplyMeasurementSettings = [this] { return step("step 25"); };
        steps.DeleteMeasurementFiles = [this] { return step("step 27"); };
        steps.SyncTempFiles = [this](qint32 &a) { return step(QString("step 28 %1").arg(a)); };
        steps.WriteDeviceConfigurationLog = [this] { add("WriteDeviceConfigurationLog"); };
        steps.SaveDeviceConfigurationFile = [this] { add("SaveDeviceConfigurationFile"); };
    }
    int step(const QString &call) {
        add(call);
        return stepResult();
    }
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

// A text whose numbers the program writes with the desktop's decimal mark (the calibration result, the sensitivity
// shown), with each point of the text in that mark.
inline QString inDesktopMark(const QString &pointed) {
    QString text = pointed;
    return text.replace(QLatin1Char('.'), QLocale::system().decimalPoint());
}

// As after the connect sequence has read the six calibration channels.
inline void markCalibrationRead(DeviceStateRecord &state) {
    for (CalibrationChannel &c : state.CalibrationChannels)
        c.Received = StateTrue;
}

// The meter said what it is: its firmware, hardware revision, flash size and options came.
inline void markIdentityReported(DeviceStateRecord &state) {
    for (qint16 *received : {&state.FirmwareVersion.Received, &state.DeviceFeatureFlags.Received,
                             &state.DeviceFlashSize.Received, &state.DeviceSoftwareOptions.Received})
        *received = StateTrue;
}

// The session with a scriptable port, window and device list; the clock is moved by hand.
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

    SessionRig() {
        ctx.LogFolder = dir.path();
        ctx.AppDataFolder = dir.path();
        ctx.registryStore = std::make_unique<RegistryStore>(dir.path() + "/registry.ini");
        ctx.prompts = &prompts;
        com.InitForm();
        port.availablePorts = {3};
        com.OpenCOMPort(3);
        session = std::make_unique<Session>(ctx, records, ring, com, window.views(), devices);
        window.offerSteps(session->Steps);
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
