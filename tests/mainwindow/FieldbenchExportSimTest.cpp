#include "ProgramOnSim.h"
#include "core/cRegistry.h"
#include "export/DataExport.h"
#include "export/ExportDriver.h"
#include "export/ExportSettings.h"
#include "exportui/frmASCIIExportSettings.h"
#include "link/AppContext.h"
#include "link/LocalFiles.h"
#include "link/SetupReplies.h"
#include "link/frmCOMx.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchProgram.h"
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimStoredMeasurements.h"
#include "platform/Ansi.h"
#include "platform/Folders.h"
#include "platform/KeptBytes.h"
#include "platform/PortTable.h"
#include "platform/QtSerialPort.h"
#include "session/Session.h"
#include "setup/SetupModule.h"
#include "support/FileDialogWatch.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"
#include "support/WaitFor.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <dirent.h>
#include <ftw.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>

namespace {

constexpr int ExportSimPort = 12;

// The program's window on the simulated meter's pseudo-terminal, connected as a 2144 in its stop state, on
// the Data tab with the meter's three stored measurements listed.
struct MeterExport {
    TempEnv env;
    AppContext ctx;
    TestPrompts prompts;
    SimMeter sim;
    std::unique_ptr<PortTable> table;
    std::unique_ptr<FieldbenchProgram> program;
    int dialogs = 0;                  // settings dialogs answered with OK by Settle
    bool foldersFromSettings = false; // the folders as the start reads them from the settings, not the test's own

    // beforeLoad runs on the registry before the window loads its settings.
    void Open(const std::function<void(cRegistry &)> &beforeLoad = {}) {
        ctx.LogFolder = env.path();
        ctx.AppDataFolder = env.path();
        ctx.TempFolder = Folders::PrivateTempFolder(); // as the start sets it; the Revisor export packs there
        ctx.prompts = &prompts;
        sim.device.variant = 2144;
        sim.device.firmware = QStringLiteral("2.30");
        sim.blockSize = 250;
        SimStoredMeasurements::of(sim).addDemoMeasurements();
        ASSERT_TRUE(sim.start());
        if (beforeLoad)
            beforeLoad(ctx.Registry());
        program = programOnSim(ctx, sim, table, ExportSimPort);
        ASSERT_TRUE(program);
        frmFieldbench &w = *program->Window();
        if (foldersFromSettings) {
            EXPECT_EQ(w.InitForm(), -1); // as the start's connection reads them
        } else {
            // The export folder that the window's settings would give, in the test's own folder.
            w.Setup->DefaultExportPath = env.path() + QStringLiteral("/DataExport");
            QDir().mkpath(w.Setup->DefaultExportPath);
        }
        // Its own setup reported: the meter's setup may be saved.
        program->Records().DeviceState.SetupRepliesTaken = SetupRepliesOwed(2144, 230);
        identifiedAsStopped(*program, 2144, sim.device.serialNumber);
        ASSERT_TRUE(program->COMx()->OpenCOMPort(ExportSimPort));
        w.SelectTab(QStringLiteral("Data;5"));
        ASSERT_TRUE(settle([&] { return List()->topLevelItemCount() == 3 && Idle(); }, EventWaitMs));
    }

