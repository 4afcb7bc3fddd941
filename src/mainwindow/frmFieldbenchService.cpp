#include "mainwindow/frmFieldbench.h"

#include "link/AppContext.h"
#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "link/LinkRecords.h"
#include "mainwindow/ServiceFunctions.h"
#include "mainwindow/ServicePanel.h"
#include "mainwindow/frmAdvancedSettings.h"
#include "mainwindow/frmFieldbenchPanels.h"
#include "mainwindow/frmGraphProperties.h"
#include "mainwindow/frmNumericInput.h"
#include "platform/RegistryStore.h"

#include <QVariant>

namespace {

qint32 roundedDiv(qint32 value, double divisor) {
    return qint32(RoundHalfEven(value / divisor));
}

void writeDword(cRegistry &r, const char *name, qint32 value) {
    r.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    r.SectionKey = FieldbenchKey("DisplaySettings");
    r.ValueKey = QString::fromLatin1(name);
    r.ValueType = RegistryStore::REG_DWORD;
    r.SetValue(QVariant::fromValue<qint32>(value));
}

} // namespace

void frmFieldbench::SaveDeviceConfigurationClick() {
    // The page is never offered, so its button cannot be clicked; its action runs directly.
    m_service->SaveDeviceConfiguration();
}

void frmFieldbench::ShowNumericInput(const NumericInputRequest &request) {
    frmInput::Show(m_ctx, request, frameGeometry().center());
}

int frmFieldbench::InputResult() {
    return m_ctx.InputResult;
}

double frmFieldbench::InputValue() {
    return m_ctx.InputValue;
}

void frmFieldbench::ShowProgramSettings() {
    if (Session.ShowProgramSettings)
        Session.ShowProgramSettings();
}

void frmFieldbench::ShowDeviceSettings() {
    if (m_deviceSettings) {
        ActivateWindow(m_deviceSettings);
        return;
    }
    auto *dialog = new frmExtendedDeviceSetup(
        m_records.DeviceState, [this](const QString &command) { sendCommand(command); }, this);
    m_deviceSettings = dialog;
    dialog->show();
}

void frmFieldbench::ShowHistoryGraphProperties() {
    GraphPropertiesRecord &p = m_ctx.GraphProperties;
    p.GraphMode = 1;
    p.HistoryLevelMax = roundedDiv(Graph.GraphLevelMaximum, 10.0);
    p.HistoryLevelMin = roundedDiv(Graph.GraphLevelMinimum, 10.0);
    p.HistoryTimeSpan = roundedDiv(Graph.GraphSpan, 600.0);
    p.CallingForm = this;
    (new frmDisplaySettings(p))->show();
}

void frmFieldbench::ShowThirdOctaveDisplayProperties() {
    GraphPropertiesRecord &p = m_ctx.GraphProperties;
    p.GraphMode = 2;
    p.SpectrumLevelMax = Spectrum.YAxisMax;
    p.SpectrumLevelMin = Spectrum.YAxisMin;
    p.ListFirstBand = -20;
    p.ListLastBand = 13;
    p.ThirdOctaveFirstBand = Spectrum.ThirdOctaveBandMin;
    p.ThirdOctaveLastBand = Spectrum.ThirdOctaveBandMax;
    p.CallingForm = this;
    (new frmDisplaySettings(p))->show();
}

void frmFieldbench::ShowOctaveDisplayProperties() {
    GraphPropertiesRecord &p = m_ctx.GraphProperties;
    p.GraphMode = 3;
    p.SpectrumLevelMax = Spectrum.YAxisMax; // both spectrum displays share the level range
    p.SpectrumLevelMin = Spectrum.YAxisMin;
    p.ListFirstBand = -6;
    p.ListLastBand = 4;
    p.OctaveFirstBand = Spectrum.OctaveBandMin;
    p.OctaveLastBand = Spectrum.OctaveBandMax;
    p.CallingForm = this;
    (new frmDisplaySettings(p))->show();
}

void frmFieldbench::UpdateHistoryGraphSetup() {
    const GraphPropertiesRecord &p = m_ctx.GraphProperties;
    cRegistry &r = m_ctx.Registry();
    writeDword(r, "SLMGraphMinimum", p.HistoryLevelMin);
    writeDword(r, "SLMGraphMaximum", p.HistoryLevelMax);
    writeDword(r, "SLMGraphTime", p.HistoryTimeSpan);
    SLMGraph->UpdateHistoryGraphSetup(p.HistoryTimeSpan, p.HistoryLevelMin, p.HistoryLevelMax);
}

void frmFieldbench::UpdateThirdOctaveDisplaySetup() {
    applySpectrumSetup(true);
}

void frmFieldbench::UpdateOctaveDisplaySetup() {
    applySpectrumSetup(false);
}

// Both spectrum displays share the level range; each has its own bands.
void frmFieldbench::applySpectrumSetup(bool thirdOctave) {
    const GraphPropertiesRecord &p = m_ctx.GraphProperties;
    const qint32 first = thirdOctave ? p.ThirdOctaveFirstBand : p.OctaveFirstBand;
    const qint32 last = thirdOctave ? p.ThirdOctaveLastBand : p.OctaveLastBand;
    (thirdOctave ? Spectrum.ThirdOctaveBandMin : Spectrum.OctaveBandMin) = first;
    (thirdOctave ? Spectrum.ThirdOctaveBandMax : Spectrum.OctaveBandMax) = last;
    Spectrum.YAxisMin = p.SpectrumLevelMin;
    Spectrum.YAxisMax = p.SpectrumLevelMax;
    cRegistry &r = m_ctx.Registry();
    writeDword(r, "OCTGraphMinimum", p.SpectrumLevelMin);
    writeDword(r, "OCTGraphMaximum", p.SpectrumLevelMax);
    writeDword(r, thirdOctave ? "ThirdOCTBandMinimum" : "OCTBandMinimum", first);
    writeDword(r, thirdOctave ? "ThirdOCTBandMaximum" : "OCTBandMaximum", last);
    ThirdOctaveView->update();
    OctaveView->update();
}

void frmFieldbench::EnableSetupTable(bool enable) {
    // Source and interval cannot be changed while a measurement runs.
    for (BandDisplayStandIn *display : {&ThirdOctaveSpectrum, &OctaveSpectrum}) {
        display->SourceEnabled = enable;
        display->IntervalEnabled = enable;
    }
    SetupCells->EnableSetupTable(enable);
    ShowSetupTableCells();
}
