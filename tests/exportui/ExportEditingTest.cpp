/*
 * Tests the editing handlers of ExportSettingsController without a window, by calling them as the
 * controls would. A test prepares the engine's settings or record in a fresh ExportDialogRig,
 * calls Open, selects a tab and then triggers a handler. Changes made on the engine must come
 * before Open, because from then on the handlers edit WorkingSettings. Results are read from
 * there, from Panel and CurrentFolder, and from the csv and xml templates that a marked history
 * file passes its settings to. Folder dialogs and messages go through the rig's prompts, which
 * supply queued answers and record what was asked.
 */
#include "ExportDialogRig.h"
#include "support/StartedIn.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// Finds a tab by its key, so the tables need not depend on tab positions. The character before the
// semicolon names the target: 2 the Revisor file, 3 the result, 4 the result list, 5 a history
// file, whose number follows. An unknown key gives -1, which callers hand to SelectTab unchecked.
int tabOf(const ExportSettingsController &c, const char *key) {
    for (size_t i = 0; i < c.Tabs.size(); ++i)
        if (c.Tabs[i].Key == QLatin1String(key))
            return int(i);
    return -1;
}

// Switching the export mode of each kind of target; for history files with each AdditionsSource.
TEST(ExportDialogEditing, ExportModeSwitch) {
    // AdditionsSource records where a history file's name additions come from: 1 the template, 2
    // the file itself as marked in text mode, 3 the same in sheet mode. A switch keeps the file's
    // own additions only if they were marked in the mode being entered; otherwise it takes that
    // mode's template and the source becomes 1.
    struct Case {
        const char *what;
        const char *tab;
        int startMode;
        int additionsSource;
        int toIndex;
        int expectedSource;  // history files; 0 not checked
        qint16 expectedTime; // MeasurementTime flag afterwards (templates: csv true, xml false)
        const char *folder;  // nullptr: "<default>"
        const char *name;
        const char *workSheet;
    } cases[] = {
        {"file marked in text mode to sheet takes the sheet template", "5;1", 0, 2, 1, 1, 0, "/sheets", "sheet.xml",
         "Table A"},
        {"file from the template to sheet", "5;1", 0, 1, 1, 1, 0, "/sheets", "sheet.xml", "Table A"},
        {"file marked in sheet mode keeps its additions", "5;1", 0, 3, 1, 3, -1, "/sheets", "sheet.xml",
         "Table A"},
        {"sheet back to text, marked in sheet mode", "5;1", 1, 3, 0, 1, -1, "/text", "file.csv", "not used"},
        {"sheet back to text, marked in text mode", "5;1", 1, 2, 0, 2, -1, "/text", "file.csv", "not used"},
        {"result to sheet", "3;0", 0, 0, 1, 0, -1, "/sheets", "sheet.xml", "Table A"},
        {"result to text", "3;0", 1, 0, 0, 0, -1, "/text", "file.csv", "not used"},
        {"result list to sheet", "4;0", 0, 0, 1, 0, -1, "/sheets", "sheet.xml", "Table A"},
    };
    for (const Case &c : cases) {
        ExportDialogRig rig;
        rig.SetFiles(1);
        DataExportSettings &g = rig.engine.DataExportSettings;
        // Generic so that one body fills the history file, the result and the result list; the
        // result is not handled as an ExportFileSettings further down.
        const auto prepare = [&c](auto &t) {
            t.ExportMode = qint16(c.startMode);
            t.Path = QStringLiteral("/text");
            t.FileTitle = QStringLiteral("file.csv");
            t.SpreadSheetTitle = QStringLiteral("sheet.xml");
            t.WorkSheetTitle = QStringLiteral("Table A");
            // The middle flag is MeasurementTime, and -1 means set. The target starts with it set
            // while the xml template below has it clear, so a 0 after switching to sheet mode can
            // only have come from the template.
            t.FileNameAdditions = {0, -1, 0};
        };
        prepare(g.Files[1]);
        prepare(g.Result);
        prepare(g.ResultList);
        auto dlg = rig.Open();
        // Assigned after Open, so the switch meets exactly these values whatever opening put into
        // the templates.
        dlg->XmlFileTemplate.FileNameAdditions = {0, 0, 0};
        dlg->CsvFileTemplate.FileNameAdditions = {0, -1, 0};
        dlg->SelectTab(tabOf(*dlg, c.tab));
        // A folder for the spreadsheet mode, as Select Folder would have set it.
        ExportFileSettings *file = c.tab[0] == '5' ? &dlg->WorkingSettings.Files[1]
                                   : c.tab[0] == '4' ? &dlg->WorkingSettings.ResultList
                                                     : nullptr;
        // The result has no AdditionsSource, so it leaves the pointer null and is reached directly
        // from here on.
        if (file) {
            file->SpreadSheetPath = QStringLiteral("/sheets");
            file->AdditionsSource = qint16(c.additionsSource);
        } else {
            dlg->WorkingSettings.Result.SpreadSheetPath = QStringLiteral("/sheets");
        }
        const ExportFileSettings csvBefore = dlg->CsvFileTemplate;
        // The index of the mode list is the ExportMode itself: 0 for text, 1 for spreadsheet. In
        // the first row a file with source 2 enters mode 1, so its source drops to 1, its time
        // flag to 0, and the panel shows "/sheets" and "sheet.xml".
        dlg->ExportModeChanged(c.toIndex);
        const qint16 mode = file ? file->ExportMode : dlg->WorkingSettings.Result.ExportMode;
        EXPECT_EQ(mode, c.toIndex) << c.what;
        // Rows with 0 include those of the result, where the pointer is null, so this condition
        // also guards the dereference. In the rows back to text, file and csv template both hold
        // -1 for the time, and this check alone tells which one was used.
        if (c.expectedSource) {
            EXPECT_EQ(file->AdditionsSource, c.expectedSource) << c.what;
        }
        const FileNameAdditions &a = file ? file->FileNameAdditions : dlg->WorkingSettings.Result.FileNameAdditions;
        EXPECT_EQ(a.MeasurementTime, c.expectedTime) << c.what;
        // The check box has to follow the flag that the switch may just have replaced from the
        // template.
        if (c.tab[0] == '5') {
            EXPECT_EQ(dlg->Panel.IncludeTimeChecked, c.expectedTime != 0) << c.what;
        }
        // Text mode shows Path and sheet mode shows SpreadSheetPath, each paired with its own file
        // title. Both folders were given distinct names so that a mix-up is seen.
        EXPECT_EQ(dlg->CurrentFolder, QString::fromLatin1(c.folder)) << c.what;
        EXPECT_FALSE(dlg->Panel.FolderIsDefault) << c.what;
        EXPECT_EQ(dlg->Panel.FileName, QString::fromLatin1(c.name)) << c.what;
        EXPECT_EQ(dlg->Panel.WorkSheet, QString::fromLatin1(c.workSheet)) << c.what;
        EXPECT_EQ(dlg->Panel.WorkSheetEnabled, c.toIndex == 1) << c.what;
        // Tab separation applies to text output, so the result's option disappears in sheet mode.
        if (c.tab[0] == '3') {
            EXPECT_EQ(dlg->Panel.TabSeparationVisible, c.toIndex == 0) << c.what;
        }
        EXPECT_EQ(dlg->CsvFileTemplate.FileTitle, csvBefore.FileTitle) << c.what; // a switch marks nothing
    }
}

