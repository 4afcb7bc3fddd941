#include "LinkHarness.h"

#include "link/ConnectSequence.h"
#include "link/QueryFollowUp.h"
#include "link/frmCOMx.h"
#include "platform/SerialPortFake.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {

struct SequenceRig : LinkHarness {
    SerialPortFake port;
    frmCOMx form{port, ring, records, ctx};
    bool fast = false;
    ConnectSequence sequence{form, records.DeviceState, fast};

    SequenceRig(int type = 2141, int firmware = 0)
    {
        port.availablePorts = {3};
        form.OpenCOMPort(3);
        records.DeviceState.DeviceType = qint16(type);
        records.DeviceState.FirmwareVersion.Value[0] = qint16(firmware);
        records.DeviceState.DeviceSerialNumber.Store(1);
    }

    // Sends one step; what went out, and checks the returned and stored step agree.
    QByteArray step(int phase, int expectedNext)
    {
        port.written.clear();
        int p = phase;
        EXPECT_EQ(sequence.SendConnectJob(p), expectedNext) << phase;
        EXPECT_EQ(p, expectedNext) << phase;
        return port.written;
    }
};

TEST(ConnectSequence, FixedSteps)
{
    const std::pair<int, const char *> steps[] = {
        {2, "gdi\r"},    {3, "ldk 2\r"},  {4, "gds\r"},    {5, "gsi\r"},    {6, "gso\r"},    {7, "gbv\r"},
        {8, "gdc\r"},    {9, "gsc\r"},    {10, "gmc\r"},   {11, "gpc\r"},   {12, "gdr\r"},   {13, "geds\r"},
        {15, "gfi\r"},   {17, "gcc 2\r"}, {18, "gcc 0\r"}, {19, "gcc 1\r"}, {20, "gcc 3\r"}, {21, "gcc 4\r"},
        {22, "gcc 5\r"},
    };
    SequenceRig r;
    for (const auto &[phase, command] : steps)
        EXPECT_EQ(r.step(phase, phase + 1), command);
    EXPECT_EQ(r.step(0, 0), "gds\r"); // the poll does not advance
    EXPECT_EQ(r.step(24, 24), "");
    EXPECT_EQ(r.step(-1, -1), "");
}

TEST(ConnectSequence, FirstStepWaitsForTheSerialNumber)
{
    SequenceRig r(2142);
    r.records.DeviceState.DeviceSerialNumber = {};
    for (int tick = 0; tick < 3; ++tick)
        EXPECT_EQ(r.step(1, 1), "");
    r.feed("gsn 4711\r");
    EXPECT_EQ(r.step(1, 2), "smv 0\rsmd 0\rtrv 0\r");

    SequenceRig other(2143);
    EXPECT_EQ(other.step(1, 2), "smv 0\rtrv 0\r");
}

TEST(ConnectSequence, LiveValuesByVariantAndFirmware)
{
    const struct {
        int type;
        int firmware;
        const char *commands;
    } rows[] = {
        {2141, 119, "smv 3ffff\r"},     {2143, 120, "smv fffff\r"},        {2142, 0, "smv 3ffff\r"},
        {2144, 219, "smv 7ffffff\r"},   {2144, 225, "smv fffffff\r"},      {2144, 230, "smv 7fffffff\r"},
        {2144, 254, "smv 7fffffff\r"},  {2144, 260, "smsi 3\rsmv 7fffffff\r"},
        {2145, 210, "smv 1ffffff\r"},   {2145, 211, "smv 19ffffff\r"},
    };
    for (const auto &row : rows) {
        SequenceRig r(row.type, row.firmware);
        EXPECT_EQ(r.step(14, 15), row.commands) << row.type << " " << row.firmware;
    }
}

TEST(ConnectSequence, ClockInHexadecimalSeconds)
{
    const std::pair<QDateTime, const char *> rows[] = {
        {QDateTime(QDate(2000, 1, 2), QTime(0, 0)), "sdt 15180\r"},
        {QDateTime(QDate(2000, 1, 1), QTime(0, 0)), "sdt 0\r"},
        {QDateTime(QDate(2024, 2, 29), QTime(13, 5, 7)), "sdt 2D733D83\r"},
    };
    for (const auto &[now, command] : rows) {
        SequenceRig r;
        r.sequence.Now = [now] { return now; };
        EXPECT_EQ(r.step(16, 17), command);
    }
}

