#include "ExportDialogRig.h"

#include <gtest/gtest.h>

namespace {

QList<int> tags(const std::vector<ValueListItem> &items) {
    QList<int> out;
    for (const ValueListItem &v : items)
        out << v.Tag;
    return out;
}

QList<int> valueIds(const ExportFileSettings &f) {
    QList<int> out;
    for (int k = 1; k <= f.NumberOfValues; ++k)
        out << f.Values[size_t(k)].ValueId;
    return out;
}

int indexOfTag(const std::vector<ValueListItem> &items, int tag) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].Tag == tag)
            return int(i);
    return -1;
}

// Offered history values of the sample, by ValueListRow: 0:1 1:2 2:3 3:4 4:5 5:6 7:7 8:8 10:9 32:10
// 33:11 34:12 35:13 36:14 37:15.
struct ListRig : ExportDialogRig {
    std::unique_ptr<ExportSettingsController> dlg;
    explicit ListRig(std::initializer_list<ExportValueEntry> values) {
        SetFiles(1);
        engine.DataExportSettings.SelectedStorageChannels[3] = 1;
        SetValues(engine.DataExportSettings.Files[1], values);
        dlg = Open();
    }
    void include(int id) {
        dlg->NotExportedSelected = indexOfTag(dlg->NotExportedValues, id);
        dlg->IncludeValue();
    }
    void exclude(int id) {
        dlg->ExportedSelected = indexOfTag(dlg->ExportedValues, id);
        dlg->ExcludeValue();
    }
};

TEST(ExportDialogValueEditing, OrderedInsertion) {
    struct Case {
        const char *what;
        std::initializer_list<ExportValueEntry> start;
        int included;
        QList<int> expected; // ids, in list and settings order
    } cases[] = {
        // Rows 7, 1, 3 (ids 7, 0, 2) plus row 2 (id 1) goes after row 1; a later row appends.
        {"reordered 5,1,3 plus 2", {{7, 1, 1}, {0, 1, 1}, {2, 1, 1}}, 1, {7, 0, 1, 2}},
        {"reordered plus a later row appends", {{7, 1, 1}, {0, 1, 1}, {2, 1, 1}}, 33, {7, 0, 2, 33}},
        {"5,3 plus 1 goes on top", {{7, 1, 1}, {2, 1, 1}}, 0, {0, 7, 2}},
        {"display order kept", {{0, 1, 1}, {8, 1, 1}, {35, 1, 1}}, 4, {0, 4, 8, 35}},
        {"into an empty list", {}, 8, {8}},
    };
    for (const Case &c : cases) {
        ListRig rig(c.start);
        rig.include(c.included);
        EXPECT_EQ(tags(rig.dlg->ExportedValues), c.expected) << c.what;
        EXPECT_EQ(valueIds(rig.dlg->WorkingSettings.Files[1]), c.expected) << c.what;
        EXPECT_EQ(indexOfTag(rig.dlg->NotExportedValues, c.included), -1) << c.what;
        EXPECT_EQ(rig.dlg->NotExportedSelected, -1);
        EXPECT_EQ(rig.dlg->ExportedSelected, -1);
    }
}

