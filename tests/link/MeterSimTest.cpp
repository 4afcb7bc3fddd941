#include "LinkHarness.h"

#include "support/MeterRig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr int SimPort = 7;

struct IntakeForm : RecordingLink {
    CommunicationIntake *intake = nullptr;
    void NewCommunicationData() override { intake->NewCommunicationData(); }
};

// The real chain: QSerialPort on the simulator's pseudo-terminal, the port form, ring, intake, interpreter.
struct SimRig : MeterRig {
    frmCOMx &form = com;
    RecordingLink &main = link;
    QStringList replies; // keyword and line of every reply a handler read
    void beginDataTransfer(int size) { BeginDataTransfer(records, size); }

    SimRig() : MeterRig(SimPort) {
        intake.ReplyRead = [this] {
            if (records.ReplyKeywordLength > 0)
                replies << records.ReplyKeyword + u'|' + records.ReplyLine;
            return false;
        };
    }
    bool waitFor(const std::function<bool()> &done, int ms = EventWaitMs) { return ::waitFor(done, ms); }
    void send(const QString &command) { ASSERT_EQ(form.SendCommand(command, int(command.size())), command.size()); }
};

TEST(MeterSim, RealPortOpensTestsSendsReceivesAndChangesSpeed) {
    SimRig r;
    ASSERT_TRUE(r.startSim());
    EXPECT_TRUE(r.form.TestCOMPort(SimPort));
    EXPECT_FALSE(r.form.TestCOMPort(SimPort + 1)); // not in the port table
    EXPECT_EQ(r.form.GetCOMPort(), 0);
    ASSERT_TRUE(r.form.OpenCOMPort(SimPort));
    EXPECT_EQ(r.form.GetCOMPort(), SimPort);
    EXPECT_TRUE(r.form.TestCOMPort(SimPort)); // closed for the test, open again afterwards
    EXPECT_TRUE(r.port.isOpen());

    r.sim.device.serialNumber = 40711;
    r.send("gsn\r");
    ASSERT_TRUE(r.waitFor([&] { return r.replies.contains("gsn| 40711\r"); }));

    for (qint32 baud : {230400, 256000, 115200}) {
        SCOPED_TRACE(baud);
        ASSERT_TRUE(r.form.SetBaudRate(baud));
        EXPECT_EQ(r.form.GetCOMPort(), SimPort);
        r.replies.clear();
        r.send("GDI\r");
        // The answer ends with the supply lines; "cflash" is its last.
        ASSERT_TRUE(r.waitFor([&] { return r.replies.indexOf(QRegularExpression("cflash\\|.*")) >= 0; }))
            << r.replies.join(',').toStdString();
        ASSERT_EQ(r.replies.size(), 16) << r.replies.join(',').toStdString();
        EXPECT_TRUE(r.replies.first().startsWith("gdi|")); // its line is read as numbers
        EXPECT_EQ(r.replies[1], "sw-rev| : V1.44\r");
        EXPECT_EQ(r.replies[3], "serial| : 40711\r");
        EXPECT_EQ(r.replies[4], "build|  : 1234\r");
        EXPECT_EQ(r.replies[5], "crc|    : 1A2B3C4D\r");
        EXPECT_EQ(r.replies[7], "flash|  : 16\r");
    }
    EXPECT_EQ(r.sim.commandLog, QStringList({"gsn", "GDI", "GDI", "GDI"}));
    EXPECT_EQ(r.records.LinkAliveCounter, 5); // the "gdi" line confirmed

    EXPECT_TRUE(r.form.CloseCOMPort());
    EXPECT_EQ(r.form.GetCOMPort(), 0);
    EXPECT_EQ(r.form.SendCommand("gsn\r", 4), 0);
}

TEST(MeterSim, GoingAwayClosesThePortOnTheNextWrite) {
    SimRig r;
    // Behind a link of the test's own, which goes with the meter: a freed pseudo-terminal's name is soon
    // another process's.
    ASSERT_TRUE(r.plugIn());
    r.meter.unplug();
    EXPECT_EQ(r.form.SendCommand("gds\r", 4), 0);
    EXPECT_EQ(r.form.GetCOMPort(), 0);
    EXPECT_FALSE(r.port.isOpen());
    EXPECT_FALSE(r.form.OpenCOMPort(SimPort));
}

QByteArray pattern(int size) {
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 37 + i / 7) & 0xFF); // every byte value, "d" and CR included
    return b;
}

struct TransferCase {
    const char *name;
    SimFaults faults;
    int blockSize;
    int sequenceAfter; // -1: the transfer failed
    int bytesTaken;
};

