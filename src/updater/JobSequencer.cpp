/*
 * Runs queued jobs one at a time from a timer. The click handlers queue a whole chain of jobs, and
 * each tick calls the current job's step once; a step that returns 0 stays current and is called
 * again. A failed confirmation, index download or placement clears the queue, so the upload behind
 * it never starts. TimerTag guards against a step being entered again while a message box runs the
 * event loop, and afterStep releases it and carries out a session end that arrived meanwhile.
 */
#include "updater/JobSequencer.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "platform/Prompts.h"
#include "updater/FlashdockContext.h"
#include "updater/UpdaterSteps.h"

JobSequencer::JobSequencer(FlashdockContext &ctx, Prompts &prompts, UpdaterSteps &steps, SequencerWindow &window,
                           QObject *parent)
    : QObject(parent), m_ctx(ctx), m_prompts(prompts), m_steps(steps), m_window(window) {
    JobTimer.setInterval(NormalInterval);
    connect(&JobTimer, &QTimer::timeout, this, &JobSequencer::JobTimerTick);
    JobTimer.start();
}

void JobSequencer::log(const QString &text) const {
    m_ctx.WriteLog(LogTime() + text);
}

void JobSequencer::Load() {
    // The digest of the empty text: no archive read yet.
    ArchiveDigest = QStringLiteral("D41D8CD98F00B204E9800998ECF8427E");
    GreetingText = QStringLiteral("ORMEL Bootloader");
    SerialLabel = QStringLiteral("Serial:");
    ActivatedText = QStringLiteral("Bootloader activated");
    FirmwareFolder = m_ctx.ProgramFolder;
    log(QStringLiteral(": Application started"));
    m_ctx.BootloaderActive = false;
    // Tells the load job where the path came from: 0 for the command line, 1 for the default file.
    int argument = 1;
    if (m_ctx.Settings.CommandLineFirmwareFileSet) {
        FirmwareFilePath = m_ctx.Settings.CommandLineFirmwareFile;
        argument = 0;
    } else {
        FirmwareFilePath = FirmwareFolder + QStringLiteral("/Firmware.dat");
    }
    FirmwareFileTitle = FileTitle(FirmwareFilePath);
    AddJob(20, argument);
}

bool JobSequencer::AddJob(int job, int argument) {
    // The read index rests on the entry last taken, so equal indexes mean empty. One slot
    // therefore stays unused: a queue of size 8 holds 7 jobs.
    const int next = (m_writeIndex + 1) % QueueSize;
    if (next == m_readIndex) {
        log(QStringLiteral(": frmProgramKerno.AddJob.Error: job queue full - job %1 dropped").arg(job));
        return false;
    }
    m_writeIndex = next;
    m_queue[m_writeIndex] = {qint16(job), qint16(argument)};
    // The timer stops itself when it finds no work, so a new job has to start it again.
    if (!JobTimer.isActive())
        JobTimer.start();
    return true;
}

// Also drops the current job, so a step that calls this isn't repeated.
void JobSequencer::ClearJobs() {
    m_readIndex = m_writeIndex;
    m_currentJob = 0;
}

bool JobSequencer::CreateShutDownJob() {
    m_ctx.ApplicationState = 1; // a message now would hold the end
    ClearJobs();
    // The argument counts ticks: the window is unloaded on the third one.
    AddJob(1, 3);
    return true;
}

QList<JobSequencer::JobEntry> JobSequencer::PendingJobs() const {
    QList<JobEntry> out;
    for (int i = m_readIndex; i != m_writeIndex;) {
        i = (i + 1) % QueueSize;
        out.append(m_queue[i]);
    }
    return out;
}

// Returns 1 to go on or 2 to stop, never 0, so the question is asked once. The upload buttons are
// disabled only after consent.
int JobSequencer::ConfirmUpdate() {
    const QString title = QStringLiteral("Firmware Update");
    if (m_prompts.MsgBox(QStringLiteral("Do you really want to update the device firmware?"),
                         Prompts::vbOKCancel | Prompts::vbExclamation, title) != Prompts::vbOK)
        return 2;
    m_prompts.MsgBox(QStringLiteral("Please do not unconnect the device during update processing!"),
                     Prompts::vbOKOnly | Prompts::vbExclamation, title);
    m_window.DisableUploadButtons();
    return 1;
}

// Any other start mode queues no placement, and the upload follows directly.
void JobSequencer::queuePlacement() {
    switch (m_ctx.Settings.StartMode) {
    case 0:
        AddJob(16, 0);
        break;
    case 1:
        AddJob(14, 0);
        break;
    case 2:
        AddJob(15, 0);
        break;
    default:
        break;
    }
}

// The order matters: placement compares the archive with the device's index, so job 13 has to come
// before it. A device without an index gets only the confirmation and job 19.
void JobSequencer::UploadFirmwareClick() {
    AddJob(2, 0);
    if (m_ctx.MemoryMap.ImageIndexSize <= 0) {
        AddJob(19, 0);
        return;
    }
    AddJob(13, 0);
    queuePlacement();
    AddJob(18, 0);
}

void JobSequencer::UploadImagesClick() {
    AddJob(2, 0);
    if (m_ctx.MemoryMap.ImageIndexSize > 0)
        AddJob(13, 0);
    queuePlacement();
    AddJob(17, 0);
}

void JobSequencer::ExitClick() {
    if (m_ctx.BootloaderActive)
        AddJob(10, 0);
    else
        RequestShutDown();
}

