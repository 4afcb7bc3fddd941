#include "mainwindow/frmFieldbenchProgram.h"

#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "export/DataExport.h"
#include "export/ExportDriver.h"
#include "export/ExportWriters.h"
#include "exportui/frmASCIIExportSettings.h"
#include "link/AppContext.h"
#include "link/CommunicationIntake.h"
#include "link/ConnectSequence.h"
#include "link/Discovery.h"
#include "link/LocalFiles.h"
#include "link/ReplyInterpreter.h"
#include "link/frmCOMx.h"
#include "mainwindow/DeviceConfigurationBackup.h"
#include "mainwindow/DiscoveryDirectory.h"
#include "mainwindow/WindowExportView.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmProgramStartInfo.h"
#include "mainwindow/frmSetupWindow.h"
#include "platform/PortTable.h"
#include "platform/Prompts.h"
#include "platform/QtSerialPort.h"
#include "platform/SysfsFtdiDriver.h"
#include "session/MeasurementControls.h"
#include "session/QtSessionTimer.h"
#include "session/Session.h"
#include "session/Shutdown.h"
#include "session/StateDisplay.h"
#include "storage/StorageJobs.h"

#include <QTimer>
#include <utility>

namespace {

// A session timer on one of the window's timers.
class WindowTimer : public SessionTimer {
public:
    explicit WindowTimer(QTimer &timer) : m_timer(timer) { m_interval = timer.interval(); }
    void SetInterval(int ms) override {
        SessionTimer::SetInterval(ms);
        m_timer.setInterval(ms);
    }
    void SetEnabled(bool on) override {
        SessionTimer::SetEnabled(on);
        if (!on)
            m_timer.stop();
        else if (!m_timer.isActive())
            m_timer.start();
    }

private:
    QTimer &m_timer;
};

// No device discovered: the session monitor waits.
class NoDevices : public DeviceDirectory {
public:
    int SelectedDevice() const override { return 0; }
    void SetSelectedDevice(int) override {}
    int DeviceCount() const override { return 0; }
    bool DeviceEntry(int, SessionDevice &) const override { return false; }
    int GetDeviceList() override { return 0; }
    void SaveDeviceList() override {}
    void RestoreDeviceList() override {}
};

} // namespace

FieldbenchProgram::FieldbenchProgram(AppContext &ctx, std::unique_ptr<SerialPort> port)
    : m_ctx(ctx), m_port(std::move(port)), m_devices(std::make_unique<NoDevices>()) {}

void FieldbenchProgram::SetDeviceDirectory(std::unique_ptr<DeviceDirectory> devices) {
    if (devices && !m_session)
        m_devices = std::move(devices);
}

FieldbenchProgram::~FieldbenchProgram() {
    // The window and the chain refer to the port form; they go first.
    if (m_com)
        m_com->CommunicationForm = nullptr;
    delete m_setupWindow.data();
    delete m_exportDialog.data(); // it answers the engine as it goes
    m_shutdown.reset();
    if (m_window) {
        m_window->Export = nullptr;
        m_window->UseShownState(nullptr); // the session goes first
    }
    m_storageJobs.reset();
    m_exportDriver.reset();
    m_exportWriters.reset();
    m_export.reset();
    m_exportView.reset();
    m_measurement.reset();
    m_stateDisplay.reset();
    m_watchdogTimer.reset();
    m_session.reset();
    m_connect.reset();
    m_intake.reset();
    m_interpreter.reset();
    m_window.reset();
    m_com.reset();
}

void FieldbenchProgram::ShowStartInfo(AppContext &ctx) {
    (new frmProgramStartInfo(ctx))->show();
}

void FieldbenchProgram::LoadCOMx() {
    if (m_com)
        return;
    const bool systemPorts = !m_port;
    if (systemPorts) {
        RegistryStore &store = m_ctx.Registry().store();
        m_portTable = std::make_unique<PortTable>(store);
        m_port = std::make_unique<QtSerialPort>(*m_portTable);
    }
    m_com = std::make_unique<frmCOMx>(*m_port, m_ring, m_records, m_ctx);
    m_com->InitForm();
    if (systemPorts) {
        // The discovery finds the attached meters on the system's ports.
        m_ftdi = std::make_unique<SysfsFtdiDriver>(m_ctx.Registry().store(), *m_portTable);
        m_discovery = std::make_unique<Discovery>(m_ctx, *m_ftdi, *m_com);
        m_discovery->ShowSetupWindow = [this] {
            if (showSetupWindow)
                showSetupWindow();
        };
        if (m_devices && dynamic_cast<NoDevices *>(m_devices.get()))
            m_devices = std::make_unique<DiscoveryDirectory>(*m_discovery);
    }
}

