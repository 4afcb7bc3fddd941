/*
 * Puts the settings held by frmSetup on screen and carries the user's edits back into it.
 * LoadAndShow has the logic load its values, copies them into the widgets and shows the window;
 * from then on the signal handlers and the event filter write changes into m_logic as they happen.
 * The folder boxes show a shortened path unless they have the focus, so the full path is kept in
 * m_logic and not read back from an unfocused box. Closing goes through done, which runs Unload
 * and deletes the window from the event loop.
 */
#include "mainwindow/frmSetupWindow.h"

#include "core/HelpersUi.h"
#include "core/Log.h"
#include "link/AppContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The port list's pictures: a plain port, a registered device, an attached device.
QIcon picture(int image) {
    QPixmap pm(16, 16);
    // A new pixmap holds undefined pixels until it is filled.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (image) {
    case frmSetup::FixedListPort:
        p.setPen(QPen(QColor(90, 90, 90), 1.5));
        p.setBrush(QColor(200, 200, 200));
        p.drawRoundedRect(QRectF(2.5, 4.5, 11, 7), 1.5, 1.5);
        break;
    case frmSetup::RegisteredDevice:
        p.setPen(QPen(QColor(90, 90, 90), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(4.5, 1.5, 7, 13), 1.5, 1.5);
        break;
    // Covers AttachedDevice and also an entry whose Image was left at 0.
    default:
        p.setPen(QPen(QColor(20, 110, 40), 1.5));
        p.setBrush(QColor(60, 180, 80));
        p.drawRoundedRect(QRectF(4.5, 1.5, 7, 13), 1.5, 1.5);
        break;
    }
    return QIcon(pm);
}
} // namespace

// Builds the widgets empty and connects them; LoadAndShow must follow to load and show the values.
frmSetupWindow::frmSetupWindow(AppContext &ctx, FtdiDriver &driver, const Discovery &discovery, QWidget *parent)
    : QDialog(parent), m_ctx(ctx), m_logic(ctx, driver, discovery) {
    setWindowTitle(QStringLiteral("Setup"));
    setModal(false);
    m_logic.Window = this;

    FrameCOM = new QGroupBox(QStringLiteral("Connected Device"), this);
    icbSerialInterface = new QComboBox(FrameCOM);
    icbSerialInterface->setEditable(true);
    // Typed text must not become an item: the combo's indexes have to stay equal to those of
    // Entries, which PortPicked relies on.
    icbSerialInterface->setInsertPolicy(QComboBox::NoInsert);
    icbSerialInterface->lineEdit()->setPlaceholderText(QStringLiteral("no supported device found"));
    icbSerialInterface->setMinimumWidth(360);
    chkConnectionSpeed =
        new QCheckBox(QStringLiteral("Use faster connection speed (KernoPlus only, experimental)"), FrameCOM);
    auto *comLayout = new QVBoxLayout(FrameCOM);
    comLayout->addWidget(icbSerialInterface);
    comLayout->addWidget(chkConnectionSpeed);

    auto *frame3 = new QGroupBox(this);
    InputExportDir = new QLineEdit(frame3);
    InputConfigDir = new QLineEdit(frame3);
    cmdSelectExportPath = new QPushButton(QStringLiteral("Select"), frame3);
    cmdSelectConfigPath = new QPushButton(QStringLiteral("Select"), frame3);
    auto *folders = new QGridLayout(frame3);
    folders->addWidget(new QLabel(QStringLiteral("Default Export Directory"), frame3), 0, 0, 1, 2);
    folders->addWidget(InputExportDir, 1, 0);
    folders->addWidget(cmdSelectExportPath, 1, 1);
    folders->addWidget(new QLabel(QStringLiteral("Configuration Directory"), frame3), 2, 0, 1, 2);
    folders->addWidget(InputConfigDir, 3, 0);
    folders->addWidget(cmdSelectConfigPath, 3, 1);
    // Extra width goes to the path boxes, not to the buttons.
    folders->setColumnStretch(0, 1);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    for (QPushButton *b : {cmdOK, cmdCancel, cmdSelectExportPath, cmdSelectConfigPath}) {
        b->setAutoDefault(false); // no default button: Enter in a folder box does not close
        b->setDefault(false);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FrameCOM);
    layout->addWidget(frame3);
    layout->addLayout(buttons);

    // Focus events go to the boxes themselves, so the dialog has to watch them to swap the full
    // and the shortened path.
    InputExportDir->installEventFilter(this);
    InputConfigDir->installEventFilter(this);

    // activated also reports a click on the entry already selected, currentIndexChanged also a
    // change made without a click. Choosing a different entry therefore calls PortPicked twice
    // with the same index.
    connect(icbSerialInterface, &QComboBox::activated, this, [this](int index) { m_logic.PortPicked(index); });
    connect(icbSerialInterface, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_logic.PortPicked(index); });
    connect(chkConnectionSpeed, &QCheckBox::toggled, this, [this](bool on) { m_logic.ConnectionSpeed = on; });
    connect(cmdSelectExportPath, &QPushButton::clicked, this, [this] {
        if (m_logic.SelectExportPath())
            showPath(InputExportDir, m_logic.ExportPath);
    });
    connect(cmdSelectConfigPath, &QPushButton::clicked, this, [this] {
        if (m_logic.SelectConfigPath())
            showPath(InputConfigDir, m_logic.ConfigPath);
    });
    // Not connected to accept() directly, because a refused folder must keep the window open.
    connect(cmdOK, &QPushButton::clicked, this, &frmSetupWindow::onOK);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject); // Escape rejects as well
}

