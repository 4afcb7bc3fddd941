// 256 KiB of firmware in 128-byte blocks uploaded by the job sequencer's upload job into a simulated 2144
// (its own process, behind a fake USB tree, its bootloader frames paced at 115200 baud both ways), through
// the real port form, bootloader switch and upload steps. Prints the data phase's throughput, the round-trip
// limit of the same frames (data bytes over the command and reply bytes of a block at 10 bits a byte) and
// their ratio; ends with 1 when the ratio is below 0.9.
//
//   bench_firmware_upload [--short] [pace scale, 1 = the line's own speed]
//
// The short form uploads 16 KiB.

#include "ShortForm.h"
#include "core/WithheldValues.h"
#include "platform/PortTable.h"
#include "platform/Prompts.h"
#include "platform/QtSerialPort.h"
#include "platform/RegistryStore.h"
#include "platform/SysfsFtdiDriver.h"
#include "updater/Bootloader.h"
#include "updater/DeviceDetection.h"
#include "updater/FirmwareArchive.h"
#include "updater/FirmwareUpload.h"
#include "updater/FlashdockContext.h"
#include "updater/FlashdockPort.h"
#include "updater/JobSequencer.h"
#include "updater/UpdaterSteps.h"

#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

int FirmwareBytes = 256 * 1024;
constexpr int BlockBytes = 128;
constexpr qint32 FirmwareStart = 0x8010000;
constexpr quint16 BenchMaker = 0x1A2B;
// A long-form data frame: "d", L, L, sequence, "d", code, count, 3 address bytes, the data, CRC-8, CR;
// its reply: the frame around code and result.
constexpr int CommandBytes = 7 + 5 + BlockBytes;
constexpr int ReplyBytes = 7 + 2;

struct QuietPrompts : Prompts {
    QStringList asked;
    int MsgBox(const QString &prompt, int, const QString &) override {
        asked << prompt;
        return vbOK;
    }
    bool ShowSaveFileDialog(QWidget *, const QString &, QString &, const QString &, const QString &) override {
        return false;
    }
    bool ShowOpenFileDialog(QWidget *, const QString &, QString &, const QString &, const QString &) override {
        return false;
    }
    QString BrowseForFolder(QWidget *, const QString &, const QString &) override { return {}; }
};

struct NoWindow : SequencerWindow {
    void DisableUploadButtons() override {}
    void UnloadOtherForms() override {}
    void UnloadWindow() override {}
};

struct NoBootView : BootloaderView {
    void ShowBootloaderState(const QString &) override {}
};

// Times the data phase: from the progress bar shown (the start command sent) to "STATE_OK" (the last
// segment written).
struct TimingView : UploadView {
    QElapsedTimer clock;
    qint64 started = -1, written = -1;
    void ShowUploadState(const QString &key) override {
        if (key == QLatin1String("STATE_OK"))
            written = clock.nsecsElapsed();
    }
    void ShowCRCState(const QString &) override {}
    void ShowProgress(bool visible) override {
        if (visible)
            started = clock.nsecsElapsed();
    }
    void SetProgress(int) override {}
};

