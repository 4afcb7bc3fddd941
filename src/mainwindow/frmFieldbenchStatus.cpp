#include "mainwindow/frmFieldbench.h"

#include "displays/LiveValueBoard.h"
#include "mainwindow/ServicePanel.h"

#include "core/Helpers.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "mainwindow/frmFieldbenchPanels.h"
#include "mainwindow/frmFieldbenchPictures.h"
#include "mainwindow/frmFieldbenchRules.h"
#include "mainwindow/frmFieldbenchTaskbar.h"
#include "platform/Prompts.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>

QLabel *frmFieldbench::StatusPanel(const QString &key) const {
    return m_panels.value(key, nullptr);
}

QString frmFieldbench::PanelPictureKey(const QString &key) const {
    return m_panelPictures.value(key);
}

QString frmFieldbench::PanelTag(const QString &key) const {
    const QLabel *panel = StatusPanel(key);
    return panel ? panel->property("Tag").toString() : QString();
}

PictureButton *frmFieldbench::ToolButton(const QString &name) const {
    return m_toolButtons.value(name, nullptr);
}

void frmFieldbench::setPanelPicture(const QString &key, const QString &pictureKey, const QPixmap &picture) {
    QLabel *panel = StatusPanel(key);
    if (!panel)
        return;
    panel->setPixmap(picture);
    m_panelPictures.insert(key, pictureKey);
}

void frmFieldbench::SetConnectionPicture(int number) {
    setPanelPicture(QStringLiteral("ConnectionState"), QString::number(number),
                    FieldbenchPictures::ConnectionState(number));
}

void frmFieldbench::DisplayStorageState() {
    const PanelPicture picture = StorageStatePicture(m_records.DeviceState.StorageState.Value);
    setPanelPicture(QStringLiteral("RecordState"), picture.Key, FieldbenchPictures::RecordState(picture.Key));
    StatusPanel(QStringLiteral("RecordState"))->setProperty("Tag", picture.Tag);
}

void frmFieldbench::DisplayPrinterState() {
    const QString key = PrinterStatePicture(m_records.DeviceState.PrinterStatus.Value);
    setPanelPicture(QStringLiteral("PrinterState"), key, FieldbenchPictures::PrinterState(key));
}

namespace {

void showButtonPicture(PictureButton *button, const QString &key) {
    // The status tick shows the same picture again and again: drawn only for a new picture or size.
    const char *drawnSize = "PictureSize";
    if (button->PictureKey() == key && button->property(drawnSize).toInt() == button->height())
        return;
    button->SetPicture(key, FieldbenchPictures::ToolButton(key, button->height()));
    button->setProperty(drawnSize, button->height());
}

} // namespace

::ToolButton *frmFieldbench::ToolButtonState(const QString &name) {
    if (name == QLatin1String("cmdStartAndPause"))
        return &Buttons.StartAndPause;
    if (name == QLatin1String("cmdStop"))
        return &Buttons.Stop;
    if (name == QLatin1String("cmdMark"))
        return &Buttons.Mark;
    if (name == QLatin1String("cmdRecord"))
        return &Buttons.Record;
    if (name == QLatin1String("cmdCalibration"))
        return &Buttons.Calibration;
    return nullptr;
}

PictureButton *frmFieldbench::syncToolButton(const QString &name) {
    PictureButton *b = ToolButton(name);
    const ::ToolButton *state = ToolButtonState(name);
    if (b && state) {
        b->setEnabled(state->Enabled);
        b->Tag = state->Tag;
    }
    return b;
}

void frmFieldbench::ShowToolButton(const QString &control) {
    PictureButton *b = syncToolButton(control);
    const ::ToolButton *state = ToolButtonState(control);
    if (b && state && !state->Picture.isEmpty())
        showButtonPicture(b, state->Picture);
}

void frmFieldbench::UpdateStopButton(int) {
    PictureButton *b = syncToolButton(QStringLiteral("cmdStop"));
    showButtonPicture(b, StopButtonPicture(b->isEnabled(), b->Tag));
}

