/*
 * Feeds storage replies as raw bytes into a receive ring and checks what comes out at the other
 * end: the filled file records, the files written to a temporary directory, and the reports to the
 * main window, logged as short strings in one list. Bytes go from the ring through the intake to
 * the interpreter, which changes the records the test holds. A reply about a file counts once that
 * file has been listed, so the tests list first and then clear the log. Information replies also
 * need a known firmware version, which the fixture sets before anything is fed.
 */
#include "link/LocalFiles.h"
#include "link/LinkHarness.h"
#include "records/cXMLMeasurementInfo.h"

#include <QFile>
#include <functional>
#include <string_view>
#include <gtest/gtest.h>

namespace {

// The main window as the storage replies see it: a default user and the session timer.
struct StorageForm : RecordingLink {
    // An information reply puts this name into a record and a new information file that have no
    // operator yet; a name already there stays.
    QString DefaultUserName() const override { return QStringLiteral("Default User"); }
    // Timer switches go into the same list as the reports, so a test can check their order, such
    // as "timer=0" before the first progress report.
    void SetTimer1Enabled(bool on) override { calls << QStringLiteral("timer=%1").arg(on ? 1 : 0); }
};

// The serial number is part of the local file names, as in tmpMeasurementInfo_1234_7_3600.xml, so
// the record and lf() must use the same one.
constexpr qint32 Serial = 1234;

// GoogleTest builds a new fixture for each test, so the records, the ring and the directory start
// fresh; within a test, reset() renews the records but leaves the files on disk.
class StorageReplies : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both folders lie in the temporary directory, so the log and data files of one test are
        // out of reach of the next and go away with it.
        ctx.LogFolder = dir.path();
        ctx.AppDataFolder = dir.path();
        reset();
    }
    // A fresh link with a known device, for each case of a table.
    void reset(int firmware = 230)
    {
        // Assigned in place, because the interpreter was built on this object and must go on
        // seeing it. References to entries of the old file list must not be used after this.
        records = LinkRecords{};
        records.DeviceState.DeviceType = 2144;
        records.DeviceState.DeviceSerialNumber.Value = Serial;
        setFirmware(firmware);
        main.calls.clear();
    }
    // The firmware the meter reported.
    void setFirmware(int version)
    {
        // The version is held as a hundredfold number, 230 for 2.30. The value and its Received
        // mark belong together: with neither set, information replies are passed over.
        records.DeviceState.FirmwareVersion.Value[0] = qint16(version);
        records.DeviceState.FirmwareVersion.Received = StateTrue;
    }
    // Stores the whole byte string first and then runs the intake, so several replies or a
    // complete transfer arrive in one piece. Everything they cause has happened when the call
    // returns.
    void feed(const QByteArray &bytes)
    {
        ring.Store(bytes.constData(), qint32(bytes.size()));
        intake.NewCommunicationData();
    }
    // Files 4 (measurement 7, 600 bytes) and 9 (measurement 2, 0 bytes), listed and sent to the list.
    void listFiles()
    {
        // Sizes and start times are hexadecimal: 258 is 600 bytes and E10 is 3600. Entry 0 of the
        // list heads the chain, so file 4 lands at index 1 and file 9 at index 2, in order of
        // arrival.
        feed("gfi 4 7 E10 258 04\rgfi 9 2 E20 0 00\rgfi ok\r");
        // Drops the listing's own report, so that a test compares just what its next reply causes.
        main.calls.clear();
    }
    // Built anew on each call, so it carries the firmware set at that moment; call it after
    // reset() or setFirmware(), not before.
    LocalFileContext lf() { return LocalFileContext{ctx, Serial, QString(), FirmwareOf(), 2144, "Default User"}; }
    int FirmwareOf() const { return records.DeviceState.FirmwareVersion[0]; }
    // Refers to the live list. A completed listing replaces its entries, so a reference to an
    // entry taken before "gfi ok" is stale afterwards.
    StorageFileList &files() { return records.Storage.StorageFiles; }
    QString dataFile(int index) { return GetTmpMeasurementFileName(lf(), files(), index); }
    QString partFile(int index) { return GetTmpPartialMeasurementFileName(lf(), files(), index); }
    static QByteArray read(const QString &path)
    {
        // A missing file and an empty one both read as an empty array, so tests that care about
        // the difference also ask QFile::exists.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The order of these members matters: they are constructed from top to bottom, the interpreter
    // takes four of those above it, and the intake takes the ring and the interpreter.
    QTemporaryDir dir;
    AppContext ctx;
    LinkRecords records;
    ReceiveRing ring{16};
    StorageForm main;
    ReplyInterpreter interpreter{records, ring, main, ctx};
    CommunicationIntake intake{ring, interpreter};
};

