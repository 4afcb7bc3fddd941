// One stored measurement of several MB downloaded from the simulated meter (its own process, paced at the
// line's byte rate, time scaled) from job 13 through the real port and the receive chain wired to the session as
// the program wires it (the intake ends its pass where the session says) to the complete local data file. Prints the
// wall time against the wire time of the bytes sent, the process CPU time and the longest stall of the event loop; ends
// with 1 when wall time exceeds 1.05 x the wire time or the CPU time 5 % of it.

#include "ShortForm.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/LocalFiles.h"
#include "link/ReceiveRing.h"
#include "link/frmCOMx.h"
#include "platform/PortTable.h"
#include "platform/QtSerialPort.h"
#include "platform/RegistryStore.h"
#include "session/ReceiveChain.h"
#include "session/Session.h"
#include "session/SessionPorts.h"
#include "session/WindowViews.h"
#include "storage/StorageJobs.h"

#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

constexpr int BenchPort = 41;
// 3 MiB; 128 KiB in the short form.
int DataBytes = 3 * 1024 * 1024;
constexpr double PaceScale = 0.1; // ten times the line rate
constexpr int BlockData = 200;     // the simulator's bytes per block
constexpr int BlockOverhead = 7;   // header 5, checksum, CR

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// What the window shows of the transfer: the list filled, the bar taken away at the end of the download, the
// measurement's row marked downloaded.
struct BenchWindow : StorageListView, ProgressView {
    bool listed = false;
    bool ended = false;
    bool downloaded = false;
    void UpdateStorageFileList() override { listed = true; }
    void DisplayTempFileState(int, int state) override { downloaded = downloaded || state == 4; }
    void DisplayProgressBar(int value, int) override { ended = ended || value == 0; }
};

} // namespace

constexpr qint32 BenchSerial = 40711;

