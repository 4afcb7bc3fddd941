#pragma once

#include "mainwindow/SerialNumberBox.h"

#include <QString>
#include <QtGlobal>
#include <functional>

struct DeviceStateRecord;

// The service panel's functions without the panel: calibration coefficients, noise calibration, the
// configuration jobs, bootloader and frequency-correction settings and the serial numbers.
class ServiceFunctions {
public:
    // send: one command without its CR (the port form sends nothing while closed); addJob: the job queue.
    ServiceFunctions(DeviceStateRecord &state, std::function<void(const QString &)> send,
                     std::function<bool(qint16, qint32)> addJob);

    // Buttons
    void GainCalibration();
    void SetCalibration();
    void ResetCalibration();
    void IncreaseOffset(int channel);
    void DecreaseOffset(int channel);
    void NoiseCalibration();
    void EraseFlashComplete();
    void ResetDeviceConfiguration();
    void SaveDeviceConfiguration();
    void ResetDevice();

    // "scc" for channels 0 to 3, and 4 and 5 on the types that have them.
    void SendCalibrationCoefficients();

    // Choice controls; they do nothing while FillingControls is set.
    bool FillingControls = false;
    void EnableBootloaderClicked(int checked);
    void BootloaderVersionChosen(int index);
    void FrequencyCorrectionChosen(int index);
    int BootloaderEnabledValue = 0; // 0 or 1, what the check box shows
    int BootloaderVersionTag = 0;
    int FrequencyCorrectionTag = 0;

    // Serial-number boxes. A lost focus returns the text the box must show instead (the last received
    // number) when the typed text was not sent.
    enum class SerialBox { Device, Amplifier, Microphone };
    SerialNumberBox &Box(SerialBox which);
    std::optional<QString> SerialNumberFocusLost(SerialBox which, const QString &text, const QString &lastReceived);

    static constexpr int Channels = 6;
    struct FactoryCoefficient {
        const char *gain;
        const char *offset;
    };
    static const FactoryCoefficient Factory[Channels];

private:
    bool hasSixChannels() const;
    void sendBootloader();

    DeviceStateRecord &m_state;
    std::function<void(const QString &)> m_send;
    std::function<bool(qint16, qint32)> m_addJob;
    SerialNumberBox m_device{QStringLiteral("ssn ")};
    SerialNumberBox m_amplifier{QStringLiteral("san ")};
    SerialNumberBox m_microphone{QStringLiteral("smn ")};
};
