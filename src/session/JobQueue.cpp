#include "session/Session.h"

#include "core/Log.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/frmCOMx.h"
#include "platform/Prompts.h"

#include <cmath>

bool Session::AddJob(qint16 job, qint32 argument) {
    if (Queue.Full()) {
        // Advancing now would make the ring look empty and lose every waiting entry.
        m_ctx.WriteLog(LogTime() + QStringLiteral(": frmFieldbench.AddJob.Error: job queue full, job ") +
                       QString::number(job) + QStringLiteral(" (") + QString::number(argument) +
                       QStringLiteral(") refused"));
        return false;
    }
    Queue.WriteIndex = (Queue.WriteIndex + 1) % JobQueue::Size;
    Queue.Entries[size_t(Queue.WriteIndex)] = JobEntry{job, argument};
    if (!JobTimer->Enabled())
        JobTimer->SetEnabled(true);
    return true;
}

void Session::endJob() {
    Queue.RunningJob = 0;
}

void Session::JobTimerTick() {
    if (JobTimer->Tag == QLatin1String("1"))
        return;
    JobTimer->Tag = QStringLiteral("1");
    if (Queue.RunningJob == 0 && !Queue.Empty()) {
        Queue.ReadIndex = (Queue.ReadIndex + 1) % JobQueue::Size;
        Queue.Current = Queue.Entries[size_t(Queue.ReadIndex)];
        Queue.RunningJob = Queue.Current.Job;
    }
    runJob();
    JobTimer->Tag.clear();
}

void Session::MessageBoxTimerTick() {
    MessageBoxTimer->SetEnabled(false);
    if (m_ctx.prompts)
        PendingMessageBox.Answer =
            m_ctx.prompts->MsgBox(PendingMessageBox.Text, PendingMessageBox.Buttons, AppContext::ProgramName);
}

void Session::runJob() {
    qint32 &arg = Queue.Current.Argument;
    switch (Queue.RunningJob) {
    case Jobs::Idle:
        JobTimer->SetInterval(JobInterval);
        JobTimer->SetEnabled(false);
        break;
    case Jobs::GetMeasurementInformations:
        if (Steps.GetMeasurementInformations() != 0) {
            arg = 0;
            endJob();
        }
        break;
    case Jobs::DownloadMeasurements:
        Steps.DownloadMeasurements(arg);
        endJob();
        break;
    case Jobs::DownloadMeasurementResult:
        if (Steps.DownloadMeasurementResult(arg) != 0)
            endJob();
        break;
    case Jobs::DownloadMeasurementFile:
        if (Steps.DownloadMeasurementFile(arg) != 0)
            endJob();
        break;
    case Jobs::ExportMeasurement: {
        int index = int(arg);
        const int result = Steps.ExportMeasurement(index, AutoExport);
        if (result != 0) {
            endJob();
            // Only a cancel ends the request: a measurement not exported was told, and the next one follows.
            if (result != 2)
                AddJob(Jobs::DownloadMeasurements, 0);
        }
        break;
    }
    case Jobs::ShowError:
        if (arg == 2)
            m_window.State.DisplayErrorMessage(QStringLiteral("Error during measurement download (File") +
                                               QString::number(DownloadMeasurementID) + QStringLiteral(")!"));
        else if (arg == 3)
            m_window.State.DisplayErrorMessage(QStringLiteral("Error: Configuration flash not initialised!"));
        endJob();
        break;
    case Jobs::ReadCalibration:
        send(QStringLiteral("gcc %1").arg(arg));
        if (arg >= 5 || (arg == 3 && !(m_r.DeviceState.DeviceFeatureFlags.Value & 2)))
            endJob();
        else
            ++arg;
        break;
    case Jobs::WriteConfiguration:
        jobWriteConfiguration();
        break;
    case Jobs::ResetConfiguration:
        jobResetConfiguration();
        break;
    case Jobs::ApplySetup:
        if (Steps.ApplyMeasurementSettings() != 0)
            endJob();
        break;
    case Jobs::ProgressAnimation:
        if (!Timer1->Enabled()) {
            arg = (arg + 1) % 100;
            m_window.Progress.DisplayRadarBar(int(arg));
        } else {
            m_window.Progress.DisplayRadarBar(0);
            endJob();
        }
        break;
    case Jobs::DeleteFiles:
        if (Steps.DeleteMeasurementFiles() != 0)
            endJob();
        break;
    case Jobs::SyncTempFiles:
        if (Steps.SyncTempFiles(arg) != 0)
            endJob();
        break;
    case Jobs::RestartDevice:
        jobRestartDevice();
        break;
    case Jobs::Calibration:
        jobCalibration();
        break;
    default:
        // A number no job has would otherwise hold the queue for ever.
        m_ctx.WriteLog(LogTime() + QStringLiteral(": frmFieldbench.JobTimer.Error: unknown job ") +
                       QString::number(Queue.RunningJob) + QStringLiteral(" ended"));
        endJob();
        break;
    }
}

