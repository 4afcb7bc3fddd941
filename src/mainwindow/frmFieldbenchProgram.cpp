/*
 * Builds the running program around the main window and takes it apart again. LoadCOMx makes the
 * serial port and its form, with discovery when the system's own ports are used; CreateMainWindow
 * then makes the window, the session and the parts that serve it. The parts reach each other
 * through references, callbacks and step functions set in the build methods. This makes the order
 * of building matter, and the destructor has its own order for the same reason. Window calls reach
 * the session side through ProgramWindowPort and through direct signal connections.
 */
#include "mainwindow/frmFieldbenchProgram.h"

#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "export/DataExport.h"
#include "export/ExportDriver.h"
#include "export/ExportWriters.h"
#include "exportui/frmASCIIExportSettings.h"
#include "link/AppContext.h"
#include "link/ConnectSequence.h"
#include "link/Discovery.h"
#include "link/LocalFiles.h"
#include "link/frmCOMx.h"
#include "mainwindow/DeviceConfigurationBackup.h"
#include "mainwindow/DiscoveryDirectory.h"
#include "mainwindow/WindowExportView.h"
#include "mainwindow/WindowSessionPort.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmProgramStartInfo.h"
#include "mainwindow/frmSetupWindow.h"
#include "platform/PortTable.h"
#include "platform/Prompts.h"
#include "platform/QtSerialPort.h"
#include "platform/SysfsFtdiDriver.h"
#include "session/MeasurementControls.h"
#include "session/QtSessionTimer.h"
#include "session/ReceiveChain.h"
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
    // Takes over the interval already set on the window's timer, so the session timer starts out
    // with the same value.
    explicit WindowTimer(QTimer &timer) : m_timer(timer) { m_interval = timer.interval(); }
    void SetInterval(int ms) override {
        SessionTimer::SetInterval(ms);
        m_timer.setInterval(ms);
    }
    // A running timer is left alone, because QTimer::start would begin its interval anew. Enabling
    // it repeatedly within the interval would otherwise keep putting off the tick.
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

// The window's questions to the session, the orderly shutdown, the state display and the measurement
// controls.
class ProgramWindowPort : public WindowSessionPort {
public:
    ProgramWindowPort(Session &session, Shutdown &shutdown, StateDisplay &display, MeasurementControls &controls,
                      SessionTimer &timer1, const frmCOMx &com)
        : m_s(session), m_down(shutdown), m_display(display), m_mc(controls), m_timer1(timer1), m_com(com) {}

    bool QueryUnload(int unloadMode) override { return m_down.QueryUnload(unloadMode); }
    // The answer of QueryUnload is not used here; a caller that needs it uses QueryUnload above.
    void EndSession(QWidget &) override { m_down.QueryUnload(0); }
    void ExitProgram(QWidget &) override { m_down.ExitProgram(); }
    void ResetKernoState(DeviceStateRecord &) override { m_s.Reset_KernoState(); }
    void HandleDeviceStateChange(DeviceStateRecord &) override { m_display.HandleDeviceStateChange(); }
    // The timer passed in is ignored. Switching through the session's wrapper changes the
    // wrapper's state and the real timer together.
    void SetTimer1Enabled(QTimer &, bool enabled) override { m_timer1.SetEnabled(enabled); }
    bool ToolButtonPressed(MeasurementButton button, bool down) override {
        struct Handlers {
            void (MeasurementControls::*Down)();
            void (MeasurementControls::*Up)();
        };
        // In the order of MeasurementButton.
        static constexpr Handlers handlers[] = {
            {&MeasurementControls::StartAndPauseDown, &MeasurementControls::StartAndPauseUp},
            {&MeasurementControls::StopDown, &MeasurementControls::StopUp},
            {&MeasurementControls::MarkDown, &MeasurementControls::MarkUp},
            {&MeasurementControls::RecordDown, &MeasurementControls::RecordUp},
            {&MeasurementControls::CalibrationDown, &MeasurementControls::CalibrationUp}};
        // The enum value is the table index, so a new MeasurementButton needs its row at the same
        // position.
        const Handlers &h = handlers[size_t(button)];
        (m_mc.*(down ? h.Down : h.Up))();
        return true;
    }
    bool MeasurementCommand(const QString &menuKey) override { return m_mc.Dispatch(menuKey); }
    bool AddJob(qint16 job, qint32 argument) override { return m_s.AddJob(job, argument); }
    QString SelectedFtdiSerial() const override { return m_s.SelectedFtdiSerial(); }
    // Hands the collected replies over and leaves an empty list behind, so the next call returns
    // only what arrived since.
    QStringList TakeSetupAcknowledges() override {
        m_s.ReplyAcknowledge = 0;
        return std::exchange(m_s.AcknowledgedReplies, QStringList());
    }
    qint64 JobTickMs() override { return m_s.JobTimer->Interval(); }
    // GetCOMPort gives a port number, and 0 or less counts as no open link.
    bool LinkOpen() const override { return m_com.GetCOMPort() > 0; }

private:
    Session &m_s;
    Shutdown &m_down;
    StateDisplay &m_display;
    MeasurementControls &m_mc;
    SessionTimer &m_timer1;
    const frmCOMx &m_com;
};

} // namespace

