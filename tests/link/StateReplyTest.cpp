/*
 * Feeds reply lines, each ended by a carriage return, into the link harness and checks what they
 * leave in the device record, the alive counter and the list of monitor calls. The status word
 * tests set the device type, and the firmware where it counts as reported, before feeding, because
 * these decide how long a word may be and how it is split. The later tests send several lines to
 * one harness, so each step there builds on the values and Changed flags left by the one before.
 */
#include "LinkHarness.h"
#include "DeviceTruth.h"

#include <gtest/gtest.h>

namespace {


// The expected values stand in the order of the word. For example, 121C407501 splits into 12, 1C,
// 4, 07, 5, 0 and 1: state 12, display hex 1C plus 1 = 29, status 4 with only bit4 set, file 7,
// storage 5, auxiliary 0, alarm 1. The state is read as decimal, the display and file number as
// hex. The printer column is compared only for the 11-character form.
struct StateRow {
    int type;
    int firmware;
    const char *word;
    qint16 state, display, recording, calibration, bit4, file, storage, auxiliary, printer, alarm;
};

// The state word by firmware: 8 characters, 9 from 1.12, 10 from 2.10, 11 on the 2144 from 2.20.
const StateRow Accepted[] = {
    {2141, 0, "10031234", 10, 1, T, T, F, 18, 3, 4, 0, 0},
    {2143, 111, "10G31234", 10, 1, T, T, F, 18, 3, 4, 0, 0}, // not a digit: 0
    {2141, 112, "11A5FF312", 11, 11, T, F, T, 255, 3, 1, 0, 2},
    {2144, 209, "11A5FF312", 11, 11, T, F, T, 255, 3, 1, 0, 2},
    {2145, 210, "121C407501", 12, 29, F, F, T, 7, 5, 0, 0, 1},
    {2141, 220, "121C407501", 12, 29, F, F, T, 7, 5, 0, 0, 1},
    {2144, 220, "20056102371", 20, 6, F, T, T, 16, 2, 3, 7, 1},
    {2144, 260, "500F0FFFFFF", 50, 16, F, F, F, 255, 15, 15, 15, 15},
};

// Until the meter has reported its firmware, the word's length tells the form: read as by the firmware.
TEST(StateReply, WordIntoTheRecordByFirmware)
{
    for (const bool reported : {true, false})
    for (const StateRow &row : Accepted) {
        SCOPED_TRACE(row.word);
        // A -1 in the failure trace marks the pass in which the firmware was left unreported.
        SCOPED_TRACE(reported ? row.firmware : -1);
        LinkHarness h;
        DeviceStateRecord &s = h.records.DeviceState;
        s.DeviceType = qint16(row.type);
        if (reported) {
            s.FirmwareVersion.Value[0] = qint16(row.firmware);
            s.FirmwareVersion.Received = T;
        }
        // Copied before the line is fed, so comparing whole records also catches a reply that
        // touches a field not set below.
        DeviceStateRecord expected = s;
        // A first word marks all eight items as received and changed, even flags that read false
        // and digits that read 0.
        for (auto *item : {&expected.DeviceState, &expected.DeviceDisplayValue, &expected.RecordingActive,
                           &expected.CalibrationFlag, &expected.StatusFlagBit4, &expected.CurrentStorageFileNumber,
                           &expected.StorageState, &expected.AuxiliaryState})
            item->Received = item->Changed = T;
        expected.DeviceState.Value = row.state;
        expected.DeviceDisplayValue.Value = row.display;
        expected.RecordingActive.Value = row.recording;
        expected.CalibrationFlag.Value = row.calibration;
        expected.StatusFlagBit4.Value = row.bit4;
        expected.CurrentStorageFileNumber.Value = row.file;
        expected.StorageState.Value = row.storage;
        expected.AuxiliaryState.Value = row.auxiliary;
        // In the shorter forms no character belongs to the printer, so PrinterStatus must stay as
        // it was.
        if (row.type == 2144 && row.firmware >= 220)
            expected.PrinterStatus = {row.printer, T, T};
        expected.StorageAlarmFlags = row.alarm;
        ++expected.ReportsRead[ReportDeviceState];

        h.feed(QByteArray("gds ") + row.word + '\r');
        EXPECT_EQ(s, expected);
        EXPECT_EQ(h.records.LinkAliveCounter, 5);
        EXPECT_EQ(h.main.calls, QStringList{"data=1"});
    }
}

TEST(StateReply, WrongLengthOrShapeChangesNothing)
{
    // The last two rows have eight characters, the right length for firmware 0, so only the space
    // or semicolon inside them can cause the rejection.
    const struct {
        int type;
        int firmware;
        const char *text; // what follows the keyword
    } rows[] = {
        {2141, 0, " 1003123\r"},     {2141, 0, " 100312345\r"},   {2141, 112, " 10031234\r"},
        {2141, 112, " 1003123456\r"}, {2141, 220, " 10031234\r"},  // the old word after "sw-rev" 2.20
        {2145, 210, " 100312345\r"},  {2144, 220, " 1003123456\r"}, {2144, 220, " 100312345678\r"},
        {2141, 0, " 1003 234\r"},     {2141, 0, " 1003;234\r"},   // two words
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        LinkHarness h;
        DeviceStateRecord &s = h.records.DeviceState;
        s.DeviceType = qint16(row.type);
        s.FirmwareVersion.Value[0] = qint16(row.firmware);
        s.FirmwareVersion.Received = T;
        // An accepted line sets the counter to 5, so starting from 2 shows that a rejected line
        // leaves it alone.
        h.records.LinkAliveCounter = 2;
        const DeviceStateRecord before = s;
        h.feed(QByteArray("gds") + row.text);
        EXPECT_EQ(s, before);
        EXPECT_EQ(h.records.LinkAliveCounter, 2);
        EXPECT_TRUE(h.main.calls.isEmpty());
        EXPECT_EQ(h.ring.ReceiveByteCount, 0); // the line is consumed all the same
    }
}

TEST(StateReply, ChangedFlagsAndTheMonitorCall)
{
    LinkHarness h;
    DeviceStateRecord &s = h.records.DeviceState;
    h.feed("gds 10031234\r");
    // Fatal on failure, because the next step relies on this flag still being pending.
    ASSERT_EQ(s.DeviceState.Changed, T);

    // The same word again: no new change, but the state is still unseen, so the monitor is called again.
    s.RecordingActive.Changed = F;
    s.StorageState.Changed = F;
    h.feed("gds 10031234\r");
    EXPECT_EQ(s.RecordingActive.Changed, F);
    EXPECT_EQ(s.StorageState.Changed, F);
    EXPECT_EQ(h.main.calls, (QStringList{"data=1", "data=1"}));

    // Seen by the monitor: the same word is quiet.
    s.DeviceState.Changed = F;
    // The harness keeps adding to the call list, so it is emptied to show that the next line adds
    // nothing.
    h.main.calls.clear();
    h.feed("gds 10031234\r");
    EXPECT_TRUE(h.main.calls.isEmpty());

    // Status bits cleared: the flags fall back to false with Changed; a new state calls the monitor.
    h.feed("gds 11001234\r");
    EXPECT_EQ(s.RecordingActive.Value, F);
    EXPECT_EQ(s.RecordingActive.Changed, T);
    EXPECT_EQ(s.CalibrationFlag.Value, F);
    EXPECT_EQ(s.CalibrationFlag.Changed, T);
    // 11001234 differs from 10031234 only in the state and the status digit. Storage is still 3,
    // so its flag, cleared earlier, stays down.
    EXPECT_EQ(s.StorageState.Changed, F);
    EXPECT_EQ(s.DeviceState.Value, 11);
    EXPECT_EQ(h.main.calls, QStringList{"data=1"});
}

TEST(StateReply, ConfigurationConfirmationsSetTheFlashState)
{
    LinkHarness h;
    h.feed("wdc ok\r");
    EXPECT_EQ(h.records.DeviceState.ConfigurationFlashState, (StateItem<qint16>{3, T, T}));
    // With the flag taken down, the second confirmation has to raise it again itself, as the value
    // goes from 3 to 0.
    h.records.DeviceState.ConfigurationFlashState.Changed = F;
    h.feed("rdc ok\r");
    EXPECT_EQ(h.records.DeviceState.ConfigurationFlashState, (StateItem<qint16>{0, T, T}));
    EXPECT_EQ(h.main.calls, (QStringList{"data=18", "data=18"}));
}

} // namespace
