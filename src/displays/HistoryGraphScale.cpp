/*
 * Fills the history graph's time-scale table, turns stored settings into the scale in use and
 * finds the label step of a level axis. FillTimeScaleTable has to run before ApplyStored: the
 * search and UseEntry read the table, and one still at zero would give a time step of 0. Spans are
 * compared in minutes but kept in tenths of a second, hence the factor 600.
 */
#include "displays/HistoryGraphScale.h"

void HistoryGraphScale::SetTimeScaleEntry(int index, qint32 spanMinutes, qint32 timeStep, qint32 lookAhead,
                                          int decimation, int joinMode) {
    if (index < 0 || index >= int(TimeScaleTable.size()))
        return;
    TimeScaleEntry &e = TimeScaleTable[size_t(index)];
    e.SpanMinutes = spanMinutes;
    e.TimeStep = timeStep;
    e.LookAhead = qint16(lookAhead);
    e.Decimation = qint16(decimation);
    e.JoinMode = qint16(joinMode);
}

// The spans have to rise with the index, because FindTimeScaleIndex stops at its first match.
void HistoryGraphScale::FillTimeScaleTable() {
    SetTimeScaleEntry(0, 1, 30, 25, 1, 0);
    SetTimeScaleEntry(1, 2, 50, 50, 1, 0);
    SetTimeScaleEntry(2, 5, 100, 100, 1, 0);
    SetTimeScaleEntry(3, 10, 150, 150, 1, 0);
    SetTimeScaleEntry(4, 20, 300, 300, 1, 1);
    SetTimeScaleEntry(5, 30, 300, 300, 1, 1);
    SetTimeScaleEntry(6, 60, 600, 600, 4, 1);
    SetTimeScaleEntry(7, 120, 3000, 3000, 4, 1);
    SetTimeScaleEntry(8, 360, 6000, 6000, 4, 1);
    SetTimeScaleEntry(9, 720, 18000, 18000, 4, 1);
    SetTimeScaleEntry(10, 1440, 18000, 18000, 4, 1);
}

// Both comparisons are strict, so an equal span is passed over: 60 minutes give entry 5 (30
// minutes) in mode 1 and entry 7 (120 minutes) in any other.
int HistoryGraphScale::FindTimeScaleIndex(qint32 span, qint32 mode) const {
    const qint32 minutes = span / 600;
    if (mode == 1) {
        for (int i = 10; i >= 1; --i)
            if (TimeScaleTable[size_t(i)].SpanMinutes < minutes)
                return i;
        return 0;
    }
    for (int i = 0; i <= 9; ++i)
        if (TimeScaleTable[size_t(i)].SpanMinutes > minutes)
            return i;
    return 10;
}

void HistoryGraphScale::UseEntry(int index, bool takeSpan) {
    TimeScaleIndex = qint16(qBound(0, index, 10));
    const TimeScaleEntry &e = Entry();
    if (takeSpan)
        GraphSpan = e.SpanMinutes * 600;
    GraphTimeStep = e.TimeStep;
    GraphLookAhead = e.LookAhead;
}

void HistoryGraphScale::ApplyStored(std::optional<qint64> spanMinutes, std::optional<qint64> levelMin,
                                    std::optional<qint64> levelMax) {
    // Values the program never writes (a span of 0, equal or crossed levels, products that overflow) read as
    // missing and stay stored as they are.
    const auto level = [](std::optional<qint64> v, qint32 fallback) {
        return v && *v >= -100 && *v <= 300 ? qint32(*v) : fallback;
    };
    qint32 minimum = level(levelMin, 20), maximum = level(levelMax, 150);
    // A fallback can cross the level that was stored: a minimum of 200 without a maximum meets
    // 150, and both return to the defaults.
    if (!LevelsAcceptable(minimum, maximum))
        minimum = 20, maximum = 150;
    GraphLevelMinimum = minimum * 10;
    GraphLevelMaximum = maximum * 10;
    if (spanMinutes && SpanAcceptable(*spanMinutes)) {
        GraphSpan = qint32(*spanMinutes) * 600;
        UseEntry(FindTimeScaleIndex(GraphSpan, 1), false);
    } else {
        UseEntry(3, true);
    }
}

qint32 LevelGridStep(double textHeight, qint32 minimum, qint32 maximum) {
    // A text height of 90 asks for 112.5, so 50 doubles to 100 and then to 200. The bound of 1 <<
    // 29 keeps the last doubling within 32 bits.
    qint32 step = 50;
    while (1.25 * std::abs(textHeight) > step && step < (1 << 29))
        step *= 2;
    while (double(maximum - minimum) / 15.0 > step && step < (1 << 29))
        step *= 2;
    return step;
}
