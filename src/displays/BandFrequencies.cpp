/*
 * Turns band numbers into nominal frequencies and frequencies into axis label texts; a band
 * outside its table's range gives 0, which callers can test for.
 */
#include "displays/BandFrequencies.h"

#include <array>

float ThirdOctaveFrequency(int band) {
    static constexpr std::array<float, 4> lowest{0.05f, 0.063f, 0.08f, 0.1f};
    static constexpr std::array<float, 10> series{125, 160, 200, 250, 315, 400, 500, 630, 800, 1000};
    if (band < -43 || band > 20)
        return 0.0f;
    // These four lie below the first full run of ten; band + 39 would be negative for them and
    // index outside the series.
    if (band <= -40)
        return lowest[size_t(band + 43)];
    // Runs of ten bands: -39 to -30 divided by 1000, ... -9 to 0 as they are, ... 11 to 20 times 100.
    const int run = (band + 39) / 10; // 0 to 5
    // Band 1 gives 40, so run 4 and position 0: 125 times 10 is 1250 Hz.
    const int position = (band + 39) % 10;
    static constexpr std::array<float, 6> scale{0.001f, 0.01f, 0.1f, 1.0f, 10.0f, 100.0f};
    return series[size_t(position)] * scale[size_t(run)];
}

float OctaveFrequency(int band) {
    static constexpr std::array<float, 11> table{16, 31.5f, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    if (band < -6 || band > 4)
        return 0.0f;
    return table[size_t(band + 6)];
}

QString BandLabelUpward(float frequency, const QLocale &locale) {
    QLocale loc = locale;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = loc.toString(double(frequency) / 1000.0, 'f', 2);
    // The two decimals guarantee a separator that stops the loop: 10000 Hz goes from "10.00" to
    // "10." and then "10k", keeping the zero of the ten.
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(loc.decimalPoint()))
        text.chop(loc.decimalPoint().size());
    return text + u'k';
}

QString BandLabelDownward(float frequency, const QLocale &locale) {
    QLocale loc = locale;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    // Single precision shown as it reads: 31.5, 12.5, 0.063 (six significant digits drop the float's tail).
    return loc.toString(double(frequency), 'g', 6);
}
