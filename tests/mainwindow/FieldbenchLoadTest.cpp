#include "WindowRig.h"

#include "mainwindow/frmFieldbenchPanels.h"
#include "mainwindow/frmFieldbenchSettings.h"
#include "support/FileSizeLimit.h"
#include "support/WaitFor.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(FieldbenchLoad, FirstStartWithoutSettingsTakesTheDefaults) {
    WindowRig rig;
    frmFieldbench &w = rig.load();

    EXPECT_EQ(w.Graph.GraphLevelMinimum, 200);
    EXPECT_EQ(w.Graph.GraphLevelMaximum, 1500);
    EXPECT_EQ(w.Graph.TimeScaleIndex, 3);
    EXPECT_EQ(w.Graph.GraphSpan, 10 * 600);
    EXPECT_EQ(w.Graph.GraphTimeStep, 150);
    EXPECT_EQ(w.Graph.GraphLookAhead, 150);
    EXPECT_EQ(w.Spectrum.MonitorInterval, 6);
    EXPECT_EQ(w.Spectrum.DataSource, 1);
    EXPECT_EQ(w.Spectrum.YAxisMin, 0);
    EXPECT_EQ(w.Spectrum.YAxisMax, 150);
    EXPECT_EQ(w.Spectrum.ThirdOctaveBandMin, -20);
    EXPECT_EQ(w.Spectrum.ThirdOctaveBandMax, 13);
    EXPECT_EQ(w.Spectrum.OctaveBandMin, -6);
    EXPECT_EQ(w.Spectrum.OctaveBandMax, 4);
    EXPECT_TRUE(w.DefaultUserName().isEmpty());
    EXPECT_TRUE(w.Shown().ThirdOctaveMode);

    // F5 starts and continues, F6 stops, Shift+F6 pauses.
    EXPECT_EQ(w.CommandItem("MEASUREMENT:START")->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(w.CommandItem("MEASUREMENT:CONTINUE")->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(w.CommandItem("MEASUREMENT:STOP")->shortcut(), QKeySequence(Qt::Key_F6));
    EXPECT_EQ(w.CommandItem("MEASUREMENT:PAUSE")->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F6));

    // The window is 10000 x 8500 twips, centred (or the screen's size on a smaller screen).
    const QRect screen = w.screen()->geometry();
    const WindowGeometry expected =
        LimitWindowGeometry({}, {}, {}, {}, PixelsToTwips(screen.width()), PixelsToTwips(screen.height()));
    const WindowGeometry g = w.GeometryTwips();
    EXPECT_NEAR(g.Width, std::min(10000, expected.Width), TwipsPerPixel);
    EXPECT_NEAR(g.Height, std::min(8500, expected.Height), TwipsPerPixel);
    EXPECT_NEAR(g.Left, expected.Left, TwipsPerPixel);
    EXPECT_NEAR(g.Top, expected.Top, TwipsPerPixel);

    // The Display tab is shown among the designed tabs; the session monitor's and the blink timers run.
    EXPECT_EQ(w.TabKeys(), QStringList({"Setup;1", "Display;2", "Info;6"}));
    EXPECT_EQ(w.SelectedTabKey(), "Display;2");
    EXPECT_EQ(w.VisiblePanel(), 2);
    EXPECT_TRUE(w.Timer1.isActive());
    EXPECT_EQ(w.Timer1.interval(), 500);
    EXPECT_TRUE(w.BlinkTimer.isActive());
    EXPECT_FALSE(w.JobTimer.isActive());
    EXPECT_EQ(w.Shown().DisplayedState.ConnectState, -1);
}

