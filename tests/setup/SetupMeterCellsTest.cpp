#include "SetupFixture.h"
#include "SetupMeterModel.h"

#include "link/CommunicationIntake.h"
#include "link/ConnectSequence.h"
#include "link/QueryFollowUp.h"
#include "link/DeviceState.h"
#include "link/LinkRecords.h"
#include "link/ReceiveRing.h"
#include "link/ReplyInterpreter.h"
#include "link/frmCOMx.h"
#include "platform/SerialPortFake.h"
#include "session/Session.h"
#include "session/StateDisplay.h"
#include "session/ToolButtons.h"
#include "setup/ChoiceTables.h"
#include "setup/SetupEditing.h"
#include "setup/SetupModule.h"
#include "setup/SetupTable.h"
#include "setup/SetupTableLayout.h"
#include "setup/SetupTransfer.h"

#include <QCoreApplication>
#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

// The setup is its entries: what the table shows, the estimate counts and Apply sends are each drawn from the shown
// entry and what the meter takes (by variant, firmware boundary, options word with an error reply, flash), and
// nothing a meter reports or lacks changes an entry. The expectations are the meter's (SetupMeterModel.h).
namespace {

using namespace meter_model;

constexpr int ErrorReply = -1; // the options query answered with an error

// The window's side of the setup module: it shows entries through the table, as the page does.
struct TableView : SetupView {
    SetupTable *table = nullptr;
    void ShowDisplaySetup() override { table->ShowDisplaySetup(); }
    void ShowSetup(int n) override { table->ShowSetup(n); }
};

constexpr quint8 AllSetupReplies = SetupReplyDisplay | SetupReplyStorage | SetupReplyMeasurement | SetupReplyPrint;

// What the transfer sends of the shown entry: the real job, acknowledged step by step, stopped before it ends.
Commands applied(SetupModule &module, SetupTable &table, const DeviceStateRecord &state)
{
    SetupTransferJob job(module, table, state);
    QStringList sent;
    job.Send = [&](const QString &c) { sent << c; };
    job.TickMs = [] { return qint64(0); };
    job.TakeAcknowledges = [&]() { return sent.isEmpty() ? QStringList() : QStringList{sent.last().left(3)}; };
    if (job.ApplyMeasurementSettings() != 0 || sent.isEmpty())
        return {};
    // Each reply answered up to the last command; the end of the job (which may drop a copy) is not reached.
    while (job.Step() >= 1 && job.Step() <= 3)
        job.ApplyMeasurementSettings();
    Commands c;
    for (const QString &s : sent) {
        QString *slot = s.startsWith(u"sdc") ? &c.sdc : s.startsWith(u"ssc") ? &c.ssc : s.startsWith(u"smc") ? &c.smc : &c.spc;
        *slot = s;
    }
    return c;
}

struct Rig {
    TempEnv env;
    AppContext ctx;
    TableView view;
    SetupModule module{ctx, view};
    ChoiceTables tables;
    LinkRecords records;
    DeviceStateRecord &state = records.DeviceState;
    SetupTable table{module, tables, state};
    SetupEditor editor{module, table, tables, state};
    int fw, features, flash;
    bool enabled = true;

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
        view.table = &table;
        records.DeviceSetup = &module.SetupList[1];
    }

    // Every value on the display, stored and printed at a code its cell allows.
    void everything(DeviceSetupRecord &r) const
    {
        ::InitSetupDefaults(r);
        r.DisplayMask = 0x3FFFFFFE;
        for (int v = 1; v <= 30; ++v) {
            for (int code : {6, 7, 10, 15})
                if (allows(tables.StorageIntervalMask[size_t(v)], code)) {
                    r.StorageCode[size_t(v)] = qint16(code);
                    break;
                }
            if (v <= 28) {
                for (int code : {15, 7, 6, 5})
                    if (allows(tables.DisplayIntervalMask[size_t(v)], code)) {
                        r.DisplayCode[size_t(v)] = qint16(code);
                        break;
                    }
                for (int code : {15, 7, 6, 0})
                    if (allows(tables.PrintIntervalMask[size_t(v)], code)) {
                        r.PrintCode[size_t(v)] = qint16(code);
                        break;
                    }
            }
        }
        r.LAFnPercent = {0, 10, 50, 90};
        r.Synchronisation = -1;
        r.OctaveDisplayWeight = 1;
        r.OctaveStorageWeight = 2;
        r.ThirdOctave = -1;
    }

    void identified()
    {
        ClearDeviceState(state);
        state.ConnectState = 2;
        state.DeviceState.Store(10);
    }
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
    void options(int word) { state.DeviceSoftwareOptions.Store(qint16(word == ErrorReply ? 0 : word)); }
    // The meter's own setup replies are in (entry 1 holds them): drawn as the session passes them on.
    void refreshOwnSetup()
    {
        state.SetupRepliesTaken = AllSetupReplies;
        table.ShowDisplaySetup();
        table.ShowSetupOptions();
        table.ShowStorageSetup();
        table.ShowPrintSetup();
    }
    void enable(bool on)
    {
        enabled = on;
        table.EnableSetupTable(on);
    }
    MeterOracle oracle(int options) const
    {
        return MeterOracle(state.DeviceType, fw, options == ErrorReply ? 0 : options, features, flash);
    }
    Commands sent() { return applied(module, table, state); }

    // The shown entry as the meter takes it: shown, sent and counted.
    void check(const MeterOracle &m, bool measuring = false)
    {
        const int n = module.ShownSetup;
        const DeviceSetupRecord &e = module.SetupList[n], &own = module.SetupList[1];
        const bool ownIn = state.SetupRepliesTaken == AllSetupReplies;
        ExpectShown(table.Cells, e, own, m, tables, enabled && (n != 1 || ownIn), n != 1 || ownIn, measuring);
        const DeviceSetupRecord onMeter = OnMeterExpected(e, own, m, tables);
        EXPECT_EQ(sent(), CommandsFor(onMeter, m));
        EXPECT_EQ(table.MemoryUsageText().value_or(QString()), MemoryUsageFor(onMeter, m));
    }
};

// The user's edits, through the cells' lists and the boxes, on the shown setup: a storage cell every meter takes
// (LAFmax) and one only with the C option (LCF), the second percentage, one box ticked off that every 2144 shows
// and one that needs the C option. A greyed cell or box takes nothing. `only`: the acts to try (all by default);
// returns those the table took.
enum Act { LAFmaxStorage = 1, LCFStorage = 2, Percentage = 4, LAFmaxBox = 8, COptionBox = 16, AllActs = 31 };
int editLikeAUser(Rig &rig, int only = AllActs)
{
    int done = 0;
    for (auto [v, act] : {std::pair{2, LAFmaxStorage}, {18, LCFStorage}}) {
        const CellRef cell{CellFamily::Storage, v};
        if (!(only & act) || !rig.table.Cells.Storage[size_t(v)].Enabled)
            continue;
        const ListOffer o = rig.editor.Offer(cell);
        for (int row = 0; row < int(o.Codes.size()); ++row)
            if (o.Codes[size_t(row)] != 0 && o.Codes[size_t(row)] != rig.table.Cells.Storage[size_t(v)].Value) {
                rig.editor.Apply(cell, row);
                done |= act;
                break;
            }
    }
    if ((only & Percentage) && rig.table.Cells.LAFnPercent[2].Enabled) {
        rig.editor.AskFreeValue = [](const FreeValueRequest &, std::function<void(bool, double)> finish) {
            finish(true, 42);
        };
        rig.editor.Apply({CellFamily::LAFnPercent, 2}, 0);
        done |= Percentage;
    }
    for (auto [v, act] : {std::pair{2, LAFmaxBox}, {19, COptionBox}}) {
        const SetupTableCells &c = rig.table.Cells;
        if ((only & act) &&
            (rig.state.DeviceType == 2144 ? c.Location[size_t(v)].Enabled : c.KernoDisplay[size_t(v)].Enabled)) {
            rig.editor.ToggleDisplayBox(v, false);
            done |= act;
        }
    }
    return done;
}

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

void drive(Rig &rig, Road road, int optionsWord)
{
    switch (road) {
    case Road::FirstFill:
    case Road::StoredSetup:
        rig.options(optionsWord);
        rig.table.FollowMeter();
        rig.refreshOwnSetup();
        rig.enable(true);
        if (road == Road::StoredSetup)
            rig.table.ShowSetup(2);
        break;
    case Road::ChosenBeforeOptionsReply:
        rig.table.ShowSetup(2);
        rig.options(optionsWord);
        rig.table.FollowMeter();
        rig.refreshOwnSetup();
        rig.enable(true);
        break;
    case Road::ChosenAtIdentification:
        rig.identified();
        rig.table.ShowSetup(2);
        rig.table.FollowMeter();
        rig.options(optionsWord);
        rig.table.FollowMeter();
        rig.deviceInformation();
        rig.table.FollowMeter();
        rig.refreshOwnSetup();
        rig.enable(true);
        break;
    case Road::AfterStop:
        rig.options(optionsWord);
        rig.state.DeviceState.Store(11);
        rig.table.FollowMeter();
        rig.enable(false);
        rig.refreshOwnSetup();
        rig.state.DeviceState.Store(10);
        rig.enable(true);
        break;
    }
}

TEST(SetupTableOneSet, OfferedShownCountedAndSentAreWhatTheMeterTakes)
{
    struct Variant {
        int type, features;
        std::vector<int> firmware;
    };
    const Variant variants[] = {
        {2141, 0, {119, 120, 140}}, {2142, 1, {119, 120}},      {2143, 0, {119, 140}},
        {2144, 7, {219, 220, 230}}, {2145, 7, {210, 211, 232}}, {2144, 5, {230}},
    };
    for (const Variant &variant : variants)
        for (int fw : variant.firmware)
            for (int options : {ErrorReply, 0, 2, 4, 6})
                for (Road road : {Road::FirstFill, Road::StoredSetup, Road::ChosenBeforeOptionsReply,
                                  Road::ChosenAtIdentification, Road::AfterStop}) {
                    SCOPED_TRACE(testing::Message() << variant.type << " fw " << fw << " options " << options << ", "
                                                    << roadName(road));
                    Rig rig(variant.type, fw, variant.features, 8);
                    const DeviceSetupRecord one = rig.module.SetupList[1], two = rig.module.SetupList[2];
                    drive(rig, road, options);
                    rig.check(rig.oracle(options));
                    // Nothing the meter reported or lacks changed an entry.
                    ExpectSameCodes(rig.module.SetupList[1], one, "entry 1");
                    ExpectSameCodes(rig.module.SetupList[2], two, "entry 2");
                    if (HasFailure())
                        return;
                }
    // Without flash nothing is stored, offered or counted.
    for (Road road : {Road::FirstFill, Road::StoredSetup, Road::ChosenAtIdentification, Road::AfterStop}) {
        SCOPED_TRACE(roadName(road));
        Rig rig(2143, 140, 0, 0);
        drive(rig, road, 6);
        rig.check(rig.oracle(6));
    }
}

