/*
 * Lets the user edit the setup table through a pop-up list, loads and saves setups as XML files,
 * and connects the transfer to the device. buildSetupEditing creates the list, the SetupEditor and
 * the SetupTransferJob and ties them to the window with callbacks, so it has to run before a cell
 * can open. A click then goes from the cell to OpenCellList, and the chosen row goes through
 * Applied to SetupEdit. File commands pass their data through Setup->SetupTransfer, and m_openCell
 * remembers which cell the list belongs to. Setup numbers count from 1, while rows of the list
 * widget count from 0.
 */
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchSetupTable.h"

#include "core/Helpers.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/frmCOMx.h"
#include "mainwindow/frmFieldbenchSettings.h"
#include "mainwindow/frmNumericInput.h"
#include "platform/Prompts.h"
#include "session/SessionPorts.h"
#include "setup/SetupPopupList.h"
#include "setup/cXMLConfiguration.h"

#include <QDate>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>

// Editing the setup table from the cells' pop-up list, the setup files, and the transfer to the device.

namespace {

// The null character separates the text shown to the user from the pattern, so it has to be added
// as a QChar; inside the literal it would be easy to lose.
QString configurationFilter() {
    return QStringLiteral("Configuration File (*.xml)") + QChar(0) + QStringLiteral("*.xml");
}

} // namespace

// Indexed families use at(), so an index outside the array throws instead of reading past it. An
// index inside the array but without a control gives a null pointer.
LabelDeviceSettings *frmFieldbench::cellWidget(const CellRef &cell) const {
    const SetupTableWidgets &t = *m_setupTable;
    const size_t i = size_t(cell.Index);
    switch (cell.Family) {
    case CellFamily::Display:
        return t.lblDisplaySetting.at(i);
    case CellFamily::Storage:
        return t.lblStorageSetting.at(i);
    case CellFamily::Print:
        return t.lblPrintSetting.at(i);
    case CellFamily::LAEWeighting:
        return t.lblLAEWeighting;
    case CellFamily::PeakLevel:
        return t.lblPeakLevelSetting.at(i);
    case CellFamily::LAFnPercent:
        return t.lblLAFnPercentSetting.at(i);
    case CellFamily::OctaveMode:
        return t.lblOctaveMode;
    case CellFamily::OctaveDisplayWeighting:
        return t.lblOctaveDisplayWeighting;
    case CellFamily::OctaveStorageWeighting:
        return t.lblOctaveStorageWeighting;
    case CellFamily::Synchronisation:
        // Leaves the switch for the return at the end, which also gives the compiler a result for
        // every path.
        break;
    }
    return t.lblMeasurementSynchronisation;
}

void frmFieldbench::wireCell(LabelDeviceSettings *w, const CellRef &cell) {
    // The cell is captured by value: callers pass temporaries that are gone long before the signal
    // fires.
    connect(w, &LabelDeviceSettings::OpenListView, this, [this, cell] { OpenCellList(cell); });
    connect(w, &LabelDeviceSettings::CloseListView, this, [this] { CloseCellList(); });
}

void frmFieldbench::OpenCellList(const CellRef &cell) {
    // A cell whose offer does not open leaves a list that is already open untouched, as the return
    // comes before CloseCellList.
    const ListOffer offer = SetupEdit->Offer(cell);
    if (!offer.Opens)
        return;
    // The old list is closed while m_openCell still names its cell. The Closed callback clears
    // Selected through m_openCell, so assigning the new cell first would make it deselect the
    // wrong one.
    CloseCellList();
    LabelDeviceSettings *w = cellWidget(cell);
    m_openCell = cell;
    SetupEdit->Cell(cell).Selected = true;
    const bool wide = cell.Family == CellFamily::LAEWeighting || cell.Family == CellFamily::PeakLevel ||
                      cell.Family == CellFamily::LAFnPercent || cell.Family == CellFamily::OctaveMode;
    const QPoint at = w->mapTo(this, QPoint(TwipsToPixels(90), w->height() + TwipsToPixels(80)));
    // A height given by the offer wins; otherwise it is computed from the rows. With a font 16
    // pixels high, 5 rows take 5 * (16 + 1) + 3 = 88 pixels, since 10 twips round to 1 pixel and
    // 40 twips to 3.
    int height = offer.HeightTwips > 0
                     ? TwipsToPixels(offer.HeightTwips)
                     : offer.TextRows * (fontMetrics().height() + TwipsToPixels(10)) + TwipsToPixels(40);
    // Cut at the window's bottom; the list scrolls then.
    const int reserve = TwipsToPixels(WindowBottomReserve);
    // The list may overrun the reserved strip by 600 twips, which is 40 pixels, before it is cut.
    // After a cut it keeps at least 240 twips, or 16 pixels, even for a cell close to the bottom
    // edge.
    if (at.y() + height + reserve - TwipsToPixels(600) > this->height())
        height = std::max(TwipsToPixels(240), this->height() - at.y() - reserve + TwipsToPixels(offer.CutAddend));
    // The wide list measures 97 pixels (1455 twips), the narrow one 81 (1215 twips).
    m_cellList->Open(w, offer.Rows, offer.SelectedRow, QRect(at, QSize(TwipsToPixels(wide ? 1455 : 1215), height)));
    ShowSetupTableCells();
}

