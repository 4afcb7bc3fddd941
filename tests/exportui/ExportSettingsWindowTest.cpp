#include "ExportDialogRig.h"
#include "exportui/frmASCIIExportSettings.h"
#include "exportui/frmTimeSelection.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QTableWidget>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The engine's entry opens the dialog through the view; the dialog is the one that answers the
// engine, whose settings OK replaces.
class EngineDialogView : public RecordingExportView {
public:
    std::function<void(int)> open;
    void ShowExportSettingsDialog(int index) override { open(index); }
};

QString screenshotFolder() {
    const QString dir = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
    QDir().mkpath(dir);
    return dir;
}

void settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

TEST(ExportSettingsWindow, EntryPointTabsScreenshotsAndOK) {
    ExportDialogRig rig;
    rig.SetFiles(2);
    ExportDialogRig::SetValues(rig.engine.DataExportSettings.Files[1], {{8, 1, 9}, {4, 1, 11}, {33, 1, 15}});
    EngineDialogView view;
    DataExport engine{rig.ctx, rig.records, rig.choices, view};
    engine.LoadExportSettings(rig.exportPath);
    engine.DataExportSettings = rig.engine.DataExportSettings;
    QPointer<frmASCIIExportSettings> dialog;
    view.open = [&](int index) {
        dialog = new frmASCIIExportSettings(engine, rig.Environment());
        dialog->setMeasurement(index);
        dialog->UpdateDataExportSettings();
        dialog->show();
    };
    engine.ExportSettingsDialogState = {0, 1}; // a stale OK of an earlier dialog
    engine.OpenExportSettingsDialog(1);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(engine.ExportSettingsDialogState[0], -1);
    EXPECT_EQ(engine.ExportSettingsDialogState[1], 0);
    settle();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export settings"));
    EXPECT_TRUE(dialog->isEnabled());
    EXPECT_EQ(dialog->tbsExportFiles->count(), 6);
    EXPECT_EQ(dialog->tbsExportFiles->currentIndex(), 0);
    EXPECT_TRUE(dialog->PanelAdditionalInformation->isVisible());
    EXPECT_EQ(dialog->txtOperator->text(), QStringLiteral("Default Operator"));
    EXPECT_FALSE(dialog->RemoveFileAction->isEnabled());

    const char *names[] = {"additional-information", "revisor", "result", "result-list", "history-data-1",
                           "history-data-2"};
    for (int i = 0; i < dialog->tbsExportFiles->count(); ++i) {
        QTest::mouseClick(dialog->tbsExportFiles, Qt::LeftButton, {}, dialog->tbsExportFiles->tabRect(i).center());
        settle();
        EXPECT_EQ(dialog->tbsExportFiles->currentIndex(), i);
        EXPECT_EQ(dialog->PanelExportFileSetup->isVisible(), i > 0);
        dialog->grab().save(screenshotFolder() + QStringLiteral("/exportui-tab-%1.png").arg(names[i]));
    }
    EXPECT_TRUE(dialog->RemoveFileAction->isEnabled());
    EXPECT_TRUE(dialog->lstExportedValues->isVisible());

    QTest::mouseClick(dialog->tbsExportFiles, Qt::LeftButton, {}, dialog->tbsExportFiles->tabRect(4).center());
    settle();
    ASSERT_EQ(dialog->lstExportedValues->topLevelItemCount(), 3);
    const QTreeWidgetItem *laeq = dialog->lstExportedValues->topLevelItem(0);
    EXPECT_EQ(laeq->text(1), QStringLiteral("15 sec"));
    EXPECT_EQ(laeq->foreground(1).color(), QColor(192, 0, 0));
    const QTreeWidgetItem *spectrum = dialog->lstExportedValues->topLevelItem(2);
    EXPECT_EQ(spectrum->text(1), QStringLiteral("30 min *"));
    EXPECT_EQ(spectrum->foreground(1).color(), QColor(0, 0, 255));
    EXPECT_EQ(dialog->lblExportPath->text(), QStringLiteral("<default>"));

    // The enable box disables the panel but itself.
    QTest::mouseClick(dialog->chkExportEnabled, Qt::LeftButton, {}, QPoint(6, dialog->chkExportEnabled->height() / 2));
    EXPECT_FALSE(dialog->txtFileName->isEnabled());
    EXPECT_TRUE(dialog->chkExportEnabled->isEnabled());

    // Add File through the command bar: the new tab is shown.
    dialog->AddFileAction->trigger();
    settle();
    EXPECT_EQ(dialog->tbsExportFiles->count(), 7);
    EXPECT_EQ(dialog->tbsExportFiles->currentIndex(), 6);
    EXPECT_EQ(dialog->txtFileName->text(), QStringLiteral("FileName_3.csv"));

    QTest::mouseClick(dialog->tbsExportFiles, Qt::LeftButton, {}, dialog->tbsExportFiles->tabRect(0).center());
    dialog->txtOperator->setText(QStringLiteral("Ann"));
    QTest::mouseClick(dialog->OKButton, Qt::LeftButton);
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
    EXPECT_EQ(engine.ExportSettingsDialogState[0], 0);
    EXPECT_EQ(engine.ExportSettingsDialogState[1], 1);
    EXPECT_EQ(engine.DataExportSettings.NumberOfFiles, 3);
    EXPECT_EQ(engine.DataExportSettings.Files[1].ExportEnabled, 0);
    EXPECT_EQ(rig.defaultUser, QStringLiteral("Ann"));

    engine.LoadExportSettings(rig.exportPath);
    EXPECT_EQ(engine.DataExportSettings.NumberOfFiles, 3);
    EXPECT_EQ(engine.DataExportSettings.Files[3].FileTitle, QStringLiteral("FileName_3.csv"));
}

