/*
 * Shows the device's stored measurement files as list rows, with a panel of details beside them,
 * and turns the delete and download commands into flags on the file records plus one queued job.
 * Each row keeps the index of its record as a tag, and the handlers go from row to record through
 * it. UpdateStorageFileList() rebuilds the rows from the records, and the smaller display methods
 * patch single rows until the next rebuild. Focus and clicks on the list decide which menu entries
 * are enabled. Commands that ask the user a question compare the meter before and after it.
 */
#include "mainwindow/StoragePage.h"

#include "core/Log.h"
#include "link/AppContext.h"
#include "link/DeviceState.h"
#include "link/LinkRecords.h"
#include "link/LocalFiles.h"
#include "link/TimeTexts.h"
#include "mainwindow/FileInfoPanel.h"
#include "mainwindow/frmFieldbenchPictures.h"
#include "platform/Prompts.h"
#include "session/Session.h"
#include "setup/ChoiceTables.h"
#include "storage/FileInfoTexts.h"
#include "storage/StorageJobs.h"
#include "storage/StorageList.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidget>
#include <utility>

namespace {

const QColor ScheduledEraseColour(0xC0, 0xC0, 0xC0);

// A null row gives -1 and a row without a tag gives 0. The click, focus and command handlers
// accept indexes above 0, so both cases fall out there.
int rowTag(const QTreeWidgetItem *row) {
    return row ? row->data(StorageColumn::Name, Qt::UserRole).toInt() : -1;
}

// Writes only a changed text, so a refresh that brings the same values leaves the row alone.
void setColumnText(QTreeWidgetItem *row, int column, const QString &text) {
    if (row->text(column) != text)
        row->setText(column, text);
}

// A ghosted row waits for its erase; its text is dimmed. The grey of a scheduled erase is set apart.
void setRowGhosted(QTreeWidgetItem *row, bool ghosted) {
    // The ghost flag sits in the role after the tag's, so both live on the name column without
    // overwriting each other.
    row->setData(StorageColumn::Name, Qt::UserRole + 1, ghosted);
    for (int c = 0; c < row->columnCount(); ++c) {
        // An empty variant removes the row's own brush, so the text returns to the view's palette
        // colour. This also clears the lighter grey of a scheduled erase.
        if (ghosted)
            row->setForeground(c, QBrush(QColor(Qt::gray)));
        else
            row->setData(c, Qt::ForegroundRole, QVariant());
    }
}

// Leaves the same marks as setRowGhosted() with true. The delete commands use it to dim rows at
// once, before the queued job has run.
void ghostStorageRow(QTreeWidgetItem *row) {
    row->setData(StorageColumn::Name, Qt::UserRole + 1, true);
    for (int c = 0; c < row->columnCount(); ++c)
        row->setForeground(c, QBrush(QColor(Qt::gray)));
}

// A menu opening or closing takes the focus only for a moment: the entries keep what the list gave them.
bool menuFocus(QEvent *event) {
    // The cast is valid only for focus events, so call this from the FocusIn and FocusOut cases
    // alone. Without the test, opening a menu would run the lost-focus handler and grey the
    // entries the user is about to pick.
    const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
    return reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason;
}

} // namespace

StoragePage::StoragePage(QWidget *page, AppContext &ctx, LinkRecords &records, const ChoiceTables &tables,
                         StoragePagePorts ports)
    : m_page(page), m_ctx(ctx), m_records(records), m_tables(tables), m_ports(std::move(ports)) {
    PanelFileInfo = new FileInfoPanel(page);
    auto *image = new QLabel(PanelFileInfo);
    image->setObjectName(QStringLiteral("Image1"));
    image->setPixmap(FieldbenchPictures::TabImage(5, 32));
    image->setGeometry(TwipsToPixels(120), TwipsToPixels(120), 32, 32);
    lvStorageFiles = new QTreeWidget(page);
    lvStorageFiles->setObjectName(QStringLiteral("lvStorageFiles"));
    lvStorageFiles->setRootIsDecorated(false);
    lvStorageFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvStorageFiles->setAlternatingRowColors(true);
    // FitStorageColumns() sets each width itself; a stretched last section would override the one
    // it gives that column.
    lvStorageFiles->header()->setStretchLastSection(false);
    // The list merely signals a right click; whoever is connected to customContextMenuRequested
    // has to show the menu.
    lvStorageFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    lvStorageFiles->installEventFilter(this);
    // A row's drag would offer an unrelated fixed file, so the list starts none.
    lvStorageFiles->setDragEnabled(false);
    // itemClicked comes from the mouse, so moving through the rows with the arrow keys does not
    // call the handler.
    connect(lvStorageFiles, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *row, int) { lvStorageFiles_ItemClick(row); });
}

