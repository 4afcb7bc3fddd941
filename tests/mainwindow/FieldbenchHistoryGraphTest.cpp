#include "LiveMeter.h"
#include "displays/DisplaySettingsStore.h"
#include "mainwindow/frmFieldbenchSettings.h"
#include "mainwindow/frmGraphProperties.h"
#include "support/WaitFor.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

std::optional<qint32> graphSetting(AppContext &ctx, const char *name) {
    return ReadDisplayDword(ctx.Registry(), name);
}

MeasurementValueRecord liveSecond(qint32 time, qint16 laf) {
    MeasurementValueRecord r;
    r.Time = time;
    r.LAF_Display = laf;
    r.PresentMask = r.ValidMask = r.UpdatedMask = 1 << 1;
    return r;
}

QString screenshotFolder() {
    const QString folder = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    return folder;
}

// What the window shows of a widget: its pixels in the window's backing store, as the last repaints left them.
QImage shownPixels(QWidget &widget) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    QCoreApplication::processEvents();
    QWidget *window = widget.window();
    const QPoint at = widget.mapTo(window, QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), widget.width(), widget.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage freshPixels(QWidget &widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// The labels beside the graph follow it: after a zoom, the properties dialog and the graph moving on with
// new records, the panel shows what a fresh paint of it shows, without any other repaint in between.
TEST(FieldbenchHistoryGraph, LabelsFollowZoomPropertiesAndNewRecords) {
    ProgramRig rig;
    frmFieldbench &w = rig.window();
    w.ApplyGeometryTwips(WindowGeometry{});
    w.SelectTab(QStringLiteral("Display;2"));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, EventWaitMs));
    HistoryGraphPanel &panel = *w.SLMGraphPanel();
    panel.HistoryTraces[0] = {"LAF(Display)", 1};
    panel.lblDisplaySource_SLM[0]->SetCaption("LAF(Display)");
    MeasurementHistory &history = rig.program->Records().History;
    qint32 time = 0;
    const auto addSeconds = [&](int seconds) {
        for (int i = 0; i < seconds; ++i) {
            time += 10;
            history.AddMeasurementValueRecord(liveSecond(time, qint16(600 + (time / 10) % 200)));
            w.UpdateHistoryGraph();
        }
    };
    addSeconds(40);
    const auto expectShownAsFresh = [&](const char *step) {
        const QImage shown = shownPixels(panel);
        const QImage fresh = freshPixels(panel);
        ASSERT_EQ(shown.size(), fresh.size()) << step;
        if (shown != fresh) {
            shown.save(screenshotFolder() + QStringLiteral("/history-labels-shown.png"));
            fresh.save(screenshotFolder() + QStringLiteral("/history-labels-fresh.png"));
        }
        EXPECT_TRUE(shown == fresh) << step;
    };
    expectShownAsFresh("start");
    const auto popupKey = [&](Qt::Key key) {
        QMenu *popup = w.CommandBar(QStringLiteral("POPUP_HISTORYGRAPH"));
        ASSERT_NE(popup, nullptr);
        QTest::mouseClick(&panel, Qt::RightButton, {}, panel.GraphRect().center());
        ASSERT_TRUE(popup->isVisible());
        QTest::keyClick(popup, key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->isVisible(); }, EventWaitMs));
    };
    const QVector<HistoryGraph::AxisLabel> tenMinutes = w.SLMGraph->TimeLabels;
    popupKey(Qt::Key_I); // Zoom In
    EXPECT_EQ(w.Graph.GraphSpan, 5 * 600);
    EXPECT_NE(w.SLMGraph->TimeLabels, tenMinutes);
    expectShownAsFresh("zoom in");
    popupKey(Qt::Key_O); // Zoom Out, twice
    popupKey(Qt::Key_O);
    EXPECT_EQ(w.Graph.GraphSpan, 20 * 600);
    expectShownAsFresh("zoom out");

    popupKey(Qt::Key_P); // Properties: one minute, levels 30 to 110
    QPointer<frmDisplaySettings> dialog;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget *t : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<frmDisplaySettings *>(t); d && d->isVisible())
                    dialog = d;
            return !dialog.isNull();
        },
        EventWaitMs));
    dialog->txtTimeLenghtXAxis->setText("1");
    dialog->txtMinimumYAxis->setText("30");
    dialog->txtMaximumYAxis->setText("110");
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, EventWaitMs));
    EXPECT_EQ(w.Graph.GraphSpan, 600);
    expectShownAsFresh("properties");

    // Past the minute the graph moves on with the data, and its time labels with it.
    const QVector<HistoryGraph::AxisLabel> firstMinute = w.SLMGraph->TimeLabels;
    addSeconds(70);
    EXPECT_GT(w.SLMGraph->Scale.GraphStartTime, 0);
    EXPECT_NE(w.SLMGraph->TimeLabels, firstMinute);
    expectShownAsFresh("moved on");
}

