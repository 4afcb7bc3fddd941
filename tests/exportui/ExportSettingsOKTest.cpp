/*
 * Checks what the OK and Cancel buttons of the export settings dialog leave behind: the registry
 * tree, the engine's settings, the default user name, the dialog state the engine reads and the
 * measurement's information file. A test fills the settings or the registry, opens the dialog,
 * edits the panel or working copy and then presses a button. OK carries the working copy into the
 * engine and the registry, so several tests load the registry again and compare. The registry
 * object works on a current section and value name, which have to be set before each read or
 * write.
 */
#include "ExportDialogRig.h"
#include "records/cXMLMeasurementInfo.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty bytes, so a missing golden file shows up as a plain
// difference from what OK wrote.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Settings that reach every kind of value the registry tree holds.
void fillSettings(ExportDialogRig &rig) {
    // Fixed paths, not a temporary folder, because they end up in the registry file that is
    // compared byte for byte with the golden one.
    rig.exportPath = QStringLiteral("/data/Export");
    DataExportSettings &g = rig.engine.DataExportSettings;
    rig.SetFiles(3);
    g.Revisor = {-1, {-1, 0, -1}, QStringLiteral("Revisor.kvd"), QStringLiteral("/data/revisor"), -1};
    // Flags are -1 for yes and 0 for no. The switched-off result still gets titles, a path and
    // additions, since these must be saved too.
    g.Result.ExportEnabled = 0;
    g.Result.ExportMode = 1;
    g.Result.SpreadSheetTitle = QStringLiteral("Result.xml");
    g.Result.WorkSheetTitle = QStringLiteral("Result");
    g.Result.Path = QStringLiteral("/data/result");
    g.Result.FileTitle = QStringLiteral("Result.txt");
    g.Result.UseTabSeparation = -1;
    g.Result.FileNameAdditions = {0, -1, 0};
    for (int n = 1; n <= 3; ++n)
        g.Files[size_t(n)].Path = QStringLiteral("/data/files");
    // Deliberately not in id order and with three different export intervals, so that a list
    // sorted or mixed up on its way through the registry fails the comparison.
    ExportDialogRig::SetValues(g.Files[1], {{33, 1, 20}, {8, 1, 9}, {3, 1, 1}});
    g.Files[2].ExportMode = 1;
    g.Files[2].StoreValidInfo = -1;
    // The percent signs and the ampersand have to come back from the registry unchanged.
    g.Files[2].SpreadSheetTitle = QStringLiteral("Levels 100% & 50%.xml");
    g.Files[3].ExportEnabled = 0;
    ExportDialogRig::SetValues(g.ResultList, {{0, 1, 0}, {7, 1, 0}, {31, 1, 0}});
    g.ResultList.ExportMode = 1;
    g.ResultList.SpreadSheetTitle = QStringLiteral("List.xml");
    g.ResultList.WorkSheetTitle = QStringLiteral("My List");
    g.ResultList.Path = QStringLiteral("/data/list");
    g.ResultList.FileTitle = QStringLiteral("List.csv");
    g.ResultList.FileNameAdditions = {0, 0, -1};
}

