/*
 * Checks the settings dialog on two levels: its logic alone, and its window driven by clicks and
 * typed keys. A test first puts registry values and devices in place and loads the dialog, then
 * edits its fields and ends with OK or a close; after that it reads back the registry, the prompts
 * asked and the number of start-up connection runs. The logic tests share one rig of real
 * registry, driver and discovery objects over a temporary folder and a fake device tree. The
 * window tests hold the window by a guarded pointer, because it deletes itself some time after
 * closing, and the later ones open it from the main window's menu. The last test covers saving and
 * restoring the discovery's device list.
 */
#include "mainwindow/frmSetup.h"
#include "link/AppContext.h"
#include "link/Discovery.h"
#include "link/LinkRecords.h"
#include "link/ReceiveRing.h"
#include "link/frmCOMx.h"
#include "mainwindow/DiscoveryDirectory.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchProgram.h"
#include "mainwindow/frmSetupWindow.h"
#include "platform/Folders.h"
#include "platform/KeptBytes.h"
#include "platform/PortTable.h"
#include "platform/SerialPortFake.h"
#include "platform/SysfsFtdiDriver.h"
#include "support/FakeSysfs.h"
#include "support/FileDialogWatch.h"
#include "support/FileSizeLimit.h"
#include "support/NoFileModeOverride.h"
#include "support/StartedIn.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/stat.h>

namespace {

// Given to both the discovery and the dialog. The registrations below spell it as text,
// "VID_1A2B", so the number and those texts have to change together.
constexpr quint16 Maker = 0x1A2B;
// Holds the port settings: COMPort and DisablePlugAndPlay directly in it, the fixed port list in
// its subkey NonePlugAndPlay.
const QString Base = AppContext::BaseKey;
// Holds the two default folders and the connection speed. It is built from Base when the program
// starts, so it has to stay below Base: within one source file such constants are initialised in
// the order they are written.
const QString Program = Base + "\\Fieldbench";

// The dialog's logic with its real neighbours: registry, sysfs driver (over an empty tree unless a
// test adds devices), the device list of the discovery.
struct SetupRig {
    // The order of these members matters, as they are initialised from top to bottom. The
    // initialiser of discovery calls makeDriver(), which already uses env, sys, ctx and prompts
    // and fills table and driver; dialog then dereferences driver. Moving discovery above one of
    // those, or dialog above discovery, would use objects that do not exist yet.
    TempEnv env;
    FakeSysfs sys;
    AppContext ctx;
    TestPrompts prompts;
    SerialPortFake port;
    ReceiveRing ring{10};
    LinkRecords records;
    // Pointers, because neither object can be built before makeDriver() has set the folders and
    // the registry store can be dereferenced.
    std::unique_ptr<PortTable> table;
    std::unique_ptr<SysfsFtdiDriver> driver;
    frmCOMx com{port, ring, records, ctx};
    Discovery discovery{ctx, *makeDriver(), com};
    frmSetup dialog{ctx, *driver, discovery};
    // Counts the runs of the start-up connection, which closing the dialog is expected to start
    // once per showing, after OK and after Cancel alike.
    int initApplicationRuns = 0;

    SetupRig() {
        discovery.MakerVendorId = Maker;
        dialog.MakerVendorId = Maker;
        dialog.InitApplication = [this] { ++initApplicationRuns; };
        // A folder that differs from the default export folder below Documents, so that a test can
        // tell which of the two the folder dialog started from.
        dialog.DefaultExportPath = [] { return QStringLiteral("/data/in-use"); };
    }
    // Runs while the rig's members are still being initialised, before the constructor's body. The
    // pointer it returns is only lent: the rig's driver member keeps the ownership.
    SysfsFtdiDriver *makeDriver() {
        ctx.LogFolder = env.path();
        ctx.DocumentsFolder = env.path() + "/docs";
        ctx.prompts = &prompts;
        // Called for its effect, as the result is dropped: the lines below dereference
        // ctx.registryStore. The folders are set before it, so the registry is first used with the
        // temporary folder in place.
        ctx.Registry();
        // Table and driver work on the store that registration() writes into and on the same fake
        // tree, so a test can supply a device either as a registration or as a plugged-in one.
        table = std::make_unique<PortTable>(*ctx.registryStore, sys.root());
        driver = std::make_unique<SysfsFtdiDriver>(*ctx.registryStore, *table, sys.root());
        return driver.get();
    }

