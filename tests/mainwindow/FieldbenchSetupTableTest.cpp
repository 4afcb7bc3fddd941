#include "OneDevice.h"
#include "ProgramRig.h"
#include "link/LinkRecords.h"
#include "mainwindow/frmFieldbenchSetupTable.h"
#include "meter-sim/SimMeter.h"
#include "platform/PortTable.h"
#include "platform/QtSerialPort.h"
#include "platform/RegistryStore.h"
#include "setup/SetupEditing.h"
#include "setup/SetupPopupList.h"
#include "support/FileSizeLimit.h"
#include "support/NoFileModeOverride.h"
#include "support/NotAFile.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <map>

namespace {

// Presses the selector's list on a row, as the user picks an entry.
void pickEntry(frmFieldbench &w, int n) {
    w.ucbStoredSetups_ButtonClick();
    QListWidget *list = w.StoredSetupsList();
    ASSERT_TRUE(list->isVisible());
    const QRect row = list->visualItemRect(list->item(n - 1));
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_FALSE(list->isVisible());
}

struct SelectorRig : ProgramRig {
    SelectorRig() {
        // A configuration folder that holds no setup files: the list starts with the device's own setup alone.
        const QString conf = ctx.DocumentsFolder + QStringLiteral("/ORMEL-Kerno/Configuration");
        QDir().mkpath(conf);
        QFile marker(conf + QStringLiteral("/DirInit.log"));
        EXPECT_TRUE(marker.open(QIODevice::WriteOnly));
        window().show();
        window().InitForm();
        LinkRecords &r = program->Records();
        r.DeviceState.ConnectState = 2;
        r.DeviceState.DeviceType = 2143;
        r.DeviceState.FirmwareVersion.Value[0] = 144;
        r.DeviceState.StorageTableColumn = 2;
        r.DeviceState.DeviceFlashSize.Value = 8;
        r.DeviceState.DeviceSoftwareOptions.Value = 6;
        // The meter has reported its own setup: it may be edited.
        r.DeviceState.FirmwareVersion.Received = StateTrue;
        r.DeviceState.SetupRepliesTaken = SetupReplyDisplay | SetupReplyStorage | SetupReplyMeasurement;
        window().SetupUserInterface(2143);
        window().SelectTab(QStringLiteral("Setup;1"));
        window().SetupTab().ShowSetup(1);
    }
    SetupModule &setup() { return *window().Setup; }
};

TEST(FieldbenchSetupSelector, TypingOnTheDevicesSetupMakesOneNamedCopy) {
    SelectorRig rig;
    frmFieldbench &w = rig.window();
    UserComboBox *box = w.StoredSetupsBox();
    EXPECT_EQ(box->Text(), "Current Configuration");
    // Each keystroke at the end of the name, where the focused box keeps its caret.
    for (const char *key : {"X", "Y"}) {
        box->TextBox()->setCursorPosition(int(box->Text().size()));
        QTest::keyClicks(box->TextBox(), key);
    }
    SetupModule &s = rig.setup();
    ASSERT_EQ(s.SetupList.N(), 2);
    EXPECT_EQ(s.SetupList[1].SetupName, "Current Configuration");
    EXPECT_EQ(s.SetupList[1].Changed, 0);
    EXPECT_EQ(s.SetupList[2].SetupName, "Current ConfigurationXY");
    EXPECT_EQ(s.SetupList[2].Changed, -1);
    EXPECT_EQ(s.ShownSetup, 2);
    EXPECT_EQ(box->Text(), "Current ConfigurationXY");
    EXPECT_TRUE(box->InfoImageVisible());
    EXPECT_EQ(w.StoredSetupsList()->item(1)->text(), "Current ConfigurationXY  (changed)");
    EXPECT_TRUE(w.ApplySetupButton()->isEnabled());
    EXPECT_TRUE(w.SaveSetupButton()->isEnabled());
}

TEST(FieldbenchSetupSelector, PickingEntriesStoresTheChangedOneAndSwitchesApply) {
    SelectorRig rig;
    frmFieldbench &w = rig.window();
    SetupModule &s = rig.setup();
    s.SetupList[1].StorageCode[6] = 6;
    w.SetupTab().ShowSetup(1);
    // A box click with the port open moves the device's setup into a changed copy.
    QCheckBox *box = w.SetupWidgets().chkEnableKernoDisplay[5];
    ASSERT_TRUE(box->isEnabled());
    box->click();
    ASSERT_EQ(s.SetupList.N(), 2);
    EXPECT_EQ(s.ShownSetup, 2);
    EXPECT_TRUE(s.SetupList[2].DisplayMask & (1 << 5));
    // An edit of the copy goes into it at once and stays when the user leaves it.
    SetupEditor &editor = *w.SetupTab().SetupEdit;
    const ListOffer offer = editor.Offer({CellFamily::Storage, 6});
    const auto row = std::find(offer.Codes.begin(), offer.Codes.end(), 7);
    ASSERT_NE(row, offer.Codes.end());
    editor.Apply({CellFamily::Storage, 6}, int(row - offer.Codes.begin()));
    EXPECT_EQ(s.SetupList[2].StorageCode[6], 7);
    pickEntry(w, 1);
    EXPECT_EQ(s.SetupList[2].StorageCode[6], 7);
    EXPECT_EQ(s.ShownSetup, 1);
    EXPECT_FALSE(w.ApplySetupButton()->isEnabled());
    EXPECT_EQ(w.SetupWidgets().lblStorageSetting[6]->Caption(), "1 sec");
    pickEntry(w, 2);
    EXPECT_TRUE(w.ApplySetupButton()->isEnabled());
    EXPECT_EQ(w.SetupWidgets().lblStorageSetting[6]->Caption(), "5 sec");
}

// The selector's list takes its own pointer and keys: a move highlights without choosing; Return and Escape close it.
TEST(FieldbenchSetupSelector, ListPointerAndKeys) {
    SelectorRig rig;
    frmFieldbench &w = rig.window();
    SetupModule &s = rig.setup();
    s.SetupList.Append(s.SetupList[1]);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        w.ucbStoredSetups_ButtonClick();
        QListWidget *list = w.StoredSetupsList();
        ASSERT_TRUE(list->isVisible());
        // From the first row to the second: the pointer must move for the list to see it.
        QTest::mouseMove(list->viewport(), list->visualItemRect(list->item(0)).center());
        QTest::mouseMove(list->viewport(), list->visualItemRect(list->item(1)).center());
        EXPECT_EQ(list->currentRow(), 1);
        QTest::keyClick(list, key);
        EXPECT_FALSE(list->isVisible());
        EXPECT_EQ(s.ShownSetup, 1);
    }
}

