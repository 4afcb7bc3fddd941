/*
 * Builds the updater's fixed-size window from twip coordinates and connects its buttons to the job
 * sequencer it owns. Control runs both ways: clicks and the close box go to the sequencer, which
 * calls back through the window interface to disable buttons or unload. The loader, bootloader and
 * upload parts report through small view methods that set texts, state pictures and the progress
 * bar. State pictures are drawn once, kept in a map by key, and each label remembers the key it
 * shows. Closing needs a flag set first, otherwise it only counts as a press of Exit.
 */
#include "updater/frmProgramKerno.h"

#include "updater/FlashdockContext.h"
#include "updater/ProgressBar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

// The sequencer is a member that gets this window both as its SequencerWindow and as its parent.
// Members are destroyed before the QWidget base, so it is gone before the base deletes the
// remaining children.
frmProgramKerno::frmProgramKerno(FlashdockContext &ctx, Prompts &prompts, UpdaterSteps &steps, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_ctx(ctx), m_seq(ctx, prompts, steps, *this, this) {
    setObjectName(QStringLiteral("frmProgramKerno"));
    setWindowTitle(QStringLiteral(" Firmware Update"));
    // The layout is in twips for an 8-point dialog font; a larger system font would cut the labels.
    QFont small = font();
    // A 255 twip label is 17 pixels high, so 10 pixel text fits whatever the screen's dots per
    // inch.
    small.setPixelSize(10);
    setFont(small);
    // Must run before the first picture() call: SetStatePicture ignores a key missing from the
    // map, so the lights would start without a picture or key.
    buildStatePictures();

    label(QStringLiteral("Label1_0"), QStringLiteral("Firmware version:"), 240, 180, 1335, 255);
    lblFirmwareVersion = label(QStringLiteral("lblFirmwareVersion"), QStringLiteral("---"), 1800, 180, 2175, 255);
    label(QStringLiteral("Label1_1"), QStringLiteral("Release date:"), 240, 480, 1335, 255);
    lblReleaseDate = label(QStringLiteral("lblReleaseDate"), QStringLiteral("---"), 1800, 480, 2175, 255);
    label(QStringLiteral("Label1_2"), QStringLiteral("Device info:"), 240, 1080, 1335, 255);
    lblDeviceInfo = label(QStringLiteral("lblDeviceInfo"), QStringLiteral("---"), 1800, 1080, 2175, 420);
    lblDeviceInfo->setWordWrap(true);
    lblDeviceInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label(QStringLiteral("Label1_3"), QStringLiteral("Bootloader:"), 240, 1560, 1335, 255);
    imgBootloaderState = picture(QStringLiteral("imgBootloaderState"), 1650, 1440);
    lblBootloaderVersion = label(QStringLiteral("lblBootloaderVersion"), QString(), 2280, 1560, 1215, 255);
    label(QStringLiteral("Label1_4"), QStringLiteral("Firmware upload:"), 240, 1860, 1335, 255);
    imgFirmwareUploadState = picture(QStringLiteral("imgFirmwareUploadState"), 1650, 1740);
    progressBar = new ProgressBar(this);
    place(progressBar, 2280, 1890, 1815, 195);
    progressBar->hide();
    label(QStringLiteral("Label1_5"), QStringLiteral("CRC-Check:"), 240, 2160, 1335, 255);
    imgCRCCheckState = picture(QStringLiteral("imgCRCCheckState"), 1650, 2040);

    const auto button = [this](const QString &name, const QString &text, int left, int top) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        place(b, left, top, 1815, 375);
        return b;
    };
    cmdUploadFirmware = button(QStringLiteral("cmdUploadFirmware"), QStringLiteral("Upload Firmware"), 240, 2760);
    cmdExit = button(QStringLiteral("cmdExit"), QStringLiteral("Exit"), 2280, 2760);
    cmdUploadImages = button(QStringLiteral("cmdUploadImages"), QStringLiteral("Upload Images"), 240, 3360);
    // Both uploads stay disabled until EnableUploadFirmware or EnableUploadImages is called; Exit
    // works from the start.
    cmdUploadFirmware->setEnabled(false);
    cmdUploadImages->setEnabled(false);
    connect(cmdUploadFirmware, &QPushButton::clicked, &m_seq, &JobSequencer::UploadFirmwareClick);
    connect(cmdUploadImages, &QPushButton::clicked, &m_seq, &JobSequencer::UploadImagesClick);
    connect(cmdExit, &QPushButton::clicked, &m_seq, &JobSequencer::ExitClick);

    // Gives 4215 / 15 = 281 by 3210 / 15 = 214 pixels. The Upload Images button starts at 3360 /
    // 15 = 224, below the visible area, until Load picks the development height of 253 pixels.
    setFixedSize((WindowWidth - FrameWidth) / Twips, (NormalHeight - FrameHeight) / Twips);
}

