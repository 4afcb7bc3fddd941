#pragma once

#include "link/DeviceState.h"
#include "link/SameMeter.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <deque>
#include <functional>
#include <optional>

struct AppContext;
struct LinkRecords;
struct LocalFileContext;
struct StorageFileRecord;

// The message of an erase the user asked for that the meter's going stopped: the files not erased, none when
// it stopped before any was marked.
QString MeterLostEraseMessage(const QStringList &notErased);

// The asks of one reply a job waits for, the one shape of its resends: asked at once, again each time a wait of
// WaitMs (counted in job ticks) is spent without it, Asks times in all; then it is given up.
class JobReplyAsks {
public:
    static constexpr qint64 WaitMs = 2000;
    static constexpr int Asks = 3;
    enum class Due { Ask, Wait, GiveUp };

    // A new reply is awaited; `asked` asks of it went already (by another path), the last just now.
    void Start(int asked = 0);
    // One job tick of tickMs: Ask when an ask is to go now (counted), Wait while one may still come, GiveUp once the
    // last wait is spent.
    Due Tick(qint64 tickMs);
    int Asked() const { return m_asked; }

private:
    int m_asked = 0;
    qint64 m_waitLeftMs = 0;
};

// What the storage jobs use of the session and the window.
struct StorageJobPorts {
    std::function<void(const QString &command)> Send;
    std::function<bool(qint16 job, qint32 argument)> AddJob;
    std::function<void(int ms)> SetJobInterval;
    std::function<void(bool busy)> SetBusyCursor;
    // Puts a Yes/No question to the user through the message box timer; Answer is -1 until answered.
    std::function<void(const QString &text)> AskQuestion;
    std::function<int()> Answer;
    std::function<void(const QString &text)> DisplayErrorMessage;
    std::function<void()> UpdateStorageFileList;
    // Every row of the file (or of all files for -1) loses its ghosted look.
    std::function<void(int index)> ClearRowGhost;
    std::function<qint64()> JobTickMs; // the job timer's interval
    std::function<LocalFileContext()> LocalFiles;
};

// The session's fields the jobs share with the reply intake and the download watchdog.
struct StorageJobShared {
    int &ReplyAcknowledge;
    bool &AutoExport;
    qint32 &DownloadMeasurementID;
    qint16 &DownloadWatchdog;
};

// The step functions of the jobs that talk to the device about stored files: information (10), download
// (11 to 13), erase (27) and the clean-up of local files (28). Each returns 0 busy, 1 done, 2 failed.
class StorageJobs {
public:
    StorageJobs(AppContext &ctx, LinkRecords &records, StorageJobShared shared, StorageJobPorts ports);

    int GetMeasurementInformations();
    // Takes the request's next marked file and hands it (its meter, file and measurement) to the jobs it queues.
    int DownloadMeasurements(qint32 &argument);
    // What the export needs of the meter beside the data: the measurement's information and, where the meter holds
    // one, its result. Each reply not in is asked again (JobReplyAsks); one never sent is told and the measurement is
    // not exported. A result the meter refuses it does not hold: the measurement is exported without it. Called
    // every tick until it returns non-zero: 1 with the download queued, 2 when the measurement is not exported (the
    // next file of the request follows).
    int DownloadMeasurementResult(qint32 &index);
    // Downloads the data the export reads, unless it is here already; a "gsfd" the meter does not answer is asked
    // again (JobReplyAsks). Called every tick until it returns non-zero: 1 once the download began (its watchdog
    // follows it) or the export is queued, 2 when the measurement is not downloaded.
    int DownloadMeasurementFile(qint32 &index);
    int DeleteMeasurementFiles();
    int SyncTempFiles(qint32 &argument);
    // Deletes the local files of StorageFiles(index) that exist; errors are ignored.
    void DeleteTempFiles(int index);

    static constexpr int InfoIntervalMs = 10;
    static constexpr int InfoWaitTicks = 50;
    // An erase wait is counted in ticks of this length; each job tick takes the job timer's interval off it, so a
    // program kept from running for the whole wait still takes the answer that came meanwhile.
    static constexpr int EraseTickMs = 100;
    static constexpr qint64 NeedWaitMs = JobReplyAsks::WaitMs;
    static constexpr int NeedAsks = JobReplyAsks::Asks;

    int GetMeasurementInformationsState = 0; // 0 start, 1 working, 99 no answer in time
    int NextInfoIndex = 0;
    int InfoTicksLeft = 0;
    int DeleteMeasurementFilesState = 0; // 0 ask, 1 answer, 2 next file, 3 erase answer, 4 scheduled, 5 unmark, 99
    int EraseIndex = 0;
    qint64 EraseWaitLeftMs = 0;
    QString EraseStem; // local files of the file being erased, deleted once the device reports it gone
    // What the messages of an erase that goes unanswered name: its command, its file and the other files marked.
    QString EraseCommand;
    QString EraseName;
    int EraseOthersMarked = 0;
    bool EraseScheduled = false; // the meter answered "scheduled" and its "done" is awaited
    MeterAtQuestion EraseMeter;  // the meter the erase command went to
    // The files marked when the user was asked, less those erased since.
    QStringList EraseAsked;
    // The files of an export request, less those taken since.
    QStringList DownloadAsked;
    // The file of a request that jobs 12 and 13 act on, as job 11 took it: they check it before they act, so a list
    // read again, or another meter's, never has another file downloaded in its place. Each job queued is handed its
    // own, in the order the queue runs them; the one it acts on is its current.
    struct DownloadTarget {
        MeterIdentity Meter;
        qint32 FileID = 0;
        qint32 MeasurementID = 0;
    };
    std::deque<DownloadTarget> HandedForResult; // to the jobs 12 queued
    std::deque<DownloadTarget> HandedForFile;   // to the jobs 13 queued
    std::optional<DownloadTarget> Fetching;     // job 12's
    std::optional<DownloadTarget> Downloading;  // job 13's
    // The measurement whose information and result are being fetched for its export.
    enum class Need { None, Information, Result, Data };
    bool NeedsFetching = false;
    Need NeedsAsking = Need::None; // what the asks so far were for
    JobReplyAsks NeedsAsks;
    quint32 ResultRefusalsAtStart = 0; // the meter's result refusals when the fetching began
    bool ResultRefused = false;
    // The download's "gsfd" asks.
    bool DataAsking = false;
    JobReplyAsks DataAsks;
    quint32 DataAnswersAtAsk = 0; // the meter's answers to "gsfd" when it was last asked

private:
    // The ID and stem of a local information file of the connected device; nullopt for any other name.
    std::optional<std::pair<qint32, QString>> ownInfoFile(const QString &name) const;
    void unmark(int index);
    void tellEraseUnanswered();
    void tellEraseLost(const QStringList &notErased);
    // The measurement is not exported: told, and the request goes on with its next file.
    int needNotHad(Need need, const StorageFileRecord &file);
    // The list's entry of a handed file while its meter answers; 0 when none is.
    int downloadTargetEntry(const std::optional<DownloadTarget> &target) const;
    // The handed file is not there to act on (its meter went, or another answers): told with the rest of the
    // request, by job 11.
    int downloadTargetLost(std::optional<DownloadTarget> &target);
    // The names of the files that carry the mark, by measurement ID.
    QStringList markedNames(int mark) const;
    void logError(const char *text, int number) const;

    AppContext &m_ctx;
    LinkRecords &m_records;
    StorageJobShared m_shared;
    StorageJobPorts m_ports;
};
