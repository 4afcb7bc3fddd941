#include "session/Session.h"

#include "link/LinkRecords.h"

// The monitor's reaction to the step the connect sequence returned: it skips what the device cannot
// answer and ends the sequence. What follows from the meter's reports is decided by followReports, whichever step
// the sequence is at and whenever a report comes.

namespace {
constexpr int SpectrumValue = 28;
constexpr qint16 FeatureSpectra = 2;
} // namespace

void Session::reactToConnectStep() {
    DeviceStateRecord &state = m_r.DeviceState;
    switch (ConnectPhase) {
    case 2:
        ResetDisplayedState();
        ConnectPhase = 2;
        Timer1->SetInterval(ConnectInterval);
        break;
    case 3:
        m_window.State.ShowDeviceDetail(DeviceDetail::EpldVersion, -1, QStringLiteral("1.0"));
        break;
    case 4:
        send(QStringLiteral("ldk 0"));
        break;
    case 11:
        // The print setup is read where the meter has one; one whose firmware comes later is asked it then.
        ConnectPhase =
            state.DeviceType == 2144 && state.FirmwareVersion.Received != StateFalse && state.FirmwareVersion[0] >= 220
                ? 11
                : 12;
        break;
    case 21:
        if (!(state.DeviceFeatureFlags.Value & FeatureSpectra))
            ConnectPhase = 23;
        break;
    case 24:
    case 99:
        ConnectPhase = 0;
        Timer1->SetInterval(PollInterval);
        break;
    default:
        break;
    }
}

std::array<int, 5> Session::tabReports() const {
    const DeviceStateRecord &s = m_r.DeviceState;
    return {s.DeviceType, s.DeviceFeatureFlags.Value, s.DeviceFlashSize.Value, s.FirmwareVersion[1],
            ThirdOctaveMode ? 1 : 0};
}

// What the reports decide now, by the connect step they belong to; nothing is decided by a report not in.
Session::ReportDecisions Session::decideFromReports() const {
    const DeviceStateRecord &s = m_r.DeviceState;
    const int type = s.DeviceType;
    const bool firmwareKnown = s.FirmwareVersion.Received != StateFalse;
    const bool featuresKnown = s.DeviceFeatureFlags.Received != StateFalse;
    const int firmware = s.FirmwareVersion[0];
    const bool spectra = featuresKnown && (s.DeviceFeatureFlags.Value & FeatureSpectra);
    ReportDecisions d;
    if (m_reached >= 8) {
        d.tabs = tabReports();
        if (type == 2144 && firmwareKnown)
            d.storageMask = s.FirmwareVersion[1] == 1 ? qint32(0xFFFFFFFD) : qint32(0xFFFFFFF9);
    }
    if (const std::optional<bool> longIntervals = LongLAFnStorageIntervals(s))
        d.lafnStorageMask = *longIntervals ? -1023 : -31;
    d.sensitivityChannel = SensitivityChannel(s);
    if (m_reached >= 11 && firmwareKnown) {
        d.fastSpeed = type == 2144 && firmware >= 230;
        d.serialBoxes = (type == 2144 && firmware >= 230) || (type == 2145 && firmware >= 232);
    }
    // The speed step (23) sends nothing itself: the speed follows the firmware when that comes.
    if (m_reached >= 24 && d.fastSpeed.value_or(false) && FastConnectionSpeed())
        d.linkSpeed = QStringLiteral("scs 2");
    if (m_reached >= 14) {
        // The spectrum output follows the meter's measurement setup once it is in: the 2144's, or, on the others, the
        // display's interval, which takes the meter's from that reply. While it is missing nothing is sent: the
        // display's own interval is no setting of the meter, and the meter's echo of it would be taken for one.
        const bool setupIn = (s.SetupRepliesTaken & SetupReplyMeasurement) != 0;
        if (spectra && type != 2144 && setupIn) {
            if (SpectrumDisplay *display = m_window.Measurement.ThirdOctaveDisplay()) {
                const int interval = display->MonitorInterval();
                d.som = interval != 0 ? QStringLiteral("som %1 %2").arg(interval).arg(display->DataSource())
                                      : QStringLiteral("som 0");
            }
        } else if (spectra && setupIn && m_r.DeviceSetup && m_r.DeviceSetup->FromDevice == 1) {
            const int interval = m_r.DeviceSetup->DisplayCode[SpectrumValue];
            d.som = interval != 0 ? QStringLiteral("som %1 %2").arg(interval).arg(m_r.DeviceSetup->OctaveDisplayWeight)
                                  : QStringLiteral("som 0");
        }
        if (featuresKnown)
            d.gainCaption = spectra ? QStringLiteral("Gain Calibration") : QStringLiteral("Calibration");
        if (spectra)
            d.noiseCalibration = true;
        else if (featuresKnown && firmwareKnown)
            d.noiseCalibration = firmware >= 148;
    }
    if (m_reached >= 15)
        d.liveValues = ConnectSequence::LiveValueCommands(s);
    // The sequence passes over these channels while the features are not in; a meter with spectra is asked them once
    // they are.
    if (m_reached >= 23 && spectra)
        d.calibrationQueries = {QStringLiteral("gcc 4"), QStringLiteral("gcc 5")};
    d.freeMemoryBy = {s.DeviceFlashSize.Received, s.DeviceFlashSize.Value};
    // The captions name what the values shown were measured with: they take the meter's reported options once it
    // measures, and stay with the values while it is stopped.
    if ((s.SetupRepliesTaken & SetupReplyMeasurement) && m_r.DeviceSetup && MeasurementOpen(s.DeviceState.Value))
        d.captions = OptionCaptionsOf(*m_r.DeviceSetup);
    d.fileInformation = firmwareKnown && m_r.Storage.InformationAwaitsFirmware;
    return d;
}