// OK writes the whole tree in the layout the settings load reads back; "File4" of an earlier OK stays.
TEST(ExportDialogOK, RegistryTreeAgainstGoldenAndLoadedBack) {
    ExportDialogRig rig;
    fillSettings(rig);
    {
        cRegistry &reg = rig.ctx.Registry();
        // Section, value name and type are set first, since SetValue writes to whatever the
        // registry object currently points at.
        reg.SectionKey = QString::fromLatin1(ExportSettingsKey) + QStringLiteral("\\File4");
        reg.ValueKey = QStringLiteral("FileTitle");
        reg.ValueType = RegistryStore::REG_SZ;
        reg.SetValue(QStringLiteral("Old.csv"));
    }
    auto dlg = rig.Open();
    dlg->SelectTab(5); // file 2 shown: the panel stores nothing by showing a spreadsheet target
    // With an empty operator box OK writes no default user name, so none appears in the file
    // compared below.
    dlg->Panel.Operator.clear();
    dlg->OKButton_Click();

    const QString file = rig.ctx.Registry().store().filePath();
    const QByteArray written = readAll(file);
    const QByteArray golden = readAll(QStringLiteral(KERNO_TEST_DATA "/exportui/ExportSettingsOK.reg"));
    if (written != golden) {
        // On a difference the written tree is left beside the build folder, where it can be
        // compared with the golden file.
        QFile actual(QStringLiteral(KERNO_BIN_DIR "/../ExportSettingsOK.actual.reg"));
        if (actual.open(QIODevice::WriteOnly))
            actual.write(written);
    }
    EXPECT_EQ(written.toStdString(), golden.toStdString());

    // The version pinned: never "1.0.0", which the load would convert as old settings.
    cRegistry &reg = rig.ctx.Registry();
    reg.SectionKey = QString::fromLatin1(ExportSettingsKey);
    reg.ValueKey = QStringLiteral("Version");
    EXPECT_EQ(reg.Value().toString(), QStringLiteral("1.4.4"));

    // A copy, not a reference: the load below overwrites the engine's settings, and comparing them
    // with themselves would prove nothing.
    const DataExportSettings saved = rig.engine.DataExportSettings;
    rig.engine.LoadExportSettings(QStringLiteral("/data/Export"));
    const DataExportSettings &loaded = rig.engine.DataExportSettings;
    // Stops on a different count, as the loop indexes both file lists with the same number; the
    // value count is guarded in the same way.
    ASSERT_EQ(loaded.NumberOfFiles, saved.NumberOfFiles);
    for (int n = 1; n <= saved.NumberOfFiles; ++n) {
        const ExportFileSettings &a = saved.Files[size_t(n)], &b = loaded.Files[size_t(n)];
        ASSERT_EQ(a.NumberOfValues, b.NumberOfValues) << n;
        for (int k = 1; k <= a.NumberOfValues; ++k) {
            EXPECT_EQ(a.Values[size_t(k)].ValueId, b.Values[size_t(k)].ValueId);
            EXPECT_EQ(a.Values[size_t(k)].ExportInterval, b.Values[size_t(k)].ExportInterval);
        }
        EXPECT_EQ(a.ExportEnabled, b.ExportEnabled) << n;
        EXPECT_EQ(a.ExportMode, b.ExportMode) << n;
        EXPECT_EQ(a.StoreValidInfo, b.StoreValidInfo) << n;
        EXPECT_EQ(a.SpreadSheetTitle, b.SpreadSheetTitle) << n;
        EXPECT_EQ(a.WorkSheetTitle, b.WorkSheetTitle) << n;
        EXPECT_EQ(a.Path, b.Path) << n;
        EXPECT_EQ(a.FileTitle, b.FileTitle) << n;
        EXPECT_EQ(a.FileNameAdditions.MeasurementTime, b.FileNameAdditions.MeasurementTime) << n;
        EXPECT_EQ(a.FileNameAdditions.SerialNumber, b.FileNameAdditions.SerialNumber) << n;
    }
    EXPECT_EQ(loaded.ResultList.NumberOfValues, 3);
    // Lists count from 1, so the second column is 7, a result-only one. It must survive the round
    // trip although it has no export interval.
    EXPECT_EQ(loaded.ResultList.Values[2].ValueId, 7);
    EXPECT_EQ(loaded.ResultList.SpreadSheetTitle, QStringLiteral("List.xml"));
    EXPECT_EQ(loaded.ResultList.WorkSheetTitle, QStringLiteral("My List"));
    EXPECT_EQ(loaded.ResultList.FileNameAdditions.SerialNumber, -1);
    EXPECT_EQ(loaded.Result.UseTabSeparation, -1);
    EXPECT_EQ(loaded.Result.ExportEnabled, 0);
    EXPECT_EQ(loaded.Result.SpreadSheetTitle, QStringLiteral("Result.xml"));
    EXPECT_EQ(loaded.Revisor.StoreValidInfo, -1);
    EXPECT_EQ(loaded.Revisor.FileNameAdditions.MeasurementIdentifier, -1);
    EXPECT_EQ(loaded.Revisor.Path, QStringLiteral("/data/revisor"));
}

