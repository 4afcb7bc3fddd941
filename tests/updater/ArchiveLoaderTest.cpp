/*
 * Loads firmware archives made on the spot through ArchiveLoader and checks what comes out: the
 * job's result, the segment table, the view, the questions asked and the log. A test attaches a
 * device to a LoaderRig, writes an archive from a recipe and calls load(), which repeats the
 * loader's step until it reports an end. Result 1 stands for loaded firmware, 2 for a job that
 * ended without it. The recipe can order a fault, and the maker hands back the digest and flash
 * content that a good load must match.
 */
#include "support/NotAFile.h"
#include "updater/LoaderRig.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <iostream>

namespace {

using ArchiveMaker::Break;

// The loading job on its own: a sequencer with stand-in steps, a recording view.
struct LoaderRig : UsbArchiveRig {
    // The order of these members matters: seq is built with steps and window, and loader with seq
    // and view, so each must be declared before the one that takes it. driver comes from the base
    // and is already there.
    RecordingSteps steps;
    RecordingWindow window;
    JobSequencer seq{u.ctx, u.prompts, steps, window};
    RecordingLoaderView view;
    ArchiveLoader loader{u.ctx, *driver, seq, view};
    int closes = 0;

    LoaderRig() {
        // The release dates expected below, such as 15.03.2024, are written in this form.
        loader.ShortDateFormat = "dd.MM.yyyy";
        loader.CloseCOMPort = [this] { ++closes; };
    }

    // Runs the job on the file, as the command line gives it; the job's last result.
    int load(const QString &path) {
        // A result of 0 means the job is not finished and wants another call. Twenty calls are the
        // limit, so a job that never ends gives -1, which no test expects, instead of hanging the
        // run.
        seq.FirmwareFilePath = path;
        for (int tick = 0; tick < 20; ++tick)
            if (const int r = loader.LoadFirmwareFromFile(0))
                return r;
        return -1;
    }
    QStringList logLines() const {
        QStringList out;
        // Cuts what stands before the first ": " but keeps the mark itself, which is why the
        // expected lines begin with it. Later colons stay, as in ": Selected firmware file:
        // Firmware.sfw".
        for (const QString &l : u.log().split("\r\n", Qt::SkipEmptyParts))
            out << l.mid(l.indexOf(": "));
        return out;
    }
};

// Every byte the blocks hold, by address; fails on blocks that break the segment rules.
QMap<quint32, quint8> flashOf(const std::vector<SegmentEntry> &table) {
    // Blocks count from 1: a segment with 3 blocks holds 4 elements, and element 0 is passed over.
    // The checks are EXPECTs, as an ASSERT cannot be used in a function that returns a value, so
    // the bytes are gathered even after a failure.
    QMap<quint32, quint8> out;
    for (size_t s = 0; s < table.size(); ++s) {
        const SegmentEntry &e = table[s];
        // With a BlockCount of 0 the size is compared with itself, so a segment without blocks may
        // hold any number of elements.
        EXPECT_EQ(int(e.Blocks.size()), e.BlockCount ? e.BlockCount + 1 : int(e.Blocks.size()));
        for (int b = 1; b <= e.BlockCount; ++b) {
            const DataBlock &blk = e.Blocks[size_t(b)];
            EXPECT_GE(blk.Count, 1);
            EXPECT_LE(blk.Count, 128);
            EXPECT_GE(blk.Address, e.Start);
            if (e.Size > 0) {
                // The end is exclusive: in a segment from 0x1000 of size 0x800, a block of 16
                // bytes at 0x17F0 ends at 0x1800 and just fits. Adding in 64 bits keeps an address
                // near the top of the 32-bit range from wrapping round and passing.
                EXPECT_LE(qint64(blk.Address) + blk.Count, qint64(e.Start) + e.Size);
            }
            for (int i = 0; i < blk.Count; ++i)
                out[quint32(blk.Address + i)] = blk.Data[size_t(i)];
        }
    }
    return out;
}

} // namespace

