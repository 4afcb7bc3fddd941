/*
 * Turns a device type into the positions of the setup window, in plain numbers. A lookup in a
 * constant variant table gives bit masks of value numbers, and one shared row order is walked
 * against them, so the setup rows, live values and file information keep the same sequence and
 * close up over hidden rows. The steps build on each other: the value rows fix where the spectrum
 * block starts, which fixes the synchronisation row and the height, and option cells copy the tops
 * of their rows.
 */
#include "setup/SetupTableLayout.h"

const std::array<SetupTableRow, 27> SetupTableRowOrder{{
    {1, "LAF :"},           {2, "LAFmax :"},       {16, "LAFmin :"},      {3, "LAS :"},           {4, "LASmax :"},
    {17, "LASmin :"},       {18, "LCF :"},         {19, "LCFmax :"},      {20, "LCFmin :"},       {24, "LAImax :"},
    {5, "LCpeak :"},        {27, "LApeak :"},      {6, "LAeq :"},         {21, "LCeq :"},         {22, "LCeq - LAeq :"},
    {7, "LAE :"},           {23, "LAFT :"},        {8, "LAFTeq :"},       {9, "LAFTeq - LAeq :"}, {25, "LAIeq :"},
    {26, "LAIeq - LAeq :"}, {10, "LCpeak> (1) :"}, {11, "LCpeak> (2) :"}, {12, "LCpeak> (3) :"},  {13, "LAFn (1) :"},
    {14, "LAFn (2) :"},     {15, "LAFn (3) :"},
}};

namespace {

// The interval and option cells sit 60 twips inside their column on either side (the design's wider margins
// made the 2144's five columns about 20 px wider than the table at the default window size).
constexpr int ColumnWidth[] = {1335, 855, 2250, 1335, 1335, 1575};

// In both masks bit n stands for value number n. Bit 0 of valueMask is the live panel's time row,
// and bit 30 of fileInfoMask the spectrum's storage row.
struct VariantRow {
    int type;
    bool display2144, storage, print;
    qint32 valueMask, fileInfoMask;
    SpectrumRowKind spectrum;
    bool serialRows, storageCommands;
};

// Example: 0x33FFFFF has bits 0 to 21, 24 and 25 set, so the 2145 shows neither LCeq - LAeq (22)
// nor LAFT (23).
constexpr VariantRow VariantTable[] = {
    {2141, false, true, false, 0x3FFFF, 0x3FFF4, SpectrumRowKind::None, false, true},
    {2142, false, false, false, 0x3FFFFF, 0x3BFFF4, SpectrumRowKind::None, false, false},
    {2143, false, true, false, 0x3FFFF, 0x3FFF4, SpectrumRowKind::None, false, true},
    {2144, true, true, true, 0xFFFFFFF, 0x4F7BFFF4, SpectrumRowKind::OctaveMode, true, true},
    {2145, false, false, false, 0x33FFFFF, 0x3BFFF4, SpectrumRowKind::DisplayCheckBox, true, false},
};

bool bit(qint32 mask, int n) {
    return (quint32(mask) >> n) & 1u;
}

SetupColumnPlace &col(SetupColumns &c, SetupColumn which) {
    return c[size_t(which)];
}

} // namespace

SetupColumns DesignSetupColumns() {
    SetupColumns c{};
    const int lefts[] = {0, 1320, 2040, 3720, 5040, 6480};
    for (size_t i = 0; i < c.size(); ++i)
        c[i] = {true, lefts[i], ColumnWidth[i]};
    c[size_t(SetupColumn::DisplayM2144)].Visible = false;
    c[size_t(SetupColumn::Print)].Visible = false;
    return c;
}

