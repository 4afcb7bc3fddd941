#pragma once

#include <QtGlobal>

class QWidget;

// The display that opened the graph properties dialog; told after OK to apply the record's values.
class GraphPropertiesTarget {
public:
    virtual ~GraphPropertiesTarget() = default;
    virtual void UpdateHistoryGraphSetup() {}
    virtual void UpdateThirdOctaveDisplaySetup() {}
    virtual void UpdateOctaveDisplaySetup() {}
};

// What a measurement display hands to the graph properties dialog and reads back after its OK.
// Band numbers count from band 0 at 1 kHz, in thirds of an octave or in octaves.
struct GraphPropertiesRecord {
    qint16 GraphMode = 0;       // 1 history graph, 2 third-octave spectrum, 3 octave spectrum
    qint32 HistoryTimeSpan = 0; // minutes
    qint32 HistoryLevelMax = 0; // dB
    qint32 HistoryLevelMin = 0;
    qint32 SpectrumLevelMax = 0;
    qint32 SpectrumLevelMin = 0;
    qint32 OctaveFirstBand = 0;
    qint32 OctaveLastBand = 0;
    qint32 ThirdOctaveFirstBand = 0;
    qint32 ThirdOctaveLastBand = 0;
    qint32 ListFirstBand = 0; // the bands the dialog's lists offer
    qint32 ListLastBand = 0;
    GraphPropertiesTarget *CallingForm = nullptr; // told after OK
    QWidget *CallingWindow = nullptr;             // disabled while the dialog is open
};
