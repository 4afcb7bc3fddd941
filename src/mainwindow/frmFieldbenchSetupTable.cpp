/*
 * Applies the setup table's layout for a device type and joins the Setup tab's page to the window.
 * SetupUserInterface has LayoutSetupTable compute positions in twips, and applySetupLayout turns
 * them into pixels and moves, shows or hides the controls. The result stays in SetupLayout, whose
 * columns feed the next computation. buildSetupTable gives the page its way back to the port and
 * the window and has to run before a layout is applied. Most of the remaining methods pass calls
 * on to that page.
 */
#include "mainwindow/frmFieldbenchSetupTable.h"
#include "mainwindow/frmFieldbench.h"
#include "mainwindow/frmFieldbenchRules.h"

#include "displays/LiveValueBoard.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "mainwindow/FileInfoPanel.h"
#include "mainwindow/frmFieldbenchSettings.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

// The layout of the connected variant places and shows the setup table's controls (the Setup tab's page builds
// them) and the rows of the other panels that follow it; the page's ports lead to the window.

namespace {

int tp(int twips) {
    return TwipsToPixels(twips);
}

} // namespace

void frmFieldbench::SetupUserInterface(int deviceType) {
    const DeviceStateRecord &state = m_records.DeviceState;
    // The current columns go in as an argument and are replaced by the result, so the previous
    // layout can influence the next one.
    SetupLayout = LayoutSetupTable(deviceType, state.DeviceType, state.FirmwareVersion[1], SetupLayout.Columns);
    applySetupLayout();
    // Runs last, once applySetupLayout has placed the controls and stored the new content height.
    PanelSetup_Resize();
}

