#include "link/AppContext.h"
#include "link/MainForm.h"
#include "link/MainModule.h"
#include "mainwindow/frmProgramStartInfo.h"
#include "platform/QtPrompts.h"

#include <QApplication>
#include <QMainWindow>
#include <QProcessEnvironment>
#include <memory>

namespace {

// An empty main window until the program's own one exists.
class StandInMainWindow : public QMainWindow, public MainForm {
public:
    StandInMainWindow() { setWindowTitle(QStringLiteral("Fieldbench")); }
};

// The parts of the program that the start routine loads; what is not here runs as its stand-in.
class ProgramParts : public StartupParts {
public:
    void ShowStartInfo(AppContext &ctx) override { (new frmProgramStartInfo(ctx))->show(); }
    MainForm *CreateMainWindow(AppContext &) override {
        m_mainWindow = std::make_unique<StandInMainWindow>();
        m_mainWindow->show();
        return m_mainWindow.get();
    }
    void UnloadForm(Form form) override {
        if (form == MainWindow)
            m_mainWindow.reset();
    }

private:
    std::unique_ptr<StandInMainWindow> m_mainWindow;
};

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

    AppContext ctx;
    QtPrompts prompts;
    ctx.prompts = &prompts;
    ProgramParts parts;
    MainModule mainModule(ctx, prompts, parts, QApplication::arguments().mid(1),
                          QProcessEnvironment::systemEnvironment().toStringList());
    mainModule.Main();

    // The program lives in the event loop while it has a window; without one it ends here.
    if (!anyWindowVisible())
        return 0;
    const int rc = QApplication::exec();
    // Until the main window runs its own orderly shutdown, closing it ends the program here.
    if (ctx.ApplicationState == 0)
        mainModule.ShutdownApplication();
    return rc;
}