    QTreeWidget *List() { return program->Window()->StorageFileList(); }
    bool Idle() {
        const Session &session = *program->DeviceSession();
        return session.Queue.RunningJob == 0 && session.Queue.Empty();
    }
    QString Status(const char *name) {
        for (int row = 0; row < List()->topLevelItemCount(); ++row)
            if (List()->topLevelItem(row)->text(0) == QLatin1String(name))
                return List()->topLevelItem(row)->text(3);
        return QString();
    }
    // Runs the event loop until done, answering every export settings dialog with OK.
    bool Settle(const std::function<bool()> &done, int ms) {
        return settle(done, ms, [&] {
            frmASCIIExportSettings *dialog = program->ExportSettingsDialog();
            if (dialog && dialog->isVisible() && dialog->OKButton->isEnabled()) {
                ++dialogs;
                dialog->OKButton->click();
            }
        });
    }
    // Downloads the named measurements; each dialog shown is answered by answer(dialog), which ends with OK.
    // Returns the number of dialogs.
    int Download(const QStringList &names, const std::function<void(frmASCIIExportSettings &)> &answer) {
        for (int row = 0; row < List()->topLevelItemCount(); ++row)
            List()->topLevelItem(row)->setSelected(names.contains(List()->topLevelItem(row)->text(0)));
        int dialogs = 0;
        program->Window()->DownloadSelectedMeasurements();
        const bool done = settle(
            [&] {
                if (!Idle())
                    return false;
                for (const QString &name : names)
                    if (Status(name.toLatin1().constData()) != QLatin1String("Exported"))
                        return false;
                return true;
            },
            EventWaitMs,
            [&] {
                frmASCIIExportSettings *dialog = program->ExportSettingsDialog();
                if (dialog && dialog->isVisible() && dialog->OKButton->isEnabled()) {
                    ++dialogs;
                    answer(*dialog);
                }
            });
        EXPECT_TRUE(done) << names.join(' ').toStdString();
        return dialogs;
    }
};

void clickOK(frmASCIIExportSettings &dialog) {
    dialog.OKButton->click();
}

// Export on the Data tab, over the real serial port to the simulated meter, with the real driver and the
// real export settings dialog: both measurements are downloaded and exported, the first after the dialog's
// OK, the second (an absolute start) without it; both rows end "Exported".
TEST(FieldbenchExportOnMeter, ExportOfTwoStoredMeasurements) {
    MeterExport m;
    ASSERT_NO_FATAL_FAILURE(m.Open());
    // File7 and File5 both have an absolute start.
    EXPECT_EQ(m.Download({QStringLiteral("File7"), QStringLiteral("File5")}, clickOK), 1);
    EXPECT_EQ(m.sim.commandLog.filter(QStringLiteral("gsfd")).size(), 2);
    frmFieldbench &w = *m.program->Window();
    EXPECT_TRUE(w.isEnabled());
    const StorageFileList &files = m.program->Records().Storage.StorageFiles;
    for (size_t i = 1; i < files.size(); ++i) {
        const bool chosen = files[i].MeasurementID == 7 || files[i].MeasurementID == 5;
        EXPECT_EQ(bool(files[i].StorageFileFlags & StatusExported), chosen) << files[i].MeasurementID;
    }
    EXPECT_EQ(m.program->Driver()->DataExportState, 0);
    EXPECT_EQ(m.program->StopDataExport(), 1);
}

// Export settings stored without a history file: the dialog still offers history file 1, but not enabled,
// so OK with nothing changed writes no history file; the file enabled by hand on its tab is written.
TEST(FieldbenchExportOnMeter, StoredWithoutHistoryFileExportsNoneUnlessEnabled) {
    for (const bool enable : {false, true}) {
        SCOPED_TRACE(enable);
        MeterExport m;
        ASSERT_NO_FATAL_FAILURE(m.Open([](cRegistry &reg) {
            reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
            reg.SectionKey = QString::fromLatin1(ExportSettingsKey);
            reg.ValueKey = QStringLiteral("NumberOfFiles");
            reg.ValueType = RegistryStore::REG_DWORD;
            reg.SetValue(0);
        }));
        ASSERT_EQ(m.program->Export()->DataExportSettings.NumberOfFiles, 0);
        const int dialogs = m.Download({QStringLiteral("File7")}, [enable](frmASCIIExportSettings &dialog) {
            QTabBar *tabs = dialog.tbsExportFiles;
            ASSERT_EQ(tabs->tabText(tabs->currentIndex()), QStringLiteral("History Data 1"));
            EXPECT_FALSE(dialog.chkExportEnabled->isChecked());
            if (enable)
                QTest::mouseClick(dialog.chkExportEnabled, Qt::LeftButton, {},
                                  QPoint(6, dialog.chkExportEnabled->height() / 2));
            EXPECT_EQ(dialog.chkExportEnabled->isChecked(), enable);
            dialog.OKButton->click();
        });
        EXPECT_EQ(dialogs, 1);
        const QString folder = m.program->Window()->Setup->DefaultExportPath;
        ASSERT_FALSE(folder.isEmpty());
        const QStringList written = QDir(folder).entryList({QStringLiteral("*FileName_1.csv")}, QDir::Files);
        EXPECT_EQ(written.size(), enable ? 1 : 0) << written.join(' ').toStdString();
        EXPECT_EQ(m.program->StopDataExport(), 1);
    }
}

namespace {

// The names in a folder as the file system holds them (Qt's listing would spell bytes of another code page as U+FFFD).
std::set<QByteArray> rawEntries(const QByteArray &folder) {
    std::set<QByteArray> out;
    if (DIR *dir = opendir(folder.constData())) {
        while (const dirent *e = readdir(dir))
            if (QByteArray(e->d_name) != "." && QByteArray(e->d_name) != "..")
                out.insert(e->d_name);
        closedir(dir);
    }
    return out;
}

} // namespace

// Configuration and export folders named in the settings in Windows-1252 bytes, as another program writes them, are
// the folders used: the standard setups and the export land in them, and no folder of another spelling appears. The
// same whether the settings hold them as quoted texts or in hex form (a text value's bytes).
TEST(FieldbenchExportOnMeter, FoldersNamedInAnotherCodePageAreTheFoldersUsed) {
    for (const bool inHex : {false, true}) {
        SCOPED_TRACE(inHex ? "in hex form" : "quoted");
        MeterExport m;
        const QByteArray user = QFile::encodeName(m.env.path()) + "/user";
        const QByteArray configuration = user + "/Pr\xfc"
                                                "fung";
        const QByteArray exports = user + "/Gr\xf6\xdf"
                                          "e Daten";
        ASSERT_EQ(mkdir(user.constData(), 0700), 0);
        ASSERT_EQ(mkdir(configuration.constData(), 0700), 0);
        ASSERT_EQ(mkdir(exports.constData(), 0700), 0);
        {
            QFile settings(RegistryStore::defaultFilePath());
            QDir().mkpath(QFileInfo(settings).absolutePath());
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
            const auto value = [inHex](const QByteArray &text) {
                if (!inHex)
                    return "\"" + text + "\"";
                QByteArray hex = "hex(1):";
                for (const char c : text + QByteArray(1, '\0'))
                    hex += QByteArray::number(uchar(c), 16).rightJustified(2, '0') + ',';
                hex.chop(1);
                return hex;
            };
            settings.write(
                "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno\\Fieldbench]\r\n"
                "\"DefaultExportDirectory\"=" +
                value(exports) + "\r\n\"DefaultConfigurationDirectory\"=" + value(configuration) + "\r\n");
        }
        m.foldersFromSettings = true;
        ASSERT_NO_FATAL_FAILURE(m.Open([](cRegistry &reg) {
            reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
            reg.SectionKey = QString::fromLatin1(ExportSettingsKey);
            reg.ValueKey = QStringLiteral("NumberOfFiles");
            reg.ValueType = RegistryStore::REG_DWORD;
            reg.SetValue(0);
        }));
        const std::set<QByteArray> standard = {"DirInit.log", "Long Duration.xml", "Maximum Duration.xml",
                                               "Maximum Information.xml"};
        EXPECT_EQ(rawEntries(configuration), standard);
        EXPECT_EQ(m.program->Window()->Setup->SetupList.N(), 4) << "the standard setups are loaded from the folder";

        EXPECT_EQ(m.Download({QStringLiteral("File7")},
                             [](frmASCIIExportSettings &dialog) {
                                 QTest::mouseClick(dialog.chkExportEnabled, Qt::LeftButton, {},
                                                   QPoint(6, dialog.chkExportEnabled->height() / 2));
                                 ASSERT_TRUE(dialog.chkExportEnabled->isChecked());
                                 dialog.OKButton->click();
                             }),
                  1);
        const std::set<QByteArray> exported = rawEntries(exports);
        EXPECT_EQ(std::count_if(exported.begin(), exported.end(),
                                [](const QByteArray &name) { return name.endsWith("FileName_1.csv"); }),
                  1)
            << QByteArrayList(exported.begin(), exported.end()).join(' ').constData();
        EXPECT_EQ(rawEntries(user), (std::set<QByteArray>{"Pr\xfc"
                                                          "fung",
                                                          "Gr\xf6\xdf"
                                                          "e Daten"}));
        EXPECT_EQ(m.program->StopDataExport(), 1);
    }
}

// Two history files whose titles are Windows-1252 bytes in the settings, differing in one byte: each measurement gets
// two files, each named with its own title's bytes, and nothing is left beside them.
TEST(FieldbenchExportOnMeter, TitlesInAnotherCodePageAreTheFileNames) {
    MeterExport m;
    const QByteArray user = QFile::encodeName(m.env.path()) + "/user";
    const QByteArray exports = user + "/Daten";
    ASSERT_EQ(mkdir(user.constData(), 0700), 0);
    ASSERT_EQ(mkdir(exports.constData(), 0700), 0);
    const QByteArray titles[] = {"Pr\xfc"
                                 "f [1].csv",
                                 "Pr\xe4"
                                 "f [1].csv"};
    {
        QFile settings(RegistryStore::defaultFilePath());
        QDir().mkpath(QFileInfo(settings).absolutePath());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        QByteArray text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno\\Fieldbench]"
                          "\r\n\"DefaultExportDirectory\"=\"" +
                          exports + "\"\r\n\"DefaultConfigurationDirectory\"=\"" + user +
                          "\"\r\n\r\n[HKEY_CURRENT_USER\\" + QByteArray(ExportSettingsKey) +
                          "]\r\n\"NumberOfFiles\"=dword:00000002\r\n";
        for (int n = 1; n <= 2; ++n)
            text += "\r\n[HKEY_CURRENT_USER\\" + QByteArray(ExportSettingsKey) + "\\File" + QByteArray::number(n) +
                    "]\r\n\"ExportEnabled\"=dword:00000001\r\n\"FileTitle\"=\"" + titles[n - 1] + "\"\r\n";
        ASSERT_EQ(settings.write(text), text.size());
    }
    m.foldersFromSettings = true;
    ASSERT_NO_FATAL_FAILURE(m.Open());
    EXPECT_EQ(m.Download({QStringLiteral("File7")}, [](frmASCIIExportSettings &dialog) { dialog.OKButton->click(); }),
              1);
    const std::set<QByteArray> exported = rawEntries(exports);
    for (const QByteArray &title : titles)
        EXPECT_EQ(std::count_if(exported.begin(), exported.end(),
                                [&](const QByteArray &name) { return name.endsWith("_" + title); }),
                  1)
            << title.constData() << " in " << QByteArrayList(exported.begin(), exported.end()).join('|').constData();
    for (const QByteArray &name : exported)
        EXPECT_FALSE(name.contains("\xef\xbf\xbd") || name.startsWith('.')) << name.constData();
    EXPECT_EQ(m.program->StopDataExport(), 1);
}

