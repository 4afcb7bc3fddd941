/*
 * Shows the export settings dialog and turns its widget signals into calls to
 * ExportSettingsController, which holds the state. A handler usually passes the input to the
 * controller and then calls ShowPanel, which copies the controller's panel state, tabs and value
 * lists back into the widgets; the signals of the tabs, lists and mode box are blocked meanwhile.
 * The two name boxes hand over their text on losing the focus, through eventFilter. The export
 * interval is picked in a pop-up list inside the dialog, the start time in a separate window that
 * disables this one while it is open.
 */
#include "exportui/frmASCIIExportSettings.h"

#include "core/HelpersUi.h"
#include "displays/SourcePicker.h"
#include "export/DataExport.h"
#include "exportui/frmTimeSelection.h"
#include "link/AppContext.h"
#include "platform/PlaceWatch.h"
#include "platform/TextFit.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A label that never widens the dialog: a text longer than the label is shortened in the middle and
// stands whole in the tool tip.
class ElidedLabel : public QLabel {
public:
    // The Ignored policy makes the layout disregard the text's width, so a long path cannot raise
    // the dialog's minimum width.
    ElidedLabel() { setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); }
    void setFullText(const QString &text) {
        m_full = text;
        setToolTip(text);
        refit();
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        refit();
    }

private:
    // Shortens from m_full and not from the text shown, so a label that has grown gets its middle
    // back. If a result for 100 pixels measures 102, the loop asks for 99, 98 and so on until it
    // fits or no room is left.
    void refit() {
        const QFontMetrics metrics = fontMetrics();
        int room = contentsRect().width();
        QString shown = metrics.elidedText(m_full, Qt::ElideMiddle, room);
        // The shortened text with its ellipsis can come out a few pixels wider than asked.
        while (room > 0 && metrics.horizontalAdvance(shown) > contentsRect().width())
            shown = metrics.elidedText(m_full, Qt::ElideMiddle, --room);
        if (text() != shown)
            setText(shown);
    }
    QString m_full;
};

// The cast is unchecked: the label has to be one that buildWidgets creates as an ElidedLabel,
// which are lblExportPath and lblExportFileName.
void setFullText(QLabel *label, const QString &text) {
    static_cast<ElidedLabel *>(label)->setFullText(text);
}

QIcon exportDlgPicture(const QColor &fill, const QString &letter) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(fill);
    p.setPen(fill.darker(150));
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, letter);
    return QIcon(pm);
}

QColor exportDlgCellColour(CellColour c, const QPalette &palette) {
    switch (c) {
    case CellColour::DarkRed:
        return QColor(192, 0, 0);
    case CellColour::Blue:
        return QColor(0, 0, 255);
    default:
        return palette.color(QPalette::WindowText);
    }
}

} // namespace

// One numbering serves the toolbar and the export mode box. 1 and 2 draw the same sign in red and
// in grey: buildWidgets starts with the grey one, and ShowPanel picks by RemoveFileIcon. A number
// without a case gives an empty icon, which leaves the entry without a picture.
QIcon frmASCIIExportSettings::CommandIcon(int index) {
    switch (index) {
    case 0:
        return exportDlgPicture(QColor(40, 140, 40), QStringLiteral("+"));
    case 1:
        return exportDlgPicture(QColor(190, 40, 40), QStringLiteral("-"));
    case 2:
        return exportDlgPicture(QColor(160, 160, 160), QStringLiteral("-"));
    case 6:
        return exportDlgPicture(QColor(60, 100, 170), QStringLiteral("T"));
    case 7:
        return exportDlgPicture(QColor(30, 120, 60), QStringLiteral("X"));
    case 8:
        return exportDlgPicture(QColor(150, 80, 20), QStringLiteral("R"));
    default:
        return QIcon();
    }
}

QIcon frmASCIIExportSettings::TabIcon(int index) {
    switch (index) {
    case 1:
        return exportDlgPicture(QColor(60, 100, 170), QStringLiteral("F"));
    case 2:
        return exportDlgPicture(QColor(200, 150, 30), QStringLiteral("i"));
    case 3:
        return exportDlgPicture(QColor(150, 80, 20), QStringLiteral("R"));
    default:
        return QIcon();
    }
}

QIcon frmASCIIExportSettings::ValueIcon(int kind) {
    // The kind indexes both tables, whose element 0 is a filler: kind 3 takes the letter L and
    // QColor(50, 110, 190). A further kind needs an entry in each table and a higher limit in the
    // test below.
    static const char *letters = " PTLSOUMI";
    static const QColor colours[] = {QColor(),
                                     QColor(170, 60, 160),
                                     QColor(90, 90, 90),
                                     QColor(50, 110, 190),
                                     QColor(30, 140, 120),
                                     QColor(200, 60, 40),
                                     QColor(200, 130, 30),
                                     QColor(40, 150, 40),
                                     QColor(110, 110, 180)};
    if (kind < 1 || kind > 8)
        return QIcon();
    return exportDlgPicture(colours[kind], QString(QLatin1Char(letters[kind])));
}