    // The value's type picks the registry type: a QString such as "/x/export" is written as
    // REG_SZ, and anything else, such as the port number 7, as REG_DWORD.
    void set(const QString &section, const QString &name, const QVariant &value) {
        cRegistry &reg = ctx.Registry();
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = section;
        reg.ValueKey = name;
        reg.ValueType = value.typeId() == QMetaType::QString ? RegistryStore::REG_SZ : RegistryStore::REG_DWORD;
        reg.SetValue(value);
    }
    // The registry object is shared and keeps the key chosen last, so class, section and name are
    // set anew for each access. The tests take an invalid result to mean that the value was never
    // written, which differs from a stored empty text.
    QVariant get(const QString &section, const QString &name) {
        cRegistry &reg = ctx.Registry();
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = section;
        reg.ValueKey = name;
        return reg.Value();
    }
    // A device registration as the driver keeps it; an empty text leaves that value out.
    void registration(const QString &name, const QString &friendlyName, const QString &portName) {
        // For the name "VID_0403+PID_6001+FT1A" this is the registration key followed by that name
        // and "0000". The friendly name goes into this key itself, the port name one level deeper
        // into "Device Parameters".
        const QString key = QString(SysfsFtdiDriver::RegistrationKey) + "\\" + name + "\\0000";
        auto &store = *ctx.registryStore;
        // Created before any value is set, so that the registration exists even when one of its
        // texts is left out.
        store.createKey(RegistryStore::HKEY_LOCAL_MACHINE, key);
        if (!friendlyName.isEmpty())
            store.setValue(RegistryStore::HKEY_LOCAL_MACHINE, key, "FriendlyName",
                           {RegistryStore::REG_SZ, friendlyName, 0, {}});
        if (!portName.isEmpty())
            store.setValue(RegistryStore::HKEY_LOCAL_MACHINE, key + "\\Device Parameters", "PortName",
                           {RegistryStore::REG_SZ, portName, 0, {}});
    }
    // Puts a device straight into the discovery's list, without a counterpart on the fake tree. It
    // therefore lasts only until the list is read anew by GetDeviceList(), which goes by the tree.
    void attached(const QString &variant, int port, const QString &description = "Kerno") {
        DeviceListEntry e;
        e.ModelVariant = variant;
        e.ComPortNumber = port;
        e.FtdiDescription = description;
        discovery.DeviceList.push_back(e);
    }
    // One line per entry as key, text and picture number, so that a whole list compares at once.
    // The numbers seen in these tests are 1 for a port of the fixed list, 2 for a registered
    // device that is not attached and 3 for an attached one.
    QStringList entries() const {
        QStringList out;
        for (const auto &e : dialog.Entries)
            out << QStringLiteral("%1|%2|%3").arg(e.Key, e.Text).arg(e.Image);
        return out;
    }
};

TEST(ProgramSettings, FixedListTakesPortsOneTo99AndPreselectsTheStoredPort) {
    SetupRig rig;
    rig.registration("VID_0403+PID_6001+FT1A", "USB Serial Port (COM5)", "COM5"); // not read in this mode
    rig.set(Base, "DisablePlugAndPlay", 1);
    // Of the five slots, 1 and 5 hold usable ports. Slot 2 (0) and slot 3 (100) lie outside 1 to
    // 99 and slot 4 does not exist; each is passed over without ending the reading, or COM7 in
    // slot 5 would be missing.
    rig.set(Base + "\\NonePlugAndPlay", "Count", 5);
    rig.set(Base + "\\NonePlugAndPlay", "COMPort1", 3);
    rig.set(Base + "\\NonePlugAndPlay", "COMPort2", 0);
    rig.set(Base + "\\NonePlugAndPlay", "COMPort3", 100);
    rig.set(Base + "\\NonePlugAndPlay", "COMPort5", 7); // COMPort4 missing
    rig.set(Base, "COMPort", 7);
    rig.dialog.Load();
    EXPECT_EQ(rig.entries(), (QStringList{"COM3|COM3|1", "COM7|COM7|1"}));
    // The index counts from 0 in the filtered list, not in the slots: the stored port 7 comes from
    // slot 5 but is the second entry.
    EXPECT_EQ(rig.dialog.SelectedEntry, 1);

    // Without the list's key the list stays empty, and the stored port is never the first entry.
    SetupRig empty;
    empty.registration("VID_0403+PID_6001+FT1A", "USB Serial Port (COM5)", "COM5");
    empty.set(Base, "DisablePlugAndPlay", 1);
    empty.dialog.Load();
    EXPECT_TRUE(empty.dialog.Entries.isEmpty());
    // -1 stands for no selection. The registration of COM5 above must not slip in as a substitute
    // when the fixed list is empty.
    EXPECT_EQ(empty.dialog.SelectedEntry, -1);
    EXPECT_TRUE(empty.dialog.FrameCOMTag.isEmpty());

    // A count far beyond any list is read as the bound, at once.
    SetupRig huge;
    huge.set(Base, "DisablePlugAndPlay", 1);
    huge.set(Base + "\\NonePlugAndPlay", "Count", 0x7FFFFFFF);
    // Slots 256 and 257 lie on either side of the bound: with a count of 2147483647, port 4 from
    // slot 256 is listed and port 5 from slot 257 is not.
    huge.set(Base + "\\NonePlugAndPlay", "COMPort256", 4);
    huge.set(Base + "\\NonePlugAndPlay", "COMPort257", 5);
    huge.dialog.Load();
    EXPECT_EQ(huge.entries(), (QStringList{"COM4|COM4|1"}));
}

TEST(ProgramSettings, RegistrationsListedAndAttachedDevicesMarked) {
    SetupRig rig;
    rig.registration("VID_0403+PID_6001+FT1A", "USB Serial Port (COM5)", "COM5");
    rig.registration("VID_0403+PID_6001+FT2A", "USB Serial Port (COM6)", "COM6");
    rig.registration("VID_0403+PID_6001+FT3A", "USB Serial Port (COM5)", "COM5"); // same port: no entry
    rig.registration("VID_1A2B+PID_2144+KM1A", "Kerno meter (COM7)", "COM7");
    rig.registration("VID_1A2B+PID_2143+KM2A", "", "COM8");
    // A registration without a port name gives no entry, whatever its friendly name says, while
    // KM2A above, which has a port but no friendly name, is listed as "unknown device".
    rig.registration("VID_1A2B+PID_2143+KM3A", "no port", "");
    // Neither vendor 0403 nor the maker's own, so it stays out of the list although it has both a
    // name and a port.
    rig.registration("VID_067B+PID_2303+X1A", "Other (COM9)", "COM9");
    rig.attached("214.2", 5);
    rig.attached("214.4", 7);
    rig.attached("214.1", 6, ""); // no description: not counted as attached
    rig.dialog.Load();
    // The entries follow the registration names, not the port numbers or the order of the calls
    // above: the 2143 on COM8 comes before the 2144 on COM7. For the attached device on COM5 the
    // text is built from its variant, with the port in square brackets; the attached one with the
    // maker's vendor id keeps its friendly name. COM6 keeps picture 2, as its list entry has no
    // description.
    EXPECT_EQ(rig.entries(), (QStringList{"COM5|ORMEL SLM Kerno-NMS (214.2) [COM5]|3", "COM6|USB Serial Port (COM6)|2",
                                          "COM8|unknown device|2", "COM7|Kerno meter (COM7)|3"}));
    // No stored port: the first entry.
    EXPECT_EQ(rig.dialog.SelectedEntry, 0);
    // The tag carries the port number of the selected entry as text, without "COM".
    EXPECT_EQ(rig.dialog.FrameCOMTag, "5");
}

TEST(ProgramSettings, AttachedDeviceOnTheFakeTreeIsRegisteredAndMarked) {
    SetupRig rig;
    // The tree starts without registrations, so InitApplication() has to register the device and
    // give it a port; the first number handed out is 1. The variant 214.4 can be read from the
    // description.
    rig.sys.addDevice("ttyUSB0", 0x0403, 0x6001, "FT4AB", "ORMEL SLM KernoPlus (214.4)");
    rig.discovery.InitApplication();
    rig.dialog.Load();
    EXPECT_EQ(rig.entries(), QStringList{"COM1|ORMEL SLM KernoPlus (214.4) [COM1]|3"});

    // Unplugged, it stays registered but no longer counts as attached.
    rig.sys.removeDevice("ttyUSB0");
    // Load() marks devices by the discovery's list and does not look at the tree itself, so
    // without this call the unplugged device would still count as attached.
    rig.discovery.GetDeviceList();
    rig.dialog.Load();
    // The brackets show where the text comes from: "[COM1]" was built for the attached device,
    // "(COM1)" is the friendly name kept with the registration.
    EXPECT_EQ(rig.entries(), QStringList{"COM1|ORMEL SLM KernoPlus (214.4) (COM1)|2"});
}

TEST(ProgramSettings, FoldersAndSpeedFromTheRegistryOrTheDefaults) {
    SetupRig rig;
    rig.dialog.Load();
    EXPECT_EQ(rig.dialog.ExportPath, rig.ctx.DocumentsFolder + "/ORMEL-Kerno/DataExport");
    EXPECT_EQ(rig.dialog.ConfigPath, rig.ctx.DocumentsFolder + "/ORMEL-Kerno/Configuration");
    EXPECT_FALSE(rig.dialog.ConnectionSpeed);

    rig.set(Program, "DefaultExportDirectory", QString("/x/export"));
    // The value exists but is empty, a different case from the missing value of the first Load()
    // above; both end at the default folder, but this one also leaves a note in NotTaken.
    rig.set(Program, "DefaultConfigurationDirectory", QString(""));
    rig.set(Program, "FastConnectionSpeed", 1);
    rig.dialog.Load();
    EXPECT_EQ(rig.dialog.ExportPath, "/x/export");
    // An empty stored folder is one the start does not take either: the default, and why.
    EXPECT_EQ(rig.dialog.ConfigPath, rig.ctx.DocumentsFolder + "/ORMEL-Kerno/Configuration");
    EXPECT_EQ(rig.dialog.NotTaken.join(u'|').toStdString(),
              "Configuration Directory \"\" is not taken: no folder is set! The default \"" +
                  rig.dialog.ConfigPath.toStdString() + "\" is shown in its place.");
    EXPECT_TRUE(rig.dialog.ConnectionSpeed);
}

TEST(ProgramSettings, OkWritesTheChoicesCancelWritesNothingBothRunTheStartUpConnection) {
    struct Row {
        bool ok;
        bool withEntries;
    };
    // The three cases are OK with a choice of ports, OK with an empty list, and closing without
    // OK.
    for (const Row row : {Row{true, true}, Row{true, false}, Row{false, true}}) {
        SetupRig rig;
        if (row.withEntries) {
            rig.registration("VID_0403+PID_6001+FT1A", "A (COM5)", "COM5");
            rig.registration("VID_0403+PID_6001+FT2A", "B (COM12)", "COM12");
        }
        rig.dialog.Load();
        // Picks the second entry, COM12. The stored value has to be 12, which can be mistaken
        // neither for the entry's index nor for the first entry's port. With an empty list the
        // index names no entry and no port may be written.
        rig.dialog.PortPicked(1);
        const QString exports = rig.env.path() + "/e";
        const QString configuration = rig.env.path() + "/c";
        rig.dialog.ExportPath = exports;
        rig.dialog.ConfigPath = configuration;
        rig.dialog.ConnectionSpeed = true;
        if (row.ok) {
            EXPECT_TRUE(rig.dialog.OK());
        }
        rig.dialog.Unload();
        rig.dialog.Unload(); // a second close of the same showing runs nothing more

        EXPECT_EQ(rig.initApplicationRuns, 1);
        const QVariant port = rig.get(Base, "COMPort");
        if (!row.ok) {
            EXPECT_FALSE(rig.get(Program, "DefaultExportDirectory").isValid());
            EXPECT_FALSE(rig.get(Program, "FastConnectionSpeed").isValid());
            EXPECT_FALSE(port.isValid());
            continue;
        }
        EXPECT_EQ(rig.get(Program, "DefaultExportDirectory"), QVariant(exports));
        EXPECT_EQ(rig.get(Program, "DefaultConfigurationDirectory"), QVariant(configuration));
        // OK does more than store the two texts: neither folder existed before, and both have been
        // made by now.
        EXPECT_TRUE(QFileInfo(exports).isDir() && QFileInfo(configuration).isDir());
        EXPECT_EQ(rig.get(Program, "FastConnectionSpeed"), QVariant(1));
        EXPECT_EQ(port, row.withEntries ? QVariant(12) : QVariant());
    }
}

// Only an absolute folder is stored: OK with an empty or relative one tells the user, naming it, and writes nothing,
// neither the folders nor the port or the speed.
TEST(ProgramSettings, OkStoresOnlyAbsoluteFolders) {
    struct Row {
        QString exportPath;
        QString configPath;
        QString told;
    };
    // Each row has one folder that is refused and one that is absolute, so the text told shows
    // which box was at fault. The row with "~/e" fixes that a tilde is not expanded to the home
    // folder but counts as a relative path.
    const Row rows[] = {
        {"", "/c", "Default Export Directory \"\" is not taken: no folder is set!"},
        {"/e", "c/", "Configuration Directory \"c/\" is not taken: it is no absolute path!"},
        {"~/e", "/c", "Default Export Directory \"~/e\" is not taken: it is no absolute path!"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.told.toStdString());
        SetupRig rig;
        rig.registration("VID_0403+PID_6001+FT1A", "A (COM5)", "COM5");
        // A stored value to compare with: a refused OK has to leave it as it is, while the values
        // that were never set have to stay missing.
        rig.set(Program, "DefaultExportDirectory", QString("/stored/e"));
        rig.dialog.Load();
        rig.dialog.ExportPath = row.exportPath;
        rig.dialog.ConfigPath = row.configPath;
        rig.dialog.ConnectionSpeed = true;
        EXPECT_FALSE(rig.dialog.OK());
        // The user is told once per OK, and the stored values are compared only after that.
        ASSERT_EQ(rig.prompts.asked.size(), 1);
        EXPECT_EQ(rig.prompts.asked[0].prompt, row.told + "\nName a folder from \"/\" that the program can make and write into, or choose one with Select.");
        EXPECT_EQ(rig.get(Program, "DefaultExportDirectory"), QVariant("/stored/e"));
        EXPECT_FALSE(rig.get(Program, "DefaultConfigurationDirectory").isValid());
        EXPECT_FALSE(rig.get(Program, "FastConnectionSpeed").isValid());
        EXPECT_FALSE(rig.get(Base, "COMPort").isValid());
    }
}

TEST(ProgramSettings, FolderChoice) {
    SetupRig rig;
    rig.set(Program, "DefaultExportDirectory", QString(""));
    rig.set(Program, "DefaultConfigurationDirectory", QString("/cfg/"));
    rig.dialog.Load();
    rig.dialog.ExportPath.clear(); // emptied by hand

    // The answers are used up in the order of the dialogs: a path stands for a chosen folder,
    // nullopt for a cancelled dialog. The two calls below return true and false accordingly.
    rig.prompts.dialogAnswers = {QString("/chosen/export"), std::nullopt};
    EXPECT_TRUE(rig.dialog.SelectExportPath());
    EXPECT_FALSE(rig.dialog.SelectConfigPath());
    ASSERT_EQ(rig.prompts.dialogs.size(), 2);
    // An empty export folder starts from the folder in use; a trailing "/" is dropped.
    EXPECT_EQ(rig.prompts.dialogs[0].title, "Select default export directory");
    EXPECT_EQ(rig.prompts.dialogs[0].initialFolder, "/data/in-use");
    EXPECT_EQ(rig.prompts.dialogs[1].title, "Select default configuration directory");
    EXPECT_EQ(rig.prompts.dialogs[1].initialFolder, "/cfg");
    EXPECT_EQ(rig.dialog.ExportPath, "/chosen/export");
    EXPECT_EQ(rig.dialog.ConfigPath, "/cfg/"); // cancelled: unchanged

    // A relative folder of an older run is not opened from the working directory: the dialog starts where an empty
    // folder would.
    rig.dialog.ExportPath = "sub/export";
    rig.dialog.ConfigPath = "cfg";
    rig.prompts.dialogAnswers = {std::nullopt, std::nullopt};
    EXPECT_FALSE(rig.dialog.SelectExportPath());
    EXPECT_FALSE(rig.dialog.SelectConfigPath());
    ASSERT_EQ(rig.prompts.dialogs.size(), 4);
    EXPECT_EQ(rig.prompts.dialogs[2].initialFolder, "/data/in-use");
    // The two boxes fall back differently: the export folder to the one in use, which the rig
    // supplies, the configuration folder to the default below Documents.
    EXPECT_EQ(rig.prompts.dialogs[3].initialFolder, rig.ctx.DocumentsFolder + "/ORMEL-Kerno/Configuration");
    EXPECT_EQ(rig.dialog.ExportPath, "sub/export"); // cancelled: unchanged
}

TEST(ProgramSettingsWindow, ShowsTheListAndClosingRunsTheStartUpConnectionOnce) {
    for (const bool ok : {true, false}) {
        SetupRig rig;
        rig.registration("VID_0403+PID_6001+FT1A", "A (COM5)", "COM5");
        // The test does not delete the window. It deletes itself after closing, and the guarded
        // pointer turns null at that moment, which is how the end of the window is observed.
        QPointer<frmSetupWindow> window = new frmSetupWindow(rig.ctx, *rig.driver, rig.discovery);
        // The window has a logic object of its own, apart from the rig's dialog, so the vendor id
        // and the start-up callback are set here again, and before LoadAndShow() reads the
        // devices.
        window->logic().MakerVendorId = Maker;
        int runs = 0;
        window->logic().InitApplication = [&runs] { ++runs; };
        window->LoadAndShow();
        EXPECT_EQ(window->windowTitle(), "Setup");
        ASSERT_EQ(window->icbSerialInterface->count(), 1);
        EXPECT_EQ(window->icbSerialInterface->currentText(), "A (COM5)");
        EXPECT_EQ(window->InputExportDir->toolTip(), rig.ctx.DocumentsFolder + "/ORMEL-Kerno/DataExport");

        if (ok)
            window->cmdOK->click();
        else
            QTest::keyClick(window.data(), Qt::Key_Escape);
        EXPECT_FALSE(window->isVisible());
        // Closing hides the window at once, but the deletion needs the event loop, so the test
        // keeps events running until the pointer is null.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, EventWaitMs));
        EXPECT_EQ(runs, 1);
        // No entry was picked by hand: OK stores port 5 because the only entry is preselected.
        // Escape counts as Cancel and leaves the port missing.
        EXPECT_EQ(rig.get(Base, "COMPort"), ok ? QVariant(5) : QVariant());
    }
}

// The settings window shown with the program's real file and folder dialogs.
QPointer<frmSetupWindow> showWithRealDialogs(SetupRig &rig, RealFileDialogs &dialogs) {
    // From here on the context asks through dialogs, which belongs to the caller and has to
    // outlive each use of the context's prompts.
    rig.ctx.prompts = &dialogs;
    QPointer<frmSetupWindow> window = new frmSetupWindow(rig.ctx, *rig.driver, rig.discovery);
    window->logic().MakerVendorId = Maker;
    window->LoadAndShow();
    return window;
}

// Both folder buttons open the folder dialog over the settings window.
TEST(ProgramSettingsWindow, TheFolderDialogsStandOverTheWindow) {
    SetupRig rig;
    RealFileDialogs dialogs;
    const QPointer<frmSetupWindow> window = showWithRealDialogs(rig, dialogs);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, EventWaitMs));
    for (QPushButton *select : {window->cmdSelectExportPath, window->cmdSelectConfigPath}) {
        // The watch has to be in place before the click, because what it saw is read as soon as
        // the click returns.
        const FileDialogWatch watch;
        QTest::mouseClick(select, Qt::LeftButton);
        ASSERT_TRUE(watch.seen);
        EXPECT_EQ(watch.parent.data(), window.data()) << watch.title.toStdString();
        // The middle of the dialog has to lie inside the window's frame; that holds for a dialog
        // centred over the window and allows for one that is larger than it.
        EXPECT_TRUE(window->frameGeometry().contains(watch.frame.center())) << watch.title.toStdString();
    }
    EXPECT_TRUE(dialogs.asked.isEmpty());
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, EventWaitMs));
}

