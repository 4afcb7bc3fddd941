/*
 * Opens the export settings controller on a test rig and compares what it derives from the
 * measurement record and the engine's stored settings. Data runs from those two through the
 * opening call into the value tables, then into the working copy, its two templates and the panel.
 * Changes to the record or the settings therefore have to be made before the dialog is opened.
 * File and value lists count from 1, while the value tables are indexed by the value id itself.
 */
#include "ExportDialogRig.h"
#include "link/TimeTexts.h"

#include <QFile>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

// What this measurement offers: a record change, a history value (or result-list column with list set),
// its interval code and name.
TEST(ExportDialogOffer, RecordGivesOfferedValuesCodesAndNames) {
    struct Case {
        const char *what;
        // Runs on the rig's record and the engine's settings before the dialog opens. An empty one
        // is skipped by the loop, since calling an empty std::function throws; such a row tests
        // the rig's record as it stands.
        std::function<void(StorageFileRecord &, DataExportSettings &)> change;
        // Picks the table that id indexes. The two number their values differently: the C spectrum
        // is id 34 in the history table but id 28 in the result list.
        bool resultList;
        int id;
        // 0 takes the value out of the offer, be it not stored or a dropped octave spectrum; 15
        // marks a value that only the result holds.
        int code;
        const char *name; // nullptr: not checked
    } cases[] = {
        {"LAF stored every second", {}, false, 3, 6, "LAF"},
        {"not stored", {}, false, 5, 0, "LAS"},
        {"result only", {}, false, 9, 15, "LAE (1s)"},
        {"LAFTeq at 5 s is LAFT", {}, false, 10, 7, "LAFT"},
        {"LAFTeq at 1 s keeps its name", [](auto &r, auto &) { r.StorageIntervals[8] = 6; }, false, 10, 6, "LAFTeq"},
        {"LAE over 8 hours", [](auto &r, auto &) { r.LAEWeighting = 1; }, false, 9, 15, "LAE (8h)"},
        {"peak counter", [](auto &r, auto &) { r.StorageIntervals[10] = 6; }, false, 12, 6, "Lcpeak >135"},
        {"percentile two digits", [](auto &r, auto &) { r.StorageIntervals[13] = 6; }, false, 15, 6, "LAF05"},
        {"third octave, measured weighting", {}, false, 33, 12, "1/3 Octave A"},
        {"third octave, other weighting", {}, false, 32, 12, "1/3 Octave Z *"},
        {"third octave C", {}, false, 34, 12, "1/3 Octave C *"},
        {"octave keeps its weighting", [](auto &r, auto &) { r.ThirdOctaveSpectrum = 0; }, false, 33, 12, "Octave A"},
        {"octave drops Z", [](auto &r, auto &) { r.ThirdOctaveSpectrum = 0; }, false, 32, 0, "Octave Z"},
        {"octave drops C", [](auto &r, auto &) { r.ThirdOctaveSpectrum = 0; }, false, 34, 0, nullptr},
        {"octave Z keeps Z",
         [](auto &r, auto &) {
             r.ThirdOctaveSpectrum = 0;
             // With octaves only the spectrum in the measured weighting stays. Weighting 0 is Z,
             // so id 32 keeps code 12 here, while the "octave drops Z" row, which leaves the rig's
             // weighting alone, expects 0.
             r.SpectrumWeighting = 0;
         },
         false, 32, 12, "Octave Z"},
        {"unknown weighting drops none",
         [](auto &r, auto &) {
             r.ThirdOctaveSpectrum = 0;
             // 3 matches no known weighting, so there is no spectrum to single out and none is
             // dropped: id 34 keeps 12 where the "octave drops C" row expects 0.
             r.SpectrumWeighting = 3;
         },
         false, 34, 12, nullptr},
        {"Overrange", {}, false, 35, 1, "Overrange"},
        {"Marker", {}, false, 37, 1, "Marker"},
        {"Pause never", {}, false, 38, 0, "Pause"},
        {"Break never", {}, false, 40, 0, nullptr},
        {"another measurement of the request stores it",
         [](auto &, auto &s) { s.SelectedStorageChannels[3] = 1; }, false, 5, 1, nullptr},
        {"a code beyond the table counts as not stored", [](auto &r, auto &) { r.StorageIntervals[3] = 40; }, false,
         5, 0, nullptr},
        {"result list: result-only column kept", {}, true, 7, 15, "LAE (1s)"},
        {"result list: Storage File ID", {}, true, 0, 1, "Storage File ID"},
        {"result list: Duration", {}, true, 31, 1, "Duration"},
        {"result list: Underrange", {}, true, 30, 1, nullptr},
        {"result list: peak name", [](auto &r, auto &) { r.StorageIntervals[11] = 6; }, true, 11, 6, "Lcpeak >137"},
        {"result list: percentile name", {}, true, 15, 0, "LAF95"},
        {"result list: spectrum name", {}, true, 28, 12, "1/3 Octave C *"},
        {"result list: octave drops Z", [](auto &r, auto &) { r.ThirdOctaveSpectrum = 0; }, true, 26, 0, nullptr},
    };
    for (const Case &c : cases) {
        // A new rig for each case, so that a changed interval or weighting does not carry over
        // into the next row.
        ExportDialogRig rig;
        if (c.change)
            c.change(rig.Record(), rig.engine.DataExportSettings);
        auto dlg = rig.Open();
        const ExportValueInfo &info = c.resultList ? dlg->ResultListValueInfo[size_t(c.id)] : dlg->FileValueInfo[size_t(c.id)];
        EXPECT_EQ(info.IntervalCode, c.code) << c.what;
        if (c.name) {
            EXPECT_EQ(info.Name, QString::fromLatin1(c.name)) << c.what;
        }
    }
}

