/*
 * Shows the device state in the status bar, the tool buttons and the measurement commands, and
 * clears it all again. Callers change the state in Buttons first; syncToolButton copies it to the
 * widget, and a rule function then picks the picture. Commands follow a parallel path, where a
 * rule returns visibility and enablement and applyCommandOffer sets them. Panels and buttons can
 * be addressed by enum or by name, with the name tables translating between the two.
 * DisplayErrorMessage and setControlText serve the window in general.
 */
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

#include <optional>

namespace {

// In the order of StatusBarPanel.
const char *const PanelKeys[StatusBarPanelCount] = {
    "ConnectionState", "Interface",   "DeviceState", "CalibrationState", "OverflowState", "UnderrangeState",
    "MarkerState",     "RecordState", "DynamicInfo", "Progressbar",      "lblInfo",       "PrinterState"};

// In the order of MeasurementButton.
const char *const ToolButtonNames[MeasurementButtonCount] = {"cmdStartAndPause", "cmdStop", "cmdMark", "cmdRecord",
                                                             "cmdCalibration"};

// The position in PanelKeys is the enum value, so the table and StatusBarPanel must keep the same
// order. The comparison is case-sensitive, and an unknown key gives an empty result, not a default
// panel.
std::optional<StatusBarPanel> panelForKey(const QString &key) {
    for (int i = 0; i < StatusBarPanelCount; ++i)
        if (key == QLatin1String(PanelKeys[i]))
            return StatusBarPanel(i);
    return std::nullopt;
}

// Works like panelForKey: a reordered ToolButtonNames would quietly address the wrong button.
std::optional<MeasurementButton> buttonForName(const QString &name) {
    for (size_t i = 0; i < MeasurementButtonCount; ++i)
        if (name == QLatin1String(ToolButtonNames[i]))
            return MeasurementButton(i);
    return std::nullopt;
}

} // namespace

QString frmFieldbench::PanelKey(StatusBarPanel panel) {
    return QString::fromLatin1(PanelKeys[size_t(panel)]);
}

QString frmFieldbench::ToolButtonName(MeasurementButton button) {
    return QString::fromLatin1(ToolButtonNames[size_t(button)]);
}

QLabel *frmFieldbench::StatusPanel(const QString &key) const {
    const auto panel = panelForKey(key);
    return panel ? StatusPanel(*panel) : nullptr;
}

// Returns the remembered key, since a pixmap on a label cannot tell which picture it came from. An
// unknown key and a panel without a picture so far both give an empty string.
QString frmFieldbench::PanelPictureKey(const QString &key) const {
    const auto panel = panelForKey(key);
    return panel ? m_panelPictures[size_t(*panel)] : QString();
}

QString frmFieldbench::PanelTag(const QString &key) const {
    const QLabel *panel = StatusPanel(key);
    // A panel whose property was never set yields an invalid variant, which toString turns into an
    // empty string.
    return panel ? panel->property("Tag").toString() : QString();
}

PictureButton *frmFieldbench::ToolButton(const QString &name) const {
    const auto button = buttonForName(name);
    return button ? ToolButton(*button) : nullptr;
}

// Pixmap and key are set together so that PanelPictureKey matches what is on screen; a pixmap set
// elsewhere would leave the key stale. The panel has to exist, as it is not tested for null.
void frmFieldbench::setPanelPicture(StatusBarPanel panel, const QString &pictureKey, const QPixmap &picture) {
    StatusPanel(panel)->setPixmap(picture);
    m_panelPictures[size_t(panel)] = pictureKey;
}

void frmFieldbench::SetConnectionPicture(int number) {
    setPanelPicture(StatusBarPanel::ConnectionState, QString::number(number),
                    FieldbenchPictures::ConnectionState(number));
}

void frmFieldbench::DisplayStorageState() {
    const PanelPicture picture = StorageStatePicture(m_records.DeviceState.StorageState.Value);
    setPanelPicture(StatusBarPanel::RecordState, picture.Key, FieldbenchPictures::RecordState(picture.Key));
    // The tag is kept as a dynamic property under the same name that PanelTag reads.
    StatusPanel(StatusBarPanel::RecordState)->setProperty("Tag", picture.Tag);
}

void frmFieldbench::DisplayPrinterState() {
    const QString key = PrinterStatePicture(m_records.DeviceState.PrinterStatus.Value);
    setPanelPicture(StatusBarPanel::PrinterState, key, FieldbenchPictures::PrinterState(key));
}

