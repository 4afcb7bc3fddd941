#include "session/Session.h"

#include "link/LinkRecords.h"

// The monitor's reaction to the step the connect sequence returned: it skips what the device cannot
// answer, adds the commands that depend on earlier answers and ends the sequence.

namespace {
constexpr int SpectrumValue = 28;
constexpr qint16 FeatureSpectra = 2;
} // namespace

void Session::applyStorageMaskRule() {
    const bool customerOne = m_r.DeviceState.FirmwareVersion[1] == 1;
    m_window.Setup.SetStorageIntervalMask(2, customerOne ? qint32(0xFFFFFFFD) : qint32(0xFFFFFFF9));
}

void Session::reactToConnectStep() {
    DeviceStateRecord &state = m_r.DeviceState;
    const int firmware = state.FirmwareVersion[0];
    const bool spectra = (state.DeviceFeatureFlags.Value & FeatureSpectra) != 0;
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
    case 8:
        m_window.State.UpdateMainTabs();
        if (state.DeviceType == 2144)
            applyStorageMaskRule();
        m_tabsBy = tabReports();
        break;
    case 11:
        ConnectPhase = 12;
        if (state.DeviceType == 2144) {
            if (firmware >= 220)
                ConnectPhase = 11;
            if (firmware >= 230) {
                state.FastBaudRateSupported = StateTrue;
                m_window.Service.SetServiceControlEnabled(ServiceControl::SerialNumberAmplifier, true);
                m_window.Service.SetServiceControlEnabled(ServiceControl::SerialNumberMicrophone, true);
            }
            applyStorageMaskRule();
        }
        if (state.DeviceType == 2145 && firmware >= 232) {
            m_window.Service.SetServiceControlEnabled(ServiceControl::SerialNumberAmplifier, true);
            m_window.Service.SetServiceControlEnabled(ServiceControl::SerialNumberMicrophone, true);
        }
        break;
    case 14:
        if (spectra) {
            if (state.DeviceType != 2144) {
                if (SpectrumDisplay *display = m_window.Measurement.ThirdOctaveDisplay()) {
                    const int interval = display->MonitorInterval();
                    send(interval != 0 ? QStringLiteral("som %1 %2").arg(interval).arg(display->DataSource())
                                       : QStringLiteral("som 0"));
                }
            } else if (m_r.DeviceSetup && m_r.DeviceSetup->FromDevice == 1) {
                const int interval = m_r.DeviceSetup->DisplayCode[SpectrumValue];
                send(interval != 0 ? QStringLiteral("som %1 %2").arg(interval).arg(m_r.DeviceSetup->OctaveDisplayWeight)
                                   : QStringLiteral("som 0"));
            }
            m_window.Service.SetServiceControlCaption(ServiceControl::GainCalibration,
                                                      QStringLiteral("Gain Calibration"));
            m_window.Service.SetServiceControlVisible(ServiceControl::NoiseCalibration, true);
        } else {
            m_window.Service.SetServiceControlCaption(ServiceControl::GainCalibration, QStringLiteral("Calibration"));
            m_window.Service.SetServiceControlVisible(ServiceControl::NoiseCalibration, firmware >= 148);
        }
        break;
    case 21:
        if (!spectra)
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