// A stored setup shown while the meter's options are unknown shows as it is stored and follows the reply:
// what the meter lacks goes out, and comes back when the meter has it; an edited one keeps its edits.
TEST(SetupTableOneSet, AShownSetupFollowsTheOptionsReply)
{
    Rig rig(2145, 232, 7, 8);
    MeterCellsWatch watch;
    rig.table.ShowSetup(2);
    EXPECT_TRUE(rig.table.Cells.KernoDisplay[13].Checked);
    EXPECT_TRUE(rig.table.Cells.Storage[13].Valid);
    EXPECT_TRUE(watch.Changed(rig.state)) << "the meter's variant and firmware are drawn before its options";
    rig.options(0);
    EXPECT_TRUE(watch.Changed(rig.state));
    rig.table.FollowMeter();
    EXPECT_FALSE(rig.table.Cells.KernoDisplay[13].Checked);
    EXPECT_EQ(rig.table.Cells.Storage[13].Caption.toStdString(), "---");
    rig.options(2);
    EXPECT_TRUE(watch.Changed(rig.state));
    rig.table.FollowMeter();
    EXPECT_TRUE(rig.table.Cells.KernoDisplay[13].Checked);
    EXPECT_TRUE(rig.table.Cells.Storage[13].Valid);
    EXPECT_FALSE(watch.Changed(rig.state)) << "nothing changed since";

    // Edited, then the meter reports the option gone: the edit stays, LAFn goes, and the LAFn rows go as the
    // meter's own.
    rig.refreshOwnSetup();
    const ListOffer o = rig.editor.Offer({CellFamily::Storage, 6});
    const auto row = std::find(o.Codes.begin(), o.Codes.end(), 10);
    ASSERT_NE(row, o.Codes.end());
    rig.editor.Apply({CellFamily::Storage, 6}, int(row - o.Codes.begin()));
    EXPECT_EQ(rig.module.SetupList[2].Changed, -1);
    rig.options(0);
    rig.table.FollowMeter();
    EXPECT_EQ(rig.table.Cells.Storage[6].Value, 10);
    EXPECT_EQ(rig.module.SetupList[2].StorageCode[6], 10);
    EXPECT_FALSE(rig.table.Cells.KernoDisplay[13].Checked);
    EXPECT_FALSE(rig.table.Cells.Storage[13].Valid);
    const DeviceSetupRecord &own = rig.module.SetupList[1];
    const Commands t = rig.sent();
    EXPECT_EQ(t.ssc.mid(4 + 12, 3), digit(own.StorageCode[13]) + digit(own.StorageCode[14]) + digit(own.StorageCode[15]))
        << t.ssc.toStdString();
    rig.check(rig.oracle(0));
}

// A 2144 at 2.30 with both options, fully reported, the table on its "Prepared" setup.
void reportedWithSetupShown(Rig &rig)
{
    rig.options(6);
    rig.table.FollowMeter();
    rig.refreshOwnSetup();
    rig.enable(true);
    rig.table.ShowSetup(2);
}

// An edited setup carried through what the meter reports: while the meter at hand lacks a cell, the cell is out
// of what is shown, counted and sent; the user's codes stay in the entry (leaving it and coming back too) and go
// again once a meter takes them, as if the meter had never changed.
TEST(SetupTableOneSet, AnEditedSetupIsCarriedAcrossReports)
{
    Rig reference(2144, 230, 7, 8);
    reportedWithSetupShown(reference);
    ASSERT_EQ(editLikeAUser(reference), AllActs);
    const Commands expected = reference.sent();
    ASSERT_NE(reference.module.SetupList[2], Rig(2144, 230, 7, 8).module.SetupList[2]) << "the edits landed";

    struct Case {
        const char *what;
        std::function<void(Rig &)> events;
    };
    auto leaveAndComeBack = [](Rig &rig) {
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
        rig.refreshOwnSetup();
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
             rig.check(rig.oracle(0));
             leaveAndComeBack(rig);
             rig.check(rig.oracle(0));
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
             rig.refreshOwnSetup();
             rig.check(rig.oracle(ErrorReply));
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
        ASSERT_EQ(editLikeAUser(rig), AllActs);
        k.events(rig);
        EXPECT_EQ(rig.sent(), expected);
        EXPECT_EQ(rig.table.MemoryUsageText(), reference.table.MemoryUsageText());
        rig.check(rig.oracle(6));
        // Saved, the entry holds what the user chose.
        EXPECT_EQ(rig.module.SetupList[2], reference.module.SetupList[2]);
    }
}

// A setup picked and edited before the options reply is sent as the same pick and edit made after it (the
// percentages and the cells of the C option are not offered before that reply).
TEST(SetupTableOneSet, AnEditBeforeALateOptionsReplySendsWhatItSendsAfterIt)
{
    for (int options : {ErrorReply, 0, 2, 4, 6}) {
        SCOPED_TRACE(testing::Message() << "options " << options);
        Rig late(2144, 230, 7, 8);
        late.table.ShowSetup(2);
        // The cells of the C option are held until the meter says it has it.
        const int acts = editLikeAUser(late, AllActs & ~Percentage);
        EXPECT_EQ(acts, LAFmaxStorage | LAFmaxBox);
        late.options(options);
        late.table.FollowMeter();
        late.refreshOwnSetup();
        late.enable(true);

        Rig atOnce(2144, 230, 7, 8);
        atOnce.options(options);
        atOnce.table.FollowMeter();
        atOnce.refreshOwnSetup();
        atOnce.enable(true);
        atOnce.table.ShowSetup(2);
        EXPECT_EQ(editLikeAUser(atOnce, acts), acts);

        EXPECT_EQ(late.sent(), atOnce.sent());
        late.check(late.oracle(options));
    }
}

// Display boxes switched before the meter answers stay as the user left them.
TEST(SetupTableOneSet, BoxesSwitchedBeforeTheMeterAnswersStay)
{
    struct Case {
        int type, fw, features;
        int on, off; // the box switched on (off in the entry) and the one switched off
    };
    for (const Case &k : {Case{2143, 140, 0, 7, 3}, Case{2144, 230, 7, 16, 2}, Case{2145, 232, 7, 24, 5}}) {
        SCOPED_TRACE(k.type);
        Rig rig(k.type, k.fw, k.features, 8);
        rig.module.SetupList[2].DisplayMask &= ~qint32(1u << k.on);
        rig.identified();
        rig.table.FollowMeter();
        rig.table.ShowSetup(2);
        rig.editor.ToggleDisplayBox(k.on, true);
        rig.editor.ToggleDisplayBox(k.off, false);
        rig.deviceInformation();
        rig.options(6);
        rig.table.FollowMeter();
        rig.refreshOwnSetup();
        const quint32 mask = rig.sent().sdc.mid(4).toUInt(nullptr, 16);
        EXPECT_TRUE((mask >> k.on) & 1u) << std::hex << mask;
        EXPECT_FALSE((mask >> k.off) & 1u) << std::hex << mask;
        rig.check(rig.oracle(6));
    }
}

// ---- Random sequences of what meters report and what the user does

// A meter at hand for one connection and the setup it holds.
struct MeterAtHand {
    int type = 0, firmware = 0;
    int options = 0; // ErrorReply: the options query fails
    int flash = 16;
    int serial = 4711; // each meter its own
    DeviceSetupRecord own;
};

// A reply on its way: it says what the meter held when it answered.
struct ReplyOnTheLink {
    QByteArray line;
    DeviceSetupRecord carried;
    qint64 due = 0;    // the meter's time from which it can arrive
    int ask = 0;       // the setup query it answers (its number among the asks), 0 for other lines
    bool held = false; // the one reply the meter holds back while it answers later asks first
};

// Entry 1 as the program starts it (every field empty, then the defaults: thresholds 130, 135 and 140 dB,
// percentages 50, 90 and 95), keeping its name and path.
DeviceSetupRecord StartingOwnSetup(const DeviceSetupRecord &entry)
{
    DeviceSetupRecord r;
    r.SetupName = entry.SetupName;
    r.SourcePath = entry.SourcePath;
    r.Changed = entry.Changed;
    r.PeakThreshold = {0, 130, 135, 140};
    r.LAFnPercent = {0, 50, 90, 95};
    return r;
}

// The window as the session sees it: the setup table, laid out and drawn as the page does, and the state display
// the window runs; the rest of the window is not looked at.
struct SessionWindow : DeviceStateView,
                       ToolButtonView,
                       SetupTableView,
                       MeasurementViews,
                       StorageListView,
                       ProgressView,
                       ServicePanelView,
                       WindowTimersView {
    SetupTable &table;
    ChoiceTables &tables;
    const DeviceStateRecord &state;
    StateDisplay *display = nullptr;

    SessionWindow(SetupTable &t, ChoiceTables &c, const DeviceStateRecord &s) : table(t), tables(c), state(s) {}

    void RunSessionCountdowns() override { display->RunSessionCountdowns(); }
    void HandleDeviceStateChange() override { display->HandleDeviceStateChange(); }
    void ShowDeviceStatusItems() override { display->ShowDeviceStatusItems(); }

    void SetupUserInterface(int type) override
    {
        for (const auto &[entry, mask] :
             LayoutSetupTable(type, state.DeviceType, state.FirmwareVersion[1], DesignSetupColumns()).StorageMaskRewrites)
            tables.StorageIntervalMask[size_t(entry)] = mask;
    }
    void SetStorageIntervalMask(int entry, qint32 mask) override
    {
        if (tables.StorageIntervalMask[size_t(entry)] == mask)
            return;
        tables.StorageIntervalMask[size_t(entry)] = mask;
        table.FollowMeter();
    }
    void ShowDisplaySetup() override { table.ShowDisplaySetup(); }
    void ShowSetupOptions() override { table.ShowSetupOptions(); }
    void ShowPrintSetup() override { table.ShowPrintSetup(); }
    void ShowStorageSetup() override { table.ShowStorageSetup(); }
    void EnableSetupTable(bool on) override { table.EnableSetupTable(on); }
    void FollowMeterCells() override { table.FollowMeter(); }
};