// Carries out what the reports decide now where it differs from what was last carried out on this link: the meter
// is sent only what differs from what it was last sent.
void Session::followReports() {
    if (m_r.DeviceState.ConnectState != 2)
        return;
    const ReportDecisions d = decideFromReports();
    ReportDecisions &done = m_carriedOut;
    followTabs(d);
    if (d.storageMask && d.storageMask != done.storageMask) {
        done.storageMask = d.storageMask;
        m_window.Setup.SetStorageIntervalMask(2, *d.storageMask);
    }
    if (d.lafnStorageMask && d.lafnStorageMask != done.lafnStorageMask) {
        done.lafnStorageMask = d.lafnStorageMask;
        for (int entry = 13; entry <= 15; ++entry)
            m_window.Setup.SetStorageIntervalMask(entry, *d.lafnStorageMask);
    }
    // A sensitivity channel read before the features were in is taken once they are.
    if (d.sensitivityChannel && d.sensitivityChannel != done.sensitivityChannel) {
        done.sensitivityChannel = d.sensitivityChannel;
        if (m_r.DeviceState.CalibrationChannels[size_t(*d.sensitivityChannel)].Received != StateFalse)
            sensitivityReaction(*d.sensitivityChannel);
    }
    if (d.fastSpeed && d.fastSpeed != done.fastSpeed) {
        done.fastSpeed = d.fastSpeed;
        if (*d.fastSpeed)
            m_r.DeviceState.FastBaudRateSupported = StateTrue;
    }
    // The boxes start disabled with every link.
    if (d.serialBoxes && d.serialBoxes != done.serialBoxes.value_or(false)) {
        m_window.Service.SetServiceControlEnabled(ServiceControl::SerialNumberAmplifier, *d.serialBoxes);
        m_window.Service.SetServiceControlEnabled(ServiceControl::SerialNumberMicrophone, *d.serialBoxes);
    }
    if (d.serialBoxes)
        done.serialBoxes = d.serialBoxes;
    // Sent when the decision changes, unless the meter already has it: what another part sent on purpose meanwhile
    // (the noise calibration's monitor output) is not undone while the reports say nothing new.
    if (d.som && d.som != done.som) {
        done.som = d.som;
        if (*d.som != m_sent.value(QStringLiteral("som")))
            send(*d.som);
    }
    if (d.gainCaption && d.gainCaption != done.gainCaption) {
        done.gainCaption = d.gainCaption;
        m_window.Service.SetServiceControlCaption(ServiceControl::GainCalibration, *d.gainCaption);
    }
    if (d.noiseCalibration && d.noiseCalibration != done.noiseCalibration) {
        done.noiseCalibration = d.noiseCalibration;
        m_window.Service.SetServiceControlVisible(ServiceControl::NoiseCalibration, *d.noiseCalibration);
    }
    if (d.liveValues != done.liveValues) {
        done.liveValues = d.liveValues;
        for (const QString &command : d.liveValues)
            if (command != m_sent.value(command.section(QLatin1Char(' '), 0, 0)))
                send(command);
    }
    if (d.calibrationQueries != done.calibrationQueries) {
        done.calibrationQueries = d.calibrationQueries;
        for (const QString &query : d.calibrationQueries)
            if (!m_sent.contains(query))
                send(query);
    }
    if (d.fileInformation) {
        m_r.Storage.InformationAwaitsFirmware = false;
        AddJob(Jobs::GetMeasurementInformations, 0);
    }
    // After the tick's other commands: the meter answers at the new speed, and the port follows when that answer is
    // read.
    if (d.linkSpeed && d.linkSpeed != done.linkSpeed) {
        done.linkSpeed = d.linkSpeed;
        if (*d.linkSpeed != m_sent.value(QStringLiteral("scs")))
            send(*d.linkSpeed);
    }
    // The free memory rests on the flash size (and the meter's list, which is shown again when it comes).
    if (d.freeMemoryBy != done.freeMemoryBy) {
        const bool first = !done.freeMemoryBy;
        done.freeMemoryBy = d.freeMemoryBy;
        if (!first)
            m_window.Storage.UpdateStorageFileList();
    }
    if (d.captions && d.captions != done.captions) {
        done.captions = d.captions;
        m_window.Measurement.ShowOptionCaptions(d.captions);
    }
}

// The tabs follow the reports they rest on, the spectrum mode of the live replies among them.
void Session::followTabs(const ReportDecisions &d) {
    if (m_r.DeviceState.ConnectState != 2 || !d.tabs || d.tabs == m_carriedOut.tabs)
        return;
    m_carriedOut.tabs = d.tabs;
    m_window.State.UpdateMainTabs();
}

// Whatever sent it: what the meter was last sent of what the reports decide.
void Session::noteSent(const QString &command) {
    const QString line = command.trimmed();
    const QString keyword = line.section(QLatin1Char(' '), 0, 0).toLower();
    if (keyword == QLatin1String("som") || keyword == QLatin1String("smv") || keyword == QLatin1String("smsi") ||
        keyword == QLatin1String("scs"))
        m_sent[keyword] = line;
    else if (keyword == QLatin1String("gcc"))
        m_sent[line] = line;
}

// A new link, or none: nothing was decided for it and it was sent nothing.
void Session::forgetReportsFollowed() {
    m_reached = 0;
    m_carriedOut = {};
    m_sent.clear();
}
