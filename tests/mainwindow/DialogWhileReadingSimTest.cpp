#include "LiveMeter.h"
#include "SetupMeter.h"
#include "link/LocalFiles.h"
#include "meter-sim/SimStoredMeasurements.h"
#include "session/Session.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

// A modal window the user opens at the moment a reply is being read, held open for seconds: the link goes on in
// its loop, as it does under any window the user opens.

namespace {

// Prompts that stay open as a modal window does, running the event loop until the test's condition holds, then
// answer as queued; how long the last one stayed open.
struct HeldPrompts : TestPrompts {
    std::function<bool()> holdUntil;
    qint64 heldMs = -1;
    int MsgBox(const QString &prompt, int buttons, const QString &title) override {
        hold();
        return TestPrompts::MsgBox(prompt, buttons, title);
    }
    bool ShowSaveFileDialog(QWidget *window, const QString &title, QString &fileName, const QString &initialFolder,
                            const QString &filter) override {
        hold();
        return TestPrompts::ShowSaveFileDialog(window, title, fileName, initialFolder, filter);
    }
    bool ShowOpenFileDialog(QWidget *window, const QString &title, QString &fileName, const QString &initialFolder,
                            const QString &filter) override {
        hold();
        return TestPrompts::ShowOpenFileDialog(window, title, fileName, initialFolder, filter);
    }
    // How long the one being held has been open.
    qint64 openMs() const { return m_open.elapsed(); }
    void hold() {
        if (!holdUntil)
            return;
        m_open.start();
        EXPECT_TRUE(waitFor(holdUntil));
        heldMs = m_open.elapsed();
    }

private:
    QElapsedTimer m_open;
};

// The user's key press (the window's shortcut, through the window system) comes while the program reads the next
// reply line the meter sends: it is handled the moment the program lets the event loop run.
void keyWhileReadingReply(CountingPort &port, QWindow *window, Qt::Key key) {
    port.onRead = [&port, window, key](const QByteArray &bytes) {
        if (!bytes.contains('\r'))
            return;
        QTimer::singleShot(0, window, [window, key] { QTest::keyClick(window, key, Qt::ControlModifier); });
        port.onRead = nullptr; // the last use of this hook's captures
    };
}

// What the link did while a window was held: the lowest connection state seen, and the serial number queries sent.
struct LinkWatch {
    const DeviceStateRecord &state;
    const QStringList &commands;
    qsizetype from = commands.size();
    int lowest = state.ConnectState;
    bool lost() {
        lowest = std::min<int>(lowest, state.ConnectState);
        return lowest < 2;
    }
    qsizetype serialQueries() const { return commands.mid(from).filter(QStringLiteral("gsn")).size(); }
    qsizetype polls() const { return commands.mid(from).count(QStringLiteral("gds")); }
};

} // namespace

// On the Setup tab, Ctrl+S (Save Configuration As...) or Ctrl+O (Open Configuration...) pressed while a reply is
// read, and the file dialog held open for 2.5 s and eight polls of the meter: the link stays (no serial number query,
// the connection never falls back, the table still shows the meter's setup), and the Save As writes what a Save As with
// the dialog answered at once wrote.
TEST(DialogWhileReading, FileDialogHeldOpenKeepsTheLink) {
    struct Case {
        const char *name;
        Qt::Key key;
        bool save;
    };
    const Case cases[] = {{"Save Configuration As", Qt::Key_S, true}, {"Open Configuration", Qt::Key_O, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetupMeter m;
        ASSERT_TRUE(m.start(2144, "2.30"));
        m.w().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m.w(), EventWaitMs));
        const QByteArray reference = m.saveAs("Held");
        ASSERT_TRUE(reference.contains("<")) << reference.toStdString();
        const QStringList shown = m.captions();

        HeldPrompts prompts;
        m.ctx.prompts = &prompts;
        LinkWatch link{m.state(), m.sim.commandLog};
        // Held well past the silence after which a meter counts as gone, and through polls answered under it.
        prompts.holdUntil = [&] { return link.lost() || (prompts.openMs() >= 2500 && link.polls() >= 8); };
        const QString path = m.appData.path() + QStringLiteral("/Saved/Held.xml");
        ASSERT_TRUE(QFile::remove(path));
        if (c.save)
            prompts.dialogAnswers.push_back(path);
        keyWhileReadingReply(*m.port, m.w().windowHandle(), c.key);
        ASSERT_TRUE(waitFor([&] { return prompts.heldMs >= 0; }));
        EXPECT_EQ(prompts.dialogs.size(), 1);
        EXPECT_GE(prompts.heldMs, 2000);
        EXPECT_EQ(link.lowest, 2);
        EXPECT_EQ(link.serialQueries(), 0) << m.sim.commandLog.mid(link.from).join('|').toStdString();
        ASSERT_TRUE(m.pollsAnswered());
        EXPECT_EQ(m.state().ConnectState, 2);
        EXPECT_EQ(m.captions(), shown);
        if (c.save) {
            QFile saved(path);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            EXPECT_TRUE(saved.readAll() == reference);
        }
        EXPECT_TRUE(prompts.asked.isEmpty());
    }
}