void frmSetupWindow::fillPortList() {
    // Without the block, clearing and refilling would reach PortPicked as if the user had chosen a
    // port.
    const QSignalBlocker block(icbSerialInterface);
    icbSerialInterface->clear();
    for (const frmSetup::PortEntry &e : m_logic.Entries)
        icbSerialInterface->addItem(picture(e.Image), e.Text, e.Key);
    // With -1 no item is current, the edit line is empty and the placeholder text shows.
    icbSerialInterface->setCurrentIndex(m_logic.SelectedEntry);
}

void frmSetupWindow::LoadAndShow() {
    m_logic.Load();
    fillPortList();
    {
        const QSignalBlocker block(chkConnectionSpeed);
        chkConnectionSpeed->setChecked(m_logic.ConnectionSpeed);
    }
    adjustSize();
    // For an available area of 1920 x 1040 and a window of 400 x 300 the centres are (959, 519)
    // and (199, 149), so the window goes to (760, 370).
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    // Filled after show(), once the layout has sized the boxes that showPath hands to
    // ReduceInputString.
    showPath(InputExportDir, m_logic.ExportPath);
    showPath(InputConfigDir, m_logic.ConfigPath);
    ActivateWindow(this);
    m_logic.TellNotTaken();
}

// The tooltip carries the full path in either case. A focused box must get the full path as well,
// since its text is taken over as the path when the focus leaves or OK is pressed; a shortened one
// would be stored.
void frmSetupWindow::showPath(QLineEdit *box, const QString &path) {
    box->setToolTip(path);
    box->setText(box->hasFocus() ? path : ReduceInputString(m_ctx, path, box));
}

void frmSetupWindow::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    // The pointers are null until the constructor has made the boxes. A focused box is passed over
    // so that text being typed is not replaced by the older path in m_logic.
    if (InputExportDir && !InputExportDir->hasFocus())
        showPath(InputExportDir, m_logic.ExportPath);
    if (InputConfigDir && !InputConfigDir->hasFocus())
        showPath(InputConfigDir, m_logic.ConfigPath);
}

// Only looks on: the event is passed to the base class, so the box still handles its focus change
// itself.
bool frmSetupWindow::eventFilter(QObject *watched, QEvent *event) {
    auto *box = qobject_cast<QLineEdit *>(watched);
    if (box && (box == InputExportDir || box == InputConfigDir)) {
        // A reference, so the assignment on FocusOut changes the path in m_logic directly.
        QString &path = box == InputExportDir ? m_logic.ExportPath : m_logic.ConfigPath;
        if (event->type() == QEvent::FocusIn && box->text() != path) {
            box->setText(path);
            box->setCursorPosition(int(path.size()));
        } else if (event->type() == QEvent::FocusOut) {
            // Taken as typed: OK refuses a folder that may not be stored.
            path = box->text();
            box->setToolTip(path);
            box->setText(ReduceInputString(m_ctx, path, box));
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Takes over the text still being edited, then lets the logic store everything.
void frmSetupWindow::onOK() {
    // A folder box that still has the focus holds the latest text.
    if (InputExportDir->hasFocus())
        m_logic.ExportPath = InputExportDir->text();
    if (InputConfigDir->hasFocus())
        m_logic.ConfigPath = InputConfigDir->text();
    try {
        if (!m_logic.OK())
            return; // told; the user corrects the folder or cancels
    } catch (const RegistryError &e) {
        // Unlike a refused folder, a registry error does not keep the window open: it is logged
        // and reported, and accept() follows.
        m_ctx.WriteLog(LogTime() + QStringLiteral(": frmSetup.cmdOK_Click.Error: ") + QString::number(e.Number));
        m_ctx.ReportSettingsNotSaved(QString::fromLatin1(AppContext::ProgramName));
    }
    accept();
}

// accept() and reject() both end here, and the close box does so through reject(). The base call
// hides the window first.
void frmSetupWindow::done(int result) {
    QDialog::done(result);
    if (m_closing)
        return;
    // Set before the timer starts, so a second call cannot queue another Unload and deletion.
    m_closing = true;
    // InitApplication may show the settings again: that is a new window, once this one has gone.
    QTimer::singleShot(0, this, [this] {
        // Unload comes first because m_logic is a member of this window and goes with it.
        m_logic.Unload();
        deleteLater();
    });
}
