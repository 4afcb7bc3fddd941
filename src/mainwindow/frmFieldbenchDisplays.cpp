#include "mainwindow/frmFieldbench.h"

#include "displays/DisplaySettingsStore.h"
#include "displays/HistoryGraphPanel.h"
#include "displays/LiveValueBoard.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "mainwindow/frmFieldbenchPictures.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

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
    // The setup table sets the flag when it shows the meter's options; the panel clears it.
    in.OptionCaptionsPending = SetupCells ? &SetupCells->OptionCaptionsPending : nullptr;
    m_livePanel->Display(m_records.Live.CurrentValues, in);
}

void frmFieldbench::SetDisplayValueHighlight(int index, bool highlighted) {
    if (index < 0 || index >= LiveValueRowCount)
        return;
    PanelLiveValues->SetValueBackColor(index, highlighted ? ValueHighlightColor : ValueBackColor);
}

void frmFieldbench::InitSLMDisplaySources() {
    const qint32 mask = m_records.DeviceSetup ? m_records.DeviceSetup->LiveValueMask : 0;
    PanelSLMGraph->InitSLMDisplaySources(mask, Tables.HistorySourceTable);
}

void frmFieldbench::SetRawValueCaption(RawValueLabel label, const QString &text) {
    if (label >= 0 && label < 3)
        PanelLiveValues->RawValue[size_t(label)]->setText(text);
}

void frmFieldbench::SetRawValueForeColor(RawValueLabel label, qint32 colour) {
    if (label < 0 || label >= 3)
        return;
    QLabel *l = PanelLiveValues->RawValue[size_t(label)];
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, LiveColor(colour));
    l->setPalette(p);
}

void frmFieldbench::SetValueText(int row, const QString &text) {
    PanelLiveValues->SetValueText(row, text);
}

void frmFieldbench::SetValueColor(int row, qint32 colour) {
    PanelLiveValues->SetValueColor(row, colour);
}

void frmFieldbench::SetNameCaption(int row, const QString &text) {
    PanelLiveValues->SetNameCaption(row, text);
}

void frmFieldbench::SetStatusIcon(StatusIcon icon, int number) {
    const bool overflow = icon == LiveValueView::Overflow;
    const StatusBarPanel panel = overflow ? StatusBarPanel::OverflowState : StatusBarPanel::UnderrangeState;
    if (m_panelPictures[size_t(panel)] == QString::number(number))
        return;
    setPanelPicture(panel, QString::number(number),
                    overflow ? FieldbenchPictures::OverflowIcon(number) : FieldbenchPictures::UnderrangeIcon(number));
}

bool frmFieldbench::MarkerPanelVisible() const {
    const QLabel *panel = StatusPanel(StatusBarPanel::MarkerState);
    return panel && !panel->isHidden();
}

void frmFieldbench::SetMarkerPanelVisible(bool visible) {
    if (QLabel *panel = StatusPanel(StatusBarPanel::MarkerState))
        panel->setVisible(visible);
}

bool frmFieldbench::MarkButtonHeld() const {
    return Buttons.Mark.Tag == QLatin1String("1");
}

void frmFieldbench::SetMarkPicture(const QString &key) {
    Buttons.Mark.Picture = key;
    ShowToolButton(MeasurementButton::Mark);
}

QString frmFieldbench::RecordPictureTag() const {
    return StatusPanel(StatusBarPanel::RecordState)->property("Tag").toString();
}

void frmFieldbench::SetRecordPicture(const RecordPicture &picture) {
    setPanelPicture(StatusBarPanel::RecordState, picture.Key, FieldbenchPictures::RecordState(picture.Key));
    StatusPanel(StatusBarPanel::RecordState)->setProperty("Tag", picture.Tag);
}

void frmFieldbench::SetLAFnSourceText(int valueIndex, const QString &text) {
    PanelSLMGraph->SetLAFnSourceText(valueIndex, text);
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
    WriteDisplayDword(m_ctx.Registry(), QStringLiteral("SLMGraphTime"), SLMGraph->Zoom(1));
}

void frmFieldbench::ZoomOutHistoryGraph() {
    WriteDisplayDword(m_ctx.Registry(), QStringLiteral("SLMGraphTime"), SLMGraph->Zoom(0));
}
