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
// The controls carry the names the window's code uses (objectName); all actions go to ServiceFunctions.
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
    // What the device reported for a control of the panel, by the control's name: the serial-number
    // boxes, "chkEnableBootloader" ("1" ticked), "cbBootloaderVersion" and "cbFrequencyCorrection" (the
    // index). False for any other name.
    bool FillControl(const QString &name, const QString &text);
    void ShowCalibrationChannel(int channel, const QString &gain, const QString &offset);
    // The display fields by their names ("lblCPUVoltage", "lblEPLDVersion", ...).
    void SetFieldText(const QString &name, const QString &text);

    QLineEdit *serialBox(ServiceFunctions::SerialBox box) const { return m_serial[size_t(box)]; }
    QPushButton *saveConfigurationButton() const { return m_save; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPushButton *button(const QString &name, const QString &caption);
    QLabel *field(const QString &name);

    ServiceFunctions &m_f;
    std::array<QLineEdit *, 3> m_serial{};
    std::array<QString, 3> m_lastReceived;
    std::array<QLabel *, 6> m_gain{};
    std::array<QLabel *, 6> m_offset{};
    QCheckBox *m_bootloader = nullptr;
    std::array<QRadioButton *, 2> m_flashSize{};
    QComboBox *m_bootloaderVersion = nullptr;
    QComboBox *m_frequencyCorrection = nullptr;
    QPushButton *m_save = nullptr;
};