void frmProgramKerno::place(QWidget *w, int left, int top, int width, int height) {
    // Integer division drops any remainder. The coordinates used in the constructor are multiples
    // of 15, so they convert exactly; keep new ones so.
    w->setGeometry(left / Twips, top / Twips, width / Twips, height / Twips);
}

QLabel *frmProgramKerno::label(const QString &name, const QString &text, int left, int top, int width, int height) {
    auto *l = new QLabel(text, this);
    l->setObjectName(name);
    place(l, left, top, width, height);
    return l;
}

QLabel *frmProgramKerno::picture(const QString &name, int left, int top) {
    QLabel *l = label(name, QString(), left, top, 480, 480);
    l->setAlignment(Qt::AlignCenter);
    SetStatePicture(l, QStringLiteral("STATE_EMPTY"));
    return l;
}

void frmProgramKerno::buildStatePictures() {
    // Drawn here rather than shipped as files: an empty ring, a green and a red disc, and a pie per
    // quarter of fill. The pictures are 32 px high on rows 20 px apart, so each light keeps to the middle
    // 16 px and the three stand apart.
    constexpr int size = 480 / Twips;
    constexpr double light = 15;
    const auto make = [](const QColor &fill, int quarters, bool disc) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // The square runs from 8.5 to 23.5; the 1 pixel pen adds half a pixel on each side, which
        // makes the 16 pixels from 8 to 24.
        const QRectF r((size - light) / 2, (size - light) / 2, light, light);
        p.setPen(QPen(QColor(96, 96, 96), 1));
        p.setBrush(disc ? QBrush(fill) : QBrush(Qt::white));
        p.drawEllipse(r);
        if (!disc && quarters > 0) {
            p.setBrush(fill);
            // Qt counts pie angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. Starting at 90 * 16 puts the edge at twelve o'clock and the negative span
            // fills clockwise: 3 quarters give -4320, or 270 degrees.
            p.drawPie(r, 90 * 16, -quarters * 90 * 16);
        }
        return pm;
    };
    m_statePictures.insert(QStringLiteral("STATE_EMPTY"), make(Qt::white, 0, false));
    m_statePictures.insert(QStringLiteral("STATE_OK"), make(QColor(40, 170, 60), 0, true));
    m_statePictures.insert(QStringLiteral("STATE_ERROR"), make(QColor(210, 40, 40), 0, true));
    // Yields the keys FILLSTATE_0, 25, 50, 75 and 100. With q at 0 no pie is drawn, so it looks
    // like STATE_EMPTY but keeps its own key.
    for (int q = 0; q <= 4; ++q)
        m_statePictures.insert(QStringLiteral("FILLSTATE_%1").arg(q * 25), make(QColor(40, 110, 200), q, false));
}