namespace {

void showButtonPicture(PictureButton *button, const QString &key) {
    // The status tick shows the same picture again and again: drawn only for a new picture or size.
    const char *drawnSize = "PictureSize";
    // The height counts as well as the key: a button grown from 32 to 48 pixels needs its picture
    // rendered again under the same key. Before the first drawing the property is unset and reads
    // as 0.
    if (button->PictureKey() == key && button->property(drawnSize).toInt() == button->height())
        return;
    button->SetPicture(key, FieldbenchPictures::ToolButton(key, button->height()));
    // Recorded only after drawing, so the test above compares with the size really used.
    button->setProperty(drawnSize, button->height());
}

} // namespace

::ToolButton &frmFieldbench::ToolButtonState(MeasurementButton button) {
    switch (button) {
    case MeasurementButton::StartAndPause:
        return Buttons.StartAndPause;
    case MeasurementButton::Stop:
        return Buttons.Stop;
    case MeasurementButton::Mark:
        return Buttons.Mark;
    case MeasurementButton::Record:
        return Buttons.Record;
    // Leaves the switch for the return at the end, so that every path yields a reference.
    case MeasurementButton::Calibration:
        break;
    }
    return Buttons.Calibration;
}

::ToolButton *frmFieldbench::ToolButtonState(const QString &name) {
    const auto button = buttonForName(name);
    return button ? &ToolButtonState(*button) : nullptr;
}

// Copies enablement and tag from the stored state to the widget, overwriting whatever was set on
// the widget directly. The picture is left to the caller, because some buttons derive it by rule
// and others carry it in the state.
PictureButton *frmFieldbench::syncToolButton(MeasurementButton button) {
    PictureButton *b = ToolButton(button);
    const ::ToolButton &state = ToolButtonState(button);
    b->setEnabled(state.Enabled);
    b->Tag = state.Tag;
    return b;
}

void frmFieldbench::ShowToolButton(MeasurementButton button) {
    PictureButton *b = syncToolButton(button);
    const ::ToolButton &state = ToolButtonState(button);
    // An empty picture name means no change, so the button keeps the picture it has.
    if (!state.Picture.isEmpty())
        showButtonPicture(b, state.Picture);
}

void frmFieldbench::ShowToolButton(const QString &control) {
    if (const auto button = buttonForName(control))
        ShowToolButton(*button);
}

// The argument is ignored; the picture depends only on enablement and tag. These are read from the
// button after the sync, so Buttons.Stop must be updated before the call.
void frmFieldbench::UpdateStopButton(int) {
    PictureButton *b = syncToolButton(MeasurementButton::Stop);
    showButtonPicture(b, StopButtonPicture(b->isEnabled(), b->Tag));
}

// Unlike the stop button, the picture also depends on the device state passed in.
void frmFieldbench::UpdateStartPauseButton(int deviceState) {
    PictureButton *b = syncToolButton(MeasurementButton::StartAndPause);
    showButtonPicture(b, StartPauseButtonPicture(b->isEnabled(), deviceState, b->Tag));
}

void frmFieldbench::UpdateRecordButton() {
    PictureButton *b = syncToolButton(MeasurementButton::Record);
    showButtonPicture(b, RecordButtonPicture(b->isEnabled(), b->Tag, m_records.DeviceState.RecordingActive.Value != 0));
}

void frmFieldbench::applyCommandOffer(Command command, bool visible, bool enabled) {
    // Hidden first, so that two items that share a shortcut are never both active on the way.
    QAction *a = CommandItem(command);
    // A command without a menu item is skipped, so callers need not check first.
    if (!a)
        return;
    if (!visible)
        a->setVisible(false);
    // Enablement is settled while an item that was hidden is still hidden, so it never appears for
    // a moment in its old state.
    a->setEnabled(enabled);
    if (visible)
        a->setVisible(true);
}

void frmFieldbench::SetStopCommand(int condition, bool enable) {
    const CommandOffer o = StopCommandOffer(condition, enable);
    applyCommandOffer(Command::StopMeasurement, o.Visible, o.Enabled);
}

void frmFieldbench::SetStartCommand(int deviceState, bool enable) {
    const CommandOffer o = StartCommandOffer(deviceState, enable);
    applyCommandOffer(Command::StartMeasurement, o.Visible, o.Enabled);
}

void frmFieldbench::SetContinueCommand(int deviceState, bool enable) {
    const CommandOffer o = ContinueCommandOffer(deviceState, enable);
    applyCommandOffer(Command::ContinueMeasurement, o.Visible, o.Enabled);
}

void frmFieldbench::SetPauseCommand(int deviceState, bool enable) {
    const CommandOffer o = PauseCommandOffer(deviceState, enable);
    applyCommandOffer(Command::PauseMeasurement, o.Visible, o.Enabled);
}

