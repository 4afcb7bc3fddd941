/*
 * Runs the upload from end to end: an archive of eleven assets is loaded by the updater's window
 * and sent to a simulated 2144, whose flash is then dumped and compared with the converted assets.
 * ImageRig's constructor builds the meter, the port, the steps and the window; a test then presses
 * a button, waits for the last message and looks at messages, log lines, index reads and written
 * segments. A dump can be the starting flash of a later rig, which is how repeated uploads are
 * tested. Where the simulator runs as its own program, endProgram has to come before its dump is
 * read.
 */
#include "updater/AssetSlots.h"
#include "updater/LoaderRig.h"

#include "core/Crc16.h"
#include "meter-sim/SimBootFlash.h"
#include "meter-sim/SimBootloader.h"
#include "meter-sim/SimMeter.h"
#include "platform/QtSerialPort.h"
#include "updater/FlashdockPort.h"
#include "updater/FlashdockSteps.h"
#include "updater/UpdaterStartup.h"
#include "updater/frmProgramKerno.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

const AssetSlots::Pixel flatPixels = [](int, int) { return QColor(30, 90, 200); };
// Scatters the colours by a 32-bit multiplication that wraps, and takes alpha from the lowest
// byte, so transparency varies too. The result depends on x and y alone, so each call gives the
// same picture; the runs that expect unchanged assets rely on that.
const AssetSlots::Pixel noisePixels = [](int x, int y) {
    const quint32 v = quint32(x * 7919 + y * 104729 + 17) * 2654435761u;
    return QColor(int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF));
};
// Gives blocks of 4 x 3 pixels in one colour. The 30 x 20 indexed picture gets 8 x 7 = 56 colours,
// which fit a palette of 256.
const AssetSlots::Pixel bandPixels = [](int x, int y) { return QColor((x / 4) * 40 % 256, (y / 3) * 60 % 256, 128); };

// A 2144 archive's assets: bitmaps and PNG files of several colour types and formats, fonts, sounds,
// and one picture on a fixed place in the segment after the index's.
QList<ArchiveMaker::Slot> archiveSlots() {
    using namespace AssetSlots;
    const auto slot = [](int index, quint8 type, quint8 format, const QByteArray &content, quint16 flags = 0,
                         quint32 fixed = 0) {
        ArchiveMaker::Slot s;
        s.Index = index;
        s.SlotType = type;
        s.Format = format;
        s.Content = content;
        s.Flags = flags;
        s.FixedOffset = fixed;
        return s;
    };
    // Indices 10 and 11 are left out, so the flash must hold empty records between used ones.
    // firstUpload lists the expected types of slots 0 to 9 in this order, and another test
    // replaces the font in slot 6, so changes here have to be carried there. Slot 12's offset
    // counts from the start of the flash: 0x64000 + 0x2BC00 = 0x8FC00, which is address 0x808FC00.
    return {
        slot(0, 16, 0, Bmp24(40, 30, flatPixels)),
        slot(1, 16, 16, Bmp24(100, 60, noisePixels)),
        slot(2, 17, 17, Png(24, 24, QImage::Format_Grayscale8, bandPixels)),
        slot(3, 0, 18, Png(30, 20, QImage::Format_Indexed8, bandPixels)),
        slot(4, 17, 19, Png(16, 16, QImage::Format_ARGB32, noisePixels)),
        slot(5, 255, 0, Png(20, 10, QImage::Format_RGB32, noisePixels)),
        slot(6, 64, 64, Font(1, 700, 3)),
        slot(7, 65, 65, Font(2, 300, 4)),
        slot(8, 32, 32, Sound(5000)),
        slot(9, 32, 0, Sound(300)),
        // page 700 of the image area, in the segment after the index's
        slot(12, 16, 0, Bmp24(8, 8, bandPixels), 1 | 2, 0x64000 + 700 * 256),
    };
}

