// Fieldbench as scripts/demo runs it without a display: the program's own start-up, then a driver that saves
// the main window as a picture, switches to the Data tab and, when asked, exports every stored measurement
// through the Measurement menu and deletes them all (with the list's Del key where the menu's Delete is grey),
// answering the dialogs as a user would.
//
//   fieldbench-demo --screenshot FILE [--data-screenshot FILE] [--seconds N] [--storage] [program arguments]

#include "ToolArguments.h"
#include "core/GuardedApplication.h"
#include "exportui/frmASCIIExportSettings.h"
#include "exportui/frmTimeSelection.h"
#include "link/AppContext.h"
#include "mainwindow/FieldbenchStart.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchProgram.h"
#include "platform/Folders.h"
#include "platform/TerminationSignals.h"
#include "session/Session.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <memory>

namespace {

struct DemoOptions {
    QString screenshot;
    QString dataScreenshot;
    int seconds = 8;
    bool storage = false;
    QStringList programArguments;
};

// The driver's options out of the arguments, the rest left for the program; error says which value is not taken.
DemoOptions parseOptions(const QStringList &arguments, QString &error) {
    DemoOptions o;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        const bool valued = a == QLatin1String("--screenshot") || a == QLatin1String("--data-screenshot") ||
                            a == QLatin1String("--seconds");
        if (!valued) {
            if (a == QLatin1String("--storage"))
                o.storage = true;
            else
                o.programArguments << a;
            continue;
        }
        // An option in place of a file is a file left out.
        const QString next = i + 1 < arguments.size() ? arguments[i + 1] : QString();
        ++i;
        if (next.isEmpty() || (a != QLatin1String("--seconds") && next.startsWith(QLatin1Char('-')))) {
            error = QStringLiteral("%1 takes a value").arg(a);
            return o;
        }
        if (a == QLatin1String("--screenshot")) {
            o.screenshot = next;
        } else if (a == QLatin1String("--data-screenshot")) {
            o.dataScreenshot = next;
        } else if (const auto seconds = ToolArguments::WholeNumber(QStringLiteral("seconds"), next, 1, 3600, error)) {
            o.seconds = int(*seconds);
        } else {
            return o;
        }
    }
    // Both are parts of the run that the first picture starts.
    if (o.screenshot.isEmpty() && (!o.dataScreenshot.isEmpty() || o.storage))
        error = QStringLiteral("%1 takes effect only with --screenshot")
                    .arg(o.storage ? QStringLiteral("--storage") : QStringLiteral("--data-screenshot"));
    else if (o.dataScreenshot.isEmpty() && o.storage)
        error = QStringLiteral("--storage takes effect only with --data-screenshot");
    return o;
}

void say(const QString &line) {
    std::fprintf(stderr, "fieldbench-demo: %s\n", qPrintable(line));
}

// A left click on a row of the list, as the window system delivers it.
void clickRow(QTreeWidget *list, QTreeWidgetItem *row) {
    QWidget *viewport = list->viewport();
    const QPointF at = list->visualItemRect(row).center();
    const QPointF global = viewport->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QApplication::sendEvent(viewport, &release);
}

void sendKey(QWidget *to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(to, &press);
    QApplication::sendEvent(to, &release);
}

// The user's way to a list command: the rows chosen (a click on the first, Ctrl+A), the Measurement menu
// opened from the menu bar, the entry highlighted and taken with Enter. False when the entry is grey.
bool chooseFromMeasurementMenu(frmFieldbench &w, const char *key) {
    QTreeWidget *list = w.StorageFileList();
    if (list->topLevelItemCount() == 0)
        return false;
    w.activateWindow();
    list->setFocus(Qt::MouseFocusReason);
    clickRow(list, list->topLevelItem(0));
    sendKey(list, Qt::Key_A, Qt::ControlModifier);
    QAction *top = w.CommandItem(QStringLiteral("MEASUREMENT"));
    QMenu *menu = w.CommandBar(QStringLiteral("MEASUREMENTMENU"));
    QAction *entry = w.CommandItem(QString::fromLatin1(key));
    if (!top || !menu || !entry)
        return false;
    w.menuBar()->setActiveAction(top);
    if (!menu->isVisible() || !entry->isEnabled()) {
        menu->close();
        return false;
    }
    menu->setActiveAction(entry);
    sendKey(menu, Qt::Key_Return);
    return true;
}

// Answers what the commands ask: Yes to a question, OK (or the offered start) in the export settings.
void answerDialogs(FieldbenchProgram &parts) {
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
        if (QAbstractButton *yes = box->button(QMessageBox::Yes))
            yes->click();
    frmASCIIExportSettings *settings = parts.ExportSettingsDialog();
    if (!settings || !settings->isVisible())
        return;
    if (frmTimeSelection *start = settings->TimeSelection(); start && start->isVisible())
        start->cmdOK->click();
    else if (settings->OKButton->isEnabled())
        settings->OKButton->click();
}

