#include "MeterAtDefaultSize.h"
#include "OneDevice.h"
#include "displays/BandDisplayWidget.h"
#include "displays/DisplaySettingsStore.h"
#include "displays/HistoryGraphPanel.h"
#include "link/AppContext.h"
#include "link/frmCOMx.h"
#include "mainwindow/FileInfoPanel.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchPanels.h"
#include "mainwindow/frmFieldbenchProgram.h"
#include "mainwindow/frmFieldbenchSettings.h"
#include "mainwindow/frmFieldbenchSetupTable.h"
#include "meter-sim/SimLive.h"
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimStoredMeasurements.h"
#include "platform/PortTable.h"
#include "platform/QtSerialPort.h"
#include "session/Session.h"
#include "setup/SetupControls.h"
#include "setup/SetupPopupList.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The program's own window and link chain on the simulated meter's pseudo-terminal; each tab is saved as
// a picture for review.
TEST(FieldbenchScreenshots, EachTabConnectedToTheSimulatedMeter) {
    TempEnv env;
    AppContext ctx;
    ctx.LogFolder = env.path();
    TestPrompts prompts;
    ctx.prompts = &prompts;
    SimMeter sim;
    sim.device.variant = 2144;
    sim.device.firmware = QStringLiteral("2.30");
    sim.device.state = 11;
    ASSERT_TRUE(sim.start());
    ctx.Registry(); // the port table reads the same registry store as the program
    PortTable table(*ctx.registryStore);
    ASSERT_TRUE(table.setMapping(sim.slavePath(), ScreenshotSimPort));

    FieldbenchProgram program(ctx, std::make_unique<QtSerialPort>(table));
    program.LoadCOMx();
    program.CreateMainWindow(ctx);
    frmFieldbench &w = *program.Window();
    // The meter's identification replies are not read yet, so the test plays the session monitor's
    // part below; its own ticks would find no discovered device and keep the port closed.
    w.Timer1.stop();
    w.resize(1000, 680);
    ASSERT_TRUE(program.COMx()->OpenCOMPort(ScreenshotSimPort));

    // The window's own reads reach the meter.
    w.SelectTab(QStringLiteral("Setup;1"));
    ASSERT_TRUE(waitFor([&] { return sim.commandLog.contains(QStringLiteral("gmc")); }));

    // What the session monitor does on identification: the device type from the discovered variant,
    // the state it polled, the pictures and texts of the status bar.
    LinkRecords &r = program.Records();
    r.DeviceState.ConnectState = 2;
    r.DeviceState.DeviceType = 2144;
    r.DeviceState.DeviceFeatureFlags.Value = 2;
    r.DeviceState.DeviceFlashSize.Value = 32;
    r.DeviceState.DeviceState.Value = 11;
    r.DeviceState.StorageState.Value = 2;
    r.DeviceState.PrinterStatus.Value = 1;
    w.SetupUserInterface(2144);
    w.UpdateMainTabs();
    w.SetConnectionPicture(3);
    w.StatusPanel(QStringLiteral("Interface"))->setText(QStringLiteral("COM%1").arg(ScreenshotSimPort));
    w.StatusPanel(QStringLiteral("DeviceState"))->setText(QStringLiteral("Measurement"));
    w.DisplayStorageState();
    w.DisplayPrinterState();
    w.SetStopCommand(1, true);
    w.SetPauseCommand(11, true);
    for (const char *button : {"cmdStartAndPause", "cmdStop", "cmdRecord", "cmdMark"}) {
        w.ToolButtonState(QString::fromLatin1(button))->Enabled = true;
        w.ShowToolButton(QString::fromLatin1(button));
    }
    w.UpdateStartPauseButton(11);
    w.UpdateStopButton(11);
    w.UpdateRecordButton();
    EXPECT_EQ(w.TabKeys(), QStringList({"Setup;1", "Display;2", "ThirdOctave;3", "Data;5", "Info;6"}));

    const QString folder = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    for (const QString &key : w.TabKeys()) {
        w.SelectTab(key);
        waitFor([] { return false; }, 50);
        const QString name = key.section(QLatin1Char(';'), 0, 0);
        const QString path = folder + QStringLiteral("/fieldbench-%1.png").arg(name);
        EXPECT_TRUE(w.grab().save(path)) << path.toStdString();
    }
    w.SelectTab(QStringLiteral("Data;5"));
    EXPECT_TRUE(waitFor([&] { return sim.commandLog.contains(QStringLiteral("gfi")); }));
    program.UnloadForm(StartupParts::MainWindow);
}

} // namespace