// The whole program in-process on a simulated 2144 whose flash may come from an earlier run's dump; the
// meter in-process too, or the simulator program with its arguments.
struct ImageRig : UsbArchiveRig {
    QProcess program;
    SimMeter sim;
    // These are built on one another: flash on boot, boot on sim, port on serial, steps on port,
    // window on steps. Members are destroyed in reverse order, so keep each one declared after
    // what it uses. With the simulator program, boot and flash stay null.
    std::unique_ptr<SimBootloader> boot;
    std::unique_ptr<SimBootFlash> flash;
    std::unique_ptr<QtSerialPort> serial;
    std::unique_ptr<FlashdockPort> port;
    std::unique_ptr<FlashdockSteps> steps;
    std::unique_ptr<frmProgramKerno> window;
    ArchiveMaker::Result made;

    // startMode is the placement mode that the upload begins with. flashFile counts only for the
    // in-process meter; the simulator program gets its flash through simArgs instead. An empty
    // simArgs list still selects the program, since only the absence of the option means
    // in-process.
    ImageRig(const QList<ArchiveMaker::Slot> &assets, int startMode, bool development = false,
             const QString &flashFile = QString(), const std::optional<QStringList> &simArgs = std::nullopt) {
        if (simArgs) {
            // The program reads the withheld values from the same registry file.
            u.ctx.Constants = UpdaterConstants::Read(u.ctx.Registry().store());
            program.start(QStringLiteral(KERNO_BIN_DIR "/kerno-meter-sim"),
                          QStringList{"--variant", "2144", "--serial", "815", "--usb", root, "--maker-ids"} + *simArgs);
            EXPECT_TRUE(program.waitForStarted(EventWaitMs));
            EXPECT_TRUE(QTest::qWaitFor([&] { return program.canReadLine(); }, EventWaitMs));
        } else {
            sim.device.variant = 2144;
            sim.device.serialNumber = 815;
            EXPECT_TRUE(sim.start());
            meters.emplace_back();
            EXPECT_TRUE(meters.back().attach(root, sim.device, sim.slavePath(), true));
            boot = std::make_unique<SimBootloader>(sim, meters.back().usbFolder() + "/ftdi_lines", u.ctx.Constants);
            LogBootEventsForTheDemo(*boot, 2144);
            flash = std::make_unique<SimBootFlash>(*boot, 2144, 4);
            // Loaded before the window exists, so the index download already finds the images of
            // the earlier run.
            if (!flashFile.isEmpty()) {
                EXPECT_TRUE(flash->load(flashFile));
            }
        }
        ArchiveMaker::Recipe recipe;
        recipe.Variant = 2144;
        recipe.FirmwareSize = 1500;
        recipe.Slots = assets;
        const QString path = write(recipe, made);
        QStringList args{"-s:" + path};
        if (development)
            args << "-DEVELOPMENT";
        u.ctx.Settings = UpdaterStartup::ParseCommandLine(args);
        u.ctx.Settings.StartMode = startMode; // a temporary folder's name may hold "-m" or "-c"
        serial = std::make_unique<QtSerialPort>(*ports);
        port = std::make_unique<FlashdockPort>(*serial, u.ctx);
        steps = std::make_unique<FlashdockSteps>(u.ctx, *driver, *port);
        window = std::make_unique<frmProgramKerno>(u.ctx, u.prompts, *steps);
        // The window takes the steps in its constructor, and the steps need the window's
        // sequencer, so this second link can only be made once both exist.
        steps->Attach(window->Sequencer(), *window, *window, *window);
        window->UnloadPortForm = [this] { port->CloseCOMPort(); };
        window->Load();
        window->show();
        // The wait that follows ends when the upload button is enabled or a message has been
        // raised. Its result is dropped, so a test has to check for itself which of the two
        // happened.
        port->InitForm();
        (void)QTest::qWaitFor([&] { return window->cmdUploadFirmware->isEnabled() || !u.prompts.asked.isEmpty(); },
                              EventWaitMs);
    }
    ~ImageRig() { endProgram(); }
    // Ends the simulator program as Ctrl-C would, so that it writes its dump.
    void endProgram() {
        // Covers in-process rigs, where the program was never started, and the destructor's call
        // after a test has already ended the program.
        if (program.state() == QProcess::NotRunning)
            return;
        program.terminate();
        // Callers open the dump right after this returns, so the exit has to be awaited.
        EXPECT_TRUE(program.waitForFinished(EventWaitMs));
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    }
    // Presses the button, confirms, and waits for the sequence's last message.
    bool press(QPushButton *button, int timeoutMs = 90000) {
        // Counts from the messages already there, so one raised during loading does not end the
        // wait early. A sequence adds three, whether it succeeds or fails: a true result only
        // means that it ended, and the last question tells how.
        const qsizetype before = u.prompts.asked.size();
        QTest::mouseClick(button, Qt::LeftButton);
        return QTest::qWaitFor([&] { return u.prompts.asked.size() >= before + 3; }, timeoutMs);
    }
    // Cuts off what stands before the first ": " and keeps the separator itself, which is why the
    // expected lines in the tests begin with it. A line without a separator stays whole.
    QStringList logLines() const {
        QStringList out;
        for (const QString &l : u.log().split("\r\n", Qt::SkipEmptyParts))
            out << l.mid(l.indexOf(": "));
        return out;
    }
    // Only for the in-process meter, as flash is null when the simulator runs as a program.
    QString dump(const QString &name) {
        const QString file = u.env.path() + "/" + name;
        EXPECT_TRUE(flash->dump(file));
        return file;
    }
    // Segment 7 holds the image index and the assets follow it; lower numbers are left out as they
    // belong to the firmware. As a set, it counts a segment started twice once.
    QSet<int> imageSegmentsWritten() const {
        QSet<int> out;
        for (int s : flash->segmentsStarted)
            if (s >= 7)
                out.insert(s);
        return out;
    }
    void screenshot(const QString &name) const {
        const QString folder = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
        QDir().mkpath(folder);
        window->grab().save(folder + "/flashdock-images-" + name + ".png");
    }
};

