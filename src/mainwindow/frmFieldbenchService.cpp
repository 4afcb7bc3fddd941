#include "mainwindow/frmFieldbench.h"

#include "displays/BandDisplayWidget.h"

#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "core/Log.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "mainwindow/ServiceFunctions.h"
#include "mainwindow/ServicePanel.h"
#include "mainwindow/frmAdvancedSettings.h"
#include "mainwindow/frmFieldbenchPanels.h"
#include "mainwindow/frmGraphProperties.h"
#include "mainwindow/frmNumericInput.h"
#include "platform/RegistryStore.h"

#include <QVariant>
#include <initializer_list>

namespace {

qint32 roundedDiv(qint32 value, double divisor) {
    return qint32(RoundHalfEven(value / divisor));
}

// The values are saved together; one that cannot be saved is logged and the displays keep the new
// settings for this run.
void writeDwords(AppContext &ctx, const char *procedure,
                 std::initializer_list<std::pair<const char *, qint32>> values) {
    cRegistry &r = ctx.Registry();
    const auto logError = [&](long number) {
        ctx.WriteLog(LogTime() + QStringLiteral(": frmFieldbench.") + QString::fromLatin1(procedure) +
                     QStringLiteral(".Error: ") + QString::number(number));
    };
    RegistryStore::Batch batch(r.store());
    for (const auto &[name, value] : values) {
        try {
            r.ClassKey = RegistryStore::HKEY_CURRENT_USER;
            r.SectionKey = FieldbenchKey("DisplaySettings");
            r.ValueKey = QString::fromLatin1(name);
            r.ValueType = RegistryStore::REG_DWORD;
            r.SetValue(QVariant::fromValue<qint32>(value));
        } catch (const RegistryError &e) {
            logError(e.Number);
            return;
        }
    }
    if (!batch.finish())
        logError(cRegistry::ErrWriteFailed);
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
    emit ProgramSettingsRequested();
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
    showSpectrumProperties(true);
}

void frmFieldbench::ShowOctaveDisplayProperties() {
    showSpectrumProperties(false);
}

// The dialog gets the display's own dB range and axis bands.
void frmFieldbench::showSpectrumProperties(bool thirdOctave) {
    const BandDisplayControl &c = (thirdOctave ? ThirdOctaveSpectrum : OctaveSpectrum)->Control;
    GraphPropertiesRecord &p = m_ctx.GraphProperties;
    p.GraphMode = thirdOctave ? 2 : 3;
    p.SpectrumLevelMax = c.YAxis_Max();
    p.SpectrumLevelMin = c.YAxis_Min();
    p.ListFirstBand = thirdOctave ? -20 : -6;
    p.ListLastBand = thirdOctave ? 13 : 4;
    (thirdOctave ? p.ThirdOctaveFirstBand : p.OctaveFirstBand) = c.OctaveAxisMin();
    (thirdOctave ? p.ThirdOctaveLastBand : p.OctaveLastBand) = c.OctaveAxisMax();
    p.CallingForm = this;
    (new frmDisplaySettings(p))->show();
}

void frmFieldbench::UpdateHistoryGraphSetup() {
    const GraphPropertiesRecord &p = m_ctx.GraphProperties;
    writeDwords(m_ctx, "UpdateHistoryGraphSetup",
                {{"SLMGraphMinimum", p.HistoryLevelMin},
                 {"SLMGraphMaximum", p.HistoryLevelMax},
                 {"SLMGraphTime", p.HistoryTimeSpan}});
    SLMGraph->UpdateHistoryGraphSetup(p.HistoryTimeSpan, p.HistoryLevelMin, p.HistoryLevelMax);
}

void frmFieldbench::UpdateThirdOctaveDisplaySetup() {
    applySpectrumSetup(true);
}

void frmFieldbench::UpdateOctaveDisplaySetup() {
    applySpectrumSetup(false);
}

// Only the display concerned takes the new range; the other keeps its own until the next start, although
// the level pair in the registry is shared.
void frmFieldbench::applySpectrumSetup(bool thirdOctave) {
    const GraphPropertiesRecord &p = m_ctx.GraphProperties;
    const qint32 first = thirdOctave ? p.ThirdOctaveFirstBand : p.OctaveFirstBand;
    const qint32 last = thirdOctave ? p.ThirdOctaveLastBand : p.OctaveLastBand;
    BandDisplayControl &c = (thirdOctave ? ThirdOctaveSpectrum : OctaveSpectrum)->Control;
    c.SetOctaveAxisMin(first);
    c.SetOctaveAxisMax(last);
    c.SetYAxis_Min(p.SpectrumLevelMin);
    c.SetYAxis_Max(p.SpectrumLevelMax);
    writeDwords(m_ctx, thirdOctave ? "UpdateThirdOctaveDisplaySetup" : "UpdateOctaveDisplaySetup",
                {{"OCTGraphMinimum", p.SpectrumLevelMin},
                 {"OCTGraphMaximum", p.SpectrumLevelMax},
                 {thirdOctave ? "ThirdOCTBandMinimum" : "OCTBandMinimum", first},
                 {thirdOctave ? "ThirdOCTBandMaximum" : "OCTBandMaximum", last}});
}

void frmFieldbench::EnableSetupTable(bool enable) {
    // Source and interval cannot be changed while a measurement runs.
    for (SpectrumDisplayWidget *display : {ThirdOctaveSpectrum, OctaveSpectrum}) {
        display->SetSourceEnabled(enable);
        display->SetIntervalEnabled(enable);
    }
    SetupCells->EnableSetupTable(enable);
    ShowSetupTableCells();
}