// The one meter entry of the device list, at the port the meter answers on; its variant is the meter's.
struct OnePortDevices : DeviceDirectory {
    SessionDevice entry{QStringLiteral("NonePlugAndPlay"), QString(), 3};
    int SelectedDevice() const override { return 1; }
    void SetSelectedDevice(int) override {}
    int DeviceCount() const override { return 1; }
    bool DeviceEntry(int index, SessionDevice &e) const override
    {
        if (index != 1)
            return false;
        e = entry;
        return true;
    }
    int GetDeviceList() override { return 1; }
    void SaveDeviceList() override {}
    void RestoreDeviceList() override {}
};

// The program's session with the setup table, its timers driven by the test in the meter's time: the meter's
// replies go through the receive ring and the reply interpreter to the session, which runs the connect sequence,
// follows the queries, reacts to the replies, resets when the link goes and passes the news on to the table.
struct SequenceRig : Rig {
    ReceiveRing ring{16};
    SerialPortFake port;
    frmCOMx form{port, ring, records, ctx};
    OnePortDevices devices;
    SessionWindow window{table, tables, state};
    Session session{ctx, records, ring, form, WindowViews::Of(window), devices};
    ToolButtons buttons;
    StateDisplay display{ctx, records, form, WindowViews::Of(window), session, buttons};
    ReplyInterpreter interpreter{records, ring, session, ctx};
    CommunicationIntake intake{ring, interpreter};
    SessionTimer timer1, jobTimer, messageBoxTimer;
    SetupTransferJob transfer{module, table, state};
    int transferResult = 0;   // the last step's result
    qint64 nowMs = 0;         // the meter's time
    qint64 timer1DueMs = 0, jobTimerDueMs = 0;
    std::optional<QString> shownEstimate; // the status bar
    std::function<void(bool, double)> closeDialog;
    QStringList notices;

    SequenceRig() : Rig(2141, 0, 0, 0)
    {
        // The program starts with its port open and no meter, the meter's own setup shown.
        ClearDeviceState(state);
        state.DeviceType = 0;
        tables.Build();
        port.availablePorts = {3};
        form.InitForm();
        form.OpenCOMPort(3);
        window.display = &display;
        session.Intake = &intake;
        session.UseTimers(timer1, jobTimer, messageBoxTimer);
        session.FollowUp.ElapsedMs = [this] { return nowMs; };
        session.FollowUp.ShowNotice = [this](const QString &text) { notices << text; };
        session.Reset_KernoState();
        session.ResetDisplayedState();
        timer1.SetEnabled(true);
        // Apply as the Setup page wires it: job 25 of the session's queue, the monitor quiet meanwhile.
        transfer.Send = [this](const QString &c) { form.SendCommand(c + u'\r', int(c.size()) + 1); };
        transfer.TickMs = [this] { return qint64(session.JobTimer->Interval()); };
        transfer.SetTransferActive = [this](bool on) { session.SetupTransferActive = on; };
        transfer.TakeAcknowledges = [this] {
            session.ReplyAcknowledge = 0;
            return std::exchange(session.AcknowledgedReplies, QStringList());
        };
        transfer.CopyDropped = [this](int) { table.ShowSetup(1); };
        transfer.OwnSetupChanged = [this] { table.ShowStorageSetup(); };
        session.Steps.ApplyMeasurementSettings = [this] { return transferResult = transfer.ApplyMeasurementSettings(); };
        module.SetupList[1] = StartingOwnSetup(module.SetupList[1]);
        DeviceSetupRecord other;
        ::InitSetupDefaults(other);
        other.SetupName = QStringLiteral("Defaults");
        other.SourcePath = QStringLiteral("/tmp/Defaults.xml");
        module.SetupList.Append(other);
        table.ShowMemoryUsage = [this](const std::optional<QString> &text) { shownEstimate = text; };
        editor.AskFreeValue = [this](const FreeValueRequest &, std::function<void(bool, double)> done) {
            closeDialog = std::move(done);
        };
        table.ShowSetup(1);
    }

    // A reply line reaches the port: the receive event runs the intake.
    void feed(const QByteArray &line)
    {
        ring.Store(line.constData(), qint32(line.size()));
        session.NewCommunicationData();
        // As after the port's receive event: what waits for the reader to return (a state reply's tick) runs, and a
        // pass that ended early goes on.
        for (int pass = 0; pass < 100; ++pass) {
            QCoreApplication::processEvents();
            if (!ring.ReplyWaiting())
                break;
            session.NewCommunicationData();
        }
    }

    // When the next of the program's timers runs: the session monitor, or the job timer while a job waits.
    bool jobTimerNext() const { return jobTimer.Enabled() && (!timer1.Enabled() || jobTimerDueMs < timer1DueMs); }
    qint64 nextTimerMs() const { return std::max(nowMs, jobTimerNext() ? jobTimerDueMs : timer1DueMs); }

    // The next of the program's timers runs.
    void timerEvent()
    {
        const bool job = jobTimerNext();
        nowMs = nextTimerMs();
        if (job) {
            session.JobTimerTick();
            jobTimerDueMs = nowMs + jobTimer.Interval();
        } else {
            session.Timer1Tick();
            timer1DueMs = nowMs + timer1.Interval();
        }
        // A job queued meanwhile starts its timer.
        if (jobTimer.Enabled() && jobTimerDueMs <= nowMs)
            jobTimerDueMs = nowMs + jobTimer.Interval();
    }

    // The commands written since the last call, without their CRs.
    QStringList written()
    {
        const QStringList out = QString::fromLatin1(port.written).split(u'\r', Qt::SkipEmptyParts);
        port.written.clear();
        return out;
    }
};

// One random sequence. Beside the program, the test keeps its own copy of every entry: entry 1 as the meter's
// replies last gave it, a changed copy as entry 1 was at its first edit plus the user's edits, a stored setup as its
// file gave it plus the edits. After each step every entry must hold exactly that, and the table, Apply and the
// estimate must be what the meter at hand takes of the shown one. The program is the session itself, on timers the
// test runs in the meter's time. The meter answers what the program asks, some replies late (passed by later ones; a
// slow meter's firmware reply only after the program gave the query up) and each query's now and then lost once, so
// the program must ask again until every reply is in; Apply runs as the session's job to its end with the meter
// answering each command.
class Sequence {
public:
    explicit Sequence(quint32 seed) : m_rng(seed) {}

    QStringList steps; // for the failure message

    void run(int length)
    {
        m_rig = std::make_unique<SequenceRig>();
        SequenceRig &r = rig();
        // The stored setups as their files give them.
        r.everything(r.module.SetupList[2]);
        randomCodes(r.module.SetupList[3], 0, false);
        for (int i = 1; i <= r.module.SetupList.N(); ++i)
            m_expected[i] = r.module.SetupList[i];
        r.table.ShowSetup(1);
        check();
        for (int i = 0; i < length && !::testing::Test::HasFailure(); ++i) {
            step();
            check();
        }
        // The steps that led there, told once.
        if (::testing::Test::HasFailure())
            ADD_FAILURE() << "after these steps:\n" << steps.join(QStringLiteral("\n")).toStdString();
    }

private:
    int pick(int n) { return int(m_rng() % quint32(n)); }
    SequenceRig &rig() { return *m_rig; }
    DeviceStateRecord &state() { return m_rig->state; }
    void log(const QString &what) { steps << what; }
    const ChoiceTables &tables() { return m_rig->tables; }

    // A code the cell allows, now and then one it may refuse; a file's also one outside 0..15.
    template <size_t N> int randomAllowed(const std::array<qint32, N> &masks, int v, bool meter)
    {
        if (!meter && pick(25) == 0)
            return std::array{16, 20, 99, 255}[size_t(pick(4))];
        if (pick(10) == 0)
            return pick(16);
        std::vector<int> codes;
        for (int c = 0; c <= 15; ++c)
            if (allows(masks[size_t(v)], c))
                codes.push_back(c);
        return codes.empty() ? 0 : codes[size_t(pick(int(codes.size())))];
    }

    // A setup with a code in every family; a meter's in the ranges its replies carry, a file's also outside them.
    void randomCodes(DeviceSetupRecord &r, int type, bool meter)
    {
        for (int v = 1; v <= 30; ++v)
            if (v != 28 && v != 29)
                r.StorageCode[size_t(v)] = qint16(randomAllowed(tables().StorageIntervalMask, v, meter));
        for (int v = 1; v <= 28; ++v)
            r.DisplayCode[size_t(v)] = qint16(randomAllowed(tables().DisplayIntervalMask, v, meter));
        for (int v = 1; v <= 27; ++v)
            r.PrintCode[size_t(v)] =
                type == 2144 && NeverPrinted(v) ? 0 : qint16(randomAllowed(tables().PrintIntervalMask, v, meter));
        r.DisplayMask = qint32(m_rng() & 0x1FFFFFFEu);
        if (type == 2145)
            setBit(r.DisplayMask, 22, false); // the 2145 reports its value 28 there
        r.LAEWeighting = qint16(!meter && pick(8) == 0 ? std::array{2, 99}[size_t(pick(2))] : pick(2));
        for (int k = 1; k <= 3; ++k) {
            r.PeakThreshold[size_t(k)] =
                pick(3) ? tables().PeakLevelTable[size_t(1 + pick(8))].Value : qint16(70 + pick(74));
            r.LAFnPercent[size_t(k)] = pick(3) ? tables().LAFnPercentTable[size_t(1 + pick(7))].Value : qint16(1 + pick(99));
        }
        r.ThirdOctave = pick(2) ? -1 : 0;
        // A weighting the lists do not offer: a file's, or one a meter reports in its reply's digit.
        auto weight = [&] {
            return qint16(pick(6) == 0 ? std::array{3, meter ? 15 : 99}[size_t(pick(2))] : pick(3));
        };
        r.OctaveDisplayWeight = weight();
        r.OctaveStorageWeight = weight();
        r.Synchronisation = pick(2) ? -1 : 0;
    }