TEST(MeterSim, StoredFileTransfersWithFaults) {
    const int size = 1300;
    const TransferCase cases[] = {
        {"clean", {}, 200, 7, size},
        {"largest blocks", {}, 255, 6, size},
        {"chunks and noise", {.chunkMax = 7, .garbageMax = 5, .seed = 11}, 13, 100, size},
        {"bad checksum in block 2", {.badChecksumBlock = 2}, 200, -1, 400},
        {"bad sequence in block 3", {.badSequenceBlock = 3}, 200, -1, 600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SimRig r;
        r.sim.faults = c.faults;
        r.sim.blockSize = c.blockSize;
        SimStoredFile f;
        f.fileId = 3;
        f.data = pattern(size);
        r.sim.device.files << f;
        ASSERT_TRUE(r.startSim());
        ASSERT_TRUE(r.form.OpenCOMPort(SimPort));
        r.beginDataTransfer(size);
        r.send("gsfd 3\r");
        ASSERT_TRUE(r.waitFor([&] { return r.replies.contains("gsfd| 3 end\r"); }));
        EXPECT_TRUE(r.replies.contains("gsfd| 3 begin\r"));
        EXPECT_EQ(r.records.Storage.Transfer.DataSequence, c.sequenceAfter);
        EXPECT_EQ(r.records.Storage.Transfer.DataByteCount, c.bytesTaken);
        EXPECT_EQ(r.records.Storage.Transfer.DownloadData.left(c.bytesTaken), f.data.left(c.bytesTaken));
        // One report at the "begin" line, then one per block taken.
        EXPECT_EQ(r.main.calls.count("data=11"), 1 + (c.bytesTaken + c.blockSize - 1) / c.blockSize);
        EXPECT_TRUE(r.main.calls.contains(c.sequenceAfter < 0 ? "error=10" : "data=10"));
    }
}

// While recording the storage digit climbs to 5, a full memory, and stays there.
TEST(MeterSim, StorageDigitStopsAtFull) {
    SimRig r;
    r.records.DeviceState.FirmwareVersion.Value[0] = 144; // the meter's 1.44: the state word's length
    r.sim.device.state = 11;
    r.sim.device.connect.status |= 1;
    r.sim.device.connect.storageState = 0;
    int highest = 0;
    int polls = 0;
    r.intake.ReplyRead = [&] {
        if (r.records.ReplyKeyword == QLatin1String("gds")) {
            highest = std::max<int>(highest, r.records.DeviceState.StorageState.Value);
            ++polls;
        }
        return false;
    };
    ASSERT_TRUE(r.startSim());
    ASSERT_TRUE(r.form.OpenCOMPort(SimPort));
    r.send(QString("gds\r").repeated(80));
    ASSERT_TRUE(r.waitFor([&] { return polls == 80; })) << polls;
    EXPECT_EQ(highest, 5);
    EXPECT_EQ(r.records.DeviceState.StorageState.Value, 5);
}

// The meter's answers to the mode and key commands reach their handlers: each refreshes the link, "gks"
// also the key state.
TEST(MeterSim, ModeAndKeyRepliesReachTheirHandlers) {
    SimRig r;
    r.sim.device.variant = 2144;
    ASSERT_TRUE(r.startSim());
    ASSERT_TRUE(r.form.OpenCOMPort(SimPort));
    struct Case {
        const char *command;
        const char *keyword; // of the reply a handler read
    };
    // "swm 30" (printing) is a change the meter refuses in its setup state; it answers all the same. (A
    // measuring meter would stream its own confirmations in between.)
    const Case cases[] = {{"swm 20", "swm"},    {"swm 30", "swm"}, {"sks 2000", "sks"},
                          {"sks 00 04", "sks"}, {"gks", "gks"},    {"tks", "tks"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        r.records.LinkAliveCounter = 0;
        r.replies.clear();
        r.send(QString::fromLatin1(c.command) + u'\r');
        ASSERT_TRUE(r.waitFor([&] { return !r.replies.isEmpty(); }));
        EXPECT_EQ(r.replies.value(0).section(u'|', 0, 0), QString::fromLatin1(c.keyword));
        EXPECT_EQ(r.records.LinkAliveCounter, 5);
    }
    EXPECT_EQ(r.sim.device.state, 20);
    EXPECT_EQ(r.records.DeviceState.KeyState, (StateItem<qint16>{4, StateTrue, StateTrue}));
}

// A download goes out at the line's byte rate, and the answer to a state poll sent meanwhile comes between
// its blocks, as a meter's does.
TEST(MeterSim, PacedDownloadAnswersPollsBetweenItsBlocks) {
    const int size = 4000;
    SimRig r;
    r.records.DeviceState.FirmwareVersion.Value[0] = 144;
    r.sim.pace = 1.0;
    SimStoredFile f;
    f.fileId = 3;
    f.data = pattern(size);
    r.sim.device.files << f;
    ASSERT_TRUE(r.startSim());
    ASSERT_TRUE(r.form.OpenCOMPort(SimPort));
    r.beginDataTransfer(size);
    int bytesAtPoll = -1;
    r.intake.ReplyRead = [&, hook = r.intake.ReplyRead] {
        if (bytesAtPoll < 0 && r.records.ReplyKeyword == QLatin1String("gds"))
            bytesAtPoll = r.records.Storage.Transfer.DataByteCount;
        return hook();
    };
    // Held after its first blocks until the poll is in, however late a busy machine lets it go out.
    r.sim.transferGate = [&] { return r.sim.bytesSent < 1000 || r.sim.commandLog.contains("gds"); };
    QElapsedTimer clock;
    clock.start();
    r.send("gsfd 3\r");
    ASSERT_TRUE(r.waitFor([&] { return r.records.Storage.Transfer.DataByteCount >= 400; }));
    r.send("gds\r");
    ASSERT_TRUE(r.waitFor([&] { return r.replies.contains("gsfd| 3 end\r"); }));
    const qint64 elapsed = clock.elapsed();
    // 4000 bytes and 20 block frames at 11520 bytes a second take some 0.36 s.
    EXPECT_GT(elapsed, 300);
    const qsizetype poll = r.replies.indexOf(QRegularExpression("gds\\|.*"));
    ASSERT_GE(poll, 0) << r.replies.join(',').toStdString();
    EXPECT_LT(poll, r.replies.indexOf("gsfd| 3 end\r"));
    EXPECT_GT(bytesAtPoll, 0);
    EXPECT_LT(bytesAtPoll, size) << "the poll's answer came before the last block";
    EXPECT_EQ(r.records.Storage.Transfer.DataSequence, 20);
    EXPECT_EQ(r.records.Storage.Transfer.DownloadData, f.data);

    // The scale stretches the time: three times as long with 3 (only the lower bound holds on a busy machine).
    r.sim.transferGate = {};
    r.sim.pace = 3.0;
    r.beginDataTransfer(size);
    r.replies.clear();
    clock.restart();
    r.send("gsfd 3\r");
    ASSERT_TRUE(r.waitFor([&] { return r.replies.contains("gsfd| 3 end\r"); }));
    EXPECT_GT(clock.elapsed(), 1000);
    EXPECT_EQ(r.records.Storage.Transfer.DownloadData, f.data);
}

TEST(MeterSim, SilenceAfterSomeCommands) {
    SimRig r;
    r.sim.faults.silenceAfter = 1;
    ASSERT_TRUE(r.startSim());
    ASSERT_TRUE(r.form.OpenCOMPort(SimPort));
    r.send("gsn\r");
    ASSERT_TRUE(r.waitFor([&] { return !r.replies.isEmpty(); }));
    r.send("gsn\r");
    ASSERT_TRUE(r.waitFor([&] { return r.sim.commandLog.size() == 2; }));
    // Speaking again, the meter answers the next command behind whatever it sent for the silenced one.
    r.sim.faults.silenceAfter = -1;
    r.send("gso\r");
    ASSERT_TRUE(r.waitFor([&] { return r.replies.indexOf(QRegularExpression("gso\\|.*")) >= 0; }));
    EXPECT_EQ(r.replies.size(), 2) << r.replies.join(',').toStdString();
}

TEST(MeterSim, ProgramPrintsItsPortAndMapsIt) {
    TempEnv env;
    QProcess sim;
    sim.start(QStringLiteral(KERNO_BIN_DIR "/kerno-meter-sim"),
              {"--com", "9", "--variant", "2144", "--firmware", "2.30"});
    ASSERT_TRUE(sim.waitForStarted(EventWaitMs));
    ASSERT_TRUE(waitFor([&] { return sim.canReadLine(); }, EventWaitMs));
    const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
    EXPECT_TRUE(path.startsWith("/dev/pts/")) << path.toStdString();
    RegistryStore store;
    PortTable table(store);
    EXPECT_EQ(table.nodeForPort(9), path);

    LinkHarness h;
    QtSerialPort port(table);
    frmCOMx form(port, h.ring, h.records, h.ctx);
    IntakeForm window;
    window.intake = &h.intake;
    form.CommunicationForm = &window;
    QStringList keywords;
    h.intake.ReplyRead = [&] { keywords << h.records.ReplyKeyword; return false; };
    h.ctx.DebugLevel = 3; // keeps the traffic trace
    ASSERT_TRUE(form.OpenCOMPort(9));
    form.SendCommand("rst\r", 4);
    ASSERT_TRUE(waitFor([&] { return keywords.contains("ormel"); }, EventWaitMs));
    EXPECT_EQ(keywords, QStringList({"rst", "starting", "ormel"}));
    QFile trace(h.ctx.LogFolder + "/kerno_comm.txt");
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    EXPECT_EQ(trace.readAll(), QByteArray("rst\rstarting\rORMEL M214.4 V2.30\r"));

    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(EventWaitMs));
    EXPECT_EQ(PortTable(store).portForNode(path), 0);
}

} // namespace
