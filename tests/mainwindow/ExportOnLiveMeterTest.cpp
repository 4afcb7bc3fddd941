#include "MainTabs.h"
#include "OneDevice.h"
#include "export/DataExport.h"
#include "exportui/frmASCIIExportSettings.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchProgram.h"
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimStoredMeasurements.h"
#include "platform/Folders.h"
#include "platform/PortTable.h"
#include "session/Session.h"
#include "support/CountingPort.h"
#include "support/NoFileModeOverride.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"
#include "support/WaitFor.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <algorithm>
#include <map>

namespace {

constexpr int LiveExportPort = 14;

// The program at its default size on a simulated meter holding the three demo measurements, connected by its own
// session monitor, on the Data tab. What the test sets in `sim` before start() is the meter that answers.
struct LiveExport {
    TempEnv env;
    QTemporaryDir appData;
    AppContext ctx;
    TestPrompts prompts;
    SimMeter sim;
    std::unique_ptr<PortTable> table;
    std::unique_ptr<FieldbenchProgram> program;
    CountingPort *port = nullptr;
    int dialogs = 0; // export settings dialogs answered with OK

    ~LiveExport() {
        if (program)
            program->UnloadForm(StartupParts::MainWindow);
    }
    frmFieldbench &w() { return *program->Window(); }
    const Session &session() { return *program->DeviceSession(); }
    QTreeWidget *list() { return w().StorageFileList(); }
    bool idle() { return session().Queue.RunningJob == 0 && session().Queue.Empty(); }

    bool start(int variant, const char *firmware) {
        ctx.LogFolder = env.path();
        ctx.AppDataFolder = appData.path();
        ctx.DocumentsFolder = appData.path();
        ctx.prompts = &prompts;
        ctx.TempFolder = Folders::PrivateTempFolder(); // as the start sets it; the Revisor export packs there
        // The folders of the standard setups and of the export exist, as after an installation.
        for (const char *folder : {"/ORMEL-Kerno/Configuration", "/ORMEL-Kerno/DataExport"})
            if (!QDir().mkpath(appData.path() + QLatin1String(folder)))
                return false;
        sim.device.variant = variant;
        sim.device.firmware = QString::fromLatin1(firmware);
        sim.blockSize = 250;
        SimStoredMeasurements::of(sim).addDemoMeasurements();
        if (!sim.start())
            return false;
        ctx.Registry();
        table = std::make_unique<PortTable>(*ctx.registryStore);
        if (!table->setMapping(sim.slavePath(), LiveExportPort))
            return false;
        auto counting = std::make_unique<CountingPort>(*table);
        port = counting.get();
        program = std::make_unique<FieldbenchProgram>(ctx, std::move(counting));
        program->SetDeviceDirectory(std::make_unique<OneDevice>(QStringLiteral("FT1"), LiveExportPort,
                                                                QStringLiteral("214.%1").arg(variant % 10)));
        program->LoadCOMx();
        program->CreateMainWindow(ctx);
        w().InitForm();
        w().ApplyGeometryTwips(WindowGeometry{});
        w().show();
        if (!QTest::qWaitForWindowActive(&w(), EventWaitMs))
            return false;
        if (!waitFor([&] { return session().ConnectPhase == 0 && program->Records().DeviceState.ConnectState == 2; }))
            return false;
        return clickTab(w(), "Data;5") && waitFor([&] { return list()->topLevelItemCount() == 3 && idle(); });
    }

