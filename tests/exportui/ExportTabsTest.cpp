#include "ExportDialogRig.h"

#include <gtest/gtest.h>
#include <set>

namespace {

QStringList tabKeys(const ExportSettingsController &c) {
    QStringList out;
    for (const ExportTab &t : c.Tabs)
        out << t.Key + QLatin1Char('=') + t.Caption + QLatin1Char('/') + QString::number(t.Tag);
    return out;
}

QString selectedCaption(const ExportSettingsController &c) {
    return c.Tabs[size_t(c.SelectedTab)].Caption;
}

TEST(ExportDialogTabs, KeysCaptionsAndFirstTab) {
    ExportDialogRig rig;
    rig.SetFiles(3);
    auto several = rig.Open();
    EXPECT_EQ(tabKeys(*several), QStringList({"1;0=Additional Information/0", "2;0=ORMEL-Revisor/0", "3;0=Result/0",
                                              "4;0=Result List/0", "5;1=History Data 1/1", "5;2=History data 2/2",
                                              "5;3=History data 3/3"}));
    EXPECT_EQ(selectedCaption(*several), QStringLiteral("Additional Information"));
    EXPECT_TRUE(several->Panel.AdditionalInformationVisible);
    EXPECT_FALSE(several->Panel.ExportFileSetupVisible);
    EXPECT_FALSE(several->Panel.RemoveFileEnabled);

    ExportDialogRig one;
    one.SetFiles(1);
    auto single = one.Open();
    EXPECT_EQ(single->Tabs.size(), 5u);
    EXPECT_EQ(selectedCaption(*single), QStringLiteral("History Data 1"));
    EXPECT_EQ(single->CurrentTabKind, 5);
    EXPECT_EQ(single->CurrentFileNumber, 1);
    EXPECT_FALSE(single->Panel.RemoveFileEnabled);
    EXPECT_EQ(single->Panel.RemoveFileIcon, 2);
}

TEST(ExportDialogTabs, AddAndRemoveFiles) {
    ExportDialogRig rig;
    rig.SetFiles(3);
    auto dlg = rig.Open();

    // Remove file 2 on its tab: the former file 3 takes its place and stays selected.
    dlg->SelectTab(5);
    EXPECT_TRUE(dlg->Panel.RemoveFileEnabled);
    EXPECT_EQ(dlg->Panel.RemoveFileIcon, 1);
    dlg->CommandBarClick(QStringLiteral("ASCIIEXPORT_REMOVEFILE"));
    EXPECT_EQ(dlg->WorkingSettings.NumberOfFiles, 2);
    EXPECT_EQ(dlg->SelectedTab, 5);
    EXPECT_EQ(selectedCaption(*dlg), QStringLiteral("History data 2"));
    EXPECT_EQ(dlg->WorkingSettings.Files[2].FileTitle, QStringLiteral("File3.csv"));
    EXPECT_EQ(dlg->Panel.FileName, QStringLiteral("File3.csv"));

    // Added files count on from the files the dialog opened with.
    dlg->CommandBarClick(QStringLiteral("ASCIIEXPORT_ADDFILE"));
    ASSERT_EQ(dlg->WorkingSettings.NumberOfFiles, 3);
    EXPECT_EQ(dlg->SelectedTab, 6);
    const ExportFileSettings &added = dlg->WorkingSettings.Files[3];
    EXPECT_EQ(added.FileTitle, QStringLiteral("FileName_4.csv"));
    EXPECT_EQ(added.WorkSheetTitle, QStringLiteral("Table 4"));
    EXPECT_EQ(added.Path, rig.exportPath);
    EXPECT_EQ(added.ExportMode, 0);
    EXPECT_EQ(added.ExportEnabled, -1);
    EXPECT_EQ(added.AdditionsSource, 1);
    EXPECT_EQ(added.NumberOfValues, 0);
    EXPECT_EQ(added.SpreadSheetTitle, QStringLiteral("ExcelFile.xml"));
    EXPECT_EQ(added.FileNameAdditions.MeasurementTime, dlg->CsvFileTemplate.FileNameAdditions.MeasurementTime);
    EXPECT_TRUE(dlg->Panel.FolderIsDefault);
    EXPECT_FALSE(dlg->Panel.ClearPathEnabled);
    EXPECT_TRUE(dlg->Panel.ExportEnabledChecked);
    EXPECT_TRUE(dlg->ExportedValues.empty());
    dlg->CommandBarClick(QStringLiteral("ASCIIEXPORT_ADDFILE"));
    EXPECT_EQ(dlg->WorkingSettings.Files[4].FileTitle, QStringLiteral("FileName_5.csv"));
    EXPECT_EQ(dlg->WorkingSettings.Files[4].WorkSheetTitle, QStringLiteral("Table 5"));

    // Removing the last file selects the new last tab; down to one file selects History Data 1.
    dlg->CommandBarClick(QStringLiteral("ASCIIEXPORT_REMOVEFILE"));
    EXPECT_EQ(selectedCaption(*dlg), QStringLiteral("History data 3"));
    dlg->CommandBarClick(QStringLiteral("ASCIIEXPORT_REMOVEFILE"));
    dlg->CommandBarClick(QStringLiteral("ASCIIEXPORT_REMOVEFILE"));
    EXPECT_EQ(dlg->WorkingSettings.NumberOfFiles, 1);
    EXPECT_EQ(selectedCaption(*dlg), QStringLiteral("History Data 1"));
    EXPECT_FALSE(dlg->Panel.RemoveFileEnabled);
    dlg->CommandBarClick(QStringLiteral("ASCIIEXPORT_REMOVEFILE"));
    EXPECT_EQ(dlg->WorkingSettings.NumberOfFiles, 1);
    dlg->CommandBarClick(QStringLiteral("OTHER"));
    EXPECT_EQ(dlg->WorkingSettings.NumberOfFiles, 1);
}

TEST(ExportDialogTabs, PanelPerKindAndShowingChangesNothingButTextPaths) {
    ExportDialogRig rig;
    DataExportSettings &g = rig.engine.DataExportSettings;
    rig.SetFiles(2);
    g.Files[2].ExportMode = 1;
    g.Files[2].SpreadSheetTitle = QStringLiteral("sheet.xml");
    g.Files[2].Path = QStringLiteral("/data/out");
    g.Files[2].FileNameAdditions = {-1, -1, -1};
    g.Result.ExportMode = 0;
    g.Result.Path.clear();
    g.Result.UseTabSeparation = -1;
    g.Revisor.Path.clear();
    g.ResultList.ExportMode = 1;
    g.ResultList.FileNameAdditions = {-1, -1, -1};
    g.ResultList.Path = rig.exportPath.toUpper();
    auto dlg = rig.Open();
    const DataExportSettings before = dlg->WorkingSettings;
    const ExportFileSettings xmlTemplate = dlg->XmlFileTemplate;

    dlg->SelectTab(1); // Revisor
    EXPECT_EQ(dlg->Panel.ModeItems.size(), 1u);
    EXPECT_EQ(dlg->Panel.ModeItems[0].Key, QStringLiteral("kvd"));
    EXPECT_EQ(dlg->Panel.WorkSheet, QStringLiteral("not used"));
    EXPECT_FALSE(dlg->Panel.WorkSheetEnabled);
    EXPECT_FALSE(dlg->Panel.ModeEnabled);
    EXPECT_FALSE(dlg->Panel.ValuesVisible);
    EXPECT_EQ(dlg->WorkingSettings.Revisor.Path, rig.exportPath);

    dlg->SelectTab(2); // Result in text mode
    EXPECT_TRUE(dlg->Panel.TabSeparationVisible);
    EXPECT_TRUE(dlg->Panel.TabSeparationChecked);
    EXPECT_EQ(dlg->Panel.ModeIndex, 0);
    EXPECT_EQ(dlg->WorkingSettings.Result.Path, rig.exportPath);
    EXPECT_TRUE(dlg->Panel.FolderIsDefault);

    dlg->SelectTab(3); // Result List in spreadsheet mode: its Path shown, in any case the default
    EXPECT_EQ(dlg->Panel.ModeIndex, 1);
    EXPECT_FALSE(dlg->Panel.IdTimeEnabled);
    EXPECT_FALSE(dlg->Panel.IncludeIdChecked);
    EXPECT_FALSE(dlg->Panel.IncludeTimeChecked);
    EXPECT_TRUE(dlg->Panel.IncludeSerialChecked);
    EXPECT_TRUE(dlg->Panel.FolderIsDefault);
    EXPECT_FALSE(dlg->Panel.ChangeIntervalVisible);
    EXPECT_TRUE(dlg->Panel.WorkSheetEnabled);

    dlg->SelectTab(5); // file 2 in spreadsheet mode: the folder the engine writes into
    EXPECT_EQ(dlg->CurrentFolder, QStringLiteral("/data/out"));
    EXPECT_FALSE(dlg->Panel.FolderIsDefault);
    EXPECT_TRUE(dlg->Panel.ClearPathEnabled);
    EXPECT_EQ(dlg->Panel.FileName, QStringLiteral("sheet.xml"));
    EXPECT_EQ(dlg->Panel.WorkSheet, QStringLiteral("Sheet 2"));
    EXPECT_EQ(dlg->Panel.ExportFileName,
              rig.engine.BuildFileNameAdditions(1, {-1, -1, -1}) + QStringLiteral("sheet.xml"));
    EXPECT_TRUE(dlg->Panel.ChangeIntervalVisible);
    EXPECT_FALSE(dlg->Panel.ChangeIntervalEnabled);

    dlg->SelectTab(0);
    EXPECT_TRUE(dlg->Panel.AdditionalInformationVisible);

    DataExportSettings expected = before;
    expected.Revisor.Path = rig.exportPath;
    expected.Result.Path = rig.exportPath;
    const DataExportSettings &after = dlg->WorkingSettings;
    EXPECT_EQ(after.Revisor.Path, expected.Revisor.Path);
    EXPECT_EQ(after.Result.Path, expected.Result.Path);
    EXPECT_EQ(after.ResultList.Path, before.ResultList.Path);
    for (int n = 1; n <= 2; ++n) {
        EXPECT_EQ(after.Files[n].Path, before.Files[n].Path);
        EXPECT_EQ(after.Files[n].AdditionsSource, before.Files[n].AdditionsSource);
        EXPECT_EQ(after.Files[n].ExportEnabled, before.Files[n].ExportEnabled);
        EXPECT_TRUE(after.Files[n].SpreadSheetPath.isEmpty());
    }
    EXPECT_EQ(dlg->XmlFileTemplate.FileTitle, xmlTemplate.FileTitle);
}

TEST(ExportDialogTabs, EnableExportTargetDisablesThePanelButTheBox) {
    ExportDialogRig rig;
    rig.SetFiles(1);
    rig.engine.DataExportSettings.Files[1].ExportMode = 1;
    auto dlg = rig.Open();
    dlg->EnableExportTarget(false);
    EXPECT_EQ(dlg->WorkingSettings.Files[1].ExportEnabled, 0);
    const ExportPanelState &p = dlg->Panel;
    EXPECT_FALSE(p.SettingsEnabled || p.ModeEnabled || p.WorkSheetEnabled || p.FileNameEnabled || p.ValuesEnabled ||
                 p.IncludeEnabled || p.ExcludeEnabled);
    dlg->EnableExportTarget(true);
    EXPECT_EQ(dlg->WorkingSettings.Files[1].ExportEnabled, -1);
    EXPECT_TRUE(p.SettingsEnabled && p.ModeEnabled && p.WorkSheetEnabled && p.IncludeEnabled);
    dlg->SelectTab(2); // the result in text mode: no worksheet
    dlg->EnableExportTarget(true);
    EXPECT_FALSE(p.WorkSheetEnabled);
    EXPECT_TRUE(p.ModeEnabled);
}

QStringList listed(const std::vector<ValueListItem> &items) {
    QStringList out;
    for (const ValueListItem &v : items) {
        QString s = v.Text;
        if (v.HasSubItem) {
            s += QLatin1Char('|') + v.SubText;
            if (v.SubColour == CellColour::DarkRed)
                s += QStringLiteral("(red)");
            else if (v.SubColour == CellColour::Blue)
                s += QStringLiteral("(blue)");
        }
        out << s;
    }
    return out;
}

TEST(ExportDialogValueLists, DisplayOrderAndCells) {
    ExportDialogRig rig;
    rig.SetFiles(1);
    rig.engine.DataExportSettings.SelectedStorageChannels[3] = 1; // LAS from another measurement
    ExportDialogRig::SetValues(rig.engine.DataExportSettings.Files[1],
                               {{8, 1, 9}, {3, 1, 1}, {35, 1, 1}, {4, 1, 11}, {33, 1, 15}});
    ExportDialogRig::SetValues(rig.engine.DataExportSettings.ResultList, {{7, 1, 0}, {0, 1, 0}});
    auto dlg = rig.Open();
    ASSERT_EQ(dlg->CurrentTabKind, 5);
    EXPECT_EQ(listed(dlg->NotExportedValues),
              QStringList({"Device Date+Time|1 sec", "Device Time|1 sec", "Sample Time|1 sec", "LAS|", "LCpeak|1 sec",
                           "LAFT|5 sec", "1/3 Octave Z *|10 min", "1/3 Octave C *|10 min", "Underrange|",
                           "Marker|"}));
    EXPECT_EQ(listed(dlg->ExportedValues),
              QStringList({"LAeq|15 sec(red)", "LAF|1 sec", "Overrange|", "LAFmax|60 sec *(blue)",
                           "1/3 Octave A|30 min *(blue)"}));
    EXPECT_TRUE(dlg->NotExportedValues[6].TextBlue());
    EXPECT_EQ(dlg->NotExportedValues[6].Kind, 4);
    EXPECT_EQ(dlg->ValueListRow[5], 6); // LAS, sixth offered
    EXPECT_EQ(dlg->ValueListRow[8], 8); // LAeq, among the offered in display order
    EXPECT_EQ(dlg->ValueListRow[9], 0);  // result only: not offered

    dlg->SelectTab(3);
    EXPECT_EQ(listed(dlg->ExportedValues), QStringList({"LAE (1s)|Result", "Storage File ID"}));
    EXPECT_EQ(listed(dlg->NotExportedValues).mid(0, 4),
              QStringList({"Device Date+Time|Result", "Device Time|Result", "Duration", "LAFmax|Result"}));
}

TEST(ExportDialogValueLists, CanChangeExportInterval) {
    const std::set<int> changeable = {4, 6, 7, 8, 9, 10, 12, 13, 14, 18, 19, 21, 22, 23, 26, 27, 29, 32, 33, 34};
    for (int id = -1; id <= 41; ++id)
        EXPECT_EQ(ExportSettingsController::CanChangeExportInterval(id), changeable.count(id) == 1) << id;
}

} // namespace
