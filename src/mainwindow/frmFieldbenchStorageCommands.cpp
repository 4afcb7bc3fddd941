/*
 * Carries out the commands on the list of stored measurements. Each row's tag is an index into
 * m_records.Storage.StorageFiles, and slot 0 of that list is never treated as a file. Delete and
 * download set flags on the file records and then queue one job on the port; delete also grays the
 * rows, a look that ClearStorageRowGhost takes back.
 */
#include "mainwindow/frmFieldbench.h"

#include "export/DataExport.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "platform/Prompts.h"
#include "session/Session.h"
#include "storage/StorageList.h"

#include <QAction>
#include <QApplication>
#include <QTreeWidget>

// The commands of the stored-measurement list: they mark files and queue the jobs that do the work.

namespace {

// A null row gives -1 and a row without a tag gives 0, since toInt turns missing data into 0. The
// commands refuse both by asking for an index above 0.
int storageRowTag(const QTreeWidgetItem *row) {
    return row ? row->data(StorageColumn::Name, Qt::UserRole).toInt() : -1;
}

void ghostStorageRow(QTreeWidgetItem *row) {
    // The ghost state sits one role above the file index, so the tag stays readable while the row
    // is gray.
    row->setData(StorageColumn::Name, Qt::UserRole + 1, true);
    for (int c = 0; c < row->columnCount(); ++c)
        row->setForeground(c, QBrush(QColor(Qt::gray)));
}

} // namespace

void frmFieldbench::EnableFileCommands(bool enable) {
    if (enable) {
        // Deleting a selection also needs the focus in the list, and downloading needs a non-empty
        // StorageListTag; enable alone is not enough for these two.
        if (QAction *a = CommandItem(Command::DeleteSelectedMeasurements); a && StorageListHasFocus)
            a->setEnabled(true);
        if (QAction *a = CommandItem(Command::DownloadSelectedMeasurements); a && !StorageListTag.isEmpty())
            a->setEnabled(true);
    } else if (QAction *a = CommandItem(Command::DeleteSelectedMeasurements)) {
        a->setEnabled(false);
    }
    if (QAction *a = CommandItem(Command::DeleteAllMeasurements))
        a->setEnabled(enable);
    if (QAction *a = CommandItem(Command::ResetStorageFileID)) {
        // Only device type 2144 has this command: for other types it is hidden and disabled
        // whatever enable says.
        const bool is2144 = m_records.DeviceState.DeviceType == 2144;
        a->setVisible(is2144);
        a->setEnabled(is2144 && enable);
    }
}

void frmFieldbench::DeleteAllMeasurements() {
    // Without a prompts object nobody can confirm, so nothing is deleted.
    if (!m_ctx.prompts ||
        m_ctx.prompts->MsgBox(QStringLiteral("Delete all measurements?"), Prompts::vbYesNo | Prompts::vbQuestion,
                              QString::fromLatin1(AppContext::ProgramName)) != Prompts::vbYes)
        return;
    ::StorageFileList &files = m_records.Storage.StorageFiles;
    for (int r = 0; r < lvStorageFiles->topLevelItemCount(); ++r) {
        QTreeWidgetItem *row = lvStorageFiles->topLevelItem(r);
        ghostStorageRow(row);
        const int index = storageRowTag(row);
        // The bounds check keeps a row with a stale or missing tag from writing outside the list;
        // such a row is grayed but marks no file.
        if (index > 0 && index < int(files.size()))
            files[size_t(index)].StorageFileFlags |= StatusEraseMarked;
    }
    // The call names no file. The erase marks are the only record made here of which files are
    // meant, so they must be set before the job is queued.
    m_port->AddJob(Jobs::DeleteFiles, 0);
}

void frmFieldbench::DeleteSelectedMeasurements() {
    const QList<QTreeWidgetItem *> selected = lvStorageFiles->selectedItems();
    if (selected.isEmpty())
        return;
    ::StorageFileList &files = m_records.Storage.StorageFiles;
    for (QTreeWidgetItem *row : selected) {
        ghostStorageRow(row);
        const int index = storageRowTag(row);
        if (index > 0 && index < int(files.size()))
            files[size_t(index)].StorageFileFlags |= StatusEraseMarked;
    }
    m_port->AddJob(Jobs::DeleteFiles, 0);
}

void frmFieldbench::DownloadSelectedMeasurements() {
    std::array<qint16, 31> *channels = Export ? &Export->DataExportSettings.SelectedStorageChannels : nullptr;
    // Cleared before the selection is checked, so an empty selection also leaves every channel at
    // 0.
    if (channels)
        channels->fill(0);
    const QList<QTreeWidgetItem *> selected = lvStorageFiles->selectedItems();
    if (selected.isEmpty())
        return;
    ::StorageFileList &files = m_records.Storage.StorageFiles;
    for (QTreeWidgetItem *row : selected) {
        const int index = storageRowTag(row);
        if (index <= 0 || index >= int(files.size()))
            continue;
        StorageFileRecord &file = files[size_t(index)];
        file.StorageFileFlags |= StatusDownloadMarked;
        // The channels become the union over the selected files: if one file has intervals above 0
        // at 0 and 2 and another at 2 and 5, channels 0, 2 and 5 end up as 1. Without an Export
        // object the loop does not run.
        for (size_t i = 0; channels && i < channels->size(); ++i)
            if (file.StorageIntervals[i] > 0)
                (*channels)[i] = 1;
    }
    m_port->AddJob(Jobs::DownloadMeasurements, 1);
}

void frmFieldbench::ResetStorageFileID() {
    qint64 highest = 0;
    const ::StorageFileList &files = m_records.Storage.StorageFiles;
    // Starts at 1 to pass over slot 0. Measurement IDs 4, 9 and 7 make the question propose 10; a
    // list without files proposes 1. The number appears only in the question, as the command sent
    // carries none.
    for (size_t i = 1; i < files.size(); ++i)
        highest = std::max<qint64>(highest, files[i].MeasurementID);
    const QString text =
        QStringLiteral("Reset Next Storage File ID to ID=") + QString::number(highest + 1) + QStringLiteral(" ?");
    if (m_ctx.prompts && m_ctx.prompts->MsgBox(text, Prompts::vbYesNo | Prompts::vbQuestion,
                                               QString::fromLatin1(AppContext::ProgramName)) == Prompts::vbYes)
        sendCommand(QStringLiteral("RSFI"));
}

void frmFieldbench::ClearStorageRowGhost(int index) {
    for (int r = 0; r < lvStorageFiles->topLevelItemCount(); ++r) {
        QTreeWidgetItem *row = lvStorageFiles->topLevelItem(r);
        // A negative index clears every row; otherwise only rows with that tag are cleared. The
        // erase marks in the file records stay as they are.
        if (index >= 0 && storageRowTag(row) != index)
            continue;
        row->setData(StorageColumn::Name, Qt::UserRole + 1, false);
        // An empty QVariant removes the row's own color, so the view's default text color applies
        // again.
        for (int c = 0; c < row->columnCount(); ++c)
            row->setData(c, Qt::ForegroundRole, QVariant());
    }
}

void frmFieldbench::SetBusyCursor(bool busy) {
    // Each setOverrideCursor needs one matching restoreOverrideCursor, and this check keeps the
    // two paired.
    if (busy == m_busyCursor)
        return;
    m_busyCursor = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
