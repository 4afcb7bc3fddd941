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
    ConnectSequence sequence{form, records.DeviceState};

    SequenceRig(int type = 2141, int firmware = 0)
    {
        port.availablePorts = {3};
        form.OpenCOMPort(3);
        records.DeviceState.DeviceType = qint16(type);
        records.DeviceState.FirmwareVersion.Value[0] = qint16(firmware);
        // A firmware given is one the meter reported; 0 is none yet.
        if (firmware > 0)
            records.DeviceState.FirmwareVersion.Received = StateTrue;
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
// twice, whatever the ticks in between, and two seconds after the last ask what did not come is given up: it stays
// unknown (nothing stored for it), logged once, and the status bar says what is missing. The others keep what came.
TEST(QueryFollowUp, AReplyLostOnTheLinkIsAskedAgainInTheMetersTimeThenTakenAsFailed)
{
    constexpr int ForGood = 99;
    constexpr int Unknown = -1; // never reported: not received, nothing stored
    struct Known {
        int firmware, features, flash, options;
    };
    const Known answered{232, 7, 16, 6};
    constexpr quint16 Information = ReportBit(ReportFirmware) | ReportBit(ReportFeatures) | ReportBit(ReportFlash);
    const struct Case {
        const char *name;
        QStringList lostLines;
        int times;
        const char *query;
        Known known;
        QStringList notices;  // as the status bar says them
        quint16 givenUp;      // the reports left unknown
        quint8 setupTaken;    // the meter's own setup replies read
        bool setupAskedAgain = false; // passed over before the firmware came, asked again when it comes
    } cases[] = {
        {"firmware once", {"sw-rev"}, 1, "gdi", answered, {}, 0, 7, true},
        {"features once", {"hw-rev"}, 1, "gdi", answered, {}, 0, 7},
        {"flash once", {"flash"}, 1, "gdi", answered, {}, 0, 7},
        {"options once", {"gso"}, 1, "gso", answered, {}, 0, 7},
        {"storage setup once", {"gsc"}, 1, "gsc", answered, {}, 0, 7},
        {"display setup once", {"gdc"}, 1, "gdc", answered, {}, 0, 7},
        // The setup replies are read by the firmware: without it they are passed over, nothing read by a version
        // the meter did not report. The 2145's feature rule sees no version when the hardware line comes.
        {"firmware for good", {"sw-rev"}, ForGood, "gdi", {Unknown, 3, 16, 6},
         {"The device did not report its firmware"}, ReportBit(ReportFirmware), 0},
        {"features for good", {"hw-rev"}, ForGood, "gdi", {232, Unknown, 16, 6},
         {"The device did not report its hardware revision"}, ReportBit(ReportFeatures), 7},
        {"flash for good", {"flash"}, ForGood, "gdi", {232, 7, Unknown, 6}, {"The device did not report its flash size"},
         ReportBit(ReportFlash), 7},
        {"options for good", {"gso"}, ForGood, "gso", {232, 7, 16, Unknown}, {"The device did not report its options"},
         ReportBit(ReportOptions), 7},
        {"device information for good", {"sw-rev", "hw-rev", "flash"}, ForGood, "gdi",
         {Unknown, Unknown, Unknown, 6}, {"The device did not report its firmware, hardware revision and flash size"},
         Information, 0},
        {"measurement setup for good", {"gmc"}, ForGood, "gmc", answered, {"The device did not report its setup"},
         ReportBit(ReportMeasurementSetup), SetupReplyDisplay | SetupReplyStorage},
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
        qint64 givenUpAt = -1;
        int phase = 1;
        // The 2145's own setup replies are owed once the steps that ask them are through.
        bool setupStepsThrough = false;
        followUp.OwedSetupReplies = [&setupStepsThrough] {
            return setupStepsThrough ? quint8(SetupReplyDisplay | SetupReplyStorage | SetupReplyMeasurement)
                                     : quint8(0);
        };
        for (int call = 0; call < 150; ++call, now += 100) {
            r.port.written.clear();
            // A step a tick: a 2145 is asked no print setup, and 24 ends the sequence.
            if (r.sequence.SendConnectJob(phase) == 24)
                phase = 0;
            if (phase == 11)
                phase = 12;
            setupStepsThrough = setupStepsThrough || phase == 0 || phase >= 12;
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
                } else if (command == QLatin1String("gfi")) {
                    reply("gfi", "gfi ok\r");
                }
            }
            if (knownAt < 0 && known())
                knownAt = now;
            if (givenUpAt < 0 && s.ReportsGivenUp != 0)
                givenUpAt = now;
        }
        const QList<qint64> asks = asked.value(QString::fromLatin1(c.query));
        ASSERT_FALSE(asks.isEmpty());
        const qint64 first = asks.front();
        const bool setupQuery = QLatin1String(c.query) != QLatin1String("gdi") && QLatin1String(c.query) != "gso";
        // The query's reports are known once the last ask is answered; lost for good, they are given up once it has
        // waited its time, and never known.
        if (c.times == 1) {
            if (!setupQuery) {
                EXPECT_EQ(knownAt, first + 2000);
            }
            EXPECT_EQ(givenUpAt, -1);
            EXPECT_EQ(asks, (QList<qint64>{first, first + 2000}));
            EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();
        } else {
            if (!setupQuery) {
                EXPECT_EQ(knownAt, -1);
            }
            EXPECT_EQ(givenUpAt, first + 6000);
            EXPECT_EQ(asks, (QList<qint64>{first, first + 2000, first + 4000}));
            EXPECT_EQ(log.size(), 1) << log.join(u'\n').toStdString();
            EXPECT_TRUE(log.value(0).contains(QStringLiteral("no reply to \"%1\"").arg(c.query)))
                << log.join(u'\n').toStdString();
        }
        EXPECT_EQ(notices, c.notices) << notices.join(u'\n').toStdString();
        EXPECT_EQ(s.ReportsGivenUp, c.givenUp);
        EXPECT_EQ(s.SetupRepliesTaken, c.setupTaken);
        const auto expectReport = [](const auto &report, int value, const char *what) {
            if (value == Unknown) {
                EXPECT_EQ(report.Received, StateFalse) << what;
            } else {
                EXPECT_NE(report.Received, StateFalse) << what;
            }
            EXPECT_EQ(report.Value, value == Unknown ? 0 : value) << what;
        };
        if (c.known.firmware == Unknown) {
            EXPECT_EQ(s.FirmwareVersion.Received, StateFalse);
            EXPECT_EQ(s.FirmwareVersion[0], 0);
        } else {
            EXPECT_NE(s.FirmwareVersion.Received, StateFalse);
            EXPECT_EQ(s.FirmwareVersion[0], c.known.firmware);
        }
        expectReport(s.DeviceFeatureFlags, c.known.features, "features");
        expectReport(s.DeviceFlashSize, c.known.flash, "flash");
        expectReport(s.DeviceSoftwareOptions, c.known.options, "options");
        // The other queries were answered at once and never asked again; setup replies passed over for want of the
        // firmware are asked again on the tick after it came.
        for (const char *other : {"gdi", "gso", "gdc", "gsc", "gmc"}) {
            if (QLatin1String(other) == QLatin1String(c.query))
                continue;
            const QList<qint64> otherAsks = asked.value(QString::fromLatin1(other));
            const bool setupReply = QLatin1String(other) != QLatin1String("gdi") && QLatin1String(other) != "gso";
            if (c.setupAskedAgain && setupReply) {
                ASSERT_FALSE(otherAsks.isEmpty()) << other;
                EXPECT_LT(otherAsks.front(), knownAt) << other;
                EXPECT_EQ(otherAsks, (QList<qint64>{otherAsks.front(), knownAt + 100})) << other;
            } else {
                EXPECT_EQ(otherAsks.size(), 1) << other;
            }
        }
    }
}

