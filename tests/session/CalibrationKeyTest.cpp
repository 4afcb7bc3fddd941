#include "session/SessionRig.h"

#include "link/AppContext.h"
#include "core/cRegistry.h"

#include <gtest/gtest.h>

// The calibration result is kept under a key named after the FTDI serial through the same name mapping
// as the device's local files, so a serial with a "\" cannot reach into another key.
TEST(CalibrationKey, FtdiSerialIsMappedLikeFileNames) {
    SessionRig r;
    r.devices.list << SessionDevice{"FT\\12 AB", "214.1", 3};
    r.devices.selected = 1;
    r.records.DeviceState.DeviceFeatureFlags.Store(0); // four channels: the sensitivity is on channel 2
    r.records.DeviceState.CalibrationFlag.Value = StateTrue;
    r.records.DeviceState.CalibrationChannels[2].Gain = 1.0f;
    r.s().LatestDataArgument(2);
    r.s().LatestData(17);

    cRegistry &reg = r.ctx.Registry();
    reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    reg.SectionKey = QStringLiteral("SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno\\FT_12_AB");
    reg.ValueKey = QStringLiteral("LastCalibrationResult");
    EXPECT_EQ(reg.Value().toString(), inDesktopMark("7.268"));
    reg.SectionKey = QStringLiteral("SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno\\FT");
    EXPECT_FALSE(reg.KeyExists());
}
