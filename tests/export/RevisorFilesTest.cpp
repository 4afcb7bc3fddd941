/*
 * Exercises the writing of the binary value, result and trace files of an export against byte
 * sequences worked out by hand. Each test fills in-memory records, samples and events, opens the
 * wanted value files by id, and then compares the output folder with the expected bytes. Most
 * tests drive the passes through one shared helper, which takes events first, then records, then
 * closes open intervals and files, and saves the XML index last. The failure test calls the steps
 * singly, so that an exception is tied to the call that raises it.
 */
#include "core/Helpers.h"
#include "export/RevisorDataFiles.h"
#include "export/cXMLMeasurementDescription.h"
#include "export/MeasurementData.h"
#include "link/AppContext.h"
#include "link/StorageFiles.h"
#include "support/ExportSamples.h"
#include "support/TempEnv.h"
#include "export/RevisorSampleData.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

// "c3 75 aa 42" as bytes.
QByteArray revisorHex(const char *text) {
    // The spaces only make the expected bytes readable and are removed before decoding.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The time item of s seconds and f/256.
QByteArray revisorTimeItem(qint32 s, int f) {
    // Lowest byte first: the fraction, then the low 24 bits of the seconds. 70000 s is 0x011170,
    // so 70000 s and 128/256 give 80 70 11 01.
    const char b[4] = {char(f), char(s & 255), char((s >> 8) & 255), char((s >> 16) & 255)};
    // The explicit length keeps zero bytes, at which a conversion from a plain C string would
    // stop.
    return QByteArray(b, 4);
}

// Fixture holding the input and the writer under test. Members are destroyed in reverse order, so
// the writer goes before the index, record and data it was built on, and the environment goes
// last.
class RevisorFilesTest : public ::testing::Test {
protected:
    TempEnv env;
    AppContext ctx;
    MeasurementData data;
    StorageFileRecord rec;
    std::unique_ptr<ExportSample> sample;
    std::unique_ptr<cXMLMeasurementDescription> index;
    std::unique_ptr<RevisorDataFiles> files;

    // Call this before using files, index or sample, which are null until then. Tests go on
    // filling data and rec afterwards, and the writer sees those later changes. A second call in
    // one test starts again with a new sample name.
    void begin(const char *caseName, double startReference = 0) {
        sample = std::make_unique<ExportSample>(QString::fromLatin1(caseName));
        index = std::make_unique<cXMLMeasurementDescription>(ctx);
        index->XMLFileName = sample->OutDir() + QStringLiteral("/ORMEL_Repository_Index.xml");
        files = std::make_unique<RevisorDataFiles>(data, rec, *index, sample->OutDir(), startReference);
    }
    // Appends one record. Times are in 1/256 s, and the bits of channelMask say which values the
    // record carries, for example 0x482 for bits 1, 7 and 10.
    void addRecord(qint64 clockTicks, qint64 recordTicks, quint32 channelMask, quint8 recordFlags = 0) {
        // Asking for the entry one past the end makes the list grow by one.
        DataRecordEntry &e = data.DataRecords.Ref(data.DataRecords.size());
        e.ClockTicks = clockTicks;
        e.RecordTicks = recordTicks;
        e.ChannelMask = channelMask;
        e.RecordFlags = recordFlags;
    }
    // Times are pairs of whole seconds and 256ths, so {1, 64} is 1.25 s.
    void addEvent(qint16 type, DeviceTime time, qint16 value = 0, DeviceTime end = {}) {
        data.MeasurementEvents.push_back({type, time, value, end});
        // Events count from 1: slot 0 is a placeholder, so the count is one less than the size,
        // and run() starts at index 1.
        data.MeasurementEventCount = qint32(data.MeasurementEvents.size() - 1);
        data.MeasurementEventsRead = true;
    }
    // The passes in the export's order, then the index; the inputs beside the files.
    void run() {
        for (qint32 i = 1; i <= data.MeasurementEventCount; ++i)
            files->HandleEvent(data.MeasurementEvents[size_t(i)]);
        for (size_t g = 0; g < data.DataRecords.size(); ++g)
            files->HandleRecord(g);
        // Must come before the files are closed, because intervals still open get their end
        // written here.
        files->CloseIntervals();
        files->CloseFiles();
        // Saved only after the record pass, since that pass adds index entries for further
        // spectrum segments.
        index->SaveMeasurementDescription();
        WriteRevisorSampleInputs(*sample, rec, data);
    }
    QByteArray bytes(const QString &name) const {
        // The marker text keeps a missing file from comparing equal to an empty one.
        QFile f(sample->OutDir() + QLatin1Char('/') + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    bool exists(const QString &name) const { return QFile::exists(sample->OutDir() + QLatin1Char('/') + name); }
};

// Checks that a level file holds 4-byte floats, with a 20-byte flag record put before the level
// whenever the sample has flags.
TEST_F(RevisorFilesTest, LevelDurationAndFlagRecordItems) {
    rec.LAEWeighting = 1;
    begin("revisor-files-levels");
    // Single flags 1, 2, 4 and 8 map to codes 1, 2, 3 and 4. Of the combinations, 5 and 10 give 0,
    // while 12 gives 4.
    struct Case {
        quint8 flags;
        const char *flagRecord; // after the marker and the 1; the code in the last four bytes
    } cases[] = {
        {0, nullptr}, {1, "01 00 00 00"}, {5, "00 00 00 00"}, {2, "02 00 00 00"},
        {4, "03 00 00 00"}, {8, "04 00 00 00"}, {12, "04 00 00 00"}, {10, "00 00 00 00"},
    };
    QByteArray laf;
    qint64 expectedCount = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Starting at 69999 s makes the third seconds byte matter, as the value exceeds 65535. The
        // clock and record times differ, so swapping the two time items would show.
        const qint32 clock = 69999 + qint32(i), time = 1000 + qint32(i);
        // LAE and the first LCpeak> duration only in the first record.
        addRecord(qint64(clock) * 256 + 128, qint64(time) * 256, i == 0 ? 0x482u : 0x2u);
        data.ChannelSamples[1].Ref(i) = {8523, cases[i].flags};
        if (cases[i].flagRecord) {
            // Five 4-byte parts make the 20 bytes: marker, 1, clock time, record time and code.
            // Read as a float the marker is a NaN, which no level in hundredths can produce.
            laf += revisorHex("ff ff ff ff 01 00 00 00") + revisorTimeItem(clock, 128) + revisorTimeItem(time, 0) +
                   revisorHex(cases[i].flagRecord);
            expectedCount += 20;
        }
        laf += revisorHex("c3 75 aa 42"); // 85.23
        expectedCount += 4;
    }
    data.ChannelSamples[7].Ref(0) = {9000, 0};
    data.LongChannelSamples[0].Ref(0) = {1000, 0};
    for (int id : {3, 9, 12})
        files->CreateValueFile(id);
    run();
    EXPECT_EQ(bytes("ValueData_3_1.dat").toHex(' '), laf.toHex(' '));
    // Record 0 has no flags and takes 4 bytes. The marker and the 1 of record 1 take 8 more, so
    // its clock item begins at byte 12.
    EXPECT_EQ(bytes("ValueData_3_1.dat").mid(12, 4), revisorHex("80 70 11 01")); // 70000.5 s
    // 8 h are 28800 s, and 10 times log10 of that is 44.59, so 90.00 - 44.59 = 45.41.
    EXPECT_EQ(bytes("ValueData_9_1.dat"), revisorHex("d7 a3 35 42"));            // 90.00 dB over 8 h: 45.41
    EXPECT_EQ(bytes("ValueData_12_1.dat"), revisorHex("e8 03 00 00"));           // 1000 ticks
    // The 8 extra bytes are the single 4-byte values in files 9 and 12.
    EXPECT_EQ(files->ByteCount, expectedCount + 8);
}

// Checks how sample flags split a spectrum into numbered files, how corrections are applied, and
// which entries the index gets.
TEST_F(RevisorFilesTest, SpectrumSegmentsOfAGappySpectrum) {
    rec.ThirdOctaveSpectrum = -1;
    rec.SpectrumWeighting = 1;
    begin("revisor-files-segments", 5e8);
    // Flags per sample: 10 tests bit value 2 first; 8 starts a segment one sample period back.
    const quint8 flags[] = {0, 10, 0, 8, 1, 0};
    // Sample i has its clock at i + 1 seconds. Flag 10 at 2 s and flag 1 at 5 s end a segment
    // after their own sample, while flag 8 at 4 s opens a new one with its sample. The six samples
    // thus fall into groups of 2, 1, 2 and 1.
    for (size_t i = 0; i < std::size(flags); ++i) {
        addRecord(qint64(i + 1) * 256, qint64(i + 1) * 256, 0x40000002u);
        SpectrumEntry &s = data.SpectrumSamples.Ref(i);
        s.Bands.fill(qint16(5000 + i));
        s.Bands[0] = -1500;
        s.Bands[1] = -1999; // no value
        s.SampleFlags = flags[i];
    }
    // 256 ticks are one second, the step taken back when flag 8 starts a segment: 4 s - 1 s = 3 s.
    files->SpectrumTicksPerSample = 256;
    for (int v : {32, 33}) {
        files->ValueName[size_t(v)] = v == 32 ? QStringLiteral("LZeq") : QStringLiteral("LAeq");
        files->SamplePeriod[size_t(v)] = QStringLiteral("1.0000");
        files->PostProcessed[size_t(v)] = v == 32;
        files->CreateValueFile(v);
        // Only the first segment is entered by hand, without a start time. The entries for
        // segments 2 to 4 come from the record pass.
        AddOctaveFileEntry(*index, -1, files->ValueName[size_t(v)], RevisorDataFiles::ValueFileName(v, 1),
                           QStringLiteral("1.0000"), QString(), v == 32, qint16(v));
    }
    files->Corrections[0].fill(0);
    // In hundredths of a dB: band 0 becomes -1500 - 1000 = -2500 and meets the floor. The +500 on
    // band 1 must not turn its missing value into a level.
    files->Corrections[0][0] = -1000;
    files->Corrections[0][1] = 500;
    run();

    const qsizetype sampleBytes = 34 * 4;
    const qsizetype samplesPerSegment[] = {2, 1, 2, 1};
    for (int v : {32, 33})
        for (int k = 1; k <= 4; ++k)
            EXPECT_EQ(bytes(RevisorDataFiles::ValueFileName(v, k)).size(), samplesPerSegment[k - 1] * sampleBytes)
                << v << " " << k;
    EXPECT_FALSE(exists(RevisorDataFiles::ValueFileName(32, 5)));
    // -2500 after correction is floored at -19.99; a band without a value stays -19.99; 50.00 unchanged.
    EXPECT_EQ(bytes("ValueData_32_1.dat").left(12).toHex(' '), revisorHex("85 eb 9f c1 85 eb 9f c1 00 00 48 42").toHex(' '));
    // The stored weighting is written as stored.
    EXPECT_EQ(bytes("ValueData_33_1.dat").left(8).toHex(' '), revisorHex("00 00 70 c1 85 eb 9f c1").toHex(' '));
    // Two files of six samples with 34 floats each: 2 * 6 * 136 = 1632 bytes.
    EXPECT_EQ(files->ByteCount, 2 * 6 * sampleBytes);

    pugi::xml_document doc;
    const QByteArray xml = bytes("ORMEL_Repository_Index.xml");
    ASSERT_TRUE(doc.load_buffer(xml.constData(), size_t(xml.size())));
    // Each entry is flattened to name, @, start, space and supplement, so one list comparison
    // covers both content and order.
    QStringList entries;
    for (pugi::xml_node f : doc.child("Repository").child("Measurement").children("File"))
        entries << QString::fromUtf8(f.attribute("FileName").value()) + QLatin1Char('@') +
                       QString::fromUtf8(f.attribute("Start").value()) + QLatin1Char(' ') +
                       QString::fromUtf8(f.attribute("NameSupplement").value());
    // 2015-11-05 01:53:20 is 5e8 s after 2000; segments start at 2 s, 4 s - 1 s and 5 s.
    EXPECT_EQ(entries, (QStringList{"ValueData_32_1.dat@ (post processed)",
                                    "ValueData_32_2.dat@2015-11-05 00:53:22.000 (post processed)",
                                    "ValueData_32_3.dat@2015-11-05 00:53:23.000 (post processed)",
                                    "ValueData_32_4.dat@2015-11-05 00:53:25.000 (post processed)",
                                    "ValueData_33_1.dat@ ", "ValueData_33_2.dat@2015-11-05 00:53:22.000 ",
                                    "ValueData_33_3.dat@2015-11-05 00:53:23.000 ",
                                    "ValueData_33_4.dat@2015-11-05 00:53:25.000 "}));
}

// Checks that the result spectrum is written only if bit 30 of the presence mask is set, and that
// levels below -19.99 are raised to it.
TEST_F(RevisorFilesTest, ResultSpectrumOnlyWithItsPresenceBit) {
    begin("revisor-files-result");
    rec.SpectrumWeighting = 2;
    rec.ResultValues.OctaveLevels.fill(7000);
    rec.ResultValues.OctaveLevels[10] = -2500;
    rec.ResultValues.PresentMask = 1; // measurement time only
    // Without the bit the call returns 0 and creates no file, even though levels are filled in.
    EXPECT_EQ(files->WriteResultSpectrum(), 0);
    for (int id : {32, 33, 34})
        EXPECT_FALSE(exists(RevisorDataFiles::ResultFileName(id)));
    rec.ResultValues.PresentMask = qint32(1u << 30);
    // The return value is the id of the file written, here 32 plus the weighting 2.
    EXPECT_EQ(files->WriteResultSpectrum(), 34);
    const QByteArray b = bytes("ValueResult_34.dat");
    ASSERT_EQ(b.size(), 11 * 4); // an octave measurement
    EXPECT_EQ(b.left(4), revisorHex("00 00 8c 42"));   // 70.00
    EXPECT_EQ(b.right(4), revisorHex("85 eb 9f c1"));  // raised to -19.99
    EXPECT_EQ(files->ByteCount, 44);
    run();
}

// Trace files hold pairs of time items, a start and an end. Files 35 and 36 take overrange and
// underrange from the record flags; 37, 38 and 39 take marker, pause and back erase from the
// events.
TEST_F(RevisorFilesTest, TraceIntervalsOfRecordsAndEvents) {
    begin("revisor-files-trace");
    // Overrange (4) from the first record, closed, and again open at the end; underrange (1) in between.
    addRecord(1 * 256, 256, 0x2u, 4);
    addRecord(2 * 256, 512, 0x2u, 1);
    addRecord(3 * 256, 768, 0x2u, 4);
    addEvent(0, {1, 0}, -1);               // pause on
    // The pause start moves from 1 s to 1.25 s, while the back erase itself is stored with its own
    // time, 1.5 s, as both start and end.
    addEvent(1, {1, 128}, 0, {1, 64});     // back erase: the open pause now starts at its end time
    addEvent(3, {2, 0}, 1);                // marker on
    addEvent(3, {2, 128}, 0);              // marker off
    addEvent(2, {2, 192});                 // break: no file, dropped
    addEvent(4, {2, 200}, 1);              // power state: no interval
    addEvent(3, {2, 230}, 1);              // marker on, open at the end
    for (int id = 35; id <= 39; ++id)
        files->CreateValueFile(id);
    run();
    EXPECT_EQ(bytes("ValueData_35_1.dat"), revisorTimeItem(0, 0) + revisorTimeItem(2, 0) + revisorTimeItem(2, 0) + revisorTimeItem(3, 0));
    EXPECT_EQ(bytes("ValueData_36_1.dat"), revisorTimeItem(1, 0) + revisorTimeItem(3, 0));
    EXPECT_EQ(bytes("ValueData_37_1.dat"), revisorTimeItem(2, 0) + revisorTimeItem(2, 128) + revisorTimeItem(2, 230) + revisorTimeItem(3, 0));
    EXPECT_EQ(bytes("ValueData_38_1.dat"), revisorTimeItem(1, 64) + revisorTimeItem(3, 0));
    EXPECT_EQ(bytes("ValueData_39_1.dat"), revisorTimeItem(1, 128) + revisorTimeItem(1, 128));
    EXPECT_FALSE(exists("ValueData_40_1.dat"));
    // Trace files do not add to the byte count.
    EXPECT_EQ(files->ByteCount, 0);

    // A pause closed by its event ends there.
    data = MeasurementData();
    begin("revisor-files-trace-pause");
    // The last clock is 5 s, so an end of 4 s can only come from the closing event.
    addRecord(5 * 256, 256, 0x2u);
    addEvent(0, {1, 0}, 1);
    addEvent(0, {4, 0}, 0);
    files->CreateValueFile(38);
    run();
    EXPECT_EQ(bytes("ValueData_38_1.dat"), revisorTimeItem(1, 0) + revisorTimeItem(4, 0));
}

// Checks that failed writes and failed file creation surface as exceptions.
TEST_F(RevisorFilesTest, WriteFailuresReachTheCaller) {
    begin("revisor-files-failures");
    addRecord(256, 256, 0x2u);
    data.ChannelSamples[1].Ref(0) = {8523, 0};
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    // A full disk: the value file's writes fail.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), sample->OutDir() + QStringLiteral("/ValueData_3_1.dat")));
    files->CreateValueFile(3);
    files->HandleRecord(0);
    // The small write in HandleRecord passes without an exception; the error appears once the file
    // is closed.
    EXPECT_THROW(files->CloseFiles(), RunTimeError);
    QFile::remove(sample->OutDir() + QStringLiteral("/ValueData_3_1.dat")); // the link, not the device
    // A folder that is gone: the file cannot be made.
    RevisorDataFiles elsewhere(data, rec, *index, sample->OutDir() + QStringLiteral("/missing"), 0);
    EXPECT_THROW(elsewhere.CreateValueFile(4), RunTimeError);
    // The presence bit is needed here, as without it the call would return before trying to create
    // a file.
    rec.ResultValues.PresentMask = qint32(1u << 30);
    EXPECT_THROW(elsewhere.WriteResultSpectrum(), RunTimeError);
}

} // namespace