// Reads up to four bytes, low byte first: EF BE gives 0xBEEF. The cast to quint8 comes before the
// widening because a signed char 0xEF would otherwise become 0xFFFFFFEF and set all the higher
// bits.
quint32 dumpLE(const QByteArray &b, qsizetype at, int bytes) {
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= quint32(quint8(b[at + i])) << (8 * i);
    return v;
}

// Reads the index and the assets back out of a flash dump and compares them with what the archive's
// assets were converted to.
void expectAssetsInFlash(const QString &dumpFile, const ImageRig &rig) {
    QFile f(dumpFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray flash = f.readAll();
    const DeviceMemoryMap &m = rig.u.ctx.MemoryMap;
    // The dump begins at the start of the flash, so index address 0x8060000 is found at offset
    // 0x60000.
    const auto at = [&](qint64 address) { return address - m.FlashStart; };
    QByteArray empty(16, char(0xFF));
    empty[14] = 0;
    int inUse = 0;
    for (int k = 0; k < m.ImageSlotCount; ++k) {
        SCOPED_TRACE(k);
        const QByteArray record = flash.mid(at(m.ImageIndexStart + 16 * k), 16);
        const ImageIndexEntry &a = rig.u.ctx.Images.ArchiveImageIndex[size_t(k)];
        if (!a.InUse) {
            // Unused slots are compared as well: they must hold the empty record with 0 in byte
            // 14, not plain erased bytes.
            ASSERT_EQ(record, empty);
            continue;
        }
        ++inUse;
        const qint64 address = dumpLE(record, 0, 4), end = dumpLE(record, 4, 4);
        ASSERT_GE(address, m.ImageDataStart);
        // The end address is that of the last byte itself: 1000 bytes from 0x8064000 end at
        // 0x80643E7.
        ASSERT_EQ(end - address + 1, a.Data.size());
        const QByteArray data = flash.mid(at(address), a.Data.size());
        EXPECT_EQ(data, a.Data);
        quint32 crc = 0;
        // The CRC starts at 0 and leaves out the last byte, so 1000 bytes of data are summed from
        // 0 to 998. With no data the loop does not run.
        for (qsizetype i = 0; i + 1 < data.size(); ++i)
            crc = UpdateCRC16(crc, quint8(data[i]));
        EXPECT_EQ(dumpLE(record, 8, 2), crc);
        EXPECT_EQ(qint32(dumpLE(record, 10, 2)), a.Width);
        EXPECT_EQ(qint32(dumpLE(record, 12, 2)), a.Height);
        EXPECT_EQ(quint8(record[14]), a.EntryType);
    }
    // The loop takes what it expects from the updater's own entries, so an asset lost during
    // loading would pass as an unused slot. Comparing with the number of slots in the archive
    // catches that.
    EXPECT_EQ(inUse, archiveSlots().size());
}

} // namespace

