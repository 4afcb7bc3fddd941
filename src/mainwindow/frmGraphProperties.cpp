/*
 * Lets the user edit a graph's level limits and either its time span or its band range. The
 * constructor builds the controls, disables the calling window, loads m_settings and copies its
 * values into the controls. While the dialog is open, the event filter passes a box's text through
 * the matching limit function when the box loses the focus. OK copies the controls back into
 * m_settings, calls its Ok() and closes, while Cancel only closes. Both ways end in closeEvent,
 * which enables the calling window again.
 */
#include "mainwindow/frmGraphProperties.h"

#include "core/HelpersUi.h"
#include "link/GraphProperties.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A small sketch of the display the dialog edits: a level trace, or spectrum bars.
QPixmap displayPicture(int picture) {
    // A value other than 1, 2 or 3 leaves just the two axis lines.
    QPixmap pixmap(96, 64);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    p.drawLine(8, 4, 8, 56);
    p.drawLine(8, 56, 92, 56);
    if (picture == 1) {
        p.setPen(QPen(Qt::darkBlue, 2));
        const QPoint trace[] = {{10, 40}, {22, 30}, {34, 36}, {46, 18}, {58, 28}, {70, 22}, {82, 34}, {90, 26}};
        p.drawPolyline(trace, 8);
    } else if (picture == 2 || picture == 3) {
        const int bars = picture == 2 ? 14 : 7;
        // Integer division gives the pitch: 14 bars stand 80 / 14 = 5 pixels apart, 7 bars 11
        // pixels, so the last one ends before x = 79 or x = 86, short of the axis end at 92.
        const int width = 80 / bars;
        for (int i = 0; i < bars; ++i) {
            const int height = 12 + (i * 37) % 36;
            // y grows downwards, so a bar starts at 56 - height to stand on the axis at y = 56;
            // width - 1 leaves a gap of one pixel between neighbours.
            p.fillRect(10 + i * width, 56 - height, width - 1, height, Qt::darkBlue);
        }
    }
    return pixmap;
}

QLineEdit *numberBox(QWidget *parent) {
    auto *box = new QLineEdit(parent);
    box->setMaximumWidth(70);
    return box;
}

// The layout moves the box from its first parent into the row widget. That widget has no parent
// itself until the caller puts it in a form layout, which then owns the row.
QWidget *withUnit(QLineEdit *box, const QString &unit) {
    auto *w = new QWidget;
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(box);
    l->addWidget(new QLabel(unit));
    l->addStretch();
    return w;
}

} // namespace

frmDisplaySettings::frmDisplaySettings(GraphPropertiesRecord &properties, QWidget *parent)
    : QDialog(parent), m_settings(properties) {
    // Closing deletes the object, so it has to be created with new, and a pointer to it must not
    // be used after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Graph Properties"));

    auto *yAxis = new QGroupBox(QStringLiteral("Y Axis"), this);
    txtMaximumYAxis = numberBox(yAxis);
    txtMinimumYAxis = numberBox(yAxis);
    auto *yForm = new QFormLayout(yAxis);
    yForm->addRow(QStringLiteral("Maximum :"), withUnit(txtMaximumYAxis, QStringLiteral("dB")));
    yForm->addRow(QStringLiteral("Minimum :"), withUnit(txtMinimumYAxis, QStringLiteral("dB")));

    picDisplayPicture = new QLabel(this);

    fraXAxisSLM = new QGroupBox(QStringLiteral("X Axis"), this);
    txtTimeLenghtXAxis = numberBox(fraXAxisSLM);
    auto *slmForm = new QFormLayout(fraXAxisSLM);
    slmForm->addRow(QStringLiteral("Time length :"), withUnit(txtTimeLenghtXAxis, QStringLiteral("min")));

    fraXAxisOCT = new QGroupBox(QStringLiteral("X Axis"), this);
    cbOctBandMin = new QComboBox(fraXAxisOCT);
    cbOctBandMax = new QComboBox(fraXAxisOCT);
    auto *octForm = new QFormLayout(fraXAxisOCT);
    octForm->addRow(QStringLiteral("Min :"), cbOctBandMin);
    octForm->addRow(QStringLiteral("Max :"), cbOctBandMax);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Without this, Cancel would become the default button while it has the focus; now Enter means
    // OK there too.
    cmdCancel->setAutoDefault(false);
    connect(cmdOK, &QPushButton::clicked, this, &frmDisplaySettings::ok);
    connect(cmdCancel, &QPushButton::clicked, this, &QWidget::close);

    auto *layout = new QGridLayout(this);
    layout->addWidget(yAxis, 0, 0);
    layout->addWidget(picDisplayPicture, 0, 1, Qt::AlignCenter);
    layout->addWidget(fraXAxisSLM, 1, 0, 1, 2); // both X frames share one place
    layout->addWidget(fraXAxisOCT, 1, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons, 2, 0, 1, 2);

    // The filter acts on focus events alone, so the setText() calls below do not run the limits.
    for (QLineEdit *box : {txtMaximumYAxis, txtMinimumYAxis, txtTimeLenghtXAxis})
        box->installEventFilter(this);

    // Load.
    m_callingWindow = properties.CallingWindow;
    // Changing a window flag hides a window that is already visible, so this is done before the
    // first show.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (m_callingWindow)
        m_callingWindow->setEnabled(false);
    m_settings.Load();
    if (m_settings.Picture != 0)
        picDisplayPicture->setPixmap(displayPicture(m_settings.Picture));
    txtMaximumYAxis->setText(m_settings.MaximumText);
    txtMinimumYAxis->setText(m_settings.MinimumText);
    txtTimeLenghtXAxis->setText(m_settings.TimeText);
    cbOctBandMin->addItems(m_settings.BandLabels);
    cbOctBandMax->addItems(m_settings.BandLabels);
    // An index can only be selected once its items exist, hence addItems() first.
    cbOctBandMin->setCurrentIndex(m_settings.BandMinIndex);
    cbOctBandMax->setCurrentIndex(m_settings.BandMaxIndex);
    // Both frames lie in the same grid cell, so at most one of the two flags may be set or they
    // would cover each other.
    fraXAxisSLM->setVisible(m_settings.ShowTimeFrame);
    fraXAxisOCT->setVisible(m_settings.ShowBandFrame);
}

