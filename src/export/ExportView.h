#pragma once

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
};

class MainForm;

// The export's view on the main window's procedures, until the window offers them by role.
class MainFormExportView : public ExportView {
public:
    explicit MainFormExportView(MainForm &window) : m_window(window) {}
    void DisplayProgressBar(int percent) override;
    int ProgressBarValue() override;
    void DisplayTempFileState(int index, int state) override;

private:
    MainForm &m_window;
};
