#include "OneDevice.h"
#include "ProgramRig.h"
#include "displays/BandDisplayWidget.h"
#include "displays/HistoryGraphPanel.h"
#include "link/LinkRecords.h"
#include "mainwindow/ServicePanel.h"
#include "mainwindow/frmAdvancedSettings.h"
#include "mainwindow/frmFieldbenchSettings.h"
#include "mainwindow/frmGraphProperties.h"
#include "mainwindow/frmNumericInput.h"
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimSession.h"
#include "platform/PortTable.h"
#include "platform/QtSerialPort.h"
#include "platform/RegistryStore.h"
#include "session/Session.h"
#include "support/FileSizeLimit.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

template <typename T> T *openDialog() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<T *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

void leave(QLineEdit *edit) {
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(edit, &out);
}

void typeInto(QLineEdit *edit, const QString &text) {
    edit->setText(text);
    emit edit->textEdited(text);
}

qint32 storedDword(AppContext &ctx, const char *name) {
    cRegistry &r = ctx.Registry();
    r.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    r.SectionKey = FieldbenchKey("DisplaySettings");
    r.ValueKey = QString::fromLatin1(name);
    return r.Value().toInt();
}

} // namespace

// The service page is the service panel: what the device reports fills its boxes and lists without being
// sent back; only the user's edit of a serial number goes to the device.
TEST(FieldbenchService, ReportedValuesFillThePanelAndOnlyEditsAreSent) {
    ProgramRig rig;
    frmFieldbench &w = rig.window();
    ServicePanel *panel = w.Service().Panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(w.Page(7), panel);
    EXPECT_EQ(panel->objectName(), "PanelAdministration");
    EXPECT_EQ(w.findChild<QWidget *>("PanelAdministration"), panel);

    auto *device = panel->findChild<QLineEdit *>("txtSerialNumber_Device");
    w.SetControlCaption("txtSerialNumber_Device", -1, "40711");
    w.SetControlCaption("cbFrequencyCorrection", -1, "3");
    w.SetControlCaption("chkEnableBootloader", -1, "1");
    w.SetControlCaption("cbBootloaderVersion", -1, "1");
    w.SetControlCaption("cbBootloaderVersion", -1, "7"); // not in the list: kept
    w.SetControlCaption("lblCalibrationValueGain", 4, "1.057");
    leave(device);
    EXPECT_TRUE(rig.sent().isEmpty());
    EXPECT_EQ(device->text(), "40711");
    EXPECT_EQ(panel->findChild<QComboBox *>("cbFrequencyCorrection")->currentIndex(), 3);
    EXPECT_TRUE(panel->findChild<QCheckBox *>("chkEnableBootloader")->isChecked());
    EXPECT_EQ(panel->findChild<QComboBox *>("cbBootloaderVersion")->currentIndex(), 1);
    EXPECT_EQ(panel->findChild<QLabel *>("lblCalibrationValueGain_4")->text(), "1.057");

    typeInto(device, "4711.6");
    leave(device);
    EXPECT_EQ(rig.sent(), QStringList{"ssn 4712"});
    typeInto(device, "abc");
    leave(device);
    EXPECT_TRUE(rig.sent().isEmpty());
    EXPECT_EQ(device->text(), "40711");

    // The bootloader box sends both settings as the panel now shows them.
    emit panel->findChild<QCheckBox *>("chkEnableBootloader")->clicked(false);
    EXPECT_EQ(rig.sent(), QStringList{"sblc 0 1"});

    rig.program->Records().DeviceState.ConnectState = 0;
    w.ClearDeviceInformation();
    EXPECT_EQ(device->text(), "---");
    EXPECT_FALSE(panel->findChild<QLineEdit *>("txtSerialNumber_Amplifier")->isEnabled());
    EXPECT_EQ(panel->findChild<QComboBox *>("cbFrequencyCorrection")->currentIndex(), 0);
    leave(device);
    EXPECT_TRUE(rig.sent().isEmpty());
}

