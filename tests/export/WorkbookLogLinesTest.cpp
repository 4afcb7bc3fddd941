/*
 * Checks when the export engine writes its held-back log lines, and how it builds target paths.
 * Lines collect in PendingWorkbookLogLines while a workbook is open; saving it, here by switching
 * to another, moves them to the export log, while a failed save or a fresh workbook drops them.
 */
#include "export/DataExport.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "setup/ChoiceTables.h"
#include "support/RecordingExportView.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

class WorkbookLogLinesTest : public ::testing::Test {
protected:
    TempEnv env;
    AppContext ctx;
    LinkRecords records;
    ChoiceTables choices;
    RecordingExportView view;
    // Declared last because it is constructed from the four members above.
    DataExport engine{ctx, records, choices, view};

    void SetUp() override {
        ctx.AppDataFolder = env.path();
        ctx.LogFolder = env.path();
        engine.ExportLogFileName = QDir(env.path()).filePath(QStringLiteral("export.log"));
    }
    // A log not yet created reads as empty, so isEmpty() covers both cases.
    QByteArray exportLog() const {
        QFile f(engine.ExportLogFileName);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A workbook at name with one worksheet and a pending line.
    void openWorkbook(const QString &name) {
        ASSERT_EQ(engine.UseWorkbook(QDir(env.path()).filePath(name)), 0);
        engine.CurrentExcelExport->CreateWorkSheet();
        engine.PendingWorkbookLogLines << QStringLiteral(": Export file 1 done");
    }
};

TEST_F(WorkbookLogLinesTest, PendingLinesFollowTheSaveAndNeverAFailedOne) {
    openWorkbook(QStringLiteral("a.xml"));
    EXPECT_TRUE(exportLog().isEmpty()) << "nothing before the save";
    // Opening b.xml saves a.xml first, which releases the line.
    ASSERT_EQ(engine.UseWorkbook(QDir(env.path()).filePath(QStringLiteral("b.xml"))), 0);
    EXPECT_TRUE(exportLog().endsWith(": Export file 1 done\r\n"));
    EXPECT_TRUE(engine.PendingWorkbookLogLines.isEmpty());

    engine.CurrentExcelExport->CreateWorkSheet();
    engine.PendingWorkbookLogLines << QStringLiteral(": Measurement result export done");
    engine.CurrentExcelExport->InjectSaveFailureAfter(0);
    EXPECT_EQ(engine.SaveOpenWorkbook(), 32001);
    // The earlier line, "Export file 1 done", does not contain "result", so a match could come
    // only from the failed save's line.
    EXPECT_FALSE(exportLog().contains("result")) << "a failed save writes no line";
    EXPECT_TRUE(engine.PendingWorkbookLogLines.isEmpty());

    engine.PendingWorkbookLogLines << QStringLiteral(": stale");
    engine.NewExcelExport();
    EXPECT_TRUE(engine.PendingWorkbookLogLines.isEmpty()) << "a fresh workbook owes no line";
}

TEST_F(WorkbookLogLinesTest, TargetPathTakesTheDefaultFolderForAnEmptyPath) {
    EXPECT_EQ(engine.ExportTargetPath(QStringLiteral("/x/out"), QStringLiteral("r.txt")), QStringLiteral("/x/out/r.txt"));
    // A trailing slash is not doubled.
    EXPECT_EQ(engine.ExportTargetPath(QStringLiteral("/x/out/"), QStringLiteral("r.txt")), QStringLiteral("/x/out/r.txt"));
    // Until DefaultExportPath is set, an empty path leaves just the slash and the name.
    EXPECT_EQ(engine.ExportTargetPath(QString(), QStringLiteral("r.txt")), QStringLiteral("/r.txt")) << "not wired";
    engine.DefaultExportPath = [] { return QStringLiteral("/home/u/DataExport"); };
    EXPECT_EQ(engine.ExportTargetPath(QString(), QStringLiteral("r.txt")), QStringLiteral("/home/u/DataExport/r.txt"));
    // A given path wins over the default folder.
    EXPECT_EQ(engine.ExportTargetPath(QStringLiteral("/y"), QStringLiteral("r.txt")), QStringLiteral("/y/r.txt"));
}

} // namespace
