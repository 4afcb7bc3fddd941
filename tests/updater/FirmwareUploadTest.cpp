/*
 * Runs the firmware upload against a simulated meter and compares what reaches its flash, the log,
 * the state pictures and the final message. UpdateRig builds the chain from the simulator over
 * serial port, flashdock port and steps up to the window, and returns once the upload button is
 * enabled. A test may then change faults, the segment table or the last segment in use; such
 * changes have to come before the upload starts. Only the first test needs no rig: it compares
 * FirmwareUpload::ExpectedCRC with a separate CRC calculation over a flash image.
 */
#include "updater/LoaderRig.h"

#include "meter-sim/SimBootFlash.h"
#include "meter-sim/SimBootloader.h"
#include "meter-sim/SimMeter.h"
#include "platform/QtSerialPort.h"
#include "updater/FlashdockPort.h"
#include "updater/FlashdockSteps.h"
#include "updater/ProgressBar.h"
#include "updater/UpdaterStartup.h"
#include "updater/frmProgramKerno.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// A whole update in-process: the simulated meter with its bootloader and flash behind a fake USB tree,
// the real window and steps started with "-s:" on an archive of the test tool.
struct UpdateRig : UsbArchiveRig {
    // The order of the members is the order of dependence. They are destroyed in reverse, so the
    // window goes before the steps it refers to, then the two ports, the flash, the bootloader and
    // last the meter.
    SimMeter sim;
    std::unique_ptr<SimBootloader> boot;
    std::unique_ptr<SimBootFlash> flash;
    std::unique_ptr<QtSerialPort> serial;
    std::unique_ptr<FlashdockPort> port;
    std::unique_ptr<FlashdockSteps> steps;
    std::unique_ptr<frmProgramKerno> window;
    ArchiveMaker::Result made;

    // A negative lastInUse means the segment holding the variant's firmware start. Smaller
    // firmware sizes keep the tests short that do not need to watch the progress.
    UpdateRig(int variant, bool sfw, int lastInUse = -1, int firmwareSize = 3000,
              ArchiveMaker::Break fault = ArchiveMaker::Break::None) {
        // Variant and serial number are set before the meter starts, and the fake USB device is
        // attached with the slave path of the started meter.
        sim.device.variant = variant;
        sim.device.serialNumber = 4711;
        EXPECT_TRUE(sim.start());
        meters.emplace_back();
        EXPECT_TRUE(meters.back().attach(root, sim.device, sim.slavePath(), true));
        boot = std::make_unique<SimBootloader>(sim, meters.back().usbFolder() + "/ftdi_lines", u.ctx.Constants);
        LogBootEventsForTheDemo(*boot, variant);
        ArchiveMaker::Recipe recipe;
        recipe.Variant = variant;
        recipe.Sfw = sfw;
        recipe.FirmwareSize = firmwareSize;
        recipe.Fault = fault;
        const QString path = write(recipe, made);
        const ArchiveMaker::Variant v = ArchiveMaker::VariantFacts(variant);
        flash = std::make_unique<SimBootFlash>(*boot, variant, lastInUse);
        // Needs the segments of the flash just built, so it cannot be settled in the constructor
        // call above.
        if (lastInUse < 0)
            flash->lastSegmentInUse = segmentOf(v.FirmwareStart);
        // The archive has to be written by now, because its path goes in as the "-s:" argument.
        // The settings must be in the context before the window loads.
        u.ctx.Settings = UpdaterStartup::ParseCommandLine({"-s:" + path});
        serial = std::make_unique<QtSerialPort>(*ports);
        port = std::make_unique<FlashdockPort>(*serial, u.ctx);
        steps = std::make_unique<FlashdockSteps>(u.ctx, *driver, *port);
        window = std::make_unique<frmProgramKerno>(u.ctx, u.prompts, *steps);
        // Window and steps need each other: the window is built with the steps, and only then can
        // the steps get its sequencer and the window itself, here in three roles.
        steps->Attach(window->Sequencer(), *window, *window, *window);
        window->UnloadPortForm = [this] { port->CloseCOMPort(); };
        window->Load();
        window->show();
        port->InitForm();
        // Lets the tests click at once after construction. EXPECT instead of ASSERT, because a
        // fatal assertion returns from its function and cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->cmdUploadFirmware->isEnabled(); }, EventWaitMs));
    }
    // Searches from the top for the first segment starting at or below the address, which works
    // for segments of unequal size. With 512-byte segments from 0, address 0x3100 gives 24, which
    // starts at 0x3000. An address behind the flash gives the last segment, one below it 0.
    int segmentOf(quint32 address) const {
        for (int s = flash->segments.size() - 1; s >= 0; --s)
            if (address >= flash->segments[s].start)
                return s;
        return 0;
    }
    // Presses "Upload Firmware", confirms, and waits for the upload's message.
    bool upload(int timeoutMs = 60000) {
        QTest::mouseClick(window->cmdUploadFirmware, Qt::LeftButton);
        // The third recorded prompt is the result, whether success or failure; its text is then
        // questions().last(). False means that no result came in time.
        return QTest::qWaitFor([&] { return u.prompts.asked.size() >= 3; }, timeoutMs);
    }
    QStringList logLines() const {
        QStringList out;
        for (const QString &l : u.log().split("\r\n", Qt::SkipEmptyParts))
            out << l.mid(l.indexOf(": "));
        return out;
    }
};

