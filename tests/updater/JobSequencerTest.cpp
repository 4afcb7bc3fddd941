/*
 * Drives a JobSequencer by hand: jobs are queued through its click handlers or AddJob,
 * JobTimerTick is called directly instead of waiting for the timer, and the recorded step calls,
 * window calls, prompts and log are compared with expected lists. A tick takes the next job or
 * calls the current one's step again. The steps' scripted results steer the sequence: 0 keeps a
 * job current for another tick, while other values end it or report failure bits. Results are
 * scripted under the exact text of the call, such as "PlaceImages 0", and must be queued before
 * the tick that makes that call.
 */
#include "UpdaterRig.h"

#include <gtest/gtest.h>
#include <utility>

namespace {

// Members are built in declaration order, so steps and window must stay above seq, which is
// constructed with them. A test that scripts no prompt answer still gets past the confirmation
// question.
struct SequencerRig : UpdaterContext {
    RecordingSteps steps;
    RecordingWindow window;
    JobSequencer seq{ctx, prompts, steps, window};

    // Ticks until the queue is empty (at most limit ticks).
    void drain(int limit = 50)
    {
        // Both conditions are needed: a busy job has left the queue but is still current, so an
        // empty queue alone would end the loop too early. Reaching the limit reports nothing; the
        // expectations after the call have to notice it. The loop also ends before the extra tick
        // that finds nothing to do and stops the timer.
        for (int i = 0; i < limit && (seq.CurrentJob() != 0 || !seq.PendingJobs().isEmpty()); ++i)
            seq.JobTimerTick();
    }
    // Job numbers from front to back, without the job that is current.
    QList<int> pendingJobs() const
    {
        QList<int> out;
        for (const auto &e : seq.PendingJobs())
            out.append(e.Job);
        return out;
    }
};

TEST(JobSequencer, LoadQueuesTheArchiveJob)
{
    SequencerRig r;
    r.seq.Load();
    EXPECT_EQ(r.pendingJobs(), QList<int>({20}));
    // The argument tells the two sources apart: 1 for the default file in the program folder, 0
    // for a file given on the command line. It reaches the step unchanged, hence
    // "LoadFirmwareFromFile 1" below.
    EXPECT_EQ(r.seq.PendingJobs().first().Argument, 1);
    EXPECT_EQ(r.seq.FirmwareFilePath, r.ctx.ProgramFolder + QStringLiteral("/Firmware.dat"));
    EXPECT_EQ(r.seq.FirmwareFileTitle, QStringLiteral("Firmware.dat"));
    EXPECT_EQ(r.seq.GreetingText, QStringLiteral("ORMEL Bootloader"));
    EXPECT_TRUE(r.log().contains(QStringLiteral(": Application started\r\n")));
    r.drain();
    EXPECT_EQ(r.steps.calls, QStringList({QStringLiteral("LoadFirmwareFromFile 1")}));

    SequencerRig given;
    // The space in the folder name checks that path and title come through whole.
    given.ctx.Settings.CommandLineFirmwareFile = QStringLiteral("/data/Fw Dir/Kerno.SFW");
    given.ctx.Settings.CommandLineFirmwareFileSet = true;
    given.seq.Load();
    EXPECT_EQ(given.seq.PendingJobs().first().Argument, 0);
    EXPECT_EQ(given.seq.FirmwareFilePath, QStringLiteral("/data/Fw Dir/Kerno.SFW"));
    EXPECT_EQ(given.seq.FirmwareFileTitle, QStringLiteral("Kerno.SFW"));
}

TEST(JobSequencer, ButtonsQueueJobsByImageIndexAndStartMode)
{
    struct Case {
        const char *button;
        int imageIndexSize;
        int startMode;
        QList<int> jobs;
    };
    // Job 2 comes first in each row. Job 13 is added only for an index size above 0, so -1 counts
    // as none. Start modes 0, 1 and 2 choose job 16, 14 or 15, and 7 adds no placement job.
    // Firmware without an index skips placement and ends in 19, with an index in 18; images end in
    // 17 either way. So firmware, size 8, mode 2 gives 2, 13, 15, 18.
    const Case cases[] = {
        {"firmware", 0, 0, {2, 19}},      {"firmware", -1, 1, {2, 19}},     {"firmware", 8, 0, {2, 13, 16, 18}},
        {"firmware", 8, 1, {2, 13, 14, 18}}, {"firmware", 8, 2, {2, 13, 15, 18}}, {"firmware", 8, 7, {2, 13, 18}},
        {"images", 8, 0, {2, 13, 16, 17}},  {"images", 8, 2, {2, 13, 15, 17}},  {"images", 0, 1, {2, 14, 17}},
        {"images", 0, 0, {2, 16, 17}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 size %2 mode %3").arg(c.button).arg(c.imageIndexSize).arg(c.startMode).toStdString());
        SequencerRig r;
        r.ctx.MemoryMap.ImageIndexSize = c.imageIndexSize;
        r.ctx.Settings.StartMode = c.startMode;
        if (QByteArray(c.button) == "firmware")
            r.seq.UploadFirmwareClick();
        else
            r.seq.UploadImagesClick();
        EXPECT_EQ(r.pendingJobs(), c.jobs);
        for (const auto &e : r.seq.PendingJobs())
            EXPECT_EQ(e.Argument, 0);
    }
}

TEST(JobSequencer, ConfirmationOkRunsTheSequenceCancelDropsIt)
{
    SequencerRig ok;
    ok.ctx.MemoryMap.ImageIndexSize = 4;
    ok.prompts.answers = {Prompts::vbOK};
    ok.seq.UploadFirmwareClick();
    ok.drain();
    EXPECT_EQ(ok.questions(), QStringList({QStringLiteral("Do you really want to update the device firmware?"),
                                           QStringLiteral("Please do not unconnect the device during update processing!")}));
    EXPECT_EQ(ok.prompts.asked[0].buttons, Prompts::vbOKCancel | Prompts::vbExclamation);
    EXPECT_EQ(ok.prompts.asked[0].title, QStringLiteral("Firmware Update"));
    EXPECT_EQ(ok.prompts.asked[1].buttons, Prompts::vbOKOnly | Prompts::vbExclamation);
    EXPECT_EQ(ok.window.calls, QStringList({QStringLiteral("DisableUploadButtons")}));
    // With index size 4 and the default start mode the queue is 2, 13, 16, 18; the last three make
    // these calls in this order.
    EXPECT_EQ(ok.steps.calls, QStringList({QStringLiteral("DownloadImageIndex"), QStringLiteral("PlaceImages 0"),
                                           QStringLiteral("UploadFirmware 3")}));

    // The upload jobs are already queued behind the question, so the empty step list shows that
    // Cancel removes them instead of merely ending job 2.
    SequencerRig cancel;
    cancel.prompts.answers = {Prompts::vbCancel};
    cancel.seq.UploadFirmwareClick();
    cancel.drain();
    EXPECT_EQ(cancel.questions().size(), 1);
    EXPECT_TRUE(cancel.window.calls.isEmpty());
    EXPECT_TRUE(cancel.steps.calls.isEmpty());
    EXPECT_EQ(cancel.seq.CurrentJob(), 0);
}

TEST(JobSequencer, ExitWithoutBootloaderStopsOnTheThirdTick)
{
    SequencerRig r;
    r.seq.UploadImagesClick(); // pending work is dropped
    r.seq.JobTimerTick();      // the confirmation job runs (OK)
    r.seq.ExitClick();
    // Exit replaces the placement and upload jobs left after the confirmation, where an active
    // bootloader would have it append to them.
    EXPECT_EQ(r.pendingJobs(), QList<int>({1}));
    r.seq.JobTimerTick();
    r.seq.JobTimerTick();
    EXPECT_FALSE(r.log().contains(QStringLiteral(": Application stopped")));
    // Filtering leaves out DisableUploadButtons, which the confirmation has already recorded.
    EXPECT_TRUE(r.window.calls.filter(QStringLiteral("Unload")).isEmpty());
    r.seq.JobTimerTick();
    EXPECT_TRUE(r.log().contains(QStringLiteral(": Application stopped\r\n")));
    EXPECT_EQ(r.window.calls.filter(QStringLiteral("Unload")),
              QStringList({QStringLiteral("UnloadOtherForms"), QStringLiteral("UnloadWindow")}));
    EXPECT_FALSE(r.seq.JobTimer.isActive());
    r.seq.JobTimerTick(); // nothing runs after the unload
    EXPECT_EQ(r.log().count(QStringLiteral(": Application stopped")), 1);
    EXPECT_TRUE(r.steps.calls.isEmpty());
}

// A termination signal while a step waits on its message box: the box is closed, and so is each one the
// step shows after it; the shutdown follows once the step has returned, with the rest of the queue dropped.
TEST(JobSequencer, EndOfSessionInsideABoxClosesItThenShutsDown)
{
    SequencerRig r;
    r.seq.Load();
    // Job 13 would show up as DownloadImageIndex if the shutdown failed to drop the queue.
    r.seq.AddJob(13, 0);
    bool once = false;
    r.steps.during = [&] {
        // The hook runs inside each step call; exchange returns the old value, so only the first
        // call goes on to end the session.
        if (std::exchange(once, true))
            return;
        r.seq.EndSession();
        r.seq.JobTimerTick(); // a tick of the box's event loop
        EXPECT_EQ(r.window.calls, QStringList({QStringLiteral("CloseOtherWindows"), QStringLiteral("CloseOtherWindows")}));
        EXPECT_FALSE(r.log().contains(QStringLiteral(": Application stopped")));
    };
    r.steps.queue(QStringLiteral("LoadFirmwareFromFile 1"), {2});
    r.drain();
    EXPECT_EQ(r.steps.calls, QStringList({QStringLiteral("LoadFirmwareFromFile 1")}));
    EXPECT_TRUE(r.log().contains(QStringLiteral(": Application stopped\r\n")));
    // Skips the two CloseOtherWindows entries. The exact match also shows that no further closing
    // follows once the step has returned.
    EXPECT_EQ(r.window.calls.mid(2), QStringList({QStringLiteral("UnloadOtherForms"), QStringLiteral("UnloadWindow")}));

    SequencerRig idle; // no step running: Exit's path at once
    idle.seq.EndSession();
    EXPECT_EQ(idle.pendingJobs(), QList<int>({1}));
    idle.drain();
    EXPECT_TRUE(idle.log().contains(QStringLiteral(": Application stopped\r\n")));
    EXPECT_FALSE(idle.window.calls.contains(QStringLiteral("CloseOtherWindows")));
}

TEST(JobSequencer, ExitWithActiveBootloaderRestartsAfterTheRunningSequence)
{
    // Results 1 and 2 must both lead to the shutdown, so a failed reset can't keep the program
    // open.
    for (int resetResult : {1, 2}) {
        SCOPED_TRACE(resetResult);
        SequencerRig r;
        r.ctx.BootloaderActive = true;
        r.steps.queue(QStringLiteral("ResetDevice"), {0, resetResult});
        r.seq.UploadFirmwareClick();
        r.seq.ExitClick();
        // The running sequence is kept and the reset, job 10, waits behind it.
        EXPECT_EQ(r.pendingJobs(), QList<int>({2, 19, 10}));
        for (int i = 0; i < 4; ++i)
            r.seq.JobTimerTick(); // confirm, upload, reset busy, reset done
        EXPECT_EQ(r.steps.calls, QStringList({QStringLiteral("UploadFirmware 1"), QStringLiteral("ResetDevice"),
                                              QStringLiteral("ResetDevice")}));
        // Job 10 queues job 1 itself once the reset has ended; job 1 then needs its usual three
        // ticks.
        EXPECT_EQ(r.pendingJobs(), QList<int>({1}));
        for (int i = 0; i < 3; ++i)
            r.seq.JobTimerTick();
        EXPECT_TRUE(r.window.calls.contains(QStringLiteral("UnloadWindow")));
    }
}

TEST(JobSequencer, AutomaticPlacementRetriesBeforeAnyMessage)
{
    SequencerRig r;
    r.ctx.MemoryMap.ImageIndexSize = 4;
    // Failure bits: 2 is internal flash, 4 external flash, 8 a fixed location. The first try
    // returns 6 and stays silent; the second returns 14 and so gives all three messages.
    r.steps.queue(QStringLiteral("PlaceImages 0"), {2 | 4});
    r.steps.queue(QStringLiteral("PlaceImages 1"), {2 | 4 | 8});
    r.seq.UploadImagesClick();
    r.seq.JobTimerTick(); // confirm
    r.seq.JobTimerTick(); // image index
    r.seq.JobTimerTick(); // placement keeping entries fails
    // These two are the confirmation boxes, which is why later checks start at mid(2).
    EXPECT_EQ(r.questions().size(), 2) << "no placement message yet";
    // Job 16 stays current and only its argument goes from 0 to 1, so the retry comes before
    // anything queued behind it.
    EXPECT_EQ(r.seq.CurrentJob(), 16);
    EXPECT_EQ(r.seq.CurrentArgument(), 1);
    r.seq.JobTimerTick();
    EXPECT_EQ(r.questions().mid(2), QStringList({QStringLiteral("Not enough internal flash memory!"),
                                                 QStringLiteral("Not enough external flash memory!"),
                                                 QStringLiteral("Unable to use fixed memory location!")}));
    EXPECT_EQ(r.prompts.asked.last().buttons, Prompts::vbOKOnly);
    EXPECT_EQ(r.prompts.asked.last().title, QStringLiteral("Flashdock"));
    r.drain();
    EXPECT_FALSE(r.steps.calls.contains(QStringLiteral("UploadFirmware 2"))) << "the upload was dropped";
}

TEST(JobSequencer, PlacementFailureMessagesInOrder)
{
    struct Case {
        int startMode;
        int bits;
        QStringList messages;
    };
    const QString internal = QStringLiteral("Not enough internal flash memory!");
    const QString external = QStringLiteral("Not enough external flash memory!");
    const QString fixed = QStringLiteral("Unable to use fixed memory location!");
    // Modes 1 and 2 run jobs 14 and 15, which try once and report at once. Bits 4 | 8 give only
    // the external message in mode 1, while 2 | 8 in mode 2 gives internal and fixed. Bit 8 alone
    // in mode 1 shows nothing, yet the upload is still dropped.
    const Case cases[] = {
        {1, 2 | 4, {internal, external}},
        {1, 8, {}}, // job 14 names no fixed location
        {1, 4 | 8, {external}},
        {2, 2 | 8, {internal, fixed}},
        {2, 4, {external}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("mode %1 bits %2").arg(c.startMode).arg(c.bits).toStdString());
        SequencerRig r;
        r.ctx.Settings.StartMode = c.startMode;
        // The text must match the call the mode leads to, PlaceImages 0 for mode 1 and PlaceImages
        // 1 for mode 2, or the scripted failure would not be used.
        r.steps.queue(QStringLiteral("PlaceImages %1").arg(c.startMode == 1 ? 0 : 1), {c.bits});
        r.seq.UploadImagesClick();
        r.drain();
        EXPECT_EQ(r.questions().mid(2), c.messages);
        EXPECT_FALSE(r.steps.calls.contains(QStringLiteral("UploadFirmware 2")));
        EXPECT_EQ(r.seq.CurrentJob(), 0);
    }
}

TEST(JobSequencer, ImageIndexFailureNamesTheDevice)
{
    SequencerRig r;
    r.ctx.MemoryMap.ImageIndexSize = 2;
    r.ctx.FirmwareInfo.DeviceDescription = QStringLiteral("Kerno 214.4");
    // Busy twice, then failed: three calls of the same step. As no other call is recorded,
    // placement and upload were dropped with the failure.
    r.steps.queue(QStringLiteral("DownloadImageIndex"), {0, 0, 2});
    r.seq.UploadFirmwareClick();
    r.drain();
    EXPECT_EQ(r.questions().last(), QStringLiteral("Can't get memory information from Kerno 214.4!"));
    EXPECT_EQ(r.steps.calls, QStringList(3, QStringLiteral("DownloadImageIndex")));
}

TEST(JobSequencer, FailedUploadAndLoadLetTheQueueGoOn)
{
    SequencerRig r;
    // Unlike a failed index download or placement, result 2 from jobs 19 and 20 ends only that
    // job, so job 17 still runs.
    r.steps.queue(QStringLiteral("UploadFirmware 1"), {0, 2});
    r.steps.queue(QStringLiteral("LoadFirmwareFromFile 0"), {2});
    r.seq.AddJob(19, 0);
    r.seq.AddJob(20, 0);
    r.seq.AddJob(17, 0);
    r.drain();
    EXPECT_EQ(r.steps.calls, QStringList({QStringLiteral("UploadFirmware 1"), QStringLiteral("UploadFirmware 1"),
                                          QStringLiteral("LoadFirmwareFromFile 0"), QStringLiteral("UploadFirmware 2")}));
}

TEST(JobSequencer, IntervalFallsBackAndTimerStopsWhenTheQueueRunsEmpty)
{
    SequencerRig r;
    EXPECT_TRUE(r.seq.JobTimer.isActive());
    EXPECT_EQ(r.seq.JobTimer.interval(), 100);
    r.seq.JobTimerTick(); // nothing queued: the timer rests
    EXPECT_FALSE(r.seq.JobTimer.isActive());

    // Busy on the first tick, done on the second; a third tick is needed to find the queue empty,
    // and only that one restores 100 and stops the timer.
    r.steps.queue(QStringLiteral("UploadFirmware 1"), {0, 1});
    // The faster interval is requested from inside the step, as the tick is running.
    r.steps.during = [&] { r.seq.SetDeviceTicks(); };
    r.seq.AddJob(19, 0);
    EXPECT_TRUE(r.seq.JobTimer.isActive()) << "queuing wakes the timer";
    r.seq.JobTimerTick();
    EXPECT_EQ(r.seq.JobTimer.interval(), 25);
    r.seq.JobTimerTick();
    EXPECT_EQ(r.seq.JobTimer.interval(), 25) << "fast until the queue is empty";
    r.seq.JobTimerTick();
    EXPECT_EQ(r.seq.JobTimer.interval(), 100);
    EXPECT_FALSE(r.seq.JobTimer.isActive());
}

TEST(JobSequencer, NoNestedTick)
{
    SequencerRig r;
    int nested = 0;
    r.steps.during = [&] {
        ++nested;
        r.seq.JobTimerTick(); // a tick from a nested event loop
    };
    r.seq.AddJob(19, 0);
    r.seq.AddJob(17, 0);
    r.seq.JobTimerTick();
    // A nested tick that got through would call a step, which runs this hook again and raises the
    // count above 1.
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(r.steps.calls, QStringList({QStringLiteral("UploadFirmware 1")}));
    // TimerTag must not stay set once the outer tick has returned.
    EXPECT_FALSE(r.seq.TimerTag);
}

TEST(JobSequencer, SixteenthPendingJobIsRefused)
{
    SequencerRig r;
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(r.seq.AddJob(17, i));
    // Fifteen jobs may wait. The next is refused with false and a log line, and the queued ones
    // stay untouched, as the fifteen uploads after the drain show.
    EXPECT_FALSE(r.seq.AddJob(18, 0));
    EXPECT_EQ(r.seq.PendingJobs().size(), 15);
    EXPECT_TRUE(r.log().contains(QStringLiteral(": frmProgramKerno.AddJob.Error: job queue full - job 18 dropped")));
    r.drain();
    EXPECT_EQ(r.steps.calls, QStringList(15, QStringLiteral("UploadFirmware 2")));
    // The ring wraps: room again once a job was taken.
    EXPECT_TRUE(r.seq.AddJob(19, 0));
    r.drain();
    EXPECT_EQ(r.steps.calls.last(), QStringLiteral("UploadFirmware 1"));
}

} // namespace
