/*
 * Feeds measurement records into MeasurementHistory and checks what its one-second, fast and
 * reduced histories hold afterwards. The LiveFeed fixture stands in for the live handler: second()
 * first merges a record into the current values, then stores it, while fast() goes straight to the
 * fast history. Times count tenths of a second, so 10 is one second and 5 is half a second. In
 * each history index 0 holds a starting record that Count() leaves out, so the real records run
 * from 1 to Count(). The tests cover starts and restarts, the rules for entry, the folding of four
 * seconds into one reduced record, and resets.
 */
#include "link/MeasurementHistory.h"

#include <gtest/gtest.h>

namespace {

namespace V = HistoryValueIndex;

// Valid for n from 0 to 30, which covers the value indexes used here; bit 31 is the sign bit of
// qint32.
constexpr qint32 bit(int n) { return qint32(1) << n; }
constexpr qint32 LevelMask = bit(V::Time) | bit(V::LAF_t) | bit(V::LAFmax) | bit(V::LAFmin) | bit(V::LCF_t);

// A live record as the handler builds it from an "mv" line: Time, LAF(t), LAFmax, LAFmin and LCF(t).
MeasurementValueRecord liveRecord(qint32 time, qint16 level, qint16 flags = RecordFlag::OneSecond,
                                  qint32 valid = LevelMask)
{
    // The other levels are derived from the one passed in, so expectations can be worked out by
    // hand: level 600 gives LAFmax 650, LAFmin 550 and LCF_t 610.
    MeasurementValueRecord r;
    r.Kind = 2;
    r.RecordFlags = flags;
    r.StatusBits = 1;
    r.PresentMask = LevelMask;
    // Bit 0 belongs to Time, so the time stays valid whatever mask a test passes.
    r.ValidMask = valid | 1;
    r.Time = time;
    r.LAF_t = level;
    r.LAFmax = qint16(level + 50);
    r.LAFmin = qint16(level - 50);
    r.LCF_t = qint16(level + 10);
    return r;
}

// The store and the current values, fed the way the "mv" handler feeds them.
class LiveFeed : public ::testing::Test {
protected:
    // The current values start as the window's load leaves them: every value missing.
    void SetUp() override
    {
        for (int n = 0; n < V::Count; ++n)
            cv.SetValue(n, -999);
    }

    // A one-second record: the current values take it first, then the store.
    bool second(MeasurementValueRecord r, qint16 firmware = 110, qint16 deviceState = 11)
    {
        // These fields are replaced by each record, so an overflow in one second is gone from the
        // current values in the next. Only the reduced record remembers it for its interval.
        cv.RecordFlags = r.RecordFlags;
        cv.OverflowCode = r.OverflowCode;
        cv.UnderrangeCode = r.UnderrangeCode;
        cv.MarkerFlag = r.MarkerFlag;
        cv.StatusBits = r.StatusBits;
        // r is a copy, so the caller's record keeps its old UpdatedMask. A test that compares with
        // the stored record has to set it first.
        r.UpdatedMask = r.PresentMask;
        cv.UpdatedMask = 0;
        // ValidMask and PresentMask only gather bits, while UpdatedMask is rebuilt for each
        // record. A value valid in one second therefore stays marked valid in the current values
        // when a later record brings it as invalid.
        cv.ValidMask |= r.ValidMask;
        for (int n = 0; n < V::Count; ++n) {
            // A value the record does not carry keeps its previous content in the current values,
            // which is -999 if it never arrived.
            if (r.PresentMask & bit(n)) {
                cv.UpdatedMask |= bit(n);
                cv.PresentMask |= bit(n);
                cv.SetValue(n, r.Value(n));
            }
        }
        // Setting the work record's time is the caller's part and comes before the store call,
        // here and in fast().
        h.ReducedWorkRecord().Time = r.Time;
        return h.StoreOneSecondRecord(r, cv, firmware, deviceState);
    }
    qint32 fast(const MeasurementValueRecord &r)
    {
        h.ReducedWorkRecord().Time = r.Time;
        return h.StoreFastRecord(r);
    }
    qint32 count() const { return h.MeasurementValueHistory().Count(); }
    qint32 fastCount() const { return h.MeasurementValue125msHistory().Count(); }
    qint32 reducedCount() const { return h.ReducedMeasurementValueHistory().Count(); }

