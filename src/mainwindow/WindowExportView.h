#pragma once

#include "export/ExportView.h"
#include "mainwindow/frmFieldbench.h"

// The export engine's view on the main window: its progress bar and the stored-measurement list's rows.
class WindowExportView : public ExportView {
public:
    explicit WindowExportView(frmFieldbench &window) : m_window(window) {}
    void DisplayProgressBar(int percent) override { m_window.DisplayProgressBar(percent, 100); }
    int ProgressBarValue() override { return m_window.ProgressBarValue(); }
    void DisplayTempFileState(int index, int state) override { m_window.DisplayTempFileState(index, state); }
    void DisplayErrorMessage(const QString &text) override { m_window.DisplayErrorMessage(text); }

private:
    frmFieldbench &m_window;
};