// The device's own setup keeps its place while copies are appended: its replies land in entry 1.
TEST(FieldbenchSetupSelector, RepliesLandInEntryOneAfterManyCopies) {
    SelectorRig rig;
    SetupModule &s = rig.setup();
    for (int i = 0; i < 200; ++i)
        s.SetupList.Append(s.SetupList[1]);
    rig.port->receive("gmc 1 5A6E82 0A3263\r");
    ASSERT_TRUE(waitFor([&] { return s.SetupList[1].FromDevice == 1; }));
    EXPECT_EQ(s.SetupList[1].PeakThreshold, (std::array<qint16, 4>{0, 90, 110, 130}));
    EXPECT_EQ(s.SetupList[1].LAFnPercent, (std::array<qint16, 4>{0, 10, 50, 99}));
    EXPECT_EQ(rig.window().SetupWidgets().lblPeakLevelSetting[2]->Caption(), "> 110 dB");
    EXPECT_EQ(s.SetupList[200].FromDevice, 0);
}

// Connected by the program's own sequence, the table shows the simulated meter's setup in its variant's
// columns; each is saved as a picture.
TEST(FieldbenchSetupOnMeter, TheTableShowsTheMetersSetup) {
    struct Case {
        int variant;
        const char *firmware;
        const char *model;
        const char *picture;
    };
    for (const Case &k : {Case{2141, "1.44", "214.1", "setup-2141.png"}, Case{2144, "2.30", "214.4", "setup-2144.png"},
                          Case{2145, "2.32", "214.5", "setup-2145.png"}}) {
        SCOPED_TRACE(k.variant);
        constexpr int MeterPort = 12;
        TempEnv env;
        QTemporaryDir appData;
        AppContext ctx;
        TestPrompts prompts;
        ctx.LogFolder = env.path();
        ctx.AppDataFolder = appData.path();
        ctx.DocumentsFolder = appData.path();
        ctx.prompts = &prompts;
        RegistryStore store;
        PortTable table(store);
        SimMeter sim;
        sim.device.variant = k.variant;
        sim.device.firmware = QString::fromLatin1(k.firmware);
        ASSERT_TRUE(sim.start());
        ASSERT_TRUE(table.setMapping(sim.slavePath(), MeterPort));
        auto program = std::make_unique<FieldbenchProgram>(ctx, std::make_unique<QtSerialPort>(table));
        program->SetDeviceDirectory(
            std::make_unique<OneDevice>(QStringLiteral("FT1"), MeterPort, QString::fromLatin1(k.model)));
        program->LoadCOMx();
        program->CreateMainWindow(ctx);
        frmFieldbench &w = *program->Window();
        w.InitForm();
        w.resize(1000, 760);
        w.SelectTab(QStringLiteral("Setup;1"));
        const SetupTableWidgets &t = w.SetupWidgets();
        // The thresholds come with the measurement setup, the storage cells with the storage setup.
        ASSERT_TRUE(waitFor(
            [&] {
                return t.lblPeakLevelSetting[3]->Caption() == "> 150 dB" &&
                       (k.variant == 2145 || t.lblStorageSetting[3]->Valid) &&
                       (k.variant != 2144 || t.lblPrintSetting[2]->Valid);
            },
            EventWaitMs))
            << sim.commandLog.join('|').toStdString();
        EXPECT_EQ(t.lblPeakLevelSetting[1]->Caption(), "> 130 dB");
        EXPECT_EQ(t.lblLAFnPercentSetting[2]->Caption(), "90 %");
        EXPECT_EQ(w.Setup->ShownSetup, 1);
        EXPECT_EQ(w.StoredSetupsBox()->Text(), "Current Configuration");
        switch (k.variant) {
        case 2141:
            EXPECT_EQ(t.lblStorageSetting[1]->Caption(), "62,5 ms");
            EXPECT_EQ(t.lblStorageSetting[8]->Caption(), "Result only");
            EXPECT_EQ(t.lblStorageSetting[9]->Caption(), "---"); // the meter's 5 sec is no choice there
            EXPECT_TRUE(t.chkEnableKernoDisplay[1]->isVisible());
            EXPECT_FALSE(t.Column[size_t(SetupColumn::Print)]->isVisible());
            // Showing the tab again estimates the memory of the cells shown.
            w.SelectTab(QStringLiteral("Info;6"));
            w.SelectTab(QStringLiteral("Setup;1"));
            // The digits whatever the locale, with the decimal mark of the regional settings.
            EXPECT_EQ(w.StatusPanel("DynamicInfo")->text(),
                      QStringLiteral("Memory usage: Hour = 594.5 kB  /  Day = 14268.5 kB  /  Week = 99879.8 kB")
                          .replace(QLatin1Char('.'), ctx.Regional.DecimalSeparator));
            break;
        case 2144:
            EXPECT_EQ(t.lblStorageSetting[1]->Caption(), "62,5 ms");
            EXPECT_EQ(t.lblDisplaySetting[1]->Caption(), "500 ms");
            EXPECT_EQ(t.lblDisplaySetting[4]->Caption(), "5 sec");
            EXPECT_EQ(t.lblPrintSetting[2]->Caption(), "Result");
            EXPECT_EQ(t.lblOctaveMode->Caption(), "1/3 Octave Mode");
            EXPECT_EQ(t.lblOctaveStorageWeighting->Caption(), "C-Weighting");
            EXPECT_TRUE(t.Column[size_t(SetupColumn::Print)]->isVisible());
            EXPECT_EQ(t.chkDisplayLocation[1]->Value(), 1);
            break;
        case 2145:
            EXPECT_TRUE(t.chkEnableKernoDisplay[28]->isChecked()); // the meter's bit 22
            EXPECT_TRUE(t.chkEnableKernoDisplay[28]->isVisible());
            EXPECT_FALSE(t.Column[size_t(SetupColumn::Storage)]->isVisible());
            EXPECT_EQ(t.lblOctaveDisplayWeighting->Caption(), "A-Weighting");
            break;
        }
        const QString folder = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
        QDir().mkpath(folder);
        QTest::qWait(50);
        EXPECT_TRUE(w.grab().save(folder + QLatin1Char('/') + QString::fromLatin1(k.picture)));
        program->UnloadForm(StartupParts::MainWindow);
        program.reset();
    }
}

} // namespace

