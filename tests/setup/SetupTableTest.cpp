/*
 * Tests what the setup table shows of a setup, and that showing it leaves the setup alone.
 * TableRig holds a device state and a list of two setups. A test writes codes into an entry or
 * reports into the state, calls one of the table's methods to show, refresh, follow or draw, and
 * then reads Cells, the text handed to ShowMemoryUsage or the setup from OnMeter. The table works
 * on the rig's own state and list, so a change there counts from the next call on. The last test
 * pairs Drawn with a MeterCellsWatch, which is asked after each change of the state.
 */
#include "SetupFixture.h"

#include "link/DeviceState.h"
#include "setup/ChoiceTables.h"
#include "setup/MeterCells.h"
#include "setup/SetupModule.h"
#include "setup/SetupTable.h"

#include <algorithm>
#include <array>
#include <functional>

namespace {

// The setup table's logic over a list with the device's own entry and one stored setup.
struct TableRig {
    // Members are initialised in the order they are declared, so the module has to follow ctx and
    // view, and the table has to follow module, tables and state. Moving the table up would hand
    // it members that are not built yet.
    TempEnv env;
    AppContext ctx;
    SetupView view;
    SetupModule module{ctx, view};
    ChoiceTables tables;
    DeviceStateRecord state;
    SetupTable table{module, tables, state};