// The calibration channels this meter has that no reply has delivered since the link came up.
QList<int> Session::unreadCalibrationChannels() const {
    const DeviceStateRecord &d = m_r.DeviceState;
    const bool six = (d.DeviceFeatureFlags.Value & 2) || d.DeviceType == 2144 || d.DeviceType == 2145;
    QList<int> unread;
    for (int n = 0; n < (six ? 6 : 4); ++n)
        if (d.CalibrationChannels[size_t(n)].Received == StateFalse)
            unread << n;
    return unread;
}

// The waits for the meter count the job timer's ticks, never the clock: a program that was kept from running
// for longer than the whole wait must still take the answer that came meanwhile, which it reads after the tick.
void Session::startWait() {
    Queue.WaitLeftMs = ConfirmationWaitMs;
}

bool Session::waitedOut() {
    Queue.WaitLeftMs -= JobTimer->Interval();
    return Queue.WaitLeftMs <= 0;
}

// The backup also records what the meter is: with a report of it not in, it would hold a stand-in as the meter's.
// Nothing is asked of the device.
void Session::refuseUnreportedConfiguration(const QStringList &unreported) {
    const QString missing = ReportNamesPhrase(unreported);
    m_ctx.WriteLog(LogTime() +
                   QStringLiteral(": frmFieldbench.JobWriteConfiguration.Error: the device did not report its ") +
                   missing + QStringLiteral(", configuration not written"));
    m_window.State.DisplayErrorMessage(QStringLiteral("The device did not report its ") + missing +
                                       QStringLiteral(": the configuration was not written."));
    endJob();
}

void Session::jobWriteConfiguration() {
    qint32 &step = Queue.Current.Argument;
    // Step 3 waits for the coefficients and for what the meter is: the backup written after the device's
    // confirmation must hold the meter's own values, not the record's placeholders (an empty configuration is
    // reported, and answered, before the connect sequence reads them, and maybe before its reports are in).
    if (step == 0) {
        m_configuredMeter = ConfigurationAskedMeter.value_or(MeterAtQuestion::Of(m_r.DeviceState));
        ConfigurationAskedMeter.reset();
        if (configuredMeterLost(QStringLiteral("JobWriteConfiguration"), QStringLiteral("written")))
            return;
        // A report missing and given up comes only if the meter answers after all: not waited for. One on its way
        // is.
        if (ConfigurationGivenUp(m_r.DeviceState) != 0) {
            refuseUnreportedConfiguration(UnreportedConfiguration(m_r.DeviceState));
            return;
        }
        const QList<int> unread = unreadCalibrationChannels();
        for (int n : unread)
            send(QStringLiteral("gcc %1").arg(n));
        startWait();
        step = unread.isEmpty() && UnreportedConfiguration(m_r.DeviceState).isEmpty() ? 2 : 3;
        if (step == 3)
            return;
    }
    if (step == 3) {
        const QStringList unreported = UnreportedConfiguration(m_r.DeviceState);
        if (unreadCalibrationChannels().isEmpty() && unreported.isEmpty()) {
            step = 2;
        } else if (configuredMeterLost(QStringLiteral("JobWriteConfiguration"), QStringLiteral("written"))) {
            return;
        } else {
            const bool out = waitedOut();
            if (!unreported.isEmpty() && (out || ConfigurationGivenUp(m_r.DeviceState) != 0)) {
                refuseUnreportedConfiguration(unreported);
            } else if (out) {
                // Without them no backup can be written: nothing is asked of the device.
                m_window.State.DisplayErrorMessage(QStringLiteral("Timeout during configurationtion write!"));
                endJob();
            }
            return;
        }
    }
    if (step == 2) {
        send(QStringLiteral("wdc"));
        send(QStringLiteral("wdc"));
        startWait();
        step = 1;
        return;
    }
    if (ConfigurationConfirmed) {
        ConfigurationConfirmed = false;
        Steps.WriteDeviceConfigurationLog();
        Steps.SaveDeviceConfigurationFile();
        send(QString());
        send(QStringLiteral("rst"));
        m_r.DeviceState.ConnectState = 0;
        endJob();
    } else if (configuredMeterLost(QStringLiteral("JobWriteConfiguration"), QStringLiteral("written"))) {
        return;
    } else if (waitedOut()) {
        m_window.State.DisplayErrorMessage(QStringLiteral("Timeout during configurationtion write!"));
        endJob();
    }
}

