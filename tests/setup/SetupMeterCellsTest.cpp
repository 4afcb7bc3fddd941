#include "SetupFixture.h"

#include "link/CommunicationIntake.h"
#include "link/DeviceState.h"
#include "link/LinkRecords.h"
#include "link/ReceiveRing.h"
#include "link/ReplyInterpreter.h"
#include "setup/ChoiceTables.h"
#include "setup/SetupEditing.h"
#include "setup/SetupModule.h"
#include "setup/SetupTable.h"
#include "setup/SetupTableLayout.h"
#include "setup/SetupTransfer.h"

#include <map>
#include <memory>
#include <optional>
#include <random>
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

// The window's side of the setup module: it stores and shows entries through the table, as the page does.
struct TableView : SetupView {
    SetupTable *table = nullptr;
    void ShowDisplaySetup() override { table->ShowDisplaySetup(); }
    void ShowSetup(int n) override { table->ShowSetup(n); }
    void StoreSetup(int n) override { table->StoreSetup(n); }
};

struct Rig {
    TempEnv env;
    AppContext ctx;
    TableView view;
    SetupModule module{ctx, view};
    ChoiceTables tables;
    LinkRecords records;
    DeviceStateRecord &state = records.DeviceState;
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

// ---- Random sequences of what the meter reports and what the user does

// A meter at hand for one connection: what it answers to the queries of the connection.
struct MeterAtHand {
    int firmware = 0;
    int options = 0; // ErrorReply: the options query fails
    int flash = 16;
    DeviceSetupRecord own;
};

// The table of a meter whose replies go through the reply interpreter; the setup replies' news reaches the
// table as the session passes it on.
struct SequenceRig : Rig, LinkAnnouncements {
    ReceiveRing ring{16};
    ReplyInterpreter interpreter{records, ring, *this, ctx};
    CommunicationIntake intake{ring, interpreter};
    std::optional<QString> shownEstimate; // the status bar
    std::function<void(bool, double)> closeDialog;

    SequenceRig(int type, int fw) : Rig(type, fw, 0, 0)
    {
        ClearDeviceState(state);
        DeviceSetupRecord other;
        ::InitSetupDefaults(other);
        other.SetupName = QStringLiteral("Defaults");
        other.SourcePath = QStringLiteral("/tmp/Defaults.xml");
        module.SetupList.Append(other);
        table.ShowMemoryUsage = [this](const std::optional<QString> &text) {
            if (text)
                shownEstimate = text;
        };
        editor.AskFreeValue = [this](const FreeValueRequest &, std::function<void(bool, double)> done) {
            closeDialog = std::move(done);
        };
        // The program starts with the meter's own setup shown, before any meter is there.
        table.ShowSetup(1);
    }

    void LatestData(int code) override
    {
        switch (code) {
        case 3:
            table.ShowDisplaySetup();
            break;
        case 5:
            table.ShowSetupOptions();
            break;
        case 6:
            table.ShowPrintSetup();
            break;
        case 7:
            table.ShowStorageSetup();
            break;
        default:
            break;
        }
    }

    void feed(const QByteArray &line)
    {
        ring.Store(line.constData(), qint32(line.size()));
        intake.NewCommunicationData();
        announce();
    }

    // As the session announces it after the replies and at each tick: the table follows once what the meter
    // takes is known, and again at each change.
    void announce()
    {
        if (announced.Changed(state))
            table.FollowMeter();
    }
    MeterCellsWatch announced;

    SetupEditor editor{module, table, tables, state};
};

// What the meter writes for its own setup: the words of the setup commands, which it answers with, under the
// query keywords.
QList<QByteArray> ownSetupReplies(int type, const MeterAtHand &m, int features)
{
    Rig scratch(type, m.firmware, features, m.flash);
    scratch.options(m.options);
    scratch.module.SetupList[1] = m.own;
    scratch.table.ShowSetup(1);
    const SetupCommandTexts t = scratch.sent(scratch.table.Cells);
    QList<QByteArray> replies;
    for (const auto &[query, sent] : {std::pair{"gdc", t.sdc}, {"gsc", t.ssc}, {"gmc", t.smc}, {"gpc", t.spc}})
        if (!sent.isEmpty())
            replies << QByteArray(query) + sent.mid(3).toLatin1() + '\r';
    return replies;
}

// One random sequence. The user's codes of each edited entry are kept beside the table (what the entry held
// when first edited, then every cell the user changed); whenever the meter's replies are in, the table must
// show, count and send exactly what the meter takes, and show the user's codes in every cell it takes.
class Sequence {
public:
    explicit Sequence(quint32 seed) : m_rng(seed) {}

