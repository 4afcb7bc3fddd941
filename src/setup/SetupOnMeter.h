#pragma once

#include "records/DeviceSetupRecord.h"
#include "setup/MeterCells.h"

#include <QtGlobal>
#include <array>

struct ChoiceTables;

// Which codes of a setup the table shows for the meter at hand as valid cells; the others show "---" or are
// held off, and the setup keeps them all. The table is drawn from this, and Apply sends a setup's code
// exactly where this says it shows.
struct SetupShown {
    std::array<bool, 29> Display{}; // display interval cells 1..28
    std::array<bool, 31> Storage{}; // storage cells 1..27 and 30
    std::array<bool, 28> Print{};   // print cells 1..27
    quint32 Boxes = 0;              // display boxes drawn from the setup's mask
    bool LAEWeighting = false;
    bool LAFnPercent = false;
    bool OctaveDisplayWeighting = false;
    bool OctaveStorageWeighting = false;
    bool OctaveMode = false;
    bool Synchronisation = false;
};
SetupShown ShownOf(const DeviceSetupRecord &setup, const MeterCells &meter, const ChoiceTables &tables);

// What the meter holds after Apply of `setup`: the setup's codes where the table shows them, and the meter's
// own (`own`: entry 1 as it last reported) everywhere else, so that Apply changes only what the user sees.
DeviceSetupRecord SetupOnMeter(const DeviceSetupRecord &setup, const DeviceSetupRecord &own, const MeterCells &meter,
                               const ChoiceTables &tables);

// The same setup content: every code a command carries or a file keeps (names, paths and marks aside).
bool SameSetupContent(const DeviceSetupRecord &a, const DeviceSetupRecord &b);

// Codes outside 0..15 show and go as 0.
inline int ShownCode(int code) {
    return code >= 0 && code <= 15 ? code : 0;
}