// Seven is odd, so 256 bytes in a row run through every byte value, among them those that look
// like line ends or block starts. The seed shifts the pattern so that tests do not share one
// content.
QByteArray pattern(int size, int seed = 0)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed) & 0xFF); // holds "d" and CR bytes as well
    return b;
}

// The blocks of a transfer, blockSize bytes each, counting from sequence 0.
QByteArray blocks(const QByteArray &data, int blockSize)
{
    QByteArray out;
    // The last block takes what is left: 600 bytes at 250 give blocks of 250, 250 and 100. The
    // sequence number is one byte and goes from 255 back to 0.
    for (int at = 0, s = 0; at < data.size(); at += blockSize, ++s)
        out += block(s % 256, data.mid(at, blockSize));
    return out;
}

// Walks NextIndex from entry 0, where index 0 ends the chain. The step count stops the walk if a
// wrong link ever forms a loop; the list must have its entry 0.
QStringList replyChainIDs(const StorageFileList &list)
{
    QStringList ids;
    for (int i = list[0].NextIndex, steps = 0; i > 0 && steps < int(list.size()); ++steps) {
        ids << QString::number(list[size_t(i)].MeasurementID);
        i = list[size_t(i)].NextIndex;
    }
    return ids;
}

TEST_F(StorageReplies, ListingInChainOrderInBothLineForms)
{
    // The lines arrive with measurement IDs 7, 3 and 5, so arrival order and chain order differ
    // and the sorting shows.
    feed("gfi 1 7 E10 100 04\rgfi 2 3 20 200 01\rgfi 3 5 30 300 08\r");
    EXPECT_EQ(files().size(), 1u) << "the old list stays until the listing is complete";
    EXPECT_EQ(records.LinkAliveCounter, 5);
    feed("gfi ok\r");
    EXPECT_EQ(main.calls, QStringList({"data=2"}));
    EXPECT_EQ(replyChainIDs(files()), QStringList({"3", "5", "7"}));
    // Entries keep the order of arrival, so index 1 is file 1 even though its measurement 7 comes
    // last in the chain.
    const StorageFileRecord &first = files()[1];
    EXPECT_EQ(first.FileID, 1);
    EXPECT_EQ(first.StartTime, 0xE10);
    EXPECT_EQ(first.FileSize, 0x100);
    // The last field holds flag bits: 04 on file 1 gives AbsoluteStartTime, 01 on file 2 gives
    // LAEWeighting. A set flag is stored as -1 here but as 1 for the weighting.
    EXPECT_EQ(first.AbsoluteStartTime, -1);
    EXPECT_EQ(files()[2].LAEWeighting, 1);
    EXPECT_EQ(files()[2].StorageFileFlags, StatusListInfo);
    // The list being collected is back to its head entry, ready for the next listing.
    EXPECT_EQ(records.Storage.IncomingStorageFiles.size(), 1u);

    // Older firmware lists without measurement IDs: the file numbers order the chain.
    main.calls.clear();
    // With four fields the line has no measurement ID, and file number 6 stands in for it. The
    // unreadable line between is skipped without spoiling the listing.
    feed("gfi 6 E10 100 04\rgfi 2 20 200 00\rgfi something else\rgfi ok\r");
    // The 2 names the kind of report and is no count: the three files above gave the same.
    EXPECT_EQ(main.calls, QStringList({"data=2"}));
    EXPECT_EQ(replyChainIDs(files()), QStringList({"2", "6"}));
    EXPECT_EQ(files()[1].StartTime, 0xE10);

    // A listing without entries is a valid answer and empties the list down to its head.
    feed("gfi ok\r");
    EXPECT_EQ(files().size(), 1u);
}

// One information reply with the firmware it is read under and the values it must give.
struct InfoCase {
    const char *name;
    int firmware;
    QByteArray line;
    std::function<void(const StorageFileRecord &)> check;
    // False where the file holds more than the record took, so that a reload gives a different
    // record.
    bool reloadsEqual = true;
};

void expectSameInformation(const StorageFileRecord &a, const StorageFileRecord &b)
{
    EXPECT_EQ(a.MeasurementID, b.MeasurementID);
    EXPECT_EQ(a.StartTime, b.StartTime);
    EXPECT_EQ(a.FileSize, b.FileSize);
    EXPECT_EQ(a.ResultAvailable, b.ResultAvailable);
    EXPECT_EQ(a.StorageIntervals, b.StorageIntervals);
    EXPECT_EQ(a.LAEWeighting, b.LAEWeighting);
    EXPECT_EQ(a.ConfigurationFlag2, b.ConfigurationFlag2);
    EXPECT_EQ(a.AbsoluteStartTime, b.AbsoluteStartTime);
    EXPECT_EQ(a.HourSynchronisation, b.HourSynchronisation);
    EXPECT_EQ(a.PeakThreshold, b.PeakThreshold);
    EXPECT_EQ(a.LAFnPercent, b.LAFnPercent);
    EXPECT_EQ(a.ThirdOctaveSpectrum, b.ThirdOctaveSpectrum);
    EXPECT_EQ(a.SpectrumWeighting, b.SpectrumWeighting);
    // The mask leaves out bit 4 for the result and bit 8 for the complete data file, since an
    // information reply brings neither.
    EXPECT_EQ(a.StorageFileFlags & 0x1003, b.StorageFileFlags & 0x1003);
}