TEST(ExportDialogEditing, SheetFolderDefaultsAndPanelUpdating) {
    ExportDialogRig rig;
    rig.SetFiles(1);
    rig.engine.DataExportSettings.Files[1].Path.clear();
    auto dlg = rig.Open();
    ExportFileSettings &f = dlg->WorkingSettings.Files[1];
    // An empty spreadsheet folder shows the folder written to: the default.
    f.Path.clear();
    dlg->ExportModeChanged(1);
    EXPECT_TRUE(dlg->Panel.FolderIsDefault);
    // Back in text mode an empty Path shows an empty label with the reset button.
    dlg->ExportModeChanged(0);
    EXPECT_EQ(dlg->CurrentFolder, QString());
    EXPECT_FALSE(dlg->Panel.FolderIsDefault);
    EXPECT_TRUE(dlg->Panel.ClearPathEnabled);

    // While a tab is being shown the handlers change neither the source nor the templates.
    f.AdditionsSource = 2;
    const QString templateTitle = dlg->CsvFileTemplate.FileTitle;
    dlg->PanelUpdating = true;
    dlg->ExportModeChanged(1);
    dlg->IncludeTimeClicked(false);
    // The flag blocks marking, not storing: the typed name still reaches the file, with ".xml"
    // added because the file is in sheet mode by now.
    dlg->FileNameLostFocus(QStringLiteral("x"));
    dlg->PanelUpdating = false;
    EXPECT_EQ(f.AdditionsSource, 2);
    EXPECT_EQ(f.SpreadSheetTitle, QStringLiteral("x.xml"));
    EXPECT_EQ(dlg->CsvFileTemplate.FileTitle, templateTitle);
    EXPECT_EQ(dlg->XmlFileTemplate.SpreadSheetTitle, QStringLiteral("ExcelFile.xml"));

    // A click on a name addition marks the file: its mode's template becomes a copy of it.
    dlg->IncludeSerialNumberClicked(true);
    EXPECT_EQ(f.AdditionsSource, 3);
    EXPECT_EQ(dlg->XmlFileTemplate.SpreadSheetTitle, QStringLiteral("x.xml"));
    EXPECT_EQ(dlg->XmlFileTemplate.FileNameAdditions.SerialNumber, -1);
    // The name shown is the generated additions followed by the fixed part, so it changes with
    // every addition that is switched.
    EXPECT_EQ(dlg->Panel.ExportFileName, rig.engine.BuildFileNameAdditions(1, f.FileNameAdditions) +
                                             QStringLiteral("x.xml"));
}