void frmFieldbench::CloseCellList() {
    m_cellList->Close();
}

// Clears storage rows 13 to 15 for StorageSetting and display rows 10 to 15 for any other value,
// then redraws the table once.
void frmFieldbench::ClearSetupHighlight(SetupHighlight which) {
    SetupTableCells &c = SetupCells->Cells;
    if (which == SetupHighlight::StorageSetting)
        for (int v = 13; v <= 15; ++v)
            c.Storage[size_t(v)].Highlight = false;
    else
        for (int v = 10; v <= 15; ++v)
            c.Display[size_t(v)].Highlight = false;
    ShowSetupTableCells();
}

// Takes the path from SetupTransfer, so cmdOpenSetup_Click has to store it there before loading
// starts. Codes other than 1 and 2 show no message.
void frmFieldbench::cConfiguration_OnError(int errorCode) {
    const QString path = Setup->SetupTransfer.SourcePath;
    if (errorCode == 1)
        DisplayErrorMessage(QStringLiteral("Error during load ") + path + QStringLiteral("!"));
    else if (errorCode == 2)
        DisplayErrorMessage(QStringLiteral("File (") + path + QStringLiteral(") not found!"));
}

void frmFieldbench::cmdOpenSetup_Click() {
    if (!m_ctx.prompts)
        return;
    QString path;
    if (!m_ctx.prompts->ShowOpenFileDialog(QStringLiteral("Load configuration"), path, Setup->DefaultConfigurationPath,
                                           configurationFilter()))
        return;
    Setup->SetupTransfer.SourcePath = path;
    cXMLConfiguration cConfiguration(m_ctx, Setup->SetupTransfer);
    cConfiguration.ErrorMode = 1;
    cConfiguration.OnError = [this](int code) { cConfiguration_OnError(code); };
    // On failure the stored list and the shown setup stay as they were, although SetupTransfer
    // already carries the new path.
    if (cConfiguration.LoadConfiguration() != 0)
        return;
    DeviceSetupList &list = Setup->SetupList;
    // Zero means not found, which works because the list counts from 1. A file that was loaded
    // before replaces its entry instead of adding a second one.
    int k = 0;
    for (int i = 1; i <= list.N(); ++i)
        if (list[i].SourcePath == path)
            k = i;
    if (k == 0) {
        k = list.Append(Setup->SetupTransfer);
        AddStoredSetup(Setup->SetupTransfer.SetupName);
    } else {
        list[k] = Setup->SetupTransfer;
    }
    ShowSetup(k);
}

void frmFieldbench::cmdSaveSetup_Click() {
    DeviceSetupList &list = Setup->SetupList;
    const int n = Setup->ShownSetup;
    // Without a shown setup or a prompt service there is nothing to save, and the command ends
    // silently.
    if (n < 1 || n > list.N() || !m_ctx.prompts)
        return;
    QString name;
    QString folder;
    // A setup with this source has no file of its own, so it gets a name built from the current
    // date and the default folder. Others are offered under their own file name and folder.
    if (list[n].SourcePath == QLatin1String("M214")) {
        name = QStringLiteral("Configuration ") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
               QStringLiteral(".xml");
        folder = Setup->DefaultConfigurationPath;
    } else {
        name = FileTitle(list[n].SourcePath);
        folder = QFileInfo(list[n].SourcePath).absolutePath();
    }
    QString path = name;
    if (!m_ctx.prompts->ShowSaveFileDialog(QStringLiteral("Save configuration as"), path, folder,
                                           configurationFilter()))
        return;
    // The extension is completed before the search below, so that typing "Day" finds the entry
    // saved as "Day.xml". The test ignores case and leaves "DAY.XML" as it is.
    if (!path.toLower().endsWith(QLatin1String(".xml")))
        path += QStringLiteral(".xml");
    int k = 0;
    // Counting down without a break leaves the lowest matching number in k.
    for (int i = list.N(); i >= 1; --i)
        if (list[i].SourcePath == path)
            k = i;
    // The record is written first; the list changes only once the file is there.
    DeviceSetupRecord record = k ? list[k] : DeviceSetupRecord{};
    SetupCells->StoreSetupInto(record);
    record.SourcePath = path;
    record.SetupName = RemoveFileExtension(FileTitle(path));
    // cXMLConfiguration works on SetupTransfer, so the local record is copied there; the list
    // entry is still untouched if saving fails.
    Setup->SetupTransfer = record;
    cXMLConfiguration cConfiguration(m_ctx, Setup->SetupTransfer);
    if (cConfiguration.SaveConfiguration() != 0) {
        DisplayErrorMessage(QStringLiteral("Error during save ") + path + QStringLiteral("!"));
        return;
    }
    // The mark is cleared only after a successful save; a failed one returns above and leaves the
    // entry's mark alone.
    record.Changed = 0;
    if (k == 0) {
        k = list.Append(record);
        AddStoredSetup(record.SetupName);
    } else {
        list[k] = record;
        // The widget row is one less than the setup number, so setup 1 is row 0.
        if (QListWidgetItem *item = m_setupTable->lstStoredSetups->item(k - 1))
            item->setText(record.SetupName);
    }
    ShowSetupName(k);
}

