#include "MainTabs.h"
#include "SetupMeter.h"
#include "link/LinkRecords.h"
#include "mainwindow/frmFieldbenchPanels.h"
#include "meter-sim/SimStoredMeasurements.h"
#include "support/WaitFor.h"

#include <QAction>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The Status text of the list's row named `name`; "no row" when the list has none.
QString statusOf(frmFieldbench &w, const char *name) {
    QTreeWidget *list = w.StorageFileList();
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        if (list->topLevelItem(r)->text(0) == QLatin1String(name))
            return list->topLevelItem(r)->text(3);
    return QStringLiteral("no row");
}

// The file the meter records into now has its result in the program: the "gsfi" and "gsfr" replies of the stop came.
bool resultIn(SetupMeter &m) {
    const LinkRecords &r = m.program->Records();
    for (const StorageFileRecord &f : r.Storage.StorageFiles)
        if (f.FileID == r.DeviceState.CurrentStorageFileNumber.Value && (f.StorageFileFlags & StatusResult))
            return true;
    return false;
}

// A measurement recorded with the Data tab open: its row shows "Running" while the meter measures and, once the meter
// says it stopped, what the list shows when it is built anew from the meter's list. With the file's information reply
// late, the row follows the meter's state report all the same.
TEST(StorageListOnMeter, ARecordedMeasurementsRowShowsTheStateTheMeterIsIn) {
    struct Case {
        const char *name;
        int informationLateMs;
    };
    QString onTime;
    for (const Case &k : {Case{"on time", 0}, Case{"information 9 s late", 9000}}) {
        SCOPED_TRACE(k.name);
        SetupMeter m;
        m.sim.device.variant = 2144;
        SimStoredMeasurements::of(m.sim).addDemoMeasurements(); // IDs 7, 3 and 5: the recording gets ID 8
        ASSERT_TRUE(m.start(2144, "2.30")) << m.sim.commandLog.join('|').toStdString();
        frmFieldbench &w = m.w();
        ASSERT_TRUE(clickTab(w, "Data;5"));
        ASSERT_TRUE(waitFor([&] { return w.StorageFileList()->topLevelItemCount() == 3; }, EventWaitMs));

        PictureButton *record = w.ToolButton(QStringLiteral("cmdRecord"));
        QTest::mouseClick(record, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return m.state().RecordingActive.Value != 0; }, EventWaitMs))
            << m.sim.commandLog.join('|').toStdString();
        w.CommandItem(QStringLiteral("MEASUREMENT:START"))->trigger();
        ASSERT_TRUE(waitFor([&] { return statusOf(w, "File8") == QLatin1String("Running"); }, EventWaitMs))
            << statusOf(w, "File8").toStdString() << " " << m.sim.commandLog.join('|').toStdString();

        if (k.informationLateMs > 0)
            m.sim.faults.replyDelayMs.insert(QStringLiteral("gsfi"), k.informationLateMs);
        w.CommandItem(QStringLiteral("MEASUREMENT:STOP"))->trigger();
        ASSERT_TRUE(waitFor([&] { return m.state().DeviceState.Value == 10; }, EventWaitMs));
        if (k.informationLateMs > 0) {
            // The meter's stop is read and shown; the file's information is still on its way.
            ASSERT_TRUE(m.pollsAnswered());
            ASSERT_FALSE(resultIn(m));
            EXPECT_EQ(statusOf(w, "File8").toStdString(), onTime.toStdString()) << "once the meter said it stopped";
        }
        ASSERT_TRUE(waitFor([&] { return resultIn(m); }, EventWaitMs + k.informationLateMs))
            << m.sim.commandLog.join('|').toStdString();
        ASSERT_TRUE(m.pollsAnswered());
        const QString stopped = statusOf(w, "File8");
        if (k.informationLateMs == 0)
            onTime = stopped;
        EXPECT_EQ(stopped.toStdString(), onTime.toStdString());

        // The list built anew from the meter's list, as the Data tab's opening does, shows the same.
        ASSERT_TRUE(clickTab(w, "Display;2"));
        const qsizetype mark = m.sim.commandLog.size();
        ASSERT_TRUE(clickTab(w, "Data;5"));
        ASSERT_TRUE(waitFor([&] { return m.sim.commandLog.mid(mark).contains(QStringLiteral("gfi")); }, EventWaitMs));
        ASSERT_TRUE(m.pollsAnswered());
        EXPECT_EQ(statusOf(w, "File8").toStdString(), stopped.toStdString()) << "the list built anew";
        EXPECT_EQ(stopped.toStdString(), "New");
    }
}

} // namespace
