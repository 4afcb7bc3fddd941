#include "MainTabs.h"
#include "SetupMeter.h"
#include "displays/HistoryGraphPanel.h"
#include "displays/HistorySources.h"
#include "displays/LiveValueBoard.h"
#include "link/LinkRecords.h"
#include "mainwindow/FileInfoPanel.h"
#include "mainwindow/frmFieldbenchPanels.h"
#include "meter-sim/SimLive.h"
#include "meter-sim/SimStoredMeasurements.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <iostream>

// What the Display and Data tabs and the status bar show as the meter's belongs to the meter at the port: after a
// swap it is what the second meter alone shows, after a pull it is no meter's.
namespace shown_as_the_meters {

SimDeviceModel meterOf(int variant, const char *firmware, std::array<int, 3> thresholds, quint32 serial) {
    SimDeviceModel d;
    d.variant = variant;
    d.firmware = QString::fromLatin1(firmware);
    d.serialNumber = serial;
    d.state = 11;
    d.connect.setup.thresholds = thresholds;
    d.connect.setup.percentiles = {5, 50, 95};
    d.connect.setup.laeWeighting = variant == 2144 ? 1 : 0;
    return d;
}

// The live values' LAE, LCpeak> and LAFn captions and the history graph's LAFn sources.
QStringList liveCaptions(SetupMeter &m) {
    QStringList out;
    for (int row : {7, 10, 11, 12, 13, 14, 15})
        out << m.w().LiveValues()->lblDisplayValue[size_t(row)]->text();
    for (const SourceItem &item : m.w().SLMGraphPanel()->SourceItems())
        if (item.Data >= 15 && item.Data <= 17)
            out << item.Text;
    return out;
}

// The texts the file panel shows that differ from those of the panel as the window creates it: none while it shows no
// file.
QStringList shownFile(frmFieldbench &w) {
    const FileInfoPanel created;
    QStringList out;
    for (const QLabel *l : w.FileInfo()->findChildren<QLabel *>())
        if (!l->objectName().isEmpty() && !l->isHidden())
            if (const auto *c = created.findChild<QLabel *>(l->objectName()); c && c->text() != l->text())
                out << l->objectName() + QStringLiteral(": ") + l->text();
    return out;
}

std::string differences(const QStringList &with, const QStringList &without) {
    std::string out;
    for (qsizetype i = 0; i < std::max(with.size(), without.size()); ++i)
        if (with.value(i) != without.value(i))
            out += "\n  " + with.value(i).toStdString() + "   (alone: " + without.value(i).toStdString() + ")";
    return out;
}

// A 2144 measuring with an LCpeak> threshold of 90 dB while a stored setup is shown in the Setup tab, swapped for a
// 2141 whose own setup says 135 dB: while the 2141 measures, the Display tab shows its captions, as it does with the
// 2141 alone; between the two, with no meter, the captions of no meter.
TEST(ShownAsTheMetersOnMeter, TheLiveCaptionsAreTheMeasuringMetersAfterASwap) {
    const SimDeviceModel first = meterOf(2144, "2.30", {90, 100, 110}, 44001);
    const SimDeviceModel second = meterOf(2141, "1.50", {135, 137, 140}, 41001);
    QStringList alone;
    for (const bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "after the swap" : "the 2141 alone");
        SetupMeter m;
        ASSERT_TRUE(m.withStandardSetups());
        ASSERT_TRUE(m.start(swap ? first : second)) << m.sim.commandLog.join('|').toStdString();
        ASSERT_TRUE(m.pickSetup("Maximum Information"));
        m.w().SelectTab(QStringLiteral("Display;2"));
        if (swap) {
            ASSERT_TRUE(waitFor([&] { return liveCaptions(m).value(1) == "LCpeak> 90dB:"; }, EventWaitMs))
                << liveCaptions(m).join('|').toStdString();
            simSession(m.sim).unplug();
            ASSERT_TRUE(waitFor([&] { return m.state().ConnectState == 0; }, EventWaitMs));
            EXPECT_EQ(liveCaptions(m).join('|').toStdString(),
                      "LAE :|LCpeak> (1) :|LCpeak> (2) :|LCpeak> (3) :|LAFn (1) :|LAFn (2) :|LAFn (3) :|"
                      "LAFn (1)|LAFn (2)|LAFn (3)")
                << "with no meter";
            SimDeviceModel left;
            ASSERT_TRUE(m.plugInstead(left, second)) << m.sim.commandLog.join('|').toStdString();
            ASSERT_EQ(m.w().StoredSetupsBox()->Text(), "Maximum Information");
        }
        ASSERT_TRUE(waitFor([&] { return liveCaptions(m).value(1) == "LCpeak> 135dB:"; }, EventWaitMs))
            << liveCaptions(m).join('|').toStdString();
        ASSERT_TRUE(m.pollsAnswered());
        // The Setup tab has the meter's live-value selection read again, and the history graph's sources listed anew.
        const qsizetype mark = m.sim.commandLog.size();
        m.w().SelectTab(QStringLiteral("Setup;1"));
        m.w().SelectTab(QStringLiteral("Display;2"));
        ASSERT_TRUE(waitFor([&] { return m.sim.commandLog.mid(mark).contains(QStringLiteral("gmv")); }, EventWaitMs));
        ASSERT_TRUE(m.pollsAnswered());
        const QStringList shown = liveCaptions(m);
        std::cout << (swap ? "after the swap: " : "alone: ") << shown.join(" | ").toStdString() << std::endl;
        if (!swap) {
            EXPECT_EQ(shown.join('|').toStdString(),
                      "LAE (1s): |LCpeak> 135dB:|LCpeak> 137dB:|LCpeak> 140dB:|LAF05:|LAF50:|LAF95:|LAF05|LAF50|LAF95");
            alone = shown;
            continue;
        }
        EXPECT_TRUE(shown == alone) << differences(shown, alone);
    }
}