// The queries that say what the meter takes and holds, each asked once and its reply lost on the link once or for
// good, on a 2145 at 2.32 whose other replies come: the query goes out again two seconds after it was sent, at most
// twice, whatever the ticks in between, and two seconds after the last ask the lost values are taken as the meter's
// failure answer, logged once, and the status bar says what is missing. The others keep what came.
TEST(QueryFollowUp, AReplyLostOnTheLinkIsAskedAgainInTheMetersTimeThenTakenAsFailed)
{
    constexpr int ForGood = 99;
    struct Known {
        int firmware, features, flash, options;
    };
    const Known answered{232, 7, 16, 6};
    const struct Case {
        const char *name;
        QStringList lostLines;
        int times;
        const char *query;
        Known known;
        QStringList notices; // as the status bar says them
        const char *alsoFailed = nullptr; // a query whose reply the failure makes unreadable
    } cases[] = {
        {"firmware once", {"sw-rev"}, 1, "gdi", answered, {}},
        {"features once", {"hw-rev"}, 1, "gdi", answered, {}},
        {"flash once", {"flash"}, 1, "gdi", answered, {}},
        {"options once", {"gso"}, 1, "gso", answered, {}},
        {"storage setup once", {"gsc"}, 1, "gsc", answered, {}},
        {"display setup once", {"gdc"}, 1, "gdc", answered, {}},
        // The 2145's firmware rule sees no version when the hardware line comes; read by version 0 the storage
        // setup has a field too many.
        {"firmware for good", {"sw-rev"}, ForGood, "gdi", {0, 3, 16, 6},
         {"The device did not report its firmware", "The device did not report its firmware and setup"}, "gsc"},
        // A hardware-revision line of any text sets the variant's bits.
        {"features for good", {"hw-rev"}, ForGood, "gdi", {232, 7, 16, 6}, {"The device did not report its firmware"}},
        {"flash for good", {"flash"}, ForGood, "gdi", {232, 7, 0, 6}, {"The device did not report its firmware"}},
        {"options for good", {"gso"}, ForGood, "gso", {232, 7, 16, 0}, {"The device did not report its options"}},
        {"device information for good", {"sw-rev", "hw-rev", "flash"}, ForGood, "gdi", {0, 3, 0, 6},
         {"The device did not report its firmware", "The device did not report its firmware and setup"}, "gsc"},
        {"measurement setup for good", {"gmc"}, ForGood, "gmc", answered, {"The device did not report its setup"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SequenceRig r(2145);
        QueryFollowUp followUp{r.form, r.records.DeviceState};
        r.form.CommandSent = [&followUp](const QString &command) { followUp.Sent(command); };
        qint64 now = 0;
        followUp.ElapsedMs = [&now] { return now; };
        QStringList log, notices;
        followUp.WriteLog = [&log](const QString &line) { log << line; };
        followUp.ShowNotice = [&notices](const QString &text) { notices << text; };
        QMap<QString, int> lost;
        for (const QString &k : c.lostLines)
            lost[k] = c.times;
        const auto reply = [&](const char *keyword, const QByteArray &line) {
            if (lost.value(QString::fromLatin1(keyword)) > 0)
                --lost[QString::fromLatin1(keyword)];
            else
                r.feed(line);
        };
        const DeviceStateRecord &s = r.records.DeviceState;
        // The query's own reports are in.
        const auto known = [&s, &c] {
            return QLatin1String(c.query) == QLatin1String("gso")
                       ? bool(s.DeviceSoftwareOptions.Received)
                       : s.FirmwareVersion.Received && s.DeviceFeatureFlags.Received && s.DeviceFlashSize.Received;
        };
        QMap<QString, QList<qint64>> asked; // when each query went out
        qint64 knownAt = -1;
        int phase = 1;
        for (int call = 0; call < 150; ++call, now += 100) {
            r.port.written.clear();
            // As the monitor runs it: the steps from "ldk 2" on wait for the device information, those from "gbv" on
            // also for the options, a 2145 is asked no print setup, and 24 ends the sequence.
            const bool information = followUp.Awaited(Query::DeviceInformation);
            const bool waiting = (phase == 3 && information) ||
                                 (phase == 7 && (information || followUp.Awaited(Query::SoftwareOptions)));
            if (!waiting && r.sequence.SendConnectJob(phase) == 24)
                phase = 0;
            if (phase == 11)
                phase = 12;
            followUp.Tick();
            for (const QString &command : QString::fromLatin1(r.port.written).split(u'\r', Qt::SkipEmptyParts)) {
                asked[command] << now;
                if (command == QLatin1String("gdi")) {
                    reply("sw-rev", "sw-rev : V2.32\r");
                    reply("hw-rev", "hw-rev : 3.2\r");
                    reply("flash", "flash  : 16\r");
                } else if (command == QLatin1String("gso")) {
                    reply("gso", "gso 6\r");
                } else if (command == QLatin1String("gdc")) {
                    reply("gdc", "gdc 1FFF\r");
                } else if (command == QLatin1String("gsc")) {
                    reply("gsc", "gsc 11111111111111111 0\r");
                } else if (command == QLatin1String("gmc")) {
                    reply("gmc", "gmc 0 828C96 325A5F 0\r");
                }
            }
            if (knownAt < 0 && known())
                knownAt = now;
        }
        const QList<qint64> asks = asked.value(QString::fromLatin1(c.query));
        ASSERT_FALSE(asks.isEmpty());
        const qint64 first = asks.front();
        const bool setupQuery = QLatin1String(c.query) != QLatin1String("gdi") && QLatin1String(c.query) != "gso";
        // The query's reports are known once the last ask is answered or has waited its time.
        if (!setupQuery) {
            EXPECT_EQ(knownAt, first + (c.times == 1 ? 2000 : 6000));
        }
        if (c.times == 1) {
            EXPECT_EQ(asks, (QList<qint64>{first, first + 2000}));
            EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();
        } else {
            EXPECT_EQ(asks, (QList<qint64>{first, first + 2000, first + 4000}));
            EXPECT_EQ(log.size(), c.alsoFailed ? 2 : 1) << log.join(u'\n').toStdString();
            EXPECT_TRUE(log.value(0).contains(QStringLiteral("no reply to \"%1\"").arg(c.query)))
                << log.join(u'\n').toStdString();
            if (c.alsoFailed) {
                EXPECT_TRUE(log.value(1).contains(QStringLiteral("no reply to \"%1\"").arg(c.alsoFailed)));
            }
        }
        EXPECT_EQ(notices, c.notices) << notices.join(u'\n').toStdString();
        // The meter's own setup is in unless a reply of it failed.
        EXPECT_EQ(s.SetupRepliesTaken == 7, c.times == 1 || (!c.alsoFailed && !setupQuery))
            << int(s.SetupRepliesTaken);
        EXPECT_EQ(s.FirmwareVersion[0], c.known.firmware);
        EXPECT_EQ(s.DeviceFeatureFlags.Value, c.known.features);
        EXPECT_EQ(s.DeviceFlashSize.Value, c.known.flash);
        EXPECT_EQ(s.DeviceSoftwareOptions.Value, c.known.options);
        // The other queries were answered at once and never asked again.
        for (const char *other : {"gdi", "gso", "gdc", "gsc", "gmc"})
            if (QLatin1String(other) != QLatin1String(c.query) &&
                !(c.alsoFailed && QLatin1String(other) == QLatin1String(c.alsoFailed))) {
                EXPECT_EQ(asked.value(QString::fromLatin1(other)).size(), 1) << other;
            }
    }
}

// A firmware answered after its query was given up is taken: until then it is unknown, never a version 0, so the
// setup replies wait for it; when it comes the notice goes.
TEST(QueryFollowUp, AnAnswerAfterTheGiveUpIsTakenAndTheSetupWaitsForIt)
{
    SequenceRig r(2144);
    r.records.DeviceState.FirmwareVersion.Value[0] = 0;
    QueryFollowUp followUp{r.form, r.records.DeviceState};
    r.form.CommandSent = [&followUp](const QString &command) { followUp.Sent(command); };
    qint64 now = 0;
    followUp.ElapsedMs = [&now] { return now; };
    QStringList notices;
    followUp.ShowNotice = [&notices](const QString &text) { notices << text; };
    const DeviceStateRecord &s = r.records.DeviceState;

    // A setup reply before the firmware is passed over, and its query not followed.
    r.form.SendCommand("gdi\r", 4);
    r.form.SendCommand("gdc\r", 4);
    r.feed("gdc FFF03FF\r");
    EXPECT_EQ(s.SetupRepliesTaken, 0);
    EXPECT_FALSE(followUp.Awaited(Query::DisplaySetup));
    for (; now <= 6000; now += 100)
        followUp.Tick();
    EXPECT_TRUE(followUp.GivenUp(Query::DeviceInformation));
    EXPECT_EQ(s.FirmwareVersion.Received, StateFalse);
    EXPECT_EQ(s.DeviceFlashSize.Received, StateFalse);
    EXPECT_EQ(s.DeviceFeatureFlags.Received, StateFalse);
    EXPECT_EQ(s.ReportsGivenUp,
              ReportBit(ReportFirmware) | ReportBit(ReportFeatures) | ReportBit(ReportFlash));
    EXPECT_EQ(notices, QStringList{"The device did not report its firmware, hardware revision and flash size"});

    // Still passed over: nothing is read by a firmware the meter did not report.
    r.feed("gdc FFF03FF\r");
    EXPECT_EQ(s.SetupRepliesTaken, 0);
    r.feed("sw-rev : V2.30\rhw-rev : 1.0\rflash  : 16\r");
    followUp.Tick();
    EXPECT_EQ(s.FirmwareVersion[0], 230);
    EXPECT_EQ(s.ReportsGivenUp, 0);
    EXPECT_FALSE(followUp.GivenUp(Query::DeviceInformation));
    EXPECT_EQ(notices, (QStringList{"The device did not report its firmware, hardware revision and flash size", ""}));
}

// The Setup tab asks a setup reply that already came on this link, and that ask is never answered: the give-up is
// logged, but the status bar says nothing is missing, since the meter's setup is in. The same query given up before
// its reply ever came is told.
TEST(QueryFollowUp, ASetupQueryGivenUpAfterItsReplyCameTellsNothingMissing)
{
    for (const bool cameBefore : {true, false}) {
        SCOPED_TRACE(cameBefore ? "reply came before" : "reply never came");
        SequenceRig r(2145, 232);
        QueryFollowUp followUp{r.form, r.records.DeviceState};
        r.form.CommandSent = [&followUp](const QString &command) { followUp.Sent(command); };
        qint64 now = 0;
        followUp.ElapsedMs = [&now] { return now; };
        QStringList log, notices;
        followUp.WriteLog = [&log](const QString &line) { log << line; };
        followUp.ShowNotice = [&notices](const QString &text) { notices << text; };
        r.feed("sw-rev : V2.32\rhw-rev : 3.2\rflash  : 16\r");
        if (cameBefore) {
            r.form.SendCommand("gmc\r", 4);
            r.feed("gmc 0 828C96 325A5F 0\r");
            followUp.Tick();
            ASSERT_EQ(r.records.DeviceState.SetupRepliesTaken, SetupReplyMeasurement);
        }
        r.form.SendCommand("gmc\r", 4);
        for (now += 100; now <= 7000; now += 100)
            followUp.Tick();
        EXPECT_TRUE(followUp.GivenUp(Query::MeasurementSetup));
        EXPECT_EQ(log.size(), 1) << log.join(u'\n').toStdString();
        EXPECT_EQ(notices, cameBefore ? QStringList{} : QStringList{"The device did not report its setup"});
    }
}

TEST(ConnectSequence, SpeedStepNeedsDeviceAndSetting)
{
    for (const auto &[supported, setting] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        SequenceRig r;
        r.records.DeviceState.FastBaudRateSupported = supported ? StateTrue : StateFalse;
        r.fast = setting;
        EXPECT_EQ(r.step(23, 24), supported && setting ? "scs 2\r" : "") << supported << setting;
    }
}

} // namespace