// Covers what happens when the name box loses focus: the text is split at the last slash, the name
// gets the extension its target needs, and the folder part is adopted, reported as missing or
// refused as relative. The name is stored in all three cases.
TEST(ExportDialogEditing, FixedNamePart) {
    ExportDialogRig rig;
    const QString existing = rig.env.path() + QStringLiteral("/there");
    QDir().mkpath(existing + QStringLiteral("/my.dir"));
    // Started from a folder where every relative folder part below names a folder that exists.
    const QString here = rig.env.path() + QStringLiteral("/start/here");
    const StartedIn started(here);
    // Because these folders can be found from the working directory, a refusal cannot be due to a
    // failed existence check; it must come from the path being relative.
    QDir().mkpath(here + QStringLiteral("/sub/deeper"));
    QDir().mkpath(here + QStringLiteral("/~"));
    const QString missing = QStringLiteral("Directory does not exist!");
    // The folder part is quoted as typed, with its closing slash: "../typedR.kvd" is reported as
    // "../".
    const auto relative = [](const char *folderPart) {
        return QStringLiteral("Directory \"%1\" is not taken: it is no absolute path!\nName a folder from \"/\" that the "
                              "program can make and write into, or choose one with Select Folder.")
            .arg(QLatin1String(folderPart));
    };
    struct Case {
        const char *what;
        const char *tab;
        int mode;
        QString typed;
        QString stored;
        QString message; // the one message asked; empty: none
        QString folder;  // the target's folder afterwards; empty: unchanged
    } cases[] = {
        {"Revisor: extension added", "2;0", 0, "report", "report.kvd", {}, {}},
        {"Revisor: extension replaced", "2;0", 0, "report.txt", "report.kvd", {}, {}},
        {"Revisor: any case kept", "2;0", 0, "REPORT.KVD", "REPORT.KVD", {}, {}},
        {"sheet: extension added", "3;0", 1, "table", "table.xml", {}, {}},
        {"sheet: last dot", "5;1", 1, "a.b.c", "a.b.xml", {}, {}},
        {"text: as typed", "4;0", 0, "table", "table", {}, {}},
        {"text: any extension", "5;1", 0, "data.xml", "data.xml", {}, {}},
        {"missing folder part", "5;1", 0, "/nowhere/at/all/name.csv", "name.csv", missing, {}},
        {"existing folder part becomes the folder", "5;1", 0, existing + "/name.csv", "name.csv", {}, existing},
        {"a dot in the folder is not the extension's", "5;1", 1, existing + "/my.dir/name", "name.xml", {},
         existing + "/my.dir"},
        {"Revisor: parent of the working directory", "2;0", 0, "../typedR.kvd", "typedR.kvd", relative("../"), {}},
        {"result: folder below the working directory", "3;0", 0, "sub/typedRes.txt", "typedRes.txt",
         relative("sub/"), {}},
        {"result list: the working directory", "4;0", 1, "./list", "list.xml", relative("./"), {}},
        {"history file: two levels down", "5;1", 0, "sub/deeper/h.csv", "h.csv", relative("sub/deeper/"), {}},
        {"history file: a tilde is no home here", "5;1", 1, "~/h", "h.xml", relative("~/"), {}},
    };
    for (const Case &c : cases) {
        ExportDialogRig local;
        local.SetFiles(1);
        DataExportSettings &g = local.engine.DataExportSettings;
        g.Files[1].ExportMode = qint16(c.mode);
        g.Result.ExportMode = qint16(c.mode);
        g.ResultList.ExportMode = qint16(c.mode);
        auto dlg = local.Open();
        dlg->SelectTab(tabOf(*dlg, c.tab));
        // Both copies are taken after the tab is selected, so any difference found later is due to
        // the typed name alone.
        const QString folderBefore = dlg->CurrentFolder;
        const DataExportSettings settingsBefore = dlg->WorkingSettings;
        // For "sub/deeper/h.csv" the name "h.csv" is stored, while "sub/deeper/" produces the
        // message and the folder stays as it was. "a.b.c" in sheet mode loses only what follows
        // the last dot and becomes "a.b.xml".
        dlg->FileNameLostFocus(c.typed);
        EXPECT_EQ(dlg->Panel.FileName, c.stored) << c.what;
        EXPECT_EQ(dlg->CurrentFileName, c.stored) << c.what;
        QString stored;
        QString path;
        const DataExportSettings &w = dlg->WorkingSettings;
        switch (c.tab[0]) {
        case '2': stored = w.Revisor.FileTitle; path = w.Revisor.Path; break;
        // Result, result list and history files keep one title for each mode, so the mode decides
        // which one the typed name must have reached. The Revisor file has a single title.
        case '3': stored = c.mode ? w.Result.SpreadSheetTitle : w.Result.FileTitle; path = w.Result.Path; break;
        case '4': stored = c.mode ? w.ResultList.SpreadSheetTitle : w.ResultList.FileTitle; path = w.ResultList.Path; break;
        default: stored = c.mode ? w.Files[1].SpreadSheetTitle : w.Files[1].FileTitle; path = w.Files[1].Path; break;
        }
        EXPECT_EQ(stored, c.stored) << c.what;
        EXPECT_EQ(local.prompts.asked.size(), c.message.isEmpty() ? 0 : 1) << c.what;
        // A failed EXPECT does not stop the test, so the list is checked again before its first
        // entry is read.
        if (!c.message.isEmpty() && !local.prompts.asked.isEmpty()) {
            EXPECT_EQ(local.prompts.asked[0].prompt, c.message) << c.what;
            EXPECT_EQ(local.prompts.asked[0].buttons, 0);
        }
        if (c.folder.isEmpty()) {
            EXPECT_EQ(dlg->CurrentFolder, folderBefore) << c.what;
            const DataExportSettings &b = settingsBefore;
            // All seven folders are compared, not just that of the selected tab, so a folder
            // stored with the wrong target or mode is noticed too. The first element spells out
            // std::pair so that the list's type can be deduced; the others follow it.
            for (const auto &[now, was] : {std::pair{w.Revisor.Path, b.Revisor.Path}, {w.Result.Path, b.Result.Path},
                                           {w.Result.SpreadSheetPath, b.Result.SpreadSheetPath},
                                           {w.ResultList.Path, b.ResultList.Path},
                                           {w.ResultList.SpreadSheetPath, b.ResultList.SpreadSheetPath},
                                           {w.Files[1].Path, b.Files[1].Path},
                                           {w.Files[1].SpreadSheetPath, b.Files[1].SpreadSheetPath}})
                EXPECT_EQ(now, was) << c.what << ": no folder is stored";
        } else {
            EXPECT_EQ(dlg->CurrentFolder, c.folder) << c.what;
            // An accepted folder is stored in Path in sheet mode as well, as the "my.dir" row
            // shows.
            EXPECT_EQ(path, c.folder) << c.what;
            // Only the template of the file's mode receives the copy: csv for mode 0, xml for mode
            // 1. Either one will do here.
            EXPECT_EQ(dlg->XmlFileTemplate.Path == c.folder || dlg->CsvFileTemplate.Path == c.folder, true)
                << c.what; // marked
        }
        // Compared at the end only, because the generated additions stand in front of the name.
        EXPECT_TRUE(dlg->Panel.ExportFileName.endsWith(c.stored)) << c.what;
    }
    // The function cuts at the last dot of the whole text, even one inside a folder name. The
    // handler therefore has to split off the folder first, which is what turns "my.dir/name" into
    // "name.xml" in the table above.
    EXPECT_EQ(ExportSettingsController::ReplaceFileExtension(QStringLiteral("a/b.c/d"), QStringLiteral(".x")),
              QStringLiteral("a/b.x"));
}