// The two types may differ: deviceType picks rows and columns, connectedDeviceType the parts tied
// to the device on the link. With an unknown deviceType both masks stay 0, so every value row is
// hidden and the height is 600 + 720 = 1320.
SetupTableLayout LayoutSetupTable(int deviceType, int connectedDeviceType, int customerNumber,
                                  const SetupColumns &previous) {
    SetupTableLayout l;
    l.Columns = previous;
    const VariantRow *variant = nullptr;
    for (const VariantRow &v : VariantTable)
        if (v.type == deviceType)
            variant = &v;

    if (variant) {
        l.VariantKnown = true;
        l.VariantValueMask = variant->valueMask;
        l.FileInfoValueMask = variant->fileInfoMask;
        l.Spectrum = variant->spectrum;
        l.SerialNumberRowsVisible = variant->serialRows;
        l.DeviceStatusTop = variant->serialRows ? 1680 : 1200;
        l.StorageCommandsVisible = variant->storageCommands;
        // The shown columns join left to right without gaps.
        for (size_t i = 0; i < l.Columns.size(); ++i)
            l.Columns[i] = {false, 0, ColumnWidth[i]};
        col(l.Columns, SetupColumn::Values) = {true, 0, ColumnWidth[0]};
        int left = ColumnWidth[0];
        const SetupColumn display = variant->display2144 ? SetupColumn::DisplayM2144 : SetupColumn::DisplayM214;
        // Each call starts where the last column ended, so the order of the calls is the order on
        // screen. For a 2141 the display column lands at 1335, storage at 2190 and options at
        // 3525.
        auto place = [&](SetupColumn c) {
            SetupColumnPlace &p = col(l.Columns, c);
            p.Visible = true;
            p.Left = left;
            left += p.Width;
        };
        place(display);
        if (variant->storage)
            place(SetupColumn::Storage);
        if (variant->print)
            place(SetupColumn::Print);
        place(SetupColumn::Options);
    }

    // Value rows and the live-value rows in one walk.
    l.RowTop.fill(-1);
    l.LiveTop.fill(-1);
    l.LiveTop[0] = bit(l.VariantValueMask, 0) ? 0 : -1;
    int y = 600;
    int c = 710;
    // Both tops advance only for a shown row. On a 2141 values 18, 19, 20 and 24 are skipped, so
    // LCpeak follows LASmin directly at 2760.
    for (const SetupTableRow &r : SetupTableRowOrder) {
        if (!bit(l.VariantValueMask, r.Value))
            continue;
        l.RowTop[size_t(r.Value)] = y;
        l.LiveTop[size_t(r.Value)] = c;
        y += 360;
        c += 360;
    }
    l.RawTop = {c + 120, c + 480, c + 840};

    // File-information rows: the value rows' order, then the spectrum.
    l.FileInfoTop.fill(-1);
    int t = 2640;
    auto fileRow = [&](int n) {
        if (bit(l.FileInfoValueMask, n)) {
            l.FileInfoTop[size_t(n)] = t;
            t += 240;
        }
    };
    for (const SetupTableRow &r : SetupTableRowOrder)
        fileRow(r.Value);
    // The spectrum is not in SetupTableRowOrder, so it needs its own call after the walk.
    fileRow(30);
    l.CrcVisible = connectedDeviceType == 2144;
    if (l.CrcVisible) {
        l.CrcTop = t;
        t += 240;
    }
    l.FileSynchronisationTop = t + 240;
    l.RecordingBreakTop = t + 480;

    l.ResetIdVisible = connectedDeviceType == 2144;
    l.PrinterPanelVisible = connectedDeviceType == 2144;

    int Y = y;
    if (l.Spectrum != SpectrumRowKind::None) {
        l.SpectrumUpperLinesTop = Y;
        l.SpectrumTop = Y + 120;
        l.SpectrumWeightingTop = Y + 480;
        l.SpectrumLowerLinesTop = Y + 840;
        // The synchronisation row now counts from the spectrum's lower lines; without a spectrum
        // it follows the last value row.
        Y += 840;
    }
    l.SynchronisationLabelTop = Y + 120;
    l.SynchronisationCellTop = Y + 360;

    // Must run after the walk that fills RowTop; a hidden row's -1 passes on and hides its option
    // cell too.
    auto option = [&](int value) { return l.RowTop[size_t(value)]; };
    l.LAEWeightingTop = option(7);
    for (int k = 1; k <= 3; ++k) {
        l.PeakLevelTop[size_t(k)] = option(9 + k);
        l.LAFnPercentTop[size_t(k)] = option(12 + k);
    }

    // As bit patterns, -7 clears bits 1 and 2, -3 only bit 1, -255 bits 1 to 7 and -127 bits 1 to
    // 6.
    if (connectedDeviceType == 2144) {
        l.StorageMaskRewrites = {{2, customerNumber == 1 ? -3 : -7},
                                 {4, -7},
                                 {5, -7},
                                 {6, -7},
                                 {7, -7},
                                 {16, -7},
                                 {17, -7},
                                 {8, -255},
                                 {9, -127}};
    } else {
        // Here -31 clears bits 1 to 4, 0xFFFF8081 bits 1 to 6 and 8 to 14, and 0xFFFF8001 bits 1
        // to 14.
        l.StorageMaskRewrites = {{2, -31},
                                 {4, -31},
                                 {5, -31},
                                 {6, -31},
                                 {7, -31},
                                 {16, -31},
                                 {17, -31},
                                 {8, qint32(0xFFFF8081)},
                                 {9, qint32(0xFFFF8001)}};
    }
    l.SetupTableHeight = Y + 720;
    return l;
}
