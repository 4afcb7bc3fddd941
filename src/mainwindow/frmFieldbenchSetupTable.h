#pragma once

#include "setup/SetupControls.h"
#include "setup/SetupTableLayout.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <array>
#include <vector>

// The controls of the Setup tab's table, by the names the setup logic numbers them with.
struct SetupTableWidgets {
    std::array<QWidget *, size_t(SetupColumn::Count)> Column{};
    std::array<QLabel *, size_t(SetupColumn::Count)> Header{};
    std::array<QLabel *, 29> lblMeasurementValue{};              // 1..28
    std::array<QCheckBox *, 29> chkEnableKernoDisplay{};         // 1..28
    std::array<::chkDisplayLocation *, 28> chkDisplayLocation{}; // 1..27
    std::array<LabelDeviceSettings *, 29> lblDisplaySetting{};   // 1..28
    std::array<LabelDeviceSettings *, 31> lblStorageSetting{};   // 1..27, 30
    std::array<LabelDeviceSettings *, 28> lblPrintSetting{};     // 1..27
    LabelDeviceSettings *lblLAEWeighting = nullptr;
    std::array<LabelDeviceSettings *, 4> lblPeakLevelSetting{};
    std::array<LabelDeviceSettings *, 4> lblLAFnPercentSetting{};
    LabelDeviceSettings *lblOctaveMode = nullptr;
    LabelDeviceSettings *lblOctaveDisplayWeighting = nullptr;
    LabelDeviceSettings *lblOctaveStorageWeighting = nullptr;
    LabelDeviceSettings *lblMeasurementSynchronisation = nullptr;
    QLabel *lblSynchronisation = nullptr;
    // The spectrum row's frame lines, upper and lower, one pair per column.
    std::vector<QFrame *> SpectrumLines;
    QListWidget *lstStoredSetups = nullptr;
    bool StoredSetupsListTag = false;
};
