/*
 * Runs the lengthy work on the meter's stored files in small steps: reading their information,
 * downloading, erasing, and clearing local copies. A job method does one step per call and keeps
 * its place in members; replies reach it through the shared ReplyAcknowledge, the storage records
 * and their counters. A download passes through DownloadMeasurements, DownloadMeasurementResult
 * and DownloadMeasurementFile, linked by the queues HandedForResult and HandedForFile. Targets are
 * kept by meter, FileID and MeasurementID rather than by position, since the list can change
 * between calls. Erasing is a state machine of its own.
 */
#include "storage/StorageJobs.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/LocalFiles.h"
#include "platform/Prompts.h"

#include <QRegularExpression>
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

constexpr int StorageJobErrSubscript = 9;
constexpr int StorageJobErrGeneric = 5;

int storageJobErrorNumber(const std::exception &e) {
    return dynamic_cast<const std::out_of_range *>(&e) ? StorageJobErrSubscript : StorageJobErrGeneric;
}

// "File3, File5 and File7 were not erased."
QString namesNotDone(const QStringList &names, const QString &done) {
    // names must not be empty, as the last one is taken unconditionally; callers test for that
    // first. A single name gives "File3 was not erased."
    QString text = names.constLast();
    if (names.size() > 1)
        text = names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + text;
    return text + (names.size() > 1 ? QStringLiteral(" were not ") : QStringLiteral(" was not ")) + done +
           QLatin1Char('.');
}

} // namespace

StorageJobs::StorageJobs(AppContext &ctx, LinkRecords &records, StorageJobShared shared, StorageJobPorts ports)
    : m_ctx(ctx), m_records(records), m_shared(shared), m_ports(std::move(ports)) {}

void StorageJobs::logError(const char *text, int number) const {
    m_ctx.WriteLog(LogTime() + QLatin1String(text) + QString::number(number));
}

// Drops the flags outside StatusKeepMask. The loops over this list start at entry 1, so 0 is
// refused, and the upper bound matters because index may date from before the list shrank.
void StorageJobs::unmark(int index) {
    StorageFileList &files = m_records.Storage.StorageFiles;
    if (index > 0 && index < int(files.size()))
        files[size_t(index)].StorageFileFlags &= StatusKeepMask;
}

// Goes through the list and asks the meter about files that local copies cannot supply. State 0
// prepares, state 1 sends one request and waits for its acknowledgement before the next, and 99
// stands for a wait that ran out, which the default branch handles. The end of the list, the
// timeout and the error path put the state back to 0, so the next call starts afresh.
int StorageJobs::GetMeasurementInformations() {
    try {
        switch (GetMeasurementInformationsState) {
        case 0:
            // The information is read by the firmware: without it nothing is asked, until it comes.
            if (m_records.DeviceState.FirmwareVersion.Received == StateFalse) {
                m_records.Storage.InformationAwaitsFirmware = true;
                return 1;
            }
            NextInfoIndex = 1;
            m_shared.ReplyAcknowledge = 1; // the first working tick does not wait
            GetMeasurementInformationsState = 1;
            m_ports.SetJobInterval(InfoIntervalMs);
            m_ports.SetBusyCursor(true);
            return 0;
        case 1: {
            if (m_shared.ReplyAcknowledge != 1) {
                if (--InfoTicksLeft <= 0)
                    GetMeasurementInformationsState = 99;
                return 0;
            }
            // Cleared before the next request goes out, so that the old acknowledgement is not
            // taken for its answer.
            m_shared.ReplyAcknowledge = 0;
            StorageFileList &files = m_records.Storage.StorageFiles;
            const LocalFileContext lf = m_ports.LocalFiles();
            for (int i = NextInfoIndex; i < int(files.size()); ++i) {
                // Moved on before anything is sent: the next call continues with the following
                // file whether or not this one needed a request.
                NextInfoIndex = i + 1;
                bool due;
                if (!(files[size_t(i)].StorageFileFlags & StatusFileInfo))
                    due = !GetTmpMeasurementInformation(lf, files, i) || !GetTmpMeasurementResult(lf, files, i);
                else
                    due = !(files[size_t(i)].StorageFileFlags & StatusComplete);
                // The information file's message box may have let a reply shorten the list.
                if (due && size_t(i) < files.size()) {
                    m_ports.Send(QStringLiteral("gsfi ") + QString::number(files[size_t(i)].FileID));
                    InfoTicksLeft = InfoWaitTicks;
                    return 0;
                }
            }
            m_ports.SetBusyCursor(false);
            GetMeasurementInformationsState = 0;
            return 1;
        }
        default:
            m_ports.SetBusyCursor(false);
            GetMeasurementInformationsState = 0;
            return 2;
        }
    } catch (const std::exception &e) {
        logError(": frmKerno.GetMeasurementInformations.Error: ", storageJobErrorNumber(e));
        m_ports.SetBusyCursor(false);
        GetMeasurementInformationsState = 0;
        return 2;
    }
}

