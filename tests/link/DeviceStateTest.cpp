/*
 * Checks how the device state record is cleared, how its items take in replies, what the
 * calibration log gets and which answers wait for a report. An item holds a value with two marks,
 * Received and Changed, where -1 is true and 0 false. The log and the two decisions at the end
 * depend on Received, not on the value alone. The records are built in memory; the log test also
 * writes a file in a temporary folder.
 */
#include "link/AppContext.h"
#include "link/DeviceState.h"
#include "support/TempEnv.h"

#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

// A record in which every item differs from its cleared value.
DeviceStateRecord busyRecord()
{
    DeviceStateRecord s;
    s.ConnectState = 2;
    s.DeviceType = 2144;
    s.FastBaudRateActive = 2;
    s.FastBaudRateSupported = -1;
    s.TempFileSyncQueued = -1;
    s.StorageAlarmFlags = 1;
    for (StateItem<qint16> *item :
         {&s.DeviceFeatureFlags, &s.DeviceState, &s.DeviceDisplayValue, &s.RecordingActive, &s.KeyState,
          &s.CalibrationFlag, &s.StatusFlagBit4, &s.CurrentStorageFileNumber, &s.StorageState, &s.AuxiliaryState,
          &s.PrinterStatus, &s.DeviceSoftwareOptions, &s.BootloaderEnabled, &s.DeviceBootloaderVersion,
          &s.FrequencyCorrection, &s.DeviceFlashSize, &s.ConfigurationFlashState, &s.BatteryVoltage, &s.CpuVoltage,
          &s.AnalogVoltage, &s.DeviceTemperature, &s.SupplyVoltage, &s.DeviceRestrictions, &s.StartupOptions})
        item->Store(7);
    s.DeviceSerialNumber.Store(123456);
    s.FirmwareBuild.Store(4711);
    s.AmplifierSerialNumber.Store(QStringLiteral("A1"));
    s.MicrophoneSerialNumber.Store(QStringLiteral("M1"));
    s.EpldVersion.Store(QStringLiteral("2.3"));
    s.FirmwareChecksum.Store(QStringLiteral("ABCD1234"));
    s.HardwareRevision.Store(QStringLiteral("HW 3"));
    for (CalibrationChannel &c : s.CalibrationChannels)
        c = {2.5f, -1.0f, QStringLiteral("40200000"), QStringLiteral("BF800000"), -1, -1};
    s.FirmwareVersionText = QStringLiteral("V2.30-C05");
    // The numbers match the text above: 230 for 2.30 and 5 for C05. Clearing treats the two
    // differently, so both must be nonzero here.
    s.FirmwareVersion = {{230, 5}, -1, -1};
    s.StorageTableColumn = 2;
    s.UsedFlashBlocks = 12;
    s.Connection = 41;
    return s;
}

} // namespace

