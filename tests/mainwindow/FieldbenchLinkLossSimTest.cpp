#include "LiveMeter.h"
#include "export/ExportDriver.h"
#include "exportui/frmASCIIExportSettings.h"
#include "link/LocalFiles.h"
#include "link/frmCOMx.h"
#include "mainwindow/frmAdvancedSettings.h"
#include "mainwindow/frmFieldbenchPanels.h"
#include "mainwindow/frmNumericInput.h"
#include "mainwindow/frmSetupWindow.h"
#include "meter-sim/SimStoredMeasurements.h"
#include "session/Session.h"
#include "setup/SetupModule.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <map>
#include <utility>

// Downloads and erases on a meter that fails or goes away on the way, driven from the Data tab as a user does,
// with the session monitor and the job queue on their own timers.

namespace {

// The test's prompts, which can also act while a question is open (as a user pulls the cable then).
struct ActingPrompts : TestPrompts {
    std::function<void(const QString &prompt)> whileAsked;
    int MsgBox(const QString &prompt, int buttons, const QString &title) override {
        if (whileAsked)
            whileAsked(prompt);
        return TestPrompts::MsgBox(prompt, buttons, title);
    }
};

// The program on a 2144 with the meter's stored measurements, its window shown at the Data tab.
struct DataTabOnMeter {
    LiveMeter m;
    ActingPrompts prompts;