// Hands over one marked file per call. Argument 1 starts a new request and records the names of
// the marked files in DownloadAsked; other values go on with the request under way. A name leaves
// DownloadAsked when its file is handed over, so whatever is left once no mark remains is reported
// as lost.
int StorageJobs::DownloadMeasurements(qint32 &argument) {
    try {
        // The export settings dialog comes with the first file of a request, and stays due (the export sets the flag
        // once it was answered) while files before it were not exported.
        if (argument == 1)
            m_shared.AutoExport = false;
        StorageFileList &files = m_records.Storage.StorageFiles;
        // What the user asked to export: the marks go with the list when the meter goes on the way.
        if (argument == 1)
            DownloadAsked = markedNames(StatusDownloadMarked);
        for (int i = 1; i < int(files.size()); ++i) {
            if (!(files[size_t(i)].StorageFileFlags & StatusDownloadMarked))
                continue;
            files[size_t(i)].StorageFileFlags &= ~StatusDownloadMarked;
            const QString name = StoredMeasurementName(files[size_t(i)].MeasurementID);
            DownloadAsked.removeAll(name);
            const std::optional<MeterIdentity> meter = MeterRule::Answering(m_records.DeviceState);
            if (!meter) {
                // Listed, but no meter answers now: told with the rest of the request.
                DownloadAsked << name;
                continue;
            }
            // The target is queued before the job is added, so it is there when the job runs, and
            // is removed again if the job is refused; otherwise a later job would take the wrong
            // target from the front.
            HandedForResult.push_back(DownloadTarget{*meter, files[size_t(i)].FileID, files[size_t(i)].MeasurementID});
            // The download follows once the meter's information and result are in.
            if (!m_ports.AddJob(12, i))
                HandedForResult.pop_back();
            return 1;
        }
        if (!DownloadAsked.isEmpty()) {
            // Emptied while being copied, so a loss is told once. The order is by the number after
            // the four-character prefix: File9 comes before File10, which a plain text order would
            // reverse.
            QStringList lost = std::exchange(DownloadAsked, {});
            // Named by ID, as the request's files were marked.
            std::sort(lost.begin(), lost.end(),
                      [](const QString &a, const QString &b) { return a.mid(4).toLongLong() < b.mid(4).toLongLong(); });
            m_ctx.WriteLog(LogTime() + QStringLiteral(": DownloadMeasurements: meter lost, not downloaded: ") +
                           lost.join(QStringLiteral(", ")));
            m_ports.DisplayErrorMessage(
                QStringLiteral("Error during measurement download: the connection to the meter was lost! ") +
                namesNotDone(lost, QStringLiteral("downloaded")));
            return 2;
        }
        return 0;
    } catch (const std::exception &e) {
        logError(": DownloadMeasurements: ", storageJobErrorNumber(e));
        return 2;
    }
}

// Finds the target's present position, or 0 if there is no target, its meter does not answer or
// the file is not listed. Both IDs have to match, so a FileID that now belongs to another
// measurement is not taken for the target.
int StorageJobs::downloadTargetEntry(const std::optional<DownloadTarget> &target) const {
    if (!target || !m_records.Meters.Answering(target->Meter, m_records.DeviceState))
        return 0;
    const StorageFileList &files = m_records.Storage.StorageFiles;
    for (size_t i = 1; i < files.size(); ++i)
        if (files[i].FileID == target->FileID && files[i].MeasurementID == target->MeasurementID)
            return int(i);
    return 0;
}