// Folders named in Windows-1252 bytes, as another program writes them: each folder dialog starts in the folder
// itself, and the folder chosen there is stored as the user's folder, by its bytes, never as the link by which
// the dialog reaches it.
TEST(ProgramSettingsWindow, FolderDialogsStartInAndGiveBackFoldersOfAnotherCodePage) {
    SetupRig rig;
    rig.ctx.TempFolder = Folders::PrivateTempFolder(); // as the start sets it
    // The literal is split because a hex escape takes in every hex digit that follows: the "e"
    // after \xdf would become part of the number, as would the "f" of "fung" after \xfc in the
    // next name.
    const QByteArray exports = QFile::encodeName(rig.env.path()) + "/Gr\xf6\xdf"
                                                                   "e Daten";
    const QByteArray configuration = QFile::encodeName(rig.env.path()) + "/Pr\xfc"
                                                                         "fung";
    // Made by the system call from the raw bytes. A single byte such as 0xf6 between ASCII letters
    // is not valid UTF-8, so the name would not survive a way through an ordinary QString.
    for (const QByteArray &folder : {exports, configuration})
        ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    // The registry holds text, so the bytes are stored in their decoded form. The comparison after
    // OK uses the same decoding and so shows that no byte was changed on the way through the
    // dialogs.
    rig.set(Program, "DefaultExportDirectory", KeptBytes::decode(exports));
    rig.set(Program, "DefaultConfigurationDirectory", KeptBytes::decode(configuration));
    RealFileDialogs dialogs;
    dialogs.LinkFolder = &rig.ctx.TempFolder;
    const QPointer<frmSetupWindow> window = showWithRealDialogs(rig, dialogs);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, EventWaitMs));
    const std::pair<QPushButton *, QByteArray> buttons[] = {{window->cmdSelectExportPath, exports},
                                                            {window->cmdSelectConfigPath, configuration}};
    for (const auto &[select, folder] : buttons) {
        const FileDialogWatch watch(QStringLiteral("."));
        QTest::mouseClick(select, Qt::LeftButton);
        ASSERT_TRUE(watch.seen);
        struct stat shown {
        }, own{};
        ASSERT_EQ(::stat(QFile::encodeName(watch.directory).constData(), &shown), 0) << watch.directory.toStdString();
        ASSERT_EQ(::stat(folder.constData(), &own), 0);
        // Device and inode number together identify a folder however its path is spelled. As
        // stat() follows links, a path that leads through a link passes if it ends at the right
        // folder.
        EXPECT_TRUE(shown.st_dev == own.st_dev && shown.st_ino == own.st_ino) << watch.directory.toStdString();
    }
    QTest::mouseClick(window->cmdOK, Qt::LeftButton);
    EXPECT_EQ(rig.get(Program, "DefaultExportDirectory"), QVariant(KeptBytes::decode(exports)));
    EXPECT_EQ(rig.get(Program, "DefaultConfigurationDirectory"), QVariant(KeptBytes::decode(configuration)));
    EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join('|').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, EventWaitMs));
    for (const QByteArray &folder : {exports, configuration})
        ::rmdir(folder.constData()); // Qt cannot spell their names
}