// The order matters: the controller exists before connectWidgets takes a reference to it, the
// widgets before ShowPanel fills them, and the filled dialog before its size is measured and
// fixed.
frmASCIIExportSettings::frmASCIIExportSettings(DataExport &engine, ExportSettingsEnvironment env, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("Export settings"));
    // Closing the dialog destroys it, so it has to be created with new, and a plain pointer to it
    // must not be used past that.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    m_logic = std::make_unique<ExportSettingsController>(engine, std::move(env));
    m_logic->ShowTimeSelection = [this](const QDateTime &preset) { showTimeSelection(preset); };
    m_logic->Window = this;
    // Closes the window unless it is closing already. closeEvent and the destructor set m_closing
    // before they call Form_Unload, so a call back from there does not start a second close.
    m_logic->UnloadForm = [this] {
        if (!m_closing)
            close();
    };
    buildWidgets();
    connectWidgets();
    ShowPanel();

    // One size on every tab (a fixed border): as high as the export target's panel, the highest, and as wide as the
    // tab strip of three history files, whose captions and pictures are shown whole.
    const QMargins margins = layout()->contentsMargins();
    setFixedSize(
        std::max({twips(10440), minimumSizeHint().width(), tabStripWidth(3) + margins.left() + margins.right()}),
        sizeHint().height());
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->availableGeometry();
        move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 2);
    }
}

// The start time window is created without a parent and would outlive this dialog. Its callbacks
// use this object, so they are cleared before close() could run them.
frmASCIIExportSettings::~frmASCIIExportSettings() {
    if (m_timeSelection) {
        m_timeSelection->OnUnload = nullptr;
        m_timeSelection->OnStartTime = nullptr;
        m_timeSelection->close();
    }
    // A window destroyed without closing still ends the handshake.
    m_closing = true;
    // Runs after a normal close as well, where closeEvent has called it before, so Form_Unload
    // must bear a second call.
    m_logic->Form_Unload();
}

// Measures a throwaway strip with the real one's font and icon size, so the dialog can be sized
// for a number of files it does not show yet.
int frmASCIIExportSettings::tabStripWidth(int numberOfFiles) const {
    QTabBar strip;
    strip.setFont(tbsExportFiles->font());
    strip.setExpanding(false);
    strip.setIconSize(tbsExportFiles->iconSize());
    for (const ExportTab &tab : ExportSettingsController::TabsFor(numberOfFiles))
        strip.addTab(TabIcon(tab.Picture), tab.Caption);
    return strip.sizeHint().width();
}

frmTimeSelection *frmASCIIExportSettings::TimeSelection() const {
    return m_timeSelection.data();
}

// A twip is 1/1440 inch: 10440 twips at 96 dpi are 696 pixels. Adding 0.5 rounds to the nearest
// pixel for values from 0 up. Without a screen, 96 dpi is assumed.
int frmASCIIExportSettings::twips(int value) const {
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    const double dpi = s ? s->logicalDotsPerInch() : 96.0;
    return int(value * dpi / 1440.0 + 0.5);
}