// Builds an expected interval array: the given values from index 0, zeros after them, and the
// spectrum's value in the last place, index 30. More than 31 values would run past the array.
std::array<int, 31> intervals(std::initializer_list<int> firstDigits, int spectrum = 0)
{
    std::array<int, 31> a{};
    size_t i = 0;
    for (int d : firstDigits)
        a[i++] = d;
    a[30] = spectrum;
    return a;
}

TEST_F(StorageReplies, InformationOfEachVersionFillsTheRecordAndItsFile)
{
    const InfoCase cases[] = {
        {"version 1 names the measurement by the file number", 110,
         "gsfi 4 E11 259 1 123456789ABCDEF1 0137283C4B5A64\r",
         [](const StorageFileRecord &f) {
             // This form has no measurement ID, so the file number 4 replaces the listed 7. The
             // start time changes too, from E10 to E11, and with it the name of the information
             // file.
             EXPECT_EQ(f.MeasurementID, 4);
             EXPECT_EQ(f.StartTime, 0xE11);
             EXPECT_EQ(f.FileSize, 0x259);
             EXPECT_EQ(f.ResultAvailable, -1);
             // One hexadecimal digit per interval: 1 to 9, A to F for 10 to 15, then 1 again, 16
             // in all.
             EXPECT_EQ(f.StorageIntervals, intervals({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1}));
             EXPECT_EQ(f.LAEWeighting, 1);
             // The configuration 0137283C4B5A64 splits into byte pairs: 01 for the flags, then 37
             // 28 3C as thresholds and 4B 5A 64 as percentages.
             EXPECT_EQ(f.PeakThreshold, (std::array<int, 3>{0x37, 0x28, 0x3C}));
             EXPECT_EQ(f.LAFnPercent, (std::array<int, 3>{0x4B, 0x5A, 0x64}));
         }},
        {"version 2 on firmware 1.10 takes 16 interval digits", 110, "gsfi 4 7 E10 258 0 123456789ABCDEF123 0E37283C\r",
         [](const StorageFileRecord &f) {
             EXPECT_EQ(f.MeasurementID, 7);
             EXPECT_EQ(f.ResultAvailable, 0);
             // The line carries 18 digits, but under firmware 1.10 the record takes the first 16
             // and drops the final 2 and 3.
             EXPECT_EQ(f.StorageIntervals, intervals({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1}));
             EXPECT_EQ(f.LAEWeighting, 0);
             // The flag byte is 0E: its lowest bit is clear, which gives LAEWeighting 0, and its
             // next three bits set these three flags.
             EXPECT_EQ(f.ConfigurationFlag2, -1);
             EXPECT_EQ(f.AbsoluteStartTime, -1);
             EXPECT_EQ(f.HourSynchronisation, -1);
         },
         false}, // the file keeps all 18 digits, which a reload takes
        {"version 2 from firmware 1.20 takes 18", 120, "gsfi 4 7 E10 258 0 123456789ABCDEF123 0137283C\r",
         [](const StorageFileRecord &f) {
             EXPECT_EQ(f.StorageIntervals, intervals({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1, 2, 3}));
         }},
        {"a result field of eight digits", 120, "gsfi 4 7 E10 258 00000001 123456789ABCDEF123 0137283C\r",
         [](const StorageFileRecord &f) { EXPECT_EQ(f.ResultAvailable, -1); }},
        {"version 3 on firmware 2.30: 28 digits, the spectrum's last, octave field read", 230,
         "gsfi 4 7 E10 258 A0 " + QByteArray(25, '1') + "2234 1137283C4B5A64 12\r",
         [](const StorageFileRecord &f) {
             // Of the 29 digits the first 28 are intervals, 25 ones and then 2, 2, 3; the last
             // digit, 4, belongs to the spectrum and goes to index 30.
             auto expected = intervals({}, 4);
             for (int i = 0; i <= 27; ++i)
                 expected[size_t(i)] = i < 25 ? 1 : i < 27 ? 2 : 3;
             EXPECT_EQ(f.StorageIntervals, expected);
             EXPECT_EQ(f.ResultAvailable, -1);
             // The octave field 12 is read digit by digit: 1 switches the third-octave spectrum on
             // and 2 is its weighting.
             EXPECT_EQ(f.ThirdOctaveSpectrum, -1);
             EXPECT_EQ(f.SpectrumWeighting, 2);
         }},
        {"version 3 below 2.20 with the octave field F: third-octave from the configuration", 210,
         "gsfi 4 7 E10 258 1 " + QByteArray(24, '1') + "5 1037283C F0\r",
         [](const StorageFileRecord &f) {
             // Below 2.20 there are 24 interval digits, so the twenty-fifth, 5, is already the
             // spectrum's.
             auto expected = intervals({}, 5);
             for (int i = 0; i <= 23; ++i)
                 expected[size_t(i)] = 1;
             EXPECT_EQ(f.StorageIntervals, expected);
             // An F as first digit of the octave field leaves the choice to the configuration,
             // whose first digit in 1037283C is 1, hence on. The second digit still gives the
             // weighting, 0.
             EXPECT_EQ(f.ThirdOctaveSpectrum, -1);
             EXPECT_EQ(f.SpectrumWeighting, 0);
         }},
    };
    for (const InfoCase &c : cases) {
        SCOPED_TRACE(c.name);
        reset(c.firmware);
        // reset() does not touch the disk, and a reply keeps what it finds in an existing
        // information file. Both names go, as version 1 files its data under measurement 4 and
        // start time 3601.
        QFile::remove(dir.path() + "/tmpMeasurementInfo_1234_7_3600.xml");
        QFile::remove(dir.path() + "/tmpMeasurementInfo_1234_4_3601.xml");
        listFiles();
        feed(c.line);
        // arg=1 is the place of file 4 in the list, not its number, and data=8 tells of new
        // information.
        ASSERT_EQ(main.calls, QStringList({"arg=1", "data=8"}));
        const StorageFileRecord &f = files()[1];
        c.check(f);
        EXPECT_EQ(f.StorageFileFlags, StatusListInfo | StatusFileInfo | StatusComplete);
        EXPECT_EQ(f.Operator, QStringLiteral("Default User"));
        EXPECT_EQ(records.LinkAliveCounter, 5);

        // The information file reads back into a record that knows only the listing.
        const QString path = GetTmpMeasurementInfoXMLFileName(lf(), files(), 1);
        ASSERT_TRUE(QFile::exists(path));
        cXMLMeasurementInfo info;
        info.XMLFileName = path;
        EXPECT_EQ(info.LoadMeasurementInfo(), 0);
        EXPECT_EQ(info.MeasurementOperator(), QStringLiteral("Default User"));
        // The version follows from the number of fields: the version 1 line has 6 spaces, giving
        // 1, while 7 and 8 give versions 2 and 3.
        EXPECT_EQ(info.StorageFileInfoVersion(), c.line.count(' ') - 5);
        if (!c.reloadsEqual)
            continue;
        StorageFileList reloaded = files();
        StorageFileRecord &r = reloaded[1];
        // A copy, since the next line wipes the entry. The three values put back are those that
        // find the file; all else must come from the file itself.
        const StorageFileRecord listed = r;
        r = StorageFileRecord{};
        r.FileID = listed.FileID;
        r.MeasurementID = listed.MeasurementID;
        r.StartTime = listed.StartTime;
        EXPECT_TRUE(GetTmpMeasurementInformation(lf(), reloaded, 1));
        expectSameInformation(r, f);
    }
}