// While a folder dialog is open, the settings window takes no input: its Cancel would delete it under the
// folder button's handler.
TEST(ProgramSettingsWindow, NoCancelWhileAFolderDialogIsOpen) {
    SetupRig rig;
    RealFileDialogs dialogs;
    const QPointer<frmSetupWindow> window = showWithRealDialogs(rig, dialogs);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, EventWaitMs));
    for (QPushButton *select : {window->cmdSelectExportPath, window->cmdSelectConfigPath}) {
        const ClickBesideFileDialog cancel(window->cmdCancel);
        QTest::mouseClick(select, Qt::LeftButton);
        // Gives a deletion that was only queued time to run; without the wait a window already
        // doomed by the click could still look alive in the checks below.
        QTest::qWait(50);
        ASSERT_TRUE(cancel.seen);
        ASSERT_FALSE(window.isNull());
        EXPECT_TRUE(window->isVisible());
    }
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, EventWaitMs));
}

// OK while the settings file cannot be written (a file size limit below its new size): the user is told, the
// log names the procedure, the file keeps what it had, and closing runs the start-up connection as after any OK.
TEST(ProgramSettingsWindow, OkWithASettingsFileThatCannotBeWritten) {
    SetupRig rig;
    rig.registration("VID_0403+PID_6001+FT1A", "A (COM5)", "COM5");
    // A file larger than the log, so that the limit stops the settings and not the log line.
    rig.set(Program, "Filler", QString(64 * 1024, QLatin1Char('x')));
    QPointer<frmSetupWindow> window = new frmSetupWindow(rig.ctx, *rig.driver, rig.discovery);
    window->logic().MakerVendorId = Maker;
    int runs = 0;
    window->logic().InitApplication = [&runs] { ++runs; };
    window->LoadAndShow();
    // Gives an empty array when the file cannot be opened, so a missing log fails the search below
    // instead of stopping the test.
    const auto bytes = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QString file = rig.ctx.registryStore->filePath();
    const QByteArray before = bytes(file);
    {
        // Leaves room for 8 more bytes, fewer than the new settings need, while the log, being
        // smaller than the filler, can still grow. The limit ends with this block, before the
        // window's deletion and the reading of the files.
        const FileSizeLimit full(QFileInfo(file).size() + 8);
        window->cmdOK->click();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, EventWaitMs));
    EXPECT_EQ(runs, 1);
    // Compares the whole contents, so a file that was cut short or written in part would be
    // noticed as well as a changed one.
    EXPECT_EQ(bytes(file), before);
    ASSERT_EQ(rig.prompts.asked.size(), 1);
    EXPECT_TRUE(rig.prompts.asked[0].prompt.startsWith("The settings cannot be saved to \"" + file + "\"!"))
        << rig.prompts.asked[0].prompt.toStdString();
    const QByteArray log = bytes(rig.ctx.LogFolder + "/M214_Kerno.log");
    EXPECT_TRUE(log.contains(": frmSetup.cmdOK_Click.Error: -2147194455")) << log.toStdString();
}