    TableRig(int type, int firmware, int options = 6, int flash = 8, int features = 0)
    {
        tables.Build();
        state.DeviceType = qint16(type);
        state.FirmwareVersion.Value[0] = qint16(firmware);
        // The column decides what a storage code means: code 12 reads "15 min" in column 2
        // (firmware 1.44 and up) and "10 min" in column 1. A test that changes the firmware
        // afterwards has to set the column as well.
        state.StorageTableColumn = firmware >= 144 ? 2 : 1;
        state.DeviceSoftwareOptions.Value = qint16(options);
        state.DeviceFlashSize.Value = qint16(flash);
        // A features argument of 0 means the usual flags of the type: 7 for a 2144, 6 for a 2145,
        // otherwise 1. A rig with no features at all therefore needs the state changed after
        // construction.
        state.DeviceFeatureFlags.Value = qint16(features ? features : type == 2144 ? 7 : type == 2145 ? 6 : 1);
        module.SetupList[1].SetupName = QStringLiteral("Current Configuration");
        module.SetupList[1].SourcePath = QStringLiteral("M214");
        ::InitSetupDefaults(module.SetupList[1]);
        // The copy is taken after the defaults are filled in, so both entries start with the same
        // codes and differ in name and path only. Entries count from 1, which makes the stored
        // setup entry 2.
        DeviceSetupRecord stored = module.SetupList[1];
        stored.SetupName = QStringLiteral("Stored");
        stored.SourcePath = QStringLiteral("/tmp/Stored.xml");
        module.SetupList.Append(stored);
    }
    DeviceSetupRecord &entry(int n) { return module.SetupList[n]; }
    // Identified, and its firmware, options, flash and features replies are in.
    void reported()
    {
        state.ConnectState = 2;
        state.FirmwareVersion.Received = StateTrue;
        // Only the marks are set here; the values are those the constructor stored. The firmware
        // is marked on its own because its value is an array, a different type from the three in
        // this list.
        for (StateItem<qint16> *item : {&state.DeviceSoftwareOptions, &state.DeviceFlashSize, &state.DeviceFeatureFlags})
            item->Received = StateTrue;
        state.SetupRepliesTaken = SetupReplyDisplay | SetupReplyStorage | SetupReplyMeasurement | SetupReplyPrint;
    }
};

// One expected cell. The function picks it out of Cells after the setup is shown, and the name
// serves only to label a failure. An invalid storage or display cell is expected to hold 99, an
// invalid print or synchronisation cell 0.
struct Expect {
    const char *cell;
    std::function<const SetupCell &(const SetupTableCells &)> of;
    QString caption;
    bool valid;
    int value;
};

Expect storage(int v, const char *caption, bool valid, int value)
{
    // The return type has to be spelled out. Left to deduction, the lambda would return a copy of
    // the cell, and the reference promised by the function type would then point to a temporary
    // that is already gone.
    return {"storage", [v](const SetupTableCells &c) -> const SetupCell & { return c.Storage[size_t(v)]; },
            QString::fromLatin1(caption), valid, value};
}
Expect display(int v, const char *caption, bool valid, int value)
{
    return {"display", [v](const SetupTableCells &c) -> const SetupCell & { return c.Display[size_t(v)]; },
            QString::fromLatin1(caption), valid, value};
}
Expect print(int v, const char *caption, bool valid, int value)
{
    return {"print", [v](const SetupTableCells &c) -> const SetupCell & { return c.Print[size_t(v)]; },
            QString::fromLatin1(caption), valid, value};
}
Expect sync(const char *caption, bool valid, int value)
{
    return {"sync", [](const SetupTableCells &c) -> const SetupCell & { return c.MeasurementSynchronisation; },
            QString::fromLatin1(caption), valid, value};
}

// ShowSetup of a stored setup: what representative cells show, by variant, firmware, options and flash.
TEST(SetupTableShow, CellsOfAStoredSetup)
{
    struct Case {
        const char *what;
        int type, firmware, options, flash;
        std::function<void(DeviceSetupRecord &)> set;
        std::vector<Expect> expect;
    };
    const Case cases[] = {
        {"2143 storage and display captions by column", 2143, 144, 6, 8,
         [](DeviceSetupRecord &r) {
             // Codes 2 and 12 are offered in their rows and keep their number as the cell's value.
             // Code 1 is refused in row 3, so that cell turns invalid. The synchronisation flag is
             // -1 in the record but 1 in the cell.
             r.StorageCode[1] = 2;
             r.StorageCode[2] = 12;
             r.StorageCode[3] = 1; // LAS does not offer "Automatic"
             r.DisplayCode[1] = 5;
             r.Synchronisation = -1;
         },
         {storage(1, "62,5 ms", true, 2), storage(2, "15 min", true, 12), storage(3, "---", false, 99),
          display(1, "500 ms", true, 5), print(2, "---", false, 0), sync("On the Hour", true, 1)}},
        {"below firmware 1.44 code 12 is ten minutes", 2141, 143, 6, 8,
         [](DeviceSetupRecord &r) { r.StorageCode[2] = 12; }, {storage(2, "10 min", true, 12)}},
        {"no flash", 2143, 144, 6, 0, [](DeviceSetupRecord &r) { r.StorageCode[1] = 2; },
         {storage(1, "---", false, 99), storage(30, "---", false, 99), sync("---", false, 0)}},
        {"a code above 15 shows as 0", 2143, 144, 6, 8,
         [](DeviceSetupRecord &r) {
             // A code out of range is treated differently from one that the row refuses: 20, 40
             // and 17 fall back to a valid 0, while a refused code gives dashes and 99.
             r.StorageCode[5] = 20;
             r.StorageCode[30] = 40;
             r.DisplayCode[6] = 17;
         },
         {storage(5, "Disabled", true, 0), storage(30, "Disabled", true, 0), display(6, "Disabled", true, 0)}},
        {"2144 fw 2.19 has no values 25 to 27", 2144, 219, 6, 8,
         [](DeviceSetupRecord &r) {
             // Row 25 holds good codes in all three columns, yet each cell shows dashes, because
             // this firmware lacks the value. Print row 2 is the counter-check: the same code 15
             // is shown there.
             r.StorageCode[25] = 6;
             r.DisplayCode[25] = 6;
             r.PrintCode[25] = 15;
             r.PrintCode[2] = 15;
             r.PrintCode[1] = 0;
         },
         {storage(25, "---", false, 99), display(25, "---", false, 99), print(25, "---", false, 0),
          print(2, "Result", true, 15), print(1, "---", false, 0), storage(30, "Disabled", true, 0)}},
        {"2144 fw 2.30", 2144, 230, 6, 8,
         [](DeviceSetupRecord &r) {
             r.StorageCode[25] = 6;
             r.DisplayCode[25] = 6;
             r.PrintCode[25] = 15;
             r.DisplayCode[28] = 2; // the spectrum offers 3 and above
         },
         {storage(25, "1 sec", true, 6), display(25, "1 sec", true, 6), print(25, "Result", true, 15),
          display(28, "---", false, 99), sync("Disabled", true, 0)}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TableRig rig(k.type, k.firmware, k.options, k.flash);
        // The codes go in before ShowSetup, which draws the cells from the entry. The rig is not
        // marked as reported here, so these captions rest on the type, firmware, options and flash
        // values alone.
        k.set(rig.entry(2));
        rig.table.ShowSetup(2);
        EXPECT_EQ(rig.module.ShownSetup, 2);
        EXPECT_FALSE(rig.module.FillingSetupTable);
        for (const Expect &e : k.expect) {
            const SetupCell &c = e.of(rig.table.Cells);
            EXPECT_EQ(c.Caption, e.caption) << e.cell;
            EXPECT_EQ(c.Valid, e.valid) << e.cell << ' ' << e.caption.toStdString();
            EXPECT_EQ(c.Value, e.value) << e.cell << ' ' << e.caption.toStdString();
        }
    }
}

// The refreshes of the device's own setup: enabling by state and options; nothing while another entry shows.
TEST(SetupTableShow, RefreshesOfTheDevicesOwnSetup)
{
    {
        SCOPED_TRACE("measuring, no LAFn option");
        TableRig rig(2143, 144, 4, 8);
        rig.reported();
        rig.state.DeviceState.Value = 11;
        rig.entry(1).StorageCode[13] = 10;
        rig.entry(1).StorageCode[6] = 6;
        // All 31 low bits are set, so a box that stays unchecked below is held back by the missing
        // option (13) or by the variant (24), not by the mask.
        rig.entry(1).DisplayMask = 0x7FFFFFFF;
        rig.table.ShowStorageSetup();
        rig.table.ShowDisplaySetup();
        const SetupTableCells &c = rig.table.Cells;
        EXPECT_EQ(c.Storage[6].Caption, "1 sec");
        EXPECT_FALSE(c.Storage[6].Enabled);
        EXPECT_EQ(c.Storage[13].Caption, "---");
        EXPECT_FALSE(c.Storage[13].Valid);
        EXPECT_FALSE(c.Storage[23].Valid);
        EXPECT_FALSE(c.KernoDisplay[13].Checked);
        EXPECT_FALSE(c.KernoDisplay[13].Enabled);
        EXPECT_FALSE(c.KernoDisplay[1].Enabled);
        EXPECT_TRUE(c.KernoDisplay[2].Checked);
        EXPECT_FALSE(c.KernoDisplay[24].Checked);
    }
    {
        SCOPED_TRACE("2144 fw 2.20 stopped");
        TableRig rig(2144, 220);
        rig.reported();
        rig.state.DeviceState.Value = 10;
        rig.entry(1).DisplayMask = 0x7FFFFFFE;
        // Code 0 is a valid "off", while code 2 is refused in row 5 and leaves the cell at 99.
        // Both have to end up as display off in the location cells.
        rig.entry(1).DisplayCode[4] = 0;
        rig.entry(1).DisplayCode[5] = 2; // not allowed there
        rig.table.ShowSetupOptions();
        rig.table.ShowDisplaySetup();
        rig.table.ShowPrintSetup();
        const SetupTableCells &c = rig.table.Cells;
        EXPECT_TRUE(c.Location[4].DisplayOff);
        EXPECT_TRUE(c.Location[5].DisplayOff); // an invalid cell shows off after the option refresh
        EXPECT_EQ(c.Display[5].Value, 99);
        EXPECT_TRUE(c.Display[24].Enabled);
        EXPECT_FALSE(c.Display[25].Enabled);
        // Value 11 is one of the counters the 2144 never has on its display, so its location stays
        // at 0 and cannot be changed, although its bit in the mask is set.
        EXPECT_EQ(c.Location[11].Value, 0);
        EXPECT_FALSE(c.Location[11].Enabled);
        EXPECT_EQ(c.Location[25].Value, 0);
        // Row 3 is one of the values that are never printed; row 4 shows that the print column as
        // such is switched on.
        EXPECT_FALSE(c.Print[3].Enabled);
        EXPECT_TRUE(c.Print[4].Enabled);
    }
    {
        SCOPED_TRACE("another entry shown");
        TableRig rig(2144, 230);
        // With entry 2 shown, the changes to entry 1 below must not reach the cells, whichever
        // refresh runs. The cells are compared with a copy taken before the refreshes; a reference
        // would compare them with themselves.
        rig.table.ShowSetup(2);
        rig.entry(1).StorageCode[6] = 6;
        rig.entry(1).PeakThreshold[1] = 97;
        const SetupTableCells before = rig.table.Cells;
        rig.table.ShowDisplaySetup();
        rig.table.ShowSetupOptions();
        rig.table.ShowStorageSetup();
        rig.table.ShowPrintSetup();
        EXPECT_EQ(rig.table.Cells, before);
        EXPECT_FALSE(rig.module.FillingSetupTable);
    }
}

// A threshold and a percentage are drawn from the entry: a listed value as its row, a free one as row 0 with its
// number in the caption; a percentage the meter cannot take as "---", greyed.
TEST(SetupTableShow, ThresholdsAndPercentages)
{
    TableRig rig(2143, 144);
    rig.reported();
    rig.table.ShowSetup(2);
    // A reference into the table's cells, so each Draw below shows through it without fetching the
    // cell again.
    const SetupCell &peak = rig.table.Cells.PeakLevel[1];
    struct Threshold {
        qint16 value;
        int row;
        const char *caption;
    };
    // A free threshold that changes to another free one gets its number too.
    for (const Threshold &t : {Threshold{130, 6, "> 130 dB"}, {128, 0, "> 128 dB"}, {97, 0, "> 97 dB"},
                               {130, 6, "> 130 dB"}}) {
        SCOPED_TRACE(t.value);
        // 130 is a listed threshold and selects row 6. 128 and 97 are not listed and both give row
        // 0, so between those two the caption alone tells that the cell was drawn again.
        rig.entry(2).PeakThreshold[1] = t.value;
        rig.table.Draw();
        EXPECT_EQ(peak.Value, t.row);
        EXPECT_EQ(peak.Caption, t.caption);
        EXPECT_TRUE(peak.Valid && peak.Enabled);
    }

    const SetupCell &lafn = rig.table.Cells.LAFnPercent[2];
    for (qint16 percent : {42, 43}) {
        rig.entry(2).LAFnPercent[2] = percent;
        rig.table.Draw();
        EXPECT_EQ(lafn.Caption, QStringLiteral("%1 %").arg(percent));
        EXPECT_EQ(lafn.Value, 0);
        EXPECT_TRUE(lafn.Valid && lafn.Enabled);
    }
    // Options 4 lacks the bit of value 2 that the percentages depend on; the 6 set by the rig has
    // it.
    rig.state.DeviceSoftwareOptions.Value = 4;
    rig.table.Draw();
    EXPECT_EQ(lafn.Caption, "---");
    EXPECT_FALSE(lafn.Valid);
    EXPECT_FALSE(lafn.Enabled);
    EXPECT_EQ(rig.entry(2).LAFnPercent[2], 43) << "the entry keeps the percentage";
}

TEST(SetupTableShow, MemoryEstimate)
{
    struct Case {
        const char *what;
        int type, firmware, flash;
        std::optional<QString> text;
    };
    // Day and week follow from the unrounded hourly figure: about 32.527 kB gives 780.6 for 24
    // hours and 5464.5 for 168, whereas the rounded 32.5 would give 780.0. Without flash all three
    // figures are the same 32.0.
    const Case cases[] = {
        {"small variant", 2143, 144, 8,
         "Memory usage: Hour = 32.5 kB  /  Day = 780.6 kB  /  Week = 5464.5 kB"},
        {"2144", 2144, 230, 8, "Memory usage: Hour = 39.8 kB  /  Day = 954.1 kB  /  Week = 6678.9 kB"},
        {"no flash", 2143, 144, 0, "Memory usage: Hour = 32.0 kB  /  Day = 32.0 kB  /  Week = 32.0 kB"},
        // No figure it cannot back: an earlier one is cleared.
        {"before the firmware reply", 2143, 0, 8, QString()},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TableRig rig(k.type, k.firmware, 6, k.flash);
        rig.reported();
        // The rig's constructor gives firmware 0 column 1, so the state before the firmware reply
        // has to be made by hand.
        if (k.firmware == 0)
            rig.state.StorageTableColumn = 0;
        DeviceSetupRecord &r = rig.entry(2);
        // All storage rows are cleared first, so the figure comes from the one row set next and
        // does not depend on the defaults.
        r.StorageCode.fill(0);
        r.StorageCode[6] = 6; // LAeq every second
        // The starting text matches no expected result. If the table never called ShowMemoryUsage,
        // the comparison would fail, also in the case that expects the text to be cleared.
        std::optional<QString> shown = QStringLiteral("untouched");
        rig.table.ShowMemoryUsage = [&](const std::optional<QString> &t) { shown = t; };
        rig.table.ShowSetup(2);
        EXPECT_EQ(shown, k.text);
    }
}

// The estimate in the status bar is the one of the shown cells: counted again when the meter's storage setup
// arrives, and on a reconnect never another figure on the way.
TEST(SetupTableShow, MemoryEstimateFollowsTheShownSetup)
{
    {
        SCOPED_TRACE("the meter's own setup arrives");
        TableRig rig(2143, 144);
        rig.reported();
        std::optional<QString> shown;
        rig.table.ShowMemoryUsage = [&](const std::optional<QString> &t) { shown = t; };
        rig.table.ShowSetup(1);
        ASSERT_TRUE(shown);
        // Writes into the entry directly, as the reply would, and then calls the refresh that goes
        // with it. The new figure must arrive through the callback without another ShowSetup.
        rig.entry(1).StorageCode[6] = 6; // the storage reply: LAeq every second
        rig.table.ShowStorageSetup();
        EXPECT_EQ(shown, rig.table.MemoryUsageText());
        EXPECT_EQ(shown->toStdString(), "Memory usage: Hour = 32.5 kB  /  Day = 780.6 kB  /  Week = 5464.5 kB");
    }
    {
        SCOPED_TRACE("a stored setup through a reconnect");
        TableRig rig(2144, 230);
        rig.reported();
        rig.entry(2).StorageCode[6] = 6;
        QStringList shown;
        rig.table.ShowMemoryUsage = [&](const std::optional<QString> &t) {
            // Blank texts are left out on purpose: the status bar may go empty during the
            // reconnect, but a figure that does appear has to be the right one.
            if (t && !t->isEmpty())
                shown << *t;
        };
        rig.table.ShowSetup(2);
        ASSERT_EQ(shown.size(), 1);
        const QString figure = shown.front();
        DeviceStateRecord &s = rig.state;
        // Saved now because the first step clears the state; the later steps report these same
        // values again.
        const int options = s.DeviceSoftwareOptions.Value, features = s.DeviceFeatureFlags.Value;
        // Each step as the session brings it, the status bar refreshed after each as a tab click would.
        const std::function<void()> steps[] = {
            [&] { ClearDeviceState(s), s.ConnectState = 1; },
            [&] { s.ConnectState = 2; },
            [&] {
                s.FirmwareVersion.Value[0] = 230;
                s.FirmwareVersion.Received = StateTrue;
                s.StorageTableColumn = 2;
            },
            [&] { s.DeviceFeatureFlags.Store(qint16(features)); },
            [&] { s.DeviceFlashSize.Store(8); },
            [&] { s.DeviceSoftwareOptions.Store(qint16(options)); },
            [&] {
                s.SetupRepliesTaken = SetupReplyDisplay | SetupReplyStorage | SetupReplyMeasurement | SetupReplyPrint;
            },
        };
        // FollowMeter comes first so that the table has taken in the new state before the memory
        // text is asked for. Doing this after every step catches a wrong figure that would last
        // for one step only.
        for (const auto &step : steps) {
            step();
            rig.table.FollowMeter();
            rig.table.DisplayMemoryUsage();
        }
        // Without this count the loop below would pass on the first figure alone, even if none
        // came back after the reconnect.
        ASSERT_GE(shown.size(), 2) << "the figure comes back once the meter has said what it takes and holds";
        for (const QString &t : shown)
            EXPECT_EQ(t.toStdString(), figure.toStdString());
    }
}

// The table is drawn from the setup and never read back: showing it, the meter's reports, following another
// meter and switching the cells leave every entry as it was; what Apply would send of it is its codes where
// they show (the boxes its variant fills among them).
TEST(SetupTableShow, ShowingNeverChangesTheSetup)
{
    for (int type : {2141, 2142, 2143, 2144, 2145}) {
        SCOPED_TRACE(type);
        TableRig rig(type, type == 2144 ? 230 : 144);
        rig.reported();
        DeviceSetupRecord &r = rig.entry(2);
        // The codes go into all 27 rows whatever the type, so the entry also holds codes the table
        // cannot show, such as rows 25 to 27 on anything but the 2144. Those must survive as well.
        for (int v = 1; v <= 27; ++v) {
            r.StorageCode[size_t(v)] = 15;
            r.DisplayCode[size_t(v)] = 15;
            r.PrintCode[size_t(v)] = 15;
        }
        r.StorageCode[1] = r.StorageCode[3] = r.StorageCode[18] = 2;
        r.StorageCode[23] = 7;
        r.DisplayCode[1] = r.DisplayCode[3] = r.DisplayCode[18] = 5;
        r.DisplayCode[23] = 7;
        r.DisplayCode[28] = 6;
        r.StorageCode[30] = 6;
        // Index 0 is unused. 97 here and 42 in the percentages are not in the choice lists and
        // show as row 0 with their number in the caption, so reading the cells back would lose
        // them.
        r.PeakThreshold = {0, 97, 135, 140};
        r.LAFnPercent = {0, 5, 42, 95};
        r.LAEWeighting = 1;
        r.Synchronisation = -1;
        r.DisplayMask = 0x0123ABCE;
        // Both copies are taken once the entry is complete and before the first call to the table;
        // everything up to the comparison must leave the two entries equal to them.
        const DeviceSetupRecord one = rig.entry(1), two = r;
        rig.table.ShowSetup(2);
        rig.table.ShowDisplaySetup();
        rig.table.ShowSetupOptions();
        rig.table.ShowStorageSetup();
        rig.table.ShowPrintSetup();
        rig.table.EnableSetupTable(false);
        // Taking the options away greys the percentages, the moment at which a table that wrote
        // its cells back would damage the entry.
        rig.state.DeviceSoftwareOptions.Store(0);
        rig.table.FollowMeter();
        rig.table.ShowSetup(1);
        rig.table.ShowSetup(2);
        EXPECT_EQ(rig.entry(1), one);
        EXPECT_EQ(rig.entry(2), two);
        // The options have to return before OnMeter is asked: without them the percentages in its
        // result would be the meter's own, not those of the setup.
        rig.state.DeviceSoftwareOptions.Store(6);
        rig.table.FollowMeter();
        const DeviceSetupRecord sent = rig.table.OnMeter(2);
        EXPECT_EQ(sent.PeakThreshold, r.PeakThreshold);
        EXPECT_EQ(sent.LAFnPercent, r.LAFnPercent);
        EXPECT_EQ(sent.LAEWeighting, 1);
        EXPECT_EQ(sent.Synchronisation, -1);
        EXPECT_EQ(sent.StorageCode[1], 2);
        // Only the boxes this variant fills are compared, since the other bits of the result need
        // not come from the setup.
        const quint32 filled = rig.table.Meter().FilledBoxes;
        EXPECT_EQ(quint32(sent.DisplayMask) & filled, quint32(0x0123ABCE) & filled);
    }
}

// Entry 1 keeps its address while entries come and go: the reply handlers write through a pointer to it.
TEST(SetupTableShow, EntryOneStaysInPlace)
{
    DeviceSetupList list;
    DeviceSetupRecord *one = &list[1];
    // A hundred further entries make the list grow far beyond its single first one, so storage
    // that moves when it grows would change the address taken above.
    for (int i = 0; i < 100; ++i)
        list.Append(list[1]);
    EXPECT_TRUE(list.Remove(50));
    // Entry 1 cannot be removed: the call is refused and says so. Reset drops the others and must
    // leave entry 1 where it is.
    EXPECT_FALSE(list.Remove(1));
    list.Reset();
    EXPECT_EQ(&list[1], one);
    EXPECT_EQ(list.N(), 1);
}

// The session redraws the table when the watch of what the meter takes says so: whatever order the meter's reports
// come in, the link going among them, every report that changes what the table draws is announced.
TEST(SetupTableShow, EveryChangeOfWhatIsDrawnIsAnnounced)
{
    enum Report { Firmware, Options, Features, Flash };
    for (const int type : {2141, 2143, 2144, 2145}) {
        for (const int shown : {1, 2}) {
            // The order has to start out ascending, because next_permutation runs upwards and
            // returns false after the last one. That way the loop covers all 24 orders.
            std::array<Report, 4> order{Firmware, Options, Features, Flash};
            do {
                // The number is the index of the report after which the link goes. -1 matches no
                // index, so in that round the link stays up; 1 and 2 cut it after the second and
                // the third report.
                for (const int goneAfter : {-1, 1, 2}) {
                    SCOPED_TRACE(testing::Message() << type << " showing entry " << shown << ", reports in order "
                                                    << order[0] << order[1] << order[2] << order[3]
                                                    << ", link gone after " << goneAfter);
                    TableRig rig(type, 140, 6, 8);
                    const int features = type == 2144 ? 7 : type == 2145 ? 6 : 1;
                    // The constructor has already filled in every value, which would leave the
                    // reports nothing to change. The state is therefore cleared, and the type and
                    // the connection are set again.
                    ClearDeviceState(rig.state);
                    rig.state.DeviceType = qint16(type);
                    rig.state.ConnectState = 2;
                    rig.table.ShowSetup(shown);
                    MeterCellsWatch watch;
                    // This first call gives the watch its starting point, so its answer is not
                    // looked at.
                    watch.Changed(rig.state);
                    auto step = [&](const char *what, const std::function<void()> &report) {
                        const SetupTableCells before = rig.table.Drawn();
                        report();
                        // The watch is asked after every report, not only when the drawing
                        // changed, so each answer concerns that one report. The check goes one
                        // way: a change needs an announcement, but an announcement without a
                        // change is accepted.
                        const bool announced = watch.Changed(rig.state);
                        if (rig.table.Drawn() != before) {
                            EXPECT_TRUE(announced) << what << " changed what the table draws, unannounced";
                        }
                    };
                    for (int i = 0; i < 4; ++i) {
                        switch (order[size_t(i)]) {
                        case Firmware:
                            step("the firmware", [&] {
                                rig.state.FirmwareVersion.Value[0] = 140;
                                rig.state.FirmwareVersion.Received = StateTrue;
                                rig.state.StorageTableColumn = 1;
                            });
                            break;
                        case Options:
                            step("the options", [&] { rig.state.DeviceSoftwareOptions.Store(6); });
                            break;
                        case Features:
                            step("the features", [&] { rig.state.DeviceFeatureFlags.Store(qint16(features)); });
                            break;
                        case Flash:
                            step("the flash", [&] { rig.state.DeviceFlashSize.Store(8); });
                            break;
                        }
                        if (i == goneAfter) {
                            step("the link gone", [&] {
                                // What was reported so far is lost here and not sent again. With
                                // 1, for example, the first two reports stay missing and only the
                                // last two arrive on the new link.
                                ClearDeviceState(rig.state);
                                rig.state.DeviceType = qint16(type);
                                rig.state.ConnectState = 1;
                            });
                            step("the link back", [&] { rig.state.ConnectState = 2; });
                        }
                    }
                    // Ends the test at the first combination that fails; otherwise one fault could
                    // be repeated over hundreds of rounds (4 types, 2 entries, 24 orders and 3
                    // link cases make 576).
                    if (HasFailure())
                        return;
                }
            } while (std::next_permutation(order.begin(), order.end()));
        }
    }
}

} // namespace
