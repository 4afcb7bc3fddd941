#pragma once

#include "mainwindow/frmFieldbenchCommandTable.h"
#include "session/WindowViews.h"
#include "storage/StorageList.h"

#include <QObject>
#include <QString>
#include <array>
#include <functional>

class QAction;
class QKeyEvent;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class FileInfoPanel;
struct AppContext;
struct ChoiceTables;
struct LinkRecords;
struct LocalFileContext;

// What the Data tab needs of the main window: its menu commands, the device and the job queue.
struct StoragePagePorts {
    // The item whose click runs the command; null when there is none.
    std::function<QAction *(Command)> CommandItem;
    std::function<void(const QString &command)> SendCommand;
    std::function<void(qint16 job, qint32 argument)> AddJob;
    std::function<LocalFileContext()> LocalFiles;
    // The blink phase of the rows' state texts.
    std::function<bool()> BlinkPhase;
    // The list's rows were rebuilt: the free memory shown follows them.
    std::function<void()> ListUpdated;
    // The window's own delete command, which the Del key runs.
    std::function<void()> DeleteSelected;
};

// The Data tab: the stored-measurement list, its rows' states, its commands and the file information panel.
class StoragePage : public QObject, public StorageListView {
public:
    StoragePage(QWidget *page, AppContext &ctx, LinkRecords &records, const ChoiceTables &tables,
                StoragePagePorts ports);
    ~StoragePage() override;

    QTreeWidget *List() const { return lvStorageFiles; }
    FileInfoPanel *FileInfo() const { return PanelFileInfo; }

    void UpdateStorageFileList() override;
    void DisplayFileInfo(int index) override;
    void DisplayTempFileState(int index, int state) override;
    void ShowRecordedFileState() override;
    void DisplayStorageFileTime(int index) override;

    // The list's own Tag: the StorageFiles index of the row last clicked, "" when none.
    QString StorageListTag;
    bool StorageListHasFocus = false;
    // The list's events.
    void lvStorageFiles_ItemClick(QTreeWidgetItem *row);
    void lvStorageFiles_GotFocus();
    void lvStorageFiles_LostFocus();
    bool lvStorageFiles_KeyPress(const QKeyEvent &event); // true when handled
    QTreeWidgetItem *SelectedStorageRow() const;
    // Every row of the file (of all files for -1) loses its ghosted look.
    void ClearStorageRowGhost(int index);

    // The list's commands; the download marks the channels of the chosen files in channels (null: none).
    void EnableFileCommands(bool enable);
    void DeleteSelectedMeasurements();
    void DeleteAllMeasurements();
    void DownloadSelectedMeasurements(std::array<qint16, 31> *channels);
    void ResetStorageFileID();

    // The panel and the list share the page; the list's columns fit their texts.
    void Resize();
    // The list's column widths (pixels), each made wide enough for its texts.
    void FitStorageColumns(std::array<int, 4> widths);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A command the user confirmed that was not carried out because the meter went: a log line and the message.
    void tellMeterLost(const QString &procedure, const QString &logText, const QString &message);
    // The panel shows a file of the meter's list, or nothing: it is emptied when the list as shown no longer holds it.
    void keepFileInfoToList(const StorageRows &list);
    void showFileInfo(const StorageFileRecord &file);

    QWidget *m_page;
    AppContext &m_ctx;
    LinkRecords &m_records;
    const ChoiceTables &m_tables;
    StoragePagePorts m_ports;
    FileInfoPanel *PanelFileInfo = nullptr;
    QTreeWidget *lvStorageFiles = nullptr;
    // The recording the rows show, as the meter last reported it.
    std::optional<RecordedFile> m_recordedShown;
    // The file the panel shows: its number and its ID.
    struct PanelFile {
        int FileID = 0;
        qint32 MeasurementID = 0;
    };
    std::optional<PanelFile> m_panelFile;
};
