/*
 * Builds small measurement files with the simulator's writer, reads them through
 * DataExport::ReadMeasurementData and compares what the engine then holds: samples, flags, record
 * and clock times, events, record fields, messages and log lines. A table of cases goes through
 * one runner, which puts the shared engine back to its defaults, lets the case change them, writes
 * the file, reads it and calls the case's check. Each read also leaves a sample folder with the
 * input, the record as it was before the read and a text summary. Two further tests use the same
 * helpers directly, for a very long measurement and for the simulator's demonstration files. The
 * order matters: the reader fills the same record that supplies the storage intervals, so the
 * record must be set up and saved before the read.
 */
#include "export/DataExport.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "meter-sim/SimDataFile.h"
#include "meter-sim/SimDevice.h"
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimStoredMeasurements.h"
#include "setup/ChoiceTables.h"
#include "support/ExportSamples.h"
#include "support/RecordingExportView.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <functional>
#include <gtest/gtest.h>

namespace {

using ReaderRec = SimDataFileWriter::Record;

// Ticks per second: measurement times here are counted in 1/256 s, so 64 ticks are 250 ms and 128
// are half a second.
constexpr int ReaderSec = 256;

// A copy of a field of a packed entry, which a reference may not bind to.
template <typename T>
T packedValue(T v) {
    // The value is copied on the way in and out, so EXPECT_EQ binds its reference to an aligned
    // temporary and not to the packed field.
    return v;
}

// Splits a tick count into whole seconds and the rest in 1/256 s: 640 ticks become 2 s and 128.
// The count must not be negative, as both parts are unsigned.
SimTime readerTicks(qint64 t) {
    return SimTime{quint32(t / 256), quint8(t % 256)};
}

// A record with LAF (channel 1) and LAeq (channel 6), or the channels given.
ReaderRec readerValues(std::initializer_list<int> channels = {1, 6}, int level = 5000) {
    // The channel number is added to the level, so a sample that lands in the wrong channel shows:
    // by default channel 1 holds 5001 and channel 6 holds 5006.
    ReaderRec r;
    for (int c : channels)
        r.values.insert(c, level + c);
    return r;
}

// Gives a record a time of its own; without a stamp the reader places a record one storage
// interval after the one before. Pass ReaderRec{} for a stamp that brings no samples.
ReaderRec readerStamped(qint64 t, ReaderRec r = readerValues()) {
    r.timeStamp = readerTicks(t);
    return r;
}

class MeasurementReaderTest : public ::testing::Test {
public:
    TempEnv env;
    AppContext ctx;
    LinkRecords records;
    ChoiceTables choices;
    RecordingExportView view;
    // Members are built in the order they are declared, so the four objects the engine is
    // constructed from have to stand above it.
    DataExport engine{ctx, records, choices, view};
    // Both references alias members of the engine. Assigning a new object through them resets the
    // engine's state in place, and they stay valid from one case to the next.
    MeasurementData &data = engine.Measurement;
    StorageFileRecord &rec = engine.ExportMeasurementRecord;

    void SetUp() override {
        // Both folders point into the temporary directory, which is where the cases look for the
        // log file after a refused or odd read.
        ctx.AppDataFolder = env.path();
        ctx.LogFolder = env.path();
        choices.Build();
        // The default type goes with the narrow mask that readerFile writes by default. Cases that
        // write a wide mask switch the type to 2144 first; if the two disagree, the reader takes
        // the record apart wrongly.
        records.DeviceState.DeviceType = 2143;
        everyChannel(6); // one second
    }

    // Gives all storage channels the same interval code. The cases use 2 for 62.5 ms, 6 for one
    // second, 10 for 60 s and 14 for one hour; 15 adds no time from record to record, and 1 counts
    // as not stored.
    void everyChannel(int code) {
        rec.StorageIntervals.fill(code);
    }

    // Truncates, so a second call with the same name replaces the first file. The QFile closes
    // when the function returns, and so the bytes are on disk before the caller opens the path.
    QString write(const QByteArray &bytes, const QString &name = QStringLiteral("data.bin")) {
        const QString path = QDir(env.path()).filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path;
    }

    // Reads the bytes with a local copy of the limit, because the engine's parameter needs a
    // variable. The result is 1 when the read went through and 0 when it was refused.
    qint16 read(const QByteArray &bytes, qint32 limit = 0) {
        qint32 l = limit;
        return engine.ReadMeasurementData(write(bytes), l);
    }

    // The flag bits of a channel's samples in order, widened to int so that a failing comparison
    // prints numbers: 1 gap, 2 synchronised with the hour, 4 end, 8 first after a pause.
    QList<int> flags(int n) const {
        QList<int> out;
        for (size_t i = 0; i < data.SampleCount(n); ++i)
            out << data.SampleFlags(n, i);
        return out;
    }
    QList<qint32> valuesOf(int n) const {
        QList<qint32> out;
        for (size_t i = 0; i < data.SampleCount(n); ++i)
            out << data.SampleValue(n, i);
        return out;
    }
    QList<qint64> recordTicks() const {
        QList<qint64> out;
        for (size_t i = 0; i < data.DataRecords.size(); ++i)
            out << packedValue(data.DataRecords[i].RecordTicks);
        return out;
    }
    QList<qint64> clockTicks() const {
        QList<qint64> out;
        for (size_t i = 0; i < data.DataRecords.size(); ++i)
            out << packedValue(data.DataRecords[i].ClockTicks);
        return out;
    }
    QStringList events() const {
        QStringList out;
        for (int i = 1; i <= data.MeasurementEventCount; ++i) {
            const MeasurementEvent &e = data.MeasurementEvents[size_t(i)];
            out << QStringLiteral("%1@%2.%3=%4")
                       .arg(e.EventType)
                       .arg(e.EventTime.Seconds)
                       .arg(e.EventTime.Fraction)
                       .arg(e.EventValue);
        }
        return out;
    }
    QStringList messages() const {
        // The view records other calls as well; the filter keeps just the messages, in the order
        // they were shown, so that an empty list means nothing was said to the user.
        return view.calls.filter(QStringLiteral("message="));
    }

