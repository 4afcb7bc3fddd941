#include "SetupFixture.h"

#include "link/DeviceState.h"
#include "setup/ChoiceTables.h"
#include "setup/SetupModule.h"
#include "setup/SetupOnMeter.h"
#include "setup/SetupTable.h"
#include "setup/SetupTransfer.h"

#include <functional>

namespace {

MeterCells meterOf(int type, int firmware, int features)
{
    return CellsTheMeterTakes(type, firmware, 6 /* both options */, features, 8);
}

// What is left on the meter, every code by its row number: storage and display rows by their number, print rows by
// their number plus one (the rows never printed hold 0, as the meter reports them).
DeviceSetupRecord filled()
{
    DeviceSetupRecord r;
    r.DisplayMask = 0x7FFFFFFF;
    for (int v = 1; v <= 28; ++v) {
        r.DisplayCode[size_t(v)] = qint16(v % 16);
        if (v <= 27) {
            r.StorageCode[size_t(v)] = qint16(v % 16);
            r.PrintCode[size_t(v)] = NeverPrinted(v) ? 0 : qint16((v + 1) % 16);
        }
    }
    r.StorageCode[30] = 9;
    r.LAEWeighting = 1;
    r.PeakThreshold = {0, 130, 135, 97};
    r.LAFnPercent = {0, 5, 90, 95};
    r.OctaveDisplayWeight = 2;
    r.OctaveStorageWeight = 1;
    r.ThirdOctave = -1;
    r.Synchronisation = -1;
    return r;
}

QString digits(int from, int to, int add = 0)
{
    QString out;
    for (int v = from; v <= to; ++v)
        out += QString::number((v + add) % 16, 16).toUpper();
    return out;
}

// The print digits: LAF, LAS, LCF and LAFT are never printed and go as 0.
QString printDigits(int to)
{
    QString out = digits(1, to, 1);
    for (int v : {1, 3, 18, 23})
        out[v - 1] = u'0';
    return out;
}

TEST(SetupTransferCommands, GoldenTexts)
{
    ChoiceTables tables;
    tables.Build();
    const QString options = " 1 8287" + QString("61") + " 055A5F";
    struct Case {
        const char *what;
        int type, firmware, features;
        QString sdc, ssc, smc, spc;
        QString sdcAll = sdc; // every bit left on: the rows "sdc" carries
    };
    const Case cases[] = {
        {"2143 fw 1.19", 2143, 119, 0, "sdc FFFF", "ssc " + digits(1, 15), "smc " + options, ""},
        {"2143 fw 1.20", 2143, 120, 0, "sdc FFFF", "ssc " + digits(1, 17), "smc " + options, ""},
        {"2143 fw 1.40", 2143, 140, 0, "sdc FFFF", "ssc " + digits(1, 17) + " 1", "smc " + options, ""},
        {"2145 fw 2.10", 2145, 210, 6, "sdc 102CFFFF", "ssc " + digits(1, 17) + " 1", "smc " + options + " 2", ""},
        {"2145 fw 2.11", 2145, 211, 6, "sdc 132CFFFF", "ssc " + digits(1, 17) + " 1", "smc " + options + " 2", ""},
        // On the 2144 the LCpeak> counters (10..12) are never on the display.
        {"2144 fw 2.19", 2144, 219, 7, "sdc FF03FF", "ssc " + digits(1, 23) + "9 1",
         "smc " + digits(1, 23) + "C" + options + " 21 1", "", "sdc FFE3FF"},
        {"2144 fw 2.20", 2144, 220, 7, "sdc 1FF03FF", "ssc " + digits(1, 24) + "9 1",
         "smc " + digits(1, 24) + "C" + options + " 21 1", "spc " + printDigits(24), "sdc 1FFE3FF"},
        {"2144 fw 2.30", 2144, 230, 7, "sdc FFF03FF", "ssc " + digits(1, 27) + "9 1",
         "smc " + digits(1, 27) + "C" + options + " 21 1", "spc " + printDigits(27), "sdc FFFE3FF"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const MeterCells meter = meterOf(k.type, k.firmware, k.features);
        const SetupCommandTexts t = BuildSetupCommands(filled(), meter);
        // The boxes: every box of the setup ticked, the meter holding none; its LAFn boxes (2144) and the rows it
        // cannot show stay as it holds them.
        EXPECT_EQ(BuildSetupCommands(SetupOnMeter(filled(), DeviceSetupRecord{}, meter, tables), meter).sdc, k.sdc);
        EXPECT_EQ(t.sdc, k.sdcAll);
        EXPECT_EQ(t.ssc, k.ssc);
        EXPECT_EQ(t.smc, k.smc);
        EXPECT_EQ(t.spc, k.spc);
    }
    // Nothing switched on, every code zero.
    const SetupCommandTexts t = BuildSetupCommands(DeviceSetupRecord{}, meterOf(2144, 230, 2));
    EXPECT_EQ(t.sdc, "sdc 1");
    EXPECT_EQ(t.ssc, "ssc " + QString(28, '0') + " 0");
    EXPECT_EQ(t.smc, "smc " + QString(28, '0') + " 0 000000 000000 00 0"); // thresholds 0: two digits each
    EXPECT_EQ(t.spc, "spc " + QString(27, '0'));
    EXPECT_EQ(BuildSetupCommands(DeviceSetupRecord{}, meterOf(2141, 144, 0)).smc, "smc  0 000000 000000");
}

// Apply changes on the meter only what the table shows: every cell that shows no code of the setup (a row or
// option the meter lacks, a code its masks refuse) goes as the meter's own code.
TEST(SetupTransferCommands, CellsNotShownGoAsTheMetersOwn)
{
    ChoiceTables tables;
    tables.Build();
    DeviceSetupRecord own = filled(); // the meter's own setup
    own.LAFnPercent = {0, 5, 50, 95};
    own.StorageCode[13] = 6;
    own.DisplayMask = 0x2003; // LAF, LAFmax and LAFn (1)
    DeviceSetupRecord setup;  // the user's: everything off or zero, the percentages at the defaults
    InitSetupDefaults(setup);
    setup.StorageCode[13] = 11;
    struct Case {
        const char *what;
        MeterCells meter;
        QString ssc;
    };
    const Case cases[] = {
        // Without the LAFn option the percentages and the LAFn storage rows are the meter's.
        {"2141 without LAFn", CellsTheMeterTakes(2141, 144, 0, 0, 8), "ssc 000000000000" + QString("6EF") + "00 0"},
        // With it they are the setup's.
        {"2141 with LAFn", CellsTheMeterTakes(2141, 144, 2, 0, 8), "ssc 000000000000" + QString("B00") + "00 0"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const DeviceSetupRecord onMeter = SetupOnMeter(setup, own, k.meter, tables);
        const SetupCommandTexts t = BuildSetupCommands(onMeter, k.meter);
        EXPECT_EQ(t.ssc.toStdString(), k.ssc.toStdString());
        EXPECT_EQ(onMeter.LAFnPercent, k.meter.LAFnPercent ? setup.LAFnPercent : own.LAFnPercent);
    }
}

// The step machine on fake ticks: one command per acknowledged reply, a shared budget, the copy dropped.
struct TransferRig {
    TempEnv env;
    AppContext ctx;
    SetupView view;
    SetupModule module{ctx, view};
    ChoiceTables tables;
    DeviceStateRecord state;
    SetupTable table{module, tables, state};
    SetupTransferJob job{module, table, state};
    QStringList sent;
    QStringList acks;
    qint64 tickMs = 100;
    bool active = false;
    QStringList errors, logLines;
    QList<int> dropped;

    TransferRig(int type = 2144, int firmware = 230)
    {
        tables.Build();
        state.DeviceType = qint16(type);
        state.FirmwareVersion.Value[0] = qint16(firmware);
        state.DeviceFeatureFlags.Value = type == 2144 ? 7 : 1;
        state.DeviceFlashSize.Value = 8;
        meterReports();
        module.SetupList[1].SetupName = QStringLiteral("Current Configuration");
        module.SetupList[1].SourcePath = QStringLiteral("M214");
        job.Send = [this](const QString &c) { sent << c; };
        job.TickMs = [this] { return tickMs; };
        job.SetTransferActive = [this](bool on) { active = on; };
        job.TakeAcknowledges = [this] { return std::exchange(acks, QStringList()); };
        job.WriteLog = [this](const QString &line) { logLines << line; };
        job.ShowError = [this](const QString &m) { errors << m; };
        job.CopyDropped = [this](int j) { dropped << j; };
    }
    // The meter has said what it takes and holds.
    void meterReports()
    {
        state.ConnectState = 2;
        state.FirmwareVersion.Received = StateTrue;
        state.DeviceSoftwareOptions.Received = StateTrue;
        state.DeviceFlashSize.Received = StateTrue;
        state.DeviceFeatureFlags.Received = StateTrue;
        state.SetupRepliesTaken = SetupReplyDisplay | SetupReplyStorage | SetupReplyMeasurement | SetupReplyPrint;
    }
    // Shows a changed copy of the device's setup as entry 2.
    void showChangedCopy()
    {
        DeviceSetupRecord copy = module.SetupList[1];
        copy.Changed = -1;
        module.SetupList.Append(copy);
        module.ShownSetup = 2;
    }
    // A tick that stands for `ms` (the job timer's interval at that time).
    int tick(const QStringList &replies = {}, qint64 ms = 100)
    {
        tickMs = ms;
        acks = replies;
        return job.ApplyMeasurementSettings();
    }
    QStringList keywords() const
    {
        QStringList out;
        for (const QString &c : sent)
            out << c.left(3);
        return out;
    }
};

TEST(SetupTransferJob, SendsEachCommandAfterItsReplyAndDropsTheCopy)
{
    TransferRig rig;
    rig.showChangedCopy();
    EXPECT_EQ(rig.tick(), 0);
    EXPECT_TRUE(rig.active);
    EXPECT_EQ(rig.tick(), 0);
    EXPECT_EQ(rig.tick({"som"}), 0); // a stray reply does not advance
    EXPECT_EQ(rig.tick({"gdc"}), 0); // nor the reply to the reading command of the same values
    EXPECT_EQ(rig.keywords(), QStringList{"sdc"});
    EXPECT_EQ(rig.tick({"sdc"}), 0);
    EXPECT_EQ(rig.tick({"ssc"}), 0);
    // The awaited reply followed by a stray one before the tick still counts.
    EXPECT_EQ(rig.tick({"smc", "som"}), 0);
    EXPECT_EQ(rig.keywords(), QStringList({"sdc", "ssc", "smc", "spc"}));
    EXPECT_TRUE(rig.active);
    EXPECT_EQ(rig.tick({"spc"}), 1);
    EXPECT_FALSE(rig.active);
    EXPECT_EQ(rig.module.SetupList.N(), 1);
    EXPECT_EQ(rig.module.ShownSetup, 1);
    EXPECT_EQ(rig.module.SetupList[1].Changed, 0);
    EXPECT_EQ(rig.dropped, QList<int>{2});
    EXPECT_TRUE(rig.errors.isEmpty());
    EXPECT_TRUE(rig.logLines.isEmpty());
}

TEST(SetupTransferJob, SharedBudgetFailsWithAMessage)
{
    TransferRig rig(2143, 140);
    rig.showChangedCopy();
    rig.tick();
    EXPECT_EQ(rig.tick({}, 3000), 0);
    EXPECT_EQ(rig.tick({"sdc"}), 0); // 3 s so far: only ticks without the reply count
    EXPECT_EQ(rig.tick({}, 1800), 0);
    EXPECT_EQ(rig.tick({}, 200), 0); // 5 s: the budget is spent
    EXPECT_EQ(rig.tick({"ssc"}), 2); // too late
    EXPECT_FALSE(rig.active);
    EXPECT_EQ(rig.keywords(), QStringList({"sdc", "ssc"}));
    EXPECT_EQ(rig.errors, QStringList{"Timeout during setup transfer!"});
    ASSERT_EQ(rig.logLines.size(), 1);
    EXPECT_TRUE(rig.logLines[0].contains("ApplyMeasurementSettings")) << rig.logLines[0].toStdString();
    EXPECT_EQ(rig.module.SetupList.N(), 2);
    EXPECT_EQ(rig.module.SetupList[2].Changed, -1);
    EXPECT_EQ(rig.module.ShownSetup, 2);
    EXPECT_EQ(rig.job.Step(), 0);
    // The next transfer starts afresh with a budget of its own.
    rig.sent.clear();
    EXPECT_EQ(rig.tick(), 0);
    EXPECT_EQ(rig.tick({}, 4900), 0);
    EXPECT_EQ(rig.tick({"sdc"}), 0);
    EXPECT_EQ(rig.tick({"ssc"}), 0);
    EXPECT_EQ(rig.tick({"smc"}), 1);
    EXPECT_EQ(rig.keywords(), QStringList({"sdc", "ssc", "smc"}));
}

// Below firmware 1.42 the "ssc" reply carries no synchronisation. One that comes after the transfer gave up on it
// leaves entry 1 with the synchronisation sent when it comes from the meter and link it was sent on; over another
// link, while the next transfer runs, or once it is taken, it tells nothing of what was sent.
TEST(SetupTransferJob, AStorageReplyAfterTheTimeoutTakesTheSynchronisationSentOnItsOwnLink)
{
    enum class Then { SameLink, OtherLink, NextTransferRunning };
    for (const Then then : {Then::SameLink, Then::OtherLink, Then::NextTransferRunning}) {
        SCOPED_TRACE(int(then));
        TransferRig rig(2141, 140);
        int redrawn = 0;
        rig.job.OwnSetupChanged = [&] { ++redrawn; };
        rig.state.Connection = 7;
        rig.module.SetupList[1].Synchronisation = 0;
        rig.showChangedCopy();
        rig.module.SetupList[2].Synchronisation = -1;
        rig.tick();
        rig.tick({"sdc"});
        EXPECT_EQ(rig.tick({}, 5000), 0);
        EXPECT_EQ(rig.tick(), 2); // given up on the "ssc" reply
        ASSERT_EQ(rig.errors, QStringList{"Timeout during setup transfer!"});
        if (then == Then::OtherLink)
            rig.state.Connection = 8;
        if (then == Then::NextTransferRunning)
            rig.tick();
        rig.job.StorageReplied();
        const bool taken = then == Then::SameLink;
        EXPECT_EQ(rig.module.SetupList[1].Synchronisation, taken ? -1 : 0);
        EXPECT_EQ(redrawn, taken ? 1 : 0);
        // A second reply takes nothing more.
        rig.module.SetupList[1].Synchronisation = 0;
        rig.job.StorageReplied();
        EXPECT_EQ(rig.module.SetupList[1].Synchronisation, 0);
    }
}

TEST(SetupTransferJob, EditsDuringTheTransferAreNotSentAndKeepTheCopy)
{
    TransferRig rig(2143, 140);
    rig.showChangedCopy();
    rig.module.SetupList[2].StorageCode[6] = 6;
    rig.tick();
    rig.module.SetupList[2].StorageCode[6] = 7;
    rig.tick({"sdc"});
    ASSERT_EQ(rig.sent.size(), 2);
    EXPECT_EQ(rig.sent[1].mid(4 + 5, 1), "6"); // the value when the transfer began
    rig.tick({"ssc"});
    EXPECT_EQ(rig.tick({"smc"}), 1);
    EXPECT_EQ(rig.module.SetupList.N(), 2);
    EXPECT_EQ(rig.module.ShownSetup, 2);
    EXPECT_EQ(rig.module.SetupList[2].Changed, -1);
    EXPECT_TRUE(rig.dropped.isEmpty());
}

TEST(SetupTransferJob, EntryOneOrAFileSetupRemovesNothing)
{
    // Entry 1 shown.
    TransferRig one;
    for (const char *r : {"", "sdc", "ssc", "smc"})
        EXPECT_EQ(one.tick(*r ? QStringList{r} : QStringList{}), 0);
    EXPECT_EQ(one.tick({"spc"}), 1);
    EXPECT_TRUE(one.dropped.isEmpty());
    EXPECT_EQ(one.module.SetupList.N(), 1);
    EXPECT_EQ(one.module.ShownSetup, 1);
    // A changed setup from a file stays in the list, marked.
    TransferRig file(2143, 140);
    DeviceSetupRecord fromFile;
    fromFile.SetupName = QStringLiteral("Current Configuration");
    fromFile.SourcePath = QStringLiteral("/setups/Current Configuration.xml");
    fromFile.Changed = -1;
    file.module.SetupList.Append(fromFile);
    file.module.ShownSetup = 2;
    for (const char *r : {"", "sdc", "ssc"})
        EXPECT_EQ(file.tick(*r ? QStringList{r} : QStringList{}), 0);
    EXPECT_EQ(file.tick({"smc"}), 1);
    EXPECT_TRUE(file.dropped.isEmpty());
    EXPECT_EQ(file.module.SetupList.N(), 2);
    EXPECT_EQ(file.module.SetupList[2].Changed, -1);
    EXPECT_EQ(file.module.ShownSetup, 2);
}

// Apply pressed while the meter is still reporting: the transfer waits, seen as waiting, for that meter only. It ends
// with nothing sent when that meter goes, even when another one has come and reported by the next tick, and at once
// when no meter was there at the press; a second press while it waits adds nothing.
TEST(SetupTransferJob, AWaitIsForTheMeterOfThePress)
{
    struct Case {
        const char *name;
        std::function<void(TransferRig &)> meanwhile; // between the press and the tick that decides
        int ticksBefore; // ticks the transfer waits before that
    };
    const Case cases[] = {
        {"the meter gone", [](TransferRig &r) { r.state.ConnectState = 0; }, 2},
        {"another meter in its place, reported",
         [](TransferRig &r) {
             ClearDeviceState(r.state);
             r.meterReports();
         },
         2},
        {"no meter at the press", [](TransferRig &) {}, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TransferRig rig(2143, 140);
        rig.showChangedCopy();
        QList<bool> shown;
        rig.job.WaitingChanged = [&shown](bool waiting) { shown << waiting; };
        rig.state.SetupRepliesTaken = 0;
        if (k.ticksBefore == 0)
            rig.state.ConnectState = 0;
        ASSERT_TRUE(rig.job.TakePress());
        EXPECT_TRUE(rig.job.Waiting());
        EXPECT_FALSE(rig.job.TakePress());
        for (int i = 0; i < k.ticksBefore; ++i)
            EXPECT_EQ(rig.tick(), 0);
        k.meanwhile(rig);
        EXPECT_EQ(rig.tick(), 2);
        EXPECT_FALSE(rig.job.Waiting());
        EXPECT_EQ(shown, QList<bool>({true, false}));
        EXPECT_TRUE(rig.sent.isEmpty()) << rig.sent.join('|').toStdString();
        EXPECT_EQ(rig.errors, QStringList{"The device has not reported its setup yet: nothing was sent."});
        EXPECT_EQ(rig.logLines.size(), 1);
        // A press on the meter at hand, once it has reported, sends at once.
        rig.meterReports();
        ASSERT_TRUE(rig.job.TakePress());
        EXPECT_EQ(rig.tick(), 0);
        EXPECT_EQ(rig.keywords(), QStringList{"sdc"}) << "a new press sends";
        EXPECT_FALSE(rig.job.Waiting());
    }
}

// A report given up and answered since (its mark is cleared at the next session tick) beside another merely on its way:
// Apply waits for the one on its way and sends once it is in; a report missing and given up ends it at once, naming it.
TEST(SetupTransferJob, AReportOnItsWayIsWaitedForBesideOneGivenUpThatCame)
{
    for (const bool flashGivenUp : {false, true}) {
        SCOPED_TRACE(flashGivenUp ? "the flash size given up" : "the flash size on its way");
        TransferRig rig(2143, 140);
        rig.showChangedCopy();
        rig.state.DeviceFlashSize.Received = StateFalse;
        rig.state.ReportsGivenUp = ReportBit(ReportFirmware) | (flashGivenUp ? ReportBit(ReportFlash) : 0);
        ASSERT_TRUE(rig.job.TakePress());
        EXPECT_EQ(rig.job.Waiting(), !flashGivenUp);
        if (flashGivenUp) {
            EXPECT_EQ(rig.tick(), 2);
            // Named: the missing report, not the one given up that came since.
            EXPECT_EQ(rig.errors, QStringList{"The device did not report its flash size: nothing was sent."});
            EXPECT_TRUE(rig.sent.isEmpty());
            continue;
        }
        EXPECT_EQ(rig.tick(), 0);
        EXPECT_EQ(rig.tick(), 0);
        EXPECT_TRUE(rig.sent.isEmpty());
        rig.state.DeviceFlashSize.Received = StateTrue;
        EXPECT_EQ(rig.tick(), 0);
        EXPECT_EQ(rig.keywords(), QStringList{"sdc"});
        EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join('|').toStdString();
        EXPECT_FALSE(rig.job.Waiting());
    }
}

} // namespace
