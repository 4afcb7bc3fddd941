#include "LiveMeter.h"
#include "displays/DisplaySettingsStore.h"
#include "displays/BandDisplayWidget.h"
#include "session/Session.h"
#include "support/WaitFor.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

QString spectraScreenshotFolder() {
    const QString folder = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    return folder;
}

// The user opens a selector's list, puts the row of the text current and presses Enter.
void pickInList(SourcePicker *picker, PickerList *list, const QString &text) {
    QTest::mouseClick(picker, Qt::LeftButton);
    ASSERT_FALSE(list->isHidden()) << text.toStdString() << " enabled " << picker->isEnabled() << " visible "
                                   << picker->isVisible();
    const QList<QListWidgetItem *> rows = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1) << text.toStdString();
    list->setCurrentItem(rows.front());
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(list->isHidden());
}

} // namespace

// Without stored values both displays start alike; a user's choice sends the monitor command of that
// display at once, stores it and leaves the other display as it was.
TEST(FieldbenchSpectra, ChoicesSendTheMonitorCommandAndAreStored) {
    ProgramRig rig;
    frmFieldbench &w = rig.window();
    DeviceStateRecord &state = rig.program->Records().DeviceState;
    state.DeviceType = 2144;
    state.DeviceFeatureFlags.Value = 2;
    w.UpdateMainTabs();
    w.SelectTab(QStringLiteral("ThirdOctave;3"));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, EventWaitMs));
    for (SpectrumDisplayWidget *d : {w.ThirdOctaveSpectrum, w.OctaveSpectrum}) {
        EXPECT_EQ(d->lblMonitorInterval->Caption(), "1 sec");
        EXPECT_EQ(d->lblDisplaySource->Caption(), "A-Weighting");
        EXPECT_EQ(d->Control.YAxis_Min(), 0);
        EXPECT_EQ(d->Control.YAxis_Max(), 150);
    }
    EXPECT_EQ(w.ThirdOctaveSpectrum->Control.OctaveAxisMin(), -20);
    EXPECT_EQ(w.ThirdOctaveSpectrum->Control.OctaveAxisMax(), 13);
    EXPECT_EQ(w.OctaveSpectrum->Control.OctaveAxisMin(), -6);
    EXPECT_EQ(w.OctaveSpectrum->Control.OctaveAxisMax(), 4);

    w.EnableSetupTable(true);
    SpectrumDisplayWidget &third = *w.ThirdOctaveSpectrum;
    pickInList(third.lblMonitorInterval, third.lstMonitorInterval, "Result");
    EXPECT_EQ(rig.sent(), QStringList{"som 15 1"});
    pickInList(third.lblDisplaySource, third.lstDisplaySource, "C-Weighting");
    EXPECT_EQ(rig.sent(), QStringList{"som 15 2"});
    EXPECT_EQ(ReadDisplayDword(rig.ctx.Registry(), "OCTInterval"), 15);
    EXPECT_EQ(ReadDisplayDword(rig.ctx.Registry(), "OCTSource"), 2);
    EXPECT_EQ(w.OctaveSpectrum->MonitorInterval(), 6);
    EXPECT_EQ(w.OctaveSpectrum->DataSource(), 1);

    pickInList(third.lblMonitorInterval, third.lstMonitorInterval, "off");
    EXPECT_EQ(rig.sent(), QStringList{"som 0"});
    EXPECT_EQ(ReadDisplayDword(rig.ctx.Registry(), "OCTInterval"), 0);
    EXPECT_EQ(w.OctaveSpectrum->MonitorInterval(), 6);

    // While the setup table is disabled (a measurement runs) the selectors open nothing.
    w.EnableSetupTable(false);
    QTest::mouseClick(third.lblMonitorInterval, Qt::LeftButton);
    EXPECT_TRUE(third.lstMonitorInterval->isHidden());
    EXPECT_TRUE(rig.sent().isEmpty());
}

