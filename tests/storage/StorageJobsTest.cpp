#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/LocalFiles.h"
#include "platform/Prompts.h"
#include "storage/StorageJobs.h"
#include "support/TestPrompts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

constexpr qint32 Serial = 4711;

// The jobs on a list of stored files, with the session's side recorded: what is sent and queued, the
// question and its answer, the messages, the clock.
class StorageJobsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx.AppDataFolder = dir.path();
        ctx.LogFolder = dir.path();
        ctx.prompts = &prompts;
        records.DeviceState.DeviceSerialNumber.Store(Serial);
        records.DeviceState.ConnectState = 2; // the meter whose files these are
        records.DeviceState.FirmwareVersion.Value = {230, 0};
        records.DeviceState.FirmwareVersion.Received = StateTrue;
    }

    // Files 1.. with these file numbers, IDs 10 + file number, sizes 1000.
    void list(std::initializer_list<int> fileIds) {
        records.Storage.Clear();
        for (int id : fileIds)
            AppendIncomingStorageFile(records.Storage, id, 10 + id, 3600 + id, 1000, 0);
        CompleteStorageFileListing(records.Storage);
    }
    StorageFileRecord &file(int index) { return records.Storage.StorageFiles[size_t(index)]; }
    LocalFileContext lf() { return LocalFileContext{ctx, Serial, QString(), 230, 2144, QStringLiteral("me")}; }
    void write(const QString &path, int bytes = 10) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
    }
    bool exists(const QString &name) const { return QFile::exists(dir.path() + u'/' + name); }
    // The local files of a file: data, export log, information file.
    void localFiles(int index) {
        write(GetTmpMeasurementFileName(lf(), records.Storage.StorageFiles, index), 1000);
        write(GetTmpMeasurementLogFileName(lf(), records.Storage.StorageFiles, index));
        write(GetTmpMeasurementInfoXMLFileName(lf(), records.Storage.StorageFiles, index));
    }
    bool hasLocalFiles(int index) {
        return QFile::exists(GetTmpMeasurementInfoXMLFileName(lf(), records.Storage.StorageFiles, index));
    }
    QStringList takeSent() {
        QStringList s = sent;
        sent.clear();
        return s;
    }

    QTemporaryDir dir;
    TestPrompts prompts;
    AppContext ctx;
    LinkRecords records;
    int replyAcknowledge = 0;
    bool autoExport = false;
    qint32 downloadId = 0;
    qint16 watchdog = 0;
    QStringList sent;
    QList<std::pair<qint16, qint32>> jobs;
    QList<int> intervals;
    bool busy = false;
    QStringList questions;
    int answer = -1;
    QStringList errors;
    int listUpdates = 0;
    QList<int> unghosted;
    qint64 tickMs = 100; // the job timer's interval
    StorageJobs j{ctx,
                  records,
                  StorageJobShared{replyAcknowledge, autoExport, downloadId, watchdog},
                  StorageJobPorts{[this](const QString &c) { sent << c; },
                                  [this](qint16 job, qint32 a) {
                                      jobs << std::pair{job, a};
                                      return true;
                                  },
                                  [this](int ms) { intervals << ms; },
                                  [this](bool b) { busy = b; },
                                  [this](const QString &t) {
                                      questions << t;
                                      answer = -1;
                                  },
                                  [this] { return answer; },
                                  [this](const QString &t) { errors << t; },
                                  [this] { ++listUpdates; },
                                  [this](int index) { unghosted << index; },
                                  [this] { return tickMs; },
                                  [this] { return lf(); }}};
};

constexpr int Complete = StatusListInfo | StatusFileInfo | StatusComplete;

