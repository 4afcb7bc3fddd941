#pragma once

#include <QString>
#include <array>

// A fresh meter's setup: the storage codes of the "Maximum Information" setup, display codes that differ
// between the value groups (the spectrum's off, so it streams nothing), and a few printed values, so that every row shows a caption of its own.
namespace SimSetupDefaults {
constexpr std::array<int, 31> Storage{0, 2, 5, 2, 5, 5, 5, 5, 15, 7, 6, 6, 6, 10, 10, 10, 5,
                                      5, 2, 5, 5, 5, 5, 7, 5, 5, 5, 5, 0, 0, 6};
constexpr std::array<int, 29> Display{0,  5,  6,  5,  7,  8,  6,  9,  10, 11, 12, 12, 12, 13, 13,
                                      13, 6,  7,  5,  8,  9,  10, 11, 7,  6,  8,  9,  10, 0};
constexpr std::array<int, 29> Print{0, 0, 15, 0, 15, 15, 15, 15, 0, 0, 15, 15, 15, 0, 0,
                                    0, 15, 0,  0, 15, 0,  15, 0,  0, 15, 0, 0,  15, 0};
} // namespace SimSetupDefaults

// The simulated meter's own measurement setup, as it keeps it (not as the program's record numbers it).
struct SimSetupModel {
    std::array<int, 31> storage = SimSetupDefaults::Storage; // interval code of values 1 to 27; 30 the spectrum
    std::array<int, 29> display = SimSetupDefaults::Display; // values 1 to 27; 28 the spectrum
    std::array<int, 29> print = SimSetupDefaults::Print;     // values 1 to 27
    int laeWeighting = 1;             // 0 one second, 1 eight hours
    std::array<int, 3> thresholds{130, 140, 150};
    std::array<int, 3> percentiles{50, 90, 95};
    bool thirdOctave = true;
    int spectrumDisplayWeight = 1;
    int spectrumStorageWeight = 2;
    bool synchronisation = true;
    quint32 displayMask = 0x00400003; // bit 22: the value the 2145 reports there
    quint32 liveValueMask = 0;
    int spectrumMonitor = 0;          // "som": display interval of the spectrum
};

// What the simulated meter reports beyond its identity: the state word's digits, supply, calibration.
struct SimConnectModel {
    int displayValue = 0;  // counted from 0
    int status = 2;        // bit value 1 recording, 2 calibration flag, 4 the third status bit
    int fileNumber = 5;
    int storageState = 1;
    int auxiliary = 0;
    int printer = 0;
    int alarm = 0;
    QString amplifierSerial = "A-2203";
    QString microphoneSerial = "M-7781";
    int batteryVoltage = 4012;
    int cpuVoltage = 3300;
    int analogVoltage = 612;
    int supplyVoltage = 5100;
    int temperature = -5;
    int configurationFlash = 3;
    int softwareOptions = 6;
    int restrictions = 0x1F;
    int startupOptions = 0xA;
    int signalInput = 0;
    int speed = 0;
    quint32 keyState = 0;  // the last key "sks" pressed, its numbers read as one: "gks" reports it
    quint32 clock = 0;     // "sdt": seconds since 2000
    // Gain and offset of the six calibration channels as the patterns of singles.
    std::array<QString, 6> gain{"3F800000", "3F8CCCCD", "40000000", "3F000000", "3F800000", "3F800000"};
    std::array<QString, 6> offset{"00000000", "3DCCCCCD", "BF800000", "00000000", "00000000", "3F000000"};
    SimSetupModel setup;
};
