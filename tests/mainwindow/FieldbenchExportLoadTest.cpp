#include "ProgramRig.h"

#include "export/DataExport.h"
#include "export/ExportDriver.h"
#include "export/ExportView.h"
#include "exportui/frmASCIIExportSettings.h"
#include "link/LocalFiles.h"
#include "meter-sim/SimDataFile.h"
#include "platform/Folders.h"
#include "records/cXMLMeasurementInfo.h"
#include "session/Session.h"
#include "setup/SetupModule.h"
#include "support/FileSizeLimit.h"
#include "support/StartedIn.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <functional>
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

QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the export of entry 1 a step at a time, as the job queue does, until it ends; each step that finds the
// export settings dialog shown hands it to answer. The export's result.
int exportAnswering(ProgramRig &rig, const std::function<void(frmASCIIExportSettings &)> &answer) {
    ExportDriver &driver = *rig.program->Driver();
    int index = 1;
    bool autoExport = false;
    int result = 0;
    for (int tick = 0; tick < 500 && result == 0; ++tick) {
        result = driver.ExportMeasurement(index, autoExport);
        frmASCIIExportSettings *dialog = rig.program->ExportSettingsDialog();
        if (dialog && dialog->isVisible())
            answer(*dialog);
    }
    return result;
}

// Measurement 5 as the list's entry 1, downloaded: its data file written, with an absolute start.
void addDownloadedMeasurement(ProgramRig &rig) {
    StorageFileList &files = rig.program->Records().Storage.StorageFiles;
    files.resize(2);
    StorageFileRecord &r = files[1];
    r.FileID = 1;
    r.MeasurementID = 5;
    r.StartTime = 750; // the simulated data counts from the start
    r.AbsoluteStartTime = 1;
    r.StorageIntervals.fill(6);
    r.StorageFileFlags = StatusListInfo | StatusFileInfo | StatusDataComplete;
    QFile data(GetTmpMeasurementFileName(rig.window().LocalFiles(), files, 1));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    data.write(SimDemoMeasurementData(false, 60, 3));
}