// Without a port given here, LoadCOMx makes one for the system's ports. NoDevices fills the
// directory's place until a real one is set, so buildSession has an object to pass on.
FieldbenchProgram::FieldbenchProgram(AppContext &ctx, std::unique_ptr<SerialPort> port)
    : m_ctx(ctx), m_port(std::move(port)), m_devices(std::make_unique<NoDevices>()) {}

// Works only before the session exists, because buildSession passes the current directory on. A
// later call, or a null directory, changes nothing.
void FieldbenchProgram::SetDeviceDirectory(std::unique_ptr<DeviceDirectory> devices) {
    if (devices && !m_session)
        m_devices = std::move(devices);
}

// The parts go before the things they refer to: first the ways in from the port and the window,
// then the shutdown, export and display parts, then the session, the window and finally the port
// form. Moving a line can leave a part with a reference to something already destroyed. Parts that
// were never built are null, and resetting them does nothing.
FieldbenchProgram::~FieldbenchProgram() {
    // The window and the chain refer to the port form; they go first.
    if (m_com)
        m_com->CommunicationForm = nullptr;
    delete m_setupWindow.data();
    delete m_exportDialog.data(); // it answers the engine as it goes
    // The window's calls reach none of the parts that go before it.
    if (m_window)
        m_window->UseSessionPort(nullptr);
    // This object is the context of every connection made in connectWindow, so destroying it cuts
    // them all at once. Their lambdas hold references to the session, shutdown, display and
    // controls, which go next.
    m_windowLinks.reset();
    m_windowPort.reset();
    m_shutdown.reset();
    if (m_window) {
        m_window->Export = nullptr;
        m_window->UseShownState(nullptr); // the session goes first
    }
    // The storage jobs were built around the session's fields and callbacks and therefore go
    // before the session.
    m_storageJobs.reset();
    // The driver was built on the writers and the export engine, and the engine on its view, so
    // they go in that order.
    m_exportDriver.reset();
    m_exportWriters.reset();
    m_export.reset();
    m_exportView.reset();
    m_measurement.reset();
    m_stateDisplay.reset();
    m_watchdogTimer.reset();
    m_session.reset();
    m_connect.reset();
    m_receive.reset();
    m_window.reset();
    m_com.reset();
}

void FieldbenchProgram::ShowStartInfo(AppContext &ctx) {
    m_startInfo = std::make_unique<frmProgramStartInfo>(ctx);
    m_startInfo->show();
}

void FieldbenchProgram::EndStartInfo() {
    m_startInfo.reset();
}

// Does nothing when the form exists. A port passed to the constructor is used as it is, and then
// there is no port table, driver or discovery.
void FieldbenchProgram::LoadCOMx() {
    if (m_com)
        return;
    // Noted now, because m_port is filled just below and could no longer tell the two cases apart.
    const bool systemPorts = !m_port;
    if (systemPorts) {
        RegistryStore &store = m_ctx.Registry().store();
        m_portTable = std::make_unique<PortTable>(store);
        m_portTable->setSaveFailedNotice(
            [this] { m_ctx.ReportPortTableNotSaved(QString::fromLatin1(AppContext::ProgramName)); });
        m_port = std::make_unique<QtSerialPort>(*m_portTable);
    }
    m_com = std::make_unique<frmCOMx>(*m_port, m_ring, m_records, m_ctx);
    m_com->InitForm();
    if (systemPorts) {
        // The discovery finds the attached meters on the system's ports.
        m_ftdi = std::make_unique<SysfsFtdiDriver>(m_ctx.Registry().store(), *m_portTable);
        m_ftdi->setSaveFailedNotice(
            [this] { m_ctx.ReportPortNamesNotSaved(QString::fromLatin1(AppContext::ProgramName)); });
        m_discovery = std::make_unique<Discovery>(m_ctx, *m_ftdi, *m_com);
        // The callback is looked up when discovery asks for the window, so it may be set after
        // this method has run.
        m_discovery->ShowSetupWindow = [this] {
            if (showSetupWindow)
                showSetupWindow();
        };
        // Only the placeholder is replaced; a directory set through SetDeviceDirectory before this
        // stays in use.
        if (m_devices && dynamic_cast<NoDevices *>(m_devices.get()))
            m_devices = std::make_unique<DiscoveryDirectory>(*m_discovery);
    }
}