TEST(DeviceState, ClearResetsEveryItemAndKeepsTheSurvivors)
{
    DeviceStateRecord s = busyRecord();
    ClearDeviceState(s);

    // Starting from the same busy record means that only what clearing should change is written
    // below. An item not mentioned there has to keep its busy value, and a reset of it fails the
    // comparison.
    DeviceStateRecord expected = busyRecord();
    expected.ConnectState = 0;
    // The same items as in busyRecord except StartupOptions, which must come through. A new item
    // of this kind belongs in both lists, or the test can't notice whether it is cleared.
    for (StateItem<qint16> *item :
         {&expected.DeviceFeatureFlags, &expected.DeviceState, &expected.DeviceDisplayValue,
          &expected.RecordingActive, &expected.KeyState, &expected.CalibrationFlag, &expected.StatusFlagBit4,
          &expected.CurrentStorageFileNumber, &expected.StorageState, &expected.AuxiliaryState,
          &expected.PrinterStatus, &expected.DeviceSoftwareOptions, &expected.BootloaderEnabled,
          &expected.DeviceBootloaderVersion, &expected.FrequencyCorrection, &expected.DeviceFlashSize,
          &expected.ConfigurationFlashState, &expected.BatteryVoltage, &expected.CpuVoltage, &expected.AnalogVoltage,
          &expected.DeviceTemperature, &expected.SupplyVoltage, &expected.DeviceRestrictions})
        *item = {};
    expected.DeviceSerialNumber = {};
    expected.FirmwareBuild = {};
    expected.AmplifierSerialNumber = {QStringLiteral("empty"), 0, 0};
    expected.MicrophoneSerialNumber = {QStringLiteral("empty"), 0, 0};
    expected.EpldVersion = {QStringLiteral("1.0"), 0, 0};
    expected.FirmwareChecksum = {QStringLiteral("empty"), 0, 0};
    expected.HardwareRevision = {QStringLiteral("empty"), 0, 0};
    for (size_t i = 0; i < 6; ++i) {
        CalibrationChannel &c = expected.CalibrationChannels[i];
        c.Gain = i < 4 ? 9.99995f : 1.0f;
        c.Offset = i < 4 ? 9.99995f : 0.0f;
        c.Received = c.Changed = 0; // the texts stay
    }
    expected.FirmwareVersionText = QStringLiteral("empty");
    expected.FirmwareVersion = {{0, 5}, 0, 0}; // the customer number stays
    expected.StorageTableColumn = 0;
    expected.UsedFlashBlocks = 9999;
    expected.Connection = busyRecord().Connection + 1; // counted, never reset
    // Kept: DeviceType, the speed items, TempFileSyncQueued, StorageAlarmFlags, StartupOptions.

    EXPECT_TRUE(s == expected);
    // The comparison above reports only true or false, so some survivors are checked by name as
    // well. Changed stays at -1: a change not yet consumed outlives the clearing.
    EXPECT_EQ(s.DeviceType, 2144);
    EXPECT_EQ(s.StartupOptions.Value, 7);
    EXPECT_EQ(s.StartupOptions.Changed, -1);
}

TEST(DeviceState, TripleUpdateSetsChangedOnNewValueOrFirstDelivery)
{
    struct Case {
        const char *what;
        qint16 value, received, changed; // before
        qint16 reply;
        qint16 expValue, expReceived, expChanged;
    };
    // Changed is raised when the value differs or when Received was still 0, and otherwise keeps
    // what it was. With 10 stored and consumed, a reply of 10 leaves Changed at 0, while 11 sets
    // it to -1. In the first row a reply of 0 over a stored 0 counts as news, because nothing had
    // been received.
    const Case cases[] = {
        {"first delivery of the same value", 0, 0, 0, 0, 0, -1, -1},
        {"first delivery of a new value", 0, 0, 0, 10, 10, -1, -1},
        {"repeat after the monitor consumed it", 10, -1, 0, 10, 10, -1, 0},
        {"repeat while still unconsumed", 10, -1, -1, 10, 10, -1, -1},
        {"new value after consumption", 10, -1, 0, 11, 11, -1, -1},
    };
    for (const Case &c : cases) {
        StateItem<qint16> item{c.value, c.received, c.changed};
        item.Update(c.reply);
        EXPECT_EQ(item.Value, c.expValue) << c.what;
        EXPECT_EQ(item.Received, c.expReceived) << c.what;
        EXPECT_EQ(item.Changed, c.expChanged) << c.what;
    }

    // Flags follow the bit: set turns a false flag true, clear turns a true flag false.
    StateItem<qint16> flag{0, -1, 0};
    UpdateFlag(flag, true);
    EXPECT_EQ(flag.Value, -1);
    EXPECT_EQ(flag.Changed, -1);
    // Resetting Changed by hand plays the consumer, so that the next call shows a repeated true
    // not raising it again.
    flag.Changed = 0;
    UpdateFlag(flag, true);
    EXPECT_EQ(flag.Changed, 0);
    UpdateFlag(flag, false);
    EXPECT_EQ(flag.Value, 0);
    EXPECT_EQ(flag.Changed, -1);
}