namespace {

// "Upload Firmware" on a meter with an empty image area, and what its flash holds afterwards.
void firstUpload(ImageRig &rig, int mode, QString &dumped) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(rig.window->cmdUploadFirmware->isEnabled()) << rig.logLines().join('\n').toStdString();
    ASSERT_TRUE(rig.press(rig.window->cmdUploadFirmware)) << rig.logLines().join('\n').toStdString();
    ASSERT_EQ(rig.u.questions().last(), "Firmware update successfully done!")
        << rig.logLines().join('\n').toStdString();
    // Expected in each mode, including mode 1, where the placement ignores what the device holds.
    EXPECT_TRUE(rig.logLines().contains(": ImageIndex download started"));
    // The index area is read in 128 requests of 128 bytes, in order.
    ASSERT_EQ(rig.flash->reads.size(), 128);
    // 128 x 128 = 16384 bytes are 1024 records of 16. The last request starts at 0x8063F80 and
    // ends just below the image data at 0x8064000.
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(rig.flash->reads[i], 0x8060000u + 128u * quint32(i));
    const auto &a = rig.u.ctx.Images.ArchiveImageIndex;
    // For pictures the type in the flash is not the archive's: slots 0 and 1 both come in as 16
    // but become 3 and 1. Fonts and sounds keep theirs.
    const quint8 types[] = {3, 1, 2, 3, 4, 1, 64, 65, 32, 32};
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(a[size_t(k)].EntryType, types[k]) << k;
    EXPECT_EQ(a[12].Address, 0x8064000 + 700 * 256);
    dumped = rig.dump(QString("flash-%1.bin").arg(mode));
    expectAssetsInFlash(dumped, rig);
    rig.screenshot(QString("uploaded-mode%1").arg(mode));
}

} // namespace

TEST(ImageUpload, FirmwareAndImagesPlacingAllOrKeepingTheDevicesEntries) {
    // Each mode gets a rig of its own, so the second one starts on an empty image area too.
    for (int mode : {1, 2}) {
        ImageRig rig(archiveSlots(), mode);
        QString dumped;
        firstUpload(rig, mode, dumped);
    }
}

TEST(ImageUpload, AutomaticPlacementThenAgainOnTheSameFlash) {
    {
        ImageRig rig(archiveSlots(), 0);
        QString dumped;
        firstUpload(rig, 0, dumped);
        // A failed ASSERT leaves only firstUpload, and dumped may then still be empty. Going on
        // would start the next rig without any flash contents.
        if (HasFatalFailure())
            return;
        // Refers into rig, and the addresses are compared with the third run's below, so rig has
        // to outlive both later rigs.
        const auto &a = rig.u.ctx.Images.ArchiveImageIndex;

        // The same archive on the flash it left: nothing to write among the images.
        ImageRig again(archiveSlots(), 0, false, dumped);
        ASSERT_TRUE(again.press(again.window->cmdUploadFirmware));
        EXPECT_EQ(again.u.questions().last(), "Firmware update successfully done!");
        EXPECT_TRUE(again.imageSegmentsWritten().isEmpty());
        for (const ImageIndexEntry &e : again.u.ctx.Images.ArchiveImageIndex)
            EXPECT_FALSE(e.WriteData);
        expectAssetsInFlash(again.dump("flash-again.bin"), again);

        // One font changed: it goes to the first free pages, in the segment after the index's; that
        // segment and the index's are written, and every other asset stays where it was.
        QList<ArchiveMaker::Slot> changed = archiveSlots();
        changed[6].Content = AssetSlots::Font(1, 700, 99);
        // Starts from the first run's dump again, not from the one the second run wrote.
        ImageRig third(changed, 0, false, dumped);
        ASSERT_TRUE(third.press(third.window->cmdUploadFirmware));
        EXPECT_EQ(third.u.questions().last(), "Firmware update successfully done!");
        const auto &t = third.u.ctx.Images.ArchiveImageIndex;
        for (int k : {0, 1, 2, 3, 4, 5, 7, 8, 9, 12}) {
            EXPECT_EQ(t[size_t(k)].Address, a[size_t(k)].Address) << k;
            EXPECT_FALSE(t[size_t(k)].WriteData) << k;
        }
        EXPECT_TRUE(t[6].WriteData);
        // Demands exactly these two segments. Had the font landed in the index's own segment, the
        // set would shrink to 7 alone.
        EXPECT_EQ(third.imageSegmentsWritten(),
                  (QSet<int>{7, FlashSegments::FindSegment(third.u.ctx.SegmentTable, t[6].Address)}));
        // Slot 12 lies in the segment after the index's, which is rewritten for the font, so this
        // also shows that its data was put back.
        expectAssetsInFlash(third.dump("flash-third.bin"), third);
        third.screenshot("second-run");
    }
}