void FieldbenchProgram::InitApplication() {
    if (m_discovery)
        m_discovery->InitApplication();
}

void FieldbenchProgram::ShowSetupForm() {
    if (!m_discovery)
        return;
    if (m_setupWindow && m_setupWindow->isVisible()) {
        ActivateWindow(m_setupWindow);
        return;
    }
    // A window still closing deletes itself; this showing gets a new one.
    m_setupWindow = new frmSetupWindow(m_ctx, *m_ftdi, *m_discovery, m_window.get());
    m_setupWindow->logic().InitApplication = [this] { InitApplication(); };
    m_setupWindow->LoadAndShow();
}

frmASCIIExportSettings *FieldbenchProgram::ExportSettingsDialog() const {
    return m_exportDialog.data();
}

void FieldbenchProgram::ShowExportSettingsDialog(AppContext &ctx, int index) {
    frmFieldbench &w = *m_window;
    const auto files = [this, &ctx] {
        const DeviceStateRecord &s = m_records.DeviceState;
        return LocalFileContext{
            ctx,          s.DeviceSerialNumber.Value, m_session->SelectedFtdiSerial(), s.FirmwareVersion[0],
            s.DeviceType, m_session->DefaultUser};
    };
    ExportSettingsEnvironment env;
    env.DefaultExportPath = w.Setup ? w.Setup->DefaultExportPath : QString();
    env.DefaultUserName = [this] { return m_session->DefaultUser; };
    env.SetDefaultUserName = [this](const QString &name) { m_session->DefaultUser = name; };
    env.MeasurementFileName = [this, files](int i) {
        const StorageFileList &list = m_records.Storage.StorageFiles;
        return i >= 0 && size_t(i) < list.size() ? GetTmpMeasurementFileName(files(), list, i) : QString();
    };
    env.MeasurementInfoXMLFileName = [this, files](int i) {
        const StorageFileList &list = m_records.Storage.StorageFiles;
        return i >= 0 && size_t(i) < list.size() ? GetTmpMeasurementInfoXMLFileName(files(), list, i) : QString();
    };
    env.DisplayErrorMessage = [this](const QString &text) { m_window->DisplayErrorMessage(text); };
    env.Now = [] { return QDateTime::currentDateTime(); };
    env.DoEvents = [&ctx] { SafeDoEvents(ctx); };
    if (m_exportDialog)
        m_exportDialog->close();
    m_exportDialog = new frmASCIIExportSettings(*m_export, std::move(env));
    m_exportDialog->setMeasurement(index);
    m_exportDialog->UpdateDataExportSettings();
    m_exportDialog->show();
}

int FieldbenchProgram::GetCOMPort() {
    return m_com ? m_com->GetCOMPort() : 0;
}

void FieldbenchProgram::CloseCOMPort() {
    if (m_com)
        m_com->CloseCOMPort();
}

void FieldbenchProgram::ResetLinkState() {
    if (m_intake)
        m_intake->BinaryBlockPending = false;
}

