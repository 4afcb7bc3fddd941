#include "link/AppContext.h"
#include "link/MainModule.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchProgram.h"
#include "platform/QtPrompts.h"
#include "platform/TerminationSignals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTreeWidget>
#include <QProcessEnvironment>
#include <QTimer>
#include <QWidget>

namespace {

bool anyWindowVisible() {
    for (const QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(AppContext::ProgramName));
    QApplication::setDesktopFileName(QStringLiteral("fieldbench"));

    AppContext ctx;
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
            QTimer::singleShot(dataSeconds * 1000, &app, [w, dataScreenshot, &app] {
                w->grab().save(dataScreenshot);
                if (!qEnvironmentVariableIsSet("KERNO_DEMO_STORAGE")) {
                    w->close();
                    return;
                }
                // The user's part on the Data tab: export every listed measurement (each is downloaded), then
                // delete them all, answering Yes to the questions.
                w->StorageFileList()->selectAll();
                w->DownloadSelectedMeasurements();
                auto *answer = new QTimer(w);
                QObject::connect(answer, &QTimer::timeout, [] {
                    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                        if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                            yes->click();
                });
                answer->start(300);
                QTimer::singleShot(6000, &app, [w, &app] {
                    w->StorageFileList()->selectAll();
                    w->DeleteSelectedMeasurements();
                    QTimer::singleShot(6000, &app, [w] { w->close(); });
                });
            });
        });
    }
    const int rc = QApplication::exec();
    // A close that is no user's (the demo's, the session's) ends the program here.
    if (ctx.ApplicationState == 0)
        mainModule.ShutdownApplication();
    return rc;
}
