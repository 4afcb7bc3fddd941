#include "mainwindow/frmFieldbench.h"

#include "link/AppContext.h"
#include "link/DeviceState.h"
#include "link/LinkRecords.h"
#include "link/LocalFiles.h"
#include "link/TimeTexts.h"
#include "mainwindow/FileInfoPanel.h"
#include "mainwindow/frmFieldbenchPictures.h"
#include "storage/FileInfoTexts.h"
#include "storage/StorageList.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidget>

// The Data tab: the stored-measurement list, its rows' states and the file information panel.

namespace {

const QColor ScheduledEraseColour(0xC0, 0xC0, 0xC0);

int rowTag(const QTreeWidgetItem *row) {
    return row ? row->data(StorageColumn::Name, Qt::UserRole).toInt() : -1;
}

void setColumnText(QTreeWidgetItem *row, int column, const QString &text) {
    if (row->text(column) != text)
        row->setText(column, text);
}

// A ghosted row waits for its erase; its text is dimmed. The grey of a scheduled erase is set apart.
void setRowGhosted(QTreeWidgetItem *row, bool ghosted) {
    row->setData(StorageColumn::Name, Qt::UserRole + 1, ghosted);
    for (int c = 0; c < row->columnCount(); ++c) {
        if (ghosted)
            row->setForeground(c, QBrush(QColor(Qt::gray)));
        else
            row->setData(c, Qt::ForegroundRole, QVariant());
    }
}

// Forwards the list's focus and key events to the window's handlers.
class StorageListEventFilter : public QObject {
public:
    explicit StorageListEventFilter(frmFieldbench &window) : QObject(&window), m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (!menuFocus(event))
                m_window.lvStorageFiles_GotFocus();
            break;
        case QEvent::FocusOut:
            if (!menuFocus(event))
                m_window.lvStorageFiles_LostFocus();
            break;
        case QEvent::KeyPress:
            if (m_window.lvStorageFiles_KeyPress(*static_cast<QKeyEvent *>(event)))
                return true;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // A menu opening or closing takes the focus only for a moment: the entries keep what the list gave them.
    static bool menuFocus(QEvent *event) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        return reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason;
    }

    frmFieldbench &m_window;
};

} // namespace

LocalFileContext frmFieldbench::LocalFiles() const {
    const DeviceStateRecord &s = m_records.DeviceState;
    return LocalFileContext{
        m_ctx,        s.DeviceSerialNumber.Value, m_port->SelectedFtdiSerial(), s.FirmwareVersion[0],
        s.DeviceType, Shown().DefaultUser};
}

void frmFieldbench::connectStorageList() {
    lvStorageFiles->installEventFilter(new StorageListEventFilter(*this));
    // A row's drag would offer an unrelated fixed file, so the list starts none.
    lvStorageFiles->setDragEnabled(false);
    connect(lvStorageFiles, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *row, int) { lvStorageFiles_ItemClick(row); });
}

void frmFieldbench::UpdateStorageFileList() {
    StorageRows built = BuildStorageRows(LocalFiles(), m_records.Storage.StorageFiles, m_records.DeviceState);
    const int wanted = int(built.Rows.size());
    while (lvStorageFiles->topLevelItemCount() > wanted)
        delete lvStorageFiles->takeTopLevelItem(lvStorageFiles->topLevelItemCount() - 1);
    for (int r = 0; r < wanted; ++r) {
        const StorageRow &row = built.Rows[size_t(r)];
        QTreeWidgetItem *item = lvStorageFiles->topLevelItem(r);
        if (!item) {
            item = new QTreeWidgetItem(lvStorageFiles);
            item->setIcon(StorageColumn::Name, FieldbenchPictures::TabImage(5, 16));
        }
        setColumnText(item, StorageColumn::Name, row.Name);
        setColumnText(item, StorageColumn::StartTime, row.StartTime);
        setRowGhosted(item, row.Ghosted);
        item->setData(StorageColumn::Name, Qt::UserRole, row.Tag);
        setColumnText(item, StorageColumn::Size, row.Size);
        setColumnText(item, StorageColumn::Status, row.Status);
    }
    m_records.DeviceState.UsedFlashBlocks = qint16(built.UsedBlocks);
    PanelStorageFiles_Resize(); // the columns fit the new texts
    const QString key = SelectedTabKey();
    if (key.endsWith(QLatin1Char('2')) || key.endsWith(QLatin1Char('5')))
        DisplayFreeMemory();
}

void frmFieldbench::DisplayFreeMemory() {
    QLabel *panel = StatusPanel(StatusBarPanel::DynamicInfo);
    if (!panel)
        return;
    const std::optional<QString> text = FreeMemoryText(m_records.DeviceState, m_ctx.Regional.DecimalSeparator);
    if (!text)
        panel->clear();
    else if (panel->text() != *text)
        panel->setText(*text);
}

void frmFieldbench::DisplayTempFileState(int index, int state) {
    const QString text = TempFileStateText(state, BlinkPhase);
    for (int r = 0; r < lvStorageFiles->topLevelItemCount(); ++r) {
        QTreeWidgetItem *row = lvStorageFiles->topLevelItem(r);
        if (rowTag(row) == index)
            setColumnText(row, StorageColumn::Status, text);
    }
}

