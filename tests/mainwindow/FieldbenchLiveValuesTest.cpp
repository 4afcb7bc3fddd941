#include "LiveMeter.h"
#include "displays/HistoryGraphPanel.h"
#include "displays/HistorySources.h"
#include "displays/LiveValueBoard.h"
#include "link/LinkRecords.h"
#include "mainwindow/frmFieldbenchPanels.h"
#include "mainwindow/frmFieldbenchSettings.h"
#include "mainwindow/frmFieldbenchSetupTable.h"
#include "meter-sim/SimLive.h"
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimSession.h"
#include "platform/PortTable.h"
#include "platform/QtSerialPort.h"
#include "platform/RegistryStore.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QImage>
#include <vector>
#include <gtest/gtest.h>


// A measuring 2144 fills the panel once a second; a bracketed value shows "---"; a click asks the meter to
// show a value, whose row the state reply then highlights; after an unplug every row is back to "---".
TEST(FieldbenchLiveValues, MeasuringMeterFillsThePanel) {
    LiveMeter m(2144, "2.30", 11, 1u << 8); // LAeq always bracketed: never a valid number
    frmFieldbench &w = m.w();
    w.ApplyGeometryTwips(WindowGeometry{}); // the default 10000 x 8500 twips
    w.SelectTab(QStringLiteral("Display;2"));
    ASSERT_TRUE(waitFor([&] { return m.row(0).contains(':') && LiveMeter::isLevel(m.row(1)); }, EventWaitMs))
        << m.sim.commandLog.join('|').toStdString();
    EXPECT_EQ(m.row(6), " ---"); // LAeq, bracketed since the connection
    EXPECT_TRUE(LiveMeter::isLevel(m.row(8))) << m.row(8).toStdString(); // LAFTeq
    EXPECT_TRUE(LiveMeter::isLevel(m.row(27))) << m.row(27).toStdString(); // LApeak of the 2144

    // Every row, the raw levels included, lies inside the panel at the default window size.
    LiveValueBoard &b = m.board();
    for (int i = 0; i < LiveValueRowCount; ++i) {
        EXPECT_FALSE(b.DisplayValue[size_t(i)]->isHidden()) << i;
        EXPECT_LE(b.DisplayValue[size_t(i)]->geometry().bottom(), b.height()) << i;
    }
    EXPECT_LE(b.RawValue[2]->geometry().bottom(), b.height());
    EXPECT_GT(b.height(), 0);
    // The picture shows the next second's record.
    const MeasurementHistory &history = m.program->Records().History;
    const qint32 seconds = history.MeasurementValueHistory().Count();
    EXPECT_TRUE(waitFor([&] { return history.MeasurementValueHistory().Count() > seconds; }, EventWaitMs));
    const QString folder = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(w.grab().save(folder + "/display-live-2144.png"));

    QTest::mouseClick(b.DisplayValue[3], Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return m.sim.commandLog.contains("sdv 2"); }, EventWaitMs));
    const QColor highlight(w.ValueHighlightColor & 0xFF, (w.ValueHighlightColor >> 8) & 0xFF,
                           (w.ValueHighlightColor >> 16) & 0xFF);
    EXPECT_TRUE(waitFor([&] { return b.DisplayValue[3]->palette().color(QPalette::Window) == highlight; }, EventWaitMs));

    simSession(m.sim).unplug();
    EXPECT_TRUE(waitFor(
        [&] {
            for (int i = 0; i < LiveValueRowCount; ++i)
                if (m.row(i) != "---" && m.row(i) != " ---")
                    return false;
            return true;
        },
        EventWaitMs));
}

// The panel's value texts as painted, on a 2144 in a window of 420 pixels' width, from its default height down to
// its smallest: each value's ink is found in a picture of its label alone, and stands in the panel's picture
// just as there (no neighbour painted over it) without touching another's; below the rows' height the panel
// cuts them at its edge instead of writing them over each other.
TEST(FieldbenchLiveValues, NoValueIsWrittenOverAnotherInASmallWindow) {
    LiveMeter m(2144, "2.30", 10);
    frmFieldbench &w = m.w();
    w.ApplyGeometryTwips(WindowGeometry{});
    w.show();
    w.SelectTab(QStringLiteral("Display;2"));
    LiveValueBoard &b = m.board();
    ASSERT_TRUE(waitFor([&] { return b.DisplayValue[27]->isVisible(); }, EventWaitMs));
    ASSERT_TRUE(m.pollsAnswered());
    std::vector<QLabel *> values;
    for (QLabel *l : b.DisplayValue)
        if (l->isVisible())
            values.push_back(l);
    for (QLabel *l : b.RawValue)
        values.push_back(l);
    for (QLabel *l : values)
        l->setText(QStringLiteral("188.8"));

    const int defaultHeight = w.height();
    w.resize(420, 1);
    const int smallest = w.height();
    ASSERT_LT(smallest, 300);
    std::vector<int> heights{300, smallest};
    for (int h = defaultHeight; h > smallest; h -= 9)
        heights.push_back(h);
    for (const int height : heights) {
        w.resize(420, height);
        SCOPED_TRACE(height);
        const QImage panel = b.grab().toImage().convertToFormat(QImage::Format_RGB32);
        std::vector<std::pair<QLabel *, QRect>> drawn;
        QStringList faults;
        for (QLabel *l : values) {
            const QImage own = l->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRgb back = own.pixel(0, 0);
            QRect ink;
            for (int y = 0; y < own.height(); ++y)
                for (int x = 0; x < own.width(); ++x)
                    if (own.pixel(x, y) != back)
                        ink |= QRect(x, y, 1, 1);
            ink = ink.translated(l->pos()) & panel.rect();
            if (ink.isEmpty())
                continue; // below the panel's edge
            int painted = 0;
            for (int y = ink.top(); y <= ink.bottom(); ++y)
                for (int x = ink.left(); x <= ink.right(); ++x)
                    painted += panel.pixel(x, y) != own.pixel(x - l->x(), y - l->y());
            if (painted != 0)
                faults << l->objectName() + QStringLiteral(" painted over");
            for (const auto &[other, rect] : drawn)
                if (rect.intersects(ink))
                    faults << l->objectName() + QStringLiteral(" over ") + other->objectName();
            drawn.emplace_back(l, ink);
        }
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral(", ")).toStdString();
        if (height >= 300) {
            EXPECT_GT(drawn.size(), 3u) << "the rows at the panel's top show";
        }
    }
}