    // systemPorts: the program opens the meter's port as it does when started (see LiveMeter).
    explicit DataTabOnMeter(int largeBytes = 0, bool systemPorts = false) : m(2144, "2.30", 10, 0, {}, systemPorts) {
        m.ctx.prompts = &prompts;
        SimStoredMeasurements::of(m.sim).addDemoMeasurements();
        if (largeBytes > 0)
            SimStoredMeasurements::of(m.sim).addLargeMeasurement(largeBytes);
        m.sim.blockSize = 250;
    }
    frmFieldbench &w() { return m.w(); }
    Session &session() { return *m.program->DeviceSession(); }
    QTreeWidget *list() { return w().StorageFileList(); }
    bool idle() { return session().Queue.RunningJob == 0 && session().Queue.Empty(); }
    QStringList names() {
        QStringList n;
        for (int r = 0; r < list()->topLevelItemCount(); ++r)
            n << list()->topLevelItem(r)->text(0);
        return n;
    }
    // Shows the window on the Data tab once the meter's files are listed and their information is in.
    bool showDataTab(int files) {
        w().resize(900, 700);
        w().show();
        w().activateWindow();
        if (!QTest::qWaitForWindowActive(&w(), EventWaitMs))
            return false;
        // The tabs follow the meter's connection: the Data tab is chosen once that is done.
        if (!waitFor([&] { return connected(); }) || !m.pollsAnswered())
            return false;
        w().SelectTab(QStringLiteral("Data;5"));
        return list()->isVisible() && waitFor([&] { return list()->topLevelItemCount() == files && idle(); }) &&
               m.pollsAnswered();
    }
    bool connected() { return m.program->Records().DeviceState.ConnectState == 2 && session().ConnectPhase == 0; }
    // The cable pulled while the user is asked, who answers once the program has seen the meter go.
    void pullWhileAsked(const QString &prompt) {
        prompts.whileAsked = [this, prompt](const QString &asked) {
            if (asked != prompt)
                return;
            simSession(m.sim).unplug();
            EXPECT_TRUE(
                waitFor([&] { return m.program->Records().DeviceState.ConnectState < 2 && names().isEmpty(); }));
        };
    }
    // The cable pulled while the user is asked, and another meter (same files, another serial number) plugged into
    // the port; the user answers once it is connected and its `files` listed.
    void anotherMeterWhileAsked(const QString &prompt, int files) {
        prompts.whileAsked = [this, prompt, files, done = false](const QString &asked) mutable {
            if (asked != prompt || std::exchange(done, true))
                return;
            simSession(m.sim).unplug();
            EXPECT_TRUE(waitFor([&] { return m.program->Records().DeviceState.ConnectState < 2; }));
            m.sim.device.serialNumber = 54321;
            EXPECT_TRUE(simSession(m.sim).replug());
            EXPECT_TRUE(waitFor([&] {
                return connected() && m.program->Records().DeviceState.DeviceSerialNumber.Value == 54321 &&
                       list()->topLevelItemCount() == files && idle();
            }));
        };
    }
    QTreeWidgetItem *row(const QString &name) { return list()->findItems(name, Qt::MatchExactly).value(0); }
    // A click on the row, then Measurement > Export.
    bool exportRow(const QString &name) {
        QTreeWidgetItem *item = row(name);
        if (!item)
            return false;
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(item).center());
        if (!item->isSelected()) {
            ADD_FAILURE() << "row not selected";
            return false;
        }
        QAction *entry = w().CommandItem(QStringLiteral("MEASUREMENT:SAVEAS"));
        if (!entry->isEnabled()) {
            ADD_FAILURE() << "Export not enabled";
            return false;
        }
        entry->trigger();
        return true;
    }
    bool asked(const QString &prompt) {
        for (const TestPrompts::Question &q : prompts.asked)
            if (q.prompt == prompt)
                return true;
        return false;
    }
    QString askedList() {
        QStringList out;
        for (const TestPrompts::Question &q : prompts.asked)
            out << q.prompt;
        return out.join(QStringLiteral(" | "));
    }
    QString log() {
        QFile f(m.ctx.LogFolder + QStringLiteral("/M214_Kerno.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
};

// A user exports File7 and its download fails: the message comes once, the row says "Error", and the progress bar
// and its panel are gone from the status bar for good, so the free-memory panel has its width again. The meter
// sends a block with a wrong check sum (the transfer ends with its error), or stops in the middle (the watchdog
// ends it).
TEST(FieldbenchLinkLoss, FailedDownloadLeavesNoProgressBar) {
    struct Case {
        const char *name;
        int badChecksumBlock;
        int abortBlock;
    };
    const Case cases[] = {
        {"bad check sum in block 3", 3, -1},
        {"nothing more after block 3", -1, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataTabOnMeter t;
        ASSERT_TRUE(t.showDataTab(3));
        QLabel *memory = t.w().StatusPanel(StatusBarPanel::DynamicInfo);
        QLabel *panel = t.w().StatusPanel(StatusBarPanel::Progressbar);
        QProgressBar *bar = t.w().ProgressBar();
        ASSERT_FALSE(memory->text().isEmpty());
        const int memoryWidth = memory->width();
        ASSERT_TRUE(bar->isHidden());

        t.m.sim.faults.badChecksumBlock = c.badChecksumBlock;
        SimStoredMeasurements::of(t.m.sim).transferAbortBlock = c.abortBlock;
        t.prompts.answers = {Prompts::vbOK};
        bool barShown = false;
        ASSERT_TRUE(t.exportRow(QStringLiteral("File7")));
        const QString message = QStringLiteral("Error during measurement download (File7)!");
        ASSERT_TRUE(waitFor([&] {
            barShown |= bar->isVisible();
            return t.asked(message) && t.idle() && t.session().DownloadWatchdog == 0;
        })) << t.askedList().toStdString();
        EXPECT_TRUE(barShown);
        // Whatever the meter still sends of the broken transfer, and a few polls more.
        ASSERT_TRUE(t.m.pollsAnswered(4));
        EXPECT_TRUE(bar->isHidden());
        EXPECT_TRUE(panel->isHidden());
        EXPECT_EQ(memory->width(), memoryWidth);
        EXPECT_EQ(t.prompts.asked.count(), 1) << t.askedList().toStdString();
        EXPECT_EQ(t.row(QStringLiteral("File7"))->text(3), QStringLiteral("Error"));
        // A transfer that stopped is broken off by the watchdog, which logs it; the meter's own error is its reply.
        EXPECT_EQ(t.log().contains(QStringLiteral(": frmFieldbench.Timer1.Error: download of File7 broken off: no data "
                                                  "from the meter")),
                  c.abortBlock > 0)
            << t.log().toStdString();
        t.w().hide();
    }
}

// A 52 kB download at the meter's own pace, and the meter goes away on the way (the cable pulled, or the meter
// quiet behind its cable): the Data tab empties, and the download's message comes within the time that the
// watchdog gives a download after a block (20 polls), not at the slower pace of the search for the meter.
TEST(FieldbenchLinkLoss, DownloadWhoseMeterGoesIsToldInTheWatchdogTime) {
    enum How { CablePulled, MeterQuiet };
    for (const How how : {CablePulled, MeterQuiet}) {
        SCOPED_TRACE(how == CablePulled ? "cable pulled" : "meter quiet");
        DataTabOnMeter t(52000);
        ASSERT_TRUE(t.showDataTab(4));
        QProgressBar *bar = t.w().ProgressBar();
        t.m.sim.pace = 1;
        t.prompts.answers = {Prompts::vbOK};
        ASSERT_TRUE(t.exportRow(QStringLiteral("File8")));
        ASSERT_TRUE(waitFor([&] { return bar->isVisible() && bar->value() >= 10; }));
        ASSERT_LT(bar->value(), 60) << "the download is still running";

        QElapsedTimer gone;
        gone.start();
        if (how == CablePulled) {
            simSession(t.m.sim).unplug();
        } else {
            t.m.sim.faults.silenceAfter = int(t.m.sim.commandLog.size());
            t.m.sim.cancelTransfer();
        }
        const QString message = QStringLiteral("Error during measurement download (File8)!");
        ASSERT_TRUE(waitFor([&] { return t.asked(message); })) << t.askedList().toStdString();
        EXPECT_LE(gone.elapsed(), 20 * Session::PollInterval);
        EXPECT_EQ(t.list()->topLevelItemCount(), 0);
        EXPECT_TRUE(bar->isHidden());
        EXPECT_EQ(t.prompts.asked.count(), 1) << t.askedList().toStdString();
        EXPECT_TRUE(t.log().contains(QStringLiteral(": frmFieldbench.Timer1.Error: download of File8 broken off: "
                                                    "meter lost")))
            << t.log().toStdString();
    }
}

// Delete All, Yes, and while "Delete selected file(s)?" is open the meter goes (quiet behind its cable, or the
// cable pulled right after the erase command went out); Yes. The erase goes unanswered: a message names the
// file and the link lost, and the log has a line of it; once the meter is back its files are listed again, none
// erased.
TEST(FieldbenchLinkLoss, UnansweredEraseIsToldAndTheFilesStay) {
    enum How { MeterQuiet, CablePulled };
    for (const How how : {MeterQuiet, CablePulled}) {
        SCOPED_TRACE(how == CablePulled ? "cable pulled" : "meter quiet");
        DataTabOnMeter t;
        ASSERT_TRUE(t.showDataTab(3));
        const QStringList listed = t.names();
        t.prompts.answers = {Prompts::vbYes, Prompts::vbYes, Prompts::vbOK};
        t.prompts.whileAsked = [&](const QString &prompt) {
            if (prompt == QLatin1String("Delete selected file(s)?"))
                t.m.sim.faults.silenceAfter = int(t.m.sim.commandLog.size());
        };
        QAction *deleteAll = t.w().CommandItem(QStringLiteral("MEASUREMENT:DELETEALL"));
        ASSERT_TRUE(deleteAll->isEnabled());
        deleteAll->trigger();
        ASSERT_TRUE(waitFor([&] { return t.m.sim.commandLog.contains(QStringLiteral("esf 4")); }))
            << t.m.sim.commandLog.join('|').toStdString();
        if (how == CablePulled)
            simSession(t.m.sim).unplug();
        ASSERT_TRUE(waitFor([&] { return t.prompts.asked.size() >= 3 && t.idle(); })) << t.askedList().toStdString();
        EXPECT_EQ(t.prompts.asked.value(0).prompt, "Delete all measurements?");
        EXPECT_EQ(t.prompts.asked.value(1).prompt, "Delete selected file(s)?");
        // Quiet or unplugged, the meter is taken as gone well within the erase wait: that is why no answer came, and
        // it is said as soon as the program sees it go.
        EXPECT_EQ(t.prompts.asked.value(2).prompt.toStdString(),
                  "Error during file erase (File5): the connection to the meter was lost before it answered! 2 other "
                  "file(s) were not erased.");
        EXPECT_EQ(t.prompts.asked.size(), 3) << t.askedList().toStdString();
        EXPECT_TRUE(t.log().contains(
            QStringLiteral(": frmKerno.DeleteMeasurementFiles.Error: meter lost, no answer to esf 4 (File5)")))
            << t.log().toStdString();

        // The meter back: its files as before.
        if (how == CablePulled) {
            ASSERT_TRUE(simSession(t.m.sim).replug());
        }
        t.m.sim.faults.silenceAfter = -1;
        ASSERT_TRUE(waitFor([&] { return t.names() == listed && t.idle(); })) << t.names().join(',').toStdString();
        EXPECT_EQ(t.m.sim.device.files.size(), 3);
        EXPECT_EQ(t.prompts.asked.size(), 3) << t.askedList().toStdString();
    }
}

// Delete All, or Delete on a selected row, and the cable is pulled while the user is asked, at either question; the
// user answers Yes. The list went with the meter: nothing is erased, and a message and a log line say so; once the
// meter is back its files are listed again, none erased.
TEST(FieldbenchLinkLoss, DeleteWhoseMeterGoesWhileAskedErasesNothingAndSaysSo) {
    struct Case {
        const char *command;
        const char *pulledDuring;
        QStringList asked;
        const char *logLine;
        bool anotherMeterIn = false; // plugged in and listed before the user answers
    };
    const Case cases[] = {
        {"MEASUREMENT:DELETEALL",
         "Delete all measurements?",
         {"Delete all measurements?",
          "Error during file erase: the connection to the meter was lost! No file was erased."},
         ": frmFieldbench.DeleteAllMeasurements.Error: meter lost, no file erased",
         true},
        {"MEASUREMENT:DELETEALL",
         "Delete all measurements?",
         {"Delete all measurements?",
          "Error during file erase: the connection to the meter was lost! No file was erased."},
         ": frmFieldbench.DeleteAllMeasurements.Error: meter lost, no file erased"},
        {"MEASUREMENT:DELETEALL",
         "Delete selected file(s)?",
         {"Delete all measurements?", "Delete selected file(s)?",
          "Error during file erase: the connection to the meter was lost! File3, File5 and File7 were not erased."},
         ": frmKerno.DeleteMeasurementFiles.Error: meter lost, not erased: File3, File5, File7"},
        {"MEASUREMENT:DELETE",
         "Delete selected file(s)?",
         {"Delete selected file(s)?",
          "Error during file erase: the connection to the meter was lost! File5 was not erased."},
         ": frmKerno.DeleteMeasurementFiles.Error: meter lost, not erased: File5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.pulledDuring);
        DataTabOnMeter t;
        ASSERT_TRUE(t.showDataTab(3));
        const QStringList listed = t.names();
        if (QLatin1String(c.command) == QLatin1String("MEASUREMENT:DELETE")) {
            QTreeWidgetItem *row = t.row(QStringLiteral("File5"));
            QTest::mouseClick(t.list()->viewport(), Qt::LeftButton, {}, t.list()->visualItemRect(row).center());
            ASSERT_TRUE(row->isSelected());
        }
        t.prompts.answers = {Prompts::vbYes, Prompts::vbYes, Prompts::vbOK};
        if (c.anotherMeterIn)
            t.anotherMeterWhileAsked(QString::fromLatin1(c.pulledDuring), 3);
        else
            t.pullWhileAsked(QString::fromLatin1(c.pulledDuring));
        QAction *command = t.w().CommandItem(QString::fromLatin1(c.command));
        ASSERT_TRUE(command->isEnabled());
        command->trigger();
        ASSERT_TRUE(waitFor([&] { return t.prompts.asked.size() >= c.asked.size() && t.idle(); }))
            << t.askedList().toStdString();
        EXPECT_EQ(t.askedList().toStdString(), c.asked.join(QStringLiteral(" | ")).toStdString());
        EXPECT_TRUE(t.log().contains(QLatin1String(c.logLine))) << t.log().toStdString();
        EXPECT_TRUE(t.m.sim.commandLog.filter(QStringLiteral("esf")).isEmpty());

        t.prompts.whileAsked = nullptr;
        if (!c.anotherMeterIn) {
            ASSERT_TRUE(simSession(t.m.sim).replug());
        }
        ASSERT_TRUE(waitFor([&] { return t.names() == listed && t.idle(); })) << t.names().join(',').toStdString();
        EXPECT_EQ(t.m.sim.device.files.size(), 3);
        EXPECT_TRUE(t.m.sim.commandLog.filter(QStringLiteral("esf")).isEmpty());
        EXPECT_EQ(t.prompts.asked.size(), c.asked.size()) << t.askedList().toStdString();
        t.w().hide();
    }
}

// Delete All, Yes, Yes: the meter starts erasing File5 and the cable is pulled before it reports the erase done. The
// link is why the end never came: the message and the log line say so once the program sees the meter go, not after
// the erase wait; once the meter is back its files are listed, none erased.
TEST(FieldbenchLinkLoss, EraseWhoseMeterGoesOnTheWayIsToldAsTheLinkLost) {
    DataTabOnMeter t;
    ASSERT_TRUE(t.showDataTab(3));
    const QStringList listed = t.names();
    SimStoredMeasurements::of(t.m.sim).eraseCompletes = false;
    t.prompts.answers = {Prompts::vbYes, Prompts::vbYes, Prompts::vbOK};
    t.w().CommandItem(QStringLiteral("MEASUREMENT:DELETEALL"))->trigger();
    ASSERT_TRUE(waitFor([&] { return t.m.sim.commandLog.contains(QStringLiteral("esf 4")); }))
        << t.m.sim.commandLog.join('|').toStdString();
    // The meter's "scheduled" read: the erase is under way.
    ASSERT_TRUE(t.m.pollsAnswered());
    ASSERT_EQ(t.prompts.asked.size(), 2) << t.askedList().toStdString();
    simSession(t.m.sim).unplug();
    ASSERT_TRUE(waitFor([&] { return t.prompts.asked.size() >= 3 && t.idle(); })) << t.askedList().toStdString();
    EXPECT_EQ(t.prompts.asked.value(2).prompt.toStdString(),
              "Error during file erase (File5): the connection to the meter was lost before it reported the file "
              "erased! 2 other file(s) were not erased.");
    EXPECT_TRUE(t.log().contains(QStringLiteral(": frmKerno.DeleteMeasurementFiles.Error: meter lost, no end of esf 4 "
                                                "(File5)")))
        << t.log().toStdString();

    ASSERT_TRUE(simSession(t.m.sim).replug());
    ASSERT_TRUE(waitFor([&] { return t.names() == listed && t.idle(); })) << t.names().join(',').toStdString();
    EXPECT_EQ(t.m.sim.commandLog.filter(QStringLiteral("esf")), QStringList{"esf 4"});
    EXPECT_EQ(t.prompts.asked.size(), 3) << t.askedList().toStdString();
}

// The meter asks its question (calibration result, print) and the program shows it; the cable is pulled while it is
// open, and the same meter, or another one, is plugged in again: it is connected while the question is still open.
// The user answers Yes: that answer was for the meter that asked, so nothing is sent, a message and a log line say
// so, and the meter now connected, still asking, is asked anew and gets the answer to that.
TEST(FieldbenchLinkLoss, MeterQuestionWhoseMeterGoesWhileAskedSendsNothingAndSaysSo) {
    struct Case {
        int state;
        const char *question;
        const char *yes;
        quint32 serialBack; // the meter plugged in again
    };
    const Case cases[] = {
        {23, "Calibration done! Accept result?", "swm 24", 12345},
        {15, "Print measurement result?", "swm 30", 54321},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.question);
        DataTabOnMeter t;
        ASSERT_TRUE(t.showDataTab(3));
        const QString question = QString::fromLatin1(c.question);
        const QString message = QStringLiteral("Error: the connection to the meter was lost! The answer was not sent.");
        t.prompts.answers = {Prompts::vbYes, Prompts::vbOK, Prompts::vbNo};
        bool pulled = false;
        t.prompts.whileAsked = [&](const QString &asked) {
            if (asked != question || std::exchange(pulled, true))
                return;
            simSession(t.m.sim).unplug();
            ASSERT_TRUE(waitFor([&] { return t.m.program->Records().DeviceState.ConnectState < 2; }));
            t.m.sim.device.serialNumber = c.serialBack;
            ASSERT_TRUE(simSession(t.m.sim).replug());
            EXPECT_TRUE(waitFor([&] {
                return t.connected() && t.m.program->Records().DeviceState.DeviceSerialNumber.Value == qint32(c.serialBack);
            })) << t.m.program->Records().DeviceState.ConnectState << " phase " << t.session().ConnectPhase << " sn "
                << t.m.program->Records().DeviceState.DeviceSerialNumber.Value << " "
                << t.m.sim.commandLog.mid(t.m.sim.commandLog.size() - 30).join('|').toStdString();
        };
        t.m.sim.device.state = c.state;
        ASSERT_TRUE(waitFor([&] { return t.prompts.asked.size() >= 3 && t.m.sim.commandLog.contains("swm 10"); }))
            << t.askedList().toStdString();
        EXPECT_EQ(t.askedList(), question + QStringLiteral(" | ") + message + QStringLiteral(" | ") + question);
        EXPECT_TRUE(t.log().contains(QStringLiteral(": frmFieldbench.DeviceQuestion.Error: meter lost, ") +
                                     QLatin1String(c.yes) + QStringLiteral(" not sent (") + question + u')'))
            << t.log().toStdString();
        // Only the answer to the meter connected now reached it.
        EXPECT_EQ(t.m.sim.commandLog.filter(QStringLiteral("swm")), QStringList{"swm 10"});
        ASSERT_TRUE(t.m.pollsAnswered());
        EXPECT_EQ(t.prompts.asked.size(), 3) << t.askedList().toStdString();
        EXPECT_EQ(t.m.sim.device.state, 10);
        t.w().hide();
    }
}

// Reset Storage File ID, and the cable is pulled while the user is asked; Yes. The ID offered was that meter's: no
// "RSFI" goes out, also not to the meter once it is back, and a message and a log line say so.
TEST(FieldbenchLinkLoss, ResetStorageFileIdWhoseMeterGoesWhileAskedSaysSo) {
    DataTabOnMeter t;
    ASSERT_TRUE(t.showDataTab(3));
    const QString question = QStringLiteral("Reset Next Storage File ID to ID=8 ?");
    t.prompts.answers = {Prompts::vbYes, Prompts::vbOK};
    t.pullWhileAsked(question);
    QAction *reset = t.w().CommandItem(QStringLiteral("MEASUREMENT:RESET_ID"));
    ASSERT_TRUE(reset->isEnabled());
    reset->trigger();
    ASSERT_TRUE(waitFor([&] { return t.prompts.asked.size() >= 2; })) << t.askedList().toStdString();
    EXPECT_EQ(t.askedList().toStdString(),
              (question + QStringLiteral(" | Error: the connection to the meter was lost! The storage file ID was not "
                                         "reset."))
                  .toStdString());
    EXPECT_TRUE(t.log().contains(QStringLiteral(": frmFieldbench.ResetStorageFileID.Error: meter lost, RSFI not sent")))
        << t.log().toStdString();
    t.prompts.whileAsked = nullptr;
    ASSERT_TRUE(simSession(t.m.sim).replug());
    ASSERT_TRUE(waitFor([&] { return t.names().size() == 3 && t.idle(); }));
    ASSERT_TRUE(t.m.pollsAnswered());
    EXPECT_FALSE(t.m.sim.commandLog.contains(QStringLiteral("RSFI")));
    EXPECT_EQ(t.prompts.asked.size(), 2) << t.askedList().toStdString();
}

namespace {

// The files of a folder by name, with their bytes.
std::map<QString, QByteArray> folderFiles(const QString &folder) {
    std::map<QString, QByteArray> out;
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        QFile f(folder + u'/' + name);
        if (f.open(QIODevice::ReadOnly))
            out[name] = f.readAll();
    }
    return out;
}

} // namespace

// Export of File7: the download ends and the export settings dialog opens; the cable is pulled while it is open,
// and the user clicks OK. The data file is on disk, so the export needs no meter: it writes the same files as an
// export with the meter there (the meter's serial in their names and contents as before), and its export log.
TEST(FieldbenchLinkLoss, ExportConfirmedAfterTheMeterWentIsWritten) {
    DataTabOnMeter t;
    ASSERT_TRUE(t.showDataTab(3));
    const QString folder = t.m.env.path() + QStringLiteral("/DataExport");
    ASSERT_TRUE(QDir().mkpath(folder));
    t.w().Setup->DefaultExportPath = folder;
    const auto dialog = [&] { return t.m.program->ExportSettingsDialog(); };
    const auto dialogReady = [&] { return dialog() && dialog()->isVisible() && dialog()->OKButton->isEnabled(); };
    const StorageFileRecord file7 =
        t.m.program->Records()
            .Storage.StorageFiles[size_t(FindFirstStorageFile(t.m.program->Records().Storage.StorageFiles, 1))];
    const QString exportLog = t.m.ctx.AppDataFolder + QStringLiteral("/tmpMeasurement_") +
                              TmpFileNameStem(t.m.program->Records().DeviceState.DeviceSerialNumber.Value, file7) +
                              QStringLiteral(".log");

    ASSERT_TRUE(t.exportRow(QStringLiteral("File7")));
    ASSERT_TRUE(waitFor(dialogReady)) << t.askedList().toStdString();
    simSession(t.m.sim).unplug();
    ASSERT_TRUE(waitFor([&] { return t.m.program->Records().DeviceState.ConnectState < 2 && t.names().isEmpty(); }));
    dialog()->OKButton->click();
    ASSERT_TRUE(waitFor([&] { return t.idle() && t.m.program->Driver()->DataExportState == 0; }));
    const std::map<QString, QByteArray> written = folderFiles(folder);
    EXPECT_FALSE(written.empty());
    EXPECT_TRUE(QFile::exists(exportLog)) << exportLog.toStdString();
    EXPECT_TRUE(t.prompts.asked.isEmpty()) << t.askedList().toStdString();

    // The same export with the meter there, from the data file already downloaded.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(simSession(t.m.sim).replug());
    ASSERT_TRUE(t.showDataTab(3));
    t.m.sim.commandLog.clear();
    ASSERT_TRUE(t.exportRow(QStringLiteral("File7")));
    ASSERT_TRUE(waitFor(dialogReady));
    dialog()->OKButton->click();
    ASSERT_TRUE(
        waitFor([&] { return t.idle() && t.row(QStringLiteral("File7"))->text(3) == QLatin1String("Exported"); }));
    EXPECT_TRUE(t.m.sim.commandLog.filter(QStringLiteral("gsfd")).isEmpty());
    const std::map<QString, QByteArray> again = folderFiles(folder);
    ASSERT_EQ(written.size(), again.size());
    for (const auto &[name, bytes] : again) {
        ASSERT_TRUE(written.count(name)) << name.toStdString();
        // The Revisor pack holds a folder named by the time of the export (and packs it a byte apart): it is there.
        if (!name.endsWith(QLatin1String(".kvd"))) {
            EXPECT_EQ(written.at(name), bytes) << name.toStdString();
        }
    }
    t.w().hide();
}

// Export of File7 and File5: File7's download ends and its export settings dialog opens; the cable is pulled while it
// is open, and the user clicks OK. File7 is exported from its data file; File5, which the meter still held, is not
// downloaded, and a message and a log line say so.
TEST(FieldbenchLinkLoss, ExportOfTwoWhoseMeterGoesWhileAskedTellsWhatWasNotDownloaded) {
    DataTabOnMeter t;
    ASSERT_TRUE(t.showDataTab(3));
    const QString folder = t.m.env.path() + QStringLiteral("/DataExport");
    ASSERT_TRUE(QDir().mkpath(folder));
    t.w().Setup->DefaultExportPath = folder;
    const auto dialog = [&] { return t.m.program->ExportSettingsDialog(); };
    QTreeWidgetItem *file7 = t.row(QStringLiteral("File7"));
    QTreeWidgetItem *file5 = t.row(QStringLiteral("File5"));
    QTest::mouseClick(t.list()->viewport(), Qt::LeftButton, {}, t.list()->visualItemRect(file7).center());
    QTest::mouseClick(t.list()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      t.list()->visualItemRect(file5).center());
    ASSERT_TRUE(file7->isSelected() && file5->isSelected());
    t.prompts.answers = {Prompts::vbOK};
    t.w().CommandItem(QStringLiteral("MEASUREMENT:SAVEAS"))->trigger();
    ASSERT_TRUE(waitFor([&] { return dialog() && dialog()->isVisible() && dialog()->OKButton->isEnabled(); }));
    EXPECT_EQ(t.m.sim.commandLog.filter(QStringLiteral("gsfd")), QStringList{"gsfd 1"});
    simSession(t.m.sim).unplug();
    ASSERT_TRUE(waitFor([&] { return t.m.program->Records().DeviceState.ConnectState < 2 && t.names().isEmpty(); }));
    dialog()->OKButton->click();
    ASSERT_TRUE(waitFor([&] { return t.idle() && !t.prompts.asked.isEmpty(); })) << t.askedList().toStdString();
    EXPECT_EQ(t.askedList().toStdString(),
              "Error during measurement download: the connection to the meter was lost! File5 was not downloaded.");
    EXPECT_TRUE(t.log().contains(QStringLiteral(": DownloadMeasurements: meter lost, not downloaded: File5")))
        << t.log().toStdString();
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*Result.txt")}, QDir::Files).size(), 1);
    EXPECT_EQ(t.m.sim.commandLog.filter(QStringLiteral("gsfd")), QStringList{"gsfd 1"});
}

// The Calibration button, and the cable is pulled while the numeric input asks for the calibrator's level; OK. The
// level was meant for that meter: no "scl" goes out, also not once the meter is back, and a message and a log line
// say that the calibration was not started.
TEST(FieldbenchLinkLoss, CalibrationWhoseMeterGoesWhileTheLevelIsAskedSaysSo) {
    DataTabOnMeter t;
    ASSERT_TRUE(t.showDataTab(3));
    PictureButton *button = t.w().ToolButton(MeasurementButton::Calibration);
    ASSERT_TRUE(waitFor([&] { return button->isEnabled(); }));
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
    QPointer<frmInput> dialog;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *input = qobject_cast<frmInput *>(top); input && input->isVisible())
                dialog = input;
        return !dialog.isNull();
    }));
    simSession(t.m.sim).unplug();
    ASSERT_TRUE(waitFor([&] { return t.m.program->Records().DeviceState.ConnectState < 2; }));
    t.prompts.answers = {Prompts::vbOK};
    QTest::mouseClick(dialog->Button_Bestaetigung, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !t.prompts.asked.isEmpty() && t.idle(); })) << t.askedList().toStdString();
    EXPECT_EQ(t.askedList().toStdString(),
              "Error: the connection to the meter was lost! The calibration was not started.");
    EXPECT_TRUE(t.log().contains(QStringLiteral(": frmFieldbench.JobCalibration.Error: meter lost, scl not sent")))
        << t.log().toStdString();
    ASSERT_TRUE(simSession(t.m.sim).replug());
    ASSERT_TRUE(waitFor([&] { return t.connected(); }));
    ASSERT_TRUE(t.m.pollsAnswered());
    EXPECT_TRUE(t.m.sim.commandLog.filter(QStringLiteral("scl")).isEmpty())
        << t.m.sim.commandLog.join('|').toStdString();
    EXPECT_EQ(t.prompts.asked.size(), 1) << t.askedList().toStdString();
}