void frmFieldbench::DisplayStorageFileTime(int index) {
    const ::StorageFileList &files = m_records.Storage.StorageFiles;
    if (index < 0 || index >= int(files.size()))
        return;
    const QString text = FormatStorageFileTime(files[size_t(index)]);
    for (int r = 0; r < lvStorageFiles->topLevelItemCount(); ++r) {
        QTreeWidgetItem *row = lvStorageFiles->topLevelItem(r);
        if (rowTag(row) == index)
            setColumnText(row, StorageColumn::StartTime, text);
    }
    PanelStorageFiles_Resize();
    bool ok = false;
    if (StorageListTag.toInt(&ok) == index && ok)
        PanelFileInfo->SetFileTime(text);
}

QTreeWidgetItem *frmFieldbench::SelectedStorageRow() const {
    QTreeWidgetItem *current = lvStorageFiles->currentItem();
    if (current && current->isSelected())
        return current;
    const QList<QTreeWidgetItem *> selected = lvStorageFiles->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void frmFieldbench::DisplayFileInfo(int n) {
    ::StorageFileList &files = m_records.Storage.StorageFiles;
    if (n < 0 || n >= int(files.size()))
        return;
    if (const std::optional<int> code = FileRowStateCode(files[size_t(n)], m_records.DeviceState))
        DisplayTempFileState(n, *code);

    QTreeWidgetItem *selected = SelectedStorageRow();
    if (!selected || rowTag(selected) == n)
        PanelFileInfo->Show(BuildFileInfoTexts(files[size_t(n)], Tables.SynchronisationTable[0].Name,
                                               Tables.SynchronisationTable[1].Name, m_ctx.Regional.DecimalSeparator));

    const StorageRowUpkeep upkeep = RowUpkeepOf(files[size_t(n)]);
    bool removed = false;
    for (int r = lvStorageFiles->topLevelItemCount(); r-- > 0;) {
        QTreeWidgetItem *row = lvStorageFiles->topLevelItem(r);
        if (rowTag(row) != n)
            continue;
        switch (upkeep) {
        case StorageRowUpkeep::Remove:
            row->setSelected(false);
            PanelFileInfo->setFocus();
            delete lvStorageFiles->takeTopLevelItem(r);
            removed = true;
            break;
        case StorageRowUpkeep::Grey:
            row->setSelected(false);
            PanelFileInfo->setFocus();
            setRowGhosted(row, true);
            for (int c = 0; c < row->columnCount(); ++c)
                row->setForeground(c, QBrush(ScheduledEraseColour));
            lvStorageFiles->viewport()->update();
            break;
        case StorageRowUpkeep::Size:
            setColumnText(row, StorageColumn::Size, StorageSizeText(files[size_t(n)].FileSize));
            break;
        }
    }
    if (removed) {
        RemoveErasedStorageFile(m_records.Storage, n);
        UpdateStorageFileList();
    }
}

void frmFieldbench::lvStorageFiles_ItemClick(QTreeWidgetItem *row) {
    const ::StorageFileList &files = m_records.Storage.StorageFiles;
    const int index = rowTag(row);
    // A row that lost its file ends the handler quietly.
    if (index <= 0 || index >= int(files.size()))
        return;
    const StorageFileRecord &file = files[size_t(index)];
    if (!(file.StorageFileFlags & StatusFileInfo))
        sendCommand(QStringLiteral("gsfi ") + QString::number(file.FileID));
    if (QAction *saveAs = CommandItem(Command::DownloadSelectedMeasurements))
        saveAs->setEnabled(StorageFileExportable(file, m_records.DeviceState));
    DisplayFileInfo(index);
    StorageListTag = QString::number(index);
}

void frmFieldbench::lvStorageFiles_GotFocus() {
    const ::StorageFileList &files = m_records.Storage.StorageFiles;
    const int index = rowTag(SelectedStorageRow());
    const bool exportable = index > 0 && index < int(files.size())
                                ? StorageFileExportable(files[size_t(index)], m_records.DeviceState)
                                : true;
    if (QAction *a = CommandItem(Command::DownloadSelectedMeasurements))
        a->setEnabled(exportable);
    const int state = m_records.DeviceState.DeviceState.Value;
    if (QAction *a = CommandItem(Command::DeleteSelectedMeasurements))
        a->setEnabled(!MeasurementOpen(state));
    StorageListHasFocus = true;
}

void frmFieldbench::lvStorageFiles_LostFocus() {
    for (const Command c : {Command::DownloadSelectedMeasurements, Command::DeleteSelectedMeasurements})
        if (QAction *a = CommandItem(c))
            a->setEnabled(false);
    StorageListHasFocus = false;
    StorageListTag.clear();
}

bool frmFieldbench::lvStorageFiles_KeyPress(const QKeyEvent &event) {
    if (event.key() == Qt::Key_Delete) {
        DeleteSelectedMeasurements();
        return true;
    }
    if (event.key() == Qt::Key_A && (event.modifiers() & Qt::ControlModifier)) {
        if (SelectedStorageRow())
            lvStorageFiles->selectAll();
        return true;
    }
    return false;
}
