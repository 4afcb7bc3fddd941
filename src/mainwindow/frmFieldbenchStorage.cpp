/*
 * Connects the window to the page behind the Data tab. The delete, download, reset and enable
 * commands are plain forwards to m_storage, which carries the work, while LocalFiles,
 * DisplayFreeMemory and SetBusyCursor supply the device identity, the free-memory text and the
 * wait cursor from the window's own state.
 */
#include "mainwindow/frmFieldbench.h"

#include "export/DataExport.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/LocalFiles.h"
#include "storage/StorageList.h"

#include <QApplication>
#include <QLabel>

// The window's side of the Data tab: what its page needs of the window, and the window's commands that
// the page carries out.

LocalFileContext frmFieldbench::LocalFiles() const {
    const DeviceStateRecord &s = m_records.DeviceState;
    return LocalFileContext{
        m_ctx,        s.DeviceSerialNumber.Value, m_port->SelectedFtdiSerial(), s.FirmwareVersion[0],
        s.DeviceType, Shown().DefaultUser};
}

void frmFieldbench::DisplayFreeMemory() {
    QLabel *panel = StatusPanel(StatusBarPanel::DynamicInfo);
    if (!panel)
        return;
    const std::optional<QString> text = FreeMemoryText(m_records.DeviceState, m_ctx.Regional.DecimalSeparator);
    // Without a text the panel is emptied; an unchanged text is not set again, so repeated calls
    // leave the label alone.
    if (!text)
        panel->clear();
    else if (panel->text() != *text)
        panel->setText(*text);
}

void frmFieldbench::EnableFileCommands(bool enable) {
    m_storage->EnableFileCommands(enable);
}

void frmFieldbench::DeleteAllMeasurements() {
    m_storage->DeleteAllMeasurements();
}

void frmFieldbench::DeleteSelectedMeasurements() {
    m_storage->DeleteSelectedMeasurements();
}

void frmFieldbench::DownloadSelectedMeasurements() {
    m_storage->DownloadSelectedMeasurements(Export ? &Export->DataExportSettings.SelectedStorageChannels : nullptr);
}

void frmFieldbench::ResetStorageFileID() {
    m_storage->ResetStorageFileID();
}

void frmFieldbench::SetBusyCursor(bool busy) {
    // Qt stacks override cursors, so only a change may pass: two calls with true push one cursor,
    // which one call with false removes.
    if (busy == m_busyCursor)
        return;
    m_busyCursor = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
