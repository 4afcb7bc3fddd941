#include "ProgramRig.h"

#include "export/DataExport.h"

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
