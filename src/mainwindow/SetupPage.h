#pragma once

#include "session/WindowViews.h"
#include "setup/SetupEditing.h"
#include "setup/SetupTable.h"
#include "setup/SetupTransfer.h"
#include "setup/SetupView.h"

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QListWidget;
class QPushButton;
class QWidget;
class LabelDeviceSettings;
class SetupModule;
class PlaceWatch;
class SetupPopupList;
class UserComboBox;
struct AppContext;
struct ChoiceTables;
struct LinkRecords;
struct SetupTableWidgets;

// What the Setup tab needs of the main window: the device, the job queue, its tick and its messages.
struct SetupPagePorts {
    std::function<void(const QString &command)> SendCommand;
    std::function<void(qint16 job, qint32 argument)> AddJob;
    std::function<qint64()> JobTickMs; // the job timer's interval
    std::function<QStringList()> TakeSetupAcknowledges;
    std::function<bool()> LinkOpen; // the device's port is open
    std::function<void(const QString &message)> DisplayErrorMessage;
    // The memory usage text of the status bar; none leaves it as it is.
    std::function<void(const std::optional<QString> &text)> ShowMemoryUsage;
    // The room the window keeps below its panels (twips); pop-up lists are cut above it.
    std::function<int()> WindowBottomReserve;
    std::function<void(bool active)> SetTransferActive;
    std::function<void(bool storage)> StartHighlight;
};

// The controls of the Setup tab that the window builds and lays out; the page fills and wires them.
struct SetupPageControls {
    UserComboBox *StoredSetups = nullptr;
    QWidget *TableBody = nullptr;
    QWidget *TableHeader = nullptr;
    QPushButton *ApplySetup = nullptr;
    QPushButton *SaveSetup = nullptr;
};

// The Setup tab: the stored-setup selector and its list, the setup table's controls and cells, their editing,
// the setup files and the transfer of the shown setup.
class SetupPage : public QObject, public SetupView {
public:
    // The setup list is the window's; the controls come with Build.
    SetupPage(QWidget *window, AppContext &ctx, LinkRecords &records, ChoiceTables &tables);
    ~SetupPage() override;
    void Build(SetupModule &setup, SetupPageControls controls, SetupPagePorts ports);

    // The setup table: its logic and its controls, shown from the logic's cells.
    std::unique_ptr<SetupTable> SetupCells;
    // Editing: the cells' pop-up list, and the transfer of the shown setup (job 25's step).
    std::unique_ptr<SetupEditor> SetupEdit;
    std::unique_ptr<SetupTransferJob> SetupTransfer;
    SetupTableWidgets &Widgets() const { return *m_table; }
    SetupTableWidgets *TableWidgets() const { return m_table.get(); } // null before Build
    UserComboBox *StoredSetupsBox() const { return m_controls.StoredSetups; }
    QListWidget *StoredSetupsList() const;
    QPushButton *ApplySetupButton() const { return m_controls.ApplySetup; }
    QPushButton *SaveSetupButton() const { return m_controls.SaveSetup; }
    SetupPopupList *CellList() const { return m_cellList; }
    void ShowSetupTableCells();
    void ClearSetupHighlight(SetupHighlight which);
    void OpenCellList(const CellRef &cell);
    void CloseCellList();

    // The setup logic's side of the page.
    void SafeDoEvents() override;
    void ClearStoredSetups() override;
    void AddStoredSetup(const QString &caption) override;
    void SetStoredSetupsListIndex(int index) override;
    void ShowSetup(int n) override;
    void ShowSetupName(int n) override;
    void EnableSetupCommands() override;
    void ShowDisplaySetup() override;
    void ShowSetupOptions();
    void ShowPrintSetup();
    void ShowStorageSetup();

    // The stored-setup selector.
    void ucbStoredSetups_ButtonClick();
    void ucbStoredSetups_Change();
    void lstStoredSetups_Click();
    void HideStoredSetupsList();

    // The setup files: Open and Save as.
    void OpenSetup();
    void SaveSetup();
    void cConfiguration_OnError(int errorCode);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildTable();
    void buildEditing();
    void displayBoxClicked(int v, bool location);
    LabelDeviceSettings *cellWidget(const CellRef &cell) const;
    void wireCell(LabelDeviceSettings *w, const CellRef &cell);
    QRect listPlace(QListWidget &list, QPoint at, QSize designed, int cutAddendTwips) const;
    void setApplyEnabled(bool enabled);

    QWidget *m_window;
    AppContext &m_ctx;
    LinkRecords &m_records;
    ChoiceTables &m_tables;
    SetupModule *m_setup = nullptr;
    SetupPageControls m_controls;
    SetupPagePorts m_ports;
    std::unique_ptr<SetupTableWidgets> m_table;
    SetupPopupList *m_cellList = nullptr;
    CellRef m_openCell;
    // Closes the stored-setup list when its selector moves or is hidden (another tab, the window resized);
    // a child of the list.
    PlaceWatch *m_storedSetupsWatch = nullptr;
    // Apply's state as the edits and the selector leave it; a waiting transfer greys it meanwhile.
    bool m_applyEnabled = false;
};
