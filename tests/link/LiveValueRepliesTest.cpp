#include "LinkHarness.h"

#include <gtest/gtest.h>

namespace {

namespace V = HistoryValueIndex;

constexpr qint32 bit(int n) {
    return qint32(1) << n;
}

// The values a one-second test line carries: Time, LAF(t), LAFmax, LAS(t), LAFmin, LCF(t).
constexpr qint32 SecondMask =
    bit(V::Time) | bit(V::LAF_t) | bit(V::LAFmax) | bit(V::LAS_t) | bit(V::LAFmin) | bit(V::LCF_t);
// A fast line: Time, LAF(t), LAS(t), LCF(t).
constexpr qint32 FastMask = bit(V::Time) | bit(V::LAF_t) | bit(V::LAS_t) | bit(V::LCF_t);

// "DDD:HH:MM:SS" for whole seconds, "DDD:HH:MM:SS.mmm" otherwise.
QByteArray duration(qint32 tenths) {
    const qint32 s = tenths / 10;
    QByteArray t = QStringLiteral("%1:%2:%3:%4")
                       .arg(s / 86400, 3, 10, QChar('0'))
                       .arg(s / 3600 % 24, 2, 10, QChar('0'))
                       .arg(s / 60 % 60, 2, 10, QChar('0'))
                       .arg(s % 60, 2, 10, QChar('0'))
                       .toLatin1();
    if (tenths % 10)
        t += '.' + QByteArray::number(tenths % 10) + "00";
    return t;
}

QByteArray level(int tenths) {
    return QStringLiteral("%1%2.%3")
        .arg(tenths < 0 ? "-" : "")
        .arg(std::abs(tenths) / 10)
        .arg(std::abs(tenths) % 10)
        .toLatin1();
}

QByteArray mvLine(const QByteArray &status, const QByteArray &mask, const QList<QByteArray> &values) {
    QByteArray line = "mv " + status + ' ' + mask;
    for (const QByteArray &v : values)
        line += ' ' + v;
    return line + '\r';
}

// The link with a measuring device of a given firmware, its current values as the window's load leaves them.
struct LiveLink : LinkHarness {
    explicit LiveLink(qint16 firmware = 144, qint16 deviceState = 11) {
        records.DeviceState.FirmwareVersion.Value[0] = firmware;
        records.DeviceState.DeviceState.Value = deviceState;
        records.Live.ResetCurrentValues();
    }

    // A one-second line with LAF(t) = l, LAFmax = l + 50, LAS(t) = l - 10, LAFmin = l - 50, LCF(t) = l + 10.
    void second(qint32 time, int l, const QByteArray &status = "04") {
        feed(mvLine(status, "0024002D",
                    {duration(time), level(l), level(l + 50), level(l - 10), level(l - 50), level(l + 10)}));
    }
    void fast(qint32 time, int l, const QByteArray &status = "00") {
        feed(mvLine(status, "00200025", {duration(time), level(l), level(l - 10), level(l + 10)}));
    }

