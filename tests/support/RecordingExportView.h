#pragma once

#include "export/ExportView.h"

#include <QStringList>

// Records the export's calls on the window, "progress=<percent>" and "state<index>=<code>", "message=<text>", and keeps
// the bar's value as the window would.
class RecordingExportView : public ExportView {
public:
    QStringList calls;
    int barValue = 0;

    void DisplayProgressBar(int percent) override {
        barValue = percent;
        calls << QStringLiteral("progress=%1").arg(percent);
    }
    int ProgressBarValue() override { return barValue; }
    void DisplayTempFileState(int index, int state) override {
        calls << QStringLiteral("state%1=%2").arg(index).arg(state);
    }
    void DisplayErrorMessage(const QString &text) override { calls << QStringLiteral("message=") + text; }
};