// Adds a block of count bytes (value, value + 1, ...) at the address to the segment holding it.
void addBlock(std::vector<SegmentEntry> &table, qint32 address, int count, quint8 value) {
    // The block goes whole into the segment of its first byte, so it must not run over that
    // segment's end.
    SegmentEntry &e = table[size_t(FlashSegments::FindSegment(table, address))];
    // Entry 0 is a placeholder and the data blocks start at 1. BlockCount below therefore leaves
    // it out: after two added blocks the vector holds three entries and BlockCount is 2.
    if (e.Blocks.empty())
        e.Blocks.assign(1, DataBlock{});
    DataBlock b;
    b.Address = address;
    b.Count = count;
    // The count must fit the block's data array; the largest used here is 128. Values wrap after
    // 0xFF through the cast.
    for (int i = 0; i < count; ++i)
        b.Data[size_t(i)] = quint8(value + i);
    e.Blocks.push_back(b);
    e.BlockCount = qint16(e.Blocks.size() - 1);
    e.HasData = true;
    e.WriteSegment = true;
}

// A bit-by-bit CRC-16 with start value 0, lowest bit first, kept apart from the code under test so
// that both cannot share a mistake. The single byte 0x01 gives 0xC0C1. The result is widened
// because ExpectedCRC can return more than 16 bits.
quint32 plainCrc16(const QByteArray &bytes) {
    quint16 crc = 0;
    for (char c : bytes) {
        // Without the cast a byte from 0x80 on could be a negative char, and its sign bits would
        // disturb the upper half of the CRC.
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

// Counts commands by their first byte, the command code. Empty ones are sorted out first, since
// they have no byte to look at.
int count(const QList<QByteArray> &commands, quint8 code) {
    return int(std::count_if(commands.begin(), commands.end(),
                             [code](const QByteArray &c) { return !c.isEmpty() && quint8(c[0]) == code; }));
}

} // namespace

TEST(FirmwareUpload, ExpectedCrcOfBothFlashTypes) {
    struct Row {
        int variant;
        QList<std::pair<qint32, int>> blocks;   // address, count
        QList<std::pair<qint64, qint64>> areas; // what the CRC covers: from, to (exclusive)
    };
    const Row rows[] = {
        // Flash type 1: of the firmware's first segment only bytes 256 to 511, i.e. 0x3100 on, up to the end
        // of the segment holding FirmwareEnd; the bytes before 0x3100 and behind 0x17FFF are not fed.
        {2141, {{0x3000, 16}, {0x3100, 128}, {0x3180, 7}, {0x17F80, 128}, {0x18000, 32}}, {{0x3100, 0x18000}}},
        // Flash type 2: the bootloader's segment, then the firmware's segments; segment 1 between them not.
        {2145,
         {{0x8000010, 100}, {0x8004000, 64}, {0x8010000, 128}, {0x8030000, 5}, {0x803FF80, 128}},
         {{0x8000000, 0x8004000}, {0x8010000, 0x8040000}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.variant);
        DeviceMemoryMap map;
        ASSERT_TRUE(map.SetFromType(row.variant));
        std::vector<SegmentEntry> table = FlashSegments::BuildSegmentTable(map);
        // Erased flash reads as 0xFF, so gaps between blocks and the unfilled rest of a short
        // block enter the CRC as 0xFF. Addresses become indexes by subtracting FlashStart.
        QByteArray image(map.FlashEnd - map.FlashStart + 1, char(0xFF));
        quint8 value = 1;
        for (const auto &[address, n] : row.blocks) {
            addBlock(table, address, n, value);
            for (int i = 0; i < n; ++i)
                image[address - map.FlashStart + i] = char(quint8(value + i));
            // Every block starts with another value (1, 41, 81, 121, 161), so blocks that were
            // swapped or put at a wrong address would change the CRC.
            value = quint8(value + 40);
        }
        QByteArray fed;
        // The areas are joined without a gap and in ascending order, since a CRC depends on the
        // order. For 2141 that is 0x18000 - 0x3100 = 85760 bytes, for 2145 0x4000 + 0x30000 =
        // 212992.
        for (const auto &[from, to] : row.areas)
            fed += image.mid(from - map.FlashStart, to - from);
        EXPECT_EQ(FirmwareUpload::ExpectedCRC(map, table), plainCrc16(fed));
    }
    // Nothing fed: the start value, which no 16-bit device value equals.
    DeviceMemoryMap none;
    // An ordinary CRC over nothing would be 0, which a device could also report, and the
    // comparison would then pass without any data.
    EXPECT_EQ(FirmwareUpload::ExpectedCRC(none, {}), 1u << 24);
}

TEST(FirmwareUpload, WholeUpdateAgainstTheSimulatedMeter) {
    const QString folder = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    const struct {
        int variant;
        bool sfw;
        ArchiveMaker::Break fault = ArchiveMaker::Break::None;
    } rows[] = {{2141, false}, {2145, true}, {2144, true},
                // a record without data bytes among the firmware's is left out, not sent as an empty block
                {2145, true, ArchiveMaker::Break::EmptyRecord}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.variant);
        SCOPED_TRACE(int(row.fault));
        // The fault goes into the archive, not into the meter: the last row must end as
        // successfully as the others.
        UpdateRig rig(row.variant, row.sfw, -1, 3000, row.fault);
        // The meter at its own line speed, so that the upload can be seen under way.
        rig.sim.pace = 1;
        // Clicks directly instead of calling upload(), which would return only with the result and
        // leave no chance to see the bar moving.
        QTest::mouseClick(rig.window->cmdUploadFirmware, Qt::LeftButton);
        // A value above 0 means that blocks are already being sent, so the bootloader must have
        // been activated before; its picture is checked next.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return rig.window->progressBar->isVisible() && rig.window->progressBar->Value() > 0; }, EventWaitMs));
        EXPECT_EQ(rig.window->StatePictureKey(rig.window->imgBootloaderState), "STATE_OK");
        // The faulty row has variant 2145 as well and would overwrite the picture of the regular
        // one.
        if (row.fault == ArchiveMaker::Break::None)
            rig.window->grab().save(folder + QString("/flashdock-uploading-%1.png").arg(row.variant));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.u.prompts.asked.size() >= 3; }, 60000))
            << rig.logLines().join('\n').toStdString();
        EXPECT_EQ(rig.u.questions().last(), "Firmware update successfully done!");
        const QStringList log = rig.logLines();
        EXPECT_TRUE(log.contains(": Firmware upload started"));
        EXPECT_TRUE(log.contains(": Firmware uploaded"));
        // Taken from the simulated flash, so the one number checks both the updater's expectation
        // and the device's answer. It has no leading zeros: 0x0A5C appears as "A5C".
        const QString crc = QString::number(rig.flash->Crc(), 16).toUpper();
        EXPECT_TRUE(log.contains(": Check CRC: Expected CRC16 = " + crc + ", Device CRC16 = " + crc))
            << log.join('\n').toStdString();
        EXPECT_EQ(rig.window->StatePictureKey(rig.window->imgCRCCheckState), "STATE_OK");
        EXPECT_EQ(rig.window->StatePictureKey(rig.window->imgFirmwareUploadState), "STATE_OK");
        EXPECT_EQ(rig.window->progressBar->Value(), 100);
        // The flash holds the archive's firmware over every segment written, and nothing else there.
        QSet<int> written;
        for (auto it = rig.made.Flash.begin(); it != rig.made.Flash.end(); ++it) {
            // ASSERT, so that one wrong byte ends the test instead of reporting thousands. The
            // map's keys are absolute addresses, hence the subtraction of flashStart.
            ASSERT_EQ(quint8(rig.flash->flash[qsizetype(it.key() - rig.flash->flashStart)]), it.value())
                << std::hex << it.key();
            written.insert(rig.segmentOf(it.key()));
        }
        // In each segment that received data, the bytes the archive does not name must be erased.
        // This catches stray bytes as well as segments written without being erased first.
        for (int s : written) {
            const auto &seg = rig.flash->segments[s];
            for (quint32 a = seg.start; a < seg.start + seg.size; ++a)
                if (!rig.made.Flash.contains(a)) {
                    ASSERT_EQ(quint8(rig.flash->flash[qsizetype(a - rig.flash->flashStart)]), 0xFF) << std::hex << a;
                }
        }
        if (row.fault == ArchiveMaker::Break::None)
            rig.window->grab().save(folder + QString("/flashdock-uploaded-%1.png").arg(row.variant));
        // Exit restarts the meter through the restart frame.
        QTest::mouseClick(rig.window->cmdExit, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return rig.u.log().contains(": Application stopped"); }, EventWaitMs));
        // Checked without waiting: the restart has to be logged by the time the application
        // reports that it stopped.
        EXPECT_TRUE(rig.u.log().contains(": Restart initiated"));
    }
}

