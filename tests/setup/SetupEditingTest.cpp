#include "SetupFixture.h"

#include "link/DeviceState.h"
#include "setup/ChoiceTables.h"
#include "setup/SetupEditing.h"
#include "setup/SetupModule.h"
#include "setup/SetupTable.h"
#include "setup/SetupTransfer.h"

namespace {

// The editing logic over the device's own setup, shown, with a recorder of the window's side.
struct EditRig {
    TempEnv env;
    AppContext ctx;
    SetupView view;
    SetupModule module{ctx, view};
    ChoiceTables tables;
    DeviceStateRecord state;
    SetupTable table{module, tables, state};
    SetupEditor editor{module, table, tables, state};
    QStringList highlights;

    EditRig(int type = 2144, int firmware = 230, int connect = 2)
    {
        tables.Build();
        state.ConnectState = qint16(connect);
        state.DeviceType = qint16(type);
        state.FirmwareVersion.Value[0] = qint16(firmware);
        state.StorageTableColumn = firmware >= 144 ? 2 : firmware > 0 ? 1 : 0;
        state.DeviceSoftwareOptions.Value = 6;
        state.DeviceFlashSize.Value = 8;
        state.DeviceFeatureFlags.Value = type == 2144 ? 7 : 1;
        // The meter has reported its own setup: it may be edited.
        if (firmware > 0) {
            state.FirmwareVersion.Received = StateTrue;
            state.SetupRepliesTaken = SetupReplyDisplay | SetupReplyStorage | SetupReplyMeasurement | SetupReplyPrint;
        }
        module.SetupList[1].SetupName = QStringLiteral("Current Configuration");
        module.SetupList[1].SourcePath = QStringLiteral("M214");
        ::InitSetupDefaults(module.SetupList[1]);
        editor.StartHighlight = [this](bool storage) { highlights << (storage ? "storage" : "display"); };
    }
    SetupCommandTexts sent() const
    {
        return BuildSetupCommands(table.OnMeter(module.ShownSetup), table.Meter());
    }
    // The rows for a code.
    int rowOf(const CellRef &c, int code)
    {
        const ListOffer o = editor.Offer(c);
        for (size_t i = 0; i < o.Codes.size(); ++i)
            if (o.Codes[i] == code)
                return int(i);
        return -1;
    }
};

CellRef storage(int v) { return {CellFamily::Storage, v}; }
CellRef display(int v) { return {CellFamily::Display, v}; }

TEST(SetupEditing, RowsOfferedAndSelectedAtOpening)
{
    EditRig rig(2144, 230);
    // A code LAF cannot store shows "---": no row of the list is its own.
    rig.module.SetupList[1].StorageCode[1] = 5;
    ListOffer laf = rig.editor.Offer(storage(1));
    EXPECT_TRUE(laf.Opens);
    EXPECT_EQ(laf.Rows, QStringList({"Disabled", "62,5 ms", "125 ms", "250 ms"}));
    EXPECT_EQ(laf.HeightTwips, 1040);
    EXPECT_EQ(laf.SelectedRow, -1);
    rig.module.SetupList[1].StorageCode[1] = 3;
    EXPECT_EQ(rig.editor.Offer(storage(1)).SelectedRow, 2);

    // The entry's row is selected; a setting without one (no LAE weighting, no spectrum weighting) opens at the
    // list's default row.
    DeviceSetupRecord &e = rig.module.SetupList[1];
    e.PeakThreshold[1] = 125;
    e.LAFnPercent[2] = 90;
    e.LAEWeighting = 5;
    e.ThirdOctave = -1;
    e.OctaveStorageWeight = 7;
    e.Synchronisation = -1;
    struct Case {
        const char *what;
        CellRef cell;
        QString selected;
    };
    for (const Case &k : {Case{"threshold", {CellFamily::PeakLevel, 1}, "> 125 dB"},
                          Case{"percentage", {CellFamily::LAFnPercent, 2}, "90 %"},
                          Case{"LAE", {CellFamily::LAEWeighting, 0}, "Weighting 8 hours"},
                          Case{"octave mode", {CellFamily::OctaveMode, 0}, "1/3 Octave Mode"},
                          Case{"weighting", {CellFamily::OctaveStorageWeighting, 0}, "A-Weighting"},
                          Case{"synchronisation", {CellFamily::Synchronisation, 0}, "On the Hour"}}) {
        const ListOffer o = rig.editor.Offer(k.cell);
        ASSERT_TRUE(o.Opens) << k.what;
        ASSERT_GE(o.SelectedRow, 0) << k.what;
        EXPECT_EQ(o.Rows[o.SelectedRow], k.selected) << k.what;
    }
    // Captions by column: code 12 and code 15.
    EditRig old(2143, 143);
    EXPECT_EQ(old.editor.Offer(storage(2)).Rows.contains("10 min"), true);
    EXPECT_EQ(rig.editor.Offer(storage(2)).Rows.contains("15 min"), true);
    EXPECT_TRUE(rig.editor.Offer(storage(2)).Rows.contains("Result only"));
    EXPECT_TRUE(rig.editor.Offer(display(2)).Rows.contains("Result"));

    // Who opens nothing.
    EditRig small(2143, 144);
    EXPECT_FALSE(small.editor.Offer(display(2)).Opens);
    EXPECT_FALSE(small.editor.Offer({CellFamily::Print, 2}).Opens);
    EXPECT_TRUE(small.editor.Offer(storage(2)).Opens);
    EditRig early(2143, 0);
    EXPECT_FALSE(early.editor.Offer(storage(2)).Opens);
    EditRig offline(2144, 230, 0);
    // The device's own setup is not the user's before the meter has reported it: a stored setup is shown.
    DeviceSetupRecord stored = offline.module.SetupList[1];
    stored.SourcePath = QStringLiteral("/setups/Stored.xml");
    offline.table.ShowSetup(offline.module.SetupList.Append(stored));
    for (CellRef c : {storage(2), display(2), CellRef{CellFamily::PeakLevel, 1}, CellRef{CellFamily::LAEWeighting, 0}})
        EXPECT_FALSE(offline.editor.Offer(c).Opens);
    EXPECT_TRUE(offline.editor.Offer({CellFamily::Synchronisation, 0}).Opens);
}

TEST(SetupEditing, FirstEditMakesOneCopyAndTheSameCodeChangesNothing)
{
    EditRig rig;
    rig.module.SetupList[1].StorageCode[6] = 6;
    rig.table.ShowSetup(1);
    int estimates = 0;
    rig.table.ShowMemoryUsage = [&](const std::optional<QString> &) { ++estimates; };
    rig.editor.Apply(storage(6), rig.rowOf(storage(6), 6));
    EXPECT_EQ(rig.module.SetupList.N(), 1);
    EXPECT_EQ(estimates, 1); // the estimate is refreshed all the same
    rig.editor.Apply(storage(6), rig.rowOf(storage(6), 8));
    ASSERT_EQ(rig.module.SetupList.N(), 2);
    EXPECT_EQ(rig.module.ShownSetup, 2);
    EXPECT_EQ(rig.module.SetupList[1].StorageCode[6], 6); // the device's own setup is never edited
    EXPECT_EQ(rig.module.SetupList[2].StorageCode[6], 8); // the edit is in the copy
    EXPECT_EQ(rig.table.Cells.Storage[6].Caption, "10 sec");
    rig.editor.Apply(storage(6), rig.rowOf(storage(6), 9));
    EXPECT_EQ(rig.module.SetupList.N(), 2);
    EXPECT_EQ(rig.table.Cells.Storage[6].Value, 9);
}

TEST(SetupEditing, LinkedRows)
{
    {
        SCOPED_TRACE("display LCpeak> rows");
        EditRig rig;
        rig.table.ShowSetup(1);
        rig.editor.Apply(display(11), rig.rowOf(display(11), 6));
        for (int v : {10, 11, 12}) {
            EXPECT_EQ(rig.table.Cells.Display[size_t(v)].Caption, "1 sec") << v;
            EXPECT_EQ(rig.table.Cells.Display[size_t(v)].Highlight, v != 11) << v;
        }
        for (int v : {13, 14, 15})
            EXPECT_FALSE(rig.table.Cells.Display[size_t(v)].Highlight);
        EXPECT_EQ(rig.highlights, QStringList{"display"});
        rig.editor.Apply(display(14), rig.rowOf(display(14), 0));
        for (int v : {13, 14, 15}) {
            EXPECT_EQ(rig.table.Cells.Display[size_t(v)].Caption, "Disabled");
            EXPECT_TRUE(rig.table.Cells.Location[size_t(v)].DisplayOff);
        }
    }
    struct Case {
        const char *what;
        int firmware, code;
        std::array<int, 3> before, after;
    };
    for (const Case &k : {Case{"active cells follow", 127, 11, {6, 0, 15}, {11, 0, 15}},
                          Case{"only active ones", 127, 11, {6, 7, 0}, {11, 11, 0}},
                          Case{"firmware 1.26", 126, 11, {6, 7, 8}, {11, 7, 8}},
                          Case{"to result only", 127, 15, {6, 7, 8}, {15, 7, 8}}}) {
        SCOPED_TRACE(k.what);
        EditRig rig(2143, k.firmware);
        for (int i = 0; i < 3; ++i)
            rig.module.SetupList[1].StorageCode[size_t(13 + i)] = qint16(k.before[size_t(i)]);
        rig.table.ShowSetup(1);
        rig.editor.Apply(storage(13), rig.rowOf(storage(13), k.code));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(rig.table.Cells.Storage[size_t(13 + i)].Value, k.after[size_t(i)]) << i;
    }
}

TEST(SetupEditing, FreeValuesThroughTheSeam)
{
    EditRig rig;
    rig.module.SetupList[1].PeakThreshold[1] = 125;
    rig.module.SetupList[1].LAFnPercent[1] = 5;
    rig.table.ShowSetup(1);
    FreeValueRequest asked;
    std::function<void(bool, double)> close;
    rig.editor.AskFreeValue = [&](const FreeValueRequest &r, std::function<void(bool, double)> done) {
        asked = r;
        close = std::move(done);
    };
    const CellRef peak{CellFamily::PeakLevel, 1};
    rig.editor.Apply(peak, 0);
    EXPECT_EQ(asked.Description, "PeakLevel");
    EXPECT_EQ(asked.Minimum, 70);
    EXPECT_EQ(asked.Maximum, 143);
    EXPECT_EQ(asked.Value, 125);
    // While the dialog is open no threshold or percentage list opens.
    EXPECT_FALSE(rig.editor.Offer(peak).Opens);
    EXPECT_FALSE(rig.editor.Offer({CellFamily::LAFnPercent, 2}).Opens);
    close(false, 0);
    EXPECT_EQ(rig.table.Cells.PeakLevel[1].Caption, "> 125 dB");
    EXPECT_EQ(rig.module.SetupList.N(), 1);
    rig.editor.Apply(peak, 0);
    close(true, 97);
    EXPECT_EQ(rig.table.Cells.PeakLevel[1].Caption, "> 97 dB");
    EXPECT_EQ(rig.table.Cells.PeakLevel[1].Value, 0);
    EXPECT_EQ(rig.module.SetupList.N(), 2);
    const CellRef lafn{CellFamily::LAFnPercent, 1};
    rig.editor.Apply(lafn, 0);
    EXPECT_EQ(asked.Description, "LAFn value");
    EXPECT_EQ(asked.Value, 5);
    close(true, 42);
    EXPECT_EQ(rig.table.Cells.LAFnPercent[1].Caption, "42 %");
    // A row outside the list does nothing.
    rig.editor.Apply(storage(1), -1);
    rig.editor.Apply(storage(1), 99);
}

// The table holds what its entry, the meter and the view's own state (the open list, the linked cells in light red)
// draw, after every kind of edit: nothing is written into a cell after it is drawn. A free threshold equal to a row of
// the list is that row, as the entry holds nothing else.
TEST(SetupEditing, TheCellsAreWhatTheEntryDraws)
{
    EditRig rig;
    rig.table.ShowSetup(1);
    std::function<void(bool, double)> close;
    rig.editor.AskFreeValue = [&](const FreeValueRequest &, std::function<void(bool, double)> done) {
        close = std::move(done);
    };
    const CellRef peak{CellFamily::PeakLevel, 2};
    const auto drawnAfter = [&](const char *what, const std::function<void()> &act) {
        SCOPED_TRACE(what);
        act();
        const SetupTableCells drawn = rig.table.Drawn();
        EXPECT_TRUE(rig.table.Cells == drawn) << [&] {
            // The cells that differ, as "family/index: held value caption, drawn value caption".
            std::string out;
            for (int f = 0; f <= int(CellFamily::Synchronisation); ++f)
                for (int i = 0; i <= 30; ++i) {
                    const CellRef c{CellFamily(f), i};
                    const bool array = f <= int(CellFamily::Print) || c.Family == CellFamily::PeakLevel ||
                                       c.Family == CellFamily::LAFnPercent;
                    if (i > 0 && !array)
                        break;
                    try {
                        const SetupCell &a = CellIn(rig.table.Cells, c), &b = CellIn(drawn, c);
                        if (!(a == b))
                            out += "\n  " + std::to_string(f) + "/" + std::to_string(i) + ": " +
                                   std::to_string(a.Value) + " " + a.Caption.toStdString() + ", drawn " +
                                   std::to_string(b.Value) + " " + b.Caption.toStdString();
                    } catch (const std::out_of_range &) {
                    }
                }
            return out.empty() ? std::string("\n  the boxes differ") : out;
        }();
    };
    drawnAfter("free threshold of a row", [&] {
        rig.editor.Apply(peak, 0);
        ASSERT_TRUE(close);
        close(true, 90);
        EXPECT_EQ(rig.editor.Cell(peak).Caption, "> 90 dB");
        EXPECT_EQ(rig.editor.Offer(peak).SelectedRow, 1);
    });
    drawnAfter("linked display rows", [&] { rig.editor.Apply(display(11), rig.rowOf(display(11), 6)); });
    drawnAfter("list open", [&] { rig.table.Select(storage(13)); });
    drawnAfter("linked storage rows", [&] { rig.editor.Apply(storage(13), rig.rowOf(storage(13), 11)); });
    drawnAfter("list closed, highlight over", [&] {
        rig.table.Select(std::nullopt);
        rig.table.ClearHighlight(false);
    });
}

// A stored setup whose code a cell cannot show draws "---" over a stand-in code. The user's choice is decided by the
// entry, not by the stand-in: a row equal to it (print's "Disabled" over the stand-in 0) changes the setup as any
// other row does, and Apply sends it.
TEST(SetupEditing, AChoiceInACellShowingDashesChangesTheEntry)
{
    struct Case {
        const char *what;
        CellRef cell;
        std::function<void(DeviceSetupRecord &)> unshowable; // a code the cell cannot show
        std::function<int(const DeviceSetupRecord &)> held;   // the entry's code or row for the cell
        std::function<QString(const SetupCommandTexts &)> sent; // where Apply carries it
    };
    const auto digit = [](const QString &command, int v) { return command.section(u' ', 1, 1).mid(v - 1, 1); };
    const Case cases[] = {
        {"print of LAFmax", {CellFamily::Print, 2}, [](DeviceSetupRecord &e) { e.PrintCode[2] = 6; },
         [](const DeviceSetupRecord &e) { return int(e.PrintCode[2]); },
         [&](const SetupCommandTexts &t) { return digit(t.spc, 2); }},
        {"storage of LAFmax", storage(2), [](DeviceSetupRecord &e) { e.StorageCode[2] = 2; },
         [](const DeviceSetupRecord &e) { return int(e.StorageCode[2]); },
         [&](const SetupCommandTexts &t) { return digit(t.ssc, 2); }},
        {"display of LAFmax", display(2), [](DeviceSetupRecord &e) { e.DisplayCode[2] = 2; },
         [](const DeviceSetupRecord &e) { return int(e.DisplayCode[2]); },
         [&](const SetupCommandTexts &t) { return digit(t.smc, 2); }},
        {"LAE weighting", {CellFamily::LAEWeighting, 0}, [](DeviceSetupRecord &e) { e.LAEWeighting = 5; },
         [](const DeviceSetupRecord &e) { return int(e.LAEWeighting); },
         [](const SetupCommandTexts &t) { return t.smc.section(u' ', 2, 2); }},
        {"spectrum display weighting", {CellFamily::OctaveDisplayWeighting, 0},
         [](DeviceSetupRecord &e) { e.OctaveDisplayWeight = 7; },
         [](const DeviceSetupRecord &e) { return int(e.OctaveDisplayWeight); },
         [](const SetupCommandTexts &t) { return t.smc.section(u' ', 5, 5).left(1); }},
        {"spectrum storage weighting", {CellFamily::OctaveStorageWeighting, 0},
         [](DeviceSetupRecord &e) { e.OctaveStorageWeight = 7; },
         [](const DeviceSetupRecord &e) { return int(e.OctaveStorageWeight); },
         [](const SetupCommandTexts &t) { return t.ssc.section(u' ', 2, 2); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        EditRig rig(2144, 230);
        DeviceStateRecord &s = rig.state;
        for (StateItem<qint16> *item : {&s.DeviceSoftwareOptions, &s.DeviceFlashSize, &s.DeviceFeatureFlags})
            item->Store(item->Value);
        DeviceSetupRecord stored = rig.module.SetupList[1];
        stored.SetupName = QStringLiteral("Stored");
        stored.SourcePath = QStringLiteral("/setups/Stored.xml");
        k.unshowable(stored);
        rig.table.ShowSetup(rig.module.SetupList.Append(stored));
        ASSERT_EQ(rig.editor.Cell(k.cell).Caption, "---");
        const ListOffer offer = rig.editor.Offer(k.cell);
        ASSERT_TRUE(offer.Opens);
        // The row of the stand-in where the list has one ("Disabled" of the print list), else the first.
        const auto standIn = std::find(offer.Codes.begin(), offer.Codes.end(), rig.editor.Cell(k.cell).Value);
        const int row = standIn != offer.Codes.end() ? int(standIn - offer.Codes.begin()) : 0;
        const int code = offer.Codes[size_t(row)];
        rig.editor.Apply(k.cell, row);
        EXPECT_EQ(rig.module.ShownSetup, 2);
        EXPECT_EQ(rig.module.SetupList[2].Changed, -1) << "marked changed";
        EXPECT_EQ(k.held(rig.module.SetupList[2]), code);
        EXPECT_EQ(rig.editor.Cell(k.cell).Caption, offer.Rows[row]);
        EXPECT_EQ(k.sent(rig.sent()), QString::number(code)) << rig.sent().spc.toStdString();
    }
}

// A list or the free value dialog left open while the meter changes applies nothing to a cell the new meter
// does not take: the cell and what Apply sends stay as they were, and no changed copy is made.
TEST(SetupEditing, AChoiceInACellTheMeterNoLongerTakesIsRefused)
{
    struct Case {
        const char *what;
        int type, firmware;
        CellRef cell;
        bool freeValue;                      // "other" and 42 in the dialog; else another row of the list
        std::function<void(EditRig &)> swap; // the meter refilled in the table as the list is open
    };
    const auto options = [](int word) { return [word](EditRig &r) { r.state.DeviceSoftwareOptions.Store(word); }; };
    const auto features = [](int flags) { return [flags](EditRig &r) { r.state.DeviceFeatureFlags.Store(flags); }; };
    const auto firmware = [](int v) {
        return [v](EditRig &r) {
            r.state.FirmwareVersion.Value[0] = qint16(v);
            r.state.StorageTableColumn = v >= 144 ? 2 : 1;
        };
    };
    const Case cases[] = {
        {"LAFn storage list, LAFn option gone", 2144, 230, storage(13), false, options(4)},
        {"percentage dialog, LAFn option gone", 2144, 230, {CellFamily::LAFnPercent, 1}, true, options(4)},
        {"spectrum storage list, feature gone", 2144, 230, storage(30), false, features(5)},
        {"octave weighting list, feature gone", 2144, 230, {CellFamily::OctaveStorageWeighting, 0}, false, features(5)},
        {"print list, older firmware", 2144, 230, {CellFamily::Print, 5}, false, firmware(219)},
        {"synchronisation list, older firmware", 2143, 140, {CellFamily::Synchronisation, 0}, false, firmware(119)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        EditRig rig(k.type, k.firmware);
        // The meter's reports are in.
        DeviceStateRecord &s = rig.state;
        s.FirmwareVersion.Received = StateTrue;
        for (StateItem<qint16> *item : {&s.DeviceSoftwareOptions, &s.DeviceFlashSize, &s.DeviceFeatureFlags})
            item->Store(item->Value);
        rig.module.SetupList[1].LAFnPercent = {0, 10, 50, 90};
        rig.module.SetupList[1].Synchronisation = -1;
        rig.table.ShowSetup(1);
        rig.table.EnableSetupTable(true);
        std::function<void(bool, double)> close;
        rig.editor.AskFreeValue = [&](const FreeValueRequest &, std::function<void(bool, double)> done) {
            close = std::move(done);
        };
        // The list opens while the meter takes the cell; a row other than the cell's is picked later.
        const ListOffer offer = rig.editor.Offer(k.cell);
        ASSERT_TRUE(offer.Opens);
        int row = 0;
        while (!k.freeValue && row < int(offer.Codes.size()) &&
               offer.Codes[size_t(row)] == rig.editor.Cell(k.cell).Value)
            ++row;
        ASSERT_LT(row, int(offer.Codes.size()));
        if (k.freeValue)
            rig.editor.Apply(k.cell, row);
        k.swap(rig);
        rig.table.FollowMeter();
        const SetupCell before = rig.editor.Cell(k.cell);
        const SetupCommandTexts sentBefore = rig.sent();
        if (k.freeValue) {
            ASSERT_TRUE(close);
            close(true, 42);
        } else {
            rig.editor.Apply(k.cell, row);
        }
        EXPECT_EQ(rig.editor.Cell(k.cell), before) << rig.editor.Cell(k.cell).Caption.toStdString();
        const SetupCommandTexts now = rig.sent();
        EXPECT_EQ(now.ssc, sentBefore.ssc);
        EXPECT_EQ(now.smc, sentBefore.smc);
        EXPECT_EQ(now.spc, sentBefore.spc);
        EXPECT_EQ(rig.module.SetupList.N(), 1) << "no changed copy";
        EXPECT_FALSE(rig.editor.Offer(k.cell).Opens);
    }
}

} // namespace
