#include "SetupFixture.h"

#include "link/DeviceState.h"
#include "setup/ChoiceTables.h"
#include "setup/SetupModule.h"
#include "setup/SetupTable.h"
#include "setup/SetupTableLayout.h"
#include "setup/SetupTransfer.h"

#include <set>

// What the table offers, shows, counts and sends is one set of cells, and that set is what the meter takes:
// by variant, firmware boundary, options word (an error reply included) and the way the setup came into the
// table.
namespace {

using Rows = std::set<int>;

Rows range(int from, int to)
{
    Rows r;
    for (int v = from; v <= to; ++v)
        r.insert(v);
    return r;
}

// The meter's side, written out from its command formats and the option rules: the rows "sdc" and "ssc"
// carry by variant and firmware, less what a missing option takes away.
struct MeterOracle {
    Rows display, storage;
    bool lafn = false;
    bool synchronisation = false, octaveDisplayWeighting = false, octaveStorage = false;

    MeterOracle(int type, int fw, int options, int features, int flash)
    {
        const int rows2144 = fw >= 230 ? 27 : fw >= 220 ? 24 : 23;
        if (type == 2144) {
            // The LCpeak> counters are never on its display.
            display = range(1, rows2144);
            for (int v = 10; v <= 12; ++v)
                display.erase(v);
            storage = range(1, rows2144);
            if (features & 2)
                storage.insert(30);
        } else {
            display = range(1, 15);
            if (type == 2145) {
                display.insert({18, 19, 21, 28});
                if (fw >= 211)
                    display.insert({24, 25});
            }
            storage = range(1, fw >= 120 ? 17 : 15);
        }
        lafn = options & 2;
        for (Rows *r : {&display, &storage}) {
            if (!(options & 2))
                for (int v = 13; v <= 15; ++v)
                    r->erase(v);
            if (!(options & 4))
                for (int v = 18; v <= 22; ++v)
                    r->erase(v);
        }
        if (flash < 1)
            storage.clear();
        // The synchronisation belongs to the storage.
        synchronisation = fw >= 140 && flash >= 1;
        octaveDisplayWeighting = features & 2;
        octaveStorage = type == 2144 && (features & 2);
    }
};

enum class Road { FirstFill, StoredSetup, ChosenBeforeOptionsReply, ChosenAtIdentification, AfterStop };
const char *roadName(Road r)
{
    switch (r) {
    case Road::ChosenAtIdentification:
        return "setup chosen when the meter was identified, before any of its reports";
    case Road::FirstFill:
        return "first fill";
    case Road::StoredSetup:
        return "stored setup";
    case Road::ChosenBeforeOptionsReply:
        return "setup chosen before the options reply";
    case Road::AfterStop:
        return "after Stop";
    }
    return "";
}

constexpr int ErrorReply = -1; // the options query answered with an error

struct Rig {
    TempEnv env;
    AppContext ctx;
    SetupView view;
    SetupModule module{ctx, view};
    ChoiceTables tables;
    DeviceStateRecord state;
    SetupTable table{module, tables, state};
    int fw, features, flash;

    Rig(int type, int firmware, int featureFlags, int flashSize) : fw(firmware), features(featureFlags), flash(flashSize)
    {
        tables.Build();
        for (const auto &[entry, mask] : LayoutSetupTable(type, type, 1, DesignSetupColumns()).StorageMaskRewrites)
            tables.StorageIntervalMask[size_t(entry)] = mask;
        state.DeviceType = qint16(type);
        state.ConnectState = 2;
        state.DeviceState.Store(10);
        deviceInformation();
        module.SetupList[1].SetupName = QStringLiteral("Current Configuration");
        module.SetupList[1].SourcePath = QStringLiteral("M214");
        everything(module.SetupList[1]);
        DeviceSetupRecord stored = module.SetupList[1];
        stored.SetupName = QStringLiteral("Prepared");
        stored.SourcePath = QStringLiteral("/tmp/Prepared.xml");
        module.SetupList.Append(stored);
    }

    // Every value on the display, stored and printed at a code its cell allows.
    void everything(DeviceSetupRecord &r) const
    {
        ::InitSetupDefaults(r);
        r.DisplayMask = 0x3FFFFFFE;
        for (int v = 1; v <= 30; ++v) {
            for (int code : {6, 7, 10, 15})
                if ((quint32(tables.StorageIntervalMask[size_t(v)]) >> code) & 1u) {
                    r.StorageCode[size_t(v)] = qint16(code);
                    break;
                }
            if (v <= 28) {
                r.DisplayCode[size_t(v)] = 15;
                r.PrintCode[size_t(v)] = 15;
            }
        }
        r.LAFnPercent = {0, 10, 50, 90};
        r.Synchronisation = -1;
    }

