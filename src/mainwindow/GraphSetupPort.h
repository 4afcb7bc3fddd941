#pragma once

#include "link/GraphProperties.h"

struct AppContext;
class BandDisplayControl;
class HistoryGraph;

// The graph properties dialog's OK: applies the record to the display that opened it and stores it.
class GraphSetupPort : public GraphPropertiesTarget {
public:
    GraphSetupPort(AppContext &ctx, HistoryGraph &history, BandDisplayControl &thirdOctave, BandDisplayControl &octave)
        : m_ctx(ctx), m_history(history), m_thirdOctave(thirdOctave), m_octave(octave) {}

    void UpdateHistoryGraphSetup() override;
    void UpdateThirdOctaveDisplaySetup() override;
    void UpdateOctaveDisplaySetup() override;

private:
    void applySpectrumSetup(bool thirdOctave);

    AppContext &m_ctx;
    HistoryGraph &m_history;
    BandDisplayControl &m_thirdOctave;
    BandDisplayControl &m_octave;
};
