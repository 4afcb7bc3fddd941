#include "LiveMeter.h"
#include "meter-sim/SimStoredMeasurements.h"
#include "session/Session.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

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
    LiveMeter m{2144, "2.30", 10};
    ActingPrompts prompts;

    explicit DataTabOnMeter(int largeBytes = 0) {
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
    }
}

// Delete All, Yes, and while "Delete selected file(s)?" is open the meter goes (quiet behind its cable, or the
// cable pulled right after the erase command went out); Yes. The erase goes unanswered: a message names the
// file that was not erased and why, and the log has a line of it; once the meter is back its files are listed
// again, none erased.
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
        EXPECT_EQ(t.prompts.asked.value(2).prompt,
                  "Error during file erase (File5): no answer from the meter! It and 2 other file(s) were not erased.");
        EXPECT_EQ(t.prompts.asked.size(), 3) << t.askedList().toStdString();
        EXPECT_TRUE(
            t.log().contains(QStringLiteral(": frmKerno.DeleteMeasurementFiles.Error: no answer to esf 4 (File5)")))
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

} // namespace
