#include "ExportDialogRig.h"
#include "export/ExportDriver.h"
#include "export/ExportWriters.h"
#include "exportui/frmASCIIExportSettings.h"
#include "link/LocalFiles.h"
#include "meter-sim/SimDataFile.h"

#include <QFile>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A measurement of one meter: its list entry and its downloaded data.
struct KeptMeasurement {
    int deviceType = 0;
    qint32 serial = 0;
    StorageFileRecord record;
    QByteArray data;
};

StorageFileRecord keptRecord(int fileId, qint32 measurementId, qint32 start) {
    StorageFileRecord r;
    r.FileID = fileId;
    r.MeasurementID = measurementId;
    r.StartTime = start;
    r.AbsoluteStartTime = 1;
    r.PeakThreshold = {135, 137, 140};
    r.LAFnPercent = {5, 50, 95};
    r.StorageFileFlags = StatusListInfo | StatusFileInfo | StatusResult | StatusDataComplete;
    return r;
}

// A 2141's measurement: the time, LAeq and LCpeak>(1) every second and an octave spectrum in A, nothing else (no
// LAF, LAFmin, LCeq or LApeak).
KeptMeasurement keptMeasurement2141() {
    KeptMeasurement m{2141, 2141007, keptRecord(1, 7, 600000000), SimDemoMeasurementData(false, 60, 1)};
    for (int channel : {0, 6, 10, 30})
        m.record.StorageIntervals[size_t(channel)] = 6;
    m.record.SpectrumWeighting = 1;
    m.record.ResultValues.PresentMask = 1 | (1 << 6);
    m.record.ResultValues.Time = {59, 0};
    m.record.ResultValues.LAeq = 6012;
    return m;
}

// A 2144's measurement: every value every 125 ms and a third-octave spectrum in Z every second, with its result.
KeptMeasurement keptMeasurement2144() {
    KeptMeasurement m{2144, 2144008, keptRecord(2, 8, 600010000), SimDemoMeasurementData(true, 200, 2, true, 32)};
    for (int channel = 0; channel <= 27; ++channel)
        m.record.StorageIntervals[size_t(channel)] = 3;
    m.record.StorageIntervals[30] = 6;
    m.record.ThirdOctaveSpectrum = -1;
    m.record.SpectrumWeighting = 0;
    MeasurementResultRecord &v = m.record.ResultValues;
    v.PresentMask = 1 | (1 << 6) | (1 << 16) | (1 << 21) | (1 << 27) | (1 << 30);
    v.Time = {25, 128};
    v.LAeq = 6543;
    v.LAFmin = 4102;
    v.LCeq = 7011;
    v.LApeak = 9420;
    v.SpectrumKind = 1;
    for (size_t b = 0; b < v.ThirdOctaveLevels.size(); ++b)
        v.ThirdOctaveLevels[b] = qint16(3000 + 37 * int(b));
    return m;
}

using KeptList = std::initializer_list<ExportValueEntry>;

// History file 1 with its values, the result list with its columns, nothing else; no name prefix.
void keptSettings(DataExport &engine, const QString &folder, KeptList values, KeptList columns) {
    DataExportSettings &s = engine.DataExportSettings;
    s.Revisor.ExportEnabled = 0;
    s.Result.ExportEnabled = 0;
    s.NumberOfFiles = 1;
    s.Files.assign(2, ExportFileSettings{});
    ExportFileSettings &h = s.Files[1];
    h.ExportEnabled = -1;
    h.FileTitle = QStringLiteral("History.csv");
    h.WorkSheetTitle = QStringLiteral("Table 1");
    h.Path = folder;
    ExportDialogRig::SetValues(h, values);
    ExportFileSettings &list = s.ResultList;
    list = ExportFileSettings{};
    list.ExportEnabled = -1;
    list.FileTitle = QStringLiteral("ResultList.csv");
    list.WorkSheetTitle = QStringLiteral("Result List");
    list.Path = folder;
    ExportDialogRig::SetValues(list, columns);
}

QByteArray keptBytes(KeptList list, bool intervals) {
    QByteArray out;
    for (const ExportValueEntry &e : list)
        out.append(char(intervals ? e.ExportInterval : e.ValueId));
    return out;
}

// The engine with the program's driver and writers, whose settings dialog is the real one, answered through its
// OK button; each run is a fresh program.
struct KeptExportRun {
    ExportDialogRig rig;
    EngineDialogView view;
    DataExport engine{rig.ctx, rig.records, rig.choices, view};
    ProgramExportWriters writers{engine};
    ExportDriver driver{engine, writers, [this] { return localFiles(); }};
    QPointer<frmASCIIExportSettings> dialog;
    int dialogs = 0;

