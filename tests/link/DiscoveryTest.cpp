/*
 * Runs the meter discovery and the start-up connection on a fake sysfs tree, a registry store kept
 * in a settings file and a simulated serial port. Data flows from the fake devices through
 * SysfsFtdiDriver, which works with PortTable, into Discovery's DeviceList. InitApplication then
 * picks an entry, opens its port, calls the main window's InitForm and may ask for the setup
 * window. DiscoveryRig joins these parts, and a test arranges it before the start runs. What a
 * start did is read back from the list, the simulated port, the recorded prompts, the stored
 * settings and the log.
 */
#include "link/Discovery.h"
#include "core/WithheldValues.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/MainForm.h"
#include "link/ReceiveRing.h"
#include "link/frmCOMx.h"
#include "platform/PortTable.h"
#include "platform/SerialPortFake.h"
#include "platform/SysfsFtdiDriver.h"
#include "support/FakeSysfs.h"
#include "support/FileSizeLimit.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"

#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

constexpr quint16 Maker = 0x1A2B; // the tests' own maker vendor id

// Takes the main window's place: InitForm counts its calls and returns whatever result the test
// has set, -1 by default.
class InitFormRecorder : public MainForm {
public:
    int result = -1;
    int calls = 0;
    int InitForm() override {
        ++calls;
        return result;
    }
};

// The real discovery on a fake sysfs tree, with a scripted serial port.
struct DiscoveryRig {
    TempEnv env;
    FakeSysfs sys;
    AppContext ctx;
    TestPrompts prompts;
    InitFormRecorder mainForm;
    SerialPortFake port;
    ReceiveRing ring{10};
    LinkRecords records;
    std::unique_ptr<PortTable> table;
    std::unique_ptr<SysfsFtdiDriver> driver;
    frmCOMx com{port, ring, records, ctx};
    // driverFor runs inside this initializer and fills table and driver, which therefore have to
    // be declared above discovery. Declared below, their own default initialization would run
    // afterwards, over pointers already set.
    Discovery discovery{ctx, *driverFor(), com};
    int setupWindowShown = 0;

    // The vendor id is set after Discovery is built and so replaces whatever the environment or
    // the settings supplied. Ports 1 to 99 exist from the start; a test takes one away or marks it
    // busy to make an open fail.
    DiscoveryRig() {
        discovery.MakerVendorId = Maker;
        discovery.ShowSetupWindow = [this] { ++setupWindowShown; };
        for (int n = 1; n < 100; ++n)
            port.availablePorts.insert(n);
    }

    // Order matters: the log folder, prompts and main window go into ctx first, and Registry() is
    // called for its side effect, since registryStore is dereferenced on the next line. The table
    // needs the store, and the driver needs both.
    SysfsFtdiDriver *driverFor() {
        ctx.LogFolder = env.path();
        ctx.prompts = &prompts;
        ctx.mainForm = &mainForm;
        ctx.Registry();
        table = std::make_unique<PortTable>(*ctx.registryStore, sys.root());
        driver = std::make_unique<SysfsFtdiDriver>(*ctx.registryStore, *table, sys.root());
        return driver.get();
    }

    // The section is appended to the base key as it stands: an empty text means the base key
    // itself, and a subkey brings its own leading backslash.
    void setDword(const QString &section, const QString &name, int value) {
        cRegistry &reg = ctx.Registry();
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = QString::fromLatin1(AppContext::BaseKey) + section;
        reg.ValueKey = name;
        reg.ValueType = RegistryStore::REG_DWORD;
        reg.SetValue(value);
    }
    QVariant storedComPort() {
        cRegistry &reg = ctx.Registry();
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = QString::fromLatin1(AppContext::BaseKey);
        reg.ValueKey = "COMPort";
        return reg.Value();
    }