TEST(ExportSettingsWindow, CancelCloseBoxAndViewWithoutDialog) {
    for (int how = 0; how < 2; ++how) {
        ExportDialogRig rig;
        EngineDialogView view;
        DataExport engine{rig.ctx, rig.records, rig.choices, view};
        engine.LoadExportSettings(rig.exportPath);
        QPointer<frmASCIIExportSettings> dialog;
        view.open = [&](int index) {
            dialog = new frmASCIIExportSettings(engine, rig.Environment());
            dialog->setMeasurement(index);
            dialog->UpdateDataExportSettings();
            dialog->show();
        };
        engine.OpenExportSettingsDialog(1);
        const QString title = engine.DataExportSettings.Result.FileTitle;
        dialog->Logic().WorkingSettings.Result.FileTitle = QStringLiteral("changed.txt");
        if (how == 0)
            QTest::mouseClick(dialog->CancelButton, Qt::LeftButton);
        else
            dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(dialog);
        EXPECT_EQ(engine.ExportSettingsDialogState[0], 0);
        EXPECT_EQ(engine.ExportSettingsDialogState[1], 0);
        EXPECT_EQ(engine.DataExportSettings.Result.FileTitle, title);
    }
    // A view that offers no dialog never leaves an earlier OK standing.
    ExportDialogRig rig;
    rig.engine.ExportSettingsDialogState = {0, 1};
    rig.engine.OpenExportSettingsDialog(1);
    EXPECT_EQ(rig.engine.ExportSettingsDialogState[0], 0);
    EXPECT_EQ(rig.engine.ExportSettingsDialogState[1], 0);
}

TEST(ExportSettingsWindow, StartTimeDialogForAMeasurementWithoutStart) {
    ExportDialogRig rig;
    rig.Record().AbsoluteStartTime = 0;
    rig.Record().StartTime = 100;
    rig.now = QDateTime::currentDateTime();
    auto *dialog = new frmASCIIExportSettings(rig.engine, rig.Environment());
    QPointer<frmASCIIExportSettings> alive(dialog);
    dialog->setMeasurement(1);
    dialog->UpdateDataExportSettings();
    dialog->show();
    settle();
    QPointer<frmTimeSelection> times = dialog->TimeSelection();
    ASSERT_TRUE(times);
    EXPECT_TRUE(times->isVisible());
    EXPECT_FALSE(dialog->isEnabled());
    EXPECT_EQ(dialog->lblMeasurementTime->text(), QStringLiteral("---"));
    const QDateTime preset = rig.now.addSecs(-3600);
    EXPECT_EQ(times->Calendar1->selectedDate(), preset.date());
    EXPECT_EQ(times->HourGrid->currentRow() * 6 + times->HourGrid->currentColumn(), preset.time().hour());

    QTest::mouseClick(times->cmdOK, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(times);
    EXPECT_TRUE(dialog->isEnabled());
    const QDateTime clock(preset.date(), preset.time(), Qt::UTC);
    const double expected = double(QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC).secsTo(clock));
    EXPECT_NEAR(dialog->Logic().MeasurementRecord.CorrectedStartTime.value_or(0), expected, 1.0);
    EXPECT_EQ(dialog->lblMeasurementTime->text(), dialog->Logic().Panel.MeasurementTime);
    EXPECT_NE(dialog->lblMeasurementTime->text(), QStringLiteral("---"));
    delete dialog;
    EXPECT_EQ(rig.engine.ExportSettingsDialogState[0], 0);
}

} // namespace
