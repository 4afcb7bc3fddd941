/*
 * Runs the connect sequence and the setup commands over a pseudo-terminal against a simulated
 * meter. Each command goes out through the form, the simulator answers, and the interpreted
 * replies land in the device and setup records; settle must return before a result is read. The
 * first test compares whole records with expectations built by type and firmware, so a stray write
 * shows as well as a missing one. The second sends setup commands directly and checks the
 * announcements and the values held afterwards.
 */
#include "LinkHarness.h"
#include "DeviceTruth.h"

#include "link/ConnectSequence.h"
#include "core/Helpers.h"
#include "support/MeterRig.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr int SimPort = 8;

// The program's side of the link on the simulator's pseudo-terminal, with the setup list's first entry.
struct ConnectRig : MeterRig {
    // Members are initialised in the order they are declared, so this reference must stand before
    // sequence, which is built from it.
    frmCOMx &form = com;
    RecordingLink &main = link;
    DeviceSetupRecord setup;
    ConnectSequence sequence{form, records.DeviceState};

    // The records point at this rig's own setup member, so a copied rig would still write into the
    // first one. The fixed time gives a known clock command: 8825 days and 47107 seconds after the
    // start of 2000 are 762527107 seconds, 2D733D83 in hexadecimal.
    ConnectRig() : MeterRig(SimPort)
    {
        records.DeviceSetup = &setup;
        interpreter.ComPort = &form;
        sequence.Now = [] { return QDateTime(QDate(2024, 2, 29), QTime(13, 5, 7)); };
    }

    // Waits until the simulator has taken every command sent so far and its answers have been read and
    // interpreted, however slowly either side gets to its turn.
    bool settle() { return waitForAnswers(); }
};

struct Variant {
    int type;
    const char *firmware;
    QStringList liveValues; // the commands of the live-value step
    bool fast;              // device and setting allow the higher speed, which the session asks after the last step
};

// The firmwares lie on both sides of the limits used below. For example, 1.19 stays under 120 and
// expects 15 storage codes, while 1.40 expects 17 and synchronisation but, being under 144, still
// the first storage table column.
const Variant Variants[] = {
    {2141, "1.10", {"smv 3ffff"}, false},
    {2141, "1.19", {"smv 3ffff"}, false},
    {2143, "1.40", {"smv fffff"}, true},
    {2144, "2.30", {"smv 7fffffff"}, false},
    {2144, "2.60", {"smsi 3", "smv 7fffffff"}, true},
    {2145, "2.10", {"smv 1ffffff"}, false},
    {2145, "2.20", {"smv 19ffffff"}, true},
};

// Rounding is needed: 2.30 times 100 is slightly below 230 in floating point, and cutting it off
// would give 229.
int firmwareNumber(const Variant &v)
{
    return qRound(QString::fromLatin1(v.firmware).toDouble() * 100);
}

// The simulator's setup: each value has its own codes, so every misplaced digit shows.
void fillSimSetup(SimSetupModel &s)
{
    // The offsets 0, 3 and 5 also tell the three lists apart. Value 16 has storage code 0, display
    // code 3 and print code 5, so a reply filed in the wrong list shows.
    for (int v = 1; v <= 27; ++v) {
        s.storage[size_t(v)] = v % 16;
        s.display[size_t(v)] = (v + 3) % 16;
        s.print[size_t(v)] = (v + 5) % 16;
    }
    s.storage[30] = 9;
    s.display[28] = 8;
}