namespace {

// Every row of the file information panel can be brought into the panel's view: it lies inside the panel,
// or inside a scroll area of the panel that scrolls to it. Leaves the rows scrolled back to the top.
void expectFileInfoRowsReachable(FileInfoPanel *panel) {
    QScrollArea *scroll = panel->findChild<QScrollArea *>();
    for (QLabel *l : panel->findChildren<QLabel *>()) {
        if (!l->isVisible())
            continue;
        QRect shown = panel->contentsRect();
        if (scroll && scroll->isAncestorOf(l)) {
            scroll->ensureWidgetVisible(l, 0, 0);
            shown &= QRect(scroll->viewport()->mapTo(panel, QPoint(0, 0)), scroll->viewport()->size());
        }
        const QRect rect(l->mapTo(panel, QPoint(0, 0)), l->size());
        EXPECT_TRUE(shown.contains(rect)) << l->objectName().toStdString() << " '" << l->text().toStdString()
                                          << "' at y " << rect.y() << ", the panel shows up to " << shown.bottom();
    }
    if (scroll)
        scroll->verticalScrollBar()->setValue(0);
}

// Every column of a visible list is as wide as its caption and its rows, with no sideways scrolling.
void expectColumnsFit(const QTreeWidget *list) {
    SCOPED_TRACE(list->objectName().toStdString());
    for (int i = 0; i < list->columnCount(); ++i) {
        EXPECT_GE(list->header()->sectionSize(i), list->header()->sectionSizeHint(i))
            << list->headerItem()->text(i).toStdString();
        EXPECT_GE(list->header()->sectionSize(i), static_cast<const QAbstractItemView *>(list)->sizeHintForColumn(i))
            << list->headerItem()->text(i).toStdString();
    }
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
}

// The ink of a picture: where it differs from its background colour.
QImage inkOf(const QImage &image, QRgb background) {
    QImage ink(image.size(), QImage::Format_Grayscale8);
    ink.fill(0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                ink.setPixel(x, y, qRgb(255, 255, 255));
    return ink;
}

int inkCount(const QImage &ink) {
    int n = 0;
    for (int y = 0; y < ink.height(); ++y)
        for (int x = 0; x < ink.width(); ++x)
            n += qGray(ink.pixel(x, y)) != 0;
    return n;
}

// Whether the room of the painted picture shows the whole ink of the text written unclipped, in the font and
// colour and aligned in the room as given: the same ink, and none of the text's ink beyond the room.
bool paintsWhole(const QImage &painted, const QRect &room, QRgb background, const QString &text, const QFont &font,
                 const QColor &colour, int alignment) {
    constexpr int spare = 100;
    const QRect place(QPoint(spare, spare), room.size());
    QImage whole(room.size() + QSize(2 * spare, 2 * spare), painted.format());
    whole.fill(background);
    QPainter p(&whole);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(place, alignment | Qt::TextDontClip, text);
    p.end();
    const QImage written = inkOf(whole, background);
    return inkOf(painted.copy(room), background) == written.copy(place) &&
           inkCount(written) == inkCount(written.copy(place));
}

// A picker writes each text it may show whole, in a smaller font where its room is too narrow: its picture
// holds the text's whole ink in the caption's place. Leaves the picker showing what it showed.
void expectPickerFits(SourcePicker *picker, const QStringList &texts) {
    const QString shown = picker->Caption();
    for (const QString &text : QStringList(shown) + texts) {
        picker->SetCaption(text);
        const QImage painted = picker->grab().toImage();
        const QColor colour = picker->isEnabled() ? PickerColor(picker->ForeColor()) : QColor(0x80, 0x80, 0x80);
        // Left of the caption lies the picker's background.
        EXPECT_TRUE(paintsWhole(painted, picker->CaptionRect(), painted.pixel(0, 0), text, picker->CaptionFont(),
                                colour, Qt::AlignLeft | Qt::AlignVCenter))
            << picker->objectName().toStdString() << " '" << text.toStdString() << "'";
    }
    picker->SetCaption(shown);
}

// Every shown column of the setup table, header and body, lies inside the table, or the table's horizontal
// scroll bar brings it in whole; leaves the bar at its start.
void expectSetupColumnsReachable(frmFieldbench &w) {
    const SetupTableWidgets &t = w.SetupWidgets();
    const QWidget *table = t.Column[0]->parentWidget()->parentWidget();
    auto *bar = w.findChild<QScrollBar *>(QStringLiteral("HScroll_SetupTable"));
    for (size_t c = 0; c < t.Column.size(); ++c)
        for (const QWidget *part :
             {static_cast<const QWidget *>(t.Column[c]), static_cast<const QWidget *>(t.Header[c])}) {
            if (!part->isVisible())
                continue;
            const auto right = [&] { return part->mapTo(table, QPoint(part->width(), 0)).x(); };
            if (right() > table->contentsRect().right() + 1 && bar && bar->isVisible())
                bar->setValue(bar->maximum());
            EXPECT_LE(right(), table->contentsRect().right() + 1) << part->objectName().toStdString();
            if (bar)
                bar->setValue(0);
        }
}

// At the default window size, on each variant, no label of the tab shown cuts its text (the status bar's
// memory text included), nor does a trace picker or a spectrum selector (any text of its list); no list
// column is narrower than its texts, every row of the file information panel can be scrolled into view, every
// column of the setup table is whole or can be scrolled into view, the setup table scrolled shows nothing of
// its rows above its header, and the changed mark of a renamed setup shows its text whole; each tab is saved
// as a picture for review. The traces show sources with long names.
TEST(FieldbenchScreenshots, NoLabelCutAtTheDefaultSize) {
    for (const Variant &k : Variants) {
        SCOPED_TRACE(k.variant);
        MeterAtDefaultSize meter(k, 11);
        ASSERT_TRUE(meter.connected);
        frmFieldbench &w = meter.w();
        const QString folder = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
        QDir().mkpath(folder);
        for (const QString &key : w.TabKeys()) {
            SCOPED_TRACE(key.toStdString());
            w.SelectTab(key);
            if (key.startsWith(QLatin1String("Data"))) {
                EXPECT_TRUE(waitFor([&] { return w.StorageFileList()->topLevelItemCount() > 0; }, EventWaitMs));
            }
            waitFor([] { return false; }, 100);
            EXPECT_TRUE(w.grab().save(
                folder + QStringLiteral("/default-%1-%2.png").arg(k.variant).arg(key.section(QLatin1Char(';'), 0, 0))));
            for (const QLabel *l : w.findChildren<QLabel *>()) {
                if (!l->isVisible() || l->wordWrap() || l->text().isEmpty() || Qt::mightBeRichText(l->text()))
                    continue;
                EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->contentsRect().width())
                    << l->objectName().toStdString() << " '" << l->text().toStdString() << "'";
            }
            HistoryGraphPanel *graph = w.SLMGraphPanel();
            QStringList sources;
            for (const SourceItem &item : graph->SourceItems())
                sources << item.Text;
            for (SourcePicker *picker : graph->lblDisplaySource_SLM)
                if (picker->isVisible())
                    expectPickerFits(picker, sources);
            for (SpectrumDisplayWidget *spectrum : w.findChildren<SpectrumDisplayWidget *>()) {
                if (spectrum->lblDisplaySource->isVisible())
                    expectPickerFits(spectrum->lblDisplaySource, spectrum->Control.Source().Lines);
                if (spectrum->lblMonitorInterval->isVisible())
                    expectPickerFits(spectrum->lblMonitorInterval, spectrum->Control.Interval().Lines);
            }
            // The memory text fits by being written smaller, but not too small to read. Its size is chosen as it
            // is painted, in the room the panels beside it leave once the meter's texts in them have settled.
            QLabel *memory = w.StatusPanel(QStringLiteral("DynamicInfo"));
            EXPECT_TRUE(waitFor(
                [&] {
                    memory->grab();
                    return QFontInfo(memory->font()).pixelSize() >= 9;
                },
                EventWaitMs))
                << QFontInfo(memory->font()).pixelSize() << " px: " << memory->text().toStdString();
            for (const QTreeWidget *list : w.findChildren<QTreeWidget *>())
                if (list->isVisible())
                    expectColumnsFit(list);
            if (key.startsWith(QLatin1String("Data"))) {
                FileInfoPanel *info = w.FileInfo();
                if (auto *scroll = info->findChild<QScrollArea *>()) {
                    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                    waitFor([] { return false; }, 50);
                    EXPECT_TRUE(w.grab().save(folder + QStringLiteral("/default-%1-Data-scrolled.png").arg(k.variant)));
                }
                expectFileInfoRowsReachable(info);
            }
            if (key.startsWith(QLatin1String("Setup")))
                expectSetupColumnsReachable(w);
        }
        // Scrolled a row's height and more (and sideways to the end), the table's rows pass under its header and
        // not above it.
        w.SelectTab(QStringLiteral("Setup;1"));
        auto *scroll = w.findChild<QScrollBar *>(QStringLiteral("VScroll_SetupTable"));
        const QWidget *body = w.findChild<QWidget *>(QStringLiteral("PanelSetupTable_Body"));
        const QWidget *header = w.findChild<QWidget *>(QStringLiteral("PanelSetupTable_Header"));
        ASSERT_TRUE(scroll && body && header);
        auto *sideways = w.findChild<QScrollBar *>(QStringLiteral("HScroll_SetupTable"));
        if (sideways && sideways->isVisible())
            sideways->setValue(sideways->maximum());
        if (scroll->isVisible()) {
            scroll->setValue(std::min(scroll->maximum(), 600));
            waitFor([] { return false; }, 100);
            EXPECT_TRUE(w.grab().save(folder + QStringLiteral("/default-%1-Setup-scrolled.png").arg(k.variant)));
            const QWidget *table = body->parentWidget();
            // What the table shows of the body in its own coordinates, less the header over it.
            QRegion shown = (body->mask().isEmpty() ? QRegion(body->rect()) : body->mask()).translated(body->pos());
            shown &= table->rect();
            shown -= header->geometry();
            EXPECT_GE(shown.boundingRect().top(), header->geometry().bottom() + 1);
            // Nor does the header scrolled sideways pass over the table's frame.
            QRegion caption =
                (header->mask().isEmpty() ? QRegion(header->rect()) : header->mask()).translated(header->pos());
            caption &= table->rect();
            EXPECT_TRUE(table->contentsRect().contains(caption.boundingRect())) << caption.boundingRect().x();
        }
        // A name typed into the device's setup makes a changed copy, whose mark is whole in its picture.
        UserComboBox *name = w.StoredSetupsBox();
        name->TextBox()->setFocus();
        name->TextBox()->setCursorPosition(int(name->Text().size()));
        QTest::keyClicks(name->TextBox(), QStringLiteral("X"));
        auto *mark = name->findChild<QLabel *>(QStringLiteral("imgInfoImage"));
        ASSERT_TRUE(mark);
        EXPECT_TRUE(mark->isVisible());
        const QImage painted = mark->grab().toImage();
        EXPECT_TRUE(paintsWhole(painted, QRect(QPoint(0, 0), mark->pixmap().size()), qRgb(255, 255, 255),
                                SetupPictures::ChangedMarkText(), SetupPictures::ChangedMarkFont(), QColor(128, 0, 0),
                                Qt::AlignCenter));
        EXPECT_TRUE(w.grab().save(folder + QStringLiteral("/default-%1-Setup-changed.png").arg(k.variant)));
    }
}

} // namespace