// An unknown key changes nothing, so the stored key and the picture on the label stay in step.
void frmProgramKerno::SetStatePicture(QLabel *picture, const QString &key) {
    const auto it = m_statePictures.constFind(key);
    if (it == m_statePictures.constEnd())
        return;
    picture->setPixmap(*it);
    picture->setProperty("stateKey", key);
}

// Returns an empty string for a label that never received a state picture.
QString frmProgramKerno::StatePictureKey(const QLabel *picture) const {
    return picture->property("stateKey").toString();
}

// Replaces the constructor's size by the one for the current mode, then centres the window using
// that new size; without a primary screen the position is left alone. The sequencer loads last,
// once the window has its final size.
void frmProgramKerno::Load() {
    const int height = m_ctx.Settings.DevelopmentMode ? DevelopmentHeight : NormalHeight;
    setFixedSize((WindowWidth - FrameWidth) / Twips, (height - FrameHeight) / Twips);
    if (const QScreen *screen = QApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - this->height()) / 2);
    }
    m_seq.Load();
}

void frmProgramKerno::Start() {
    Load();
    show();
    // Load has already queued the archive job, so the message goes through the sequencer, which
    // holds the ticks until it is closed.
    m_seq.ShowOutsideJobs([this] { m_ctx.ReportSettingsSetAside(QString::fromLatin1(FlashdockContext::ProgramName)); });
}

void frmProgramKerno::DisableUploadButtons() {
    cmdUploadFirmware->setEnabled(false);
    cmdUploadImages->setEnabled(false);
}

void frmProgramKerno::CloseOtherWindows() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    // This window is skipped because closing it would end in closeEvent and count as Exit. Hidden
    // windows are skipped too, which is why UnloadOtherForms handles the port form separately.
    for (auto it = windows.crbegin(); it != windows.crend(); ++it)
        if (*it != this && (*it)->isVisible())
            (*it)->close();
}

void frmProgramKerno::UnloadOtherForms() {
    CloseOtherWindows();
    // The callback may be unset, and calling an empty std::function throws.
    if (UnloadPortForm)
        UnloadPortForm();
}

void frmProgramKerno::UnloadWindow() {
    // Has to be set before close(), or closeEvent would refuse and call ExitClick instead.
    // Unloaded is emitted after the close event has been handled.
    m_ownUnload = true;
    close();
    emit Unloaded();
}

void frmProgramKerno::closeEvent(QCloseEvent *event) {
    // Only the shutdown job unloads the window; the close box, a logout or a kill take Exit's path.
    if (m_ownUnload) {
        event->accept();
        return;
    }
    // Ignoring the event keeps the window open while the sequencer works through its exit jobs.
    event->ignore();
    m_seq.ExitClick();
}

void frmProgramKerno::ShowFirmwareVersion(const QString &text) {
    lblFirmwareVersion->setText(text);
}
void frmProgramKerno::ShowReleaseDate(const QString &text) {
    lblReleaseDate->setText(text);
}
void frmProgramKerno::ShowDeviceInfo(const QString &text) {
    lblDeviceInfo->setText(text);
}
void frmProgramKerno::EnableUploadFirmware() {
    cmdUploadFirmware->setEnabled(true);
}
void frmProgramKerno::EnableUploadImages() {
    cmdUploadImages->setEnabled(true);
}

// Calls do not nest: a single false restores the inherited pointer however many times true was
// given.
void frmProgramKerno::SetBusyPointer(bool busy) {
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

// Lets repaints and clicks through during a long step. A button pressed here reaches the sequencer
// at once, while that step is still on the stack.
void frmProgramKerno::ProcessEvents() {
    // Inside a tick: the sequencer's guard keeps a timer event from nesting.
    QCoreApplication::processEvents();
}

void frmProgramKerno::ShowProgress(bool visible) {
    progressBar->setVisible(visible);
}
// Works while the bar is hidden as well; the value shows once ShowProgress makes it visible.
void frmProgramKerno::SetProgress(int value) {
    progressBar->SetValue(value);
}