TEST(ArchiveLoader, BuilderArchivesLoadForEachVariant) {
    // 2144 has to come as .sfw here: its .dat ends in an error about the pictures, which a later
    // test checks.
    const struct {
        int variant;
        bool sfw;
    } rows[] = {{2142, true}, {2144, true}, {2145, true}, {2141, false}, {2143, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.variant);
        LoaderRig rig;
        rig.attach(row.variant);
        ArchiveMaker::Recipe recipe;
        recipe.Variant = row.variant;
        recipe.Sfw = row.sfw;
        recipe.FirmwareSize = 3000;
        ArchiveMaker::Result made;
        const QString path = rig.write(recipe, made);
        EXPECT_EQ(rig.load(path), 1) << rig.logLines().join('\n').toStdString();
        EXPECT_EQ(rig.seq.ArchiveDigest, made.Md5);
        EXPECT_EQ(rig.u.ctx.Archive.FirmwareSection, made.FirmwareText);
        const auto flash = flashOf(rig.u.ctx.SegmentTable);
        EXPECT_EQ(flash, made.Flash);
        // The record across a segment start: its tail is a block of its own at that start.
        const quint32 next = made.CrossingRecord + 16;
        // With the crossing record at 0x1FFF0, next would be 0x20000: the segment found there must
        // begin at that very address, and its first block must hold the record's last 16 bytes.
        // The ASSERT on BlockCount comes first because Blocks[1] is read after it.
        const int s = FlashSegments::FindSegment(rig.u.ctx.SegmentTable, next);
        ASSERT_GE(rig.u.ctx.SegmentTable[size_t(s)].BlockCount, 1);
        EXPECT_EQ(quint32(rig.u.ctx.SegmentTable[size_t(s)].Start), next);
        EXPECT_EQ(quint32(rig.u.ctx.SegmentTable[size_t(s)].Blocks[1].Address), next);
        EXPECT_EQ(rig.u.ctx.SegmentTable[size_t(s)].Blocks[1].Count, 16);

        EXPECT_EQ(rig.view.version, "V1.23");
        EXPECT_EQ(rig.view.date, "15.03.2024");
        EXPECT_NE(rig.view.device, "---");
        EXPECT_TRUE(rig.view.uploadFirmware);
        // Stays off even for 2144, which has 1024 slots: firmware alone is offered here, unlike in
        // development mode, tested further down.
        EXPECT_FALSE(rig.view.uploadImages);
        EXPECT_FALSE(rig.view.busy);
        EXPECT_EQ(rig.u.ctx.Archive.SlotCount, row.variant == 2144 ? 1024 : 0);
        EXPECT_TRUE(rig.u.prompts.asked.isEmpty());
        // Compares the first three lines alone, so further lines after the release date do not
        // matter here.
        EXPECT_EQ(rig.logLines().mid(0, 3),
                  (QStringList{": Selected firmware file: " + QFileInfo(path).fileName(), ": Firmware version = V1.23",
                               ": Release Date = 15.03.2024"}));
        // A finished job leaves its step at 0.
        EXPECT_EQ(rig.loader.LoadStep, 0);
    }
}