// The interval count and the percentages follow the firmware: before it is known a reply is passed over (the link is
// alive, nothing is stored, no file is written, nothing is told) and marked to be asked again; once it is known the
// same reply reads as on time.
TEST_F(StorageReplies, InformationBeforeTheFirmwareIsPassedOverAndReadOnceItIsKnown)
{
    const QByteArray line = "gsfi 4 7 E10 258 A0 " + QByteArray(25, '1') + "2234 1137283C4B5A64 12\r";
    reset(230);
    listFiles();
    feed(line);
    // Copied by value, because the reset below replaces the list this entry lives in.
    const StorageFileRecord onTime = files()[1];
    ASSERT_EQ(main.calls, QStringList({"arg=1", "data=8"}));

    reset(230);
    records.DeviceState.FirmwareVersion.Value[0] = 0;
    records.DeviceState.FirmwareVersion.Received = StateFalse;
    listFiles();
    const StorageFileRecord listed = files()[1];
    // The first pass left this file behind; without removing it the check for no file would fail.
    QFile::remove(GetTmpMeasurementInfoXMLFileName(lf(), files(), 1));
    // The listing has set the counter as well, so it is cleared to show that the passed-over reply
    // sets it again.
    records.LinkAliveCounter = 0;
    feed(line);
    EXPECT_TRUE(main.calls.isEmpty()) << main.calls.join('|').toStdString();
    EXPECT_EQ(records.LinkAliveCounter, 5);
    EXPECT_TRUE(records.Storage.InformationAwaitsFirmware);
    expectSameInformation(files()[1], listed);
    EXPECT_EQ(files()[1].StorageFileFlags, listed.StorageFileFlags);
    EXPECT_FALSE(QFile::exists(GetTmpMeasurementInfoXMLFileName(lf(), files(), 1)));

    setFirmware(230);
    feed(line);
    ASSERT_EQ(main.calls, QStringList({"arg=1", "data=8"}));
    expectSameInformation(files()[1], onTime);
    EXPECT_EQ(files()[1].LAFnPercent, (std::array<int, 3>{0x4B, 0x5A, 0x64}));
    EXPECT_EQ(files()[1].StorageIntervals[27], 3);
    // A new link awaits nothing.
    records.Storage.Clear();
    EXPECT_FALSE(records.Storage.InformationAwaitsFirmware);
}