// Export works on the same menu item as the download of selected measurements, whose visibility
// the setup layout sets too; the later call decides.
void frmFieldbench::SetExportCommand(int condition, bool enable) {
    const CommandOffer o = ExportCommandOffer(condition, enable);
    applyCommandOffer(Command::DownloadSelectedMeasurements, o.Visible, o.Enabled);
}

void frmFieldbench::setDisplayValueBackColors() {
    for (int row = 0; row < LiveValueRowCount; ++row)
        PanelLiveValues->SetValueBackColor(row, ValueBackColor);
}

// The first part runs only when the connection state is 0, so a caller must store that state
// before calling. The values, service boxes and calibration panel below are reset in either case.
void frmFieldbench::ClearDeviceInformation() {
    if (m_records.DeviceState.ConnectState == 0) {
        EnableFileCommands(false);
        // The state is cleared before UpdateStopButton, which copies it to the widget; in the
        // reverse order the button would show the old state until the next update.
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
        // These three get a fixed picture name, which ShowToolButton draws as it stands, without
        // the rule functions used for stop and start.
        for (const auto &[button, picture] : {std::pair{MeasurementButton::Record, "RecordRaisedDisabledOFF"},
                                              std::pair{MeasurementButton::Mark, "MarkRaisedDisabledOFF"},
                                              std::pair{MeasurementButton::Calibration, "CalibrationDisabled"}}) {
            ::ToolButton &b = ToolButtonState(button);
            b.Enabled = false;
            b.Picture = QString::fromLatin1(picture);
            b.Tag.clear();
            ShowToolButton(button);
        }
    }

    const QString none = QStringLiteral("---");
    for (QLabel *l : {lblSerialNumberDevice_Value, lblSerialNumberAmplifier_Value, lblSerialNumberMicrophone_Value,
                      lblFirmwareRevision[1], lblHardwareRevision[1], lblFlashSize, lblBatteryVoltage[1],
                      PanelLiveValues->RawValue[0], PanelLiveValues->RawValue[1], PanelLiveValues->RawValue[2]})
        l->setText(none);
    // The service controls: the boxes filled by code send nothing until the user edits them.
    m_servicePage->Panel()->ClearReported();
    txtSerialNumber_Amplifier->setEnabled(false);
    txtSerialNumber_Microphone->setEnabled(false);

    // No meter's calibration is known any more.
    StatusPanel(StatusBarPanel::CalibrationState)->hide();

    setDisplayValueBackColors();
    m_progress->DisplayProgressBar(0);
}

void frmFieldbench::DisplayErrorMessage(const QString &message) {
    // Asked once and kept, so that the gauge is restored under the same condition under which it
    // was changed.
    const bool taskbar = m_ctx.TaskbarProgressAvailable();
    // The gauge is filled before the message box opens, so it already stands at 100 while the
    // message is shown.
    if (taskbar)
        Taskbar().SetShellgauge(100, 100, 4);
    // Without a prompt service no message appears, but the taskbar is still set and put back.
    if (m_ctx.prompts)
        m_ctx.prompts->MsgBox(message, Prompts::vbOKOnly, QString::fromLatin1(AppContext::ProgramName));
    if (!taskbar)
        return;
    // Tests isHidden and not isVisible: a bar inside a hidden parent window still counts as
    // running, so its value returns to the taskbar. With 40 on the bar, the gauge goes back to 40
    // of 100.
    if (!ProgressBar()->isHidden())
        Taskbar().SetShellgauge(ProgressBar()->value(), 100, 2);
    else
        Taskbar().SetShellgauge(0, 100, 0);
}

// Picks the setter by the widget's real type. A null pointer or a widget of another kind matches
// no cast and is ignored without notice.
void frmFieldbench::setControlText(QWidget *w, const QString &text) {
    // Only a changed text is set: the status tick repeats most of them.
    if (auto *label = qobject_cast<QLabel *>(w)) {
        if (label->text() != text)
            label->setText(text);
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        if (button->text() != text)
            button->setText(text);
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        // A line edit takes the text without a comparison; setText also drops the selection and
        // the undo history.
        edit->setText(text);
    }
}

// Passes the whole state record to the port, which decides what follows from the change.
void frmFieldbench::HandleDeviceStateChange() {
    m_port->HandleDeviceStateChange(m_records.DeviceState);
}

// Only announces that the countdowns are due; the work belongs to whatever is connected to the
// signal, and without a connection nothing happens.
void frmFieldbench::RunSessionCountdowns() {
    emit SessionCountdownsDue();
}

void frmFieldbench::ShowDeviceStatusItems() {
    emit DeviceStatusItemsDue();
}
