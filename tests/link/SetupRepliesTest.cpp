#include "DeviceTruth.h"
#include "LinkHarness.h"

#include <gtest/gtest.h>

namespace {

// The interpreter with the setup list's first entry, preset so that untouched words show.
struct SetupRig : LinkHarness {
    DeviceSetupRecord entry;

    SetupRig(int type, int firmware) {
        records.DeviceSetup = &entry;
        records.DeviceState.DeviceType = qint16(type);
        records.DeviceState.FirmwareVersion.Value[0] = qint16(firmware);
        records.DeviceState.FirmwareVersion.Received = StateTrue;
        entry.StorageCode.fill(7);
        entry.DisplayCode.fill(7);
        entry.PrintCode.fill(7);
        entry.LAEWeighting = entry.ThirdOctave = entry.OctaveDisplayWeight = entry.OctaveStorageWeight = 7;
        entry.Synchronisation = 7;
        entry.PeakThreshold.fill(7);
        entry.LAFnPercent.fill(7);
    }
};

// A word whose character i is the hexadecimal digit i Mod 16.
QByteArray countingWord(int length) {
    QByteArray w;
    for (int i = 1; i <= length; ++i)
        w.append("0123456789ABCDEF"[i % 16]);
    return w;
}

template <size_t N> void setRange(std::array<qint16, N> &codes, int from, int to, qint16 code) {
    for (int v = from; v <= to; ++v)
        codes[size_t(v)] = code;
}

TEST(SetupReplies, DisplayMaskMovesBit22OnlyOnThe2145) {
    const struct {
        int type;
        const char *reply;
        qint32 mask;
    } rows[] = {
        {2145, "sdc 400001\r", 0x10000001},
        {2144, "sdc 400001\r", 0x400001},
        {2145, "gdc F0400001\r", 0x10000001},
        {2145, "gdc 70000001\r", 0x70000001},
        {2141, "gdc 0\r", 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.reply);
        SetupRig r(row.type, 230);
        r.feed(row.reply);
        EXPECT_EQ(r.entry.DisplayMask, row.mask);
        EXPECT_EQ(r.records.LinkAliveCounter, 5);
        EXPECT_EQ(r.main.calls, QStringList{"data=3"});
    }
    SetupRig r(2145, 230);
    const DeviceSetupRecord before = r.entry;
    r.feed("gdc 1 2\r");
    EXPECT_EQ(r.entry, before);
    EXPECT_EQ(r.records.LinkAliveCounter, 0);
    EXPECT_TRUE(r.main.calls.isEmpty());
}

TEST(SetupReplies, LiveValueMask) {
    SetupRig r(2144, 230);
    r.feed("gmv 7fffffff\r");
    EXPECT_EQ(r.entry.LiveValueMask, 0x7FFFFFFF);
    EXPECT_EQ(r.records.LinkAliveCounter, 5);
    EXPECT_EQ(r.main.calls, QStringList{"data=4"});

    SetupRig w(2144, 230);
    w.feed("smv\r");
    EXPECT_EQ(w.entry.LiveValueMask, 0);
    EXPECT_EQ(w.records.LinkAliveCounter, 0);
    EXPECT_TRUE(w.main.calls.isEmpty());
}

TEST(SetupReplies, MeasurementSetupOfTheSmallVariants) {
    // Three fields: fixed display intervals, no spectrum.
    SetupRig r(2143, 144);
    r.feed("gmc 1 828C96 325A5F\r");
    DeviceSetupRecord e = r.entry;
    e.DisplayCode = {};
    e.DisplayCode[0] = 7;
    e.DisplayCode[1] = e.DisplayCode[3] = 5;
    e.DisplayCode[2] = 15;
    setRange(e.DisplayCode, 4, 17, 15);
    e.LAEWeighting = 1;
    e.PeakThreshold = {7, 130, 140, 150};
    e.LAFnPercent = {7, 50, 90, 95};
    e.ThirdOctave = F;
    e.OctaveDisplayWeight = e.OctaveStorageWeight = 99;
    e.FromDevice = 1;
    EXPECT_EQ(r.entry, e);
    EXPECT_EQ(r.records.LinkAliveCounter, 5);
    EXPECT_EQ(r.main.calls, QStringList{"data=5"});

    // Four fields on the 2145: its own fixed intervals, third-octave, the display weighting.
    SetupRig f(2145, 220);
    f.feed("smc 0 828C96 325A5F 2\r");
    e = f.entry;
    e.DisplayCode[1] = e.DisplayCode[3] = e.DisplayCode[18] = 5;
    e.DisplayCode[2] = 15;
    setRange(e.DisplayCode, 4, 17, 15);
    setRange(e.DisplayCode, 19, 21, 15);
    e.DisplayCode[22] = e.DisplayCode[23] = 0;
    e.LAEWeighting = 0;
    e.PeakThreshold = {7, 130, 140, 150};
    e.LAFnPercent = {7, 50, 90, 95};
    e.ThirdOctave = T;
    e.OctaveDisplayWeight = 2;
    e.FromDevice = 1;
    EXPECT_EQ(f.entry, e);
    EXPECT_EQ(f.main.calls, QStringList{"data=5"});
}

TEST(SetupReplies, MeasurementSetupOfThe2144ByFirmware) {
    for (const auto &[firmware, c] : {std::pair{219, 23}, {220, 24}, {229, 24}, {230, 27}}) {
        SCOPED_TRACE(firmware);
        SetupRig r(2144, firmware);
        r.feed("gmc " + countingWord(c + 1) + " 1 828C96 325A5F 12 1\r");
        DeviceSetupRecord e = r.entry;
        for (int v = 1; v <= 27; ++v)
            e.DisplayCode[size_t(v)] = v <= c ? qint16(v % 16) : 7;
        e.DisplayCode[28] = qint16((c + 1) % 16);
        e.LAEWeighting = 1;
        e.PeakThreshold = {7, 130, 140, 150};
        e.LAFnPercent = {7, 50, 90, 95};
        e.ThirdOctave = T;
        e.OctaveDisplayWeight = 1;
        e.Synchronisation = T;
        e.FromDevice = 1;
        EXPECT_EQ(r.entry, e);
        EXPECT_EQ(r.main.calls, QStringList{"data=5"});
    }
    // Octave mode, no synchronisation, and a short word whose missing characters give 0.
    SetupRig r(2144, 230);
    r.feed("gmc 5F 0 0 0 20 0\r");
    EXPECT_EQ(r.entry.DisplayCode[1], 5);
    EXPECT_EQ(r.entry.DisplayCode[2], 15);
    EXPECT_EQ(r.entry.DisplayCode[3], 0);
    EXPECT_EQ(r.entry.DisplayCode[28], 0);
    EXPECT_EQ(r.entry.ThirdOctave, F);
    EXPECT_EQ(r.entry.OctaveDisplayWeight, 2);
    EXPECT_EQ(r.entry.Synchronisation, F);
}

TEST(SetupReplies, MeasurementSetupWithTheFieldCountOfAnotherVariantChangesNothing) {
    const struct {
        int type;
        const char *reply;
    } rows[] = {
        {2144, "gmc 1 828C96 325A5F\r"},
        {2141, "gmc 0 828C96 325A5F 2\r"},
        {2145, "gmc 1 828C96 325A5F\r"},
        {2145, "gmc 5555 1 828C96 325A5F 12 1\r"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.type);
        SetupRig r(row.type, 230);
        const DeviceSetupRecord before = r.entry;
        r.feed(row.reply);
        EXPECT_EQ(r.entry, before);
        EXPECT_EQ(r.records.LinkAliveCounter, 0);
        EXPECT_TRUE(r.main.calls.isEmpty());
    }
}

TEST(SetupReplies, PrintSetupCountsByFirmware) {
    for (const auto &[firmware, n] : {std::pair{229, 24}, {230, 27}}) {
        SetupRig r(2144, firmware);
        r.feed("gpc " + countingWord(28) + "\r");
        for (int v = 1; v <= 28; ++v)
            EXPECT_EQ(r.entry.PrintCode[size_t(v)], v <= n ? v % 16 : 7) << firmware << " " << v;
        EXPECT_EQ(r.main.calls, QStringList{"data=6"});
    }
}

TEST(SetupReplies, StorageSetupByVariantFirmwareAndCommand) {
    struct Row {
        int type;
        int firmware;
        const char *keyword;
        QByteArray rest;
        bool stored;
        qint16 synchronisation;
        qint16 storageWeight;
        int codes; // values filled from the word; on the small variants the rest up to 23 become 0
    };
    const Row rows[] = {
        {2141, 120, "gsc", QByteArray(18, '1'), true, 0, 7, 17},
        {2141, 119, "gsc", QByteArray(18, '1'), true, 0, 7, 15},
        {2143, 141, "ssc", countingWord(17), true, 7, 7, 17}, // one field below 1.42
        {2143, 141, "gsc", countingWord(17) + " 1", true, T, 7, 17},
        {2143, 145, "ssc", countingWord(17) + " 100", true, F, 7, 17}, // only the low byte counts
        {2145, 145, "ssc", countingWord(17), false, 7, 7, 0},          // two fields expected
        {2141, 139, "gsc", countingWord(17) + " 1", false, 7, 7, 0},   // one field expected
        {2144, 220, "gsc", countingWord(25) + " 102", true, 7, 2, 24},
        {2144, 230, "ssc", countingWord(28) + " 1", true, 7, 1, 27},
        {2144, 139, "gsc", countingWord(24), true, 0, 7, 23},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE((QByteArray(row.keyword) + " " + row.rest).toStdString());
        SCOPED_TRACE(row.firmware);
        SetupRig r(row.type, row.firmware);
        DeviceSetupRecord e = r.entry;
        if (row.stored) {
            e.StorageCode[0] = 1;
            e.Synchronisation = row.synchronisation;
            e.OctaveStorageWeight = row.storageWeight;
            const QByteArray word = row.rest.split(' ').first();
            for (int v = 1; v <= row.codes; ++v)
                e.StorageCode[size_t(v)] = qint16(QByteArray(1, word[v - 1]).toInt(nullptr, 16));
            if (row.type == 2144)
                e.StorageCode[30] = qint16(QByteArray(1, word[row.codes]).toInt(nullptr, 16));
            else
                setRange(e.StorageCode, row.codes + 1, 23, 0);
        }
        r.feed(QByteArray(row.keyword) + " " + row.rest + "\r");
        EXPECT_EQ(r.entry, e);
        EXPECT_EQ(r.records.LinkAliveCounter, row.stored ? 5 : 0);
        EXPECT_EQ(r.main.calls, QStringList{"data=7"}); // also when it did not fit
    }
}

TEST(SetupReplies, SpectrumMonitorOutput) {
    SetupRig one(2144, 230);
    one.feed("som 0\r");
    EXPECT_EQ(one.entry.DisplayCode[28], 0);
    EXPECT_EQ(one.entry.OctaveDisplayWeight, 7);
    EXPECT_EQ(one.records.LinkAliveCounter, 5);
    EXPECT_TRUE(one.main.calls.isEmpty());

    SetupRig two(2144, 230);
    two.feed("som 3 2\r");
    EXPECT_EQ(two.entry.DisplayCode[28], 3);
    EXPECT_EQ(two.entry.OctaveDisplayWeight, 2);
    EXPECT_EQ(two.main.calls, QStringList{"data=3"});

    SetupRig three(2144, 230);
    const DeviceSetupRecord before = three.entry;
    three.feed("som 3 2 1\r");
    EXPECT_EQ(three.entry, before);
    EXPECT_EQ(three.records.LinkAliveCounter, 0);
}

// The setup replies are read by the firmware: one that comes before the firmware's reply is passed over (nothing
// stored, nothing announced, not taken), and the next one after the firmware's is read by it.
TEST(SetupReplies, AReplyBeforeTheFirmwareIsPassedOver) {
    const QByteArray replies[] = {"gdc FFF03FF\r", "gsc 1111111111111111111111111113 2\r",
                                  "gmc 2222222222222222222222222225 0 878C91 0A141E 21 0\r",
                                  "gpc 333333333333333333333333333\r", "ssc 1111111111111111111111111113 2\r"};
    for (const QByteArray &reply : replies) {
        SCOPED_TRACE(reply.toStdString());
        SetupRig r(2144, 0);
        r.records.DeviceState.FirmwareVersion.Received = StateFalse;
        const DeviceSetupRecord before = r.entry;
        r.feed(reply);
        EXPECT_EQ(r.entry, before);
        EXPECT_TRUE(r.main.calls.isEmpty()) << r.main.calls.join(u' ').toStdString();
        EXPECT_EQ(r.records.DeviceState.SetupRepliesTaken, 0);
        EXPECT_EQ(r.records.LinkAliveCounter, 0);

        r.feed("sw-rev : V2.30\r");
        r.feed(reply);
        EXPECT_NE(r.entry, before);
        EXPECT_NE(r.records.DeviceState.SetupRepliesTaken, 0);
    }
}

// A query's reply answers the oldest open ask of that query. One asked before the meter acknowledged the last command
// that changed the same part tells of the meter before that command: it is passed over (nothing stored, nothing
// announced, not counted) and asked again, and what the acknowledgement left stays. Replies to asks made after it, to
// asks of another part, and on a link to another meter are taken; a reset of the record (a quiet link, the same meter
// plugged back) keeps the asks on their way. A lost reply costs one ask again after a write, once. The setup parts,
// the settings of the advanced dialog and the calibration channels alike. "> " is a command sent, "< " a reply read,
// "new link" clears the record, "no firmware" forgets the firmware; the asks again are written as the port writes
// them.
TEST(SetupReplies, AReplyAskedBeforeTheLastAcknowledgedCommandOfItsPartIsPassedOver) {
    // The 2144's thresholds: 135 dB in the queries' replies, 140 in the command's, 130 and 125 in later queries'.
    const char *gmc135 = "< gmc 5 1 878987 05325F 11 1\r", *smc140 = "< smc 5 1 8C898C 05325F 11 1\r",
               *gmc130 = "< gmc 5 1 828987 05325F 11 1\r", *gmc125 = "< gmc 5 1 7D8987 05325F 11 1\r";
    using Probe = int (*)(const SetupRig &);
    const Probe threshold = [](const SetupRig &r) { return int(r.entry.PeakThreshold[1]); };
    const Probe sync = [](const SetupRig &r) { return int(r.entry.Synchronisation); };
    const Probe mask = [](const SetupRig &r) { return int(r.entry.DisplayMask); };
    const Probe print = [](const SetupRig &r) { return int(r.entry.PrintCode[1]); };
    const Probe spectrum = [](const SetupRig &r) { return int(r.entry.DisplayCode[28]); };
    const Probe restrictions = [](const SetupRig &r) { return int(r.records.DeviceState.DeviceRestrictions.Value); };
    const Probe startup = [](const SetupRig &r) { return int(r.records.DeviceState.StartupOptions.Value); };
    const Probe gain2 = [](const SetupRig &r) {
        return r.records.DeviceState.CalibrationChannels[2].GainText == QLatin1String("3F800000") ? 1 : 0;
    };
    const struct {
        const char *name;
        int type, firmware;
        std::vector<const char *> events;
        Probe probe;
        int expected;
        int announced; // data codes told
        int again;     // the queries asked again
    } cases[] = {
        {"asked before the command, answered after its acknowledgement",
         2144,
         230,
         {"> gmc", "> smc", smc140, gmc135},
         threshold,
         140,
         1,
         1},
        {"asked after the acknowledgement", 2144, 230, {"> smc", smc140, "> gmc", gmc135}, threshold, 135, 2, 0},
        {"answered before the acknowledgement", 2144, 230, {"> gmc", "> smc", gmc135, smc140}, threshold, 140, 2, 0},
        // Written after the command, it is answered after it: the meter answers in turn, holding back at most an
        // earlier reply.
        {"asked after the command, before its acknowledgement",
         2144,
         230,
         {"> smc", "> gmc", smc140, gmc135},
         threshold,
         135,
         2,
         0},
        {"two asks before, one answered before the acknowledgement, the other held past it",
         2144,
         230,
         {"> gmc", "> gmc", "> smc", gmc130, smc140, gmc135},
         threshold,
         140,
         2,
         1},
        // The first reply held past both writes, the second answered between them: it may be the held one.
        {"an ask, a write, an ask, a write, the first reply held",
         2144,
         230,
         {"> gmc", "> smc", smc140, "> gmc", "> smc", gmc130, smc140, gmc135},
         threshold,
         140,
         2,
         2},
        // Either reply may be the held one: the part is asked again until two in a row agree.
        {"one ask before and one after: taken once a reply repeats it",
         2144,
         230,
         {"> gmc", "> smc", smc140, "> gmc", gmc135, gmc130, gmc130},
         threshold,
         130,
         2,
         2},
        {"a reply with no ask open", 2144, 230, {"> smc", smc140, gmc135}, threshold, 140, 1, 1},
        {"a reply with no ask open that repeats the acknowledgement",
         2144,
         230,
         {"< gsn 44001\r", "> smc", smc140, "< gmc 5 1 8C898C 05325F 11 1\r"},
         threshold,
         140,
         2,
         0},
        {"a command of another part",
         2144,
         230,
         {"> gmc", "> ssc", "< ssc 1111111111111111111111111113 2\r", gmc135},
         threshold,
         135,
         2,
         0},
        {"a command of another part answered before the ask",
         2144,
         230,
         {"> gdc", "> spc", "< spc F00\r", "< gdc 3\r"},
         mask,
         3,
         2,
         0},
        {"the spectrum monitor changes what the measurement setup reports",
         2144,
         230,
         {"> gmc", "> som 8 2", "< som 8 2\r", "< gmc 5 1 878987 05325F 11 1\r"},
         spectrum,
         8,
         1,
         1},
        {"a reply asked and answered before the firmware, then a write, then a fresh ask",
         2144,
         230,
         {"no firmware", "> gmc", gmc135, "< sw-rev : V2.30\r", "> smc", smc140, "> gmc", gmc130},
         threshold,
         130,
         2,
         0},
        {"the same meter after a reset of the record",
         2144,
         230,
         {"< gsn 44001\r", "> gmc", "> smc", smc140, "new link", "< gsn 44001\r", gmc135},
         threshold,
         140,
         1,
         1},
        {"the same meter, its number not told yet",
         2144,
         230,
         {"< gsn 44001\r", "> gmc", "> smc", smc140, "new link", gmc135},
         threshold,
         140,
         1,
         1},
        {"another meter on the port",
         2144,
         230,
         {"< gsn 44001\r", "> gmc", "> smc", smc140, "new link", "< gsn 44002\r", gmc135},
         threshold,
         135,
         2,
         0},
        // The first meter's reply held while another meter was at the port: it lands once the first is back.
        {"a reply held while another meter came and went",
         2144,
         230,
         {"< gsn 44001\r", "> gmc", "> smc", smc140, "new link", "< gsn 44002\r", "new link", "< gsn 44001\r", gmc135},
         threshold,
         140,
         1,
         1},
        {"the number the program gave the meter",
         2144,
         230,
         {"< gsn 44001\r", "> gmc", "> smc", smc140, "< ssn 44009\r", "new link", "< gsn 44009\r", gmc135},
         threshold,
         140,
         1,
         1},
        // The first ask's reply held (a busy meter) and counted as answered by the second's; the connect's "som" makes
        // what stays open older than it. On the next link the first reply taken keeps what stands for the held one.
        {"a reply held across a reset of the record, the link's own asks answered meanwhile",
         2144,
         230,
         {"< gsn 44001\r", "> gmc", "> gmc", gmc135, "> som 0", "< som 0\r", "new link", "< gsn 44001\r", "> gmc",
          gmc130, gmc130, "> smc", smc140, gmc135},
         threshold,
         140,
         3,
         2},
        // The reply to the first ask is lost: the one to the second is counted against it, the second stays open, and
        // its reply may still come however late. A change after it costs one ask again, also after a later write.
        {"one reply lost: each later change confirmed by one ask again",
         2144,
         230,
         {"> gmc", "> gmc", gmc135, "> smc", smc140, "> gmc", gmc130, gmc130, "> smc", smc140, "> gmc", gmc125},
         threshold,
         140,
         4,
         2},
        {"three replies lost",
         2144,
         230,
         {"> gmc", "> gmc", "> gmc", "> gmc", gmc135, "> smc", smc140, "> gmc", gmc130, gmc130, gmc130, gmc130, "> smc",
          smc140, "> gmc", gmc125},
         threshold,
         125,
         6,
         2},
        {"storage setup: the synchronisation of a 2141",
         2141,
         150,
         {"> gsc", "> ssc", "< ssc 11111111111111111 1\r", "< gsc 11111111111111111 0\r"},
         sync,
         StateTrue,
         1,
         1},
        {"display setup", 2144, 230, {"> gdc", "> sdc", "< sdc FFF03FF\r", "< gdc 3\r"}, mask, 0xFFF03FF, 1, 1},
        {"print setup", 2144, 230, {"> gpc", "> spc", "< spc F00\r", "< gpc 000\r"}, print, 15, 1, 1},
        {"device restrictions", 2144, 230, {"> gdr", "> sdr 3", "< sdr 3\r", "< gdr 0\r"}, restrictions, 3, 0, 1},
        {"start-up options", 2144, 230, {"> geds", "> seds 1", "< seds 1\r", "< geds 0\r"}, startup, 1, 0, 1},
        {"a calibration channel",
         2144,
         230,
         {"> gcc 2", "> scc 2 3F800000 00000000", "< scc 2 3F800000 00000000\r", "< gcc 2 40000000 00000000\r"},
         gain2,
         1,
         1,
         1},
        {"a calibration channel's reply that holds only its number",
         2144,
         230,
         {"> gcc 2", "< gcc 2\r", "> scc 2 3F800000 00000000", "< scc 2 3F800000 00000000\r", "> gcc 2",
          "< gcc 2 40000000 00000000\r"},
         gain2,
         0,
         2,
         0},
        {"another calibration channel",
         2144,
         230,
         {"> gcc 2", "> scc 3 3F800000 00000000", "< scc 3 3F800000 00000000\r", "< gcc 2 3F800000 00000000\r"},
         gain2,
         1,
         2,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetupRig r(c.type, c.firmware);
        DeviceStateRecord &state = r.records.DeviceState;
        state.ConnectState = 2; // the meter is known by its number once it told it
        QStringList again;
        r.records.Asks.AskAgain = [&](const QString &command) {
            again << command.trimmed();
            r.records.Asks.Sent(command, state);
        };
        for (const char *event : c.events) {
            const QByteArray e(event);
            if (e == "new link") {
                ClearDeviceState(state);
                state.FirmwareVersion.Value[0] = qint16(c.firmware);
                state.FirmwareVersion.Received = StateTrue;
                state.ConnectState = 2;
            } else if (e == "no firmware") {
                state.FirmwareVersion.Received = StateFalse;
            } else if (e.startsWith("> ")) {
                r.records.Asks.Sent(QString::fromLatin1(e.mid(2)) + u'\r', state);
            } else {
                r.feed(e.mid(2));
            }
        }
        EXPECT_EQ(c.probe(r), c.expected);
        EXPECT_EQ(r.main.calls.filter(QStringLiteral("data=")).size(), c.announced)
            << r.main.calls.join(u' ').toStdString();
        EXPECT_EQ(again.size(), c.again) << again.join(u' ').toStdString();
    }
}

} // namespace
