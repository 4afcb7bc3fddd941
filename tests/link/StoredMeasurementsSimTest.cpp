/*
 * Runs the storage commands over the full path to a simulated meter: a command leaves through the
 * port form, the reply comes back over a pseudo-terminal into the ring, and the interpreter fills
 * the records and writes local files. The tests then compare both with what the simulator holds. A
 * file has to be listed with "gfi" before anything is asked about it, and faults are switched on
 * after that listing. One test stands apart and checks the bytes of a simulated data file without
 * any link.
 */
#include "LinkHarness.h"

#include "link/LocalFiles.h"
#include "meter-sim/SimDataFile.h"
#include "meter-sim/SimStoredMeasurements.h"
#include "records/cXMLMeasurementInfo.h"
#include "support/MeterRig.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

constexpr int SimPort = 9;

// The session's side: records every report.
struct Window : RecordingLink {
    // The same name as in lf(), so records filled from replies and those reloaded from files agree
    // on the operator.
    QString DefaultUserName() const override { return QStringLiteral("Tech"); }
    void SetTimer1Enabled(bool on) override { calls << QStringLiteral("timer=%1").arg(on ? 1 : 0); }
};

// The real chain on the simulator's pseudo-terminal: port, port form, ring, intake, interpreter.
struct Rig : MeterRig {
    frmCOMx &form = com;
    Window window;

    // Sets up both ends to match: the simulated device and the records that a real session would
    // have filled on connecting. Nothing is sent until connect().
    explicit Rig(int variant = 2144, const QString &firmware = QStringLiteral("2.30")) : MeterRig(SimPort)
    {
        // Set in the body, because the base class is built before the window exists.
        announce.to = &window;
        sim.device.variant = variant;
        sim.device.firmware = firmware;
        sim.device.serialNumber = 40711;
        // What the connect sequence would have learnt.
        records.DeviceState.DeviceType = qint16(variant);
        records.DeviceState.DeviceSerialNumber.Store(40711);
        // "2.30" becomes 2 * 100 + 30 = 230 and "0.98" becomes 98. The part after the point needs
        // two digits, as "2.3" would give 203.
        records.DeviceState.FirmwareVersion.Value[0] =
            qint16(firmware.section('.', 0, 0).toInt() * 100 + firmware.section('.', 1, 1).toInt());
        records.DeviceState.FirmwareVersion.Received = StateTrue;
        records.DeviceState.DeviceFlashSize.Store(16);
        // Gives the device files 1, 2 and 4; file 2 holds measurement 3, and the other two hold 5
        // and 7.
        SimStoredMeasurements::of(sim).addDemoMeasurements();
    }
    SimStoredMeasurements &stored() { return SimStoredMeasurements::of(sim); }
    bool connect() { return open(); }
    // Sends the command and waits for the report. The wait ends on the report; its bound only ends a wait for a
    // report that never comes, and a download in chunks of a few bytes, one per pass of the event loop, takes
    // seconds on a busy machine.
    bool ask(const QString &command, const QString &report, int ms = 60000)
    {
        // Cleared before sending, so an older report cannot end the wait and afterwards the list
        // holds just what this command caused.
        window.calls.clear();
        const QString line = command + u'\r';
        // A command that was not accepted in full counts as failed at once, without waiting.
        if (form.SendCommand(line, int(line.size())) != line.size())
            return false;
        return waitFor([&] { return window.calls.contains(report); }, ms);
    }
    LocalFileContext lf()
    {
        return LocalFileContext{ctx, 40711, QString(), records.DeviceState.FirmwareVersion[0],
                                records.DeviceState.DeviceType, QStringLiteral("Tech")};
    }
    StorageFileList &files() { return records.Storage.StorageFiles; }
    // Entry 0 heads the chain, so a file that was found has an index above 0.
    int indexOf(int fileId) { return FindLastStorageFile(files(), fileId); }
    const SimStoredFile &simFile(int fileId)
    {
        for (const SimStoredFile &f : sim.device.files)
            if (f.fileId == fileId)
                return f;
        // Static, so that the reference returned for an unknown number stays valid after the call.
        static const SimStoredFile none;
        return none;
    }
};

QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<qint32> simChainIDs(const StorageFileList &list)
{
    QList<qint32> ids;
    // Entry 0 points to the first file and index 0 ends the chain; the count keeps a looped chain
    // from running on.
    for (int i = list[0].NextIndex, n = 0; i > 0 && n < int(list.size()); i = list[size_t(i)].NextIndex, ++n)
        ids << list[size_t(i)].MeasurementID;
    return ids;
}