    // The identification tick: the meter answers, nothing of what it has is reported yet.
    void identified()
    {
        ClearDeviceState(state);
        state.ConnectState = 2;
        state.DeviceState.Store(10);
    }
    // The link quiet past the limit: the port reset clears the record.
    void gone()
    {
        ClearDeviceState(state);
        state.ConnectState = 1;
    }
    // The "gdi" lines: firmware, features and flash.
    void deviceInformation()
    {
        state.FirmwareVersion.Value[0] = qint16(fw);
        state.FirmwareVersion.Received = StateTrue;
        state.StorageTableColumn = fw >= 144 ? 2 : 1;
        state.DeviceFeatureFlags.Store(qint16(features));
        state.DeviceFlashSize.Store(qint16(flash));
    }
    // The options reply; the interpreter records a failed one as a meter without options.
    void options(int word) { state.DeviceSoftwareOptions.Store(qint16(word == ErrorReply ? 0 : word)); }
    void refreshOwnSetup()
    {
        table.ShowDisplaySetup();
        table.ShowSetupOptions();
        table.ShowStorageSetup();
        table.ShowPrintSetup();
    }

    void drive(Road road, int optionsWord)
    {
        switch (road) {
        case Road::FirstFill:
        case Road::StoredSetup:
            options(optionsWord);
            table.FollowMeter();
            refreshOwnSetup();
            table.EnableSetupTable(true);
            if (road == Road::StoredSetup)
                table.ShowSetup(2);
            break;
        case Road::ChosenBeforeOptionsReply:
            // Identified, its options not yet reported: the prepared setup is picked; then the replies come
            // (the options first, then the meter's own setup, which is not shown), and the meter stops.
            table.ShowSetup(2);
            options(optionsWord);
            table.FollowMeter();
            refreshOwnSetup();
            table.EnableSetupTable(true);
            break;
        case Road::ChosenAtIdentification:
            // The identification tick asks the table to follow with nothing reported; then each reply comes.
            identified();
            table.ShowSetup(2);
            table.FollowMeter();
            options(optionsWord);
            table.FollowMeter();
            deviceInformation();
            table.FollowMeter();
            refreshOwnSetup();
            table.EnableSetupTable(true);
            break;
        case Road::AfterStop:
            options(optionsWord);
            state.DeviceState.Store(11);
            table.FollowMeter();
            table.EnableSetupTable(false);
            refreshOwnSetup();
            state.DeviceState.Store(10);
            table.EnableSetupTable(true);
            break;
        }
    }

