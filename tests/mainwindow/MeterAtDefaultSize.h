#pragma once

// The program at its default size on a simulated meter of each variant, and what the tests of its lists
// check on them.

#include "OneDevice.h"
#include "displays/DisplaySettingsStore.h"
#include "displays/SourcePicker.h"
#include "link/AppContext.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchProgram.h"
#include "mainwindow/frmFieldbenchSettings.h"
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimStoredMeasurements.h"
#include "platform/PortTable.h"
#include "platform/QtSerialPort.h"
#include "support/CountingPort.h"
#include "session/Session.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

constexpr int ScreenshotSimPort = 7;

struct Variant {
    int variant;
    const char *firmware, *model;
};
constexpr Variant Variants[] = {{2141, "1.44", "214.1"},
                                {2142, "1.44", "214.2"},
                                {2143, "1.40", "214.3"},
                                {2144, "2.30", "214.4"},
                                {2145, "2.32", "214.5"}};

// The program on a simulated meter of the variant, in the device state, with stored measurements; connected
// by its own session monitor, the setup shown and the live captions taken from it, the window shown at its
// default size. The traces show sources with long names.
struct MeterAtDefaultSize {
    TempEnv env;
    QTemporaryDir appData;
    AppContext ctx;
    TestPrompts prompts;
    SimMeter sim;
    std::unique_ptr<PortTable> table;
    std::unique_ptr<FieldbenchProgram> program;
    CountingPort *port = nullptr; // the program's
    bool connected = false;

    MeterAtDefaultSize(const Variant &k, int state) {
        ctx.LogFolder = env.path();
        ctx.AppDataFolder = appData.path();
        ctx.DocumentsFolder = appData.path();
        ctx.prompts = &prompts;
        sim.device.variant = k.variant;
        sim.device.firmware = QString::fromLatin1(k.firmware);
        sim.device.state = state;
        SimStoredMeasurements::of(sim).addDemoMeasurements();
        if (!sim.start())
            return;
        // LAF(Display), LAS(Display), LCF(Display), LAFTeq-LAeq
        constexpr int traces[4] = {1, 4, 20, 11};
        for (int t = 0; t < 4; ++t)
            WriteDisplayDword(ctx.Registry(), TraceValueName(t), traces[t]);
        table = std::make_unique<PortTable>(*ctx.registryStore);
        if (!table->setMapping(sim.slavePath(), ScreenshotSimPort))
            return;
        auto counting = std::make_unique<CountingPort>(*table);
        port = counting.get();
        program = std::make_unique<FieldbenchProgram>(ctx, std::move(counting));
        program->SetDeviceDirectory(
            std::make_unique<OneDevice>(QStringLiteral("FT1"), ScreenshotSimPort, QString::fromLatin1(k.model)));
        program->LoadCOMx();
        program->CreateMainWindow(ctx);
        w().InitForm();
        w().ApplyGeometryTwips(WindowGeometry{});
        w().show();
        connected = waitFor(
            [&] {
                return program->DeviceSession()->ConnectPhase == 0 && w().SetupWidgets().lblPeakLevelSetting[3]->Valid;
            },
            EventWaitMs);
        // Two more polls answered and all the meter said by then read: what the end of the sequence set off has
        // run. A measuring meter keeps talking, so the line is seldom still: the mark is what it had sent once the
        // second poll was answered.
        const qsizetype polls = sim.commandLog.count(QStringLiteral("gds")) + 2;
        qint64 mark = -1;
        connected = connected && waitFor(
                                     [&] {
                                         if (mark < 0 && sim.commandLog.count(QStringLiteral("gds")) >= polls &&
                                             sim.pendingOutput() == 0)
                                             mark = sim.bytesSent;
                                         return mark >= 0 && port->bytesRead >= mark;
                                     },
                                     EventWaitMs);
    }
    ~MeterAtDefaultSize() {
        if (program)
            program->UnloadForm(StartupParts::MainWindow);
    }
    frmFieldbench &w() { return *program->Window(); }
};

