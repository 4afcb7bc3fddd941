#pragma once

#include "link/ConnectSequence.h"
#include "link/DeviceState.h"
#include "link/LinkAnnouncements.h"
#include "link/QueryFollowUp.h"
#include "session/JobSteps.h"
#include "session/MeasurementCommandFollowUp.h"
#include "session/SessionPorts.h"
#include "session/ShownState.h"
#include "session/WindowViews.h"
#include "setup/MeterCells.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>
#include <array>
#include <functional>
#include <optional>

struct AppContext;
struct LinkRecords;
class ReceiveRing;
class CommunicationIntake;
class frmCOMx;

struct JobEntry {
    qint16 Job = 0;
    qint32 Argument = 0;
};

// The background job ring: an entry goes into the slot after WriteIndex, the next to run is the one
// after ReadIndex; empty when both are equal, so at most 31 entries wait.
struct JobQueue {
    static constexpr int Size = 32;
    std::array<JobEntry, Size> Entries{};
    int WriteIndex = 0;
    int ReadIndex = 0;
    JobEntry Current;
    qint16 RunningJob = 0;
    // What is left of the wait of jobs 23 and 24 for the meter (ms): each job tick takes off its interval.
    qint64 WaitLeftMs = 0;

    bool Empty() const { return ReadIndex == WriteIndex; }
    bool Full() const { return (WriteIndex + 1) % Size == ReadIndex; }
};

// A question a job step puts to the user through the message box timer.
struct PendingMessage {
    int Buttons = 0;
    QString Text;
    int Answer = 0; // -1 while open, then the button pressed
};

// Job numbers of the queue.
namespace Jobs {
enum : qint16 {
    Idle = 0,
    GetMeasurementInformations = 10,
    DownloadMeasurements = 11,
    DownloadMeasurementResult = 12,
    DownloadMeasurementFile = 13,
    ExportMeasurement = 14,
    ShowError = 20,
    ReadCalibration = 22,
    WriteConfiguration = 23,
    ResetConfiguration = 24,
    ApplySetup = 25,
    ProgressAnimation = 26,
    DeleteFiles = 27,
    SyncTempFiles = 28,
    RestartDevice = 29,
    Calibration = 30,
};
}

// The device session of the main window: the session monitor that connects and keeps the link, the
// reactions to the reply handlers' data and error codes, and the background job queue. The window owns
// the three timers and calls the tick functions; tests call them directly. The receive chain's
// announcements come here.
class Session : public LinkAnnouncements, public ShownState {
public:
    Session(AppContext &ctx, LinkRecords &records, ReceiveRing &ring, frmCOMx &com, WindowViews window,
            DeviceDirectory &devices);
    ~Session() override;

    // The program setting that lets the link run at the faster speed where the meter takes it.
    std::function<bool()> FastConnectionSpeed = [] { return false; };
    // The connect sequence; SendConnectJob runs its steps unless a test puts its own in.
    ConnectSequence Sequence;
    // The connect sequence's step function: sends the step's commands, returns (and stores) the next step.
    std::function<int(int &phase)> SendConnectJob;
    // The queries whose replies say what the meter is and holds, followed until they are answered or given up.
    QueryFollowUp FollowUp;
    // The states the user asks the meter for, followed until the meter confirms them, or told.
    MeasurementCommandFollowUp Commands;

    // Session monitor
    void Timer1Tick();
    void Reset_KernoState();
    void ResetDisplayedState();

    // Reply intake
    void LatestDataArgument(const QVariant &v) override { m_argument = v; }
    void LatestDataArgument2(const QVariant &v) override { m_argument2 = v; }
    void LatestData(int code) override;
    void LatestError(int code) override;
    // A running download ended without its data: the row of the measurement its message names says "Error"
    // in place of the transfer's last "Download".
    void ShowDownloadFailed();
    // Ends the watched download that will not end by itself (its watchdog ran out, or the meter went, or the port is
    // opened anew): the meter is told to stop, the message is queued, the progress bar goes, and the next marked file
    // follows. The log says why: the reason given, else the meter lost or its data missing.
    void BreakOffDownload(const QString &why = QString());
    // The log line of a download broken off, for why.
    void LogDownloadBrokenOff(const QString &why) const;
    // The receive event runs the intake, when there is one.
    void NewCommunicationData() override;
    CommunicationIntake *Intake = nullptr;
    // Asked by the intake after each reply it read: true ends its pass there, when a reaction waits for the
    // reader to return or the pass has had its time, so that the window and the timers get their turn.
    bool ReplyReadEndsPass() const;
    // The intake read a reply (the records hold its keyword).
    void NoteReplyRead();
    static constexpr int ReadingPassMs = 20;
    QString DefaultUserName() const override { return DefaultUser; }
    void SetTimer1Enabled(bool enabled) override { Timer1->SetEnabled(enabled); }

    // The FTDI serial of the device list's selected entry ("" when none).
    QString SelectedFtdiSerial() const;

    // Job queue. The step functions of its jobs come from the objects that own them.
    JobSteps Steps;
    // AddJob refuses (false, logged) when 31 entries already wait.
    bool AddJob(qint16 job, qint32 argument);
    void JobTimerTick();
    void MessageBoxTimerTick();

