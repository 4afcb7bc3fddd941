#include "displays/DisplaySettingsStore.h"
#include "displays/HistoryGraphPanel.h"
#include "link/AppContext.h"
#include "link/MeasurementHistory.h"
#include "support/TempEnv.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Pickers {
    TempEnv env;
    AppContext ctx;
    MeasurementHistory history;
    HistoryGraph graph{history};
    HistoryGraphPanel panel{ctx.Registry(), graph};
    std::array<QString, 32> names;
    int redraws = 0;

    Pickers() {
        for (int i = 0; i < 31; ++i)
            names[size_t(i)] = QStringLiteral("S%1").arg(i);
        QObject::connect(&panel, &HistoryGraphPanel::TracesChanged, [this] { ++redraws; });
        panel.resize(600, 300);
    }
    std::optional<qint32> stored(int t) {
        return ReadDisplayDword(ctx.Registry(), TraceValueName(t).toLatin1().constData());
    }
    void choose(int picker, int row, Qt::Key key) {
        panel.OpenListView(picker);
        panel.lstDisplaySource_SLM->setCurrentRow(row);
        QTest::keyClick(panel.lstDisplaySource_SLM, key);
    }
};

} // namespace

// A stored source the meter does not deliver shows "no Display" and stays stored; Enter applies and stores,
// Esc stores nothing; two pickers may share a source; a click applies the row under the pointer.
TEST(TracePickers, RestoreChooseAndStore) {
    Pickers p;
    WriteDisplayDword(p.ctx.Registry(), TraceValueName(0), 8);
    WriteDisplayDword(p.ctx.Registry(), TraceValueName(1), 9);
    WriteDisplayDword(p.ctx.Registry(), TraceValueName(2), 31);
    p.panel.InitSLMDisplaySources((1 << 2) | (1 << 8), p.names);
    EXPECT_EQ(p.panel.HistoryTraces[0], (HistoryTrace{"S8", 8}));
    EXPECT_EQ(p.panel.HistoryTraces[1], (HistoryTrace{"no Display", 0}));
    EXPECT_EQ(p.panel.HistoryTraces[2], (HistoryTrace{"no Display", 0}));
    EXPECT_EQ(p.panel.lblDisplaySource_SLM[0]->Caption(), "S8");
    EXPECT_EQ(p.stored(1), 9);
    EXPECT_EQ(p.stored(2), 31);
    EXPECT_EQ(p.panel.lstDisplaySource_SLM->count(), 3);
    EXPECT_EQ(p.redraws, 0);

    // Opening picker 0 selects its source; Esc leaves trace and registry alone.
    p.panel.OpenListView(0);
    EXPECT_EQ(p.panel.lstDisplaySource_SLM->currentRow(), 2);
    EXPECT_TRUE(p.panel.lblDisplaySource_SLM[0]->IsOpen());
    p.panel.lstDisplaySource_SLM->setCurrentRow(1);
    QTest::keyClick(p.panel.lstDisplaySource_SLM, Qt::Key_Escape);
    EXPECT_FALSE(p.panel.lstDisplaySource_SLM->isVisible());
    EXPECT_FALSE(p.panel.lblDisplaySource_SLM[0]->IsOpen());
    EXPECT_EQ(p.panel.HistoryTraces[0].ValueIndex, 8);
    EXPECT_EQ(p.redraws, 0);

    // Enter on picker 3 takes the same source as picker 0.
    p.choose(3, 2, Qt::Key_Return);
    EXPECT_EQ(p.panel.HistoryTraces[3], (HistoryTrace{"S8", 8}));
    EXPECT_EQ(p.stored(3), 8);
    EXPECT_EQ(p.redraws, 1);

    // A click on "no Display" stores 0.
    p.panel.OpenListView(0);
    QListWidget *list = p.panel.lstDisplaySource_SLM;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(p.panel.HistoryTraces[0], (HistoryTrace{"no Display", 0}));
    EXPECT_EQ(p.stored(0), 0);
    EXPECT_EQ(p.redraws, 2);

    // The LAFn renames reach the list item by its data and the pickers showing it.
    p.panel.InitSLMDisplaySources((1 << 15) | (1 << 16), p.names);
    p.choose(1, 1, Qt::Key_Enter);
    p.panel.SetLAFnSourceText(15, "LAF05");
    EXPECT_EQ(p.panel.lstDisplaySource_SLM->item(1)->text(), "LAF05");
    EXPECT_EQ(p.panel.lblDisplaySource_SLM[1]->Caption(), "LAF05");
    EXPECT_EQ(p.panel.lblDisplaySource_SLM[2]->Caption(), "no Display");
}

// A right click on the panel opens the pop-up; the other buttons do not.
TEST(TracePickers, RightClickOpensThePopup) {
    Pickers p;
    int popups = 0;
    QObject::connect(&p.panel, &HistoryGraphPanel::PopupRequested, [&](const QPoint &) { ++popups; });
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton})
        QTest::mouseClick(&p.panel, b, {}, QPoint(300, 200));
    EXPECT_EQ(popups, 1);
}
