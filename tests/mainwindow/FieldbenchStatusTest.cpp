/*
 * Checks how the main window turns device records, button state and typed calls into what the user
 * sees: pictures, tags, menu items, label texts, the progress bar and the taskbar. Apart from the
 * plain arithmetic of RadarBarLeft, the tests build a WindowRig, take the window from load(),
 * write a value to the records or the button state, call the matching update method and read the
 * result back from the controls. The write and the update call are separate steps, and the order
 * matters. Taskbar messages are caught by replacing the Send function, so they can be counted and
 * their fields compared.
 */
#include "WindowRig.h"

#include "mainwindow/frmFieldbenchPanels.h"
#include "mainwindow/frmFieldbenchPictures.h"
#include "mainwindow/frmFieldbenchRules.h"
#include "mainwindow/frmFieldbenchTaskbar.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <gtest/gtest.h>

namespace {

// States 1 and 4 share the half-full picture and tag 3, and 5 has its own pair. The values 0, 6
// and -1 all fall back to the disabled picture. The order of the cases helps too: 6 comes straight
// after 5, so an update that ignored an unknown state would still show RecordFullRed and fail.
TEST(FieldbenchStatus, StoragePictureFollowsTheStateRecord) {
    WindowRig rig;
    frmFieldbench &w = rig.load();
    struct Case {
        int state;
        const char *picture, *tag;
    };
    for (const Case c :
         {Case{0, "RecordDisabled", "0"}, Case{1, "RecordHalfFull", "3"}, Case{4, "RecordHalfFull", "3"},
          Case{5, "RecordFullRed", "5"}, Case{6, "RecordDisabled", "0"}, Case{-1, "RecordDisabled", "0"}}) {
        rig.records.DeviceState.StorageState.Value = qint16(c.state);
        w.DisplayStorageState();
        EXPECT_EQ(w.PanelPictureKey("RecordState"), c.picture) << c.state;
        EXPECT_EQ(w.PanelTag("RecordState"), c.tag) << c.state;
        // The key is only a name; this makes sure that a picture really stands behind it.
        EXPECT_FALSE(w.StatusPanel("RecordState")->pixmap().isNull());
    }
    // 1 and 5 have the lowest bit set, 0 and 2 do not. A comparison with 1 would fail on 5, and a
    // test for nonzero would fail on 2.
    for (const auto &[status, picture] : {std::pair{1, "PrinterAttached"}, std::pair{5, "PrinterAttached"},
                                          std::pair{0, "PrinterDisabled"}, std::pair{2, "PrinterDisabled"}}) {
        rig.records.DeviceState.PrinterStatus.Value = qint16(status);
        w.DisplayPrinterState();
        EXPECT_EQ(w.PanelPictureKey("PrinterState"), picture) << status;
    }
}

// The state of the meter is passed as an argument, while Enabled and Tag are read from the
// window's button state, so both have to be set before the update call.
TEST(FieldbenchStatus, ToolButtonPictures) {
    WindowRig rig;
    frmFieldbench &w = rig.load();
    PictureButton *start = w.ToolButton("cmdStartAndPause");
    struct Case {
        bool enabled;
        int state;
        const char *tag, *picture;
    };
    // State 11 offers Pause, while 10 and 12 offer Start. Tag "1" selects the pressed picture. The
    // last case combines state 11 with tag "1" on a disabled button and still expects
    // StartDisabled, so being disabled outranks both.
    for (const Case c :
         {Case{true, 11, "", "PauseRaised"}, Case{true, 12, "", "StartRaised"}, Case{true, 11, "1", "PausePressed"},
          Case{true, 10, "1", "StartPressed"}, Case{false, 11, "1", "StartDisabled"}}) {
        w.Buttons.StartAndPause.Enabled = c.enabled;
        w.Buttons.StartAndPause.Tag = QString::fromLatin1(c.tag);
        w.UpdateStartPauseButton(c.state);
        EXPECT_EQ(start->PictureKey(), c.picture) << c.state << " " << c.tag;
    }
    // Every picture the buttons can be given exists; a disabled Record button held down shows raised.
    PictureButton *record = w.ToolButton("cmdRecord");
    // Runs all eight combinations of enabled, tag and recording. The record stores "on" as -1, so
    // it has to be tested against zero and not compared with 1.
    for (bool enabled : {true, false})
        for (const char *tag : {"", "1"})
            for (int on : {0, -1}) {
                w.Buttons.Record.Enabled = enabled;
                w.Buttons.Record.Tag = QString::fromLatin1(tag);
                rig.records.DeviceState.RecordingActive.Value = qint16(on);
                w.UpdateRecordButton();
                const QString key = record->PictureKey();
                EXPECT_EQ(key, RecordButtonPicture(enabled, record->Tag, on != 0));
                // *tag is the first character, which is zero for the empty string, so Pressed is
                // expected only for an enabled button with tag "1".
                EXPECT_EQ(key.contains("Pressed"), enabled && *tag) << key.toStdString();
                EXPECT_FALSE(FieldbenchPictures::ToolButton(key, 24).isNull()) << key.toStdString();
            }
}

// The labels and the progress bar are reset whatever the connection state is, but buttons and menu
// commands are cleared only with ConnectState 0. Each pass takes a new rig, so nothing cleared in
// the first can make the second look right.
TEST(FieldbenchStatus, ClearDeviceInformation) {
    for (int connectState : {0, 1}) {
        WindowRig rig;
        frmFieldbench &w = rig.load();
        rig.records.DeviceState.DeviceType = 2144;
        // All five buttons start enabled and pressed, the opposite of the cleared state.
        // ShowToolButton carries the stored state over to the control.
        for (const char *name : {"cmdStop", "cmdStartAndPause", "cmdRecord", "cmdMark", "cmdCalibration"}) {
            w.ToolButtonState(name)->Enabled = true;
            w.ToolButtonState(name)->Tag = "1";
            w.ShowToolButton(name);
        }
        // The menu commands are switched on as well, so that an item found disabled afterwards was
        // disabled by the clearing.
        w.SetStopCommand(1, true);
        w.SetPauseCommand(11, true);
        w.SetExportCommand(1, true);
        rig.records.DeviceState.ConnectState = qint16(connectState);
        // Shows the bar first; otherwise the later check that it is hidden would prove nothing.
        w.Progress().DisplayProgressBar(40);
        w.ClearDeviceInformation();

        EXPECT_EQ(w.findChild<QLabel *>("lblSerialNumberDevice_Value")->text(), "---");
        EXPECT_EQ(w.findChild<QLabel *>("lblFirmwareRevision_0")->text(), "---");
        EXPECT_EQ(w.findChild<QLabel *>("RawValueLCpeak")->text(), "---");
        EXPECT_TRUE(w.ProgressBar()->isHidden());
        // One flag drives both passes: Stop has to be disabled after ConnectState 0 and still
        // enabled after 1, on the tool bar and in the menu alike.
        const bool cleared = connectState == 0;
        EXPECT_EQ(w.ToolButton("cmdStop")->isEnabled(), !cleared);
        EXPECT_EQ(w.CommandItem("MEASUREMENT:STOP")->isEnabled(), !cleared);
        if (cleared) {
            // STOP, START and export disabled in the menu; CONTINUE and PAUSE hidden.
            EXPECT_EQ(w.ToolButton("cmdStartAndPause")->PictureKey(), "StartDisabled");
            EXPECT_EQ(w.ToolButton("cmdRecord")->PictureKey(), "RecordRaisedDisabledOFF");
            EXPECT_EQ(w.ToolButton("cmdMark")->PictureKey(), "MarkRaisedDisabledOFF");
            EXPECT_EQ(w.ToolButton("cmdCalibration")->PictureKey(), "CalibrationDisabled");
            EXPECT_TRUE(w.ToolButton("cmdMark")->Tag.isEmpty());
            EXPECT_TRUE(w.CommandItem("MEASUREMENT:STOP")->isVisible());
            EXPECT_TRUE(w.CommandItem("MEASUREMENT:START")->isVisible());
            EXPECT_FALSE(w.CommandItem("MEASUREMENT:START")->isEnabled());
            EXPECT_FALSE(w.CommandItem("MEASUREMENT:CONTINUE")->isVisible());
            EXPECT_FALSE(w.CommandItem("MEASUREMENT:PAUSE")->isVisible());
            EXPECT_FALSE(w.CommandItem("MEASUREMENT:SAVEAS")->isEnabled());
        } else {
            // With ConnectState 1 the pressed tag set above has to survive the call.
            EXPECT_EQ(w.ToolButton("cmdMark")->Tag, "1");
            EXPECT_TRUE(w.CommandItem("MEASUREMENT:PAUSE")->isEnabled());
        }
    }
}

// Follows one bar through a normal value, an error, zero and the busy indicator. The taskbar list
// grows throughout, so the indexes used below depend on the order and number of the calls before
// them.
TEST(FieldbenchStatus, ProgressBarOverItsPanelAndTheTaskbar) {
    WindowRig rig;
    rig.ctx.WindowsVersion = 12;
    frmFieldbench &w = rig.load();
    w.show();
    QList<QVariantMap> taskbar;
    w.Taskbar().Send = [&](const QVariantMap &p) { taskbar << p; };

    w.Progress().DisplayProgressBar(50);
    QProgressBar *bar = w.ProgressBar();
    const QRect panel = w.StatusPanel("Progressbar")->geometry();
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->value(), 50);
    // The bar is inset by 40 twips on the left and is 80 narrower than its panel, which leaves 40
    // on the right too. The distance from the top is a fixed 60 twips.
    EXPECT_EQ(bar->x(), panel.x() + TwipsToPixels(40));
    EXPECT_EQ(bar->width(), panel.width() - TwipsToPixels(80));
    EXPECT_EQ(bar->y(), TwipsToPixels(60));
    const QRect placed = bar->geometry();
    w.Progress().DisplayProgressBar(75);
    EXPECT_EQ(bar->value(), 75);
    // A second value moves only the filling; the bar keeps its place and size.
    EXPECT_EQ(bar->geometry(), placed);
    ASSERT_EQ(taskbar.size(), 2);
    EXPECT_DOUBLE_EQ(taskbar[1]["progress"].toDouble(), 0.75);
    EXPECT_TRUE(taskbar[1]["progress-visible"].toBool());