TEST_F(StorageReplies, InformationKeepsTheUsersFileAndMarksTheRecordingFile)
{
    listFiles();
    // The file being recorded is not complete.
    records.DeviceState.DeviceState.Value = 11;
    records.DeviceState.RecordingActive.Value = -1;
    // These three values together mark file 4 as the one being recorded. Changing the first of
    // them to 10 below is enough to end that.
    records.DeviceState.CurrentStorageFileNumber.Value = 4;
    feed("gsfi 4 7 E10 258 0 111 0137283C F0\r");
    EXPECT_EQ(files()[1].StorageFileFlags & StatusComplete, 0);
    const QString path = GetTmpMeasurementInfoXMLFileName(lf(), files(), 1);
    {
        cXMLMeasurementInfo info;
        info.XMLFileName = path;
        info.LoadMeasurementInfo();
        EXPECT_EQ(info.MeasurementComplete(), 0);
        // Loaded before and saved after, so the file gains the two texts and keeps the rest of
        // what the reply wrote.
        info.setMeasurementOperator(QStringLiteral("Ann"));
        info.setMeasurementLocation(QStringLiteral("Hall 3"));
        info.SaveMeasurementInfo();
    }

    // Once stopped, the next reply completes it and the user's information stays in the file.
    records.DeviceState.DeviceState.Value = 10;
    // Neither the default name nor the one in the file, so an overwrite from either side would
    // show.
    files()[1].Operator = QStringLiteral("kept in the record");
    feed("gsfi 4 7 E10 300 0 111 0137283C F0\r");
    EXPECT_NE(files()[1].StorageFileFlags & StatusComplete, 0);
    EXPECT_EQ(files()[1].Operator, QStringLiteral("kept in the record"));
    cXMLMeasurementInfo info;
    info.XMLFileName = path;
    info.LoadMeasurementInfo();
    EXPECT_EQ(info.MeasurementComplete(), 1);
    EXPECT_EQ(info.FileSize(), 0x300);
    EXPECT_EQ(info.MeasurementOperator(), QStringLiteral("Ann"));
    EXPECT_EQ(info.MeasurementLocation(), QStringLiteral("Hall 3"));

    // Unknown file or an unexpected field count: nothing.
    main.calls.clear();
    records.LinkAliveCounter = 0;
    feed("gsfi 5 7 E10 300 0 111 0137283C F0\rgsfi 4 7 E10\r");
    EXPECT_TRUE(main.calls.isEmpty());
    EXPECT_EQ(records.LinkAliveCounter, 5); // the first had the right form
}

TEST_F(StorageReplies, DownloadInBlocksWritesTheFileAndReportsProgress)
{
    // Firmware this old has the session timer stopped during a transfer; the tests under 2.30 see
    // no timer calls.
    setFirmware(110);
    listFiles();
    const QByteArray data = pattern(600, 3);
    feed("gsfd 4 begin\r" + blocks(data, 200) + "gsfd 4 end\r");
    // The progress is a fraction of the listed size, turned into text through QVariant so that its
    // digits match the logged ones.
    const QString third = QVariant(200.0 / 600).toString();
    const QString twoThirds = QVariant(400.0 / 600).toString();
    // Begin reports progress 0 and each block its share, so the third block gives 1. The end then
    // gives 100 with data=10, and the timer comes back last.
    EXPECT_EQ(main.calls, QStringList({"timer=0", "arg=1", "arg2=0", "data=11", "arg=1", "arg2=" + third, "data=11",
                                       "arg=1", "arg2=" + twoThirds, "data=11", "arg=1", "arg2=1", "data=11", "arg=1",
                                       "arg2=100", "data=10", "timer=1"}));
    EXPECT_EQ(read(dataFile(1)), data);
    EXPECT_FALSE(QFile::exists(partFile(1)));
    EXPECT_EQ(files()[1].StorageFileFlags & StatusDataComplete, StatusDataComplete);
    EXPECT_EQ(records.BinaryTransferKind, TransferNone);
}

