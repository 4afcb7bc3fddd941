#include "WindowRig.h"

#include <QHeaderView>
#include <QProgressBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

TEST(FieldbenchLayout, WideningTheWindowWidensThePagesAndTheStorageColumns)
{
    WindowRig rig;
    frmFieldbench &w = rig.load();
    w.show();
    w.resize(900, 600);
    QTreeWidget *list = w.StorageFileList();
    QHeaderView *h = list->header();
    const int pageWidth = w.Page(5)->width();
    const int before[] = {h->sectionSize(0), h->sectionSize(1), h->sectionSize(2), h->sectionSize(3)};
    w.Progress().DisplayProgressBar(30);
    ASSERT_FALSE(w.ProgressBar()->isHidden());

    w.resize(1200, 600);
    // Every page grows with the window; a resize hides the progress bar until the next report.
    for (int panel = 1; panel <= 7; ++panel)
        EXPECT_EQ(w.Page(panel)->width(), pageWidth + 300) << panel;
    EXPECT_TRUE(w.ProgressBar()->isHidden());
    EXPECT_NEAR(h->sectionSize(0), before[0] + 75, 2);
    EXPECT_NEAR(h->sectionSize(1), before[1] + 75, 2);
    // "Status" never grows beyond the width of "Downloaded" and a margin; "Size" takes the rest.
    EXPECT_EQ(h->sectionSize(3), before[3]);
    EXPECT_LE(h->sectionSize(3), list->fontMetrics().horizontalAdvance("Downloaded") + TwipsToPixels(250) + 1);
    EXPECT_NEAR(h->sectionSize(2), before[2] + 150, 3);
}

TEST(FieldbenchLayout, SetupTableScrollsOnlyWhenItsRowsDoNotFit)
{
    WindowRig rig;
    frmFieldbench &w = rig.load();
    w.show();
    w.SelectTab("Setup;1");
    auto *scroll = w.findChild<QWidget *>("VScroll_SetupTable");
    auto *body = w.findChild<QWidget *>("PanelSetupTable_Body");
    w.SetupUserInterface(2144);
    w.resize(900, 400);
    EXPECT_TRUE(scroll->isVisibleTo(&w));
    w.resize(900, 1400);
    EXPECT_FALSE(scroll->isVisibleTo(&w));
    // The header strip lies over the body's top, whose first row starts below it.
    EXPECT_EQ(body->y(), 0);
}

} // namespace