TEST(ExportDialogOK, DefaultUserNameAndHandshake) {
    struct Case {
        const char *what;
        const char *operatorText;
        bool ok;
        const char *defaultUser;
        qint16 state1;
    } cases[] = {
        {"OK with an operator", "Ann", true, "Ann", 1},
        {"OK with an empty box", "", true, "Default Operator", 1},
        {"Cancel", "Ann", false, "Default Operator", 0},
    };
    for (const Case &c : cases) {
        ExportDialogRig rig;
        auto dlg = rig.Open();
        // The first state is -1 while the dialog is open and 0 once it has closed; the second then
        // tells OK (1) from Cancel (0).
        EXPECT_EQ(rig.engine.ExportSettingsDialogState[0], -1) << c.what;
        int unloads = 0;
        dlg->UnloadForm = [&unloads] { ++unloads; };
        dlg->Panel.Operator = QString::fromLatin1(c.operatorText);
        const auto settingsBefore = rig.engine.DataExportSettings.Files[1].FileTitle;
        // Changes only the working copy. The engine's settings take the new title with OK, and
        // Cancel leaves the old one in place.
        dlg->WorkingSettings.Files[1].FileTitle = QStringLiteral("changed.csv");
        if (c.ok)
            dlg->OKButton_Click();
        else
            dlg->CancelButton_Click();
        // A second close must not unload the form again or alter the state that the button set,
        // hence the single unload expected below.
        dlg->Form_Unload(); // the close box after the unload changes nothing
        EXPECT_EQ(unloads, 1) << c.what;
        EXPECT_EQ(rig.engine.ExportSettingsDialogState[0], 0) << c.what;
        EXPECT_EQ(rig.engine.ExportSettingsDialogState[1], c.state1) << c.what;
        EXPECT_EQ(rig.defaultUser, QString::fromLatin1(c.defaultUser)) << c.what;
        EXPECT_EQ(rig.engine.DataExportSettings.Files[1].FileTitle,
                  c.ok ? QStringLiteral("changed.csv") : settingsBefore)
            << c.what;
        cRegistry &reg = rig.ctx.Registry();
        reg.SectionKey = QStringLiteral("SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno\\Fieldbench");
        reg.ValueKey = QStringLiteral("DefaultUserName");
        // The second operand is the first character of the text, which is zero for an empty box.
        // The value therefore exists only after OK with an operator typed in.
        EXPECT_EQ(reg.ValueExists(), c.ok && *c.operatorText) << c.what;
        // Cancel leaves no information file behind, while OK creates one even when the operator
        // box is empty.
        EXPECT_EQ(QFile::exists(rig.infoFileName()), c.ok) << c.what;
    }
}

TEST(ExportDialogOK, MeasurementInformationFile) {
    enum Existing { None, Valid, Broken };
    struct Case {
        const char *what;
        Existing existing;
        double corrected; // of the record; 0 none
        const char *expectedTime;
        const char *expectedConfiguration;
        int errors;
    } cases[] = {
        {"missing file is created", None, 0, "", "", 0},
        {"other parts and a stored corrected time kept", Valid, 0, "12345", "CONFIG", 0},
        {"the record's corrected time wins", Valid, 770000100, "770000100", "CONFIG", 0},
        {"a broken file is reported and written anew", Broken, 0, "", "", 1},
    };
    for (const Case &c : cases) {
        ExportDialogRig rig;
        // An earlier information file with an operator that OK must replace, and a time and
        // configuration that it must keep.
        if (c.existing == Valid) {
            cXMLMeasurementInfo info;
            info.XMLFileName = rig.infoFileName();
            info.setMeasurementOperator(QStringLiteral("Old"));
            info.setCorrectedMeasurementTime(QStringLiteral("12345"));
            info.setMeasurementConfiguration(QStringLiteral("CONFIG"));
            info.setMeasurementID(12);
            info.SaveMeasurementInfo();
        } else if (c.existing == Broken) {
            // The file object goes out of scope at the end of this branch, which flushes and
            // closes it before the dialog reads the file.
            QFile f(rig.infoFileName());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("<MeasurementInformation><broken");
        }
        // Zero leaves the record's corrected time unset, so that the time stored in the file can
        // come through.
        if (c.corrected > 0)
            rig.Record().CorrectedStartTime = c.corrected;
        auto dlg = rig.Open();
        dlg->Panel.Operator = QStringLiteral("Ann");
        dlg->Panel.Location = QStringLiteral("Hall 3");
        dlg->Panel.Comment = QStringLiteral("line 1\nline 2");
        dlg->OKButton_Click();

        // Must hold before errors[0] is read below.
        ASSERT_EQ(rig.errors.size(), c.errors) << c.what;
        if (c.errors) {
            EXPECT_EQ(rig.errors[0], QStringLiteral("Error during load ") + rig.infoFileName() + QStringLiteral("!"));
        }
        EXPECT_EQ(rig.engine.ExportSettingsDialogState[1], 1) << c.what;
        // Read back through a new object, so the checks see what is in the file and not what the
        // dialog had in memory.
        cXMLMeasurementInfo back;
        back.XMLFileName = rig.infoFileName();
        back.ErrorMode = 1;
        ASSERT_EQ(back.LoadMeasurementInfo(), 0) << c.what;
        EXPECT_EQ(back.MeasurementOperator(), QStringLiteral("Ann")) << c.what;
        EXPECT_EQ(back.MeasurementLocation(), QStringLiteral("Hall 3")) << c.what;
        EXPECT_EQ(back.MeasurementDescription(), QStringLiteral("line 1\nline 2")) << c.what;
        // The record's time wins over the stored one: 770000100 replaces 12345 and is written as
        // whole seconds without a decimal part. With neither, the text stays empty.
        EXPECT_EQ(back.CorrectedMeasurementTime(), QString::fromLatin1(c.expectedTime)) << c.what;
        EXPECT_EQ(back.MeasurementConfiguration(), QString::fromLatin1(c.expectedConfiguration)) << c.what;
    }
}