namespace {

// The program settings as the menu opens them; null when none shows.
QPointer<frmSetupWindow> openSettingsFromTheMenu(frmFieldbench &main) {
    // The trigger does not hand back the window, so it is searched for among the program's
    // top-level windows. Hidden ones are passed over: a window closed before may still be waiting
    // for its deletion.
    main.CommandItem(QStringLiteral("SETTINGS:PROGRAM"))->trigger();
    QPointer<frmSetupWindow> dialog;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<frmSetupWindow *>(w); found && found->isVisible())
            dialog = found;
    return dialog;
}

// Clicks into the box and types text over what it holds.
void typeInto(QLineEdit *box, const QString &text) {
    // Keys sent before the box has the focus could be lost, hence the wait. A failed ASSERT leaves
    // only this helper, so callers that must stop as well wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([box] { return box->hasFocus(); }, EventWaitMs));
    box->selectAll();
    QTest::keyClicks(box, text);
}

} // namespace

// The program started from another folder; the settings opened from the menu each time. A relative folder typed
// into either folder box and confirmed with OK is refused and told, naming it: the dialog stays, the stored folders
// stay, and nothing is made beside the working directory when the dialog then closes. Absolute folders typed into
// both boxes are stored, and the window takes them up.
TEST(ProgramSettingsWindow, TypedFoldersAreNeverTakenFromTheWorkingDirectory) {
    SetupRig rig;
    rig.env.set("KERNO_SYSFS_ROOT", QFile::encodeName(rig.sys.root())); // no meter: the window keeps no port
    const QString exports = rig.env.path() + "/exports";
    const QString configuration = rig.env.path() + "/configuration";
    rig.set(Program, "DefaultExportDirectory", exports);
    rig.set(Program, "DefaultConfigurationDirectory", configuration);
    FieldbenchProgram program(rig.ctx);
    program.LoadCOMx();
    rig.ctx.mainForm = program.CreateMainWindow(rig.ctx);
    frmFieldbench &main = *program.Window();
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main, EventWaitMs));
    const QString start = rig.env.path() + "/start";
    // The working directory is one level below start, and the listing begins at start. A folder
    // made from "../cfg" would be start/cfg, beside the working directory, and would still be
    // noticed.
    const StartedIn started(start + "/here");
    // What each relative folder names from there exists, so only its being relative can refuse it.
    QDir().mkpath(start + "/here/sub");
    // Lists everything below start, hidden entries included, with the common path cut off. The
    // iterator promises no order, so the names are sorted before they are joined into one
    // comparable text.
    const auto below = [&start] {
        QStringList found;
        for (QDirIterator it(start, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            found << it.next().mid(start.size());
        found.sort();
        return found.join(u' ').toStdString();
    };
    const std::string startBefore = below();
    const auto openFromTheMenu = [&main] { return openSettingsFromTheMenu(main); };

    struct Typed {
        bool exportBox;
        QString text;
        QString label;
    };
    const Typed typed[] = {
        {true, "sub", "Default Export Directory"},
        {false, "../cfg", "Configuration Directory"},
        {true, "./", "Default Export Directory"},
    };
    for (const Typed &t : typed) {
        SCOPED_TRACE(t.text.toStdString());
        const QPointer<frmSetupWindow> dialog = openFromTheMenu();
        ASSERT_FALSE(dialog.isNull()) << "the menu showed no settings";
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, EventWaitMs));
        // The prompts of all rounds pile up in one list, so the count before OK is also the index
        // of the next prompt. value() gives an empty entry if none came, where plain indexing
        // would run past the end.
        const qsizetype asked = rig.prompts.asked.size();
        ASSERT_NO_FATAL_FAILURE(typeInto(t.exportBox ? dialog->InputExportDir : dialog->InputConfigDir, t.text));
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        EXPECT_EQ(rig.prompts.asked.size(), asked + 1);
        EXPECT_EQ(rig.prompts.asked.value(asked).prompt,
                  t.label + " \"" + t.text +
                      "\" is not taken: it is no absolute path!\nName a folder from \"/\" that the program can make and write "
                      "into, or choose one with Select.");
        EXPECT_TRUE(dialog && dialog->isVisible());
        EXPECT_EQ(rig.get(Program, "DefaultExportDirectory"), QVariant(exports));
        EXPECT_EQ(rig.get(Program, "DefaultConfigurationDirectory"), QVariant(configuration));
        if (dialog && dialog->isVisible())
            QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, EventWaitMs));
        EXPECT_EQ(below(), startBefore);
        // The running main window has its own copy of the folder, which a refused OK must leave
        // alone just like the stored one.
        EXPECT_EQ(main.Setup->DefaultExportPath, exports);
    }

    const QString newExports = rig.env.path() + "/new exports";
    const QString newConfiguration = rig.env.path() + "/new configuration";
    const QPointer<frmSetupWindow> dialog = openFromTheMenu();
    ASSERT_FALSE(dialog.isNull()) << "the menu showed no settings";
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, EventWaitMs));
    const qsizetype asked = rig.prompts.asked.size();
    ASSERT_NO_FATAL_FAILURE(typeInto(dialog->InputExportDir, newExports));
    ASSERT_NO_FATAL_FAILURE(typeInto(dialog->InputConfigDir, newConfiguration));
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, EventWaitMs));
    EXPECT_EQ(rig.prompts.asked.size(), asked);
    EXPECT_EQ(rig.get(Program, "DefaultExportDirectory"), QVariant(newExports));
    EXPECT_EQ(rig.get(Program, "DefaultConfigurationDirectory"), QVariant(newConfiguration));
    // The main window takes the new folders over while it runs, without being opened again.
    EXPECT_EQ(main.Setup->DefaultExportPath, newExports);
    EXPECT_EQ(main.Setup->DefaultConfigurationPath, newConfiguration);
    EXPECT_TRUE(QFileInfo(newConfiguration).isDir());
    EXPECT_EQ(below(), startBefore);
    // The program is declared after the rig and is therefore destroyed first; the context lives on
    // for a moment and must not keep pointing to the main window that the program made.
    rig.ctx.mainForm = nullptr;
}

