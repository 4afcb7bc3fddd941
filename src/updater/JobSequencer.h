#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtGlobal>
#include <functional>

struct FlashdockContext;
class Prompts;
class UpdaterSteps;

// What the sequencer asks of the updater window.
class SequencerWindow {
public:
    virtual ~SequencerWindow() = default;
    // After a confirmed update only Exit remains.
    virtual void DisableUploadButtons() = 0;
    // Unloads every other window (the port form closes its port on unload).
    virtual void UnloadOtherForms() = 0;
    // The program's own unload of the updater window, which ends the program.
    virtual void UnloadWindow() = 0;
    // Closes the open message boxes and dialogs as their Cancel (or only) button would.
    virtual void CloseOtherWindows() {}
};

// The updater window's job queue: a ring of 16 entries drained one step per tick of JobTimer. Buttons and
// the close box only queue jobs; each job runs a step function until it ends, and this class decides
// what follows each result.
class JobSequencer : public QObject {
    Q_OBJECT
public:
    struct JobEntry {
        qint16 Job = 0;
        qint16 Argument = 0;
    };
    static constexpr int QueueSize = 16;
    static constexpr int NormalInterval = 100; // ms
    static constexpr int DeviceInterval = 25;  // ms, while a device step talks to the bootloader

    JobSequencer(FlashdockContext &ctx, Prompts &prompts, UpdaterSteps &steps, SequencerWindow &window,
                 QObject *parent = nullptr);

    // Texts and paths the window sets at load for the other parts.
    QString GreetingText;
    QString SerialLabel;
    QString ActivatedText;
    QString FirmwareFilePath;
    QString FirmwareFileTitle;
    QString FirmwareFolder;
    QString ArchiveDigest;

    // The window's load without its geometry: texts, the start log line and the archive loading job.
    void Load();

    // Queues a job; refuses (and logs) a 16th pending one, which would make the ring look empty.
    bool AddJob(int job, int argument);
    // Drops every pending job and ends the current one.
    void ClearJobs();
    // Drops everything and queues the shutdown countdown; true.
    bool CreateShutDownJob();
    void RequestShutDown() { CreateShutDownJob(); }
    // Job 2: 1 on OK (upload buttons disabled), 2 on Cancel.
    int ConfirmUpdate();

    // The three buttons; the close box does what Exit does.
    void UploadFirmwareClick();
    void UploadImagesClick();
    void ExitClick();
    // The end of the user's session (a termination signal): Exit's path. A step that waits on a message
    // box or dialog would hold it off, so the boxes are closed, the ones that follow too, and Exit's path
    // runs once that step has returned.
    void EndSession();

    // Device steps call this when they start; the queue runs fast until it is empty.
    void SetDeviceTicks() { JobTimer.setInterval(DeviceInterval); }

    void JobTimerTick();
    // Shows a message of the program's own outside the jobs (the start's word on the settings file): the ticks
    // wait while it is open, as they do for a step's own message, so that no job's dialog opens over it.
    void ShowOutsideJobs(const std::function<void()> &message);
    // The receive handler has completed a reply frame: an upload step runs at once, inside the tick's
    // guard, so that the next block leaves without waiting for the tick. Time-outs count ticks only.
    void ReplyArrived();
    // True while such an extra step runs.
    bool ExtraStep() const { return m_extraStep; }

    int CurrentJob() const { return m_currentJob; }
    int CurrentArgument() const { return m_currentArgument; }
    // The jobs waiting, oldest first.
    QList<JobEntry> PendingJobs() const;

    QTimer JobTimer;
    bool TimerTag = false; // set while a tick is inside a step function

private:
    void runCurrentJob();
    void afterStep();
    void endJob();
    void placementMessages(int bits, bool withFixedLocation);
    void message(const QString &text);
    void queuePlacement();
    void log(const QString &text) const;

    FlashdockContext &m_ctx;
    Prompts &m_prompts;
    UpdaterSteps &m_steps;
    SequencerWindow &m_window;
    JobEntry m_queue[QueueSize];
    int m_readIndex = 0;
    int m_writeIndex = 0;
    int m_currentJob = 0;
    int m_currentArgument = 0;
    bool m_unloaded = false;
    bool m_extraStep = false;
    bool m_endSession = false;
};
