/*
 * Keeps the start time choice as a date and two grid cells. SetMeasurementStartTime splits the
 * preset into them, ChosenTime joins them again, and CheckStartTime and OKValue work from that
 * result.
 */
#include "exportui/TimeSelection.h"

void TimeSelection::SetMeasurementStartTime(const QDateTime &preset) {
    m_preset = preset;
    Date = preset.date();
    const int hour = preset.time().hour();
    const int minute = preset.time().minute();
    // 17:48 becomes hour row 2, column 5 and minute row 4, column 8. A null preset has hour -1,
    // which gives column -1 and is turned down by ChosenTime.
    HourCell = {hour / 6, hour % 6};
    MinuteCell = {minute / 10, minute % 10};
}

QDateTime TimeSelection::ChosenTime() const {
    const int hour = 6 * HourCell.Row + HourCell.Column;
    const int minute = 10 * MinuteCell.Row + MinuteCell.Column;
    if (!Date.isValid() || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return {};
    return QDateTime(Date, QTime(hour, minute), m_preset.isValid() ? m_preset.timeSpec() : Qt::LocalTime);
}

bool TimeSelection::CheckStartTime(const QDateTime &now) const {
    const QDateTime chosen = ChosenTime();
    if (!chosen.isValid())
        return false;
    // Both sides as clock readings: the preset's zone is that of the clock it came from.
    const QDateTime nowClock(now.date(), now.time(), chosen.timeSpec());
    if (chosen > nowClock)
        return false;
    return Date.year() >= 2000;
}

std::optional<QDateTime> TimeSelection::OKValue() const {
    const QDateTime chosen = ChosenTime();
    if (!chosen.isValid())
        return std::nullopt;
    // With the preset 14:23:45 and the cells at 14:23, both sides read 14:23:00 and the preset
    // comes back with its seconds.
    const QDateTime truncated(m_preset.date(), QTime(m_preset.time().hour(), m_preset.time().minute()),
                              m_preset.timeSpec());
    if (m_preset.isValid() && chosen == truncated)
        return m_preset;
    return chosen;
}