TEST(SimDataFile, RecordsEndAndCheckItem)
{
    SimDataFileWriter w(false);
    SimDataFileWriter::Record r;
    r.timeStamp = SimTime{0x010203, 0x80};
    r.values.insert(1, -2);
    r.values.insert(10, 0x01020304);
    r.values.insert(16, 7);
    r.marker = true;
    w.add(r);
    SimDataFileWriter::Record check;
    check.checkItem = true;
    w.add(check);
    w.end();
    // Marker and four mask bytes, time stamp, LAF, LCpeak>(1), LAFmin; then the check item's record.
    QByteArray expected = QByteArray::fromHex("3003040100" "80030201" "feff" "04030201" "0700" "40000080" "02");
    // The checksum covers both records and is added low byte first; the closing bytes after it are
    // not part of it.
    const quint16 crc = SimCrc16(expected);
    expected += char(crc & 0xFF);
    expected += char(crc >> 8);
    expected += QByteArray::fromHex("0000" "ff0000");
    EXPECT_EQ(w.bytes().toHex(), expected.toHex());
    // The expected bytes above take their checksum from this same function, so a fixed value is
    // needed to catch a mistake in it.
    EXPECT_EQ(SimCrc16("abc"), 0x9738);
}

TEST(StoredMeasurementsSim, ListInformationResultAndDataThenReloadWithoutTheDevice)
{
    Rig r;
    // Small blocks, so that each file needs several and progress is reported more than twice.
    r.sim.blockSize = 200;
    ASSERT_TRUE(r.connect());
    ASSERT_TRUE(r.ask("gfi", "data=2"));
    EXPECT_EQ(simChainIDs(r.files()), QList<qint32>({3, 5, 7}));

    for (int fileId : {1, 2, 4}) {
        SCOPED_TRACE(fileId);
        const int index = r.indexOf(fileId);
        ASSERT_GT(index, 0);
        ASSERT_TRUE(r.ask(QStringLiteral("gsfi %1").arg(fileId), "data=8"));
        const bool hasResult = !r.simFile(fileId).result.isEmpty();
        // A file without a result is answered with an error, and the download after it must still
        // work.
        ASSERT_TRUE(r.ask(QStringLiteral("gsfr %1").arg(fileId), hasResult ? "data=9" : "error=9"));
        ASSERT_TRUE(r.ask(QStringLiteral("gsfd %1").arg(fileId), "data=10"));
        EXPECT_GT(r.window.calls.count("data=11"), 2) << "several blocks";
        const StorageFileRecord &f = r.files()[size_t(index)];
        EXPECT_EQ(read(GetTmpMeasurementFileName(r.lf(), r.files(), index)), r.simFile(fileId).data);
        // The two values differ by 4, the bit for a decoded result. Bit 8 stands for the complete
        // data file and is set in both.
        EXPECT_EQ(f.StorageFileFlags & 0x100F, hasResult ? 0x100F : 0x100B);
        EXPECT_EQ(f.ResultAvailable, hasResult ? -1 : 0);
        EXPECT_EQ(f.Operator, QStringLiteral("Tech"));
    }
    const StorageFileRecord &withCrc = r.files()[size_t(r.indexOf(1))];
    // File 1 carries a checksum in its result and file 2 does not; both must decode. True is
    // stored as -1.
    EXPECT_EQ(withCrc.ResultCrcPresent, -1);
    EXPECT_EQ(withCrc.ResultCrcValid, -1);
    EXPECT_EQ(withCrc.ResultValues.ValidMask, -1);
    EXPECT_EQ(withCrc.ResultValues.LAeq, 7013);
    EXPECT_EQ(withCrc.ResultValues.SpectrumKind, 17);
    EXPECT_EQ(withCrc.ResultValues.RecordingBreakTime, (DeviceTime{120, 0x80}));
    EXPECT_EQ(withCrc.AbsoluteStartTime, -1);
    const StorageFileRecord &noCrc = r.files()[size_t(r.indexOf(2))];
    EXPECT_EQ(noCrc.ResultCrcPresent, 0);
    EXPECT_EQ(noCrc.ResultValues.LAeq, 7014);
    EXPECT_EQ(noCrc.SpectrumWeighting, 0);
    EXPECT_EQ(noCrc.StorageIntervals[5], 4);

    // A restart: the listing's entries alone, everything else from the local files; the device is gone.
    const qsizetype commandsBefore = r.sim.commandLog.size();
    // From here on nothing can come from the device, so what the reloads find must be on disk.
    r.sim.stop();
    StorageFileList restarted(r.files().size());
    // Starts at 1 because entry 0 is the chain's head. Positions stay the same, so one index
    // serves both lists; the chain itself is not rebuilt and not needed.
    for (size_t i = 1; i < restarted.size(); ++i) {
        restarted[i].FileID = r.files()[i].FileID;
        restarted[i].MeasurementID = r.files()[i].MeasurementID;
        restarted[i].StartTime = r.files()[i].StartTime;
    }
    for (int fileId : {1, 2, 4}) {
        SCOPED_TRACE(fileId);
        const int index = r.indexOf(fileId);
        const StorageFileRecord &before = r.files()[size_t(index)];
        StorageFileRecord &after = restarted[size_t(index)];
        EXPECT_TRUE(GetTmpMeasurementInformation(r.lf(), restarted, index));
        // Returns false for the file without a result, as no result file was written for it.
        EXPECT_EQ(GetTmpMeasurementResult(r.lf(), restarted, index), !r.simFile(fileId).result.isEmpty());
        EXPECT_TRUE(GetAdditionalMeasurementInformation(r.lf(), restarted, index));
        EXPECT_EQ(after.FileSize, before.FileSize);
        EXPECT_EQ(after.StorageIntervals, before.StorageIntervals);
        EXPECT_EQ(after.PeakThreshold, before.PeakThreshold);
        EXPECT_EQ(after.LAFnPercent, before.LAFnPercent);
        EXPECT_EQ(after.AbsoluteStartTime, before.AbsoluteStartTime);
        EXPECT_EQ(after.ThirdOctaveSpectrum, before.ThirdOctaveSpectrum);
        EXPECT_EQ(after.SpectrumWeighting, before.SpectrumWeighting);
        EXPECT_EQ(after.ResultAvailable, before.ResultAvailable);
        EXPECT_EQ(after.ResultValues, before.ResultValues);
        EXPECT_EQ(after.ResultCrcValid, before.ResultCrcValid);
        // The mask drops bit 8: these three loads do not mark the data file as complete, although
        // it is there and is compared below.
        EXPECT_EQ(after.StorageFileFlags, before.StorageFileFlags & 0x1007);
        EXPECT_EQ(after.Operator, QStringLiteral("Tech"));
        EXPECT_EQ(read(GetTmpMeasurementFileName(r.lf(), restarted, index)), r.simFile(fileId).data);
    }
    EXPECT_EQ(r.sim.commandLog.size(), commandsBefore);
}