// OK while the settings file cannot be written (a file size limit below its new size): the user is told, the
// log names the procedure, the file keeps its content, and the export runs with what the dialog set.
TEST(FieldbenchExportDialog, OKWithASettingsFileThatCannotBeWritten) {
    ProgramRig rig;
    rig.ctx.AppDataFolder = rig.env.path();
    DataExport &engine = *rig.program->Export();
    ASSERT_NO_FATAL_FAILURE(addDownloadedMeasurement(rig));
    // History file 1 is off until the dialog turns it on.
    const QString folder = rig.env.path() + QStringLiteral("/export");
    QDir().mkpath(folder);
    DataExportSettings &s = engine.DataExportSettings;
    s = DataExportSettings{};
    s.NumberOfFiles = 1;
    s.Files.resize(2);
    ExportFileSettings &history = s.Files[1];
    history.ExportEnabled = 0;
    history.FileTitle = QStringLiteral("History.csv");
    history.Path = folder;
    history.NumberOfValues = 1;
    history.Values.assign({ExportValueEntry{}, ExportValueEntry{3, 6, 0}});

    // A settings file larger than the log, so that the limit stops the settings and not the log lines.
    RegistryStore &store = rig.ctx.Registry().store();
    RegistryStore::Value filler;
    filler.text = QString(64 * 1024, QLatin1Char('x'));
    ASSERT_TRUE(store.setValue(RegistryStore::HKEY_CURRENT_USER, "Filler", "Text", filler));
    const QString file = store.filePath();
    const QByteArray before = fileBytes(file);

    const int result = exportAnswering(rig, [&file](frmASCIIExportSettings &dialog) {
        QTabBar *tabs = dialog.tbsExportFiles;
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(4).center()); // "File1"
        QTest::mouseClick(dialog.chkExportEnabled, Qt::LeftButton, {},
                          QPoint(6, dialog.chkExportEnabled->height() / 2));
        ASSERT_TRUE(dialog.chkExportEnabled->isChecked());
        const FileSizeLimit full(QFileInfo(file).size() + 8);
        QTest::mouseClick(dialog.OKButton, Qt::LeftButton);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(engine.ExportSettingsDialogState[1], 1);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/History.csv"))) << "the dialog's settings exported";
    EXPECT_EQ(fileBytes(file), before);
    ASSERT_EQ(rig.prompts.asked.size(), 1);
    EXPECT_TRUE(rig.prompts.asked[0].prompt.startsWith(QStringLiteral("The settings cannot be saved to \"") + file +
                                                       QStringLiteral("\"!")))
        << rig.prompts.asked[0].prompt.toStdString();
    const QByteArray log = fileBytes(rig.ctx.LogFolder + QStringLiteral("/M214_Kerno.log"));
    EXPECT_TRUE(log.contains(": frmASCIIExportSettings.OKButton_Click.Error: -2147194455")) << log.toStdString();
}

// OK while the measurement's information file cannot be written: the export would take the former operator
// and start time from it, so the dialog stays open with what the user typed, the user is told and the file
// keeps its content; OK again with room on the disk saves the texts and exports with them.
TEST(FieldbenchExportDialog, OKWithAnInformationFileThatCannotBeWritten) {
    ProgramRig rig;
    rig.ctx.AppDataFolder = rig.env.path();
    rig.ctx.TempFolder = Folders::PrivateTempFolder(); // as the start sets it; the Revisor export packs there
    // The export folder that the window's settings would give, in the test's own folder.
    rig.window().Setup->DefaultExportPath = rig.env.path() + QStringLiteral("/DataExport");
    QDir().mkpath(rig.window().Setup->DefaultExportPath);
    DataExport &engine = *rig.program->Export();
    StorageFileList &files = rig.program->Records().Storage.StorageFiles;
    ASSERT_NO_FATAL_FAILURE(addDownloadedMeasurement(rig));
    const QString infoFile = GetTmpMeasurementInfoXMLFileName(rig.window().LocalFiles(), files, 1);
    {
        cXMLMeasurementInfo info;
        info.XMLFileName = infoFile;
        info.setMeasurementOperator(QStringLiteral("Former"));
        info.SaveMeasurementInfo();
    }
    const QByteArray before = fileBytes(infoFile);
    ASSERT_FALSE(before.isEmpty());
    // A fresh log folder, so that the limit stops the information file and not the log lines.
    const QString logs = rig.env.path() + QStringLiteral("/logs");
    QDir().mkpath(logs);
    rig.ctx.LogFolder = logs;

    int presses = 0;
    const int result = exportAnswering(rig, [&](frmASCIIExportSettings &dialog) {
        if (presses++ > 0) {
            QTest::mouseClick(dialog.OKButton, Qt::LeftButton);
            return;
        }
        dialog.txtOperator->selectAll();
        QTest::keyClicks(dialog.txtOperator, QStringLiteral("Ann"));
        {
            const FileSizeLimit full(400);
            QTest::mouseClick(dialog.OKButton, Qt::LeftButton);
        }
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.txtOperator->text(), QStringLiteral("Ann"));
        EXPECT_EQ(engine.ExportSettingsDialogState[0], -1) << "the export waits";
        EXPECT_EQ(fileBytes(infoFile), before);
        ASSERT_FALSE(rig.prompts.asked.isEmpty());
        EXPECT_EQ(rig.prompts.asked.last().prompt, QStringLiteral("The additional information cannot be saved to \"") +
                                                       infoFile + QStringLiteral("\"!"));
        const QByteArray log = fileBytes(logs + QStringLiteral("/M214_Kerno.log"));
        EXPECT_TRUE(log.contains(": frmASCIIExportSettings.OKButton_Click.Error: 75")) << log.toStdString();
    });
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(engine.ExportMeasurementRecord.Operator, QStringLiteral("Ann"));
    cXMLMeasurementInfo saved;
    saved.XMLFileName = infoFile;
    EXPECT_EQ(saved.LoadMeasurementInfo(), 0);
    EXPECT_EQ(saved.MeasurementOperator(), QStringLiteral("Ann"));
}

// Every file and folder below folder, relative to it, sorted.
QStringList below(const QString &folder) {
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(folder.size() + 1);
    out.sort();
    return out;
}