// "Init configuration now?" answered Yes presses the panel's save button: job 23 writes the configuration.
TEST(FieldbenchService, SaveConfigurationClickQueuesTheConfigurationWrite) {
    ProgramRig rig;
    frmFieldbench &w = rig.window();
    Session &s = *rig.program->DeviceSession();
    DeviceStateRecord &state = rig.program->Records().DeviceState;
    state.ConnectState = 2; // the meter to be written
    for (CalibrationChannel &c : state.CalibrationChannels)
        c.Received = StateTrue; // read from this meter
    // What the meter is, as it reported it.
    for (qint16 *received : {&state.FirmwareVersion.Received, &state.DeviceFeatureFlags.Received,
                             &state.DeviceFlashSize.Received, &state.DeviceSoftwareOptions.Received})
        *received = StateTrue;
    w.Service().SaveDeviceConfigurationClick();
    EXPECT_TRUE(w.JobTimer.isActive());
    s.JobTimerTick();
    EXPECT_EQ(s.Queue.RunningJob, Jobs::WriteConfiguration);
    EXPECT_EQ(rig.sent(), (QStringList{"wdc", "wdc"}));
    w.JobTimer.stop();
}

// The calibration job asks for the level in the numeric input dialog; OK sends it, closing the dialog by
// its frame ends the job without a command.
TEST(FieldbenchService, CalibrationLevelThroughTheNumericInputDialog) {
    for (bool confirm : {true, false}) {
        ProgramRig rig;
        frmFieldbench &w = rig.window();
        Session &s = *rig.program->DeviceSession();
        rig.program->Records().DeviceState.ConnectState = 2; // the meter to be calibrated
        rig.program->Records().DeviceState.DeviceState.Value = 10;
        ASSERT_TRUE(s.AddJob(Jobs::Calibration, 0));
        s.JobTimerTick();
        QPointer<frmInput> dialog = openDialog<frmInput>();
        ASSERT_FALSE(dialog.isNull());
        EXPECT_EQ(dialog->windowTitle(), "Input Calibration Level");
        EXPECT_EQ(w.Service().InputResult(), 0);
        s.JobTimerTick(); // still waiting
        EXPECT_EQ(s.Queue.RunningJob, Jobs::Calibration);
        if (confirm) {
            dialog->HBildlauf1->setValue(945);
            QTest::mouseClick(dialog->Button_Bestaetigung, Qt::LeftButton);
        } else {
            dialog->close();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, EventWaitMs));
        for (int i = 0; i < 3; ++i)
            s.JobTimerTick();
        EXPECT_EQ(s.Queue.RunningJob, 0);
        EXPECT_EQ(rig.sent(), confirm ? QStringList({"scl 945", "swm 22"}) : QStringList()) << confirm;
        w.JobTimer.stop();
    }
}

// SETTINGS:DEVICE opens one advanced settings dialog; its OK sends only the bit set the device reported.
TEST(FieldbenchService, DeviceSettingsDialogFromTheMenu) {
    ProgramRig rig;
    frmFieldbench &w = rig.window();
    DeviceStateRecord &state = rig.program->Records().DeviceState;
    state.ConnectState = 2; // the meter whose settings the dialog shows
    state.DeviceType = 2143;
    state.FirmwareVersion.Value[0] = 120;
    state.DeviceRestrictions.Value = 42;
    state.DeviceRestrictions.Received = StateTrue;
    w.cmdBar_ItemClick("SETTINGS:DEVICE");
    QPointer<frmExtendedDeviceSetup> dialog = openDialog<frmExtendedDeviceSetup>();
    ASSERT_FALSE(dialog.isNull());
    w.ShowDeviceSettings();
    int open = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        open += qobject_cast<frmExtendedDeviceSetup *>(top) && top->isVisible();
    EXPECT_EQ(open, 1);
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, EventWaitMs));
    EXPECT_EQ(rig.port->written, "sdr 2A\r") << "one CR per command";
}

