#include "core/GuardedApplication.h"
#include "exportui/frmASCIIExportSettings.h"
#include "exportui/frmTimeSelection.h"
#include "link/AppContext.h"
#include "link/MainModule.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchProgram.h"
#include "platform/QtPrompts.h"
#include "platform/TerminationSignals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QProcessEnvironment>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace {

bool anyWindowVisible() {
    for (const QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv) {
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(AppContext::ProgramName));
    QApplication::setDesktopFileName(QStringLiteral("fieldbench"));

    AppContext ctx;
    const GuardedApplication::LogScope escapedToLog(app, [&ctx](const QString &line) { ctx.WriteLog(line); });
    QtPrompts prompts;
    ctx.prompts = &prompts;
    FieldbenchProgram parts(ctx);
    MainModule mainModule(ctx, prompts, parts, QApplication::arguments().mid(1),
                          QProcessEnvironment::systemEnvironment().toStringList());
    parts.showSetupWindow = [&mainModule] { mainModule.ShowSetupWindow(); };
    // The orderly shutdown ends with the shutdown routine; the program ends with it.
    parts.shutdownApplication = [&mainModule] {
        mainModule.ShutdownApplication();
        QApplication::quit();
    };
    mainModule.Main();

    // The program lives in the event loop while it has a window; without one it ends here.
    if (!anyWindowVisible())
        return 0;
    QApplication::setQuitOnLastWindowClosed(true);
    // A logout or a kill takes the user's close path: the device is quieted, the geometry stored and the
    // shutdown logged. Without the main window (the settings dialog open) the event loop just ends.
    TerminationSignals endOfSession([&parts](int) {
        if (frmFieldbench *w = parts.Window(); w && w->isVisible())
            w->EndSession();
        else
            QApplication::quit();
    });
    // The demo without a display: after the given seconds the main window is saved as a picture, then the
    // Data tab a few seconds later (when asked for), and the window is closed, which ends the run.
    const QString screenshot = qEnvironmentVariable("KERNO_DEMO_SCREENSHOT");
    const QString dataScreenshot = qEnvironmentVariable("KERNO_DEMO_DATA_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        const int seconds = qEnvironmentVariableIntValue("KERNO_DEMO_SECONDS");
        const int dataSeconds = dataScreenshot.isEmpty() ? 0 : 3;
        QTimer::singleShot((seconds > 0 ? seconds : 8) * 1000, &app, [screenshot, dataScreenshot, dataSeconds, &parts, &app] {
            frmFieldbench *w = parts.Window();
            if (!w || !w->isVisible())
                return;
            w->grab().save(screenshot);
            if (dataSeconds == 0) {
                w->close();
                return;
            }
            w->SelectTab(QStringLiteral("Data;5"));
            QTimer::singleShot(dataSeconds * 1000, &app, [w, dataScreenshot, &parts] {
                w->grab().save(dataScreenshot);
                if (!qEnvironmentVariableIsSet("KERNO_DEMO_STORAGE")) {
                    w->close();
                    return;
                }
                // The user's part on the Data tab, once the meter's list is there: export every listed
                // measurement (each is downloaded, the export settings taken as they are with OK), then,
                // when all are exported, delete them all, answering Yes to the questions.
                auto *answer = new QTimer(w);
                QObject::connect(answer, &QTimer::timeout, [&parts] {
                    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                        if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                            yes->click();
                    frmASCIIExportSettings *settings = parts.ExportSettingsDialog();
                    if (!settings || !settings->isVisible())
                        return;
                    // A measurement with a relative start asks for its start: the one offered is taken.
                    if (frmTimeSelection *start = settings->TimeSelection(); start && start->isVisible())
                        start->cmdOK->click();
                    else if (settings->OKButton->isEnabled())
                        settings->OKButton->click();
                });
                answer->start(300);
                auto *step = new QTimer(w);
                auto stage = std::make_shared<int>(0);
                auto ticks = std::make_shared<int>(0);
                QObject::connect(step, &QTimer::timeout, [w, step, stage, ticks] {
                    QTreeWidget *list = w->StorageFileList();
                    ++*ticks;
                    const auto allExported = [list] {
                        for (int row = 0; row < list->topLevelItemCount(); ++row)
                            if (list->topLevelItem(row)->text(3) != QLatin1String("Exported"))
                                return false;
                        return true;
                    };
                    if (*stage == 0 && (list->topLevelItemCount() > 0 || *ticks > 50)) {
                        list->selectAll();
                        w->DownloadSelectedMeasurements();
                        *stage = 1;
                        *ticks = 0;
                    } else if (*stage == 1 && (allExported() || *ticks > 150)) {
                        list->selectAll();
                        w->DeleteSelectedMeasurements();
                        *stage = 2;
                        *ticks = 0;
                    } else if (*stage == 2 && (list->topLevelItemCount() == 0 || *ticks > 50)) {
                        step->stop();
                        w->close();
                    }
                });
                step->start(300);
            });
        });
    }
    const int rc = QApplication::exec();
    // A close that is no user's (the demo's, the session's) ends the program here.
    if (ctx.ApplicationState == 0)
        mainModule.ShutdownApplication();
    return rc;
}
