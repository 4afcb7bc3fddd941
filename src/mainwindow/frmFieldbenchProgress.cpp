/*
 * Drives one status bar progress bar in two ways, as a percentage and as a moving busy block, and
 * mirrors both to the taskbar where that is available. A value or step of 0 ends either display.
 * Both place the bar only while it is hidden, so changing from one to the other needs a call with
 * 0 in between.
 */
#include "mainwindow/frmFieldbench.h"

#include "link/AppContext.h"
#include "mainwindow/frmFieldbenchRules.h"
#include "mainwindow/frmFieldbenchTaskbar.h"

#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QStatusBar>

// The progress bar lies in the status bar over the panel "Progressbar"; it is placed anew whenever it
// becomes visible, so that it follows the panel after a resize.

QRect frmFieldbench::panelRectTwips(StatusBarPanel which) const {
    // A hidden panel takes no room in the layout, so it is shown and the layout activated before
    // its geometry is read. It is hidden again afterwards, and callers show it themselves.
    QLabel *panel = StatusPanel(which);
    panel->show();
    if (statusBar()->layout())
        statusBar()->layout()->activate();
    const QRect r = panel->geometry();
    panel->hide();
    return {PixelsToTwips(r.x()), PixelsToTwips(r.y()), PixelsToTwips(r.width()), PixelsToTwips(r.height())};
}

void frmFieldbench::DisplayProgressBar(int value, int maximum) {
    // With a maximum of 0, below 0 or 100 the value itself is the percentage; otherwise 30 of 40
    // gives 75. The 64-bit product keeps large values from overflowing.
    const int percent = maximum > 0 && maximum != 100 ? int(qint64(value) * 100 / maximum) : value;
    QLabel *panel = StatusPanel(StatusBarPanel::Progressbar);
    const bool taskbar = m_ctx.TaskbarProgressAvailable();
    if (percent == 0) {
        ProgressBar1->hide();
        panel->hide();
        if (taskbar)
            m_taskbar->SetShellgauge(0, 100, 0);
        return;
    }
    ProgressBar1->setValue(std::clamp(percent, 0, 100));
    if (ProgressBar1->isHidden()) {
        const QRect p = panelRectTwips(StatusBarPanel::Progressbar);
        const int barHeight = PixelsToTwips(statusBar()->height());
        // Leaves 40 twips free at the left and right, 60 above and 30 below.
        ProgressBar1->setGeometry(TwipsToPixels(p.x() + 40), TwipsToPixels(60), TwipsToPixels(p.width() - 80),
                                  TwipsToPixels(barHeight - 90));
        panel->show();
        ProgressBar1->show();
        ProgressBar1->raise();
    }
    if (taskbar)
        m_taskbar->SetShellgauge(percent, 100, 2);
}

void frmFieldbench::DisplayRadarBar(int step) {
    QLabel *panel = StatusPanel(StatusBarPanel::Progressbar);
    const bool taskbar = m_ctx.TaskbarProgressAvailable();
    if (step == 0) {
        ProgressBar1->hide();
        panel->hide();
        if (taskbar)
            m_taskbar->SetShellgauge(0, 100, 0);
        return;
    }
    ProgressBar1->setValue(100);
    if (ProgressBar1->isHidden()) {
        const QRect p = panelRectTwips(StatusBarPanel::Progressbar);
        // Kept for the later steps, which move the bar without measuring the panel again.
        m_radarWidth = p.width();
        m_radarLeft = p.x();
        const int barHeight = PixelsToTwips(statusBar()->height());
        ProgressBar1->setGeometry(ProgressBar1->x(), TwipsToPixels(60), TwipsToPixels((m_radarWidth - 80) / 2),
                                  TwipsToPixels(barHeight - 90));
        panel->show();
        ProgressBar1->show();
        ProgressBar1->raise();
        if (taskbar)
            m_taskbar->SetShellgauge(100, 100, 1);
    }
    const int left = RadarBarLeft(m_radarLeft, m_radarWidth, PixelsToTwips(ProgressBar1->width()), step);
    ProgressBar1->move(TwipsToPixels(left), ProgressBar1->y());
}