namespace {

// The user's folders named in the settings by their bytes, as another program writes them.
void writeFolderSettings(const QByteArray &exports, const QByteArray &configuration) {
    QFile settings(RegistryStore::defaultFilePath());
    QDir().mkpath(QFileInfo(settings).absolutePath());
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno\\Fieldbench]\r\n"
                   "\"DefaultExportDirectory\"=\"" +
                   exports + "\"\r\n\"DefaultConfigurationDirectory\"=\"" + configuration + "\"\r\n");
}

void removeTree(const QByteArray &path) {
    ::nftw(
        path.constData(), [](const char *name, const struct stat *, int, FTW *) { return ::remove(name); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

bool sameFolder(const QByteArray &a, const QByteArray &b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.constData(), &sa) == 0 && ::stat(b.constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

QByteArray fileBytes(const QByteArray &path) {
    QByteArray out;
    if (FILE *f = ::fopen(path.constData(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = ::fread(buffer, 1, sizeof buffer, f)) > 0;)
            out.append(buffer, qsizetype(n));
        ::fclose(f);
    }
    return out;
}

} // namespace

// Whatever the user reads of the configuration and export folders names those folders as the user named them,
// never the link in the temporary folder by which a folder named in Windows-1252 bytes is reached: the message of
// an export that fails there and its log line, the start folder of Load and Save configuration and of Check export
// validity (which the real dialog also reaches), the chosen file, and DirInit.log. UTF-8 names and names holding
// "[" take the same road.
TEST(FieldbenchExportOnMeter, TheUsersFoldersAreWhatTheUserReads) {
    struct Case {
        const char *what;
        QByteArray configuration, exports; // below the test's own user folder
    };
    const Case cases[] = {
        {"Windows-1252",
         "Pr\xfc"
         "fung",
         "Gr\xf6\xdf"
         "e Daten"},
        {"UTF-8",
         "Pr\xc3\xbc"
         "fung",
         "Gr\xc3\xb6\xc3\x9f"
         "e Daten"},
        {"brackets", "[Pr]ufung", "Daten [2]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MeterExport m;
        const QByteArray user = QFile::encodeName(m.env.path()) + "/user";
        const QByteArray configuration = user + "/" + c.configuration;
        const QByteArray exports = user + "/" + c.exports;
        ASSERT_EQ(mkdir(user.constData(), 0700), 0);
        ASSERT_EQ(mkdir(configuration.constData(), 0700), 0);
        ASSERT_EQ(mkdir(exports.constData(), 0700), 0);
        // The result list cannot be written where a folder stands at its name.
        ASSERT_EQ(mkdir((exports + "/ResultList.csv").constData(), 0700), 0);
        ASSERT_NO_FATAL_FAILURE(writeFolderSettings(exports, configuration));
        const QString userConfiguration = KeptBytes::decode(configuration);
        const QString userExports = KeptBytes::decode(exports);
        m.foldersFromSettings = true;
        ASSERT_NO_FATAL_FAILURE(m.Open([](cRegistry &reg) {
            reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
            reg.SectionKey = QString::fromLatin1(ExportSettingsKey);
            reg.ValueKey = QStringLiteral("NumberOfFiles");
            reg.ValueType = RegistryStore::REG_DWORD;
            reg.SetValue(0);
        }));
        frmFieldbench &w = *m.program->Window();
        ASSERT_EQ(w.Setup->SetupList.N(), 4) << "the standard setups are loaded from the folder";

        // DirInit.log, a file in the system's code page, names the standard setups in the user's folder.
        QString listed;
        for (const char *name : {"Maximum Duration", "Maximum Information", "Long Duration"})
            listed += userConfiguration + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".xml\r\n");
        const QByteArray marker = fileBytes(configuration + "/DirInit.log");
        EXPECT_EQ(marker, toAnsi(listed + QStringLiteral("\r\n")));
        if (c.configuration.contains('\xfc')) {
            EXPECT_TRUE(marker.startsWith(configuration + "/Maximum Duration.xml\r\n")) << marker.constData();
        }

        // The export fails at the result list: the message and the log name the user's folder.
        QTreeWidgetItem *row = m.List()->findItems(QStringLiteral("File7"), Qt::MatchExactly).value(0);
        ASSERT_TRUE(row);
        m.List()->setCurrentItem(row);
        row->setSelected(true);
        w.DownloadSelectedMeasurements();
        const auto told = [&] {
            for (const TestPrompts::Question &q : m.prompts.asked)
                if (q.prompt.contains(QStringLiteral("ResultList.csv")))
                    return q.prompt;
            return QString();
        };
        ASSERT_TRUE(m.Settle([&] { return m.Idle() && !told().isEmpty(); }, EventWaitMs));
        EXPECT_TRUE(told().endsWith(userExports + QStringLiteral("/ResultList.csv is a folder, not a file")))
            << told().toStdString();
        const QByteArray log = fileBytes(QFile::encodeName(m.env.path()) + "/M214_Kerno.log");
        EXPECT_TRUE(log.contains(toAnsi(userExports) + "/ResultList.csv is a folder, not a file")) << log.constData();
        EXPECT_FALSE(log.contains("/folder-")) << log.constData();

        // Load configuration starts in the user's folder, and the file chosen there is the listed one.
        m.prompts.asked.clear();
        m.prompts.dialogs.clear();
        m.prompts.dialogAnswers = {userConfiguration + QStringLiteral("/Long Duration.xml")};
        w.CommandItem(QStringLiteral("FILE:CONFIG:OPEN"))->trigger();
        ASSERT_EQ(m.prompts.dialogs.size(), 1);
        EXPECT_EQ(m.prompts.dialogs[0].initialFolder, userConfiguration);
        EXPECT_TRUE(m.prompts.asked.isEmpty()) << m.prompts.asked.value(0).prompt.toStdString();
        EXPECT_EQ(w.Setup->SetupList.N(), 4) << "opened again, the file stays one entry";
        EXPECT_EQ(w.Setup->SetupList[w.Setup->ShownSetup].SetupName, QStringLiteral("Long Duration"));
        // Save configuration as, for that file and for the meter's own setup; Check export validity.
        w.CommandItem(QStringLiteral("FILE:CONFIG:SAVEAS"))->trigger();
        w.SetupTab().ShowSetup(1);
        w.CommandItem(QStringLiteral("FILE:CONFIG:SAVEAS"))->trigger();
        w.CommandItem(QStringLiteral("TOOLS:FILE:CHECK_VALIDITY"))->trigger();
        ASSERT_EQ(m.prompts.dialogs.size(), 4);
        EXPECT_EQ(m.prompts.dialogs[1].initialFolder, userConfiguration);
        EXPECT_EQ(m.prompts.dialogs[1].fileName, QStringLiteral("Long Duration.xml"));
        EXPECT_EQ(m.prompts.dialogs[2].initialFolder, userConfiguration);
        EXPECT_EQ(m.prompts.dialogs[3].initialFolder, userExports);

        // The real dialogs stand in those folders.
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, EventWaitMs));
        RealFileDialogs dialogs;
        dialogs.LinkFolder = &m.ctx.TempFolder;
        m.ctx.prompts = &dialogs;
        const std::pair<const char *, QByteArray> commands[] = {{"FILE:CONFIG:OPEN", configuration},
                                                                {"FILE:CONFIG:SAVEAS", configuration},
                                                                {"TOOLS:FILE:CHECK_VALIDITY", exports}};
        for (const auto &[command, folder] : commands) {
            SCOPED_TRACE(command);
            const FileDialogWatch watch;
            w.CommandItem(QString::fromLatin1(command))->trigger();
            ASSERT_TRUE(watch.seen);
            EXPECT_TRUE(sameFolder(QFile::encodeName(watch.directory), folder)) << watch.directory.toStdString();
        }
        // A file chosen in the real dialog is the listed one, as the user's path.
        w.SetupTab().ShowSetup(1);
        const FileDialogWatch choose(QStringLiteral("Maximum Information.xml"));
        w.CommandItem(QStringLiteral("FILE:CONFIG:OPEN"))->trigger();
        ASSERT_TRUE(choose.seen);
        EXPECT_EQ(w.Setup->SetupList.N(), 4);
        EXPECT_EQ(w.Setup->SetupList[w.Setup->ShownSetup].SetupName, QStringLiteral("Maximum Information"));
        m.ctx.prompts = &m.prompts;
        EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join('|').toStdString();
        EXPECT_EQ(m.program->StopDataExport(), 1);
        removeTree(user); // Qt cannot spell its names
    }
}

namespace {

// The export settings of a user who asks for every history value in file 1 (LAeq every 500 ms) and every result-list
// column, without the Revisor file.
void everyValueSettings(cRegistry &reg) {
    const auto put = [&reg](const QString &section, const char *name, long type, const QVariant &value) {
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = QString::fromLatin1(ExportSettingsKey) + section;
        reg.ValueKey = QString::fromLatin1(name);
        reg.ValueType = type;
        reg.SetValue(value);
    };
    // The version the dialog writes: the value ids as they are, not those of the first settings.
    put(QString(), "Version", RegistryStore::REG_SZ, QStringLiteral("1.1.0"));
    put(QString(), "NumberOfFiles", RegistryStore::REG_DWORD, 1);
    put(QStringLiteral("\\Revisor"), "ExportEnabled", RegistryStore::REG_DWORD, 0);
    QByteArray values, intervals;
    for (int id = 0; id <= 40; ++id) {
        values.append(char(id));
        intervals.append(char(id == 8 ? 5 : 1));
    }
    put(QStringLiteral("\\File1"), "ExportEnabled", RegistryStore::REG_DWORD, 1);
    put(QStringLiteral("\\File1"), "NumberOfValues", RegistryStore::REG_DWORD, int(values.size()));
    put(QStringLiteral("\\File1"), "ValueConfiguration", RegistryStore::REG_BINARY, values);
    put(QStringLiteral("\\File1"), "ValueInterval", RegistryStore::REG_BINARY, intervals);
    QByteArray columns;
    for (int id = 0; id <= 31; ++id)
        columns.append(char(id));
    put(QStringLiteral("\\ResultList"), "NumberOfValues", RegistryStore::REG_DWORD, int(columns.size()));
    put(QStringLiteral("\\ResultList"), "ValueConfiguration", RegistryStore::REG_BINARY, columns);
}

// The export folder's files by name; the folder is emptied.
std::map<QString, QByteArray> takeExportFiles(const QString &folder) {
    std::map<QString, QByteArray> files;
    QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            files[name] = f.readAll();
        f.close();
        dir.remove(name);
    }
    return files;
}

} // namespace