TEST(FieldbenchHistoryGraph, ZoomWritesTheSpan) {
    struct Case {
        qint32 minutes, in, out;
    };
    for (const Case &c : {Case{10, 5, 20}, Case{15, 10, 20}, Case{1, 1, 2}, Case{1440, 720, 1440}}) {
        ProgramRig rig;
        frmFieldbench &w = rig.window();
        w.SLMGraph->UpdateHistoryGraphSetup(c.minutes, 20, 150);
        w.ZoomInHistoryGraph();
        EXPECT_EQ(w.Graph.GraphSpan, c.in * 600);
        EXPECT_EQ(graphSetting(rig.ctx, "SLMGraphTime"), c.in);
        w.SLMGraph->UpdateHistoryGraphSetup(c.minutes, 20, 150);
        w.ZoomOutHistoryGraph();
        EXPECT_EQ(graphSetting(rig.ctx, "SLMGraphTime"), c.out) << c.minutes;
    }
}

// The copy: the panel less 60 twips in height, the graph inverted, labels in black, trace names in their
// inverted colours; the clipboard's earlier text is gone.
TEST(FieldbenchHistoryGraph, CopyPutsTheInvertedGraphOnTheClipboard) {
    ProgramRig rig;
    frmFieldbench &w = rig.window();
    w.resize(900, 600);
    w.SelectTab(QStringLiteral("Display;2"));
    w.show();
    QTest::qWait(20);
    HistoryGraphPanel &panel = *w.SLMGraphPanel();
    panel.HistoryTraces[0] = {"LAF(Display)", 1};
    panel.lblDisplaySource_SLM[0]->SetCaption("LAF(Display)");
    for (qint32 t = 10; t <= 3000; t += 10)
        rig.program->Records().History.AddMeasurementValueRecord(liveSecond(t, qint16(600 + (t / 10) % 200)));
    w.UpdateHistoryGraph();
    QGuiApplication::clipboard()->setText("earlier");
    w.CopyHistoryGraph();
    const QImage copy = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(copy.isNull());
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasText());
    EXPECT_EQ(copy.size(), QSize(panel.width(), panel.height() - 4));
    copy.save(screenshotFolder() + "/history-copy.png");

    const QRect g = panel.GraphRect();
    const HistoryGraph &graph = *w.SLMGraph;
    const auto at = [&](int x, int y) { return copy.pixel(g.left() + x, g.top() + y) & 0xFFFFFF; };
    EXPECT_EQ(at(g.width() - 3, g.height() / 2 + 3), 0xFFFFFFu); // black graph, now white
    ASSERT_FALSE(graph.TimeLabels.isEmpty());
    int grid = 0; // the dotted grid line of the first time label
    for (int y = 1; y < g.height() - 1; ++y)
        grid += at(graph.TimeLabels[0].Position, y) == 0x9F9F9Fu;
    EXPECT_GT(grid, g.height() / 4);
    const MeasurementValueRecord &last = rig.program->Records().History.MeasurementValueHistory()[300];
    EXPECT_EQ(at(graph.Column(last.Time), graph.Row(last.LAF_Display)), 0xFF00FFu); // green inverted
    // Labels in black left of the graph and below it; the trace name in the inverted trace colour.
    // Text is smoothed: count the pixels near the colour.
    const auto count = [&](QRect r, QColor c) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor p = copy.pixelColor(x, y);
                n += std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) < 90;
            }
        return n;
    };
    EXPECT_GT(count(QRect(0, g.top(), g.left() - 1, g.height()), Qt::black), 20);
    EXPECT_GT(count(QRect(g.left(), g.bottom() + 2, g.width(), copy.height() - g.bottom() - 2), Qt::black), 20);
    EXPECT_GT(count(panel.lblDisplaySource_SLM[0]->geometry(), QColor(0xFF, 0x00, 0xFF)), 5);
    EXPECT_EQ(count(panel.lblDisplaySource_SLM[1]->geometry(), QColor(0x00, 0x7F, 0x7F)), 0); // "no Display"
}

