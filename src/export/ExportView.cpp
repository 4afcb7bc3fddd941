/*
 * Passes the engine's progress, on a scale of 0 to 100, and row states straight to the main
 * window.
 */
#include "export/ExportView.h"

#include "link/MainForm.h"

void MainFormExportView::DisplayProgressBar(int percent) {
    m_window.DisplayProgressBar(percent, 100);
}

int MainFormExportView::ProgressBarValue() {
    return m_window.ProgressBarValue();
}

void MainFormExportView::DisplayTempFileState(int index, int state) {
    m_window.DisplayTempFileState(index, state);
}
