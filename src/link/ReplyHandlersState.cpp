#include "core/NumberText.h"
#include "link/ReplyInterpreter.h"

// "gds": the state word. Its length grows with the firmware: 8 characters, 9 from 1.12 (alarm digit),
// 10 from 2.10 (two-digit display value), 11 on the 2144 from 2.20 (printer digit).
void ReplyInterpreter::HandleDeviceState() {
    if (ReadReplyLine() != 1)
        return;
    DeviceStateRecord &s = m_r.DeviceState;
    // Until the meter has said its firmware, the word's length tells which form its firmware writes (the printer
    // digit only a 2144's): the state is read by that, never by a firmware the meter did not report.
    int firmware = s.FirmwareVersion[0];
    if (s.FirmwareVersion.Received == StateFalse) {
        const qsizetype length = m_r.ReplyLine.size();
        firmware = length == 13 && s.DeviceType == 2144 ? 220 : length == 12 ? 210 : length == 11 ? 112 : 0;
    }
    const bool printer = s.DeviceType == 2144 && firmware >= 220;
    int expected = 10; // blank, word, CR
    if (printer)
        expected = 13;
    else if (firmware >= 210)
        expected = 12;
    else if (firmware >= 112)
        expected = 11;
    if (m_r.ReplyLine.size() != expected)
        return;
    m_r.ReplyFields[1].FieldType = FieldWord;
    if (ParseReplyFields() != 1)
        return;
    m_r.LinkAliveCounter = 5;
    ++s.ReportsRead[ReportDeviceState];

    const QString &w = m_r.ReplyFields[1].FieldText;
    auto hex = [&w](int from, int count) { return qint16(LeadingHexValue(w.mid(from - 1, count))); };

    s.DeviceState.Update(qint16(ReplyReader::Val(QStringView(w).mid(0, 2))));
    int p = 4;
    if (firmware >= 210) {
        s.DeviceDisplayValue.Update(qint16(hex(3, 2) + 1));
        p = 5;
    } else {
        s.DeviceDisplayValue.Update(qint16(hex(3, 1) + 1));
    }
    const int status = hex(p, 1);
    UpdateFlag(s.RecordingActive, status & 1);
    UpdateFlag(s.CalibrationFlag, status & 2);
    UpdateFlag(s.StatusFlagBit4, status & 4);
    s.CurrentStorageFileNumber.Update(hex(p + 1, 2));
    s.StorageState.Update(hex(p + 3, 1));
    s.AuxiliaryState.Update(hex(p + 4, 1));
    int next = p + 5;
    if (printer)
        s.PrinterStatus.Update(hex(next++, 1));
    if (firmware >= 112)
        s.StorageAlarmFlags = hex(next, 1);

    // Also while an earlier change is still unseen, so the monitor runs at once.
    if (s.DeviceState.Changed != StateFalse)
        m_main.LatestData(1);
}

// The configuration memory's state as the "rdc"/"wdc" confirmations report it.
void ReplyInterpreter::SetConfigurationFlashState(int value) {
    m_r.DeviceState.ConfigurationFlashState.Store(qint16(value));
}
