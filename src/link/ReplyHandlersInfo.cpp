#include "core/Helpers.h"
#include "link/ReplyIntegers.h"
#include "link/ReplyInterpreter.h"
#include "link/frmCOMx.h"

// Device information replies: text lines read whole, numbers read straight from the ring. The
// information lines print their value after a fixed column, so some are read by position.

namespace {

// Mid$ of the classic texts: count characters from position start (counted from 1); empty past the end.
QString midText(const QString &text, int start, int count) {
    return start >= 1 ? text.mid(start - 1, count) : QString();
}

// ReplyLine without its first three characters and its CR.
QString lineValue(const QString &line) {
    return line.size() > 4 ? line.mid(3, line.size() - 4) : QString();
}

qint64 valWhole(const QString &text) {
    const double v = RoundHalfEven(ReplyReader::Val(text));
    if (v < -2147483648.0 || v > 2147483647.0)
        throw LinkRuntimeError{6};
    return qint64(v);
}

// One number read from the ring into a 16-bit item.
bool storeOneNumber(ReplyInterpreter &in, StateItem<qint16> &item) {
    LinkRecords &r = in.records();
    if (in.ParseNumbersFromBuffer() != 1)
        return false;
    r.LinkAliveCounter = 5;
    item.Store(ToInteger(r.ReplyFields[1].NumericValue));
    return true;
}

} // namespace

// "serial", "gsn", "ssn" (device), "sn-amp", "sn-mic". A trailing "error" reports that the device could
// not keep the number it was given.
void ReplyInterpreter::HandleSerialNumber(int kind) {
    if (ReadReplyLine() != 1)
        return;
    DeviceStateRecord &s = m_r.DeviceState;
    if (kind == DeviceSerial) {
        m_r.ReplyFields[1].FieldType = FieldDecimal;
        m_r.ReplyFields[2].FieldType = FieldWord;
        const int n = ParseReplyFields();
        const bool failed = n == 2 && m_r.ReplyFields[2].FieldText == QLatin1String("error");
        if (n != 1 && !failed)
            return;
        m_r.LinkAliveCounter = 5;
        const bool renamed = m_r.ReplyKeyword == QLatin1String("ssn") && !failed;
        if (renamed && s.DeviceSerialNumber.Received != StateFalse)
            m_r.Meters.Renamed(s.DeviceType, s.DeviceSerialNumber.Value, m_r.ReplyFields[1].NumericValue);
        s.DeviceSerialNumber.Store(m_r.ReplyFields[1].NumericValue);
        if (failed)
            m_main.LatestError(20);
        return;
    }
    for (int i = 1; i <= 3; ++i)
        m_r.ReplyFields[size_t(i)].FieldType = FieldWord;
    const int n = ParseReplyFields();
    const bool failed = n == 3 && m_r.ReplyFields[3].FieldText == QLatin1String("error");
    if (n != 2 && !failed)
        return;
    // The plain form does not count as a sign of life, only the one with "error".
    if (failed)
        m_r.LinkAliveCounter = 5;
    StateItem<QString> &item = kind == AmplifierSerial ? s.AmplifierSerialNumber : s.MicrophoneSerialNumber;
    item.Store(m_r.ReplyFields[2].FieldText);
    if (failed)
        m_main.LatestError(20);
}

// "sw-rev": "V1.12" is 112; "-C05" after the version is the customer number.
void ReplyInterpreter::HandleFirmwareVersion() {
    if (ReadReplyLine() != 1)
        return;
    m_r.LinkAliveCounter = 5;
    DeviceStateRecord &s = m_r.DeviceState;
    const QString text = lineValue(m_r.ReplyLine);
    s.FirmwareVersionText = text;
    const int p = int(text.indexOf(QLatin1Char('V'), 0, Qt::CaseInsensitive)) + 1;
    const qint16 version = ToInteger(qint64(RoundHalfEven(ReplyReader::Val(midText(text, p + 1, 4)) * 100)));
    // The setup replies are read by the firmware: those read by another version are read again.
    if (s.FirmwareVersion.Received != StateFalse && s.FirmwareVersion[0] != version)
        s.SetupRepliesTaken = 0;
    ++s.ReportsRead[ReportFirmware];
    s.FirmwareVersion.Value[0] = version;
    s.FirmwareVersion.Value[1] = 0;
    s.StorageTableColumn = s.FirmwareVersion[0] < 144 ? 1 : 2;
    if (midText(text, p + 5, 2) == QLatin1String("-C"))
        s.FirmwareVersion.Value[1] = ToInteger(valWhole(midText(text, p + 7, 2)));
    s.FirmwareVersion.Received = True;
    s.FirmwareVersion.Changed = True;
    // The 2145's feature bits rest on the firmware: features read before it are completed now.
    if (s.DeviceFeatureFlags.Received != StateFalse)
        s.DeviceFeatureFlags.Store(
            FeatureFlagsOfVariant(s.DeviceType, s.FirmwareVersion[0], s.DeviceFeatureFlags.Value));
}