// Ten simulated minutes of a measuring 2144 with two traces: both reach the newest second.
TEST(FieldbenchHistoryGraph, TenMinutesOfTheSimulatedMeter) {
    LiveMeter m(2144, "2.30", 11, 0, [](AppContext &ctx) {
        WriteDisplayDword(ctx.Registry(), "SLMHistoryValue0", 2);  // LAF(t)
        WriteDisplayDword(ctx.Registry(), "SLMHistoryValue1", 18); // LAFmin, above the fast level's band
    });
    frmFieldbench &w = m.w();
    w.ApplyGeometryTwips(WindowGeometry{});
    w.SelectTab(QStringLiteral("Display;2"));
    const MeasurementHistory &history = m.program->Records().History;
    ASSERT_TRUE(waitFor([&] { return history.MeasurementValueHistory().Count() > 2; }, EventWaitMs));
    EXPECT_EQ(w.SLMGraph->Traces[0].ValueIndex, 2);
    EXPECT_EQ(w.SLMGraph->Traces[1].ValueIndex, 18);
    SimLive *live = m.sim.findChild<SimLive *>();
    ASSERT_NE(live, nullptr);
    live->setClockRunning(false);
    const qint32 before = history.MeasurementValueHistory().Count();
    for (int i = 0; i < 10 * 60 * 8; ++i) {
        live->step();
        if (i % 16 == 0)
            QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitFor([&] { return history.MeasurementValueHistory().Count() >= before + 600; }, EventWaitMs))
        << history.MeasurementValueHistory().Count();
    // Once the program has read all the meter sent of those minutes, the graph catches up with the history. The
    // meter still answers polls, so the mark is what it had sent once the minutes left its queue.
    const HistoryGraph &g = *w.SLMGraph;
    qint64 mark = -1;
    EXPECT_TRUE(waitFor(
        [&] {
            if (mark < 0 && m.sim.pendingOutput() == 0)
                mark = m.sim.bytesSent;
            return mark >= 0 && m.port->bytesRead >= mark &&
                   g.DrawnValueCount == history.MeasurementValueHistory().Count();
        },
        EventWaitMs))
        << g.DrawnValueCount << " of " << history.MeasurementValueHistory().Count();
    const auto column = [&](qint32 time, QRgb colour) {
        const int x = g.Column(time);
        for (int y = 0; y < g.HeightPixels(); ++y)
            if (g.Visible().pixel(x, y) == colour)
                return true;
        return false;
    };
    const auto &seconds = history.MeasurementValueHistory();
    const auto &fast = history.MeasurementValue125msHistory();
    EXPECT_TRUE(column(seconds[seconds.Count()].Time, 0xFFFF8080)); // LAFmin, &H8080FF
    EXPECT_TRUE(column(fast[fast.Count()].Time, 0xFF00FF00));       // LAF(t), green
    EXPECT_GT(g.Scale.GraphStartTime, 0);                           // moved on with time
    EXPECT_TRUE(w.grab().save(screenshotFolder() + "/display-graph-2144.png"));
}