namespace {

// On each variant, with the meter stopped, at the default window size: every list of the setup table, opened by
// a click on its cell brought into view, shows each entry whole, and all its rows with no scroll bar unless the
// window's bottom cuts it.
TEST(FieldbenchScreenshots, SetupTableListsShowEveryEntryWhole) {
    for (const Variant &k : Variants) {
        SCOPED_TRACE(k.variant);
        MeterAtDefaultSize meter(k, 10);
        ASSERT_TRUE(meter.connected);
        frmFieldbench &w = meter.w();
        w.SelectTab(QStringLiteral("Setup;1"));
        waitFor([] { return false; }, 50);
        const QWidget *body = w.findChild<QWidget *>(QStringLiteral("PanelSetupTable_Body"));
        int opened = 0;
        for (LabelDeviceSettings *cell : body->findChildren<LabelDeviceSettings *>()) {
            if (!cell->isVisible() || !cell->isEnabled())
                continue;
            SCOPED_TRACE(cell->objectName().toStdString());
            scrollSetupCellIntoView(w, cell);
            QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
            SetupPopupList *list = w.CellList();
            EXPECT_TRUE(list->isVisible());
            if (!list->isVisible())
                continue;
            ++opened;
            // A list cut at the window's bottom reaches the status bar.
            expectListShowsEveryEntryWhole(list, QStringLiteral("%1-%2").arg(k.variant).arg(cell->objectName()),
                                           w.statusBar()->geometry().top());
            expectListShowsNoRowInPart(list);
            QTest::keyClick(list, Qt::Key_Escape);
            EXPECT_FALSE(list->isVisible());
        }
        EXPECT_GT(opened, 0);
    }
}

// On each variant, with the meter stopped, at the default window size: the list of each trace picker and
// spectrum selector, opened by a click on it, shows all its entries whole, with no scroll bar.
TEST(FieldbenchScreenshots, PickerListsShowEveryEntryWhole) {
    for (const Variant &k : Variants) {
        SCOPED_TRACE(k.variant);
        MeterAtDefaultSize meter(k, 10);
        ASSERT_TRUE(meter.connected);
        frmFieldbench &w = meter.w();
        int opened = 0;
        for (const QString &key : w.TabKeys()) {
            SCOPED_TRACE(key.toStdString());
            w.SelectTab(key);
            waitFor([] { return false; }, 50);
            for (SourcePicker *picker : w.findChildren<SourcePicker *>()) {
                if (!picker->isVisible() || !picker->isEnabled())
                    continue;
                SCOPED_TRACE(picker->objectName().toStdString());
                PickerList *list = openPickerList(picker);
                EXPECT_TRUE(list && picker->IsOpen());
                if (!list)
                    continue;
                ++opened;
                expectListShowsEveryEntryWhole(list, QStringLiteral("%1-%2").arg(k.variant).arg(picker->objectName()));
                QTest::keyClick(list, Qt::Key_Escape);
                EXPECT_FALSE(list->isVisible());
            }
        }
        EXPECT_GE(opened, 4);
    }
}

} // namespace