int main(int argc, char **argv) {
    const bool shortForm = TakeShortSwitch(argc, argv);
    if (shortForm)
        DataBytes = 128 * 1024;
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QCoreApplication app(argc, argv);

    QProcess sim;
    sim.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/kerno-meter-sim"));
    sim.setArguments({QStringLiteral("--pace"), QString::number(PaceScale), QStringLiteral("--large-measurement"),
                      QString::number(DataBytes)});
    sim.start();
    if (!sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "kerno-meter-sim did not start\n");
        return 2;
    }
    const QString slave = QString::fromLocal8Bit(sim.readLine()).trimmed();

    AppContext ctx;
    ctx.LogFolder = home.path();
    ctx.AppDataFolder = home.path();
    LinkRecords records;
    ReceiveRing ring;
    RegistryStore store;
    PortTable table(store);
    table.setMapping(slave, BenchPort);
    QtSerialPort port(table);
    frmCOMx com(port, ring, records, ctx);
    BenchWindow window;
    DeviceStateView state;
    ToolButtonView buttons;
    SetupTableView setup;
    MeasurementViews measurement;
    ServicePanelView service;
    WindowTimersView timers;
    NoDevices devices;
    Session session(ctx, records, ring, com,
                    WindowViews{state, buttons, setup, measurement, window, window, service, timers}, devices);
    ReceiveChain chain(ctx, records, ring, session);
    com.CommunicationForm = &session;
    com.InitForm();
    if (!com.OpenCOMPort(BenchPort)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(slave));
        return 2;
    }
    records.DeviceState.FirmwareVersion.Value[0] = 230;
    auto send = [&com](const QString &c) { com.SendCommand(c + u'\r', int(c.size()) + 1); };
    send(QStringLiteral("gfi"));
    if (!waitFor([&] { return window.listed; }, 10000, 20)) {
        std::fprintf(stderr, "no file list\n");
        return 2;
    }
    int index = 0;
    for (size_t i = 1; i < records.Storage.StorageFiles.size(); ++i)
        if (records.Storage.StorageFiles[i].FileSize == DataBytes)
            index = int(i);
    if (index == 0) {
        std::fprintf(stderr, "the large measurement is not listed\n");
        return 2;
    }

    // The jobs the transfer queues wait: no job timer runs here.
    StorageJobs jobs(ctx, records,
                     StorageJobShared{session.ReplyAcknowledge, session.AutoExport, session.DownloadMeasurementID,
                                      session.DownloadWatchdog},
                     StorageJobPorts{send, [&session](qint16 job, qint32 a) { return session.AddJob(job, a); },
                                     [](int) {}, [](bool) {}, [](const QString &) {}, [] { return -1; },
                                     [](const QString &) {}, [] {}, [](int) {}, [] { return qint64(100); },
                                     [&] { return LocalFileContext{ctx, BenchSerial, QString(), 230, 2141, QString()}; }});

    // The longest gap between the ticks of a 10 ms timer is the longest time the loop did not run.
    QElapsedTimer loopClock;
    qint64 lastTick = 0;
    qint64 longestStall = 0;
    QTimer probe;
    probe.setInterval(10);
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = loopClock.nsecsElapsed();
        longestStall = std::max(longestStall, now - lastTick - 10000000);
        lastTick = now;
    });

    const double cpuBefore = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    loopClock.start();
    probe.start();
    // The download job acts on the file its request handed it, of the meter answering: as job 11 hands it over.
    records.DeviceState.ConnectState = 2;
    records.DeviceState.DeviceType = 2141;
    records.DeviceState.DeviceSerialNumber.Store(BenchSerial);
    const StorageFileRecord &file = records.Storage.StorageFiles[size_t(index)];
    jobs.HandedForFile.push_back({MeterIdentity{2141, BenchSerial}, file.FileID, file.MeasurementID});
    qint32 argument = index;
    // The job is stepped as the job timer steps it, until the download began.
    QTimer jobTick;
    jobTick.setInterval(100);
    int jobResult = 0;
    QObject::connect(&jobTick, &QTimer::timeout, [&] {
        if (jobResult == 0)
            jobResult = jobs.DownloadMeasurementFile(argument);
    });
    jobTick.start();
    const bool finished = waitFor([&] { return window.ended || jobResult == 2; }, 600000, 20);
    jobTick.stop();
    const double wallSeconds = double(wall.nsecsElapsed()) * 1e-9;
    const double cpuSeconds = processCpuSeconds() - cpuBefore;
    probe.stop();

    const QString path = GetTmpMeasurementFileName(LocalFileContext{ctx, BenchSerial, QString(), 230, 2141, QString()},
                                                   records.Storage.StorageFiles, index);
    if (!finished || jobResult == 2 || !window.downloaded || QFileInfo(path).size() != DataBytes) {
        std::fprintf(stderr, "the download did not complete\n");
        return 2;
    }
    const qint64 blocks = (DataBytes + BlockData - 1) / BlockData;
    const qint64 wireBytes = DataBytes + blocks * BlockOverhead;
    const double wireSeconds = double(wireBytes) / (115200.0 / 10.0) * PaceScale;
    const double ratio = wallSeconds / wireSeconds;
    const double cpuShare = cpuSeconds / wireSeconds;
    std::printf("bench_download: %d data bytes, %lld on the wire at 11520 B/s x %.2f\n", DataBytes,
                static_cast<long long>(wireBytes), PaceScale);
    std::printf("  wire time      %8.3f s\n", wireSeconds);
    std::printf("  wall time      %8.3f s  (%.3f x wire, limit 1.05)\n", wallSeconds, ratio);
    std::printf("  process CPU    %8.3f s  (%.2f %% of wire, limit 5 %%)\n", cpuSeconds, cpuShare * 100.0);
    std::printf("  longest stall  %8.3f ms\n", double(longestStall) * 1e-6);
    sim.terminate();
    sim.waitForFinished(3000);
    return (ratio <= 1.05 && cpuShare < 0.05) || shortForm ? 0 : 1;
}