// A right click opens the display's pop-up menu, a left or middle click does not; the copy is the control
// inverted, without the clipboard's earlier text.
TEST(FieldbenchSpectra, PopupAndCopy) {
    ProgramRig rig;
    frmFieldbench &w = rig.window();
    w.resize(1000, 700);
    DeviceStateRecord &state = rig.program->Records().DeviceState;
    state.DeviceType = 2144;
    state.DeviceFeatureFlags.Value = 2;
    w.UpdateMainTabs();
    w.SelectTab(QStringLiteral("ThirdOctave;3"));
    w.show();
    SpectrumDisplayWidget &third = *w.ThirdOctaveSpectrum;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, EventWaitMs));
    std::vector<qint16> levels(34);
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = qint16(3000 + 150 * qint16(i % 12));
    third.SetData(1, levels);
    const QRect g = third.GraphRect();
    QMenu *popup = w.CommandBar(QStringLiteral("POPUP_THIRDOCTAVEDISPLAY"));
    ASSERT_NE(popup, nullptr);
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::MiddleButton}) {
        QTest::mouseClick(&third, b, {}, g.center());
        EXPECT_FALSE(popup->isVisible()) << int(b);
    }
    QTest::mouseClick(&third, Qt::RightButton, {}, g.center());
    EXPECT_TRUE(popup->isVisible());
    popup->close();

    QGuiApplication::clipboard()->setText("earlier");
    w.CopyThirdOctaveDisplay();
    const QImage copy = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(copy.isNull());
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasText());
    copy.save(spectraScreenshotFolder() + "/spectrum-third-copy.png");
    const auto at = [&](int x, int y) { return copy.pixel(x, y) & 0xFFFFFFu; };
    EXPECT_EQ(at(2, copy.height() / 2), 0xDFDFDFu); // the control's &H202020
    const QImage &graph = third.Control.Graph();
    // Every pixel of the graph comes back inverted, the columns in their complementary colours and the
    // black graph white; the cursor and texts drawn over it are left out of the comparison.
    int columns = 0, white = 0, compared = 0;
    for (int y = 0; y < graph.height(); y += 3)
        for (int x = 0; x < graph.width(); x += 3) {
            const QRgb drawn = graph.pixel(x, y) & 0xFFFFFFu;
            const QRgb copied = at(g.left() + x, g.top() + y);
            if (copied != (~drawn & 0xFFFFFFu))
                continue;
            ++compared;
            columns += qRed(drawn) != qGreen(drawn) || qGreen(drawn) != qBlue(drawn); // coloured: the columns
            white += copied == 0xFFFFFFu;
        }
    EXPECT_GT(compared, graph.width() * graph.height() / 9 * 3 / 4);
    EXPECT_GT(columns, 50);
    EXPECT_GT(white, 50);
}

// The program on a measuring 2144 that streams spectra: the third-octave tab shows them, an octave spectrum
// switches the tab once, and the selectors stay disabled while the meter measures.
TEST(FieldbenchSpectra, SimulatedMeterSpectra) {
    LiveMeter m(2144, "2.30", 11, 0, [](AppContext &ctx) {
        WriteDisplayDword(ctx.Registry(), "OCTInterval", 6);
    });
    frmFieldbench &w = m.w();
    w.ApplyGeometryTwips(WindowGeometry{});
    w.show();
    // The meter's spectrum monitoring as its setup holds it (sent once its measurement setup is in, which the connect
    // does not wait for), then the user's 1 s through the selector.
    ASSERT_TRUE(waitFor(
        [&] {
            return m.program->DeviceSession()->ConnectPhase == 0 &&
                   std::any_of(m.sim.commandLog.cbegin(), m.sim.commandLog.cend(),
                               [](const QString &c) { return c.startsWith(QLatin1String("som")); });
        },
        EventWaitMs))
        << m.sim.commandLog.join('|').toStdString();
    EXPECT_FALSE(w.ThirdOctaveSpectrum->IntervalEnabled());
    EXPECT_FALSE(w.OctaveSpectrum->SourceEnabled());
    m.sim.sendLine(QStringLiteral("som 6 1")); // as after the user's choice when stopped
    SimLive *live = m.sim.findChild<SimLive *>();
    ASSERT_NE(live, nullptr);
    live->spectrumInterval = 6;
    live->spectrumSource = 1;
    live->thirdOctave = true;
    ASSERT_TRUE(waitFor([&] { return w.ThirdOctaveSpectrum->Control.SumVisible; }, EventWaitMs));
    const Session &session = *m.program->DeviceSession();
    EXPECT_TRUE(session.ThirdOctaveMode);
    w.SelectTab(QStringLiteral("ThirdOctave;3"));
    QTest::qWait(50);
    EXPECT_TRUE(w.grab().save(spectraScreenshotFolder() + "/spectrum-third-2144.png"));

    int tabSwitches = 0;
    QString lastKey = w.SelectedTabKey();
    live->thirdOctave = false;
    ASSERT_TRUE(waitFor(
        [&] {
            if (w.SelectedTabKey() != lastKey) {
                ++tabSwitches;
                lastKey = w.SelectedTabKey();
            }
            return w.OctaveSpectrum->Control.SumVisible && !session.ThirdOctaveMode;
        },
        EventWaitMs));
    EXPECT_EQ(w.OctaveSpectrum->Control.BandValues().size(), 11u);
    // Further octave spectra only draw: two more of them, read by the program and followed by a poll.
    const qint32 from = live->measuringStep();
    const int period = SimLive::SpectrumPeriodSteps(live->spectrumInterval);
    ASSERT_GT(period, 0);
    qint64 sentByThen = -1;
    const auto countSwitch = [&] {
        if (w.SelectedTabKey() != lastKey) {
            ++tabSwitches;
            lastKey = w.SelectedTabKey();
        }
    };
    ASSERT_TRUE(waitFor(
        [&] {
            countSwitch();
            if (sentByThen < 0 && m.sim.pendingOutput() == 0 && live->measuringStep() > from + 2 * period)
                sentByThen = m.sim.bytesSent;
            return sentByThen >= 0 && m.port->bytesRead >= sentByThen;
        },
        EventWaitMs));
    ASSERT_TRUE(m.pollsAnswered(1));
    countSwitch();
    EXPECT_EQ(tabSwitches, 1);
    EXPECT_EQ(w.SelectedTabKey(), "Octave;4");
    EXPECT_TRUE(w.grab().save(spectraScreenshotFolder() + "/spectrum-octave-2144.png"));
}
