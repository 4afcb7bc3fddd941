#pragma once

#include <QObject>

class SimMeter;

// The meter's service side: the calibration states, the calibration coefficients, the erase of the data
// flash, bootloader and frequency-correction settings and the accessory serial numbers. It lives as a child
// of its SimMeter.
class SimService : public QObject {
    Q_OBJECT
public:
    explicit SimService(SimMeter &sim);
    static SimService &of(SimMeter &sim);

    int calibrationLevel = 940;   // "scl": the reference level x 10
    int calibrationMs = 300;      // state 22 lasts this long, then 23 (result) or 25 (error)
    bool calibrationFails = false;
    int noiseCalibrationMs = 300; // state 26, then back to 10
    int eraseMs = 200;            // "efc": "done" follows "scheduled" after this pause
    int bootloaderEnabled = 0;
    int bootloaderVersion = 0;
    int frequencyCorrection = 0;

private:
    SimMeter &m_sim;
};

void registerServiceCommands(SimMeter &sim);