    void newMeter()
    {
        static const std::vector<std::pair<int, std::vector<int>>> variants = {
            {2141, {119, 120, 140, 144}}, {2142, {119, 120, 140, 144}},      {2143, {119, 120, 140, 142, 144}},
            {2144, {219, 220, 229, 230, 256}}, {2145, {109, 210, 211}}};
        const auto &[type, firmwares] = variants[size_t(pick(int(variants.size())))];
        m_meter.type = type;
        m_meter.firmware = firmwares[size_t(pick(int(firmwares.size())))];
        m_meter.options = std::array{ErrorReply, 0, 2, 4, 6}[size_t(pick(5))];
        m_meter.flash = pick(6) == 0 ? 0 : 16;
        randomCodes(m_meter.own, type, true);
        m_meter.serial = 4711 + m_meters++;
        log(QStringLiteral("meter %1 fw %2 options %3 flash %4 serial %5")
                .arg(type)
                .arg(m_meter.firmware)
                .arg(m_meter.options)
                .arg(m_meter.flash)
                .arg(m_meter.serial));
    }

    // The rows of the 2144's replies by its firmware.
    int rows2144() const { return m_meter.firmware >= 230 ? 27 : m_meter.firmware >= 220 ? 24 : 23; }

    // The meter's reply to a setup query or command (keyword `kw`), in its command formats, from what it holds.
    QByteArray setupReply(const QByteArray &kw) const
    {
        const DeviceSetupRecord &m = m_meter.own;
        const int fw = m_meter.firmware;
        const bool m2144 = m_meter.type == 2144;
        const int c = rows2144();
        auto h = [](int v) { return QByteArray::number(v, 16).toUpper(); };
        auto h2 = [&](const std::array<qint16, 4> &a) {
            QByteArray s;
            for (int k = 1; k <= 3; ++k)
                s += h(a[size_t(k)]).rightJustified(2, '0');
            return s;
        };
        QByteArray reply = kw + ' ';
        if (kw == "gdc" || kw == "sdc") {
            quint32 mask = quint32(m.DisplayMask) | 1u;
            if (m_meter.type == 2145 && (mask >> 28) & 1u)
                mask = (mask & ~(1u << 28)) | (1u << 22);
            reply += h(int(mask));
        } else if (kw == "gsc" || kw == "ssc") {
            for (int v = 1; v <= (m2144 ? c : fw >= 120 ? 17 : 15); ++v)
                reply += h(m.StorageCode[size_t(v)]);
            if (m2144)
                reply += h(m.StorageCode[30]);
            // The option field came with 1.40 on "gsc" and with 1.42 on "ssc".
            if (fw >= (kw == "gsc" ? 140 : 142))
                reply += ' ' + h(m2144 ? m.OctaveStorageWeight : m.Synchronisation != 0 ? 1 : 0);
        } else if (kw == "gmc" || kw == "smc") {
            if (m2144) {
                for (int v = 1; v <= c; ++v)
                    reply += h(m.DisplayCode[size_t(v)]);
                reply += h(m.DisplayCode[28]) + ' ';
            }
            reply += QByteArray::number(m.LAEWeighting) + ' ' + h2(m.PeakThreshold) + ' ' + h2(m.LAFnPercent);
            if (m2144)
                reply += ' ' + h((m.ThirdOctave != 0 ? 1 : 0) + 16 * m.OctaveDisplayWeight) + ' ' +
                         (m.Synchronisation != 0 ? "1" : "0");
            else if (m_meter.type == 2145)
                reply += ' ' + h(m.OctaveDisplayWeight);
        } else {
            for (int v = 1; v <= (fw >= 230 ? 27 : 24); ++v)
                reply += h(m.PrintCode[size_t(v)]);
        }
        return reply + '\r';
    }

    // What a setup command leaves on the meter, read by its format.
    void take(const QString &command)
    {
        DeviceSetupRecord &m = m_meter.own;
        const QStringList f = command.split(u' ');
        const QString kw = f.value(0);
        const bool m2144 = m_meter.type == 2144;
        const int c = rows2144();
        auto digit = [](const QString &word, int i) { return qint16(QString(word.mid(i - 1, 1)).toInt(nullptr, 16)); };
        auto bytes = [](const QString &field, std::array<qint16, 4> &a) {
            const quint32 v = field.toUInt(nullptr, 16);
            a[1] = qint16(v / 65536), a[2] = qint16(v / 256 % 256), a[3] = qint16(v % 256);
        };
        if (kw == u"sdc") {
            m.DisplayMask = qint32(f.value(1).toUInt(nullptr, 16));
        } else if (kw == u"ssc") {
            const int rows = m2144 ? c : m_meter.firmware >= 120 ? 17 : 15;
            for (int v = 1; v <= rows; ++v)
                m.StorageCode[size_t(v)] = digit(f.value(1), v);
            if (m2144) {
                m.StorageCode[30] = digit(f.value(1), c + 1);
                m.OctaveStorageWeight = qint16(f.value(2).toInt(nullptr, 16));
            } else if (f.size() > 2) {
                m.Synchronisation = f.value(2).toInt(nullptr, 16) != 0 ? -1 : 0;
            }
        } else if (kw == u"smc") {
            // Variants other than the 2144 have an empty first field: "smc  0 ...".
            int i = 1;
            if (m2144) {
                for (int v = 1; v <= c; ++v)
                    m.DisplayCode[size_t(v)] = digit(f.value(1), v);
                m.DisplayCode[28] = digit(f.value(1), c + 1);
            }
            ++i;
            m.LAEWeighting = qint16(f.value(i++).toInt());
            bytes(f.value(i++), m.PeakThreshold);
            bytes(f.value(i++), m.LAFnPercent);
            if (m2144) {
                m.OctaveDisplayWeight = digit(f.value(i), 1);
                m.ThirdOctave = digit(f.value(i++), 2) != 0 ? -1 : 0;
                m.Synchronisation = f.value(i).toInt() != 0 ? -1 : 0;
            } else if (m_meter.type == 2145) {
                m.OctaveDisplayWeight = qint16(f.value(i).toInt());
            }
        } else if (kw == u"spc") {
            for (int v = 1; v <= (m_meter.firmware >= 230 ? 27 : 24); ++v)
                m.PrintCode[size_t(v)] = digit(f.value(1), v);
        }
    }

    static bool isQuery(const QString &kw)
    {
        return kw == u"gdi" || kw == u"gso" || kw == u"gdc" || kw == u"gsc" || kw == u"gmc" || kw == u"gpc";
    }

    // The state word of "gds" in the meter's firmware's form: state, display value (two digits from 2.10), status,
    // file, storage and auxiliary digits, the 2144's printer digit from 2.20, the alarm digit from 1.12.
    QByteArray stateWord() const
    {
        const int fw = m_meter.firmware;
        QByteArray w = m_measuring ? "11" : "10";
        w += fw >= 210 ? "00" : "0";
        w += "00000";
        if (m_meter.type == 2144 && fw >= 220)
            w += '0';
        if (fw >= 112)
            w += '0';
        return w;
    }

    // The meter hears a command: it answers in order, a query's reply now and then late or (once a connection)
    // lost; the firmware reply can come seconds late, or (a slow meter) only after the program has given it up.
    void meterHears(const QString &command)
    {
        if (m_transferSent && (command.startsWith(u"sdc") || command.startsWith(u"ssc") || command.startsWith(u"smc") ||
                               command.startsWith(u"spc")))
            *(command.startsWith(u"sdc")   ? &m_transferSent->sdc
              : command.startsWith(u"ssc") ? &m_transferSent->ssc
              : command.startsWith(u"smc") ? &m_transferSent->smc
                                           : &m_transferSent->spc) = command;
        const QStringList f = command.split(u' ');
        const QString kw = f.value(0);
        if (!m_present)
            return;
        // A setup query is an ask of the meter from now on, whether or not its reply comes.
        int ask = 0;
        if (isSetupQuery(kw.toLatin1()))
            asks(kw.toLatin1()).open.insert(ask = ++m_askCount);
        const int fw = m_meter.firmware;
        QList<QByteArray> lines;
        if (kw == u"gdi") {
            lines << QStringLiteral("sw-rev : V%1.%2\r").arg(fw / 100).arg(fw % 100, 2, 10, QLatin1Char('0')).toLatin1()
                  << QByteArray("hw-rev : 3.1 B\r") << "flash  : " + QByteArray::number(m_meter.flash) + '\r';
        } else if (kw == u"gso") {
            lines << (m_meter.options == ErrorReply ? QByteArray("gso error\r")
                                                    : "gso " + QByteArray::number(m_meter.options) + '\r');
        } else if (kw == u"gdc" || kw == u"gsc" || kw == u"gmc" || (kw == u"gpc" && m_meter.type == 2144)) {
            lines << setupReply(kw.toLatin1());
        } else if (kw == u"sdc" || kw == u"ssc" || kw == u"smc" || (kw == u"spc" && m_meter.type == 2144)) {
            take(command);
            lines << setupReply(kw.toLatin1());
        } else if (kw == u"gds") {
            lines << "gds " + stateWord() + '\r';
        } else if (kw == u"gsn") {
            lines << "gsn " + QByteArray::number(m_meter.serial) + '\r';
        } else if (kw == u"ldk" || kw == u"gsi") {
            lines << kw.toLatin1() + '\r';
        } else if (kw == u"gbv") {
            lines << QByteArray("gbv 3700\r");
        } else if (kw == u"gdr" || kw == u"geds") {
            lines << kw.toLatin1() + " 0\r";
        } else if (kw == u"smv") {
            lines << "smv " + f.value(1).toLatin1() + '\r';
        } else if (kw == u"gfi") {
            lines << QByteArray("gfi ok\r");
        } else if (kw == u"gcc") {
            lines << "gcc " + f.value(1).toLatin1() + " 3F800000 00000000\r";
        }
        if (lines.isEmpty())
            return;
        if (isQuery(kw) && !m_lost.count(kw) && pick(6) == 0) {
            m_lost.insert(kw);
            log(QStringLiteral("the reply to %1 is lost").arg(kw));
            return;
        }
        // A late reply of the meter's information is passed by the replies after it. Of the setup replies the meter
        // holds at most one back, now and then, and answers the later asks first; the others of a part come in
        // order, the replies of a transfer too.
        qint64 due = rig().nowMs + 100 * (pick(3) != 0 ? pick(2) : kw == u"gdi" ? 5 + pick(21) : 2 + pick(9));
        const QByteArray part = QByteArray(kw.toLatin1()).replace(0, 1, "g");
        bool held = false;
        if (isSetupQuery(part)) {
            held = isQuery(kw) && !holding() && pick(3) == 0;
            if (!held) {
                due = std::max(m_lastDue[part], rig().nowMs + 100 * pick(2));
                m_lastDue[part] = due;
            }
        }
        if (kw == u"gdi" && m_slowFirmwareMs > 0) {
            // Every firmware reply of this connection comes after the program's last ask has been given up.
            if (!m_firstFirmwareAskMs)
                m_firstFirmwareAskMs = rig().nowMs;
            due = std::max(due, *m_firstFirmwareAskMs + m_slowFirmwareMs);
        }
        if (kw == u"sdc" || kw == u"ssc" || kw == u"smc" || kw == u"spc") {
            due = std::max({m_lastCommandReply, m_lastDue[part], rig().nowMs + 100 * pick(3)});
            m_lastCommandReply = m_lastDue[part] = due;
        } else if (!isQuery(kw)) {
            // The other commands are answered at once, within the program's tick: the meter is there.
            due = rig().nowMs + 50 * pick(2);
        }
        for (const QByteArray &line : lines)
            m_link.push_back({line, m_meter.own, due, ask, held});
    }