    QTreeWidgetItem *row(const char *name) {
        return list()->findItems(QString::fromLatin1(name), Qt::MatchExactly).value(0);
    }
    QString status(const char *name) {
        QTreeWidgetItem *r = row(name);
        return r ? r->text(3) : QString();
    }
    // The user clicks the rows (the first alone, the others with Ctrl) and chooses Export in the Measurement menu,
    // opened by its Alt key.
    bool exportRows(const QStringList &names) {
        for (const QString &name : names) {
            QTreeWidgetItem *r = row(name.toLatin1().constData());
            if (!r)
                return false;
            QTest::mouseClick(list()->viewport(), Qt::LeftButton,
                              name == names.first() ? Qt::NoModifier : Qt::ControlModifier,
                              list()->visualItemRect(r).center());
        }
        QMenu *menu = w().CommandBar(QStringLiteral("MEASUREMENTMENU"));
        QTest::keyClick(list(), Qt::Key_M, Qt::AltModifier);
        if (!QTest::qWaitFor([&] { return menu->isVisible(); }, EventWaitMs))
            return false;
        QAction *entry = w().CommandItem(QStringLiteral("MEASUREMENT:SAVEAS"));
        if (!entry->isEnabled())
            return false;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        return true;
    }
    bool exportRow(const char *name) { return exportRows({QString::fromLatin1(name)}); }
    // Runs the program until done, answering each export settings dialog with OK.
    bool settle(const std::function<bool()> &done, int ms = EventWaitMs) {
        return waitFor(
            [&] {
                frmASCIIExportSettings *dialog = program->ExportSettingsDialog();
                if (dialog && dialog->isVisible() && dialog->OKButton->isEnabled()) {
                    ++dialogs;
                    dialog->OKButton->click();
                }
                return done();
            },
            ms, 5);
    }
    QString log() {
        QString all;
        for (const QString &name : QDir(env.path()).entryList({QStringLiteral("*.log"), QStringLiteral("*.txt")}))
            if (QFile f(env.path() + u'/' + name); f.open(QIODevice::ReadOnly))
                all += QString::fromLatin1(f.readAll());
        return all;
    }
};

// What the export wrote: each file of the export folder by name, the Revisor archive left out (it packs its own
// time).
std::map<QString, QByteArray> exported(LiveExport &m) {
    std::map<QString, QByteArray> files;
    const QDir folder(m.appData.path() + QStringLiteral("/ORMEL-Kerno/DataExport"));
    for (const QString &name : folder.entryList(QDir::Files))
        if (QFile f(folder.filePath(name)); !name.endsWith(QLatin1String(".kvd")) && f.open(QIODevice::ReadOnly))
            files[name] = f.readAll();
    return files;
}

std::string names(const std::map<QString, QByteArray> &files) {
    QStringList out;
    for (const auto &[name, bytes] : files)
        out << name;
    return out.join(' ').toStdString();
}

// A 2144 whose result block for the first stored measurement is lost on the link or comes late: exporting it with
// the default targets (the result report and the result list among them) asks for the result again and waits for it,
// so every file written equals the one written when the reply came on time. A result the meter never sends is told,
// and neither the report nor the result list is written without it.
TEST(ExportOnLiveMeter, ALostOrLateResultIsAskedAgainBeforeTheExport) {
    struct Case {
        const char *name;
        int lost;   // result transfers lost on the link
        int lateMs; // the first result reply comes this late (after the export, whatever the load)
        bool told;
    };
    const Case cases[] = {
        {"on time", 0, 0, false},
        {"lost once", 1, 0, false},
        // Both results read at the connect (File7's and File3's) and the export's first ask.
        {"lost at the connect and at the export's first ask", 3, 0, false},
        {"late", 0, 45000, false},
        {"never sent", 1000, 0, true},
    };
    std::map<QString, QByteArray> onTime;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LiveExport m;
        m.sim.faults.lostTransfers.insert(QStringLiteral("gsfr"), c.lost);
        if (c.lateMs > 0)
            m.sim.faults.lateReplies.insert(QStringLiteral("gsfr"), {c.lateMs, 1});
        ASSERT_TRUE(m.start(2144, "2.30")) << m.sim.commandLog.join('|').toStdString();
        ASSERT_TRUE(m.exportRow("File7"));
        ASSERT_TRUE(m.settle([&] {
            return m.idle() && (m.status("File7") == QLatin1String("Exported") || !m.prompts.asked.isEmpty());
        })) << m.sim.commandLog.join('|').toStdString();
        const std::map<QString, QByteArray> files = exported(m);
        if (c.told) {
            ASSERT_EQ(m.prompts.asked.size(), 1);
            EXPECT_EQ(m.prompts.asked[0].prompt, "Error during data export (File7): the meter did not send the "
                                                 "measurement's results! It was not exported.");
            EXPECT_EQ(m.log().count(QStringLiteral("no reply to \"gsfr 1\" after 3 asks, File7 not exported")), 1);
            EXPECT_TRUE(files.empty()) << names(files);
            EXPECT_EQ(m.dialogs, 0);
            EXPECT_EQ(m.status("File7"), "New"); // not downloaded either
            continue;
        }
        EXPECT_TRUE(m.prompts.asked.isEmpty()) << m.prompts.asked.value(0).prompt.toStdString();
        EXPECT_EQ(m.dialogs, 1);
        if (onTime.empty()) {
            onTime = files;
            EXPECT_EQ(files.size(), 3u) << names(files);
            continue;
        }
        EXPECT_EQ(names(files), names(onTime));
        for (const auto &[name, bytes] : onTime)
            EXPECT_EQ(files.count(name) ? files.at(name) : QByteArray(), bytes) << name.toStdString();
    }
}