// The body runs before the members are destroyed, so m_ports still works when the handlers use it.
// Deleting a child widget also takes it off its parent, so the page will not delete it again.
StoragePage::~StoragePage() {
    // The list reports its lost focus to the handlers, which still reach the window.
    delete lvStorageFiles;
}

bool StoragePage::eventFilter(QObject *watched, QEvent *event) {
    if (watched == lvStorageFiles) {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (!menuFocus(event))
                lvStorageFiles_GotFocus();
            break;
        case QEvent::FocusOut:
            if (!menuFocus(event))
                lvStorageFiles_LostFocus();
            break;
        case QEvent::KeyPress:
            // A key the handler has dealt with stops here, so the tree does not act on it as well.
            // Focus events go on to the list in either case.
            if (lvStorageFiles_KeyPress(*static_cast<QKeyEvent *>(event)))
                return true;
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void StoragePage::UpdateStorageFileList() {
    StorageRows built = BuildStorageRows(m_ports.LocalFiles(), m_records.Storage.StorageFiles, m_records.DeviceState);
    const int wanted = int(built.Rows.size());
    // Rows are reused by position instead of cleared, so the selection stays with the position and
    // not with the file. With 5 rows shown and 3 wanted, the last two are deleted and the first
    // three are overwritten.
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
    keepFileInfoToList(built);
    // Remembers what the fresh rows show, so that ShowRecordedFileState() redraws only on a later
    // change.
    m_recordedShown = FileRecordedNow(m_records.DeviceState);
    Resize(); // the columns fit the new texts
    // Comes last, when rows, panel and column widths already agree.
    m_ports.ListUpdated();
}

// The blink phase is read at each call, so repeating a call with the same state may give another
// text.
void StoragePage::DisplayTempFileState(int index, int state) {
    const QString text = TempFileStateText(state, m_ports.BlinkPhase());
    for (int r = 0; r < lvStorageFiles->topLevelItemCount(); ++r) {
        QTreeWidgetItem *row = lvStorageFiles->topLevelItem(r);
        if (rowTag(row) == index)
            setColumnText(row, StorageColumn::Status, text);
    }
}

// Redraws just the rows touched by a change of the recorded file. When recording moves from file 7
// to file 8, both rows get a new status; when it starts from nothing with file 8, only that row
// does.
void StoragePage::ShowRecordedFileState() {
    const std::optional<RecordedFile> now = FileRecordedNow(m_records.DeviceState);
    if (now == m_recordedShown)
        return;
    // Stores the new value as shown and hands back the old one, which is needed to find the row
    // that has stopped recording.
    const std::optional<RecordedFile> before = std::exchange(m_recordedShown, now);
    const ::StorageFileList &files = m_records.Storage.StorageFiles;
    for (int r = 0; r < lvStorageFiles->topLevelItemCount(); ++r) {
        const int index = rowTag(lvStorageFiles->topLevelItem(r));
        if (index <= 0 || index >= int(files.size()))
            continue;
        const StorageFileRecord &file = files[size_t(index)];
        if ((before && before->FileNumber == file.FileID) || (now && now->FileNumber == file.FileID))
            DisplayTempFileState(index, StorageRowStateCode(file, m_records.DeviceState));
    }
}

void StoragePage::DisplayStorageFileTime(int index) {
    const ::StorageFileList &files = m_records.Storage.StorageFiles;
    if (index < 0 || index >= int(files.size()))
        return;
    const QString text = FormatStorageFileTime(files[size_t(index)]);
    for (int r = 0; r < lvStorageFiles->topLevelItemCount(); ++r) {
        QTreeWidgetItem *row = lvStorageFiles->topLevelItem(r);
        if (rowTag(row) == index)
            setColumnText(row, StorageColumn::StartTime, text);
    }
    // The new text may be wider than the column, so the widths are fitted again.
    Resize();
    bool ok = false;
    // The tag is the index of the last clicked row as text, and it is cleared when the list loses
    // focus. The conversion then fails with 0, and the test of ok keeps that from passing for
    // index 0.
    if (StorageListTag.toInt(&ok) == index && ok)
        PanelFileInfo->SetFileTime(text);
}

// The current row can be unselected, for example after a Ctrl+click on it, so the first selected
// row stands in for it. Null means that nothing is selected.
QTreeWidgetItem *StoragePage::SelectedStorageRow() const {
    QTreeWidgetItem *current = lvStorageFiles->currentItem();
    if (current && current->isSelected())
        return current;
    const QList<QTreeWidgetItem *> selected = lvStorageFiles->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void StoragePage::DisplayFileInfo(int n) {
    ::StorageFileList &files = m_records.Storage.StorageFiles;
    if (n < 0 || n >= int(files.size()))
        return;
    // No code means that the status text stays as it is.
    if (const std::optional<int> code = FileRowStateCode(files[size_t(n)], m_records.DeviceState))
        DisplayTempFileState(n, *code);

    // News about one file must not replace the details of another that the user has selected. The
    // panel therefore changes only when nothing is selected or the selected row is this file's.
    QTreeWidgetItem *selected = SelectedStorageRow();
    if (!selected || rowTag(selected) == n) {
        const StorageFileRecord &file = files[size_t(n)];
        showFileInfo(file);
        // Both IDs are kept so that keepFileInfoToList() can tell later whether the file shown is
        // still in the list.
        m_panelFile = PanelFile{file.FileID, file.MeasurementID};
    }

    const StorageRowUpkeep upkeep = RowUpkeepOf(files[size_t(n)]);
    bool removed = false;
    // Runs from the last row to the first, because taking out row r shifts the rows below it. With
    // 3 rows it visits 2, 1 and 0.
    for (int r = lvStorageFiles->topLevelItemCount(); r-- > 0;) {
        QTreeWidgetItem *row = lvStorageFiles->topLevelItem(r);
        if (rowTag(row) != n)
            continue;
        switch (upkeep) {
        case StorageRowUpkeep::Remove:
            row->setSelected(false);
            // If the list had the focus, this runs lvStorageFiles_LostFocus(), which greys the
            // download and delete entries and clears StorageListTag.
            PanelFileInfo->setFocus();
            delete lvStorageFiles->takeTopLevelItem(r);
            removed = true;
            break;
        case StorageRowUpkeep::Grey:
            row->setSelected(false);
            PanelFileInfo->setFocus();
            setRowGhosted(row, true);
            // Must follow setRowGhosted(), which paints the ordinary ghost grey and would
            // otherwise cover this one.
            for (int c = 0; c < row->columnCount(); ++c)
                row->setForeground(c, QBrush(ScheduledEraseColour));
            lvStorageFiles->viewport()->update();
            break;
        case StorageRowUpkeep::Size:
            setColumnText(row, StorageColumn::Size, StorageSizeText(files[size_t(n)].FileSize));
            break;
        }
    }
    // The record goes only after the loop, which still reads files[n]. The rebuild then gives the
    // rows tags that match the changed records.
    if (removed) {
        RemoveErasedStorageFile(m_records.Storage, n);
        UpdateStorageFileList();
    }
}

void StoragePage::showFileInfo(const StorageFileRecord &file) {
    PanelFileInfo->Show(BuildFileInfoTexts(file, m_tables.SynchronisationTable[0].Name,
                                           m_tables.SynchronisationTable[1].Name, m_ctx.Regional.DecimalSeparator));
}

// Empties the panel once its file has left the list. A file with the same FileID but another
// MeasurementID counts as a different file.
void StoragePage::keepFileInfoToList(const StorageRows &list) {
    if (!m_panelFile)
        return;
    const ::StorageFileList &files = m_records.Storage.StorageFiles;
    // A new link, or none, starts from an empty list.
    for (const StorageRow &row : list.Rows) {
        // The tag is used unchecked, so the list passed in must have been built from the present
        // records, as UpdateStorageFileList() does.
        const StorageFileRecord &file = files[size_t(row.Tag)];
        if (file.FileID == m_panelFile->FileID && file.MeasurementID == m_panelFile->MeasurementID)
            return;
    }
    // A record that holds nothing shows every row as the window was created.
    showFileInfo(StorageFileRecord{});
    // With no file remembered, later rebuilds return early until DisplayFileInfo() fills the panel
    // again.
    m_panelFile.reset();
}

void StoragePage::lvStorageFiles_ItemClick(QTreeWidgetItem *row) {
    const ::StorageFileList &files = m_records.Storage.StorageFiles;
    const int index = rowTag(row);
    // A row that lost its file ends the handler quietly.
    if (index <= 0 || index >= int(files.size()))
        return;
    const StorageFileRecord &file = files[size_t(index)];
    // A record without this flag is requested from the device by its FileID; for FileID 12 the
    // command is "gsfi 12".
    if (!(file.StorageFileFlags & StatusFileInfo))
        m_ports.SendCommand(QStringLiteral("gsfi ") + QString::number(file.FileID));
    if (QAction *saveAs = m_ports.CommandItem(Command::DownloadSelectedMeasurements))
        saveAs->setEnabled(StorageFileExportable(file, m_records.DeviceState));
    // This may remove the record and rebuild the list, so the reference to the file must not be
    // used after it.
    DisplayFileInfo(index);
    StorageListTag = QString::number(index);
}

void StoragePage::lvStorageFiles_GotFocus() {
    const ::StorageFileList &files = m_records.Storage.StorageFiles;
    const int index = rowTag(SelectedStorageRow());
    // Without a selected row that has a record, the download entry is enabled anyway; the command
    // itself returns when the selection is empty.
    const bool exportable = index > 0 && index < int(files.size())
                                ? StorageFileExportable(files[size_t(index)], m_records.DeviceState)
                                : true;
    if (QAction *a = m_ports.CommandItem(Command::DownloadSelectedMeasurements))
        a->setEnabled(exportable);
    const int state = m_records.DeviceState.DeviceState.Value;
    // Deleting stays greyed while the device's state counts as an open measurement.
    if (QAction *a = m_ports.CommandItem(Command::DeleteSelectedMeasurements))
        a->setEnabled(!MeasurementOpen(state));
    StorageListHasFocus = true;
}

void StoragePage::lvStorageFiles_LostFocus() {
    for (const Command c : {Command::DownloadSelectedMeasurements, Command::DeleteSelectedMeasurements})
        if (QAction *a = m_ports.CommandItem(c))
            a->setEnabled(false);
    StorageListHasFocus = false;
    // With the tag empty, EnableFileCommands() will not enable the download entry again until
    // another row is clicked.
    StorageListTag.clear();
}

bool StoragePage::lvStorageFiles_KeyPress(const QKeyEvent &event) {
    if (event.key() == Qt::Key_Delete) {
        m_ports.DeleteSelected();
        return true;
    }
    if (event.key() == Qt::Key_A && (event.modifiers() & Qt::ControlModifier)) {
        // Ctrl+A selects all rows only if one is selected already. The key is swallowed either
        // way, so the tree's own select-all does not run.
        if (SelectedStorageRow())
            lvStorageFiles->selectAll();
        return true;
    }
    return false;
}

// The commands of the list: they mark files and queue the jobs that do the work.

void StoragePage::EnableFileCommands(bool enable) {
    // Enabling respects the list's state: delete needs the focus in the list and download needs a
    // clicked row, and otherwise the entry keeps its state. Disabling greys delete and leaves
    // download to the focus handlers.
    if (enable) {
        if (QAction *a = m_ports.CommandItem(Command::DeleteSelectedMeasurements); a && StorageListHasFocus)
            a->setEnabled(true);
        if (QAction *a = m_ports.CommandItem(Command::DownloadSelectedMeasurements); a && !StorageListTag.isEmpty())
            a->setEnabled(true);
    } else if (QAction *a = m_ports.CommandItem(Command::DeleteSelectedMeasurements)) {
        a->setEnabled(false);
    }
    if (QAction *a = m_ports.CommandItem(Command::DeleteAllMeasurements))
        a->setEnabled(enable);
    if (QAction *a = m_ports.CommandItem(Command::ResetStorageFileID)) {
        // Other device types get the entry hidden as well as disabled.
        const bool is2144 = m_records.DeviceState.DeviceType == 2144;
        a->setVisible(is2144);
        a->setEnabled(is2144 && enable);
    }
}

void StoragePage::DeleteAllMeasurements() {
    // Taken before the question, because the link can change while the message box is open.
    const MeterAtQuestion meter = MeterAtQuestion::Of(m_records.DeviceState);
    // A list emptied during the question also counts as a lost meter: 12 rows before and 0 after
    // stop the erase, while 0 before and 0 after do not.
    const int rows = lvStorageFiles->topLevelItemCount();
    if (!m_ctx.prompts ||
        m_ctx.prompts->MsgBox(QStringLiteral("Delete all measurements?"), Prompts::vbYesNo | Prompts::vbQuestion,
                              QString::fromLatin1(AppContext::ProgramName)) != Prompts::vbYes)
        return;
    // The list the user said Yes to went with its meter: marking another meter's list would erase what no one asked.
    if (!meter.StayedIn(m_records.DeviceState) || (rows > 0 && lvStorageFiles->topLevelItemCount() == 0)) {
        tellMeterLost(QStringLiteral("DeleteAllMeasurements"), QStringLiteral("no file erased"),
                      MeterLostEraseMessage({}));
        return;
    }
    ::StorageFileList &files = m_records.Storage.StorageFiles;
    // Walks the rows as they are after the question. A row without a valid record is dimmed but
    // flags nothing.
    for (int r = 0; r < lvStorageFiles->topLevelItemCount(); ++r) {
        QTreeWidgetItem *row = lvStorageFiles->topLevelItem(r);
        ghostStorageRow(row);
        const int index = rowTag(row);
        if (index > 0 && index < int(files.size()))
            files[size_t(index)].StorageFileFlags |= StatusEraseMarked;
    }
    m_ports.AddJob(Jobs::DeleteFiles, 0);
}

// The log entry is written even without prompts, and the message box needs them. A typical entry
// ends in "frmFieldbench.ResetStorageFileID.Error: meter lost, RSFI not sent".
void StoragePage::tellMeterLost(const QString &procedure, const QString &logText, const QString &message) {
    m_ctx.WriteLog(LogTime() + QStringLiteral(": frmFieldbench.") + procedure + QStringLiteral(".Error: meter lost, ") +
                   logText);
    if (m_ctx.prompts)
        m_ctx.prompts->MsgBox(message, Prompts::vbOKOnly, QString::fromLatin1(AppContext::ProgramName));
}

void StoragePage::DeleteSelectedMeasurements() {
    const QList<QTreeWidgetItem *> selected = lvStorageFiles->selectedItems();
    if (selected.isEmpty())
        return;
    ::StorageFileList &files = m_records.Storage.StorageFiles;
    for (QTreeWidgetItem *row : selected) {
        ghostStorageRow(row);
        const int index = rowTag(row);
        if (index > 0 && index < int(files.size()))
            files[size_t(index)].StorageFileFlags |= StatusEraseMarked;
    }
    // One job serves all the marked files, so it is queued once, after the last flag is set.
    m_ports.AddJob(Jobs::DeleteFiles, 0);
}

// Marks the selected files and, if channels is given, reports which channels they use together.
// Files with intervals on entries 0 and 2 and on 2 and 5 set entries 0, 2 and 5 to 1. The array is
// zeroed first, so an empty selection leaves it all 0.
void StoragePage::DownloadSelectedMeasurements(std::array<qint16, 31> *channels) {
    if (channels)
        channels->fill(0);
    const QList<QTreeWidgetItem *> selected = lvStorageFiles->selectedItems();
    if (selected.isEmpty())
        return;
    ::StorageFileList &files = m_records.Storage.StorageFiles;
    for (QTreeWidgetItem *row : selected) {
        const int index = rowTag(row);
        if (index <= 0 || index >= int(files.size()))
            continue;
        StorageFileRecord &file = files[size_t(index)];
        file.StorageFileFlags |= StatusDownloadMarked;
        // A null channels ends the loop before its first pass, so the file is marked without any
        // channel report.
        for (size_t i = 0; channels && i < channels->size(); ++i)
            if (file.StorageIntervals[i] > 0)
                (*channels)[i] = 1;
    }
    m_ports.AddJob(Jobs::DownloadMeasurements, 1);
}

void StoragePage::ResetStorageFileID() {
    qint64 highest = 0;
    const ::StorageFileList &files = m_records.Storage.StorageFiles;
    // Starts at 1, since entry 0 is not treated as a file here. Measurement IDs 4, 9 and 7 offer
    // 10, and no files offer 1.
    for (size_t i = 1; i < files.size(); ++i)
        highest = std::max<qint64>(highest, files[i].MeasurementID);
    const QString text =
        QStringLiteral("Reset Next Storage File ID to ID=") + QString::number(highest + 1) + QStringLiteral(" ?");
    const MeterAtQuestion meter = MeterAtQuestion::Of(m_records.DeviceState);
    if (!m_ctx.prompts || m_ctx.prompts->MsgBox(text, Prompts::vbYesNo | Prompts::vbQuestion,
                                                QString::fromLatin1(AppContext::ProgramName)) != Prompts::vbYes)
        return;
    // The ID offered was this meter's: another meter, or none, is not reset.
    if (!meter.StayedIn(m_records.DeviceState)) {
        tellMeterLost(
            QStringLiteral("ResetStorageFileID"), QStringLiteral("RSFI not sent"),
            QStringLiteral("Error: the connection to the meter was lost! The storage file ID was not reset."));
        return;
    }
    // The ID named in the question is not sent along; the command carries no number.
    m_ports.SendCommand(QStringLiteral("RSFI"));
}

// A negative index clears the ghost from all rows, any other from the rows with that tag. Only the
// look changes: erase flags in the records stay set.
void StoragePage::ClearStorageRowGhost(int index) {
    for (int r = 0; r < lvStorageFiles->topLevelItemCount(); ++r) {
        QTreeWidgetItem *row = lvStorageFiles->topLevelItem(r);
        if (index >= 0 && rowTag(row) != index)
            continue;
        row->setData(StorageColumn::Name, Qt::UserRole + 1, false);
        for (int c = 0; c < row->columnCount(); ++c)
            row->setData(c, Qt::ForegroundRole, QVariant());
    }
}

void StoragePage::Resize() {
    // The panel is wider than the form's 2720 twips: its labels and dates need the room here.
    PanelFileInfo->setGeometry(TwipsToPixels(120), TwipsToPixels(120), TwipsToPixels(3900),
                               std::max(0, m_page->height() - TwipsToPixels(230)));
    // The list begins where the panel ends, at 120 + 3900 = 4020 twips, and stops about 70 short
    // of the page's right edge. The lower bound of 0 covers a page smaller than these margins.
    lvStorageFiles->setGeometry(TwipsToPixels(4020), TwipsToPixels(120),
                                std::max(0, m_page->width() - TwipsToPixels(3900) - TwipsToPixels(190)),
                                std::max(0, m_page->height() - TwipsToPixels(230)));
    const int w = std::clamp(PixelsToTwips(lvStorageFiles->width()), -32768, 32767);
    // With w = 8000, the first two columns get 1980 each. If "Downloaded" measures 900, Status is
    // cut from 1980 to 1150 and Size gets the remaining 2810, after 80 are held back. A very
    // narrow list can make these values negative; FitStorageColumns() raises them.
    int c1 = w / 4 - 20;
    int c4 = c1;
    const int statusMax =
        PixelsToTwips(lvStorageFiles->fontMetrics().horizontalAdvance(QStringLiteral("Downloaded"))) + 250;
    if (c4 > statusMax)
        c4 = statusMax;
    const int c3 = w - c1 - c1 - c4 - 80;
    FitStorageColumns({TwipsToPixels(c1), TwipsToPixels(c1), TwipsToPixels(c3), TwipsToPixels(c4)});
}

void StoragePage::FitStorageColumns(std::array<int, StorageColumn::Count> widths) {
    // No column narrower than its caption and its rows; the Size column, which takes the rest, gives
    // up what the others lack, down to its own text.
    QHeaderView *header = lvStorageFiles->header();
    // sizeHintForColumn() is public in QAbstractItemView but protected in QTreeView, hence the
    // base class pointer.
    const QAbstractItemView *view = lvStorageFiles;
    std::array<int, StorageColumn::Count> least{};
    for (int i = 0; i < StorageColumn::Count; ++i)
        least[size_t(i)] = std::max(header->sectionSizeHint(i), view->sizeHintForColumn(i));
    // Widths 100, 100, 140, 60 with minimums 120, 90, 50, 70 lack 20 + 10 = 30, so Size drops to
    // 110 and the total stays 400. Once Size reaches its own minimum, the total grows beyond the
    // list's width.
    int lacking = 0;
    for (int i : {StorageColumn::Name, StorageColumn::StartTime, StorageColumn::Status})
        if (widths[size_t(i)] < least[size_t(i)]) {
            lacking += least[size_t(i)] - widths[size_t(i)];
            widths[size_t(i)] = least[size_t(i)];
        }
    widths[StorageColumn::Size] = std::max(least[StorageColumn::Size], widths[StorageColumn::Size] - lacking);
    for (int i = 0; i < StorageColumn::Count; ++i)
        if (header->sectionSize(i) != widths[size_t(i)])
            header->resizeSection(i, std::max(0, widths[size_t(i)]));
}