struct ReplyBrokenCase {
    const char *name;
    QByteArray afterBegin;
    // Level 2 keeps the bytes of a broken transfer under the partial name; at 0 they are dropped,
    // except after an err word.
    int debugLevel;
    QStringList reports;       // after the "begin" reports
    QByteArray partialContent; // empty: no partial file
};

TEST_F(StorageReplies, BrokenDownloadLeavesNoFileThatLooksComplete)
{
    const QByteArray data = pattern(600, 5);
    const QByteArray one = block(0, data.left(200));
    const QByteArray end = "gsfd 4 end\r";
    const QStringList progress = {"arg=1", "arg2=" + QVariant(200.0 / 600).toString(), "data=11"};
    // A broken transfer gives one error=10 in all, even if more blocks and the end line follow.
    // Silence gives none, because nothing arrives that would close the transfer.
    const ReplyBrokenCase cases[] = {
        {"block out of sequence", one + block(2, data.mid(200, 200)) + end, 0, progress + QStringList{"error=10"}, {}},
        {"block out of sequence, kept for debugging", one + block(2, data.mid(200, 200)) + end, 2,
         progress + QStringList{"error=10"}, data.left(200)},
        {"bad checksum", one + block(1, data.mid(200, 200), -1, 1) + block(2, data.mid(400)) + end, 0,
         progress + QStringList{"error=10"}, {}},
        {"end before all bytes came", one + end, 0, progress + QStringList{"error=10"}, {}},
        {"end before all bytes came, kept for debugging", one + end, 2, progress + QStringList{"error=10"},
         data.left(200)},
        {"err word", one + "gsfd 4 err03\r", 0, progress + QStringList{"error=10"}, data.left(200)},
        {"silence", one + "gds", 0, progress, {}},
    };
    for (const ReplyBrokenCase &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // Set for each case, since reset() leaves the context alone and the level would carry
        // over.
        ctx.DebugLevel = c.debugLevel;
        listFiles();
        // A complete download from before is replaced, not left standing beside a failed one.
        QFile old(dataFile(1));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(data);
        old.close();
        // The directory is shared by all cases, so a partial file kept by the one before must go
        // first.
        QFile::remove(partFile(1));

        feed("gsfd 4 begin\r" + c.afterBegin);
        EXPECT_EQ(main.calls, QStringList({"arg=1", "arg2=0", "data=11"}) + c.reports);
        // The old complete file is gone even after mere silence, so it cannot pass for the result
        // of the download that was begun.
        EXPECT_FALSE(QFile::exists(dataFile(1)));
        EXPECT_EQ(QFile::exists(partFile(1)), !c.partialContent.isEmpty());
        EXPECT_EQ(read(partFile(1)), c.partialContent);
        EXPECT_EQ(files()[1].StorageFileFlags & StatusDataComplete, 0);
    }
}