// "hw-rev": also the feature bits of the variant; the 2145's rest on the firmware version, and are completed
// when it comes after them.
void ReplyInterpreter::HandleHardwareRevision() {
    if (ReadReplyLine() != 1)
        return;
    m_r.LinkAliveCounter = 5;
    DeviceStateRecord &s = m_r.DeviceState;
    s.HardwareRevision.Store(lineValue(m_r.ReplyLine));
    ++s.ReportsRead[ReportFeatures];
    s.DeviceFeatureFlags.Store(FeatureFlagsOfVariant(s.DeviceType, s.FirmwareVersion[0], s.DeviceFeatureFlags.Value));
}

// "build"
void ReplyInterpreter::HandleFirmwareBuild() {
    if (ReadReplyLine() != 1)
        return;
    m_r.LinkAliveCounter = 5;
    m_r.DeviceState.FirmwareBuild.Store(qint32(valWhole(midText(m_r.ReplyLine, 5, 4))));
}

// "crc"
void ReplyInterpreter::HandleFirmwareChecksum() {
    if (ReadReplyLine() != 1)
        return;
    m_r.LinkAliveCounter = 5;
    m_r.DeviceState.FirmwareChecksum.Store(midText(m_r.ReplyLine, 7, 8));
}

// "epld"
void ReplyInterpreter::HandleEpldVersion() {
    if (ReadReplyLine() != 1)
        return;
    m_r.LinkAliveCounter = 5;
    m_r.DeviceState.EpldVersion.Store(midText(m_r.ReplyLine, 6, 3));
}

// "flash"
void ReplyInterpreter::HandleFlashSize() {
    if (ReadReplyLine() != 1)
        return;
    m_r.LinkAliveCounter = 5;
    m_r.DeviceState.DeviceFlashSize.Store(ToInteger(valWhole(midText(m_r.ReplyLine, 5, 2))));
    ++m_r.DeviceState.ReportsRead[ReportFlash];
}

// "gblc", "sblc"
void ReplyInterpreter::HandleBootloaderSettings() {
    if (ReadReplyLine() != 1)
        return;
    if (ParseReplyFields() != 2)
        return;
    m_r.LinkAliveCounter = 5;
    DeviceStateRecord &s = m_r.DeviceState;
    s.BootloaderEnabled.Store(m_r.ReplyFields[1].NumericValue != 0 ? True : False);
    s.DeviceBootloaderVersion.Store(ToInteger(m_r.ReplyFields[2].NumericValue));
}

// "gmfc", "smfc"
void ReplyInterpreter::HandleFrequencyCorrection() {
    if (ReadReplyLine() != 1)
        return;
    if (ParseReplyFields() != 1)
        return;
    m_r.LinkAliveCounter = 5;
    m_r.DeviceState.FrequencyCorrection.Store(ToInteger(m_r.ReplyFields[1].NumericValue));
}

// "gmsi", "smsi"
void ReplyInterpreter::HandleSignalInputConfirmation() {
    if (ReadReplyLine() != 1)
        return;
    if (ParseReplyFields() == 1)
        m_r.LinkAliveCounter = 5;
}

// "efc": the erase of the data flash is scheduled, or done.
void ReplyInterpreter::HandleDataFlashErase() {
    if (ReadReplyLine() != 1)
        return;
    m_r.ReplyFields[1].FieldType = FieldWord;
    if (ParseReplyFields() != 1)
        return;
    m_r.LinkAliveCounter = 5;
    const QString &word = m_r.ReplyFields[1].FieldText;
    if (word == QLatin1String("scheduled")) {
        m_main.LatestDataArgument(1);
        m_main.LatestData(13);
    } else if (word == QLatin1String("done")) {
        m_main.LatestDataArgument(0);
        m_main.LatestData(13);
    }
}

// "gcc", "scc": channel, gain and offset as the hexadecimal patterns of singles.
void ReplyInterpreter::HandleCalibrationChannel() {
    if (ReadReplyLine() != 1)
        return;
    m_r.ReplyFields[1].FieldType = FieldDecimal;
    m_r.ReplyFields[2].FieldType = FieldWord;
    m_r.ReplyFields[3].FieldType = FieldWord;
    const int fields = ParseReplyFields();
    const qint32 n = m_r.ReplyFields[1].NumericValue;
    const bool named = fields >= 1 && n >= 0 && n < qint32(m_r.DeviceState.CalibrationChannels.size());
    // The reply answers an ask of the channel it names (or acknowledges its command), whatever else it holds.
    const bool current =
        !named || ReplyIsCurrent(AskedPart(PartCalibration + n), QStringView(m_r.ReplyLine).chopped(1));
    if (fields != 3)
        return;
    m_r.LinkAliveCounter = 5;
    if (!named)
        throw LinkRuntimeError{9};
    if (!current)
        return;
    CalibrationChannel &c = m_r.DeviceState.CalibrationChannels[size_t(n)];
    const QString &gain = m_r.ReplyFields[2].FieldText;
    const QString &offset = m_r.ReplyFields[3].FieldText;
    c.Gain = HexToSingle(gain);
    c.Offset = HexToSingle(offset);
    c.GainText = gain;
    c.OffsetText = offset;
    c.Received = True;
    c.Changed = True;
    m_main.LatestDataArgument(QVariant::fromValue<qint32>(n));
    m_main.LatestData(17);
}