    // The steps done, for the failure message.
    QStringList steps;

    void run(int length)
    {
        const struct {
            int type;
            std::vector<int> firmware;
        } variants[] = {{2141, {119, 120, 140}},
                        {2142, {119, 120}},
                        {2143, {119, 140}},
                        {2144, {219, 220, 230}},
                        {2145, {210, 211, 232}}};
        const auto &v = variants[pick(5)];
        m_type = v.type;
        m_firmwares = v.firmware;
        m_rig = std::make_unique<SequenceRig>(m_type, m_firmwares[0]);
        steps << QStringLiteral("variant %1").arg(m_type);
        for (int i = 0; i < length && !::testing::Test::HasFailure(); ++i) {
            step();
            check();
        }
    }

private:
    int pick(int n) { return int(m_rng() % quint32(n)); }
    SequenceRig &rig() { return *m_rig; }
    DeviceStateRecord &state() { return m_rig->state; }

    void log(const QString &what) { steps << what; }

    void tick() { rig().announce(); }

    void newMeter()
    {
        m_meter.firmware = m_firmwares[size_t(pick(int(m_firmwares.size())))];
        m_meter.options = std::array{ErrorReply, 0, 2, 4, 6}[size_t(pick(5))];
        m_meter.flash = pick(6) == 0 ? 0 : 16;
        rig().everything(m_meter.own);
        for (int v = 1; v <= 30; ++v)
            if (pick(3) == 0) {
                std::vector<int> allowed;
                for (int c = 0; c <= 15; ++c)
                    if ((quint32(rig().tables.StorageIntervalMask[size_t(v)]) >> c) & 1u)
                        allowed.push_back(c);
                if (!allowed.empty())
                    m_meter.own.StorageCode[size_t(v)] = qint16(allowed[size_t(pick(int(allowed.size())))]);
            }
        m_meter.own.DisplayMask = qint32(m_rng() & 0x3FFFFFFEu);
        for (int k = 1; k <= 3; ++k)
            m_meter.own.LAFnPercent[size_t(k)] = qint16(rig().tables.LAFnPercentTable[size_t(1 + pick(7))].Value);
        m_meter.own.Synchronisation = pick(2) ? -1 : 0;
        // The own setup's replies are written as the meter with all its replies in would write them.
        const int fw = m_meter.firmware;
        const int features = m_type == 2144 ? 7 : m_type == 2145 ? (fw >= 110 ? 7 : 3) : m_type == 2142 ? 1 : 0;
        m_ownSetupReplies = ownSetupReplies(m_type, m_meter, features);
        log(QStringLiteral("meter fw %1 options %2 flash %3")
                .arg(m_meter.firmware)
                .arg(m_meter.options)
                .arg(m_meter.flash));
    }

    void identify()
    {
        state().ConnectState = 2;
        state().DeviceType = qint16(m_type);
        m_in = {};
        m_pending.clear();
        const int fw = m_meter.firmware;
        m_pending << QStringLiteral("sw-rev : V%1.%2\r").arg(fw / 100).arg(fw % 100, 2, 10, QLatin1Char('0')).toLatin1()
                  << QByteArray("hw-rev : 3.1 B\r")
                  << (m_meter.options == ErrorReply ? QByteArray("gso error\r")
                                                    : "gso " + QByteArray::number(m_meter.options) + '\r')
                  << "flash  : " + QByteArray::number(m_meter.flash) + '\r' << QByteArray("state");
        m_pending << m_ownSetupReplies;
    }

    void reply()
    {
        const QByteArray line = m_pending.takeAt(pick(int(m_pending.size())));
        log(QStringLiteral("reply ") + QString::fromLatin1(line).trimmed());
        if (line == "state") {
            // The device state reply: the table is enabled unless the meter measures.
            m_in.state = true;
            state().DeviceState.Store(m_measuring ? 11 : 10);
            rig().table.EnableSetupTable(!m_measuring);
            return;
        }
        rig().feed(line);
        if (line.startsWith("sw-rev"))
            m_in.firmware = true;
        else if (line.startsWith("hw-rev"))
            m_in.features = true;
        else if (line.startsWith("gso"))
            m_in.options = true;
        else if (line.startsWith("flash"))
            m_in.flash = true;
    }