TEST(FirmwareUpload, FaultTable) {
    // One fault with its expected outcome. The log lines must all occur, in any order and among
    // others; the pictures tell how far the update came.
    struct Case {
        const char *name;
        int variant;
        std::function<void(UpdateRig &)> arrange;
        QString message;
        QStringList logHas;
        QString uploadPicture, crcPicture;
    };
    // The common outcome when the upload itself breaks off. The CRC check is then not reached, and
    // its picture stays empty.
    const QString notUploaded = "Firmware not uploaded!";
    const QStringList notUploadedLog = {": Firmware not uploaded"};
    // Five failures of a segment are made good by restarting it, the sixth ends the upload: hence
    // escCount 5 with success and zeroCount 6 without. silentAfterFrames 0 silences the first
    // command, 0x80, while 2 lets 0x80 and 0x81 through and silences 0x82. For the CRC, only a
    // differing value gives STATE_ERROR; a failed exchange leaves the picture empty although the
    // firmware was uploaded.
    const Case cases[] = {
        {"0x80 silent", 2145, [](UpdateRig &r) { r.flash->faults.silentAfterFrames = 0; }, notUploaded, notUploadedLog,
         "STATE_ERROR", "STATE_EMPTY"},
        {"0x80 ESC", 2145, [](UpdateRig &r) { r.flash->faults.escCode = 0x80; r.flash->faults.escOn = 1; }, notUploaded,
         notUploadedLog, "STATE_ERROR", "STATE_EMPTY"},
        {"0x81 result 0", 2145, [](UpdateRig &r) { r.flash->faults.zeroCode = 0x81; r.flash->faults.zeroOn = 1; },
         notUploaded, {": Bootloader communication error", ": Firmware not uploaded"}, "STATE_ERROR", "STATE_EMPTY"},
        {"0x82 silent", 2145, [](UpdateRig &r) { r.flash->faults.silentAfterFrames = 2; }, notUploaded,
         {": Firmware upload started", ": Bootloader communication error", ": Firmware not uploaded"}, "STATE_ERROR",
         "STATE_EMPTY"},
        {"replies with a wrong CRC-8", 2145, [](UpdateRig &r) { r.flash->faults.badReplyCrc = true; }, notUploaded,
         notUploadedLog, "STATE_ERROR", "STATE_EMPTY"},
        {"a segment restarted five times", 2141,
         [](UpdateRig &r) { r.flash->faults.escCode = 0x93; r.flash->faults.escOn = 1; r.flash->faults.escCount = 5; },
         "Firmware update successfully done!", {": Bootloader communication error", ": Firmware uploaded"}, "STATE_OK",
         "STATE_OK"},
        {"a segment failing the sixth time", 2145,
         [](UpdateRig &r) { r.flash->faults.zeroCode = 0x90; r.flash->faults.zeroOn = 1; r.flash->faults.zeroCount = 6; },
         notUploaded, notUploadedLog, "STATE_ERROR", "STATE_EMPTY"},
        {"a wrong CRC-16", 2145, [](UpdateRig &r) { r.flash->faults.crcOffByOne = true; }, "CRC error!",
         {": Firmware uploaded"}, "STATE_OK", "STATE_ERROR"},
        {"0x83 ESC", 2145, [](UpdateRig &r) { r.flash->faults.escCode = 0x83; r.flash->faults.escOn = 1; },
         "CRC-Communication Error!", {": CRC communication - Protocol error"}, "STATE_OK", "STATE_EMPTY"},
        {"0x83 silent", 2141, [](UpdateRig &r) { r.boot->registerCode(0x83, [](SimBootloader &, const QByteArray &) {}); },
         "CRC-Communication Error!", {": CRC communication - Timeout"}, "STATE_OK", "STATE_EMPTY"},
        {"0x83 answered by another code", 2145,
         [](UpdateRig &r) {
             // Answers the CRC request with a reply that is well formed but carries code 0x90, so
             // the updater has to compare the code and not just wait for any reply.
             r.boot->registerCode(0x83, [](SimBootloader &b, const QByteArray &) { b.reply(QByteArray("\x90\x01", 2)); });
         },
         "CRC-Communication Error!", {": CRC communication - Command error"}, "STATE_OK", "STATE_EMPTY"},
        {"0x82 naming a segment beyond the table", 2141, [](UpdateRig &r) { r.flash->lastSegmentInUse = 256; },
         notUploaded, {": Bootloader communication error", ": Firmware not uploaded"}, "STATE_ERROR", "STATE_EMPTY"},
        {"a 0x82 reply without its segment's low byte", 2145,
         [](UpdateRig &r) {
             // The length 2 is needed: without it the array would end at the zero byte and hold
             // the code alone, which would be another case.
             r.boot->registerCode(0x82, [](SimBootloader &b, const QByteArray &) { b.reply(QByteArray("\x82\x00", 2)); });
         },
         notUploaded, {": Bootloader communication error", ": Firmware not uploaded"}, "STATE_ERROR", "STATE_EMPTY"},
        {"a 0x83 reply without the CRC's low byte", 2145,
         [](UpdateRig &r) {
             // Code and high byte only; the CRC's low byte would be the third. The updater must
             // check the length before putting the value together.
             r.boot->registerCode(0x83, [](SimBootloader &b, const QByteArray &) { b.reply(QByteArray("\x83\x12", 2)); });
         },
         "CRC-Communication Error!", {": CRC communication - Command error"}, "STATE_OK", "STATE_EMPTY"},
        {"a failed activation", 2145, [](UpdateRig &r) { r.boot->options.noGreeting = true; },
         "Bootloader not activeted!", {": Bootloader not activated"}, "STATE_EMPTY", "STATE_EMPTY"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only 2141 gets the archive form that is not SFW, as in the whole update above. With 400
        // bytes of firmware the many cases stay quick.
        UpdateRig rig(c.variant, c.variant != 2141, -1, 400);
        // Works on a rig that is ready and idle, so the fault meets the upload and not the start
        // of the window.
        c.arrange(rig);
        // Silent faults must come to a message too: an updater that waited for ever would fail
        // here after the timeout.
        ASSERT_TRUE(rig.upload());
        EXPECT_EQ(rig.u.questions().last(), c.message);
        const QStringList log = rig.logLines();
        for (const QString &l : c.logHas)
            EXPECT_TRUE(log.contains(l)) << l.toStdString() << "\n" << log.join('\n').toStdString();
        EXPECT_EQ(rig.window->StatePictureKey(rig.window->imgFirmwareUploadState), c.uploadPicture);
        EXPECT_EQ(rig.window->StatePictureKey(rig.window->imgCRCCheckState), c.crcPicture);
    }
}

TEST(FirmwareUpload, StartReplyAboveTheLastSegmentWithData) {
    // The meter names segment 30 as its last in use, above the firmware's last segment: the segments in
    // between are started and, in the short form, ended without data, and lose the old firmware.
    UpdateRig rig(2141, false, 30, 400);
    // The archive's flash contents are sorted by address, so first and last key bound the
    // firmware.
    const int first = rig.segmentOf(rig.made.Flash.firstKey());
    const int lastWithData = rig.segmentOf(rig.made.Flash.lastKey());
    ASSERT_EQ(first, 24);
    // Guarantees that at least segments 28 to 30 carry no data; without such a gap the checks
    // below would prove nothing.
    ASSERT_LT(lastWithData, 28);
    ASSERT_TRUE(rig.upload());
    EXPECT_EQ(rig.u.questions().last(), "Firmware update successfully done!");
    QList<int> started;
    for (int s = first; s <= 30; ++s)
        started << s;
    EXPECT_EQ(rig.flash->segmentsStarted, started);
    // One 0x94 for each started segment, seven for 24 to 30, so the empty ones are closed as well.
    EXPECT_EQ(count(rig.boot->commands, 0x94), started.size());
    // Data blocks go out with 0x93, and their number equals the blocks sent: the empty segments
    // add none.
    EXPECT_EQ(count(rig.boot->commands, 0x93), rig.steps->Upload->SentBlocks);
    // Segment s lies at offset s * 512, for example 28 at 14336. All 512 bytes must read as
    // erased.
    for (int s = lastWithData + 1; s <= 30; ++s)
        EXPECT_EQ(rig.flash->flash.mid(s * 512, 512), QByteArray(512, char(0xFF))) << s;
}

TEST(FirmwareUpload, NothingCountedLeavesTheProgressBarAlone) {
    // No segment marked when the upload starts: only the 0x82 reply marks the firmware's segments.
    UpdateRig rig(2141, false, 26, 400);
    // Takes back the marks set when the archive was loaded. This is the table the steps work on,
    // so the change reaches the upload.
    for (SegmentEntry &e : rig.u.ctx.SegmentTable)
        e.WriteSegment = false;
    ASSERT_TRUE(rig.upload());
    EXPECT_EQ(rig.u.questions().last(), "Firmware update successfully done!");
    // From the firmware's first segment up to the one named in the reply, 26, although none was
    // marked before.
    EXPECT_EQ(rig.flash->segmentsStarted, (QList<int>{24, 25, 26}));
    // The total is counted before the reply marks the segments, so it stays 0 while blocks are
    // sent. No percentage can be formed from a total of 0, and the bar has to remain at 0.
    EXPECT_EQ(rig.steps->Upload->TotalBlocks, 0);
    EXPECT_GT(rig.steps->Upload->SentBlocks, 0);
    EXPECT_EQ(rig.window->progressBar->Value(), 0);
}

TEST(FirmwareUpload, ImagesOnlyOnA2144) {
    // Mode 2 writes segments 7 to 23 only: the firmware's segments stay as they are, and no CRC check.
    UpdateRig rig(2144, true, -1, 400);
    std::vector<SegmentEntry> &table = rig.u.ctx.SegmentTable;
    // Segment 4 belongs to the firmware and is marked for writing. This makes sure that leaving it
    // out is due to the mode and not to a missing mark.
    ASSERT_TRUE(table[4].WriteSegment);
    // Two adjoining blocks in segment 8, since 0x8080000 + 128 = 0x8080080, and one single byte in
    // segment 22. Both segments lie within 7 to 23.
    addBlock(table, 0x8080000, 128, 0x10);
    addBlock(table, 0x8080080, 20, 0x90);
    addBlock(table, 0x81C0000, 1, 0x42);
    ASSERT_EQ(FlashSegments::FindSegment(table, 0x8080000), 8);
    ASSERT_EQ(FlashSegments::FindSegment(table, 0x81C0000), 22);
    // Offset 0x10000 is address 0x8010000, where the firmware begins. The 64 KB from there are
    // compared after the run.
    const QByteArray before = rig.flash->flash.mid(0x10000, 0x10000);
    // Starts the job directly, without the button and its questions, so the first prompt recorded
    // is already the result.
    rig.window->Sequencer().AddJob(17, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.u.prompts.asked.isEmpty(); }, EventWaitMs));
    EXPECT_EQ(rig.u.questions(), (QStringList{"Firmware update successfully done!"}));
    // Of the segments 7 to 23 only the two holding data are started; the others are not erased.
    EXPECT_EQ(rig.flash->segmentsStarted, (QList<int>{8, 22}));
    EXPECT_EQ(count(rig.boot->commands, 0x83), 0);
    // One 0x92 for each block, two in segment 8 and one in 22; the short blocks of 20 bytes and 1
    // byte are not merged or dropped.
    EXPECT_EQ(count(rig.boot->commands, 0x92), 3);
    EXPECT_EQ(rig.flash->flash.mid(0x10000, 0x10000), before);
    EXPECT_EQ(quint8(rig.flash->flash.at(0x80000)), 0x10);
    // The last byte of the 20-byte block, 0x90 + 19 = 0xA3 at offset 0x80093, shows that the short
    // block arrived to its end.
    EXPECT_EQ(quint8(rig.flash->flash.at(0x80080 + 19)), 0x90 + 19);
    EXPECT_EQ(quint8(rig.flash->flash.at(0x1C0000)), 0x42);
    const QStringList log = rig.logLines();
    EXPECT_TRUE(log.contains(": Firmware upload started"));
    EXPECT_FALSE(log.contains(": Firmware uploaded"));
    EXPECT_EQ(rig.window->StatePictureKey(rig.window->imgCRCCheckState), "STATE_EMPTY");
    // Writing the images must not use up the firmware's mark, or a later firmware upload would
    // skip the segment.
    EXPECT_TRUE(table[4].WriteSegment);
}