TEST(ExportDialogOffer, KindsAndDisplayOrders) {
    ExportDialogRig rig;
    auto dlg = rig.Open();
    // The kind belongs to the table as well as to the id: id 0 is of kind 2 among the history
    // values but of kind 8 in the result list.
    EXPECT_EQ(dlg->FileValueInfo[0].Kind, 2);
    EXPECT_EQ(dlg->FileValueInfo[13].Kind, 1);
    EXPECT_EQ(dlg->FileValueInfo[33].Kind, 4);
    EXPECT_EQ(dlg->FileValueInfo[37].Kind, 7);
    EXPECT_EQ(dlg->FileValueInfo[8].Kind, 3);
    EXPECT_EQ(dlg->ResultListValueInfo[0].Kind, 8);
    EXPECT_EQ(dlg->ResultListValueInfo[31].Kind, 2);
    EXPECT_EQ(dlg->ResultListValueInfo[30].Kind, 6);
    // Every history id but 30 and 31 once, every result-list id once.
    std::vector<int> seen(41, 0);
    // Ids index the counters directly, so the order may hold only 0 to 40.
    for (int id : ExportSettingsController::FileValueOrder)
        ++seen[size_t(id)];
    // Checking each counter catches a missing id (0) as well as a doubled one (2); ids 30 and 31
    // must stay at 0, which leaves 39 ids to show.
    for (int id = 0; id <= 40; ++id)
        EXPECT_EQ(seen[size_t(id)], id == 30 || id == 31 ? 0 : 1) << id;
    std::vector<int> seenList(32, 0);
    for (int id : ExportSettingsController::ResultListValueOrder)
        ++seenList[size_t(id)];
    // 32 counters that all stand at 1 leave no room for a missing or repeated column.
    EXPECT_EQ(std::count(seenList.begin(), seenList.end(), 1), 32);
}

// Stored values of one history file against what the measurement offers.
TEST(ExportDialogWorkingCopy, StoredValuesAndExportIntervals) {
    struct Case {
        const char *what;
        // Value id, storage interval, export interval. In {4, 1, 8} value 4 was saved with export
        // interval 8; the 1 in the middle is replaced when the dialog opens.
        ExportValueEntry stored;
        // Set on the record before opening, as it helps decide a value's storage interval. In
        // column 2 the spectrum's own interval is code 14, so a stored 13 is shorter and becomes
        // 14.
        int column;
        bool kept;
        // Not read when kept is false, because the loop moves on before the comparison; the 0 in
        // those rows is only a filler.
        int exportInterval;
    } cases[] = {
        {"stored interval 1 becomes natural", {4, 1, 1}, 1, true, 6},
        {"longer interval of a changeable value stays", {4, 1, 8}, 1, true, 8},
        {"shorter than the storage interval", {8, 1, 6}, 1, true, 8},
        {"15 sec for a 10 sec value may be taken over", {8, 1, 9}, 1, true, 9},
        {"value that may not change", {3, 1, 8}, 1, true, 6},
        {"row above the week table", {4, 1, 22}, 1, true, 6},
        {"1 week", {4, 1, 20}, 1, true, 20},
        {"result only row", {4, 1, 21}, 1, true, 21},
        {"not stored by the measurement", {5, 1, 8}, 1, false, 0},
        {"result only value", {9, 1, 8}, 1, false, 0},
        {"id beyond the table", {41, 1, 8}, 1, false, 0},
        {"spectrum at 10 min, column 1", {33, 1, 15}, 1, true, 15},
        {"spectrum natural in column 2 is 15 min", {33, 1, 1}, 2, true, 14},
        {"spectrum 10 min in column 2 is shorter than 15 min", {33, 1, 13}, 2, true, 14},
    };
    for (const Case &c : cases) {
        ExportDialogRig rig;
        rig.Record().StorageIntervalColumn = c.column;
        rig.SetFiles(1);
        ExportDialogRig::SetValues(rig.engine.DataExportSettings.Files[1], {c.stored});
        auto dlg = rig.Open();
        const ExportFileSettings &f = dlg->WorkingSettings.Files[1];
        // Has to stop the test on a wrong count, because the checks below read Values[1], which a
        // dropped entry would not fill.
        ASSERT_EQ(f.NumberOfValues, c.kept ? 1 : 0) << c.what;
        if (!c.kept)
            continue;
        EXPECT_EQ(f.Values[1].ValueId, c.stored.ValueId) << c.what;
        // The working copy carries the code this measurement offers for the value, not the 1 that
        // was stored with it.
        EXPECT_EQ(f.Values[1].StorageInterval, dlg->FileValueInfo[size_t(c.stored.ValueId)].IntervalCode) << c.what;
        EXPECT_EQ(f.Values[1].ExportInterval, c.exportInterval) << c.what;
    }
}