TEST(ExportDialogOK, InformationErrorsMessages) {
    ExportDialogRig rig;
    auto dlg = rig.Open();
    dlg->cMeasurementInfo_OnError(2);
    dlg->cMeasurementInfo_OnError(3);
    // The whole list is compared, so the two error codes together may give just this one message.
    EXPECT_EQ(rig.errors,
              QStringList({QStringLiteral("File (") + rig.infoFileName() + QStringLiteral(") not found!")}));
}

} // namespace

namespace {

// A stored file count below 1, or one that is no number, still gives the dialog its file 1: the name typed
// on "History Data 1" is saved by OK, with the file's export still off (a count that is no number leaves the
// count at 0 here).
TEST(ExportDialogOK, FileOneKeptWhateverTheStoredCount) {
    const QVariant counts[] = {QVariant(0), QVariant(-3), QVariant(QStringLiteral("two"))};
    for (const QVariant &count : counts) {
        SCOPED_TRACE(count.toString().toStdString());
        ExportDialogRig rig;
        cRegistry &reg = rig.ctx.Registry();
        reg.SectionKey = QString::fromLatin1(ExportSettingsKey);
        reg.ValueKey = QStringLiteral("NumberOfFiles");
        // Numbers are stored as a DWORD and the word "two" as a string, so the load also meets a
        // value of the wrong type.
        reg.ValueType = count.typeId() == QMetaType::Int ? RegistryStore::REG_DWORD : RegistryStore::REG_SZ;
        reg.SetValue(count);
        // Cleared first because a count that is no number leaves the engine's own count as it was;
        // without this line the rig's earlier count could hide the case.
        rig.engine.DataExportSettings.NumberOfFiles = 0;
        rig.engine.LoadExportSettings(rig.exportPath);
        auto dlg = rig.Open();
        int tab = -1;
        for (size_t i = 0; i < dlg->Tabs.size(); ++i)
            if (dlg->Tabs[i].Key == QLatin1String("5;1"))
                tab = int(i);
        // The tab is looked up by its key, not by a fixed position; without a match the index
        // stays -1 and must not reach SelectTab.
        ASSERT_GE(tab, 0);
        dlg->SelectTab(tab);
        // The typed name goes to the tab being shown, so the file's tab has to be selected first.
        dlg->FileNameLostFocus(QStringLiteral("typed.csv"));
        dlg->OKButton_Click();
        const DataExportSettings &saved = rig.engine.DataExportSettings;
        ASSERT_EQ(saved.NumberOfFiles, 1);
        EXPECT_EQ(saved.Files[1].FileTitle, QStringLiteral("typed.csv"));
        EXPECT_EQ(saved.Files[1].ExportEnabled, 0);
        // Loading again shows that OK also replaced the bad count in the registry: it now reads 1,
        // and the typed name comes with it.
        rig.engine.LoadExportSettings(rig.exportPath);
        ASSERT_EQ(rig.engine.DataExportSettings.NumberOfFiles, 1);
        EXPECT_EQ(rig.engine.DataExportSettings.Files[1].FileTitle, QStringLiteral("typed.csv"));
    }
}

} // namespace