// A 2144's File7 keeps most values in its result only and lacks two, File5 stores every value every 125 ms; the user's
// history file 1 asks for every value and the result list for every column. Both rows exported at once (File5 without
// the dialog) give each measurement the files that a fresh program exporting it alone writes: File5's history file has
// every value it stores, not File7's few.
TEST(FieldbenchExportOnMeter, EachMeasurementOfARequestIsWrittenAsIfAlone) {
    const auto exportRows = [](const QStringList &names, int dialogs) {
        MeterExport m;
        m.ctx.Regional = {QStringLiteral(","), QStringLiteral(";"), QStringLiteral("dd.MM.yyyy")};
        [&] {
            ASSERT_NO_FATAL_FAILURE(m.Open([&m](cRegistry &reg) {
                everyValueSettings(reg);
                // Time, LAF, LAeq and LCpeak>(1) every 125 ms, LAS and LApeak not at all (the dialog offers them
                // for File5), the rest in the result only.
                QString intervals(28, QLatin1Char('F'));
                for (int channel : {0, 1, 6, 10})
                    intervals[channel] = QLatin1Char('3');
                for (int channel : {3, 27})
                    intervals[channel] = QLatin1Char('0');
                for (SimStoredMeasurements::Info &info : SimStoredMeasurements::of(m.sim).info)
                    info.intervals = info.fileId == 1 ? intervals + QLatin1Char('F')
                                                      : QString(28, QLatin1Char('3')) + QLatin1Char('6');
            }));
            EXPECT_EQ(m.Download(names, clickOK), dialogs);
            EXPECT_EQ(m.program->StopDataExport(), 1);
        }();
        return takeExportFiles(m.program ? m.program->Window()->Setup->DefaultExportPath : QString());
    };
    const std::map<QString, QByteArray> together = exportRows({QStringLiteral("File7"), QStringLiteral("File5")}, 1);
    const std::map<QString, QByteArray> file7 = exportRows({QStringLiteral("File7")}, 1);
    const std::map<QString, QByteArray> file5 = exportRows({QStringLiteral("File5")}, 1);

    std::map<QString, QByteArray> alone = file7;
    alone.insert(file5.begin(), file5.end());
    // One result list: File7's as it alone gets it, then File5's, its header again after an empty line (its LAE is
    // over 8 h).
    alone[QStringLiteral("ResultList.csv")] =
        file7.at(QStringLiteral("ResultList.csv")) + "\r\n" + file5.at(QStringLiteral("ResultList.csv"));
    std::vector<QString> names, aloneNames;
    for (const auto &[name, bytes] : together)
        names.push_back(name);
    for (const auto &[name, bytes] : alone)
        aloneNames.push_back(name);
    ASSERT_EQ(names, aloneNames);
    for (const auto &[name, bytes] : together)
        EXPECT_EQ(bytes.toStdString(), alone.at(name).toStdString()) << name.toStdString();

    // File5's history file has the values it stores that File7 keeps in its result only.
    int history = 0;
    for (const auto &[name, bytes] : together) {
        if (!name.endsWith(QStringLiteral("FileName_1.csv")))
            continue;
        ++history;
        const QList<QByteArray> header = bytes.left(bytes.indexOf('\r')).split(';');
        const bool ofFile5 = file5.count(name) == 1;
        for (const char *value : {"LAFmax", "LAS", "LASmax", "LCpeak", "LApeak"})
            EXPECT_EQ(header.contains(value), ofFile5) << name.toStdString() << ": " << value;
    }
    EXPECT_EQ(history, 2);
}

