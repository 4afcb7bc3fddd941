/*
 * Shows the device's advanced options as check boxes and sends the changes as commands. The
 * constructor loads the state record into m_settings, which gives each box its tick, visibility
 * and position. On OK the ticks go back into m_settings, whose commands are then sent one by one.
 */
#include "mainwindow/frmAdvancedSettings.h"

#include "core/HelpersUi.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>

namespace {

// A twip is 1/1440 inch, so 270 twips give 18 pixels at 96 dpi; the integer division drops any
// fraction.
int pixels(const QWidget *w, int twips) {
    return twips * w->logicalDpiY() / 1440;
}

} // namespace

frmExtendedDeviceSetup::frmExtendedDeviceSetup(const DeviceStateRecord &state,
                                               std::function<void(const QString &)> send, QWidget *parent)
    : QDialog(parent), m_send(std::move(send)) {
    // Closing frees the dialog, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Advanced device settings"));
    setFixedSize(440, pixels(this, AdvancedDeviceSettings::FirstTop) +
                          AdvancedDeviceSettings::BoxCount * pixels(this, AdvancedDeviceSettings::Spacing) + 10);
    for (size_t i = 0; i < boxes.size(); ++i) {
        boxes[i] = new QCheckBox(QString::fromLatin1(AdvancedDeviceSettings::Boxes[i].text), this);
        boxes[i]->setObjectName(QString::fromLatin1(AdvancedDeviceSettings::Boxes[i].name));
    }
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Neither button answers Enter or Escape.
    cmdOK->setAutoDefault(false);
    cmdCancel->setAutoDefault(false);
    cmdOK->setGeometry(width() - 100, 12, 88, 26);
    cmdCancel->setGeometry(width() - 100, 46, 88, 26);
    connect(cmdOK, &QPushButton::clicked, this, &frmExtendedDeviceSetup::ok);
    connect(cmdCancel, &QPushButton::clicked, this, &QWidget::close);

    m_settings.Load(state);
    // Boxes not offered are hidden but still get their loaded tick, because ok() reads every box
    // back.
    for (size_t i = 0; i < boxes.size(); ++i) {
        boxes[i]->setChecked(m_settings.Checked[i]);
        boxes[i]->setVisible(m_settings.Offered[i]);
        boxes[i]->setGeometry(12, pixels(this, m_settings.Top[i]), width() - 130, pixels(this, 270));
    }
}

void frmExtendedDeviceSetup::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    ActivateWindow(this);
}

void frmExtendedDeviceSetup::keyPressEvent(QKeyEvent *event) {
    // QDialog would reject the dialog on Escape, so the key stops here.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void frmExtendedDeviceSetup::ok() {
    for (size_t i = 0; i < boxes.size(); ++i)
        m_settings.Checked[i] = boxes[i]->isChecked();
    // An unset MayApply counts as consent; after a refusal the dialog still closes.
    if (!MayApply || MayApply())
        for (const QString &command : m_settings.OkCommands())
            if (m_send)
                m_send(command);
    close();
}
