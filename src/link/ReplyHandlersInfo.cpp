#include "link/ReplyInterpreter.h"

// Device information replies: text lines read whole, numbers read straight from the ring.

// "serial", "gsn", "ssn" (device), "sn-amp", "sn-mic"
void ReplyInterpreter::HandleSerialNumber(int /*kind*/)
{
    if (ReadReplyLine() != 1)
        return;
}

// "sw-rev"
void ReplyInterpreter::HandleFirmwareVersion()
{
    if (ReadReplyLine() != 1)
        return;
}

// "hw-rev"
void ReplyInterpreter::HandleHardwareRevision()
{
    if (ReadReplyLine() != 1)
        return;
}

// "build"
void ReplyInterpreter::HandleFirmwareBuild()
{
    if (ReadReplyLine() != 1)
        return;
}

// "crc"
void ReplyInterpreter::HandleFirmwareChecksum()
{
    if (ReadReplyLine() != 1)
        return;
}

// "epld"
void ReplyInterpreter::HandleEpldVersion()
{
    if (ReadReplyLine() != 1)
        return;
}

// "flash"
void ReplyInterpreter::HandleFlashSize()
{
    if (ReadReplyLine() != 1)
        return;
}

// "gblc", "sblc"
void ReplyInterpreter::HandleBootloaderSettings()
{
    if (ReadReplyLine() != 1)
        return;
}

// "gmfc", "smfc"
void ReplyInterpreter::HandleFrequencyCorrection()
{
    if (ReadReplyLine() != 1)
        return;
}

// "gmsi", "smsi"
void ReplyInterpreter::HandleSignalInputConfirmation()
{
    if (ReadReplyLine() != 1)
        return;
}

// "efc"
void ReplyInterpreter::HandleDataFlashErase()
{
    if (ReadReplyLine() != 1)
        return;
}

// "gcc", "scc"
void ReplyInterpreter::HandleCalibrationChannel()
{
    if (ReadReplyLine() != 1)
        return;
}

// "temp"
void ReplyInterpreter::HandleTemperature()
{
    if (ReadReplyLine() != 1)
        return;
}

// "gdr", "sdr"
void ReplyInterpreter::HandleDeviceRestrictions()
{
    m_r.ReplyFields[1].FieldType = FieldHex;
    ParseNumbersFromBuffer();
}

// "geds", "seds"
void ReplyInterpreter::HandleStartupOptions()
{
    m_r.ReplyFields[1].FieldType = FieldHex;
    ParseNumbersFromBuffer();
}

// "awm", "swm"
void ReplyInterpreter::HandleNumberConfirmation()
{
    ParseNumbersFromBuffer();
}

// "sks"
void ReplyInterpreter::HandleKeySetConfirmation()
{
    m_r.ReplyFields[1].FieldType = FieldHex;
    m_r.ReplyFields[2].FieldType = FieldHex;
    ParseNumbersFromBuffer();
}

// "scs"
void ReplyInterpreter::HandleConnectionSpeed()
{
    m_r.ReplyFields[1].FieldType = FieldHex;
    ParseNumbersFromBuffer();
}

// "gks", "ks"
void ReplyInterpreter::HandleKeyState()
{
    m_r.ReplyFields[1].FieldType = FieldHex;
    ParseNumbersFromBuffer();
}

// "gso"
void ReplyInterpreter::HandleSoftwareOptions()
{
    ParseNumbersFromBuffer();
}

// "cflash"
void ReplyInterpreter::HandleConfigurationFlash()
{
    ParseNumbersFromBuffer();
}

// "v_cpu"
void ReplyInterpreter::HandleCpuVoltage()
{
    ParseNumbersFromBuffer();
}

// "v_ana"
void ReplyInterpreter::HandleAnalogVoltage()
{
    ParseNumbersFromBuffer();
}

// "v_batt", "gbv"
void ReplyInterpreter::HandleBatteryVoltage()
{
    ParseNumbersFromBuffer();
}

// "supply"
void ReplyInterpreter::HandleSupplyVoltage()
{
    ParseNumbersFromBuffer();
}