TEST(CalibrationLog, ChoosesTheGainByChannelCountAndAppendsOneLine)
{
    TempEnv env;
    AppContext ctx;
    ctx.AppDataFolder = env.path();
    // The log writes numbers with the system's decimal point, so the expected texts are put
    // together with it and hold under a comma locale too.
    const QString point = QLocale::system().decimalPoint();

    struct Case {
        qint16 featureFlags;
        float gain2, gain4;
        QString expected; // after the date and ": "; empty: the whole line is empty
    };
    // The expected number is 7.268 divided by the gain of the chosen channel, with three decimals.
    // Flags 2 and 7 choose channel 4, so a gain of 2.0 gives 3.634 and 0.001 gives 7268.000; flags
    // 0 and 4 choose channel 2. A gain of 0 yields an empty line, which still counts as a line.
    const Case cases[] = {
        {0, 1.0f, 2.0f, QStringLiteral("7") + point + QStringLiteral("268")},
        {4, 1.0f, 2.0f, QStringLiteral("7") + point + QStringLiteral("268")}, // bit value 4 alone: channel 2
        {2, 1.0f, 2.0f, QStringLiteral("3") + point + QStringLiteral("634")},
        {7, 4.0f, 0.001f, QStringLiteral("7268") + point + QStringLiteral("000")}, // no group separator
        {0, -2.0f, 1.0f, QStringLiteral("-3") + point + QStringLiteral("634")},
        {0, 0.0f, 1.0f, QString()},
    };
    for (const Case &c : cases) {
        DeviceStateRecord s;
        ClearDeviceState(s);
        s.DeviceFeatureFlags.Store(c.featureFlags);
        s.CalibrationChannels[2].Gain = c.gain2;
        s.CalibrationChannels[4].Gain = c.gain4;
        WriteCalibrationLog(ctx, s);
        // Without the features it is not known which channel holds the result: no line, not even an empty one.
        s.DeviceFeatureFlags.Clear(0);
        WriteCalibrationLog(ctx, s);
    }

    QFile f(env.path() + QStringLiteral("/Calibration.log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString all = QString::fromLatin1(f.readAll());
    ASSERT_TRUE(all.endsWith(QStringLiteral("\r\n")));
    // The last line end is cut off before splitting, or the list would end in an extra empty
    // entry. One line for each case also shows that the second call in each round wrote nothing.
    const QStringList lines = all.left(all.size() - 2).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), int(std::size(cases)));
    for (int i = 0; i < lines.size(); ++i) {
        const QString &exp = cases[i].expected;
        if (exp.isEmpty()) {
            EXPECT_TRUE(lines[i].isEmpty()) << i;
            continue;
        }
        const QString tail = QStringLiteral(": ") + exp;
        EXPECT_TRUE(lines[i].endsWith(tail) && lines[i].size() > tail.size()) << qPrintable(lines[i]);
        EXPECT_FALSE(lines[i].left(lines[i].size() - tail.size()).contains(QStringLiteral(": ")));
    }
}

// What the features and the firmware decide is not decided before they are reported, whatever the record holds.
TEST(DecidedByReports, NothingBeforeTheReport)
{
    DeviceStateRecord s;
    ClearDeviceState(s);
    s.DeviceFeatureFlags.Value = 7;
    s.FirmwareVersion.Value = {230, 0};
    EXPECT_EQ(SensitivityChannel(s), std::nullopt);
    EXPECT_EQ(LongLAFnStorageIntervals(s), std::nullopt);
    s.DeviceFeatureFlags.Store(7);
    s.FirmwareVersion.Received = StateTrue;
    EXPECT_EQ(SensitivityChannel(s), 4);
    EXPECT_EQ(LongLAFnStorageIntervals(s), true);
    s.DeviceFeatureFlags.Store(1);
    // The border for the long intervals lies between 126 and 127.
    s.FirmwareVersion.Value = {126, 0};
    EXPECT_EQ(SensitivityChannel(s), 2);
    EXPECT_EQ(LongLAFnStorageIntervals(s), false);
    s.FirmwareVersion.Value = {127, 0};
    EXPECT_EQ(LongLAFnStorageIntervals(s), true);
}