// Standing alone, the window does itself what the program's parts would: the load clears the device's
// state, it runs its own session monitor timer, clears the state word's change flag, shows a tool button's
// state, and the EXIT command and the end of the user's session close it at once.
TEST(FieldbenchLoad, AloneTheWindowDoesTheWorkItself) {
    WindowRig rig;
    rig.records.DeviceState.ConnectState = 3;
    rig.records.DeviceState.DeviceState.Changed = StateTrue;
    frmFieldbench &w = rig.load();
    EXPECT_EQ(rig.records.DeviceState.ConnectState, 0);
    EXPECT_EQ(rig.records.DeviceState.DeviceState.Changed, StateFalse);

    for (bool on : {false, true}) {
        w.SetTimer1Enabled(on);
        EXPECT_EQ(w.Timer1.isActive(), on);
    }
    rig.records.DeviceState.DeviceState.Changed = StateTrue;
    w.HandleDeviceStateChange();
    EXPECT_EQ(rig.records.DeviceState.DeviceState.Changed, StateFalse);

    w.ToolButtonState(QStringLiteral("cmdStop"))->Enabled = true;
    w.ShowToolButton(QStringLiteral("cmdStop"));
    QTest::mousePress(w.ToolButton(QStringLiteral("cmdStop")), Qt::LeftButton);
    EXPECT_EQ(w.ToolButtonState(QStringLiteral("cmdStop"))->Tag, "1");
    QTest::mouseRelease(w.ToolButton(QStringLiteral("cmdStop")), Qt::LeftButton);
    EXPECT_TRUE(w.ToolButtonState(QStringLiteral("cmdStop"))->Tag.isEmpty());
    EXPECT_TRUE(rig.port.written.isEmpty());

    const std::function<void(frmFieldbench &)> ends[] = {
        [](frmFieldbench &x) { x.CommandItem(QStringLiteral("EXIT"))->trigger(); },
        [](frmFieldbench &x) { x.EndSession(); },
    };
    for (const auto &end : ends) {
        frmFieldbench &x = rig.load();
        x.show();
        end(x);
        EXPECT_TRUE(waitFor([&] { return !x.isVisible(); }));
    }
}

TEST(FieldbenchLoad, GeometryLimits) {
    struct Case {
        std::optional<qint64> width, height, left, top;
        WindowGeometry expected;
    };
    const int sw = 19200, sh = 14400; // 1280 x 960 pixels
    const Case cases[] = {
        {{}, {}, {}, {}, {10000, 8500, 4600, 2950}},      {500, 999, {}, {}, {1000, 1000, 9100, 6700}},
        {30000, 20000, 100, 200, {sw, sh, 100, 200}},     {8000, 6000, -200, -1, {8000, 6000, 0, 0}},
        {8000, 6000, sw + 1, sh + 1, {8000, 6000, 0, 0}}, {8000, 6000, sw, sh, {8000, 6000, sw, sh}},
        {8001, 6001, {}, {}, {8001, 6001, 5600, 4200}}, // (19200 - 8001) / 2 = 5599.5 rounds to even
    };
    for (const Case &c : cases) {
        const WindowGeometry g = LimitWindowGeometry(c.width, c.height, c.left, c.top, sw, sh);
        EXPECT_EQ(g, c.expected) << g.Width << " " << g.Height << " " << g.Left << " " << g.Top;
    }
    // A screen smaller than the default window: the window takes the screen's size at 0, 0.
    EXPECT_EQ(LimitWindowGeometry({}, {}, {}, {}, 9000, 6000), (WindowGeometry{9000, 6000, 0, 0}));
}