    // An error shows the taskbar's error state only while its box is open.
    w.DisplayErrorMessage("Broken");
    ASSERT_EQ(rig.prompts.asked.size(), 1);
    EXPECT_EQ(rig.prompts.asked[0].title, "Fieldbench");
    // The error box adds two messages, one that sets urgent and one that takes it back. The second
    // still carries 0.75, so an error does not lose the progress already shown.
    ASSERT_EQ(taskbar.size(), 4);
    EXPECT_TRUE(taskbar[2]["urgent"].toBool());
    EXPECT_FALSE(taskbar[3]["urgent"].toBool());
    EXPECT_DOUBLE_EQ(taskbar[3]["progress"].toDouble(), 0.75);

    // Zero ends the display: the bar and its panel are hidden and the taskbar is told to drop its
    // progress too.
    w.Progress().DisplayProgressBar(0);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(w.StatusPanel("Progressbar")->isHidden());
    EXPECT_FALSE(taskbar.last()["progress-visible"].toBool());

    // The busy indicator: half a panel wide, 1 and 101 at the same place, 51 half-way along the run.
    w.Progress().DisplayRadarBar(1);
    const int at1 = bar->x();
    // The free distance in twips: the panel's width less the bar's and less 40. The position is
    // then the panel's left edge plus 40 plus this run times the count over 100.
    const int run = PixelsToTwips(panel.width()) - PixelsToTwips(bar->width()) - 40;
    EXPECT_EQ(bar->width(), TwipsToPixels((PixelsToTwips(panel.width()) - 80) / 2));
    // Positions end up in whole pixels, so the expected value takes the same way from twips to
    // pixels and back. Compared directly, the rounding could make them differ.
    EXPECT_EQ(PixelsToTwips(at1), PixelsToTwips(TwipsToPixels(PixelsToTwips(panel.x()) + 40 + run / 100)));
    w.Progress().DisplayRadarBar(51);
    // One pixel's worth of twips is allowed here, again because of the rounding.
    EXPECT_NEAR(PixelsToTwips(bar->x()), PixelsToTwips(panel.x()) + 40 + run * 51 / 100, TwipsPerPixel);
    w.Progress().DisplayRadarBar(101);
    EXPECT_EQ(bar->x(), at1);
    EXPECT_EQ(rig.ctx.WindowsVersion, 12);
    w.Progress().DisplayRadarBar(0);
    EXPECT_TRUE(bar->isHidden());
}