// Builds on the state before the first reply, so a field not set here must come through the
// sequence unchanged. Values the meter reports are taken from the simulator's model, and those the
// program derives are worked out here from type and firmware.
DeviceStateRecord expectedState(const Variant &v, const DeviceStateRecord &start, const SimMeter &sim)
{
    const int fw = firmwareNumber(v);
    const SimConnectModel &c = sim.device.connect;
    DeviceStateRecord e = start;
    e.FirmwareVersionText = QStringLiteral("V") + QLatin1String(v.firmware);
    e.FirmwareVersion = {{qint16(fw), 0}, T, T};
    e.StorageTableColumn = fw < 144 ? 1 : 2;
    e.HardwareRevision.Store(sim.device.hardwareRevision);
    // The other types expect a stored 0, which counts as received and differs from a report that
    // never came.
    e.DeviceFeatureFlags.Store(v.type == 2144 || v.type == 2145 ? 7 : 0);
    e.DeviceSerialNumber.Store(qint32(sim.device.serialNumber));
    e.AmplifierSerialNumber.Store(c.amplifierSerial);
    e.MicrophoneSerialNumber.Store(c.microphoneSerial);
    e.FirmwareBuild.Store(qint32(sim.device.build));
    e.FirmwareChecksum.Store(sim.device.firmwareChecksum);
    e.EpldVersion.Store(sim.device.epldVersion);
    e.DeviceFlashSize.Store(qint16(sim.device.flashMiB));
    e.BatteryVoltage.Store(qint16(c.batteryVoltage));
    e.CpuVoltage.Store(qint16(c.cpuVoltage));
    e.AnalogVoltage.Store(qint16(c.analogVoltage));
    e.SupplyVoltage.Store(qint16(c.supplyVoltage));
    e.DeviceTemperature.Store(qint16(c.temperature));
    e.ConfigurationFlashState.Store(qint16(c.configurationFlash));
    e.DeviceSoftwareOptions.Store(qint16(c.softwareOptions));
    e.DeviceRestrictions.Store(qint16(c.restrictions));
    e.StartupOptions.Store(qint16(c.startupOptions));
    // The state word: stopped, first display value, calibration flag, file 5, storage 1.
    e.DeviceState.Store(10);
    e.DeviceDisplayValue.Store(1);
    e.RecordingActive.Store(0);
    e.CalibrationFlag.Store(T);
    e.StatusFlagBit4.Store(0);
    e.CurrentStorageFileNumber.Store(5);
    e.StorageState.Store(1);
    e.AuxiliaryState.Store(0);
    if (v.type == 2144 && fw >= 220)
        e.PrinterStatus.Store(0);
    // The sequence asks channel 2 before 0 and 1. Comparing by index shows a reply filed by its
    // order of arrival. Each channel holds the decoded number beside the raw text it came from.
    for (int n = 0; n < 6; ++n) {
        CalibrationChannel &ch = e.CalibrationChannels[size_t(n)];
        ch = {HexToSingle(c.gain[size_t(n)]), HexToSingle(c.offset[size_t(n)]), c.gain[size_t(n)],
              c.offset[size_t(n)], T, T};
    }
    // Matches the scs 2 that the test sends to the fast variants after the last step.
    if (v.fast)
        e.FastBaudRateActive = 2;
    // The meter's setup replies: display, storage and measurement setup, and the print setup where it is asked.
    e.SetupRepliesTaken = SetupReplyDisplay | SetupReplyStorage | SetupReplyMeasurement |
                          (v.type == 2144 && fw >= 220 ? quint8(SetupReplyPrint) : quint8(0));
    // Each report read once; the list of stored files came whole.
    e.ReportsRead = {1, 1, 1, 1, 1, 1, 1, quint16(v.type == 2144 && fw >= 220 ? 1 : 0), 1, 1};
    e.FilesListed = T;
    return e;
}

