#pragma once

#include "displays/HistoryGraph.h"
#include "displays/LiveValues.h"
#include "link/DeviceState.h"
#include "link/GraphProperties.h"
#include "link/LinkAnnouncements.h"
#include "link/MainForm.h"
#include "mainwindow/GraphSetupPort.h"
#include "mainwindow/LiveDisplayPort.h"
#include "mainwindow/ProgressDisplay.h"
#include "mainwindow/ServicePage.h"
#include "mainwindow/SetupPage.h"
#include "mainwindow/StoragePage.h"
#include "mainwindow/WindowSessionPort.h"
#include "mainwindow/frmFieldbenchCommandTable.h"
#include "mainwindow/frmFieldbenchSettings.h"
#include "session/ShownState.h"
#include "session/ToolButtons.h"
#include "session/WindowViews.h"
#include "setup/ChoiceTables.h"
#include "setup/SetupModule.h"
#include "setup/SetupTableLayout.h"

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;
struct AppContext;
struct LinkRecords;
class frmCOMx;
class PictureButton;
class HistoryGraphPanel;
class LiveValueBoard;
class SpectrumDisplayWidget;
class frmValidityCheck;
class DataExport;
class UserComboBox;
class SetupPopupList;
struct SetupTableWidgets;
class FileInfoPanel;
struct LocalFileContext;

// The status bar's panels, from the left; each carries its key as object name.
enum class StatusBarPanel {
    ConnectionState,
    Interface,
    DeviceState,
    CalibrationState,
    OverflowState,
    UnderrangeState,
    MarkerState,
    RecordState,
    DynamicInfo,
    Progressbar,
    Info,
    PrinterState,
};
inline constexpr int StatusBarPanelCount = int(StatusBarPanel::PrinterState) + 1;
inline constexpr size_t MeasurementButtonCount = size_t(MeasurementButton::Calibration) + 1;