// With WindowsVersion 11 a progress value, an error box and the end of the busy indicator must all
// bypass Send; with 12, as in the test above, progress and errors reach it.
TEST(FieldbenchStatus, OlderSystemsLeaveTheTaskbarAlone) {
    WindowRig rig;
    rig.ctx.WindowsVersion = 11;
    frmFieldbench &w = rig.load();
    int calls = 0;
    w.Taskbar().Send = [&](const QVariantMap &) { ++calls; };
    w.Progress().DisplayProgressBar(10);
    w.DisplayErrorMessage("x");
    w.Progress().DisplayRadarBar(0);
    EXPECT_EQ(calls, 0);
}

// The run is 2400 - 1160 - 40 = 1200 twips and starts at 1000 + 40. Count 1 adds 1200 / 100 = 12
// and count 51 adds 612.
TEST(FieldbenchStatus, RadarBarRun) {
    // Panel at 1000 twips, 2400 wide, bar 1160 wide: a run of 1200 twips.
    EXPECT_EQ(RadarBarLeft(1000, 2400, 1160, 1), 1040 + 12);
    EXPECT_EQ(RadarBarLeft(1000, 2400, 1160, 51), 1040 + 612);
    EXPECT_EQ(RadarBarLeft(1000, 2400, 1160, 101), 1040 + 12);
    // 100 is back at the start of the run and 101 repeats 1, so the position depends on the
    // count's remainder by 100.
    EXPECT_EQ(RadarBarLeft(1000, 2400, 1160, 100), 1040);
}