    SessionTimer *Timer1;
    SessionTimer *JobTimer;
    SessionTimer *MessageBoxTimer;

    int ConnectPhase = 1;
    bool SetupTransferActive = false;
    bool ConfigurationConfirmed = false;
    // The meter the user was asked to initialise the configuration of: the write that the Yes queues is for it.
    std::optional<MeterAtQuestion> ConfigurationAskedMeter;
    // A configuration job (write or reset) meant for a meter that went, or none: the user is told, and the log says
    // so. False, and nothing said, while that meter is connected.
    bool ConfigurationMeterLost(const MeterAtQuestion &meter, const QString &job, const QString &done);
    int ReplyAcknowledge = 0;
    // The keywords of the replies announced with codes 3 to 8 while a setup transfer runs, until it takes them:
    // a stray reply that comes after the awaited one between two job ticks must not hide it.
    QStringList AcknowledgedReplies;
    qint16 DownloadWatchdog = 0;
    bool AutoExport = false;
    qint32 DownloadMeasurementID = 0;
    JobQueue Queue;
    PendingMessage PendingMessageBox;

    static constexpr int NoPortInterval = 1000;
    static constexpr int ConnectInterval = 100;
    static constexpr int PollInterval = 250;
    static constexpr int JobInterval = 100;
    static constexpr qint64 ConfirmationWaitMs = 5000;

    // Lets the window use its own timers; until then the session's plain ones keep the state.
    void UseTimers(SessionTimer &timer1, SessionTimer &jobTimer, SessionTimer &messageBoxTimer);

private:
    // Monitor
    void noPortBranch();
    void identify();
    void disconnectReset();
    void portReset();
    void reactToConnectStep();
    void announceMeterCells();
    // What follows from the meter's reports as they are now; empty where nothing is decided (yet).
    struct ReportDecisions {
        std::optional<std::array<int, 5>> tabs; // the reports the tabs are decided by
        std::optional<qint32> storageMask;      // entry 2 of the storage interval masks
        std::optional<bool> fastSpeed;
        std::optional<QString> linkSpeed; // the speed command, once the connect step that sets the speed is passed
        std::optional<bool> serialBoxes;
        std::optional<QString> som;
        std::optional<QString> gainCaption;
        std::optional<int> sensitivityChannel;
        std::optional<qint32> lafnStorageMask; // entries 13 to 15 of the storage interval masks
        std::optional<bool> noiseCalibration;
        QStringList liveValues;
        QStringList calibrationQueries; // the channels only a meter with spectra has, once their steps are passed
        std::optional<std::pair<qint16, qint16>> freeMemoryBy;
        std::optional<OptionCaptions> captions; // the live captions, of the meter's setup while it measures
        bool fileInformation = false; // the stored files' information that waited for the firmware is asked now
    };
    ReportDecisions decideFromReports() const;
    void followReports();
    void noteSent(const QString &command);
    void forgetReportsFollowed();
    quint8 owedSetupReplies() const;
    std::array<int, 5> tabReports() const;
    void followTabs(const ReportDecisions &d);
    void resetCurrentValues();
    void resetViewsOfTheLink();
    void refuseUnreportedConfiguration(const QStringList &unreported);
    void logTickError(int number);

    // Jobs
    void runJob();
    void endJob();
    void startWait();
    bool waitedOut();
    void jobWriteConfiguration();
    QList<int> unreadCalibrationChannels() const;
    void jobResetConfiguration();
    // True (the job ended, told) when the meter the configuration job began with is gone.
    bool configuredMeterLost(const QString &job, const QString &done);
    void jobRestartDevice();
    void jobCalibration();

    // Intake
    void calibrationReaction();
    void sensitivityReaction(int channel);
    void adoptMonitorInterval(SpectrumDisplay *display, int code);

    void send(const QString &command);

    AppContext &m_ctx;
    LinkRecords &m_r;
    ReceiveRing &m_ring;
    frmCOMx &m_com;
    WindowViews m_window;
    DeviceDirectory &m_devices;

    MeterAtQuestion m_calibratedMeter; // the meter the calibration level is asked for
    MeterAtQuestion m_configuredMeter; // the meter a configuration write or reset began with

    QVariant m_argument;
    QVariant m_argument2;
    // The intake runs: no reaction opens a window of its own in here, where nothing more would be read.
    bool m_reading = false;
    QElapsedTimer m_readingPass;
    // A new device state's tick, which may ask the user, waits for the reader to return; no later reply is
    // read before it has run.
    bool m_tickAfterRead = false;
    QObject m_readerReturned;       // what that wait is queued on
    QObject m_tellLater;            // what a message of the command follow-up is queued on
    QString m_microSensitivityText; // what lblMicroSensitivity(0) shows
    MeterCellsWatch m_meterCells;   // what the meter takes, as last announced
    // The furthest connect step returned on this link: what the reports decide belongs to a step.
    int m_reached = 0;
    // What was last carried out of the reports' decisions on this link.
    ReportDecisions m_carriedOut;
    // What this meter was last sent, by whoever, of "som", "smv", "smsi" and "scs", and the calibration queries it was
    // sent.
    QHash<QString, QString> m_sent;

    SessionTimer m_timer1;
    SessionTimer m_jobTimer;
    SessionTimer m_messageBoxTimer;
};
