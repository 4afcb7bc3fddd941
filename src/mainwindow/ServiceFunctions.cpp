/*
 * Turns the service panel's actions into device commands or queued jobs. Calibration changes are
 * made in the shared device state first and then sent as a whole set of coefficients, so the
 * device gets what the state holds. The choice controls keep their last values here, and
 * FillingControls must be set while code fills them, or the filling would be sent to the device as
 * if the user had chosen it.
 */
#include "mainwindow/ServiceFunctions.h"

#include "core/Helpers.h"
#include "link/DeviceState.h"
#include "session/Session.h"

const ServiceFunctions::FactoryCoefficient ServiceFunctions::Factory[Channels] = {
    {"3f800000", "485d8bfb"}, {"3f800000", "43508f09"}, {"3f800000", "48167fad"},
    {"3f800000", "435a45d7"}, {"3f8755ee", "43baba00"}, {"3f8755ee", "4396c99a"},
};

ServiceFunctions::ServiceFunctions(DeviceStateRecord &state, std::function<void(const QString &)> send,
                                   std::function<bool(qint16, qint32)> addJob)
    : m_state(state), m_send(std::move(send)), m_addJob(std::move(addJob)) {}

bool ServiceFunctions::hasSixChannels() const {
    return m_state.DeviceType == 2144 || m_state.DeviceType == 2145;
}

void ServiceFunctions::GainCalibration() {
    m_addJob(Jobs::Calibration, 0);
}

void ServiceFunctions::SendCalibrationCoefficients() {
    // SetCalibration() and ResetCalibration() change the state of the further channels as well,
    // but on a type with four channels only 0 to 3 are sent.
    const int count = hasSixChannels() ? 6 : 4;
    for (int n = 0; n < count; ++n) {
        const CalibrationChannel &c = m_state.CalibrationChannels[size_t(n)];
        m_send(QStringLiteral("scc %1 %2 %3").arg(n).arg(SingleToHex(c.Gain), SingleToHex(c.Offset)));
    }
}

void ServiceFunctions::SetCalibration() {
    for (int n = 0; n < Channels; ++n) {
        CalibrationChannel &c = m_state.CalibrationChannels[size_t(n)];
        // The hex texts are stored next to the numbers read from them, so that both forms agree.
        c.GainText = QString::fromLatin1(Factory[n].gain);
        c.OffsetText = QString::fromLatin1(Factory[n].offset);
        c.Gain = HexToSingle(c.GainText);
        c.Offset = HexToSingle(c.OffsetText);
        c.Received = StateTrue;
        c.Changed = StateTrue;
    }
    SendCalibrationCoefficients();
}

void ServiceFunctions::ResetCalibration() {
    for (CalibrationChannel &c : m_state.CalibrationChannels) {
        c.Gain = 1.0f;
        c.Offset = 0.0f;
    }
    SendCalibrationCoefficients();
}

void ServiceFunctions::IncreaseOffset(int channel) {
    if (channel < 0 || channel >= Channels)
        return;
    float &offset = m_state.CalibrationChannels[size_t(channel)].Offset;
    // The step is relative: 1000 becomes 1005, a negative offset moves further from zero, and an
    // offset of 0, as after ResetCalibration(), stays 0. DecreaseOffset() divides by the same
    // factor and so takes a step back, apart from rounding.
    offset = float(double(offset) * 1.005);
    SendCalibrationCoefficients();
}

void ServiceFunctions::DecreaseOffset(int channel) {
    if (channel < 0 || channel >= Channels)
        return;
    float &offset = m_state.CalibrationChannels[size_t(channel)].Offset;
    offset = float(double(offset) / 1.005);
    SendCalibrationCoefficients();
}

void ServiceFunctions::NoiseCalibration() {
    // Outside the Stop state the request is dropped without a command.
    if (!InState(m_state.DeviceState.Value, OperatingState::Stop))
        return;
    if (m_state.DeviceType == 2145)
        m_send(QStringLiteral("som 3 0"));
    m_send(QStringLiteral("swm 26"));
}

void ServiceFunctions::EraseFlashComplete() {
    m_send(QStringLiteral("efc"));
}

void ServiceFunctions::ResetDeviceConfiguration() {
    m_addJob(Jobs::ResetConfiguration, 0);
}

void ServiceFunctions::SaveDeviceConfiguration() {
    m_addJob(Jobs::WriteConfiguration, 0);
}

void ServiceFunctions::ResetDevice() {
    m_addJob(Jobs::RestartDevice, 0);
}

void ServiceFunctions::sendBootloader() {
    // One command carries both settings, so a change of either sends the other's stored value too:
    // enabled 1 with index 2 gives "sblc 1 2".
    m_send(QStringLiteral("sblc %1 %2").arg(BootloaderEnabledValue).arg(BootloaderVersionTag));
}

void ServiceFunctions::EnableBootloaderClicked(int checked) {
    // Stored even while the controls are being filled, unlike the two choices below, which return
    // before they store anything.
    BootloaderEnabledValue = checked;
    if (FillingControls)
        return;
    sendBootloader();
}

void ServiceFunctions::BootloaderVersionChosen(int index) {
    if (FillingControls)
        return;
    BootloaderVersionTag = index;
    sendBootloader();
}

void ServiceFunctions::FrequencyCorrectionChosen(int index) {
    if (FillingControls)
        return;
    FrequencyCorrectionTag = index;
    m_send(QStringLiteral("smfc %1").arg(index));
}

SerialNumberBox &ServiceFunctions::Box(SerialBox which) {
    switch (which) {
    case SerialBox::Amplifier:
        return m_amplifier;
    case SerialBox::Microphone:
        return m_microphone;
    case SerialBox::Device:
        break;
    }
    // Serves the Device case, and also gives a valid reference for a value outside the
    // enumeration.
    return m_device;
}

std::optional<QString> ServiceFunctions::SerialNumberFocusLost(SerialBox which, const QString &text,
                                                               const QString &lastReceived) {
    SerialNumberBox::Outcome out = Box(which).FocusLost(text, lastReceived);
    if (out.command) {
        QString command = *out.command;
        // The box ends its command with a CR, but m_send takes commands without one.
        if (command.endsWith(u'\r'))
            command.chop(1);
        m_send(command);
    }
    // Empty when the number was sent or the text was not edited, in which case the box keeps what
    // it shows.
    return out.text;
}