    // What was read, as text: for the case's folder and for a failing test's output.
    QString summary(qint16 result) const {
        QStringList s;
        s << QStringLiteral("result %1").arg(result);
        const size_t n = data.DataRecords.size();
        s << QStringLiteral("records %1").arg(n);
        const auto line = [&](const char *what, size_t i) {
            const DataRecordEntry &e = data.DataRecords[i];
            s << QStringLiteral("%1 record: time %2 ticks, clock %3 ticks, position %4, flags %5, channels %6")
                     .arg(QLatin1String(what))
                     .arg(e.RecordTicks)
                     .arg(e.ClockTicks)
                     .arg(e.IntervalPosition)
                     .arg(e.RecordFlags, 2, 16, QLatin1Char('0'))
                     .arg(e.ChannelMask, 8, 16, QLatin1Char('0'));
        };
        // Without this guard n - 1 would wrap round to a huge index when nothing was read. With a
        // single record both lines describe the same one.
        if (n > 0) {
            line("first", 0);
            line("last", n - 1);
        }
        for (int c = 1; c <= 30; ++c) {
            // Channels 28 and 29 are passed over; 30 stands for the spectrum.
            if (c > 27 && c < 30)
                continue;
            const QList<int> f = flags(c);
            int gaps = 0, sync = 0, ends = 0, pauses = 0;
            for (int v : f) {
                gaps += (v & 1) ? 1 : 0;
                sync += (v & 2) ? 1 : 0;
                ends += (v & 4) ? 1 : 0;
                pauses += (v & 8) ? 1 : 0;
            }
            // A channel without samples still holds one entry with value 0 and no flags, so a lone
            // entry like that is left out of the text. Two or more entries are listed whatever
            // they hold.
            if (f.size() > 1 || (f.size() == 1 && (f[0] != 0 || data.SampleValue(c, 0) != 0)))
                s << QStringLiteral("channel %1: %2 samples, gap %3, synchronised %4, end %5, after pause %6")
                         .arg(c)
                         .arg(f.size())
                         .arg(gaps)
                         .arg(sync)
                         .arg(ends)
                         .arg(pauses);
        }
        s << QStringLiteral("events ") + events().join(u' ');
        s << QStringLiteral("crc present %1 ok %2").arg(rec.DataCrcPresent).arg(rec.DataCrcOk);
        s << QStringLiteral("measurement time %1.%2 valid %3, end time %4.%5 valid %6")
                 .arg(rec.DataMeasurementTime.Seconds)
                 .arg(rec.DataMeasurementTime.Fraction)
                 .arg(rec.DataMeasurementTimeValid)
                 .arg(rec.DataEndTime.Seconds)
                 .arg(rec.DataEndTime.Fraction)
                 .arg(rec.DataEndTimeValid);
        s << QStringLiteral("firmware %1, preamplifier %2, microphone %3, connection %4, sensitivity %5, "
                            "warning %6, item 7 %7, smallest code %8")
                 .arg(rec.FirmwareWord, 0, 16)
                 .arg(rec.PreamplifierSerial)
                 .arg(rec.MicrophoneSerial)
                 .arg(rec.MicrophoneConnection)
                 .arg(double(rec.MicrophoneSensitivity))
                 .arg(rec.PreamplifierWarning)
                 .arg(rec.InfoItem7)
                 .arg(rec.SmallestIntervalCode);
        s << QStringLiteral("window ") + view.calls.filter(QStringLiteral("message")).join(u' ');
        return s.join(u'\n') + u'\n';
    }

    // One file to read and what must come of it. The runner calls setUp after the defaults are
    // restored, then bytes, then the read, then check with the read's result. A limit of 0 reads
    // the whole file; a positive one makes the short header pass.
    struct Case {
        const char *name;
        std::function<void(MeasurementReaderTest &)> setUp; // record fields, device type; may be empty
        std::function<QByteArray()> bytes;
        qint32 limit;
        std::function<void(MeasurementReaderTest &, qint16)> check;
    };

    // Runs each case on a fresh engine state and leaves it under readerFile/export-samples/reader-<case>/.
    void run(const std::vector<Case> &cases) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // All cases share one engine, so whatever a read can leave behind is put back here.
            // This has to come before the case's setUp, which overrides single defaults.
            data = MeasurementData{};
            rec = StorageFileRecord{};
            everyChannel(6);
            records.DeviceState.DeviceType = 2143;
            view.calls.clear();
            engine.ExportStepsDone = 0;
            if (c.setUp)
                c.setUp(*this);
            const QByteArray bytes = c.bytes();
            ExportSample sample(QStringLiteral("reader-") + QLatin1String(c.name));
            const QString path = write(bytes, QStringLiteral("tmpMeasurement_%1.dat").arg(QLatin1String(c.name)));
            sample.AddInputs({path});
            // Saved before the read, since the reader writes firmware, serial numbers, times and
            // CRC results into the same record; later the file would no longer show the input.
            QFile used(sample.Dir() + QStringLiteral("/record.json"));
            used.open(QIODevice::WriteOnly);
            used.write(QJsonDocument(ExportSampleRecord(rec)).toJson());
            used.close();
            // The case is const and the reader needs a variable, so each read gets its own copy.
            qint32 limit = c.limit;
            const qint16 result = engine.ReadMeasurementData(path, limit);
            const QString text = summary(result);
            QFile out(sample.Dir() + QStringLiteral("/summary.txt"));
            out.open(QIODevice::WriteOnly);
            out.write(text.toUtf8());
            const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
            // GoogleTest adds a part to the result for each failed expectation, so a higher count
            // after the check means this case failed, and the summary is then added to the output.
            // A failed ASSERT leaves only the check's lambda, so the remaining cases still run.
            const int before = info->result()->total_part_count();
            c.check(*this, result);
            if (info->result()->total_part_count() != before)
                ADD_FAILURE() << text.toStdString();
        }
    }
};

// Joins the records into the bytes of one file. Pass end as false to leave out the closing end
// record, and wide as true for the mask that device type 2144 uses.
QByteArray readerFile(const std::vector<ReaderRec> &rs, bool end = true, bool wide = false) {
    SimDataFileWriter w(wide);
    for (const ReaderRec &r : rs)
        w.add(r);
    if (end)
        w.end();
    return w.bytes();
}