namespace {

QImage windowShot(frmFieldbench &w) {
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Whether the window's picture shows the part of the widget as the widget paints itself whole, laid over the colour
// its parent shows behind it: every pixel of its ink (where it paints anything but that colour) is there, none of
// it cut by a frame, a scroll bar or the window's edge. Says where not.
::testing::AssertionResult shownWhole(const QImage &shot, const QWidget &window, QWidget *widget, const QRect &part,
                                      const QColor &under) {
    QImage own(widget->size(), QImage::Format_RGB32);
    own.fill(under);
    widget->render(&own, QPoint(), QRegion(), QWidget::DrawChildren);
    const QPoint at = widget->mapTo(&window, QPoint(0, 0));
    const QImage expected = own.copy(part);
    const QImage shown = shot.copy(part.translated(at));
    int first = std::numeric_limits<int>::max(), ink = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            if (expected.pixel(x, y) == under.rgb())
                continue;
            ++ink;
            if (shown.pixel(x, y) != expected.pixel(x, y))
                first = std::min(first, x);
        }
    if (first == std::numeric_limits<int>::max())
        return ::testing::AssertionSuccess() << ink << " pixels of ink";
    return ::testing::AssertionFailure() << widget->objectName().toStdString() << " is cut from x " << part.x() + first
                                         << " of its " << widget->width() << " px, at x " << at.x() + part.x() + first
                                         << " of the window";
}

// On each variant at the default window size, with the meter measuring, the setup table shows every shown column
// whole, its caption and the cells of all its rows, without sideways scrolling: the picture of the window holds
// each caption and cell as it paints itself, scrolled down a table's height at a time to the last row.
TEST(FieldbenchScreenshots, SetupTableColumnsWholeAtTheDefaultSize) {
    for (const Variant &k : Variants) {
        SCOPED_TRACE(k.variant);
        MeterAtDefaultSize meter(k, 11);
        ASSERT_TRUE(meter.connected);
        frmFieldbench &w = meter.w();
        w.SelectTab(QStringLiteral("Setup;1"));
        const SetupTableWidgets &t = w.SetupWidgets();
        QWidget *table = w.findChild<QWidget *>(QStringLiteral("PanelSetupTable"));
        QWidget *header = w.findChild<QWidget *>(QStringLiteral("PanelSetupTable_Header"));
        auto *rows = w.findChild<QScrollBar *>(QStringLiteral("VScroll_SetupTable"));
        auto *sideways = w.findChild<QScrollBar *>(QStringLiteral("HScroll_SetupTable"));
        ASSERT_TRUE(table && header && rows && sideways);
        EXPECT_FALSE(sideways->isVisible());
        const QString folder = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
        QDir().mkpath(folder);
        QImage shot = windowShot(w);
        for (QLabel *caption : t.Header) {
            if (caption->isVisible()) {
                EXPECT_TRUE(
                    shownWhole(shot, w, caption, caption->rect(), header->palette().color(QPalette::AlternateBase)));
            }
        }
        // The rows the table shows below its header, in the table's coordinates.
        const QRect inside = table->contentsRect();
        const QRect band(inside.left(), header->geometry().bottom() + 1, inside.width(),
                         inside.bottom() - header->geometry().bottom());
        const int last = rows->isVisible() ? rows->maximum() : 0;
        int checked = 0;
        for (int value = 0;; value = std::min(last, value + std::max(255, PixelsToTwips(band.height()) - 255))) {
            SCOPED_TRACE(value);
            rows->setValue(value);
            shot = windowShot(w);
            EXPECT_TRUE(shot.save(folder + QStringLiteral("/columns-%1-%2.png").arg(k.variant).arg(value)));
            for (QWidget *column : t.Column) {
                if (!column->isVisible())
                    continue;
                const QRect rowsShown(QPoint(0, column->mapFrom(table, band.topLeft()).y()),
                                      QSize(column->width(), band.height()));
                for (QWidget *cell : column->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                    // The spectrum row's lines run the column's whole width, under the table's frame on the left.
                    const auto *line = qobject_cast<QFrame *>(cell);
                    if (!cell->isVisible() || (line && line->frameShape() == QFrame::HLine))
                        continue;
                    const QRect part = cell->geometry() & rowsShown;
                    if (part.isEmpty())
                        continue;
                    EXPECT_TRUE(shownWhole(shot, w, cell, part.translated(-cell->pos()),
                                           table->palette().color(QPalette::Base)));
                    ++checked;
                }
            }
            if (value >= last)
                break;
        }
        EXPECT_GE(checked, 60);
    }
}

// The ink of the picture in the rectangle (its pixels unlike the background), cut to the ink's bounding box.
QImage inkIn(const QImage &image, const QRect &rect, QRgb background) {
    QRect box;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixel(x, y) != background)
                box |= QRect(x, y, 1, 1);
    QImage ink(box.size(), QImage::Format_RGB32);
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
            ink.setPixel(x, y, image.pixel(box.x() + x, box.y() + y));
    return ink;
}