// Records the file as not downloaded before the target is released. The name waits in
// DownloadAsked until DownloadMeasurements finds no further mark and reports the losses together.
int StorageJobs::downloadTargetLost(std::optional<DownloadTarget> &target) {
    if (target)
        DownloadAsked << StoredMeasurementName(target->MeasurementID);
    target.reset();
    m_ports.AddJob(11, 0);
    return 2;
}

// Sees to it that the file at the front of HandedForResult has its information and, where one
// exists, its result, then passes the target on to HandedForFile. The first call for a target
// takes it from the queue and tries the local copies; later calls look it up in the list again and
// ask the meter for what is still missing. index is set to the target's present position.
int StorageJobs::DownloadMeasurementResult(qint32 &index) {
    try {
        StorageFileList &files = m_records.Storage.StorageFiles;
        if (!NeedsFetching) {
            if (HandedForResult.empty()) {
                logError(": DownloadMeasurementResult: ", StorageJobErrSubscript);
                return 2;
            }
            Fetching = HandedForResult.front();
            HandedForResult.pop_front();
            NeedsAsking = Need::None;
            NeedsAsks.Start();
            // The counter is not reset here; a later difference from this value is read as a
            // refusal of this target's result.
            ResultRefusalsAtStart = m_records.Storage.Transfer.ResultRefusals;
            ResultRefused = false;
            NeedsFetching = true;
            // What an earlier run kept needs no ask.
            const LocalFileContext lf = m_ports.LocalFiles();
            if (const int at = downloadTargetEntry(Fetching); at > 0) {
                if (!(files[size_t(at)].StorageFileFlags & StatusFileInfo))
                    GetTmpMeasurementInformation(lf, files, at);
                // The bound is tested again because reading the information can shorten the list.
                if (at < int(files.size()) && (files[size_t(at)].StorageFileFlags & StatusFileInfo) &&
                    files[size_t(at)].ResultAvailable != 0 && !(files[size_t(at)].StorageFileFlags & StatusResult))
                    GetTmpMeasurementResult(lf, files, at);
            }
        }
        // Where the list holds it now, while its meter answers.
        const int at = downloadTargetEntry(Fetching);
        if (at == 0) {
            NeedsFetching = false;
            return downloadTargetLost(Fetching);
        }
        index = at;
        const StorageFileRecord &file = files[size_t(at)];
        const bool resultMissing = file.ResultAvailable != 0 && !(file.StorageFileFlags & StatusResult);
        if ((file.StorageFileFlags & StatusFileInfo) && resultMissing && !ResultRefused &&
            m_records.Storage.Transfer.ResultRefusals != ResultRefusalsAtStart) {
            // The meter says it holds no result for it: asking again would not change that, and the history needs
            // none.
            ResultRefused = true;
            m_ctx.WriteLog(LogTime() +
                           QStringLiteral(": DownloadMeasurementResult: \"gsfr %1\" refused by the meter, %2 exported "
                                          "without its results")
                               .arg(file.FileID)
                               .arg(StoredMeasurementName(file.MeasurementID)));
        }
        const Need need = !(file.StorageFileFlags & StatusFileInfo) ? Need::Information
                          : resultMissing && !ResultRefused         ? Need::Result
                                                                    : Need::None;
        if (need == Need::None) {
            NeedsFetching = false;
            HandedForFile.push_back(*Fetching);
            Fetching.reset();
            if (!m_ports.AddJob(13, at))
                HandedForFile.pop_back();
            return 1;
        }
        // A new need begins a new count of asks. After Information the count starts at 1, which
        // makes Tick wait before gsfr is sent from here; otherwise it starts at 0 and the ask goes
        // out in this same call.
        if (need != NeedsAsking) {
            // The information's reply asks for the result itself: that ask is the first.
            NeedsAsks.Start(NeedsAsking == Need::Information ? 1 : 0);
            NeedsAsking = need;
        }
        switch (NeedsAsks.Tick(m_ports.JobTickMs ? m_ports.JobTickMs() : 0)) {
        case JobReplyAsks::Due::Wait:
            return 0;
        case JobReplyAsks::Due::GiveUp:
            return needNotHad(need, file);
        case JobReplyAsks::Due::Ask:
            break;
        }
        m_ports.Send((need == Need::Information ? QStringLiteral("gsfi ") : QStringLiteral("gsfr ")) +
                     QString::number(file.FileID));
        return 0;
    } catch (const std::exception &e) {
        logError(": DownloadMeasurementResult: ", storageJobErrorNumber(e));
        NeedsFetching = false;
        Fetching.reset();
        m_ports.AddJob(11, 0);
        return 2;
    }
}

