/*
 * Builds the main window's widgets: tool bar, tab strip, seven pages and status bar, and wires
 * their events back to the window. buildWidgets runs from the constructor and fixes the order,
 * because the later steps use what the earlier ones made. The pages sit in m_pages by fixed
 * position, and the page builders reach their page by that index, so the order in which pages are
 * added is part of the contract. Larger parts such as the storage page and the service panel
 * receive structs of callbacks instead of the window itself. Everything starts hidden, disabled or
 * with placeholder text; the measured values and the device state arrive later.
 */
#include "mainwindow/frmFieldbench.h"

#include "displays/BandDisplayWidget.h"
#include "displays/HistoryGraphPanel.h"
#include "displays/LiveValueBoard.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/LocalFiles.h"
#include "mainwindow/ServiceFunctions.h"
#include "mainwindow/ServicePanel.h"
#include "mainwindow/frmFieldbenchPanels.h"
#include "mainwindow/frmFieldbenchPictures.h"
#include "mainwindow/frmFieldbenchRules.h"
#include "platform/TextFit.h"
#include "setup/SetupControls.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The status bar's stretching panel: it takes the room the fixed panels leave, and a text longer than
// that room (the memory usage of a week) is written a little smaller instead of losing its end.
class FittingPanel : public QLabel {
public:
    // The font at construction is kept as the base, before any fitting has changed it.
    explicit FittingPanel(QWidget *parent) : QLabel(parent), m_base(font()) {
        // Ignored lets the panel become narrower than its text; with another policy a long text
        // would set a minimum width for the status bar and so for the window.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    // Fitting at paint time covers both a changed text and a changed width, so no caller has to
    // ask for it.
    void paintEvent(QPaintEvent *event) override {
        // The fit starts from m_base, not from the current font, so the text grows back when it
        // gets shorter or the panel wider. contentsRect already leaves out the frame, but not the
        // label's margin, which is taken off on both sides.
        const QFont fitted = FontToFit(m_base, text(), contentsRect().width() - 2 * margin());
        // setFont asks for another repaint. Without this comparison each paint would cause the
        // next one and the panel would never come to rest.
        if (fitted != font())
            setFont(fitted);
        QLabel::paintEvent(event);
    }

private:
    // The unreduced font; it must not be overwritten with a fitted one, or the text could only
    // shrink.
    QFont m_base;
};

// Makes a read-only value field that shows dashes until a value is written. The parent owns the
// label, and the name must be plain Latin-1 text.
QLabel *valueLabel(QWidget *parent, const char *name) {
    auto *l = new QLabel(QStringLiteral("---"), parent);
    l->setObjectName(QString::fromLatin1(name));
    // Lets the user mark and copy a value, such as a serial number, with the mouse.
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

// Called once, at the end of the constructor, when the setup page, the setup module and the
// timers' connections already exist.
void frmFieldbench::buildWidgets() {
    buildToolbar();
    PanelMainWindow = new QWidget(this);
    PanelMainWindow->setObjectName(QStringLiteral("PanelMainWindow"));
    setCentralWidget(PanelMainWindow);
    auto *strip = new QWidget(PanelMainWindow);
    strip->setObjectName(QStringLiteral("tbsMainPanelsFrame"));
    tbsMainPanels = new QTabBar(strip);
    tbsMainPanels->setObjectName(QStringLiteral("tbsMainPanels"));
    tbsMainPanels->setExpanding(false);
    tbsMainPanels->setDrawBase(false);
    tbsMainPanels->setIconSize(QSize(16, 16));
    m_tabClient = new QFrame(strip);
    m_tabClient->setFrameShape(QFrame::StyledPanel);
    m_tabClient->setAutoFillBackground(true);
    // The designed tabs: Setup, Display and Info.
    for (int n : {1, 2, 6}) {
        // The numbers count from 1 and the table from 0, so 1, 2 and 6 read entries 0, 1 and 5.
        const MainTab &t = MainTabs()[size_t(n - 1)];
        const int i =
            tbsMainPanels->addTab(QIcon(FieldbenchPictures::TabImage(t.Image)), QString::fromLatin1(t.Caption));
        // The key travels with the tab because its place in the bar does not tell which page it
        // means: the tab made from number 6 sits at index 2.
        tbsMainPanels->setTabData(i, QString::fromLatin1(t.Key));
    }
    // Connected only after the tabs are added. The first tab added to an empty bar becomes current
    // and emits currentChanged, which would run the click handler before any page exists.
    connect(tbsMainPanels, &QTabBar::currentChanged, this, [this](int) { tbsMainPanels_Click(); });
    buildPages();
    buildStatusBar();
    // The live values write to the display page and the status bar, so they follow both.
    auto picturePanel = [this](StatusBarPanel panel) {
        // Pairs a status label with the address of its entry in m_panelPictures, so the port works
        // on the window's own entry and not on a copy.
        return LiveDisplayPort::PicturePanel{StatusPanel(panel), &m_panelPictures[size_t(panel)]};
    };
    LiveDisplayPort::Controls live;
    live.Values = PanelLiveValues;
    live.Graph = PanelSLMGraph;
    live.Overflow = picturePanel(StatusBarPanel::OverflowState);
    live.Underrange = picturePanel(StatusBarPanel::UnderrangeState);
    live.Record = picturePanel(StatusBarPanel::RecordState);
    live.Marker = StatusPanel(StatusBarPanel::MarkerState);
    live.Mark = &Buttons.Mark;
    live.ShowMark = [this] { ShowToolButton(MeasurementButton::Mark); };
    // The port takes over the filled struct and has to exist before the live value panel, which is
    // constructed on it.
    m_liveDisplay = std::make_unique<LiveDisplayPort>(std::move(live));
    m_livePanel = std::make_unique<LiveValuePanel>(*m_liveDisplay);
    // Installed after the children are made, so the window's filter does not see this widget's
    // events from the building phase.
    PanelMainWindow->installEventFilter(this);
    // A starting size only; Form_Load later applies the stored geometry.
    resize(TwipsToPixels(10000), TwipsToPixels(8500));
}

void frmFieldbench::buildToolbar() {
    // The tool bar is just a frame for one widget, PanelToolbar. The buttons are placed inside
    // that widget by hand, so the tool bar's own layout never moves them.
    auto *bar = new QToolBar(QStringLiteral("PanelToolbar"), this);
    bar->setObjectName(QStringLiteral("PanelToolbarBar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    bar->setStyleSheet(QStringLiteral("QToolBar { border: 0px; padding: 0px; spacing: 0px; }"));
    addToolBar(Qt::TopToolBarArea, bar);

    PanelToolbar = new QWidget(bar);
    PanelToolbar->setObjectName(QStringLiteral("PanelToolbar"));
    PanelToolbar->setFixedHeight(TwipsToPixels(480));
    PanelToolbar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->addWidget(PanelToolbar);
    // The two images are created before the buttons, so the buttons lie above them where they
    // overlap.
    imgToolbar = new QLabel(PanelToolbar);
    imgToolbar->setObjectName(QStringLiteral("imgToolbar"));
    imgToolbar->setScaledContents(true);
    imgLogo = new QLabel(PanelToolbar);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));

    // The order here is the order from left to right. The pictures are the disabled variants,
    // matching the disabled state set below.
    const struct {
        MeasurementButton Button;
        const char *ToolTip;
        const char *Picture;
    } buttons[] = {{MeasurementButton::StartAndPause, "Start / pause measurement", "StartDisabled"},
                   {MeasurementButton::Stop, "Stop measurement", "StopDisabled"},
                   {MeasurementButton::Record, "Record", "RecordRaisedDisabledOFF"},
                   {MeasurementButton::Mark, "Mark", "MarkRaisedDisabledOFF"},
                   {MeasurementButton::Calibration, "Calibration", "CalibrationDisabled"}};
    // Leaves 2 pixels free above and below. At 15 twips to the pixel the strip is 32 pixels high,
    // the buttons are 28 pixels square and their left edges fall at 6, 40, 74, 108 and 142.
    const int size = TwipsToPixels(480) - 4;
    int x = 6;
    for (const auto &b : buttons) {
        auto *button = new PictureButton(ToolButtonName(b.Button), QString::fromLatin1(b.ToolTip), PanelToolbar);
        button->setGeometry(x, 2, size, size);
        button->setEnabled(false);
        button->SetPicture(QString::fromLatin1(b.Picture),
                           FieldbenchPictures::ToolButton(QString::fromLatin1(b.Picture), size));
        // The button's identity is captured by value, since b refers to a local table that is gone
        // when the callback runs.
        button->OnPress = [this, which = b.Button](bool down) { toolButtonPressed(which, down); };
        // Stored by enum value and not by loop position, so rearranging the table moves the
        // buttons without changing how they are found.
        m_toolButtons[size_t(b.Button)] = button;
        x += size + 6;
    }
    PanelToolbar->installEventFilter(this);
}

// The port is asked first; when it returns true the press is dealt with and nothing here runs.
void frmFieldbench::toolButtonPressed(MeasurementButton button, bool down) {
    if (m_port->ToolButtonPressed(button, down))
        return;
    // Without the measurement controls the buttons only show their state.
    ToolButtonState(button).Tag = down ? QStringLiteral("1") : QString();
    // The device state is read at the moment of the press, so the picture follows the latest known
    // state. Mark and Calibration have no branch below: for them just the Tag changes.
    const int state = m_records.DeviceState.DeviceState.Value;
    if (button == MeasurementButton::Stop)
        UpdateStopButton(state);
    else if (button == MeasurementButton::StartAndPause)
        UpdateStartPauseButton(state);
    else if (button == MeasurementButton::Record)
        UpdateRecordButton();
}

// Creates the panels from a table, then sets which are hidden and which picture each picture panel
// starts with.
void frmFieldbench::buildStatusBar() {
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    // No grip: its corner is wanted by the memory text; the window's edges resize it.
    bar->setSizeGripEnabled(false);
    // In the order of StatusBarPanel.
    const struct {
        // The position in the table is the panel's enum value. If the enum grows without a new row
        // here, the last entry is zero-filled: no text and Width 0, which makes a second
        // stretching panel.
        const char *Text;
        int Width; // pixels; 0 stretches, -1 follows the text
    } panels[StatusBarPanelCount] = {{"", 24},
                                     {"---", -1},
                                     {"unknown", -1},
                                     {"CAL", -1},
                                     {"", 24},
                                     {"", 24},
                                     {"MARK", 44},
                                     {"", 24},
                                     {"", 0},
                                     {"", 160},
                                     {"Storage in Progress", 130},
                                     {"", 24}};
    for (int i = 0; i < StatusBarPanelCount; ++i) {
        const auto &p = panels[i];
        // Width 0 stands for the stretching panel, and only that one needs the shrinking text.
        QLabel *label = p.Width == 0 ? new FittingPanel(bar) : new QLabel(bar);
        label->setText(QString::fromLatin1(p.Text));
        label->setObjectName(PanelKey(StatusBarPanel(i)));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setAlignment(Qt::AlignCenter);
        if (p.Width > 0) {
            label->setFixedWidth(p.Width);
        } else if (p.Width < 0) {
            // A fixed policy holds the label at its size hint, which grows and shrinks with the
            // text; the margin keeps the text off the sunken frame.
            label->setMargin(3);
            label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        } else {
            // Replaces the centring set above for the stretching panel.
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        }
        // Panels that start empty get no tool tip here.
        if (qstrlen(p.Text) > 0)
            label->setToolTip(QString::fromLatin1(p.Text));
        // Stretch 1 goes to the Width 0 panel alone, so it receives all the spare room.
        bar->addWidget(label, p.Width == 0 ? 1 : 0);
        m_panels[size_t(i)] = label;
    }
    // The marks show only while the meter reports its calibration, or a marker.
    StatusPanel(StatusBarPanel::CalibrationState)->hide();
    StatusPanel(StatusBarPanel::MarkerState)->hide();
    // The designed note is never changed by the program, so it stays out of sight.
    StatusPanel(StatusBarPanel::Info)->hide();
    StatusPanel(StatusBarPanel::Progressbar)->hide();
    // A picture is passed together with a name for it; the two arguments have to describe the same
    // picture.
    setPanelPicture(StatusBarPanel::ConnectionState, QStringLiteral("1"), FieldbenchPictures::ConnectionState(1));
    setPanelPicture(StatusBarPanel::OverflowState, QStringLiteral("1"), FieldbenchPictures::OverflowIcon(1));
    setPanelPicture(StatusBarPanel::UnderrangeState, QStringLiteral("1"), FieldbenchPictures::UnderrangeIcon(1));
    setPanelPicture(StatusBarPanel::RecordState, QStringLiteral("RecordDisabled"),
                    FieldbenchPictures::RecordState(QStringLiteral("RecordDisabled")));
    // Tag is a dynamic property holding the text "0", not a number, so readers have to compare or
    // convert a string.
    StatusPanel(StatusBarPanel::RecordState)->setProperty("Tag", QStringLiteral("0"));
    setPanelPicture(StatusBarPanel::PrinterState, QStringLiteral("PrinterDisabled"),
                    FieldbenchPictures::PrinterState(QStringLiteral("PrinterDisabled")));

    // Needs the finished panels, as it is given the bar and the progress panel hidden above.
    m_progress = std::make_unique<ProgressDisplay>(m_ctx, *bar, *StatusPanel(StatusBarPanel::Progressbar));
}

// Creates the six plain pages first and then fills them. All pages exist from the start, though
// the tab bar begins with three tabs.
void frmFieldbench::buildPages() {
    // The seventh page, the service panel, is built with its functions.
    const char *names[] = {"PanelSetup",         "PanelSLMDisplay",   "PanelThirdOctaveDisplay",
                           "PanelOctaveDisplay", "PanelStorageFiles", "PanelInfo"};
    // The order fixes the indexes used below: 0 setup, 1 display, 2 third octave, 3 octave, 4
    // storage files, 5 info. A name inserted in between would put controls on the wrong page.
    for (const char *name : names) {
        auto *page = new QWidget(PanelMainWindow);
        page->setObjectName(QString::fromLatin1(name));
        page->hide();
        // Pages are disabled as well as hidden, so code that brings one up has to both show and
        // enable it.
        page->setEnabled(false);
        page->installEventFilter(this);
        m_pages.push_back(page);
    }
    buildSetupPage();
    buildDisplayPage();
    ThirdOctaveSpectrum = new SpectrumDisplayWidget(BandDisplayControl::ThirdOctave, m_pages[2]);
    ThirdOctaveSpectrum->setObjectName(QStringLiteral("ThirdOctaveDisplay"));
    OctaveSpectrum = new SpectrumDisplayWidget(BandDisplayControl::Octave, m_pages[3]);
    OctaveSpectrum->setObjectName(QStringLiteral("OctaveDisplay"));
    for (SpectrumDisplayWidget *display : {ThirdOctaveSpectrum, OctaveSpectrum}) {
        const QString popup = display == ThirdOctaveSpectrum ? QStringLiteral("POPUP_THIRDOCTAVEDISPLAY")
                                                             : QStringLiteral("POPUP_OCTAVEDISPLAY");
        // The flag tells spectrumChoice which selection was clicked: false for the source, true
        // for the interval.
        display->SourceSelect = [this, display] { spectrumChoice(display, false); };
        display->IntervalSelect = [this, display] { spectrumChoice(display, true); };
        // The menu name is copied into the callback, so each display opens its own menu. The menu
        // is placed by the global position; the local one is not used.
        display->MouseUp = [this, popup](int button, QPoint, QPoint global) {
            if (button == 2)
                ShowPopupBar(popup, global);
        };
    }
    // Comes after both spectrum widgets, because it is handed their Control members.
    m_graphSetup =
        std::make_unique<GraphSetupPort>(m_ctx, *SLMGraph, ThirdOctaveSpectrum->Control, OctaveSpectrum->Control);
    buildStoragePage();
    buildInfoPage();
    buildAdministrationPage();
}

// Positions are given in twips and converted; the table frame only gets its position here, not its
// size.
void frmFieldbench::buildSetupPage() {
    QWidget *page = m_pages[0];
    ucbStoredSetups = new UserComboBox(page);
    ucbStoredSetups->setObjectName(QStringLiteral("ucbStoredSetups"));
    ucbStoredSetups->setGeometry(TwipsToPixels(120), TwipsToPixels(120), 300, TwipsToPixels(330));
    PanelSetupTable = new QFrame(page);
    PanelSetupTable->setObjectName(QStringLiteral("PanelSetupTable"));
    PanelSetupTable->setFrameShape(QFrame::StyledPanel);
    PanelSetupTable->setAutoFillBackground(true);
    PanelSetupTable->setBackgroundRole(QPalette::Base);
    // The list above ends at 120 + 330 = 450 twips, which leaves a gap of 150 before the table.
    PanelSetupTable->move(TwipsToPixels(120), TwipsToPixels(600));
    PanelSetupTable->installEventFilter(this);
    // The body is created before the header, so the header is stacked on top and rows scrolled
    // upwards disappear behind its filled background.
    PanelSetupTable_Body = new QWidget(PanelSetupTable);
    PanelSetupTable_Body->setObjectName(QStringLiteral("PanelSetupTable_Body"));
    PanelSetupTable_Header = new QWidget(PanelSetupTable);
    PanelSetupTable_Header->setObjectName(QStringLiteral("PanelSetupTable_Header"));
    PanelSetupTable_Header->setAutoFillBackground(true);
    PanelSetupTable_Header->setBackgroundRole(QPalette::AlternateBase);
    PanelSetupTable_Header->setFixedHeight(TwipsToPixels(400));
    VScroll_SetupTable = new QScrollBar(Qt::Vertical, page);
    VScroll_SetupTable->setObjectName(QStringLiteral("VScroll_SetupTable"));
    VScroll_SetupTable->hide();
    // Columns wider than the table are reached sideways; the header strip moves with them.
    HScroll_SetupTable = new QScrollBar(Qt::Horizontal, page);
    HScroll_SetupTable->setObjectName(QStringLiteral("HScroll_SetupTable"));
    HScroll_SetupTable->hide();
    for (QScrollBar *bar : {VScroll_SetupTable, HScroll_SetupTable})
        connect(bar, &QScrollBar::valueChanged, this, [this, bar] {
            // Value changes of a hidden bar are ignored. isVisible is also false while the page is
            // hidden, so setting the bars then does not scroll the table.
            if (bar->isVisible())
                ScrollSetupTable();
        });
    // Button holds the address of the window's member pointer, which the loop fills. In twips,
    // Open... spans 720 to 1095 and Save as... starts at 1125, so a changed height or Top must
    // keep them apart.
    const struct {
        QPushButton **Button;
        const char *Name;
        const char *Caption;
        int Top;
    } buttons[] = {{&cmdApplySetup, "cmdApplySetup", "Apply", 120},
                   {&cmdOpenSetup, "cmdOpenSetup", "Open...", 720},
                   {&cmdSaveSetup, "cmdSaveSetup", "Save as...", 1125}};
    for (const auto &b : buttons) {
        *b.Button = new QPushButton(QString::fromLatin1(b.Caption), page);
        (*b.Button)->setObjectName(QString::fromLatin1(b.Name));
        (*b.Button)->setGeometry(0, TwipsToPixels(b.Top), TwipsToPixels(1215), TwipsToPixels(375));
    }
    // Only Open... can be used at the start.
    cmdApplySetup->setEnabled(false);
    cmdSaveSetup->setEnabled(false);
    connect(cmdOpenSetup, &QPushButton::clicked, this, [this] { cmdOpenSetup_Click(); });
    connect(cmdSaveSetup, &QPushButton::clicked, this, [this] { cmdSaveSetup_Click(); });
    // Runs last, when the frame, body, header and scroll bars it belongs to are in place.
    buildSetupTable();
}

void frmFieldbench::buildDisplayPage() {
    QWidget *page = m_pages[1];
    PanelLiveValues = new LiveValueBoard(page);
    // The width is in twips but the height is 700 pixels. The graph starts at the same 3120 twips,
    // so the two sit side by side without overlapping.
    PanelLiveValues->setGeometry(0, 0, TwipsToPixels(3120), 700);
    PanelLiveValues->OnValueClick = [this](int row) { emit DisplayValueClicked(row); };
    PanelSLMGraph = new HistoryGraphPanel(m_ctx.Registry(), *SLMGraph, page);
    PanelSLMGraph->move(TwipsToPixels(3120), TwipsToPixels(120));
    PanelSLMGraph->installEventFilter(this);
    const auto popup = [this](const QPoint &p) { ShowPopupBar(QStringLiteral("POPUP_HISTORYGRAPH"), p); };
    // The time axis has to be scaled before drawing, or the graph would be drawn with the previous
    // scale.
    const auto redraw = [this] {
        SLMGraph->ScaleTimeAxisSLM();
        SLMGraph->DrawMeasurementGraphSLM();
    };
    // Direct connections run the handler inside the emit, so the menu or the redraw is done before
    // the graph panel continues.
    connect(PanelSLMGraph, &HistoryGraphPanel::PopupRequested, this, popup, Qt::DirectConnection);
    connect(PanelSLMGraph, &HistoryGraphPanel::TracesChanged, this, redraw, Qt::DirectConnection);
}

// The storage page reaches the window only through these callbacks. Values such as the blink phase
// are passed as functions, so the page reads the current value each time and not the one from
// construction.
void frmFieldbench::buildStoragePage() {
    StoragePagePorts ports;
    ports.CommandItem = [this](Command c) { return CommandItem(c); };
    // sendCommand adds the carriage return itself and does nothing while there is no COMx, so
    // callers pass the bare command.
    ports.SendCommand = [this](const QString &command) { sendCommand(command); };
    ports.AddJob = [this](qint16 job, qint32 argument) { m_port->AddJob(job, argument); };
    ports.LocalFiles = [this] { return LocalFiles(); };
    ports.BlinkPhase = [this] { return BlinkPhase; };
    // The free memory is refreshed only if the selected tab's key ends in 2 or 5; "Display;2"
    // qualifies. The test looks at the last character alone, so a key ending in 12 would match
    // too.
    ports.ListUpdated = [this] {
        const QString key = SelectedTabKey();
        if (key.endsWith(QLatin1Char('2')) || key.endsWith(QLatin1Char('5')))
            DisplayFreeMemory();
    };
    ports.DeleteSelected = [this] { DeleteSelectedMeasurements(); };
    m_storage = std::make_unique<StoragePage>(m_pages[4], m_ctx, m_records, Tables, std::move(ports));
    QTreeWidget *list = m_storage->List();
    // The position is relative to the list's viewport, below the header. Mapping it through the
    // list itself would open the menu too high by the header's height.
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint &pos) {
        if (HasIndexProperty(list->itemAt(pos)))
            ShowPopupBar(QStringLiteral("POPUP_MEASUREMENTFILE"), list->viewport()->mapToGlobal(pos));
    });
}