// One pairing of device and reply forms. Four list fields mean a listing without measurement IDs,
// five one with them.
struct VersionCase {
    const char *name;
    int variant;
    const char *firmware;
    int listFields;
    int infoVersion;
};

TEST(StoredMeasurementsSim, EachListAndInformationFormFillsTheRecordAndItsFile)
{
    const VersionCase cases[] = {
        {"old listing, version 1", 2141, "1.10", 4, 1},
        {"version 2 on 1.10", 2141, "1.10", 5, 2},
        {"version 2 from 1.20", 2142, "1.44", 5, 2},
        {"version 3 below 2.20", 2143, "2.10", 5, 3},
        {"version 3 on 2.20", 2144, "2.20", 5, 3},
        {"version 3 from 2.30", 2144, "2.30", 5, 3},
    };
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(c.variant, QString::fromLatin1(c.firmware));
        // Overrides the forms the simulator would choose by itself, so that old forms can be tried
        // with any firmware.
        r.stored().listFields = c.listFields;
        r.stored().infoVersion = c.infoVersion;
        ASSERT_TRUE(r.connect());
        ASSERT_TRUE(r.ask("gfi", "data=2"));
        // Without measurement IDs the file numbers order the list.
        EXPECT_EQ(simChainIDs(r.files()), c.listFields == 4 ? QList<qint32>({1, 2, 4}) : QList<qint32>({3, 5, 7}));
        ASSERT_TRUE(r.ask("gsfi 2", "data=8"));
        const int index = r.indexOf(2);
        const StorageFileRecord &f = r.files()[size_t(index)];
        const SimStoredMeasurements::Info &sent = r.stored().infoOf(2);

        // The number of interval digits the record takes: for version 3 it is 24 below 2.20, 25
        // below 2.30 and 28 from there; for version 2 it is 18 from 1.20; otherwise 16. Version 2
        // on 1.44 thus gives 18, and on 1.10 it gives 16.
        const int channels = c.infoVersion == 3 ? (r.records.DeviceState.FirmwareVersion[0] < 220   ? 24
                                                   : r.records.DeviceState.FirmwareVersion[0] < 230 ? 25
                                                                                                     : 28)
                             : c.infoVersion == 2 && r.records.DeviceState.FirmwareVersion[0] >= 120 ? 18
                                                                                                      : 16;
        std::array<int, 31> intervals{};
        // The first digit is the time code, the following ones share one interval code, and the
        // rest up to index 29 stay 0.
        intervals[0] = sent.timeCode;
        for (int i = 1; i < channels; ++i)
            intervals[size_t(i)] = sent.intervalCode;
        if (c.infoVersion == 3)
            intervals[30] = sent.spectrumCode;
        EXPECT_EQ(f.StorageIntervals, intervals);
        // File 2 goes by its own number if either the listing or the information form lacks the
        // measurement ID; otherwise it has measurement 3.
        EXPECT_EQ(f.MeasurementID, c.listFields == 4 || c.infoVersion == 1 ? 2 : 3);
        EXPECT_EQ(f.StartTime, 3725);
        EXPECT_EQ(f.FileSize, r.simFile(2).data.size());
        EXPECT_EQ(f.LAEWeighting, 1);
        EXPECT_EQ(f.PeakThreshold, (std::array<int, 3>{0x37, 0x28, 0x3C}));
        EXPECT_EQ(f.LAFnPercent, (std::array<int, 3>{5, 90, 1}));
        EXPECT_EQ(f.ThirdOctaveSpectrum, c.infoVersion == 3 ? -1 : 0); // "F0": from the configuration's first digit

        cXMLMeasurementInfo info;
        info.XMLFileName = GetTmpMeasurementInfoXMLFileName(r.lf(), r.files(), index);
        ASSERT_EQ(info.LoadMeasurementInfo(), 0);
        EXPECT_EQ(info.StorageFileInfoVersion(), c.infoVersion);
        EXPECT_EQ(info.MeasurementOperator(), QStringLiteral("Tech"));
        StorageFileList reloaded = r.files();
        // Three fields are wiped in the copy, so that matching values must have been read from the
        // file.
        reloaded[size_t(index)].StorageIntervals = {};
        reloaded[size_t(index)].PeakThreshold = {};
        reloaded[size_t(index)].FileSize = 0;
        EXPECT_TRUE(GetTmpMeasurementInformation(r.lf(), reloaded, index));
        EXPECT_EQ(reloaded[size_t(index)].StorageIntervals, f.StorageIntervals);
        EXPECT_EQ(reloaded[size_t(index)].PeakThreshold, f.PeakThreshold);
        EXPECT_EQ(reloaded[size_t(index)].FileSize, f.FileSize);
    }
}