TEST_F(StorageJobsTest, InformationJobAsksOneFileAtATime) {
    // Everything known: done on the first working tick, nothing sent.
    list({1, 2});
    file(1).StorageFileFlags = Complete;
    file(2).StorageFileFlags = Complete;
    EXPECT_EQ(j.GetMeasurementInformations(), 0);
    EXPECT_EQ(intervals, QList<int>{10});
    EXPECT_TRUE(busy);
    EXPECT_EQ(j.GetMeasurementInformations(), 1);
    EXPECT_TRUE(takeSent().isEmpty());
    EXPECT_FALSE(busy);

    // A file taken while it was recorded lacks StatusComplete and is asked again by every run.
    file(2).StorageFileFlags = StatusListInfo | StatusFileInfo;
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(j.GetMeasurementInformations(), 0);
        EXPECT_EQ(j.GetMeasurementInformations(), 0);
        EXPECT_EQ(takeSent(), QStringList{"gsfi 2"});
        EXPECT_EQ(j.GetMeasurementInformations(), 0); // no answer yet
        replyAcknowledge = 1;
        EXPECT_EQ(j.GetMeasurementInformations(), 1);
    }

    // No answer in 50 ticks: the job fails and can start again.
    EXPECT_EQ(j.GetMeasurementInformations(), 0);
    EXPECT_EQ(j.GetMeasurementInformations(), 0);
    int ticks = 0;
    int result = 0;
    while (result == 0 && ticks < 100) {
        result = j.GetMeasurementInformations();
        ++ticks;
    }
    EXPECT_EQ(result, 2);
    EXPECT_EQ(ticks, 51); // 50 ticks of waiting, then the failure
    EXPECT_EQ(j.GetMeasurementInformationsState, 0);
    EXPECT_FALSE(busy);
}

// The information, the meter's and the local file's, is read by the firmware: without it the job asks nothing and
// says that it waits for the firmware.
TEST_F(StorageJobsTest, InformationJobWaitsForTheFirmware) {
    list({3, 4});
    file(1).StorageFileFlags = StatusListInfo;
    file(2).StorageFileFlags = StatusListInfo;
    records.DeviceState.FirmwareVersion.Received = StateFalse;
    records.DeviceState.FirmwareVersion.Value = {0, 0};
    EXPECT_EQ(j.GetMeasurementInformations(), 1);
    EXPECT_TRUE(takeSent().isEmpty());
    EXPECT_FALSE(busy);
    EXPECT_TRUE(records.Storage.InformationAwaitsFirmware);
    EXPECT_EQ(j.GetMeasurementInformationsState, 0);
}

TEST_F(StorageJobsTest, InformationJobAsksFilesWithoutLocalInformation) {
    list({3, 4});
    file(1).StorageFileFlags = StatusListInfo; // nothing on disk
    file(2).StorageFileFlags = Complete;
    j.GetMeasurementInformations();
    j.GetMeasurementInformations();
    EXPECT_EQ(takeSent(), QStringList{"gsfi 3"});
    replyAcknowledge = 1;
    EXPECT_EQ(j.GetMeasurementInformations(), 1);
}

TEST_F(StorageJobsTest, DownloadTakesMarkedFilesOneByOne) {
    list({1, 2, 3});
    for (int i : {1, 2, 3})
        file(i).StorageFileFlags |= StatusDownloadMarked;
    write(GetTmpMeasurementFileName(lf(), records.Storage.StorageFiles, 2), 1000);         // complete
    write(GetTmpPartialMeasurementFileName(lf(), records.Storage.StorageFiles, 3), 1000);  // a ".part" only

    qint32 first = 1;
    EXPECT_EQ(j.DownloadMeasurements(first), 1);
    EXPECT_FALSE(autoExport); // the first file of a request shows the export settings dialog
    qint32 next = 0;
    EXPECT_EQ(j.DownloadMeasurements(next), 1);
    EXPECT_FALSE(autoExport); // no export answered the dialog yet: it stays due
    autoExport = true;        // as the first export's OK leaves it
    EXPECT_EQ(j.DownloadMeasurements(next), 1);
    EXPECT_TRUE(autoExport);
    EXPECT_EQ(j.DownloadMeasurements(next), 0);
    EXPECT_EQ(jobs, (QList<std::pair<qint16, qint32>>{{12, 1}, {12, 2}, {12, 3}}));
    for (int i : {1, 2, 3})
        EXPECT_EQ(file(i).StorageFileFlags & StatusDownloadMarked, 0);
    // Each job 12 queued is handed its own file, in the queue's order.
    for (int i : {1, 2, 3}) {
        file(i).StorageFileFlags |= StatusFileInfo;
        qint32 index = 0;
        EXPECT_EQ(j.DownloadMeasurementResult(index), 1);
        EXPECT_EQ(index, i);
    }
    EXPECT_EQ(j.HandedForFile.size(), 3u);
    j.HandedForFile.clear(); // the jobs 13 the queue would run next are not run here
    jobs.clear();

    struct Case {
        qint32 index;
        int result;
        QStringList sent;
        QList<std::pair<qint16, qint32>> jobs;
    };
    const Case cases[] = {
        {1, 0, {"gsfd 1"}, {}},
        {2, 1, {}, {{14, 2}}}, // complete on disk: straight to the export
        {3, 0, {"gsfd 3"}, {}},
    };
    for (Case c : cases) {
        watchdog = 0;
        file(c.index).StorageFileFlags |= StatusDownloadMarked;
        qint32 take = 0;
        ASSERT_EQ(j.DownloadMeasurements(take), 1);
        qint32 index = 0;
        ASSERT_EQ(j.DownloadMeasurementResult(index), 1);
        jobs.clear();
        EXPECT_EQ(j.DownloadMeasurementFile(c.index), c.result) << c.index;
        EXPECT_EQ(takeSent(), c.sent) << c.index;
        EXPECT_EQ(jobs, c.jobs) << c.index;
        if (!c.sent.isEmpty()) {
            EXPECT_EQ(watchdog, 40);
            EXPECT_EQ(downloadId, 10 + c.index);
            // The meter begins the transfer: the job is done, the watchdog follows the download.
            ++records.Storage.Transfer.DataAnswers;
            EXPECT_EQ(j.DownloadMeasurementFile(c.index), 1) << c.index;
        }
        jobs.clear();
    }
    // Nothing handed over: nothing to act on.
    qint32 outside = 4;
    EXPECT_EQ(j.DownloadMeasurementResult(outside), 2);
    EXPECT_TRUE(jobs.isEmpty());
    EXPECT_TRUE(takeSent().isEmpty());
}