// Element 1 of the revision and battery labels belongs to this page; buildAdministrationPage fills
// element 0 with the service panel's labels. Code that writes such a value has to serve both.
void frmFieldbench::buildInfoPage() {
    QWidget *page = m_pages[5];
    auto *box = new QFrame(page);
    box->setObjectName(QStringLiteral("PanelInfoBox"));
    box->setGeometry(TwipsToPixels(120), TwipsToPixels(120), 380, 220);
    auto *form = new QFormLayout(box);
    form->setLabelAlignment(Qt::AlignRight);
    form->setHorizontalSpacing(14);
    lblSerialNumberDevice_Value = valueLabel(box, "lblSerialNumberDevice_Value");
    lblSerialNumberAmplifier_Value = valueLabel(box, "lblSerialNumberAmplifier_Value");
    lblSerialNumberMicrophone_Value = valueLabel(box, "lblSerialNumberMicrophone_Value");
    lblFirmwareRevision[1] = valueLabel(box, "lblFirmwareRevision_1");
    lblHardwareRevision[1] = valueLabel(box, "lblHardwareRevision_1");
    lblFlashSize = valueLabel(box, "lblFlashSize");
    lblBatteryVoltage[1] = valueLabel(box, "lblBatteryVoltage_1");
    form->addRow(QStringLiteral("S/N device :"), lblSerialNumberDevice_Value);
    form->addRow(QStringLiteral("S/N preamplifier :"), lblSerialNumberAmplifier_Value);
    form->addRow(QStringLiteral("S/N microphone :"), lblSerialNumberMicrophone_Value);
    form->addRow(QStringLiteral("Firmware revision :"), lblFirmwareRevision[1]);
    form->addRow(QStringLiteral("Hardware revision :"), lblHardwareRevision[1]);
    form->addRow(QStringLiteral("Flash size :"), lblFlashSize);
    form->addRow(QStringLiteral("Battery voltage :"), lblBatteryVoltage[1]);
}

