#pragma once

#include <QString>
#include <QtGlobal>
#include <array>

// What the cells of the setup table hold. The table shows these; the setup logic reads and writes only
// these, so it runs and is tested without a window.

// One cell (a LabelDeviceSettings): the code or row it holds, its caption, whether it holds a chosen
// value, whether it can be edited, whether its list is open and whether it is shown in light red.
struct SetupCell {
    QString Caption = QStringLiteral("---");
    qint16 Value = -1;
    bool Valid = false;
    bool Enabled = true;
    bool Selected = false;
    bool Highlight = false;

    bool operator==(const SetupCell &) const = default;
};

// A display location box of the 2144.
struct LocationBox {
    qint16 Value = 0; // 1 on
    bool Enabled = true;
    bool DisplayOff = false;

    bool operator==(const LocationBox &) const = default;
};

// A display on/off check box of the other variants.
struct DisplayCheckBox {
    bool Checked = false;
    bool Enabled = true;

    bool operator==(const DisplayCheckBox &) const = default;
};

// Indices follow the value numbering of the setup: 1 LAF .. 27 LApeak, 28 the spectrum's display and print
// cell, 30 its storage cell.
struct SetupTableCells {
    std::array<SetupCell, 29> Display{};            // lblDisplaySetting 1..28
    std::array<SetupCell, 31> Storage{};            // lblStorageSetting 1..27, 30
    std::array<SetupCell, 28> Print{};              // lblPrintSetting 1..27
    std::array<LocationBox, 28> Location{};         // chkDisplayLocation 1..27
    std::array<DisplayCheckBox, 29> KernoDisplay{}; // chkEnableKernoDisplay 0..28
    SetupCell LAEWeighting;
    std::array<SetupCell, 4> PeakLevel{};   // 1..3
    std::array<SetupCell, 4> LAFnPercent{}; // 1..3
    SetupCell OctaveMode;
    SetupCell OctaveDisplayWeighting;
    SetupCell OctaveStorageWeighting;
    SetupCell MeasurementSynchronisation;

    bool operator==(const SetupTableCells &) const = default;
};
