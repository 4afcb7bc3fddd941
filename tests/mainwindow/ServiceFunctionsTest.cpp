/*
 * Checks what ServiceFunctions sends, queues and writes into the device state, with no meter
 * attached. A rig passes it a state record and two callbacks that record commands and jobs in
 * lists. Tests set up the state, call a function as a button or box would, then compare the lists
 * or the state. Since the function object works on the rig's own record, changes made between
 * calls take effect at once.
 */
#include "link/DeviceState.h"
#include "core/Helpers.h"
#include "mainwindow/ServiceFunctions.h"
#include "session/Session.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Both callbacks capture this, so a rig must stay where it was built: a copy's callbacks would
// still fill the lists of the first one. The job callback returns true, so each job counts as
// accepted.
struct ServiceRig {
    DeviceStateRecord state;
    QStringList sent;
    QList<QPair<qint16, qint32>> jobs;
    ServiceFunctions f{state, [this](const QString &c) { sent << c; },
                       [this](qint16 j, qint32 a) {
                           jobs << qMakePair(j, a);
                           return true;
                       }};
    explicit ServiceRig(int type = 2141) { state.DeviceType = qint16(type); }
};

// Builds the expected command, channel first, then gain and offset as hex digits: scc(0,
// "3f800000", "485d8bfb") gives "scc 0 3f800000 485d8bfb".
QString scc(int n, const char *gain, const char *offset) {
    return QStringLiteral("scc %1 %2 %3").arg(n).arg(QLatin1String(gain), QLatin1String(offset));
}

} // namespace

TEST(ServiceFunctions, ResetCalibrationSendsTheChannelsOfTheType) {
    for (int type : {2141, 2143, 2144, 2145}) {
        ServiceRig r(type);
        r.f.ResetCalibration();
        // 2141 and 2143 send channels 0 to 3, 2144 and 2145 send 0 to 5.
        const int count = type >= 2144 ? 6 : 4;
        // Has to stop the test on a wrong count, as the loop below indexes the list.
        ASSERT_EQ(r.sent.size(), count) << type;
        // 3F800000 is 1.0 as a 32-bit float. Both sides are upper-cased, so the case of the hex
        // digits does not matter here.
        for (int n = 0; n < count; ++n)
            EXPECT_EQ(r.sent[n].toUpper(), scc(n, "3F800000", "00000000").toUpper()) << type;
        // All six are reset, whatever is sent.
        EXPECT_EQ(r.state.CalibrationChannels[5].Gain, 1.0f);
    }
}

TEST(ServiceFunctions, FactoryCoefficientsGoIntoAllSixChannels) {
    ServiceRig r(2141);
    r.f.SetCalibration();
    const float offsets[] = {226863.921875f, 208.55873f, 154110.703125f, 218.27281f, 373.453125f, 301.575f};
    for (int n = 0; n < 6; ++n) {
        const CalibrationChannel &c = r.state.CalibrationChannels[size_t(n)];
        EXPECT_FLOAT_EQ(c.Offset, offsets[n]) << n;
        EXPECT_FLOAT_EQ(c.Gain, n >= 4 ? 1.0573099f : 1.0f) << n;
        EXPECT_EQ(c.Received, StateTrue);
        EXPECT_EQ(c.Changed, StateTrue);
    }
    // Type 2141 sends four commands although six channels were filled. 485d8bfb is the bit pattern
    // of 226863.921875, the first offset above.
    ASSERT_EQ(r.sent.size(), 4);
    EXPECT_EQ(r.sent[0].toLower(), scc(0, "3f800000", "485d8bfb"));
}

TEST(ServiceFunctions, OffsetStepsUpAndBackDown) {
    ServiceRig r(2144);
    // Only the offset is set; the gain stays at the record's initial 0, which is why the expected
    // command carries 0.0f.
    r.state.CalibrationChannels[2].Offset = 200.0f;
    r.f.IncreaseOffset(2);
    EXPECT_FLOAT_EQ(r.state.CalibrationChannels[2].Offset, 201.0f);
    // One step sends the whole set of channels, not just the changed one.
    EXPECT_EQ(r.sent.size(), 6);
    EXPECT_EQ(r.sent[2], QStringLiteral("scc 2 %1 %2").arg(SingleToHex(0.0f), SingleToHex(201.0f)));
    r.f.DecreaseOffset(2);
    // The way back need not be exact to the last bit, hence the tolerance.
    EXPECT_NEAR(r.state.CalibrationChannels[2].Offset, 200.0f, 1e-4);
    // Without clearing, the commands of the two valid steps would hide whether the calls with a
    // bad channel sent anything.
    r.sent.clear();
    r.f.IncreaseOffset(6); // no such channel
    r.f.DecreaseOffset(-1);
    EXPECT_TRUE(r.sent.isEmpty());
}

