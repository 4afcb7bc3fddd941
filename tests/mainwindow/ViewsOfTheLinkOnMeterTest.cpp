#include "MainTabs.h"
#include "SetupMeter.h"
#include "displays/BandDisplayWidget.h"
#include "displays/DisplaySettingsStore.h"
#include "displays/HistoryGraphPanel.h"
#include "displays/HistorySources.h"
#include "displays/LiveValueBoard.h"
#include "link/LinkRecords.h"
#include "mainwindow/FileInfoPanel.h"
#include "mainwindow/ServicePanel.h"
#include "mainwindow/frmFieldbenchPanels.h"
#include "support/WaitFor.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <iostream>

// Every view of a meter's data starts, on a new link, as a fresh start of the program with that meter shows it.
namespace views_of_the_link {

// One view as the user sees it: its texts and, where it is a drawing, its picture.
struct View {
    const char *name;
    QStringList texts;
    QImage picture;
};

QString describe(const QWidget *w) {
    QString text;
    if (const auto *label = qobject_cast<const QLabel *>(w))
        text = label->text();
    else if (const auto *edit = qobject_cast<const QLineEdit *>(w))
        text = edit->text();
    else if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        text = button->text() + (button->isCheckable() && button->isChecked() ? " [x]" : "");
    else if (const auto *combo = qobject_cast<const QComboBox *>(w))
        text = combo->currentText();
    else
        return {};
    return w->objectName() + QStringLiteral(": ") + text + (w->isVisibleTo(w->window()) ? "" : " (hidden)") +
           (w->isEnabled() ? "" : " (off)");
}

// The named controls below a widget, each with what it shows.
QStringList controlsOf(const QWidget *parent) {
    QStringList out;
    for (const QWidget *w : parent->findChildren<QWidget *>())
        if (!w->objectName().isEmpty())
            if (const QString d = describe(w); !d.isEmpty())
                out << d;
    return out;
}

QImage picture(QWidget *w) {
    return w->grab().toImage();
}

// The user clicks the tab, when the window offers it, and waits for what it asks the meter.
bool visit(SetupMeter &m, const char *key) {
    return clickTab(m.w(), key) && m.pollsAnswered();
}

// The user goes through the tabs and looks at every view of the meter's data.
std::vector<View> lookThrough(SetupMeter &m) {
    frmFieldbench &w = m.w();
    std::vector<View> views;
    views.push_back({"tabs", w.TabKeys(), {}});

    visit(m, "Display;2");
    QStringList bar;
    for (int i = 0; i < StatusBarPanelCount; ++i) {
        const QLabel *panel = w.StatusPanel(StatusBarPanel(i));
        bar << describe(panel) + QStringLiteral(" picture ") + w.PanelPictureKey(panel->objectName());
    }
    views.push_back({"status bar", bar, {}});
    views.push_back({"live panel", controlsOf(w.LiveValues()), picture(w.LiveValues())});
    views.push_back({"history graph", {}, picture(w.SLMGraphPanel())});

    for (const auto &[key, name, display] : {std::tuple{"ThirdOctave;3", "1/3 octave display", w.ThirdOctaveSpectrum},
                                             std::tuple{"Octave;4", "1/1 octave display", w.OctaveSpectrum}}) {
        visit(m, key);
        const BandDisplayControl &c = display->Control;
        views.push_back({name, {c.Source().Caption, c.Interval().Caption, c.SumText, c.CursorText}, picture(display)});
    }

    visit(m, "Info;6");
    views.push_back({"Info tab", controlsOf(w.findChild<QWidget *>(QStringLiteral("PanelInfoBox"))), {}});

    QStringList data;
    if (visit(m, "Data;5")) {
        const QTreeWidget *list = w.StorageFileList();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            data << list->topLevelItem(i)->text(0);
        data << controlsOf(w.FileInfo());
        data << QStringLiteral("free: ") + w.StatusPanel(StatusBarPanel::DynamicInfo)->text();
    }
    views.push_back({"Data tab", data, {}});

    visit(m, "Setup;1");
    views.push_back({"Setup tab's meter entry", QStringList{w.StoredSetupsBox()->Text()} + m.captions(), {}});

    views.push_back({"service controls", controlsOf(w.Service().Panel()), {}});
    return views;
}

SimDeviceModel meter(quint32 serial, int state, bool thirdOctave, int spectrumInterval, int weighting) {
    SimDeviceModel d;
    d.variant = 2144;
    d.firmware = QStringLiteral("2.30");
    d.serialNumber = serial;
    d.state = state;
    d.connect.setup.thirdOctave = thirdOctave;
    d.connect.setup.display[28] = spectrumInterval;
    d.connect.setup.spectrumDisplayWeight = weighting;
    d.connect.temperature = serial % 100 + 150;
    return d;
}

// The user's choice of the history graph's first trace: LAF.
void pickLAFTrace(SetupMeter &m) {
    WriteDisplayDword(m.ctx.Registry(), TraceValueName(0), 1);
}

// A 2144 measuring with its "1/1 Octave" tab shown (Z-weighted, every second) and LAF drawn in the history graph is
// stopped and swapped for a second 2144 that is idle and whose own setup is third-octave without spectrum output:
// every view shows what a fresh start of the program with the second meter shows, on the display settings the first
// run stored. The second meter's temperature lines are lost on the way: the service panel shows none, not the first's.
TEST(ViewsOfTheLinkOnMeter, AfterASwapEveryViewShowsWhatAFreshStartWithTheNewMeterShows) {
    const SimDeviceModel first = meter(44001, 11, false, 6, 0);
    const SimDeviceModel second = meter(44002, 10, true, 0, 1);
    const auto loseTemperatures = [](SetupMeter &m) { m.sim.faults.lostLines.insert(QStringLiteral("temp"), 1 << 30); };
    std::vector<View> swapped;
    std::optional<qint32> source, interval;
    {
        SetupMeter m;
        pickLAFTrace(m);
        ASSERT_TRUE(m.start(first)) << m.sim.commandLog.join('|').toStdString();
        SpectrumDisplayWidget *octave = m.w().OctaveSpectrum;
        ASSERT_TRUE(
            waitFor([&] { return m.w().TabKeys().contains("Octave;4") && octave->Control.SumVisible; }, EventWaitMs))
            << m.w().TabKeys().join('|').toStdString();
        ASSERT_TRUE(visit(m, "Octave;4"));
        ASSERT_EQ(m.w().SLMGraphPanel()->HistoryTraces[0].ValueIndex, 1);
        ASSERT_EQ(octave->Control.Source().Caption, "Z-Weighting");
        // Stopped on the meter's keys.
        m.sim.device.state = 10;
        ASSERT_TRUE(waitFor([&] { return m.state().DeviceState.Value == 10; }, EventWaitMs));
        ASSERT_TRUE(m.pollsAnswered());
        ASSERT_EQ(m.w().Service().Panel()->FieldLabel(ServicePanel::Field::DeviceTemperature)->text(), "15.1");
        loseTemperatures(m);
        SimDeviceModel left;
        ASSERT_TRUE(m.plugInstead(left, second)) << m.sim.commandLog.join('|').toStdString();
        swapped = lookThrough(m);
        source = ReadDisplayDword(m.ctx.Registry(), "OCTSource");
        interval = ReadDisplayDword(m.ctx.Registry(), "OCTInterval");
    }
    SetupMeter m;
    pickLAFTrace(m);
    if (source)
        WriteDisplayDword(m.ctx.Registry(), QStringLiteral("OCTSource"), *source);
    if (interval)
        WriteDisplayDword(m.ctx.Registry(), QStringLiteral("OCTInterval"), *interval);
    loseTemperatures(m);
    ASSERT_TRUE(m.start(second)) << m.sim.commandLog.join('|').toStdString();
    const std::vector<View> fresh = lookThrough(m);

    ASSERT_EQ(swapped.size(), fresh.size());
    for (size_t i = 0; i < fresh.size(); ++i) {
        const View &a = swapped[i];
        const View &b = fresh[i];
        SCOPED_TRACE(b.name);
        std::cout << b.name << ": " << (a.texts == b.texts && a.picture == b.picture ? "as fresh" : "differs")
                  << std::endl;
        EXPECT_EQ(a.texts.join(" | ").toStdString(), b.texts.join(" | ").toStdString());
        EXPECT_TRUE(a.picture == b.picture) << "the picture differs";
    }
}

// With the fast connection speed chosen, a 2144 at 2.30 on a second link (the same one switched off and on and
// plugged in again, or another in its place) is raised to the fast speed as on the first: the meter takes "scs 2"
// anew, the program's port follows, both run at the same speed and the status bar shows the fast link.
TEST(ViewsOfTheLinkOnMeter, ASecondLinkToA2144At230IsRaisedToTheFastSpeedAgain) {
    for (const bool another : {false, true}) {
        SCOPED_TRACE(another ? "another 2144" : "the same 2144 again");
        SetupMeter m;
        m.chooseFastSpeed();
        simSession(m.sim).checkSpeed = true;
        const SimDeviceModel first = meter(44001, 10, true, 0, 1);
        ASSERT_TRUE(m.start(first)) << m.sim.commandLog.join('|').toStdString();
        const auto fast = [&] {
            return waitFor([&] { return m.state().FastBaudRateActive != 0; }, EventWaitMs) && m.pollsAnswered() &&
                   m.port->baudRate() == 256000 && m.sim.device.connect.speed == 2 && simSession(m.sim).speedsAgree() &&
                   m.w().PanelPictureKey(QStringLiteral("ConnectionState")) == "4";
        };
        ASSERT_TRUE(fast()) << m.sim.commandLog.join('|').toStdString();
        SimDeviceModel left;
        ASSERT_TRUE(m.plugInstead(left, another ? meter(44002, 10, true, 0, 1) : first))
            << m.sim.commandLog.join('|').toStdString();
        EXPECT_TRUE(fast()) << "port " << m.port->baudRate() << ", meter " << m.sim.device.connect.speed;
        EXPECT_EQ(m.sim.commandLog.count(QStringLiteral("scs 2")), 2) << m.sim.commandLog.join('|').toStdString();
    }
}

} // namespace views_of_the_link
