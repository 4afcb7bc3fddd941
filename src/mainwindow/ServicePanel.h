#pragma once

#include "mainwindow/ServiceFunctions.h"

#include <QString>
#include <QWidget>
#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The service panel: calibration, configuration, bootloader, frequency correction and serial numbers.
// The controls keep their object names (tests and pictures find them by name); all actions go to ServiceFunctions.
class ServicePanel : public QWidget {
    Q_OBJECT
public:
    ServicePanel(ServiceFunctions &functions, QWidget *parent = nullptr);

    // Code fills a serial-number box with what the device reported; that is no edit to send.
    void FillSerialNumber(ServiceFunctions::SerialBox box, const QString &text);
    // The choice controls as the device reports them, sending nothing.
    void FillBootloader(bool enabled, int version);
    void FillBootloaderEnabled(bool enabled);
    void FillBootloaderVersion(int version);
    void FillFrequencyCorrection(int index);
    // The controls that take what the device reported as text, without sending it back.
    enum class Filled {
        SerialNumberDevice,
        SerialNumberAmplifier,
        SerialNumberMicrophone,
        BootloaderEnabled,   // "1" ticked
        BootloaderVersion,   // the index
        FrequencyCorrection, // the index
    };
    void FillControl(Filled control, const QString &text);
    void ShowCalibrationChannel(int channel, const QString &gain, const QString &offset);
    // Every control that shows what a meter reported back as a start without a meter shows it, sending nothing.
    void ClearReported();

    // The display fields.
    enum class Field {
        FirmwareRevision,
        HardwareRevision,
        BatteryVoltage,
        EpldVersion,
        CpuVoltage,
        AnalogVoltage,
        DeviceTemperature,
        ConfigurationFlashState,
        Count
    };
    QLabel *FieldLabel(Field field) const { return m_fields[size_t(field)]; }
    // The buttons whose state or caption the device's answers change.
    enum class Button {
        GainCalibration,
        NoiseCalibration,
        EraseFlashComplete,
        ResetDeviceConfiguration,
        SaveDeviceConfiguration,
        ResetDevice,
        LoadDeviceConfiguration,
        Count
    };
    QPushButton *ActionButton(Button b) const { return m_buttons[size_t(b)]; }
    QLabel *CalibrationGain(int channel) const { return m_gain[size_t(channel)]; }
    QLabel *CalibrationOffset(int channel) const { return m_offset[size_t(channel)]; }
    QCheckBox *BootloaderBox() const { return m_bootloader; }
    QComboBox *BootloaderVersionBox() const { return m_bootloaderVersion; }
    QComboBox *FrequencyCorrectionBox() const { return m_frequencyCorrection; }
    QRadioButton *FlashSizeOption(int n) const { return m_flashSize[size_t(n)]; }

    QLineEdit *serialBox(ServiceFunctions::SerialBox box) const { return m_serial[size_t(box)]; }
    QPushButton *saveConfigurationButton() const { return ActionButton(Button::SaveDeviceConfiguration); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPushButton *button(const QString &name, const QString &caption);
    QLabel *field(Field which, const QString &name);

    ServiceFunctions &m_f;
    std::array<QLineEdit *, 3> m_serial{};
    std::array<QString, 3> m_lastReceived;
    std::array<QLabel *, 6> m_gain{};
    std::array<QLabel *, 6> m_offset{};
    QCheckBox *m_bootloader = nullptr;
    std::array<QRadioButton *, 2> m_flashSize{};
    QComboBox *m_bootloaderVersion = nullptr;
    QComboBox *m_frequencyCorrection = nullptr;
    std::array<QLabel *, size_t(Field::Count)> m_fields{};
    std::array<QPushButton *, size_t(Button::Count)> m_buttons{};
};