    // The reply due first (of those due alike, the one answered first), once it is due.
    std::deque<ReplyOnTheLink>::iterator nextReply()
    {
        return std::min_element(m_link.begin(), m_link.end(),
                                [](const ReplyOnTheLink &a, const ReplyOnTheLink &b) { return a.due < b.due; });
    }
    bool arrived() { return !m_link.empty() && nextReply()->due <= rig().nowMs; }

    // What a setup reply leaves in entry 1, by the meter's formats: the codes the reply carries, fixed ones where
    // the variant has no setting, the rest as they were. A reply read before the firmware is known is not taken:
    // its fields depend on it.
    void taken(const ReplyOnTheLink &reply)
    {
        const QByteArray &line = reply.line;
        const QByteArray kw = line.left(3);
        if (!(kw == "gdc" || kw == "sdc" || kw == "gsc" || kw == "ssc" || kw == "gmc" || kw == "smc" ||
              kw == "gpc" || kw == "spc") ||
            !m_in.firmware)
            return;
        DeviceSetupRecord &e = m_expected[1];
        const DeviceSetupRecord &m = reply.carried;
        const int fw = m_meter.firmware, type = m_meter.type;
        const int c = rows2144();
        if (kw == "gdc" || kw == "sdc") {
            e.DisplayMask = m.DisplayMask | 1;
            m_replies |= SetupReplyDisplay;
        } else if (kw == "gsc" || kw == "ssc") {
            if (type == 2144) {
                for (int v = 1; v <= c; ++v)
                    e.StorageCode[size_t(v)] = m.StorageCode[size_t(v)];
                e.StorageCode[30] = m.StorageCode[30];
                e.OctaveStorageWeight = m.OctaveStorageWeight;
            } else {
                const int n = fw >= 120 ? 17 : 15;
                for (int v = 1; v <= 23; ++v)
                    e.StorageCode[size_t(v)] = v <= n ? m.StorageCode[size_t(v)] : 0;
                // Below 1.40 there is none; an "ssc" reply below 1.42 does not carry it: what was sent stands.
                e.Synchronisation = fw >= 140 ? m.Synchronisation : 0;
            }
            m_replies |= SetupReplyStorage;
        } else if (kw == "gmc" || kw == "smc") {
            e.LAEWeighting = m.LAEWeighting;
            e.PeakThreshold = m.PeakThreshold;
            e.LAFnPercent = m.LAFnPercent;
            if (type == 2144) {
                for (int v = 1; v <= c; ++v)
                    e.DisplayCode[size_t(v)] = m.DisplayCode[size_t(v)];
                e.DisplayCode[28] = m.DisplayCode[28];
                e.ThirdOctave = m.ThirdOctave;
                e.OctaveDisplayWeight = m.OctaveDisplayWeight;
                e.Synchronisation = m.Synchronisation;
            } else {
                // Fixed display intervals: LAF and LAS (and LCF on the 2145) at 1 s, the others per interval or
                // none; the 2145's rows from 24 on are not in the reply.
                const int last = type == 2145 ? 21 : 17;
                for (int v = 1; v <= 28; ++v)
                    if (v <= last || type != 2145)
                        e.DisplayCode[size_t(v)] = v <= last ? 15 : 0;
                e.DisplayCode[1] = e.DisplayCode[3] = 5;
                if (type == 2145) {
                    e.DisplayCode[18] = 5;
                    e.DisplayCode[22] = e.DisplayCode[23] = 0;
                    e.ThirdOctave = -1;
                    e.OctaveDisplayWeight = m.OctaveDisplayWeight;
                } else {
                    e.ThirdOctave = 0;
                    e.OctaveDisplayWeight = 99;
                    e.OctaveStorageWeight = 99;
                }
            }
            m_replies |= SetupReplyMeasurement;
        } else {
            for (int v = 1; v <= (fw >= 230 ? 27 : 24); ++v)
                e.PrintCode[size_t(v)] = m.PrintCode[size_t(v)];
            m_replies |= SetupReplyPrint;
        }
    }

    // A meter comes to the port (the one before, or another): it answers the program from now on. Now and then it
    // is slow to report its firmware: every reply to "gdi" comes after the program has given the query up (asked
    // three times, two seconds each).
    void meterArrives()
    {
        if (m_meter.type == 0 || pick(3) != 0) {
            // Another meter: a new one, or one that was here before.
            if (m_meter.type != 0)
                m_away.push_back(m_meter);
            if (!m_away.empty() && pick(2) == 0) {
                const auto back = m_away.begin() + pick(int(m_away.size()));
                m_meter = *back;
                m_away.erase(back);
                log(QStringLiteral("meter %1 serial %2 back").arg(m_meter.type).arg(m_meter.serial));
            } else {
                newMeter();
            }
        }
        // A meter that held a reply while the link went (or while another meter was here) gives it some seconds
        // after it is back.
        if (const auto held = m_held.find(m_meter.serial); held != m_held.end()) {
            ReplyOnTheLink reply = held->second;
            m_held.erase(held);
            reply.due = rig().nowMs + 100 * (10 + pick(150));
            m_link.push_back(reply);
        }
        rig().devices.entry.ModelVariant = QStringLiteral("214.%1").arg(m_meter.type % 10);
        m_present = true;
        m_lost.clear();
        m_firstFirmwareAskMs.reset();
        m_slowFirmwareMs = pick(5) == 0 ? 6500 + 100 * pick(60) : 0;
        log(m_slowFirmwareMs ? QStringLiteral("the meter is at the port, its firmware reply %1 ms late")
                                   .arg(m_slowFirmwareMs)
                             : QStringLiteral("the meter is at the port"));
    }

    // The link goes (the meter falls silent, what was on its way is lost) and the program, running on, notices. The
    // asks stay on the port's line: the program cannot tell a lost reply from one a busy meter still holds.
    void linkGone()
    {
        log(QStringLiteral("link gone"));
        m_present = false;
        // A busy meter now and then still holds a setup reply (the one it held back, or one it was answering); the
        // rest is lost.
        std::vector<ReplyOnTheLink> setupReplies;
        for (const ReplyOnTheLink &reply : m_link)
            if (reply.ask != 0 && reply.held)
                setupReplies.insert(setupReplies.begin(), reply);
            else if (reply.ask != 0)
                setupReplies.push_back(reply);
        if (!setupReplies.empty() && (setupReplies.front().held ? pick(4) != 0 : pick(2) == 0)) {
            ReplyOnTheLink reply = setupReplies[setupReplies.front().held ? 0 : size_t(pick(int(setupReplies.size())))];
            reply.held = true;
            m_held[m_meter.serial] = reply;
            log(QStringLiteral("the meter holds its reply %1").arg(QString::fromLatin1(reply.line).trimmed()));
        }
        m_link.clear();
        m_lastDue.clear();
        m_in = {};
        m_replies = 0;
        m_heldForMeasuring = false;
        for (int i = 0; i < 400 && state().ConnectState == 2; ++i)
            tick(true);
        ASSERT_NE(state().ConnectState, 2) << "the program noticed that the meter went";
        // What the meter reported goes with it: entry 1 is empty again.
        m_expected[1] = StartingOwnSetup(m_expected[1]);
    }

    // What the program wrote goes to the meter.
    void meterReads(bool quiet) { meterReads(rig().written(), quiet); }
    void meterReads(const QStringList &commands, bool quiet)
    {
        // The state poll is left out of the steps told.
        if (!quiet && !commands.isEmpty() && commands != QStringList{QStringLiteral("gds")})
            log(QStringLiteral("sent: ") + commands.join(QStringLiteral(", ")));
        for (const QString &c : commands)
            meterHears(c);
    }

    // One of the program's timers runs in the meter's time, after the replies that came before it: the program
    // asks, the meter hears.
    void tick(bool quiet = false)
    {
        while (!m_link.empty() && nextReply()->due <= rig().nextTimerMs())
            deliver(quiet);
        rig().timerEvent();
        meterReads(quiet);
    }

    // The next reply on the link arrives.
    void deliver(bool quiet = false)
    {
        const auto next = nextReply();
        const ReplyOnTheLink reply = *next;
        m_link.erase(next);
        const QByteArray &line = reply.line;
        if (!quiet && !line.startsWith("gds"))
            log(QStringLiteral("reply ") + QString::fromLatin1(line).trimmed());
        if (line.startsWith("sw-rev"))
            m_in.firmware = true;
        else if (line.startsWith("hw-rev"))
            m_in.features = true;
        else if (line.startsWith("gso")) {
            // What the meter held when it answered.
            m_in.options = true;
            m_options = line.startsWith("gso error") ? ErrorReply : line.mid(4).trimmed().toInt();
        } else if (line.startsWith("flash"))
            m_in.flash = true;
        // Whether the program knows the meter as it reads the reply (the reading may run a tick that identifies it).
        m_identifiedAtReading = identified();
        rig().feed(line);
        const QStringList commands = rig().written();
        const QByteArray kw = line.left(3);
        // The state word is read in the form the meter's firmware writes, before its firmware reply too; one that may
        // be older than the state known is confirmed first (the state's own pairing is not what this test looks at).
        if (kw == "gds" && rig().records.ReplyTaken) {
            const bool measuring = line.mid(4, 2) == "11";
            if (measuring != m_heldForMeasuring)
                log(measuring ? QStringLiteral("the program reads: measuring") : QStringLiteral("the program reads: Stop"));
            m_heldForMeasuring = measuring;
            m_enabled = !measuring;
        }
        if (isSetupQuery(kw)) {
            const int reasks = int(commands.count(QString::fromLatin1(kw)));
            if (judged(reply, reasks, quiet))
                taken(reply);
        } else {
            taken(reply);
            if (isSetupCommand(kw))
                acknowledged(QByteArray(kw).replace(0, 1, "g"), reply.line);
        }
        meterReads(commands, quiet);
    }