void frmFieldbench::buildSetupEditing() {
    SetupTableWidgets &t = *m_setupTable;
    m_cellList = new SetupPopupList(this);
    m_cellList->setObjectName(QStringLiteral("lstSetupCell"));
    m_cellList->Applied = [this](int row) { SetupEdit->Apply(m_openCell, row); };
    m_cellList->Closed = [this] {
        SetupEdit->Cell(m_openCell).Selected = false;
        ShowSetupTableCells();
    };
    // Row 28 has a display cell only. Storage and print cells end at 27, and the storage cell with
    // index 30 is wired separately.
    for (int v = 1; v <= 28; ++v) {
        wireCell(t.lblDisplaySetting[size_t(v)], {CellFamily::Display, v});
        if (v <= 27) {
            wireCell(t.lblStorageSetting[size_t(v)], {CellFamily::Storage, v});
            wireCell(t.lblPrintSetting[size_t(v)], {CellFamily::Print, v});
        }
    }
    wireCell(t.lblStorageSetting[30], {CellFamily::Storage, 30});
    wireCell(t.lblLAEWeighting, {CellFamily::LAEWeighting, 0});
    for (int k = 1; k <= 3; ++k) {
        wireCell(t.lblPeakLevelSetting[size_t(k)], {CellFamily::PeakLevel, k});
        wireCell(t.lblLAFnPercentSetting[size_t(k)], {CellFamily::LAFnPercent, k});
    }
    wireCell(t.lblOctaveMode, {CellFamily::OctaveMode, 0});
    wireCell(t.lblOctaveDisplayWeighting, {CellFamily::OctaveDisplayWeighting, 0});
    wireCell(t.lblOctaveStorageWeighting, {CellFamily::OctaveStorageWeighting, 0});
    wireCell(t.lblMeasurementSynchronisation, {CellFamily::Synchronisation, 0});

    SetupEdit = std::make_unique<SetupEditor>(*Setup, *SetupCells, Tables, m_records.DeviceState);
    SetupEdit->StartHighlight = [this](bool storage) { emit SetupHighlightStarted(storage); };
    // The answer comes through the done callback, not as a return value, so the editor must not
    // expect a value when this returns. If no dialog could be shown, done is called at once with
    // false.
    SetupEdit->AskFreeValue = [this](const FreeValueRequest &r, std::function<void(bool, double)> done) {
        NumericInputRequest request;
        request.Minimum = r.Minimum;
        request.Maximum = r.Maximum;
        request.Value = r.Value;
        request.Format = QStringLiteral("0");
        request.Description = r.Description;
        frmInput *dialog = frmInput::Show(m_ctx, request, frameGeometry().center());
        if (!dialog) {
            done(false, 0);
            return;
        }
        // The edit goes on when the dialog has gone.
        connect(dialog, &QObject::destroyed, this, [this, done] {
            done(m_ctx.InputResult == 1, m_ctx.InputValue);
            ShowSetupTableCells();
        });
    };

    SetupTransfer = std::make_unique<SetupTransferJob>(*Setup, *SetupCells, m_records.DeviceState);
    SetupTransfer->Send = [this](const QString &command) { sendCommand(command); };
    SetupTransfer->Clock = [this] { return m_port->Clock(); };
    SetupTransfer->SetTransferActive = [this](bool on) { emit SetupTransferActiveChanged(on); };
    SetupTransfer->TakeAcknowledges = [this] { return m_port->TakeSetupAcknowledges(); };
    SetupTransfer->WriteLog = [this](const QString &line) { m_ctx.WriteLog(line); };
    SetupTransfer->ShowError = [this](const QString &message) { DisplayErrorMessage(message); };
    // The table keeps the values that were sent: removing the current row must not show its neighbour.
    SetupTransfer->CopyDropped = [this](int j) {
        QListWidget *list = m_setupTable->lstStoredSetups;
        const bool filling = Setup->FillingSetupTable;
        Setup->FillingSetupTable = true;
        // takeItem hands ownership to the caller, hence the delete. The job counts from 1, so copy
        // 3 is row 2.
        delete list->takeItem(j - 1);
        list->setCurrentRow(0);
        // Restores the earlier value instead of false, so a fill that was already under way keeps
        // its flag.
        Setup->FillingSetupTable = filling;
        ShowSetupName(1);
        ShowSetupTableCells();
    };
    // The click only queues a job with the port; nothing is sent from the handler itself.
    connect(cmdApplySetup, &QPushButton::clicked, this, [this] { m_port->AddJob(25, 0); });
}