// These values repeat the simulator's setup as the program should hold it, so a change to the
// formulas in fillSimSetup has to be made here too.
DeviceSetupRecord expectedSetup(const Variant &v)
{
    const int fw = firmwareNumber(v);
    DeviceSetupRecord e;
    e.FromDevice = 1;
    e.StorageCode[0] = 1;
    e.LAEWeighting = 1;
    // The meter sends these as pairs of hexadecimal digits: 828C96 is 130, 140, 150 and 325A5F is
    // 50, 90, 95. Entry 0 stays 0.
    e.PeakThreshold = {0, 130, 140, 150};
    e.LAFnPercent = {0, 50, 90, 95};
    e.DisplayMask = 0x400003;
    // Takes the last command because 2.60 sends smsi 3 first, and skips the four characters of
    // "smv " to reach the mask. A new variant must therefore keep its smv command last.
    e.LiveValueMask = qint32(v.liveValues.last().mid(4).toUInt(nullptr, 16));
    e.Synchronisation = fw >= 140 ? T : 0;
    // The 2144 holds a code of its own for each of the 27 values in all three lists, so it returns
    // before the reduced rules for the other types.
    if (v.type == 2144) {
        for (int n = 1; n <= 27; ++n) {
            e.StorageCode[size_t(n)] = qint16(n % 16);
            e.DisplayCode[size_t(n)] = qint16((n + 3) % 16);
            e.PrintCode[size_t(n)] = qint16((n + 5) % 16);
        }
        e.StorageCode[30] = 9;
        e.DisplayCode[28] = 8;
        e.ThirdOctave = T;
        e.OctaveDisplayWeight = 1;
        e.OctaveStorageWeight = 2;
        return e;
    }
    // The codes wrap at 16, so value 16 expects 0 and value 17 expects 1.
    for (int n = 1; n <= (fw >= 120 ? 17 : 15); ++n)
        e.StorageCode[size_t(n)] = qint16(n % 16);
    // For these types the expected display codes are just 5 and 15, not the simulator's (v + 3) %
    // 16 pattern.
    auto codes = [&e](std::initializer_list<int> values, qint16 code) {
        for (int n : values)
            e.DisplayCode[size_t(n)] = code;
    };
    codes({1, 3}, 5);
    codes({2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 15);
    if (v.type == 2145) {
        codes({18}, 5);
        codes({19, 20, 21}, 15);
        e.DisplayMask = 0x10000003; // its bit 22 kept at bit 28
        e.ThirdOctave = T;
        e.OctaveDisplayWeight = 1;
    } else {
        e.OctaveDisplayWeight = e.OctaveStorageWeight = 99;
    }
    return e;
}

TEST(ConnectTranscript, EveryStepAgainstTheSimulatedMeterPerVariantAndFirmware)
{
    for (const Variant &v : Variants) {
        SCOPED_TRACE(v.firmware);
        SCOPED_TRACE(v.type);
        ConnectRig r;
        // Type, firmware and setup are in place before the simulator starts. Its terminal is then
        // mapped to SimPort, and the port is opened by that number, so the mapping has to come
        // first.
        r.sim.device.variant = v.type;
        r.sim.device.firmware = QLatin1String(v.firmware);
        fillSimSetup(r.sim.device.connect.setup);
        ASSERT_TRUE(r.sim.start());
        ASSERT_TRUE(r.table.setMapping(r.sim.slavePath(), SimPort));
        ASSERT_TRUE(r.form.OpenCOMPort(SimPort));

        DeviceStateRecord &s = r.records.DeviceState;
        // Clearing comes before the type and speed flag are set, or it would wipe them. The copy
        // in start is taken before any reply can change the record.
        ClearDeviceState(s);
        s.DeviceType = qint16(v.type);
        s.FastBaudRateSupported = v.fast ? T : 0;
        const DeviceStateRecord start = s;

        // Nothing goes out before the serial number is known; the monitor asks for it meanwhile.
        int phase = 1;
        EXPECT_EQ(r.sequence.SendConnectJob(phase), 1);
        r.form.SendCommand("gsn\r", 4);
        ASSERT_TRUE(r.settle());
        // SendConnectJob advances phase itself. Settling after each step matters because later
        // steps depend on earlier replies: the live-value step chooses its mask by the firmware
        // that gdi brought.
        for (int step = 1; step <= 23; ++step) {
            EXPECT_EQ(r.sequence.SendConnectJob(phase), step + 1);
            ASSERT_TRUE(r.settle());
        }
        EXPECT_EQ(phase, 24);
        // The speed step sends nothing itself; the link follows the speed the session asks.
        if (v.fast) {
            r.form.SendCommand("scs 2\r", 6);
            ASSERT_TRUE(r.settle());
        }

        // gpc is expected for every variant because the loop walks through each step, yet a print
        // setup reply is expected from the 2144 alone. The whole log is compared, so a repeated or
        // reordered command fails too.
        QStringList expected = {"gsn", "smv 0", "trv 0", "gdi", "ldk 2", "gds", "gsi", "gso", "gbv", "gdc", "gsc",
                                "gmc", "gpc", "gdr", "geds"};
        expected << v.liveValues << "gfi" << "sdt 2D733D83" << "gcc 2" << "gcc 0" << "gcc 1" << "gcc 3" << "gcc 4"
                 << "gcc 5";
        if (v.fast)
            expected << "scs 2";
        EXPECT_EQ(r.sim.commandLog, expected);
        EXPECT_EQ(r.sim.device.connect.clock, 0x2D733D83u);

        EXPECT_EQ(s, expectedState(v, start, r.sim));
        EXPECT_EQ(r.setup, expectedSetup(v));
        EXPECT_EQ(r.port.baudRate(), v.fast ? 256000 : 115200);
        EXPECT_EQ(r.records.LinkAliveCounter, 5);

        // After the sequence the poll still answers, also at the new speed.
        phase = 0;
        // Cleared so that a changed flag after the poll can come from this poll alone. The state
        // then goes from 10 to 11, and the new status turns recording on and the calibration flag
        // off.
        s.DeviceState.Changed = 0;
        r.sim.device.state = 11;
        r.sim.device.connect.status = 1;
        const auto callsBefore = r.main.calls.size();
        EXPECT_EQ(r.sequence.SendConnectJob(phase), 0);
        ASSERT_TRUE(r.settle()); // the poll itself too, however slowly the meter reads it
        EXPECT_EQ(s.DeviceState, (StateItem<qint16>{11, T, T}));
        EXPECT_EQ(s.RecordingActive.Value, T);
        EXPECT_EQ(s.CalibrationFlag.Value, 0);
        // The measuring meter also streams live values, so other announcements may follow.
        EXPECT_TRUE(r.main.calls.mid(callsBefore).contains("data=1"));
    }
}

} // namespace