// A meter whose configuration memory is empty: "Init configuration now?", and the cable is pulled while the user is
// asked; the meter is plugged in again and connected while the question is still open. Yes: the configuration write
// was for the meter that asked, so it ends with a message and a log line and writes nothing; the meter now
// connected, its memory still empty, is asked anew.
TEST(FieldbenchLinkLoss, ConfigurationWriteWhoseMeterGoesWhileAskedSaysSo) {
    DataTabOnMeter t;
    t.m.sim.device.connect.configurationFlash = 0;
    const QString question = QStringLiteral("Configuration flash memory empty! Init configuration now?");
    t.prompts.answers = {Prompts::vbYes, Prompts::vbOK, Prompts::vbNo};
    bool pulled = false;
    t.prompts.whileAsked = [&](const QString &asked) {
        if (asked != question || std::exchange(pulled, true))
            return;
        simSession(t.m.sim).unplug();
        ASSERT_TRUE(waitFor([&] { return t.m.program->Records().DeviceState.ConnectState < 2; }));
        ASSERT_TRUE(simSession(t.m.sim).replug());
        EXPECT_TRUE(waitFor([&] { return t.connected(); }))
            << t.m.sim.commandLog.mid(t.m.sim.commandLog.size() - 30).join('|').toStdString();
    };
    const QString message =
        QStringLiteral("Error: the connection to the meter was lost! The configuration was not written.");
    ASSERT_TRUE(waitFor([&] { return t.prompts.asked.size() >= 3 && t.idle(); })) << t.askedList().toStdString();
    EXPECT_EQ(t.askedList().toStdString(), (question + QStringLiteral(" | ") + message + QStringLiteral(" | ") + question).toStdString());
    EXPECT_TRUE(t.log().contains(
        QStringLiteral(": frmFieldbench.JobWriteConfiguration.Error: meter lost, configuration not written")))
        << t.log().toStdString();
    ASSERT_TRUE(t.m.pollsAnswered());
    EXPECT_EQ(t.prompts.asked.size(), 3) << t.askedList().toStdString();
    EXPECT_FALSE(t.m.sim.commandLog.contains(QStringLiteral("wdc"))) << t.m.sim.commandLog.join('|').toStdString();
    EXPECT_EQ(simSession(t.m.sim).configurationWrites, 0);
}