void FieldbenchProgram::InitApplication() {
    if (m_discovery)
        m_discovery->InitApplication();
}

// Runs when the settings window asks for InitApplication. The download has to be broken off before
// the port is reopened, so that the reason given is the right one. A DownloadWatchdog other than 0
// is taken as a running download.
void FieldbenchProgram::ProgramSettingsClosed() {
    // The port is opened anew, which ends a running download: said as that, not as a meter that went.
    if (m_session && m_session->DownloadWatchdog != 0)
        m_session->BreakOffDownload(QStringLiteral("port reopened by the settings"));
    InitApplication();
}

// Needs discovery, so nothing opens when the program was given its own port. A visible window is
// brought to the front instead of opening a second one.
void FieldbenchProgram::ShowSetupForm() {
    if (!m_discovery)
        return;
    if (m_setupWindow && m_setupWindow->isVisible()) {
        ActivateWindow(m_setupWindow);
        return;
    }
    // A window still closing deletes itself; this showing gets a new one.
    m_setupWindow = new frmSetupWindow(m_ctx, *m_ftdi, *m_discovery, m_window.get());
    m_setupWindow->logic().InitApplication = [this] { ProgramSettingsClosed(); };
    m_setupWindow->LoadAndShow();
}

frmASCIIExportSettings *FieldbenchProgram::ExportSettingsDialog() const {
    return m_exportDialog.data();
}

// Collects what the dialog needs from the program into an environment of values and callbacks,
// then opens a new dialog for the measurement at the index. The window, session and export engine
// must have been built, as they are used without a check.
void FieldbenchProgram::ShowExportSettingsDialog(AppContext &ctx, int index) {
    frmFieldbench &w = *m_window;
    // Builds the file context afresh on each call, so it follows the meter's present serial
    // number, firmware and user name.
    const auto files = [this, &ctx] {
        const DeviceStateRecord &s = m_records.DeviceState;
        return LocalFileContext{
            ctx,          s.DeviceSerialNumber.Value, m_session->SelectedFtdiSerial(), s.FirmwareVersion[0],
            s.DeviceType, m_session->DefaultUser};
    };
    ExportSettingsEnvironment env;
    // The path is copied as it stands when the dialog opens, while the user name below is read and
    // written in the session at each call.
    env.DefaultExportPath = w.Setup ? w.Setup->DefaultExportPath : QString();
    env.DefaultUserName = [this] { return m_session->DefaultUser; };
    env.SetDefaultUserName = [this](const QString &name) { m_session->DefaultUser = name; };
    // The measurement being exported names its files as when its export began: the meter, whose serial names
    // them, may go while the dialog is open.
    using FileName = QString (*)(const LocalFileContext &, const StorageFileList &, int);
    // Asks the export driver first and uses its name if it holds one for this index. Otherwise the
    // name comes from the current storage list, and an index that is negative or past the end
    // gives an empty string.
    const auto named = [this, files](int i, FileName name) {
        if (m_exportDriver)
            if (const std::optional<QString> held = m_exportDriver->MeasurementFileName(i, name))
                return *held;
        const StorageFileList &list = m_records.Storage.StorageFiles;
        return i >= 0 && size_t(i) < list.size() ? name(files(), list, i) : QString();
    };
    env.MeasurementFileName = [named](int i) { return named(i, GetTmpMeasurementFileName); };
    env.MeasurementInfoXMLFileName = [named](int i) { return named(i, GetTmpMeasurementInfoXMLFileName); };
    env.DisplayErrorMessage = [this](const QString &text) { m_window->DisplayErrorMessage(text); };
    env.Now = [] { return QDateTime::currentDateTime(); };
    env.DoEvents = [&ctx] { SafeDoEvents(ctx); };
    // An earlier dialog is closed before the pointer is overwritten.
    if (m_exportDialog)
        m_exportDialog->close();
    m_exportDialog = new frmASCIIExportSettings(*m_export, std::move(env));
    m_exportDialog->setMeasurement(index);
    m_exportDialog->UpdateDataExportSettings();
    m_exportDialog->show();
}

