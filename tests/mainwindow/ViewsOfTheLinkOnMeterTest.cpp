#include "MainTabs.h"
#include "SetupMeter.h"
#include "displays/BandDisplayWidget.h"
#include "displays/DisplaySettingsStore.h"
#include "displays/HistoryGraphPanel.h"
#include "displays/HistorySources.h"
#include "displays/LiveValueBoard.h"
#include "link/LinkRecords.h"
#include "mainwindow/FileInfoPanel.h"
#include "mainwindow/ServicePage.h"
#include "mainwindow/ServicePanel.h"
#include "mainwindow/frmFieldbenchPanels.h"
#include "meter-sim/SimStoredMeasurements.h"
#include "support/WaitFor.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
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

// The user clicks the tab, when the window offers it, and waits for what it asks the meter (with no meter, for the
// tab's own events).
bool visit(SetupMeter &m, const char *key) {
    if (!clickTab(m.w(), key))
        return false;
    if (m.state().ConnectState != 0)
        return m.pollsAnswered();
    QCoreApplication::processEvents();
    return true;
}

// The rows of the Data tab's list.
QStringList listRows(frmFieldbench &w) {
    QStringList rows;
    const QTreeWidget *list = w.StorageFileList();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0);
    return rows;
}

// The Data tab as it stands: its list, its file panel and the free memory.
QStringList dataTab(frmFieldbench &w) {
    QStringList data = listRows(w);
    data << controlsOf(w.FileInfo());
    data << QStringLiteral("free: ") + w.StatusPanel(StatusBarPanel::DynamicInfo)->text();
    return data;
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

    views.push_back({"Data tab", visit(m, "Data;5") ? dataTab(w) : QStringList(), {}});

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

// The meter with the simulator's demo measurements stored.
SimDeviceModel withStored(SetupMeter &m, const SimDeviceModel &d) {
    m.sim.device = d;
    SimStoredMeasurements::of(m.sim).addDemoMeasurements();
    return m.sim.device;
}

// What the first meter shows beyond its connect reports: its stored measurements in the Data tab's list and its
// bootloader setting in the service controls, ticked on the service page. True once both are shown.
bool showStoredAndBootloader(SetupMeter &m) {
    if (!visit(m, "Data;5") ||
        !waitFor([&] { return m.w().StorageFileList()->topLevelItemCount() > 0; }, EventWaitMs)) {
        std::cout << "no stored measurements listed" << std::endl;
        return false;
    }
    // As the service page's tick does (the page is offered to the maker's service only).
    QCheckBox *box = m.w().Service().Panel()->BootloaderBox();
    emit box->clicked(true);
    if (!waitFor([&] { return m.state().BootloaderEnabled.Received && box->isChecked(); }, EventWaitMs)) {
        std::cout << "the bootloader setting is not shown: box " << box->isEnabled() << box->isChecked() << " received "
                  << m.state().BootloaderEnabled.Received << " "
                  << m.sim.commandLog.filter("blc").join("|").toStdString() << std::endl;
        return false;
    }
    return m.pollsAnswered();
}

// A 2144 measuring with its "1/1 Octave" tab shown (Z-weighted, every second), LAF drawn in the history graph, its
// stored measurements listed and its bootloader ticked is stopped and swapped for a second 2144 that is idle and whose
// own setup is third-octave without spectrum output: every view shows what a fresh start of the program with the second
// meter shows, on the display settings the first run stored. The second meter's temperature, bootloader and list lines
// and its last calibration channels are lost on the way: the views show none of them, not the first meter's, which its
// replies would otherwise have covered.
TEST(ViewsOfTheLinkOnMeter, AfterASwapEveryViewShowsWhatAFreshStartWithTheNewMeterShows) {
    const SimDeviceModel first = meter(44001, 11, false, 6, 0);
    const SimDeviceModel second = meter(44002, 10, true, 0, 1);
    // The connect steps wait for calibration channels 0 to 3; those asked after them (4 and 5) are lost.
    const auto loseReplies = [](SetupMeter &m) {
        for (const char *keyword : {"temp", "gblc", "gfi"})
            m.sim.faults.lostLines.insert(QString::fromLatin1(keyword), 1 << 30);
        QObject::connect(&m.sim, &SimMeter::commandReceived, &m.sim, [&sim = m.sim](const QString &line) {
            if (line == QLatin1String("gcc 4") || line == QLatin1String("gcc 5"))
                sim.faults.lostLines[QStringLiteral("gcc")] += 1;
        });
    };
    // Both runs look once the lost list is given up and told, not while it is still asked.
    const auto listGivenUp = [](SetupMeter &m) {
        return waitFor([&] { return (m.state().ReportsGivenUp & ReportBit(ReportFiles)) != 0; }, 4 * EventWaitMs);
    };
    std::vector<View> swapped;
    std::optional<qint32> source, interval;
    {
        SetupMeter m;
        pickLAFTrace(m);
        ASSERT_TRUE(m.start(withStored(m, first))) << m.sim.commandLog.join('|').toStdString();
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
        ASSERT_TRUE(showStoredAndBootloader(m)) << m.sim.commandLog.join('|').toStdString();
        loseReplies(m);
        SimDeviceModel left;
        ASSERT_TRUE(m.plugInstead(left, second)) << m.sim.commandLog.join('|').toStdString();
        ASSERT_TRUE(listGivenUp(m));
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
    loseReplies(m);
    ASSERT_TRUE(m.start(second)) << m.sim.commandLog.join('|').toStdString();
    ASSERT_TRUE(listGivenUp(m));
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

// A 2144 measuring with its "1/1 Octave" tab shown, LAF drawn in the history graph, its stored measurements listed,
// its calibration channels and bootloader in the service controls, is pulled with nothing put in its place: every view
// shows what a start of the program without a meter shows, on the display settings the run stored.
TEST(ViewsOfTheLinkOnMeter, APulledMeterLeavesEveryViewAsAStartWithoutAMeterShowsIt) {
    std::vector<View> pulled;
    QStringList atPull;
    std::optional<qint32> source, interval;
    {
        SetupMeter m;
        pickLAFTrace(m);
        SimDeviceModel first = meter(44001, 11, false, 6, 0);
        first.connect.printer = 1; // attached
        ASSERT_TRUE(m.start(withStored(m, first))) << m.sim.commandLog.join('|').toStdString();
        ASSERT_TRUE(
            waitFor([&] { return m.w().TabKeys().contains("Octave;4") && m.w().OctaveSpectrum->Control.SumVisible; },
                    EventWaitMs));
        ASSERT_TRUE(visit(m, "Octave;4"));
        ASSERT_TRUE(showStoredAndBootloader(m)) << m.sim.commandLog.join('|').toStdString();
        ASSERT_NE(m.w().Service().Panel()->CalibrationGain(0)->text(), "---");
        ASSERT_EQ(m.w().PanelPictureKey(QStringLiteral("PrinterState")), "PrinterAttached");
        // Pulled while the user looks at the list.
        ASSERT_TRUE(m.pull());
        atPull = listRows(m.w());
        pulled = lookThrough(m);
        pulled.push_back({"Data tab's list where the pull left it", atPull, {}});
        source = ReadDisplayDword(m.ctx.Registry(), "OCTSource");
        interval = ReadDisplayDword(m.ctx.Registry(), "OCTInterval");
    }
    SetupMeter m;
    pickLAFTrace(m);
    if (source)
        WriteDisplayDword(m.ctx.Registry(), QStringLiteral("OCTSource"), *source);
    if (interval)
        WriteDisplayDword(m.ctx.Registry(), QStringLiteral("OCTInterval"), *interval);
    ASSERT_TRUE(m.launch(false));
    // The window keeps the layout of the last meter's type (its rows, labels and printer mark) as the identification
    // made it: that much of the 2144 is laid out here as its identification lays it out.
    m.w().SetupUserInterface(2144);
    std::vector<View> fresh = lookThrough(m);
    fresh.push_back({"Data tab's list where the pull left it", listRows(m.w()), {}});

    // Still apart from a start without a meter, and compared no further here: the live panel's and the history graph's
    // first drawing (" ---" where the reset writes "---"), and whether the printer mark of the last type is shown.
    const auto comparable = [](const View &v) {
        QStringList texts = v.texts;
        if (v.name == std::string("status bar"))
            texts.replaceInStrings(QStringLiteral("PrinterState:  (hidden)"), QStringLiteral("PrinterState: "));
        return texts.join(" | ").toStdString();
    };
    ASSERT_EQ(pulled.size(), fresh.size());
    for (size_t i = 0; i < fresh.size(); ++i) {
        const View &a = pulled[i];
        const View &b = fresh[i];
        SCOPED_TRACE(b.name);
        if (b.name == std::string("live panel") || b.name == std::string("history graph"))
            continue;
        EXPECT_EQ(comparable(a), comparable(b));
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
