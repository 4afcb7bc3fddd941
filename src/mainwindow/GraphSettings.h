#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

struct GraphPropertiesRecord;

// The graph properties dialog without its window: what it shows for the record's mode, the limits of its
// boxes, and what its OK writes back.
class GraphSettings {
public:
    explicit GraphSettings(GraphPropertiesRecord &properties, QLocale locale = QLocale::system());

    // Nominal band frequencies in Hz (Single values): third-octave bands -43 to 20, octave bands -6 to 4;
    // 0 outside the table.
    static float ThirdOctaveFrequency(int band);
    static float OctaveFrequency(int band);
    // The label of a band of the frequency: Hz below band 1, kHz from band 1 on, two decimals at most.
    static QString BandLabel(int band, float frequency, const QLocale &locale);

    // A level box holds -100 to 300, the time box 1 to 280000; a text without a leading number stays.
    static QString LimitLevel(const QString &text);
    static QString LimitTime(const QString &text);

    // Fills the fields below from the record.
    void Load();

    int Picture = 0; // 1 to 3 by mode, 0 for any other mode
    bool ShowTimeFrame = false;
    bool ShowBandFrame = false;
    QString MaximumText;
    QString MinimumText;
    QString TimeText;
    QStringList BandLabels; // from ListFirstBand to ListLastBand
    int BandMinIndex = -1;  // entry position in the band lists; -1 none
    int BandMaxIndex = -1;

    // Applies the limits to the three boxes, writes the mode's values into the record and tells the calling
    // form; false for a mode without values (the dialog then closes without a call).
    bool Ok();

private:
    GraphPropertiesRecord &m_props;
    QLocale m_locale;
};