TEST_F(StorageReplies, BeginWithoutAFileToReceiveEndsTheTransfer)
{
    struct Case {
        const char *name;
        QByteArray begin;
        qint16 flashMiB; // 0: not reported
    };
    const Case cases[] = {
        {"unknown file", "gsfd 5 begin\r", 0},
        {"file of size 0", "gsfd 9 begin\r", 0},
        {"larger than the flash", "gsfd 4 begin\r", 1},
        {"a number beyond the integer range", "gsfd 3333333333 begin\r", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        if (c.flashMiB > 0)
            records.DeviceState.DeviceFlashSize.Store(c.flashMiB);
        listFiles();
        // One byte above the bound, 1048577 for 1 MiB. It is set after the listing, which would
        // otherwise put back 600.
        if (c.flashMiB > 0)
            files()[1].FileSize = c.flashMiB * 1024 * 1024 + 1;
        // The block and the end line that follow a refused begin add no second error and store no
        // bytes.
        feed(c.begin + block(0, "abcd") + "gsfd 4 end\r");
        EXPECT_EQ(main.calls, QStringList({"error=10"}));
        EXPECT_EQ(records.BinaryTransferKind, TransferNone);
        EXPECT_EQ(records.Storage.Transfer.DataByteCount, 0);
        EXPECT_TRUE(records.Storage.Transfer.DownloadData.isEmpty());
        EXPECT_FALSE(QFile::exists(dataFile(1)));
    }
    // Within the bound the same file downloads.
    reset();
    records.DeviceState.DeviceFlashSize.Store(1);
    listFiles();
    feed("gsfd 4 begin\r" + blocks(pattern(600), 250) + "gsfd 4 end\r");
    EXPECT_EQ(main.calls.last(), QStringLiteral("data=10"));

    main.calls.clear();
    feed("gsfd err01\r");
    EXPECT_EQ(main.calls, QStringList({"error=10"}));
}

// The meter answers each "gsfd" with the whole transfer. One transfer serves the round of asks made before it; those
// owed to the round's other asks, or to asks given up, are read and not kept: nothing reported but the poll timer
// stopped and started again (older firmware), the file as it was, the line in step for the next.
TEST_F(StorageReplies, ATransferForAnAskAlreadyServedIsReadAndNotKept)
{
    struct Case {
        const char *name;
        const char *steps; // a: "gsfd 4" asked, g: its asks given up, t: a transfer of file 4
        const char *kept;  // per transfer: k kept, - read and not kept
    };
    // For "aatt" the first transfer answers both asks and the second is surplus. For "aatatt" one
    // transfer is still owed when the new ask is made; the next to arrive is kept for that ask and
    // the last is read away. The joined strings form "aaagtttat": three given up, then one asked
    // anew.
    const Case cases[] = {
        {"asked again while late", "aatt", "k-"},
        {"nothing noted", "tt", "kk"},
        {"a new round while an answer is owed", "aatatt", "kk-"},
        {"given up", "aaagttt" "at", "---k"},
    };
    const QByteArray data = pattern(600, 7);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset(110);
        listFiles();
        StorageTransferState &t = records.Storage.Transfer;
        QString kept;
        for (const char step : std::string_view(c.steps)) {
            // Notes the ask in the transfer state without sending anything; this note is what the
            // next begin is judged by.
            if (step == 'a')
                t.DataAsked(4);
            else if (step == 'g')
                t.DataAsksGivenUp(4);
            if (step != 't')
                continue;
            // A known content is written before every transfer, so that a download which should
            // not be kept shows at once if it touches the file.
            QFile before(dataFile(1));
            ASSERT_TRUE(before.open(QIODevice::WriteOnly));
            before.write("as it was");
            before.close();
            main.calls.clear();
            feed("gsfd 4 begin\r" + blocks(data, 200) + "gsfd 4 end\r");
            // If the transfer were not fully read, the remaining steps would be taken for its
            // blocks.
            ASSERT_EQ(records.BinaryTransferKind, TransferNone);
            if (main.calls.contains(QStringLiteral("data=10"))) {
                kept += u'k';
                EXPECT_EQ(read(dataFile(1)), data);
            } else {
                kept += u'-';
                EXPECT_EQ(main.calls, QStringList({"timer=0", "timer=1"}));
                EXPECT_EQ(read(dataFile(1)), QByteArray("as it was"));
            }
        }
        EXPECT_EQ(kept.toStdString(), c.kept);
    }
    // One not kept that breaks off is no failed download.
    reset(110);
    listFiles();
    records.Storage.Transfer.DataAsked(4);
    records.Storage.Transfer.DataAsksGivenUp(4);
    // The err word would give error=10 and a partial file for a wanted transfer; here it just
    // closes the reading.
    feed("gsfd 4 begin\r" + block(0, data.left(200)) + "gsfd 4 err03\r");
    EXPECT_EQ(main.calls, QStringList({"timer=0", "timer=1"}));
    EXPECT_FALSE(QFile::exists(partFile(1)));
}

TEST_F(StorageReplies, ResultTransferWritesAndDecodesTheBlock)
{
    listFiles();
    QByteArray result(256, '\0');
    result[0] = char(0x80); // result present; this device type always has mask bytes 3 and 4
    result[1] = char(0x04); // LAFmax
    // Values start after the flag byte and four mask bytes, low byte first: 39 30 is 0x3039.
    result[5] = char(0x39);
    result[6] = char(0x30);
    feed("gsfr 4 begin\r" + blocks(result, 128) + "gsfr 4 end\r");
    EXPECT_EQ(main.calls, QStringList({"arg=1", "data=9"}));
    const QByteArray file = read(GetTmpResultFileName(lf(), files(), 1));
    // The file gets one zero byte after the 256 received.
    EXPECT_EQ(file, result + QByteArray(1, '\0'));
    EXPECT_EQ(files()[1].ResultValues.LAFmax, 0x3039);
    EXPECT_EQ(files()[1].StorageFileFlags & StatusResult, StatusResult);

    // The reload decodes the same.
    StorageFileList reloaded = files();
    // Cleared so that equal values must come from decoding the file.
    reloaded[1].ResultValues = {};
    EXPECT_TRUE(GetTmpMeasurementResult(lf(), reloaded, 1));
    EXPECT_EQ(reloaded[1].ResultValues, files()[1].ResultValues);

    main.calls.clear();
    // An err word, an unlisted file and a number too large give one error each; the block and end
    // for file 5 add nothing.
    feed("gsfr err01\rgsfr 5 begin\r" + block(0, "ab") + "gsfr 5 end\rgsfr 3333333333 begin\r");
    EXPECT_EQ(main.calls, QStringList({"error=9", "error=9", "error=9"}));
    EXPECT_EQ(records.BinaryTransferKind, TransferNone);
    EXPECT_EQ(records.Storage.Transfer.ResultByteCount, 0);
}