// An open list shows each entry whole, and every row without a scroll bar unless it is cut at whole rows above
// `cutAt` (its parent's coordinates), where it scrolls: what it shows, scrolled to the top and to the end, is the
// corner of the same list painted big enough, beyond which the big one shows nothing but the rows' own colours.
// The list lies inside the widget it opens over. The pictures are saved for review.
inline void expectListShowsEveryEntryWhole(QListWidget *list, const QString &picture,
                                           int cutAt = std::numeric_limits<int>::max()) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    SCOPED_TRACE(rows.join(QStringLiteral(", ")).toStdString());
    ASSERT_TRUE(list->isVisible());
    QScrollBar *bar = list->verticalScrollBar();
    const bool cut = bar->isVisible();
    if (cut) {
        // Cut at whole rows: one row more would pass the cut.
        EXPECT_GT(list->geometry().bottom() + list->visualItemRect(list->item(0)).height(), cutAt)
            << "a scroll bar where all rows fit";
    }
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(QRect(QPoint(0, 0), list->parentWidget()->size()).contains(list->geometry()))
        << list->geometry().x() << "," << list->geometry().y() << " " << list->width() << " x " << list->height();
    const QString folder = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    for (const bool end : {false, true}) {
        if (end && !cut)
            break;
        bar->setValue(end ? bar->maximum() : 0);
        const QImage shown = list->viewport()->grab().toImage();
        const QSize size = list->size();
        list->resize(size + QSize(400, cut ? 0 : 60 * list->count()));
        bar->setValue(end ? bar->maximum() : 0);
        const QImage big = list->viewport()->grab().toImage();
        list->resize(size);
        // A selected row's frame ends in the last two columns of either picture.
        const int w = big.width();
        const QRgb background = big.pixel(w - 3, big.height() - 1);
        int differing = 0;
        for (int y = 0; y < big.height(); ++y)
            for (int x = 0; x < w; ++x) {
                QRgb expected = background; // nothing below what the list shows
                if (y < shown.height()) {
                    if (x < shown.width() - 2)
                        expected = shown.pixel(x, y);
                    else if (x < shown.width() || x >= w - 2)
                        continue;
                    else
                        expected = big.pixel(w - 3, y); // beyond it the row's own colour alone
                }
                differing += big.pixel(x, y) != expected;
            }
        EXPECT_EQ(differing, 0) << (end ? "scrolled to the end" : "");
        const QString name = QStringLiteral("/list-%1%2").arg(picture, end ? QStringLiteral("-end") : QString());
        EXPECT_TRUE(shown.save(folder + name + QStringLiteral(".png")));
        EXPECT_TRUE(big.save(folder + name + QStringLiteral("-whole.png")));
    }
    bar->setValue(0);
}

// Opens the picker's list by a click on its button, at the right end, and returns the list shown beside the
// picker; null when none shows.
inline PickerList *openPickerList(SourcePicker *picker) {
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(picker->width() - 4, picker->height() / 2));
    PickerList *list = nullptr;
    for (PickerList *l : picker->parentWidget()->findChildren<PickerList *>(Qt::FindDirectChildrenOnly))
        if (l->isVisible())
            list = l;
    return list;
}

// Brings the cell into the setup table's view with the table's scroll bars, its top just under the header
// where the bars reach that far.
inline void scrollSetupCellIntoView(frmFieldbench &w, QWidget *cell) {
    const QWidget *body = w.findChild<QWidget *>(QStringLiteral("PanelSetupTable_Body"));
    const QWidget *header = w.findChild<QWidget *>(QStringLiteral("PanelSetupTable_Header"));
    const QWidget *table = body->parentWidget();
    const QPoint inBody = cell->mapTo(body, QPoint(0, 0));
    const QRect inside = table->contentsRect();
    if (auto *bar = w.findChild<QScrollBar *>(QStringLiteral("VScroll_SetupTable")); bar && bar->isVisible())
        bar->setValue(PixelsToTwips(inBody.y() - header->geometry().bottom() - 2));
    if (auto *bar = w.findChild<QScrollBar *>(QStringLiteral("HScroll_SetupTable")); bar && bar->isVisible())
        bar->setValue(PixelsToTwips(inBody.x() + cell->width() - inside.right() + 2));
    const QRect place(cell->mapTo(table, QPoint(0, 0)), cell->size());
    EXPECT_TRUE(inside.contains(place) && place.top() > header->geometry().bottom())
        << cell->objectName().toStdString();
}

// A cut list shows no row in part, at the top or scrolled to the end, as painted: the pixel lines that a row's
// selection changes in the list's picture are all the lines it changes in a picture of the whole list, or none.
inline void expectListShowsNoRowInPart(QListWidget *list) {
    QScrollBar *bar = list->verticalScrollBar();
    if (!bar->isVisible())
        return; // every row in view, whole
    QItemSelectionModel *selection = list->selectionModel();
    const QItemSelection kept = selection->selection();
    // Lines of the viewport's picture that selecting the row changes.
    const auto linesOf = [&](int row) {
        selection->clearSelection();
        const QImage plain = list->viewport()->grab().toImage();
        selection->select(list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
        const QImage picked = list->viewport()->grab().toImage();
        int lines = 0;
        for (int y = 0; y < plain.height(); ++y)
            lines += std::memcmp(plain.constScanLine(y), picked.constScanLine(y), size_t(plain.bytesPerLine())) != 0;
        return lines;
    };
    const QSize size = list->size();
    list->resize(size + QSize(0, 60 * list->count()));
    bar->setValue(0);
    std::vector<int> whole;
    for (int row = 0; row < list->count(); ++row)
        whole.push_back(linesOf(row));
    list->resize(size);
    for (const bool end : {false, true}) {
        bar->setValue(end ? bar->maximum() : 0);
        for (int row = 0; row < list->count(); ++row) {
            const int shown = linesOf(row);
            EXPECT_TRUE(shown == 0 || shown == whole[size_t(row)])
                << list->item(row)->text().toStdString() << ": " << shown << " of its " << whole[size_t(row)]
                << " lines shown" << (end ? ", scrolled to the end" : "");
        }
    }
    bar->setValue(0);
    selection->select(kept, QItemSelectionModel::ClearAndSelect);
}