// Folders typed into the settings that cannot be made or used: a file, a folder below a file, a folder in a folder
// this program may not write (without root's right to override that), a path too long to hold files, and a good export
// folder with a bad configuration folder. OK refuses each, telling the folder and the true cause once; nothing is
// stored and nothing is made. A path with ".." is stored normalised, and no level it passes through is made.
TEST(ProgramSettingsWindow, FoldersThatCannotBeMadeOrUsedAreRefusedWithTheirCause) {
    SetupRig rig;
    rig.env.set("KERNO_SYSFS_ROOT", QFile::encodeName(rig.sys.root())); // no meter
    const QString root = rig.env.path() + "/folders";
    const QString exports = root + "/exports";
    const QString configuration = root + "/configuration";
    QDir().mkpath(exports);
    QDir().mkpath(configuration);
    QDir().mkpath(root + "/locked");
    // Read and execute without write: the folder can be listed and entered, but nothing can be
    // made in it.
    QFile::setPermissions(root + "/locked", QFile::ReadOwner | QFile::ExeOwner);
    {
        QFile plain(root + "/plain");
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    {
        QFile marker(configuration + "/DirInit.log"); // no standard setups: the folder stays as it is
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }
    {
        QFile marker(configuration + "/DirInit.log"); // no standard setups: the folder stays as it is
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }
    rig.set(Program, "DefaultExportDirectory", exports);
    rig.set(Program, "DefaultConfigurationDirectory", configuration);
    FieldbenchProgram program(rig.ctx);
    program.LoadCOMx();
    rig.ctx.mainForm = program.CreateMainWindow(rig.ctx);
    frmFieldbench &main = *program.Window();
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main, EventWaitMs));
    const auto listing = [&root] {
        QStringList found;
        for (QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            found << it.next().mid(root.size());
        found.sort();
        return found.join(u' ').toStdString();
    };
    // Taken once the main window is up, so that anything the start itself makes below root is not
    // counted against the refusals.
    const std::string before = listing();
    QString deep = root;
    // Each step adds 6 characters, so the path ends up 4000 to 4005 characters long: more than the
    // 3839 bytes the message allows, yet below the 4096 at which Linux itself refuses a path.
    while (deep.size() < 4000)
        deep += "/level";
    struct Typed {
        const char *name;
        QString exportText, configText;
        QString told; // the folder and its cause
    };
    // The told text names the folder as typed and then the level at fault, so "/plain/setups" is
    // refused because of "/plain". In the last row the export folder is good and does not exist
    // yet; it must not be made either, which requires both folders to be checked before one is
    // created.
    const Typed typed[] = {
        {"a file", root + "/plain", configuration,
         "Default Export Directory \"" + root + "/plain\" is not taken: " + root + "/plain is a file, not a folder!"},
        {"below a file", exports, root + "/plain/setups",
         "Configuration Directory \"" + root + "/plain/setups\" is not taken: " + root +
             "/plain is a file, not a folder!"},
        {"too long to hold files", deep, configuration,
         "Default Export Directory \"" + deep + "\" is not taken: " + deep + ": the path is too long to hold files (" +
             QString::number(deep.toUtf8().size()) + " bytes; at most 3839)!"},
        {"good export, configuration below a file", root + "/made/export", root + "/plain/x",
         "Configuration Directory \"" + root + "/plain/x\" is not taken: " + root + "/plain is a file, not a folder!"},
    };
    for (const Typed &t : typed) {
        SCOPED_TRACE(t.name);
        // Returns the failures as a sum of bits, because ASSERT cannot be used in a function that
        // returns a value. A result of 6, for example, means 2 and 4: not told properly, and the
        // dialog closed. 1 comes back alone, as nothing else can be tried without a dialog.
        const auto refuse = [&] {
            const QPointer<frmSetupWindow> dialog = openSettingsFromTheMenu(main);
            if (dialog.isNull())
                return 1;
            const qsizetype asked = rig.prompts.asked.size();
            typeInto(dialog->InputExportDir, t.exportText);
            typeInto(dialog->InputConfigDir, t.configText);
            QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
            int failed = rig.prompts.asked.size() == asked + 1 &&
                                 rig.prompts.asked.value(asked).prompt ==
                                     t.told + "\nName a folder from \"/\" that the program can make and write into, or choose one "
                                              "with Select."
                             ? 0
                             : 2;
            if (failed)
                std::cerr << rig.prompts.asked.value(asked).prompt.toStdString() << std::endl;
            if (!dialog || !dialog->isVisible())
                failed |= 4;
            if (rig.get(Program, "DefaultExportDirectory") != QVariant(exports) ||
                rig.get(Program, "DefaultConfigurationDirectory") != QVariant(configuration))
                failed |= 8;
            if (dialog && dialog->isVisible())
                QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton);
            // Waits until this round's dialog is gone, so that the next search for a visible
            // settings window cannot find the old one.
            if (!QTest::qWaitFor([&] { return dialog.isNull(); }, EventWaitMs))
                failed |= 16;
            return failed;
        };
        EXPECT_EQ(refuse(), 0) << "1 no settings, 2 not told once with the cause, 4 the dialog closed, 8 stored, 16 "
                                  "not closed";
        EXPECT_EQ(listing(), before) << "something was made";
    }

    // A folder that only the rights keep from being made: through the window, without root's right to override them.
    {
        const OrdinaryUserPermissions asAnyUser;
        ASSERT_TRUE(asAnyUser.lowered());
        const QString locked = root + "/locked/new/deeper";
        const QPointer<frmSetupWindow> dialog = openSettingsFromTheMenu(main);
        ASSERT_FALSE(dialog.isNull());
        const qsizetype asked = rig.prompts.asked.size();
        ASSERT_NO_FATAL_FAILURE(typeInto(dialog->InputExportDir, locked));
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        EXPECT_EQ(rig.prompts.asked.size(), asked + 1);
        // The cause names "/locked/new", the first level that cannot be made, and not the whole
        // typed path, which goes one level deeper.
        EXPECT_EQ(rig.prompts.asked.value(asked).prompt,
                  "Default Export Directory \"" + locked + "\" is not taken: " + root +
                      "/locked/new: Permission denied!\nName a folder from \"/\" that the program can make and write into, or choose "
                      "one with Select.");
        EXPECT_EQ(rig.get(Program, "DefaultExportDirectory"), QVariant(exports));
        ASSERT_TRUE(dialog && dialog->isVisible());
        QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, EventWaitMs));
    }
    EXPECT_EQ(listing(), before) << "something was made";

    // Good folders, one through "..": stored normalised, the level passed through not made.
    const QPointer<frmSetupWindow> dialog = openSettingsFromTheMenu(main);
    ASSERT_FALSE(dialog.isNull());
    const qsizetype asked = rig.prompts.asked.size();
    ASSERT_NO_FATAL_FAILURE(typeInto(dialog->InputExportDir, root + "/a/b/../c"));
    ASSERT_NO_FATAL_FAILURE(typeInto(dialog->InputConfigDir, configuration));
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, EventWaitMs));
    EXPECT_EQ(rig.prompts.asked.size(), asked);
    // "/a/b/../c" becomes "/a/c" before anything is made: "b" is cancelled by the "..", while "a"
    // remains part of the result and is created along with "c".
    EXPECT_EQ(rig.get(Program, "DefaultExportDirectory"), QVariant(root + "/a/c"));
    EXPECT_TRUE(QFileInfo(root + "/a/c").isDir());
    EXPECT_FALSE(QFileInfo::exists(root + "/a/b"));
    QFile::setPermissions(root + "/locked", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The expectations above do not end the test when they fail, so a settings window may still be
    // showing at this point.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<frmSetupWindow *>(w); found && found->isVisible())
            found->close();
    rig.ctx.mainForm = nullptr;
}