// Creates and lays out the widgets; their values and most of their enabled states come later from
// ShowPanel. Widgets made without a parent get one when their layout is attached to a widget, and
// that parent deletes them.
void frmASCIIExportSettings::buildWidgets() {
    auto *outer = new QVBoxLayout(this);

    CmdBarASCIIExport = new QToolBar(this);
    CmdBarASCIIExport->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    AddFileAction = CmdBarASCIIExport->addAction(CommandIcon(0), QStringLiteral("&Add File"));
    // The object name is the command that the toolbar handler passes to CommandBarClick, so
    // renaming it breaks the button.
    AddFileAction->setObjectName(QStringLiteral("ASCIIEXPORT_ADDFILE"));
    RemoveFileAction = CmdBarASCIIExport->addAction(CommandIcon(2), QStringLiteral("&Remove File"));
    RemoveFileAction->setObjectName(QStringLiteral("ASCIIEXPORT_REMOVEFILE"));
    outer->addWidget(CmdBarASCIIExport);

    tbsExportFiles = new QTabBar(this);
    tbsExportFiles->setExpanding(false);
    tbsExportFiles->setUsesScrollButtons(true);
    outer->addWidget(tbsExportFiles);

    auto *page = new QFrame(this);
    page->setFrameShape(QFrame::StyledPanel);
    auto *pageLayout = new QVBoxLayout(page);
    // The page takes the spare height. Both panels below share it, and ShowPanel shows or hides
    // each by its own flag.
    outer->addWidget(page, 1);

    // Additional information.
    PanelAdditionalInformation = new QWidget(page);
    auto *info = new QGridLayout(PanelAdditionalInformation);
    info->addWidget(new QLabel(QStringLiteral("Measurement Time :")), 0, 0);
    lblMeasurementTime = new QLabel(QStringLiteral("---"));
    info->addWidget(lblMeasurementTime, 0, 1);
    cmdSetTime = new QPushButton(QStringLiteral("Set Time"));
    info->addWidget(cmdSetTime, 0, 2);
    info->addWidget(new QLabel(QStringLiteral("Operator :")), 1, 0);
    txtOperator = new QLineEdit;
    info->addWidget(txtOperator, 1, 1, 1, 2);
    info->addWidget(new QLabel(QStringLiteral("Location :")), 2, 0);
    txtLocation = new QLineEdit;
    info->addWidget(txtLocation, 2, 1, 1, 2);
    info->addWidget(new QLabel(QStringLiteral("Comment :")), 3, 0, Qt::AlignTop);
    txtComment = new QPlainTextEdit;
    info->addWidget(txtComment, 3, 1, 1, 2);
    info->setColumnStretch(1, 1);
    info->setRowStretch(3, 1);
    pageLayout->addWidget(PanelAdditionalInformation);

    // The export target panel.
    PanelExportFileSetup = new QWidget(page);
    auto *setup = new QVBoxLayout(PanelExportFileSetup);
    chkExportEnabled = new QCheckBox(QStringLiteral("Enable Export File"));
    setup->addWidget(chkExportEnabled);
    fraExportSetting = new QFrame;
    fraExportSetting->setFrameShape(QFrame::StyledPanel);
    setup->addWidget(fraExportSetting, 1);
    auto *grid = new QGridLayout(fraExportSetting);
    grid->addWidget(new QLabel(QStringLiteral("Export Mode :")), 0, 0);
    cbExportMode = new QComboBox;
    grid->addWidget(cbExportMode, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Worksheet :")), 0, 2);
    txtWorkSheet = new QLineEdit;
    grid->addWidget(txtWorkSheet, 0, 3);
    chkStoreValidInfo = new QCheckBox(QStringLiteral("Store Additional Validation File"));
    grid->addWidget(chkStoreValidInfo, 1, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Destination Folder :")), 2, 0);
    auto *folderRow = new QHBoxLayout;
    lblExportPath = new ElidedLabel;
    lblExportPath->setFrameShape(QFrame::Panel);
    lblExportPath->setFrameShadow(QFrame::Sunken);
    folderRow->addWidget(lblExportPath, 1);
    cmdClearPath = new QToolButton;
    cmdClearPath->setIcon(exportDlgPicture(QColor(120, 120, 120), QStringLiteral("x")));
    cmdClearPath->setToolTip(QStringLiteral("Reset to default export path"));
    cmdClearPath->setEnabled(false);
    folderRow->addWidget(cmdClearPath);
    cmdSelectPath = new QPushButton(QStringLiteral("Select Folder"));
    folderRow->addWidget(cmdSelectPath);
    grid->addLayout(folderRow, 2, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Fixed Name Part :")), 3, 0);
    txtFileName = new QLineEdit;
    grid->addWidget(txtFileName, 3, 1, 1, 3);
    auto *additions = new QHBoxLayout;
    chkIncludeMeasurementID = new QCheckBox(QStringLiteral("Include Storage File ID"));
    chkIncludeTime = new QCheckBox(QStringLiteral("Include Measurement Time"));
    chkIncludeSerialNumber = new QCheckBox(QStringLiteral("Include Serial Number"));
    additions->addWidget(chkIncludeMeasurementID);
    additions->addWidget(chkIncludeTime);
    additions->addWidget(chkIncludeSerialNumber);
    additions->addStretch(1);
    grid->addLayout(additions, 4, 1, 1, 3);
    auto *nameCaption = new QLabel(QStringLiteral("Export File Name :"));
    QFont bold = nameCaption->font();
    bold.setBold(true);
    nameCaption->setFont(bold);
    grid->addWidget(nameCaption, 5, 0);
    lblExportFileName = new ElidedLabel;
    lblExportFileName->setFont(bold);
    grid->addWidget(lblExportFileName, 5, 1, 1, 3);
    chkTabularSeparation = new QCheckBox(QStringLiteral("Use <Tab> for Value Separation"));
    grid->addWidget(chkTabularSeparation, 6, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    fraExportValues = new QGroupBox(QStringLiteral("Value Selection"));
    grid->addWidget(fraExportValues, 7, 0, 1, 4);
    grid->setRowStretch(7, 1);
    auto *values = new QGridLayout(fraExportValues);
    const auto makeList = [this](const QString &first, const QString &second) {
        auto *list = new QTreeWidget;
        list->setColumnCount(2);
        list->setHeaderLabels({first, second});
        list->setRootIsDecorated(false);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setMinimumHeight(twips(2400));
        return list;
    };
    lstNotExportedValues = makeList(QStringLiteral("Values"), QStringLiteral("Storage interval"));
    lstExportedValues = makeList(QStringLiteral("Exported values"), QStringLiteral("Export interval"));
    values->addWidget(lstNotExportedValues, 0, 0, 2, 1);
    auto *moveButtons = new QVBoxLayout;
    cmdIncludeValue = new QPushButton(QStringLiteral("Include >"));
    cmdExcludeValue = new QPushButton(QStringLiteral("< Exclude"));
    moveButtons->addStretch(1);
    moveButtons->addWidget(cmdIncludeValue);
    moveButtons->addWidget(cmdExcludeValue);
    moveButtons->addStretch(1);
    values->addLayout(moveButtons, 0, 1, 2, 1);
    values->addWidget(lstExportedValues, 0, 2, 2, 1);
    auto *orderButtons = new QVBoxLayout;
    cmdMoveUp = new QToolButton;
    cmdMoveUp->setArrowType(Qt::UpArrow);
    cmdMoveDown = new QToolButton;
    cmdMoveDown->setArrowType(Qt::DownArrow);
    cmdChangeExportInterval = new QToolButton;
    cmdChangeExportInterval->setIcon(exportDlgPicture(QColor(60, 100, 170), QStringLiteral("t")));
    cmdChangeExportInterval->setToolTip(QStringLiteral("Export interval"));
    orderButtons->addWidget(cmdMoveUp);
    orderButtons->addWidget(cmdMoveDown);
    orderButtons->addWidget(cmdChangeExportInterval);
    orderButtons->addStretch(1);
    values->addLayout(orderButtons, 0, 3, 2, 1);
    Label8 = new QLabel(QStringLiteral("* Blue colored values will be generated by post processing"));
    QPalette blue = Label8->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    Label8->setPalette(blue);
    values->addWidget(Label8, 2, 0, 1, 4);
    values->setColumnStretch(0, 1);
    values->setColumnStretch(2, 1);
    // Close spacing: the two lists need the width for their captions and values.
    values->setContentsMargins(4, 4, 4, 4);
    values->setHorizontalSpacing(3);

    pageLayout->addWidget(PanelExportFileSetup);

    // In no layout: it floats over the other widgets as a child of the dialog, and
    // RequestExportIntervalList sets its place and size each time it opens.
    lstExportInterval = new PickerList(this);
    lstExportInterval->setStyleSheet(QString());
    lstExportInterval->setFrameShape(QFrame::Box);
    lstExportInterval->hide();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OKButton = new QPushButton(QStringLiteral("OK"));
    CancelButton = new QPushButton(QStringLiteral("Cancel"));
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    outer->addLayout(buttons);
}

// Connects the widgets to the controller. The handlers hold a reference to the controller itself,
// so m_logic must keep the same object as long as the dialog's widgets send signals.
void frmASCIIExportSettings::connectWidgets() {
    ExportSettingsController &c = *m_logic;
    const auto chooseTab = [this, &c](int index) {
        if (index < 0)
            return;
        // Text typed into the name boxes lands in the target it was typed on.
        leaveTextBoxes();
        c.SelectTab(index);
        ShowPanel();
    };
    // A tab chosen by the pointer, the keys or the wheel; the strip's rebuilds block the signal.
    connect(tbsExportFiles, &QTabBar::currentChanged, this, chooseTab);
    // A click on the tab already shown chooses it again.
    connect(tbsExportFiles, &QTabBar::tabBarClicked, this, [this, chooseTab](int index) {
        // A click on another tab arrives here before the strip changes, so the index differs and
        // currentChanged does the work.
        if (index >= 0 && index == tbsExportFiles->currentIndex())
            chooseTab(index);
    });
    connect(CmdBarASCIIExport, &QToolBar::actionTriggered, this, [this, &c](QAction *action) {
        leaveTextBoxes();
        c.CommandBarClick(action->objectName());
        ShowPanel();
    });
    connect(chkExportEnabled, &QCheckBox::clicked, this, [this, &c](bool checked) {
        c.ExportEnabledClicked(checked);
        ShowPanel();
    });
    // Wraps a controller call so that ShowPanel follows it. The arguments of the signal are passed
    // on unchanged, so each handler declares the parameter its signal sends.
    const auto after = [this](auto handler) {
        return [this, handler](auto... args) {
            handler(args...);
            ShowPanel();
        };
    };
    // This signal also comes from changes made in code, hence the blocker round the box in
    // ShowPanel. The check boxes use clicked, which setChecked does not send.
    connect(cbExportMode, &QComboBox::currentIndexChanged, this, after([&c](int i) { c.ExportModeChanged(i); }));
    connect(chkStoreValidInfo, &QCheckBox::clicked, this, after([&c](bool on) { c.StoreValidInfoClicked(on); }));
    connect(cmdSelectPath, &QPushButton::clicked, this, after([&c](bool) { c.SelectPathClicked(); }));
    connect(cmdClearPath, &QToolButton::clicked, this, after([&c](bool) { c.ClearPathClicked(); }));
    connect(chkIncludeMeasurementID, &QCheckBox::clicked, this,
            after([&c](bool on) { c.IncludeMeasurementIDClicked(on); }));
    connect(chkIncludeTime, &QCheckBox::clicked, this, after([&c](bool on) { c.IncludeTimeClicked(on); }));
    connect(chkIncludeSerialNumber, &QCheckBox::clicked, this,
            after([&c](bool on) { c.IncludeSerialNumberClicked(on); }));
    connect(chkTabularSeparation, &QCheckBox::clicked, this, after([&c](bool on) { c.TabSeparationClicked(on); }));
    connect(cmdSetTime, &QPushButton::clicked, this, [&c](bool) { c.SetTimeClicked(); });
    txtFileName->installEventFilter(this);
    txtWorkSheet->installEventFilter(this);

    connect(lstNotExportedValues, &QTreeWidget::currentItemChanged, this, [this, &c] {
        c.NotExportedSelected = lstNotExportedValues->indexOfTopLevelItem(lstNotExportedValues->currentItem());
    });
    connect(lstExportedValues, &QTreeWidget::currentItemChanged, this, [this, &c] {
        c.ExportedSelected = lstExportedValues->indexOfTopLevelItem(lstExportedValues->currentItem());
    });
    connect(lstExportedValues, &QTreeWidget::itemClicked, this, [this, &c](QTreeWidgetItem *item) {
        c.EnableChangeExportInterval(lstExportedValues->indexOfTopLevelItem(item));
        cmdChangeExportInterval->setEnabled(c.Panel.ChangeIntervalEnabled);
    });
    lstExportedValues->installEventFilter(this);
    lstNotExportedValues->installEventFilter(this);
    // Keys and focus changes reach the list itself, mouse events its viewport, so both are
    // watched.
    lstExportedValues->viewport()->installEventFilter(this);
    connect(cmdIncludeValue, &QPushButton::clicked, this, after([&c](bool) { c.IncludeValue(); }));
    connect(cmdExcludeValue, &QPushButton::clicked, this, after([&c](bool) { c.ExcludeValue(); }));
    // ShowPanel has rebuilt the list when the focus is set; it goes back to the list so that the
    // next key acts there and not on the arrow button.
    const auto move = [this, &c](bool up) {
        up ? c.MoveUp() : c.MoveDown();
        ShowPanel();
        lstExportedValues->setFocus();
    };
    connect(cmdMoveUp, &QToolButton::clicked, this, [move] { move(true); });
    connect(cmdMoveDown, &QToolButton::clicked, this, [move] { move(false); });
    // A negative id means that no interval list is to open. The row is scrolled into view before
    // that, because the pop-up is placed from the row's visible position.
    connect(cmdChangeExportInterval, &QToolButton::clicked, this, [this, &c] {
        const int id = c.ChangeExportIntervalRequest();
        if (c.ExportedSelected >= 0)
            lstExportedValues->scrollToItem(lstExportedValues->topLevelItem(c.ExportedSelected));
        if (id >= 0)
            RequestExportIntervalList(id, c.ExportedSelected);
    });
    lstExportInterval->Apply = [this] { hideIntervalList(true); };
    lstExportInterval->Close = [this] { hideIntervalList(false); };
    // Showing the pop-up moves the focus about; IntervalListOpening keeps a focus loss in that
    // moment from closing the list as it opens.
    lstExportInterval->LostFocus = [this] {
        if (!IntervalListOpening)
            hideIntervalList(false);
    };
    lstExportInterval->installEventFilter(this);
    // The pop-up applies to the value it opened for: when that row moves out from under it (the list scrolled by
    // the wheel or a bar, neither of which takes the focus; the dialog resized or the list hidden), it closes.
    m_intervalWatch = new PlaceWatch([this] { hideIntervalList(false); }, lstExportInterval);
    for (QScrollBar *bar : {lstExportedValues->verticalScrollBar(), lstExportedValues->horizontalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, this, [this] { hideIntervalList(false); });

    // These texts reach the Panel at each change and need no focus loss.
    connect(txtOperator, &QLineEdit::textChanged, this, [&c](const QString &t) { c.Panel.Operator = t; });
    connect(txtLocation, &QLineEdit::textChanged, this, [&c](const QString &t) { c.Panel.Location = t; });
    connect(txtComment, &QPlainTextEdit::textChanged, this,
            [this, &c] { c.Panel.Comment = txtComment->toPlainText(); });
    // Taking the focus from a name box makes eventFilter hand its text to the controller before
    // OKButton_Click runs.
    connect(OKButton, &QPushButton::clicked, this, [this, &c] {
        leaveTextBoxes();
        c.OKButton_Click();
    });
    connect(CancelButton, &QPushButton::clicked, this, [&c] { c.CancelButton_Click(); });
}

void frmASCIIExportSettings::setMeasurement(int index) {
    m_logic->Measurement(index);
    ShowPanel();
}

void frmASCIIExportSettings::UpdateDataExportSettings() {
    m_logic->UpdateDataExportSettings();
    ShowPanel();
}

void frmASCIIExportSettings::setMeasurementStartTime(const QDateTime &value) {
    m_logic->MeasurementStartTime(value);
    ShowPanel();
}

void frmASCIIExportSettings::setEnable(bool enabled) {
    m_logic->Enable(enabled);
    ShowPanel();
}

void frmASCIIExportSettings::showTimeSelection(const QDateTime &preset) {
    // The start time dialog opens once this dialog is on the screen.
    m_timePreset = preset;
    // The request is noted here and the window opened from the event loop, or from showEvent if
    // this dialog is still hidden. Of two requests made before that, the later preset wins and one
    // window opens.
    m_pendingTimeSelection = true;
    if (isVisible())
        QTimer::singleShot(0, this, [this] { openTimeSelection(); });
}

void frmASCIIExportSettings::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    ActivateWindow(this);
    openTimeSelection();
}

// Taking back the flag first lets one request open one window, though both showEvent and the timer
// may come here.
void frmASCIIExportSettings::openTimeSelection() {
    if (!m_pendingTimeSelection)
        return;
    m_pendingTimeSelection = false;
    // A former window goes before setEnable(false) below: should its closing run OnUnload, that
    // enables this dialog again.
    if (m_timeSelection)
        m_timeSelection->close();
    auto *dialog = new frmTimeSelection(nullptr);
    m_timeSelection = dialog;
    dialog->setMeasurementStartTime(m_timePreset);
    dialog->OnStartTime = [this](const QDateTime &t) { setMeasurementStartTime(t); };
    dialog->OnUnload = [this] {
        setEnable(true);
        activateWindow();
    };
    setEnable(false);
    dialog->show();
}

void frmASCIIExportSettings::closeEvent(QCloseEvent *event) {
    m_closing = true;
    m_logic->Form_Unload();
    event->accept();
}

// Reuses the tabs there are, adding or removing at the end, and rewrites the caption, picture and
// key of each. From five tabs to four, the last one goes and the others take the new captions. The
// blocker keeps currentChanged from coming back through chooseTab. A negative SelectedTab leaves
// the strip's current tab.
void frmASCIIExportSettings::showTabs() {
    const ExportSettingsController &c = *m_logic;
    const QSignalBlocker block(tbsExportFiles);
    while (tbsExportFiles->count() > int(c.Tabs.size()))
        tbsExportFiles->removeTab(tbsExportFiles->count() - 1);
    for (int i = 0; i < int(c.Tabs.size()); ++i) {
        const ExportTab &tab = c.Tabs[size_t(i)];
        if (i >= tbsExportFiles->count())
            tbsExportFiles->addTab(QString());
        tbsExportFiles->setTabText(i, tab.Caption);
        tbsExportFiles->setTabIcon(i, TabIcon(tab.Picture));
        tbsExportFiles->setTabData(i, tab.Key);
    }
    if (c.SelectedTab >= 0)
        tbsExportFiles->setCurrentIndex(c.SelectedTab);
}

// Rebuilds a list from the controller's items, in their order, so that a row number is also the
// index into the items. Signals are blocked because clear() would report a change of the current
// item and overwrite the controller's selection with it. An index out of range selects nothing.
void frmASCIIExportSettings::fillList(QTreeWidget *list, const std::vector<ValueListItem> &items, int selected) {
    const QSignalBlocker block(list);
    list->clear();
    const QPalette palette = list->palette();
    for (const ValueListItem &v : items) {
        auto *item = new QTreeWidgetItem(list);
        item->setText(0, v.Text);
        item->setIcon(0, ValueIcon(v.Kind));
        item->setData(0, Qt::UserRole, int(v.Tag));
        if (v.TextBlue())
            item->setForeground(0, QColor(0, 0, 255));
        if (v.HasSubItem) {
            item->setText(1, v.SubText);
            item->setForeground(1, exportDlgCellColour(v.SubColour, palette));
        }
    }
    if (selected >= 0 && selected < list->topLevelItemCount())
        list->setCurrentItem(list->topLevelItem(selected));
    else
        list->clearSelection();
}

void frmASCIIExportSettings::ShowPanel() {
    if (m_showing)
        return;
    // The lists are shown anew (another tab, a file added or removed): the pop-up's row is no longer there.
    hideIntervalList(false);
    // While this is set, a call made by a handler that the changes below trigger returns at the
    // top, so the filling cannot recurse. hideIntervalList comes before it and does not call
    // ShowPanel when passed false.
    m_showing = true;
    ExportSettingsController &c = *m_logic;
    const ExportPanelState &p = c.Panel;
    showTabs();

    RemoveFileAction->setEnabled(p.RemoveFileEnabled);
    RemoveFileAction->setIcon(CommandIcon(p.RemoveFileIcon));
    PanelAdditionalInformation->setVisible(p.AdditionalInformationVisible);
    PanelExportFileSetup->setVisible(p.ExportFileSetupVisible);
    lblMeasurementTime->setText(p.MeasurementTime);
    // Rewritten only when different: setText would put the cursor at the end of a box the user is
    // typing in.
    if (txtOperator->text() != p.Operator)
        txtOperator->setText(p.Operator);
    if (txtLocation->text() != p.Location)
        txtLocation->setText(p.Location);
    if (txtComment->toPlainText() != p.Comment)
        txtComment->setPlainText(p.Comment);

    {
        // clear() and addItem() change the current index too; unblocked, each change would reach
        // ExportModeChanged as a choice of the user.
        const QSignalBlocker b(cbExportMode);
        cbExportMode->clear();
        for (const ExportModeItem &m : p.ModeItems)
            cbExportMode->addItem(CommandIcon(m.Image), m.Text, m.Key);
        cbExportMode->setCurrentIndex(p.ModeIndex);
    }
    const QSignalBlocker b1(chkExportEnabled), b2(chkStoreValidInfo), b3(chkIncludeMeasurementID), b4(chkIncludeTime),
        b5(chkIncludeSerialNumber), b6(chkTabularSeparation);
    chkExportEnabled->setChecked(p.ExportEnabledChecked);
    fraExportSetting->setEnabled(p.SettingsEnabled);
    cbExportMode->setEnabled(p.ModeEnabled);
    // Replaces what the box shows, so text typed but not yet handed over would be lost. That is
    // why the tab and toolbar handlers call leaveTextBoxes before ShowPanel.
    txtWorkSheet->setText(p.WorkSheet);
    txtWorkSheet->setEnabled(p.WorkSheetEnabled);
    chkStoreValidInfo->setChecked(p.StoreValidInfoChecked);
    setFullText(lblExportPath, p.FolderIsDefault
                                   ? QStringLiteral("<default>")
                                   : ReduceInputString(c.Engine().Context(), c.CurrentFolder, txtFileName));
    // Has to follow setFullText, which puts the reduced path or the caption for the default folder
    // into the tool tip.
    lblExportPath->setToolTip(c.CurrentFolder);
    cmdClearPath->setEnabled(p.ClearPathEnabled);
    txtFileName->setText(p.FileName);
    txtFileName->setEnabled(p.FileNameEnabled);
    chkIncludeMeasurementID->setChecked(p.IncludeIdChecked);
    chkIncludeTime->setChecked(p.IncludeTimeChecked);
    chkIncludeMeasurementID->setEnabled(p.IdTimeEnabled);
    chkIncludeTime->setEnabled(p.IdTimeEnabled);
    chkIncludeSerialNumber->setChecked(p.IncludeSerialChecked);
    setFullText(lblExportFileName, p.ExportFileName);
    chkTabularSeparation->setVisible(p.TabSeparationVisible);
    chkTabularSeparation->setChecked(p.TabSeparationChecked);

    fraExportValues->setVisible(p.ValuesVisible);
    fraExportValues->setEnabled(p.ValuesEnabled);
    cmdIncludeValue->setEnabled(p.IncludeEnabled);
    cmdExcludeValue->setEnabled(p.ExcludeEnabled);
    cmdChangeExportInterval->setVisible(p.ChangeIntervalVisible);
    cmdChangeExportInterval->setEnabled(p.ChangeIntervalEnabled);
    fillList(lstNotExportedValues, c.NotExportedValues, c.NotExportedSelected);
    fillList(lstExportedValues, c.ExportedValues, c.ExportedSelected);
    FitValueColumns();

    setEnabled(p.DialogEnabled);
    m_showing = false;
}

// While the window is active, clearFocus sends the focus loss at once, so eventFilter has passed
// the text on when this returns. Other widgets keep the focus.
void frmASCIIExportSettings::leaveTextBoxes() {
    QWidget *focus = focusWidget();
    if (focus == txtFileName || focus == txtWorkSheet)
        focus->clearFocus();
}

// Splits each list about 3 to 2 between its columns, then shifts width to a column whose texts
// need more. With 300 pixels of room at 96 dpi the start is 177 and 117; if the texts need 150 and
// 140, the second column rises to 140 and the first gives up those 23 pixels and ends at 154.
void frmASCIIExportSettings::FitValueColumns() {
    for (QTreeWidget *list : {lstNotExportedValues, lstExportedValues}) {
        QHeaderView *header = list->header();
        // Otherwise the header would stretch the second column over the width set below.
        header->setStretchLastSection(false);
        const int width = list->width() - 2 * list->frameWidth();
        // With more items than room, the scroll bar takes its share.
        const bool overflow = list->verticalScrollBar()->maximum() > 0 ||
                              list->topLevelItemCount() * qMax(1, list->sizeHintForRow(0)) > list->viewport()->height();
        // The scroll bar's range may lag behind rows just added, so the test above also compares
        // rows times row height with the viewport. The bar's width comes off the room in either
        // case.
        const int room = qMin(width, list->maximumViewportSize().width()) -
                         (overflow ? list->verticalScrollBar()->sizeHint().width() : 0);
        int first = width * 3 / 5 - twips(50);
        int second = width * 2 / 5 - twips(50);
        // sizeHintForColumn is public in QAbstractItemView but protected in QTreeView, so it is
        // called through the base class.
        const QAbstractItemView *view = list;
        const int least[2] = {qMax(header->sectionSizeHint(0), view->sizeHintForColumn(0)),
                              qMax(header->sectionSizeHint(1), view->sizeHintForColumn(1))};
        // Both columns inside the list where they fit, each at least as wide as its texts.
        if (first + second > room)
            second = qMax(least[1], room - first);
        if (first + second > room)
            first = qMax(least[0], room - second);
        // The least widths win over the room: if together they are larger, the columns run past
        // the list until the minimum width set below makes the layout widen it.
        if (second < least[1]) {
            first = qMax(least[0], first - (least[1] - second));
            second = least[1];
        }
        if (first < least[0]) {
            second = qMax(least[1], second - (least[0] - first));
            first = least[0];
        }
        list->setColumnWidth(0, first);
        list->setColumnWidth(1, second);
        // The list asks its layout for the room its texts need; the other list gives it up.
        list->setMinimumWidth(least[0] + least[1] + list->width() - room);
    }
}

void frmASCIIExportSettings::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    FitValueColumns();
}

// Fills and places the pop-up under the interval cell of an exported row. The value id goes into a
// property of the list, where hideIntervalList reads it when a choice is applied; each row carries
// the controller's row number, which need not be its position in the list. An index without an
// item does nothing.
void frmASCIIExportSettings::RequestExportIntervalList(int valueId, int exportedItem) {
    QTreeWidgetItem *item = lstExportedValues->topLevelItem(exportedItem);
    if (!item)
        return;
    const QRect itemRect = lstExportedValues->visualItemRect(item);
    // Mapped into the dialog's coordinates because the pop-up is a child of the dialog, not of the
    // value list.
    const QPoint below = lstExportedValues->viewport()->mapTo(
        this, QPoint(lstExportedValues->columnWidth(0) + twips(10), itemRect.bottom() + 1));
    // Pixels per inch, since 1440 twips make an inch. toTwips turns the conversion round: at 96
    // dpi, 100 pixels are 1500 twips. The product is taken in 64 bits against overflow, and qMax
    // avoids a division by 0.
    const int dpiTwips = twips(1440);
    const auto toTwips = [dpiTwips](int px) { return int(qint64(px) * 1440 / qMax(1, dpiTwips)); };
    const auto popup = m_logic->FillExportIntervalList(valueId, toTwips(below.y()), toTwips(height()));
    lstExportInterval->clear();
    lstExportInterval->setProperty("valueId", valueId);
    for (const auto &[name, row] : popup.Rows) {
        auto *row_item = new QListWidgetItem(name, lstExportInterval);
        row_item->setData(Qt::UserRole, row);
    }
    // The designed size assumes rows of the standard list font: the list takes the rows of its own. Cut where the
    // form's room ends, it ends at its last whole row and scrolls; wider than designed, it keeps inside the form.
    const QSize designed(lstExportedValues->columnWidth(1) + twips(20), qMax(twips(300), twips(popup.HeightTwips)));
    QSize size = ListSizeToFit(*lstExportInterval, designed);
    // 1000 twips stay free at the bottom, 67 pixels at 96 dpi. In a dialog 500 pixels high with
    // the pop-up starting at 400, the room is 33 pixels; the limit passed on below does not go
    // under 300 twips.
    const int room = height() - twips(1000) - below.y();
    if (size.height() > room)
        size = ListSizeToFit(*lstExportInterval, designed, qMax(twips(300), room));
    // Shifted left where it would pass the right edge: a list 200 pixels wide, asked for at 600 in
    // a dialog 696 wide, starts at 496.
    lstExportInterval->setGeometry(qMax(0, qMin(below.x(), width() - size.width())), below.y(), size.width(),
                                   size.height());
    if (popup.Selected >= 0) {
        lstExportInterval->setCurrentRow(popup.Selected);
        lstExportInterval->scrollToItem(lstExportInterval->item(popup.Selected), QAbstractItemView::PositionAtTop);
    } else {
        lstExportInterval->setCurrentRow(-1);
        lstExportInterval->clearSelection();
    }
    // Opens after the event that asked for it has finished.
    QTimer::singleShot(0, this, [this] {
        // Until the list is shown, hideIntervalList returns at once, so a ShowPanel that runs
        // before this does not undo the request. The watch starts last, when the list is in place.
        IntervalListOpening = true;
        lstExportInterval->show();
        lstExportInterval->raise();
        lstExportInterval->setFocus(Qt::PopupFocusReason);
        IntervalListOpening = false;
        m_intervalWatch->Watch(lstExportedValues->viewport());
    });
}

// Closes the pop-up and, if asked, applies its selected row. hide() takes the focus away and can
// lead back here through LostFocus, and ShowPanel below calls this method too; the visibility test
// ends those calls.
void frmASCIIExportSettings::hideIntervalList(bool apply) {
    if (!lstExportInterval->isVisible())
        return;
    m_intervalWatch->Watch(nullptr);
    lstExportInterval->hide();
    const QListWidgetItem *row = lstExportInterval->currentItem();
    // Enter with no row chosen closes the pop-up unchanged.
    if (apply && row && row->isSelected()) {
        m_logic->ApplyExportInterval(lstExportInterval->property("valueId").toInt(), row->data(Qt::UserRole).toInt());
        ShowPanel();
        lstExportedValues->setFocus();
    }
}

// Looks at events of the name boxes and value lists and then passes them on through the base
// class, so the widgets still handle them.
bool frmASCIIExportSettings::eventFilter(QObject *watched, QEvent *event) {
    ExportSettingsController &c = *m_logic;
    // A list that the layout widened for its texts lays its columns out again.
    if ((watched == lstNotExportedValues || watched == lstExportedValues) && event->type() == QEvent::Resize)
        FitValueColumns();
    if (watched == txtFileName) {
        if (event->type() == QEvent::FocusIn) {
            const QString text = c.FileNameGotFocus(txtFileName->text());
            if (text != txtFileName->text()) {
                txtFileName->setText(text);
                txtFileName->setCursorPosition(int(text.size()));
            }
        } else if (event->type() == QEvent::FocusOut && txtFileName->isEnabled() && txtFileName->isVisible()) {
            // A box that ShowPanel disables or hides loses the focus as well; the test above keeps
            // such a loss from counting as an edit.
            c.FileNameLostFocus(txtFileName->text());
            // Put off until the focus change is over; ShowPanel then shows what the controller
            // made of the name. With this dialog as context, the call is dropped if the dialog is
            // destroyed first.
            QTimer::singleShot(0, this, [this] { ShowPanel(); });
        }
    } else if (watched == txtWorkSheet && event->type() == QEvent::FocusOut) {
        c.WorkSheetLostFocus(txtWorkSheet->text());
    } else if (watched == lstExportedValues) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut ||
            event->type() == QEvent::KeyRelease) {
            // Taken at key release, when the arrow keys have already moved the current row.
            c.EnableChangeExportInterval(lstExportedValues->indexOfTopLevelItem(lstExportedValues->currentItem()));
            cmdChangeExportInterval->setEnabled(c.Panel.ChangeIntervalEnabled);
        }
    } else if (watched == lstExportedValues->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // The event comes from the viewport, so its position already is in the coordinates
            // that itemAt expects. A press on empty space passes -1 on.
            QTreeWidgetItem *item = lstExportedValues->itemAt(mouse->position().toPoint());
            c.EnableChangeExportInterval(item ? lstExportedValues->indexOfTopLevelItem(item) : -1);
            cmdChangeExportInterval->setEnabled(c.Panel.ChangeIntervalEnabled);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            QTreeWidgetItem *item = lstExportedValues->itemAt(mouse->position().toPoint());
            if (mouse->button() == Qt::RightButton && item) {
                const int index = lstExportedValues->indexOfTopLevelItem(item);
                const bool inIntervalColumn = mouse->position().x() >= lstExportedValues->columnWidth(0);
                // The controller decides whether a right click in this row and column opens the
                // interval list; a negative id means that it does not.
                const int id = c.RightClickRequest(index, inIntervalColumn);
                if (id >= 0)
                    RequestExportIntervalList(id, index);
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}