TEST(ExportDialogEditing, FolderChoiceAndReset) {
    ExportDialogRig rig;
    rig.SetFiles(1);
    rig.engine.DataExportSettings.Files[1].ExportMode = 1;
    rig.engine.DataExportSettings.Files[1].Path = QStringLiteral("/old");
    auto dlg = rig.Open();
    ExportFileSettings &f = dlg->WorkingSettings.Files[1];

    // Answers are queued one for each dialog; an empty optional stands for Cancel and must leave
    // both folders untouched.
    rig.prompts.dialogAnswers.push_back(std::nullopt); // cancelled
    dlg->SelectPathClicked();
    ASSERT_EQ(rig.prompts.dialogs.size(), 1);
    EXPECT_EQ(rig.prompts.dialogs[0].title, QStringLiteral("Select export directory"));
    // The file is in sheet mode but has no spreadsheet folder yet, so the dialog starts from Path.
    EXPECT_EQ(rig.prompts.dialogs[0].initialFolder, QStringLiteral("/old"));
    EXPECT_EQ(f.Path, QStringLiteral("/old"));
    EXPECT_TRUE(f.SpreadSheetPath.isEmpty());
    EXPECT_EQ(f.AdditionsSource, 3);

    // The default in another letter case: "<default>"; a spreadsheet folder is the folder written to.
    f.AdditionsSource = 1;
    rig.prompts.dialogAnswers.push_back(rig.exportPath.toUpper());
    dlg->SelectPathClicked();
    EXPECT_TRUE(dlg->Panel.FolderIsDefault);
    EXPECT_FALSE(dlg->Panel.ClearPathEnabled);
    // The comparison with the default ignores letter case, but the folder is stored exactly as the
    // dialog returned it. In sheet mode both folder fields receive it.
    EXPECT_EQ(f.SpreadSheetPath, rig.exportPath.toUpper());
    EXPECT_EQ(f.Path, rig.exportPath.toUpper());
    EXPECT_EQ(f.AdditionsSource, 3);

    rig.prompts.dialogAnswers.push_back(QStringLiteral("/elsewhere"));
    dlg->SelectPathClicked();
    EXPECT_FALSE(dlg->Panel.FolderIsDefault);
    EXPECT_TRUE(dlg->Panel.ClearPathEnabled);

    // Lowered once more, as a reset that marked the file would otherwise go unnoticed behind the 3
    // left by the last choice.
    f.AdditionsSource = 1;
    dlg->ClearPathClicked();
    // The reset writes the default folder itself into both fields instead of emptying them.
    EXPECT_EQ(f.Path, rig.exportPath);
    EXPECT_EQ(f.SpreadSheetPath, rig.exportPath);
    EXPECT_TRUE(dlg->Panel.FolderIsDefault);
    EXPECT_EQ(f.AdditionsSource, 1); // a reset marks nothing

    // The Revisor file's folder is its Path.
    dlg->SelectTab(1);
    rig.prompts.dialogAnswers.push_back(QStringLiteral("/rev"));
    dlg->SelectPathClicked();
    EXPECT_EQ(dlg->WorkingSettings.Revisor.Path, QStringLiteral("/rev"));
}