    void step()
    {
        if (state().ConnectState != 2) {
            if (pick(3) == 0) {
                user();
                return;
            }
            if (m_meter.firmware == 0 || pick(2) == 0)
                newMeter();
            log(QStringLiteral("identified"));
            identify();
            tick();
            return;
        }
        const int event = pick(40);
        if (event == 0) {
            // The link goes quiet longer than the program waits, or the meter is swapped.
            log(QStringLiteral("link gone"));
            ClearDeviceState(state());
            state().ConnectState = 1;
            m_pending.clear();
            m_in = {};
        } else if (event <= 20 && !m_pending.isEmpty()) {
            reply();
        } else if (event == 21) {
            // The options word changes, or its query fails.
            const int word = std::array{ErrorReply, 0, 2, 4, 6}[size_t(pick(5))];
            log(QStringLiteral("options now %1").arg(word));
            rig().feed(word == ErrorReply ? QByteArray("gso error\r") : "gso " + QByteArray::number(word) + '\r');
            m_in.options = true;
        } else if (event == 22) {
            m_measuring = !m_measuring;
            log(m_measuring ? QStringLiteral("measuring") : QStringLiteral("Stop"));
            state().DeviceState.Store(m_measuring ? 11 : 10);
            rig().table.EnableSetupTable(!m_measuring);
        } else {
            user();
            return;
        }
        tick();
    }

    // A cell the user can click: enabled and opening its list.
    std::optional<CellRef> clickableCell(bool percentOnly)
    {
        std::vector<CellRef> cells;
        const SetupTableCells &c = rig().table.Cells;
        auto add = [&](CellRef r) {
            if (rig().editor.Cell(r).Enabled && rig().editor.Offer(r).Opens)
                cells.push_back(r);
        };
        for (int k = 1; k <= 3; ++k)
            add({CellFamily::LAFnPercent, k});
        if (!percentOnly) {
            for (int v : {1, 2, 6, 13, 14, 18, 20, 24, 30})
                add({CellFamily::Storage, v});
            if (m_type == 2144)
                for (int v : {2, 13, 26})
                    add({CellFamily::Display, v}), add({CellFamily::Print, v});
            add({CellFamily::OctaveStorageWeighting, 0});
            add({CellFamily::Synchronisation, 0});
        }
        (void)c;
        if (cells.empty())
            return std::nullopt;
        return cells[size_t(pick(int(cells.size())))];
    }

    int randomRow(const CellRef &cell)
    {
        const ListOffer o = rig().editor.Offer(cell);
        const bool free = cell.Family == CellFamily::LAFnPercent;
        return int(free) + pick(int(o.Rows.size()) - int(free));
    }

    static QString name(const CellRef &c) { return QStringLiteral("cell %1/%2").arg(int(c.Family)).arg(c.Index); }

    void user()
    {
        SequenceRig &r = rig();
        const int shownBefore = r.module.ShownSetup;
        const DeviceSetupRecord entryBefore = r.module.SetupList[shownBefore];
        const SetupTableCells cellsBefore = r.table.Cells;
        std::optional<CellRef> touched; // the cell or box the act edits
        int box = 0;
        switch (pick(7)) {
        case 0: {
            const int k = 1 + pick(r.module.SetupList.N());
            log(QStringLiteral("pick entry %1").arg(k));
            if (shownBefore >= 1 && r.module.SetupList[shownBefore].Changed != 0)
                r.table.StoreSetup(shownBefore);
            r.table.ShowSetup(k);
            break;
        }
        case 1:
            if (auto cell = clickableCell(false)) {
                const int row = randomRow(*cell);
                log(QStringLiteral("edit %1 row %2").arg(name(*cell)).arg(row));
                r.editor.Apply(*cell, row);
                touched = cell;
            }
            break;
        case 2: {
            const int v = 1 + pick(m_type == 2144 ? 27 : 28);
            const bool on = m_type == 2144 ? r.table.Cells.Location[size_t(v)].Enabled
                                           : r.table.Cells.KernoDisplay[size_t(v)].Enabled;
            if (!on)
                return;
            log(QStringLiteral("tick box %1").arg(v));
            if (m_type == 2144)
                r.table.Cells.Location[size_t(v)].Value ^= 1;
            else
                r.table.Cells.KernoDisplay[size_t(v)].Checked ^= true;
            // As the page takes a box click: an edit only with the port open.
            if (state().ConnectState != 0 && !r.module.FillingSetupTable)
                r.module.SetupChanged();
            box = v;
            break;
        }
        case 3:
            if (auto cell = clickableCell(false)) {
                m_openList = {*cell, randomRow(*cell)};
                log(QStringLiteral("open list of %1").arg(name(*cell)));
            }
            break;
        case 4:
            if (!m_openList)
                return;
            log(QStringLiteral("choose row %1 of the open list").arg(m_openList->second));
            r.editor.Apply(m_openList->first, m_openList->second);
            touched = m_openList->first;
            m_openList.reset();
            break;
        case 5:
            if (r.editor.FreeValuePending())
                return;
            if (auto cell = clickableCell(true)) {
                log(QStringLiteral("open the dialog of %1").arg(name(*cell)));
                r.editor.Apply(*cell, 0);
                m_dialogCell = *cell;
            }
            break;
        case 6: {
            if (!r.editor.FreeValuePending() || !r.closeDialog)
                return;
            const int value = 1 + pick(99);
            log(QStringLiteral("dialog OK with %1").arg(value));
            auto close = std::move(r.closeDialog);
            r.closeDialog = nullptr;
            close(true, value);
            touched = m_dialogCell;
            break;
        }
        }
        if (touched || box)
            remember(shownBefore, entryBefore, cellsBefore, touched, box);
    }