TEST(ExportDialogWorkingCopy, FilesResultListAndTemplates) {
    ExportDialogRig rig;
    DataExportSettings &g = rig.engine.DataExportSettings;
    // Comes before the assignments below, which index files 1 to 3.
    rig.SetFiles(3);
    g.Files[1].ExportMode = 1;
    g.Files[1].FileNameAdditions = {-1, 0, 0};
    g.Files[1].SpreadSheetPath = QStringLiteral("/not/taken");
    g.Files[2].ExportMode = 0;
    g.Files[2].FileNameAdditions = {0, 0, -1};
    g.Files[3].ExportMode = 1;
    g.Files[3].FileNameAdditions = {-1, -1, -1};
    // A repeated id would stand in the list once but twice in the settings.
    ExportDialogRig::SetValues(g.Files[2], {{3, 1, 1}, {4, 1, 8}, {3, 1, 1}, {40, 1, 1}});
    ExportDialogRig::SetValues(g.ResultList, {{7, 1, 0}, {32, 1, 0}, {0, 1, 0}, {9, 1, 0}, {31, 1, 0}});
    g.Result.SpreadSheetPath = QStringLiteral("/not/taken");
    g.Revisor.Path = QStringLiteral("/revisor");

    auto dlg = rig.Open();
    const DataExportSettings &w = dlg->WorkingSettings;
    EXPECT_EQ(w.NumberOfFiles, 3);
    // The source is the last file with the same export mode. Files 1 and 3 have mode 1, so file 1
    // points to 3; file 2 is alone in mode 0 and points to itself.
    EXPECT_EQ(w.Files[1].AdditionsSource, 3);
    EXPECT_EQ(w.Files[2].AdditionsSource, 2);
    // Spreadsheet paths start empty in the working copy whatever the settings hold, for the files
    // and the result alike, whereas the revisor's path is carried over.
    EXPECT_TRUE(w.Files[1].SpreadSheetPath.isEmpty());
    EXPECT_TRUE(w.Result.SpreadSheetPath.isEmpty());
    EXPECT_EQ(w.Revisor.Path, QStringLiteral("/revisor"));
    // Of the stored ids 3, 4, 3 and 40 two remain: the second 3 is a repeat, and 40 is a value the
    // history table offers with code 0.
    EXPECT_EQ(w.Files[2].NumberOfValues, 2);
    EXPECT_EQ(w.Files[2].Values[1].ValueId, 3);
    EXPECT_EQ(w.Files[2].Values[2].ValueId, 4);
    // Result-only columns stay; ids beyond the list are dropped; no export interval.
    ASSERT_EQ(w.ResultList.NumberOfValues, 3);
    // From 7, 32, 0, 9 and 31 the columns 7, 0 and 31 remain in their stored order; 32 lies just
    // past the last column id, 31.
    EXPECT_EQ(w.ResultList.Values[1].ValueId, 7);
    EXPECT_EQ(w.ResultList.Values[1].StorageInterval, 15);
    EXPECT_EQ(w.ResultList.Values[2].ValueId, 0);
    EXPECT_EQ(w.ResultList.Values[3].ValueId, 31);
    EXPECT_EQ(w.ResultList.Values[3].ExportInterval, 0);
    // Each template holds the last file of its mode.
    EXPECT_EQ(dlg->XmlFileTemplate.FileTitle, QStringLiteral("File3.csv"));
    EXPECT_EQ(dlg->XmlFileTemplate.FileNameAdditions.MeasurementTime, -1);
    EXPECT_EQ(dlg->CsvFileTemplate.FileTitle, QStringLiteral("File2.csv"));
    EXPECT_EQ(dlg->CsvFileTemplate.NumberOfValues, 2);
    EXPECT_EQ(dlg->FileNameCounter, 3);
}

