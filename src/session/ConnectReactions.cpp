#include "session/Session.h"

#include "link/LinkRecords.h"
#include "link/MainForm.h"

// The monitor's reaction to the step the connect sequence returned: it skips what the device cannot
// answer, adds the commands that depend on earlier answers and ends the sequence.

namespace {
constexpr int SpectrumValue = 28;
constexpr qint16 FeatureSpectra = 2;
} // namespace

void Session::applyStorageMaskRule() {
    const bool customerOne = m_r.DeviceState.FirmwareVersion[1] == 1;
    m_window.SetStorageIntervalMask(2, customerOne ? qint32(0xFFFFFFFD) : qint32(0xFFFFFFF9));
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
        m_window.SetControlCaption(QStringLiteral("lblEPLDVersion"), -1, QStringLiteral("1.0"));
        break;
    case 4:
        send(QStringLiteral("ldk 0"));
        break;
    case 8:
        m_window.UpdateMainTabs();
        if (state.DeviceType == 2144)
            applyStorageMaskRule();
        break;
    case 11:
        ConnectPhase = 12;
        if (state.DeviceType == 2144) {
            if (firmware >= 220)
                ConnectPhase = 11;
            if (firmware >= 230) {
                state.FastBaudRateSupported = StateTrue;
                m_window.SetControlEnabled(QStringLiteral("txtSerialNumber_Amplifier"), true);
                m_window.SetControlEnabled(QStringLiteral("txtSerialNumber_Microphone"), true);
            }
            applyStorageMaskRule();
        }
        if (state.DeviceType == 2145 && firmware >= 232) {
            m_window.SetControlEnabled(QStringLiteral("txtSerialNumber_Amplifier"), true);
            m_window.SetControlEnabled(QStringLiteral("txtSerialNumber_Microphone"), true);
        }
        break;
    case 14:
        if (spectra) {
            if (state.DeviceType != 2144) {
                if (SpectrumDisplay *display = m_window.ThirdOctaveDisplay()) {
                    const int interval = display->MonitorInterval();
                    send(interval != 0 ? QStringLiteral("som %1 %2").arg(interval).arg(display->DataSource())
                                       : QStringLiteral("som 0"));
                }
            } else if (m_r.DeviceSetup && m_r.DeviceSetup->FromDevice == 1) {
                const int interval = m_r.DeviceSetup->DisplayCode[SpectrumValue];
                send(interval != 0 ? QStringLiteral("som %1 %2").arg(interval).arg(m_r.DeviceSetup->OctaveDisplayWeight)
                                   : QStringLiteral("som 0"));
            }
            m_window.SetControlCaption(QStringLiteral("cmdGainCalibration"), -1, QStringLiteral("Gain Calibration"));
            m_window.SetControlVisible(QStringLiteral("cmdNoiseCalibration"), true);
        } else {
            m_window.SetControlCaption(QStringLiteral("cmdGainCalibration"), -1, QStringLiteral("Calibration"));
            m_window.SetControlVisible(QStringLiteral("cmdNoiseCalibration"), firmware >= 148);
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