// Settings > Device: the advanced device settings dialog, and the cable is pulled while it is open; OK. Its boxes
// show what that meter reported: nothing is sent, also not once the meter is back, and a message and a log line say
// that the settings were not sent.
TEST(FieldbenchLinkLoss, DeviceSettingsWhoseMeterGoesWhileOpenSaysSo) {
    DataTabOnMeter t;
    ASSERT_TRUE(t.showDataTab(3));
    t.w().CommandItem(QStringLiteral("SETTINGS:DEVICE"))->trigger();
    QPointer<frmExtendedDeviceSetup> dialog = t.w().findChild<frmExtendedDeviceSetup *>();
    ASSERT_FALSE(dialog.isNull());
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    simSession(t.m.sim).unplug();
    ASSERT_TRUE(waitFor([&] { return t.m.program->Records().DeviceState.ConnectState < 2; }));
    t.prompts.answers = {Prompts::vbOK};
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !t.prompts.asked.isEmpty(); }));
    EXPECT_EQ(t.askedList().toStdString(),
              "Error: the connection to the meter was lost! The device settings were not sent.");
    EXPECT_TRUE(
        t.log().contains(QStringLiteral(": frmExtendedDeviceSetup.cmdOK_Click.Error: meter lost, settings not sent")))
        << t.log().toStdString();
    ASSERT_TRUE(simSession(t.m.sim).replug());
    ASSERT_TRUE(waitFor([&] { return t.connected(); }));
    ASSERT_TRUE(t.m.pollsAnswered());
    EXPECT_TRUE(t.m.sim.commandLog.filter(QRegularExpression(QStringLiteral("^(sdr|seds) "))).isEmpty())
        << t.m.sim.commandLog.join('|').toStdString();
}

} // namespace

