/*
 * Records a device's configuration twice: as a readable block appended to a log, and as a
 * configuration file of its own. The log follows the desktop's locale for its numbers, the file
 * uses the C locale. OfferConfigurationSteps hands both writers to the job as steps, which fetch
 * the file context and read the state when they run, not when they are offered.
 */
#include "mainwindow/DeviceConfigurationBackup.h"

#include "core/FileWrites.h"
#include "core/Log.h"
#include "link/AppContext.h"
#include "link/DeviceState.h"
#include "link/LocalFiles.h"
#include "session/JobSteps.h"
#include "setup/cXMLDeviceConfiguration.h"

#include <exception>

namespace {

// Drops only the thousands separator; the decimal sign stays the locale's, so a German desktop
// shows 65536 and 3,30.
QLocale numberLocale(QLocale locale) {
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

double AnalogVoltageVolts(int deviceType, int raw) {
    // Below 2144 the raw value is a share of 4095: the full 4095 gives 2432.5 / 649, about 3.75 V.
    // From 2144 on it is in thousandths, so 3300 gives 3.3 V. The floating-point constants come
    // first, so raw is never divided as an integer.
    if (deviceType < 2144)
        return 2432.5 / 649.0 * raw / 4095.0;
    return raw / 1000.0;
}

QStringList DeviceConfigurationLogBlock(const DeviceStateRecord &state, const QString &dateTime,
                                        const QLocale &system) {
    const QLocale loc = numberLocale(system);
    const int options = state.DeviceSoftwareOptions.Value;
    const auto enabled = [](bool on) { return on ? QStringLiteral("enabled") : QStringLiteral("disabled"); };
    // The empty first line sets the block apart from the one before it in the log.
    QStringList lines{
        QString(),
        dateTime,
        QStringLiteral("Firmware: ") + state.FirmwareVersionText,
        QStringLiteral("Hardware: ") + state.HardwareRevision.Value,
        QStringLiteral("FlashSize: ") + loc.toString(state.DeviceFlashSize.Value),
        QStringLiteral("LAFn: ") + enabled(options & 2),
        QStringLiteral("Monitoring: ") + enabled(options & 1),
        QStringLiteral("CPU voltage: ") + loc.toString(state.CpuVoltage.Value / 1000.0, 'f', 2),
        QStringLiteral("Analog voltage: ") +
            loc.toString(AnalogVoltageVolts(state.DeviceType, state.AnalogVoltage.Value), 'f', 2),
        QStringLiteral("Calibration settings: Gain / Offset"),
    };
    // Channels are numbered from 0, so the block ends with channel 5 or channel 3.
    const int channels = (state.DeviceFeatureFlags.Value & 2) ? 6 : 4;
    for (int n = 0; n < channels; ++n) {
        const CalibrationChannel &ch = state.CalibrationChannels[size_t(n)];
        lines << QStringLiteral("Channel %1: ").arg(n) + loc.toString(double(ch.Gain), 'f', 3) + QStringLiteral(" / ") +
                     loc.toString(double(ch.Offset), 'f', 1);
    }
    return lines;
}

void WriteDeviceConfigurationLog(const LocalFileContext &lf, const DeviceStateRecord &state) {
    // The block as one record: a failed write leaves no part of it.
    QByteArray bytes;
    // The block is built once, before the first pass, so it carries a single time stamp.
    for (const QString &line : DeviceConfigurationLogBlock(state, LogTime(), QLocale::system()))
        bytes += LogLineBytes(line); // the meter's texts among them
    const QString file = GetConfigLogFileName(lf);
    // Any result but Done is reported and the function returns normally, so a failed log write
    // does not stop the caller here.
    if (QString error; AppendRecord(file, bytes, &error) != AppendResult::Done)
        lf.ctx.ReportWriteFailed(QStringLiteral("DeviceConfigurationBackup.WriteDeviceConfigurationLog"), file, error);
}

void SaveDeviceConfigurationFile(const LocalFileContext &lf, const DeviceStateRecord &state) {
    try {
        // A file, not a text for the user: the numbers keep their point whatever the desktop's locale.
        const QLocale loc = QLocale::c();
        cXMLDeviceConfiguration config;
        config.XMLFileName = GetConfigFileName(lf);
        // The C locale leaves out group separators by itself, so numberLocale is not needed here.
        config.SerialNumber = loc.toString(state.DeviceSerialNumber.Value);
        config.FlashSize = loc.toString(state.DeviceFlashSize.Value);
        config.SoftwareOptions = loc.toString(state.DeviceSoftwareOptions.Value);
        // Unlike the log, this takes ChannelCount channels whatever the feature flags say, and
        // keeps six decimals where the log rounds to three for the gain and one for the offset.
        for (int n = 0; n < cXMLDeviceConfiguration::ChannelCount; ++n) {
            const CalibrationChannel &ch = state.CalibrationChannels[size_t(n)];
            config.ChannelGain(n) = loc.toString(double(ch.Gain), 'f', 6);
            config.ChannelOffset(n) = loc.toString(double(ch.Offset), 'f', 6);
        }
        config.SaveDeviceConfiguration();
    } catch (const std::exception &) {
        // The job goes on with its next step; nothing is reported.
    }
}

void OfferConfigurationSteps(JobSteps &steps, std::function<LocalFileContext()> files, const DeviceStateRecord &state) {
    // The state is captured by reference: it must outlive the steps, and each step writes the
    // values of the moment it runs. The files function is copied into each step and called on each
    // run, so the file name comes from the context of that moment.
    steps.WriteDeviceConfigurationLog = [files, &state] { WriteDeviceConfigurationLog(files(), state); };
    steps.SaveDeviceConfigurationFile = [files, &state] { SaveDeviceConfigurationFile(files(), state); };
}