// Ends a download whose request stayed unanswered. Data belongs to DownloadMeasurementFile and its
// target Downloading, the other needs to DownloadMeasurementResult and Fetching, so need decides
// which members are cleared and what is told. For Need::Result on file 12 the log names "gsfr 12"
// and the user reads that the results were not sent.
int StorageJobs::needNotHad(Need need, const StorageFileRecord &file) {
    if (need == Need::Data) {
        DataAsking = false;
        Downloading.reset();
    } else {
        NeedsFetching = false;
        Fetching.reset();
    }
    const QString name = StoredMeasurementName(file.MeasurementID);
    const QString command = need == Need::Information ? QStringLiteral("gsfi")
                            : need == Need::Result    ? QStringLiteral("gsfr")
                                                      : QStringLiteral("gsfd");
    m_ctx.WriteLog(LogTime() + QStringLiteral(": %1: no reply to \"%2 %3\" after %4 asks, %5 not exported")
                                   .arg(need == Need::Data ? QStringLiteral("DownloadMeasurementFile")
                                                           : QStringLiteral("DownloadMeasurementResult"),
                                        command)
                                   .arg(file.FileID)
                                   .arg(JobReplyAsks::Asks)
                                   .arg(name));
    const QString what = need == Need::Information ? QStringLiteral("information")
                         : need == Need::Result    ? QStringLiteral("results")
                                                   : QStringLiteral("data");
    m_ports.DisplayErrorMessage(QStringLiteral("Error during data export (%1): the meter did not send the "
                                               "measurement's %2! It was not exported.")
                                    .arg(name, what));
    m_ports.AddJob(11, 0);
    return 2;
}