// The displays' properties open the graph properties dialog with their scales; OK applies and stores them.
TEST(FieldbenchService, GraphPropertiesApplyAndStoreTheScales) {
    ProgramRig rig;
    frmFieldbench &w = rig.window();
    w.Graph.GraphLevelMaximum = 1204; // tenths of a dB
    w.Graph.GraphSpan = 5 * 600;
    w.ShowHistoryGraphProperties();
    QPointer<frmDisplaySettings> dialog = openDialog<frmDisplaySettings>();
    ASSERT_FALSE(dialog.isNull());
    EXPECT_EQ(dialog->txtMaximumYAxis->text(), "120");
    EXPECT_EQ(dialog->txtTimeLenghtXAxis->text(), "5");
    EXPECT_FALSE(w.isEnabled());
    dialog->txtMaximumYAxis->setText("110");
    dialog->txtTimeLenghtXAxis->setText("60");
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, EventWaitMs));
    EXPECT_TRUE(w.isEnabled());
    EXPECT_EQ(w.Graph.GraphLevelMaximum, 1100);
    EXPECT_EQ(w.Graph.GraphSpan, 60 * 600);
    EXPECT_EQ(w.Graph.TimeScaleIndex, w.Graph.FindTimeScaleIndex(60 * 600, 1));
    EXPECT_EQ(storedDword(rig.ctx, "SLMGraphMaximum"), 110);
    EXPECT_EQ(storedDword(rig.ctx, "SLMGraphTime"), 60);

    w.ShowOctaveDisplayProperties();
    dialog = openDialog<frmDisplaySettings>();
    ASSERT_FALSE(dialog.isNull());
    ASSERT_EQ(dialog->cbOctBandMin->count(), 11);
    dialog->cbOctBandMin->setCurrentIndex(dialog->cbOctBandMin->findText("63 Hz"));
    dialog->txtMinimumYAxis->setText("10");
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, EventWaitMs));
    // The octave display keeps its own axes.
    EXPECT_EQ(w.OctaveSpectrum->Control.OctaveAxisMin(), -4);
    EXPECT_EQ(w.OctaveSpectrum->Control.YAxis_Min(), 10);
    EXPECT_EQ(w.ThirdOctaveSpectrum->Control.YAxis_Min(), 0); // only the display concerned
    EXPECT_EQ(storedDword(rig.ctx, "OCTBandMinimum"), -4);
    EXPECT_EQ(storedDword(rig.ctx, "OCTGraphMinimum"), 10);
}

// The properties command of each display's pop-up menu opens the graph properties dialog in the middle of
// the screen, measured with the size it shows with.
TEST(FieldbenchService, GraphPropertiesOpenInTheMiddleOfTheScreen) {
    struct Case {
        const char *tab, *popup;
    };
    for (const Case &c : {Case{"Display;2", "POPUP_HISTORYGRAPH"}, Case{"ThirdOctave;3", "POPUP_THIRDOCTAVEDISPLAY"},
                          Case{"Octave;4", "POPUP_OCTAVEDISPLAY"}}) {
        SCOPED_TRACE(c.tab);
        ProgramRig rig;
        frmFieldbench &w = rig.window();
        DeviceStateRecord &state = rig.program->Records().DeviceState;
        state.DeviceType = 2144;
        state.DeviceFeatureFlags.Value = 2;
        const QString tab = QString::fromLatin1(c.tab);
        w.Shown().ThirdOctaveMode = !tab.startsWith("Octave");
        w.UpdateMainTabs();
        w.SelectTab(tab);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, EventWaitMs));
        QWidget *display = tab.startsWith("Display") ? static_cast<QWidget *>(w.SLMGraphPanel())
                           : tab.startsWith("Third") ? w.ThirdOctaveSpectrum
                                                     : w.OctaveSpectrum;
        const QRect graph = tab.startsWith("Display") ? w.SLMGraphPanel()->GraphRect()
                                                      : static_cast<SpectrumDisplayWidget *>(display)->GraphRect();
        QMenu *popup = w.CommandBar(QString::fromLatin1(c.popup));
        ASSERT_NE(popup, nullptr);
        QTest::mouseClick(display, Qt::RightButton, {}, graph.center());
        ASSERT_TRUE(popup->isVisible());
        QTest::keyClick(popup, Qt::Key_P);
        QPointer<frmDisplaySettings> dialog;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = openDialog<frmDisplaySettings>()) != nullptr; }, EventWaitMs));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, EventWaitMs));
        const QRect screen = dialog->screen()->geometry();
        const QRect frame = dialog->frameGeometry();
        EXPECT_EQ(frame.topLeft(), QPoint(screen.x() + (screen.width() - frame.width()) / 2,
                                          screen.y() + (screen.height() - frame.height()) / 2))
            << frame.width() << "x" << frame.height();
        QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, EventWaitMs));
    }
}