    static bool isSetupQuery(const QByteArray &kw) { return kw == "gdc" || kw == "gsc" || kw == "gmc" || kw == "gpc"; }
    static bool isSetupCommand(const QByteArray &kw)
    {
        return kw == "sdc" || kw == "ssc" || kw == "smc" || kw == "spc";
    }

    struct Asks {
        std::set<int> open;
        std::set<int> beforeWrite;            // asked before the last acknowledged write of the part
        std::optional<QByteArray> known;      // the part's last report the program took, or its acknowledgement
        std::optional<QByteArray> passedOver; // the reply passed over last, until one is taken
    };
    // The setup asks of the meter at hand, by query.
    Asks &asks(const QByteArray &query) { return m_asks[m_meter.serial][query]; }
    // The meter holds a reply back: on the link or through a link gone.
    bool holding() const
    {
        return m_held.count(m_meter.serial) ||
               std::any_of(m_link.begin(), m_link.end(), [](const ReplyOnTheLink &r) { return r.held; });
    }
    // The program knows which meter answers: what it knows of the meter's parts is that meter's.
    bool identified() const
    {
        return m_rig->state.ConnectState == 2 && m_rig->state.DeviceSerialNumber.Received != StateFalse;
    }
    // What a setup reply reports of its part, as compared with another.
    static QByteArray reportOf(const QByteArray &line) { return line.mid(3).simplified().toUpper(); }

    // The program read the meter's acknowledgement of a write of a part: every ask of the part still on the line
    // (its reply lost, held or on its way) tells of the meter before it, and the acknowledgement is what is known.
    void acknowledged(const QByteArray &query, const QByteArray &line)
    {
        Asks &a = asks(query);
        a.beforeWrite.insert(a.open.begin(), a.open.end());
        a.passedOver.reset();
        if (m_identifiedAtReading)
            a.known = m_in.firmware ? std::optional<QByteArray>(reportOf(line)) : std::nullopt;
    }

    // A reply to a setup query, `reasks` queries of its part written at its reading: whether it is taken as the
    // meter's setup. The meter may hold one reply and answer later asks first, so the program cannot tell which ask a
    // reply answers; it takes a reply that may be older than what it knows only where that changes nothing: the reply
    // repeats what is known of the part, or the reply passed over just before it. One to an ask before the last
    // acknowledged write that would change what is known is never taken. A reply passed over is asked again at once,
    // once, and never one that repeats what is known. Before the firmware is known a reply is not read at all.
    bool judged(const ReplyOnTheLink &reply, int reasks, bool quiet)
    {
        const QByteArray query = reply.line.left(3);
        Asks &a = asks(query);
        a.open.erase(reply.ask);
        const bool stale = a.beforeWrite.erase(reply.ask) == 1;
        if (!m_in.firmware)
            return false;
        const QByteArray report = reportOf(reply.line);
        if (reasks > 0) {
            if (!quiet || reasks != 1)
                log(QStringLiteral("passed over (%1), asked again %2 times")
                        .arg(stale ? "asked before the write" : "may be older")
                        .arg(reasks));
            EXPECT_EQ(reasks, 1) << "a reply to " << query.toStdString() << " passed over is asked again at once, once";
            a.passedOver = report;
            return false;
        }
        EXPECT_TRUE(!stale || a.known == report || a.passedOver == report)
            << "a reply to " << query.toStdString() << " asked before the last acknowledged write is taken only where it "
            << "repeats what is known or the reply passed over before it: " << reply.line.trimmed().toStdString();
        if (m_identifiedAtReading)
            a.known = report;
        a.passedOver.reset();
        return true;
    }

    quint8 allReplies() const
    {
        return SetupReplyDisplay | SetupReplyStorage | SetupReplyMeasurement |
               (m_meter.type == 2144 && m_meter.firmware >= 220 ? quint8(SetupReplyPrint) : quint8(0));
    }
    bool known() const
    {
        return m_rig->state.ConnectState == 2 && m_in.firmware && m_in.features && m_in.options && m_in.flash;
    }
    bool ownIn() const { return known() && (m_replies & allReplies()) == allReplies(); }
    MeterOracle oracle() const
    {
        return MeterOracle(m_meter.type, m_meter.firmware, m_options == ErrorReply ? 0 : m_options,
                           FeaturesOf(m_meter.type, m_meter.firmware), m_meter.flash);
    }

    // Some seconds pass with no act of the user.
    void wait(qint64 ms)
    {
        for (const qint64 end = rig().nowMs + ms; rig().nowMs < end;) {
            tick(true);
            while (arrived())
                deliver(true);
        }
    }

    // Half a minute passes with no act of the user: every reply lost or late has come by then.
    void settle()
    {
        log(QStringLiteral("half a minute passes"));
        wait(30000);
        if (!m_present)
            return;
        EXPECT_TRUE(m_in.firmware && m_in.features && m_in.flash && m_in.options)
            << "the device information and options replies came";
        EXPECT_EQ(int(m_replies), int(allReplies())) << "every setup reply came";
        EXPECT_EQ(int(state().SetupRepliesTaken & allReplies()), int(allReplies())) << "and was taken";
    }

    // Apply pressed on the shown setup, as the Setup page's button does: the transfer runs as the session's job to
    // its end, the meter answering each command.
    void apply()
    {
        if (!ownIn() || m_heldForMeasuring || m_dialogOpen)
            return;
        log(QStringLiteral("Apply"));
        SequenceRig &r = rig();
        const MeterOracle m = oracle();
        const DeviceSetupRecord e = m_expected[m_shown];
        const DeviceSetupRecord onMeter = OnMeterExpected(e, m_expected[1], m, tables());
        Commands sent;
        m_transferSent = &sent;
        r.transferResult = 0;
        if (r.transfer.TakePress())
            r.session.AddJob(Jobs::ApplySetup, 0);
        for (const qint64 end = r.nowMs + 60000; r.nowMs < end && r.jobTimer.Enabled();) {
            while (arrived())
                deliver(true);
            tick(true);
        }
        // The session monitor, quiet while the transfer ran, runs again.
        tick(true);
        m_transferSent = nullptr;
        EXPECT_FALSE(r.session.SetupTransferActive) << "the session runs again";
        EXPECT_EQ(r.transferResult, 1) << "the transfer ended";
        EXPECT_EQ(sent, CommandsFor(onMeter, m));
        // A changed copy of entry 1 all of whose codes went to the meter is dropped, and entry 1 shown.
        if (m_shown > 1 && m_shown == m_copy && SameCodes(e, onMeter)) {
            log(QStringLiteral("the changed copy goes"));
            std::map<int, DeviceSetupRecord> entries;
            std::set<int> changed;
            for (const auto &[i, x] : m_expected)
                if (i != m_shown)
                    entries[i < m_shown ? i : i - 1] = x;
            for (int i : m_changed)
                if (i != m_shown)
                    changed.insert(i < m_shown ? i : i - 1);
            m_expected = entries;
            m_changed = changed;
            m_shown = 1;
            m_copy = 0;
        }
    }

    void step()
    {
        if (!m_present) {
            if (pick(3) == 0)
                user();
            else
                meterArrives();
            return;
        }
        const int event = pick(60);
        if (event == 0) {
            linkGone();
        } else if (event <= 12 || (event <= 24 && !arrived())) {
            tick();
        } else if (event <= 24) {
            deliver();
        } else if (event == 25 && m_in.firmware && state().ConnectState == 2 &&
                   std::none_of(m_link.begin(), m_link.end(),
                                [](const ReplyOnTheLink &r) { return r.line.startsWith("gso"); })) {
            // The meter's options change: it says so unasked (not while its reply to the query is on its way).
            const int word = std::array{ErrorReply, 0, 2, 4, 6}[size_t(pick(5))];
            log(QStringLiteral("options now %1").arg(word));
            m_meter.options = word;
            m_in.options = true;
            m_options = word;
            rig().feed(word == ErrorReply ? QByteArray("gso error\r") : "gso " + QByteArray::number(word) + '\r');
            meterReads(false);
        } else if (event == 26) {
            // The meter starts or stops measuring; the program learns it from the state poll.
            m_measuring = !m_measuring;
            log(m_measuring ? QStringLiteral("measuring") : QStringLiteral("Stop"));
        } else if (event == 27) {
            if (pick(2) == 0) {
                settle();
            } else {
                const int ms = 1000 + 100 * pick(90);
                log(QStringLiteral("%1 ms pass").arg(ms));
                wait(ms);
            }
        } else if (event <= 30) {
            apply();
        } else {
            user();
        }
    }

    // The cells the user can click: enabled, opening a list.
    std::optional<CellRef> clickableCell(bool freeOnly)
    {
        std::vector<CellRef> cells;
        auto add = [&](CellRef c) {
            if (rig().editor.Cell(c).Enabled && rig().editor.Offer(c).Opens)
                cells.push_back(c);
        };
        for (int k = 1; k <= 3; ++k)
            add({CellFamily::LAFnPercent, k}), add({CellFamily::PeakLevel, k});
        if (!freeOnly) {
            for (int v = 1; v <= 30; ++v)
                if (v != 28 && v != 29)
                    add({CellFamily::Storage, v});
            for (int v = 1; v <= 28; ++v)
                add({CellFamily::Display, v});
            for (int v = 1; v <= 27; ++v)
                add({CellFamily::Print, v});
            for (CellFamily f : {CellFamily::LAEWeighting, CellFamily::OctaveMode, CellFamily::OctaveDisplayWeighting,
                                 CellFamily::OctaveStorageWeighting, CellFamily::Synchronisation})
                add({f, 0});
        }
        if (cells.empty())
            return std::nullopt;
        return cells[size_t(pick(int(cells.size())))];
    }