// Gets the data of the file at the front of HandedForFile. While DataAsking is set, a call looks
// for an answer, then for a transfer broken off, then for a lost meter, and then lets DataAsks
// decide whether to ask again. It returns 1 once the meter has answered, without waiting for the
// transfer to end.
int StorageJobs::DownloadMeasurementFile(qint32 &index) {
    try {
        StorageFileList &files = m_records.Storage.StorageFiles;
        const quint32 answers = m_records.Storage.Transfer.DataAnswers;
        // The answer is tested before the watchdog, so a transfer that was answered and whose
        // watchdog is already back at 0 is not taken for one broken off.
        if (DataAsking && answers != DataAnswersAtAsk) {
            // The meter began the transfer (or refused it): its watchdog and its end follow it from here.
            DataAsking = false;
            Downloading.reset();
            return 1;
        }
        // The watchdog is set to 40 with each request sent below, so a 0 while asking means that
        // it ran out or was cleared outside this method.
        if (DataAsking && m_shared.DownloadWatchdog == 0) {
            // Broken off meanwhile (the link went, the program closes), and told there.
            DataAsking = false;
            Downloading.reset();
            return 2;
        }
        if (!DataAsking) {
            if (HandedForFile.empty()) {
                logError(": DownloadMeasurementFile: ", StorageJobErrSubscript);
                return 2;
            }
            Downloading = HandedForFile.front();
            HandedForFile.pop_front();
        }
        const int at = downloadTargetEntry(Downloading);
        if (at == 0) {
            if (std::exchange(DataAsking, false))
                m_shared.DownloadWatchdog = 0;
            return downloadTargetLost(Downloading);
        }
        index = at;
        const StorageFileRecord &file = files[size_t(at)];
        if (!DataAsking) {
            const LocalFileContext lf = m_ports.LocalFiles();
            // A local file of exactly the listed size counts as downloaded and no request is made.
            // A shorter one does not match and is fetched again; the test for have >= 0 keeps a
            // negative size from matching.
            const qint64 have = m_ctx.fileSystem.FileSize(GetTmpMeasurementFileName(lf, files, at));
            if (have >= 0 && have == file.FileSize) {
                Downloading.reset();
                m_ports.AddJob(14, at);
                return 1;
            }
            DataAsking = true;
            DataAsks.Start();
        }
        switch (DataAsks.Tick(m_ports.JobTickMs ? m_ports.JobTickMs() : 0)) {
        case JobReplyAsks::Due::Wait:
            return 0;
        case JobReplyAsks::Due::GiveUp:
            m_shared.DownloadWatchdog = 0;
            // Told as not exported: a transfer that comes after all is not taken.
            m_records.Storage.Transfer.DataAsksGivenUp(file.FileID);
            return needNotHad(Need::Data, file);
        case JobReplyAsks::Due::Ask:
            break;
        }
        // answers was read at the start of the call, so an answer that arrives while Send runs
        // already counts.
        DataAnswersAtAsk = answers;
        m_ports.Send(QStringLiteral("gsfd ") + QString::number(file.FileID));
        m_shared.DownloadMeasurementID = file.MeasurementID;
        m_shared.DownloadWatchdog = 40;
        return 0;
    } catch (const std::exception &e) {
        logError(": DownloadMeasurementFile: ", storageJobErrorNumber(e));
        DataAsking = false;
        Downloading.reset();
        return 2;
    }
}

// asked is the number of requests already made. With 0 the next Tick asks at once; with 1 a full
// wait comes first, and that request counts towards the limit.
void JobReplyAsks::Start(int asked) {
    m_asked = asked;
    m_waitLeftMs = asked > 0 ? WaitMs : 0;
}

// Counts down the wait and says what to do next. If WaitMs were 1000 and ticks came every 400 ms,
// the wait would run 600, 200, -200 and the third tick would ask again. GiveUp comes only after
// the last permitted ask has had its full wait too.
JobReplyAsks::Due JobReplyAsks::Tick(qint64 tickMs) {
    if (m_asked > 0) {
        m_waitLeftMs -= tickMs;
        if (m_waitLeftMs > 0)
            return Due::Wait;
    }
    if (m_asked >= Asks)
        return Due::GiveUp;
    ++m_asked;
    m_waitLeftMs = WaitMs;
    return Due::Ask;
}