TEST(ServiceFunctions, NoiseCalibrationOnlyWhenStopped) {
    struct Case {
        int type;
        int state;
        QStringList sent;
    };
    // State 10 lets the commands out, 11 and 12 block them. Type 2145 needs "som 3 0" ahead of
    // "swm 26", and the list comparison also checks that order.
    const Case cases[] = {
        {2145, 10, {"som 3 0", "swm 26"}},
        {2144, 10, {"swm 26"}},
        {2145, 11, {}},
        {2141, 12, {}},
    };
    for (const Case &k : cases) {
        ServiceRig r(k.type);
        r.state.DeviceState.Value = qint16(k.state);
        r.f.NoiseCalibration();
        EXPECT_EQ(r.sent, k.sent) << k.type << " " << k.state;
    }
}

TEST(ServiceFunctions, ButtonsQueueTheirJobsAndErase) {
    ServiceRig r;
    r.f.GainCalibration();
    r.f.ResetDeviceConfiguration();
    r.f.SaveDeviceConfiguration();
    r.f.ResetDevice();
    r.f.EraseFlashComplete();
    const QList<QPair<qint16, qint32>> expected{
        {Jobs::Calibration, 0}, {Jobs::ResetConfiguration, 0}, {Jobs::WriteConfiguration, 0}, {Jobs::RestartDevice, 0}};
    // Four calls go through the job queue in call order; the erase bypasses it and is sent
    // directly as "efc".
    EXPECT_EQ(r.jobs, expected);
    EXPECT_EQ(r.sent, QStringList{"efc"});
}

TEST(ServiceFunctions, ChoiceControlsSendTheirSettingsButNotWhileFilled) {
    ServiceRig r;
    // While this flag is set, changes of the controls count as filling by code and must not reach
    // the meter.
    r.f.FillingControls = true;
    r.f.BootloaderVersionChosen(0);
    r.f.FrequencyCorrectionChosen(0);
    r.f.EnableBootloaderClicked(0);
    EXPECT_TRUE(r.sent.isEmpty());
    r.f.FillingControls = false;

    r.f.BootloaderVersionChosen(1); // "PTB-Version", box unchecked
    r.f.EnableBootloaderClicked(1); // both settings go every time
    r.f.BootloaderVersionChosen(0);
    r.f.FrequencyCorrectionChosen(3);
    // The first number is the box, the second the version. Each call changes one and repeats the
    // other: version 1 gives "0 1", checking the box "1 1", version 0 "1 0".
    EXPECT_EQ(r.sent, (QStringList{"sblc 0 1", "sblc 1 1", "sblc 1 0", "smfc 3"}));
    EXPECT_EQ(r.f.FrequencyCorrectionTag, 3);
}

TEST(ServiceFunctions, SerialNumberBoxesSendOnlyUsableEdits) {
    using B = ServiceFunctions::SerialBox;
    struct Case {
        B box;
        bool edited;
        const char *typed;
        QStringList sent;
        const char *shown; // nullptr: the typed text stays
    };
    const Case cases[] = {
        {B::Device, true, "4711.6", {"ssn 4712"}, nullptr},
        {B::Amplifier, true, "2203", {"san 2203"}, nullptr},
        {B::Microphone, true, "7781", {"smn 7781"}, nullptr},
        {B::Device, true, "100000000", {}, "40711"},
        {B::Microphone, true, "M-1", {}, "40711"},
        {B::Device, false, "4711", {}, nullptr},
    };
    for (const Case &k : cases) {
        ServiceRig r;
        if (k.edited)
            r.f.Box(k.box).TextChanged();
        const auto shown = r.f.SerialNumberFocusLost(k.box, QString::fromLatin1(k.typed), QStringLiteral("40711"));
        EXPECT_EQ(r.sent, k.sent) << k.typed;
        EXPECT_EQ(shown.has_value(), k.shown != nullptr) << k.typed;
        // An empty optional must not be dereferenced; a mismatch has already been reported by the
        // line above.
        if (shown && k.shown) {
            EXPECT_EQ(*shown, QString::fromLatin1(k.shown));
        }
        // A second loss of focus without a change sends nothing.
        r.sent.clear();
        r.f.SerialNumberFocusLost(k.box, QString::fromLatin1(k.typed), QStringLiteral("40711"));
        EXPECT_TRUE(r.sent.isEmpty());
    }
}