TEST(ArchiveLoader, EachBreakGivesItsMessageAndLogLine) {
    const QString unexpected = "Unexpected error during loading firmware!";
    const struct Case {
        Break fault;
        bool sfw;
        // What load() gives: 2 where the fault ends the job, 1 for the three record faults at the
        // end of the table, which the loader accepts.
        int result;
        QString message;
        QStringList log; // the lines after the release date, or after the file line when the info failed
    } cases[] = {
        {Break::WrongContentVerification, true, 2, "Bad file: Firmware.sfw", {": Error during reading info file: Firmware.sfw"}},
        {Break::MissingContentVerification, false, 2, "Bad file: Firmware.info", {": Error during reading info file: Firmware.dat"}},
        {Break::VersionGate, true, 2, "Firmware version not supported.\r\nPlease use an actual firmware updater!",
         {": Error during reading info file: Firmware.sfw"}},
        {Break::DataLineLfOnly, true, 2, "Unexpected error during loading firmware information!",
         {": Unexpected error during loading firmware information"}},
        {Break::WrongMd5, true, 2, "Error during loading firmware (wrong CRC)!", {": Error during loading firmware (wrong CRC)"}},
        {Break::CutAfterDigest, false, 2, "Error during loading firmware (wrong CRC)!", {": Error during loading firmware (wrong CRC)"}},
        {Break::CutBeforeDigest, true, 2, unexpected,
         {": frmProgramKerno.ExtractArchiveData_sfw.Error: 9", ": Unexpected error during loading firmware"}},
        {Break::OtherVariantId, true, 2, "No supported device found", {": No supported device found"}},
        {Break::OneSlotTooMany, true, 2, "Data error during loading firmware!", {": Data error during loading firmware"}},
        {Break::Record129Bytes, true, 2, unexpected,
         {": frmProgramKerno.PrepareFirmwareData.Error: 9", ": Unexpected error during loading firmware"}},
        {Break::RecordOutsideFlash, false, 2, unexpected,
         {": frmProgramKerno.PrepareFirmwareData.Error: 9", ": Unexpected error during loading firmware"}},
        {Break::RecordBelowFlash, true, 2, unexpected,
         {": frmProgramKerno.PrepareFirmwareData.Error: 9", ": Unexpected error during loading firmware"}},
        {Break::BlockCountOverflow, true, 2, unexpected,
         {": frmProgramKerno.PrepareFirmwareData.Error: 6", ": Unexpected error during loading firmware"}},
        {Break::LfOnlyLines, false, 2, unexpected,
         {": frmProgramKerno.PrepareFirmwareData.Error: no firmware data", ": Unexpected error during loading firmware"}},
        {Break::WrongRecordChecksum, true, 1, "", {}},
        {Break::RecordLengthMismatch, true, 1, "", {}},
        {Break::EmptyRecord, true, 1, "", {}},
    };
    for (const Case &c : cases) {
        // A failure names the fault by its number in the Break enum, not by its place in this
        // table.
        SCOPED_TRACE(int(c.fault));
        LoaderRig rig;
        rig.attach(2145);
        ArchiveMaker::Recipe recipe;
        recipe.Sfw = c.sfw;
        recipe.Fault = c.fault;
        ArchiveMaker::Result made;
        const QString path = rig.write(recipe, made);
        EXPECT_EQ(rig.load(path), c.result);
        QStringList asked = rig.u.questions();
        // An empty message in the table means that nothing may be asked at all; otherwise it must
        // be the one question.
        EXPECT_EQ(asked, c.message.isEmpty() ? QStringList{} : QStringList{c.message});
        for (const auto &q : rig.u.prompts.asked)
            EXPECT_EQ(q.title, "Firmware Update");
        QStringList lines = rig.logLines();
        const qsizetype after = lines.indexOf(QRegularExpression("^: Release Date = .*"));
        lines = lines.mid(after >= 0 ? after + 1 : 1);
        EXPECT_EQ(lines, c.log);
        if (c.result == 1) {
            // Accepting a faulty record is not enough: the bytes in the table must still be those
            // the maker worked out for that fault.
            EXPECT_EQ(flashOf(rig.u.ctx.SegmentTable), made.Flash);
        } else {
            EXPECT_FALSE(rig.view.uploadFirmware);
        }
        EXPECT_FALSE(rig.view.busy);
    }
}