namespace {

// A cell's list open while the meter turns out to lack the cell's option closes at the session's tick; its row
// then applies nothing.
TEST(FieldbenchSetupEditing, AListClosesWhenTheMeterNoLongerTakesItsCell) {
    SelectorRig rig;
    frmFieldbench &w = rig.window();
    // The meter's reports are in.
    DeviceStateRecord &s = rig.program->Records().DeviceState;
    s.FirmwareVersion.Received = StateTrue;
    for (StateItem<qint16> *item : {&s.DeviceSoftwareOptions, &s.DeviceFlashSize, &s.DeviceFeatureFlags})
        item->Store(item->Value);
    w.FollowMeterCells();
    LabelDeviceSettings *cell = w.SetupWidgets().lblStorageSetting[13];
    SetupPopupList *list = w.CellList();
    QTest::mouseClick(cell, Qt::LeftButton);
    ASSERT_TRUE(list->isVisible());
    const QList<QListWidgetItem *> rows = list->findItems(QStringLiteral("5 min"), Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    list->scrollToItem(rows[0]); // the user scrolls the list to it
    const QRect row = list->visualItemRect(rows[0]);
    s.DeviceSoftwareOptions.Store(4);
    w.FollowMeterCells();
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(cell->SelectedFrameVisible());
    // The pointer moves onto the row, from another, and presses it.
    QTest::mouseMove(list->viewport(), row.center() + QPoint(0, row.height()));
    QTest::mouseMove(list->viewport(), row.center());
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(cell->Caption(), "---");
    EXPECT_FALSE(cell->isEnabled());
    EXPECT_EQ(rig.setup().SetupList.N(), 1);
}

// The cells' pop-up list on the real widgets.
TEST(FieldbenchSetupEditing, ListFollowsThePointerAndAppliesOnAPress) {
    SelectorRig rig;
    frmFieldbench &w = rig.window();
    LabelDeviceSettings *cell = w.SetupWidgets().lblStorageSetting[1];
    SetupPopupList *list = w.CellList();
    QTest::mouseClick(cell, Qt::LeftButton);
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->count(), 4);
    EXPECT_EQ(list->height(), TwipsToPixels(1040));
    EXPECT_TRUE(cell->SelectedFrameVisible());
    EXPECT_GT(list->y(), cell->mapTo(&w, QPoint(0, cell->height())).y());
    const QRect row2 = list->visualItemRect(list->item(2));
    QTest::mouseMove(list->viewport(), row2.center());
    EXPECT_EQ(list->currentRow(), 2);
    QTest::mouseMove(list->viewport(), QPoint(row2.center().x(), list->viewport()->height() - 2));
    EXPECT_EQ(list->currentRow(), 2); // below the last row the selection stays
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, row2.center());
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(cell->SelectedFrameVisible());
    EXPECT_EQ(cell->Caption(), "125 ms");
    EXPECT_EQ(rig.setup().SetupList.N(), 2); // the first edit moved into a copy