    SetupCommandTexts sent(const SetupTableCells &cells) const
    {
        return BuildSetupCommands({cells, state.DeviceType, state.FirmwareVersion[0], state.DeviceFeatureFlags.Value,
                                   state.DeviceSoftwareOptions.Value, state.DeviceFlashSize.Value});
    }
    QString estimate(const SetupTableCells &cells)
    {
        const SetupTableCells keep = table.Cells;
        table.Cells = cells;
        const QString text = table.MemoryUsageText().value_or(QString());
        table.Cells = keep;
        return text;
    }
};

// The digit of row `row` in "ssc"/"smc"/"spc" (after the keyword and its blank).
QChar digit(const QString &command, int row)
{
    return command.size() > 3 + row ? command[3 + row] : QChar();
}

QString digitOf(const SetupCell &c)
{
    return c.Valid ? QString::number(c.Value & 0xF, 16).toUpper() : QStringLiteral("0");
}

void setCode(SetupCell &c, int code)
{
    c.Valid = true;
    c.Value = qint16(code);
}

void checkOneSet(Rig &rig, const MeterOracle &meter)
{
    const SetupTableCells &cells = rig.table.Cells;
    const SetupCommandTexts now = rig.sent(cells);
    const int type = rig.state.DeviceType;
    const bool m2144 = type == 2144;

    // Display boxes: what is ticked is what "sdc" carries; a box offered reaches the meter; none the meter
    // lacks is ticked or offered.
    const quint32 mask = now.sdc.mid(4).toUInt(nullptr, 16);
    for (int v = 1; v <= 28; ++v) {
        SCOPED_TRACE(testing::Message() << "display box " << v);
        const bool ticked = m2144 ? v <= 27 && cells.Location[size_t(v)].Value == 1 : cells.KernoDisplay[size_t(v)].Checked;
        const bool offered = m2144 ? v <= 27 && cells.Location[size_t(v)].Enabled : cells.KernoDisplay[size_t(v)].Enabled;
        SetupTableCells toggled = cells;
        if (m2144 && v <= 27)
            toggled.Location[size_t(v)].Value = ticked ? 0 : 1;
        else
            toggled.KernoDisplay[size_t(v)].Checked = !ticked;
        const bool reaches = rig.sent(toggled).sdc != now.sdc;
        EXPECT_EQ(bool((mask >> v) & 1u), ticked) << now.sdc.toStdString();
        EXPECT_EQ(reaches, meter.display.count(v) == 1);
        if (offered) {
            EXPECT_TRUE(reaches);
        }
    }

    // Storage cells: offered, sent and counted alike (the 2144's estimate leaves LAFmin and LASmin out),
    // and what a cell shows is the digit sent.
    const int fw = rig.state.FirmwareVersion[0];
    const int sscDigits = m2144 ? (fw >= 230 ? 27 : fw >= 220 ? 24 : 23) : fw >= 120 ? 17 : 15;
    for (int v = 1; v <= 30; ++v) {
        if (v == 28 || v == 29)
            continue;
        SCOPED_TRACE(testing::Message() << "storage cell " << v);
        const bool taken = meter.storage.count(v) == 1;
        const SetupCell &cell = cells.Storage[size_t(v)];
        SetupTableCells changed = cells;
        setCode(changed.Storage[size_t(v)], cell.Valid && cell.Value == 6 ? 7 : 6);
        EXPECT_EQ(rig.sent(changed).ssc != now.ssc, taken);
        SetupTableCells on = cells, off = cells;
        setCode(on.Storage[size_t(v)], 6);
        off.Storage[size_t(v)].Valid = false;
        const bool counted = rig.estimate(on) != rig.estimate(off);
        EXPECT_EQ(counted, taken && !(m2144 && (v == 16 || v == 17)));
        EXPECT_EQ(cell.Enabled, taken);
        if (!taken) {
            EXPECT_FALSE(cell.Valid) << cell.Caption.toStdString();
        }
        const int position = v == 30 ? (m2144 ? sscDigits + 1 : 0) : v <= sscDigits ? v : 0;
        if (position > 0) {
            EXPECT_EQ(QString(digit(now.ssc, position)), digitOf(cell)) << now.ssc.toStdString();
        }
    }

    // Display interval and print cells of the 2144: an offered cell is sent, and a shown one is what goes (the
    // display intervals are all offered that are sent; the never printed values are sent as 0).
    if (m2144) {
        // Whether another code in the cell changes the command.
        const auto reaches = [&](auto cellOf, QString SetupCommandTexts::*command, int v) {
            SetupTableCells changed = cells;
            const SetupCell &cell = cellOf(cells)[size_t(v)];
            setCode(cellOf(changed)[size_t(v)], cell.Valid && cell.Value == 6 ? 7 : 6);
            return rig.sent(changed).*command != now.*command;
        };
        const auto display = [](auto &c) -> auto & { return c.Display; };
        const auto print = [](auto &c) -> auto & { return c.Print; };
        for (int v = 1; v <= 28; ++v) {
            SCOPED_TRACE(testing::Message() << "display interval cell " << v);
            const SetupCell &cell = cells.Display[size_t(v)];
            const bool sent = reaches(display, &SetupCommandTexts::smc, v);
            EXPECT_EQ(cell.Enabled, sent);
            EXPECT_TRUE(sent || !cell.Valid);
        }
        for (int v = 1; v <= 27; ++v) {
            SCOPED_TRACE(testing::Message() << "print cell " << v);
            const SetupCell &cell = cells.Print[size_t(v)];
            EXPECT_TRUE(reaches(print, &SetupCommandTexts::spc, v) || !(cell.Enabled || cell.Valid));
        }
    }

    // The percentage cells only with the LAFn option.
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(cells.LAFnPercent[size_t(k)].Enabled, meter.lafn) << "percentage " << k;
        EXPECT_EQ(cells.LAFnPercent[size_t(k)].Valid, meter.lafn) << "percentage " << k;
    }