TEST(FieldbenchLoad, StoredDisplayAndMenuSettings) {
    struct Case {
        qint32 minutes;
        int entry;
    };
    // The span keeps the stored minutes; the entry is the one below them.
    for (const Case c : {Case{10, 2}, Case{15, 3}, Case{20, 3}, Case{21, 4}, Case{1, 0}, Case{2000, 10}}) {
        WindowRig rig;
        rig.setDword("DisplaySettings", "SLMGraphTime", c.minutes);
        rig.setDword("DisplaySettings", "SLMGraphMinimum", 30);
        rig.setDword("DisplaySettings", "OCTInterval", 70000); // beyond the 16 bits the window keeps
        rig.setText("DisplaySettings", "OCTSource", "2");      // stored as text, not a number
        rig.setDword("DisplaySettings", "ThirdOCTBandMinimum", -10);
        rig.setDword("MenuSettings", "ShortcutStart", 0x53);
        rig.setDword("MenuSettings", "ShortcutModifierStart", 2);
        rig.setText(nullptr, "DefaultUserName", "Operator A");
        frmFieldbench &w = rig.load();
        EXPECT_EQ(w.Graph.GraphSpan, c.minutes * 600);
        EXPECT_EQ(w.Graph.TimeScaleIndex, c.entry) << c.minutes;
        EXPECT_EQ(w.Graph.GraphTimeStep, w.Graph.TimeScaleTable[size_t(c.entry)].TimeStep);
        EXPECT_EQ(w.Graph.GraphLevelMinimum, 300);
        EXPECT_EQ(w.Spectrum.MonitorInterval, 6);
        EXPECT_EQ(w.Spectrum.DataSource, 1);
        EXPECT_EQ(w.Spectrum.ThirdOctaveBandMin, -10);
        EXPECT_EQ(w.CommandItem("MEASUREMENT:START")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
        EXPECT_EQ(w.DefaultUserName(), "Operator A");
    }
}

TEST(FieldbenchLoad, ClosingStoresTheGeometryAndTheNextStartRestoresIt) {
    WindowRig rig;
    rig.setDword(nullptr, "WindowWidth", 500);
    rig.setDword(nullptr, "WindowPositionX", -200);
    rig.setDword(nullptr, "WindowPositionY", 99999999);
    frmFieldbench &w = rig.load();
    const WindowGeometry first = w.GeometryTwips();
    EXPECT_NEAR(first.Width, 1000, TwipsPerPixel);
    EXPECT_EQ(first.Left, 0);
    EXPECT_EQ(first.Top, 0);

    w.ApplyGeometryTwips({6000, 4500, 1500, 750});
    w.Form_Unload();
    const StoredGeometry stored = ReadStoredGeometry(rig.ctx.Registry());
    EXPECT_EQ(stored.Width, 6000);
    EXPECT_EQ(stored.Height, 4500);
    EXPECT_EQ(stored.Left, 1500);
    EXPECT_EQ(stored.Top, 750);

    frmFieldbench &again = rig.load();
    EXPECT_EQ(again.GeometryTwips(), (WindowGeometry{6000, 4500, 1500, 750}));
}

// The geometry cannot be stored at the close (a file size limit below the settings file's new size): the log
// says so and the file keeps what it had; the program is ending, so nothing is asked.
TEST(FieldbenchLoad, ClosingWithASettingsFileThatCannotBeWritten) {
    WindowRig rig;
    // A file larger than the log, so that the limit stops the settings and not the log line.
    rig.setText(nullptr, "Filler", QString(64 * 1024, QLatin1Char('x')));
    frmFieldbench &w = rig.load();
    w.ApplyGeometryTwips({6000, 4500, 1500, 750});
    const auto bytes = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QString file = rig.ctx.Registry().store().filePath();
    const QByteArray before = bytes(file);
    {
        const FileSizeLimit full(QFileInfo(file).size() + 8);
        w.Form_Unload();
    }
    EXPECT_EQ(bytes(file), before);
    const QByteArray log = bytes(rig.ctx.LogFolder + QStringLiteral("/M214_Kerno.log"));
    EXPECT_TRUE(log.contains(": frmFieldbench.Form_Unload.Error: -2147194455")) << log.toStdString();
    EXPECT_TRUE(rig.prompts.asked.isEmpty());
}

TEST(FieldbenchLoad, ApplicationStateDecidesFirst) {
    WindowRig rig;
    rig.ctx.ApplicationState = 1;
    frmFieldbench &w = rig.load();
    EXPECT_FALSE(w.Timer1.isActive());
    EXPECT_EQ(w.CommandItem("EXIT"), nullptr);

    int shutdowns = 0;
    rig.ctx.ApplicationState = 2;
    rig.window = std::make_unique<frmFieldbench>(rig.ctx, rig.records);
    QObject::connect(rig.window.get(), &frmFieldbench::ShutdownApplication, [&] { ++shutdowns; });
    rig.window->Form_Load();
    EXPECT_EQ(shutdowns, 1);
    EXPECT_FALSE(rig.window->Timer1.isActive());
}

TEST(FieldbenchLoad, TimeScaleSearch) {
    HistoryGraphScale g;
    g.FillTimeScaleTable();
    struct Case {
        qint32 minutes;
        int down, up;
    };
    for (const Case c : {Case{10, 2, 4}, Case{1, 0, 1}, Case{1440, 9, 10}, Case{15, 3, 4}, Case{0, 0, 0}})
        EXPECT_EQ(std::make_pair(g.FindTimeScaleIndex(c.minutes * 600, 1), g.FindTimeScaleIndex(c.minutes * 600, 0)),
                  std::make_pair(c.down, c.up))
            << c.minutes;
}

} // namespace
