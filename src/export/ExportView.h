#pragma once

#include <QString>

// What the export engine shows in the main window: the progress bar and the state of a measurement's
// row in the stored-measurement list.
class ExportView {
public:
    virtual ~ExportView() = default;
    // A value above 0 shows the progress bar at that percent, 0 hides it.
    virtual void DisplayProgressBar(int percent) = 0;
    // The percent the bar shows now.
    virtual int ProgressBarValue() = 0;
    // 4 "Ready", 5 "Exported", 6 "Processing" (reading and writing), 7 "Processing" (saving a workbook),
    // 8 "Error".
    virtual void DisplayTempFileState(int index, int state) = 0;
    // A message box with an OK button; returns when it is closed.
    virtual void DisplayErrorMessage(const QString &text) = 0;

    // The export settings dialog for StorageFiles(index): restores a minimised main window and disables
    // it, loads the dialog, gives it the measurement and the settings and shows it. The dialog answers
    // through DataExport::ExportSettingsDialogState. A view without the dialog leaves the state as it is.
    virtual void ShowExportSettingsDialog(int index) { (void)index; }
    // After the dialog: the main window restored, enabled and shown again.
    virtual void RestoreMainWindow() {}
    // The start time of StorageFiles(index) on its rows again (the dialog may have corrected it).
    virtual void DisplayStorageFileTime(int index) { (void)index; }
};