// Must run after the six plain pages are in m_pages, so that the service panel becomes the
// seventh, at index 6.
void frmFieldbench::buildAdministrationPage() {
    // The page is the service panel itself; it lays out its own controls.
    ServicePagePorts ports;
    ports.SendCommand = [this](const QString &command) { sendCommand(command); };
    ports.AddJob = [this](qint16 job, qint32 argument) { return m_port->AddJob(job, argument); };
    // Worked out at each call, so dialogs follow the window after it has been moved.
    ports.DialogCentre = [this] { return frameGeometry().center(); };
    m_servicePage = std::make_unique<ServicePage>(PanelMainWindow, m_ctx, m_records.DeviceState, std::move(ports));
    ServicePanel *p = m_servicePage->Panel();
    // The same starting state as the other pages, set here because the panel does not pass through
    // the loop in buildPages.
    p->hide();
    p->setEnabled(false);
    p->installEventFilter(this);
    m_pages.push_back(p);

    // From here on the window only keeps pointers to the service panel's controls. They must not
    // be used after the destructor has reset m_servicePage.
    txtSerialNumber_Device = p->serialBox(ServiceFunctions::SerialBox::Device);
    txtSerialNumber_Amplifier = p->serialBox(ServiceFunctions::SerialBox::Amplifier);
    txtSerialNumber_Microphone = p->serialBox(ServiceFunctions::SerialBox::Microphone);
    using F = ServicePanel::Field;
    lblFirmwareRevision[0] = p->FieldLabel(F::FirmwareRevision);
    lblHardwareRevision[0] = p->FieldLabel(F::HardwareRevision);
    lblBatteryVoltage[0] = p->FieldLabel(F::BatteryVoltage);
    lblEPLDVersion = p->FieldLabel(F::EpldVersion);
    lblCPUVoltage = p->FieldLabel(F::CpuVoltage);
    lblAnalogVoltage = p->FieldLabel(F::AnalogVoltage);
    lblConfigurationFlashState = p->FieldLabel(F::ConfigurationFlashState);
    optFlashSize[0] = p->FlashSizeOption(0);
    optFlashSize[1] = p->FlashSizeOption(1);
    cbBootloaderVersion = p->BootloaderVersionBox();
    cbFrequencyCorrection = p->FrequencyCorrectionBox();
}