// A 52 kB measurement downloaded for export at the meter's own pace; on the way Ctrl+S comes while a block is read,
// and Save Configuration As... stays open until the download has ended: the link stays, the download completes and
// its data file holds the meter's bytes.
TEST(DialogWhileReading, DownloadGoesOnUnderAHeldDialog) {
    LiveMeter m{2144, "2.30", 10};
    SimStoredMeasurements::of(m.sim).addDemoMeasurements();
    SimStoredMeasurements::of(m.sim).addLargeMeasurement(52000);
    m.sim.blockSize = 250;
    HeldPrompts prompts;
    m.ctx.prompts = &prompts;
    Session &session = *m.program->DeviceSession();
    const auto idle = [&] { return session.Queue.RunningJob == 0 && session.Queue.Empty(); };
    m.w().resize(900, 700);
    m.w().show();
    m.w().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m.w(), EventWaitMs));
    const DeviceStateRecord &state = m.program->Records().DeviceState;
    ASSERT_TRUE(waitFor([&] { return state.ConnectState == 2 && session.ConnectPhase == 0; }));
    ASSERT_TRUE(m.pollsAnswered());
    m.w().SelectTab(QStringLiteral("Data;5"));
    QTreeWidget *list = m.w().StorageFileList();
    ASSERT_TRUE(waitFor([&] { return list->topLevelItemCount() == 4 && idle(); }));
    ASSERT_TRUE(m.pollsAnswered());

    QTreeWidgetItem *row = list->findItems(QStringLiteral("File8"), Qt::MatchExactly).value(0);
    ASSERT_NE(row, nullptr);
    const StorageFileList &files = m.program->Records().Storage.StorageFiles;
    const auto file8 =
        std::find_if(files.begin(), files.end(), [](const StorageFileRecord &f) { return f.MeasurementID == 8; });
    ASSERT_NE(file8, files.end());
    const QString dataFile = m.ctx.AppDataFolder + QStringLiteral("/tmpMeasurement_") +
                             TmpFileNameStem(state.DeviceSerialNumber.Value, *file8) + QStringLiteral(".dat");
    m.sim.pace = 1;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
    ASSERT_TRUE(row->isSelected());
    m.w().CommandItem(QStringLiteral("MEASUREMENT:SAVEAS"))->trigger();
    QProgressBar *bar = m.w().ProgressBar();
    ASSERT_TRUE(waitFor([&] { return bar->isVisible() && bar->value() >= 10; }));
    ASSERT_LT(bar->value(), 40) << "most of the download is still to come";

    LinkWatch link{state, m.sim.commandLog};
    const auto downloaded = [&] { return row->text(3) == QLatin1String("Ready"); };
    prompts.holdUntil = [&] { return link.lost() || downloaded(); };
    keyWhileReadingReply(*m.port, m.w().windowHandle(), Qt::Key_S);
    ASSERT_TRUE(waitFor([&] { return prompts.heldMs >= 0; }));
    EXPECT_EQ(prompts.dialogs.size(), 1);
    EXPECT_GE(prompts.heldMs, 2000);
    EXPECT_EQ(link.lowest, 2);
    EXPECT_EQ(link.serialQueries(), 0);
    EXPECT_TRUE(downloaded()) << row->text(3).toStdString();
    QFile data(dataFile);
    ASSERT_TRUE(data.open(QIODevice::ReadOnly)) << dataFile.toStdString();
    EXPECT_TRUE(data.readAll() == m.sim.device.files.back().data);
    EXPECT_TRUE(prompts.asked.isEmpty());
    m.w().hide();
}

// The meter goes to its print dialog: the poll's reply shows the new state, and the program asks "Print measurement
// result?" at once. The question is held open while the meter goes on sending its live values: they are read under
// it, not left in the port until it is answered; No tells the meter.
TEST(DialogWhileReading, QuestionOfAReplyIsAskedOutsideTheReader) {
    LiveMeter m{2144, "2.30", 10};
    HeldPrompts prompts;
    m.ctx.prompts = &prompts;
    const DeviceStateRecord &state = m.program->Records().DeviceState;
    ASSERT_TRUE(waitFor([&] { return state.ConnectState == 2 && m.program->DeviceSession()->ConnectPhase == 0; }));
    ASSERT_TRUE(m.pollsAnswered());
    qint64 sentAtAsk = -1;
    prompts.holdUntil = [&] {
        if (sentAtAsk < 0)
            sentAtAsk = m.sim.bytesSent;
        return m.sim.bytesSent > sentAtAsk && m.port->bytesRead >= m.sim.bytesSent;
    };
    prompts.answers = {Prompts::vbNo};
    m.sim.device.state = 15;
    ASSERT_TRUE(waitFor([&] { return prompts.heldMs >= 0; }));
    EXPECT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked.value(0).prompt, "Print measurement result?");
    ASSERT_TRUE(waitFor([&] { return m.sim.commandLog.contains(QStringLiteral("swm 10")); }));
    EXPECT_EQ(state.ConnectState, 2);
}