// Record i carries level 5000 + i, so channel 1 reads 5001, 5002 and so on. After a back-erase the
// values alone tell which records survived.
std::vector<ReaderRec> readerRegular(int n, std::initializer_list<int> channels = {1, 6}) {
    std::vector<ReaderRec> rs;
    for (int i = 0; i < n; ++i)
        rs.push_back(readerValues(channels, 5000 + i));
    return rs;
}

// A table of hand-built files, each showing one rule of the reader. The case name also names the
// sample folder and the data file, so it must be unique and fit for a path.
TEST_F(MeasurementReaderTest, EncodedFiles) {
    std::vector<Case> cases = {
        {"regular", nullptr, [] { return readerFile(readerRegular(5)); }, 0,
         [](MeasurementReaderTest &t, qint16 r) {
             EXPECT_EQ(r, 1);
             // The first record lies one interval after the start, not at zero: five records at
             // one second end at 5 * 256 = 1280 ticks.
             EXPECT_EQ(t.recordTicks(), QList<qint64>({256, 512, 768, 1024, 1280}));
             EXPECT_EQ(t.clockTicks(), t.recordTicks());
             EXPECT_EQ(t.flags(1), QList<int>({0, 0, 0, 0, 0}));
             EXPECT_EQ(t.valuesOf(1), QList<qint32>({5001, 5002, 5003, 5004, 5005}));
             EXPECT_EQ(packedValue(t.data.DataRecords[0].IntervalPosition), 256);
             // Channel c sets bit c + 2, so channel 1 gives bit 3 and channel 6 gives bit 8. The
             // three low bits come with any record that has samples; an empty record has a mask of
             // 0.
             EXPECT_EQ(t.data.DataRecords[0].ValueMask(), 7u | (1u << 3) | (1u << 8));
             // Without a spectrum only bits 3 to 5 are set here. A record with one gains bits 0 to
             // 2 as well and gives 0x3F, as band_records expects.
             EXPECT_EQ(t.data.DataRecords[0].ValueMaskHigh(), 0x38u);
             // Presence is kept as -1 for yes and 0 for no, here and in the record's valid and CRC
             // fields.
             EXPECT_EQ(t.data.ValueSourcePresent[1], -1);
             EXPECT_EQ(t.data.ValueSourcePresent[2], 0);
             EXPECT_EQ(t.data.ValueSourcePresent[32], -1);
             EXPECT_EQ(t.engine.ExportStepsDone, 1.0f);
             // End record: the measurement time one interval on, the clock stays at the last record.
             EXPECT_EQ(t.rec.DataMeasurementTime, (DeviceTime{6, 0}));
             EXPECT_EQ(t.rec.DataEndTime, (DeviceTime{5, 0}));
             EXPECT_EQ(t.rec.DataEndTimeValid, -1);
             EXPECT_EQ(t.rec.DataCrcPresent, 0);
             EXPECT_TRUE(t.messages().isEmpty());
         }},
        {"no_end_record", nullptr, [] { return readerFile(readerRegular(3), false); }, 0,
         [](MeasurementReaderTest &t, qint16 r) {
             EXPECT_EQ(r, 1);
             // With no end record nothing adds the closing interval, so both times stay at the
             // third record, 3 s.
             EXPECT_EQ(t.rec.DataMeasurementTime, (DeviceTime{3, 0}));
             EXPECT_EQ(t.rec.DataEndTime, (DeviceTime{3, 0}));
         }},
        {"gap", nullptr,
         [] {
             // LAF misses record 1, LAeq record 3 (before its last).
             return readerFile({readerValues({1, 6}), readerValues({6}), readerValues({1, 6}), readerValues({1}), readerValues({1, 6})});
         },
         0,
         [](MeasurementReaderTest &t, qint16) {
             // LAF is in records 0, 2, 3 and 4, so its second sample, from record 2, carries the
             // gap bit. LAeq is in 0, 1, 2 and 4; as the miss lies right before its last sample,
             // that one gets the end bit 4 and not the gap bit.
             EXPECT_EQ(t.flags(1), QList<int>({0, 1, 0, 0}));
             EXPECT_EQ(t.flags(6), QList<int>({0, 0, 0, 4}));
             EXPECT_EQ(t.flags(2), QList<int>({0})); // no sample at all: one empty entry
         }},
        {"hour_synchronisation",
         [](MeasurementReaderTest &t) {
             t.everyChannel(10); // 60 s
             t.rec.HourSynchronisation = -1;
             // The start lies 100 s before a full hour (3500 + 100 = 3600), so the record stamped
             // 100 s falls exactly on the hour.
             t.rec.StartTime = 3500;
         },
         [] {
             return readerFile({readerValues({1, 8}), readerStamped(100 * ReaderSec, readerValues({1})), readerStamped(105 * ReaderSec, readerValues({8})),
                           readerStamped(160 * ReaderSec, readerValues({1}))});
         },
         0,
         [](MeasurementReaderTest &t, qint16) {
             // The jump from 60 s to 100 s is shorter than an interval, yet it is no gap: the
             // first sample of each channel at or after the hour is marked as synchronised.
             // Channel 1 then goes on unmarked at 160 s, 60 s later.
             EXPECT_EQ(t.flags(1), QList<int>({0, 2, 0}));
             EXPECT_EQ(t.flags(8), QList<int>({0, 2}));
             QList<qint32> positions;
             for (size_t i = 0; i < t.data.DataRecords.size(); ++i)
                 positions << packedValue(t.data.DataRecords[i].IntervalPosition);
             // An hour is 3600 * 256 = 921600 ticks and the 60 s interval 15360. The record on the
             // hour sits at one whole hour, the one 5 s later at two hours plus 1280, and the last
             // one interval after that.
             EXPECT_EQ(positions, QList<qint32>({15360, 921600, 2 * 921600 + 1280, 2 * 921600 + 1280 + 15360}));
         }},
        {"result_only",
         [](MeasurementReaderTest &t) { t.everyChannel(15); },
         [] { return readerFile({readerStamped(100 * ReaderSec, readerValues({1})), readerValues({1}), readerStamped(130 * ReaderSec, readerValues({1}))}); }, 0,
         [](MeasurementReaderTest &t, qint16 r) {
             EXPECT_EQ(r, 1);
             EXPECT_EQ(t.rec.SmallestIntervalCode, 15);
             // With code 15 only stamps move the time: the record without one stays at 100 s. The
             // end record adds nothing either, so the measurement time ends at 130 s.
             EXPECT_EQ(t.recordTicks(), QList<qint64>({100 * ReaderSec, 100 * ReaderSec, 130 * ReaderSec}));
             EXPECT_EQ(t.rec.DataMeasurementTime, (DeviceTime{130, 0}));
         }},
        {"no_stored_channel",
         [](MeasurementReaderTest &t) {
             // Code 1 in all channels leaves the reader no interval to place records by, so it
             // must refuse the file. The ID set next is what turns up as File17 in the message and
             // the log.
             t.everyChannel(1);
             t.rec.MeasurementID = 17;
         },
         [] { return readerFile(readerRegular(2)); }, 0,
         [](MeasurementReaderTest &t, qint16 r) {
             EXPECT_EQ(r, 0);
             // The export ends here: said, not silently.
             EXPECT_EQ(t.messages(), QStringList({"message=Error during data export (File17)! The measurement's "
                                                  "information names no storage interval, so its data cannot be "
                                                  "read."}));
             QFile log(QDir(t.env.path()).filePath(QStringLiteral("M214_Kerno.log")));
             ASSERT_TRUE(log.open(QIODevice::ReadOnly));
             EXPECT_TRUE(log.readAll().contains(": ReadMeasurementData: no storage interval of File17 known"));
         }},
        {"pause", nullptr,
         [] {
             // Both pause records are stamped 3 s but hold no samples. They make no data record
             // and do not move the time, so the next samples still land at 3 s and not at 4 s.
             ReaderRec start = readerStamped(3 * ReaderSec, ReaderRec{});
             start.pause = std::make_pair(quint8(1), readerTicks(2 * ReaderSec + 128));
             ReaderRec stop = readerStamped(3 * ReaderSec, ReaderRec{});
             stop.pause = std::make_pair(quint8(0), readerTicks(32 * ReaderSec + 128));
             return readerFile({readerValues(), readerValues(), start, stop, readerValues(), readerValues()});
         },
         0,
         [](MeasurementReaderTest &t, qint16) {
             EXPECT_EQ(t.recordTicks(), QList<qint64>({256, 512, 768, 1024}));
             // The pause started half a second after the last record: the clock goes on 30 s later.
             EXPECT_EQ(t.clockTicks(), QList<qint64>({256, 512, 33 * ReaderSec, 34 * ReaderSec}));
             // The mark is set per channel, on the first sample after the pause and on no later
             // one.
             EXPECT_EQ(t.flags(1), QList<int>({0, 0, 8, 0}));
             EXPECT_EQ(t.flags(6), QList<int>({0, 0, 8, 0}));
             EXPECT_EQ(t.events(), QStringList({"0@2.128=1", "0@32.128=0"}));
             EXPECT_EQ(t.data.ValueSourcePresent[35], -1);
         }},
        {"back_erase_one", nullptr,
         [] {
             // Goes back to 3 s, which removes just the record at 4 s. The next record takes that
             // place again, with value 7001 instead of 5004.
             ReaderRec erase = readerStamped(3 * ReaderSec, ReaderRec{});
             erase.backErase = readerTicks(3 * ReaderSec);
             auto rs = readerRegular(4);
             rs.push_back(erase);
             rs.push_back(readerValues({1, 6}, 7000));
             return readerFile(rs);
         },
         0,
         [](MeasurementReaderTest &t, qint16) {
             EXPECT_EQ(t.recordTicks(), QList<qint64>({256, 512, 768, 1024}));
             EXPECT_EQ(t.valuesOf(1), QList<qint32>({5001, 5002, 5003, 7001}));
             // The clock given with the erase equals the measurement time, so the clock does not
             // jump and the new sample needs no mark.
             EXPECT_EQ(t.flags(1), QList<int>({0, 0, 0, 0}));
             EXPECT_EQ(t.events(), QStringList({"1@3.0=0"}));
             EXPECT_EQ(t.data.MeasurementEvents[1].EventEndTime, (DeviceTime{3, 0}));
         }},
        {"back_erase_two", nullptr,
         [] {
             // Going back to 2 s removes the records at 3 s and 4 s. The clock stands at 2 s and
             // 64/256, so the next record is at 3 s of measurement time but at 3.25 s on the
             // clock.
             ReaderRec erase = readerStamped(2 * ReaderSec, ReaderRec{});
             erase.backErase = readerTicks(2 * ReaderSec + 64); // the clock moved: the next samples are marked
             auto rs = readerRegular(4);
             rs.push_back(erase);
             rs.push_back(readerValues({1, 6}, 7000));
             return readerFile(rs);
         },
         0,
         [](MeasurementReaderTest &t, qint16) {
             EXPECT_EQ(t.recordTicks(), QList<qint64>({256, 512, 768}));
             EXPECT_EQ(t.clockTicks(), QList<qint64>({256, 512, 3 * ReaderSec + 64}));
             EXPECT_EQ(t.valuesOf(1), QList<qint32>({5001, 5002, 7001}));
             EXPECT_EQ(t.flags(1), QList<int>({0, 0, 8}));
         }},
        {"back_erase_below_start", nullptr,
         [] {
             ReaderRec erase = readerStamped(0, ReaderRec{});
             erase.backErase = readerTicks(0);
             auto rs = readerRegular(3);
             rs.push_back(erase);
             rs.push_back(readerValues({1}, 7000));
             return readerFile(rs);
         },
         0,
         [](MeasurementReaderTest &t, qint16) {
             // Erasing back to zero leaves one record at time 0 with no channels, so the list does
             // not become empty, and the next samples follow one interval later.
             EXPECT_EQ(t.recordTicks(), QList<qint64>({0, 256}));
             EXPECT_EQ(packedValue(t.data.DataRecords[0].ChannelMask), 0u);
             EXPECT_EQ(t.data.DataRecords[0].ValueMask(), 0u);
             EXPECT_EQ(packedValue(t.data.DataRecords[1].ChannelMask), 2u);
             EXPECT_EQ(t.valuesOf(1), QList<qint32>({7001}));
         }},
        {"back_erase_300",
         [](MeasurementReaderTest &t) { t.everyChannel(2); }, // 62.5 ms
         [] {
             // At 62.5 ms an interval is 16 ticks, so 50 * 16 keeps the first 50 of 300 records
             // and drops 250. The new record makes 51.
             ReaderRec erase = readerStamped(50 * 16, ReaderRec{});
             erase.backErase = readerTicks(50 * 16);
             auto rs = readerRegular(300);
             rs.push_back(erase);
             rs.push_back(readerValues({1, 6}, 7000));
             return readerFile(rs);
         },
         0,
         [](MeasurementReaderTest &t, qint16 r) {
             EXPECT_EQ(r, 1);
             EXPECT_EQ(t.data.DataRecords.size(), 51u);
             // From index 48 on come the last two kept samples, 5049 and 5050, and then the new
             // one.
             EXPECT_EQ(t.valuesOf(1).mid(48), QList<qint32>({5049, 5050, 7001}));
             EXPECT_EQ(t.flags(1).count(0), 51);
         }},
        {"back_erase_beyond_ring",
         [](MeasurementReaderTest &t) { t.everyChannel(2); },
         [] {
             // Goes back to the first of 5000 records, 4999 steps. The reader cannot go back that
             // far and must refuse the file rather than keep samples that were erased; the 250
             // steps of the case above still work.
             ReaderRec erase = readerStamped(16, ReaderRec{});
             erase.backErase = readerTicks(16);
             auto rs = readerRegular(5000, {1});
             rs.push_back(erase);
             return readerFile(rs);
         },
         0,
         [](MeasurementReaderTest &t, qint16 r) {
             EXPECT_EQ(r, 0);
             EXPECT_EQ(t.messages(), QStringList({"message=Error during data export!"}));
         }},
        {"not_stored", nullptr,
         [] {
             ReaderRec skipped = readerValues({1, 2}, 6000);
             skipped.notStored = true;
             return readerFile({readerValues(), skipped, readerValues()});
         },
         0,
         [](MeasurementReaderTest &t, qint16) {
             // The middle record makes no entry, but the time moves on past its 512 ticks.
             EXPECT_EQ(t.recordTicks(), QList<qint64>({256, 768}));
             // Its sample is overwritten, but its place in time counts: no gap after it.
             EXPECT_EQ(t.valuesOf(1), QList<qint32>({5001, 5001}));
             EXPECT_EQ(t.flags(1), QList<int>({0, 0}));
             // Channel 6 is not in the skipped record, so for it an interval is missing before the
             // last sample, and that sample gets the end bit.
             EXPECT_EQ(t.flags(6), QList<int>({0, 4}));
             EXPECT_EQ(t.data.ValueSourcePresent[2], 0); // only in the record that is not stored
         }},
        {"time_stamp_only", nullptr,
         [] {
             ReaderRec power = readerStamped(50 * ReaderSec, ReaderRec{});
             power.power = std::make_pair(quint8(3), readerTicks(20 * ReaderSec));
             return readerFile({readerValues(), readerStamped(10 * ReaderSec, ReaderRec{}), readerValues(), power, readerValues()});
         },
         0,
         [](MeasurementReaderTest &t, qint16) {
             // The bare stamp moves the time, the one with a power item does not.
             EXPECT_EQ(t.recordTicks(), QList<qint64>({256, 11 * ReaderSec, 12 * ReaderSec}));
             // The stamp at 10 s puts the next sample at 11 s, nine intervals later than expected,
             // hence the gap bit. The sample at 12 s follows on normally.
             EXPECT_EQ(t.flags(1), QList<int>({0, 1, 0}));
             // The event takes the time inside the power item, 20 s, and not the record's stamp of
             // 50 s.
             EXPECT_EQ(t.events(), QStringList({"4@20.0=3"}));
         }},
        {"end_record_alone", nullptr, [] { return readerFile({}); }, 0,
         [](MeasurementReaderTest &t, qint16 r) {
             EXPECT_EQ(r, 1);
             EXPECT_EQ(t.data.DataRecords.size(), 1u);
             EXPECT_EQ(packedValue(t.data.DataRecords[0].ChannelMask), 0u);
             // The end record moves the time on by one interval even when no data came before it,
             // but without a data record there is no valid end time.
             EXPECT_EQ(t.rec.DataMeasurementTime, (DeviceTime{1, 0}));
             EXPECT_EQ(t.rec.DataMeasurementTimeValid, -1);
             EXPECT_EQ(t.rec.DataEndTimeValid, 0);
         }},
        {"band_records", nullptr,
         [] {
             QList<qint16> third, octave;
             for (int b = 0; b < 34; ++b)
                 third << qint16(b == 0 ? -1999 : 2000 + 37 * b - (b % 3) * 600);
             for (int b = 0; b < 11; ++b)
                 octave << qint16(4000 + b);
             ReaderRec k1 = readerValues({1});
             k1.spectrum = SimDataFileWriter::Spectrum{1, third, {}};
             ReaderRec k2 = readerValues({1});
             QList<qint16> third2 = third;
             // The two ends of the 16-bit range side by side: the step between them, -65535, does
             // not fit in 16 bits. Band 7 is checked as well, since a wrong step would shift the
             // bands after it.
             third2[5] = 32767;
             third2[6] = -32768;
             k2.spectrum = SimDataFileWriter::Spectrum{2, third2, {}};
             ReaderRec k17 = readerValues({1});
             k17.spectrum = SimDataFileWriter::Spectrum{17, octave, {}};
             return readerFile({k1, k2, k17});
         },
         0,
         [](MeasurementReaderTest &t, qint16 r) {
             EXPECT_EQ(r, 1);
             ASSERT_EQ(t.data.SpectrumSamples.size(), 3u);
             const auto &s = t.data.SpectrumSamples;
             EXPECT_EQ(s[0].Bands[0], -1999);
             EXPECT_EQ(s[0].Bands[33], 2000 + 37 * 33);
             EXPECT_EQ(s[1].Bands[5], 32767);
             EXPECT_EQ(s[1].Bands[6], -32768);
             EXPECT_EQ(s[1].Bands[7], s[0].Bands[7]);
             EXPECT_EQ(s[2].Bands[10], 4010);
             EXPECT_EQ(s[2].Bands[11], s[1].Bands[11]); // octave bands keep the rest
             EXPECT_EQ(t.data.DataRecords[0].ValueMaskHigh(), 0x3Fu);
             EXPECT_EQ(t.data.ValueSourcePresent[30], -1);
         }},
        {"band_delta_overflow", nullptr,
         [] {
             // First pair whole 32767 and 32767, second pair's first value one above.
             ReaderRec k2 = readerValues({1});
             k2.spectrum = SimDataFileWriter::Spectrum{2, {}, QByteArray::fromHex("88ff7fff7f" "0001")};
             return readerFile({readerValues({1}), k2});
         },
         0,
         [](MeasurementReaderTest &t, qint16 r) {
             // The third value would be 32767 + 1 = 32768, which no 16-bit band can hold, so the
             // read must fail and not wrap round to -32768.
             EXPECT_EQ(r, 0);
             EXPECT_EQ(t.messages(), QStringList({"message=Error during data export!"}));
         }},
        {"unknown_content",
         [](MeasurementReaderTest &t) { t.records.DeviceState.DeviceType = 2144; },
         [] {
             ReaderRec odd = readerValues({1});
             odd.spectrum = SimDataFileWriter::Spectrum{9, {}, {}};
             odd.countedBits = true;
             odd.unknownItems = 0x60;
             ReaderRec top = readerValues({1});
             top.spectrum = SimDataFileWriter::Spectrum{17, {1, 2, 3}, {}};
             top.spectrumByTopBit = true;
             SimDataFileWriter w(true);
             w.add(odd);
             w.add(top);
             w.end();
             return w.bytes();
         },
         0,
         [](MeasurementReaderTest &t, qint16 r) {
             EXPECT_EQ(r, 1);
             // The spectrum with the unknown number still takes an entry, so the known one is at
             // index 1.
             EXPECT_EQ(t.data.SpectrumSamples.size(), 2u);
             EXPECT_EQ(t.data.SpectrumSamples[1].Bands[2], 3);
             EXPECT_EQ(t.data.ValueSourcePresent[28], -1);
             // The spectrum counts as channel 30, next to channel 1 in bit 1.
             EXPECT_EQ(packedValue(t.data.DataRecords[0].ChannelMask), (1u << 30) | 2u);
             QFile log(QDir(t.env.path()).filePath(QStringLiteral("M214_Kerno.log")));
             ASSERT_TRUE(log.open(QIODevice::ReadOnly));
             // However many odd items the file holds, the note is written to the log once per
             // read.
             EXPECT_EQ(log.readAll().count("read as nothing"), 1);
         }},
        {"wide_mask_off_2144", nullptr,
         [] { return readerFile({readerValues({1, 16, 27}), readerValues({1, 16, 27})}); }, 0,
         [](MeasurementReaderTest &t, qint16) {
             // The narrow mask of the default device type also reaches channel 27, the highest
             // value channel: 5000 + 27.
             EXPECT_EQ(t.valuesOf(27), QList<qint32>({5027, 5027}));
             EXPECT_EQ(t.data.DataRecords[0].ValueMask(), 7u | (1u << 3) | (1u << 18) | (1u << 29));
         }},
        {"long_values", nullptr,
         [] {
             ReaderRec r = readerValues({1});
             // Far outside the 16-bit range, so the value survives only if this channel is written
             // and kept at its full 32 bits.
             r.values.insert(11, -123456789);
             return readerFile({r});
         },
         0,
         [](MeasurementReaderTest &t, qint16) { EXPECT_EQ(t.valuesOf(11), QList<qint32>({-123456789})); }},
        {"crc_good", nullptr,
         [] {
             ReaderRec check = ReaderRec{};
             // Asks the writer for a check item after the data. The bad case that follows also
             // sets a check value, one the data does not give.
             check.checkItem = true;
             auto rs = readerRegular(3);
             rs.push_back(check);
             return readerFile(rs);
         },
         0,
         [](MeasurementReaderTest &t, qint16 r) {
             EXPECT_EQ(r, 1);
             EXPECT_EQ(t.rec.DataCrcPresent, -1);
             EXPECT_EQ(t.rec.DataCrcOk, -1);
             EXPECT_TRUE(t.messages().isEmpty());
         }},
        {"crc_bad", nullptr,
         [] {
             ReaderRec check = ReaderRec{};
             check.checkItem = true;
             check.checkValue = 0x1234;
             auto rs = readerRegular(3);
             rs.push_back(check);
             rs.push_back(readerValues());
             return readerFile(rs);
         },
         0,
         [](MeasurementReaderTest &t, qint16 r) {
             // A wrong CRC is reported and noted in the record, but it does not make the read
             // fail.
             EXPECT_EQ(r, 1);
             EXPECT_EQ(t.rec.DataCrcPresent, -1);
             EXPECT_EQ(t.rec.DataCrcOk, 0);
             EXPECT_EQ(t.messages(), QStringList({"message=CRC-Error inside storage file data!"}));
             EXPECT_EQ(t.data.DataRecords.size(), 4u); // the read went on
         }},
        {"header_pass_limit", nullptr, [] { return readerFile(readerRegular(20)); }, 10,
         [](MeasurementReaderTest &t, qint16 r) {
             EXPECT_EQ(r, 1);
             // The limit of 10 ends the pass after nine samples; the tenth entry exists but was
             // never filled, hence the 0.
             EXPECT_EQ(t.valuesOf(1).mid(0, 10),
                       QList<qint32>({5001, 5002, 5003, 5004, 5005, 5006, 5007, 5008, 5009, 0}));
             // A limited pass does not count as an export step; only a full read that succeeds
             // sets it to 1.
             EXPECT_EQ(t.engine.ExportStepsDone, 0.0f);
         }},
        {"header_pass_firmware", nullptr,
         [] {
             ReaderRec head = readerStamped(0, ReaderRec{});
             // Information item 1 carries the firmware word. In a limited pass the reader stops
             // once it has it, before the five regular records.
             head.information = std::make_pair(quint8(1), qint32(0x021E05));
             auto rs = readerRegular(5);
             rs.insert(rs.begin(), head);
             return readerFile(rs);
         },
         10,
         [](MeasurementReaderTest &t, qint16 r) {
             EXPECT_EQ(r, 1);
             EXPECT_EQ(t.rec.FirmwareWord, 0x021E05);
             EXPECT_EQ(t.valuesOf(1).value(0), 0); // nothing after the firmware
         }},
        {"information", nullptr,
         [] {
             std::vector<ReaderRec> rs;
             // Indexed by item number, which starts at 1, so the leading 0 is never used. Item 5
             // is the bit pattern of a float and must come back as 42.5.
             const qint32 v[] = {0, 0x010203, 1234, 5678, 2, 0x422A0000, 1, 77};
             for (int id = 1; id <= 7; ++id) {
                 ReaderRec r = readerValues({1});
                 r.information = std::make_pair(quint8(id), v[id]);
                 rs.push_back(r);
             }
             return readerFile(rs);
         },
         0,
         [](MeasurementReaderTest &t, qint16 r) {
             EXPECT_EQ(r, 1);
             EXPECT_EQ(t.rec.FirmwareWord, 0x010203);
             EXPECT_EQ(t.rec.PreamplifierSerial, 1234);
             EXPECT_EQ(t.rec.MicrophoneSerial, 5678);
             EXPECT_EQ(t.rec.MicrophoneConnection, 2);
             EXPECT_EQ(t.rec.MicrophoneSensitivity, 42.5f);
             EXPECT_EQ(t.rec.PreamplifierWarning, 1);
             EXPECT_EQ(t.rec.InfoItem7, 77);
             EXPECT_EQ(t.flags(1).count(0), 7); // an information item keeps the time running
         }},
        {"sensitivity_short", nullptr,
         [] {
             ReaderRec r = readerValues({1});
             // Taken as a float pattern this would be a tiny number, about 2.5e-29. The reader
             // must give exactly 0, and EXPECT_EQ allows no tolerance here.
             r.information = std::make_pair(quint8(5), qint32(0x0FFFFFFF));
             return readerFile({r});
         },
         0, [](MeasurementReaderTest &t, qint16) { EXPECT_EQ(t.rec.MicrophoneSensitivity, 0.0f); }},
        {"connection_overflow", nullptr,
         [] {
             ReaderRec r = readerValues({1});
             // 40000 is above 32767, the most a signed 16-bit field can hold, so the read is
             // refused instead of storing a wrapped negative number.
             r.information = std::make_pair(quint8(4), qint32(40000));
             return readerFile({readerValues({1}), r});
         },
         0,
         [](MeasurementReaderTest &t, qint16 r) {
             EXPECT_EQ(r, 0);
             EXPECT_EQ(t.messages(), QStringList({"message=Error during data export!"}));
         }},
        {"cut_off_record", [](MeasurementReaderTest &t) { t.rec.MeasurementID = 17; },
         [] { return readerFile(readerRegular(3), false).chopped(1); }, 0,
         [](MeasurementReaderTest &t, qint16 r) {
             EXPECT_EQ(r, 0);
             // The refusal names the measurement whose file is damaged, so that it is downloaded again.
             EXPECT_EQ(t.messages(), QStringList({"message=The data file of measurement File17 is damaged! Please "
                                                  "download the measurement again."}));
             EXPECT_EQ(t.engine.ExportStepsDone, 0.0f);
             QFile log(QDir(t.env.path()).filePath(QStringLiteral("M214_Kerno.log")));
             ASSERT_TRUE(log.open(QIODevice::ReadOnly));
             EXPECT_TRUE(log.readAll().contains(": ReadMeasurementData: 62"));
         }},
        {"end_record_cut", [](MeasurementReaderTest &t) { t.records.DeviceState.DeviceType = 2144; },
         [] { return readerFile(readerRegular(2), true, true).chopped(3); }, 0,
         [](MeasurementReaderTest &t, qint16 r) {
             // Unlike a cut in a data record, a cut inside the end record is no damage: all
             // samples are there, and the end still adds its interval, 2 s + 1 s.
             EXPECT_EQ(r, 1);
             EXPECT_EQ(t.rec.DataMeasurementTime, (DeviceTime{3, 0}));
         }},
        {"merge_last_two", nullptr,
         [] { return readerFile({readerValues({1, 6}), readerValues({1}), readerStamped(2 * ReaderSec, readerValues({2}))}); }, 0,
         [](MeasurementReaderTest &t, qint16) {
             // The third record is stamped 2 s, the time the second one already has, so the two
             // become one record with the channels of both.
             EXPECT_EQ(t.recordTicks(), QList<qint64>({256, 512}));
             // Bits 1 and 2 are the channels of the two merged records. Bit 0 is set too, which a
             // plain record with channel 1 does not have: its mask is 2.
             EXPECT_EQ(packedValue(t.data.DataRecords[1].ChannelMask), 0b111u);
             EXPECT_EQ(t.flags(2), QList<int>({4}));
         }},
        {"marker", nullptr,
         [] {
             auto rs = readerRegular(4);
             rs[1].marker = true;
             rs[2].marker = true;
             return readerFile(rs);
         },
         0,
         [](MeasurementReaderTest &t, qint16) {
             // Two marked records in a row give one pair of events: on (-1) at the first marked
             // record, 2 s, and off (0) at the first unmarked one, 4 s. The bit 0x10 is set in
             // each marked record.
             EXPECT_EQ(t.events(), QStringList({"3@2.0=-1", "3@4.0=0"}));
             EXPECT_EQ(packedValue(t.data.DataRecords[1].RecordFlags) & 0x10, 0x10);
             EXPECT_EQ(packedValue(t.data.DataRecords[3].RecordFlags) & 0x10, 0);
         }},
        {"missing_file", nullptr, [] { return QByteArray(); }, 0,
         [](MeasurementReaderTest &t, qint16 r) {
             // An empty file reads as nothing; a file that is not there at all is asked below.
             EXPECT_EQ(r, 1);
             EXPECT_EQ(t.data.DataRecords.size(), 1u);
             EXPECT_EQ(t.engine.ExportStepsDone, 1.0f);
             qint32 limit = 0;
             // Set back so that the 1.0 below comes from the second read and not from the first.
             t.engine.ExportStepsDone = 0;
             EXPECT_EQ(t.engine.ReadMeasurementData(QDir(t.env.path()).filePath("none.dat"), limit), 1);
             EXPECT_EQ(t.engine.ExportStepsDone, 1.0f);
         }},
    };
    run(cases);
}

