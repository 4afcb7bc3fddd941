/*
 * Opens the settings dialogs of the main window and passes enable changes on to the setup
 * controls. The graph dialogs share the one properties record in the application context: each
 * opener fills it from the display concerned and then creates the dialog on it. The device
 * settings dialog works on the device state and sends its commands through the window.
 */
#include "mainwindow/frmFieldbench.h"

#include "displays/BandDisplayWidget.h"

#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "core/Log.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "mainwindow/frmAdvancedSettings.h"
#include "mainwindow/frmFieldbenchPanels.h"
#include "mainwindow/frmGraphProperties.h"

namespace {

// The floating point divisor keeps the fraction for the rounding: 657 by 10.0 arrives as 65.7,
// where an integer division would already have cut it to 65.
qint32 roundedDiv(qint32 value, double divisor) {
    return qint32(RoundHalfEven(value / divisor));
}

} // namespace

void frmFieldbench::ShowProgramSettings() {
    emit ProgramSettingsRequested();
}

void frmFieldbench::ShowDeviceSettings() {
    // Only one device settings dialog is open at a time; a second request brings the existing one
    // forward.
    if (m_deviceSettings) {
        ActivateWindow(m_deviceSettings);
        return;
    }
    auto *dialog = new frmExtendedDeviceSetup(
        m_records.DeviceState, [this](const QString &command) { sendCommand(command); }, this);
    // The boxes show what that meter reported: another meter, or none, does not get them.
    dialog->MayApply = [this, meter = MeterAtQuestion::Of(m_records.DeviceState)] {
        // The meter was noted when the dialog was opened, while the device state is read anew at
        // each call, so a change in between is noticed.
        if (meter.StayedIn(m_records.DeviceState))
            return true;
        m_ctx.WriteLog(LogTime() +
                       QStringLiteral(": frmExtendedDeviceSetup.cmdOK_Click.Error: meter lost, settings not sent"));
        DisplayErrorMessage(
            QStringLiteral("Error: the connection to the meter was lost! The device settings were not sent."));
        return false;
    };
    m_deviceSettings = dialog;
    dialog->show();
}

void frmFieldbench::ShowHistoryGraphProperties() {
    GraphPropertiesRecord &p = m_ctx.GraphProperties;
    // The mode tells the dialog which display it is for: 1 is the history, 2 the third octave and
    // 3 the octave spectrum. It must be set before the dialog is created.
    p.GraphMode = 1;
    p.HistoryLevelMax = roundedDiv(Graph.GraphLevelMaximum, 10.0);
    p.HistoryLevelMin = roundedDiv(Graph.GraphLevelMinimum, 10.0);
    // Levels are divided by 10 and the span by 600, so a span of 6000 becomes 10 in the dialog's
    // record.
    p.HistoryTimeSpan = roundedDiv(Graph.GraphSpan, 600.0);
    p.CallingForm = m_graphSetup.get();
    p.CallingWindow = this;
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
    // The list limits are fixed for each spectrum kind, while the selected first and last band
    // come from the display's current axis.
    p.ListFirstBand = thirdOctave ? -20 : -6;
    p.ListLastBand = thirdOctave ? 13 : 4;
    (thirdOctave ? p.ThirdOctaveFirstBand : p.OctaveFirstBand) = c.OctaveAxisMin();
    (thirdOctave ? p.ThirdOctaveLastBand : p.OctaveLastBand) = c.OctaveAxisMax();
    p.CallingForm = m_graphSetup.get();
    p.CallingWindow = this;
    (new frmDisplaySettings(p))->show();
}

void frmFieldbench::EnableSetupTable(bool enable) {
    // Source and interval cannot be changed while a measurement runs.
    for (SpectrumDisplayWidget *display : {ThirdOctaveSpectrum, OctaveSpectrum}) {
        display->SetSourceEnabled(enable);
        display->SetIntervalEnabled(enable);
    }
    // The cells take the new state first, so that the ShowSetupTableCells call after it works with
    // it.
    m_setupPage->SetupCells->EnableSetupTable(enable);
    ShowSetupTableCells();
}

void frmFieldbench::FollowMeterCells() {
    // The table is shown again only when FollowMeter returns true, which spares the work
    // otherwise.
    if (m_setupPage->SetupCells->FollowMeter())
        ShowSetupTableCells();
}
