#include "LiveMeter.h"
#include "displays/HistoryGraphPanel.h"
#include "displays/LiveValueBoard.h"
#include "link/LinkRecords.h"
#include "mainwindow/frmFieldbenchSettings.h"
#include "meter-sim/SimLive.h"
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimSession.h"
#include "platform/PortTable.h"
#include "platform/QtSerialPort.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>


// A measuring 2144 fills the panel once a second; a bracketed value shows "---"; a click asks the meter to
// show a value, whose row the state reply then highlights; after an unplug every row is back to "---".
TEST(FieldbenchLiveValues, MeasuringMeterFillsThePanel) {
    LiveMeter m(2144, "2.30", 11, 1u << 8); // LAeq always bracketed: never a valid number
    frmFieldbench &w = m.w();
    w.ApplyGeometryTwips(WindowGeometry{}); // the default 10000 x 8500 twips
    w.SelectTab(QStringLiteral("Display;2"));
    ASSERT_TRUE(waitFor([&] { return m.row(0).contains(':') && LiveMeter::isLevel(m.row(1)); }, 20000))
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
    waitFor([] { return false; }, 1200);
    const QString folder = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(w.grab().save(folder + "/display-live-2144.png"));

    QTest::mouseClick(b.DisplayValue[3], Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return m.sim.commandLog.contains("sdv 2"); }, 3000));
    const QColor highlight(w.ValueHighlightColor & 0xFF, (w.ValueHighlightColor >> 8) & 0xFF,
                           (w.ValueHighlightColor >> 16) & 0xFF);
    EXPECT_TRUE(waitFor([&] { return b.DisplayValue[3]->palette().color(QPalette::Window) == highlight; }, 5000));

    simSession(m.sim).unplug();
    EXPECT_TRUE(waitFor(
        [&] {
            for (int i = 0; i < LiveValueRowCount; ++i)
                if (m.row(i) != "---" && m.row(i) != " ---")
                    return false;
            return true;
        },
        8000));
}
