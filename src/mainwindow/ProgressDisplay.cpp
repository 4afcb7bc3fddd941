/*
 * Shows progress in the status bar and, where available, on the taskbar button, either as a
 * percentage or as a half-width bar that moves with each step. Both modes share one bar and one
 * panel, and a zero ends either of them through hideBars(). Positions are worked out in twips and
 * turned into pixels when the bar is placed.
 */
#include "mainwindow/ProgressDisplay.h"

#include "core/CoreContext.h"
#include "mainwindow/frmFieldbenchRules.h"
#include "mainwindow/frmFieldbenchSettings.h"

#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QStatusBar>
#include <algorithm>

ProgressDisplay::ProgressDisplay(const CoreContext &ctx, QStatusBar &statusBar, QLabel &panel)
    : m_ctx(ctx), m_statusBar(statusBar), m_panel(panel), m_bar(new QProgressBar(&statusBar)) {
    m_bar->setObjectName(QStringLiteral("ProgressBar1"));
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_bar->hide();
}

QRect ProgressDisplay::panelRectTwips() const {
    // A layout gives no place to a hidden widget, so the panel is shown for a moment and the
    // layout activated at once to get its current rectangle. It is hidden again here, and the
    // callers show it once the bar is placed.
    m_panel.show();
    if (m_statusBar.layout())
        m_statusBar.layout()->activate();
    const QRect r = m_panel.geometry();
    m_panel.hide();
    return {PixelsToTwips(r.x()), PixelsToTwips(r.y()), PixelsToTwips(r.width()), PixelsToTwips(r.height())};
}

void ProgressDisplay::hideBars(bool taskbar) {
    m_bar->hide();
    m_panel.hide();
    if (taskbar)
        m_taskbar.SetShellgauge(0, 100, 0);
}

void ProgressDisplay::DisplayProgressBar(int value, int maximum) {
    // 50 of 200 gives 25, and a maximum of 0 or 100 means that the value already is a percentage.
    // The division cuts off, so 1 of 200 gives 0 and hides the bar.
    const int percent = maximum > 0 && maximum != 100 ? int(qint64(value) * 100 / maximum) : value;
    const bool taskbar = m_ctx.TaskbarProgressAvailable();
    if (percent == 0) {
        hideBars(taskbar);
        return;
    }
    m_bar->setValue(std::clamp(percent, 0, 100));
    if (m_bar->isHidden()) {
        const QRect p = panelRectTwips();
        const int barHeight = PixelsToTwips(m_statusBar.height());
        // Leaves 40 twips free on each side, 60 above and 30 below the bar.
        m_bar->setGeometry(TwipsToPixels(p.x() + 40), TwipsToPixels(60), TwipsToPixels(p.width() - 80),
                           TwipsToPixels(barHeight - 90));
        m_panel.show();
        m_bar->show();
        m_bar->raise();
    }
    if (taskbar)
        m_taskbar.SetShellgauge(percent, 100, 2);
}

int ProgressDisplay::ProgressBarValue() {
    return m_bar->value();
}

void ProgressDisplay::DisplayRadarBar(int step) {
    const bool taskbar = m_ctx.TaskbarProgressAvailable();
    if (step == 0) {
        hideBars(taskbar);
        return;
    }
    m_bar->setValue(100);
    if (m_bar->isHidden()) {
        const QRect p = panelRectTwips();
        m_radarWidth = p.width();
        m_radarLeft = p.x();
        const int barHeight = PixelsToTwips(m_statusBar.height());
        // Half the inner width leaves room to travel: a panel of 2000 twips gives a bar of 960.
        // Only the size matters here, as x is set by the move below on each step.
        m_bar->setGeometry(m_bar->x(), TwipsToPixels(60), TwipsToPixels((m_radarWidth - 80) / 2),
                           TwipsToPixels(barHeight - 90));
        m_panel.show();
        m_bar->show();
        m_bar->raise();
        if (taskbar)
            m_taskbar.SetShellgauge(100, 100, 1);
    }
    const int left = RadarBarLeft(m_radarLeft, m_radarWidth, PixelsToTwips(m_bar->width()), step);
    m_bar->move(TwipsToPixels(left), m_bar->y());
}