// A pipe, socket, device or folder in place of the archive or its info file is refused at once with a message
// naming it; a pipe would have held the window in its read until someone opened its other end.
TEST(ArchiveLoader, ArchiveOrInfoFileThatIsNoFileIsRefusedAtOnce) {
    for (const NotAFileKind &kind : NotAFileKinds()) {
        for (const char *which : {"archive", "info"}) {
            SCOPED_TRACE(QString("%1 as %2").arg(which, kind.name).toStdString());
            LoaderRig rig;
            rig.attach(2145);
            ArchiveMaker::Recipe recipe;
            // A .sfw serves as its own info file, so a .dat is needed to have two separate files
            // to replace.
            recipe.Sfw = false; // the info file beside the archive
            ArchiveMaker::Result made;
            const QString archive = rig.write(recipe, made);
            const QString target =
                QString(which) == "archive" ? archive : QFileInfo(archive).path() + "/Firmware.info";
            // The real file has to go first, as the pipe, socket, device or folder is made under
            // the same name.
            ASSERT_TRUE(QFile::remove(target));
            // Some kinds may not be possible on the machine that runs the test; such a kind is
            // reported and passed over, and the others still run.
            if (!kind.make(target)) {
                std::cout << "not made here: " << kind.name << '\n';
                continue;
            }
            const QString before = NotAFileIdentity(target);
            {
                // The inner block ends the guard's life right after the load, before the checks.
                NoBlockGuard guard(target);
                EXPECT_EQ(rig.load(archive), 2);
            }
            const QStringList asked = rig.u.questions();
            // Must stop the test when it fails, as asked[0] is read next.
            ASSERT_EQ(asked.size(), 1);
            EXPECT_TRUE(asked[0].startsWith(target + " is ")) << asked[0].toStdString();
            EXPECT_TRUE(rig.u.log().contains(asked[0]));
            EXPECT_FALSE(rig.view.uploadFirmware);
            EXPECT_FALSE(rig.view.busy);
            // The same identity before and after shows that the loader did not remove or replace
            // what it refused.
            EXPECT_EQ(NotAFileIdentity(target), before);
        }
    }
}