// A relative folder kept by an older run is not opened against the working directory: the folder dialog starts in
// the default export folder. A folder the dialog hands back that is no absolute path is refused and told; an
// absolute one is taken.
TEST(ExportDialogEditing, FolderChoiceTakesAbsoluteFoldersOnly) {
    ExportDialogRig rig;
    rig.engine.DataExportSettings.Result.Path = QStringLiteral("..");
    // From this working directory ".." would name a real folder, so the dialog starting in the
    // export folder shows that the stored path was not resolved.
    const StartedIn started(rig.env.path() + QStringLiteral("/start/here"));
    auto dlg = rig.Open();
    dlg->SelectTab(2); // the result
    EXPECT_EQ(dlg->Panel.FolderIsDefault, false);
    rig.prompts.dialogAnswers.push_back(QStringLiteral("chosen"));
    dlg->SelectPathClicked();
    ASSERT_EQ(rig.prompts.dialogs.size(), 1);
    EXPECT_EQ(rig.prompts.dialogs[0].initialFolder, rig.exportPath);
    ASSERT_EQ(rig.prompts.asked.size(), 1);
    EXPECT_EQ(rig.prompts.asked[0].prompt, QStringLiteral("Directory \"chosen\" is not taken: it is no absolute path!\n"
                                                          "Name a folder from \"/\" that the program can make and write into, or choose one with "
                                                          "Select Folder."));
    // A refused choice leaves the old value alone, even though that value is relative itself.
    EXPECT_EQ(dlg->WorkingSettings.Result.Path, QStringLiteral(".."));
    EXPECT_EQ(dlg->CurrentFolder, QStringLiteral(".."));

    rig.prompts.dialogAnswers.push_back(rig.exportPath + QStringLiteral("/chosen"));
    dlg->SelectPathClicked();
    // The count covers the whole test, so a total still at 1 means the absolute folder was taken
    // without a message.
    EXPECT_EQ(rig.prompts.asked.size(), 1);
    EXPECT_EQ(dlg->WorkingSettings.Result.Path, rig.exportPath + QStringLiteral("/chosen"));
    EXPECT_EQ(dlg->CurrentFolder, rig.exportPath + QStringLiteral("/chosen"));
}