void frmFieldbench::UpdateStartPauseButton(int deviceState) {
    PictureButton *b = syncToolButton(QStringLiteral("cmdStartAndPause"));
    showButtonPicture(b, StartPauseButtonPicture(b->isEnabled(), deviceState, b->Tag));
}

void frmFieldbench::UpdateRecordButton() {
    PictureButton *b = syncToolButton(QStringLiteral("cmdRecord"));
    showButtonPicture(b, RecordButtonPicture(b->isEnabled(), b->Tag, m_records.DeviceState.RecordingActive.Value != 0));
}

void frmFieldbench::applyCommandOffer(const QString &key, bool visible, bool enabled) {
    // Hidden first, so that two items that share a shortcut are never both active on the way.
    QAction *a = CommandItem(key);
    if (!a)
        return;
    if (!visible)
        a->setVisible(false);
    a->setEnabled(enabled);
    if (visible)
        a->setVisible(true);
}

void frmFieldbench::SetStopCommand(int condition, bool enable) {
    const CommandOffer o = StopCommandOffer(condition, enable);
    applyCommandOffer(QStringLiteral("MEASUREMENT:STOP"), o.Visible, o.Enabled);
}

void frmFieldbench::SetStartCommand(int deviceState, bool enable) {
    const CommandOffer o = StartCommandOffer(deviceState, enable);
    applyCommandOffer(QStringLiteral("MEASUREMENT:START"), o.Visible, o.Enabled);
}

void frmFieldbench::SetContinueCommand(int deviceState, bool enable) {
    const CommandOffer o = ContinueCommandOffer(deviceState, enable);
    applyCommandOffer(QStringLiteral("MEASUREMENT:CONTINUE"), o.Visible, o.Enabled);
}

void frmFieldbench::SetPauseCommand(int deviceState, bool enable) {
    const CommandOffer o = PauseCommandOffer(deviceState, enable);
    applyCommandOffer(QStringLiteral("MEASUREMENT:PAUSE"), o.Visible, o.Enabled);
}

void frmFieldbench::SetExportCommand(int condition, bool enable) {
    const CommandOffer o = ExportCommandOffer(condition, enable);
    applyCommandOffer(QStringLiteral("MEASUREMENT:SAVEAS"), o.Visible, o.Enabled);
}

void frmFieldbench::setDisplayValueBackColors() {
    for (int row = 0; row < LiveValueRowCount; ++row)
        PanelLiveValues->SetValueBackColor(row, ValueBackColor);
}

void frmFieldbench::ClearDeviceInformation() {
    if (m_records.DeviceState.ConnectState == 0) {
        EnableFileCommands(false);
        Buttons.Stop.Enabled = false;
        Buttons.Stop.Tag.clear();
        UpdateStopButton(0);
        SetStopCommand(0, false);
        Buttons.StartAndPause.Enabled = false;
        Buttons.StartAndPause.Tag.clear();
        UpdateStartPauseButton(0);
        SetStartCommand(0, false);
        SetContinueCommand(0, false);
        SetPauseCommand(0, false);
        SetExportCommand(0, false);
        for (const auto &[name, picture] :
             {std::pair{"cmdRecord", "RecordRaisedDisabledOFF"}, std::pair{"cmdMark", "MarkRaisedDisabledOFF"},
              std::pair{"cmdCalibration", "CalibrationDisabled"}}) {
            ::ToolButton &b = *ToolButtonState(QString::fromLatin1(name));
            b.Enabled = false;
            b.Picture = QString::fromLatin1(picture);
            b.Tag.clear();
            ShowToolButton(QString::fromLatin1(name));
        }
    }

    const QString none = QStringLiteral("---");
    for (QLabel *l : {lblSerialNumberDevice_Value, lblSerialNumberAmplifier_Value, lblSerialNumberMicrophone_Value})
        l->setText(none);
    // Filled by code: the boxes send nothing until the user edits them.
    PanelAdministration->FillSerialNumber(ServiceFunctions::SerialBox::Device, none);
    PanelAdministration->FillSerialNumber(ServiceFunctions::SerialBox::Amplifier, none);
    PanelAdministration->FillSerialNumber(ServiceFunctions::SerialBox::Microphone, none);
    txtSerialNumber_Amplifier->setEnabled(false);
    txtSerialNumber_Microphone->setEnabled(false);
    for (QLabel *l : {lblFirmwareRevision[0], lblFirmwareRevision[1], lblHardwareRevision[0], lblHardwareRevision[1],
                      lblEPLDVersion, lblFlashSize})
        l->setText(none);
    for (QRadioButton *o : optFlashSize) {
        o->setAutoExclusive(false);
        o->setChecked(false);
        o->setAutoExclusive(true);
    }
    for (QLabel *l :
         {lblBatteryVoltage[0], lblBatteryVoltage[1], lblCPUVoltage, lblAnalogVoltage, lblConfigurationFlashState,
          PanelLiveValues->RawValue[0], PanelLiveValues->RawValue[1], PanelLiveValues->RawValue[2]})
        l->setText(none);

    PanelAdministration->FillBootloaderVersion(0);
    PanelAdministration->FillFrequencyCorrection(0);
    setDisplayValueBackColors();
    DisplayProgressBar(0);
}