    // The synchronisation and the spectrum's cells: offered and shown where the meter takes them, and then
    // the code shown is the one sent; elsewhere nothing but 0 goes.
    struct Option {
        const char *name;
        SetupCell SetupTableCells::*cell;
        bool taken;
        std::vector<QString SetupCommandTexts::*> commands;
        int code, otherCode;
    };
    const Option optionCells[] = {
        {"synchronisation", &SetupTableCells::MeasurementSynchronisation, meter.synchronisation,
         {&SetupCommandTexts::ssc, &SetupCommandTexts::smc}, 1, 0},
        {"spectrum display weighting", &SetupTableCells::OctaveDisplayWeighting, meter.octaveDisplayWeighting,
         {&SetupCommandTexts::smc}, 1, 2},
        {"spectrum storage weighting", &SetupTableCells::OctaveStorageWeighting, meter.octaveStorage,
         {&SetupCommandTexts::ssc}, 1, 2},
        {"spectrum mode", &SetupTableCells::OctaveMode, meter.octaveStorage, {&SetupCommandTexts::smc}, 1, 0},
    };
    for (const Option &o : optionCells) {
        SCOPED_TRACE(o.name);
        const SetupCell &cell = cells.*o.cell;
        EXPECT_EQ(cell.Enabled, o.taken);
        if (o.cell != &SetupTableCells::OctaveMode) {
            EXPECT_EQ(cell.Valid, o.taken) << cell.Caption.toStdString();
        }
        // The code shown goes: another one changes what is sent, and only where the meter takes the cell.
        SetupTableCells a = cells, b = cells;
        setCode(a.*o.cell, o.code);
        setCode(b.*o.cell, o.otherCode);
        bool differs = false;
        for (auto command : o.commands)
            differs |= rig.sent(a).*command != rig.sent(b).*command;
        EXPECT_EQ(differs, o.taken);
    }
}

TEST(SetupTableOneSet, OfferedShownCountedAndSentAreWhatTheMeterTakes)
{
    struct Variant {
        int type, features;
        std::vector<int> firmware;
    };
    const Variant variants[] = {
        {2141, 1, {119, 120, 140}}, {2142, 1, {119, 120}},      {2143, 1, {119, 140}},
        {2144, 7, {219, 220, 230}}, {2145, 6, {210, 211, 232}}, {2144, 5, {230}},
    };
    for (const Variant &variant : variants)
        for (int fw : variant.firmware)
            for (int options : {ErrorReply, 0, 2, 4, 6})
                for (Road road : {Road::FirstFill, Road::StoredSetup, Road::ChosenBeforeOptionsReply,
                                  Road::ChosenAtIdentification, Road::AfterStop}) {
                    SCOPED_TRACE(testing::Message() << variant.type << " fw " << fw << " options " << options << ", "
                                                    << roadName(road));
                    Rig rig(variant.type, fw, variant.features, 8);
                    rig.drive(road, options);
                    checkOneSet(rig, MeterOracle(variant.type, fw, options == ErrorReply ? 0 : options,
                                                 variant.features, 8));
                    if (HasFailure())
                        return;
                }
    // Without flash nothing is stored, offered or counted.
    for (Road road : {Road::FirstFill, Road::StoredSetup, Road::ChosenAtIdentification, Road::AfterStop}) {
        SCOPED_TRACE(roadName(road));
        Rig rig(2143, 140, 1, 0);
        rig.drive(road, 6);
        checkOneSet(rig, MeterOracle(2143, 140, 6, 1, 0));
    }
}