namespace {

// An information file of the meter's measurements, damaged on disk (a full disk leaves one empty) before the Data tab
// is opened again: the one "Error during load" box opens outside the port's reader, whose replies would wait unread
// until it closed.
TEST(FieldbenchLinkLoss, ADamagedInformationFileIsToldOutsideTheReader) {
    DataTabOnMeter t;
    ASSERT_TRUE(t.showDataTab(3));
    const QStringList infos = QDir(t.m.ctx.AppDataFolder)
                                  .entryList({QStringLiteral("tmpMeasurementInfo_*.xml")}, QDir::Files, QDir::Name);
    ASSERT_EQ(infos.size(), 3) << infos.join(',').toStdString();
    const QString damaged = t.m.ctx.AppDataFolder + u'/' + infos[1];
    ASSERT_TRUE(QFile(damaged).resize(0));

    int boxes = 0;
    int insideReader = 0;
    t.prompts.whileAsked = [&](const QString &asked) {
        if (!asked.startsWith(QStringLiteral("Error during load ")))
            return;
        ++boxes;
        insideReader += t.m.program->COMx()->ReceiveBusy ? 1 : 0;
    };
    t.w().SelectTab(QStringLiteral("Display;2"));
    t.w().SelectTab(QStringLiteral("Data;5"));
    ASSERT_TRUE(waitFor([&] { return boxes > 0 && t.names().size() == 3 && t.idle(); })) << t.askedList().toStdString();
    EXPECT_EQ(insideReader, 0) << boxes << " boxes";
    EXPECT_EQ(boxes, 1) << "one box for the one damaged file";
    EXPECT_TRUE(QFile::exists(damaged + QStringLiteral(".damaged")));
    EXPECT_TRUE(t.connected());
}

} // namespace

