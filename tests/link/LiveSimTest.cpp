#include "LinkHarness.h"

#include "meter-sim/SimLive.h"
#include "support/MeterRig.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

constexpr int LivePort = 8;

// The simulated meter measuring on a pseudo-terminal, read through the real port, ring and interpreter;
// its clock stands still until the test steps it.
struct LiveRig : MeterRig {
    frmCOMx &form = com;
    RecordingLink &main = link;
    SimLive *live = sim.findChild<SimLive *>();
    DeviceSetupRecord setup; // the setup replies to "smv" and "som" land here

    // The device as the connect sequence leaves it: type, firmware and features known, measuring.
    LiveRig(int variant, const QString &firmware, qint16 features) : MeterRig(LivePort) {
        records.DeviceSetup = &setup;
        live->setClockRunning(false);
        sim.device.variant = variant;
        sim.device.firmware = firmware;
        sim.device.state = 11;
        records.DeviceState.DeviceType = qint16(variant);
        records.DeviceState.FirmwareVersion.Value[0] = qint16(std::lround(firmware.toDouble() * 100));
        records.DeviceState.DeviceFeatureFlags.Value = features;
        records.DeviceState.DeviceState.Value = 11;
        records.Live.ResetCurrentValues();
    }
    // Steps the meter's clock through the given seconds, each read completely before the next.
    bool runSeconds(int from, int to, const std::function<void(int second)> &before = {}) {
        for (int s = from; s <= to; ++s) {
            if (before)
                before(s);
            const int steps = s == 0 ? 1 : 8;
            for (int k = 0; k < steps; ++k)
                live->step();
            if (!::waitFor([&] { return sim.pendingOutput() == 0 && ring.ReceiveByteCount == 0 && seconds == s; }))
                return false;
        }
        return true;
    }
    int seconds = -1; // the last one-second record read, as the meter counts
    void countSeconds() {
        intake.ReplyRead = [this] {
            if (records.ReplyKeyword == u"mv" && (records.Live.CurrentValues.RecordFlags & RecordFlag::OneSecond))
                seconds = records.Live.CurrentValues.Time / 10;
            return false;
        };
    }
    const MeasurementHistory &history() const { return records.History; }
};

TEST(LiveSim, OneMinuteOfLiveValuesFillsTheHistories) {
    LiveRig r(2144, "2.30", 7);
    r.countSeconds();
    ASSERT_TRUE(r.open());
    r.send("smv 7fffffff");
    r.send("som 6 2"); // a spectrum every second
    r.send("trv 1");
    ASSERT_TRUE(waitFor([&] { return r.sim.commandLog.size() == 3; }));

    namespace V = HistoryValueIndex;
    const qint32 all = 0x7FFFFFFF;
    ASSERT_TRUE(r.runSeconds(0, 60, [&](int s) {
        // Second 20 overloaded with a marker, second 30 with LAFmax in brackets.
        r.live->overflowCode = s == 20 ? 2 : 0;
        r.live->marker = s == 20;
        r.live->bracketedMask = s == 30 ? 1u << V::LAFmax : 0;
    }));

    // The measurement began at 0 s: nothing stored for it, then one record a second.
    const auto &values = r.history().MeasurementValueHistory();
    ASSERT_EQ(values.Count(), 60);
    EXPECT_EQ(r.history().HistoryRestartCount(), 1);
    EXPECT_EQ(values[0].Time, 5);
    EXPECT_EQ(values[0].ValidMask, 0);
    for (qint32 i = 1; i <= 60; ++i) {
        SCOPED_TRACE(i);
        const MeasurementValueRecord &rec = values[i];
        ASSERT_EQ(rec.Time, 10 * i);
        EXPECT_EQ(rec.PresentMask, all);
        EXPECT_EQ(rec.ValidMask, i == 30 ? all & ~(1 << V::LAFmax) : all);
        EXPECT_EQ(rec.OverflowCode, i == 20 ? 2 : 0);
        EXPECT_EQ(rec.MarkerFlag, i == 20 ? 1 : 0);
        for (int n = 1; n < V::Count; ++n) {
            if (i == 30 && n == V::LAFmax)
                continue; // read as no number
            ASSERT_EQ(rec.Value(n), SimLive::ValueAt(n, 8 * i)) << n;
        }
    }

    // Every 125 ms step, one-second records included.
    const auto &fast = r.history().MeasurementValue125msHistory();
    ASSERT_EQ(fast.Count(), 480);
    EXPECT_EQ(fast[0], fast[1]);
    for (qint32 k = 1; k <= 480; ++k) {
        ASSERT_EQ(fast[k].Time, k * 5 / 4) << k;
        ASSERT_EQ(fast[k].LAF_t, SimLive::ValueAt(V::LAF_t, k)) << k;
        ASSERT_EQ(fast[k].LCF_t, SimLive::ValueAt(V::LCF_t, k)) << k;
    }

    // Four seconds a reduced record: the loudest fast level, the extremes of the one-second values.
    const auto &reduced = r.history().ReducedMeasurementValueHistory();
    ASSERT_EQ(reduced.Count(), 15);
    EXPECT_EQ(reduced[0], values[0]);
    for (qint32 j = 1; j <= 15; ++j) {
        SCOPED_TRACE(j);
        const qint32 firstStep = j == 1 ? 0 : 32 * (j - 1) + 1; // the start record folds into the first
        qint32 lafT = -999, lasMax = -999, lasMin = 9999;
        for (qint32 k = firstStep; k <= 32 * j; ++k) {
            lafT = std::max(lafT, SimLive::ValueAt(V::LAF_t, k));
            if (k % 8 == 0) {
                lasMax = std::max(lasMax, SimLive::ValueAt(V::LASmax, k));
                lasMin = std::min(lasMin, SimLive::ValueAt(V::LASmin, k));
            }
        }
        EXPECT_EQ(reduced[j].Time, 40 * j);
        EXPECT_EQ(reduced[j].LAF_t, lafT);
        EXPECT_EQ(reduced[j].LASmax, lasMax);
        EXPECT_EQ(reduced[j].LASmin, lasMin);
        EXPECT_EQ(reduced[j].OverflowCode, j == 5 ? 2 : 0);
    }

    // The latest spectrum and raw levels; the overloaded second turned the labels red and back.
    const CurrentValuesRecord &cv = r.records.Live.CurrentValues;
    EXPECT_EQ(cv.SpectrumKind, -1);
    for (int b = 0; b < 34; ++b)
        EXPECT_EQ(cv.ThirdOctaveLevels[std::size_t(b)], SimLive::BandAt(b, 60)) << b;
    EXPECT_EQ(cv.ThirdOctaveLevels[0], -1999);
    const QStringList &calls = r.main.calls;
    EXPECT_EQ(calls.count("data=15"), 61);
    EXPECT_EQ(calls.count("arg=2"), 61);
    EXPECT_EQ(calls.count("colour0=255"), 1);
    const auto lastCaption = [&](int label) {
        const QString prefix = QStringLiteral("caption%1=").arg(label);
        for (qsizetype i = calls.size() - 1; i >= 0; --i)
            if (calls[i].startsWith(prefix))
                return calls[i].mid(prefix.size());
        return QString();
    };
    const auto dB = [](qint32 tenths) { return QString::number(tenths / 10.0, 'f', 1); };
    EXPECT_EQ(lastCaption(0), dB(SimLive::ValueAt(V::LAF_t, 480)));
    EXPECT_EQ(lastCaption(1), dB(SimLive::ValueAt(V::LCF_t, 480)));
    EXPECT_EQ(lastCaption(2), dB(SimLive::ValueAt(V::LCpeak, 480)));
    EXPECT_EQ(r.records.LinkAliveCounter, 5);
}