    // The discovery's log lines, without the time in front.
    QStringList infoLines() const {
        // A log that can't be opened gives an empty list, the same as a log without Info lines.
        QFile f(env.path() + "/M214_Kerno.log");
        QStringList out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        const QString marker = ": mKerno.InitApplication.Info: ";
        for (const QString &line : QString::fromLatin1(f.readAll()).split("\r\n", Qt::SkipEmptyParts))
            if (line.contains(marker))
                out << line.mid(line.indexOf(marker) + marker.size());
        return out;
    }
    QStringList messages() const {
        QStringList out;
        for (const auto &q : prompts.asked)
            out << q.prompt + " | " + q.title;
        return out;
    }
};

// Entries are numbered from 1, so 0 in selected means that no device is chosen, and 0 in openPort
// that no port is open.
struct Expected {
    int count; // entries in DeviceList after InitApplication
    int selected;
    int openPort;
    QStringList messages;
    bool setupWindow;
    QStringList log; // the Info lines, in order, with DebugLevel 1
};

struct StartCase {
    const char *name;
    std::function<void(DiscoveryRig &)> arrange;
    Expected expected;
};

// The case's name stands for it in the test list: gtest would print its bytes, addresses included, which
// change with every build and make ctest's names long and unstable.
void PrintTo(const StartCase &c, std::ostream *os) {
    *os << c.name;
}

const QString Fb = " | Fieldbench";

class StartUp : public ::testing::TestWithParam<StartCase> {};

// Debug level 1 has to be set before the start, or the Info lines other than that of the last
// connected device would be missing. InitForm must have been called exactly once in each case,
// also when no port could be opened.
TEST_P(StartUp, ListSelectionPortMessagesAndLog) {
    DiscoveryRig rig;
    rig.ctx.DebugLevel = 1;
    GetParam().arrange(rig);
    rig.discovery.InitApplication();

    const Expected &e = GetParam().expected;
    EXPECT_EQ(rig.discovery.DeviceCount(), e.count);
    EXPECT_EQ(rig.discovery.SelectedDevice, e.selected);
    EXPECT_EQ(rig.port.openPort, e.openPort);
    EXPECT_EQ(rig.messages(), e.messages);
    EXPECT_EQ(rig.setupWindowShown, e.setupWindow ? 1 : 0);
    EXPECT_EQ(rig.mainForm.calls, 1);
    EXPECT_EQ(rig.infoLines(), e.log);
}

// The result is the recorder's default of -1. UserFormThenSetup is built from UserForm, which must
// stay defined before it, because globals of one source file are initialized in the order of their
// definition.
const QStringList UserForm = {"Init UserForm", "Init UserForm done - result = -1"};
const QStringList UserFormThenSetup = UserForm + QStringList{"Activate setup window"};

