/*
 * Puts what the session reports into the window's widgets: status bar texts, device details and
 * service button captions. Callers either pass typed values or, through SetControlCaption, an
 * object name that the two tables translate into the typed value, after which both take the same
 * route. ShowDeviceDetail then chooses between filling a service panel control and setting the
 * text of the widget that detailControl finds. The index separates single controls from control
 * arrays throughout.
 */
#include "mainwindow/ServicePanel.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchSetupTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <optional>

// The session's typed calls, mapped straight to the window's controls.

namespace {

// Translates the session's panel names into the window's own. The switch has no default, so a
// compiler that warns about unhandled enumerators can point out a new one; the return after it
// covers values outside the enumeration.
StatusBarPanel barPanel(StatusPanel panel) {
    switch (panel) {
    case StatusPanel::Interface:
        return StatusBarPanel::Interface;
    case StatusPanel::DeviceState:
        return StatusBarPanel::DeviceState;
    case StatusPanel::ConnectionState:
        return StatusBarPanel::ConnectionState;
    case StatusPanel::CalibrationState:
        return StatusBarPanel::CalibrationState;
    }
    return StatusBarPanel::Interface;
}

// The details that the service panel takes as reported, sending nothing back.
std::optional<ServicePanel::Filled> filledControl(DeviceDetail detail) {
    switch (detail) {
    case DeviceDetail::SerialNumberDeviceBox:
        return ServicePanel::Filled::SerialNumberDevice;
    case DeviceDetail::SerialNumberAmplifierBox:
        return ServicePanel::Filled::SerialNumberAmplifier;
    case DeviceDetail::SerialNumberMicrophoneBox:
        return ServicePanel::Filled::SerialNumberMicrophone;
    case DeviceDetail::BootloaderEnabled:
        return ServicePanel::Filled::BootloaderEnabled;
    case DeviceDetail::BootloaderVersion:
        return ServicePanel::Filled::BootloaderVersion;
    case DeviceDetail::FrequencyCorrection:
        return ServicePanel::Filled::FrequencyCorrection;
    // Every other detail has no fill route, and the empty result sends ShowDeviceDetail on to
    // detailControl.
    default:
        return std::nullopt;
    }
}

// A control without index answers to -1 and 0; a control array to its indexes.
QWidget *single(QWidget *w, int index) {
    return index == -1 || index == 0 ? w : nullptr;
}

template <typename Array> QWidget *element(const Array &controls, int index) {
    // An array of three accepts 0, 1 and 2. Unlike a single control, an array does not answer to
    // -1: the lower bound is checked first, so a negative index never reaches the size_t
    // conversion.
    return index >= 0 && index < int(std::size(controls)) ? controls[size_t(index)] : nullptr;
}

// The controls' object names, for the callers that name them.
const std::pair<const char *, DeviceDetail> DetailNames[] = {
    {"txtSerialNumber_Device", DeviceDetail::SerialNumberDeviceBox},
    {"txtSerialNumber_Amplifier", DeviceDetail::SerialNumberAmplifierBox},
    {"txtSerialNumber_Microphone", DeviceDetail::SerialNumberMicrophoneBox},
    {"lblSerialNumberDevice_Value", DeviceDetail::SerialNumberDevice},
    {"lblSerialNumberAmplifier_Value", DeviceDetail::SerialNumberAmplifier},
    {"lblSerialNumberMicrophone_Value", DeviceDetail::SerialNumberMicrophone},
    {"lblFirmwareRevision", DeviceDetail::FirmwareRevision},
    {"lblHardwareRevision", DeviceDetail::HardwareRevision},
    {"lblBatteryVoltage", DeviceDetail::BatteryVoltage},
    {"lblFlashSize", DeviceDetail::FlashSize},
    {"lblEPLDVersion", DeviceDetail::EpldVersion},
    {"lblCPUVoltage", DeviceDetail::CpuVoltage},
    {"lblAnalogVoltage", DeviceDetail::AnalogVoltage},
    {"lblDeviceTemperature", DeviceDetail::DeviceTemperature},
    {"lblConfigurationFlashState", DeviceDetail::ConfigurationFlashState},
    {"chkEnableBootloader", DeviceDetail::BootloaderEnabled},
    {"cbBootloaderVersion", DeviceDetail::BootloaderVersion},
    {"cbFrequencyCorrection", DeviceDetail::FrequencyCorrection},
    {"lblCalibrationValueGain", DeviceDetail::CalibrationValueGain},
    {"lblCalibrationValueOffset", DeviceDetail::CalibrationValueOffset},
};

// The service buttons whose caption can be set by name. A button without an entry here is not
// reached by SetControlCaption.
const std::pair<const char *, ServiceControl> ServiceControlNames[] = {
    {"cmdGainCalibration", ServiceControl::GainCalibration},
    {"cmdNoiseCalibration", ServiceControl::NoiseCalibration},
    {"cmdSaveDeviceConfiguration", ServiceControl::SaveDeviceConfiguration},
    {"cmdLoadDeviceConfiguration", ServiceControl::LoadDeviceConfiguration},
    {"cmdResetDeviceConfiguration", ServiceControl::ResetDeviceConfiguration},
    {"cmdResetDevice", ServiceControl::ResetDevice},
    {"cmdEraseFlashComplete", ServiceControl::EraseFlashComplete},
};

} // namespace

// Looks the name up among the details first, then among the service buttons, and stops at the
// first match. A name found in neither table has no effect.
void frmFieldbench::SetControlCaption(const QString &control, int index, const QString &text) {
    for (const auto &[name, detail] : DetailNames)
        if (control == QLatin1String(name)) {
            // The index goes on unchecked, because ShowDeviceDetail and detailControl decide
            // whether it fits the control.
            ShowDeviceDetail(detail, index, text);
            return;
        }
    for (const auto &[name, service] : ServiceControlNames)
        if (control == QLatin1String(name) && (index == -1 || index == 0)) {
            m_servicePage->SetServiceControlCaption(service, text);
            return;
        }
}