// Gives 0 while the port form isn't loaded, the same value LinkOpen treats as closed.
int FieldbenchProgram::GetCOMPort() {
    return m_com ? m_com->GetCOMPort() : 0;
}

void FieldbenchProgram::CloseCOMPort() {
    if (m_com)
        m_com->CloseCOMPort();
}

// Drops the expectation of a binary block, so that what arrives next isn't taken as the rest of
// one.
void FieldbenchProgram::ResetLinkState() {
    if (m_receive)
        m_receive->Intake.BinaryBlockPending = false;
}

// The parts are built once, while the loading at the end runs on each call. Calling it after
// UnloadForm therefore loads and shows the same window again with its session intact.
MainForm *FieldbenchProgram::CreateMainWindow(AppContext &ctx) {
    if (!m_com)
        LoadCOMx();
    if (!m_window) {
        m_window = std::make_unique<frmFieldbench>(ctx, m_records);
        m_window->COMx = m_com.get();
        // The session comes first because the later parts take it or set its callbacks.
        // connectWindow comes last, as it dereferences the shutdown, state display and measurement
        // controls, and it also needs m_timer1 from buildSessionTimers.
        buildSession(ctx);
        buildExport(ctx);
        buildReceiveChain(ctx);
        buildStorageJobs(ctx);
        buildExportDriver();
        buildSessionTimers();
        shareSessionState();
        buildShutdown(ctx);
        buildStateDisplay(ctx);
        buildMeasurementControls();
        connectWindow();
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

void FieldbenchProgram::buildSession(AppContext &ctx) {
    // The receive chain's announcements go to the session, which runs the intake.
    m_session = std::make_unique<Session>(ctx, m_records, m_ring, *m_com, m_window->Views(), *m_devices);
}

void FieldbenchProgram::buildExport(AppContext &ctx) {
    frmFieldbench &w = *m_window;
    auto exportView = std::make_unique<WindowExportView>(w);
    // Opening the dialog is left to this class, which holds the session, records and driver the
    // dialog's environment needs.
    exportView->OpenExportSettingsDialog = [this, &ctx](int index) { ShowExportSettingsDialog(ctx, index); };
    m_exportView = std::move(exportView);
    m_export = std::make_unique<DataExport>(ctx, m_records, w.Tables, *m_exportView);
    w.Export = m_export.get();
    // Read at each request, so a changed setting takes effect without rebuilding; without a Setup
    // the path is empty.
    m_export->DefaultExportPath = [&w] { return w.Setup ? w.Setup->DefaultExportPath : QString(); };
}

// Must follow buildSession, since the chain is built around the session, and needs the window for
// the live display.
void FieldbenchProgram::buildReceiveChain(AppContext &ctx) {
    m_receive = std::make_unique<ReceiveChain>(ctx, m_records, m_ring, *m_session);
    // The "rv" reply writes the raw levels of the live panel.
    m_receive->Interpreter.RawLevels = &m_window->LiveDisplay();
    // The "scs" reply sets the port to the meter's new speed.
    m_receive->Interpreter.ComPort = m_com.get();
}

void FieldbenchProgram::buildStorageJobs(AppContext &ctx) {
    frmFieldbench &w = *m_window;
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
    // The jobs get the session's fields and a set of callbacks, so they reach the port, job queue
    // and window only through these. The first callback adds the carriage return that ends a
    // command and counts it in the length: a command of 3 characters is sent with length 4.
    m_storageJobs = std::make_unique<StorageJobs>(
        ctx, m_records,
        StorageJobShared{ss.ReplyAcknowledge, ss.AutoExport, ss.DownloadMeasurementID, ss.DownloadWatchdog},
        StorageJobPorts{
            [this](const QString &c) { m_com->SendCommand(c + u'\r', int(c.size()) + 1); },
            [&ss](qint16 job, qint32 argument) { return ss.AddJob(job, argument); },
            [&ss](int ms) { ss.JobTimer->SetInterval(ms); }, [&w](bool busy) { w.SetBusyCursor(busy); },
            [&ss](const QString &text) {
                // The question isn't asked here, so the job isn't held up. It is left in
                // PendingMessageBox, the timer's tick comes 100 ms later, and the jobs read the
                // reply through the callback that returns PendingMessageBox.Answer.
                ss.PendingMessageBox = PendingMessage{Prompts::vbYesNo | Prompts::vbQuestion, text, -1};
                ss.MessageBoxTimer->SetInterval(100);
                ss.MessageBoxTimer->SetEnabled(true);
            },
            [&ss] { return ss.PendingMessageBox.Answer; }, [&w](const QString &text) { w.DisplayErrorMessage(text); },
            [&w] { w.Storage().UpdateStorageFileList(); }, [&w](int index) { w.Storage().ClearStorageRowGhost(index); },
            [&ss] { return qint64(ss.JobTimer->Interval()); }, [&w] { return w.LocalFiles(); }});
    StorageJobs &jobs = *m_storageJobs;
    // Makes the session's steps run on the storage jobs. Arguments taken by reference let a job
    // change the step's value for the session.
    ss.Steps.GetMeasurementInformations = [&jobs] { return jobs.GetMeasurementInformations(); };
    ss.Steps.DownloadMeasurements = [&jobs](qint32 &a) { return jobs.DownloadMeasurements(a); };
    ss.Steps.DownloadMeasurementResult = [&jobs](qint32 &i) { return jobs.DownloadMeasurementResult(i); };
    ss.Steps.DownloadMeasurementFile = [&jobs](qint32 &i) { return jobs.DownloadMeasurementFile(i); };
    ss.Steps.DeleteMeasurementFiles = [&jobs] { return jobs.DeleteMeasurementFiles(); };
    ss.Steps.SyncTempFiles = [&jobs](qint32 &a) { return jobs.SyncTempFiles(a); };
}

void FieldbenchProgram::buildExportDriver() {
    // The export of a downloaded measurement, one step per tick.
    frmFieldbench &w = *m_window;
    m_exportWriters = std::make_unique<ProgramExportWriters>(*m_export);
    m_exportDriver = std::make_unique<ExportDriver>(*m_export, *m_exportWriters, [&w] { return w.LocalFiles(); });
    ExportDriver &driver = *m_exportDriver;
    // Index and flag are passed on by reference, so the driver can change them for the session
    // between steps.
    m_session->Steps.ExportMeasurement = [&driver](int &index, bool &autoExport) {
        return driver.ExportMeasurement(index, autoExport);
    };
}

void FieldbenchProgram::buildSessionTimers() {
    frmFieldbench &w = *m_window;
    // Two of the session's timers wrap the window's own, whose ticks come back as the signals
    // linked in connectWindow. The message box timer has no counterpart in the window and calls
    // the session directly.
    m_timer1 = std::make_unique<WindowTimer>(w.Timer1);
    m_jobTimer = std::make_unique<WindowTimer>(w.JobTimer);
    m_messageBoxTimer = std::make_unique<QtSessionTimer>([this] { m_session->MessageBoxTimerTick(); });
    m_session->UseTimers(*m_timer1, *m_jobTimer, *m_messageBoxTimer);
    m_connect = std::make_unique<ConnectSequence>(*m_com, m_records.DeviceState);
    // Reads the setting from the window at each call and needs w.Setup to exist by then.
    m_session->FastConnectionSpeed = [&w] { return w.Setup->FastConnectionSpeed; };
    m_session->SendConnectJob = [this](int &phase) { return m_connect->SendConnectJob(phase); };
}

void FieldbenchProgram::shareSessionState() {
    frmFieldbench &w = *m_window;
    w.UseShownState(m_session.get());
    // The setup tab is looked up when the step runs, not when it is assigned here.
    m_session->Steps.ApplyMeasurementSettings = [&w] { return w.SetupTab().SetupTransfer->ApplyMeasurementSettings(); };
}

void FieldbenchProgram::buildShutdown(AppContext &ctx) {
    m_starter = std::make_unique<ProgramStarter>();
    m_shutdown = std::make_unique<Shutdown>(ctx, m_records, *m_com, *m_window, *m_session, *m_starter);
    m_shutDownTimer = std::make_unique<WindowTimer>(m_window->ShutDownTimer);
    m_shutdown->UseTimer(*m_shutDownTimer);
    // The outer callback is checked when the shutdown ends, so the owner of this object may set it
    // late or leave it empty.
    m_shutdown->ShutdownApplication = [this] {
        if (shutdownApplication)
            shutdownApplication();
    };
}

void FieldbenchProgram::buildStateDisplay(AppContext &ctx) {
    frmFieldbench &w = *m_window;
    m_stateDisplay = std::make_unique<StateDisplay>(ctx, m_records, *m_com, w.Views(), *m_session, w.Buttons);
    StateDisplay &display = *m_stateDisplay;
    m_watchdogTimer = std::make_unique<QtSessionTimer>([&display] { display.WatchdogTimerTick(); });
    m_watchdogTimer->SetInterval(Session::PollInterval);
    // The watchdog runs from here on. The question timer below only gets its interval and stays
    // off until something enables it.
    m_watchdogTimer->SetEnabled(true);
    display.WatchdogTimer = m_watchdogTimer.get();
    m_questionTimer = std::make_unique<QtSessionTimer>([&display] { display.QuestionTimerTick(); });
    m_questionTimer->SetInterval(StateDisplay::QuestionDelayMs);
    display.QuestionTimer = m_questionTimer.get();
}

void FieldbenchProgram::buildMeasurementControls() {
    m_measurement = std::make_unique<MeasurementControls>(m_records, *m_com, *m_window, *m_session, m_window->Buttons);
}

void FieldbenchProgram::connectWindow() {
    frmFieldbench &w = *m_window;
    Session &s = *m_session;
    Shutdown &down = *m_shutdown;
    StateDisplay &display = *m_stateDisplay;
    MeasurementControls &mc = *m_measurement;
    m_windowPort = std::make_unique<ProgramWindowPort>(s, down, display, mc, *m_timer1, *m_com);
    w.UseSessionPort(m_windowPort.get());

    // Direct connections: the window's call runs the receiver before it goes on, as a call would.
    m_windowLinks = std::make_unique<QObject>();
    QObject *links = m_windowLinks.get();
    // Ties each receiver to the links object, so that the destructor can drop them together
    // without touching the window.
    const auto link = [&w, links](auto signal, auto receiver) {
        QObject::connect(&w, signal, links, std::move(receiver), Qt::DirectConnection);
    };
    link(&frmFieldbench::Timer1Tick, [&s] { s.Timer1Tick(); });
    link(&frmFieldbench::JobTimerTick, [&s] { s.JobTimerTick(); });
    link(&frmFieldbench::ResetCurrentValues, [this] { m_records.Live.ResetCurrentValues(); });
    link(&frmFieldbench::ProgramSettingsRequested, [this] { ShowSetupForm(); });
    link(&frmFieldbench::SetupTransferActiveChanged, [&s](bool on) { s.SetupTransferActive = on; });
    link(&frmFieldbench::ShutDownTimerTick, [&down] { down.ShutDownTimerTick(); });
    link(&frmFieldbench::FirmwareUpdateRequested, [&down] { down.UpdateDeviceFirmware(); });
    link(&frmFieldbench::SessionCountdownsDue, [&display] { display.RunSessionCountdowns(); });
    link(&frmFieldbench::DeviceStatusItemsDue, [&display] { display.ShowDeviceStatusItems(); });
    // The flag picks the counter: true starts the storage highlight, false the display highlight,
    // each at 5 ticks.
    link(&frmFieldbench::SetupHighlightStarted,
         [&display](bool storage) { (storage ? display.StorageHighlightTicks : display.DisplayHighlightTicks) = 5; });
    link(&frmFieldbench::DisplayValueClicked, [&mc](int row) { mc.DisplayValueClick(row); });
}

// Without a driver no export can be running, and the answer is 1.
int FieldbenchProgram::StopDataExport() {
    return m_exportDriver ? m_exportDriver->StopDataExport() : 1;
}

void FieldbenchProgram::UnloadForm(Form form) {
    // A message of the dialog's own may be up with the dialog's call under it: it goes once that call has
    // returned (or with the program).
    if (form == Setup && m_setupWindow) {
        // Hidden at once so the user sees it go, while deleteLater puts off the deletion until
        // control is back in the event loop.
        m_setupWindow->hide();
        m_setupWindow->deleteLater();
    }
    // The window is unloaded and hidden but not destroyed, so the session and the other parts that
    // refer to it stay valid. CreateMainWindow attaches the session to the port form again when
    // the application state is 0.
    if (form == MainWindow && m_window) {
        // Without the window the receive event reaches no one, as before the window was made.
        m_com->CommunicationForm = nullptr;
        m_window->Form_Unload();
        m_window->hide();
    } else if (form == StartupParts::COMx && m_com) {
        m_com->FormUnload();
    }
}