TEST(ExportDialogEditing, SmallHandlers) {
    ExportDialogRig rig;
    rig.SetFiles(1);
    rig.engine.DataExportSettings.Result.ExportMode = 1;
    auto dlg = rig.Open();
    dlg->SelectTab(2); // the result, spreadsheet
    dlg->WorkSheetLostFocus(QStringLiteral("Mine"));
    dlg->StoreValidInfoClicked(true);
    dlg->TabSeparationClicked(true);
    dlg->IncludeMeasurementIDClicked(true);
    EXPECT_EQ(dlg->WorkingSettings.Result.WorkSheetTitle, QStringLiteral("Mine"));
    // Check boxes arrive as bool and are stored as -1 for set, the same form the name additions
    // use.
    EXPECT_EQ(dlg->WorkingSettings.Result.StoreValidInfo, -1);
    EXPECT_EQ(dlg->WorkingSettings.Result.UseTabSeparation, -1);
    EXPECT_EQ(dlg->WorkingSettings.Result.FileNameAdditions.MeasurementIdentifier, -1);
    // "Mine" was stored while the result was in sheet mode. After this switch the worksheet
    // handler has to ignore its text, so the title must survive.
    dlg->ExportModeChanged(0);
    dlg->WorkSheetLostFocus(QStringLiteral("Other")); // text mode: no worksheet
    EXPECT_EQ(dlg->WorkingSettings.Result.WorkSheetTitle, QStringLiteral("Mine"));

    dlg->SelectTab(3); // the result list: ID and time change nothing
    // The flags are compared with their earlier values, not with 0, since the point is that the
    // handlers leave them alone on this tab.
    const FileNameAdditions before = dlg->WorkingSettings.ResultList.FileNameAdditions;
    dlg->IncludeMeasurementIDClicked(true);
    dlg->IncludeTimeClicked(true);
    EXPECT_EQ(dlg->WorkingSettings.ResultList.FileNameAdditions.MeasurementIdentifier, before.MeasurementIdentifier);
    EXPECT_EQ(dlg->WorkingSettings.ResultList.FileNameAdditions.MeasurementTime, before.MeasurementTime);

    // On focus the box gets the stored fixed part back, not the text passed in, so generated
    // additions never become part of the edited name.
    EXPECT_EQ(dlg->FileNameGotFocus(QStringLiteral("typed")), dlg->CurrentFileName);
}