    bool ticked(const SetupTableCells &c, int v) const
    {
        return m_type == 2144 ? v <= 27 && c.Location[size_t(v)].Value == 1 : c.KernoDisplay[size_t(v)].Checked;
    }
    bool switchable(const SetupTableCells &c, int v) const
    {
        return m_type == 2144 ? v <= 27 && c.Location[size_t(v)].Enabled : c.KernoDisplay[size_t(v)].Enabled;
    }
    static void setBit(qint32 &mask, int v, bool on)
    {
        mask = qint32(on ? quint32(mask) | (1u << v) : quint32(mask) & ~(1u << v));
    }

    // The entry the act left shown, when edited, keeps the user's codes: what it held as the user saw it when
    // first edited (the boxes the user could switch as they were shown, the rest as stored), then every cell
    // the user changed.
    void remember(int shownBefore, const DeviceSetupRecord &entryBefore, const SetupTableCells &before,
                  const std::optional<CellRef> &touched, int box)
    {
        SequenceRig &r = rig();
        const int n = r.module.ShownSetup;
        if (n < 2 || r.module.SetupList[n].Changed == 0)
            return;
        // An edit of the meter's own setup starts its changed copy (made anew or taken again) from it.
        if (shownBefore == 1 || (shownBefore == n && !m_user.count(n))) {
            m_user[n] = entryBefore;
            for (int v = 1; v <= 28; ++v)
                if (switchable(before, v))
                    setBit(m_user[n].DisplayMask, v, ticked(before, v));
        } else if (!m_user.count(n)) {
            m_user[n] = r.module.SetupList[n];
        }
        DeviceSetupRecord &u = m_user[n];
        const SetupTableCells &now = r.table.Cells;
        if (box)
            setBit(u.DisplayMask, box, ticked(now, box));
        if (!touched)
            return;
        if (touched->Family == CellFamily::Storage) {
            // The LAFn rows follow each other.
            const int v = touched->Index;
            for (int i : v >= 13 && v <= 15 ? std::vector<int>{13, 14, 15} : std::vector<int>{v})
                if (now.Storage[size_t(i)] != before.Storage[size_t(i)] && now.Storage[size_t(i)].Valid)
                    u.StorageCode[size_t(i)] = now.Storage[size_t(i)].Value;
        } else if (touched->Family == CellFamily::LAFnPercent) {
            const SetupCell &c = now.LAFnPercent[size_t(touched->Index)];
            if (c != before.LAFnPercent[size_t(touched->Index)] && c.Valid)
                u.LAFnPercent[size_t(touched->Index)] = qint16(SetupTable::PercentOfCaption(c.Caption));
        }
    }

