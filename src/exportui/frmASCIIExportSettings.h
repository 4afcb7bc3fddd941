#pragma once

#include "exportui/ExportSettingsController.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QToolBar;
class QToolButton;
class QTreeWidget;
class frmTimeSelection;
class PickerList;
class PlaceWatch;

// "Export settings": the widgets of the export settings dialog over its controller. Every control hands
// its change to the controller, which writes it into the working copy; the widgets then show the
// controller's panel state again.
class frmASCIIExportSettings : public QDialog {
    Q_OBJECT
public:
    frmASCIIExportSettings(DataExport &engine, ExportSettingsEnvironment env, QWidget *parent = nullptr);
    ~frmASCIIExportSettings() override;

    // The engine's calls.
    void setMeasurement(int index);
    void UpdateDataExportSettings();
    void setMeasurementStartTime(const QDateTime &value);
    void setEnable(bool enabled);

    ExportSettingsController &Logic() { return *m_logic; }
    // The start time dialog while it is open.
    frmTimeSelection *TimeSelection() const;
    // Copies the controller's state into the widgets.
    void ShowPanel();
    // Column 2 of both lists fills the room column 1 leaves.
    void FitValueColumns();
    // Fills and places the pop-up for a value below an exported item; it opens on the next turn.
    void RequestExportIntervalList(int valueId, int exportedItem);
    bool IntervalListOpening = false;

    QToolBar *CmdBarASCIIExport = nullptr;
    QAction *AddFileAction = nullptr;
    QAction *RemoveFileAction = nullptr;
    QTabBar *tbsExportFiles = nullptr;
    QWidget *PanelAdditionalInformation = nullptr;
    QPushButton *cmdSetTime = nullptr;
    QLabel *lblMeasurementTime = nullptr;
    QLineEdit *txtOperator = nullptr;
    QLineEdit *txtLocation = nullptr;
    QPlainTextEdit *txtComment = nullptr;

    QWidget *PanelExportFileSetup = nullptr;
    QCheckBox *chkExportEnabled = nullptr;
    QFrame *fraExportSetting = nullptr;
    QComboBox *cbExportMode = nullptr;
    QLineEdit *txtWorkSheet = nullptr;
    QCheckBox *chkStoreValidInfo = nullptr;
    QLabel *lblExportPath = nullptr;
    QPushButton *cmdSelectPath = nullptr;
    QToolButton *cmdClearPath = nullptr;
    QLineEdit *txtFileName = nullptr;
    QCheckBox *chkIncludeMeasurementID = nullptr;
    QCheckBox *chkIncludeTime = nullptr;
    QCheckBox *chkIncludeSerialNumber = nullptr;
    QLabel *lblExportFileName = nullptr;
    QCheckBox *chkTabularSeparation = nullptr;
    QGroupBox *fraExportValues = nullptr;
    QTreeWidget *lstNotExportedValues = nullptr;
    QTreeWidget *lstExportedValues = nullptr;
    QPushButton *cmdIncludeValue = nullptr;
    QPushButton *cmdExcludeValue = nullptr;
    QToolButton *cmdMoveUp = nullptr;
    QToolButton *cmdMoveDown = nullptr;
    QToolButton *cmdChangeExportInterval = nullptr;
    QLabel *Label8 = nullptr;
    PickerList *lstExportInterval = nullptr; // the export-interval pop-up
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;

    // The icon lists: command bar and export modes, tab pictures, value kinds.
    static QIcon CommandIcon(int index);
    static QIcon TabIcon(int index);
    static QIcon ValueIcon(int kind);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWidgets();
    void connectWidgets();
    void showTimeSelection(const QDateTime &preset);
    void openTimeSelection();
    void fillList(QTreeWidget *list, const std::vector<ValueListItem> &items, int selected);
    void showTabs();
    void leaveTextBoxes();
    void hideIntervalList(bool apply);
    int twips(int value) const;
    // The width the tab strip asks for with the given number of history files.
    int tabStripWidth(int numberOfFiles) const;

    std::unique_ptr<ExportSettingsController> m_logic;
    QPointer<frmTimeSelection> m_timeSelection;
    bool m_pendingTimeSelection = false;
    QDateTime m_timePreset;
    bool m_closing = false;
    bool m_showing = false;
    // Closes the interval pop-up when the list it opened under moves or is hidden; a child of the pop-up.
    PlaceWatch *m_intervalWatch = nullptr;
};