// OK while the settings file cannot be written (a file size limit below its new size): the program goes
// on, the displays take the new scales for this run, the user is told once, the log names the procedure, the
// file keeps its content.
TEST(FieldbenchService, GraphPropertiesOKWithASettingsFileThatCannotBeWritten) {
    ProgramRig rig;
    frmFieldbench &w = rig.window();
    // A file larger than the log, so that the limit stops the settings and not the log lines.
    RegistryStore::Value filler;
    filler.text = QString(64 * 1024, QLatin1Char('x'));
    ASSERT_TRUE(rig.ctx.Registry().store().setValue(RegistryStore::HKEY_CURRENT_USER, "Filler", "Text", filler));
    const QString file = rig.ctx.Registry().store().filePath();
    const auto fileBytes = [&file] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = fileBytes();
    const auto press = [&file](void (frmFieldbench::*show)(), frmFieldbench &window, const char *maximum) {
        (window.*show)();
        QPointer<frmDisplaySettings> dialog = openDialog<frmDisplaySettings>();
        ASSERT_FALSE(dialog.isNull());
        dialog->txtMaximumYAxis->setText(QString::fromLatin1(maximum));
        {
            const FileSizeLimit full(QFileInfo(file).size() + 8);
            QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, EventWaitMs));
    };
    press(&frmFieldbench::ShowHistoryGraphProperties, w, "110");
    EXPECT_EQ(w.Graph.GraphLevelMaximum, 1100);
    press(&frmFieldbench::ShowThirdOctaveDisplayProperties, w, "120");
    EXPECT_EQ(w.ThirdOctaveSpectrum->Control.YAxis_Max(), 120);
    EXPECT_EQ(fileBytes(), before);
    QFile log(rig.ctx.LogFolder + QStringLiteral("/M214_Kerno.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    EXPECT_TRUE(lines.contains(": frmFieldbench.UpdateHistoryGraphSetup.Error: -2147194455")) << lines.toStdString();
    EXPECT_TRUE(lines.contains(": frmFieldbench.UpdateThirdOctaveDisplaySetup.Error: -2147194455"));
    ASSERT_EQ(rig.prompts.asked.size(), 1);
    EXPECT_TRUE(rig.prompts.asked[0].prompt.startsWith("The settings cannot be saved to \"" + file + "\"!"))
        << rig.prompts.asked[0].prompt.toStdString();
}

// The whole program against the simulated meter: the meter reports an empty configuration memory and the
// user answers Yes to the question.
struct FieldbenchOnMeter : ::testing::Test {
    static constexpr int MeterPort = 11;
    TempEnv env;
    QTemporaryDir appData;
    AppContext ctx;
    TestPrompts prompts;
    RegistryStore store;
    PortTable table{store};
    SimMeter sim;
    std::unique_ptr<FieldbenchProgram> program;

    void SetUp() override {
        ctx.LogFolder = env.path();
        ctx.AppDataFolder = appData.path();
        ctx.prompts = &prompts;
        prompts.answers = {Prompts::vbYes};
        sim.device.variant = 2144;
        sim.device.firmware = QStringLiteral("2.30");
        sim.device.serialNumber = 40711;
        sim.device.connect.configurationFlash = 0;
        sim.device.connect.offset[0] = QStringLiteral("485D8BFB"); // 226863.921875
        sim.device.connect.gain[4] = QStringLiteral("3F8755EE");   // 1.0573099
        simSession(sim).confirmationMs = 250;
        ASSERT_TRUE(sim.start());
        ASSERT_TRUE(table.setMapping(sim.slavePath(), MeterPort));

        program = std::make_unique<FieldbenchProgram>(ctx, std::make_unique<QtSerialPort>(table));
        program->SetDeviceDirectory(
            std::make_unique<OneDevice>(QStringLiteral("FT:9/A1"), MeterPort, QStringLiteral("214.4")));
        program->LoadCOMx();
        program->CreateMainWindow(ctx);
    }
    void TearDown() override { program.reset(); }
};

// The configuration write leaves its log block and backup named after the device.
TEST_F(FieldbenchOnMeter, EmptyConfigurationMemoryIsWrittenOnYes) {
    const QString stem = appData.path() + QStringLiteral("/Config_FT_9_A1_40711");
    ASSERT_TRUE(waitFor([&] { return sim.commandLog.contains("rst"); }, EventWaitMs))
        << sim.commandLog.join('|').toStdString();
    ASSERT_FALSE(prompts.asked.isEmpty());
    EXPECT_EQ(prompts.asked.first().prompt, "Configuration flash memory empty! Init configuration now?");
    EXPECT_EQ(simSession(sim).configurationWrites, 1);
    QFile log(stem + ".log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    EXPECT_EQ(lines.size(), 17) << "16 lines of a meter with six channels, each ended by CR LF";
    EXPECT_EQ(lines.value(2), "Firmware: V2.30\r");
    // The question comes before the connect sequence reads the coefficients; the backup holds the meter's.
    EXPECT_EQ(lines.value(10), "Channel 0: 1.000 / 226863.9\r");
    EXPECT_EQ(lines.value(11), "Channel 1: 1.100 / 0.1\r");
    EXPECT_EQ(lines.value(14), "Channel 4: 1.057 / 0.0\r");
    QFile xml(stem + ".xml");
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    const QString backup = QString::fromUtf16(reinterpret_cast<const char16_t *>(xml.readAll().constData() + 2),
                                              qsizetype(xml.size() / 2 - 1));
    EXPECT_TRUE(
        backup.contains("<Channel_0><ChannelGain>1.000000</ChannelGain><ChannelOffset>226863.921875</ChannelOffset>"))
        << backup.toStdString();
    EXPECT_TRUE(backup.contains("<Channel_4><ChannelGain>1.057310</ChannelGain>")) << backup.toStdString();

    // After the restart the meter reports its written configuration; nobody is asked again.
    EXPECT_TRUE(waitFor(
        [&] { return program->Window()->findChild<QLabel *>("lblConfigurationFlashState")->text() == "OK"; }, EventWaitMs));
    EXPECT_EQ(prompts.asked.size(), 1);
}

// A busy desktop can keep the program from running while the meter writes its configuration: the meter's
// confirmation then waits in the port, and the program's first tick after the stall comes before it reads
// it. The program still takes the confirmation and restarts the meter.
TEST_F(FieldbenchOnMeter, AConfirmationReadLateByAStalledProgramIsTaken) {
    ASSERT_TRUE(waitFor([&] { return sim.commandLog.count("wdc") == 2; }, EventWaitMs))
        << sim.commandLog.join('|').toStdString();
    // The meter has both commands and confirms 250 ms later. The program (and this meter, which runs on its
    // event loop) does not run for longer than the whole wait; then the job tick that was due first comes
    // before the confirmation is read.
    QThread::msleep(Session::ConfirmationWaitMs + 500);
    ASSERT_TRUE(waitFor([&] { return sim.commandLog.contains("rst"); }, EventWaitMs))
        << sim.commandLog.join('|').toStdString();
    EXPECT_EQ(simSession(sim).configurationWrites, 1);
    EXPECT_TRUE(QFileInfo::exists(appData.path() + QStringLiteral("/Config_FT_9_A1_40711.xml")));
    for (const TestPrompts::Question &q : prompts.asked)
        EXPECT_FALSE(q.prompt.startsWith("Timeout")) << q.prompt.toStdString();
}
