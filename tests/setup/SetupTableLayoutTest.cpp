/*
 * Checks where the setup table puts its columns and rows for several device types, and which of
 * its cells a device's state switches on. The layout tests call LayoutSetupTable with the type to
 * lay out, the connected type and the columns to start from, and feed one result's columns into
 * the next call to see what carries over. EnableMatrix goes through SetupTable instead: it fills a
 * DeviceStateRecord, calls EnableSetupTable and reads Cells. A top of -1 stands for a value that
 * has no place in the layout.
 */
#include "link/DeviceState.h"
#include "setup/ChoiceTables.h"
#include "setup/SetupModule.h"
#include "setup/SetupTable.h"
#include "setup/SetupTableLayout.h"
#include "setup/SetupView.h"
#include "support/TempEnv.h"
#include "link/AppContext.h"

#include <gtest/gtest.h>

namespace {

using C = SetupColumn;

// The shown columns in order of their lefts, each starting where the one before ends.
std::vector<C> shownColumns(const SetupTableLayout &l)
{
    // The left comes first in the pair because pairs compare by their first member; the column
    // number only settles equal lefts.
    std::vector<std::pair<int, C>> shown;
    for (size_t i = 0; i < l.Columns.size(); ++i)
        if (l.Columns[i].Visible)
            shown.push_back({l.Columns[i].Left, C(i)});
    std::sort(shown.begin(), shown.end());
    std::vector<C> out;
    int right = 0;
    // The first shown column has to start at 0, and a gap and an overlap fail alike. The next
    // start is reckoned from the actual left, so one misplaced column does not make all the later
    // ones fail too.
    for (const auto &[left, c] : shown) {
        EXPECT_EQ(left, right) << "gap before column " << int(c);
        right = left + l.Columns[size_t(c)].Width;
        out.push_back(c);
    }
    return out;
}

TEST(SetupTableLayout, ColumnsRowsAndHeightByVariant)
{
    // The tops and heights hang together. Without a spectrum row the table ends 1080 below the top
    // of its lowest row (2141: 600 + 16 * 360 = 6360, and 6360 + 1080 = 7440); with one it ends
    // 1920 below (2145: 8520 + 1920 = 10440).
    struct Case {
        int type;
        std::vector<C> columns;
        SpectrumRowKind spectrum;
        int lastValue;   // the value of the lowest row
        int lastTop;
        int height;
        bool storageCommands;
    };
    const Case cases[] = {
        {2141, {C::Values, C::DisplayM214, C::Storage, C::Options}, SpectrumRowKind::None, 15, 600 + 16 * 360, 7440, true},
        {2142, {C::Values, C::DisplayM214, C::Options}, SpectrumRowKind::None, 15, 600 + 20 * 360, 8880, false},
        {2143, {C::Values, C::DisplayM214, C::Storage, C::Options}, SpectrumRowKind::None, 15, 600 + 16 * 360, 7440, true},
        {2144, {C::Values, C::DisplayM2144, C::Storage, C::Print, C::Options}, SpectrumRowKind::OctaveMode, 15, 9960,
         11880, true},
        {2145, {C::Values, C::DisplayM214, C::Options}, SpectrumRowKind::DisplayCheckBox, 15, 600 + 22 * 360, 10440,
         false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.type);
        // The type is passed twice: the table is laid out for the very device that is connected.
        const SetupTableLayout l = LayoutSetupTable(k.type, k.type, 0, DesignSetupColumns());
        EXPECT_EQ(shownColumns(l), k.columns);
        EXPECT_EQ(l.Spectrum, k.spectrum);
        EXPECT_EQ(l.RowTop[1], 600);
        EXPECT_EQ(l.RowTop[size_t(k.lastValue)], k.lastTop);
        EXPECT_EQ(l.SetupTableHeight, k.height);
        EXPECT_EQ(l.SynchronisationCellTop, k.height - 360);
        EXPECT_EQ(l.StorageCommandsVisible, k.storageCommands);
        EXPECT_EQ(l.LiveTop[1], 710);
        EXPECT_EQ(l.LAEWeightingTop, l.RowTop[7]);
        EXPECT_EQ(l.PeakLevelTop[2], l.RowTop[11]);
    }
    // The 2144 with all 27 rows: spectrum row, weighting row and synchronisation in their places.
    const SetupTableLayout l = LayoutSetupTable(2144, 2144, 0, DesignSetupColumns());
    // These tops build on the lowest row at 9960: 360 further down are the upper lines (10320),
    // 120 more the spectrum row (10440), 360 more its weighting (10800).
    EXPECT_EQ(l.SpectrumUpperLinesTop, 10320);
    EXPECT_EQ(l.SpectrumTop, 10440);
    EXPECT_EQ(l.SpectrumWeightingTop, 10800);
    EXPECT_EQ(l.SynchronisationLabelTop, 11280);
    EXPECT_EQ(l.SynchronisationCellTop, 11520);
    EXPECT_EQ(l.RowTop[24], 600 + 9 * 360); // LAImax after the LCF rows
    EXPECT_TRUE(l.CrcVisible);
    EXPECT_EQ(l.FileInfoTop[2], 2640);
    // The index is the value's number, not its place in the list. Value 2 comes first at 2640, so
    // the 24th row lies 23 steps of 240 below it.
    EXPECT_EQ(l.FileInfoTop[30], 2640 + 23 * 240); // 24 rows, the spectrum last
    EXPECT_EQ(l.FileInfoTop[1], -1);
    EXPECT_EQ(l.FileInfoTop[23], -1);
}

TEST(SetupTableLayout, UnknownTypeKeepsTheColumnsAndHasNoRows)
{
    const SetupTableLayout first = LayoutSetupTable(2144, 2144, 0, DesignSetupColumns());
    // A type without a variant has no columns of its own, so those passed in must come back
    // unchanged. The synchronisation still gets its place: the cell is at 1320 - 360 = 960 and its
    // label 240 above that, as on the 2144.
    const SetupTableLayout l = LayoutSetupTable(2150, 0, 0, first.Columns);
    EXPECT_FALSE(l.VariantKnown);
    EXPECT_EQ(l.Columns, first.Columns);
    EXPECT_EQ(l.SetupTableHeight, 1320);
    EXPECT_EQ(l.SynchronisationLabelTop, 720);
    EXPECT_EQ(l.SynchronisationCellTop, 960);
    EXPECT_EQ(l.Spectrum, SpectrumRowKind::None);
    EXPECT_FALSE(l.StorageCommandsVisible);
    for (int v = 0; v <= 27; ++v)
        EXPECT_EQ(l.LiveTop[size_t(v)], -1) << v;
    EXPECT_EQ(l.LAEWeightingTop, -1);
}

TEST(SetupTableLayout, A2141AfterA2144LeavesNoColumnOfIt)
{
    const SetupTableLayout a = LayoutSetupTable(2144, 2144, 0, DesignSetupColumns());
    // Starting from the 2144's columns matters here: from the design columns, a column left
    // visible by the earlier layout could not show up.
    const SetupTableLayout b = LayoutSetupTable(2141, 2141, 0, a.Columns);
    EXPECT_FALSE(b.Columns[size_t(C::DisplayM2144)].Visible);
    EXPECT_FALSE(b.Columns[size_t(C::Print)].Visible);
    EXPECT_EQ(shownColumns(b), (std::vector<C>{C::Values, C::DisplayM214, C::Storage, C::Options}));
    EXPECT_EQ(b.RowTop[18], -1);
    EXPECT_FALSE(b.CrcVisible);
}

TEST(SetupTableLayout, StorageMasksFollowTheConnectedType)
{
    // Looks up the rewrite for one storage entry. The fallback 0x7777 equals none of the masks
    // expected below, so an entry without a rewrite fails the comparison instead of passing
    // unnoticed.
    auto mask = [](const SetupTableLayout &l, int entry) {
        for (const auto &[e, m] : l.StorageMaskRewrites)
            if (e == entry)
                return m;
        return qint32(0x7777);
    };
    // Before identification the load lays out a 2143 while nothing is connected.
    const SetupTableLayout load = LayoutSetupTable(2143, 0, 0, DesignSetupColumns());
    EXPECT_EQ(mask(load, 2), -31);
    EXPECT_EQ(mask(load, 8), qint32(0xFFFF8081));
    EXPECT_EQ(mask(load, 9), qint32(0xFFFF8001));
    EXPECT_FALSE(load.ResetIdVisible);
    EXPECT_FALSE(load.PrinterPanelVisible);
    const SetupTableLayout m2144 = LayoutSetupTable(2144, 2144, 0, DesignSetupColumns());
    // Read as bits, -7 has all set but 1 and 2, -255 all but 1 to 7, and -127 all but 1 to 6. Bit
    // 0 stays set in each.
    EXPECT_EQ(mask(m2144, 2), -7);
    EXPECT_EQ(mask(m2144, 17), -7);
    EXPECT_EQ(mask(m2144, 8), -255);
    EXPECT_EQ(mask(m2144, 9), -127);
    // With 1 as the third argument the mask of entry 2 regains bit 2: -3 lacks bit 1 alone.
    EXPECT_EQ(mask(LayoutSetupTable(2144, 2144, 1, DesignSetupColumns()), 2), -3);
}

// The cells a state switches on, per device.
TEST(SetupTableLayout, EnableMatrix)
{
    // The first five members go into the device state, the flags are what EnableSetupTable(true)
    // must make of them. Two flags stand for a group: the cells numbered 25 need a 2144 with
    // firmware 2.30, and print2 needs at least 2.20.
    struct Case {
        const char *what;
        int type, firmware, options, flash, features;
        bool storage1, storage13, storage18, storage25, lafn, display1, display25, print2, print25, sync,
            octaveMode, storageWeighting;
    };
    // Neighbouring cases differ in one input. Flash 0 switches off the storage and synchronisation
    // cells but leaves the percentage; options 4 instead of 6 switches off the percentage and
    // storage row 13 only.
    const Case cases[] = {
        {"2143 fw 1.40", 2143, 140, 6, 8, 0, true, true, false, false, true, false, false, false, false, true, false,
         false},
        {"no flash", 2143, 140, 6, 0, 0, false, false, false, false, true, false, false, false, false, false, false,
         false},
        {"no LAFn option", 2143, 140, 4, 8, 0, true, false, false, false, false, false, false, false, false, true,
         false, false},
        {"2144 fw 2.19", 2144, 219, 6, 8, 7, true, true, true, false, true, true, false, false, false, true, true,
         true},
        {"2144 fw 2.20", 2144, 220, 6, 8, 7, true, true, true, false, true, true, false, true, false, true, true,
         true},
        {"2144 fw 2.30", 2144, 230, 6, 8, 7, true, true, true, true, true, true, true, true, true, true, true, true},
        {"fw 1.39", 2141, 139, 6, 8, 0, true, true, false, false, true, false, false, false, false, false, false,
         false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // A new set for every case, so no cell state carries over. The order counts: the module is
        // built on the context and the view, and the table further down on the module, the tables
        // and the state.
        TempEnv env;
        AppContext ctx;
        SetupView view;
        SetupModule module(ctx, view);
        ChoiceTables tables;
        tables.Build();
        DeviceStateRecord state;
        state.DeviceType = qint16(k.type);
        state.FirmwareVersion.Value[0] = qint16(k.firmware);
        state.DeviceSoftwareOptions.Value = qint16(k.options);
        state.DeviceFlashSize.Value = qint16(k.flash);
        state.DeviceFeatureFlags.Value = qint16(k.features);
        // The meter has reported its own setup, which may then be edited.
        state.ConnectState = 2;
        state.FirmwareVersion.Received = StateTrue;
        state.SetupRepliesTaken = SetupReplyDisplay | SetupReplyStorage | SetupReplyMeasurement | SetupReplyPrint;
        SetupTable table(module, tables, state);
        table.EnableSetupTable(true);
        const SetupTableCells &c = table.Cells;
        EXPECT_EQ(c.Storage[1].Enabled, k.storage1);
        EXPECT_EQ(c.Storage[13].Enabled, k.storage13);
        EXPECT_EQ(c.Storage[18].Enabled, k.storage18);
        EXPECT_EQ(c.Storage[25].Enabled, k.storage25);
        EXPECT_EQ(c.LAFnPercent[2].Enabled, k.lafn);
        EXPECT_EQ(c.Display[1].Enabled, k.display1);
        EXPECT_EQ(c.Display[25].Enabled, k.display25);
        EXPECT_EQ(c.Print[2].Enabled, k.print2);
        EXPECT_EQ(c.Print[25].Enabled, k.print25);
        // Value 1 is never printed, so its print cell stays off even on the 2144 whose other print
        // cells are on.
        EXPECT_FALSE(c.Print[1].Enabled);
        EXPECT_EQ(c.MeasurementSynchronisation.Enabled, k.sync);
        EXPECT_EQ(c.OctaveMode.Enabled, k.octaveMode);
        EXPECT_EQ(c.OctaveStorageWeighting.Enabled, k.storageWeighting);
        EXPECT_TRUE(c.LAEWeighting.Enabled);
        // Below firmware 1.40 the synchronisation cell is not just greyed: it has no valid content
        // and shows dashes.
        if (k.firmware < 140) {
            EXPECT_EQ(c.MeasurementSynchronisation.Caption, "---");
            EXPECT_FALSE(c.MeasurementSynchronisation.Valid);
        }
        // Switching off the same table must override whatever the device state allowed a moment
        // ago.
        table.EnableSetupTable(false);
        EXPECT_FALSE(table.Cells.Storage[1].Enabled);
        EXPECT_FALSE(table.Cells.PeakLevel[1].Enabled);
    }
}

} // namespace
