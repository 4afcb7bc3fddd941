#include "LinkHarness.h"

#include "link/ConnectSequence.h"
#include "link/frmCOMx.h"
#include "platform/SerialPortFake.h"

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
