#include "mainwindow/ServicePanel.h"
#include "mainwindow/frmFieldbench.h"

// The session's typed calls, mapped to the window's controls by their names.

namespace {

QString panelKey(StatusPanel panel) {
    switch (panel) {
    case StatusPanel::Interface:
        return QStringLiteral("Interface");
    case StatusPanel::DeviceState:
        return QStringLiteral("DeviceState");
    case StatusPanel::ConnectionState:
        return QStringLiteral("ConnectionState");
    case StatusPanel::CalibrationState:
        return QStringLiteral("CalibrationState");
    }
    return {};
}

QString detailControl(DeviceDetail detail) {
    switch (detail) {
    case DeviceDetail::SerialNumberDeviceBox:
        return QStringLiteral("txtSerialNumber_Device");
    case DeviceDetail::SerialNumberAmplifierBox:
        return QStringLiteral("txtSerialNumber_Amplifier");
    case DeviceDetail::SerialNumberMicrophoneBox:
        return QStringLiteral("txtSerialNumber_Microphone");
    case DeviceDetail::SerialNumberDevice:
        return QStringLiteral("lblSerialNumberDevice_Value");
    case DeviceDetail::SerialNumberAmplifier:
        return QStringLiteral("lblSerialNumberAmplifier_Value");
    case DeviceDetail::SerialNumberMicrophone:
        return QStringLiteral("lblSerialNumberMicrophone_Value");
    case DeviceDetail::FirmwareRevision:
        return QStringLiteral("lblFirmwareRevision");
    case DeviceDetail::HardwareRevision:
        return QStringLiteral("lblHardwareRevision");
    case DeviceDetail::BatteryVoltage:
        return QStringLiteral("lblBatteryVoltage");
    case DeviceDetail::FlashSize:
        return QStringLiteral("lblFlashSize");
    case DeviceDetail::EpldVersion:
        return QStringLiteral("lblEPLDVersion");
    case DeviceDetail::CpuVoltage:
        return QStringLiteral("lblCPUVoltage");
    case DeviceDetail::AnalogVoltage:
        return QStringLiteral("lblAnalogVoltage");
    case DeviceDetail::DeviceTemperature:
        return QStringLiteral("lblDeviceTemperature");
    case DeviceDetail::ConfigurationFlashState:
        return QStringLiteral("lblConfigurationFlashState");
    case DeviceDetail::BootloaderEnabled:
        return QStringLiteral("chkEnableBootloader");
    case DeviceDetail::BootloaderVersion:
        return QStringLiteral("cbBootloaderVersion");
    case DeviceDetail::FrequencyCorrection:
        return QStringLiteral("cbFrequencyCorrection");
    case DeviceDetail::CalibrationValueGain:
        return QStringLiteral("lblCalibrationValueGain");
    case DeviceDetail::CalibrationValueOffset:
        return QStringLiteral("lblCalibrationValueOffset");
    case DeviceDetail::MicroSensitivity:
        return QStringLiteral("lblMicroSensitivity");
    }
    return {};
}

QString buttonControl(MeasurementButton button) {
    switch (button) {
    case MeasurementButton::StartAndPause:
        return QStringLiteral("cmdStartAndPause");
    case MeasurementButton::Stop:
        return QStringLiteral("cmdStop");
    case MeasurementButton::Mark:
        return QStringLiteral("cmdMark");
    case MeasurementButton::Record:
        return QStringLiteral("cmdRecord");
    case MeasurementButton::Calibration:
        return QStringLiteral("cmdCalibration");
    }
    return {};
}

QString serviceControl(ServiceControl control) {
    switch (control) {
    case ServiceControl::SerialNumberAmplifier:
        return QStringLiteral("txtSerialNumber_Amplifier");
    case ServiceControl::SerialNumberMicrophone:
        return QStringLiteral("txtSerialNumber_Microphone");
    case ServiceControl::GainCalibration:
        return QStringLiteral("cmdGainCalibration");
    case ServiceControl::NoiseCalibration:
        return QStringLiteral("cmdNoiseCalibration");
    case ServiceControl::SaveDeviceConfiguration:
        return QStringLiteral("cmdSaveDeviceConfiguration");
    case ServiceControl::LoadDeviceConfiguration:
        return QStringLiteral("cmdLoadDeviceConfiguration");
    case ServiceControl::ResetDeviceConfiguration:
        return QStringLiteral("cmdResetDeviceConfiguration");
    case ServiceControl::ResetDevice:
        return QStringLiteral("cmdResetDevice");
    case ServiceControl::EraseFlashComplete:
        return QStringLiteral("cmdEraseFlashComplete");
    }
    return {};
}

} // namespace

void frmFieldbench::SetPanelText(::StatusPanel panel, const QString &text) {
    SetPanelText(panelKey(panel), text);
}

void frmFieldbench::SetPanelPicture(::StatusPanel panel, int picture) {
    SetPanelPicture(panelKey(panel), picture);
}

void frmFieldbench::SetPanelVisible(::StatusPanel panel, bool visible) {
    SetControlVisible(panelKey(panel), visible);
}

void frmFieldbench::resolveDetailControls() {
    constexpr int details = int(DeviceDetail::MicroSensitivity) + 1;
    m_detailControls.assign(size_t(details * DetailIndexes), nullptr);
    for (int d = 0; d < details; ++d)
        for (int i = -1; i < DetailIndexes - 1; ++i)
            m_detailControls[size_t(d * DetailIndexes + i + 1)] = Control(detailControl(DeviceDetail(d)), i);
}

void frmFieldbench::ShowDeviceDetail(DeviceDetail detail, int index, const QString &text) {
    // The status tick shows some details every time: by the table, not by a search of the widget tree.
    const QString name = detailControl(detail);
    if (index < -1 || index >= DetailIndexes - 1) {
        SetControlCaption(name, index, text);
        return;
    }
    if (index < 0 && PanelAdministration->FillControl(name, text))
        return;
    setControlText(m_detailControls[size_t(int(detail) * DetailIndexes + index + 1)], text);
}

void frmFieldbench::ShowToolButton(MeasurementButton button) {
    ShowToolButton(buttonControl(button));
}

void frmFieldbench::EnableDisplaySetup(DisplaySetupPanel panel, bool enabled) {
    SetControlEnabled(panel == DisplaySetupPanel::M214 ? QStringLiteral("PanelDisplaySetup_M214")
                                                       : QStringLiteral("PanelDisplaySetup_M2144"),
                      enabled);
}

void frmFieldbench::SetServiceControlEnabled(ServiceControl control, bool enabled) {
    SetControlEnabled(serviceControl(control), enabled);
}

void frmFieldbench::SetServiceControlVisible(ServiceControl control, bool visible) {
    SetControlVisible(serviceControl(control), visible);
}

void frmFieldbench::SetServiceControlCaption(ServiceControl control, const QString &text) {
    SetControlCaption(serviceControl(control), -1, text);
}
