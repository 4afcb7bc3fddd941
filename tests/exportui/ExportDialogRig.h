#pragma once

#include "core/cRegistry.h"
#include "export/DataExport.h"
#include "exportui/ExportSettingsController.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "setup/ChoiceTables.h"
#include "support/RecordingExportView.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"

#include <QDir>
#include <QTreeWidget>
#include <functional>
#include <memory>

// The export engine with a measurement in StorageFiles(1) and the environment the dialog gets from the
// window; each test builds a fresh one.
struct ExportDialogRig {
    TempEnv env;
    AppContext ctx;
    LinkRecords records;
    ChoiceTables choices;
    RecordingExportView view;
    DataExport engine{ctx, records, choices, view};
    TestPrompts prompts;
    QStringList errors;
    QString defaultUser = QStringLiteral("Default Operator");
    QDateTime now = QDateTime(QDate(2024, 3, 5), QTime(12, 0, 0), Qt::UTC);
    QString exportPath;

    ExportDialogRig() {
        ctx.AppDataFolder = env.path();
        ctx.LogFolder = env.path();
        ctx.prompts = &prompts;
        exportPath = env.path() + QStringLiteral("/Export");
        QDir().mkpath(exportPath);
        choices.Build();
        records.DeviceState.DeviceSerialNumber.Value = 4711;
        records.Storage.StorageFiles.resize(2);
        records.Storage.StorageFiles[1] = SampleRecord();
        engine.LoadExportSettings(exportPath);
    }

    // A measurement with an absolute start, its time, LAF, LAFmax and LCpeak every second, LAeq every 10 s, LAE
    // in the result only, LAFTeq every 5 s and a third-octave spectrum in A every 10 min.
    static StorageFileRecord SampleRecord() {
        StorageFileRecord r;
        r.FileID = 3;
        r.MeasurementID = 12;
        r.StartTime = 770000000;
        r.AbsoluteStartTime = 1;
        r.ThirdOctaveSpectrum = 1;
        r.SpectrumWeighting = 1;
        r.PeakThreshold = {135, 137, 140};
        r.LAFnPercent = {5, 50, 95};
        r.StorageIntervalColumn = 1;
        r.StorageIntervals[0] = 6;
        r.StorageIntervals[1] = 6;
        r.StorageIntervals[2] = 6;
        r.StorageIntervals[5] = 6;
        r.StorageIntervals[6] = 8;
        r.StorageIntervals[7] = 15;
        r.StorageIntervals[8] = 7;
        r.StorageIntervals[30] = 12;
        r.ResultValues.Time.Seconds = 3600;
        return r;
    }
    StorageFileRecord &Record() { return records.Storage.StorageFiles[1]; }

    QString infoFileName() const { return env.path() + QStringLiteral("/tmpMeasurementInfo_4711_12.xml"); }
    QString dataFileName() const { return env.path() + QStringLiteral("/tmpMeasurement_4711_12.dat"); }

    ExportSettingsEnvironment Environment() {
        ExportSettingsEnvironment e;
        e.DefaultExportPath = exportPath;
        e.DefaultUserName = [this] { return defaultUser; };
        e.SetDefaultUserName = [this](const QString &name) { defaultUser = name; };
        e.MeasurementFileName = [this](int) { return dataFileName(); };
        e.MeasurementInfoXMLFileName = [this](int) { return infoFileName(); };
        e.DisplayErrorMessage = [this](const QString &text) { errors << text; };
        e.Now = [this] { return now; };
        return e;
    }

    // The dialog as the engine prepares it: load, Measurement, UpdateDataExportSettings.
    std::unique_ptr<ExportSettingsController> Open(int index = 1) {
        auto c = std::make_unique<ExportSettingsController>(engine, Environment());
        c->Measurement(index);
        c->UpdateDataExportSettings();
        return c;
    }

    void SetFiles(int count) {
        DataExportSettings &s = engine.DataExportSettings;
        s.NumberOfFiles = qint16(count);
        s.Files.assign(size_t(count) + 1, ExportFileSettings{});
        for (int n = 1; n <= count; ++n) {
            s.Files[size_t(n)].FileTitle = QStringLiteral("File%1.csv").arg(n);
            s.Files[size_t(n)].WorkSheetTitle = QStringLiteral("Sheet %1").arg(n);
            s.Files[size_t(n)].ExportEnabled = -1;
        }
    }
    static void SetValues(ExportFileSettings &f, std::initializer_list<ExportValueEntry> values) {
        f.Values.assign(1, ExportValueEntry{});
        f.Values.insert(f.Values.end(), values);
        f.NumberOfValues = qint16(values.size());
    }
};

// The engine's entry opens the dialog through the view; the dialog is the one that answers the
// engine, whose settings OK replaces.
class EngineDialogView : public RecordingExportView {
public:
    std::function<void(int)> open;
    void ShowExportSettingsDialog(int index) override { open(index); }
};

// A value of the export settings key's section as stored.
inline QByteArray registryBytes(cRegistry &reg, const QString &section, const char *name) {
    reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    reg.SectionKey = QString::fromLatin1(ExportSettingsKey) + QLatin1Char('\\') + section;
    reg.ValueKey = QString::fromLatin1(name);
    return reg.Value().toByteArray();
}

// The item of a value list showing text.
inline QTreeWidgetItem *itemNamed(QTreeWidget *list, const QString &text) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == text)
            return list->topLevelItem(i);
    return nullptr;
}