    // Esc and a second click close without applying; opening another list closes the first.
    QTest::mouseClick(cell, Qt::LeftButton);
    ASSERT_TRUE(list->isVisible());
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(cell->Caption(), "125 ms");
    QTest::mouseClick(cell, Qt::LeftButton);
    ASSERT_TRUE(list->isVisible());
    QTest::mouseClick(cell, Qt::LeftButton);
    EXPECT_FALSE(list->isVisible());
    QTest::mouseClick(cell, Qt::LeftButton);
    QTest::mouseClick(w.SetupWidgets().lblPeakLevelSetting[1], Qt::LeftButton);
    EXPECT_EQ(list->Owner(), w.SetupWidgets().lblPeakLevelSetting[1]);
    EXPECT_FALSE(cell->SelectedFrameVisible());
    QTest::keyClick(list, Qt::Key_Escape);

    // Without a port a box click toggles the box but marks nothing.
    rig.program->Records().DeviceState.ConnectState = 0;
    pickEntry(w, 1);
    w.SetupWidgets().chkEnableKernoDisplay[6]->click();
    EXPECT_EQ(rig.setup().SetupList.N(), 2);
    EXPECT_EQ(rig.setup().ShownSetup, 1);
}

TEST(FieldbenchSetupFiles, OpenAndSave) {
    SelectorRig rig;
    frmFieldbench &w = rig.window();
    SetupModule &s = rig.setup();
    const QString folder = rig.env.path() + "/conf";
    QDir().mkpath(folder);
    s.DefaultConfigurationPath = folder;
    s.SetupList[1].PeakThreshold[1] = 97;
    w.SetupTab().ShowSetup(1);

    // Save of the device's setup proposes the dated name; ".xml" is appended.
    rig.prompts.dialogAnswers.push_back(folder + "/Mine");
    w.cmdSaveSetup_Click();
    ASSERT_EQ(rig.prompts.dialogs.size(), 1);
    const TestPrompts::Dialog d = rig.prompts.dialogs.back();
    EXPECT_EQ(d.title, "Save configuration as");
    EXPECT_EQ(d.fileName, "Configuration " + QDate::currentDate().toString("yyyyMMdd") + ".xml");
    EXPECT_EQ(d.initialFolder, folder);
    EXPECT_EQ(d.filter, QString("Configuration File (*.xml)") + QChar(0) + "*.xml");
    ASSERT_EQ(s.SetupList.N(), 2);
    EXPECT_EQ(s.SetupList[2].SourcePath, folder + "/Mine.xml");
    EXPECT_EQ(s.SetupList[2].SetupName, "Mine");
    EXPECT_EQ(s.SetupList[2].PeakThreshold[1], 97);
    // Over a listed path: still one entry; the file's own name is proposed for it.
    w.SetupTab().ShowSetup(2);
    rig.prompts.dialogAnswers.push_back(folder + "/Mine.xml");
    w.cmdSaveSetup_Click();
    EXPECT_EQ(rig.prompts.dialogs.back().fileName, "Mine.xml");
    EXPECT_EQ(rig.prompts.dialogs.back().initialFolder, folder);
    EXPECT_EQ(s.SetupList.N(), 2);
    // A failed write is reported and changes nothing.
    rig.prompts.dialogAnswers.push_back(folder + "/missing/Other.xml");
    w.cmdSaveSetup_Click();
    EXPECT_EQ(s.SetupList.N(), 2);
    ASSERT_FALSE(rig.prompts.asked.isEmpty());
    EXPECT_EQ(rig.prompts.asked.back().prompt, "Error during save " + folder + "/missing/Other.xml!\n" + folder +
                                                   "/missing/Other.xml: " + "No such file or directory");

    // Open: a listed path replaces its entry and shows it; the table is the saved one.
    s.SetupList[2].PeakThreshold[1] = 130;
    rig.prompts.dialogAnswers.push_back(folder + "/Mine.xml");
    w.cmdOpenSetup_Click();
    EXPECT_EQ(rig.prompts.dialogs.back().title, "Load configuration");
    EXPECT_EQ(rig.prompts.dialogs.back().fileName, "");
    EXPECT_EQ(s.SetupList.N(), 2);
    EXPECT_EQ(s.ShownSetup, 2);
    EXPECT_EQ(w.SetupWidgets().lblPeakLevelSetting[1]->Caption(), "> 97 dB");
    // A broken file: the message, nothing added.
    QFile broken(folder + "/Broken.xml");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<Setup><Version>");
    broken.close();
    const qsizetype messages = rig.prompts.asked.size();
    rig.prompts.dialogAnswers.push_back(folder + "/Broken.xml");
    w.cmdOpenSetup_Click();
    EXPECT_EQ(s.SetupList.N(), 2);
    ASSERT_EQ(rig.prompts.asked.size(), messages + 1);
    EXPECT_EQ(rig.prompts.asked.back().prompt, "Error during load " + folder + "/Broken.xml!");
    // Cancel does nothing.
    rig.prompts.dialogAnswers.push_back(std::nullopt);
    w.cmdOpenSetup_Click();
    EXPECT_EQ(s.SetupList.N(), 2);
}