// A configuration job whose meter went before it confirmed: its answer cannot come, and a meter in its place is not
// the one the user chose; the job ends and says so.
bool Session::configuredMeterLost(const QString &job, const QString &done) {
    if (!ConfigurationMeterLost(m_configuredMeter, job, done))
        return false;
    endJob();
    return true;
}

bool Session::ConfigurationMeterLost(const MeterAtQuestion &meter, const QString &job, const QString &done) {
    if (meter.StayedIn(m_r.DeviceState))
        return false;
    m_ctx.WriteLog(LogTime() + QStringLiteral(": frmFieldbench.") + job +
                   QStringLiteral(".Error: meter lost, configuration not ") + done);
    m_window.State.DisplayErrorMessage(QStringLiteral("Error: the connection to the meter was lost! The configuration "
                                                      "was not ") +
                                       done + QLatin1Char('.'));
    return true;
}

void Session::jobResetConfiguration() {
    qint32 &step = Queue.Current.Argument;
    if (step == 0) {
        m_configuredMeter = MeterAtQuestion::Of(m_r.DeviceState);
        if (configuredMeterLost(QStringLiteral("JobResetConfiguration"), QStringLiteral("reset")))
            return;
        send(QStringLiteral("rdc"));
        send(QStringLiteral("rdc"));
        startWait();
        step = 1;
    } else if (step == 1) {
        if (!ConfigurationConfirmed &&
            configuredMeterLost(QStringLiteral("JobResetConfiguration"), QStringLiteral("reset")))
            return;
        if (ConfigurationConfirmed) {
            ConfigurationConfirmed = false;
            send(QStringLiteral("rst"));
            m_r.DeviceState.ConnectState = 0;
            if (m_r.DeviceState.FastBaudRateActive != 0)
                step = 2;
            else
                endJob();
        } else if (waitedOut()) {
            m_window.State.DisplayErrorMessage(QStringLiteral("Timeout during device configuration reset!"));
            endJob();
        }
    } else {
        m_com.SetBaudRate(frmCOMx::StandardBaud);
        m_r.DeviceState.FastBaudRateActive = 0;
        endJob();
    }
}

void Session::jobRestartDevice() {
    qint32 &step = Queue.Current.Argument;
    if (step == 0) {
        send(QStringLiteral("rst"));
        m_r.DeviceState.ConnectState = 0;
        if (m_r.DeviceState.FastBaudRateActive != 0)
            step = 1;
        else
            endJob();
    } else {
        m_com.SetBaudRate(frmCOMx::StandardBaud);
        m_r.DeviceState.FastBaudRateActive = 0;
        endJob();
    }
}

void Session::jobCalibration() {
    qint32 &step = Queue.Current.Argument;
    if (step == 0) {
        NumericInputRequest request;
        request.Maximum = 140;
        request.Minimum = 70;
        request.Format = QStringLiteral("0.0");
        request.Value = 94.0;
        request.Description = QStringLiteral("Calibration Level");
        m_calibratedMeter = MeterAtQuestion::Of(m_r.DeviceState);
        m_window.Service.ShowNumericInput(request);
        step = 1;
    } else if (step == 1) {
        const int result = m_window.Service.InputResult();
        if (result == 0)
            return;
        if (result == 1 && !m_calibratedMeter.StayedIn(m_r.DeviceState)) {
            // The level is the one the user read at that meter: another meter, or none, is not calibrated with it.
            m_ctx.WriteLog(LogTime() +
                           QStringLiteral(": frmFieldbench.JobCalibration.Error: meter lost, scl not sent"));
            m_window.State.DisplayErrorMessage(
                QStringLiteral("Error: the connection to the meter was lost! The calibration was not started."));
            endJob();
        } else if (result == 1) {
            send(QStringLiteral("scl ") + QString::number(std::llround(m_window.Service.InputValue() * 10.0)));
            step = 2;
        } else {
            endJob();
        }
    } else {
        if (InState(m_r.DeviceState.DeviceState.Value, OperatingState::Stop))
            send(QStringLiteral("swm 22"));
        endJob();
    }
}