// Finds the widget for a detail, either among the window's own members or through the service
// panel. The result is null when the index does not fit the control or the detail has no widget,
// so callers must expect null. A new detail needs a case here, and one in filledControl too if the
// service panel is to take it without sending it back.
QWidget *frmFieldbench::detailControl(DeviceDetail detail, int index) const {
    ServicePanel *p = m_servicePage->Panel();
    switch (detail) {
    case DeviceDetail::SerialNumberDeviceBox:
        return single(txtSerialNumber_Device, index);
    case DeviceDetail::SerialNumberAmplifierBox:
        return single(txtSerialNumber_Amplifier, index);
    case DeviceDetail::SerialNumberMicrophoneBox:
        return single(txtSerialNumber_Microphone, index);
    case DeviceDetail::SerialNumberDevice:
        return single(lblSerialNumberDevice_Value, index);
    case DeviceDetail::SerialNumberAmplifier:
        return single(lblSerialNumberAmplifier_Value, index);
    case DeviceDetail::SerialNumberMicrophone:
        return single(lblSerialNumberMicrophone_Value, index);
    case DeviceDetail::FirmwareRevision:
        // The revision and voltage labels are arrays, so these details need an index from 0 up; -1
        // finds nothing.
        return element(lblFirmwareRevision, index);
    case DeviceDetail::HardwareRevision:
        return element(lblHardwareRevision, index);
    case DeviceDetail::BatteryVoltage:
        return element(lblBatteryVoltage, index);
    case DeviceDetail::FlashSize:
        return single(lblFlashSize, index);
    case DeviceDetail::EpldVersion:
        return single(lblEPLDVersion, index);
    case DeviceDetail::CpuVoltage:
        return single(lblCPUVoltage, index);
    case DeviceDetail::AnalogVoltage:
        return single(lblAnalogVoltage, index);
    case DeviceDetail::DeviceTemperature:
        return single(p->FieldLabel(ServicePanel::Field::DeviceTemperature), index);
    case DeviceDetail::ConfigurationFlashState:
        return single(lblConfigurationFlashState, index);
    case DeviceDetail::BootloaderEnabled:
        return single(p->BootloaderBox(), index);
    case DeviceDetail::BootloaderVersion:
        return single(cbBootloaderVersion, index);
    case DeviceDetail::FrequencyCorrection:
        return single(cbFrequencyCorrection, index);
    case DeviceDetail::CalibrationValueGain:
        // These labels come from a call per channel, not from an array with a size, so the channel
        // count is the bound: 0 to Channels - 1 is valid, and -1 gives null.
        return index >= 0 && index < ServiceFunctions::Channels ? p->CalibrationGain(index) : nullptr;
    case DeviceDetail::CalibrationValueOffset:
        return index >= 0 && index < ServiceFunctions::Channels ? p->CalibrationOffset(index) : nullptr;
    case DeviceDetail::MicroSensitivity:
        return nullptr; // no control of this window shows it
    }
    // Reached only by a value that has no case above.
    return nullptr;
}

// The class has a method named StatusPanel, which hides the session's enumeration of that name;
// the leading :: in the parameter type reaches the enumeration, while the call in the body means
// the method.
void frmFieldbench::SetPanelText(::StatusPanel panel, const QString &text) {
    StatusPanel(barPanel(panel))->setText(text);
}

void frmFieldbench::SetPanelPicture(::StatusPanel panel, int picture) {
    // Only the connection panel shows a numbered picture.
    if (panel == ::StatusPanel::ConnectionState)
        SetConnectionPicture(picture);
}

void frmFieldbench::SetPanelVisible(::StatusPanel panel, bool visible) {
    // Only the visibility changes; the panel's text is kept and is there again when it is shown.
    StatusPanel(barPanel(panel))->setVisible(visible);
}

// The designed note's place, otherwise never used, tells what the device did not report, at the width of its text.
void frmFieldbench::ShowReportNotice(const QString &text) {
    // The order matters: sizeHint depends on both the text and the margin, so the width can be
    // fixed only after they are set. If it were taken earlier, the label would keep the width of
    // the previous notice. An empty text hides the label.
    QLabel *note = StatusPanel(StatusBarPanel::Info);
    note->setText(text);
    note->setToolTip(text);
    note->setMargin(3);
    note->setFixedWidth(note->sizeHint().width());
    note->setVisible(!text.isEmpty());
}

// Shows one reported detail, by one of two routes. SerialNumberDeviceBox with index -1 goes to
// FillControl, while the same detail with index 0 goes to detailControl and has its text set
// directly. SerialNumberDevice with -1 has no fill route, so it falls through to its label.
void frmFieldbench::ShowDeviceDetail(DeviceDetail detail, int index, const QString &text) {
    // The service panel's boxes and lists take what the device reported without sending it back.
    if (index < 0)
        if (const auto filled = filledControl(detail)) {
            m_servicePage->Panel()->FillControl(*filled, text);
            return;
        }
    setControlText(detailControl(detail, index), text);
}

void frmFieldbench::EnableDisplaySetup(DisplaySetupPanel panel, bool enabled) {
    // Two display columns exist here: M214 selects its own, and any other value selects the M2144
    // column.
    const SetupColumn column = panel == DisplaySetupPanel::M214 ? SetupColumn::DisplayM214 : SetupColumn::DisplayM2144;
    m_setupPage->Widgets().Column[size_t(column)]->setEnabled(enabled);
}
