/*
 * Carries accepted graph properties from the context's record to the display concerned and to the
 * DisplaySettings section of the user's registry. The three update methods take no arguments, so
 * m_ctx.GraphProperties must already hold the new values when they are called. Storing and
 * displaying are independent: writeDwords() reports a registry failure itself and returns
 * normally, so the display gets its values either way.
 */
#include "mainwindow/GraphSetupPort.h"

#include "core/Log.h"
#include "displays/BandDisplayControl.h"
#include "displays/HistoryGraph.h"
#include "link/AppContext.h"
#include "mainwindow/frmFieldbenchSettings.h"
#include "platform/RegistryStore.h"

#include <QVariant>
#include <initializer_list>

namespace {

// The values are saved together; when they cannot be saved the user is told, it is logged and the displays
// keep the new settings for this run.
void writeDwords(AppContext &ctx, const char *procedure,
                 std::initializer_list<std::pair<const char *, qint32>> values) {
    cRegistry &r = ctx.Registry();
    // The procedure name goes into the log line, so an entry shows which of the updates failed.
    const auto logError = [&](long number) {
        ctx.WriteLog(LogTime() + QStringLiteral(": frmFieldbench.") + QString::fromLatin1(procedure) +
                     QStringLiteral(".Error: ") + QString::number(number));
        ctx.ReportSettingsNotSaved(QString::fromLatin1(AppContext::ProgramName));
    };
    RegistryStore::Batch batch(r.store());
    for (const auto &[name, value] : values) {
        try {
            // Key, value name and type are set anew for each value because r is a reference to the
            // context's registry object, whose fields may still hold those of another access.
            r.ClassKey = RegistryStore::HKEY_CURRENT_USER;
            r.SectionKey = FieldbenchKey("DisplaySettings");
            r.ValueKey = QString::fromLatin1(name);
            r.ValueType = RegistryStore::REG_DWORD;
            r.SetValue(QVariant::fromValue<qint32>(value));
        } catch (const RegistryError &e) {
            // The first failure ends the whole write: later values are not tried and finish() is
            // not reached, so the user gets one message and not one per value.
            logError(e.Number);
            return;
        }
    }
    // A failure may show only when the batch is finished, without an exception; it is then
    // reported under the general write error number.
    if (!batch.finish())
        logError(cRegistry::ErrWriteFailed);
}

} // namespace

void GraphSetupPort::UpdateHistoryGraphSetup() {
    const GraphPropertiesRecord &p = m_ctx.GraphProperties;
    writeDwords(m_ctx, "UpdateHistoryGraphSetup",
                {{"SLMGraphMinimum", p.HistoryLevelMin},
                 {"SLMGraphMaximum", p.HistoryLevelMax},
                 {"SLMGraphTime", p.HistoryTimeSpan}});
    m_history.UpdateHistoryGraphSetup(p.HistoryTimeSpan, p.HistoryLevelMin, p.HistoryLevelMax);
}

void GraphSetupPort::UpdateThirdOctaveDisplaySetup() {
    applySpectrumSetup(true);
}

void GraphSetupPort::UpdateOctaveDisplaySetup() {
    applySpectrumSetup(false);
}

// Only the display concerned takes the new range; the other keeps its own until the next start, although
// the level pair in the registry is shared.
void GraphSetupPort::applySpectrumSetup(bool thirdOctave) {
    const GraphPropertiesRecord &p = m_ctx.GraphProperties;
    const qint32 first = thirdOctave ? p.ThirdOctaveFirstBand : p.OctaveFirstBand;
    const qint32 last = thirdOctave ? p.ThirdOctaveLastBand : p.OctaveLastBand;
    BandDisplayControl &c = thirdOctave ? m_thirdOctave : m_octave;
    // The band range and the level range both go to the chosen display before anything is stored.
    c.SetOctaveAxisMin(first);
    c.SetOctaveAxisMax(last);
    c.SetYAxis_Min(p.SpectrumLevelMin);
    c.SetYAxis_Max(p.SpectrumLevelMax);
    // Each spectrum has value names of its own for the band range, so storing the octave bands
    // leaves the third-octave ones as they were.
    writeDwords(m_ctx, thirdOctave ? "UpdateThirdOctaveDisplaySetup" : "UpdateOctaveDisplaySetup",
                {{"OCTGraphMinimum", p.SpectrumLevelMin},
                 {"OCTGraphMaximum", p.SpectrumLevelMax},
                 {thirdOctave ? "ThirdOCTBandMinimum" : "OCTBandMinimum", first},
                 {thirdOctave ? "ThirdOCTBandMaximum" : "OCTBandMaximum", last}});
}