// A measurement past 2^22 seconds (48 days) keeps its samples in place: no gaps at the wrap.
TEST_F(MeasurementReaderTest, LongMeasurementKeepsItsTimeAxis) {
    everyChannel(14); // one hour
    std::vector<ReaderRec> rs;
    // The first record ends one hour before 2^22 s, so the second falls exactly on that limit and
    // the last three lie beyond it.
    rs.push_back(readerStamped((qint64(1) << 22) * ReaderSec - 3600 * ReaderSec, readerValues({1})));
    for (int i = 0; i < 4; ++i)
        rs.push_back(readerValues({1}));
    rs[0].values.insert(1, 1);
    ASSERT_EQ(read(readerFile(rs)), 1);
    // Only the first sample is marked, since the file starts far from time zero. The samples on
    // and after the limit must follow without a gap.
    EXPECT_EQ(flags(1), QList<int>({1, 0, 0, 0, 0}));
    EXPECT_EQ(packedValue(data.DataRecords[4].RecordTicks), (qint64(1) << 22) * ReaderSec + 3 * 3600 * ReaderSec);
    // The last record lies three hours past the limit, and the end record adds one more interval.
    EXPECT_EQ(rec.DataMeasurementTime.Seconds, (1 << 22) + 4 * 3600);
}