// Left to itself the meter answers in the forms of its firmware and variant: the old listing and
// information version 1 below 1.00, version 3 on the 2144, version 2 on the others.
TEST(StoredMeasurementsSim, TheMeterAnswersInTheFormsOfItsFirmware)
{
    const VersionCase cases[] = {
        {"below 1.00", 2141, "0.98", 4, 1},
        {"2143", 2143, "1.44", 5, 2},
        {"2145", 2145, "2.32", 5, 2},
        {"2144", 2144, "2.30", 5, 3},
    };
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(c.variant, QString::fromLatin1(c.firmware));
        ASSERT_TRUE(r.connect());
        ASSERT_TRUE(r.ask("gfi", "data=2"));
        // Less one for the command word: "gfi 2 3 20 200 01" splits into six parts and has five
        // fields.
        EXPECT_EQ(r.stored().listLine(2).split(' ').size() - 1, c.listFields);
        EXPECT_EQ(simChainIDs(r.files()), c.listFields == 4 ? QList<qint32>({1, 2, 4}) : QList<qint32>({3, 5, 7}));
        ASSERT_TRUE(r.ask("gsfi 2", "data=8"));
        const int index = r.indexOf(2);
        cXMLMeasurementInfo info;
        info.XMLFileName = GetTmpMeasurementInfoXMLFileName(r.lf(), r.files(), index);
        ASSERT_EQ(info.LoadMeasurementInfo(), 0);
        EXPECT_EQ(info.StorageFileInfoVersion(), c.infoVersion);
        EXPECT_EQ(r.files()[size_t(index)].StorageIntervals[1], r.stored().infoOf(2).intervalCode);
    }
}

// One disturbance of a download. An abort block of -1 means no abort; with an abort block set, an
// empty word makes the device stop without a further sign.
struct SimBrokenCase {
    const char *name;
    SimFaults faults;
    int abortBlock;
    const char *abortWord;
    const char *report; // what ends the wait; nullptr: nothing comes (the device fell silent)
    bool partial;       // the bytes received are kept beside the data file's name
};

