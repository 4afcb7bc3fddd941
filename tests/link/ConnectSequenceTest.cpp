#include "LinkHarness.h"

#include "link/ConnectSequence.h"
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

// The replies that say what the meter takes, each lost on the link once or for good: the query goes out again four
// calls after it was sent, at most twice, and four calls after the last ask the lost values are taken as the
// meter's failure answer. The others keep what came.
TEST(ConnectSequence, AReplyLostOnTheLinkIsAskedAgainThenTakenAsFailed)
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
    } cases[] = {
        {"firmware once", {"sw-rev"}, 1, "gdi", answered},
        {"features once", {"hw-rev"}, 1, "gdi", answered},
        {"flash once", {"flash"}, 1, "gdi", answered},
        {"options once", {"gso"}, 1, "gso", answered},
        // The 2145's firmware rule sees no version when the hardware line comes.
        {"firmware for good", {"sw-rev"}, ForGood, "gdi", {0, 3, 16, 6}},
        // A hardware-revision line of any text sets the variant's bits.
        {"features for good", {"hw-rev"}, ForGood, "gdi", {232, 7, 16, 6}},
        {"flash for good", {"flash"}, ForGood, "gdi", {232, 7, 0, 6}},
        {"options for good", {"gso"}, ForGood, "gso", {232, 7, 16, 0}},
        {"device information for good", {"sw-rev", "hw-rev", "flash"}, ForGood, "gdi", {0, 3, 0, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SequenceRig r(2145);
        QStringList log;
        r.sequence.WriteLog = [&log](const QString &line) { log << line; };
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
        const auto known = [&s] {
            return s.FirmwareVersion.Received && s.DeviceFeatureFlags.Received && s.DeviceFlashSize.Received &&
                   s.DeviceSoftwareOptions.Received;
        };
        QMap<QString, QList<int>> calls; // the calls that sent each query
        int knownAt = -1;
        int phase = 1;
        for (int call = 0; call < 40; ++call) {
            r.port.written.clear();
            if (r.sequence.SendConnectJob(phase) == 24)
                phase = 0; // the monitor ends the sequence
            for (const QString &command : QString::fromLatin1(r.port.written).split(u'\r', Qt::SkipEmptyParts)) {
                if (command == QLatin1String("gdi") || command == QLatin1String("gso"))
                    calls[command] << call;
                if (command == QLatin1String("gdi")) {
                    reply("sw-rev", "sw-rev : V2.32\r");
                    reply("hw-rev", "hw-rev : 3.2\r");
                    reply("flash", "flash  : 16\r");
                } else if (command == QLatin1String("gso")) {
                    reply("gso", "gso 6\r");
                }
            }
            if (knownAt < 0 && known())
                knownAt = call;
        }
        const QList<int> asks = calls.value(QString::fromLatin1(c.query));
        ASSERT_FALSE(asks.isEmpty());
        const int first = asks.front();
        if (c.times == 1) {
            EXPECT_EQ(asks, (QList<int>{first, first + 4}));
            EXPECT_EQ(knownAt, first + 4);
            EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();
        } else {
            EXPECT_EQ(asks, (QList<int>{first, first + 4, first + 8}));
            EXPECT_EQ(knownAt, first + 12);
            EXPECT_EQ(log.size(), 1);
            EXPECT_TRUE(log.value(0).contains(QStringLiteral("no reply to \"%1\"").arg(c.query)))
                << log.join(u'\n').toStdString();
        }
        EXPECT_EQ(s.FirmwareVersion[0], c.known.firmware);
        EXPECT_EQ(s.DeviceFeatureFlags.Value, c.known.features);
        EXPECT_EQ(s.DeviceFlashSize.Value, c.known.flash);
        EXPECT_EQ(s.DeviceSoftwareOptions.Value, c.known.options);
        // The other query was answered at once and never asked again.
        EXPECT_EQ(calls.value(QLatin1String(c.query) == QLatin1String("gdi") ? "gso" : "gdi").size(), 1);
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
