#pragma once

#include "export/ExportView.h"
#include "mainwindow/frmFieldbench.h"

#include <functional>

// The export engine's view on the main window: its progress bar, the stored-measurement list's rows and
// the export settings dialog.
class WindowExportView : public ExportView {
public:
    explicit WindowExportView(frmFieldbench &window) : m_window(window) {}
    void DisplayProgressBar(int percent) override { m_window.Progress().DisplayProgressBar(percent, 100); }
    int ProgressBarValue() override { return m_window.Progress().ProgressBarValue(); }
    void DisplayTempFileState(int index, int state) override { m_window.Storage().DisplayTempFileState(index, state); }
    void DisplayErrorMessage(const QString &text) override { m_window.DisplayErrorMessage(text); }

    // Loads, prepares and shows the dialog; set by whoever owns the engine.
    std::function<void(int index)> OpenExportSettingsDialog;
    void ShowExportSettingsDialog(int index) override {
        if (m_window.isMinimized())
            m_window.showNormal();
        m_window.setEnabled(false);
        if (OpenExportSettingsDialog)
            OpenExportSettingsDialog(index);
    }
    void RestoreMainWindow() override {
        if (m_window.isMinimized())
            m_window.showNormal();
        m_window.setEnabled(true);
        m_window.show();
    }
    void DisplayStorageFileTime(int index) override { m_window.Storage().DisplayStorageFileTime(index); }

private:
    frmFieldbench &m_window;
};