// "temp": signed.
void ReplyInterpreter::HandleTemperature() {
    if (ReadReplyLine() != 1)
        return;
    m_r.ReplyFields[1].FieldType = FieldSignedText;
    if (ParseReplyFields() != 1)
        return;
    m_r.LinkAliveCounter = 5;
    m_r.DeviceState.DeviceTemperature.Store(ToInteger(valWhole(m_r.ReplyFields[1].FieldText)));
}

// "gdr", "sdr"
void ReplyInterpreter::HandleDeviceRestrictions() {
    m_r.ReplyFields[1].FieldType = FieldHex;
    storeOneNumber(*this, m_r.DeviceState.DeviceRestrictions);
}

// "geds", "seds"
void ReplyInterpreter::HandleStartupOptions() {
    m_r.ReplyFields[1].FieldType = FieldHex;
    storeOneNumber(*this, m_r.DeviceState.StartupOptions);
}

// "awm", "swm"
void ReplyInterpreter::HandleNumberConfirmation() {
    if (ParseNumbersFromBuffer() == 1)
        m_r.LinkAliveCounter = 5;
}

// "sks"
void ReplyInterpreter::HandleKeySetConfirmation() {
    m_r.ReplyFields[1].FieldType = FieldHex;
    m_r.ReplyFields[2].FieldType = FieldHex;
    const int n = ParseNumbersFromBuffer();
    if (n == 1 || n == 2)
        m_r.LinkAliveCounter = 5;
}

// "scs": the device takes the speed 0, 1 or 2 (115200, 230400, 256000 Bd) from now on.
void ReplyInterpreter::HandleConnectionSpeed() {
    m_r.ReplyFields[1].FieldType = FieldHex;
    if (ParseNumbersFromBuffer() != 1)
        return;
    const qint32 speed = m_r.ReplyFields[1].NumericValue;
    if (speed >= 3)
        return;
    m_r.LinkAliveCounter = 5;
    m_r.DeviceState.FastBaudRateActive = qint16(speed);
    static constexpr qint32 Bauds[] = {115200, 230400, 256000};
    if (speed < 0)
        throw LinkRuntimeError{9};
    if (ComPort)
        ComPort->SetBaudRate(Bauds[speed]);
    m_main.LatestData(21);
}

// "gks", "ks": the keys held on the device.
void ReplyInterpreter::HandleKeyState() {
    m_r.ReplyFields[1].FieldType = FieldHex;
    if (ParseNumbersFromBuffer() != 1)
        return;
    m_r.LinkAliveCounter = 5;
    m_r.DeviceState.KeyState.Update(ToInteger(m_r.ReplyFields[1].NumericValue));
}

// "gso"; a meter that cannot report its options ("gso err") has none, and its answer is the reply all the same.
void ReplyInterpreter::HandleSoftwareOptions() {
    if (ReadReplyLine() != 1)
        return;
    const int n = ParseReplyFields();
    const bool failed = n == 0 && m_r.ReplyLine.contains(QLatin1String("err"), Qt::CaseInsensitive);
    if (n != 1 && !failed)
        return;
    m_r.LinkAliveCounter = 5;
    m_r.DeviceState.DeviceSoftwareOptions.Store(failed ? OptionsOfAFailedReply
                                                       : ToInteger(m_r.ReplyFields[1].NumericValue));
    ++m_r.DeviceState.ReportsRead[ReportOptions];
}

// "cflash"
void ReplyInterpreter::HandleConfigurationFlash() {
    storeOneNumber(*this, m_r.DeviceState.ConfigurationFlashState);
}

// "v_cpu"
void ReplyInterpreter::HandleCpuVoltage() {
    storeOneNumber(*this, m_r.DeviceState.CpuVoltage);
}

// "v_ana"
void ReplyInterpreter::HandleAnalogVoltage() {
    storeOneNumber(*this, m_r.DeviceState.AnalogVoltage);
}

// "v_batt", "gbv"
void ReplyInterpreter::HandleBatteryVoltage() {
    storeOneNumber(*this, m_r.DeviceState.BatteryVoltage);
}

// "supply"
void ReplyInterpreter::HandleSupplyVoltage() {
    storeOneNumber(*this, m_r.DeviceState.SupplyVoltage);
}