namespace {

// Sends each type its setup commands without running the connect sequence. The commands go out
// back to back with one wait at the end, and the expected announcements, one for each command,
// must come in the same order.
TEST(ConnectTranscript, SetupCommandsAreEchoedWithTheValueTheMeterHolds)
{
    const struct {
        int type;
        const char *firmware;
        QStringList commands;
        QStringList codes;
    } rows[] = {
        {2141, "1.41", {"sdc 3", "ssc 123456789ABCDEF12", "smc 0 878C91 0A141E", "som 2 1"},
         {"data=3", "data=7", "data=5", "data=3"}},
        {2144,
         "2.30",
         {"ssc 1111111111111111111111111113 2", "smc 2222222222222222222222222225 0 878C91 0A141E 21 0",
          "spc 333333333333333333333333333", "sdc 7FFFFFF"},
         {"data=7", "data=5", "data=6", "data=3"}},
        {2145, "2.20", {"sdc 400000", "smc 1 828C96 325A5F 2", "ssc 44444444444444444 0"},
         {"data=3", "data=5", "data=7"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.type);
        ConnectRig r;
        r.sim.device.variant = row.type;
        r.sim.device.firmware = QLatin1String(row.firmware);
        r.records.DeviceState.DeviceType = qint16(row.type);
        // No sequence asks for the firmware here, so it is set by hand. It must also be marked as
        // received, because setup replies are passed over while the firmware is unknown.
        r.records.DeviceState.FirmwareVersion.Value[0] =
            qint16(qRound(QString::fromLatin1(row.firmware).toDouble() * 100));
        r.records.DeviceState.FirmwareVersion.Received = StateTrue;
        ASSERT_TRUE(r.sim.start());
        ASSERT_TRUE(r.table.setMapping(r.sim.slavePath(), SimPort));
        ASSERT_TRUE(r.form.OpenCOMPort(SimPort));
        for (const QString &c : row.commands)
            r.form.SendCommand(c + u'\r', int(c.size()) + 1);
        ASSERT_TRUE(r.settle());
        EXPECT_EQ(r.main.calls, row.codes);
        const DeviceSetupRecord &s = r.setup;
        switch (row.type) {
        case 2141:
            EXPECT_EQ(s.DisplayMask, 3);
            // Each hexadecimal digit of the ssc argument is the code of the value at its position:
            // the 15th digit is F, so 15, and the 17th is 2.
            EXPECT_EQ(s.StorageCode[15], 15);
            EXPECT_EQ(s.StorageCode[17], 2);
            // 878C91 splits into 87, 8C and 91, which are 135, 140 and 145; 0A141E gives 10, 20
            // and 30 in the same way.
            EXPECT_EQ(s.PeakThreshold, (std::array<qint16, 4>{0, 135, 140, 145}));
            EXPECT_EQ(s.LAFnPercent, (std::array<qint16, 4>{0, 10, 20, 30}));
            // Both values come from som 2 1, the first number as the code in slot 28 and the
            // second as the weight.
            EXPECT_EQ(s.DisplayCode[28], 2);
            EXPECT_EQ(s.OctaveDisplayWeight, 1);
            EXPECT_EQ(s.Synchronisation, 0);
            break;
        case 2144:
            EXPECT_EQ(s.StorageCode[27], 1);
            // The closing 3 of the long ssc argument goes to slot 30, not 28, and the separate 2
            // becomes the storage weight. In the smc argument the closing 5 goes to display slot
            // 28.
            EXPECT_EQ(s.StorageCode[30], 3);
            EXPECT_EQ(s.OctaveStorageWeight, 2);
            EXPECT_EQ(s.DisplayCode[27], 2);
            EXPECT_EQ(s.DisplayCode[28], 5);
            EXPECT_EQ(s.ThirdOctave, T);
            EXPECT_EQ(s.OctaveDisplayWeight, 2);
            EXPECT_EQ(s.Synchronisation, 0);
            EXPECT_EQ(s.PrintCode[27], 3);
            EXPECT_EQ(s.DisplayMask, 0x7FFFFFF);
            break;
        default:
            // The command carried 400000, which is bit 22, and the record holds it at bit 28. The
            // 2144 above keeps its mask 7FFFFFF as sent, although bit 22 is set there too.
            EXPECT_EQ(s.DisplayMask, 0x10000000);
            EXPECT_EQ(s.StorageCode[17], 4);
            EXPECT_EQ(s.Synchronisation, 0);
            EXPECT_EQ(s.OctaveDisplayWeight, 2);
            EXPECT_EQ(s.ThirdOctave, T);
            break;
        }
    }
}

} // namespace
