/*
 * Holds the state and rules of the graph properties dialog, with the GraphPropertiesRecord as both
 * source and destination. Load() turns the record into box texts and list positions, the dialog's
 * user changes those fields, and Ok() limits them, converts them back and notifies the calling
 * form. GraphMode selects the values in both directions: 1 the history graph, 2 the third-octave
 * and 3 the octave spectrum. Since Ok() adds list positions to ListFirstBand, that field must not
 * change between the two calls.
 */
#include "mainwindow/GraphSettings.h"

#include "displays/BandFrequencies.h"

#include "core/Helpers.h"
#include "core/NumberText.h"
#include "link/GraphProperties.h"

#include <array>

namespace {

// Whether Val finds a number at the start of the text (blanks skipped, a sign, digits or a point and a
// digit, or a "&H"/"&O" prefix).
bool hasLeadingNumber(const QString &text) {
    // Blanks are dropped everywhere, not just in front, so "- 5" counts as a number. "-.5" passes
    // too, while ".", "+-5" and a bare "&H" do not.
    QString s;
    for (QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n'))
            s += c;
    if (s.startsWith(QLatin1Char('&')))
        return s.size() > 2 && (s[1].toUpper() == QLatin1Char('H') || s[1].toUpper() == QLatin1Char('O'));
    qsizetype i = 0;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
        ++i;
    if (i < s.size() && s[i] == QLatin1Char('.'))
        ++i;
    return i < s.size() && s[i].isDigit();
}

// For a level, "350" becomes "300" and "-150" becomes "-100". A text within the limits is returned
// as typed, so "72.4" keeps its fraction until wholeNumber() rounds it.
QString limited(const QString &text, double lowest, double highest) {
    if (!hasLeadingNumber(text))
        return text;
    const double v = LeadingNumber(text);
    if (v > highest)
        return QString::number(qint64(highest));
    if (v < lowest)
        return QString::number(qint64(lowest));
    return text;
}

qint32 wholeNumber(const QString &text) {
    // The limits keep numbered texts in range; a text without a number reads as 0.
    const double v = RoundHalfEven(LeadingNumber(text));
    // The range test comes before the cast because converting a double that does not fit is
    // undefined in C++; such a value, or a NaN, gives 0.
    return v >= -2147483648.0 && v <= 2147483647.0 ? qint32(v) : 0;
}

} // namespace

GraphSettings::GraphSettings(GraphPropertiesRecord &properties, QLocale locale)
    : m_props(properties), m_locale(std::move(locale)) {
    m_locale.setNumberOptions(QLocale::OmitGroupSeparator);
}

float GraphSettings::ThirdOctaveFrequency(int band) {
    return ::ThirdOctaveFrequency(band);
}

float GraphSettings::OctaveFrequency(int band) {
    return ::OctaveFrequency(band);
}

QString GraphSettings::BandLabel(int band, float frequency, const QLocale &locale) {
    QLocale loc = locale;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    const bool kilo = band >= 1;
    QString text = loc.toString(kilo ? double(frequency) / 1000.0 : double(frequency), 'f', 2);
    // Two decimals are always written, so the stripping cannot get past the decimal point: 100 Hz
    // goes from "100.00" over "100." to "100 Hz", and band 1 with 1000 Hz gives "1 kHz".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(loc.decimalPoint()))
        text.chop(loc.decimalPoint().size());
    return text + (kilo ? QStringLiteral(" kHz") : QStringLiteral(" Hz"));
}

QString GraphSettings::LimitLevel(const QString &text) {
    return limited(text, -100, 300);
}

QString GraphSettings::LimitTime(const QString &text) {
    return limited(text, 1, 280000);
}

// For any other mode the fields keep what they held before.
void GraphSettings::Load() {
    const int mode = m_props.GraphMode;
    if (mode == 1) {
        Picture = 1;
        ShowBandFrame = false;
        MaximumText = QString::number(m_props.HistoryLevelMax);
        MinimumText = QString::number(m_props.HistoryLevelMin);
        TimeText = QString::number(m_props.HistoryTimeSpan);
        ShowTimeFrame = true;
    } else if (mode == 2 || mode == 3) {
        Picture = mode;
        BandLabels.clear();
        // The 64-bit counter can step past any 32-bit last band without overflow. With the first
        // band above the last the list stays empty, and both positions below become -1.
        for (qint64 band = m_props.ListFirstBand; band <= m_props.ListLastBand; ++band) {
            const float f = mode == 2 ? ThirdOctaveFrequency(int(band)) : OctaveFrequency(int(band));
            BandLabels << BandLabel(int(band), f, m_locale);
        }
        ShowTimeFrame = false;
        MaximumText = QString::number(m_props.SpectrumLevelMax);
        MinimumText = QString::number(m_props.SpectrumLevelMin);
        const qint64 first = mode == 2 ? m_props.ThirdOctaveFirstBand : m_props.OctaveFirstBand;
        const qint64 last = mode == 2 ? m_props.ThirdOctaveLastBand : m_props.OctaveLastBand;
        // With a list that begins at band -43, band -20 is entry 23. A band outside the list gives
        // -1, no selection.
        const auto position = [&](qint64 band) {
            const qint64 p = band - m_props.ListFirstBand;
            return p >= 0 && p < BandLabels.size() ? int(p) : -1;
        };
        BandMinIndex = position(first);
        BandMaxIndex = position(last);
        ShowBandFrame = true;
    }
}

bool GraphSettings::Ok() {
    MaximumText = LimitLevel(MaximumText);
    MinimumText = LimitLevel(MinimumText);
    // All three boxes are limited in every mode, but only those the mode uses reach the record.
    TimeText = LimitTime(TimeText);
    const int mode = m_props.GraphMode;
    if (mode == 1) {
        m_props.HistoryLevelMax = wholeNumber(MaximumText);
        m_props.HistoryLevelMin = wholeNumber(MinimumText);
        m_props.HistoryTimeSpan = wholeNumber(TimeText);
        // Called after the record is complete, since the call passes no values. Without a calling
        // form the new values are just stored in the record.
        if (m_props.CallingForm)
            m_props.CallingForm->UpdateHistoryGraphSetup();
        return true;
    }
    if (mode == 2 || mode == 3) {
        m_props.SpectrumLevelMax = wholeNumber(MaximumText);
        m_props.SpectrumLevelMin = wholeNumber(MinimumText);
        // The reverse of position() in Load(): entry 23 of a list from band -43 is band -20 again.
        const qint32 first = m_props.ListFirstBand + BandMinIndex;
        const qint32 last = m_props.ListFirstBand + BandMaxIndex;
        if (mode == 2) {
            m_props.ThirdOctaveFirstBand = first;
            m_props.ThirdOctaveLastBand = last;
            if (m_props.CallingForm)
                m_props.CallingForm->UpdateThirdOctaveDisplaySetup();
        } else {
            m_props.OctaveFirstBand = first;
            m_props.OctaveLastBand = last;
            if (m_props.CallingForm)
                m_props.CallingForm->UpdateOctaveDisplaySetup();
        }
        return true;
    }
    return false;
}