TEST(ImageUpload, ImagesAloneInDevelopmentMode) {
    ImageRig rig(archiveSlots(), 0, true);
    ASSERT_TRUE(rig.window->cmdUploadImages->isEnabled());
    ASSERT_TRUE(rig.press(rig.window->cmdUploadImages));
    EXPECT_EQ(rig.u.questions().last(), "Firmware update successfully done!");
    EXPECT_FALSE(rig.logLines().contains(": Firmware uploaded")); // no CRC check of the firmware
    for (int s : rig.flash->segmentsStarted)
        EXPECT_GE(s, 7);
    // The loop above would pass on an empty list too; this makes sure that images were written at
    // all.
    EXPECT_FALSE(rig.imageSegmentsWritten().isEmpty());
    expectAssetsInFlash(rig.dump("flash-images.bin"), rig);
    EXPECT_FALSE(rig.window->cmdUploadImages->isEnabled());
    rig.screenshot("images-only");
    // Exit restarts the meter out of its bootloader and ends the program.
    QTest::mouseClick(rig.window->cmdExit, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.u.log().contains(": Application stopped"); }, EventWaitMs));
    EXPECT_TRUE(rig.u.log().contains(": Restart initiated"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.boot->mode() == SimBootloader::Firmware; }, EventWaitMs));
}