TEST(LiveSim, VariantsStreamWhatTheyHave) {
    struct Case {
        int variant;
        const char *firmware;
        qint16 features;
        bool third;
        qint32 fastCount;    // after three seconds
        qint16 spectrumKind; // 1: none arrived
        int captions;        // per raw-level line
    };
    const Case cases[] = {
        {2144, "2.30", 7, false, 24, 0, 3},
        {2145, "1.10", 7, false, 24, -1, 3}, // always third octaves
        {2145, "1.09", 3, true, 3, -1, 2},   // no fast records yet, four-field raw levels
        {2141, "1.44", 0, true, 24, 1, 2},   // no spectra
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variant);
        LiveRig r(c.variant, c.firmware, c.features);
        r.countSeconds();
        r.records.Live.CurrentValues.SpectrumKind = 1;
        r.live->valueMask = 0xFFFFF;
        r.live->spectrumInterval = 6; // "1 sec"
        r.live->thirdOctave = c.third;
        r.live->rawLevels = true;
        ASSERT_TRUE(r.open());
        ASSERT_TRUE(r.runSeconds(0, 3));
        EXPECT_EQ(r.history().MeasurementValueHistory().Count(), 3);
        EXPECT_EQ(r.history().MeasurementValue125msHistory().Count(), c.fastCount);
        EXPECT_EQ(r.records.Live.CurrentValues.SpectrumKind, c.spectrumKind);
        EXPECT_EQ(r.main.calls.filter("caption").size(), 4 * c.captions);
        EXPECT_EQ(r.records.Live.CurrentValues.PresentMask, 0xFFFFF);
    }

    // Stopped: one-second records that say so, with the time held; nothing enters the history.
    LiveRig r(2141, "1.44", 0);
    r.countSeconds();
    r.live->valueMask = 0x1F;
    ASSERT_TRUE(r.open());
    ASSERT_TRUE(r.runSeconds(0, 2));
    r.sim.device.state = 10;
    r.main.calls.clear();
    for (int k = 0; k < 16; ++k)
        r.live->step();
    ASSERT_TRUE(waitFor([&] { return r.main.calls.size() == 4; }));
    EXPECT_EQ(r.main.calls, QStringList({"arg=1", "data=14", "arg=1", "data=14"}));
    EXPECT_EQ(r.records.Live.CurrentValues.Time, 20);
    EXPECT_EQ(r.records.Live.CurrentValues.RecordFlags, RecordFlag::OneSecond | RecordFlag::NotMeasuring);
    EXPECT_EQ(r.history().MeasurementValueHistory().Count(), 2);
}

} // namespace
