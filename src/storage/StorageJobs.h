#pragma once

#include "link/DeviceState.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <optional>

struct AppContext;
struct LinkRecords;
struct LocalFileContext;
struct StorageFileRecord;

// The message of an erase the user asked for that the meter's going stopped: the files not erased, none when
// it stopped before any was marked.
QString MeterLostEraseMessage(const QStringList &notErased);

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
    int DownloadMeasurements(qint32 &argument);
    // What the export needs of the meter beside the data: the measurement's information and, where the meter holds
    // one, its result. Each reply not in is asked again until it comes, NeedAsks times a NeedWaitMs apart; then
    // the user is told and the measurement is not exported. Called every tick until it returns non-zero: 1 with
    // the download queued, 2 when the measurement is not exported (the next file of the request follows).
    int DownloadMeasurementResult(qint32 &index);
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
    static constexpr qint64 NeedWaitMs = 2000;
    static constexpr int NeedAsks = 3;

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
    // The measurement whose information and result are being fetched for its export.
    enum class Need { None, Information, Result };
    bool NeedsFetching = false;
    qint32 NeedsFileID = 0;
    qint32 NeedsMeasurementID = 0;
    MeterAtQuestion NeedsMeter;
    Need NeedsAsking = Need::None; // what the asks so far were for
    int NeedsAsked = 0;
    qint64 NeedsWaitLeftMs = 0;

private:
    // The ID and stem of a local information file of the connected device; nullopt for any other name.
    std::optional<std::pair<qint32, QString>> ownInfoFile(const QString &name) const;
    void unmark(int index);
    void tellEraseUnanswered();
    void tellEraseLost(const QStringList &notErased);
    // The measurement is not exported: told, and the request goes on with its next file.
    int needNotHad(Need need, const StorageFileRecord &file);
    // The names of the files that carry the mark, by measurement ID.
    QStringList markedNames(int mark) const;
    void logError(const char *text, int number) const;

    AppContext &m_ctx;
    LinkRecords &m_records;
    StorageJobShared m_shared;
    StorageJobPorts m_ports;
};