    MeasurementHistory h;
    CurrentValuesRecord cv;
};

TEST(MeasurementValueRecord, SlotsFollowTheValueIndex)
{
    MeasurementValueRecord r;
    for (int n = 0; n < V::Count; ++n)
        ASSERT_TRUE(r.SetValue(n, 100 + n)) << n;
    // The pairs copy the fields at this point, so each named field is compared with the value its
    // index received, and two swapped fields would show up as a wrong number.
    const std::pair<qint32, int> named[] = {
        {r.Time, 0},          {r.LAF_Display, 1},   {r.LAF_t, 2},         {r.LAFmax, 3},        {r.LAS_Display, 4},
        {r.LAS_t, 5},         {r.LASmax, 6},        {r.LCpeak, 7},        {r.LAeq, 8},          {r.LAE, 9},
        {r.LAFTeq, 10},       {r.LAFTeq_LAeq, 11},  {r.LCpeakAbove1, 12}, {r.LCpeakAbove2, 13}, {r.LCpeakAbove3, 14},
        {r.LAFn1, 15},        {r.LAFn2, 16},        {r.LAFn3, 17},        {r.LAFmin, 18},       {r.LASmin, 19},
        {r.LCF_Display, 20},  {r.LCF_t, 21},        {r.LCFmax, 22},       {r.LCFmin, 23},       {r.LCeq, 24},
        {r.LCeq_LAeq, 25},    {r.LAFT, 26},         {r.LAImax, 27},       {r.LAIeq, 28},        {r.LAIeq_LAeq, 29},
        {r.LApeak, 30},
    };
    for (auto [value, n] : named) {
        EXPECT_EQ(value, 100 + n) << n;
        EXPECT_EQ(r.Value(n), 100 + n) << n;
    }

    // Long slots take a long duration, Integer slots refuse what does not fit and keep their value.
    EXPECT_TRUE(r.SetValue(V::LCpeakAbove2, 6048000));
    EXPECT_EQ(r.LCpeakAbove2, 6048000);
    // 40000 is above 32767, the largest qint16, so the slot keeps the 108 it got from index 8.
    EXPECT_FALSE(r.SetValue(V::LAeq, 40000));
    EXPECT_EQ(r.LAeq, 108);
    // 31 is one past the last index, 30. Reading outside the range gives 0 instead of touching
    // memory.
    EXPECT_FALSE(r.SetValue(31, 1));
    EXPECT_EQ(r.Value(-1), 0);
}

TEST_F(LiveFeed, FirstRecordBecomesRecordZeroHalfASecondEarlier)
{
    struct Case {
        qint32 time;
        qint32 zeroTime;
    };
    // Record 0 lies 5 before the first record but not below zero: 30 gives 25 and 10 gives 5,
    // while 3 would give -2 and is held at 0.
    for (const Case c : {Case{30, 25}, Case{3, 0}, Case{10, 5}}) {
        h.ResetMeasurementValueHistory();
        h.ResetMeasurementValue125msHistory();
        // Resets leave the restart counter alone, so each case compares with the count before its
        // own first record.
        const qint32 restarts = h.HistoryRestartCount();
        const MeasurementValueRecord r = liveRecord(c.time, 600);
        ASSERT_TRUE(second(r)) << c.time;

        EXPECT_EQ(count(), 1);
        EXPECT_EQ(h.HistoryRestartCount(), restarts + 1);
        MeasurementValueRecord stored = r;
        stored.UpdatedMask = r.PresentMask;
        EXPECT_EQ(h.GetMeasurementValueRecord(1), stored);
        MeasurementValueRecord zero = stored;
        zero.Time = c.zeroTime;
        // Record 0 repeats the values of record 1, but none of them counts as valid.
        zero.ValidMask = 0;
        EXPECT_EQ(h.GetMeasurementValueRecord(0), zero) << c.time;
        EXPECT_EQ(h.GetMeasurementValueRecord(2), MeasurementValueRecord{});

        // The fast history starts with the same record twice, at the same time.
        EXPECT_EQ(fastCount(), 1);
        EXPECT_EQ(h.GetMeasurementValue125msRecord(0), h.GetMeasurementValue125msRecord(1));
        EXPECT_EQ(h.GetMeasurementValue125msRecord(1).Time, c.time);
        EXPECT_EQ(h.GetMeasurementValue125msRecord(1).LCF_t, 610);
        EXPECT_EQ(h.GetMeasurementValue125msRecord(2), MeasurementValue125msRecord{});
        EXPECT_EQ(reducedCount(), 0);
    }
}

TEST_F(LiveFeed, MeasurementStartWithEqualTimesKeepsTimesRising)
{
    // Before the start the device reports values without measuring: shown, never stored.
    for (qint32 t : {0, 0, 0})
        EXPECT_FALSE(second(liveRecord(t, 400, RecordFlag::OneSecond | RecordFlag::NotMeasuring)));
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(h.HistoryRestartCount(), 0);

    // The handler moves a repeated time half a second on (20 twice gives 20 and 25).
    for (qint32 t : {10, 20, 25, 30, 40})
        ASSERT_TRUE(second(liveRecord(t, 500)));
    ASSERT_EQ(count(), 5);
    EXPECT_EQ(h.HistoryRestartCount(), 1);
    const auto &records = h.MeasurementValueHistory();
    // The first stored time is 10, so record 0 gets 5, and the loop below can include it in the
    // check for rising times.
    EXPECT_EQ(records[0].Time, 5);
    for (qint32 i = 1; i <= count(); ++i)
        EXPECT_GT(records[i].Time, records[i - 1].Time) << i;
}

TEST_F(LiveFeed, TimeBelowOneSecondStartsANewHistory)
{
    for (qint32 t = 10; t <= 1000; t += 10)
        second(liveRecord(t, 500));
    ASSERT_EQ(count(), 100);
    // One reduced record for every four seconds: 100 / 4 = 25.
    ASSERT_EQ(reducedCount(), 25);
    ASSERT_EQ(h.HistoryRestartCount(), 1);

    // 5 is below 10, so the 100 stored records are dropped and this one becomes record 1. Record 0
    // would lie at 5 - 5 = 0.
    ASSERT_TRUE(second(liveRecord(5, 700)));
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(h.HistoryRestartCount(), 2);
    EXPECT_EQ(h.GetMeasurementValueRecord(0).Time, 0);
    EXPECT_EQ(h.GetMeasurementValueRecord(1).Time, 5);
    EXPECT_EQ(h.GetMeasurementValueRecord(1).LAF_t, 700);
    EXPECT_EQ(h.GetMeasurementValueRecord(2), MeasurementValueRecord{});
    // The 100 one-second records also went into the fast history, and this one follows them as
    // number 101.
    EXPECT_EQ(reducedCount(), 0);
    // Half a second is no new start for the fast history; only a fast time below 0.2 s is.
    EXPECT_EQ(fastCount(), 101);
    EXPECT_EQ(fast(liveRecord(1, 650, 0)), 1);
    EXPECT_EQ(h.GetMeasurementValue125msRecord(0).Time, 1);
}

TEST_F(LiveFeed, TimeZeroEmptiesAndStoresNothing)
{
    for (qint32 t = 10; t <= 50; t += 10)
        second(liveRecord(t, 500));
    fast(liveRecord(52, 510, 0));
    ASSERT_EQ(count(), 5);
    ASSERT_EQ(fastCount(), 6);

    // The call reports success although nothing is stored: time zero clears all three histories.
    // The restart count stays at 1, since only a first stored record raises it.
    ASSERT_TRUE(second(liveRecord(0, 500)));
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(fastCount(), 0);
    EXPECT_EQ(reducedCount(), 0);
    EXPECT_EQ(h.GetMeasurementValueRecord(0), MeasurementValueRecord{});
    EXPECT_EQ(h.GetMeasurementValue125msRecord(0), MeasurementValue125msRecord{});
    EXPECT_EQ(h.HistoryRestartCount(), 1);
    EXPECT_EQ(h.AddMeasurementValueRecord(liveRecord(0, 1)), 0);
    EXPECT_EQ(h.AddMeasurementValue125msRecord(liveRecord(0, 1)), 0);
}

TEST_F(LiveFeed, FirmwareDecidesWhatEntersTheHistory)
{
    constexpr qint16 second64 = RecordFlag::OneSecond;
    constexpr qint16 idle = RecordFlag::OneSecond | RecordFlag::NotMeasuring;
    struct Case {
        qint16 firmware;
        qint16 deviceState;
        qint16 flags;
        bool enters;
    };
    // State 11 with the idle flag is the telling pair: it enters at firmware 100 and is refused at
    // 101, where the flag outranks the state.
    const Case cases[] = {
        {100, 11, second64, true}, // up to 1.00 the polled state decides
        {100, 11, idle, true},
        {100, 12, second64, false},
        {0, 11, second64, true}, // no version yet: the oldest rule
        {101, 12, second64, true}, // from 1.01 the record's own flag decides
        {101, 11, idle, false},
        {144, 11, idle, false},
    };
    for (const Case &c : cases) {
        h.ResetMeasurementValueHistory();
        h.ResetMeasurementValue125msHistory();
        EXPECT_EQ(second(liveRecord(30, 500, c.flags), c.firmware, c.deviceState), c.enters)
            << c.firmware << " " << c.deviceState << " " << c.flags;
        EXPECT_EQ(count(), c.enters ? 1 : 0);
        EXPECT_EQ(fastCount(), c.enters ? 1 : 0);
    }
}

TEST_F(LiveFeed, ReducedRecordSumsUpFourSeconds)
{
    // Second 1 to 4 with the fast records between them; second 2 brings an overflow, second 3 an invalid LAF(t).
    const qint16 levels[] = {500, 530, 480, 510};
    for (int s = 0; s < 4; ++s) {
        const qint32 t = 10 * (s + 1);
        // Only the third second loses LAF(t) validity. Its level of 480 is still present and
        // supplies the lowest LAFmin, 480 - 50 = 430.
        MeasurementValueRecord r = liveRecord(t, levels[s], RecordFlag::OneSecond,
                                              s == 2 ? LevelMask & ~bit(V::LAF_t) : LevelMask);
        r.OverflowCode = s == 1 ? 2 : 0;
        r.MarkerFlag = s == 3 ? 1 : 0;
        second(r);
        EXPECT_EQ(reducedCount(), s == 3 ? 1 : 0) << s;
        if (s < 3) {
            fast(liveRecord(t + 4, s == 1 ? 620 : 400, 0));
            fast(liveRecord(t + 9, 900, RecordFlag::NotMeasuring)); // not measuring: neither stored nor folded
        }
    }
    // Each second adds one fast record, and the three measuring records in between add one each.
    // The three with the NotMeasuring flag add none.
    EXPECT_EQ(fastCount(), 4 + 3);

    const auto &reduced = h.ReducedMeasurementValueHistory();
    EXPECT_EQ(reduced[0], h.GetMeasurementValueRecord(0));
    const MeasurementValueRecord &r1 = reduced[1];
    EXPECT_EQ(r1.Time, 40);
    EXPECT_EQ(r1.LAF_t, 620); // the loudest fast value
    // 530 + 50 from the second second. The fast record at 620 carries an LAFmax of 670, which is
    // not folded; from fast records only LAF(t) and LCF(t) show up here, as 620 and 630.
    EXPECT_EQ(r1.LAFmax, 580);
    EXPECT_EQ(r1.LAFmin, 430);
    EXPECT_EQ(r1.LCF_t, 630);
    EXPECT_EQ(r1.OverflowCode, 2);
    EXPECT_EQ(r1.MarkerFlag, 1);
    EXPECT_EQ(r1.PresentMask, LevelMask);
    EXPECT_EQ(r1.ValidMask, LevelMask | 1); // the current values' masks have forgotten nothing
    EXPECT_EQ(r1.StatusBits, 1);
    // Values that never arrived stay marked missing; the durations above the peak thresholds are not folded.
    EXPECT_EQ(r1.LAeq, -999);
    EXPECT_EQ(r1.LCFmin, -999);
    EXPECT_EQ(r1.LCpeakAbove1, -999);

    // The work record starts over with the next interval.
    const MeasurementValueRecord &work = h.ReducedWorkRecord();
    EXPECT_EQ(work.PresentMask | work.ValidMask | work.UpdatedMask, 0);
    EXPECT_EQ(work.OverflowCode | work.MarkerFlag, 0);
    // After a stored interval maxima restart at -99 and minima at 9999, so that the next real
    // value replaces them. A history reset leaves -999 and 9998 instead, which is why a missing
    // LAeq reads -999 in the first reduced record and -99 in the second.
    EXPECT_EQ(work.LAF_t, -99);
    EXPECT_EQ(work.LCpeakAbove3, -99);
    EXPECT_EQ(work.LAFmin, 9999);
    EXPECT_EQ(work.Time, 40);

    for (qint32 t = 50; t <= 80; t += 10)
        second(liveRecord(t, 300));
    ASSERT_EQ(reducedCount(), 2);
    // 300 instead of 620 shows that the loudest value of the previous interval was not carried
    // over.
    EXPECT_EQ(reduced[2].LAF_t, 300);
    EXPECT_EQ(reduced[2].LAFmin, 250);
    EXPECT_EQ(reduced[2].LAeq, -99);
    EXPECT_EQ(reduced[2].LCpeakAbove1, -99);
    EXPECT_EQ(reduced[2].OverflowCode, 0);
}

TEST_F(LiveFeed, BracketedValuesArePresentButNotValid)
{
    const qint32 valid = LevelMask & ~bit(V::LAFmax);
    second(liveRecord(20, 500, RecordFlag::OneSecond, valid));
    second(liveRecord(30, 500, RecordFlag::OneSecond, valid));
    EXPECT_EQ(h.GetMeasurementValueRecord(1).ValidMask, valid);
    EXPECT_EQ(h.GetMeasurementValueRecord(1).PresentMask, LevelMask);
    EXPECT_EQ(h.GetMeasurementValueRecord(0).ValidMask, 0); // record 0 never draws a point
    second(liveRecord(40, 500));
    second(liveRecord(50, 500));
    EXPECT_EQ(h.ReducedMeasurementValueHistory()[0].ValidMask, 0);
    // LAFmax was invalid in the first two seconds and valid in the last two; one valid second is
    // enough to set its bit in the reduced record.
    EXPECT_EQ(h.ReducedMeasurementValueHistory()[1].ValidMask, LevelMask);
}

TEST_F(LiveFeed, FastRecords)
{
    EXPECT_EQ(fast(liveRecord(1, 450, 0)), 1);
    // A time of 2 is exactly 0.2 s and no longer a restart, so this record is appended after the
    // first.
    EXPECT_EQ(fast(liveRecord(2, 460, 0)), 2);
    EXPECT_EQ(h.GetMeasurementValue125msRecord(0).LAF_t, 450);
    EXPECT_EQ(h.GetMeasurementValue125msRecord(2).LAF_t, 460);
    EXPECT_EQ(h.GetMeasurementValue125msRecord(2).LCF_t, 470);

    // A fast time below 0.2 s starts the fast history again.
    EXPECT_EQ(fast(liveRecord(1, 300, 0)), 1);
    EXPECT_EQ(h.GetMeasurementValue125msRecord(0).LAF_t, 300);
    EXPECT_EQ(count(), 0);

    // A reply line without any field reads as an all-zero fast record: neither stored nor folded.
    h.ReducedWorkRecord().LAF_t = -99;
    EXPECT_EQ(fast(MeasurementValueRecord{}), 0);
    EXPECT_EQ(h.ReducedWorkRecord().LAF_t, -99);
    // The history held one record before this call, so a time of zero has emptied it as well as
    // storing nothing.
    EXPECT_EQ(fastCount(), 0);
}

TEST_F(LiveFeed, LongRunsKeepEveryRecordInPlace)
{
    // Long enough to pass three multiples of ChunkSize, so that records on both sides of each
    // boundary are read back.
    constexpr qint32 n = 3 * HistoryArray<MeasurementValue125msRecord>::ChunkSize + 5;
    for (qint32 i = 1; i <= n; ++i)
        ASSERT_EQ(fast(liveRecord(i + 1, qint16(i % 1000), 0)), i);
    const auto &records = h.MeasurementValue125msHistory();
    // Record 0 takes a slot too, hence n + 1.
    EXPECT_GE(records.Capacity(), std::size_t(n) + 1);
    for (qint32 i = 1; i <= n; ++i) {
        ASSERT_EQ(records[i].Time, i + 1);
        ASSERT_EQ(records[i].LAF_t, i % 1000);
    }
    EXPECT_EQ(records[0], records[1]);
    EXPECT_EQ(records[n + 1], MeasurementValue125msRecord{});
    EXPECT_EQ(records[-1], MeasurementValue125msRecord{});

    h.ResetMeasurementValue125msHistory();
    EXPECT_EQ(records.Capacity(), 0u); // a new measurement gives the memory back
    EXPECT_EQ(records[0], MeasurementValue125msRecord{});
}

TEST_F(LiveFeed, ResetEmptiesBothHistoriesAndKeepsTheRestartCount)
{
    for (qint32 t = 10; t <= 90; t += 10)
        second(liveRecord(t, 500));
    // Nine seconds fill two intervals of four; the ninth is waiting in the work record, which the
    // reset must clear too.
    ASSERT_EQ(reducedCount(), 2);
    h.ResetMeasurementValueHistory();
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(reducedCount(), 0);
    EXPECT_EQ(fastCount(), 9);
    EXPECT_EQ(h.GetMeasurementValueRecord(0), MeasurementValueRecord{});
    EXPECT_EQ(h.HistoryRestartCount(), 1);
    const MeasurementValueRecord &work = h.ReducedWorkRecord();
    EXPECT_EQ(work.PresentMask | work.ValidMask | work.UpdatedMask, 0);
    EXPECT_EQ(work.LAFmax, -999);
    EXPECT_EQ(work.LASmin, 9998);

    h.ResetMeasurementValue125msHistory();
    EXPECT_EQ(fastCount(), 0);

    second(liveRecord(100, 500));
    // The reset itself was not counted. The first record into the empty history is, even though
    // its time of 100 is far above one second.
    EXPECT_EQ(h.HistoryRestartCount(), 2);
    EXPECT_EQ(h.GetMeasurementValueRecord(0).Time, 95);
}

} // namespace
