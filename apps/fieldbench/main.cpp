#include "link/AppContext.h"
#include "link/MainModule.h"
#include "mainwindow/frmFieldbenchProgram.h"
#include "platform/QtPrompts.h"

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
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(AppContext::ProgramName));
    QApplication::setDesktopFileName(QStringLiteral("fieldbench"));

    AppContext ctx;
    QtPrompts prompts;
    ctx.prompts = &prompts;
    FieldbenchProgram parts(ctx);
    MainModule mainModule(ctx, prompts, parts, QApplication::arguments().mid(1),
                          QProcessEnvironment::systemEnvironment().toStringList());
    mainModule.Main();

    // The program lives in the event loop while it has a window; without one it ends here.
    if (!anyWindowVisible())
        return 0;
    QApplication::setQuitOnLastWindowClosed(true);
    const int rc = QApplication::exec();
    // Until the orderly shutdown sequence exists, closing the main window ends the program here.
    if (ctx.ApplicationState == 0)
        mainModule.ShutdownApplication();
    return rc;
}