// Open and Save as on something that is no file (a pipe, a folder, ...): the message names it, nothing is
// added and it stays as it was. Open used to wait in the pipe's open for a writer; Save as put a file in
// its place. A link to a setup file is saved and opened as the file.
TEST(FieldbenchSetupFiles, NoFileIsOpenedOrSavedOver) {
    SelectorRig rig;
    frmFieldbench &w = rig.window();
    SetupModule &s = rig.setup();
    const QString folder = rig.env.path() + "/conf";
    QDir().mkpath(folder);
    s.DefaultConfigurationPath = folder;
    w.SetupTab().ShowSetup(1);
    const int entries = s.SetupList.N();
    const auto openAndSave = [&](const QString &path) {
        rig.prompts.asked.clear();
        NoBlockGuard guard(path);
        rig.prompts.dialogAnswers.push_back(path);
        w.cmdOpenSetup_Click();
        rig.prompts.dialogAnswers.push_back(path);
        w.cmdSaveSetup_Click();
    };
    for (const NotAFileKind &kind : NotAFileKinds()) {
        SCOPED_TRACE(kind.name);
        const QString path = folder + '/' + QLatin1String(kind.name) + ".xml";
        if (!kind.make(path)) {
            std::cout << "not made here: " << kind.name << '\n';
            continue;
        }
        const QString before = NotAFileIdentity(path);
        openAndSave(path);
        EXPECT_EQ(s.SetupList.N(), entries);
        QStringList told;
        for (const TestPrompts::Question &q : rig.prompts.asked)
            told << q.prompt;
        // The save says what stands there.
        const std::map<QString, QString> what = {{"pipe", "a pipe"},
                                                 {"folder", "a folder"},
                                                 {"socket", "a socket"},
                                                 {"device", "a device"},
                                                 {"link to a pipe", "a pipe"}};
        EXPECT_EQ(told.join(u'|').toStdString(), ("Error during load " + path + "!|Error during save " + path + "!\n" +
                                                  path + " is " + what.at(kind.name) + ", not a file")
                                                     .toStdString());
        EXPECT_EQ(NotAFileIdentity(path), before);
    }

    const QString file = folder + "/Setup.xml";
    const QString link = folder + "/Link.xml";
    ASSERT_TRUE(QFile::link(file, link));
    w.SetupTab().ShowSetup(1);
    rig.prompts.asked.clear();
    rig.prompts.dialogAnswers.push_back(link);
    w.cmdSaveSetup_Click();
    rig.prompts.dialogAnswers.push_back(link);
    w.cmdOpenSetup_Click();
    EXPECT_TRUE(rig.prompts.asked.isEmpty());
    EXPECT_EQ(s.SetupList.N(), entries + 1);
    EXPECT_GT(QFileInfo(file).size(), 0);
}