// A stored setup shown while the meter's options are unknown shows as it is stored and follows the reply:
// what the meter lacks goes out, and comes back when the meter has it; an edited one keeps its edits.
TEST(SetupTableOneSet, AShownSetupFollowsTheOptionsReply)
{
    Rig rig(2145, 232, 6, 8);
    rig.table.ShowSetup(2);
    EXPECT_TRUE(rig.table.Cells.KernoDisplay[13].Checked);
    EXPECT_TRUE(rig.table.Cells.Storage[13].Valid);
    EXPECT_FALSE(rig.table.FollowMeter()) << "options not yet reported";
    rig.options(0);
    EXPECT_TRUE(rig.table.FollowMeter());
    EXPECT_FALSE(rig.table.Cells.KernoDisplay[13].Checked);
    EXPECT_EQ(rig.table.Cells.Storage[13].Caption.toStdString(), "---");
    rig.options(2);
    EXPECT_TRUE(rig.table.FollowMeter());
    EXPECT_TRUE(rig.table.Cells.KernoDisplay[13].Checked);
    EXPECT_TRUE(rig.table.Cells.Storage[13].Valid);
    EXPECT_FALSE(rig.table.FollowMeter()) << "nothing changed since";

    // Edited, then the meter reports the option gone: the edit stays, LAFn goes.
    rig.module.SetupList[2].Changed = -1;
    rig.table.Cells.Storage[6].Value = 10;
    rig.state.DeviceSoftwareOptions.Store(0);
    EXPECT_TRUE(rig.table.FollowMeter());
    EXPECT_EQ(rig.table.Cells.Storage[6].Value, 10);
    EXPECT_FALSE(rig.table.Cells.KernoDisplay[13].Checked);
    EXPECT_FALSE(rig.table.Cells.Storage[13].Valid);
    const SetupCommandTexts t = rig.sent(rig.table.Cells);
    EXPECT_EQ(t.ssc.mid(4 + 12, 3).toStdString(), "000") << t.ssc.toStdString();
}

// The user's edits, as the cells' lists and the percentage dialog leave them, on a shown stored setup: a storage
// cell every meter takes (LAFmax) and one only with the C option (LCF), the second percentage (where offered), one
// box ticked off that every 2144 shows and one that needs the C option.
void editLikeAUser(Rig &rig, bool percentage = true)
{
    SetupTableCells &c = rig.table.Cells;
    for (int v : {2, 18}) {
        SetupCell &cell = c.Storage[size_t(v)];
        for (int code = 1; code <= 15; ++code)
            if (code != cell.Value && ((quint32(rig.tables.StorageIntervalMask[size_t(v)]) >> code) & 1u)) {
                cell.Value = qint16(code);
                cell.Caption = rig.tables.StorageIntervalTable[size_t(rig.state.StorageTableColumn)][size_t(code)].Name;
                cell.Valid = true;
                break;
            }
    }
    if (percentage) {
        c.LAFnPercent[2].Caption = QStringLiteral("42 %");
        c.LAFnPercent[2].Valid = true;
    }
    c.Location[2].Value = 0;
    c.Location[19].Value = 0;
    rig.module.SetupList[2].Changed = -1;
}

bool sameCommands(const SetupCommandTexts &a, const SetupCommandTexts &b)
{
    return a.sdc == b.sdc && a.ssc == b.ssc && a.smc == b.smc && a.spc == b.spc;
}

std::string text(const SetupCommandTexts &t)
{
    return (t.sdc + u'|' + t.ssc + u'|' + t.smc + u'|' + t.spc).toStdString();
}

// A 2144 at 2.30 with both options, fully reported, the table on its "Prepared" setup.
void reportedWithSetupShown(Rig &rig)
{
    rig.options(6);
    rig.table.FollowMeter();
    rig.refreshOwnSetup();
    rig.table.EnableSetupTable(true);
    rig.table.ShowSetup(2);
}