    const CurrentValuesRecord &cv() const { return records.Live.CurrentValues; }
    const MeasurementHistory &history() const { return records.History; }
    qint32 count() const { return history().MeasurementValueHistory().Count(); }
    qint32 fastCount() const { return history().MeasurementValue125msHistory().Count(); }
    qint32 reducedCount() const { return history().ReducedMeasurementValueHistory().Count(); }
};

const QStringList SecondCalls = {"arg=1", "arg2=1", "data=14"};
const QStringList FastCalls = {"arg=0", "arg2=1", "data=14"};

TEST(LiveValueReplies, MeasurementStartFillsAllThreeHistories) {
    LiveLink l;
    // Before the start: shown, not stored, and the graph is not told to draw.
    l.second(0, 400, "0C");
    EXPECT_EQ(l.main.calls, (QStringList{"arg=1", "data=14"}));
    EXPECT_EQ(l.cv().LAF_t, 400);
    EXPECT_EQ(l.count(), 0);

    // Eight seconds, seven fast records between each two.
    l.main.calls.clear();
    for (qint32 s = 1; s <= 8; ++s) {
        l.second(10 * s, 500 + s);
        if (s < 8)
            for (int k = 1; k <= 7; ++k)
                l.fast(10 * s + (k * 10 + 4) / 8, s == 2 && k == 3 ? 700 : 450 + k);
    }
    EXPECT_EQ(l.main.calls.mid(0, 6), SecondCalls + FastCalls);
    EXPECT_EQ(l.main.calls.size(), 3 * (8 + 7 * 7));
    EXPECT_EQ(l.records.LinkAliveCounter, 0); // live values are no answer to a command

    ASSERT_EQ(l.count(), 8);
    EXPECT_EQ(l.history().HistoryRestartCount(), 1);
    const MeasurementValueRecord first = l.history().GetMeasurementValueRecord(1);
    EXPECT_EQ(first.Kind, 2);
    EXPECT_EQ(first.Time, 10);
    EXPECT_EQ(first.RecordFlags, RecordFlag::OneSecond);
    EXPECT_EQ(first.PresentMask, SecondMask);
    EXPECT_EQ(first.UpdatedMask, SecondMask);
    EXPECT_EQ(first.ValidMask, SecondMask);
    EXPECT_EQ(first.StatusBits, 1);
    EXPECT_EQ(first.LAF_t, 501);
    EXPECT_EQ(first.LAFmax, 551);
    EXPECT_EQ(first.LAS_t, 491);
    EXPECT_EQ(first.LAFmin, 451);
    EXPECT_EQ(first.LCF_t, 511);
    EXPECT_EQ(first.LAeq, 0); // not carried
    MeasurementValueRecord zero = first;
    zero.Time = 5;
    zero.ValidMask = 0;
    EXPECT_EQ(l.history().GetMeasurementValueRecord(0), zero);

    // Each one-second record is also a fast record; record 0 repeats the first.
    ASSERT_EQ(l.fastCount(), 8 + 7 * 7);
    const auto &fast = l.history().MeasurementValue125msHistory();
    EXPECT_EQ(fast[0], fast[1]);
    EXPECT_EQ(fast[2].Time, 11);
    EXPECT_EQ(fast[2].LAS_t, 441);
    EXPECT_EQ(fast[2].PresentMask, FastMask);
    EXPECT_EQ(fast[9].Time, 20);
    for (qint32 i = 2; i <= l.fastCount(); ++i)
        ASSERT_GT(fast[i].Time, fast[i - 1].Time) << i;

    // Seconds 1 to 4 and 5 to 8; the fast maxima count too.
    ASSERT_EQ(l.reducedCount(), 2);
    const auto &reduced = l.history().ReducedMeasurementValueHistory();
    EXPECT_EQ(reduced[0], zero);
    EXPECT_EQ(reduced[1].Time, 40);
    EXPECT_EQ(reduced[1].LAF_t, 700);
    EXPECT_EQ(reduced[1].LAFmax, 554);
    EXPECT_EQ(reduced[1].LAFmin, 451);
    EXPECT_EQ(reduced[1].LCF_t, 710);
    EXPECT_EQ(reduced[1].LAeq, -999); // never present
    EXPECT_EQ(reduced[2].Time, 80);
    EXPECT_EQ(reduced[2].LAF_t, 508);
    EXPECT_EQ(reduced[2].LAeq, -99); // missing since the last reduced record
    EXPECT_EQ(reduced[2].LAFmin, 455);
}

TEST(LiveValueReplies, EqualTimesMoveHalfASecondWhileMeasuring) {
    LiveLink l;
    l.second(10, 500);
    l.second(20, 500);
    l.second(20, 510);
    EXPECT_EQ(l.cv().Time, 25);
    EXPECT_EQ(l.records.Live.LastLiveTime, 20);
    EXPECT_EQ(l.history().ReducedWorkRecord().Time, 25);
    l.second(30, 500);
    ASSERT_EQ(l.count(), 4);
    EXPECT_EQ(l.history().GetMeasurementValueRecord(3).Time, 25);
    EXPECT_EQ(l.history().GetMeasurementValueRecord(3).LAF_t, 510);

    // While the current values say "not measuring", a repeated time stays.
    LiveLink idle;
    idle.second(0, 400, "0C");
    idle.second(0, 400, "0C");
    EXPECT_EQ(idle.cv().Time, 0);
    // The first record after the start still sees the old flag; its repeat moves on.
    idle.second(0, 400, "04");
    EXPECT_EQ(idle.cv().Time, 0);
    idle.second(0, 400, "04");
    EXPECT_EQ(idle.cv().Time, 5);
}

TEST(LiveValueReplies, TimeBelowOneSecondStartsANewMeasurement) {
    LiveLink l;
    for (qint32 s = 1; s <= 60; ++s)
        l.second(10 * s, 500);
    l.feed(mvLine("04", "00000011", {duration(600), "88.8"})); // LAS(Display) once
    ASSERT_EQ(l.count(), 61);
    EXPECT_EQ(l.cv().LAS_Display, 888);

    l.main.calls.clear();
    l.second(5, 300);
    EXPECT_EQ(l.main.calls, SecondCalls);
    // The current values start over: what the new record does not carry is missing again.
    EXPECT_EQ(l.cv().PresentMask, SecondMask);
    EXPECT_EQ(l.cv().LAS_Display, -999);
    EXPECT_EQ(l.cv().LAF_t, 300);
    EXPECT_EQ(l.count(), 1);
    EXPECT_EQ(l.reducedCount(), 0);
    EXPECT_EQ(l.history().HistoryRestartCount(), 2);
    EXPECT_EQ(l.history().GetMeasurementValueRecord(0).Time, 0);
    EXPECT_EQ(l.history().GetMeasurementValueRecord(1).Time, 5);

    // Time 0: the histories are emptied, nothing is stored, the window still hears of it.
    l.main.calls.clear();
    l.feed(mvLine("04", "00000001", {duration(0)}));
    EXPECT_EQ(l.main.calls, SecondCalls);
    EXPECT_EQ(l.count(), 0);
    EXPECT_EQ(l.fastCount(), 0);
    EXPECT_EQ(l.cv().PresentMask, bit(V::Time));
    EXPECT_EQ(l.cv().Time, 0);
}

TEST(LiveValueReplies, FirmwareAndStateDecideRecordKindAndHistory) {
    struct Case {
        qint16 firmware;
        qint16 deviceState;
        QByteArray status;
        qint16 flags; // of the current values afterwards; 0: taken as a fast record
        bool stored;
    };
    const Case cases[] = {
        {100, 11, "00", RecordFlag::OneSecond, true},  // up to 1.09 every record is a one-second record
        {100, 10, "04", RecordFlag::OneSecond, false}, // up to 1.00 the polled state decides
        {100, 11, "08", RecordFlag::OneSecond | RecordFlag::NotMeasuring, true},
        {101, 10, "04", RecordFlag::OneSecond, true}, // from 1.01 the record's own flag
        {101, 11, "0C", RecordFlag::OneSecond | RecordFlag::NotMeasuring, false},
        {109, 11, "00", RecordFlag::OneSecond, true},
        {110, 11, "00", 0, true}, // from 1.10 a record without the flag is a fast one
        {110, 11, "08", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.firmware << ' ' << c.deviceState << ' ' << c.status.constData());
        LiveLink l(c.firmware, c.deviceState);
        l.feed(mvLine(c.status, "00200025", {duration(30), "50.0", "49.0", "51.0"}));
        if (c.flags) {
            EXPECT_EQ(l.cv().RecordFlags, c.flags);
            EXPECT_EQ(l.cv().LAF_t, 500);
            EXPECT_EQ(l.count(), c.stored ? 1 : 0);
            const QStringList idleCalls = {"arg=1", "data=14"};
            EXPECT_EQ(l.main.calls, (c.flags & RecordFlag::NotMeasuring) ? idleCalls : SecondCalls);
        } else {
            EXPECT_EQ(l.cv().LAF_t, -999); // fast records leave the current values alone
            EXPECT_EQ(l.count(), 0);
            EXPECT_EQ(l.main.calls, FastCalls);
        }
        EXPECT_EQ(l.fastCount(), c.stored ? 1 : 0);
    }
}

TEST(LiveValueReplies, StatusDigitsMaskAndBracketedValues) {
    LiveLink l;
    // Overflow 2, underrange 3, marker set; LAFmax bracketed; LCpeak>(1) as a duration.
    l.feed(mvLine("B5", "2100D", {duration(70), "61.5", "(70.2)", "001:00:00:02.500", "-3.4"}));
    const CurrentValuesRecord &cv = l.cv();
    EXPECT_EQ(cv.OverflowCode, 2);
    EXPECT_EQ(cv.UnderrangeCode, 3);
    EXPECT_EQ(cv.MarkerFlag, 1);
    EXPECT_EQ(cv.StatusBits, 1);
    const qint32 mask = bit(V::Time) | bit(V::LAF_t) | bit(V::LAFmax) | bit(V::LCpeakAbove1) | bit(V::LAFn3);
    EXPECT_EQ(cv.PresentMask, mask);
    EXPECT_EQ(cv.ValidMask, mask & ~bit(V::LAFmax));
    EXPECT_EQ(cv.UpdatedMask, mask);
    EXPECT_EQ(cv.LAF_t, 615);
    EXPECT_EQ(cv.LAFmax, 0); // a bracketed value reads as no number
    EXPECT_EQ(cv.LCpeakAbove1, 864000 + 20 + 5);
    EXPECT_EQ(cv.LAFn3, -34);
    EXPECT_EQ(l.history().GetMeasurementValueRecord(1).ValidMask, mask & ~bit(V::LAFmax));
    EXPECT_EQ(l.history().GetMeasurementValueRecord(1).MarkerFlag, 1);

    // A valid value once seen stays valid for the display; the status codes follow each record.
    l.feed(mvLine("04", "0000000D", {duration(80), "61.5", "(70.2)"}));
    EXPECT_EQ(cv.ValidMask, mask & ~bit(V::LAFmax));
    EXPECT_EQ(cv.OverflowCode | cv.UnderrangeCode | cv.MarkerFlag, 0);
    EXPECT_EQ(cv.UpdatedMask, bit(V::Time) | bit(V::LAF_t) | bit(V::LAFmax));

    // Masks: longer texts keep their last eight digits; bit 31 empties the mask.
    struct MaskCase {
        QByteArray mask;
        QList<QByteArray> values;
        qint32 time; // of the current values afterwards
    };
    const MaskCase masks[] = {
        {"1", {duration(90)}, 90},
        {"FF00000001", {duration(100)}, 100},
        // An empty mask carries no time: a time of 0 below the current one means a new measurement.
        {"80000001", {}, -999},
        {"80000001", {duration(110)}, -999}, // one field too many for the empty mask
    };
    for (const MaskCase &m : masks) {
        l.feed(mvLine("04", m.mask, m.values));
        EXPECT_EQ(cv.Time, m.time) << m.mask.constData();
    }
}

TEST(LiveValueReplies, WrongFieldCountsAndEmptyLinesChangeNothing) {
    LiveLink l;
    l.second(10, 500);
    l.fast(12, 520);
    const CurrentValuesRecord before = l.cv();
    const MeasurementValueRecord work = l.history().ReducedWorkRecord();
    l.main.calls.clear();

    const QByteArray lines[] = {
        mvLine("04", "0024002D", {duration(20), "1.0", "2.0", "3.0", "4.0"}),               // one too few
        mvLine("04", "0024002D", {duration(20), "1.0", "2.0", "3.0", "4.0", "5.0", "6.0"}), // one too many
        mvLine("00", "00200025", {duration(20), "1.0", "2.0"}),
        "mv 04\r",
        // No field at all: once read as an all-zero fast record whose zeros went into the reduced maxima.
        "mv \r",
        "mv ;;\r",
    };
    for (const QByteArray &line : lines) {
        l.feed(line);
        EXPECT_EQ(l.cv(), before) << line.constData();
        EXPECT_EQ(l.count(), 1);
        EXPECT_EQ(l.fastCount(), 2);
    }
    EXPECT_TRUE(l.main.calls.isEmpty());
    EXPECT_EQ(l.history().ReducedWorkRecord().LAF_t, work.LAF_t);
    EXPECT_EQ(l.history().ReducedWorkRecord().LCF_t, work.LCF_t);
    // The time of a dropped record was still noted, and its repeats moved on.
    EXPECT_EQ(l.records.Live.LastLiveTime, 20);
    EXPECT_EQ(l.history().ReducedWorkRecord().Time, 25);
}

TEST(LiveValueReplies, ResetCurrentValuesKeepsStatusAndSpectrum) {
    LiveLink l;
    l.feed(mvLine("D5", "0024002D", {duration(30), "1.0", "2.0", "3.0", "4.0", "5.0"}));
    ASSERT_EQ(l.cv().Time, 30);
    l.records.Live.CurrentValues.OctaveLevels[3] = 1234;
    l.records.Live.CurrentValues.SpectrumKind = -1;
    CurrentValuesRecord expected = l.cv();
    l.records.Live.ResetCurrentValues();
    expected.PresentMask = expected.UpdatedMask = expected.ValidMask = 0;
    expected.RecordFlags = 0;
    for (int n = 0; n < V::Count; ++n)
        expected.SetValue(n, -999);
    EXPECT_EQ(static_cast<const MeasurementValueRecord &>(l.cv()), expected);
    EXPECT_EQ(l.cv().OctaveLevels, expected.OctaveLevels);
    EXPECT_EQ(l.cv().SpectrumKind, -1);
    EXPECT_EQ(l.cv().OverflowCode, 3);
}

// Bands as the device sends them: four hexadecimal digits each.
QByteArray bands(const QList<qint16> &levels) {
    QByteArray t;
    for (qint16 v : levels)
        t += QByteArray::number(quint16(v), 16).rightJustified(4, '0').toUpper();
    return t;
}

TEST(LiveValueReplies, SpectraOfThirdOctavesAndOctaves) {
    LiveLink l;
    QList<qint16> third;
    for (int i = 0; i < 34; ++i)
        third << qint16(i * 100 - 500);
    third[0] = -1999;
    third[33] = -1;
    l.feed("od 1A 0 " + bands(third) + "\r");
    EXPECT_EQ(l.main.calls, (QStringList{"arg=26", "data=15"}));
    EXPECT_EQ(l.records.LinkAliveCounter, 5);
    EXPECT_EQ(l.cv().SpectrumKind, -1);
    EXPECT_EQ(QList<qint16>(l.cv().ThirdOctaveLevels.begin(), l.cv().ThirdOctaveLevels.end()), third);
    EXPECT_EQ(l.cv().ThirdOctaveLevels[0], -1999);

    QList<qint16> octave;
    for (int i = 0; i < 11; ++i)
        octave << qint16(3000 + i);
    l.main.calls.clear();
    l.feed("od 2 x " + bands(octave).toLower() + "\r");
    EXPECT_EQ(l.main.calls, (QStringList{"arg=2", "data=16"}));
    EXPECT_EQ(l.cv().SpectrumKind, 0);
    EXPECT_EQ(QList<qint16>(l.cv().OctaveLevels.begin(), l.cv().OctaveLevels.end()), octave);
    EXPECT_EQ(l.cv().ThirdOctaveLevels[5], 0); // the other spectrum stays

    // Other lengths and field counts: nothing, not even a sign of life.
    const CurrentValuesRecord before = l.cv();
    l.main.calls.clear();
    l.records.LinkAliveCounter = 0;
    for (const QByteArray &line : {"od 1 0 " + bands(octave).left(40) + "\r", "od 1 0 " + bands(third) + "0\r",
                                   "od 1 " + bands(octave) + "\r", "od 1 0 " + bands(octave) + " 0\r"}) {
        l.feed(line);
        EXPECT_EQ(l.cv().OctaveLevels, before.OctaveLevels) << line.constData();
        EXPECT_EQ(l.cv().ThirdOctaveLevels, before.ThirdOctaveLevels) << line.constData();
    }
    EXPECT_TRUE(l.main.calls.isEmpty());
    EXPECT_EQ(l.records.LinkAliveCounter, 0);
}

TEST(LiveValueReplies, RawLevelsSetTheLabels) {
    // 1000 is 447A0000, 100 is 42C80000, 0 has no logarithm.
    struct Case {
        qint16 features;
        QByteArray line;
        QStringList calls;
        int alive;
    };
    const Case cases[] = {
        {0, "rv 1 0 447A0000 42C80000\r", {"caption0=30.0", "caption2=40.0", "colour0=255", "colour2=255"}, 5},
        {0, "rv 0 0 00000000 447A0000\r", {"caption2=60.0", "colour0=0", "colour2=0"}, 5},
        {4,
         "rv 0 0 447A0000 42C80000 447A0000\r",
         {"caption0=30.0", "caption1=20.0", "caption2=60.0", "colour0=0", "colour2=0"},
         5},
        {4,
         "rv 3 0 00000000 42C80000 447A0000\r",
         {"caption0=", "caption1=20.0", "caption2=60.0", "colour0=255", "colour2=255"},
         5},
        {4, "rv 1 0 447A0000 42C80000\r", {}, 0},
        {0, "rv 1 0 447A0000 42C80000 447A0000\r", {}, 0},
        {0, "rv 1 0 447A0000\r", {}, 0},
    };
    for (const Case &c : cases) {
        LiveLink l;
        l.records.DeviceState.DeviceFeatureFlags.Value = c.features;
        l.feed(c.line);
        EXPECT_EQ(l.main.calls, c.calls) << c.line.constData();
        EXPECT_EQ(l.records.LinkAliveCounter, c.alive) << c.line.constData();
    }
}

TEST(LiveValueReplies, ConfirmationsKeepNothing) {
    struct Case {
        QByteArray line;
        int alive;
    };
    for (const Case &c : {Case{"cv 1F 2 3\r", 5}, Case{"cv 1F 2\r", 0}, Case{"cv 1 2 3 4\r", 0}, Case{"md 1 2 3\r", 0},
                          Case{"md\r", 0}}) {
        LiveLink l;
        const CurrentValuesRecord before = l.cv();
        l.feed(c.line);
        EXPECT_EQ(l.records.LinkAliveCounter, c.alive) << c.line.constData();
        EXPECT_EQ(l.cv(), before);
        EXPECT_TRUE(l.main.calls.isEmpty());
    }
}

} // namespace
