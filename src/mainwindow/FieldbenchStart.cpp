#include "mainwindow/FieldbenchStart.h"

#include "mainwindow/frmFieldbench.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QWidget>
#include <cstdio>

namespace {

bool anyWindowVisible() {
    for (const QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            return true;
    return false;
}

} // namespace

FieldbenchStart::FieldbenchStart(GuardedApplication &app, const QStringList &arguments)
    : m_escapedToLog(app, [this](const QString &line) { m_ctx.WriteLog(line); }), m_parts(m_ctx),
      m_mainModule(m_ctx, m_prompts, m_parts, arguments, QProcessEnvironment::systemEnvironment().toStringList()) {
    m_ctx.prompts = &m_prompts;
    m_prompts.LinkFolder = &m_ctx.TempFolder;
    m_parts.showSetupWindow = [this] { m_mainModule.ShowSetupWindow(); };
    // The orderly shutdown ends with the shutdown routine; the program ends with it.
    m_parts.shutdownApplication = [this] {
        m_mainModule.ShutdownApplication();
        QApplication::quit();
    };
    m_startWindowsCloser.setInterval(50);
    QObject::connect(&m_startWindowsCloser, &QTimer::timeout, &m_startWindowsCloser, [this] { closeStartWindows(); });
}

bool FieldbenchStart::Start() {
    m_starting = true;
    m_mainModule.Main();
    m_starting = false;
    m_startWindowsCloser.stop();
    // Ended during the start with the window shown: as in the event loop, through the window's close path.
    if (m_mainModule.StartStopped())
        if (frmFieldbench *w = m_parts.Window(); w && w->isVisible())
            w->EndSession();
    // The program lives in the event loop while it has a window; without one it ends here.
    if (anyWindowVisible())
        return true;
    if (const QString &why = m_mainModule.StartFailure(); !why.isEmpty()) {
        m_startRefused = true;
        std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
    }
    return false;
}

int FieldbenchStart::Run() {
    QApplication::setQuitOnLastWindowClosed(true);
    const int rc = QApplication::exec();
    // A close that is no user's (the session's) ends the program here.
    if (m_ctx.ApplicationState == 0)
        m_mainModule.ShutdownApplication();
    return rc;
}

void FieldbenchStart::endSession() {
    // During the start: the splash and an open message close, so that the start routine goes on to its end;
    // a message it opens after them closes too.
    if (m_starting) {
        m_mainModule.StopStart();
        closeStartWindows();
        m_startWindowsCloser.start();
        return;
    }
    // A logout or a kill takes the user's close path: the device is quieted, the geometry stored and the
    // shutdown logged. Without the main window (the settings dialog open) the event loop just ends.
    if (frmFieldbench *w = m_parts.Window(); w && w->isVisible())
        w->EndSession();
    else
        QApplication::quit();
}

void FieldbenchStart::closeStartWindows() {
    frmFieldbench *main = m_parts.Window();
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != main && w->isVisible())
            w->close();
}
