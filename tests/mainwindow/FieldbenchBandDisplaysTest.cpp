#include "OneDevice.h"
#include "ProgramRig.h"
#include "link/LinkRecords.h"
#include "mainwindow/frmFieldbenchSettings.h"
#include "meter-sim/SimMeter.h"
#include "platform/PortTable.h"
#include "platform/QtSerialPort.h"
#include "platform/RegistryStore.h"
#include "session/Session.h"
#include "displays/BandDisplayWidget.h"
#include "support/WaitFor.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void storeDword(AppContext &ctx, const char *name, qint32 value) {
    cRegistry &r = ctx.Registry();
    r.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    r.SectionKey = FieldbenchKey("DisplaySettings");
    r.ValueKey = QString::fromLatin1(name);
    r.ValueType = RegistryStore::REG_DWORD;
    r.SetValue(QVariant::fromValue<qint32>(value));
}

} // namespace

// The monitor command at connect, before the live-value mask: a 2145 sends the third-octave display's interval
// after the "gmc" reply aligned it to the device's setup, which on a first connect holds none ("som 0"),
// whatever was stored; a 2144 sends the spectrum interval and weighting of its own setup.
TEST(FieldbenchBandDisplays, TheMeterGetsTheMonitorCommandAtConnect) {
    struct Case {
        const char *what;
        int variant;
        const char *firmware, *model, *liveMask;
        int interval; // stored; -1 none
        int source;
        int deviceInterval; // the 2144's setup
        const char *command;
    };
    for (const Case &k : {Case{"2145 defaults", 2145, "2.32", "214.5", "smv 19ffffff", -1, -1, 0, "som 0"},
                          Case{"2145 stored", 2145, "2.32", "214.5", "smv 19ffffff", 9, 2, 0, "som 0"},
                          Case{"2144 setup", 2144, "2.30", "214.4", "smv 7fffffff", 9, 2, 7, "som 7 1"},
                          Case{"2144 off", 2144, "2.30", "214.4", "smv 7fffffff", -1, -1, 0, "som 0"}}) {
        SCOPED_TRACE(k.what);
        constexpr int MeterPort = 11;
        TempEnv env;
        QTemporaryDir appData;
        AppContext ctx;
        TestPrompts prompts;
        ctx.LogFolder = env.path();
        ctx.AppDataFolder = appData.path();
        ctx.prompts = &prompts;
        if (k.interval >= 0) {
            storeDword(ctx, "OCTInterval", k.interval);
            storeDword(ctx, "OCTSource", k.source);
        }
        RegistryStore store;
        PortTable table(store);
        SimMeter sim;
        sim.device.variant = k.variant;
        sim.device.firmware = QString::fromLatin1(k.firmware);
        sim.device.connect.setup.display[28] = k.deviceInterval;
        sim.device.connect.setup.spectrumDisplayWeight = 1;
        ASSERT_TRUE(sim.start());
        ASSERT_TRUE(table.setMapping(sim.slavePath(), MeterPort));

        auto program = std::make_unique<FieldbenchProgram>(ctx, std::make_unique<QtSerialPort>(table));
        program->SetDeviceDirectory(
            std::make_unique<OneDevice>(QStringLiteral("FT1"), MeterPort, QString::fromLatin1(k.model)));
        program->LoadCOMx();
        program->CreateMainWindow(ctx);
        program->Window()->InitForm(); // as the start routine does: the device's own setup is reached
        const QString live = QString::fromLatin1(k.liveMask);
        ASSERT_TRUE(waitFor([&] { return sim.commandLog.contains(live); }, EventWaitMs))
            << sim.commandLog.join('|').toStdString();
        const QStringList som = sim.commandLog.filter(QRegularExpression("^som "));
        EXPECT_EQ(som, QStringList{QString::fromLatin1(k.command)}) << sim.commandLog.join('|').toStdString();
        EXPECT_LT(sim.commandLog.indexOf(QString::fromLatin1(k.command)), sim.commandLog.indexOf(live));
        // Both displays show the device's interval.
        EXPECT_EQ(program->Window()->ThirdOctaveSpectrum->MonitorInterval(), k.deviceInterval);
        EXPECT_EQ(program->Window()->OctaveSpectrum->MonitorInterval(), k.deviceInterval);
        program.reset();
    }
}

// Data code 5 hands the device's spectrum interval to both displays; codes 15 and 16 their levels; the
// selectors follow the setup table's enabling.
TEST(FieldbenchBandDisplays, DataCodesReachTheDisplays) {
    ProgramRig rig;
    frmFieldbench &w = rig.window();
    Session &session = *rig.program->DeviceSession(); // the reply handlers' announcements go here
    w.InitForm();
    LinkRecords &records = rig.program->Records();
    records.DeviceState.DeviceType = 2144; // whose setup reply carries the spectrum's interval
    EXPECT_EQ(w.ThirdOctaveDisplay(), w.ThirdOctaveSpectrum);
    EXPECT_EQ(w.OctaveDisplay(), w.OctaveSpectrum);
    EXPECT_EQ(w.ThirdOctaveSpectrum->MonitorInterval(), 6);
    EXPECT_EQ(w.OctaveSpectrum->DataSource(), 1);

    ASSERT_NE(records.DeviceSetup, nullptr);
    records.DeviceSetup->DisplayCode[28] = 8;
    session.LatestData(5);
    EXPECT_EQ(w.ThirdOctaveSpectrum->MonitorInterval(), 8);
    EXPECT_EQ(w.OctaveSpectrum->MonitorInterval(), 8);

    for (size_t i = 0; i < records.Live.CurrentValues.ThirdOctaveLevels.size(); ++i)
        records.Live.CurrentValues.ThirdOctaveLevels[i] = qint16(4000 + i);
    records.Live.CurrentValues.OctaveLevels.fill(-1999);
    session.LatestDataArgument(2);
    session.LatestData(15);
    ASSERT_EQ(w.ThirdOctaveSpectrum->Control.BandValues().size(), 34u);
    EXPECT_EQ(w.ThirdOctaveSpectrum->Control.BandValues()[33], 4033);
    EXPECT_EQ(w.ThirdOctaveSpectrum->DataSource(), 2); // the display follows the data's weighting
    session.LatestDataArgument(9);
    session.LatestData(16);
    EXPECT_EQ(w.OctaveSpectrum->Control.BandValues(), std::vector<qint16>(11, -1999));
    EXPECT_EQ(w.OctaveSpectrum->DataSource(), 1);

    w.EnableSetupTable(false);
    EXPECT_FALSE(w.ThirdOctaveSpectrum->SourceEnabled());
    EXPECT_FALSE(w.OctaveSpectrum->IntervalEnabled());
    w.EnableSetupTable(true);
    EXPECT_TRUE(w.OctaveSpectrum->SourceEnabled());
}
