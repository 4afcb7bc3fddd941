/*
 * Turns an edited serial-number text into a command, or into the text to put back, when its box
 * loses the focus.
 */
#include "mainwindow/SerialNumberBox.h"

#include "core/Helpers.h"
#include "core/NumberText.h"

SerialNumberBox::Outcome SerialNumberBox::FocusLost(const QString &text, const QString &lastReceived) {
    if (!m_tag)
        return {};
    // Cleared on both paths, so losing the focus again without a new edit does nothing.
    m_tag = false;
    const QString trimmed = text.trimmed();
    const bool leadingDigit = !trimmed.isEmpty() && trimmed[0] >= QLatin1Char('0') && trimmed[0] <= QLatin1Char('9');
    const double value = leadingDigit ? RoundHalfEven(LeadingNumber(trimmed)) : -1.0;
    // The negated range also refuses a NaN.
    if (!(value >= 0.0 && value <= Highest))
        return {std::nullopt, lastReceived};
    return {m_prefix + QString::number(qint64(value)) + QLatin1Char('\r'), std::nullopt};
}
