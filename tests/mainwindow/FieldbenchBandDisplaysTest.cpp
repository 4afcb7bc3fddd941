#include "OneDevice.h"
#include "ProgramRig.h"
#include "link/LinkRecords.h"
#include "mainwindow/frmFieldbenchSettings.h"
#include "meter-sim/SimMeter.h"
#include "platform/PortTable.h"
#include "platform/QtSerialPort.h"
#include "platform/RegistryStore.h"
#include "session/Session.h"
#include "displays/SpectrumDisplayWidget.h"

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

// The session reaches the window's spectrum displays: a 2145 gets the monitor command of the displays'
// interval and source (the stored ones, else 1 s and A weighting) before its live-value mask.
TEST(FieldbenchBandDisplays, TheMeterGetsTheDisplaysMonitorCommandAtConnect) {
    struct Case {
        const char *what;
        int interval; // stored; -1 none
        int source;
        const char *command;
    };
    for (const Case &k : {Case{"defaults", -1, -1, "som 6 1"}, Case{"stored", 9, 2, "som 9 2"}}) {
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
        sim.device.variant = 2145;
        sim.device.firmware = QStringLiteral("2.32");
        ASSERT_TRUE(sim.start());
        ASSERT_TRUE(table.setMapping(sim.slavePath(), MeterPort));

        auto program = std::make_unique<FieldbenchProgram>(ctx, std::make_unique<QtSerialPort>(table));
        program->SetDeviceDirectory(
            std::make_unique<OneDevice>(QStringLiteral("FT1"), MeterPort, QStringLiteral("214.5")));
        program->LoadCOMx();
        program->CreateMainWindow(ctx);
        program->Window()->InitForm(); // as the start routine does: the device's own setup is reached
        ASSERT_TRUE(waitFor([&] { return sim.commandLog.contains("smv 19ffffff"); }, 20000))
            << sim.commandLog.join('|').toStdString();
        const qsizetype som = sim.commandLog.indexOf(QString::fromLatin1(k.command));
        ASSERT_GE(som, 0) << sim.commandLog.join('|').toStdString();
        EXPECT_LT(som, sim.commandLog.indexOf("smv 19ffffff"));
        EXPECT_EQ(sim.commandLog.filter(QRegularExpression("^som ")).size(), 1);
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