// Save configuration as, from the menu, where the write fails: a read-only file, a read-only folder (both without
// root's right to override that) and a full disk (a file size limit). The message and the log line name the file and
// the true cause, once; the earlier file stays as it was and the list does not change. A folder that can be written
// takes the file.
TEST(FieldbenchSetupFiles, SaveAsThatFailsTellsWhy) {
    SelectorRig rig;
    frmFieldbench &w = rig.window();
    SetupModule &s = rig.setup();
    const QString folder = rig.env.path() + "/conf";
    const QString locked = rig.env.path() + "/locked";
    QDir().mkpath(folder);
    QDir().mkpath(locked);
    const QString logPath = rig.ctx.LogFolder + "/" + rig.ctx.LogFileName;
    const struct Case {
        const char *name;
        QString path;
        QString cause; // after the path
        enum { Override, NoOverride, FullDisk } how;
    } cases[] = {
        {"read-only file", folder + "/ReadOnly.xml", ": Permission denied", Case::NoOverride},
        {"read-only folder", locked + "/New.xml", ": Permission denied", Case::NoOverride},
        {"full disk", folder + "/Full.xml", ": File too large", Case::FullDisk},
    };
    const QByteArray earlier = "earlier setup";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!QFileInfo(c.path).absolutePath().endsWith("/locked")) {
            QFile f(c.path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(earlier);
        }
        QFile::setPermissions(c.path, QFile::ReadOwner);
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        w.SetupTab().ShowSetup(1);
        const int entries = s.SetupList.N();
        QFile::remove(logPath);
        rig.prompts.asked.clear();
        rig.prompts.dialogAnswers = {c.path};
        const QStringList namesBefore = QDir(QFileInfo(c.path).absolutePath()).entryList(QDir::Files);
        const auto save = [&] {
            w.CommandItem(QStringLiteral("FILE:CONFIG:SAVEAS"))->trigger();
            QStringList told;
            for (const TestPrompts::Question &q : rig.prompts.asked)
                told << q.prompt;
            int failed = told == QStringList{"Error during save " + c.path + "!\n" + c.path + c.cause} ? 0 : 1;
            QFile log(logPath);
            const QString logged = log.open(QIODevice::ReadOnly) ? QString::fromLatin1(log.readAll()) : QString();
            if (logged.count(c.cause) != 1 ||
                !logged.contains(": cXMLConfiguration.SaveConfiguration.Error: 75: " + c.path + c.cause))
                failed |= 2;
            if (s.SetupList.N() != entries)
                failed |= 4;
            if (failed)
                std::cerr << told.join('|').toStdString() << "\n" << logged.toStdString() << std::endl;
            return failed;
        };
        int failed = 0;
        if (c.how == Case::FullDisk) {
            const FileSizeLimit full(1000);
            failed = save();
        } else {
            const OrdinaryUserPermissions asAnyUser;
            ASSERT_TRUE(asAnyUser.lowered());
            failed = save();
        }
        EXPECT_EQ(failed, 0) << "1 not the message with the file and cause, 2 not the log line with them once, 4 the "
                                "list changed";
        QFile::setPermissions(c.path, QFile::ReadOwner | QFile::WriteOwner);
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile f(c.path);
        EXPECT_EQ(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing"),
                  c.how == Case::NoOverride && c.path.startsWith(locked) ? QByteArray("missing") : earlier);
        EXPECT_EQ(QDir(QFileInfo(c.path).absolutePath()).entryList(QDir::Files), namesBefore)
            << "something was left beside the file";
    }
    // The same save where it can be written.
    rig.prompts.asked.clear();
    rig.prompts.dialogAnswers = {locked + "/New.xml"};
    w.CommandItem(QStringLiteral("FILE:CONFIG:SAVEAS"))->trigger();
    EXPECT_TRUE(rig.prompts.asked.isEmpty()) << rig.prompts.asked.value(0).prompt.toStdString();
    EXPECT_TRUE(QFileInfo(locked + "/New.xml").size() > 0);
}

} // namespace