// With a measurement running on a 2144 at the default window size, the history graph moves on once its newest
// second is a look-ahead short of its right edge: its last time label then stands near that edge. The picture of
// the window shows every time label whole: the row below the graph holds, left to right, the ink of each label's
// text written whole.
TEST(FieldbenchScreenshots, TimeLabelsWholeWithTheGraphRunning) {
    MeterAtDefaultSize meter(Variants[3], 11);
    ASSERT_EQ(Variants[3].variant, 2144);
    ASSERT_TRUE(meter.connected);
    frmFieldbench &w = meter.w();
    w.SelectTab(QStringLiteral("Display;2"));
    HistoryGraphPanel *panel = w.SLMGraphPanel();
    const HistoryGraph &g = *w.SLMGraph;
    const MeasurementHistory &history = meter.program->Records().History;
    auto *live = meter.sim.findChild<SimLive *>();
    ASSERT_NE(live, nullptr);
    live->setClockRunning(false);
    // The meter's seconds one by one, each read by the program, until the graph has moved on.
    for (int second = 0; g.Scale.GraphStartTime == 0 && second < 15 * 60; ++second) {
        const qint32 count = history.MeasurementValueHistory().Count();
        for (int i = 0; i < 8; ++i)
            live->step();
        ASSERT_TRUE(waitFor([&] { return history.MeasurementValueHistory().Count() > count; }, EventWaitMs));
    }
    ASSERT_GT(g.Scale.GraphStartTime, 0);
    ASSERT_TRUE(waitFor([&] { return g.DrawnValueCount == history.MeasurementValueHistory().Count(); }, EventWaitMs));
    const QImage shot = windowShot(w);
    const QString folder = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/default-2144-Display-running.png")));

    // The row of the time labels: below the graph, from its left edge to the panel's right edge.
    const QRect graph = panel->GraphRect().translated(panel->mapTo(&w, QPoint(0, 0)));
    const QRect panelRect(panel->mapTo(&w, QPoint(0, 0)), panel->size());
    const QRect row(graph.left(), graph.bottom() + 2, panelRect.right() - graph.left() + 1,
                    panelRect.bottom() - graph.bottom() - 1);
    const QRgb background = shot.pixel(row.left(), row.bottom());
    // Runs of columns with ink, apart by more than the gaps inside a text.
    QVector<QRect> shown;
    int gap = 1000;
    for (int x = row.left(); x <= row.right(); ++x) {
        bool ink = false;
        for (int y = row.top(); y <= row.bottom() && !ink; ++y)
            ink = shot.pixel(x, y) != background;
        if (!ink) {
            ++gap;
            continue;
        }
        if (gap > 3)
            shown.push_back(QRect(x, row.top(), 1, row.height()));
        else
            shown.back().setRight(x);
        gap = 0;
    }
    QStringList texts;
    for (const HistoryGraph::AxisLabel &l : g.TimeLabels)
        texts << l.Text;
    SCOPED_TRACE(texts.join(QLatin1Char(' ')).toStdString());
    ASSERT_EQ(shown.size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QPixmap whole(200, 40);
        whole.fill(QColor::fromRgb(background));
        QPainter p(&whole);
        p.setFont(g.LabelFont);
        p.setPen(panel->palette().color(QPalette::WindowText));
        p.drawText(QRect(20, 10, 160, 20), Qt::AlignLeft | Qt::AlignTop, texts[i]);
        p.end();
        const QImage written = whole.toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(inkIn(shot, shown[i], background) == inkIn(written, written.rect(), background))
            << texts[i].toStdString() << " at x " << shown[i].x() << " to " << shown[i].right() << " of the window, "
            << "the panel ends at " << panelRect.right();
    }
}

} // namespace