// A 2141 whose information replies for a stored measurement are all lost while the list is read, and whose next ones
// are lost too: the one the click on its row asks and, in the first case, the first the export asks. Exporting it
// asks again until the information is in, and the settings dialog comes and the export is written as when nothing
// was lost; information the meter never sends is told and nothing is written.
TEST(ExportOnLiveMeter, TheExportWaitsForTheInformationOrTellsItMissing) {
    struct Case {
        const char *name;
        int lostAfterListing; // information replies lost after the list was read
        bool told;
    };
    const Case cases[] = {
        {"on time", 0, false},
        {"the click's and the export's first ask lost", 2, false},
        {"never sent", 1000, true},
    };
    std::map<QString, QByteArray> onTime;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LiveExport m;
        if (c.lostAfterListing > 0)
            m.sim.faults.lostLines.insert(QStringLiteral("gsfi"), 1000);
        ASSERT_TRUE(m.start(2141, "1.50")) << m.sim.commandLog.join('|').toStdString();
        m.sim.faults.lostLines.insert(QStringLiteral("gsfi"), c.lostAfterListing);
        ASSERT_TRUE(m.exportRow("File7"));
        ASSERT_TRUE(m.settle([&] {
            return m.idle() && (m.status("File7") == QLatin1String("Exported") || !m.prompts.asked.isEmpty());
        })) << m.sim.commandLog.join('|').toStdString();
        const std::map<QString, QByteArray> files = exported(m);
        if (c.told) {
            ASSERT_EQ(m.prompts.asked.size(), 1);
            EXPECT_EQ(m.prompts.asked[0].prompt, "Error during data export (File7): the meter did not send the "
                                                 "measurement's information! It was not exported.");
            EXPECT_EQ(m.log().count(QStringLiteral("no reply to \"gsfi 1\" after 3 asks, File7 not exported")), 1);
            EXPECT_TRUE(files.empty()) << names(files);
            EXPECT_EQ(m.dialogs, 0);
            continue;
        }
        EXPECT_TRUE(m.prompts.asked.isEmpty()) << m.prompts.asked.value(0).prompt.toStdString();
        EXPECT_EQ(m.dialogs, 1);
        if (onTime.empty()) {
            onTime = files;
            EXPECT_FALSE(files.empty());
            continue;
        }
        EXPECT_EQ(names(files), names(onTime));
        for (const auto &[name, bytes] : onTime)
            EXPECT_EQ(files.count(name) ? files.at(name) : QByteArray(), bytes) << name.toStdString();
    }
}

// Two measurements exported at once, the first of which cannot be (its result never comes): that is told, and the
// second still goes through the settings dialog, which no measurement of the request has shown yet, and is written.
TEST(ExportOnLiveMeter, AfterAFirstMeasurementNotExportedTheNextStillGetsTheDialog) {
    LiveExport m;
    m.sim.faults.lostTransfers.insert(QStringLiteral("gsfr"), 1000);
    ASSERT_TRUE(m.start(2144, "2.30")) << m.sim.commandLog.join('|').toStdString();
    // File5 has an absolute start and no result: alone, the second of a request, it is exported without the dialog.
    ASSERT_TRUE(m.exportRows({QStringLiteral("File7"), QStringLiteral("File5")}));
    ASSERT_TRUE(m.settle([&] { return m.idle() && m.status("File5") == QLatin1String("Exported"); }))
        << m.sim.commandLog.join('|').toStdString() << " " << m.status("File5").toStdString();
    ASSERT_EQ(m.prompts.asked.size(), 1);
    EXPECT_EQ(
        m.prompts.asked[0].prompt,
        "Error during data export (File7): the meter did not send the measurement's results! It was not exported.");
    EXPECT_EQ(m.dialogs, 1);
    EXPECT_EQ(m.status("File7"), "New");
    EXPECT_EQ(m.sim.commandLog.filter(QStringLiteral("gsfd")), QStringList{"gsfd 4"});
}