TEST(StoredMeasurementsSim, BrokenTransferReportsAndLeavesNoCompleteLookingFile)
{
    const SimBrokenCase cases[] = {
        {"bad block checksum", {.badChecksumBlock = 2}, -1, "", "error=10", false},
        {"block out of sequence", {.badSequenceBlock = 1}, -1, "", "error=10", false},
        {"err word in the middle", {}, 3, "err03", "error=10", true},
        {"falls silent in the middle", {}, 3, "", nullptr, false},
        {"no answer at all", {.silenceAfter = 1}, -1, "", nullptr, false},
        {"chunks and noise still arrive whole", {.chunkMax = 9, .garbageMax = 4, .seed = 5}, -1, "", "data=10",
         false},
    };
    for (const SimBrokenCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Firmware 1.10, because the timer counts at the end of the loop apply to older firmware.
        Rig r(2141, QStringLiteral("1.10"));
        // Round blocks make the kept part easy to foresee: an abort at block 3 leaves blocks 0 to
        // 2, which is 300 bytes.
        r.sim.blockSize = 100;
        ASSERT_TRUE(r.connect());
        ASSERT_TRUE(r.ask("gfi", "data=2"));
        // Switched on after the listing, which has to arrive undisturbed for the file to be known.
        r.sim.faults = c.faults;
        r.stored().transferAbortBlock = c.abortBlock;
        r.stored().transferAbortWord = QString::fromLatin1(c.abortWord);
        const int index = r.indexOf(1);
        const QString dataPath = GetTmpMeasurementFileName(r.lf(), r.files(), index);
        const QByteArray &sent = r.simFile(1).data;
        if (c.report) {
            ASSERT_TRUE(r.ask("gsfd 1", c.report));
        } else {
            // A short wait is enough, as no report is expected. Silence by itself gives no error
            // here, so neither outcome may show up.
            EXPECT_FALSE(r.ask("gsfd 1", "data=10", 700));
            EXPECT_FALSE(r.window.calls.contains("error=10"));
        }
        const bool complete = QString::fromLatin1(c.report ? c.report : "") == "data=10";
        EXPECT_EQ(QFile::exists(dataPath), complete);
        if (complete) {
            EXPECT_EQ(read(dataPath), sent);
        }
        const QString partPath = GetTmpPartialMeasurementFileName(r.lf(), r.files(), index);
        EXPECT_EQ(QFile::exists(partPath), c.partial);
        if (c.partial) {
            const QByteArray part = read(partPath);
            EXPECT_EQ(part, sent.left(c.abortBlock * 100));
        }
        EXPECT_EQ(r.files()[size_t(index)].StorageFileFlags & StatusDataComplete, complete ? 8 : 0);
        // Older firmware: the session timer is off during the transfer and on again after its end or error.
        EXPECT_EQ(r.window.calls.count("timer=0"), c.faults.silenceAfter < 0 ? 1 : 0);
        EXPECT_EQ(r.window.calls.count("timer=1"), c.report ? 1 : 0);
    }
}

TEST(StoredMeasurementsSim, EraseScheduledDoneAndRefused)
{
    Rig r;
    ASSERT_TRUE(r.connect());
    ASSERT_TRUE(r.ask("gfi", "data=2"));
    const int index = r.indexOf(2);
    ASSERT_TRUE(r.ask("esf 2", "data=12"));
    // The erase state takes the place of all earlier flags, those from the listing included.
    EXPECT_EQ(r.files()[size_t(index)].StorageFileFlags, StatusEraseScheduled);
    // The second reply comes from the device unasked once the erase is finished, so this waits for
    // the record to change and sends nothing.
    ASSERT_TRUE(waitFor([&] { return r.files()[size_t(index)].StorageFileFlags == StatusErased; }));
    ASSERT_TRUE(r.ask("gfi", "data=2"));
    // Measurement 3 belonged to file 2 and is gone from the new listing.
    EXPECT_EQ(simChainIDs(r.files()), QList<qint32>({5, 7}));

    for (int refusal : {1, 2}) {
        r.stored().eraseRefusal = refusal;
        ASSERT_TRUE(r.ask("esf 1", "error=12"));
        // The refusal's number is passed on as arg, ahead of the error itself.
        EXPECT_EQ(r.window.calls, QStringList({QStringLiteral("arg=%1").arg(refusal), "error=12"}));
    }
}

} // namespace