// On the Data tab, once the meter's list is there: export every listed measurement, then, when all are
// exported and the jobs have ended, delete them all; then close the window. Each step waits for what it means
// (a loaded machine only makes it later), and the driver says what came of it.
void driveStorage(frmFieldbench &w, FieldbenchProgram &parts) {
    auto *answer = new QTimer(&w);
    QObject::connect(answer, &QTimer::timeout, &w, [&parts] { answerDialogs(parts); });
    answer->start(300);
    auto *step = new QTimer(&w);
    auto stage = std::make_shared<int>(0);
    auto ticks = std::make_shared<int>(0);
    auto listed = std::make_shared<int>(0);
    QObject::connect(step, &QTimer::timeout, &w, [&w, &parts, step, stage, ticks, listed] {
        QTreeWidget *list = w.StorageFileList();
        ++*ticks;
        // A dialog of the commands is open: its answer comes first.
        if (QApplication::activeModalWidget())
            return;
        const auto idle = [&parts] {
            const Session *session = parts.DeviceSession();
            return session && session->Queue.RunningJob == 0 && session->Queue.Empty();
        };
        const auto exported = [list] {
            int n = 0;
            for (int row = 0; row < list->topLevelItemCount(); ++row)
                n += list->topLevelItem(row)->text(3) == QLatin1String("Exported");
            return n;
        };
        // Ticks of 300 ms: a minute and a half for a step at most.
        constexpr int StepTicks = 300;
        if (*stage == 0 && (list->topLevelItemCount() > 0 || *ticks > 50)) {
            *listed = list->topLevelItemCount();
            if (!chooseFromMeasurementMenu(w, "MEASUREMENT:SAVEAS"))
                say(QStringLiteral("Export is not available in the Measurement menu"));
            *stage = 1;
            *ticks = 0;
        } else if (*stage == 1 && ((exported() == list->topLevelItemCount() && idle()) || *ticks > StepTicks)) {
            say(QStringLiteral("%1 of %2 measurements exported").arg(exported()).arg(*listed));
            if (exported() < list->topLevelItemCount()) {
                // Only exported measurements are deleted.
                step->stop();
                w.close();
                return;
            }
            *stage = 2;
            *ticks = 0;
        } else if (*stage == 2) {
            *listed = list->topLevelItemCount();
            // Delete is grey in the menu while the meter measures; the list's Del key still deletes.
            if (!chooseFromMeasurementMenu(w, "MEASUREMENT:DELETE")) {
                say(QStringLiteral("Delete is grey in the Measurement menu while the meter measures: Del on the list "
                                   "with %1 of %2 rows chosen")
                        .arg(list->selectedItems().size())
                        .arg(*listed));
                sendKey(list, Qt::Key_Delete);
            }
            *stage = 3;
            *ticks = 0;
        } else if (*stage == 3 && ((list->topLevelItemCount() == 0 && idle()) || *ticks > StepTicks)) {
            say(QStringLiteral("%1 of %2 measurements deleted").arg(*listed - list->topLevelItemCount()).arg(*listed));
            step->stop();
            w.close();
        }
    });
    step->start(300);
}

} // namespace

int main(int argc, char **argv) {
    TerminationSignals::Hold(); // as the program: a TERM waits for the orderly end
    // The pictures are saved seconds into the run: what stands at their names is looked at before anything starts
    // (a pipe would hold the save for good, deaf to a TERM signal), and a refused start writes nothing, not even the
    // runtime folder the application object makes where there is none.
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    QString error;
    const DemoOptions asked = parseOptions(raw, error);
    if (!error.isEmpty()) {
        say(error);
        return 2;
    }
    for (const auto &[option, path] : {std::pair{QStringLiteral("screenshot"), asked.screenshot},
                                       std::pair{QStringLiteral("data-screenshot"), asked.dataScreenshot}}) {
        if (!path.isEmpty() && !ToolArguments::FileToWrite(option, path, error)) {
            say(error);
            return 2;
        }
    }
    Folders::SettleTempEnvironment();
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(AppContext::ProgramName));
    QApplication::setDesktopFileName(QStringLiteral("fieldbench"));
    // Qt's own options (-platform and the like) taken out.
    const DemoOptions options = parseOptions(QApplication::arguments().mid(1), error);
    FieldbenchStart program(app, options.programArguments);
    if (!program.Start())
        return program.StartEndStatus();

    if (!options.screenshot.isEmpty()) {
        QTimer::singleShot(options.seconds * 1000, &app, [&options, &program, &app] {
            frmFieldbench *w = program.Window();
            if (!w || !w->isVisible())
                return;
            w->grab().save(options.screenshot);
            if (options.dataScreenshot.isEmpty()) {
                w->close();
                return;
            }
            w->SelectTab(QStringLiteral("Data;5"));
            QTimer::singleShot(3000, &app, [w, &options, &program] {
                w->grab().save(options.dataScreenshot);
                if (options.storage)
                    driveStorage(*w, program.Program());
                else
                    w->close();
            });
        });
    }
    // The script's time limit ends the run the way a logout would.
    return program.Run();
}
