#pragma once

#include "session/SessionPorts.h"

#include <QtGlobal>
#include <vector>

// Stands in for a spectrum display control until the displays are drawn from their values: it keeps
// what the session reads and sets of a display (monitor interval, source, the selectors' enabled flags)
// and the last band levels handed over, so the connect sequence and the data codes reach the window.
class BandDisplayStandIn : public SpectrumDisplay {
public:
    // The band range whose levels SetData takes (-20..13 third-octave, -6..4 octave).
    BandDisplayStandIn(int bandMin, int bandMax) : m_bandMin(bandMin), m_bandMax(bandMax) {}

    int MonitorInterval() const override { return m_interval; }
    void SetMonitorInterval(int code) override { m_interval = code; }
    int DataSource() const override { return m_source; }
    void SetDataSource(int source) { m_source = source; }
    // Keeps the levels and their source; 0, and nothing kept, when the count does not fit the band range.
    int SetData(int source, std::span<const qint16> levels) override;

    int BandCount() const { return m_bandMax - m_bandMin + 1; }
    const std::vector<qint16> &Levels() const { return m_levels; }
    int LevelsSource() const { return m_levelsSource; }

    bool SourceEnabled = true;
    bool IntervalEnabled = true;

private:
    int m_bandMin;
    int m_bandMax;
    int m_interval = 6; // "1 sec"
    int m_source = 1;   // A weighting
    std::vector<qint16> m_levels;
    int m_levelsSource = -1;
};