    // The codes an interval cell's list offers, by its mask.
    std::vector<int> listCodes(const CellRef &c)
    {
        const qint32 mask = c.Family == CellFamily::Display ? tables().DisplayIntervalMask[size_t(c.Index)]
                            : c.Family == CellFamily::Print ? tables().PrintIntervalMask[size_t(c.Index)]
                                                            : tables().StorageIntervalMask[size_t(c.Index)];
        std::vector<int> codes;
        for (int code = 0; code <= 15; ++code)
            if (allows(mask, code))
                codes.push_back(code);
        return codes;
    }
    int listRows(const CellRef &c)
    {
        switch (c.Family) {
        case CellFamily::Display:
        case CellFamily::Storage:
        case CellFamily::Print:
            return int(listCodes(c).size());
        case CellFamily::PeakLevel:
            return 9;
        case CellFamily::LAFnPercent:
            return 8;
        case CellFamily::OctaveDisplayWeighting:
        case CellFamily::OctaveStorageWeighting:
            return 3;
        default:
            return 2;
        }
    }
    int randomRow(const CellRef &c)
    {
        // Row 0 of the threshold and percentage lists opens the dialog: the dialog's own act.
        const bool free = c.Family == CellFamily::PeakLevel || c.Family == CellFamily::LAFnPercent;
        return int(free) + pick(listRows(c) - int(free));
    }

    static QString name(const CellRef &c) { return QStringLiteral("cell %1/%2").arg(int(c.Family)).arg(c.Index); }

    // An edit: into the shown entry, or into the changed copy of entry 1 (made from entry 1 as it is now, or
    // taken again from it).
    DeviceSetupRecord &edited()
    {
        int target = m_shown;
        if (m_shown == 1) {
            if (m_copy == 0)
                m_copy = int(m_expected.size()) + 1;
            target = m_copy;
            m_expected[target] = m_expected[1];
            m_shown = target;
        }
        m_changed.insert(target);
        return m_expected[target];
    }

    // Whether the table shows a storage code of the shown entry: a row the meter stores (before it has said what it
    // has, a row of its variant at its firmware) and a code the cell allows.
    bool storageShown(int v, int code)
    {
        const std::set<int> rows = known() ? oracle().storage
                                           : MeterOracle(m_meter.type, m_meter.firmware, 6,
                                                         FeaturesOf(m_meter.type, m_meter.firmware), 16)
                                                 .storage;
        return rows.count(v) == 1 && allows(tables().StorageIntervalMask[size_t(v)], code);
    }

    // The row chosen in an interval or option list, as the meter's setup takes it. Whether it changes the setup is
    // decided from the entry, whatever the cell was drawn with.
    void choose(const CellRef &cell, int row)
    {
        SequenceRig &r = rig();
        // A list whose cell was greyed meanwhile takes nothing (the editor asks the table as it is now); the display
        // and print lists are the 2144's, and the storage list's captions wait for the firmware.
        const bool m2144 = state().DeviceType == 2144;
        if (!r.editor.Offer(cell).Opens || ((cell.Family == CellFamily::Display || cell.Family == CellFamily::Print) && !m2144) ||
            (cell.Family == CellFamily::Storage && !m_in.firmware))
            return;
        // No threshold or percentage list opens while the dialog of a free value is open.
        if ((cell.Family == CellFamily::PeakLevel || cell.Family == CellFamily::LAFnPercent) && m_dialogOpen)
            return;
        const size_t k = size_t(cell.Index);
        const DeviceSetupRecord &shown = m_expected[m_shown];
        switch (cell.Family) {
        case CellFamily::Display:
        case CellFamily::Storage:
        case CellFamily::Print: {
            // A list opened before the variant changed may hold more rows than the cell's list now.
            const std::vector<int> codes = listCodes(cell);
            if (row >= int(codes.size()))
                return;
            const int code = codes[size_t(row)];
            // A code outside 0..15 shows as 0 but is not 0: choosing "Disabled" writes 0 into the entry.
            const int held = cell.Family == CellFamily::Print     ? shown.PrintCode[k]
                             : cell.Family == CellFamily::Display ? shown.DisplayCode[k]
                                                                  : shown.StorageCode[k];
            if (held == code)
                return;
            DeviceSetupRecord &e = edited();
            if (cell.Family == CellFamily::Print) {
                e.PrintCode[k] = qint16(code);
            } else if (cell.Family == CellFamily::Display) {
                // The LCpeak> rows share one display interval, and so do the LAFn rows.
                const int v0 = int(k), first = v0 >= 10 && v0 <= 12 ? 10 : v0 >= 13 && v0 <= 15 ? 13 : v0;
                for (int v = first; v <= (first == 10 || first == 13 ? first + 2 : first); ++v)
                    e.DisplayCode[size_t(v)] = qint16(code);
            } else {
                e.StorageCode[k] = qint16(code);
                // An active LAFn storage interval takes the other active LAFn rows the table shows along; a row
                // held off keeps its code.
                auto active = [](int c) { return c != 0 && c != 15; };
                if (k >= 13 && k <= 15 && active(code) && state().FirmwareVersion[0] > 126)
                    for (int v = 13; v <= 15; ++v) {
                        const int c = counted(e.StorageCode[size_t(v)]);
                        if (v != int(k) && storageShown(v, c) && active(c) && e.StorageCode[size_t(v)] != code)
                            e.StorageCode[size_t(v)] = qint16(code);
                    }
            }
            return;
        }
        default:
            break;
        }
        int held = 0;
        switch (cell.Family) {
        case CellFamily::LAEWeighting:
            held = shown.LAEWeighting;
            break;
        case CellFamily::PeakLevel:
            held = shown.PeakThreshold[k] == tables().PeakLevelTable[size_t(row)].Value ? row : -1;
            break;
        case CellFamily::LAFnPercent:
            held = shown.LAFnPercent[k] == tables().LAFnPercentTable[size_t(row)].Value ? row : -1;
            break;
        case CellFamily::OctaveMode:
            held = shown.ThirdOctave != 0 ? 1 : 0;
            break;
        case CellFamily::OctaveDisplayWeighting:
            held = shown.OctaveDisplayWeight;
            break;
        case CellFamily::OctaveStorageWeighting:
            held = shown.OctaveStorageWeight;
            break;
        default:
            held = shown.Synchronisation != 0 ? 1 : 0;
            break;
        }
        if (held == row)
            return;
        DeviceSetupRecord &e = edited();
        switch (cell.Family) {
        case CellFamily::LAEWeighting:
            e.LAEWeighting = qint16(row);
            break;
        case CellFamily::PeakLevel:
            e.PeakThreshold[k] = tables().PeakLevelTable[size_t(row)].Value;
            break;
        case CellFamily::LAFnPercent:
            e.LAFnPercent[k] = tables().LAFnPercentTable[size_t(row)].Value;
            break;
        case CellFamily::OctaveMode:
            e.ThirdOctave = row == 1 ? -1 : 0;
            break;
        case CellFamily::OctaveDisplayWeighting:
            e.OctaveDisplayWeight = qint16(row);
            break;
        case CellFamily::OctaveStorageWeighting:
            e.OctaveStorageWeight = qint16(row);
            break;
        default:
            e.Synchronisation = row == 1 ? -1 : 0;
            break;
        }
    }

    void user()
    {
        SequenceRig &r = rig();
        switch (pick(8)) {
        case 0: {
            const int k = 1 + pick(r.module.SetupList.N());
            log(QStringLiteral("pick entry %1").arg(k));
            r.table.ShowSetup(k);
            m_shown = k;
            break;
        }
        case 1:
        case 2:
            if (auto cell = clickableCell(false)) {
                const int row = randomRow(*cell);
                log(QStringLiteral("edit %1 row %2").arg(name(*cell)).arg(row));
                choose(*cell, row);
                r.editor.Apply(*cell, row);
            }
            break;
        case 3: {
            // Between the port's reset and its next test the program counts as without a port, where a box toggles
            // unmarked: not clicked here.
            if (state().ConnectState == 0)
                return;
            const int v = 1 + pick(28);
            const SetupTableCells &c = r.table.Cells;
            const bool m2144 = state().DeviceType == 2144;
            if (!(m2144 ? v <= 27 && c.Location[size_t(v)].Enabled : c.KernoDisplay[size_t(v)].Enabled))
                return;
            const bool on = !(m2144 ? c.Location[size_t(v)].Value == 1 : c.KernoDisplay[size_t(v)].Checked);
            log(QStringLiteral("box %1 %2").arg(v).arg(on ? "on" : "off"));
            setBit(edited().DisplayMask, v, on);
            r.editor.ToggleDisplayBox(v, on);
            break;
        }
        case 4:
            if (auto cell = clickableCell(false)) {
                m_openList = {*cell, randomRow(*cell)};
                log(QStringLiteral("open list of %1").arg(name(*cell)));
            }
            break;
        case 5:
            if (!m_openList)
                return;
            log(QStringLiteral("choose row %1 of the open list").arg(m_openList->second));
            choose(m_openList->first, m_openList->second);
            r.editor.Apply(m_openList->first, m_openList->second);
            m_openList.reset();
            break;
        case 6:
            if (m_dialogOpen)
                return;
            if (auto cell = clickableCell(true)) {
                log(QStringLiteral("open the dialog of %1").arg(name(*cell)));
                r.editor.Apply(*cell, 0);
                m_dialogCell = *cell;
                m_dialogOpen = true;
            }
            break;
        case 7: {
            if (!m_dialogOpen)
                return;
            m_dialogOpen = false;
            EXPECT_TRUE(r.editor.FreeValuePending() && r.closeDialog) << "the dialog is open";
            if (!r.closeDialog)
                return;
            const bool peak = m_dialogCell.Family == CellFamily::PeakLevel;
            const int value = peak ? 70 + pick(74) : 1 + pick(99);
            const bool ok = pick(5) != 0;
            log(ok ? QStringLiteral("dialog OK with %1").arg(value) : QStringLiteral("dialog cancelled"));
            auto close = std::move(r.closeDialog);
            r.closeDialog = nullptr;
            // Taken where the cell is offered now: enabled, and the program has its port.
            if (ok && r.editor.Cell(m_dialogCell).Enabled && state().ConnectState != 0) {
                DeviceSetupRecord &e = edited();
                (peak ? e.PeakThreshold : e.LAFnPercent)[size_t(m_dialogCell.Index)] = qint16(value);
            }
            close(ok, value);
            break;
        }
        }
    }