// A 2144's file shown in the Data tab's panel: after a pull the panel shows no file, nor with a 2141 that has no
// files in its place, after a tab switch and the new listing it brings. On one meter, a listing that no longer holds
// the file empties the panel too.
TEST(ShownAsTheMetersOnMeter, TheFilePanelShowsAFileOfTheMetersListOrNothing) {
    for (const bool swap : {true, false}) {
        SCOPED_TRACE(swap ? "a pull and a swap" : "a listing without the file");
        SetupMeter m;
        m.sim.device = meterOf(2144, "2.30", {130, 140, 150}, 44001);
        m.sim.device.state = 10;
        SimStoredMeasurements::of(m.sim).addDemoMeasurements(); // IDs 7, 3 and 5
        ASSERT_TRUE(m.start(m.sim.device)) << m.sim.commandLog.join('|').toStdString();
        frmFieldbench &w = m.w();
        ASSERT_TRUE(clickTab(w, "Data;5"));
        QTreeWidget *list = w.StorageFileList();
        ASSERT_TRUE(waitFor([&] { return list->topLevelItemCount() == 3; }, EventWaitMs));
        const QList<QTreeWidgetItem *> rows = list->findItems(QStringLiteral("File7"), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(rows.front()).center());
        ASSERT_TRUE(waitFor([&] { return w.FileInfo()->FIValue[16]->text().endsWith(" dB"); }, EventWaitMs))
            << shownFile(w).join('|').toStdString();
        ASSERT_EQ(w.FileInfo()->AnzFileName->text(), "File7");

        if (swap) {
            simSession(m.sim).unplug();
            ASSERT_TRUE(waitFor([&] { return m.state().ConnectState == 0; }, EventWaitMs));
            EXPECT_TRUE(shownFile(w).isEmpty()) << "after the pull: " << shownFile(w).join('|').toStdString();
            SimDeviceModel left;
            ASSERT_TRUE(m.plugInstead(left, meterOf(2141, "1.50", {130, 140, 150}, 41001)))
                << m.sim.commandLog.join('|').toStdString();
            EXPECT_TRUE(shownFile(w).isEmpty()) << "with the 2141: " << shownFile(w).join('|').toStdString();
        } else {
            // The meter's files erased on its own keys.
            m.sim.device.files.clear();
        }
        ASSERT_TRUE(clickTab(w, "Display;2"));
        const qsizetype mark = m.sim.commandLog.size();
        ASSERT_TRUE(clickTab(w, "Data;5"));
        ASSERT_TRUE(waitFor([&] { return m.sim.commandLog.mid(mark).contains(QStringLiteral("gfi")); }, EventWaitMs));
        ASSERT_TRUE(m.pollsAnswered());
        ASSERT_EQ(list->topLevelItemCount(), 0);
        EXPECT_TRUE(shownFile(w).isEmpty()) << shownFile(w).join('|').toStdString();
    }
}