void JobSequencer::EndSession() {
    if (m_unloaded)
        return;
    // With no step running the exit can start at once. Otherwise it waits for afterStep, and the
    // open windows are closed so that the step can return.
    if (!TimerTag) {
        ExitClick();
        return;
    }
    m_endSession = true;
    m_ctx.ApplicationState = 1; // a message now would hold the end
    m_window.CloseOtherWindows();
}

void JobSequencer::JobTimerTick() {
    // A message box or dialog inside a step lets the event loop run: its ticks do nothing, except closing
    // the boxes once the session ends.
    if (TimerTag) {
        if (m_endSession)
            m_window.CloseOtherWindows();
        return;
    }
    TimerTag = true;
    // A new job is taken only when the last one has ended, and its first step runs in the same
    // tick.
    if (m_currentJob == 0 && m_readIndex != m_writeIndex) {
        m_readIndex = (m_readIndex + 1) % QueueSize;
        m_currentJob = m_queue[m_readIndex].Job;
        m_currentArgument = m_queue[m_readIndex].Argument;
    }
    runCurrentJob();
    afterStep();
}

void JobSequencer::ShowOutsideJobs(const std::function<void()> &message) {
    // Inside a step the tag belongs to that step; clearing it here would let ticks in before the
    // step has returned.
    if (TimerTag) {
        message();
        return;
    }
    TimerTag = true;
    message();
    afterStep();
}

// Gives an upload job an additional step as soon as a reply is in, without waiting for the next
// tick. Other jobs are left to the timer, which matters where a step counts its timeout in calls.
void JobSequencer::ReplyArrived() {
    if (TimerTag || m_unloaded || m_currentJob < 17 || m_currentJob > 19)
        return;
    TimerTag = true;
    m_extraStep = true;
    runCurrentJob();
    m_extraStep = false;
    afterStep();
}

void JobSequencer::afterStep() {
    // The shutdown job's last tick has unloaded the window; its tag stays set.
    if (m_unloaded)
        return;
    TimerTag = false;
    if (m_endSession) {
        m_endSession = false;
        ExitClick();
    }
}

void JobSequencer::endJob() {
    m_currentJob = 0;
}

void JobSequencer::message(const QString &text) {
    m_prompts.MsgBox(text, Prompts::vbOKOnly, QString::fromLatin1(FlashdockContext::ProgramName));
}

// The bit values must match ImagePlacement::Failure. A value of 6 shows the first two messages one
// after the other.
void JobSequencer::placementMessages(int bits, bool withFixedLocation) {
    if (bits & 2)
        message(QStringLiteral("Not enough internal flash memory!"));
    if (bits & 4)
        message(QStringLiteral("Not enough external flash memory!"));
    if (withFixedLocation && (bits & 8))
        message(QStringLiteral("Unable to use fixed memory location!"));
}

void JobSequencer::runCurrentJob() {
    switch (m_currentJob) {
    // Reached only with an empty queue, as the tick would otherwise have taken a job.
    case 0:
        JobTimer.setInterval(NormalInterval);
        JobTimer.stop();
        break;
    case 1:
        if (m_currentArgument != 0) {
            --m_currentArgument;
            if (m_currentArgument == 0) {
                m_window.UnloadOtherForms();
                log(QStringLiteral(": Application stopped"));
                JobTimer.stop();
                m_unloaded = true;
                m_window.UnloadWindow();
            }
        }
        break;
    case 2: {
        const int r = ConfirmUpdate();
        if (r == 1) {
            endJob();
        } else if (r != 0) {
            endJob();
            ClearJobs();
        }
        break;
    }
    case 10:
        if (const int r = m_steps.ResetDevice(); r != 0) {
            // A failed restart still ends the program.
            endJob();
            RequestShutDown();
        }
        break;
    case 13:
        if (const int r = m_steps.DownloadImageIndex(); r == 1) {
            endJob();
        } else if (r != 0) {
            // The job is still current while the box is open; TimerTag keeps ticks from running it
            // again.
            message(QStringLiteral("Can't get memory information from ") + m_ctx.FirmwareInfo.DeviceDescription +
                    QStringLiteral("!"));
            endJob();
            ClearJobs();
        }
        break;
    case 14:
    case 15: {
        // Job 15 places all images anew and job 14 keeps the unchanged ones; only job 15 reports a
        // fixed location that couldn't be used.
        const bool all = m_currentJob == 15;
        if (const int r = m_steps.PlaceImages(all ? 1 : 0); r == 1) {
            endJob();
        } else if (r != 0) {
            placementMessages(r, all);
            endJob();
            ClearJobs();
        }
        break;
    }
    case 16:
        if (const int r = m_steps.PlaceImages(m_currentArgument); r == 1) {
            endJob();
        } else if (r != 0) {
            // The automatic placement tries all images once more before it reports.
            if (m_currentArgument == 0) {
                // The job stays current, so the next tick calls it with 1. Placing everything anew
                // can succeed where kept images had split the free pages into runs that were too
                // short.
                m_currentArgument = 1;
            } else {
                placementMessages(r, true);
                endJob();
                ClearJobs();
            }
        }
        break;
    case 17:
    case 18:
    case 19: {
        const int mode = m_currentJob == 17 ? 2 : m_currentJob == 18 ? 3 : 1;
        // Success and failure both end the job and leave the queue alone, since the upload is the
        // last job of either click chain.
        if (m_steps.UploadFirmware(mode) != 0)
            endJob();
        break;
    }
    case 20:
        if (m_steps.LoadFirmwareFromFile(m_currentArgument) != 0)
            endJob();
        break;
    default:
        // A job number nobody runs would block the queue for good.
        log(QStringLiteral(": frmProgramKerno.JobTimer.Error: unknown job %1").arg(m_currentJob));
        endJob();
        break;
    }
}