// The program started from another folder; on every target tab the user types a fixed name part whose folder part
// is relative and names a folder that exists from there, and moves on. Each is refused and told, naming the folder
// part, and the name is kept without it; an absolute folder part typed on the last tab becomes that target's
// folder. After OK the settings file holds no relative folder, and the export writes every file into its absolute
// folder and nothing beside the working directory.
TEST(FieldbenchExportDialog, TypedFolderPartsAreNeverTakenFromTheWorkingDirectory) {
    ProgramRig rig;
    rig.ctx.AppDataFolder = rig.env.path();
    rig.ctx.TempFolder = Folders::PrivateTempFolder(); // as the start sets it; the Revisor export packs there
    const QString exportFolder = rig.env.path() + QStringLiteral("/DataExport");
    rig.window().Setup->DefaultExportPath = exportFolder;
    QDir().mkpath(exportFolder + QStringLiteral("/abs"));
    DataExport &engine = *rig.program->Export();
    ASSERT_NO_FATAL_FAILURE(addDownloadedMeasurement(rig));
    DataExportSettings &s = engine.DataExportSettings;
    s = DataExportSettings{};
    s.NumberOfFiles = 2;
    s.Files.resize(3);
    for (int i = 1; i <= 2; ++i) {
        ExportFileSettings &h = s.Files[size_t(i)];
        h.ExportEnabled = -1;
        h.FileTitle = QStringLiteral("History%1.csv").arg(i);
        h.NumberOfValues = 1;
        h.Values.assign({ExportValueEntry{}, ExportValueEntry{3, 6, 0}});
    }
    s.Revisor.ExportEnabled = -1;
    s.Revisor.FileTitle = QStringLiteral("Revisor.kvd");
    s.Result.ExportEnabled = -1;
    s.Result.FileTitle = QStringLiteral("Result.txt");
    s.ResultList.ExportEnabled = -1;
    s.ResultList.FileTitle = QStringLiteral("ResultList.csv");
    s.ResultList.NumberOfValues = 1;
    s.ResultList.Values.assign({ExportValueEntry{}, ExportValueEntry{0, 1, 0}});

    const QString start = rig.env.path() + QStringLiteral("/start");
    const StartedIn started(start + QStringLiteral("/here"));
    // What each relative folder part names from there exists, so only its being relative can refuse it.
    QDir().mkpath(start + QStringLiteral("/here/sub/deeper"));
    const QStringList startBefore = below(start);
    struct Typed {
        int tab;
        QString text;
        QString folderPart; // refused; empty: taken
        QString name;
    };
    const Typed typed[] = {
        {1, QStringLiteral("../typedR.kvd"), QStringLiteral("../"), QStringLiteral("typedR.kvd")},
        {2, QStringLiteral("sub/typedRes.txt"), QStringLiteral("sub/"), QStringLiteral("typedRes.txt")},
        {3, QStringLiteral("./typedL.csv"), QStringLiteral("./"), QStringLiteral("typedL.csv")},
        {4, QStringLiteral("sub/deeper/typedH1.csv"), QStringLiteral("sub/deeper/"), QStringLiteral("typedH1.csv")},
        {5, exportFolder + QStringLiteral("/abs/typedH2.csv"), QString(), QStringLiteral("typedH2.csv")},
    };
    const int result = exportAnswering(rig, [&](frmASCIIExportSettings &dialog) {
        QTabBar *tabs = dialog.tbsExportFiles;
        ASSERT_EQ(tabs->count(), 6);
        for (const Typed &t : typed) {
            SCOPED_TRACE(t.text.toStdString());
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(t.tab).center());
            ASSERT_EQ(tabs->currentIndex(), t.tab);
            const qsizetype asked = rig.prompts.asked.size();
            dialog.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, EventWaitMs));
            dialog.txtFileName->setFocus();
            dialog.txtFileName->selectAll();
            QTest::keyClicks(dialog.txtFileName, t.text);
            // On to the Additional Information tab: the box loses the focus.
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(t.tab).center());
            EXPECT_EQ(dialog.txtFileName->text(), t.name);
            if (t.folderPart.isEmpty()) {
                EXPECT_EQ(rig.prompts.asked.size(), asked);
                EXPECT_EQ(dialog.lblExportPath->toolTip(), exportFolder + QStringLiteral("/abs"));
            } else {
                EXPECT_EQ(rig.prompts.asked.size(), asked + 1);
                EXPECT_EQ(rig.prompts.asked.value(asked).prompt,
                          QStringLiteral("Directory \"%1\" is not taken: it is no absolute path!\nName a folder from "
                                         "\"/\" that the program can make and write into, or choose one with Select Folder.")
                              .arg(t.folderPart));
                EXPECT_EQ(dialog.lblExportPath->text(), QStringLiteral("<default>"));
            }
        }
        QTest::mouseClick(dialog.OKButton, Qt::LeftButton);
    });
    EXPECT_EQ(result, 1);

    // Nothing relative in the settings file: every folder stored is absolute.
    cRegistry &reg = rig.ctx.Registry();
    for (const char *section : {"Revisor", "Result", "ResultList", "File1", "File2"}) {
        for (const char *value : {"Path", "SpreadSheetPath"}) {
            reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
            reg.SectionKey = QString::fromLatin1(ExportSettingsKey) + QLatin1Char('\\') + QLatin1String(section);
            reg.ValueKey = QString::fromLatin1(value);
            const QString folder = reg.Value().toString();
            EXPECT_TRUE(folder.startsWith(QLatin1Char('/')) || (folder.isEmpty() && value[0] == 'S'))
                << section << " " << value << " \"" << folder.toStdString() << "\"";
        }
    }
    EXPECT_EQ(below(start).join(u'|'), startBefore.join(u'|')) << "nothing beside the working directory";
    const QStringList written = below(exportFolder);
    for (const char *file : {"typedR.kvd", "typedRes.txt", "typedL.csv", "typedH1.csv", "abs/typedH2.csv"})
        EXPECT_TRUE(written.contains(QString::fromLatin1(file))) << file << ": " << written.join(u'|').toStdString();
}

} // namespace