// The session's typed calls reach the controls that carry the names tests, screenshots and the
// service page know them by.
TEST(FieldbenchStatus, TypedCallsReachTheNamedControls) {
    WindowRig rig;
    frmFieldbench &w = rig.load();
    const auto named = [&w](const QString &name) { return w.findChild<QWidget *>(name); };
    // Reads a label or a button. A missing control or one of another kind gives an empty string,
    // so a wrong name shows up as a failed comparison and not as a crash.
    const auto text = [&named](const QString &name) {
        QWidget *c = named(name);
        if (auto *l = qobject_cast<QLabel *>(c))
            return l->text();
        if (auto *b = qobject_cast<QAbstractButton *>(c))
            return b->text();
        return QString();
    };

    // Index -1 goes with details that have a single label. SerialNumberAmplifier is passed 0
    // although its label has no number in its name.
    struct Detail {
        DeviceDetail detail;
        int index;
        const char *control;
    };
    for (const Detail c :
         {Detail{DeviceDetail::SerialNumberDevice, -1, "lblSerialNumberDevice_Value"},
          Detail{DeviceDetail::SerialNumberAmplifier, 0, "lblSerialNumberAmplifier_Value"},
          Detail{DeviceDetail::SerialNumberMicrophone, -1, "lblSerialNumberMicrophone_Value"},
          Detail{DeviceDetail::FirmwareRevision, 0, "lblFirmwareRevision_0"},
          Detail{DeviceDetail::FirmwareRevision, 1, "lblFirmwareRevision_1"},
          Detail{DeviceDetail::HardwareRevision, 0, "lblHardwareRevision_0"},
          Detail{DeviceDetail::HardwareRevision, 1, "lblHardwareRevision_1"},
          Detail{DeviceDetail::BatteryVoltage, 0, "lblBatteryVoltage_0"},
          Detail{DeviceDetail::BatteryVoltage, 1, "lblBatteryVoltage_1"},
          Detail{DeviceDetail::FlashSize, -1, "lblFlashSize"}, Detail{DeviceDetail::EpldVersion, -1, "lblEPLDVersion"},
          Detail{DeviceDetail::CpuVoltage, -1, "lblCPUVoltage"},
          Detail{DeviceDetail::AnalogVoltage, -1, "lblAnalogVoltage"},
          Detail{DeviceDetail::DeviceTemperature, -1, "lblDeviceTemperature"},
          Detail{DeviceDetail::ConfigurationFlashState, -1, "lblConfigurationFlashState"},
          Detail{DeviceDetail::CalibrationValueGain, 0, "lblCalibrationValueGain_0"},
          Detail{DeviceDetail::CalibrationValueGain, 5, "lblCalibrationValueGain_5"},
          Detail{DeviceDetail::CalibrationValueOffset, 3, "lblCalibrationValueOffset_3"}}) {
        // The text holds the control's name and the index, for example "shown
        // lblFirmwareRevision_1 1". As it differs for each case, text that landed in the wrong
        // label cannot pass.
        const QString shown = QStringLiteral("shown %1 %2").arg(c.control).arg(c.index);
        w.ShowDeviceDetail(c.detail, c.index, shown);
        EXPECT_EQ(text(QString::fromLatin1(c.control)), shown) << c.control;
    }
    // An index the detail does not have shows nothing.
    w.ShowDeviceDetail(DeviceDetail::FirmwareRevision, 2, "none");
    // 6 is one past the last gain label. Looking at label 5, and at label 0 for the firmware,
    // would reveal an index that was clamped or wrapped onto an existing label.
    w.ShowDeviceDetail(DeviceDetail::CalibrationValueGain, 6, "none");
    EXPECT_NE(text("lblFirmwareRevision_0"), "none");
    EXPECT_NE(text("lblCalibrationValueGain_5"), "none");

    struct Service {
        ServiceControl control;
        const char *name;
    };
    for (const Service c : {Service{ServiceControl::SerialNumberAmplifier, "txtSerialNumber_Amplifier"},
                            Service{ServiceControl::SerialNumberMicrophone, "txtSerialNumber_Microphone"},
                            Service{ServiceControl::GainCalibration, "cmdGainCalibration"},
                            Service{ServiceControl::NoiseCalibration, "cmdNoiseCalibration"},
                            Service{ServiceControl::SaveDeviceConfiguration, "cmdSaveDeviceConfiguration"},
                            Service{ServiceControl::LoadDeviceConfiguration, "cmdLoadDeviceConfiguration"},
                            Service{ServiceControl::ResetDeviceConfiguration, "cmdResetDeviceConfiguration"},
                            Service{ServiceControl::ResetDevice, "cmdResetDevice"},
                            Service{ServiceControl::EraseFlashComplete, "cmdEraseFlashComplete"}}) {
        QWidget *control = named(QString::fromLatin1(c.name));
        // Ends the test on a missing control, because the lines below dereference the pointer.
        ASSERT_NE(control, nullptr) << c.name;
        w.Service().SetServiceControlEnabled(c.control, false);
        // The page itself is disabled while hidden: the control's own state counts.
        EXPECT_FALSE(control->isEnabledTo(control->parentWidget())) << c.name;
        w.Service().SetServiceControlEnabled(c.control, true);
        EXPECT_TRUE(control->isEnabledTo(control->parentWidget())) << c.name;
        // isHidden reports the control's own hidden flag, so the check works although the page
        // around it is not shown.
        w.Service().SetServiceControlVisible(c.control, false);
        EXPECT_TRUE(control->isHidden()) << c.name;
        w.Service().SetServiceControlVisible(c.control, true);
        EXPECT_FALSE(control->isHidden()) << c.name;
    }
    w.Service().SetServiceControlCaption(ServiceControl::GainCalibration, "Calibration");
    EXPECT_EQ(text("cmdGainCalibration"), "Calibration");
    // For a serial number the caption becomes the content of a line edit, which the text helper
    // does not read, hence the cast in the check.
    w.Service().SetServiceControlCaption(ServiceControl::SerialNumberMicrophone, "1234");
    EXPECT_EQ(qobject_cast<QLineEdit *>(named("txtSerialNumber_Microphone"))->text(), "1234");
    w.Service().SetServiceControlCaption(ServiceControl::SerialNumberAmplifier, "5678");
    EXPECT_EQ(qobject_cast<QLineEdit *>(named("txtSerialNumber_Amplifier"))->text(), "5678");

    struct Panel {
        StatusPanel panel;
        const char *key;
    };
    for (const Panel c : {Panel{StatusPanel::Interface, "Interface"}, Panel{StatusPanel::DeviceState, "DeviceState"},
                          Panel{StatusPanel::ConnectionState, "ConnectionState"},
                          Panel{StatusPanel::CalibrationState, "CalibrationState"}}) {
        // The added exclamation mark tells the new text from a panel that merely shows its key.
        w.SetPanelText(c.panel, QString::fromLatin1(c.key) + "!");
        EXPECT_EQ(text(QString::fromLatin1(c.key)), QString::fromLatin1(c.key) + "!");
        w.SetPanelVisible(c.panel, false);
        EXPECT_TRUE(named(QString::fromLatin1(c.key))->isHidden()) << c.key;
        w.SetPanelVisible(c.panel, true);
        EXPECT_FALSE(named(QString::fromLatin1(c.key))->isHidden()) << c.key;
    }
    // A picture given by number is stored under that number written as text.
    w.SetPanelPicture(StatusPanel::ConnectionState, 4);
    EXPECT_EQ(w.PanelPictureKey("ConnectionState"), "4");

    for (const auto &[panel, name] : {std::pair{DisplaySetupPanel::M214, "PanelDisplaySetup_M214"},
                                      std::pair{DisplaySetupPanel::M2144, "PanelDisplaySetup_M2144"}}) {
        QWidget *column = named(QString::fromLatin1(name));
        w.EnableDisplaySetup(panel, false);
        EXPECT_FALSE(column->isEnabledTo(column->parentWidget())) << name;
        w.EnableDisplaySetup(panel, true);
        EXPECT_TRUE(column->isEnabledTo(column->parentWidget())) << name;
    }

    for (const auto &[button, name] :
         {std::pair{MeasurementButton::StartAndPause, "cmdStartAndPause"},
          std::pair{MeasurementButton::Stop, "cmdStop"}, std::pair{MeasurementButton::Mark, "cmdMark"},
          std::pair{MeasurementButton::Record, "cmdRecord"},
          std::pair{MeasurementButton::Calibration, "cmdCalibration"}}) {
        // Changes only the stored state; the control follows with the ShowToolButton call, here in
        // its typed form.
        w.ToolButtonState(QString::fromLatin1(name))->Enabled = true;
        w.ShowToolButton(button);
        EXPECT_TRUE(named(QString::fromLatin1(name))->isEnabledTo(&w)) << name;
        // Both ways of finding a button have to give the same widget, or a typed call could change
        // one control while a search by name reads another.
        EXPECT_EQ(w.ToolButton(QString::fromLatin1(name)), named(QString::fromLatin1(name))) << name;
    }
}

} // namespace