// A query given up is asked again every ten seconds, unfollowed (no second give-up, nothing logged again), for as
// long as the link lives; the first answer makes its reports known and the notice goes, and it is not asked again.
// The firmware and the options, a setup reply, the list of stored measurements.
TEST(QueryFollowUp, AQueryGivenUpIsAskedAgainSlowlyUntilItIsAnswered)
{
    const struct Case {
        const char *query;
        QByteArray reply;
        const char *notice;
    } cases[] = {
        {"gdi", "sw-rev : V2.32\rhw-rev : 3.2\rflash  : 16\r",
         "The device did not report its firmware, hardware revision and flash size"},
        {"gso", "gso 6\r", "The device did not report its options"},
        {"gmc", "gmc 0 828C96 325A5F 0\r", "The device did not report its setup"},
        {"gfi", "gfi ok\r", "The device did not report its measurement list"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        const QString query = QString::fromLatin1(c.query);
        // The setup replies are read by the firmware, so it is in for them.
        SequenceRig r(2145, query == QLatin1String("gdi") ? 0 : 232);
        QueryFollowUp followUp{r.form, r.records.DeviceState};
        r.form.CommandSent = [&followUp](const QString &command) { followUp.Sent(command); };
        qint64 now = 0;
        followUp.ElapsedMs = [&now] { return now; };
        QStringList log, notices;
        followUp.WriteLog = [&log](const QString &line) { log << line; };
        followUp.ShowNotice = [&notices](const QString &text) { notices << text; };
        const DeviceStateRecord &s = r.records.DeviceState;
        QList<qint64> asks;
        r.form.SendCommand(query + u'\r', int(query.size()) + 1);
        asks << now;
        for (now = 100; now <= 60000; now += 100) {
            r.port.written.clear();
            followUp.Tick();
            const QStringList written = QString::fromLatin1(r.port.written).split(u'\r', Qt::SkipEmptyParts);
            for (const QString &command : written) {
                EXPECT_EQ(command, query);
                asks << now;
            }
            // The fifth ask, the second after the pause, is answered.
            if (!written.isEmpty() && asks.size() == 5) {
                EXPECT_NE(s.ReportsGivenUp, 0) << "told until the answer comes";
                r.feed(c.reply);
            }
        }
        EXPECT_EQ(asks, (QList<qint64>{0, 2000, 4000, 16000, 26000}));
        EXPECT_EQ(log.size(), 1) << log.join(u'\n').toStdString();
        EXPECT_EQ(notices, (QStringList{QString::fromLatin1(c.notice), QString()}));
        EXPECT_EQ(s.ReportsGivenUp, 0);
        for (int q = 0; q < QueryCount; ++q)
            EXPECT_FALSE(followUp.GivenUp(Query(q))) << q;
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

// The speed follows from the firmware, which may come after this step: the session sends it.
TEST(ConnectSequence, SpeedStepSendsNothingItself)
{
    SequenceRig r(2144, 230);
    r.records.DeviceState.FastBaudRateSupported = StateTrue;
    EXPECT_EQ(r.step(23, 24), "");
}

} // namespace