TEST(ExportDialogValueEditing, IncludeAndExcludeIntervals) {
    ListRig rig({{8, 1, 11}});
    ExportFileSettings &f = rig.dlg->WorkingSettings.Files[1];
    ASSERT_EQ(f.Values[1].ExportInterval, 11);
    // Exclude forgets the chosen interval and puts the value back at its place.
    rig.exclude(8);
    EXPECT_EQ(f.NumberOfValues, 0);
    const int back = indexOfTag(rig.dlg->NotExportedValues, 8);
    EXPECT_EQ(back, 7);
    EXPECT_EQ(rig.dlg->NotExportedValues[size_t(back)].SubText, QStringLiteral("10 sec"));
    EXPECT_FALSE(rig.dlg->Panel.ChangeIntervalEnabled);
    // Include stores the storage interval and the natural export interval, shown plain.
    rig.include(8);
    ASSERT_EQ(f.NumberOfValues, 1);
    EXPECT_EQ(f.Values[1].StorageInterval, 8);
    EXPECT_EQ(f.Values[1].ExportInterval, 8);
    EXPECT_EQ(rig.dlg->ExportedValues[0].SubText, QStringLiteral("10 sec"));
    EXPECT_EQ(rig.dlg->ExportedValues[0].SubColour, CellColour::WindowText);
    // Nothing selected: nothing happens.
    rig.dlg->NotExportedSelected = -1;
    rig.dlg->IncludeValue();
    rig.dlg->ExportedSelected = -1;
    rig.dlg->ExcludeValue();
    EXPECT_EQ(f.NumberOfValues, 1);

    // The result list keeps its "Result" cells both ways.
    rig.dlg->SelectTab(3);
    rig.dlg->NotExportedSelected = indexOfTag(rig.dlg->NotExportedValues, 7);
    rig.dlg->IncludeValue();
    const int lae = indexOfTag(rig.dlg->ExportedValues, 7);
    ASSERT_GE(lae, 0);
    EXPECT_EQ(rig.dlg->ExportedValues[size_t(lae)].SubText, QStringLiteral("Result"));
    rig.dlg->ExportedSelected = lae;
    rig.dlg->ExcludeValue();
    EXPECT_EQ(rig.dlg->NotExportedValues[size_t(indexOfTag(rig.dlg->NotExportedValues, 7))].SubText,
              QStringLiteral("Result"));
}

TEST(ExportDialogValueEditing, MoveUpAndDown) {
    ListRig rig({{0, 1, 1}, {3, 1, 1}, {8, 1, 1}});
    ExportSettingsController &d = *rig.dlg;
    d.ExportedSelected = 0;
    d.MoveUp(); // at the top: nothing moves, the selection stays
    EXPECT_EQ(d.ExportedSelected, 0);
    EXPECT_EQ(tags(d.ExportedValues), QList<int>({0, 3, 8}));
    d.MoveDown();
    d.MoveDown();
    EXPECT_EQ(d.ExportedSelected, 2);
    EXPECT_EQ(tags(d.ExportedValues), QList<int>({3, 8, 0}));
    EXPECT_EQ(valueIds(d.WorkingSettings.Files[1]), QList<int>({3, 8, 0}));
    d.MoveDown(); // at the end
    EXPECT_EQ(d.ExportedSelected, 2);
    d.MoveUp();
    EXPECT_EQ(tags(d.ExportedValues), QList<int>({3, 0, 8}));
    EXPECT_EQ(valueIds(d.WorkingSettings.Files[1]), QList<int>({3, 0, 8}));
    EXPECT_EQ(d.ExportedSelected, 1);
}

TEST(ExportDialogValueEditing, IntervalButtonEnabling) {
    // LAFmax (changeable, 1 sec), LAF (not changeable), Overrange (code 1), LAS (code 1 from another
    // measurement).
    ListRig rig({{4, 1, 1}, {3, 1, 1}, {35, 1, 1}, {5, 1, 1}});
    ExportSettingsController &d = *rig.dlg;
    const bool expected[] = {true, false, false, false};
    for (int i = 0; i < 4; ++i) {
        d.EnableChangeExportInterval(i);
        EXPECT_EQ(d.Panel.ChangeIntervalEnabled, expected[i]) << i;
    }
    d.EnableChangeExportInterval(0);
    d.EnableChangeExportInterval(-1);
    EXPECT_FALSE(d.Panel.ChangeIntervalEnabled);
}

