#include "link/DeviceState.h"

#include "core/Log.h"
#include "link/AppContext.h"

#include <QLocale>
#include <utility>

void ClearDeviceState(DeviceStateRecord &s) {
    s.ConnectState = 0;
    s.DeviceFeatureFlags.Clear(0);
    s.DeviceState.Clear(0);
    s.DeviceDisplayValue.Clear(0);
    s.RecordingActive.Clear(0);
    s.KeyState.Clear(0);
    s.CalibrationFlag.Clear(0);
    s.StatusFlagBit4.Clear(0);
    s.CurrentStorageFileNumber.Clear(0);
    s.StorageState.Clear(0);
    s.AuxiliaryState.Clear(0);
    s.PrinterStatus.Clear(0);
    s.DeviceSerialNumber.Clear(0);
    s.AmplifierSerialNumber.Clear(QStringLiteral("empty"));
    s.MicrophoneSerialNumber.Clear(QStringLiteral("empty"));
    s.DeviceSoftwareOptions.Clear(0);
    for (size_t i = 0; i < s.CalibrationChannels.size(); ++i) {
        CalibrationChannel &c = s.CalibrationChannels[i];
        c.Gain = i < 4 ? 9.99995f : 1.0f;
        c.Offset = i < 4 ? 9.99995f : 0.0f;
        c.Received = StateFalse;
        c.Changed = StateFalse;
    }
    s.FirmwareVersionText = QStringLiteral("empty");
    s.FirmwareVersion.Value[0] = 0;
    s.FirmwareVersion.Received = StateFalse;
    s.FirmwareVersion.Changed = StateFalse;
    s.EpldVersion.Clear(QStringLiteral("1.0"));
    s.FirmwareBuild.Clear(0);
    s.FirmwareChecksum.Clear(QStringLiteral("empty"));
    s.StorageTableColumn = 0;
    s.BootloaderEnabled.Clear(0);
    s.DeviceBootloaderVersion.Clear(0);
    s.FrequencyCorrection.Clear(0);
    s.HardwareRevision.Clear(QStringLiteral("empty"));
    s.DeviceFlashSize.Clear(0);
    s.UsedFlashBlocks = 9999;
    s.ConfigurationFlashState.Clear(0);
    s.BatteryVoltage.Clear(0);
    s.CpuVoltage.Clear(0);
    s.AnalogVoltage.Clear(0);
    s.DeviceTemperature.Clear(0);
    s.SupplyVoltage.Clear(0);
    s.DeviceRestrictions.Clear(0);
    s.SetupRepliesTaken = 0;
    ++s.Connection;
    s.ReportsGivenUp = 0;
    s.FilesListed = StateFalse;
}

QString ReportName(Report report) {
    switch (report) {
    case ReportFirmware:
        return QStringLiteral("firmware");
    case ReportFeatures:
        return QStringLiteral("hardware revision");
    case ReportFlash:
        return QStringLiteral("flash size");
    case ReportOptions:
        return QStringLiteral("options");
    case ReportFiles:
        return QStringLiteral("measurement list");
    default:
        return QStringLiteral("setup");
    }
}

QString ReportNamesPhrase(QStringList names) {
    if (names.isEmpty())
        return QString();
    const QString last = names.takeLast();
    return names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QStringList UnreportedConfiguration(const DeviceStateRecord &s) {
    QStringList missing;
    if (s.FirmwareVersion.Received == StateFalse)
        missing << ReportName(ReportFirmware);
    if (s.DeviceFeatureFlags.Received == StateFalse)
        missing << ReportName(ReportFeatures);
    if (s.DeviceFlashSize.Received == StateFalse)
        missing << ReportName(ReportFlash);
    if (s.DeviceSoftwareOptions.Received == StateFalse)
        missing << ReportName(ReportOptions);
    return missing;
}

bool SetupReportsGivenUp(const DeviceStateRecord &s) {
    constexpr quint16 information =
        ReportBit(ReportFirmware) | ReportBit(ReportFeatures) | ReportBit(ReportFlash) | ReportBit(ReportOptions);
    quint16 setupMissing = 0;
    const std::pair<SetupReply, Report> setup[] = {{SetupReplyDisplay, ReportDisplaySetup},
                                                   {SetupReplyStorage, ReportStorageSetup},
                                                   {SetupReplyMeasurement, ReportMeasurementSetup},
                                                   {SetupReplyPrint, ReportPrintSetup}};
    for (const auto &[reply, report] : setup)
        if (!(s.SetupRepliesTaken & reply))
            setupMissing |= ReportBit(report);
    return (s.ReportsGivenUp & (information | setupMissing)) != 0;
}

void TakeSetupReply(DeviceStateRecord &s, SetupReply reply) {
    s.SetupRepliesTaken |= reply;
    const Report report = reply == SetupReplyDisplay       ? ReportDisplaySetup
                          : reply == SetupReplyStorage     ? ReportStorageSetup
                          : reply == SetupReplyMeasurement ? ReportMeasurementSetup
                                                           : ReportPrintSetup;
    ++s.ReportsRead[size_t(report)];
}

void ForgetSetupReply(DeviceStateRecord &s, SetupReply reply) {
    s.SetupRepliesTaken &= quint8(~reply);
}

qint16 FeatureFlagsOfVariant(qint16 type, int firmware, qint16 flags) {
    switch (type) {
    case 2142:
        return qint16(flags | 1);
    case 2144:
        return qint16(flags | 7);
    case 2145:
        return qint16(flags | 3 | (firmware >= 110 ? 4 : 0));
    default:
        return qint16(flags & ~3);
    }
}

void WriteCalibrationLog(const AppContext &ctx, const DeviceStateRecord &state) {
    // Devices with six calibration channels are calibrated on channel 4, the others on channel 2.
    const float gain =
        (state.DeviceFeatureFlags.Value & 2) ? state.CalibrationChannels[4].Gain : state.CalibrationChannels[2].Gain;
    QString line;
    if (gain != 0.0f) {
        QLocale loc = QLocale::system();
        loc.setNumberOptions(QLocale::OmitGroupSeparator);
        line = LogTime() + QStringLiteral(": ") + loc.toString(7.268 / double(gain), 'f', 3);
    }
    const QString file = ctx.AppDataFolder + QStringLiteral("/Calibration.log");
    if (QString error; !AppendLine(file, line, &error))
        ctx.ReportWriteFailed(QStringLiteral("DeviceState.WriteCalibrationLog"), file, error);
}