// A result that failed on the way still serves this run, but the next run finds no result file and asks
// the device again.
TEST_F(StorageReplies, FailedResultTransferIsKeptOnlyAsPart) {
    listFiles();
    QByteArray result(256, '\0');
    result[0] = char(0x80);
    result[1] = char(0x04);
    result[5] = char(0x39);
    result[6] = char(0x30);
    const QString complete = GetTmpResultFileName(lf(), files(), 1);
    const QString partial = GetTmpPartialResultFileName(lf(), files(), 1);
    const QString failures[] = {"out of sequence", "bad checksum", "too many bytes"};
    // In the same order as the names above. The last one sends 257 bytes where 256 are due.
    const QByteArray bad[] = {
        block(0, result.left(128)) + block(2, result.mid(128)),
        block(0, result.left(128)) + block(1, result.mid(128), -1, 1),
        block(0, result.left(128)) + block(1, result.mid(128)) + block(2, "x"),
    };
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(failures[k].toStdString());
        main.calls.clear();
        QFile::remove(partial);
        QFile old(complete); // one from before is not left standing beside the failed one
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(result);
        old.close();
        feed("gsfr 4 begin\r" + bad[k] + "gsfr 4 end\r");
        EXPECT_EQ(main.calls, QStringList({"arg=1", "data=9"})); // the decoder accepts what came
        // The value lies in the first block, which arrives intact in all three cases.
        EXPECT_EQ(files()[1].ResultValues.LAFmax, 0x3039);
        EXPECT_FALSE(QFile::exists(complete));
        EXPECT_TRUE(QFile::exists(partial));
        // A copy without values plays the next start: it must look for the complete file, and the
        // partial one does not count.
        StorageFileList nextRun = files();
        nextRun[1].ResultValues = {};
        EXPECT_FALSE(GetTmpMeasurementResult(lf(), nextRun, 1));
    }
    // Fetched again whole: the result file stands and the partial one is gone.
    feed("gsfr 4 begin\r" + blocks(result, 128) + "gsfr 4 end\r");
    EXPECT_EQ(read(complete), result + QByteArray(1, '\0'));
    EXPECT_FALSE(QFile::exists(partial));
}

TEST_F(StorageReplies, EraseReplies)
{
    struct Case {
        QByteArray line;
        QStringList calls;
        // Compared as a whole: scheduled and done replace the listing's flag and do not add to it.
        int flags;
    };
    const int listed = StatusListInfo;
    // After scheduled or done, arg is the place in the list; after err01 and err02 it is the
    // refusal's number. Other words, unlisted files and err03 change and report nothing.
    const Case cases[] = {
        {"esf 4 scheduled\r", {"arg=1", "data=12"}, StatusEraseScheduled},
        {"esf 4 done\r", {"arg=1", "data=12"}, StatusErased},
        {"esf 4 pending\r", {}, listed},
        {"esf 5 done\r", {}, listed},
        {"esf err01\r", {"arg=1", "error=12"}, listed},
        {"esf err02\r", {"arg=2", "error=12"}, listed},
        {"esf err03\r", {}, listed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.constData());
        reset();
        listFiles();
        feed(c.line);
        EXPECT_EQ(main.calls, c.calls);
        EXPECT_EQ(files()[1].StorageFileFlags, c.flags);
    }
}

} // namespace

// A damaged information file is kept aside as "<name>.damaged" (logged) before the answer writes a new one,
// so the user's texts in it are not lost.
TEST_F(StorageReplies, DamagedInformationFileIsKeptAside)
{
    listFiles();
    const QString path = GetTmpMeasurementInfoXMLFileName(lf(), files(), 1);
    // Cut off inside a closing tag, so it cannot be parsed as XML, yet the user's text can still
    // be read in it.
    const QByteArray damaged("<MeasurementInformation><AdditionalInformation><MeasurementOperator>Ann</Measure");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    feed("gsfi 4 7 E10 258 0 111 0137283C F0\r");
    EXPECT_EQ(read(path + QStringLiteral(".damaged")), damaged);
    cXMLMeasurementInfo info;
    info.XMLFileName = path;
    EXPECT_EQ(info.LoadMeasurementInfo(), 0);
    EXPECT_EQ(info.FileSize(), 0x258);
    EXPECT_TRUE(read(dir.path() + QStringLiteral("/M214_Kerno.log")).contains(".damaged"));

    // A sound file is read and rewritten in place.
    feed("gsfi 4 7 E10 300 0 111 0137283C F0\r");
    // Still the first damaged content: the second reply found a readable file and put nothing
    // aside.
    EXPECT_EQ(read(path + QStringLiteral(".damaged")), damaged);
    info.LoadMeasurementInfo();
    EXPECT_EQ(info.FileSize(), 0x300);
}
