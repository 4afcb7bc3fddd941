/*
 * Keeps one number between two limits in step as a text and as a scroll position, and reports the
 * confirmed number through the context. The property setters change the value or its limits and
 * run refresh(), which rebuilds the text, the step and the scroll range. Typing and scrolling
 * afterwards change only the text and the position, not m_value, so Ok() reads its number out of
 * the text. Load() comes first, then the format, because the format only takes effect at the next
 * refresh().
 */
#include "mainwindow/NumericInput.h"

#include "core/Helpers.h"
#include "core/NumberText.h"
#include "link/AppContext.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString firstCommaToPoint(QString text) {
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma >= 0)
        text[comma] = QLatin1Char('.');
    return text;
}

} // namespace

NumericInput::NumericInput(AppContext &ctx) : m_ctx(ctx) {}

void NumericInput::Load() {
    m_format = QStringLiteral("0");
    m_maximum = 100;
    m_minimum = 0;
    m_value = 0.0f;
    m_description.clear();
    m_language = 0;
    m_text.clear();
    m_okEnabled = false;
    m_closed = false;
    // m_language was set to 0 above so that this call does not return early and the captions are
    // really written.
    SetLanguage(1);
    m_ctx.InputResult = 0;
}

void NumericInput::SetValueFormat(const QString &format) {
    m_format = format;
}

void NumericInput::SetValueMaximum(qint32 maximum) {
    m_maximum = maximum;
    if (double(m_value) > double(m_maximum))
        m_value = float(m_maximum);
    refresh();
}

void NumericInput::SetValueMinimum(qint32 minimum) {
    m_minimum = minimum;
    if (double(m_value) < double(m_minimum))
        m_value = float(m_minimum);
    refresh();
}

void NumericInput::SetValue(float value) {
    m_value = value;
    if (double(m_value) > double(m_maximum))
        m_value = float(m_maximum);
    if (double(m_value) < double(m_minimum))
        m_value = float(m_minimum);
    refresh();
}

void NumericInput::SetValueDescription(const QString &description) {
    m_description = description;
    changed();
}

void NumericInput::SetLanguage(int language) {
    if (language == m_language)
        return;
    m_language = language;
    // One language exists.
    m_captionPrefix = QStringLiteral("Input ");
    m_cancelText = QStringLiteral("Cancel");
    m_okText = QStringLiteral("OK");
    changed();
}

QString NumericInput::formatValue(double value) const {
    // The formats in use are "0" and "0." with zeros: the digits after the point are the decimals.
    const qsizetype point = m_format.indexOf(QLatin1Char('.'));
    // For "0.00" the point is at index 1 and the size is 4, which gives 4 - 1 - 1 = 2 decimals.
    const int decimals = point < 0 ? 0 : int(m_format.size() - point - 1);
    QLocale loc = QLocale::system();
    // Only the first comma is turned into a point later, so a group separator would spoil the
    // number: "1,234.5" would become "1.234.5".
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return loc.toString(value, 'f', decimals);
}

QString NumericInput::shown(const QString &formatted) {
    if (formatted.contains(QLatin1Char(',')))
        return firstCommaToPoint(formatted);
    // Going through a number drops trailing zeros, so "2.50" is shown as "2.5", while "2,50" takes
    // the branch above and keeps them as "2.50".
    return QString::number(LeadingNumber(formatted), 'g', 15);
}

int NumericInput::scrollUnits(double value) const {
    // A NaN has to be replaced before the conversion to int, because std::clamp would let it
    // through.
    const double units = RoundHalfEven(value / m_step);
    // The scroll bar holds 16-bit positions.
    return int(std::clamp(std::isnan(units) ? 0.0 : units, -32768.0, 32767.0));
}

void NumericInput::setText(const QString &text) {
    // Texts set by code count as changes too: after Load() has cleared the text, the first
    // refresh() already enables OK.
    if (text != m_text) {
        m_text = text;
        m_okEnabled = true; // any change of the text enables OK
    }
}

void NumericInput::refresh() {
    setText(shown(formatValue(double(m_value))));
    // The last character of the format is replaced by 1 to get the smallest step: "0.00" gives
    // "0.01" and "0" gives "1".
    double step = LeadingNumber(m_format.left(m_format.size() - 1) + QLatin1Char('1'));
    if (!(step > 0.0))
        step = 1.0; // a format the step cannot be read from
    // Widens the step so that the maximum stays within the scroll range. With a maximum of 1000
    // and a step of 0.01 there would be 100000 positions, so the step becomes 1000 / 30000 and the
    // maximum lands on position 30000.
    if (double(m_maximum) / step > 30000.0)
        step = double(m_maximum) / 30000.0;
    // Must be stored before the calls below, since scrollUnits() divides by it.
    m_step = step;
    m_scrollMaximum = scrollUnits(double(m_maximum));
    m_scrollMinimum = scrollUnits(double(m_minimum));
    m_scrollPosition = scrollUnits(double(m_value));
    setText(CheckText(m_text));
    changed();
}

double NumericInput::checkedNumber(const QString &text) {
    setText(CheckText(text));
    return LeadingNumber(firstCommaToPoint(m_text));
}

QString NumericInput::CheckText(const QString &text) {
    const double n = LeadingNumber(firstCommaToPoint(text));
    QString formatted;
    // A NaN fails every comparison and would end up at the minimum, so it is tested here and gives
    // the maximum.
    if (n > double(m_maximum) || std::isnan(n)) {
        formatted = formatValue(double(m_maximum));
        if (OnBeep)
            OnBeep();
    } else if (n >= double(m_minimum)) {
        formatted = formatValue(n);
    } else {
        formatted = formatValue(double(m_minimum));
        if (OnBeep)
            OnBeep();
    }
    return shown(formatted);
}

void NumericInput::TextEdited(const QString &text) {
    // Stored unchecked so that a half-typed number is not rewritten under the user's hands; the
    // limits are applied when the box is left or Enter is pressed.
    setText(text);
    changed();
}

void NumericInput::TextLeft() {
    m_scrollPosition = scrollUnits(checkedNumber(m_text));
    changed();
}

void NumericInput::ScrollMoved(int position) {
    m_scrollPosition = position;
    // With a step of 0.01, position 250 gives 2.5, which CheckText() then brings into the limits
    // and the format.
    setText(CheckText(QString::number(position * m_step, 'g', 15)));
    changed();
}

void NumericInput::EnterInText() {
    if (!m_okEnabled)
        return;
    setText(CheckText(m_text));
    Ok();
}

void NumericInput::EnterOnScrollBar() {
    if (m_okEnabled)
        Ok();
}

void NumericInput::Ok() {
    if (m_closed)
        return;
    QString text = m_text;
    if (m_format.contains(QLatin1Char('.')))
        text = firstCommaToPoint(text);
    // A text typed past the limits and never checked must still give a number a Single can hold.
    const double maxSingle = double(std::numeric_limits<float>::max());
    const double n = LeadingNumber(text);
    m_ctx.InputValue = std::isnan(n) ? 0.0f : float(std::clamp(n, -maxSingle, maxSingle));
    m_ctx.InputResult = 1;
    // Set before changed(), so that a window which closes in response and calls ClosedByFrame()
    // does not turn the OK into a Cancel.
    m_closed = true;
    changed();
}

void NumericInput::Cancel() {
    if (m_closed)
        return;
    m_ctx.InputResult = -1;
    m_closed = true;
    changed();
}

void NumericInput::ClosedByFrame() {
    if (!m_closed)
        Cancel();
}

void NumericInput::changed() {
    if (OnChanged)
        OnChanged();
}