MainForm *FieldbenchProgram::CreateMainWindow(AppContext &ctx) {
    if (!m_com)
        LoadCOMx();
    if (!m_window) {
        m_window = std::make_unique<frmFieldbench>(ctx, m_records);
        frmFieldbench &w = *m_window;
        w.COMx = m_com.get();
        // The receive chain's announcements go to the session, which runs the intake.
        m_session = std::make_unique<Session>(ctx, m_records, m_ring, *m_com, w.Views(), *m_devices);
        auto exportView = std::make_unique<WindowExportView>(w);
        exportView->OpenExportSettingsDialog = [this, &ctx](int index) { ShowExportSettingsDialog(ctx, index); };
        m_exportView = std::move(exportView);
        m_export = std::make_unique<DataExport>(ctx, m_records, w.Tables, *m_exportView);
        w.Export = m_export.get();
        m_export->DefaultExportPath = [&w] { return w.Setup ? w.Setup->DefaultExportPath : QString(); };
        m_interpreter = std::make_unique<ReplyInterpreter>(m_records, m_ring, *m_session, ctx);
        m_interpreter->RawLevels = &w.LiveDisplay(); // the "rv" reply writes the raw levels of the live panel
        m_intake = std::make_unique<CommunicationIntake>(m_ring, *m_interpreter);
        m_intake->SafeDoEvents = [&ctx] { SafeDoEvents(ctx); };
        m_session->Intake = m_intake.get();
        // The configuration write's records; the other steps' owners are still stand-ins.
        OfferConfigurationSteps(
            m_session->Steps,
            [this, &ctx] {
                const DeviceStateRecord &s = m_records.DeviceState;
                return LocalFileContext{
                    ctx,          s.DeviceSerialNumber.Value, m_session->SelectedFtdiSerial(), s.FirmwareVersion[0],
                    s.DeviceType, m_session->DefaultUser};
            },
            m_records.DeviceState);
        // The stored-measurement jobs: information, download, erase and clean-up.
        Session &ss = *m_session;
        m_storageJobs = std::make_unique<StorageJobs>(
            ctx, m_records,
            StorageJobShared{ss.ReplyAcknowledge, ss.AutoExport, ss.DownloadMeasurementID, ss.DownloadWatchdog},
            StorageJobPorts{[this](const QString &c) { m_com->SendCommand(c + u'\r', int(c.size()) + 1); },
                            [&ss](qint16 job, qint32 argument) { return ss.AddJob(job, argument); },
                            [&ss](int ms) { ss.JobTimer->SetInterval(ms); }, [&w](bool busy) { w.SetBusyCursor(busy); },
                            [&ss](const QString &text) {
                                ss.PendingMessageBox = PendingMessage{Prompts::vbYesNo | Prompts::vbQuestion, text, -1};
                                ss.MessageBoxTimer->SetInterval(100);
                                ss.MessageBoxTimer->SetEnabled(true);
                            },
                            [&ss] { return ss.PendingMessageBox.Answer; },
                            [&w](const QString &text) { w.DisplayErrorMessage(text); },
                            [&w] { w.UpdateStorageFileList(); }, [&w](int index) { w.ClearStorageRowGhost(index); },
                            [&ss] { return ss.Clock(); }, [&w] { return w.LocalFiles(); }});
        StorageJobs &jobs = *m_storageJobs;
        ss.Steps.GetMeasurementInformations = [&jobs] { return jobs.GetMeasurementInformations(); };
        ss.Steps.DownloadMeasurements = [&jobs](qint32 &a) { return jobs.DownloadMeasurements(a); };
        ss.Steps.DownloadMeasurementResult = [&jobs](qint32 &i) { return jobs.DownloadMeasurementResult(i); };
        ss.Steps.DownloadMeasurementFile = [&jobs](qint32 &i) { return jobs.DownloadMeasurementFile(i); };
        ss.Steps.DeleteMeasurementFiles = [&jobs] { return jobs.DeleteMeasurementFiles(); };
        ss.Steps.SyncTempFiles = [&jobs](qint32 &a) { return jobs.SyncTempFiles(a); };
        // The export of a downloaded measurement, one step per tick.
        m_exportWriters = std::make_unique<ProgramExportWriters>(*m_export);
        m_exportDriver = std::make_unique<ExportDriver>(*m_export, *m_exportWriters, [&w] { return w.LocalFiles(); });
        ExportDriver &driver = *m_exportDriver;
        ss.Steps.ExportMeasurement = [&driver](int &index, bool &autoExport) {
            return driver.ExportMeasurement(index, autoExport);
        };
        m_timer1 = std::make_unique<WindowTimer>(w.Timer1);
        m_jobTimer = std::make_unique<WindowTimer>(w.JobTimer);
        m_messageBoxTimer = std::make_unique<QtSessionTimer>([this] { m_session->MessageBoxTimerTick(); });
        m_session->UseTimers(*m_timer1, *m_jobTimer, *m_messageBoxTimer);
        m_connect = std::make_unique<ConnectSequence>(*m_com, m_records.DeviceState, w.Setup->FastConnectionSpeed);
        m_session->SendConnectJob = [this](int &phase) { return m_connect->SendConnectJob(phase); };

        Session &s = *m_session;
        w.UseShownState(&s);
        w.Session.Timer1Tick = [&s] { s.Timer1Tick(); };
        w.Session.JobTimerTick = [&s] { s.JobTimerTick(); };
        w.Session.ResetKernoState = [&s] { s.Reset_KernoState(); };
        w.Session.ResetDisplayedState = [&s] { s.ResetDisplayedState(); };
        w.Session.ResetCurrentValues = [this] { m_records.Live.ResetCurrentValues(); };
        w.Session.SetTimer1Enabled = [this](bool on) { m_timer1->SetEnabled(on); };
        w.Session.AddJob = [&s](qint16 job, qint32 argument) { return s.AddJob(job, argument); };
        w.Session.SelectedFtdiSerial = [&s] { return s.SelectedFtdiSerial(); };
        w.Session.ShowProgramSettings = [this] { ShowSetupForm(); };
        w.Session.SetSetupTransferActive = [&s](bool on) { s.SetupTransferActive = on; };
        w.Session.TakeSetupAcknowledges = [&s] {
            s.ReplyAcknowledge = 0;
            return std::exchange(s.AcknowledgedReplies, QStringList());
        };
        w.Session.Clock = [&s] { return s.Clock ? s.Clock() : 0; };
        s.Steps.ApplyMeasurementSettings = [&w] { return w.SetupTransfer->ApplyMeasurementSettings(); };

        m_starter = std::make_unique<ProgramStarter>();
        m_shutdown = std::make_unique<Shutdown>(ctx, m_records, *m_com, w, s, *m_starter);
        m_shutDownTimer = std::make_unique<WindowTimer>(w.ShutDownTimer);
        m_shutdown->UseTimer(*m_shutDownTimer);
        m_shutdown->ShutdownApplication = [this] {
            if (shutdownApplication)
                shutdownApplication();
        };
        Shutdown &down = *m_shutdown;
        w.Session.QueryUnload = [&down](int unloadMode) { return down.QueryUnload(unloadMode); };
        w.Session.ExitProgram = [&down] { down.ExitProgram(); };
        w.Session.ShutDownTimerTick = [&down] { down.ShutDownTimerTick(); };
        w.Session.UpdateDeviceFirmware = [&down] { down.UpdateDeviceFirmware(); };

        m_stateDisplay = std::make_unique<StateDisplay>(ctx, m_records, *m_com, w.Views(), s, w.Buttons);
        StateDisplay &display = *m_stateDisplay;
        m_watchdogTimer = std::make_unique<QtSessionTimer>([&display] { display.WatchdogTimerTick(); });
        m_watchdogTimer->SetInterval(Session::PollInterval);
        m_watchdogTimer->SetEnabled(true);
        display.WatchdogTimer = m_watchdogTimer.get();
        w.Session.RunSessionCountdowns = [&display] { display.RunSessionCountdowns(); };
        w.Session.HandleDeviceStateChange = [&display] { display.HandleDeviceStateChange(); };
        w.Session.ShowDeviceStatusItems = [&display] { display.ShowDeviceStatusItems(); };
        w.Session.StartSetupHighlight = [&display](bool storage) {
            (storage ? display.StorageHighlightTicks : display.DisplayHighlightTicks) = 5;
        };

        m_measurement = std::make_unique<MeasurementControls>(m_records, *m_com, w, s, w.Buttons);
        MeasurementControls &mc = *m_measurement;
        w.Session.MeasurementCommand = [&mc](const QString &key) { return mc.Dispatch(key); };
        w.Session.DisplayValueClick = [&mc](int row) { mc.DisplayValueClick(row); };
        w.Session.ToolButtonPressed = [&mc](const QString &button, bool down) {
            struct Handlers {
                const char *Button;
                void (MeasurementControls::*Down)();
                void (MeasurementControls::*Up)();
            };
            static constexpr Handlers handlers[] = {
                {"cmdStartAndPause", &MeasurementControls::StartAndPauseDown, &MeasurementControls::StartAndPauseUp},
                {"cmdStop", &MeasurementControls::StopDown, &MeasurementControls::StopUp},
                {"cmdMark", &MeasurementControls::MarkDown, &MeasurementControls::MarkUp},
                {"cmdRecord", &MeasurementControls::RecordDown, &MeasurementControls::RecordUp},
                {"cmdCalibration", &MeasurementControls::CalibrationDown, &MeasurementControls::CalibrationUp}};
            for (const Handlers &h : handlers)
                if (button == QLatin1String(h.Button))
                    (mc.*(down ? h.Down : h.Up))();
        };
    }
    // The receive chain's announcements reach the session from the window's load on.
    if (ctx.ApplicationState == 0)
        m_com->CommunicationForm = m_session.get();
    m_window->Form_Load();
    // The load started the session monitor's timer; the session's picture of it follows.
    m_timer1->SetEnabled(m_window->Timer1.isActive());
    m_window->show();
    return m_window.get();
}

int FieldbenchProgram::StopDataExport() {
    return m_exportDriver ? m_exportDriver->StopDataExport() : 1;
}

void FieldbenchProgram::UnloadForm(Form form) {
    if (form == Setup)
        delete m_setupWindow.data();
    if (form == MainWindow && m_window) {
        // Without the window the receive event reaches no one, as before the window was made.
        m_com->CommunicationForm = nullptr;
        m_window->Form_Unload();
        m_window->hide();
    } else if (form == StartupParts::COMx && m_com) {
        m_com->FormUnload();
    }
}