TEST(ProgramSettings, SessionReadsTheDeviceListAndGetsItBack) {
    SetupRig rig;
    // The product id is read digit by digit as the variant: 0x2145 gives "214.5". With the maker's
    // own vendor id the variant does not depend on the description, which carries no number here.
    rig.sys.addDevice("ttyUSB0", Maker, 0x2145, "KM5", "Kerno");
    DiscoveryDirectory directory(rig.discovery);
    ASSERT_EQ(directory.GetDeviceList(), 1);
    // Devices are counted from 1 here: with one device in the list, position 1 is valid and
    // position 2 is refused.
    directory.SetSelectedDevice(1);
    SessionDevice entry;
    ASSERT_TRUE(directory.DeviceEntry(1, entry));
    EXPECT_EQ(entry.FtdiSerial, "KM5");
    EXPECT_EQ(entry.ModelVariant, "214.5");
    EXPECT_EQ(entry.ComPortNumber, 1);
    EXPECT_FALSE(directory.DeviceEntry(2, entry));

    // Has to come before the list is read again, because GetDeviceList() replaces it: with the
    // device gone it finds 0. Restoring brings back the one saved device and also the selection of
    // position 1.
    directory.SaveDeviceList();
    rig.sys.removeDevice("ttyUSB0");
    EXPECT_EQ(directory.GetDeviceList(), 0);
    directory.RestoreDeviceList();
    EXPECT_EQ(directory.DeviceCount(), 1);
    EXPECT_EQ(rig.discovery.SelectedDevice, 1);
}

} // namespace