// Before the download, what the export needs of the meter: its information, and its result where it holds one; then
// the download's "gsfd". A reply not in is asked again each time the wait is spent (counted in job ticks), up to
// three asks; then the user is told, nothing is downloaded and the request goes on with its next file. A result the
// meter refuses ("gsfr err") it has not: it is not asked again, and the measurement is downloaded without it.
TEST_F(StorageJobsTest, DownloadWaitsForTheInformationResultAndDataAskingAgain) {
    constexpr int TicksPerWait = int(StorageJobs::NeedWaitMs / 100);
    struct Case {
        const char *name;
        int flags;
        bool resultAvailable;
        int infoAfterAsks;   // the information comes after this many asks (0: in from the start, -1: never)
        int resultAfterAsks; // the same for the result; the information's reply asks for it
        int dataAfterAsks;   // the same for the transfer's begin (0: the data file is here)
        QStringList sent;
        const char *error;
        bool resultRefused = false; // the meter answers the first "gsfr" with "err01"
    };
    const QString info = QStringLiteral("gsfi 2"), result = QStringLiteral("gsfr 2"), data = QStringLiteral("gsfd 2");
    const int noResult = StatusListInfo | StatusFileInfo, all = noResult | StatusResult;
    const Case cases[] = {
        {"all in", all, true, 0, 0, 0, {}, nullptr},
        {"no result on the meter", noResult, false, 0, 0, 1, {data}, nullptr},
        {"result asked, in at once", noResult, true, 0, 1, 0, {result}, nullptr},
        {"result lost once", noResult, true, 0, 2, 0, {result, result}, nullptr},
        {"information lost twice", StatusListInfo, false, 3, 0, 0, {info, info, info}, nullptr},
        {"information, then the result it asked for lost once", StatusListInfo, true, 1, 2, 0, {info, result},
         nullptr},
        {"data asked once lost", all, true, 0, 0, 2, {data, data}, nullptr},
        {"result refused", noResult, true, 0, -1, 1, {result, data}, nullptr, true},
        {"result refused to the information's ask", StatusListInfo, true, 1, -1, 1, {info, data}, nullptr, true},
        {"result never",
         noResult,
         true,
         0,
         -1,
         0,
         {result, result, result},
         "Error during data export (File12): the meter did not send the measurement's results! It was not exported."},
        {"information never",
         StatusListInfo,
         true,
         -1,
         -1,
         0,
         {info, info, info},
         "Error during data export (File12): the meter did not send the measurement's information! It was not "
         "exported."},
        {"data never",
         all,
         true,
         0,
         0,
         -1,
         {data, data, data},
         "Error during data export (File12): the meter did not send the measurement's data! It was not exported."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        list({2});
        file(1).StorageFileFlags = c.flags | StatusDownloadMarked;
        file(1).ResultAvailable = c.resultAvailable ? -1 : 0;
        QFile::remove(GetTmpMeasurementFileName(lf(), records.Storage.StorageFiles, 1));
        if (c.dataAfterAsks == 0)
            write(GetTmpMeasurementFileName(lf(), records.Storage.StorageFiles, 1), 1000);
        qint32 take = 1;
        ASSERT_EQ(j.DownloadMeasurements(take), 1);
        sent.clear();
        jobs.clear();
        errors.clear();
        QStringList asked;
        QList<int> askTicks;
        int infoAsks = 0, resultAsks = 0, dataAsks = 0;
        int job = 12;
        int outcome = 0;
        for (int tick = 0; tick < 20 * TicksPerWait && outcome == 0; ++tick) {
            qint32 index = 1;
            const int r = job == 12 ? j.DownloadMeasurementResult(index) : j.DownloadMeasurementFile(index);
            for (const QString &command : takeSent()) {
                asked << command;
                askTicks << tick;
                (command == info ? infoAsks : command == result ? resultAsks : dataAsks) += 1;
            }
            if (r == 2 || (r == 1 && job == 13))
                outcome = r;
            if (r == 1 && job == 12) {
                ASSERT_EQ(jobs.value(0), (std::pair<qint16, qint32>{13, 1}));
                jobs.clear();
                job = 13;
            }
            // The meter's replies as the reply handlers take them.
            if (infoAsks == c.infoAfterAsks && !(file(1).StorageFileFlags & StatusFileInfo)) {
                file(1).StorageFileFlags |= StatusFileInfo;
                if (c.resultAvailable)
                    resultAsks = 1; // the information's reply asks for the result
            }
            if (c.resultRefused && resultAsks == 1)
                ++records.Storage.Transfer.ResultRefusals, resultAsks = 99;
            if (resultAsks == c.resultAfterAsks && (file(1).StorageFileFlags & StatusFileInfo))
                file(1).StorageFileFlags |= StatusResult;
            if (dataAsks == c.dataAfterAsks && dataAsks > 0)
                ++records.Storage.Transfer.DataAnswers, dataAsks = 99;
        }
        EXPECT_EQ(outcome, c.error ? 2 : 1);
        EXPECT_EQ(asked, c.sent);
        // An ask again goes only once the wait for the one before is spent.
        for (int k = 1; k < askTicks.size(); ++k) {
            if (asked[k] == asked[k - 1]) {
                EXPECT_EQ(askTicks[k] - askTicks[k - 1], TicksPerWait) << k;
            }
        }
        EXPECT_EQ(jobs, c.error                ? (QList<std::pair<qint16, qint32>>{{11, 0}})
                        : c.dataAfterAsks == 0 ? (QList<std::pair<qint16, qint32>>{{14, 1}})
                                               : (QList<std::pair<qint16, qint32>>{}));
        EXPECT_EQ(errors, c.error ? QStringList{QString::fromLatin1(c.error)} : QStringList{});
        EXPECT_EQ(j.DownloadAsked, QStringList{});
    }
}

// The file a request's jobs act on is the one job 11 handed them: a meter gone meanwhile (the link reset, which
// empties the list), or another meter listed in its place whose list holds a file of the same number and ID at the
// same index, has nothing asked or downloaded; the next file's turn tells the request's files not downloaded.
TEST_F(StorageJobsTest, TheHandedFileIsCheckedBeforeEachJobActs) {
    struct Case {
        const char *name;
        int job;                           // 12 or 13: the job before which it happens
        std::function<void()> meanwhile;
    };
    const auto reset = [this] {
        records.Storage.Clear();
        records.DeviceState.ConnectState = 1;
    };
    const auto anotherMeter = [this] {
        list({2, 3});
        records.DeviceState.DeviceSerialNumber.Store(Serial + 1);
    };
    const Case cases[] = {
        {"reset before job 12", 12, reset},
        {"another meter before job 12", 12, anotherMeter},
        {"reset before job 13", 13, reset},
        {"another meter before job 13", 13, anotherMeter},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        records.DeviceState.DeviceSerialNumber.Store(Serial);
        records.DeviceState.ConnectState = 2;
        list({2, 3});
        for (int i : {1, 2})
            file(i).StorageFileFlags = StatusListInfo | StatusFileInfo | StatusDownloadMarked;
        qint32 take = 1;
        ASSERT_EQ(j.DownloadMeasurements(take), 1);
        qint32 index = 1;
        if (c.job == 13) {
            ASSERT_EQ(j.DownloadMeasurementResult(index), 1);
        }
        jobs.clear();
        sent.clear();
        errors.clear();
        c.meanwhile();
        index = 1;
        EXPECT_EQ(c.job == 12 ? j.DownloadMeasurementResult(index) : j.DownloadMeasurementFile(index), 2);
        EXPECT_TRUE(takeSent().isEmpty());
        ASSERT_EQ(jobs, (QList<std::pair<qint16, qint32>>{{11, 0}}));
        qint32 next = 0;
        EXPECT_EQ(j.DownloadMeasurements(next), 2);
        EXPECT_TRUE(jobs.size() == 1) << "no other file is taken";
        EXPECT_EQ(errors, QStringList{"Error during measurement download: the connection to the meter was lost! "
                                      "File12 and File13 were not downloaded."});
    }
}

// Runs the erase job until it returns non-zero or asks for an answer it does not have.
TEST_F(StorageJobsTest, EraseHighestMarkedFirstAndLocalFilesGoOnlyWhenDone) {
    list({2, 5, 7});
    for (int i : {1, 2, 3})
        localFiles(i);
    file(1).StorageFileFlags |= StatusEraseMarked; // file 2
    file(2).StorageFileFlags |= StatusEraseMarked; // file 5

    EXPECT_EQ(j.DeleteMeasurementFiles(), 0);
    EXPECT_EQ(questions, QStringList{"Delete selected file(s)?"});
    EXPECT_EQ(j.DeleteMeasurementFiles(), 0); // no answer yet
    answer = Prompts::vbYes;
    EXPECT_EQ(j.DeleteMeasurementFiles(), 0);
    EXPECT_EQ(j.DeleteMeasurementFiles(), 0);
    EXPECT_EQ(takeSent(), QStringList{"esf 5"});
    EXPECT_TRUE(file(2).StorageFileFlags & StatusEraseSent);
    EXPECT_TRUE(hasLocalFiles(2)); // not before the device reports the file gone

    // "scheduled", then "done" (the "esf" handler replaces the flags whole).
    file(2).StorageFileFlags = StatusEraseScheduled;
    replyAcknowledge = 3;
    EXPECT_EQ(j.DeleteMeasurementFiles(), 0);
    EXPECT_EQ(j.DeleteMeasurementFilesState, 4);
    EXPECT_EQ(replyAcknowledge, 0);
    for (int tick = 0; tick < 40; ++tick)
        EXPECT_EQ(j.DeleteMeasurementFiles(), 0);
    file(2).StorageFileFlags = StatusErased;
    replyAcknowledge = 4;
    EXPECT_EQ(j.DeleteMeasurementFiles(), 0);
    EXPECT_FALSE(hasLocalFiles(2));
    EXPECT_FALSE(QFile::exists(GetTmpMeasurementFileName(lf(), records.Storage.StorageFiles, 2)));
    EXPECT_TRUE(hasLocalFiles(1));

    EXPECT_EQ(j.DeleteMeasurementFiles(), 0);
    EXPECT_EQ(takeSent(), QStringList{"esf 2"});
    file(1).StorageFileFlags = StatusErased;
    replyAcknowledge = 4;
    EXPECT_EQ(j.DeleteMeasurementFiles(), 0);
    EXPECT_FALSE(hasLocalFiles(1));
    EXPECT_EQ(j.DeleteMeasurementFiles(), 1); // nothing marked is left
    EXPECT_TRUE(hasLocalFiles(3));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(StorageJobsTest, EraseRefusalsTimeOutAndNo) {
    struct Case {
        const char *name;
        int acknowledge; // 0: none comes
        const char *error;
        int result;
    };
    const Case cases[] = {
        {"err01", 5, "File erase not allowed during active measurements!", 2},
        {"time-out", 0,
         "Error during file erase (File15): no answer from the meter! It and 1 other file(s) were not erased.", 2},
        // The link gone before the answer: said at the next tick, not after the wait.
        {"link gone", -1,
         "Error during file erase (File15): the connection to the meter was lost before it answered! 1 other file(s) "
         "were not erased.",
         2},
    };
    for (const Case &c : cases) {
        SetUp();
        list({2, 5});
        localFiles(2);
        file(1).StorageFileFlags |= StatusEraseMarked | StatusDownloadMarked;
        file(2).StorageFileFlags |= StatusEraseMarked;
        errors.clear();
        answer = Prompts::vbYes;
        j.DeleteMeasurementFiles();
        answer = Prompts::vbYes;
        j.DeleteMeasurementFiles();
        j.DeleteMeasurementFiles();
        EXPECT_EQ(takeSent(), QStringList{"esf 5"}) << c.name;
        replyAcknowledge = std::max(c.acknowledge, 0);
        if (c.acknowledge < 0)
            records.DeviceState.ConnectState = 0;
        int result = 0;
        // The wait counts ticks: 5 s of them at the 10 ms interval the information job leaves, however long the
        // program was kept from running between them.
        tickMs = 10;
        int ticks = 0;
        for (; ticks < 1000 && result == 0; ++ticks)
            result = j.DeleteMeasurementFiles();
        if (c.acknowledge == 0) {
            EXPECT_EQ(ticks, 501) << c.name; // the time-out's own tick ends the job
        }
        if (c.acknowledge < 0) {
            EXPECT_EQ(ticks, 2) << c.name;
        }
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(errors, c.error[0] ? QStringList{c.error} : QStringList{}) << c.name;
        EXPECT_TRUE(hasLocalFiles(2)) << c.name; // the measurement stays, so do its files
        EXPECT_EQ(file(1).StorageFileFlags & ~StatusKeepMask, 0) << c.name;
        if (c.acknowledge <= 0) {
            // The file whose "esf" went unanswered keeps its marks; the list is shown again.
            EXPECT_TRUE(file(2).StorageFileFlags & StatusEraseMarked);
            EXPECT_EQ(listUpdates, 1);
        } else {
            EXPECT_EQ(file(2).StorageFileFlags & ~StatusKeepMask, 0);
            EXPECT_TRUE(unghosted.contains(-1));
        }
        listUpdates = 0;
        unghosted.clear();
    }

    // "No" clears every mark, download marks too.
    list({2, 5});
    file(1).StorageFileFlags |= StatusEraseMarked | StatusDownloadMarked;
    file(2).StorageFileFlags |= StatusDownloadMarked;
    j.DeleteMeasurementFiles();
    answer = Prompts::vbNo;
    EXPECT_EQ(j.DeleteMeasurementFiles(), 0);
    EXPECT_EQ(j.DeleteMeasurementFiles(), 2);
    EXPECT_TRUE(takeSent().isEmpty());
    EXPECT_EQ(file(1).StorageFileFlags, StatusListInfo);
    EXPECT_EQ(file(2).StorageFileFlags, StatusListInfo);
}

// "err02" for file 5 of the marked files 2 and 5 unmarks file 5 and asks again; Yes then erases file 2.
TEST_F(StorageJobsTest, PausedRefusalAsksAgainForTheOthers) {
    list({2, 5});
    file(1).StorageFileFlags |= StatusEraseMarked;
    file(2).StorageFileFlags |= StatusEraseMarked;
    answer = Prompts::vbYes;
    j.DeleteMeasurementFiles();
    answer = Prompts::vbYes;
    j.DeleteMeasurementFiles();
    j.DeleteMeasurementFiles();
    EXPECT_EQ(takeSent(), QStringList{"esf 5"});
    replyAcknowledge = 6;
    EXPECT_EQ(j.DeleteMeasurementFiles(), 0);
    EXPECT_EQ(errors, QStringList{"File erase of paused measurement not allowed!"});
    EXPECT_EQ(unghosted, QList<int>{2});
    EXPECT_EQ(file(2).StorageFileFlags & StatusEraseMarked, 0);
    EXPECT_EQ(j.DeleteMeasurementFiles(), 0);
    EXPECT_EQ(questions.size(), 2);
    answer = Prompts::vbYes;
    j.DeleteMeasurementFiles();
    j.DeleteMeasurementFiles();
    EXPECT_EQ(takeSent(), QStringList{"esf 2"});
}

// A scheduled erase waits (size / 65535 + 1) x 50 ticks of 100 ms, rounded half to even.
TEST_F(StorageJobsTest, ScheduledEraseWaitsBySize) {
    struct Case {
        qint32 size;
        qint64 waitMs;
    };
    for (const Case c : {Case{0, 5000}, Case{65535, 10000}, Case{2 * 65535, 15000}, Case{1000, 5100}}) {
        SetUp();
        list({4});
        file(1).FileSize = c.size;
        file(1).StorageFileFlags |= StatusEraseMarked;
        answer = Prompts::vbYes;
        j.DeleteMeasurementFiles();
        answer = Prompts::vbYes;
        j.DeleteMeasurementFiles();
        j.DeleteMeasurementFiles();
        replyAcknowledge = 3;
        j.DeleteMeasurementFiles();
        for (qint64 t = 1; t < c.waitMs / tickMs; ++t)
            EXPECT_EQ(j.DeleteMeasurementFiles(), 0);
        EXPECT_EQ(j.DeleteMeasurementFilesState, 4) << c.size;
        EXPECT_EQ(j.DeleteMeasurementFiles(), 0); // the last tick of the wait
        EXPECT_EQ(j.DeleteMeasurementFilesState, 99) << c.size;
        EXPECT_EQ(j.DeleteMeasurementFiles(), 2) << c.size;
        EXPECT_EQ(errors, QStringList{"Error during file erase (File14): the meter did not report it erased!"});
        errors.clear();
        takeSent();
    }
}

// The clean-up deletes the local files of measurements the device no longer lists: only names of exactly
// the program's pattern and of the connected device's serial.
TEST_F(StorageJobsTest, CleanUpDeletesOnlyUnlistedMeasurementsOfThisDevice) {
    list({1});
    file(1).MeasurementID = 7;
    const QStringList kept = {"tmpMeasurementInfo_4711_7_100.xml", "tmpMeasurement_4711_7_100.dat",
                              "tmpMeasurementInfo_4712_9_100.xml", "tmpMeasurement_4712_9_100.dat",
                              "tmpMeasurementInfo_4711_7x_100.xml", "tmpMeasurement_4711_7x_100.dat",
                              "tmpMeasurementInfo_4711_9_1e3.xml", "notes_4711_9_100.xml"};
    const QStringList gone = {"tmpMeasurementInfo_4711_9_100.xml", "tmpMeasurement_4711_9_100.dat",
                              "tmpMeasurement_4711_9_100.dat.part", "tmpMeasurement_4711_9_100.log",
                              "tmpResult_4711_9_100.dat", "tmpMeasurementInfo_4711_9_100.dat",
                              "tmpMeasurementInfo_4711_11_5.xml"};
    for (const QString &name : kept + gone)
        write(dir.path() + u'/' + name);
    qint32 argument = 1;
    int runs = 0;
    while (runs < 20) {
        jobs.clear();
        EXPECT_EQ(j.SyncTempFiles(argument), 1);
        ++runs;
        if (jobs.isEmpty())
            break;
        ASSERT_EQ(jobs, (QList<std::pair<qint16, qint32>>{{28, 2}}));
        argument = 2;
    }
    EXPECT_EQ(runs, 6); // five names of the pattern, then the end of the search
    for (const QString &name : kept)
        EXPECT_TRUE(exists(name)) << name.toStdString();
    for (const QString &name : gone)
        EXPECT_FALSE(exists(name)) << name.toStdString();
    qint32 other = 3;
    EXPECT_EQ(j.SyncTempFiles(other), 2);
}

} // namespace

// A damaged information file shows a message box, and while it is open a reply may replace the list:
// the job must not touch the row it was reading.
TEST_F(StorageJobsTest, InformationJobSurvivesTheListReplacedDuringTheMessageBox) {
    TestPrompts box;
    box.whileAsked = [this](const TestPrompts::Question &) { StorageFileList().swap(records.Storage.StorageFiles); };
    ctx.prompts = &box;
    list({3, 4});
    file(1).StorageFileFlags = StatusListInfo;
    write(GetTmpMeasurementInfoXMLFileName(lf(), records.Storage.StorageFiles, 1)); // not XML
    EXPECT_EQ(j.GetMeasurementInformations(), 0);
    EXPECT_EQ(j.GetMeasurementInformations(), 1);
    EXPECT_EQ(box.asked.size(), 1);
    EXPECT_TRUE(takeSent().isEmpty());
}