// The LAE, LCpeak> and LAFn captions follow the meter's setup once it measures, in the panel and in the
// history graph's sources, and again after the user changes a threshold and applies it.
TEST(FieldbenchLiveValues, OptionCaptionsFollowTheMeterSetup) {
    LiveMeter m(2144, "2.30", 10);
    SimSetupModel &setup = m.sim.device.connect.setup;
    setup.laeWeighting = 0;
    setup.thresholds = {135, 137, 140};
    setup.percentiles = {5, 50, 95};
    setup.liveValueMask = 0x7FFFFFFF;
    frmFieldbench &w = m.w();
    const auto names = [&] {
        QStringList out;
        for (int row : {7, 10, 11, 12, 13, 14, 15})
            out << m.board().lblDisplayValue[size_t(row)]->text();
        return out;
    };
    const auto sources = [&] {
        QStringList out;
        for (const SourceItem &item : w.SLMGraphPanel()->SourceItems())
            if (item.Data >= 15 && item.Data <= 17)
                out << item.Text;
        return out;
    };
    const QStringList design = names();
    ASSERT_TRUE(waitFor([&] { return w.SetupWidgets().lblLAFnPercentSetting[3]->Valid; }, EventWaitMs))
        << m.sim.commandLog.join('|').toStdString();
    // Not while the meter is stopped.
    ASSERT_TRUE(m.pollsAnswered());
    EXPECT_EQ(names(), design);

    m.sim.device.state = 11;
    const QStringList fromMeter{"LAE (1s): ",     "LCpeak> 135dB:", "LCpeak> 137dB:", "LCpeak> 140dB:",
                                "LAF05:",         "LAF50:",         "LAF95:"};
    EXPECT_TRUE(waitFor([&] { return names() == fromMeter; }, EventWaitMs)) << names().join('|').toStdString();
    EXPECT_EQ(sources(), (QStringList{"LAF05", "LAF50", "LAF95"}));

    m.sim.device.state = 10;
    ASSERT_TRUE(waitFor([&] { return m.program->Records().DeviceState.DeviceState.Value == 10; }, EventWaitMs));
    w.SelectTab(QStringLiteral("Setup;1"));
    const CellRef second{CellFamily::PeakLevel, 2};
    ASSERT_TRUE(waitFor([&] { return w.SetupTab().SetupEdit->Offer(second).Opens; }, EventWaitMs));
    w.SetupTab().SetupEdit->Apply(second, 6); // "> 130 dB"
    w.ShowSetupTableCells();
    w.ApplySetupButton()->click();
    ASSERT_TRUE(waitFor([&] { return setup.thresholds[1] == 130; }, EventWaitMs));
    m.sim.device.state = 11;
    QStringList changed = fromMeter;
    changed[2] = "LCpeak> 130dB:";
    EXPECT_TRUE(waitFor([&] { return names() == changed; }, EventWaitMs)) << names().join('|').toStdString();
}

// What the live panel and the "rv" reply write lands on the window's own controls: each status panel its
// own picture, the Mark button its state, the raw levels their labels.
TEST(FieldbenchLiveValues, TheLiveDisplayWritesTheWindowsControls) {
    ProgramRig rig;
    frmFieldbench &w = rig.window();
    LiveValueView &live = w.LiveDisplay();

    live.SetStatusIcon(LiveValueView::Overflow, 3);
    live.SetStatusIcon(LiveValueView::Underrange, 5);
    EXPECT_EQ(w.PanelPictureKey("OverflowState"), "3");
    EXPECT_EQ(w.PanelPictureKey("UnderrangeState"), "5");
    live.SetRecordPicture({"RecordHalfFullRed", "4"});
    EXPECT_EQ(w.PanelPictureKey("RecordState"), "RecordHalfFullRed");
    EXPECT_EQ(w.PanelTag("RecordState"), "4");
    EXPECT_EQ(live.RecordPictureTag(), "4");

    live.SetMarkerPanelVisible(true);
    EXPECT_TRUE(w.StatusPanel("MarkerState")->isVisibleTo(&w));
    EXPECT_TRUE(live.MarkerPanelVisible());
    EXPECT_FALSE(live.MarkButtonHeld());
    w.ToolButtonState("cmdMark")->Tag = "1";
    EXPECT_TRUE(live.MarkButtonHeld());
    live.SetMarkPicture("MarkPressedEnabledON");
    EXPECT_EQ(w.ToolButton("cmdMark")->PictureKey(), "MarkPressedEnabledON");

    // 1000 and 100 as floats; bit 0 of the flags: overloaded, in red.
    rig.port->receive("rv 1 0 447A0000 42C80000\r");
    QLabel *la = w.findChild<QLabel *>("RawValueLA");
    ASSERT_TRUE(waitFor([&] { return la->text() == "30.0"; }));
    EXPECT_EQ(w.findChild<QLabel *>("RawValueLCpeak")->text(), "40.0");
    EXPECT_EQ(la->palette().color(QPalette::WindowText), QColor(Qt::red));
}