frmDisplaySettings::~frmDisplaySettings() {
    // The boxes lose the focus while they are destroyed; this dialog is gone by then.
    for (QLineEdit *box : {txtMaximumYAxis, txtMinimumYAxis, txtTimeLenghtXAxis})
        box->removeEventFilter(this);
}

void frmDisplaySettings::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised dialog is
    // restored; it then stays where the user put it.
    if (event->spontaneous())
        return;
    // Centred on the screen with the size it opens with, which only the filled controls and the mode's frame
    // give; the frame counts where the window system tells it before the window appears.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        // On a 1920 by 1080 screen at (0, 0), an outer size of 400 by 300 gives the corner (760,
        // 390).
        const QSize outer = frameGeometry().size();
        move(s.x() + (s.width() - outer.width()) / 2, s.y() + (s.height() - outer.height()) / 2);
    }
}

bool frmDisplaySettings::eventFilter(QObject *watched, QEvent *event) {
    auto *box = qobject_cast<QLineEdit *>(watched);
    if (box && event->type() == QEvent::FocusIn) {
        // Delayed until the current event is done, because a mouse press that brings the focus
        // would then set the cursor and drop the selection. With the box as context the call
        // lapses if the box is destroyed first.
        QTimer::singleShot(0, box, &QLineEdit::selectAll);
    } else if (box && event->type() == QEvent::FocusOut) {
        box->setText(box == txtTimeLenghtXAxis ? GraphSettings::LimitTime(box->text())
                                               : GraphSettings::LimitLevel(box->text()));
    }
    return QDialog::eventFilter(watched, event);
}

// QDialog would reject the dialog on Escape. The other keys still go to it, so Enter presses the
// default button.
void frmDisplaySettings::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape)
        return; // Escape is bound to no button
    QDialog::keyPressEvent(event);
}

// The values have to be in m_settings before Ok() runs, and close() comes last because it leads to
// the deletion of the dialog.
void frmDisplaySettings::ok() {
    m_settings.MaximumText = txtMaximumYAxis->text();
    m_settings.MinimumText = txtMinimumYAxis->text();
    m_settings.TimeText = txtTimeLenghtXAxis->text();
    m_settings.BandMinIndex = cbOctBandMin->currentIndex();
    m_settings.BandMaxIndex = cbOctBandMax->currentIndex();
    m_settings.Ok();
    close();
}

void frmDisplaySettings::closeEvent(QCloseEvent *event) {
    if (m_callingWindow)
        m_callingWindow->setEnabled(true);
    // With the pointer cleared, a second close event leaves the calling window alone. The QPointer
    // is also null if that window was destroyed in the meantime.
    m_callingWindow = nullptr;
    event->accept();
}
