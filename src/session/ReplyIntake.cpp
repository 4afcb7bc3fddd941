#include "session/Session.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "core/NumberText.h"
#include "link/AppContext.h"
#include "link/CommunicationIntake.h"
#include "link/LinkRecords.h"
#include "link/LocalFiles.h"

#include <QTimer>
#include <optional>

// The window's reactions to the codes with which the reply handlers announce news or failures.

namespace {
constexpr int IntakeSpectrumValue = 28;

// A stored result as a number, whichever decimal mark the desktop had when it was written.
std::optional<double> ResultValue(QString text) {
    text = text.trimmed();
    if (text.count(u',') + text.count(u'.') > 1)
        return std::nullopt;
    bool ok = false;
    const double value = text.replace(u',', u'.').toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

bool Truthy(const QVariant &v) {
    return v.isValid() && v.toDouble() != 0.0;
}
} // namespace

void Session::adoptMonitorInterval(SpectrumDisplay *display, int code) {
    if (display && display->MonitorInterval() != code)
        display->SetMonitorInterval(code);
}

void Session::NewCommunicationData() {
    if (m_tickAfterRead)
        return; // the replies wait in the ring; the receive event goes on once the tick has run
    if (Intake) {
        m_reading = true;
        m_readingPass.start();
        Intake->NewCommunicationData();
        m_reading = false;
    }
    announceMeterCells();
}

void Session::NoteReplyRead() {
    // A reply passed over tells the follow-up nothing: it may be older than its command.
    if (m_r.ReplyTaken)
        Commands.ReplyRead(m_r.ReplyKeyword);
}

bool Session::ReplyReadEndsPass() const {
    return m_tickAfterRead || m_readingPass.hasExpired(ReadingPassMs);
}

void Session::LatestData(int code) {
    const StorageFileList &files = m_r.Storage.StorageFiles;
    const int index = m_argument.toInt();
    const bool indexInList = m_argument.isValid() && index >= 0 && size_t(index) < files.size();
    // Which reply this was: a setup transfer takes only the reply to its own command.
    if (code >= 3 && code <= 8 && SetupTransferActive)
        AcknowledgedReplies << m_r.ReplyKeyword;
    switch (code) {
    case 1:
        // The tick may ask the user: inside the reader its question would stop the link until answered.
        if (m_reading) {
            m_tickAfterRead = true;
            QTimer::singleShot(0, &m_readerReturned, [this] {
                m_tickAfterRead = false;
                Timer1Tick();
            });
        } else {
            Timer1Tick();
        }
        break;
    case 2:
        m_window.Storage.UpdateStorageFileList();
        AddJob(Jobs::GetMeasurementInformations, 0);
        if (m_r.DeviceState.TempFileSyncQueued == StateFalse) {
            m_r.DeviceState.TempFileSyncQueued = StateTrue;
            AddJob(Jobs::SyncTempFiles, 1);
        }
        break;
    case 3:
        ReplyAcknowledge = 1;
        m_window.Setup.ShowDisplaySetup();
        break;
    case 4:
        ReplyAcknowledge = 1;
        m_window.Setup.InitSLMDisplaySources();
        break;
    case 5:
        ReplyAcknowledge = 1;
        // Both displays take the device's spectrum interval (on the types whose reply carries none, the one
        // the last "som" reply left in the setup).
        if (m_r.DeviceSetup) {
            const int interval = m_r.DeviceSetup->DisplayCode[IntakeSpectrumValue];
            adoptMonitorInterval(m_window.Measurement.ThirdOctaveDisplay(), interval);
            adoptMonitorInterval(m_window.Measurement.OctaveDisplay(), interval);
        }
        m_window.Setup.ShowSetupOptions();
        break;
    case 6:
        ReplyAcknowledge = 1;
        m_window.Setup.ShowPrintSetup();
        break;
    case 7:
        ReplyAcknowledge = 1;
        m_window.Setup.ShowStorageSetup();
        break;
    case 8: {
        ReplyAcknowledge = 1;
        if (indexInList) {
            const StorageFileRecord &file = files[size_t(index)];
            if (file.ResultAvailable != 0 && (file.StorageFileFlags & StatusResult) == 0)
                send(QStringLiteral("gsfr ") + QString::number(file.FileID));
            const DeviceStateRecord &s = m_r.DeviceState;
            LocalFileContext lf{
                m_ctx,      s.DeviceSerialNumber.Value, SelectedFtdiSerial(), s.FirmwareVersion[0], s.DeviceType,
                DefaultUser};
            GetAdditionalMeasurementInformation(lf, m_r.Storage.StorageFiles, index);
        }
        m_window.Storage.DisplayFileInfo(index);
        break;
    }
    case 9:
        m_window.Storage.DisplayFileInfo(index);
        break;
    case 10:
        DownloadWatchdog = 0;
        m_window.Progress.DisplayProgressBar(0, 100);
        if (index > -1) {
            AddJob(Jobs::ExportMeasurement, index);
            m_window.Storage.DisplayTempFileState(index, 4);
        }
        break;
    case 11: {
        DownloadWatchdog = 20;
        int percent = int(RoundHalfEven(m_argument2.toDouble() * 100.0));
        percent = qBound(1, percent, 100);
        if (m_window.Progress.ProgressBarValue() != percent)
            m_window.Progress.DisplayProgressBar(percent, 100);
        m_window.Storage.DisplayTempFileState(index, 3);
        break;
    }
    case 12:
        if (indexInList) {
            const int flags = files[size_t(index)].StorageFileFlags;
            if (flags == StatusEraseScheduled)
                ReplyAcknowledge = 3;
            else if (flags == StatusErased)
                ReplyAcknowledge = 4;
        }
        m_window.Storage.DisplayFileInfo(index);
        break;
    case 13:
        if (index == 1) {
            Timer1->SetEnabled(false);
            AddJob(Jobs::ProgressAnimation, 1);
        } else {
            Timer1->SetEnabled(true);
            send(QStringLiteral("gfi"));
        }
        break;
    case 14:
        if (Truthy(m_argument))
            m_window.Measurement.DisplayMeasurementValues();
        if (Truthy(m_argument2))
            m_window.Measurement.UpdateHistoryGraph();
        break;
    case 15:
    case 16: {
        const bool third = code == 15;
        if (ThirdOctaveMode != third) {
            ThirdOctaveMode = third;
            if ((index & 8) == 0)
                m_window.Setup.ShowSetupOptions();
            followTabs(decideFromReports());
        }
        const auto &values = m_r.Live.CurrentValues;
        if (third) {
            if (SpectrumDisplay *display = m_window.Measurement.ThirdOctaveDisplay())
                display->SetData(index & 3, values.ThirdOctaveLevels);
        } else if (SpectrumDisplay *display = m_window.Measurement.OctaveDisplay()) {
            display->SetData(index & 3, values.OctaveLevels);
        }
        break;
    }
    case 17:
        calibrationReaction();
        break;
    case 18:
        ConfigurationConfirmed = true;
        break;
    case 21:
        m_window.State.SetPanelPicture(StatusPanel::ConnectionState, m_r.DeviceState.FastBaudRateActive != 0 ? 4 : 3);
        break;
    default:
        break;
    }
}

void Session::LatestError(int code) {
    switch (code) {
    case 10:
        // The transfer has ended with its error: the watchdog stops, so the error shows once, and the
        // next marked file follows.
        if (DownloadWatchdog != 0)
            ShowDownloadFailed();
        DownloadWatchdog = 0;
        m_window.Progress.DisplayProgressBar(0, 100);
        AddJob(Jobs::ShowError, 2);
        AddJob(Jobs::DownloadMeasurements, 0);
        break;
    case 12:
        ReplyAcknowledge = m_argument.toInt() == 2 ? 6 : 5;
        break;
    case 20:
        AddJob(Jobs::ShowError, 3);
        break;
    default:
        break;
    }
}

void Session::ShowDownloadFailed() {
    const StorageFileList &files = m_r.Storage.StorageFiles;
    for (size_t i = 1; i < files.size(); ++i)
        if (files[i].MeasurementID == DownloadMeasurementID)
            m_window.Storage.DisplayTempFileState(int(i), 8);
}

void Session::LogDownloadBrokenOff(const QString &why) const {
    m_ctx.WriteLog(LogTime() + QStringLiteral(": frmFieldbench.Timer1.Error: download of ") +
                   StoredMeasurementName(DownloadMeasurementID) + QStringLiteral(" broken off: ") + why);
}

void Session::BreakOffDownload(const QString &why) {
    // The message names the file only; the log says why: the link went, or the meter sent nothing more.
    LogDownloadBrokenOff(!why.isEmpty()                     ? why
                         : m_r.DeviceState.ConnectState < 2 ? QStringLiteral("meter lost")
                                                            : QStringLiteral("no data from the meter"));
    DownloadWatchdog = 0;
    // Told as failed: a transfer the meter sends after all for an ask made until now is not taken.
    m_r.Storage.Transfer.DataAsksGivenUp();
    send(QStringLiteral("BSFO"));
    ShowDownloadFailed();
    // The bar goes with the download, as after the meter's own error: nothing of this transfer shows it again.
    m_window.Progress.DisplayProgressBar(0, 100);
    AddJob(Jobs::ShowError, 2);
    AddJob(Jobs::DownloadMeasurements, 0);
}

void Session::calibrationReaction() {
    const DeviceStateRecord &state = m_r.DeviceState;
    const int n = m_argument.toInt();
    if (!m_argument.isValid() || n < 0 || n > 5)
        return;
    const CalibrationChannel &channel = state.CalibrationChannels[size_t(n)];
    const QString &mark = m_ctx.Regional.DecimalSeparator;
    m_window.State.ShowDeviceDetail(DeviceDetail::CalibrationValueGain, n,
                                    FormatNumber(channel.Gain, QStringLiteral("0.000"), mark));
    m_window.State.ShowDeviceDetail(DeviceDetail::CalibrationValueOffset, n,
                                    FormatNumber(channel.Offset, QStringLiteral("0.0"), mark));

    // Which channel holds the sensitivity is not known before the features: it is taken when they come.
    if (SensitivityChannel(state) != n)
        return;
    sensitivityReaction(n);
}

void Session::sensitivityReaction(int sensitivityChannel) {
    const DeviceStateRecord &state = m_r.DeviceState;
    const double gain = state.CalibrationChannels[size_t(sensitivityChannel)].Gain;
    const QString &mark = m_ctx.Regional.DecimalSeparator;
    if (gain != 0.0) {
        m_microSensitivityText = FormatNumber(7.268 / gain, QStringLiteral("0.000"), mark);
        m_window.State.ShowDeviceDetail(DeviceDetail::MicroSensitivity, 0, m_microSensitivityText);
        m_window.State.ShowDeviceDetail(DeviceDetail::MicroSensitivity, 1,
                                        QStringLiteral("= ") +
                                            FormatNumber(20.0 * Log10(0.007268 / gain), QStringLiteral("0.00"), mark));
    }
    if (state.CalibrationFlag.Value == StateFalse)
        return;

    cRegistry &reg = m_ctx.Registry();
    reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    reg.SectionKey = QString::fromLatin1(AppContext::BaseKey) + u'\\' + SafeFileNamePart(SelectedFtdiSerial());
    reg.ValueKey = QStringLiteral("LastCalibrationResult");
    reg.ValueType = RegistryStore::REG_SZ;
    bool changed = true;
    if (reg.ValueExists()) {
        const QVariant stored = reg.Value();
        // A change of the desktop's mark is no new calibration: the results are compared as numbers.
        const std::optional<double> last = stored.isValid() ? ResultValue(stored.toString()) : std::nullopt;
        changed = !last || *last != ResultValue(m_microSensitivityText);
    }
    if (!changed)
        return;
    WriteCalibrationLog(m_ctx, state);
    if (gain == 0.0)
        return;
    try {
        reg.ValueType = RegistryStore::REG_SZ;
        reg.SetValue(m_microSensitivityText);
    } catch (const RegistryError &e) {
        m_ctx.WriteLog(LogTime() + QStringLiteral(": frmFieldbench.LatestData.Error: ") + QString::number(e.Number));
    }
}