// A calibrated meter measuring with a marker set: "CAL" is drawn as any text the status bar shows, not greyed; after
// the pull neither "CAL" nor "MARK" is shown, nor the meter's last overload and underrange state.
TEST(ShownAsTheMetersOnMeter, TheStatusMarksAreTheLinksAndCalIsDrawnAsSet) {
    SetupMeter m;
    m.sim.device = meterOf(2144, "2.30", {130, 140, 150}, 44001);
    SimLive *live = m.sim.findChild<SimLive *>();
    ASSERT_NE(live, nullptr);
    live->marker = true;
    ASSERT_TRUE(m.start(m.sim.device)) << m.sim.commandLog.join('|').toStdString();
    frmFieldbench &w = m.w();
    QLabel *cal = w.StatusPanel(StatusBarPanel::CalibrationState);
    QLabel *mark = w.StatusPanel(StatusBarPanel::MarkerState);
    ASSERT_TRUE(waitFor([&] { return !cal->isHidden() && !mark->isHidden(); }, EventWaitMs));
    EXPECT_EQ(cal->text(), "CAL");

    // The ink of "CAL" is the colour of text in the bar, as the device state's beside it.
    const auto ink = [](QLabel *label) {
        const QImage image = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor back = label->palette().color(label->backgroundRole());
        QColor darkest = back;
        // The text lies inside the sunken frame.
        const QRect inside = label->contentsRect().adjusted(1, 1, -1, -1);
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QColor c = QColor::fromRgb(image.pixel(x, y));
                if (std::abs(c.lightness() - back.lightness()) > std::abs(darkest.lightness() - back.lightness()))
                    darkest = c;
            }
        return darkest;
    };
    QLabel *deviceState = w.StatusPanel(StatusBarPanel::DeviceState);
    const QColor text = cal->palette().color(QPalette::Active, QPalette::WindowText);
    EXPECT_EQ(ink(cal).name().toStdString(), text.name().toStdString());
    EXPECT_EQ(ink(deviceState).name().toStdString(), text.name().toStdString());
    const QString folder = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(w.statusBar()->grab().save(folder + "/status-bar-cal-mark.png"));

    simSession(m.sim).unplug();
    ASSERT_TRUE(waitFor([&] { return m.state().ConnectState == 0; }, EventWaitMs));
    ASSERT_TRUE(waitFor([&] { return w.PanelPictureKey(QStringLiteral("ConnectionState")) == "1"; }, EventWaitMs));
    EXPECT_TRUE(cal->isHidden());
    EXPECT_TRUE(mark->isHidden());
    // Nor an overload or underrange state: the pictures of no status known.
    EXPECT_EQ(w.PanelPictureKey(QStringLiteral("OverflowState")), "1");
    EXPECT_EQ(w.PanelPictureKey(QStringLiteral("UnderrangeState")), "1");
}

} // namespace shown_as_the_meters
