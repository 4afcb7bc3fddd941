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

// The cells of the setup table that open a pop-up list. Index: the value number of an interval cell, k (1..3)
// of a threshold or percentage cell, unused otherwise.
enum class CellFamily {
    Display,
    Storage,
    Print,
    LAEWeighting,
    PeakLevel,
    LAFnPercent,
    OctaveMode,
    OctaveDisplayWeighting,
    OctaveStorageWeighting,
    Synchronisation,
};
struct CellRef {
    CellFamily Family = CellFamily::Storage;
    int Index = 0;
    bool operator==(const CellRef &) const = default;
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

// The cell of a table that a reference names (an index out of its array throws).
template <class Cells> auto &CellIn(Cells &c, const CellRef &cell) {
    const size_t i = size_t(cell.Index);
    switch (cell.Family) {
    case CellFamily::Display:
        return c.Display.at(i);
    case CellFamily::Storage:
        return c.Storage.at(i);
    case CellFamily::Print:
        return c.Print.at(i);
    case CellFamily::LAEWeighting:
        return c.LAEWeighting;
    case CellFamily::PeakLevel:
        return c.PeakLevel.at(i);
    case CellFamily::LAFnPercent:
        return c.LAFnPercent.at(i);
    case CellFamily::OctaveMode:
        return c.OctaveMode;
    case CellFamily::OctaveDisplayWeighting:
        return c.OctaveDisplayWeighting;
    case CellFamily::OctaveStorageWeighting:
        return c.OctaveStorageWeighting;
    case CellFamily::Synchronisation:
        break;
    }
    return c.MeasurementSynchronisation;
}
