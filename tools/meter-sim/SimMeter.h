#pragma once

#include "meter-sim/SimDevice.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QRandomGenerator>
#include <QStringList>
#include <functional>

class QSocketNotifier;
class QTimer;

// A meter on the master side of a pseudo-terminal. Commands (text ended by CR) are looked up in a
// command table that each feature file fills (SimInfo.cpp, SimStorage.cpp, ...); handlers answer
// through the reply functions, which apply the fault settings.
class SimMeter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(SimMeter &sim, const QString &keyword, const QStringList &args)>;

    explicit SimMeter(QObject *parent = nullptr);
    ~SimMeter() override;

    // Opens the pseudo-terminal in raw mode; false when that fails.
    bool start();
    // The meter goes away: both sides of the pseudo-terminal are closed.
    void stop();
    bool running() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }

    // Keywords are matched in lower case.
    void registerCommand(const QString &keyword, Handler handler);
    // The handler registered so far (empty when none), so a feature can build on another's.
    Handler commandHandler(const QString &keyword) const { return m_commands.value(keyword.toLower()); }

    // Takes the received bytes before the text protocol sees them (the bootloader); true when taken.
    std::function<bool(const QByteArray &)> rawInput;

    SimDeviceModel device;
    SimFaults faults;
    QStringList commandLog;   // every command received, without its CR
    QStringList commandsLost; // every command lost on the way (SimFaults::lostCommands, lineQuiet)
    qint64 bytesSent = 0;     // every byte written to the line, so a reader can tell it has read all
    int blockSize = 200;      // data bytes per binary block, 0 to 255
    // > 0: everything goes out at the line's byte rate (its speed / 10), the time stretched by this scale
    // (1 as a real meter, 0.1 ten times faster); 0 sends as fast as the reader takes it.
    double pace = 0;

    // Replies
    void sendLine(const QString &text);
    // A download: its lines and blocks go out one at a time behind whatever else is queued, so the replies to
    // commands that arrive meanwhile (the program's state polls) come between the blocks.
    void sendTransferLine(const QString &text);
    void sendBlock(int sequence, const QByteArray &data, int blockIndex);
    // Asked before each piece of a download goes out: while it answers false the download waits where it is
    // (replies still go out, and the next one sets the line going again), so a test can hold it at a point.
    std::function<bool()> transferGate;
    // Drops what of the downloads has not been queued for output yet.
    void cancelTransfer() { m_transfer.clear(); }
    void sendRaw(const QByteArray &bytes);
    // Writes at once, past the pacing and chunking (for output that keeps its own time).
    void sendUnpaced(const QByteArray &bytes);
    // Bytes per second of the line at the speed the meter runs.
    int byteRate() const;
    // Runs later on the event loop (a reply that comes after a pause, such as after a reset).
    void later(int ms, std::function<void()> action);
    // What is queued for the line; not what a slow link holds back (SimFaults::lineDelayMs), which never ends while
    // the program polls.
    qsizetype pendingOutput() const;
    // The first `count` reply lines held on the link (SimFaults::heldLines) go out, in the order they were answered.
    void releaseHeldLines(int count);
    // The first held reply line of that keyword goes out, past those held before it.
    void releaseHeldLine(const QString &keyword);
    qsizetype heldLineCount() const { return m_held.size(); }
    bool silenced() const { return faults.silenceAfter >= 0 && commandLog.size() > faults.silenceAfter; }

    // Lines the meter prints at power-on and after a reset.
    void sendStartupLines();

signals:
    void commandReceived(const QString &line);

private:
    void onReadable();
    void onWritable();
    void flushSome();
    void sendDelayed();
    void kick();
    bool paced() const { return pace > 0 || faults.chunkMax > 0; }
    void handleCommand(const QByteArray &line);
    bool lostOnTheLink(const QString &line);
    bool commandLost(const QString &line);
    static QString keywordOf(const QString &line);
    QByteArray noise();

    int m_master = -1;
    int m_slave = -1; // kept open so the master never sees a hang-up while no client is there
    QString m_slavePath;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QTimer *m_chunkTimer = nullptr;
    QByteArray m_input;
    bool m_withholding = false; // replies of the command being carried out are dropped
    QByteArray m_output;
    QList<QByteArray> m_transfer; // pieces of downloads not yet queued for output
    QList<QByteArray> m_held;     // reply lines held on the link
    struct Delayed {
        qint64 dueMs = 0;
        QByteArray bytes;
    };
    QList<Delayed> m_delayed; // reply lines on a slow link (SimFaults::lineDelayMs), oldest first
    QTimer *m_delayTimer = nullptr;
    QElapsedTimer m_delayClock;
    QElapsedTimer m_paceClock; // since the output last began after a pause
    qint64 m_paceSent = 0;     // bytes written since then
    QMap<QString, Handler> m_commands;
    QRandomGenerator m_rng;
};

// Feature registration; each lives in its own file.
void registerInfoCommands(SimMeter &sim);
void registerStorageCommands(SimMeter &sim);
void registerConnectCommands(SimMeter &sim);
// The supply, temperature and accessory lines that end the device information.
void sendSupplyInformation(SimMeter &sim);
void registerLiveCommands(SimMeter &sim);    // SimLive.cpp
void registerStateCommands(SimMeter &sim);   // SimState.cpp
void registerSessionCommands(SimMeter &sim); // after the others: its "rst" replaces the plain one
