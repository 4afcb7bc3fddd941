#pragma once

#include <QtGlobal>
#include <array>
#include <utility>
#include <vector>

// The setup table laid out for a device variant, in design twips: its columns, the rows it shows and
// their tops, the live-value and file-information rows that follow the same order, the spectrum and
// synchronisation rows, the content height and the storage masks the variant narrows. The window places
// its controls from this; nothing here knows a widget.

// The value rows from top to bottom, with their captions; the live-value panel uses the same order.
struct SetupTableRow {
    int Value;
    const char *Caption;
};
extern const std::array<SetupTableRow, 27> SetupTableRowOrder;

enum class SetupColumn { Values, DisplayM214, DisplayM2144, Storage, Print, Options, Count };
enum class SpectrumRowKind { None, OctaveMode, DisplayCheckBox };

struct SetupColumnPlace {
    bool Visible = false;
    int Left = 0;
    int Width = 0;
    bool operator==(const SetupColumnPlace &) const = default;
};
using SetupColumns = std::array<SetupColumnPlace, size_t(SetupColumn::Count)>;

// The columns as the window's design has them: values, display, storage and options shown.
SetupColumns DesignSetupColumns();

struct SetupTableLayout {
    bool VariantKnown = false; // 2141 to 2145
    qint32 VariantValueMask = 0;
    qint32 FileInfoValueMask = 0;
    SetupColumns Columns{};

    // Tops of the value rows by value number (1..27) in the table body; -1 hidden. The name label sits 10 lower.
    std::array<int, 28> RowTop{};
    // Tops of the live-value rows (name and unit; the value box 30 higher); -1 hidden; 0 "Time" keeps its place.
    std::array<int, 28> LiveTop{};
    std::array<int, 3> RawTop{}; // "LA (Raw)", "LC (Raw)", "LCpeak (Raw)" labels; their values 30 higher

    // File-information rows by value number 1..30; -1 hidden.
    std::array<int, 31> FileInfoTop{};
    bool CrcVisible = false;
    int CrcTop = 0;
    int FileSynchronisationTop = 0;
    int RecordingBreakTop = 0;

    SpectrumRowKind Spectrum = SpectrumRowKind::None;
    int SpectrumUpperLinesTop = 0; // Y
    int SpectrumTop = 0;           // Y + 120: cells of the spectrum row (the value name 10 lower)
    int SpectrumWeightingTop = 0;  // Y + 480
    int SpectrumLowerLinesTop = 0; // Y + 840
    int SynchronisationLabelTop = 0;
    int SynchronisationCellTop = 0;

    // Option cells: top, or -1 hidden.
    int LAEWeightingTop = -1;
    std::array<int, 4> PeakLevelTop{-1, -1, -1, -1};
    std::array<int, 4> LAFnPercentTop{-1, -1, -1, -1};

    int SetupTableHeight = 0;

    // By the argument (kept as they were for an unknown type, except the commands).
    bool StorageCommandsVisible = false;
    bool SerialNumberRowsVisible = false; // only meaningful when VariantKnown
    int DeviceStatusTop = 0;              // only meaningful when VariantKnown
    // By the connected device's type.
    bool ResetIdVisible = false;
    bool PrinterPanelVisible = false;
    std::vector<std::pair<int, qint32>> StorageMaskRewrites;
};

// Lays the table out for the argument's variant; the CRC row, the reset command, the printer panel and the
// storage masks follow the connected device's type and the firmware's customer number. An unknown type
// keeps the columns of `previous`.
SetupTableLayout LayoutSetupTable(int deviceType, int connectedDeviceType, int customerNumber,
                                  const SetupColumns &previous);