void frmFieldbench::applySetupLayout() {
    SetupTableWidgets &t = m_setupPage->Widgets();
    const SetupTableLayout &l = SetupLayout;
    // For an unknown variant the columns and headers stay where they are, while the rows below are
    // still placed.
    if (l.VariantKnown) {
        for (size_t c = 0; c < l.Columns.size(); ++c) {
            const SetupColumnPlace &p = l.Columns[c];
            t.Column[c]->setVisible(p.Visible);
            t.Header[c]->setVisible(p.Visible);
            t.Column[c]->move(tp(p.Left), 0);
            // Only the width comes from the layout; the column keeps its present height.
            t.Column[c]->resize(tp(p.Width), t.Column[c]->height());
            t.Header[c]->setGeometry(tp(p.Left), 0, tp(p.Width), tp(400));
        }
        // The info tab's serial-number rows and the service panel's boxes that only the factory fills.
        if (lblSerialNumberAmplifier_Value)
            if (auto *form = qobject_cast<QFormLayout *>(lblSerialNumberAmplifier_Value->parentWidget()->layout())) {
                // Hiding the form row takes the caption along with the value, which hiding the
                // value label alone would not do.
                form->setRowVisible(lblSerialNumberAmplifier_Value, l.SerialNumberRowsVisible);
                form->setRowVisible(lblSerialNumberMicrophone_Value, l.SerialNumberRowsVisible);
            }
        for (QWidget *w :
             {static_cast<QWidget *>(txtSerialNumber_Amplifier), static_cast<QWidget *>(txtSerialNumber_Microphone),
              static_cast<QWidget *>(cbFrequencyCorrection)})
            if (w)
                w->setEnabled(false);
    }

    // A hidden control is not moved, because its top may be a negative marker and not a position.
    auto place = [](QWidget *w, int top, bool shown) {
        if (shown)
            w->move(w->x(), tp(top));
        w->setVisible(shown);
    };
    for (int v = 1; v <= 27; ++v) {
        const int top = l.RowTop[size_t(v)];
        // Visibility is decided from the bare row top. Taken from the shifted value it would go
        // wrong: a top of -1 plus 10 is 9 and would look visible.
        const bool shown = top >= 0;
        // The offsets line up controls of different heights. With a row top of 300 twips the value
        // label lands at pixel 21, the check box at 20 and the location box at 18.
        place(t.lblMeasurementValue[size_t(v)], top + 10, shown);
        place(t.chkEnableKernoDisplay[size_t(v)], top, shown);
        place(t.chkDisplayLocation[size_t(v)], top - 30, shown);
        place(t.lblDisplaySetting[size_t(v)], top, shown);
        place(t.lblStorageSetting[size_t(v)], top, shown);
        place(t.lblPrintSetting[size_t(v)], top, shown);
    }

    // The live-value rows follow the same order; "Time" is in every known variant.
    std::vector<int> order;
    for (const SetupTableRow &r : SetupTableRowOrder)
        order.push_back(r.Value);
    // The lowest bit is forced on for a known variant, so a mask of 6 is passed as 7; an unknown
    // variant passes 0.
    if (PanelLiveValues)
        PanelLiveValues->LayoutRows(order, l.VariantKnown ? l.VariantValueMask | 1 : 0);
    // The file-information rows, top to bottom; the CRC row by the connected device.
    if (FileInfoPanel *info = FileInfo()) {
        // Rows with a negative top are left out, and the rest are sorted by their top: tops of
        // 600, 0 and 300 for rows 0, 1 and 2 give the order 1, 2, 0.
        QList<int> fileRows;
        for (int n = 0; n <= 30; ++n)
            if (l.FileInfoTop[size_t(n)] >= 0)
                fileRows << n;
        std::sort(fileRows.begin(), fileRows.end(),
                  [&l](int a, int b) { return l.FileInfoTop[size_t(a)] < l.FileInfoTop[size_t(b)]; });
        info->LayoutRows(fileRows, l.CrcVisible);
    }

    for (const Command c :
         {Command::DownloadSelectedMeasurements, Command::DeleteSelectedMeasurements, Command::DeleteAllMeasurements})
        if (QAction *a = CommandItem(c))
            a->setVisible(l.StorageCommandsVisible);
    if (QAction *a = CommandItem(Command::ResetStorageFileID))
        a->setVisible(l.ResetIdVisible);

    // The spectrum row.
    const bool spectrum = l.Spectrum != SpectrumRowKind::None;
    // Lines come in pairs, so even indexes take the upper position and odd ones the lower. Each
    // spans its parent's width at this moment and does not follow a later resize by itself.
    for (size_t i = 0; i < t.SpectrumLines.size(); ++i) {
        QFrame *line = t.SpectrumLines[i];
        line->setGeometry(0, tp(i % 2 == 0 ? l.SpectrumUpperLinesTop : l.SpectrumLowerLinesTop),
                          line->parentWidget()->width(), 1);
        line->setVisible(spectrum);
    }
    place(t.lblMeasurementValue[28], l.SpectrumTop + 10, spectrum);
    place(t.lblDisplaySetting[28], l.SpectrumTop, spectrum);
    place(t.lblStorageSetting[30], l.SpectrumTop, spectrum);
    // The octave mode cell and check box 28 share one position. Each is tied to a different
    // spectrum kind, so at most one of them shows.
    place(t.lblOctaveMode, l.SpectrumTop, l.Spectrum == SpectrumRowKind::OctaveMode);
    place(t.chkEnableKernoDisplay[28], l.SpectrumTop, l.Spectrum == SpectrumRowKind::DisplayCheckBox);
    place(t.lblOctaveDisplayWeighting, l.SpectrumWeightingTop, spectrum);
    place(t.lblOctaveStorageWeighting, l.SpectrumWeightingTop, spectrum);
    place(t.lblSynchronisation, l.SynchronisationLabelTop, true);
    place(t.lblMeasurementSynchronisation, l.SynchronisationCellTop, true);

    // A negative top means that the cell is not part of this variant, as with the rows above.
    place(t.lblLAEWeighting, l.LAEWeightingTop, l.LAEWeightingTop >= 0);
    for (int k = 1; k <= 3; ++k) {
        place(t.lblPeakLevelSetting[size_t(k)], l.PeakLevelTop[size_t(k)], l.PeakLevelTop[size_t(k)] >= 0);
        place(t.lblLAFnPercentSetting[size_t(k)], l.LAFnPercentTop[size_t(k)], l.LAFnPercentTop[size_t(k)] >= 0);
    }

    // Writes the table directly, without SetStorageIntervalMask, so FollowMeterCells is not called
    // from here.
    for (const auto &[entry, mask] : l.StorageMaskRewrites)
        Tables.StorageIntervalMask[size_t(entry)] = mask;
    if (QLabel *printer = StatusPanel(StatusBarPanel::PrinterState))
        printer->setVisible(l.PrinterPanelVisible);
    SetupTableContentHeight = l.SetupTableHeight;
}