// Checks which time the selection starts with: the absolute start, then the corrected one, then
// the present less the measuring time. Starts are seconds since 2000-01-01 UTC, so 770000000 is
// 2024-05-26 00:53:20 and the corrected value lies 100 seconds later.
TEST(ExportDialogEditing, SetTimePreset) {
    struct Case {
        const char *what;
        int absolute;
        double corrected;
        QDateTime expected; // invalid: now less the duration
    } cases[] = {
        {"absolute start, even with a corrected one", 1, 770000100,
         QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC).addSecs(770000000)},
        {"corrected start", 0, 770000100, QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC).addSecs(770000100)},
        {"neither", 0, 0, {}},
    };
    for (const Case &c : cases) {
        ExportDialogRig rig;
        rig.Record().AbsoluteStartTime = c.absolute;
        rig.Record().CorrectedStartTime = c.corrected;
        auto dlg = rig.Open();
        QList<QDateTime> shown;
        // Takes the place of the time window and keeps each preset, so a second call would show up
        // in the count.
        dlg->ShowTimeSelection = [&shown](const QDateTime &t) { shown << t; };
        // Enabled first, so that the disabled state checked at the end is the work of
        // SetTimeClicked.
        dlg->Enable(true);
        dlg->SetTimeClicked();
        ASSERT_EQ(shown.size(), 1) << c.what;
        // The sample record lasts 3600 seconds and the rig's clock stands at 12:00, so the row
        // without any start expects 11:00.
        EXPECT_EQ(shown[0], c.expected.isValid() ? c.expected : rig.now.addSecs(-3600)) << c.what;
        EXPECT_FALSE(dlg->Panel.DialogEnabled) << c.what;
    }
}

} // namespace
