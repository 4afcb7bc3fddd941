/*
 * Feeds reply lines of the device through the receive chain and checks what they leave behind. A
 * line goes into the ring, the intake runs the interpreter, and the result shows in the device
 * state, in LinkAliveCounter, in the calls the main link records and sometimes in the log. Table
 * rows get a new harness each, so counters, recorded calls and log start afresh; tests that feed
 * several lines to one harness depend on their order. A state item is compared as value, Received,
 * Changed, and a refused line is recognised by a state that stays as it was.
 */
#include "LinkHarness.h"
#include "DeviceTruth.h"

#include "link/frmCOMx.h"
#include "platform/SerialPortFake.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {


// Reads the log the interpreter wrote into the harness's temporary folder, so the harness must
// still exist when this is called. A log that cannot be opened gives an empty string, which makes
// a check for a log entry fail instead of passing unnoticed.
QString logText(LinkHarness &h)
{
    QFile f(h.ctx.LogFolder + QStringLiteral("/M214_Kerno.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// The word after the number decides: "error" still lets the number be stored but adds an error=20
// call, while another word such as "fault" or "other" discards the line.
TEST(InfoReplies, SerialNumbers)
{
    const struct {
        const char *reply;
        qint32 device;
        const char *amplifier;
        bool alive;
        // A null pointer means that the main link must not have been called.
        const char *call;
    } rows[] = {
        {"serial : 40711\r", 40711, "empty", true, nullptr},
        {"gsn 40711 error\r", 40711, "empty", true, "error=20"},
        {"ssn 40711 fault\r", 0, "empty", false, nullptr},
        {"gsn\r", 0, "empty", false, nullptr},
        {"sn-amp : A-17\r", 0, "A-17", false, nullptr}, // stored, but no sign of life
        {"sn-amp : A-17 error\r", 0, "A-17", true, "error=20"},
        {"sn-amp : A-17 other\r", 0, "empty", false, nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.reply);
        LinkHarness h;
        DeviceStateRecord &s = h.records.DeviceState;
        // Gives the start values the refused rows are compared with: device number 0 and the
        // amplifier text "empty".
        ClearDeviceState(s);
        const DeviceStateRecord before = s;
        h.feed(row.reply);
        EXPECT_EQ(s.DeviceSerialNumber.Value, row.device);
        EXPECT_EQ(s.AmplifierSerialNumber.Value, QLatin1String(row.amplifier));
        // Device number 0 doubles as the mark for "nothing stored", so no row may use 0 as a
        // reported number.
        const bool deviceStored = row.device != 0;
        EXPECT_EQ(s.DeviceSerialNumber.Received, deviceStored ? T : F);
        // The expected Changed flag is derived by comparing the item with its copy from before the
        // line: "A-17" in place of "empty" must raise it, an untouched item must not.
        EXPECT_EQ(s.AmplifierSerialNumber.Changed, s.AmplifierSerialNumber == before.AmplifierSerialNumber ? F : T);
        EXPECT_EQ(h.records.LinkAliveCounter, row.alive ? 5 : 0);
        EXPECT_EQ(h.main.calls, row.call ? QStringList{row.call} : QStringList{});
    }
    LinkHarness h;
    h.feed("sn-mic : M-9\r");
    EXPECT_EQ(h.records.DeviceState.MicrophoneSerialNumber, (StateItem<QString>{"M-9", T, T}));
}

// One rule tells one meter from another: type and serial number, through the serial numbers the program gave it.
TEST(InfoReplies, SameMeterFollowsTheProgramsRenames)
{
    LinkHarness h;
    DeviceStateRecord &s = h.records.DeviceState;
    ClearDeviceState(s);
    // Answering needs an established link, here state 2, as well as a serial number; with the link
    // already up, the first check can fail only for the missing number.
    s.ConnectState = 2;
    s.DeviceType = 2144;
    const MeterRule &rule = h.records.Meters;
    EXPECT_FALSE(MeterRule::Answering(s)) << "no serial number reported yet";
    h.feed("gsn 40711\r");
    const MeterIdentity first{2144, 40711};
    EXPECT_TRUE(rule.Answering(first, s));
    EXPECT_FALSE(rule.Answering({2143, 40711}, s)) << "another variant";
    EXPECT_FALSE(rule.Same(first, {2144, 40712}));
    // "ssn" sets a new number, and the rule remembers the step from 40711 to 40712. An identity
    // taken earlier therefore still matches, but only in that direction.
    h.feed("ssn 40712\r");
    EXPECT_TRUE(rule.Answering(first, s)) << "renamed by the program: the same meter";
    EXPECT_TRUE(rule.Same(first, {2144, 40712}));
    EXPECT_FALSE(rule.Same(first, {2144, 40711})) << "a meter with the old number is another one";
    // "gsn" merely reports a number, so 555 is no rename and means that a different meter is
    // connected.
    h.feed("gsn 555\r");
    EXPECT_FALSE(rule.Answering(first, s));
    // The link state drops first and the matching number 40712 comes back after it, so the link
    // state alone can cause the refusal.
    s.ConnectState = 1;
    h.feed("gsn 40712\r");
    EXPECT_FALSE(rule.Answering(first, s)) << "not answering on a link that is not up";
}

// Version digits become one number without the point and the customer number follows "-C":
// "V2.30-C05" gives 230 and 5. A single decimal counts as tenths, so "V1.1" gives 110, not 101.
TEST(InfoReplies, FirmwareVersionText)
{
    const struct {
        const char *line;
        const char *text;
        qint16 version, customer, column;
    } rows[] = {
        {"sw-rev : V1.44\r", "V1.44", 144, 0, 2},
        {"sw-rev : V1.43\r", "V1.43", 143, 0, 1},
        {"sw-rev : V2.30-C05\r", "V2.30-C05", 230, 5, 2},
        {"sw-rev : v1.12 beta\r", "v1.12 beta", 112, 0, 1},
        {"sw-rev : 2.101\r", "2.101", 210, 0, 2},  // no "V": the first four characters
        {"sw-rev : V1.1\r", "V1.1", 110, 0, 1},
        {"sw-rev :\r", "", 0, 0, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.line);
        LinkHarness h;
        DeviceStateRecord &s = h.records.DeviceState;
        // A leftover customer number: rows that expect 0 prove that a version without a customer
        // part overwrites the old one.
        s.FirmwareVersion.Value[1] = 9;
        h.feed(row.line);
        EXPECT_EQ(s.FirmwareVersionText, QLatin1String(row.text));
        EXPECT_EQ(s.FirmwareVersion, (FirmwareVersionItem{{row.version, row.customer}, T, T}));
        // The column switches between 143 and 144, which is why the table holds both neighbours;
        // an empty version falls back to column 1.
        EXPECT_EQ(s.StorageTableColumn, row.column);
        EXPECT_EQ(h.records.LinkAliveCounter, 5);
    }
}

// The flags are bits merged into the earlier value, not simply replaced. The 2142 gains bit 1 and
// keeps the others, so 6 becomes 7; the 2141 loses bits 1 and 2 but keeps 4, so 7 becomes 4.
TEST(InfoReplies, HardwareRevisionFeatureFlagsByVariantAndFirmwareOrder)
{
    const struct {
        int type;
        qint16 before;
        bool versionFirst; // "sw-rev" 1.10 came before "hw-rev"
        qint16 flags;
    } rows[] = {
        {2141, 7, true, 4}, {2143, 0, true, 0},  {2142, 0, true, 1},  {2142, 6, true, 7},
        // The 2145's bits that rest on the firmware follow it, whichever came first.
        {2144, 0, false, 7}, {2145, 0, true, 7}, {2145, 0, false, 7}, {2145, 4, false, 7},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.type);
        SCOPED_TRACE(row.versionFirst);
        LinkHarness h;
        DeviceStateRecord &s = h.records.DeviceState;
        s.DeviceType = qint16(row.type);
        s.DeviceFeatureFlags.Value = row.before;
        const QByteArray version = "sw-rev : V1.10\r";
        const QByteArray hardware = "hw-rev : 3.1 B\r";
        // Both lines arrive in one feed, so the intake has to work through two replies in a single
        // call, in either order.
        h.feed(row.versionFirst ? version + hardware : hardware + version);
        EXPECT_EQ(s.DeviceFeatureFlags, (StateItem<qint16>{row.flags, T, T}));
        EXPECT_EQ(s.HardwareRevision, (StateItem<QString>{"3.1 B", T, T}));
        EXPECT_EQ(s.FirmwareVersion[0], 110);
    }
    // Firmware 1.09 on the 2145: without the five-field raw values.
    LinkHarness h;
    // Bit 4 is the one that rests on the firmware: 1.09 leaves 3, where 1.10 gives 7.
    h.records.DeviceState.DeviceType = 2145;
    h.feed("sw-rev : V1.09\rhw-rev : 1\r");
    EXPECT_EQ(h.records.DeviceState.DeviceFeatureFlags.Value, 3);
}

TEST(InfoReplies, LinesReadByPosition)
{
    LinkHarness h;
    DeviceStateRecord &s = h.records.DeviceState;
    // The padding matters: the value begins at index 9 in all four lines, whatever the length of
    // the name.
    h.feed("build  : 1234\rcrc    : 1A2B3C4D\repld   : 2.1\rflash  : 16\r");
    EXPECT_EQ(s.FirmwareBuild, (StateItem<qint32>{1234, T, T}));
    EXPECT_EQ(s.FirmwareChecksum, (StateItem<QString>{"1A2B3C4D", T, T}));
    EXPECT_EQ(s.EpldVersion, (StateItem<QString>{"2.1", T, T}));
    EXPECT_EQ(s.DeviceFlashSize, (StateItem<qint16>{16, T, T}));
    // Four accepted lines still give 5, so a reply sets the counter and does not add to it.
    EXPECT_EQ(h.records.LinkAliveCounter, 5);

    // Shorter lines give what is there: empty texts and 0.
    LinkHarness e;
    // With one blank less, the 8 of "flash : 8" stands at index 8, before the place that is read,
    // so the result is 0 and not 8.
    e.feed("build :\rcrc :\rflash : 8\r");
    EXPECT_EQ(e.records.DeviceState.FirmwareBuild, (StateItem<qint32>{0, T, T}));
    EXPECT_EQ(e.records.DeviceState.FirmwareChecksum, (StateItem<QString>{"", T, T}));
    EXPECT_EQ(e.records.DeviceState.DeviceFlashSize.Value, 0);
}

// The number base depends on the reply: "gdr 1F" and "geds A" are hexadecimal and give 31 and 10,
// while "gso 12" is decimal and gives 12.
TEST(InfoReplies, NumbersIntoStateItems)
{
    const struct {
        const char *reply;
        // A pointer to the member, so that one loop can check a different item in each row.
        StateItem<qint16> DeviceStateRecord::*item;
        qint16 value;
    } rows[] = {
        {"gdr 1F\r", &DeviceStateRecord::DeviceRestrictions, 0x1F},
        {"sdr 0\r", &DeviceStateRecord::DeviceRestrictions, 0},
        {"geds A\r", &DeviceStateRecord::StartupOptions, 10},
        {"gso 12\r", &DeviceStateRecord::DeviceSoftwareOptions, 12},
        // A meter that cannot report its options has none; its answer is the reply all the same.
        {"gso err\r", &DeviceStateRecord::DeviceSoftwareOptions, 0},
        {"cflash : 3\r", &DeviceStateRecord::ConfigurationFlashState, 3},
        {"v_cpu  : 3300\r", &DeviceStateRecord::CpuVoltage, 3300},
        {"v_ana  : 612\r", &DeviceStateRecord::AnalogVoltage, 612},
        {"v_batt : 4012\r", &DeviceStateRecord::BatteryVoltage, 4012},
        {"gbv 3999\r", &DeviceStateRecord::BatteryVoltage, 3999},
        {"supply : 5100\r", &DeviceStateRecord::SupplyVoltage, 5100},
        {"temp   : -5\r", &DeviceStateRecord::DeviceTemperature, -5},
        {"temp   : +23\r", &DeviceStateRecord::DeviceTemperature, 23},
        {"gmfc 3\r", &DeviceStateRecord::FrequencyCorrection, 3},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.reply);
        LinkHarness h;
        h.feed(row.reply);
        EXPECT_EQ(h.records.DeviceState.*row.item, (StateItem<qint16>{row.value, T, T}));
        EXPECT_EQ(h.records.LinkAliveCounter, 5);
        EXPECT_TRUE(h.main.calls.isEmpty());
    }
    // Two numbers, none, or one beyond 16 bits: nothing stored; the overflow is logged.
    for (const char *reply : {"gdr 1 2\r", "gso\r", "v_cpu : 1 2\r", "temp 1 2\r", "gmfc\r", "gdr 10000\r"}) {
        SCOPED_TRACE(reply);
        LinkHarness h;
        const DeviceStateRecord before = h.records.DeviceState;
        h.feed(reply);
        EXPECT_EQ(h.records.DeviceState, before);
        // Hexadecimal 10000 is 65536, one more than 16 bits can hold. The line has the right form
        // and so keeps the link alive, whereas a wrong number of fields does not.
        EXPECT_EQ(h.records.LinkAliveCounter, QByteArray(reply) == "gdr 10000\r" ? 5 : 0);
    }
    LinkHarness h;
    // Fed again to a harness that outlives the loop, because the log folder goes away with its
    // harness.
    h.feed("gdr 10000\r");
    EXPECT_TRUE(logText(h).contains(": Interpreter: 6"));
}

// What counts here is the number of fields: "sks" takes one or two and refuses three, and "swm"
// without a field is refused.
TEST(InfoReplies, ConfirmationsThatOnlyKeepTheLinkAlive)
{
    const struct {
        const char *reply;
        bool alive;
    } rows[] = {
        {"gmsi 3\r", true}, {"smsi 1 2\r", false}, {"awm 1\r", true}, {"swm 0\r", true}, {"swm\r", false},
        {"sks 1\r", true},  {"sks 1 2\r", true},   {"sks 1 2 3\r", false},
        {"efc busy\r", true}, {"efc\r", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.reply);
        LinkHarness h;
        const DeviceStateRecord before = h.records.DeviceState;
        h.feed(row.reply);
        EXPECT_EQ(h.records.DeviceState, before);
        EXPECT_EQ(h.records.LinkAliveCounter, row.alive ? 5 : 0);
        EXPECT_TRUE(h.main.calls.isEmpty());
    }
    LinkHarness h;
    // Unlike "busy", these two words are reported to the main link: "scheduled" as 1 and "done" as
    // 0, each value ahead of its data=13 call.
    h.feed("efc scheduled\refc done\r");
    EXPECT_EQ(h.main.calls, (QStringList{"arg=1", "data=13", "arg=0", "data=13"}));
}

TEST(InfoReplies, BootloaderAndKeyState)
{
    LinkHarness h;
    DeviceStateRecord &s = h.records.DeviceState;
    h.feed("gblc 1 4\r");
    EXPECT_EQ(s.BootloaderEnabled, (StateItem<qint16>{T, T, T}));
    EXPECT_EQ(s.DeviceBootloaderVersion, (StateItem<qint16>{4, T, T}));
    h.feed("sblc 0 4\r");
    EXPECT_EQ(s.BootloaderEnabled.Value, F);
    // Without the version field the line is refused. The flag was switched off just before, so an
    // accepted 1 would show.
    h.feed("sblc 1\r");
    EXPECT_EQ(s.BootloaderEnabled.Value, F);

    h.feed("gks 3\r");
    EXPECT_EQ(s.KeyState, (StateItem<qint16>{3, T, T}));
    // Cleared by hand, since the first report raised it; otherwise the repeated "ks 3" could not
    // show that an equal value leaves the flag down.
    s.KeyState.Changed = F;
    h.feed("ks 3\r");
    EXPECT_EQ(s.KeyState.Changed, F); // the same keys again
    h.feed("ks 1\r");
    EXPECT_EQ(s.KeyState, (StateItem<qint16>{1, T, T}));
}

TEST(InfoReplies, CalibrationChannels)
{
    LinkHarness h;
    DeviceStateRecord &s = h.records.DeviceState;
    // The two words are the bit patterns of single-precision floats: 3F800000 is 1.0 and C0000000
    // is -2.0. The channel keeps both the numbers and their texts.
    h.feed("gcc 2 3F800000 C0000000\r");
    EXPECT_EQ(s.CalibrationChannels[2], (CalibrationChannel{1.0f, -2.0f, "3F800000", "C0000000", T, T}));
    EXPECT_EQ(h.main.calls, (QStringList{"arg=2", "data=17"}));

    // Channel 7: out of range, logged, nothing stored, no news; but the line was well formed.
    LinkHarness o;
    const DeviceStateRecord before = o.records.DeviceState;
    o.feed("scc 7 3F800000 C0000000\r");
    EXPECT_EQ(o.records.DeviceState, before);
    EXPECT_TRUE(o.main.calls.isEmpty());
    EXPECT_EQ(o.records.LinkAliveCounter, 5);
    EXPECT_TRUE(logText(o).contains(": Interpreter: 9"));

    LinkHarness w;
    // With the second value missing the line is malformed, so unlike the out-of-range channel it
    // does not refresh the counter either.
    w.feed("gcc 2 3F800000\r");
    EXPECT_EQ(w.records.DeviceState.CalibrationChannels[2].Received, F);
    EXPECT_EQ(w.records.LinkAliveCounter, 0);
}

TEST(InfoReplies, ConnectionSpeedChangesThePortSpeed)
{
    LinkHarness h;
    SerialPortFake port;
    // The fake port must list number 3 before the form is asked to open it.
    port.availablePorts = {3};
    frmCOMx form{port, h.ring, h.records, h.ctx};
    ASSERT_TRUE(form.OpenCOMPort(3));
    // The interpreter reaches the port through this pointer, so it has to be set before the first
    // "scs" line.
    h.interpreter.ComPort = &form;

    h.feed("scs 2\r");
    EXPECT_EQ(h.records.DeviceState.FastBaudRateActive, 2);
    EXPECT_EQ(port.baudRate(), 256000);
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(h.main.calls, QStringList{"data=21"});

    // Reset because the accepted "scs 2" may have refreshed it; only from 0 can the check below
    // show that the refused "scs 3" did not.
    h.records.LinkAliveCounter = 0;
    h.feed("scs 3\r");
    EXPECT_EQ(h.records.DeviceState.FastBaudRateActive, 2);
    EXPECT_EQ(h.records.LinkAliveCounter, 0);

    h.feed("scs 0\r");
    EXPECT_EQ(h.records.DeviceState.FastBaudRateActive, 0);
    EXPECT_EQ(port.baudRate(), 115200);
    // The recorded calls add up over the whole test, so exactly two entries also prove that "scs
    // 3" reported nothing.
    EXPECT_EQ(h.main.calls, (QStringList{"data=21", "data=21"}));
    EXPECT_EQ(h.records.LinkAliveCounter, 5);
}

} // namespace
