#pragma once

#include "export/DataExport.h"
#include "export/ExportDriver.h"
#include "export/ExportWriters.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/LocalFiles.h"
#include "setup/ChoiceTables.h"
#include "support/RecordingExportView.h"
#include "support/TempEnv.h"

#include <QString>
#include <functional>
#include <gtest/gtest.h>

// The window of the export tests: its calls recorded, the export settings dialog answered with OK at once, and a hook
// at each row state the export shows (6: the data is being read or written).
class AnsweringExportView : public RecordingExportView {
public:
    DataExport *engine = nullptr;
    std::function<void(int state)> atState;
    void ShowExportSettingsDialog(int) override {
        if (engine)
            engine->ExportSettingsDialogState = {0, 1};
    }
    void DisplayTempFileState(int index, int state) override {
        RecordingExportView::DisplayTempFileState(index, state);
        if (atState)
            atState(state);
    }
};

// The export of a 2144's measurements through the driver and the program's writers, in the test's own folders; the
// export folder is the test's to set.
class ExportDriverRig : public ::testing::Test {
protected:
    TempEnv env;
    AppContext ctx;
    LinkRecords records;
    ChoiceTables choices;
    AnsweringExportView view;
    DataExport engine{ctx, records, choices, view};
    ProgramExportWriters writers{engine};
    QString exportFolder;
    ExportDriver driver{engine, writers, [this] { return localFiles(); }};

    LocalFileContext localFiles() { return LocalFileContext{ctx, 345, {}, 0, 2144, {}}; }

    // The program's folders, the regional settings with this list separator, the meter, and the export settings as the
    // registry holds them.
    void SetUpRig(const QString &listSeparator) {
        ctx.AppDataFolder = env.path();
        ctx.LogFolder = env.path();
        ctx.Regional = {QStringLiteral("."), listSeparator, QStringLiteral("dd.MM.yyyy")};
        choices.Build();
        view.engine = &engine;
        engine.DefaultExportPath = [this] { return exportFolder; };
        records.DeviceState.DeviceType = 2144;
        records.DeviceState.DeviceSerialNumber.Value = 345;
        records.DeviceState.HardwareRevision.Value = QStringLiteral("2.1");
        engine.LoadExportSettings();
    }
};