// Erases the marked files one after another. State 0 puts the question, 1 waits for the user, 2
// sends esf for one file, 3 waits for the meter's answer and 4 for the end of an erase it has
// scheduled; 4 is skipped when the answer already reports the file gone. State 5 drops the request
// with its marks, and 99 leads to the default branch when a wait ran out or the meter went.
int StorageJobs::DeleteMeasurementFiles() {
    try {
        StorageFileList &files = m_records.Storage.StorageFiles;
        int &ack = m_shared.ReplyAcknowledge;
        // A tick without the answer: true once the wait is spent.
        const auto waitedOut = [this] {
            EraseWaitLeftMs -= m_ports.JobTickMs ? m_ports.JobTickMs() : 0;
            return EraseWaitLeftMs <= 0;
        };
        // Runs on acknowledgement 4, from state 3 or 4. The name leaves EraseAsked, so it is not
        // told as lost later, and state 2 looks for the next marked file.
        auto eraseGone = [this] {
            // The device holds the measurement no more: now its local files may go.
            if (!EraseStem.isEmpty())
                DeleteTmpMeasurementFiles(m_ctx, EraseStem);
            EraseStem.clear();
            EraseAsked.removeAll(EraseName);
            DeleteMeasurementFilesState = 2;
        };
        switch (DeleteMeasurementFilesState) {
        case 0:
            // What the user says Yes to: the marks go with the list when the meter goes while asked.
            EraseAsked = markedNames(StatusEraseMarked);
            m_ports.AskQuestion(QStringLiteral("Delete selected file(s)?"));
            DeleteMeasurementFilesState = 1;
            return 0;
        case 1: {
            const int answer = m_ports.Answer();
            // 0 or less means the question is still open. An answer other than Yes goes to state
            // 5, which clears the marks.
            if (answer <= 0)
                return 0;
            DeleteMeasurementFilesState = answer == Prompts::vbYes ? 2 : 5;
            return 0;
        }
        case 2: {
            // The loop does not stop at the first match, so the last marked file is taken. Working
            // from the end, an entry that drops out of the list does not shift the marked ones
            // before it.
            EraseIndex = 0;
            for (int i = 1; i < int(files.size()); ++i)
                if (files[size_t(i)].StorageFileFlags & StatusEraseMarked)
                    EraseIndex = i;
            if (EraseIndex == 0) {
                DeleteMeasurementFilesState = 0;
                // Files asked for, neither erased nor refused, whose marks are gone: the list went with the meter.
                if (!EraseAsked.isEmpty()) {
                    tellEraseLost(std::exchange(EraseAsked, {}));
                    return 2;
                }
                return 1;
            }
            StorageFileRecord &file = files[size_t(EraseIndex)];
            ack = 0;
            EraseCommand = QStringLiteral("esf ") + QString::number(file.FileID);
            EraseName = StoredMeasurementName(file.MeasurementID);
            // Command, name and this count are kept for tellEraseUnanswered. With files 2, 5 and 7
            // marked, 7 is erased first and the count is 2.
            EraseOthersMarked = 0;
            EraseScheduled = false;
            for (int i = 1; i < int(files.size()); ++i)
                EraseOthersMarked += i != EraseIndex && (files[size_t(i)].StorageFileFlags & StatusEraseMarked);
            EraseMeter = MeterAtQuestion::Of(m_records.DeviceState);
            m_ports.Send(EraseCommand);
            // Lets the default branch tell this file from those for which no command was sent.
            file.StorageFileFlags |= StatusEraseSent;
            DeleteMeasurementFilesState = 3;
            // Built now from the list entry, because the entry may be gone when the erase is
            // confirmed and eraseGone needs the stem.
            EraseStem = TmpFileNameStem(m_ports.LocalFiles().DeviceSerialNumber, file);
            EraseWaitLeftMs = InfoWaitTicks * EraseTickMs;
            return 0;
        }
        case 3:
            if (ack <= 0) {
                // A meter that went cannot answer: say so now, not when the wait is spent.
                if (waitedOut() || !EraseMeter.StayedIn(m_records.DeviceState))
                    DeleteMeasurementFilesState = 99;
                return 0;
            }
            switch (ack) {
            case 3: {
                DeleteMeasurementFilesState = 4;
                EraseScheduled = true;
                const qint32 size = EraseIndex < int(files.size()) ? files[size_t(EraseIndex)].FileSize : 0;
                // The wait grows with the file: an empty one gets 50 ticks, one of 131070 bytes
                // (2.0 + 1.0) * 50 = 150. An index no longer in the list counts as size 0.
                const qint64 ticks = qint64(RoundHalfEven((double(size) / 65535.0 + 1.0) * 50.0));
                EraseWaitLeftMs = ticks * EraseTickMs;
                break;
            }
            case 4:
                eraseGone();
                break;
            case 5:
                m_ports.DisplayErrorMessage(QStringLiteral("File erase not allowed during active measurements!"));
                DeleteMeasurementFilesState = 5;
                break;
            // Concerns this file alone: it loses its mark and the job starts over at state 0 with
            // the marks that remain.
            case 6:
                m_ports.DisplayErrorMessage(QStringLiteral("File erase of paused measurement not allowed!"));
                unmark(EraseIndex);
                m_ports.ClearRowGhost(EraseIndex);
                EraseStem.clear();
                DeleteMeasurementFilesState = 0;
                break;
            default:
                break;
            }
            // Used up once handled; values without a case are dropped the same way and the wait
            // goes on.
            ack = 0;
            return 0;
        case 4:
            if (ack <= 0) {
                // A meter that went cannot report the end: say so now, not when the erase wait is spent.
                if (waitedOut() || !EraseMeter.StayedIn(m_records.DeviceState))
                    DeleteMeasurementFilesState = 99;
                return 0;
            }
            // Other acknowledgements are discarded, and the wait goes on until 4 arrives, the time
            // is spent or the meter goes.
            if (ack == 4)
                eraseGone();
            ack = 0;
            return 0;
        case 5:
            m_ports.ClearRowGhost(-1);
            for (int i = 1; i < int(files.size()); ++i)
                unmark(i);
            EraseStem.clear();
            EraseAsked.clear();
            DeleteMeasurementFilesState = 0;
            return 2;
        default:
            // No answer in time: the file whose "esf" went unanswered keeps its marks (and its local files).
            for (int i = 1; i < int(files.size()); ++i) {
                const int flags = files[size_t(i)].StorageFileFlags;
                if ((flags & StatusEraseMarked) && !(flags & StatusEraseSent))
                    unmark(i);
            }
            EraseStem.clear();
            EraseAsked.clear();
            m_ports.UpdateStorageFileList();
            DeleteMeasurementFilesState = 0;
            tellEraseUnanswered();
            return 2;
        }
    } catch (const std::exception &e) {
        logError(": frmKerno.DeleteMeasurementFiles.Error: ", storageJobErrorNumber(e));
        DeleteMeasurementFilesState = 0;
        EraseAsked.clear();
        return 2;
    }
}