    void check()
    {
        SequenceRig &r = rig();
        // What the meter takes is known once its replies are in.
        if (state().ConnectState != 2 ||
            !(m_in.firmware && m_in.features && m_in.options && m_in.flash && m_in.state) || m_measuring)
            return;
        const DeviceStateRecord &s = state();
        const int options = s.DeviceSoftwareOptions.Received ? s.DeviceSoftwareOptions.Value : 0;
        ASSERT_EQ(s.FirmwareVersion[0], m_meter.firmware);
        ASSERT_EQ(s.DeviceFlashSize.Value, m_meter.flash);
        // A step that changed nothing checked needs no check again.
        const int n = r.module.ShownSetup;
        Checked now{r.table.Cells,
                    {s.FirmwareVersion[0], options, s.DeviceFeatureFlags.Value, s.DeviceFlashSize.Value},
                    r.shownEstimate,
                    n,
                    m_user.count(n) ? std::optional(m_user[n]) : std::nullopt};
        if (now == m_checked)
            return;
        m_checked = std::move(now);
        const MeterOracle meter(m_type, s.FirmwareVersion[0], options, s.DeviceFeatureFlags.Value,
                                s.DeviceFlashSize.Value);
        SCOPED_TRACE(steps.join(QStringLiteral("\n")).toStdString());
        checkOneSet(r, meter);
        EXPECT_EQ(r.shownEstimate, r.table.MemoryUsageText()) << "the status bar shows what the storage cells count";

        if (!m_user.count(n))
            return;
        const DeviceSetupRecord &u = m_user[n];
        const SetupTableCells &c = r.table.Cells;
        for (int v : meter.storage) {
            const SetupCell &cell = c.Storage[size_t(v)];
            const int code = u.StorageCode[size_t(v)];
            if ((quint32(r.tables.StorageIntervalMask[size_t(v)]) >> (code & 31)) & 1u) {
                EXPECT_TRUE(cell.Valid && cell.Value == code)
                    << "entry " << n << " storage " << v << " shows " << cell.Caption.toStdString()
                    << ", the user's code " << code;
            }
        }
        for (int k = 1; k <= 3 && meter.lafn; ++k) {
            EXPECT_EQ(SetupTable::PercentOfCaption(c.LAFnPercent[size_t(k)].Caption), u.LAFnPercent[size_t(k)])
                << "entry " << n << " percentage " << k;
        }
        const MeterCells taken = r.table.Meter();
        for (int v : meter.display) {
            if (taken.Offered(v)) {
                EXPECT_EQ(ticked(c, v), bool((quint32(u.DisplayMask) >> v) & 1u)) << "entry " << n << " display box " << v;
            }
        }
    }

    std::mt19937 m_rng;
    int m_type = 0;
    std::vector<int> m_firmwares;
    std::unique_ptr<SequenceRig> m_rig;
    MeterAtHand m_meter;
    QList<QByteArray> m_ownSetupReplies;
    QList<QByteArray> m_pending; // the replies of this connection still to come
    struct {
        bool firmware = false, features = false, options = false, flash = false, state = false;
    } m_in;
    bool m_measuring = false;
    std::optional<std::pair<CellRef, int>> m_openList;
    CellRef m_dialogCell;
    std::map<int, DeviceSetupRecord> m_user; // the user's codes by entry
    struct Checked {
        SetupTableCells cells;
        std::array<int, 4> meter;
        std::optional<QString> estimate;
        int entry = 0;
        std::optional<DeviceSetupRecord> user;
        bool operator==(const Checked &) const = default;
    };
    std::optional<Checked> m_checked;
};

// Random sequences of meter events and user acts: sequences 1..60 and those that once found a fault in every run,
// 1..n with KERNO_SETUP_SEQUENCES=n; KERNO_SETUP_SEQUENCE_SEED=n replays sequence n alone.
TEST(SetupTableOneSet, RandomSequencesOfMeterEventsAndUserActs)
{
    std::vector<quint32> seeds;
    if (const QByteArray seed = qgetenv("KERNO_SETUP_SEQUENCE_SEED"); !seed.isEmpty()) {
        seeds = {seed.toUInt()};
    } else {
        const bool asked = qEnvironmentVariableIsSet("KERNO_SETUP_SEQUENCES");
        const int count = asked ? qEnvironmentVariableIntValue("KERNO_SETUP_SEQUENCES") : 60;
        for (int i = 1; i <= count; ++i)
            seeds.push_back(quint32(i));
        // An edited setup wiped by a reconnect; a table never switched keeping cells the meter lacks; the
        // estimate of edits made while the meter reported; the 2144's last boxes filled before its firmware
        // reply; an edit while the same meter reported again; a storage row shown before the firmware reply.
        if (!asked)
            seeds.insert(seeds.end(), {84, 116, 129, 182, 834});
    }
    for (quint32 i : seeds) {
        SCOPED_TRACE(testing::Message() << "KERNO_SETUP_SEQUENCE_SEED=" << i);
        Sequence sequence(i);
        sequence.run(120);
        if (HasFailure())
            return;
    }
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