TEST(ArchiveLoader, DeviceCountsDialogReleaseDateAndImageSlots) {
    {   // two meters of the archive's type
        LoaderRig rig;
        rig.attach(2145, 1);
        rig.attach(2145, 2, true);
        ArchiveMaker::Result made;
        // The empty braces are a recipe with its defaults, which loads for a single 2145, as the
        // bare file name case below shows; so the second meter makes the difference.
        EXPECT_EQ(rig.load(rig.write({}, made)), 2);
        EXPECT_EQ(rig.u.questions(), QStringList{"Please connect only one device for update"});
        // This refusal is shown to the user but not logged, unlike the faults in the table above,
        // and it closes the COM port once.
        EXPECT_FALSE(rig.u.log().contains("Please connect"));
        EXPECT_EQ(rig.closes, 1);
    }
    {   // the dialog cancelled: a log line, no message
        LoaderRig rig;
        // The argument 1 makes the job ask for the file. No answer is queued, and TestPrompts
        // takes an empty queue as a cancel.
        EXPECT_EQ(rig.loader.LoadFirmwareFromFile(1), 2);
        EXPECT_TRUE(rig.u.prompts.asked.isEmpty());
        EXPECT_TRUE(rig.u.log().contains(": frmProgramKerno.LoadFirmwareFromFile.Error: 32755"));
        ASSERT_EQ(rig.u.prompts.dialogs.size(), 1);
        EXPECT_EQ(rig.u.prompts.dialogs[0].kind, "open");
    }
    {   // the dialog's choice is loaded; the first point of its name decides the info file
        LoaderRig rig;
        rig.attach(2145);
        ArchiveMaker::Result made;
        // The archive itself is good, but "fw.new" is cut at its first point, so the job looks for
        // "fw.info", which was not written.
        rig.u.prompts.dialogAnswers.push_back(rig.write({}, made, "fw.new"));
        int r = 0;
        for (int i = 0; i < 5 && r == 0; ++i)
            r = rig.loader.LoadFirmwareFromFile(1);
        EXPECT_EQ(r, 2);
        EXPECT_EQ(rig.u.questions(), QStringList{"Bad file: fw.info"});
    }
    for (const char *date : {"", "2024-3-1"}) {
        // a release date that is not numeric ends the job with a log line and no message
        SCOPED_TRACE(date);
        LoaderRig rig;
        rig.attach(2145);
        ArchiveMaker::Recipe recipe;
        recipe.ReleaseDate = date;
        ArchiveMaker::Result made;
        EXPECT_EQ(rig.load(rig.write(recipe, made)), 2);
        EXPECT_TRUE(rig.u.prompts.asked.isEmpty());
        // The file line is dropped and the error must be all that is left, so the version is not
        // logged either.
        EXPECT_EQ(rig.logLines().mid(1), QStringList{": frmProgramKerno.LoadFirmwareFromFile.Error: 13"});
        EXPECT_FALSE(rig.view.busy);
        EXPECT_FALSE(rig.view.uploadFirmware);
    }
    {   // a bare file name, as "-s:Firmware.sfw" in the archive's folder gives it
        LoaderRig rig;
        rig.attach(2145);
        ArchiveMaker::Result made;
        const QFileInfo archive(rig.write({}, made));
        const QString before = QDir::currentPath();
        // The working directory belongs to the whole process, so it is put back right after the
        // load, before a check can fail.
        ASSERT_TRUE(QDir::setCurrent(archive.absolutePath()));
        const int r = rig.load(archive.fileName());
        QDir::setCurrent(before);
        EXPECT_EQ(r, 1) << rig.u.questions().join('\n').toStdString();
        // The job turns the bare name into a full path, so it still leads to the archive after the
        // working directory has changed back.
        EXPECT_EQ(rig.seq.FirmwareFilePath, archive.absoluteFilePath());
        EXPECT_EQ(rig.seq.FirmwareFolder, archive.absolutePath());
    }
    {   // a .dat for a device with image slots carries no slot directory
        LoaderRig rig;
        rig.attach(2144);
        ArchiveMaker::Recipe recipe;
        recipe.Variant = 2144;
        recipe.Sfw = false;
        ArchiveMaker::Result made;
        EXPECT_EQ(rig.load(rig.write(recipe, made)), 2);
        EXPECT_EQ(rig.u.questions(), QStringList{"Unexpected error during loading pictures!"});
    }
    {   // development mode enables "Upload Images" for a device with image slots
        LoaderRig rig;
        rig.u.ctx.Settings.DevelopmentMode = true;
        rig.attach(2144, 7, true);
        ArchiveMaker::Recipe recipe;
        recipe.Variant = 2144;
        ArchiveMaker::Result made;
        EXPECT_EQ(rig.load(rig.write(recipe, made)), 1);
        EXPECT_TRUE(rig.view.uploadImages);
    }
}

TEST(ArchiveLoader, InfoFileNamesAndReleaseDates) {
    // The name is cut at its first point. If the rest is .sfw in any case, the archive is its own
    // info file and keeps its spelling; "fw.new.sfw" leaves ".new.sfw", so it gets "fw.info", as
    // does a name without a point.
    const QStringList names[] = {{"Firmware.dat", "Firmware.info"}, {"FW.SFW", "FW.SFW"}, {"fw.new.sfw", "fw.info"},
                                 {"fw", "fw.info"}, {"fw.Sfw", "fw.Sfw"}};
    for (const QStringList &n : names)
        EXPECT_EQ(ArchiveLoader::InfoFileName(n[0]), n[1]);
    QDate d;
    // Days and months past their end roll over instead of failing: February 2024 has 29 days, so
    // day 30 is 1 March, and month 13 of 2023 is January 2024.
    ASSERT_TRUE(ArchiveLoader::ReleaseDate("20240230", d));
    EXPECT_EQ(d, QDate(2024, 3, 1));
    ASSERT_TRUE(ArchiveLoader::ReleaseDate("20231301", d));
    EXPECT_EQ(d, QDate(2024, 1, 1));
    // Text that is no number is refused, unlike a number that is out of range.
    EXPECT_FALSE(ArchiveLoader::ReleaseDate("", d));
    EXPECT_FALSE(ArchiveLoader::ReleaseDate("2024AB01", d));
}