// The user asked for an erase that the meter never confirmed (a pulled cable, a meter gone quiet): the list may
// already be empty, so the names come from what was kept when the command went out.
void StorageJobs::tellEraseUnanswered() {
    // An erase whose meter went: the link is why its answer or its end never came.
    const bool lost = !EraseMeter.StayedIn(m_records.DeviceState);
    m_ctx.WriteLog(LogTime() + QStringLiteral(": frmKerno.DeleteMeasurementFiles.Error: ") +
                   (lost ? QStringLiteral("meter lost, ") : QString()) +
                   (EraseScheduled ? QStringLiteral("no end of ") : QStringLiteral("no answer to ")) + EraseCommand +
                   QStringLiteral(" (") + EraseName + QStringLiteral(")"));
    // The wording depends on how far the erase got. With File7 unanswered and two others marked it
    // ends in "It and 2 other file(s) were not erased."; once the erase was scheduled, the text
    // says of File7 only that the meter did not report it erased.
    const QString others = QString::number(EraseOthersMarked) + QStringLiteral(" other file(s)");
    QString text = QStringLiteral("Error during file erase (") + EraseName + QStringLiteral("): ");
    if (lost)
        text += QStringLiteral("the connection to the meter was lost before it ") +
                (EraseScheduled ? QStringLiteral("reported the file erased!") : QStringLiteral("answered!")) +
                (EraseOthersMarked > 0 ? u' ' + others + QStringLiteral(" were not erased.") : QString());
    else if (!EraseScheduled)
        text += QStringLiteral("no answer from the meter! ") +
                (EraseOthersMarked > 0 ? QStringLiteral("It and ") + others + QStringLiteral(" were not erased.")
                                       : QStringLiteral("It was not erased."));
    else
        text += QStringLiteral("the meter did not report it erased!") +
                (EraseOthersMarked > 0 ? u' ' + others + QStringLiteral(" were not erased.") : QString());
    m_ports.DisplayErrorMessage(text);
}

// For a meter lost between two files, when no command was open; the names come from EraseAsked.
void StorageJobs::tellEraseLost(const QStringList &notErased) {
    m_ctx.WriteLog(LogTime() + QStringLiteral(": frmKerno.DeleteMeasurementFiles.Error: meter lost, not erased: ") +
                   notErased.join(QStringLiteral(", ")));
    m_ports.DisplayErrorMessage(MeterLostEraseMessage(notErased));
}

QString MeterLostEraseMessage(const QStringList &notErased) {
    const QString text = QStringLiteral("Error during file erase: the connection to the meter was lost! ");
    if (notErased.isEmpty())
        return text + QStringLiteral("No file was erased.");
    return text + namesNotDone(notErased, QStringLiteral("erased"));
}