    KeptExportRun() {
        rig.ctx.Regional = {QStringLiteral("."), QStringLiteral(","), QStringLiteral("dd.MM.yyyy")};
        engine.DefaultExportPath = [this] { return rig.exportPath; };
        engine.LoadExportSettings(rig.exportPath);
        view.open = [this](int index) {
            ExportSettingsEnvironment env = rig.Environment();
            env.MeasurementFileName = [this](int i) {
                return GetTmpMeasurementFileName(localFiles(), rig.records.Storage.StorageFiles, i);
            };
            env.MeasurementInfoXMLFileName = [this](int i) {
                return GetTmpMeasurementInfoXMLFileName(localFiles(), rig.records.Storage.StorageFiles, i);
            };
            dialog = new frmASCIIExportSettings(engine, env);
            dialog->setMeasurement(index);
            dialog->UpdateDataExportSettings();
            dialog->show();
        };
    }

    LocalFileContext localFiles() {
        const DeviceStateRecord &d = rig.records.DeviceState;
        return LocalFileContext{rig.ctx, d.DeviceSerialNumber.Value, {}, 0, d.DeviceType, {}};
    }

    // Exports the measurement as its meter's download does; its settings dialog gets answer(), then OK. A later one
    // (not the first of its download, with an absolute start) goes without the dialog, on the last one's OK.
    int Export(const KeptMeasurement &m, const std::function<void(frmASCIIExportSettings &)> &answer = {},
               bool later = false) {
        rig.records.DeviceState.DeviceType = qint16(m.deviceType);
        rig.records.DeviceState.DeviceSerialNumber.Value = m.serial;
        rig.records.Storage.StorageFiles = {StorageFileRecord{}, m.record};
        QFile data(GetTmpMeasurementFileName(localFiles(), rig.records.Storage.StorageFiles, 1));
        if (!data.open(QIODevice::WriteOnly) || data.write(m.data) != m.data.size())
            return -1;
        data.close();
        int index = 1;
        bool autoExport = later;
        for (int tick = 0; tick < 5000; ++tick) {
            if (const int result = driver.ExportMeasurement(index, autoExport))
                return result;
            if (dialog && dialog->isVisible() && dialog->OKButton->isEnabled()) {
                ++dialogs;
                if (answer)
                    answer(*dialog);
                QTest::mouseClick(dialog->OKButton, Qt::LeftButton);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        }
        return -1;
    }

    // The export files by name, and the folder emptied for the next export.
    QMap<QString, QByteArray> TakeExportFiles() {
        QMap<QString, QByteArray> files;
        QDir folder(rig.exportPath);
        for (const QString &name : folder.entryList(QDir::Files)) {
            QFile f(folder.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                files.insert(name, f.readAll());
            f.close();
            folder.remove(name);
        }
        return files;
    }
};

void clickTab(frmASCIIExportSettings &dialog, const QString &caption) {
    for (int i = 0; i < dialog.tbsExportFiles->count(); ++i)
        if (dialog.tbsExportFiles->tabText(i) == caption)
            QTest::mouseClick(dialog.tbsExportFiles, Qt::LeftButton, {}, dialog.tbsExportFiles->tabRect(i).center());
}

// Moves the value named from one list of the shown tab to the other with the button.
void moveValue(QTreeWidget *from, QPushButton *button, const QString &name) {
    QTreeWidgetItem *item = itemNamed(from, name);
    ASSERT_TRUE(item) << name.toStdString();
    from->setCurrentItem(item);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(itemNamed(from, name)) << name.toStdString();
}

// The user's history values and result-list columns: a 2141's measurement, which lacks LAF, LAFmin, LCeq, LApeak
// and the Z spectrum, is exported first, and its dialog answered with OK (as it is, or after the user removed
// LAeq from both and took Device Time in); the 2144's measurement exported next, which stores them all, gets the
// files a fresh program with the settings as the user left them writes, in the same run (with its own dialog or,
// as a later measurement, on the 2141's OK) and after a restart. The values the 2141 could not offer stay in the
// settings at their places; what the user removed is gone.
TEST(ExportSettingsKept, ValuesAMeasurementLacksStayForTheNext) {
    const KeptList values = {{0, 1, 0},  {3, 1, 1},  {8, 1, 1},  {18, 1, 1}, {12, 1, 1},
                             {32, 1, 1}, {33, 1, 1}, {35, 1, 0}, {37, 1, 0}};
    const KeptList columns = {{0, 1, 0},  {1, 1, 0},  {6, 1, 0},  {16, 1, 0},
                              {25, 1, 0}, {20, 1, 0}, {26, 1, 0}, {31, 1, 0}};
    const KeptList editedValues = {{0, 1, 0},  {3, 1, 1},  {18, 1, 1}, {1, 1, 6}, {12, 1, 1},
                                   {32, 1, 1}, {33, 1, 1}, {35, 1, 0}, {37, 1, 0}};
    const KeptList editedColumns = {{0, 1, 0}, {1, 1, 0}, {16, 1, 0}, {25, 1, 0}, {20, 1, 0}, {26, 1, 0}, {31, 1, 0}};
    const auto edit = [](frmASCIIExportSettings &d) {
        clickTab(d, QStringLiteral("History Data 1"));
        moveValue(d.lstExportedValues, d.cmdExcludeValue, QStringLiteral("LAeq"));
        moveValue(d.lstNotExportedValues, d.cmdIncludeValue, QStringLiteral("Device Time"));
        clickTab(d, QStringLiteral("Result List"));
        moveValue(d.lstExportedValues, d.cmdExcludeValue, QStringLiteral("LAeq"));
    };
    struct Case {
        const char *what;
        bool edited;
        bool restart;       // the program started anew between the two exports
        bool withoutDialog; // the 2144's exported on the 2141's OK
    } cases[] = {
        {"OK as it is", false, false, false},
        {"OK as it is, then a restart", false, true, false},
        {"edited, then OK", true, false, false},
        {"edited, then OK and a restart", true, true, false},
        {"OK as it is, the next without its dialog", false, false, true},
        {"edited, then OK, the next without its dialog", true, false, true},
    };
    const KeptMeasurement first = keptMeasurement2141();
    const KeptMeasurement next = keptMeasurement2144();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const KeptList userValues = c.edited ? editedValues : values;
        const KeptList userColumns = c.edited ? editedColumns : columns;

        KeptExportRun fresh;
        keptSettings(fresh.engine, fresh.rig.exportPath, userValues, userColumns);
        ASSERT_EQ(fresh.Export(next), 1);
        const QMap<QString, QByteArray> expected = fresh.TakeExportFiles();
        ASSERT_EQ(expected.keys(), QStringList({"History.csv", "ResultList.csv"}));

        KeptExportRun run;
        keptSettings(run.engine, run.rig.exportPath, values, columns);
        ASSERT_EQ(run.Export(first, c.edited ? std::function<void(frmASCIIExportSettings &)>(edit) : nullptr), 1);
        // The 2141's export holds what it stores and nothing it lacks.
        const QMap<QString, QByteArray> firstFiles = run.TakeExportFiles();
        const QList<QByteArray> header =
            firstFiles.value(QStringLiteral("History.csv")).split('\r').value(0).split(',');
        EXPECT_TRUE(header.contains("LCpeak>135dB")) << header.join(',').toStdString();
        EXPECT_EQ(header.contains("LAeq"), !c.edited) << header.join(',').toStdString();
        for (const char *lacking : {"LAF", "LAFmin"})
            EXPECT_FALSE(header.contains(lacking)) << lacking;
        const QByteArray listHeader = firstFiles.value(QStringLiteral("ResultList.csv")).split('\r').value(0);
        EXPECT_EQ(listHeader, c.edited ? "Storage File ID,Device Date+Time,Duration"
                                       : "Storage File ID,Device Date+Time,LAeq,Duration");
        // The settings as the user set them, the values the 2141 lacks at their places.
        cRegistry &reg = run.rig.ctx.Registry();
        EXPECT_EQ(registryBytes(reg, QStringLiteral("File1"), "ValueConfiguration"), keptBytes(userValues, false));
        EXPECT_EQ(registryBytes(reg, QStringLiteral("ResultList"), "ValueConfiguration"),
                  keptBytes(userColumns, false));

        if (c.restart)
            run.engine.LoadExportSettings(run.rig.exportPath);
        ASSERT_EQ(run.Export(next, nullptr, c.withoutDialog), 1);
        const QMap<QString, QByteArray> got = run.TakeExportFiles();
        ASSERT_EQ(got.keys(), expected.keys());
        for (const QString &name : expected.keys())
            EXPECT_EQ(got.value(name).toStdString(), expected.value(name).toStdString()) << name.toStdString();
        EXPECT_EQ(run.dialogs, c.withoutDialog ? 1 : 2);
    }
}

} // namespace
