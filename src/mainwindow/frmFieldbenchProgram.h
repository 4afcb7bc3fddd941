#pragma once

#include "link/LinkRecords.h"
#include "link/MainModule.h"
#include "link/ReceiveRing.h"
#include "platform/SerialPort.h"

#include <QPointer>
#include <functional>
#include <memory>

class Discovery;
class SysfsFtdiDriver;
class frmSetupWindow;
class frmProgramStartInfo;
class ConnectSequence;
class PortTable;
struct ReceiveChain;
class SerialPort;
class frmCOMx;
class frmFieldbench;
class Session;
class Shutdown;
class MeasurementControls;
class StateDisplay;
class ProgramStarter;
class SessionTimer;
class DeviceDirectory;
class DataExport;
class StorageJobs;
class ExportView;
class frmASCIIExportSettings;
class ExportDriver;
class ExportWriters;
class WindowSessionPort;

// The program's forms for the start routine: the hidden port form with the receive chain, and the main
// window, wired to each other.
class FieldbenchProgram : public StartupParts {
public:
    // Without a port the program talks through the serial ports of the system.
    explicit FieldbenchProgram(AppContext &ctx, std::unique_ptr<SerialPort> port = nullptr);
    // The discovered devices the session monitor connects to; none until one is set.
    void SetDeviceDirectory(std::unique_ptr<DeviceDirectory> devices);
    ~FieldbenchProgram() override;

    void ShowStartInfo(AppContext &ctx) override;
    void EndStartInfo() override;
    void LoadCOMx() override;
    void InitApplication() override;
    void ShowSetupForm() override;
    // The program settings closed, in any way: the devices are found and the port opened again.
    void ProgramSettingsClosed();
    // Closes an open port and shows the program settings (the start routine's ShowSetupWindow).
    std::function<void()> showSetupWindow;
    // The program's shutdown routine, run by the orderly shutdown's last tick.
    std::function<void()> shutdownApplication;
    int GetCOMPort() override;
    void CloseCOMPort() override;
    void ResetLinkState() override;
    MainForm *CreateMainWindow(AppContext &ctx) override;
    void UnloadForm(Form form) override;
    // 1 when no export runs; else asks a running one to stop (the shutdown goes on only on 1).
    int StopDataExport() override;

    frmFieldbench *Window() const { return m_window.get(); }
    Session *DeviceSession() const { return m_session.get(); }
    Shutdown *ProgramShutdown() const { return m_shutdown.get(); }
    frmCOMx *COMx() const { return m_com.get(); }
    LinkRecords &Records() { return m_records; }
    DataExport *Export() const { return m_export.get(); }
    ExportDriver *Driver() const { return m_exportDriver.get(); }
    // The export settings dialog for StorageFiles(index), as the export engine asks for it.
    void ShowExportSettingsDialog(AppContext &ctx, int index);
    frmASCIIExportSettings *ExportSettingsDialog() const;

private:
    // The steps of CreateMainWindow, in their order.
    void buildSession(AppContext &ctx);
    void buildExport(AppContext &ctx);
    void buildReceiveChain(AppContext &ctx);
    void buildStorageJobs(AppContext &ctx);
    void buildExportDriver();
    void buildSessionTimers();
    void shareSessionState();
    void buildShutdown(AppContext &ctx);
    void buildStateDisplay(AppContext &ctx);
    void buildMeasurementControls();
    // The window's questions and signals to the parts built before.
    void connectWindow();

    AppContext &m_ctx;
    LinkRecords m_records;
    ReceiveRing m_ring;
    std::unique_ptr<PortTable> m_portTable;
    std::unique_ptr<SerialPort> m_port;
    std::unique_ptr<frmCOMx> m_com;
    std::unique_ptr<frmFieldbench> m_window;
    std::unique_ptr<ReceiveChain> m_receive;
    std::unique_ptr<SysfsFtdiDriver> m_ftdi;
    std::unique_ptr<Discovery> m_discovery;
    QPointer<frmSetupWindow> m_setupWindow;
    std::unique_ptr<frmProgramStartInfo> m_startInfo;
    std::unique_ptr<DeviceDirectory> m_devices;
    std::unique_ptr<SessionTimer> m_timer1;
    std::unique_ptr<SessionTimer> m_jobTimer;
    std::unique_ptr<SessionTimer> m_messageBoxTimer;
    std::unique_ptr<ConnectSequence> m_connect;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<SessionTimer> m_shutDownTimer;
    std::unique_ptr<ProgramStarter> m_starter;
    std::unique_ptr<Shutdown> m_shutdown;
    std::unique_ptr<SessionTimer> m_watchdogTimer;
    std::unique_ptr<SessionTimer> m_questionTimer;
    std::unique_ptr<StateDisplay> m_stateDisplay;
    std::unique_ptr<MeasurementControls> m_measurement;
    std::unique_ptr<ExportView> m_exportView;
    std::unique_ptr<DataExport> m_export;
    std::unique_ptr<ExportWriters> m_exportWriters;
    std::unique_ptr<ExportDriver> m_exportDriver;
    QPointer<frmASCIIExportSettings> m_exportDialog;
    std::unique_ptr<StorageJobs> m_storageJobs;
    std::unique_ptr<WindowSessionPort> m_windowPort;
    std::unique_ptr<QObject> m_windowLinks; // the context of the window's connections
};
