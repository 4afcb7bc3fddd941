#pragma once

#include "mainwindow/frmFieldbenchTaskbar.h"
#include "session/WindowViews.h"

#include <QRect>

class QLabel;
class QProgressBar;
class QStatusBar;
struct CoreContext;

// The status bar's progress bar over its panel "Progressbar", and the taskbar button's progress with it.
// The bar is placed anew whenever it becomes visible, so that it follows the panel after a resize.
class ProgressDisplay : public ProgressView {
public:
    // Creates the bar, hidden, on the status bar.
    ProgressDisplay(const CoreContext &ctx, QStatusBar &statusBar, QLabel &panel);

    void DisplayProgressBar(int value, int maximum) override;
    void DisplayProgressBar(int percent) { DisplayProgressBar(percent, 100); }
    int ProgressBarValue() override;
    void DisplayRadarBar(int step) override;

    QProgressBar *Bar() const { return m_bar; }
    TaskbarProgress &Taskbar() { return m_taskbar; }

private:
    QRect panelRectTwips() const;
    // Hides the bar and its panel, and clears the taskbar's progress when there is one.
    void hideBars(bool taskbar);

    const CoreContext &m_ctx;
    QStatusBar &m_statusBar;
    QLabel &m_panel;
    QProgressBar *m_bar;
    TaskbarProgress m_taskbar;
    int m_radarLeft = 0;
    int m_radarWidth = 0;
};
