#pragma once

#include <QDate>
#include <QDateTime>
#include <optional>

// The start time dialog without its widgets: a date, an hour cell of a 4 x 6 grid and a minute cell of
// a 6 x 10 grid, the check that enables OK and the time OK hands over.
class TimeSelection {
public:
    struct Cell {
        int Row = 0;
        int Column = 0;
    };

    // Stores the preset and shows it: its date, the cell of its hour and the cell of its minute.
    void SetMeasurementStartTime(const QDateTime &preset);
    QDateTime Preset() const { return m_preset; }

    QDate Date;      // the calendar's date; invalid when it has none
    Cell HourCell;   // hour = 6 * row + column
    Cell MinuteCell; // minute = 10 * row + column

    // The date at the chosen hour and minute, seconds 0; invalid without a date.
    QDateTime ChosenTime() const;
    // OK is enabled for a date from 2000 on whose chosen time is not later than now.
    bool CheckStartTime(const QDateTime &now) const;
    // What OK hands over: the preset itself when the choice is still the preset's minute, so that a start
    // time to the second is kept; else the chosen time. Nothing without a date.
    std::optional<QDateTime> OKValue() const;

private:
    QDateTime m_preset;
};
