#include "mainwindow/ServicePanel.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchSetupTable.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "core/cRegistry.h"
#include "export/DataExport.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/frmCOMx.h"
#include "mainwindow/frmFieldbenchPanels.h"
#include "mainwindow/frmFieldbenchPictures.h"
#include "storage/StorageList.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QStatusBar>
#include <QTreeWidget>

frmFieldbench::frmFieldbench(AppContext &ctx, LinkRecords &records, QWidget *parent)
    : QMainWindow(parent), SLMGraph(std::make_unique<HistoryGraph>(records.History)), Graph(SLMGraph->Scale),
      m_ctx(ctx), m_records(records) {
    setObjectName(QStringLiteral("frmFieldbench"));
    setWindowTitle(QStringLiteral("Fieldbench"));
    setWindowIcon(QIcon(FieldbenchPictures::WindowIcon(32)));
    m_setupPage = std::make_unique<SetupPage>(this, ctx, records, Tables);
    Setup = std::make_unique<SetupModule>(ctx, *m_setupPage);

    Timer1.setInterval(500);
    JobTimer.setInterval(100);
    BlinkTimer.setInterval(500);
    connect(&Timer1, &QTimer::timeout, this, &frmFieldbench::Timer1Tick);
    connect(&JobTimer, &QTimer::timeout, this, &frmFieldbench::JobTimerTick);
    connect(&BlinkTimer, &QTimer::timeout, this, [this] { BlinkPhase = !BlinkPhase; });
    ShutDownTimer.setInterval(100);
    connect(&ShutDownTimer, &QTimer::timeout, this, &frmFieldbench::ShutDownTimerTick);

    buildWidgets();
}

frmFieldbench::~frmFieldbench() {
    // The service panel's boxes report their lost focus to its functions, which send through the window.
    m_servicePage.reset();
    // The list reports its lost focus to the window's handlers as well.
    m_storage.reset();
}

void frmFieldbench::sendCommand(const QString &command) {
    if (COMx)
        COMx->SendCommand(command + QLatin1Char('\r'), int(command.size()) + 1);
}

WindowGeometry frmFieldbench::GeometryTwips() const {
    const QRect f = frameGeometry();
    return {PixelsToTwips(f.width()), PixelsToTwips(f.height()), PixelsToTwips(f.x()), PixelsToTwips(f.y())};
}

void frmFieldbench::ApplyGeometryTwips(const WindowGeometry &g) {
    // Width and height are the outer size; the frame is known only once the window is shown.
    const int frameW = frameGeometry().width() - width();
    const int frameH = frameGeometry().height() - height();
    resize(std::max(1, TwipsToPixels(g.Width) - frameW), std::max(1, TwipsToPixels(g.Height) - frameH));
    move(TwipsToPixels(g.Left), TwipsToPixels(g.Top));
}

void frmFieldbench::Form_Load() {
    if (m_ctx.ApplicationState == 1)
        return;
    if (m_ctx.ApplicationState == 2) {
        emit ShutdownApplication();
        return;
    }

    BlinkTimer.start();
    Timer1.start();

    // The room below the window's panels: frame and status bar, computed directly.
    if (layout())
        layout()->activate();
    const int frame = frameGeometry().height() - height();
    WindowBottomReserve = PixelsToTwips(frame + 2 * statusBar()->sizeHint().height());

    ValueBackColor = GetSystemColor(15);
    ValueHighlightColor = ScaleColor(ValueBackColor, 1.125f);

    SelectTab(QStringLiteral("Display;2"));

    Tables.Build();
    // Before InitForm sets the default folders: an empty Path means the default export folder.
    if (Export)
        Export->LoadExportSettings(Setup->DefaultExportPath);
    // The service panel's lists hold their entries since it was built; index 0 chosen, nothing sent.
    m_servicePage->Panel()->FillBootloaderVersion(0);
    m_servicePage->Panel()->FillFrequencyCorrection(0);

    QTreeWidget *list = StorageFileList();
    list->clear();
    list->setColumnCount(StorageColumn::Count);
    list->setHeaderLabels({QStringLiteral("Measurement"), QStringLiteral("Start time"), QStringLiteral("Size"),
                           QStringLiteral("Status")});

    Graph.FillTimeScaleTable();
    cRegistry &registry = m_ctx.Registry();
    ReadDisplaySettings(registry, Graph, Spectrum);
    SLMGraph->SetUpAxes();
    setUpSpectrumDisplays();

    Shortcuts = ReadMenuSettings(registry);
    CreateCommandBars();

    SetupUserInterface(2143);
    const StoredGeometry stored = ReadStoredGeometry(registry);
    const QRect screenRect = screen() ? screen()->geometry() : QRect(0, 0, 1024, 768);
    ApplyGeometryTwips(LimitWindowGeometry(stored.Width, stored.Height, stored.Left, stored.Top,
                                           PixelsToTwips(screenRect.width()), PixelsToTwips(screenRect.height())));
    Shown().DefaultUser = ReadDefaultUserName(registry);

    m_port->ResetKernoState(m_records.DeviceState);
    m_records.DeviceState.TempFileSyncQueued = StateFalse;
    // The shown state is the session's; the reset above has set its connect phase, storage list and timer.
    ClearDeviceState(Shown().DisplayedState);
    Shown().DisplayedState.ConnectState = -1;
    Shown().DisplayedState.TempFileSyncQueued = StateFalse;
    emit ResetCurrentValues();
    m_loaded = true;
}

void frmFieldbench::Form_Unload() {
    if (!m_loaded)
        return;
    m_loaded = false;
    Timer1.stop();
    JobTimer.stop();
    BlinkTimer.stop();
    ShutDownTimer.stop();
    // Only logged: the program is ending, and the next start opens the window as it was stored before.
    if (!WriteWindowGeometry(m_ctx.Registry(), GeometryTwips()))
        m_ctx.WriteLog(LogTime() + QStringLiteral(": frmFieldbench.Form_Unload.Error: ") +
                       QString::number(cRegistry::ErrWriteFailed));
}

void frmFieldbench::closeEvent(QCloseEvent *event) {
    // Only the user's close (close box, Alt+F4) comes from the window system; it starts the orderly
    // shutdown and keeps the window until that has run. Any other close ends at once.
    const int unloadMode = event->spontaneous() ? 0 : 1;
    if (m_port->QueryUnload(unloadMode))
        event->ignore();
    else
        event->accept();
}

void frmFieldbench::EndSession() {
    m_port->EndSession(*this);
}

void frmFieldbench::ExitProgram() {
    m_port->ExitProgram(*this);
}

void frmFieldbench::UpdateDeviceFirmware() {
    emit FirmwareUpdateRequested();
}

void frmFieldbench::SetTimer1Enabled(bool enabled) {
    m_port->SetTimer1Enabled(Timer1, enabled);
}

void frmFieldbench::StopWindowTimers() {
    BlinkTimer.stop();
}

void frmFieldbench::StartShutDownTimer() {
    ShutDownTimer.start();
}

void frmFieldbench::StopShutDownTimer() {
    ShutDownTimer.stop();
}

int frmFieldbench::InitForm() {
    const int result = Setup->InitForm();
    // The link's replies fill the device's own setup, which keeps its place in the list.
    m_records.DeviceSetup = &Setup->SetupList[1];
    return result;
}