struct UploadSteps : UpdaterSteps {
    FirmwareUpload *upload = nullptr;
    int UploadFirmware(int mode) override { return upload->UploadFirmware(mode); }
};

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit()); // the placeholders on both sides
    qputenv("KERNO_MAKER_VENDOR_ID", QByteArray::number(BenchMaker, 16));
    const bool shortForm = TakeShortSwitch(argc, argv);
    if (shortForm)
        FirmwareBytes = 16 * 1024;
    QCoreApplication app(argc, argv);
    const double pace = argc > 1 ? QString::fromLatin1(argv[1]).toDouble() : 1.0;
    if (pace <= 0) {
        std::fprintf(stderr, "the pace scale must be above 0\n");
        return 2;
    }

    const QString root = home.path() + QStringLiteral("/usb");
    QProcess sim;
    sim.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/kerno-meter-sim"));
    sim.setArguments({QStringLiteral("--variant"), QStringLiteral("2144"), QStringLiteral("--usb"), root,
                      QStringLiteral("--pace"), QString::number(pace)});
    sim.start();
    if (!sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "kerno-meter-sim did not start\n");
        return 2;
    }
    sim.readLine();
    // Its log of every frame is not wanted here.
    QObject::connect(&sim, &QProcess::readyReadStandardOutput, [&sim] { sim.readAllStandardOutput(); });

    FlashdockContext ctx;
    ctx.LogFolder = home.path();
    ctx.Constants = UpdaterConstants::Read();
    ctx.MakerVendorId = BenchMaker;
    RegistryStore &store = ctx.Registry().store();
    PortTable ports(store, root);
    SysfsFtdiDriver driver(store, ports, root);
    const quint32 id = quint32(BenchMaker) << 16 | 0x2144;
    if (DeviceDetection::FindTargetDevice(driver, id, BenchMaker, ctx.Target, ctx.MemoryMap) != 1 ||
        DeviceDetection::FindDeviceCOMPort(driver, QString(ctx.Target.FTDISerial), BenchMaker, ctx.Target) != 1) {
        std::fprintf(stderr, "the simulated meter was not found below %s\n", qPrintable(root));
        return 2;
    }

    // The firmware's 2048 blocks from its start on, in segments 4 to 6.
    ctx.SegmentTable = FlashSegments::BuildSegmentTable(ctx.MemoryMap);
    for (int offset = 0; offset < FirmwareBytes; offset += BlockBytes) {
        const qint32 address = FirmwareStart + offset;
        SegmentEntry &e = ctx.SegmentTable[size_t(FlashSegments::FindSegment(ctx.SegmentTable, address))];
        if (e.Blocks.empty())
            e.Blocks.assign(1, DataBlock{});
        DataBlock b;
        b.Address = address;
        b.Count = BlockBytes;
        for (int i = 0; i < BlockBytes; ++i)
            b.Data[size_t(i)] = quint8((offset + i) * 131 >> 3);
        e.Blocks.push_back(b);
        e.BlockCount = qint16(e.Blocks.size() - 1);
        e.HasData = e.WriteSegment = true;
    }

    QuietPrompts prompts;
    ctx.prompts = &prompts;
    NoWindow window;
    UploadSteps steps;
    JobSequencer seq(ctx, prompts, steps, window);
    seq.GreetingText = QStringLiteral("ORMEL Bootloader");
    seq.SerialLabel = QStringLiteral("Serial:");
    seq.ActivatedText = QStringLiteral("Bootloader activated");
    seq.ArchiveDigest = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    QtSerialPort serial(ports);
    FlashdockPort port(serial, ctx);
    port.InitForm();
    NoBootView bootView;
    Bootloader boot(ctx, port, driver, seq, bootView);
    TimingView view;
    FirmwareUpload upload(ctx, port, boot, seq, view);
    steps.upload = &upload;
    port.NewCommunicationData = [&boot] { boot.NewCommunicationData(); };

    view.clock.start();
    seq.AddJob(19, 0);
    const bool ended = waitFor([&] { return !prompts.asked.isEmpty(); }, 600000, 20);
    sim.terminate();
    sim.waitForFinished(3000);
    if (!ended || prompts.asked.first() != QLatin1String("Firmware update successfully done!") || view.started < 0 ||
        view.written < 0) {
        std::fprintf(stderr, "the upload did not succeed: %s\n",
                     ended ? qPrintable(prompts.asked.first()) : "no end within 10 minutes");
        return 2;
    }

    const double seconds = double(view.written - view.started) * 1e-9;
    const double measured = FirmwareBytes / seconds;
    const double blockSeconds = (CommandBytes + ReplyBytes) * 10.0 / 115200.0 * pace;
    const double limit = BlockBytes / blockSeconds;
    const double ratio = measured / limit;
    std::printf("bench_firmware_upload: %d bytes in %d-byte blocks into a simulated 2144, 115200 baud x %.2f\n",
                FirmwareBytes, BlockBytes, pace);
    std::printf("  data phase          %8.3f s  (%d data frames sent)\n", seconds, upload.SentBlocks);
    std::printf("  throughput          %8.0f B/s\n", measured);
    std::printf("  round-trip limit    %8.0f B/s  (%d + %d bytes a block at 10 bits a byte)\n", limit, CommandBytes,
                ReplyBytes);
    std::printf("  ratio               %8.3f    (goal 0.9)\n", ratio);
    return ratio >= 0.9 || shortForm ? 0 : 1;
}