namespace {

// What OK keeps of the lists as the user set them, beside what this measurement (LAS, LAFmin, LApeak not stored;
// LAE in the result only; LAeq every 10 s) lets the dialog show: a value it could not offer stays after the
// value it followed (at the top when none); a stored interval it could not take stays until the user picks
// another; damage is not kept.
TEST(ExportDialogOK, KeepsWhatTheMeasurementCouldNotOffer) {
    using Edit = std::function<void(ExportSettingsController &)>;
    const Edit none = [](ExportSettingsController &) {};
    struct Case {
        const char *what;
        std::initializer_list<ExportValueEntry> values, columns;
        Edit edit;
        QByteArray ids, intervals, columnIds;
    } cases[] = {
        {"at the top, the offered ones turned round",
         {{5, 1, 1}, {4, 1, 1}, {8, 1, 1}},
         {{16, 1, 0}, {1, 1, 0}, {6, 1, 0}},
         [](ExportSettingsController &d) {
             // The dialog shows only 4 and 8, as 5 is not offered. Moving the second up gives 8,
             // 4; value 5 followed nothing, so it returns at the top: 5, 8, 4.
             d.ExportedSelected = 1;
             d.MoveUp();
             d.SelectTab(3);
             // The same on the result list: 16 is not offered, 1 and 6 change places, and the
             // saved columns are 16, 6, 1.
             d.ExportedSelected = 1;
             d.MoveUp();
         },
         QByteArray("\x05\x08\x04", 3),
         QByteArray("\x01\x01\x01", 3),
         QByteArray("\x10\x06\x01", 3)},
        {"after a removed value: after the one before it",
         {{3, 1, 1}, {9, 1, 13}, {4, 1, 1}, {18, 1, 12}},
         {{0, 1, 0}, {25, 1, 0}, {6, 1, 0}, {16, 1, 0}},
         [](ExportSettingsController &d) {
             // Removes 3 from the shown 3 and 4. Value 9 had followed 3 and moves to the top,
             // while 18 stays behind 4, giving 9, 4, 18 with intervals 13, 1, 12.
             d.ExportedSelected = 0;
             d.ExcludeValue();
             d.SelectTab(3);
             // Column 0 goes, so 25, which had followed it, comes first; 16 stays behind 6.
             d.ExportedSelected = 0;
             d.ExcludeValue();
         },
         QByteArray("\x09\x04\x12", 3),
         QByteArray("\x0d\x01\x0c", 3),
         QByteArray("\x19\x06\x10", 3)},
        {"an interval shorter than the storage interval",
         {{8, 1, 6}},
         {},
         none,
         QByteArray("\x08", 1),
         QByteArray("\x06", 1),
         QByteArray()},
        {"an interval the user picks",
         {{8, 1, 6}},
         {},
         [](ExportSettingsController &d) { d.ApplyExportInterval(8, 12); },
         QByteArray("\x08", 1),
         QByteArray("\x0c", 1),
         QByteArray()},
        {"a repeat and an id beyond the table",
         {{41, 1, 1}, {5, 1, 7}, {5, 1, 2}},
         {{40, 1, 0}, {16, 1, 0}, {16, 1, 0}},
         none,
         QByteArray("\x05", 1),
         QByteArray("\x07", 1),
         QByteArray("\x10", 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExportDialogRig rig;
        rig.SetFiles(1);
        ExportDialogRig::SetValues(rig.engine.DataExportSettings.Files[1], c.values);
        ExportDialogRig::SetValues(rig.engine.DataExportSettings.ResultList, c.columns);
        auto dlg = rig.Open();
        // The edits start on the first file's tab without selecting it, so the dialog has to open
        // there.
        ASSERT_EQ(dlg->CurrentTabKind, 5);
        c.edit(*dlg);
        dlg->OKButton_Click();
        cRegistry &reg = rig.ctx.Registry();
        EXPECT_EQ(registryBytes(reg, QStringLiteral("File1"), "ValueConfiguration"), c.ids);
        // A stored interval 6 for value 8 is kept as 6, although the working copy raises it to 8.
        // Once the user picks 12, that is saved instead.
        EXPECT_EQ(registryBytes(reg, QStringLiteral("File1"), "ValueInterval"), c.intervals);
        // Damage goes: of the columns 40, 16 and 16 a single 16 remains, just as 41, 5 and 5 leave
        // one 5 with the interval of its first entry, 7.
        EXPECT_EQ(registryBytes(reg, QStringLiteral("ResultList"), "ValueConfiguration"), c.columnIds);
        // The next dialog starts from the kept lists, in this run as after a restart.
        for (const bool restart : {false, true}) {
            // The first pass looks at the settings OK left in memory, the second at the same
            // settings loaded from the registry.
            if (restart)
                rig.engine.LoadExportSettings(rig.exportPath);
            const std::vector<ExportValueEntry> kept = StoredValueList(rig.engine.DataExportSettings.Files[1]);
            // The list has an unused entry 0, hence one more element than there are saved ids, and
            // the shift by one in the loop below.
            ASSERT_EQ(kept.size(), size_t(c.ids.size()) + 1) << restart;
            for (size_t k = 1; k < kept.size(); ++k)
                EXPECT_EQ(kept[k].ValueId, c.ids[qsizetype(k) - 1]) << restart;
        }
    }
}

} // namespace