// A device counts as a meter by the maker's vendor id, or by the ids 0403:6001 together with a
// description that names a variant such as (214.4). The same ids with "FT232R USB UART" give an
// empty list, as does another vendor's id. In this table, a start that ends without an open port
// leads to the setup window.
INSTANTIATE_TEST_SUITE_P(
    Discovery, StartUp,
    ::testing::Values(
        StartCase{"NoMeter",
                  [](DiscoveryRig &) {},
                  {0, 0, 0, {}, true, QStringList{"Plug and Play enabled", "0 device(s) found"} + UserFormThenSetup}},
        StartCase{"MakersIds",
                  [](DiscoveryRig &r) { r.sys.addDevice("ttyUSB0", Maker, 0x2143, "KM0001", "Kerno"); },
                  {1,
                   1,
                   1,
                   {},
                   false,
                   QStringList{"Plug and Play enabled", "1 device(s) found", "Search for KM0001",
                               "Interface for KM0001 found", "Interface COM1 opened"} +
                       UserForm}},
        StartCase{
            "ChipDefaultIdsWithVariant",
            [](DiscoveryRig &r) { r.sys.addDevice("ttyUSB0", 0x0403, 0x6001, "FT4AB", "ORMEL SLM KernoPlus (214.4)"); },
            {1,
             1,
             1,
             {},
             false,
             QStringList{"Plug and Play enabled", "1 device(s) found", "Search for FT4AB", "Interface for FT4AB found",
                         "Interface COM1 opened"} +
                 UserForm}},
        StartCase{"ChipDefaultIdsOtherwise",
                  [](DiscoveryRig &r) { r.sys.addDevice("ttyUSB0", 0x0403, 0x6001, "FT4AB", "FT232R USB UART"); },
                  {0, 0, 0, {}, true, QStringList{"Plug and Play enabled", "0 device(s) found"} + UserFormThenSetup}},
        StartCase{"AnotherMakersDevice",
                  [](DiscoveryRig &r) { r.sys.addDevice("ttyUSB0", 0x067B, 0x2303, "X1", "USB-Serial Controller"); },
                  {0, 0, 0, {}, true, QStringList{"Plug and Play enabled", "0 device(s) found"} + UserFormThenSetup}},
        StartCase{"TwoMetersAndTheStoredPort",
                  [](DiscoveryRig &r) {
                      // The first tty gets COM1 and the second COM2, so the stored 2 points at
                      // BBB2, entry 2.
                      r.sys.addDevice("ttyUSB0", Maker, 0x2141, "AAA1", "Kerno");
                      r.sys.addDevice("ttyUSB1", 0x0403, 0x6001, "BBB2", "Kerno (214.2)");
                      r.setDword("", "COMPort", 2);
                  },
                  {2,
                   2,
                   2,
                   {},
                   false,
                   QStringList{"Plug and Play enabled", "2 device(s) found", "2 devices found",
                               "Search for last connected device", "Last device was connected at COM2",
                               "Search for AAA1 at COM2", "AAA1 is connected at COM2", "Search for BBB2 at COM2",
                               "BBB2 is connected at COM2", "Last connected device found", "Interface COM2 opened"} +
                       UserForm}},
        StartCase{"TwoMetersNoStoredPort",
                  [](DiscoveryRig &r) {
                      // Nothing says which of the two was used last, so no entry is chosen and no
                      // port is opened on a guess.
                      r.sys.addDevice("ttyUSB0", Maker, 0x2141, "AAA1", "Kerno");
                      r.sys.addDevice("ttyUSB1", Maker, 0x2145, "BBB2", "Kerno");
                  },
                  {2,
                   0,
                   0,
                   {},
                   true,
                   QStringList{"Plug and Play enabled", "2 device(s) found", "2 devices found",
                               "Search for last connected device"} +
                       UserFormThenSetup}},
        StartCase{"FixedList",
                  [](DiscoveryRig &r) {
                      // Of the three listed ports only COM3 becomes an entry: 0 and 120 are
                      // dropped, which leaves a count of 1 although Count is 3.
                      r.sys.addDevice("ttyUSB0", Maker, 0x2143, "KM0001", "Kerno"); // not looked at
                      r.setDword("", "DisablePlugAndPlay", 1);
                      r.setDword("\\NonePlugAndPlay", "Count", 3);
                      r.setDword("\\NonePlugAndPlay", "COMPort1", 3);
                      r.setDword("\\NonePlugAndPlay", "COMPort2", 0);
                      r.setDword("\\NonePlugAndPlay", "COMPort3", 120);
                  },
                  {1, 1, 3, {}, false, QStringList{"Plug and Play disabled"} + UserForm}},
        StartCase{"FixedListPortMissing",
                  [](DiscoveryRig &r) {
                      r.setDword("", "DisablePlugAndPlay", 1);
                      r.setDword("\\NonePlugAndPlay", "Count", 1);
                      r.setDword("\\NonePlugAndPlay", "COMPort1", 9);
                      r.port.availablePorts.remove(9);
                  },
                  {1,
                   0,
                   0,
                   {"Unable to open COM port! COM9: no such port" + Fb},
                   true,
                   QStringList{"Plug and Play disabled"} + UserFormThenSetup}},
        StartCase{"PortNotOpened",
                  [](DiscoveryRig &r) {
                      // The only device gets COM1, which is held here. The log stops at the
                      // interface found, without the line that it was opened. The entry stays in
                      // the list, but the selection ends at 0.
                      r.sys.addDevice("ttyUSB0", Maker, 0x2142, "KM0001", "Kerno");
                      r.port.busyPorts.insert(1);
                  },
                  {1,
                   0,
                   0,
                   {"Unable to open COM port! COM1: held by another program" + Fb},
                   true,
                   QStringList{"Plug and Play enabled", "1 device(s) found", "Search for KM0001",
                               "Interface for KM0001 found"} +
                       UserFormThenSetup}},
        // "/" is a character of the serial number, not a registry level.
        StartCase{"SerialWithASlash",
                  [](DiscoveryRig &r) { r.sys.addDevice("ttyUSB0", 0x0403, 0x6001, "FT9/A1", "Kerno (214.2)"); },
                  {1,
                   1,
                   1,
                   {},
                   false,
                   QStringList{"Plug and Play enabled", "1 device(s) found", "Search for FT9/A1",
                               "Interface for FT9/A1 found", "Interface COM1 opened"} +
                       UserForm}},
        // Without a serial number the device gets no port: the stored port takes its place.
        StartCase{"PortNotDetectedStoredPortTaken",
                  [](DiscoveryRig &r) {
                      // Port 5 exists in the simulated port, yet nothing is opened. Unlike a port
                      // that fails to open, this keeps entry 1 selected.
                      r.sys.addDevice("ttyUSB0", Maker, 0x2142, "", "Kerno");
                      r.setDword("", "COMPort", 5);
                  },
                  {1,
                   1,
                   0,
                   {"Unable to detect COM port!" + Fb},
                   true,
                   QStringList{"Plug and Play enabled", "1 device(s) found", "Search for "} + UserFormThenSetup}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Discovery, DeviceListEntriesCarryVariantIdsAndPort) {
    DiscoveryRig rig;
    rig.sys.addDevice("ttyUSB0", 0x0403, 0x6001, "FT4AB", "ORMEL SLM KernoPlus (214.4)");
    rig.sys.addDevice("ttyUSB1", 0x0403, 0x6001, "FT5XY", "something (214.6)");
    rig.sys.addDevice("ttyUSB2", Maker, 0x2142, "KM2", "Kerno");
    ASSERT_EQ(rig.discovery.GetDeviceList(), 2);
    const DeviceListEntry &a = rig.discovery.DeviceList[1];
    // FtdiIndex is the place in the driver's own list, counted from 0 and with the skipped 214.6
    // device included, hence 0 here and 2 for the second entry. That entry's port is COM3 for the
    // same reason.
    EXPECT_EQ(a.FtdiIndex, 0);
    EXPECT_EQ(a.FtdiSerial, "FT4AB");
    EXPECT_EQ(a.FtdiDescription, "ORMEL SLM KernoPlus (214.4)");
    EXPECT_EQ(a.ModelVariant, "214.4");
    EXPECT_EQ(a.ModelClass, 2);
    // The id follows the variant, not the ids the device reports: 214.4 gives product 0x2144 under
    // the maker's vendor id, which goes into the upper 16 bits. With 0x1A2B the text is the
    // decimal number 439034180.
    EXPECT_EQ(a.UsbIdText, QString::number(quint32(Maker) << 16 | 0x2144));
    EXPECT_EQ(a.ComPortNumber, 1);
    const DeviceListEntry &b = rig.discovery.DeviceList[2];
    EXPECT_EQ(b.FtdiIndex, 2);
    EXPECT_EQ(b.ModelVariant, "214.2");
    EXPECT_EQ(b.ModelClass, 1);
    EXPECT_EQ(b.ComPortNumber, 3);

    // Every discovery replaces the list; a device that went away is gone.
    rig.sys.removeDevice("ttyUSB0");
    EXPECT_EQ(rig.discovery.GetDeviceList(), 1);
    EXPECT_EQ(rig.discovery.DeviceList[1].FtdiSerial, "KM2");
}

TEST(Discovery, MakerVendorIdFromTheConstantsKeyTheVariableOverrides) {
    DiscoveryRig rig;
    rig.env.unset("KERNO_MAKER_VENDOR_ID");
    RegistryStore::Value text;
    text.text = "2B3C";
    ASSERT_TRUE(rig.ctx.registryStore->setValue(Withheld::Root, QString::fromLatin1(Withheld::Key), "VendorId", text));
    rig.sys.addDevice("ttyUSB0", 0x2B3C, 0x2143, "KM0001", "Kerno");
    rig.sys.addDevice("ttyUSB1", 0x3C4D, 0x2141, "KM0002", "Kerno");

    // A new Discovery is built for each half, since the rig's own has its vendor id overwritten.
    // The variable wins over the stored key, so it is absent in this half and set only before the
    // second object is built.
    Discovery fromRegistry{rig.ctx, *rig.driver, rig.com};
    ASSERT_EQ(fromRegistry.GetDeviceList(), 1);
    EXPECT_EQ(fromRegistry.DeviceList[1].FtdiSerial, "KM0001");

    rig.env.set("KERNO_MAKER_VENDOR_ID", "3C4D");
    Discovery fromVariable{rig.ctx, *rig.driver, rig.com};
    ASSERT_EQ(fromVariable.GetDeviceList(), 1);
    EXPECT_EQ(fromVariable.DeviceList[1].FtdiSerial, "KM0002");
}

TEST(Discovery, SerialNumbersMatchInFull) {
    DiscoveryRig rig;
    rig.sys.addDevice("ttyUSB0", Maker, 0x2141, "ABCDEFGH-1", "Kerno");
    ASSERT_EQ(rig.discovery.GetDeviceList(), 1);
    // A registration of another device with the same first eight characters, on another port.
    RegistryStore::Value port{RegistryStore::REG_SZ, "COM9", 0, {}};
    // Comparing only the first eight characters could hit this entry and give COM9 instead of
    // COM1.
    rig.ctx.registryStore->setValue(RegistryStore::HKEY_LOCAL_MACHINE,
                                    QString(SysfsFtdiDriver::RegistrationKey) + "\\" +
                                        FtdiDriver::RegistrationName(Maker, 0x2141, "ABCDEFGH-2") +
                                        "\\0000\\Device Parameters",
                                    "PortName", port);
    // The lookup works on entry 1 of the list that GetDeviceList has filled. The full number gives
    // COM1, while the bare first eight characters match nothing and give 0.
    EXPECT_EQ(rig.discovery.FindDeviceCOMPort(1, "ABCDEFGH-1"), 1);
    EXPECT_EQ(rig.discovery.DeviceList[1].ComPortNumber, 1);
    EXPECT_EQ(rig.discovery.DeviceList[1].PortFriendlyName, "Kerno (COM1)");
    EXPECT_EQ(rig.discovery.FindDeviceCOMPort(1, "ABCDEFGH"), 0);
}

TEST(Discovery, SettingsOpenByTheUserFormResult) {
    struct Row {
        int result;
        bool deviceFound;
        bool setupWindow;
    };
    // With -1 the settings open only when no device was found, with 1 in both cases, and with 0
    // not even without a device. Each row gets its own rig, so a port stored by one row can't show
    // up in the next.
    for (const Row &row :
         {Row{-1, true, false}, Row{-1, false, true}, Row{1, true, true}, Row{1, false, true}, Row{0, false, false}}) {
        DiscoveryRig rig;
        rig.mainForm.result = row.result;
        if (row.deviceFound)
            rig.sys.addDevice("ttyUSB0", Maker, 0x2143, "KM0001", "Kerno");
        rig.discovery.InitApplication();
        EXPECT_EQ(rig.setupWindowShown, row.setupWindow ? 1 : 0) << row.result << " " << row.deviceFound;
        // The port of a single device found is kept for the next start.
        EXPECT_EQ(rig.storedComPort(), row.deviceFound ? QVariant(1) : QVariant());
        // The line of the last connected device is written without a debug level, the others not.
        EXPECT_TRUE(rig.infoLines().isEmpty());
    }
}

// A settings file that cannot be written (a file size limit below its new size): the user is told once,
// with the file's name, and the start goes on to the window's InitForm with the port open.
TEST(Discovery, SettingsThatCannotBeSavedAreToldOnceAndTheStartGoesOn) {
    DiscoveryRig rig;
    rig.sys.addDevice("ttyUSB0", Maker, 0x2143, "KM0001", "Kerno");
    RegistryStore::Value filler; // larger than the log, so that the limit stops only the settings
    // The filler brings the settings file above 64 KiB. A file size limit holds for each file
    // separately, so the much smaller log can still take the error line while the settings can't
    // grow.
    filler.text = QString(64 * 1024, QLatin1Char('x'));
    ASSERT_TRUE(rig.ctx.registryStore->setValue(RegistryStore::HKEY_CURRENT_USER, "Filler", "Text", filler));
    const QString file = rig.ctx.registryStore->filePath();
    {
        // Eight bytes of room are too few for the port number that the start wants to store, so
        // the save fails. The second start under the same limit shows that the user isn't told
        // again. The braces end the limit's object before the results are read.
        const FileSizeLimit full(QFileInfo(file).size() + 8);
        rig.discovery.InitApplication();
        rig.discovery.InitApplication();
    }

    EXPECT_EQ(rig.mainForm.calls, 2);
    EXPECT_EQ(rig.port.openPort, 1);
    ASSERT_EQ(rig.prompts.asked.size(), 1);
    EXPECT_TRUE(rig.prompts.asked[0].prompt.startsWith("The settings cannot be saved to \"" + file + "\"!"))
        << rig.prompts.asked[0].prompt.toStdString();
    QFile log(rig.env.path() + "/M214_Kerno.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The second start finds the port open and writes nothing.
    EXPECT_EQ(log.readAll().count(": mKerno.InitApplication.Error: -2147194455"), 1);
}

// The port's names that the attached list keeps in the settings file and that cannot be saved are told as the port
// table's numbers are: once in the log, and the user once with the settings file's name.
TEST(Discovery, PortNamesThatCannotBeSavedAreTold) {
    DiscoveryRig rig;
    rig.sys.addDevice("ttyUSB0", Maker, 0x2143, "KM0001", "Kerno");
    RegistryStore::Value filler;
    filler.text = QString(64 * 1024, QLatin1Char('x'));
    ASSERT_TRUE(rig.ctx.registryStore->setValue(RegistryStore::HKEY_CURRENT_USER, "Filler", "Text", filler));
    const QString file = rig.ctx.registryStore->filePath();
    // The test builds its own table and driver on the rig's store to attach the notice, which
    // leads a failed save to ctx and from there to the rig's prompts and log. Registrations is
    // called without InitApplication, so the message can come only from registering the attached
    // devices.
    PortTable table(*rig.ctx.registryStore, rig.sys.root());
    SysfsFtdiDriver driver(*rig.ctx.registryStore, table, rig.sys.root());
    driver.setSaveFailedNotice([&rig] { rig.ctx.ReportPortNamesNotSaved(QStringLiteral("Fieldbench")); });
    {
        const FileSizeLimit full(QFileInfo(file).size() + 8);
        driver.Registrations();
        driver.Registrations();
    }
    ASSERT_EQ(rig.prompts.asked.size(), 1);
    EXPECT_TRUE(rig.prompts.asked[0].prompt.startsWith("The settings cannot be saved to \"" + file + "\"!"))
        << rig.prompts.asked[0].prompt.toStdString();
    QFile log(rig.env.path() + "/M214_Kerno.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count(": SysfsFtdiDriver.registerAttached.Error: -2147194455\r\n"), 1);
}

// A device whose texts hold line ends is found, and its registration never spoils the settings file.
TEST(Discovery, DeviceTextsWithLineEndsKeepEverySetting) {
    DiscoveryRig rig;
    // The line feed, the carriage return and the 0x7F character must be gone from the list's
    // texts, so the serial number becomes AB12CD34 and the description KernoMeter.
    rig.sys.addDevice("ttyACM0", Maker, 0x2143, "AB12\nCD34", "Kerno\r\nMeter\x7f");
    // An unrelated setting, stored before the start; a settings file broken by the line ends could
    // lose or change it.
    rig.setDword("\\Fieldbench", "MainWindowWidth", 1234);
    rig.discovery.InitApplication();
    ASSERT_EQ(rig.discovery.SelectedDevice, 1);
    EXPECT_EQ(rig.discovery.DeviceList[1].FtdiSerial, "AB12CD34");
    EXPECT_EQ(rig.discovery.DeviceList[1].FtdiDescription, "KernoMeter");
    EXPECT_TRUE(rig.messages().isEmpty());

    // The next start, with the same device plugged in, reads every setting and finds the port again.
    AppContext ctx;
    // A second context on the same folder acts as the next run of the program, with a store of its
    // own that has to load what the first one saved.
    ctx.LogFolder = rig.env.path();
    TestPrompts prompts;
    ctx.prompts = &prompts;
    InitFormRecorder form;
    ctx.mainForm = &form;
    ctx.Registry();
    ASSERT_TRUE(ctx.registryStore->movedAsidePath().isEmpty());
    PortTable table(*ctx.registryStore, rig.sys.root());
    SysfsFtdiDriver driver(*ctx.registryStore, table, rig.sys.root());
    SerialPortFake port;
    // Only COM1 exists here, so the open works only if the device gets its earlier number again.
    port.availablePorts.insert(1);
    ReceiveRing ring{10};
    LinkRecords records;
    frmCOMx com{port, ring, records, ctx};
    Discovery next{ctx, driver, com};
    next.MakerVendorId = Maker;
    next.InitApplication();
    EXPECT_EQ(next.SelectedDevice, 1);
    EXPECT_EQ(port.openPort, 1);
    EXPECT_TRUE(prompts.asked.isEmpty());
    const QString base = QString::fromLatin1(AppContext::BaseKey);
    ASSERT_TRUE(ctx.registryStore->value(RegistryStore::HKEY_CURRENT_USER, base + "\\Fieldbench", "MainWindowWidth")
                    .has_value());
    EXPECT_EQ(
        ctx.registryStore->value(RegistryStore::HKEY_CURRENT_USER, base + "\\Fieldbench", "MainWindowWidth")->dword,
        1234u);
    EXPECT_EQ(ctx.registryStore->value(RegistryStore::HKEY_CURRENT_USER, base, "COMPort")->dword, 1u);
    EXPECT_TRUE(ctx.registryStore->movedAsidePath().isEmpty());
}

// A fixed list's count far beyond any real list is read up to its bound, and the log says so.
TEST(Discovery, FixedListCountIsBounded) {
    DiscoveryRig rig;
    rig.setDword("", "DisablePlugAndPlay", 1);
    // 0x7FFFFFFF is 2147483647, the number the log line repeats. Reading stops after entry 256:
    // entries 1 and 256 are listed and 257 is left out. The unset numbers between add nothing, so
    // entry 256 becomes DeviceList[2].
    rig.setDword("\\NonePlugAndPlay", "Count", 0x7FFFFFFF);
    rig.setDword("\\NonePlugAndPlay", "COMPort1", 3);
    rig.setDword("\\NonePlugAndPlay", "COMPort256", 4);
    rig.setDword("\\NonePlugAndPlay", "COMPort257", 5);
    rig.discovery.InitApplication();
    ASSERT_EQ(rig.discovery.DeviceCount(), 2);
    EXPECT_EQ(rig.discovery.DeviceList[2].ComPortNumber, 4);
    QFile log(rig.env.path() + "/M214_Kerno.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(": mKerno.InitApplication: NonePlugAndPlay\\Count 2147483647 is beyond 256, "
                                       "only the first 256 entries are read"));
}

TEST(Discovery, LastConnectedDeviceLineIsAlwaysWritten) {
    DiscoveryRig rig;
    rig.sys.addDevice("ttyUSB0", Maker, 0x2141, "AAA1", "Kerno");
    rig.sys.addDevice("ttyUSB1", Maker, 0x2141, "BBB2", "Kerno");
    // DebugLevel is not raised here, so out of the whole search for the stored port only one Info
    // line is logged. COM1 belongs to AAA1, the first tty, hence entry 1.
    rig.setDword("", "COMPort", 1);
    rig.discovery.InitApplication();
    EXPECT_EQ(rig.infoLines(), QStringList{"Last connected device found"});
    EXPECT_EQ(rig.discovery.SelectedDevice, 1);
}

} // namespace