// An edited setup carried through what the meter reports: while the meter at hand lacks a cell, the cell is out
// of what is shown, counted and sent; the user's codes stay in the entry (leaving it and coming back too) and go
// again once a meter takes them, as if the meter had never changed.
TEST(SetupTableOneSet, AnEditedSetupIsCarriedAcrossReports)
{
    Rig reference(2144, 230, 7, 8);
    reportedWithSetupShown(reference);
    editLikeAUser(reference);
    const SetupCommandTexts expected = reference.sent(reference.table.Cells);

    struct Case {
        const char *what;
        std::function<void(Rig &)> events;
    };
    auto leaveAndComeBack = [](Rig &rig) {
        rig.table.StoreSetup(2);
        rig.table.ShowSetup(1);
        rig.table.ShowSetup(2);
    };
    auto backWithEverything = [](Rig &rig) {
        rig.identified();
        rig.table.FollowMeter();
        rig.deviceInformation();
        rig.table.FollowMeter();
        rig.options(6);
        rig.table.FollowMeter();
    };
    const Case cases[] = {
        {"link gone and back",
         [&](Rig &rig) {
             rig.gone();
             rig.table.FollowMeter();
             backWithEverything(rig);
         }},
        {"fewer cells, the entry left and shown again, then more",
         [&](Rig &rig) {
             rig.options(0);
             rig.table.FollowMeter();
             checkOneSet(rig, MeterOracle(2144, 230, 0, 7, 8));
             leaveAndComeBack(rig);
             checkOneSet(rig, MeterOracle(2144, 230, 0, 7, 8));
             rig.options(6);
             rig.table.FollowMeter();
         }},
        {"an older meter without options, then this one again",
         [&](Rig &rig) {
             rig.gone();
             rig.table.FollowMeter();
             rig.fw = 219;
             rig.identified();
             rig.deviceInformation();
             rig.options(ErrorReply);
             rig.table.FollowMeter();
             checkOneSet(rig, MeterOracle(2144, 219, 0, 7, 8));
             rig.gone();
             rig.table.FollowMeter();
             rig.fw = 230;
             backWithEverything(rig);
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Rig rig(2144, 230, 7, 8);
        reportedWithSetupShown(rig);
        editLikeAUser(rig);
        k.events(rig);
        const SetupCommandTexts now = rig.sent(rig.table.Cells);
        EXPECT_TRUE(sameCommands(now, expected)) << text(now) << "\n" << text(expected);
        EXPECT_EQ(rig.estimate(rig.table.Cells), reference.estimate(reference.table.Cells));
        checkOneSet(rig, MeterOracle(2144, 230, 6, 7, 8));
        // Saved, the entry holds what the user chose.
        DeviceSetupRecord saved = rig.module.SetupList[2], wanted = reference.module.SetupList[2];
        rig.table.StoreSetupInto(saved);
        reference.table.StoreSetupInto(wanted);
        EXPECT_TRUE(saved == wanted);
    }
}

// A setup picked and edited before the options reply is sent as the same pick and edit made after it (the
// percentages are not offered before that reply).
TEST(SetupTableOneSet, AnEditBeforeALateOptionsReplySendsWhatItSendsAfterIt)
{
    for (int options : {ErrorReply, 0, 2, 4, 6}) {
        SCOPED_TRACE(testing::Message() << "options " << options);
        Rig late(2144, 230, 7, 8);
        late.table.ShowSetup(2);
        editLikeAUser(late, false);
        late.options(options);
        late.table.FollowMeter();
        late.refreshOwnSetup();
        late.table.EnableSetupTable(true);

        Rig atOnce(2144, 230, 7, 8);
        atOnce.options(options);
        atOnce.table.FollowMeter();
        atOnce.refreshOwnSetup();
        atOnce.table.EnableSetupTable(true);
        atOnce.table.ShowSetup(2);
        editLikeAUser(atOnce, false);

        const SetupCommandTexts a = late.sent(late.table.Cells), b = atOnce.sent(atOnce.table.Cells);
        EXPECT_TRUE(sameCommands(a, b)) << text(a) << "\n" << text(b);
        checkOneSet(late, MeterOracle(2144, 230, options == ErrorReply ? 0 : options, 7, 8));
    }
}

// Display boxes switched before the meter answers (no edit yet: no port was open) stay as the user left them.
TEST(SetupTableOneSet, BoxesSwitchedBeforeTheMeterAnswersStay)
{
    struct Case {
        int type, fw, features;
        int on, off; // the box switched on (off in the entry) and the one switched off
    };
    for (const Case &k : {Case{2143, 140, 1, 7, 3}, Case{2144, 230, 7, 16, 2}, Case{2145, 232, 6, 24, 5}}) {
        SCOPED_TRACE(k.type);
        Rig rig(k.type, k.fw, k.features, 8);
        rig.module.SetupList[2].DisplayMask &= ~qint32(1u << k.on);
        rig.identified();
        rig.table.FollowMeter();
        rig.table.ShowSetup(2);
        SetupTableCells &c = rig.table.Cells;
        if (k.type == 2144)
            c.Location[size_t(k.on)].Value = 1, c.Location[size_t(k.off)].Value = 0;
        else
            c.KernoDisplay[size_t(k.on)].Checked = true, c.KernoDisplay[size_t(k.off)].Checked = false;
        rig.deviceInformation();
        rig.options(6);
        rig.table.FollowMeter();
        const quint32 mask = rig.sent(rig.table.Cells).sdc.mid(4).toUInt(nullptr, 16);
        EXPECT_TRUE((mask >> k.on) & 1u) << std::hex << mask;
        EXPECT_FALSE((mask >> k.off) & 1u) << std::hex << mask;
    }
}

} // namespace
