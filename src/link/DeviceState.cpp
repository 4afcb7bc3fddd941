/*
 * Resets the record of the connected meter and derives from it which reports are missing, how to
 * name them and what the meter's variant and firmware allow. A report of the configuration is
 * missing while its Received flag is false, a setup report while its bit in SetupRepliesTaken is
 * clear. The given-up marks are masked with that, so a late reply outweighs an older mark at once.
 * Where an answer rests on a report that is not in, the functions return an empty optional instead
 * of a guess.
 */
#include "link/DeviceState.h"

#include "core/Log.h"
#include "core/NumberText.h"
#include "link/AppContext.h"
#include "link/AsksOnTheWay.h"

#include <utility>

// Received goes back to false along with the value, so that Update marks the first reply as
// changed even when it brings the cleared value, such as a state of 0.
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
        // Channels 0 to 3 and channels 4 and 5 start from different factors; Received, not the
        // number, tells whether a factor came from the meter.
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
    // The new number makes MeterAtQuestion::StayedIn fail for a question asked before this
    // clearing, even when the same meter is back. ReportsRead is left alone, because a waiting
    // query looks for a change in its counts.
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
    case ReportDeviceState:
        return QStringLiteral("operating state");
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

namespace {

constexpr quint16 ConfigurationReports =
    ReportBit(ReportFirmware) | ReportBit(ReportFeatures) | ReportBit(ReportFlash) | ReportBit(ReportOptions);

// The reports of what the meter is that it has not given on this link (ReportBit bits).
quint16 unreportedConfiguration(const DeviceStateRecord &s) {
    quint16 missing = 0;
    if (s.FirmwareVersion.Received == StateFalse)
        missing |= ReportBit(ReportFirmware);
    if (s.DeviceFeatureFlags.Received == StateFalse)
        missing |= ReportBit(ReportFeatures);
    if (s.DeviceFlashSize.Received == StateFalse)
        missing |= ReportBit(ReportFlash);
    if (s.DeviceSoftwareOptions.Received == StateFalse)
        missing |= ReportBit(ReportOptions);
    return missing;
}

} // namespace

QStringList UnreportedConfiguration(const DeviceStateRecord &s) {
    const quint16 missing = unreportedConfiguration(s);
    QStringList names;
    for (Report report : {ReportFirmware, ReportFeatures, ReportFlash, ReportOptions})
        if (missing & ReportBit(report))
            names << ReportName(report);
    return names;
}

// With firmware and options given up (bits 1 and 8) and the options in since then, only bit 1 is
// left.
quint16 ConfigurationGivenUp(const DeviceStateRecord &s) {
    // The given-up marks are cleared at the next session tick: a report in since then is not missing.
    return s.ReportsGivenUp & unreportedConfiguration(s);
}

// With the display and storage replies taken (bits 1 and 2), only measurement and print (report
// bits 64 and 128) can still count; if just the measurement report was given up, the setup part of
// the result is 64.
quint16 SetupReportsGivenUp(const DeviceStateRecord &s) {
    quint16 setupMissing = 0;
    const std::pair<SetupReply, Report> setup[] = {{SetupReplyDisplay, ReportDisplaySetup},
                                                   {SetupReplyStorage, ReportStorageSetup},
                                                   {SetupReplyMeasurement, ReportMeasurementSetup},
                                                   {SetupReplyPrint, ReportPrintSetup}};
    for (const auto &[reply, report] : setup)
        if (!(s.SetupRepliesTaken & reply))
            setupMissing |= ReportBit(report);
    return quint16(ConfigurationGivenUp(s) | (s.ReportsGivenUp & setupMissing));
}

QString NotReportedText(quint16 reports) {
    QStringList names;
    // The four setup reports share the name "setup", so a name already listed is skipped: options,
    // display and print together read "options and setup". The loop ends at the measurement list,
    // so the operating state's bit adds no name.
    for (int r = ReportFirmware; r <= ReportFiles; ++r)
        if ((reports & ReportBit(Report(r))) && !names.contains(ReportName(Report(r))))
            names << ReportName(Report(r));
    return names.isEmpty() ? QString() : QStringLiteral("The device did not report its ") + ReportNamesPhrase(names);
}

std::optional<SetupReply> SetupPartOf(QStringView k) {
    // "som" changes a part of the measurement setup too, but its reply is none of the setup replies.
    const std::optional<AskedPart> part = AsksOnTheWay::PartOf(k);
    // PartOf files "som" under the measurement setup, so it has to be turned away here, before the
    // switch would return the measurement reply for it.
    if (!part || k == u"som")
        return std::nullopt;
    switch (*part) {
    case PartDisplaySetup:
        return SetupReplyDisplay;
    case PartStorageSetup:
        return SetupReplyStorage;
    case PartMeasurementSetup:
        return SetupReplyMeasurement;
    case PartPrintSetup:
        return SetupReplyPrint;
    default:
        return std::nullopt;
    }
}

// Expects exactly one reply bit, since a value other than the first three counts as the print
// setup. The bit says that the setup is known, the count that a reply came; a repeated reply
// leaves the bit as it is but still moves the count.
void TakeSetupReply(DeviceStateRecord &s, SetupReply reply) {
    s.SetupRepliesTaken |= reply;
    const Report report = reply == SetupReplyDisplay       ? ReportDisplaySetup
                          : reply == SetupReplyStorage     ? ReportStorageSetup
                          : reply == SetupReplyMeasurement ? ReportMeasurementSetup
                                                           : ReportPrintSetup;
    ++s.ReportsRead[size_t(report)];
}

// Clears just this bit: 15 without the measurement reply (4) becomes 11. The count in ReportsRead
// stays, as nothing was read.
void ForgetSetupReply(DeviceStateRecord &s, SetupReply reply) {
    s.SetupRepliesTaken &= quint8(~reply);
}

// The known variants only add bits to the flags passed in, while other types lose the lowest two
// and keep the rest. From flags 0, a 2145 gets 3 at firmware 109 and 7 at 110.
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

std::optional<int> SensitivityChannel(const DeviceStateRecord &s) {
    if (s.DeviceFeatureFlags.Received == StateFalse)
        return std::nullopt;
    // Bit 2 of the features decides; FeatureFlagsOfVariant sets it for 2144 and 2145.
    return (s.DeviceFeatureFlags.Value & 2) ? 4 : 2;
}

std::optional<bool> LongLAFnStorageIntervals(const DeviceStateRecord &s) {
    if (s.FirmwareVersion.Received == StateFalse)
        return std::nullopt;
    // The version is held times 100, so 126 gives false and 127 true.
    return s.FirmwareVersion[0] > 126;
}

void WriteCalibrationLog(const AppContext &ctx, const DeviceStateRecord &state) {
    // Without the features it is not known which channel holds the result: nothing is written.
    const std::optional<int> channel = SensitivityChannel(state);
    if (!channel)
        return;
    const float gain = state.CalibrationChannels[size_t(*channel)].Gain;
    QString line;
    // A gain of 0 would divide by zero, so the line then stays empty, without even a time. A gain
    // of 2 is written as 3.634, with the decimal separator of the regional settings.
    if (gain != 0.0f)
        line = LogTime() + QStringLiteral(": ") +
               FormatNumber(7.268 / double(gain), QStringLiteral("0.000"), ctx.Regional.DecimalSeparator);
    const QString file = ctx.AppDataFolder + QStringLiteral("/Calibration.log");
    if (QString error; !AppendLine(file, line, &error))
        ctx.ReportWriteFailed(QStringLiteral("DeviceState.WriteCalibrationLog"), file, error);
}