// A 2144 that tells of a result for File7 but refuses its "gsfr" ("err01": it has none to send): the refusal is not
// asked twice more nor told as a result not sent; File7 is exported without it, its history file among the files.
TEST(ExportOnLiveMeter, AResultTheMeterRefusesIsNotAskedAgainAndTheHistoryIsExported) {
    LiveExport m;
    SimStoredMeasurements::of(m.sim).refusedResults = {1};
    ASSERT_TRUE(m.start(2144, "2.30")) << m.sim.commandLog.join('|').toStdString();
    const qsizetype atConnect = m.sim.commandLog.count(QStringLiteral("gsfr 1"));
    ASSERT_TRUE(m.exportRow("File7"));
    ASSERT_TRUE(m.settle([&] {
        return m.idle() && (m.status("File7") == QLatin1String("Exported") || !m.prompts.asked.isEmpty());
    })) << m.sim.commandLog.join('|').toStdString();
    EXPECT_TRUE(m.prompts.asked.isEmpty()) << m.prompts.asked.value(0).prompt.toStdString();
    EXPECT_EQ(m.status("File7"), "Exported");
    EXPECT_EQ(m.sim.commandLog.count(QStringLiteral("gsfr 1")), atConnect + 1);
    EXPECT_EQ(m.log().count(QStringLiteral("\"gsfr 1\" refused by the meter, File7 exported without its results")), 1);
    const std::map<QString, QByteArray> files = exported(m);
    EXPECT_EQ(std::count_if(files.begin(), files.end(),
                            [](const auto &f) { return f.first.endsWith(QLatin1String("FileName_1.csv")); }),
              1)
        << names(files);
}

// File5 and File7 (both with an absolute start: one settings dialog for both) exported at once while history file 1's
// folder cannot be written (a regular file stands at its name; a folder without write permission, for a user without
// root's right to override it): each measurement is downloaded and its other files written, each failure is told once,
// and none is marked exported.
TEST(ExportOnLiveMeter, AnExportOfSeveralGoesOnAfterOneFails) {
    struct Case {
        const char *name;
        bool plainFile; // else a read-only folder
    };
    for (const Case &c : {Case{"a regular file", true}, Case{"a read-only folder", false}}) {
        SCOPED_TRACE(c.name);
        LiveExport m;
        ASSERT_TRUE(m.start(2144, "2.30")) << m.sim.commandLog.join('|').toStdString();
        const QString folder = m.appData.path() + QStringLiteral("/history");
        if (c.plainFile) {
            QFile plain(folder);
            ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        } else {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
        ::DataExportSettings &settings = m.program->Export()->DataExportSettings;
        ASSERT_GE(settings.Files.size(), 2u);
        ASSERT_TRUE(settings.Files[1].ExportEnabled);
        settings.Files[1].Path = folder;
        {
            const OrdinaryUserPermissions asAnyUser;
            ASSERT_TRUE(m.exportRows({QStringLiteral("File5"), QStringLiteral("File7")}));
            ASSERT_TRUE(m.settle([&] {
                return m.idle() && m.prompts.asked.size() >= 2 &&
                       m.sim.commandLog.filter(QStringLiteral("gsfd")).size() == 2;
            })) << m.sim.commandLog.join('|').toStdString() << " / told: " << m.prompts.asked.size();
            m.settle([] { return false; }, 300);
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_EQ(m.prompts.asked.size(), 2);
        EXPECT_EQ(m.dialogs, 1);
        for (const char *name : {"File5", "File7"}) {
            EXPECT_EQ(m.status(name), "Error") << name;
            if (c.plainFile) {
                int told = 0;
                for (const auto &p : m.prompts.asked)
                    told += p.prompt.contains(QStringLiteral("(%1)").arg(QLatin1String(name)));
                EXPECT_EQ(told, 1) << name;
            }
        }
        const std::map<QString, QByteArray> files = exported(m);
        EXPECT_FALSE(files.empty());
        EXPECT_TRUE(QFileInfo(folder).isFile() == c.plainFile && QDir(folder).entryList(QDir::Files).isEmpty());
    }
}

} // namespace