// The main window: tabs, command bars, status bar, layout and progress display around the panels of the
// setup table, the displays, the stored measurements and the device information. It offers the session
// its views by concern and maps their typed calls to its controls.
class frmFieldbench : public QMainWindow,
                      public MainForm,
                      public DeviceStateView,
                      public ToolButtonView,
                      public SetupTableView,
                      public MeasurementViews,
                      public WindowTimersView {
    Q_OBJECT
public:
    frmFieldbench(AppContext &ctx, LinkRecords &records, QWidget *parent = nullptr);
    ~frmFieldbench() override;
    // The session's views: the Data tab's, the progress display's and the service page's own, the window for the rest.
    WindowViews Views() {
        return WindowViews{*this, *this, *this, *this, *m_storage, *m_progress, *m_servicePage, *this};
    }

    // The port the window's commands go to; none sends nothing.
    frmCOMx *COMx = nullptr;

    // What the window asks of the session, the job queue and the orderly shutdown; a window standing
    // alone answers itself. The port outlives its use; null puts the window's own back.
    WindowSessionPort &SessionPort() const { return *m_port; }
    void UseSessionPort(WindowSessionPort *port) { m_port = port ? port : &m_ownPort; }

    // The state word was shown: clear its change flag, or every "gds" reply would run another tick at once.
    void HandleDeviceStateChange() override;
    void RunSessionCountdowns() override;
    void ShowDeviceStatusItems() override;

    // Load and unload.
    void Form_Load();
    void Form_Unload();

    // Main tabs.
    void UpdateMainTabs() override;
    void ShowReportNotice(const QString &text) override;
    void tbsMainPanels_Click();
    QStringList TabKeys() const;
    QString SelectedTabKey() const;
    void SelectTab(const QString &key);
    int VisiblePanel() const; // the panel number shown, 0 when none

    // Status bar, tool buttons and measurement commands.
    void DisplayStorageState() override;
    void DisplayPrinterState() override;
    void UpdateStopButton(int deviceState) override;
    void UpdateStartPauseButton(int deviceState) override;
    void UpdateRecordButton() override;
    void SetStopCommand(int condition, bool enable) override;
    void SetStartCommand(int deviceState, bool enable) override;
    void SetContinueCommand(int deviceState, bool enable) override;
    void SetPauseCommand(int deviceState, bool enable) override;
    void SetExportCommand(int condition, bool enable) override;
    void ClearDeviceInformation() override;
    void DisplayErrorMessage(const QString &message) override;
    // A status-bar panel, by key (its object name) for tests, and the key of the picture it shows ("" for none).
    QLabel *StatusPanel(StatusBarPanel panel) const { return m_panels[size_t(panel)]; }
    QLabel *StatusPanel(const QString &key) const;
    // A device detail or service control by its control's name ("<control>" and index as ShowDeviceDetail).
    void SetControlCaption(const QString &control, int index, const QString &text);
    // The session's typed calls on the controls above.
    void SetPanelText(::StatusPanel panel, const QString &text) override;
    void SetPanelPicture(::StatusPanel panel, int picture) override;
    void SetPanelVisible(::StatusPanel panel, bool visible) override;
    void ShowDeviceDetail(DeviceDetail detail, int index, const QString &text) override;
    void ShowToolButton(MeasurementButton button) override;
    void EnableDisplaySetup(DisplaySetupPanel panel, bool enabled) override;
    QString PanelPictureKey(const QString &key) const;
    QString PanelTag(const QString &key) const;
    PictureButton *ToolButton(MeasurementButton button) const { return m_toolButtons[size_t(button)]; }
    PictureButton *ToolButton(const QString &name) const;
    // The measurement buttons' state as the session logic keeps it; the picture buttons show it.
    ToolButtons Buttons;
    ::ToolButton &ToolButtonState(MeasurementButton button);
    ::ToolButton *ToolButtonState(const QString &name); // null for a name that is no tool button
    void ShowToolButton(const QString &control);
    void SetConnectionPicture(int number);

    // Command bars.
    void CreateCommandBars();
    // The item whose click runs the command (the first with that key in the dispatch).
    QAction *CommandItem(Command command) const { return m_commandItems[size_t(command)]; }
    QAction *CommandItem(const QString &key) const;
    QMenu *CommandBar(const QString &key) const;
    QStringList CommandBarItems(const QString &key) const;
    // The item-click handler: lets the event loop run once, then runs the command of the key.
    void cmdBar_ItemClick(const QString &key);
    void RunCommand(Command command);
    void ShowPopupBar(const QString &key, const QPoint &globalPos);
    static bool HasIndexProperty(const QTreeWidgetItem *row);
    void EnableFileCommands(bool enable) override;

    // Layout.
    void PanelToolbar_Resize();
    void PanelMainWindow_Resize();
    void PanelSetup_Resize();
    void PanelSetupTable_Resize();
    void ScrollSetupTable();
    void ClipSetupTableBody();
    void PanelSLMDisplay_Resize();
    void PanelSLMGraph_Resize();
    void PanelSpectrum_Resize(QWidget *page);
    void PanelStorageFiles_Resize();
    void PanelAdministration_Resize();
    QWidget *Page(int panel) const;
    QTreeWidget *StorageFileList() const { return m_storage->List(); }

    // Progress.
    ProgressDisplay &Progress() { return *m_progress; }
    QProgressBar *ProgressBar() const { return m_progress->Bar(); }
    TaskbarProgress &Taskbar() { return m_progress->Taskbar(); }

    // The device's own layout of the setup table and the commands that depend on the variant.
    void SetupUserInterface(int deviceType) override;
    int InitForm() override;
    void DisplayMemoryUsage();
    void DisplayFreeMemory();

    // The stored-measurement list and the file information panel of the Data tab.
    StoragePage &Storage() { return *m_storage; }
    FileInfoPanel *FileInfo() const { return m_storage ? m_storage->FileInfo() : nullptr; }
    // The local files of the connected device's measurements.
    LocalFileContext LocalFiles() const;
    // The hourglass while the information job runs.
    void SetBusyCursor(bool busy);

    // The end of the user's session (logout, a termination signal) ends the program as the user's close does.
    void EndSession();

    // The commands of the menus; the procedures of later work are stand-ins that do nothing yet.
    virtual void ExitProgram();
    virtual void cmdOpenSetup_Click();
    virtual void cmdSaveSetup_Click();
    virtual void CheckExportValidity();
    virtual void ShowProgramSettings();
    virtual void ShowDeviceSettings();
    virtual void UpdateDeviceFirmware();
    virtual void StopMeasurement();
    virtual void StartMeasurement();
    virtual void ContinueMeasurement();
    virtual void PauseMeasurement();
    virtual void DownloadSelectedMeasurements();
    virtual void DeleteSelectedMeasurements();
    virtual void DeleteAllMeasurements();
    virtual void ResetStorageFileID();
    virtual void CopyHistoryGraph();
    virtual void ZoomInHistoryGraph();
    virtual void ZoomOutHistoryGraph();
    virtual void ShowHistoryGraphProperties();
    virtual void ShowThirdOctaveDisplayProperties();
    virtual void ShowOctaveDisplayProperties();
    virtual void CopyThirdOctaveDisplay();
    virtual void CopyOctaveDisplay();
    virtual void ShowAbout();

    // The setup table's cells as the session shows them.
    void ShowDisplaySetup() override;
    void ShowSetupOptions() override;
    void ShowPrintSetup() override;
    void ShowStorageSetup() override;
    void SetStorageIntervalMask(int entry, qint32 mask) override;

    // The Setup tab: the stored-setup selector, the setup table's cells, controls and editing, the setup files
    // and the transfer; the window keeps the table's layout for the variant.
    SetupPage &SetupTab() { return *m_setupPage; }
    SetupTableLayout SetupLayout;
    const SetupTableWidgets &SetupWidgets() const { return m_setupPage->Widgets(); }
    UserComboBox *StoredSetupsBox() const { return m_setupPage->StoredSetupsBox(); }
    QListWidget *StoredSetupsList() const { return m_setupPage->StoredSetupsList(); }
    QPushButton *ApplySetupButton() const { return m_setupPage->ApplySetupButton(); }
    QPushButton *SaveSetupButton() const { return m_setupPage->SaveSetupButton(); }
    void ShowSetupTableCells() { m_setupPage->ShowSetupTableCells(); }
    void ClearSetupHighlight(SetupHighlight which) override;
    SetupPopupList *CellList() const { return m_setupPage->CellList(); }
    void ucbStoredSetups_ButtonClick() { m_setupPage->ucbStoredSetups_ButtonClick(); }

    // The service panel (the page of the tab "Administration;7"), the functions behind it and the numeric
    // input dialog of the calibration job.
    ServicePage &Service() { return *m_servicePage; }

    // The live values (frmFieldbenchDisplays.cpp).
    void DisplayMeasurementValues() override;
    void RedrawHistoryGraph() override;
    void UpdateHistoryGraph() override;
    void SetDisplayValueHighlight(int index, bool highlighted) override;
    void InitSLMDisplaySources() override;
    void ShowOptionCaptions(const std::optional<OptionCaptions> &captions) override;
    // What the live-value panel and the "rv" reply write.
    LiveDisplayPort &LiveDisplay() { return *m_liveDisplay; }
    LiveValueBoard *LiveValues() const { return PanelLiveValues; }
    HistoryGraphPanel *SLMGraphPanel() const { return PanelSLMGraph; }

    // The spectrum displays (pages 3 and 4); the load fills their lists and gives them the stored settings.
    SpectrumDisplayWidget *ThirdOctaveSpectrum = nullptr;
    SpectrumDisplayWidget *OctaveSpectrum = nullptr;
    SpectrumDisplay *ThirdOctaveDisplay() override;
    SpectrumDisplay *OctaveDisplay() override;
    void ClearSpectrumDisplays() override;
    // The last source and interval read from the registry or chosen in a display.
    int SpectrumSource = 1;
    int SpectrumInterval = 6;
    // The displays' source and interval selectors follow the setup table's enabling.
    void EnableSetupTable(bool enable) override;
    void FollowMeterCells() override;

    // What the load sets.
    ChoiceTables Tables;
    // The history graph: its scales, drawing state and images; the Display tab's panel shows it.
    std::unique_ptr<HistoryGraph> SLMGraph;
    HistoryGraphScale &Graph;
    SpectrumSettings Spectrum;
    MenuShortcuts Shortcuts;
    // The session's shown state, read and reset by the window; the window's own while it stands alone.
    ShownState &Shown() const { return *m_shown; }
    void UseShownState(ShownState *state) { m_shown = state ? state : &m_ownShown; }
    QString DefaultUserName() const { return m_shown->DefaultUser; }
    // The session monitor's timer, through the session's own picture of it.
    void SetTimer1Enabled(bool enabled);
    int WindowBottomReserve = 1005;
    bool BlinkPhase = false;
    qint32 ValueBackColor = 0;
    qint32 ValueHighlightColor = 0;
    int SetupTableContentHeight = 0;
    std::unique_ptr<SetupModule> Setup;
    // The export engine, whose settings the load reads; null when the window stands alone.
    DataExport *Export = nullptr;

    QTimer Timer1;
    QTimer JobTimer;
    QTimer BlinkTimer;
    QTimer ShutDownTimer;

    // Window helpers of the orderly shutdown.
    void StopWindowTimers() override;
    void StartShutDownTimer() override;
    void StopShutDownTimer() override;

    // The window's geometry in twips.
    WindowGeometry GeometryTwips() const;
    void ApplyGeometryTwips(const WindowGeometry &g);

signals:
    // The work of the session, the job queue and the start routine that needs no answer, connected
    // where the program builds them. The three timers' ticks:
    void Timer1Tick();
    void JobTimerTick();
    void ShutDownTimerTick();
    // The load: the program's shutdown when it is already ending, and the reset of the live values.
    void ShutdownApplication();
    void ResetCurrentValues();
    // The firmware update and the program settings dialog.
    void FirmwareUpdateRequested();
    void ProgramSettingsRequested();
    // The state display of the session monitor's ticks.
    void SessionCountdownsDue();
    void DeviceStatusItemsDue();
    // The setup transfer: the session monitor's quiet flag, and the five-tick highlight of linked cells.
    void SetupTransferActiveChanged(bool active);
    void SetupHighlightStarted(bool storage);
    // A click on live value row i asks the device to show it.
    void DisplayValueClicked(int row);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class FieldbenchBuilder;
    void buildWidgets();
    void buildToolbar();
    void buildStatusBar();
    void buildPages();
    void buildSetupPage();
    void buildDisplayPage();
    void buildStoragePage();
    void buildInfoPage();
    void buildAdministrationPage();
    void buildSetupTable();
    void applySetupLayout();
    // The right edge of the setup table's shown columns in the body, in pixels.
    int setupColumnsRight() const;
    void sendCommand(const QString &command);
    void measurementCommand(const QString &menuKey);
    void setPanelPicture(StatusBarPanel panel, const QString &pictureKey, const QPixmap &picture);
    void applyCommandOffer(Command command, bool visible, bool enabled);
    void setDisplayValueBackColors();
    void toolButtonPressed(MeasurementButton button, bool down);
    PictureButton *syncToolButton(MeasurementButton button);
    void setUpSpectrumDisplays();
    void spectrumChoice(SpectrumDisplayWidget *display, bool interval);
    void showSpectrumProperties(bool thirdOctave);

    AppContext &m_ctx;
    LinkRecords &m_records;
    bool m_loaded = false;
    bool m_busyCursor = false;

    // Command bars: items and bars by key.
    QMap<QString, QAction *> m_items;
    std::array<QAction *, CommandCount> m_commandItems{};
    QMap<QString, QMenu *> m_bars;
    QMap<QString, QStringList> m_barItems;

    // Tool bar.
    QWidget *PanelToolbar = nullptr;
    QLabel *imgToolbar = nullptr;
    QLabel *imgLogo = nullptr;
    std::array<PictureButton *, MeasurementButtonCount> m_toolButtons{};

    // Tabs and pages.
    QWidget *PanelMainWindow = nullptr;
    QTabBar *tbsMainPanels = nullptr;
    QFrame *m_tabClient = nullptr;
    std::vector<QWidget *> m_pages; // panels 1 to 7 at 0 to 6

    // Setup page.
    UserComboBox *ucbStoredSetups = nullptr;
    std::unique_ptr<SetupPage> m_setupPage;
    QFrame *PanelSetupTable = nullptr;
    QWidget *PanelSetupTable_Body = nullptr;
    QWidget *PanelSetupTable_Header = nullptr;
    QScrollBar *VScroll_SetupTable = nullptr;
    QScrollBar *HScroll_SetupTable = nullptr;
    QPushButton *cmdApplySetup = nullptr;
    QPushButton *cmdOpenSetup = nullptr;
    QPushButton *cmdSaveSetup = nullptr;

    // Display page.
    LiveValueBoard *PanelLiveValues = nullptr;
    std::unique_ptr<LiveDisplayPort> m_liveDisplay;
    std::unique_ptr<LiveValuePanel> m_livePanel;
    // The meter's option captions the panel shows, none: the rows' own.
    std::optional<OptionCaptions> m_optionCaptions;
    // What the graph properties dialog's OK applies to.
    std::unique_ptr<GraphSetupPort> m_graphSetup;
    HistoryGraphPanel *PanelSLMGraph = nullptr;

    // Data page.
    std::unique_ptr<StoragePage> m_storage;

    // Info and service pages.
    QLabel *lblSerialNumberDevice_Value = nullptr;
    QLabel *lblSerialNumberAmplifier_Value = nullptr;
    QLabel *lblSerialNumberMicrophone_Value = nullptr;
    QLabel *lblFirmwareRevision[2] = {};
    QLabel *lblHardwareRevision[2] = {};
    QLabel *lblBatteryVoltage[2] = {};
    QLabel *lblFlashSize = nullptr;
    QLabel *lblEPLDVersion = nullptr;
    QLabel *lblCPUVoltage = nullptr;
    QLabel *lblAnalogVoltage = nullptr;
    QLabel *lblConfigurationFlashState = nullptr;
    QLineEdit *txtSerialNumber_Device = nullptr;
    QLineEdit *txtSerialNumber_Amplifier = nullptr;
    QLineEdit *txtSerialNumber_Microphone = nullptr;
    QRadioButton *optFlashSize[2] = {};
    QComboBox *cbBootloaderVersion = nullptr;
    QComboBox *cbFrequencyCorrection = nullptr;
    ShownState m_ownShown;
    ShownState *m_shown = &m_ownShown;
    WindowSessionPort m_ownPort;
    WindowSessionPort *m_port = &m_ownPort;
    std::unique_ptr<ServicePage> m_servicePage;
    QPointer<QWidget> m_deviceSettings;
    QPointer<frmValidityCheck> m_validityCheck; // reused by the next check while open

    // Status bar and progress.
    std::array<QLabel *, StatusBarPanelCount> m_panels{};
    std::array<QString, StatusBarPanelCount> m_panelPictures;
    // The control of a device detail at index -1..5, null where it has none.
    static constexpr int DetailIndexes = 7;
    QWidget *detailControl(DeviceDetail detail, int index) const;
    static void setControlText(QWidget *w, const QString &text);
    static QString PanelKey(StatusBarPanel panel);
    static QString ToolButtonName(MeasurementButton button);
    std::unique_ptr<ProgressDisplay> m_progress;
};
