#include "core/GuardedApplication.h"
#include "link/AppContext.h"
#include "link/MainModule.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchProgram.h"
#include "platform/QtPrompts.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QProcessEnvironment>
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
    const int rc = QApplication::exec();
    // A close that is no user's (the session's) ends the program here.
    if (ctx.ApplicationState == 0)
        mainModule.ShutdownApplication();
    return rc;
}