TEST(ExportDialogValueEditing, IntervalPopup) {
    struct Case {
        const char *what;
        int storageCode; // of LAeq (id 8), column 1
        int id;
        int stored;   // its stored ExportInterval; 1 gives the natural one
        int top;      // twips
        int form;     // form height, twips
        QStringList firstRows;
        int rows;
        int selected; // -1 none
        int height;
    } cases[] = {
        {"10 sec offers no 15 sec", 8, 8, 1, 0, 20000, {"10 sec", "30 sec", "60 sec"}, 12, 0, 2700},
        {"10 min offers no 15 min", 12, 8, 1, 0, 20000, {"10 min", "30 min", "60 min"}, 7, 0, 1700},
        {"a value that may not change: its natural row", 6, 3, 1, 0, 20000, {"1 sec"}, 1, 0, 500},
        {"62,5 ms: 19 rows, 4100 twips", 2, 8, 1, 0, 20000, {"62,5 ms", "125 ms"}, 19, 0, 4100},
        {"62,5 ms cut at the form", 2, 8, 1, 3000, 7000, {"62,5 ms"}, 19, 0, 3000},
        {"the stored row selected", 8, 8, 11, 0, 20000, {"10 sec"}, 12, 2, 2700},
        {"a stored 15 sec: no row selected", 8, 8, 9, 0, 20000, {"10 sec"}, 12, -1, 2700},
    };
    for (const Case &c : cases) {
        ExportDialogRig rig;
        rig.SetFiles(1);
        rig.Record().StorageIntervals[6] = c.storageCode; // LAeq
        rig.Record().StorageIntervals[1] = 6;             // LAF
        ExportDialogRig::SetValues(rig.engine.DataExportSettings.Files[1], {{qint16(c.id), 1, qint16(c.stored)}});
        auto dlg = rig.Open();
        const auto popup = dlg->FillExportIntervalList(c.id, c.top, c.form);
        ASSERT_EQ(int(popup.Rows.size()), c.rows) << c.what;
        for (int i = 0; i < c.firstRows.size(); ++i)
            EXPECT_EQ(popup.Rows[size_t(i)].first, c.firstRows[i]) << c.what;
        EXPECT_NE(popup.Rows.back().first, QStringLiteral("Result only")) << c.what;
        EXPECT_EQ(popup.Selected, c.selected) << c.what;
        EXPECT_EQ(popup.HeightTwips, c.height) << c.what;
    }
}

TEST(ExportDialogValueEditing, ApplyAndRequests) {
    ListRig rig({{8, 1, 1}, {3, 1, 1}, {35, 1, 1}});
    ExportSettingsController &d = *rig.dlg;
    struct Cell {
        int row;
        const char *text;
        CellColour colour;
    } cells[] = {{11, "60 sec *", CellColour::Blue}, {9, "15 sec", CellColour::DarkRed}, {8, "10 sec", CellColour::WindowText}};
    for (const Cell &cell : cells) {
        d.ApplyExportInterval(8, cell.row);
        EXPECT_EQ(d.WorkingSettings.Files[1].Values[1].ExportInterval, cell.row);
        EXPECT_EQ(d.ExportedValues[0].SubText, QString::fromLatin1(cell.text));
        EXPECT_EQ(d.ExportedValues[0].SubColour, cell.colour);
        EXPECT_EQ(d.ExportedSelected, 0);
    }
    // Requests: the interval column only, a value with a storage interval, never on the result list.
    EXPECT_EQ(d.RightClickRequest(0, true), 8);
    EXPECT_EQ(d.RightClickRequest(0, false), -1);
    EXPECT_EQ(d.RightClickRequest(2, true), -1); // Overrange has no interval
    EXPECT_EQ(d.RightClickRequest(7, true), -1);
    d.ExportedSelected = 1;
    EXPECT_EQ(d.ChangeExportIntervalRequest(), 3); // not changeable, but opens with its one row
    d.SelectTab(3);
    d.ExportedSelected = 0;
    EXPECT_EQ(d.ChangeExportIntervalRequest(), -1);
    EXPECT_EQ(d.RightClickRequest(0, true), -1);
}

} // namespace