// The simulator's demonstration measurements read back whole on both mask widths: every value channel
// without a gap, the pause and the back-erase in their places, the information and a good CRC.
TEST_F(MeasurementReaderTest, SimulatorDemoMeasurements) {
    for (int variant : {2141, 2144}) {
        SCOPED_TRACE(variant);
        SimMeter sim;
        sim.device.variant = variant;
        SimStoredMeasurements &stored = SimStoredMeasurements::of(sim);
        stored.addDemoMeasurements();
        records.DeviceState.DeviceType = qint16(variant);
        for (const SimStoredFile &f : sim.device.files) {
            SCOPED_TRACE(f.fileId);
            const auto &info = stored.infoOf(f.fileId);
            data = MeasurementData{};
            rec = StorageFileRecord{};
            rec.StorageIntervals.fill(0);
            // The intervals come from the simulator's own information on the file: one code for
            // channels 0 to 27 and another for the spectrum in 30. The other channels keep 0.
            for (int c = 0; c <= 27; ++c)
                rec.StorageIntervals[size_t(c)] = info.intervalCode;
            rec.StorageIntervals[30] = info.spectrumCode;
            view.calls.clear();
            ExportSample sample(QStringLiteral("reader-demo-%1-file%2").arg(variant).arg(f.fileId));
            QFile used(sample.Dir() + QStringLiteral("/record.json"));
            used.open(QIODevice::WriteOnly);
            used.write(QJsonDocument(ExportSampleRecord(rec)).toJson());
            used.close();
            const qint16 result = read(f.data);
            // Has to follow the read, since read() is what writes data.bin, and the next file in
            // the loop overwrites it.
            sample.AddInputs({QDir(env.path()).filePath(QStringLiteral("data.bin"))});
            QFile out(sample.Dir() + QStringLiteral("/summary.txt"));
            out.open(QIODevice::WriteOnly);
            out.write(summary(result).toUtf8());
            ASSERT_EQ(result, 1) << summary(result).toStdString();

            // Code 4 stands for 250 ms, 64 ticks; the other demonstration files use 125 ms, 32
            // ticks.
            const qint64 step = info.intervalCode == 4 ? 64 : 32;
            for (int c : {1, 6, 10, 16}) {
                const QList<int> f1 = flags(c);
                EXPECT_EQ(f1.count(SampleGap) + f1.count(SampleEnd), 0) << c;
                // One mark for the pause and none for the back-erase, whose clock therefore must
                // not jump.
                EXPECT_EQ(f1.count(SampleAfterPause), 1) << c; // after the pause
            }
            const size_t n = data.DataRecords.size();
            EXPECT_EQ(data.SampleCount(1), n);
            // Back-erase: the records after it continue the kept one by one interval.
            for (size_t i = 1; i < n; ++i)
                ASSERT_EQ(packedValue(data.DataRecords[i].RecordTicks) - packedValue(data.DataRecords[i - 1].RecordTicks), step) << i;
            // One spectrum per second: 80 records at 64 ticks, for example, are 20 s and give 20
            // spectra.
            EXPECT_EQ(data.SpectrumSamples.size(), size_t(n * step / 256));
            // The clock runs ahead of the measurement time by the length of the pause, 30 s.
            EXPECT_EQ(packedValue(data.DataRecords[n - 1].ClockTicks) - packedValue(data.DataRecords[n - 1].RecordTicks), 30 * ReaderSec);
            QStringList types;
            for (const QString &e : events())
                types << e.section(u'@', 0, 0);
            // In the order read: marker on and off, pause start and stop, then one back-erase.
            EXPECT_EQ(types, QStringList({"3", "3", "0", "0", "1"}));
            // The shift drops the lowest byte, so only the two upper parts, 2 and 30, are
            // compared: 0x021E05 would give 0x021E.
            EXPECT_EQ(rec.FirmwareWord >> 8, (2 << 8) | 30);
            EXPECT_EQ(rec.MicrophoneSensitivity, 42.5f);
            EXPECT_EQ(rec.DataCrcOk, -1);
            EXPECT_TRUE(messages().isEmpty());
        }
    }
}

} // namespace