void frmFieldbench::DisplayErrorMessage(const QString &message) {
    const bool taskbar = m_ctx.TaskbarProgressAvailable();
    if (taskbar)
        m_taskbar->SetShellgauge(100, 100, 4);
    if (m_ctx.prompts)
        m_ctx.prompts->MsgBox(message, Prompts::vbOKOnly, QString::fromLatin1(AppContext::ProgramName));
    if (!taskbar)
        return;
    if (!ProgressBar1->isHidden())
        m_taskbar->SetShellgauge(ProgressBar1->value(), 100, 2);
    else
        m_taskbar->SetShellgauge(0, 100, 0);
}

void frmFieldbench::SetPanelText(const QString &panel, const QString &text) {
    if (QLabel *p = StatusPanel(panel))
        p->setText(text);
}

void frmFieldbench::SetPanelPicture(const QString &panel, int picture) {
    if (panel == QLatin1String("ConnectionState"))
        SetConnectionPicture(picture);
}

int frmFieldbench::ProgressBarValue() {
    return ProgressBar1->value();
}

QWidget *frmFieldbench::Control(const QString &control, int index) const {
    const QString name = index < 0 ? control : control + QLatin1Char('_') + QString::number(index);
    if (QWidget *w = findChild<QWidget *>(name))
        return w;
    return index == 0 ? findChild<QWidget *>(control) : nullptr;
}

void frmFieldbench::SetControlCaption(const QString &control, int index, const QString &text) {
    // The service panel's boxes and lists take what the device reported without sending it back.
    if (index < 0 && PanelAdministration->FillControl(control, text))
        return;
    setControlText(Control(control, index), text);
}

void frmFieldbench::setControlText(QWidget *w, const QString &text) {
    // Only a changed text is set: the status tick repeats most of them.
    if (auto *label = qobject_cast<QLabel *>(w)) {
        if (label->text() != text)
            label->setText(text);
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        if (button->text() != text)
            button->setText(text);
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        edit->setText(text);
    }
}

void frmFieldbench::SetControlEnabled(const QString &control, bool enabled) {
    if (QWidget *w = Control(control))
        w->setEnabled(enabled);
}

void frmFieldbench::SetControlVisible(const QString &control, bool visible) {
    if (QWidget *w = Control(control))
        w->setVisible(visible);
}

void frmFieldbench::HandleDeviceStateChange() {
    m_port->HandleDeviceStateChange(m_records.DeviceState);
}

void frmFieldbench::RunSessionCountdowns() {
    emit SessionCountdownsDue();
}

void frmFieldbench::ShowDeviceStatusItems() {
    emit DeviceStatusItemsDue();
}