TEST(ImageUpload, FailedIndexReadsAndABrokenPicture) {
    // reads is the number of index reads the simulated flash has recorded when the upload gives
    // up. wrongReply tells whether the log must name a communication error: a reply of the wrong
    // length does that, silence and an error frame do not.
    const struct {
        const char *name;
        std::function<void(ImageRig &)> arrange;
        qsizetype reads;
        bool wrongReply;
    } cases[] = {
        {"silent after the 10th read", [](ImageRig &r) { r.flash->faults.silentAfterReads = 10; }, 11, false},
        {"an error frame on the 3rd read",
         [](ImageRig &r) {
             // The third read is answered with an error frame and is not recorded, which leaves 2.
             // In the silent case the unanswered 11th read is recorded, which gives 11.
             r.flash->faults.escCode = 0x95;
             r.flash->faults.escOn = 3;
         },
         2, false},
        {"a read answered with 129 bytes",
         [](ImageRig &r) {
             // Takes the place of the flash's own handler for the read command, so no read is
             // recorded. The reply is the code byte and 128 more, 129 in all.
             r.boot->registerCode(0x95, [](SimBootloader &b, const QByteArray &) {
                 b.reply(QByteArray(1, char(0x95)) + QByteArray(128, '\0'));
             });
         },
         0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ImageRig rig(archiveSlots(), 0);
        // Faults are set once the window has loaded and before the button is pressed, so they meet
        // the upload and not the start.
        c.arrange(rig);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(rig.press(rig.window->cmdUploadFirmware));
        // rfind with position 0 tests for a prefix. The time is only a lower bound: 50 ticks of 25
        // ms are 1250 ms.
        if (std::string(c.name).rfind("silent", 0) == 0) {
            EXPECT_GE(clock.elapsed(), 50 * 25); // the 50 ticks of the last read's wait
        }
        EXPECT_EQ(rig.u.questions().last(),
                  "Can't get memory information from " + rig.u.ctx.FirmwareInfo.DeviceDescription + "!");
        EXPECT_TRUE(rig.logLines().contains(": Firmware not uploaded"));
        EXPECT_EQ(rig.logLines().contains(": Bootloader communication error"), c.wrongReply);
        EXPECT_EQ(rig.flash->reads.size(), c.reads);
        // The index is read before any segment is started, so a failed read must leave the flash
        // as it was, with no job still queued.
        EXPECT_TRUE(rig.flash->segmentsStarted.isEmpty());
        EXPECT_TRUE(rig.window->Sequencer().PendingJobs().isEmpty());
        EXPECT_EQ(rig.window->StatePictureKey(rig.window->imgFirmwareUploadState), "STATE_ERROR");
        if (c.reads == 11)
            rig.screenshot("index-silent");
    }
    {
        QList<ArchiveMaker::Slot> assets = archiveSlots();
        // Half a PNG file still sits in its slot but cannot be decoded. Development mode is on, so
        // that both upload buttons can be seen to stay disabled.
        assets[3].Content.truncate(assets[3].Content.size() / 2);
        ImageRig rig(assets, 0, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.u.prompts.asked.isEmpty(); }, EventWaitMs));
        EXPECT_EQ(rig.u.questions(), QStringList{"Unexpected error during loading pictures!"});
        EXPECT_TRUE(rig.logLines().contains(": Asset slot 3 (type 0, format 18) could not be read"));
        EXPECT_FALSE(rig.window->cmdUploadFirmware->isEnabled());
        EXPECT_FALSE(rig.window->cmdUploadImages->isEnabled());
        // Leaves time for a late command to arrive; without it the two checks below could pass too
        // early.
        QTest::qWait(200);
        EXPECT_TRUE(rig.boot->commands.isEmpty());
        EXPECT_EQ(rig.boot->resets(), 0);
        rig.screenshot("broken-png");
    }
}

TEST(ImageUpload, TheSimulatorProgramKeepsItsFlashFromRunToRun) {
    // Declared outside the blocks, so the folder lasts from the first program run to the second.
    QTemporaryDir dumps;
    const QString first = dumps.path() + "/first.bin";
    {
        ImageRig rig(archiveSlots(), 0, false, QString(), QStringList{"--flash-dump", first});
        ASSERT_TRUE(rig.press(rig.window->cmdUploadFirmware)) << rig.logLines().join('\n').toStdString();
        ASSERT_EQ(rig.u.questions().last(), "Firmware update successfully done!");
        // The program writes its dump on ending, so this comes before the comparison, while rig
        // must live on because its entries are what the dump is compared with.
        rig.endProgram();
        expectAssetsInFlash(first, rig);
    }
    {
        // Dumps under another name, which leaves the first file intact for the comparison below.
        ImageRig rig(archiveSlots(), 0, false, QString(),
                     QStringList{"--flash-load", first, "--flash-dump", first + ".again"});
        ASSERT_TRUE(rig.press(rig.window->cmdUploadFirmware)) << rig.logLines().join('\n').toStdString();
        ASSERT_EQ(rig.u.questions().last(), "Firmware update successfully done!");
        for (const ImageIndexEntry &e : rig.u.ctx.Images.ArchiveImageIndex)
            EXPECT_FALSE(e.WriteData);
        rig.endProgram();
        QFile a(first), b(first + ".again");
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        // Compares the whole files, so a second upload must leave the firmware area the same as
        // well as the images.
        EXPECT_TRUE(a.readAll() == b.readAll());
    }
    {
        // Same fault as the in-process case that goes silent after 10 reads, set here by argument.
        // With flash null there are no recorded reads to look at, so the message has to show the
        // failure.
        ImageRig rig(archiveSlots(), 0, false, QString(), QStringList{"--silent-after-reads", "10"});
        ASSERT_TRUE(rig.press(rig.window->cmdUploadFirmware));
        EXPECT_EQ(rig.u.questions().last(),
                  "Can't get memory information from " + rig.u.ctx.FirmwareInfo.DeviceDescription + "!");
    }
}
