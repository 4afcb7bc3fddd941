/*
 * Decides which advanced settings a connected device is offered and turns the ticked ones back
 * into commands. Load fills Offered, Checked and Top, all indexed like Boxes; the user's changes
 * to Checked then feed OkCommands. Load has to come first, since it also notes which bit sets the
 * device reported.
 */
#include "mainwindow/AdvancedDeviceSettings.h"

#include "link/DeviceState.h"

// The order is fixed: Load withdraws boxes 4, 5 and 6 by index. Bits need to differ only within
// one set, so 2 may stand in both.
const std::array<AdvancedDeviceSettings::Box, AdvancedDeviceSettings::BoxCount> AdvancedDeviceSettings::Boxes{{
    {"chkDeviceRestriction(1)", "Disable device calibration", 2, true},
    {"chkDeviceRestriction(2)", "Disable display setup changes", 4, true},
    {"chkDeviceRestriction(3)", "Disable measurement setup changes", 8, true},
    {"chkDeviceRestriction(4)", "Enable fixed record mode", 16, true},
    {"chkDeviceRestriction(5)", "Enable backlight permanently", 32, true},
    {"chkExtendedDeviceSetup(0)", "Startup after battery replacement", 1, false},
    {"chkExtendedDeviceSetup(1)", "Startup on USB connection", 2, false},
}};

void AdvancedDeviceSettings::Load(const DeviceStateRecord &state) {
    m_restrictionsReceived = state.DeviceRestrictions.Received != StateFalse;
    m_startupReceived = state.StartupOptions.Received != StateFalse;
    const int firmware = state.FirmwareVersion[0];
    const int type = state.DeviceType;

    for (int i = 0; i < BoxCount; ++i) {
        const Box &b = Boxes[size_t(i)];
        const bool received = b.restriction ? m_restrictionsReceived : m_startupReceived;
        const int value = b.restriction ? state.DeviceRestrictions.Value : state.StartupOptions.Value;
        Offered[size_t(i)] = received;
        Checked[size_t(i)] = received && (value & b.bit) != 0;
    }
    // What the firmware of the device type does not support.
    if (firmware < 116 || type == 2144)
        Offered[4] = false;
    if (firmware <= 124)
        Offered[5] = false;
    if (!(type == 2144 && firmware >= 230))
        Offered[6] = false;

    // Offered boxes close up over the gaps: with 0 to 3 offered and 4 withdrawn, box 3 stands at
    // 1140 and box 5 at 1440.
    int top = FirstTop;
    for (size_t i = 0; i < size_t(BoxCount); ++i) {
        if (Offered[i]) {
            Top[i] = top;
            top += Spacing;
        } else {
            Checked[i] = false;
            Top[i] = 0;
        }
    }
}

QStringList AdvancedDeviceSettings::OkCommands() const {
    int restrictions = 0;
    int startup = 0;
    for (size_t i = 0; i < size_t(BoxCount); ++i) {
        if (!Offered[i] || !Checked[i])
            continue;
        (Boxes[i].restriction ? restrictions : startup) += Boxes[i].bit;
    }
    QStringList commands;
    // Ticks for 2, 8 and 32 add up to 42 and go out as "sdr 2A". A reported set without ticks
    // still sends 0, which is how the last one is switched off.
    if (m_restrictionsReceived)
        commands << QStringLiteral("sdr ") + QString::number(restrictions, 16).toUpper();
    if (m_startupReceived)
        commands << QStringLiteral("seds ") + QString::number(startup, 16).toUpper();
    return commands;
}