// A downloaded data file damaged later (same size, bad bytes at its end): Export takes it by its size and the
// read asks for a new download; the file is set aside, so that the next Export from the Measurement menu
// downloads the measurement again and exports it.
TEST(FieldbenchExportOnMeter, DamagedDataFileIsDownloadedAgainByTheNextExport) {
    MeterExport rig;
    ASSERT_NO_FATAL_FAILURE(rig.Open());
    QAction *exportCommand = (*rig.program->Window()).CommandItem(QStringLiteral("MEASUREMENT:SAVEAS"));
    ASSERT_TRUE(exportCommand);
    frmFieldbench &w = (*rig.program->Window());
    w.show();
    // The user clicks File7's row and chooses Export.
    const auto exportFile7 = [&] {
        rig.sim.commandLog.clear();
        rig.prompts.asked.clear();
        QTreeWidgetItem *row = rig.List()->findItems(QStringLiteral("File7"), Qt::MatchExactly).value(0);
        ASSERT_TRUE(row);
        QTest::mouseClick(rig.List()->viewport(), Qt::LeftButton, {}, rig.List()->visualItemRect(row).center());
        ASSERT_TRUE(row->isSelected());
        ASSERT_TRUE(rig.Settle([&] { return rig.Idle(); }, EventWaitMs));
        ASSERT_TRUE(exportCommand->isEnabled());
        exportCommand->trigger();
    };
    exportFile7();
    ASSERT_TRUE(
        rig.Settle([&] { return rig.Idle() && rig.Status("File7") == QLatin1String("Exported"); }, EventWaitMs));
    const StorageFileList &files = rig.program->Records().Storage.StorageFiles;
    const int index = FindFirstStorageFile(files, 1);
    const QString data = GetTmpMeasurementFileName((*rig.program->Window()).LocalFiles(), files, index);
    QFile file(data);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray good = file.readAll();
    ASSERT_GT(good.size(), 5);
    // The end record becomes one whose value mask names more values than the file holds.
    QByteArray damaged = good;
    damaged.replace(damaged.size() - 5, 5, QByteArray::fromHex("40ffffff7f"));
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(damaged), damaged.size());
    file.close();

    exportFile7();
    ASSERT_TRUE(rig.Settle([&] { return rig.Idle() && !rig.prompts.asked.isEmpty(); }, EventWaitMs));
    EXPECT_TRUE(rig.sim.commandLog.filter(QStringLiteral("gsfd")).isEmpty()) << "taken by its size";
    ASSERT_EQ(rig.prompts.asked.size(), 1);
    EXPECT_EQ(rig.prompts.asked[0].prompt,
              "The data file of measurement File7 is damaged! Please download the measurement again.");
    EXPECT_FALSE(QFile::exists(data));
    QFile aside(data + ".damaged");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), damaged);
    QFile log(rig.env.path() + "/M214_Kerno.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(": mDataExport_ExportMeasurement: damaged data file kept as " +
                                       QFile::encodeName(data) + ".damaged"));

    exportFile7();
    ASSERT_TRUE(rig.Settle(
        [&] { return rig.Idle() && rig.Status("File7") == QLatin1String("Exported") && QFile::exists(data); },
        EventWaitMs));
    EXPECT_EQ(rig.sim.commandLog.filter(QStringLiteral("gsfd")), QStringList{"gsfd 1"});
    EXPECT_TRUE(rig.prompts.asked.isEmpty()) << rig.prompts.asked.value(0).prompt.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), good);
    EXPECT_EQ(rig.dialogs, 3);
}

} // namespace