void frmFieldbench::SetStorageIntervalMask(int entry, qint32 mask) {
    // An entry outside the table and an unchanged mask both return quietly. The bounds are tested
    // before the element is read, and an equal mask saves a redraw.
    if (entry < 0 || size_t(entry) >= Tables.StorageIntervalMask.size() ||
        Tables.StorageIntervalMask[size_t(entry)] == mask)
        return;
    Tables.StorageIntervalMask[size_t(entry)] = mask;
    // The codes a row shows follow its choices: a firmware reported after the table was drawn changes them.
    if (m_setupPage)
        FollowMeterCells();
}

void frmFieldbench::DisplayMemoryUsage() {
    m_setupPage->SetupCells->DisplayMemoryUsage();
}

// --- The Setup tab's page

void frmFieldbench::buildSetupTable() {
    // The lambdas look up m_port and the other members when they are called, not when they are
    // made, so a port replaced later is picked up.
    SetupPagePorts ports;
    ports.SendCommand = [this](const QString &command) { sendCommand(command); };
    ports.AddJob = [this](qint16 job, qint32 argument) { m_port->AddJob(job, argument); };
    ports.JobTickMs = [this] { return m_port->JobTickMs(); };
    ports.TakeSetupAcknowledges = [this] { return m_port->TakeSetupAcknowledges(); };
    ports.LinkOpen = [this] { return m_port->LinkOpen(); };
    ports.DisplayErrorMessage = [this](const QString &message) { DisplayErrorMessage(message); };
    ports.ShowMemoryUsage = [this](const std::optional<QString> &text) {
        // The panel is the Setup tab's: a setup reply arriving after another tab was chosen leaves it alone.
        if (text && PanelNumber(SelectedTabKey()) == 1)
            if (QLabel *panel = StatusPanel(StatusBarPanel::DynamicInfo))
                panel->setText(*text);
    };
    ports.WindowBottomReserve = [this] { return WindowBottomReserve; };
    ports.SetTransferActive = [this](bool on) { emit SetupTransferActiveChanged(on); };
    ports.StartHighlight = [this](bool storage) { emit SetupHighlightStarted(storage); };
    // The ports are moved into the page, so the local object must not be used after this call.
    m_setupPage->Build(*Setup,
                       {ucbStoredSetups, PanelSetupTable_Body, PanelSetupTable_Header, cmdApplySetup, cmdSaveSetup},
                       std::move(ports));
}

void frmFieldbench::ShowDisplaySetup() {
    m_setupPage->ShowDisplaySetup();
}

void frmFieldbench::ShowSetupOptions() {
    m_setupPage->ShowSetupOptions();
}

void frmFieldbench::ShowPrintSetup() {
    m_setupPage->ShowPrintSetup();
}

void frmFieldbench::ShowStorageSetup() {
    // The transfer job hears of the reply before the page redraws. The keyword is compared without
    // regard to case, and no job is told if none exists yet.
    if (m_setupPage->SetupTransfer && m_records.ReplyKeyword.compare(QLatin1String("ssc"), Qt::CaseInsensitive) == 0)
        m_setupPage->SetupTransfer->StorageReplied();
    m_setupPage->ShowStorageSetup();
}

void frmFieldbench::ClearSetupHighlight(SetupHighlight which) {
    m_setupPage->ClearSetupHighlight(which);
}

void frmFieldbench::cmdOpenSetup_Click() {
    m_setupPage->OpenSetup();
}

void frmFieldbench::cmdSaveSetup_Click() {
    m_setupPage->SaveSetup();
}
