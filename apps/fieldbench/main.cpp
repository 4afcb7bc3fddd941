#include "link/AppContext.h"
#include "link/Discovery.h"
#include "link/HelpersUi.h"
#include "link/LinkRecords.h"
#include "link/MainForm.h"
#include "link/MainModule.h"
#include "link/ReceiveRing.h"
#include "link/frmCOMx.h"
#include "mainwindow/frmProgramStartInfo.h"
#include "mainwindow/frmSetupWindow.h"
#include "platform/PortTable.h"
#include "platform/QtPrompts.h"
#include "platform/QtSerialPort.h"
#include "platform/SysfsFtdiDriver.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QProcessEnvironment>
#include <functional>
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
    explicit ProgramParts(AppContext &ctx) : m_ctx(ctx) {}

    // Closes an open port and shows the program settings (the start routine's ShowSetupWindow).
    std::function<void()> showSetupWindow;

    void LoadCOMx() override {
        RegistryStore &store = m_ctx.Registry().store();
        m_portTable = std::make_unique<PortTable>(store);
        m_port = std::make_unique<QtSerialPort>(*m_portTable);
        m_com = std::make_unique<frmCOMx>(*m_port, m_ring, m_records, m_ctx);
        m_ftdi = std::make_unique<SysfsFtdiDriver>(store, *m_portTable);
        m_discovery = std::make_unique<Discovery>(m_ctx, *m_ftdi, *m_com);
        m_discovery->ShowSetupWindow = [this] {
            if (showSetupWindow)
                showSetupWindow();
        };
    }
    int GetCOMPort() override { return m_com ? m_com->GetCOMPort() : 0; }
    void CloseCOMPort() override {
        if (m_com)
            m_com->CloseCOMPort();
    }
    void InitApplication() override {
        if (m_discovery)
            m_discovery->InitApplication();
    }
    void ShowSetupForm() override {
        if (!m_discovery)
            return;
        if (m_setupWindow && m_setupWindow->isVisible()) {
            ActivateWindow(m_setupWindow);
            return;
        }
        // A window still closing deletes itself; this showing gets a new one.
        m_setupWindow = new frmSetupWindow(m_ctx, *m_ftdi, *m_discovery, m_mainWindow.get());
        m_setupWindow->logic().InitApplication = [this] { InitApplication(); };
        m_setupWindow->LoadAndShow();
    }
    void ShowStartInfo(AppContext &ctx) override { (new frmProgramStartInfo(ctx))->show(); }
    MainForm *CreateMainWindow(AppContext &) override {
        m_mainWindow = std::make_unique<StandInMainWindow>();
        m_mainWindow->show();
        return m_mainWindow.get();
    }
    void UnloadForm(Form form) override {
        if (form == Setup)
            delete m_setupWindow.data();
        if (form == MainWindow)
            m_mainWindow.reset();
        if (form == COMx && m_com)
            m_com->FormUnload();
    }

private:
    AppContext &m_ctx;
    ReceiveRing m_ring;
    LinkRecords m_records;
    std::unique_ptr<PortTable> m_portTable;
    std::unique_ptr<QtSerialPort> m_port;
    std::unique_ptr<frmCOMx> m_com;
    std::unique_ptr<SysfsFtdiDriver> m_ftdi;
    std::unique_ptr<Discovery> m_discovery;
    std::unique_ptr<StandInMainWindow> m_mainWindow;
    QPointer<frmSetupWindow> m_setupWindow;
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
    ProgramParts parts(ctx);
    MainModule mainModule(ctx, prompts, parts, QApplication::arguments().mid(1),
                          QProcessEnvironment::systemEnvironment().toStringList());
    parts.showSetupWindow = [&mainModule] { mainModule.ShowSetupWindow(); };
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
