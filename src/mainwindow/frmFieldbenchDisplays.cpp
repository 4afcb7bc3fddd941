/*
 * Feeds the display tab from the latest device records and serves the history graph commands. The
 * live value panel gets the current values together with the device state they were taken with.
 * The option captions are kept in the window, because rebuilding the source list has to apply them
 * once more. Each zoom step stores the resulting time span.
 */
#include "mainwindow/frmFieldbench.h"

#include "displays/DisplaySettingsStore.h"
#include "displays/HistoryGraphPanel.h"
#include "displays/LiveValueBoard.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"

#include <QClipboard>
#include <QGuiApplication>

// The Display tab's live values and trace pickers as the session reaches them.

void frmFieldbench::DisplayMeasurementValues() {
    const DeviceStateRecord &s = m_records.DeviceState;
    LiveValuePanel::Inputs in;
    in.Setup = m_records.DeviceSetup;
    in.DeviceState = s.DeviceState.Value;
    in.RecordingActive = s.RecordingActive.Value != 0;
    in.StorageState = s.StorageState.Value;
    in.StorageFlags = s.StorageAlarmFlags;
    in.Firmware = s.FirmwareVersion[0];
    m_livePanel->Display(m_records.Live.CurrentValues, in);
}

// Rows outside 0 to LiveValueRowCount - 1 are ignored, so a caller may pass an index that has no
// row.
void frmFieldbench::SetDisplayValueHighlight(int index, bool highlighted) {
    if (index < 0 || index >= LiveValueRowCount)
        return;
    PanelLiveValues->SetValueBackColor(index, highlighted ? ValueHighlightColor : ValueBackColor);
}

void frmFieldbench::InitSLMDisplaySources() {
    // Without a device setup the mask is 0, so the list is still rebuilt, with no live value bit
    // set.
    const qint32 mask = m_records.DeviceSetup ? m_records.DeviceSetup->LiveValueMask : 0;
    PanelSLMGraph->InitSLMDisplaySources(mask, Tables.HistorySourceTable);
    // The list built anew names the LAFn sources as the panel does.
    if (m_optionCaptions)
        m_livePanel->ShowOptionCaptions(m_optionCaptions, Tables.HistorySourceTable);
}

void frmFieldbench::ShowOptionCaptions(const std::optional<OptionCaptions> &captions) {
    // Kept even when empty: InitSLMDisplaySources then skips the renaming after a rebuild.
    m_optionCaptions = captions;
    m_livePanel->ShowOptionCaptions(captions, Tables.HistorySourceTable);
}

void frmFieldbench::RedrawHistoryGraph() {
    SLMGraph->RedrawHistoryGraph();
}

void frmFieldbench::UpdateHistoryGraph() {
    SLMGraph->UpdateHistoryGraph();
}

void frmFieldbench::CopyHistoryGraph() {
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setImage(PanelSLMGraph->CopyImage());
}

void frmFieldbench::ZoomInHistoryGraph() {
    // The argument selects the direction, 1 for in and 0 for out, and the value returned by Zoom
    // is what gets stored.
    WriteDisplayDword(m_ctx.Registry(), QStringLiteral("SLMGraphTime"), SLMGraph->Zoom(1));
}

void frmFieldbench::ZoomOutHistoryGraph() {
    WriteDisplayDword(m_ctx.Registry(), QStringLiteral("SLMGraphTime"), SLMGraph->Zoom(0));
}
