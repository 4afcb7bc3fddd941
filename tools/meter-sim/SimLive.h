#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class SimMeter;

// The meter's live values: while it measures (state 11) a one-second "mv" record every eighth 125 ms step and,
// from firmware 1.10, a fast "mv" record on the steps between; once a second the spectrum ("od") when the
// monitor output is on and the variant has spectra, the raw levels ("rv") when switched on, and "cv". In the
// other states it sends one-second records with the not-measuring flag and the time held.
//
// The clock runs on a 125 ms timer; tests stop it and call step() to run a minute in no time.
class SimLive : public QObject {
    Q_OBJECT
public:
    explicit SimLive(SimMeter &sim);

    // What is streamed ("smv", "som", "trv").
    quint32 valueMask = 0;    // bit n: value n is sent; 0 sends no "mv"
    int spectrumInterval = 0; // the "som" interval code: 3 = 125 ms .. 14 = 60 min; 0, 15: none while measuring
    int spectrumSource = 0;
    bool thirdOctave = true; // 34 bands, else 11 (the octave mode of "smc"); a 2145 always sends third octaves
    bool rawLevels = false;

    // The status of the records to come.
    int overflowCode = 0;   // 0 to 3
    int underrangeCode = 0; // 0 to 3
    bool marker = false;
    quint32 bracketedMask = 0; // values sent in brackets: present but not valid

    // One 125 ms step of the meter's clock.
    void step();
    void setClockRunning(bool running);
    // 125 ms steps since the measurement started; -1 before its first step.
    qint32 measuringStep() const { return m_step; }

    // The simulated levels, tenths of a decibel, of value n at a measuring step; the durations above the
    // peak thresholds in tenths of a second.
    static qint32 ValueAt(int n, qint32 step);
    // Band i of a spectrum at a second, hundredths of a decibel; band 0 has no value (-1999).
    static qint16 BandAt(int i, qint32 second);

    // 125 ms steps between spectra for an interval code; 0 none.
    static int SpectrumPeriodSteps(int code);

    bool hasFastRecords() const;
    bool hasSpectra() const;
    bool hasRawLC() const; // the five-field "rv"

private:
    void sendRecord(bool oneSecond, bool measuring);
    void sendSecondExtras(bool measuring);
    void sendSpectrum(qint32 second);
    QString statusDigits(bool oneSecond, bool measuring) const;
    int firmware() const; // the version x 100

    SimMeter &m_sim;
    QTimer m_clock;
    qint32 m_step = -1;
    qint32 m_idleSteps = 0;
    bool m_stopped = true;
    quint32 m_meter = 0; // the serial number of the meter whose clock this is
};