TEST(ExportDialogWorkingCopy, TemplatesWithoutFilesOfTheirMode) {
    ExportDialogRig rig;
    rig.SetFiles(1);
    auto dlg = rig.Open();
    // The single file is a text file, so nothing fills the XML template and it keeps its defaults:
    // a fixed title, with the time but not the identifier in the name.
    EXPECT_EQ(dlg->XmlFileTemplate.SpreadSheetTitle, QStringLiteral("ExcelFile.xml"));
    EXPECT_EQ(dlg->XmlFileTemplate.FileNameAdditions.MeasurementTime, -1);
    EXPECT_EQ(dlg->XmlFileTemplate.FileNameAdditions.MeasurementIdentifier, 0);
    EXPECT_EQ(dlg->CsvFileTemplate.FileTitle, QStringLiteral("File1.csv"));
}

TEST(ExportDialogAdditional, OperatorDefaultAndStartTime) {
    {
        ExportDialogRig rig;
        auto dlg = rig.Open();
        EXPECT_EQ(dlg->Panel.Operator, QStringLiteral("Default Operator"));
        EXPECT_EQ(dlg->Panel.MeasurementTime, FormatStorageFileTime(rig.Record()));
        EXPECT_TRUE(dlg->Panel.DialogEnabled);
    }
    {
        // No known start: the start time dialog is asked for with the data file's time (here none: now)
        // less the measured duration, and the dialog disables itself.
        ExportDialogRig rig;
        rig.Record().AbsoluteStartTime = 0;
        rig.Record().StartTime = 100;
        rig.Record().Operator = QStringLiteral("Someone");
        // Built by hand instead of through rig.Open(), because ShowTimeSelection must be set
        // before Measurement(1) asks for the time.
        auto dlg = std::make_unique<ExportSettingsController>(rig.engine, rig.Environment());
        QList<QDateTime> presets;
        dlg->ShowTimeSelection = [&presets](const QDateTime &t) { presets << t; };
        dlg->Measurement(1);
        ASSERT_EQ(presets.size(), 1);
        // The measurement lasted 3600 s and no data file exists, so the suggested start is the
        // rig's clock less one hour.
        EXPECT_EQ(presets[0], rig.now.addSecs(-3600));
        EXPECT_FALSE(dlg->Panel.DialogEnabled);
        EXPECT_EQ(dlg->Panel.MeasurementTime, QStringLiteral("---"));
        EXPECT_EQ(dlg->Panel.Operator, QStringLiteral("Someone"));

        // An invalid time leaves the start unknown, so the panel goes on showing dashes.
        dlg->MeasurementStartTime(QDateTime());
        EXPECT_EQ(dlg->Panel.MeasurementTime, QStringLiteral("---"));
        // The corrected start counts seconds from 2000-01-01 00:00. One day and 30 seconds later
        // gives 86400 + 30 = 86430.
        dlg->MeasurementStartTime(QDateTime(QDate(2000, 1, 2), QTime(0, 0, 30), Qt::LocalTime));
        EXPECT_EQ(dlg->MeasurementRecord.CorrectedStartTime.value_or(0), 86430.0);
        EXPECT_EQ(dlg->Panel.MeasurementTime, FormatStorageFileTime(dlg->MeasurementRecord));
        // Measurement(1) switched the panel off while the time was being asked for; this call is
        // what the test uses to switch it on again.
        dlg->Enable(true);
        EXPECT_TRUE(dlg->Panel.DialogEnabled);
    }
    {
        // A corrected start needs no dialog; the data file's time stands in for now.
        ExportDialogRig rig;
        rig.Record().AbsoluteStartTime = 0;
        rig.Record().CorrectedStartTime = 770000000.0;
        auto dlg = std::make_unique<ExportSettingsController>(rig.engine, rig.Environment());
        int asked = 0;
        dlg->ShowTimeSelection = [&asked](const QDateTime &) { ++asked; };
        dlg->Measurement(1);
        EXPECT_EQ(asked, 0);
        // Created only now, since the preset is worked out when it is asked for and from here on
        // takes the file's time instead of the rig's clock.
        QFile data(rig.dataFileName());
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        data.close();
        // The file was written a moment ago, so the preset should be the current time less 3600 s.
        // The 120 s margin allows for a slow run and coarse file times.
        EXPECT_LT(qAbs(dlg->StartTimePreset().secsTo(QDateTime::currentDateTime().addSecs(-3600))), 120);
    }
}

} // namespace
