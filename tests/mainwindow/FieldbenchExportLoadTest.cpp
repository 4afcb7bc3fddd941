#include "ProgramRig.h"

#include "export/DataExport.h"
#include "export/ExportView.h"
#include "exportui/frmASCIIExportSettings.h"
#include "session/Session.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

TEST(FieldbenchLoad, LoadsTheExportSettingsOnce) {
    ProgramRig rig;
    DataExport *engine = rig.program->Export();
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(rig.window().Export, engine);
    // Loaded before the default folders are set: an empty Path stands for the default export folder.
    const DataExportSettings &s = engine->DataExportSettings;
    ASSERT_EQ(s.NumberOfFiles, 1);
    EXPECT_TRUE(s.Files[1].Path.isEmpty());
    EXPECT_TRUE(s.Result.Path.isEmpty());
    EXPECT_EQ(s.Result.FileTitle, QStringLiteral("Result.txt"));
    EXPECT_EQ(engine->ValueTables.ResultListColumnNames[31], QStringLiteral("Duration"));
    // The engine reads the window's one set of choice tables.
    EXPECT_EQ(&engine->Choices(), &rig.window().Tables);
    EXPECT_EQ(engine->Choices().WeekIntervalTable[21].Name, QStringLiteral("Result only"));
}

} // namespace

namespace {

// The engine's call opens the dialog over the disabled window; OK answers the engine, replaces the
// window's default operator and gives the window back.
TEST(FieldbenchExportDialog, EngineOpensTheDialogOverTheWindow) {
    ProgramRig rig;
    DataExport &engine = *rig.program->Export();
    StorageFileList &files = rig.program->Records().Storage.StorageFiles;
    files.resize(2);
    files[1].MeasurementID = 5;
    files[1].StartTime = 770000000;
    files[1].AbsoluteStartTime = 1;
    rig.ctx.AppDataFolder = rig.env.path();
    rig.window().Shown().DefaultUser = QStringLiteral("Default");

    engine.OpenExportSettingsDialog(1);
    frmASCIIExportSettings *dialog = rig.program->ExportSettingsDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(rig.window().isEnabled());
    EXPECT_EQ(engine.ExportSettingsDialogState[0], -1);
    EXPECT_EQ(dialog->txtOperator->text(), QStringLiteral("Default"));

    dialog->txtOperator->setText(QStringLiteral("Ann"));
    dialog->OKButton->click();
    EXPECT_EQ(engine.ExportSettingsDialogState[0], 0);
    EXPECT_EQ(engine.ExportSettingsDialogState[1], 1);
    EXPECT_EQ(rig.window().Shown().DefaultUser, QStringLiteral("Ann"));
    EXPECT_EQ(rig.program->DeviceSession()->DefaultUser, QStringLiteral("Ann"));
    EXPECT_TRUE(QFile::exists(rig.env.path() + QStringLiteral("/tmpMeasurementInfo_0_5_770000000.xml")));
    engine.View().RestoreMainWindow();
    EXPECT_TRUE(rig.window().isEnabled());
}

} // namespace
