#pragma once

#include <QtGlobal>
#include <array>
#include <optional>

// One entry of the history graph's time-scale table.
struct TimeScaleEntry {
    qint32 SpanMinutes = 0;
    qint32 TimeStep = 0;  // tenths of a second
    qint16 LookAhead = 0; // tenths of a second
    qint16 Decimation = 1;
    qint16 JoinMode = 0;
};

// The history graph's time scales and its scale state. Times are tenths of a second, levels tenths of a dB.
struct HistoryGraphScale {
    std::array<TimeScaleEntry, 11> TimeScaleTable{};
    qint32 GraphLevelMinimum = 200;
    qint32 GraphLevelMaximum = 1500;
    qint32 GraphSpan = 0;
    qint16 TimeScaleIndex = 0;
    qint32 GraphStartTime = 0;
    qint32 GraphTimeStep = 0;
    qint32 GraphLookAhead = 0;

    void SetTimeScaleEntry(int index, qint32 spanMinutes, qint32 timeStep, qint32 lookAhead, int decimation,
                           int joinMode);
    // Mode 1: the highest entry whose span lies below span / 600 minutes (0 when none); any other mode:
    // the first entry whose span lies above it (10 when none).
    int FindTimeScaleIndex(qint32 span, qint32 mode) const;
    // Fills the eleven entries.
    void FillTimeScaleTable();
    // Takes entry i's step and look-ahead (and, with takeSpan, its span) as the scale in use.
    void UseEntry(int index, bool takeSpan);
    const TimeScaleEntry &Entry() const { return TimeScaleTable[size_t(qBound(0, int(TimeScaleIndex), 10))]; }

    // The stored span (minutes) and levels (dB); missing or unacceptable ones give entry 3 and 20 to 150 dB.
    void ApplyStored(std::optional<qint64> spanMinutes, std::optional<qint64> levelMin, std::optional<qint64> levelMax);

    // The stored settings' limits: spans of 1 to 280000 minutes, levels of -100 to 300 dB with the
    // minimum below the maximum; anything else reads as missing.
    static bool SpanAcceptable(qint64 minutes) { return minutes >= 1 && minutes <= 280000; }
    static bool LevelsAcceptable(qint64 minimum, qint64 maximum) {
        return minimum >= -100 && maximum <= 300 && minimum < maximum;
    }
};

// The first label step of a level axis (tenths of a dB): from 50 doubled while 1.25 text heights or a
// fifteenth of the range exceed it. textHeight is in level units.
qint32 LevelGridStep(double textHeight, qint32 minimum, qint32 maximum);