namespace {

// A download that the program itself ends, with the meter still there: the program settings (opened from the menu)
// closed in any way the dialog offers, which opens the port anew, or the end of the session (what a termination signal
// or a logout runs). The log says what ended it, never that the meter was lost.
TEST(FieldbenchLinkLoss, ADownloadTheProgramEndsIsLoggedAsWhatEndedIt) {
    enum How { SettingsOK, SettingsCancel, SettingsEscape, SettingsCloseBox, SessionEnds };
    const std::map<How, const char *> names = {{SettingsOK, "settings closed by OK"},
                                               {SettingsCancel, "settings closed by Cancel"},
                                               {SettingsEscape, "settings closed by Escape"},
                                               {SettingsCloseBox, "settings closed by the close box"},
                                               {SessionEnds, "session ends"}};
    for (const auto &[how, name] : names) {
        SCOPED_TRACE(name);
        // The settings dialog needs the program's own ports, which it opens anew when it closes.
        const bool settings = how != SessionEnds;
        DataTabOnMeter t(52000, settings);
        ASSERT_TRUE(t.showDataTab(4));
        QProgressBar *bar = t.w().ProgressBar();
        t.m.sim.pace = 1;
        t.prompts.answers = {Prompts::vbOK};
        ASSERT_TRUE(t.exportRow(QStringLiteral("File8")));
        ASSERT_TRUE(waitFor([&] { return bar->isVisible() && bar->value() >= 10; }));
        ASSERT_LT(bar->value(), 60) << "the download is still running";

        const QString line = QStringLiteral(": frmFieldbench.Timer1.Error: download of File8 broken off: ");
        if (settings) {
            t.w().CommandItem(QStringLiteral("SETTINGS:PROGRAM"))->trigger();
            QPointer<frmSetupWindow> dialog;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *found = qobject_cast<frmSetupWindow *>(w); found && found->isVisible())
                    dialog = found;
            ASSERT_FALSE(dialog.isNull()) << "the menu showed no settings";
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, EventWaitMs));
            ASSERT_TRUE(bar->isVisible()) << "the download is still running";
            switch (how) {
            case SettingsOK:
                QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
                break;
            case SettingsCancel:
                QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton);
                break;
            case SettingsEscape: {
                QWidget *focus = QApplication::focusWidget();
                QTest::keyClick(focus && dialog->isAncestorOf(focus) ? focus : dialog.data(), Qt::Key_Escape);
                break;
            }
            default: { // the close event the window system sends for the close box
                QCloseEvent close;
                QSpontaneKeyEvent::setSpontaneous(&close);
                static_cast<QObject *>(dialog->windowHandle())->event(&close);
                break;
            }
            }
            ASSERT_TRUE(waitFor([&] { return dialog.isNull(); })) << "the dialog stayed";
            const QString message = QStringLiteral("Error during measurement download (File8)!");
            ASSERT_TRUE(waitFor([&] { return t.asked(message) && t.idle(); })) << t.askedList().toStdString();
            EXPECT_TRUE(t.log().contains(line + QStringLiteral("port reopened by the settings")))
                << t.log().toStdString();
        } else {
            t.w().EndSession();
            ASSERT_TRUE(waitFor([&] { return t.log().contains(line + QStringLiteral("the program ends")); }))
                << t.log().toStdString();
        }
        if (settings) {
            EXPECT_TRUE(t.m.pollsAnswered(4)); // later ticks add no line of their own
        }
        EXPECT_EQ(t.log().count(line), 1) << t.log().toStdString();
        EXPECT_FALSE(t.log().contains(line + QStringLiteral("meter lost"))) << t.log().toStdString();
        t.w().hide();
    }
}

} // namespace
