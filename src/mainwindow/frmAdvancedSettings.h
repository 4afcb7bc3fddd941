#pragma once

#include "mainwindow/AdvancedDeviceSettings.h"

#include <QDialog>
#include <array>
#include <functional>

class QCheckBox;
class QPushButton;
struct DeviceStateRecord;

// The advanced device settings dialog: one check box per bit the device reported and supports; OK sends
// the new bit sets. Modeless; deletes itself when closed.
class frmExtendedDeviceSetup : public QDialog {
    Q_OBJECT
public:
    // Runs the load from the state record; send writes one command to the device.
    frmExtendedDeviceSetup(const DeviceStateRecord &state, std::function<void(const QString &)> send,
                           QWidget *parent = nullptr);

    // In the order of AdvancedDeviceSettings::Boxes.
    std::array<QCheckBox *, AdvancedDeviceSettings::BoxCount> boxes{};
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;
    // Asked by OK before it sends: false sends nothing (the meter the settings were read from is gone).
    std::function<bool()> MayApply;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void ok();

    AdvancedDeviceSettings m_settings;
    std::function<void(const QString &)> m_send;
};