// Names are built from the IDs in numerical order, not in list order. They stay usable after the
// list is gone, which DownloadAsked and EraseAsked rely on.
QStringList StorageJobs::markedNames(int mark) const {
    const StorageFileList &files = m_records.Storage.StorageFiles;
    std::vector<qint32> ids;
    for (size_t i = 1; i < files.size(); ++i)
        if (files[i].StorageFileFlags & mark)
            ids.push_back(files[i].MeasurementID);
    std::sort(ids.begin(), ids.end());
    QStringList names;
    for (const qint32 id : ids)
        names << StoredMeasurementName(id);
    return names;
}

// Splits the name of an information file into ID and stem, or returns nothing if the name does not
// fit or carries another serial number. With serial 1234, tmpMeasurementInfo_1234_17_500.xml gives
// 17 and the stem 1234_17_500.
std::optional<std::pair<qint32, QString>> StorageJobs::ownInfoFile(const QString &name) const {
    // Only names of exactly the pattern the program writes: decimal serial, ID and start.
    static const QRegularExpression pattern(
        QStringLiteral("^tmpMeasurementInfo_(-?[0-9]+)_(-?[0-9]+)_(-?[0-9]+)\\.xml$"));
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch() || m.captured(1) != QString::number(m_ports.LocalFiles().DeviceSerialNumber))
        return std::nullopt;
    bool idOk = false;
    bool startOk = false;
    const qint32 id = m.captured(2).toInt(&idOk);
    m.captured(3).toInt(&startOk);
    if (!idOk || !startOk)
        return std::nullopt;
    return std::pair{id, m.captured(1) + QLatin1Char('_') + m.captured(2) + QLatin1Char('_') + m.captured(3)};
}

// Deletes local copies of measurements that the storage list does not hold, one found file per
// call. Argument 1 opens the search and 2 continues it, with the search position kept in fileFind
// between calls. The list has to be read beforehand, since a measurement missing from it counts as
// gone from the meter.
int StorageJobs::SyncTempFiles(qint32 &argument) {
    try {
        FindRecord found;
        if (argument == 1) {
            const LocalFileContext lf = m_ports.LocalFiles();
            if (!m_ctx.fileFind.FileFindFirst(
                    m_ctx.AppDataFolder + QLatin1Char('/') + TmpMeasurementInfoSearchPattern(lf), found))
                return 1;
        } else if (argument == 2) {
            if (!m_ctx.fileFind.FileFindNext(found)) {
                m_ctx.fileFind.FileFindClose();
                return 1;
            }
        } else {
            return 2;
        }
        const QString name = found.FileName.left(
            found.FileName.indexOf(QChar(0)) < 0 ? found.FileName.size() : found.FileName.indexOf(QChar(0)));
        if (const auto own = ownInfoFile(name)) {
            const StorageFileList &files = m_records.Storage.StorageFiles;
            bool held = false;
            for (size_t i = 1; i < files.size() && !held; ++i)
                held = files[i].MeasurementID == own->first;
            if (!held)
                DeleteTmpMeasurementFiles(m_ctx, own->second);
        }
        // Queued whether or not this file was deleted, since the search is still open and ends at
        // the first call that finds nothing more.
        m_ports.AddJob(28, 2);
        return 1;
    } catch (const std::exception &e) {
        logError(": frmKerno.SyncTempFiles.Error: ", storageJobErrorNumber(e));
        return 2;
    }
}

// Removes the local files of one list entry while the entry still exists, as the stem is built
// from it; 0 and positions past the end do nothing.
void StorageJobs::DeleteTempFiles(int index) {
    try {
        const StorageFileList &files = m_records.Storage.StorageFiles;
        if (index <= 0 || index >= int(files.size()))
            return;
        DeleteTmpMeasurementFiles(m_ctx,
                                  TmpFileNameStem(m_ports.LocalFiles().DeviceSerialNumber, files[size_t(index)]));
    } catch (const std::exception &) {
        // Every error is ignored.
    }
}
