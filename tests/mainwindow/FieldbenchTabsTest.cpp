/*
 * Checks that the main tabs, the panel shown under them and the commands a tab sends follow the
 * device's variant, feature flags and flash size. The tests write those values straight into the
 * device state, let UpdateMainTabs rebuild the tab row, and then read the tab keys, the visible
 * panel and the sent commands. A key such as "Data;5" carries the number of its panel after the
 * semicolon, so selected tab and visible panel can be checked against each other.
 */
#include "WindowRig.h"

#include "mainwindow/frmFieldbenchRules.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

// Sets the numbers directly, as if the device had already answered, so a test needs no reply
// traffic before it calls UpdateMainTabs.
void identify(LinkRecords &r, int type, int features, int flash) {
    r.DeviceState.DeviceType = qint16(type);
    r.DeviceState.DeviceFeatureFlags.Value = qint16(features);
    r.DeviceState.DeviceFlashSize.Value = qint16(flash);
}

TEST(FieldbenchTabs, UpdateMainTabsFollowsTheVariant) {
    struct Case {
        int type, features, flash;
        bool thirdOctave;
        QStringList tabs;
    };
    // Across these cases the Data tab depends on a flash size other than 0, and a spectrum tab on
    // a 2144 with feature value 2. ThirdOctaveMode then only picks which of the two spectrum tabs
    // that is.
    const Case cases[] = {
        {2141, 0, 8, true, {"Setup;1", "Display;2", "Data;5", "Info;6"}},
        {2142, 0, 0, true, {"Setup;1", "Display;2", "Info;6"}},
        {2143, 0, 8, true, {"Setup;1", "Display;2", "Data;5", "Info;6"}},
        {2144, 2, 32, true, {"Setup;1", "Display;2", "ThirdOctave;3", "Data;5", "Info;6"}},
        {2144, 2, 32, false, {"Setup;1", "Display;2", "Octave;4", "Data;5", "Info;6"}},
        {2144, 0, 32, true, {"Setup;1", "Display;2", "Data;5", "Info;6"}},
        {2145, 2, 0, true, {"Setup;1", "Display;2", "Info;6"}}, // never a spectrum tab
        {2145, 0xFF, 8, false, {"Setup;1", "Display;2", "Data;5", "Info;6"}},
    };
    for (const Case &c : cases) {
        WindowRig rig;
        frmFieldbench &w = rig.load();
        identify(rig.records, c.type, c.features, c.flash);
        w.Shown().ThirdOctaveMode = c.thirdOctave;
        w.UpdateMainTabs();
        EXPECT_EQ(w.TabKeys(), c.tabs) << c.type;
        // Adding tabs leaves the selection and sends nothing.
        EXPECT_EQ(w.SelectedTabKey(), "Display;2");
        EXPECT_TRUE(rig.sent().isEmpty());

        // After a disconnect the cleared state takes the added tabs away again.
        ClearDeviceState(rig.records.DeviceState);
        w.UpdateMainTabs();
        EXPECT_EQ(w.TabKeys(), QStringList({"Setup;1", "Display;2", "Info;6"}));
        EXPECT_EQ(w.VisiblePanel(), 2);
    }
}

TEST(FieldbenchTabs, SpectrumModeSwapsTheTabInPlace) {
    WindowRig rig;
    frmFieldbench &w = rig.load();
    identify(rig.records, 2144, 2, 32);
    w.UpdateMainTabs();
    w.SelectTab("ThirdOctave;3");
    EXPECT_EQ(w.VisiblePanel(), 3);

    // The other spectrum tab takes the same place, between Display and Data, and the selection
    // moves with it, so the visible panel goes from 3 to 4 and not back to Display.
    w.Shown().ThirdOctaveMode = false;
    w.UpdateMainTabs();
    EXPECT_EQ(w.TabKeys(), QStringList({"Setup;1", "Display;2", "Octave;4", "Data;5", "Info;6"}));
    EXPECT_EQ(w.SelectedTabKey(), "Octave;4");
    EXPECT_EQ(w.VisiblePanel(), 4);

    w.Shown().ThirdOctaveMode = true;
    w.UpdateMainTabs();
    EXPECT_EQ(w.SelectedTabKey(), "ThirdOctave;3");
    EXPECT_EQ(w.VisiblePanel(), 3);
}

TEST(FieldbenchTabs, RemovedDataTabLeavesThePanelOfTheSelectedTab) {
    WindowRig rig;
    frmFieldbench &w = rig.load();
    identify(rig.records, 2143, 0, 8);
    w.UpdateMainTabs();
    w.SelectTab("Data;5");
    EXPECT_EQ(rig.sent(), QStringList({"gfi"}));
    rig.records.DeviceState.DeviceFlashSize.Value = 0;
    w.UpdateMainTabs();
    EXPECT_FALSE(w.TabKeys().contains("Data;5"));
    // Compared with the selected tab's own key, so the test leaves open which tab takes over once
    // Data is gone.
    EXPECT_EQ(w.VisiblePanel(), PanelNumber(w.SelectedTabKey()));
}

TEST(FieldbenchTabs, ClickSendsTheReadsOfThePanel) {
    struct Case {
        int type;
        const char *tab;
        QStringList sent;
        bool levelMarks;
    };
    // Every case runs with feature value 2 and flash size 8, so the Data tab exists to be
    // selected. Only the 2144 adds "gpc" to the Setup reads, and only Display shows the two level
    // marks.
    const Case cases[] = {
        {2144, "Setup;1", {"gdc", "gmv", "gsc", "gmc", "gpc"}, false},
        {2143, "Setup;1", {"gdc", "gmv", "gsc", "gmc"}, false},
        {2143, "Data;5", {"gfi"}, false},
        {2143, "Info;6", {}, false},
        {2143, "Display;2", {}, true},
    };
    for (const Case &c : cases) {
        WindowRig rig;
        frmFieldbench &w = rig.load();
        identify(rig.records, c.type, 2, 8);
        w.UpdateMainTabs();
        // Planted so that an empty text further down proves that selecting the tab cleared it.
        w.StatusPanel("DynamicInfo")->setText("stale");
        w.SelectTab(c.tab);
        EXPECT_EQ(rig.sent(), c.sent) << c.tab;
        EXPECT_EQ(w.StatusPanel("OverflowState")->isVisibleTo(&w), c.levelMarks) << c.tab;
        EXPECT_EQ(w.StatusPanel("UnderrangeState")->isVisibleTo(&w), c.levelMarks) << c.tab;
        // Before the meter has said what it takes and holds, no tab shows a figure: an earlier one would be another
        // meter's.
        EXPECT_TRUE(w.StatusPanel("DynamicInfo")->text().isEmpty()) << c.tab;
        EXPECT_EQ(w.VisiblePanel(), QString::fromLatin1(c.tab).back().digitValue());
    }
}

TEST(FieldbenchTabs, WithoutAnOpenPortNothingIsSent) {
    WindowRig rig;
    frmFieldbench &w = rig.load();
    rig.com->CloseCOMPort();
    // Emptied after the close, so that nothing written while loading or closing counts against the
    // selection.
    rig.port.written.clear();
    w.SelectTab("Setup;1");
    EXPECT_TRUE(rig.port.written.isEmpty());
    EXPECT_EQ(w.VisiblePanel(), 1);
}

} // namespace