    void check()
    {
        SequenceRig &r = rig();
        // What no reply of the meter at hand carries is empty in entry 1 once all its replies are in (before that it
        // is not yet told).
        if (state().ConnectState == 2 && m_meter.type != 0) {
            if (ownIn())
                ForWhatTheMeterLacks(m_meter.type, m_meter.firmware, m_expected[1], m_expected[1],
                                     [](qint16 &code, const qint16 &) { code = 0; });
            else
                ForWhatTheMeterLacks(m_meter.type, m_meter.firmware, m_expected[1], r.module.SetupList[1],
                                     [](qint16 &code, const qint16 &program) { code = program; });
        }
        // The status bar tells of a report missing only while one is: here only a slow meter's firmware, given up
        // before it comes. Nothing of a meter before is told of the one at hand.
        if (!(m_present && m_slowFirmwareMs > 0 && !m_in.firmware)) {
            EXPECT_EQ(r.notices.value(r.notices.size() - 1).toStdString(), "") << "the status bar's notice";
        }
        // (a) Every entry holds the codes the user chose, the file or the meter gave.
        ASSERT_EQ(r.module.SetupList.N(), int(m_expected.size()));
        ASSERT_EQ(r.module.ShownSetup, m_shown);
        for (const auto &[i, e] : m_expected) {
            const std::string what = "entry " + std::to_string(i);
            ExpectSameCodes(r.module.SetupList[i], e, what.c_str());
            EXPECT_EQ(r.module.SetupList[i].Changed, m_changed.count(i) ? -1 : 0) << what;
        }
        const DeviceSetupRecord &e = m_expected[m_shown], &own = m_expected[1];
        if (!known()) {
            // (b) Before the meter has said what it takes, a cell shows the entry's code or nothing; (c, d) Apply
            // waits and no estimate is given.
            ExpectNoOtherCode(r.table.Cells, e);
            EXPECT_EQ(applied(r.module, r.table, state()), Commands{});
            EXPECT_EQ(r.table.MemoryUsageText(), QString());
            EXPECT_EQ(r.shownEstimate.value_or(QString()), QString()) << "the status bar shows no figure";
            return;
        }
        const MeterOracle m = oracle();
        // (b) The table shows the entry as the meter takes it.
        ExpectShown(r.table.Cells, e, own, m, tables(), m_enabled && (m_shown != 1 || ownIn()), m_shown != 1 || ownIn(),
                    m_heldForMeasuring, m_shown == 1 ? m_replies : quint8(0xFF));
        if (!ownIn()) {
            EXPECT_EQ(applied(r.module, r.table, state()), Commands{});
            EXPECT_EQ(r.table.MemoryUsageText(), QString());
            EXPECT_EQ(r.shownEstimate.value_or(QString()), QString()) << "the status bar shows no figure";
            return;
        }
        // (c) Apply sends the entry where shown, the meter's own code elsewhere.
        const DeviceSetupRecord onMeter = OnMeterExpected(e, own, m, tables());
        EXPECT_EQ(applied(r.module, r.table, state()), CommandsFor(onMeter, m));
        // (d) The estimate counts what is sent, and the status bar shows it.
        const std::optional<QString> estimate = r.table.MemoryUsageText();
        EXPECT_EQ(estimate.value_or(QString()), MemoryUsageFor(onMeter, m));
        EXPECT_EQ(r.shownEstimate, estimate) << "the status bar";
    }

    std::mt19937 m_rng;
    std::unique_ptr<SequenceRig> m_rig;
    MeterAtHand m_meter;
    std::deque<ReplyOnTheLink> m_link; // the meter's replies on their way
    std::map<int, ReplyOnTheLink> m_held; // by serial number, the setup reply a meter held while the link went
    std::vector<MeterAtHand> m_away;      // the meters that were at the port before, each as it went
    std::map<QByteArray, qint64> m_lastDue; // when the last reply of a setup part not held back is due, by query
    qint64 m_lastCommandReply = 0;        // when the reply to the transfer's last command is due
    std::set<QString> m_lost;          // the queries whose reply was lost in this connection
    bool m_present = false;            // a meter answers at the port
    qint64 m_slowFirmwareMs = 0;       // a slow meter's firmware replies come this long after the first ask
    // The asks of a setup query whose reply the program has not read, by meter and query; kept across a link gone
    // and while other meters are at the port (the meter may still answer).
    std::map<int, std::map<QByteArray, Asks>> m_asks;
    bool m_identifiedAtReading = false;
    int m_askCount = 0;
    int m_meters = 0;
    std::optional<qint64> m_firstFirmwareAskMs;
    Commands *m_transferSent = nullptr; // the commands of the running transfer
    struct {
        bool firmware = false, features = false, options = false, flash = false, state = false;
    } m_in;
    quint8 m_replies = 0;
    int m_options = 0;
    bool m_measuring = false;         // the meter measures
    bool m_heldForMeasuring = false;  // the program knows it measures
    bool m_enabled = true;            // the table's last enabling
    int m_shown = 1;
    int m_copy = 0;
    std::map<int, DeviceSetupRecord> m_expected;
    std::set<int> m_changed;
    std::optional<std::pair<CellRef, int>> m_openList;
    CellRef m_dialogCell;
    bool m_dialogOpen = false;
};


// The sequences KERNO_SETUP_SEQUENCES names: 1..n for a count n, or from..to for "from-to"; nullopt with error
// naming the value when it is neither, or names no sequence at all.
struct SequenceRange {
    quint32 from = 1;
    quint32 to = 0;
};
std::optional<SequenceRange> parseSequenceRange(const QByteArray &value, std::string &error)
{
    const auto fail = [&](const char *why) -> std::optional<SequenceRange> {
        error = "KERNO_SETUP_SEQUENCES=\"" + value.toStdString() + "\" " + why;
        return std::nullopt;
    };
    const QList<QByteArray> parts = value.split('-');
    if (parts.size() > 2)
        return fail("is neither a count nor a range from-to");
    bool ok[2] = {false, false};
    SequenceRange range;
    range.to = parts.back().trimmed().toUInt(&ok[1]);
    if (parts.size() == 2)
        range.from = parts.front().trimmed().toUInt(&ok[0]);
    else
        ok[0] = true;
    if (!ok[0] || !ok[1])
        return fail("is neither a count nor a range from-to");
    if (range.to < range.from)
        return fail("names no sequence");
    return range;
}

TEST(SetupSequencesSwitch, NamesItsValueWhenItIsNoRangeOrAnEmptyOne)
{
    struct Case {
        const char *value;
        std::optional<std::pair<quint32, quint32>> range; // nullopt: refused, naming the value
    };
    const Case cases[] = {
        {"60", {{1, 60}}},
        {"1", {{1, 1}}},
        {" 7 ", {{1, 7}}},
        {"3-9", {{3, 9}}},
        {"5-5", {{5, 5}}},
        {"4294967294-4294967295", {{4294967294u, 4294967295u}}},
        {"0", std::nullopt},
        {"5-3", std::nullopt},
        {"-5", std::nullopt},
        {"5-", std::nullopt},
        {"", std::nullopt},
        {"ten", std::nullopt},
        {"1-2-3", std::nullopt},
        {"4294967296", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        std::string error;
        const auto range = parseSequenceRange(QByteArray(c.value), error);
        if (c.range) {
            ASSERT_TRUE(range) << error;
            EXPECT_EQ(std::make_pair(range->from, range->to), *c.range);
        } else {
            EXPECT_FALSE(range);
            EXPECT_NE(error.find("KERNO_SETUP_SEQUENCES=\"" + std::string(c.value) + "\""), std::string::npos) << error;
        }
    }
}

// The sequences to run: 1..n with KERNO_SETUP_SEQUENCES=n (n a count, or "from-to"), one with
// KERNO_SETUP_SEQUENCE_SEED=n; by default the slice of 1..60 and the seeds that once found faults that this test
// instance runs.
std::vector<quint32> seedsToRun(int slice, int slices, std::string &error)
{
    std::vector<quint32> seeds;
    auto number = [&](const QByteArray &text, const char *name) -> std::optional<quint32> {
        bool ok = false;
        const uint n = text.trimmed().toUInt(&ok);
        if (!ok) {
            error = std::string(name) + "=\"" + text.toStdString() + "\" is not a count";
            return std::nullopt;
        }
        return quint32(n);
    };
    if (qEnvironmentVariableIsSet("KERNO_SETUP_SEQUENCE_SEED")) {
        if (slice != 0)
            return {};
        if (auto n = number(qgetenv("KERNO_SETUP_SEQUENCE_SEED"), "KERNO_SETUP_SEQUENCE_SEED"))
            seeds = {*n};
        return seeds;
    }
    SequenceRange range{1, 60};
    bool asked = qEnvironmentVariableIsSet("KERNO_SETUP_SEQUENCES");
    if (asked) {
        const auto named = parseSequenceRange(qgetenv("KERNO_SETUP_SEQUENCES"), error);
        if (!named)
            return {};
        range = *named;
    }
    // Counted wider than the seeds: a range up to the largest seed ends.
    for (quint64 i = range.from; i <= range.to; ++i)
        if (int(i % quint64(slices)) == slice)
            seeds.push_back(quint32(i));
    // An edited setup wiped by a reconnect; a table never switched keeping cells the meter lacks; the estimate of
    // edits made while the meter reported; the 2144's last boxes filled before its firmware reply; an edit while
    // the same meter reported again; a storage row shown before the firmware reply; a cell enabled by the options
    // reply before the flash reply, drawn greyed; a setup reply held across a reset of the link, read after an Apply;
    // a held reply taken once later replies had passed it; a state reply passed over while the table followed it.
    if (!asked)
        for (quint32 s : {84u, 116u, 129u, 182u, 732u, 834u, 65583u, 74085u, 32808u, 37098u, 47658u, 67516u, 75796u,
                          4609u, 9451u, 10548u, 19558u})
            if (int(s % quint32(slices)) == slice)
                seeds.push_back(s);
    return seeds;
}

constexpr int Slices = 4;

class RandomSequences : public testing::TestWithParam<int> {};

// Random sequences of meter events and user acts, in four slices so that each stays far inside the time limit.
TEST_P(RandomSequences, OfMeterEventsAndUserActs)
{
    std::string error;
    const std::vector<quint32> seeds = seedsToRun(GetParam(), Slices, error);
    ASSERT_TRUE(error.empty()) << error;
    for (quint32 i : seeds) {
        SCOPED_TRACE(testing::Message() << "KERNO_SETUP_SEQUENCE_SEED=" << i);
        Sequence sequence(i);
        sequence.run(120);
        if (HasFailure())
            return;
    }
}
INSTANTIATE_TEST_SUITE_P(SetupTableOneSet, RandomSequences, testing::Range(0, Slices));

} // namespace
