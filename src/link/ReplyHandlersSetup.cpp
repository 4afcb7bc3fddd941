#include "link/ReplyIntegers.h"
#include "link/ReplyInterpreter.h"
#include "link/SetupReplies.h"

// The device's own measurement setup: each reply is copied into the setup list's first entry and
// announced, which also acknowledges a step of the setup transfer.

namespace {

// Character i (from 1) of a word field as one hexadecimal digit; 0 past its end or for a non-digit.
int digitAt(const QString &word, int i) {
    return i <= word.size() ? ReplyReader::HexValue(word.at(i - 1).unicode()) : 0;
}

// V \ 65536, (V \ 256) Mod 256, V Mod 256 into items 1 to 3.
void splitBytes(qint32 v, std::array<qint16, 4> &items) {
    items[1] = ToInteger(v / 65536);
    items[2] = ToInteger((v / 256) % 256);
    items[3] = ToInteger(v % 256);
}

void setCodes(std::array<qint16, 29> &codes, std::initializer_list<int> values, qint16 code) {
    for (int v : values)
        codes[size_t(v)] = code;
}

void setCodes(std::array<qint16, 29> &codes, int from, int to, qint16 code) {
    for (int v = from; v <= to; ++v)
        codes[size_t(v)] = code;
}

// A setup reply taken into the meter's own setup.
void take(LinkRecords &r, SetupReply reply) {
    TakeSetupReply(r.DeviceState, reply);
}

// Without a setup list (tests of other replies) the replies go into a record nobody reads.
DeviceSetupRecord &setupEntry(LinkRecords &r, DeviceSetupRecord &scratch) {
    return r.DeviceSetup ? *r.DeviceSetup : scratch;
}

} // namespace

// "gdc"/"sdc": the display mask.
void ReplyInterpreter::HandleDisplaySetup() {
    if (ReadReplyLine() != 1)
        return;
    m_r.ReplyFields[1].FieldType = FieldHex;
    if (ParseReplyFields() != 1)
        return;
    m_r.LinkAliveCounter = 5;
    qint32 v = m_r.ReplyFields[1].NumericValue;
    // The 2145 reports one of its values at bit 22; the program keeps it at bit 28.
    if (m_r.DeviceState.DeviceType == 2145 && (v & 0x00400000))
        v = (v & 0x0FBFFFFF) | 0x10000000;
    DeviceSetupRecord scratch;
    setupEntry(m_r, scratch).DisplayMask = v;
    take(m_r, SetupReplyDisplay);
    m_main.LatestData(3);
}

// "gmv"/"smv": the live-value mask, one number.
void ReplyInterpreter::HandleLiveValueMask() {
    m_r.ReplyFields[1].FieldType = FieldHex;
    if (ParseNumbersFromBuffer() != 1)
        return;
    m_r.LinkAliveCounter = 5;
    DeviceSetupRecord scratch;
    setupEntry(m_r, scratch).LiveValueMask = m_r.ReplyFields[1].NumericValue;
    m_main.LatestData(4);
}

// "gmc"/"smc": display intervals and options; six fields on the 2144, four on the 2145, three otherwise.
// The variants other than the 2144 have fixed display intervals.
void ReplyInterpreter::HandleMeasurementSetup() {
    if (ReadReplyLine() != 1)
        return;
    const int type = m_r.DeviceState.DeviceType;
    const int firmware = m_r.DeviceState.FirmwareVersion[0];
    m_r.ReplyFields[1].FieldType = type == 2144 ? FieldWord : FieldDecimal;
    for (int i = 2; i <= 6; ++i)
        m_r.ReplyFields[size_t(i)].FieldType = FieldHex;
    const int expected = type == 2144 ? 6 : type == 2145 ? 4 : 3;
    if (ParseReplyFields() != expected)
        return;
    m_r.LinkAliveCounter = 5;
    DeviceSetupRecord scratch;
    DeviceSetupRecord &s = setupEntry(m_r, scratch);
    auto field = [this](int i) { return m_r.ReplyFields[size_t(i)].NumericValue; };

    if (type == 2144) {
        const int c = IntervalRows2144(firmware);
        const QString &word = m_r.ReplyFields[1].FieldText;
        for (int v = 1; v <= c; ++v)
            s.DisplayCode[size_t(v)] = qint16(digitAt(word, v));
        s.DisplayCode[28] = qint16(digitAt(word, c + 1));
        s.LAEWeighting = ToInteger(field(2));
        splitBytes(field(3), s.PeakThreshold);
        splitBytes(field(4), s.LAFnPercent);
        s.ThirdOctave = field(5) % 16 > 0 ? True : False;
        s.OctaveDisplayWeight = ToInteger(field(5) / 16);
        s.Synchronisation = field(6) > 0 ? True : False;
    } else if (type == 2145) {
        setCodes(s.DisplayCode, {1, 3, 18}, 5);
        setCodes(s.DisplayCode, {2}, 15);
        setCodes(s.DisplayCode, 4, 17, 15);
        setCodes(s.DisplayCode, 19, 21, 15);
        setCodes(s.DisplayCode, {22, 23}, 0);
        s.LAEWeighting = ToInteger(field(1));
        splitBytes(field(2), s.PeakThreshold);
        splitBytes(field(3), s.LAFnPercent);
        s.ThirdOctave = True;
        s.OctaveDisplayWeight = ToInteger(field(4));
    } else {
        setCodes(s.DisplayCode, {1, 3}, 5);
        setCodes(s.DisplayCode, {2}, 15);
        setCodes(s.DisplayCode, 4, 17, 15);
        setCodes(s.DisplayCode, 18, 28, 0);
        s.LAEWeighting = ToInteger(field(1));
        splitBytes(field(2), s.PeakThreshold);
        splitBytes(field(3), s.LAFnPercent);
        s.ThirdOctave = False;
        s.OctaveDisplayWeight = 99;
        s.OctaveStorageWeight = 99;
    }
    s.FromDevice = 1;
    take(m_r, SetupReplyMeasurement);
    m_main.LatestData(5);
}

// "gpc"/"spc": print intervals, one digit per value.
void ReplyInterpreter::HandlePrintSetup() {
    if (ReadReplyLine() != 1)
        return;
    m_r.ReplyFields[1].FieldType = FieldWord;
    if (ParseReplyFields() != 1)
        return;
    m_r.LinkAliveCounter = 5;
    DeviceSetupRecord scratch;
    DeviceSetupRecord &s = setupEntry(m_r, scratch);
    const int count = PrintRowsOf(m_r.DeviceState.FirmwareVersion[0]);
    const QString &word = m_r.ReplyFields[1].FieldText;
    for (int v = 1; v <= count; ++v)
        s.PrintCode[size_t(v)] = qint16(digitAt(word, v));
    take(m_r, SetupReplyPrint);
    m_main.LatestData(6);
}

// "gsc" (mode 0) / "ssc" (mode 1): storage intervals and options. The option field came with
// firmware 1.40 for "gsc" and 1.42 for "ssc". The reply is announced even when it does not fit, so
// that a waiting setup transfer goes on.
void ReplyInterpreter::HandleStorageSetup(int mode) {
    if (ReadReplyLine() != 1)
        return;
    const int type = m_r.DeviceState.DeviceType;
    const int firmware = m_r.DeviceState.FirmwareVersion[0];
    m_r.ReplyFields[1].FieldType = FieldWord;
    m_r.ReplyFields[2].FieldType = FieldHex;
    const int expected = StorageSetupReplyFields(firmware, mode == 1);
    if (ParseReplyFields() == expected) {
        m_r.LinkAliveCounter = 5;
        DeviceSetupRecord scratch;
        DeviceSetupRecord &s = setupEntry(m_r, scratch);
        // A firmware whose storage replies never carry the option field has no synchronisation.
        if (StorageSetupReplyFields(firmware, false) < 2)
            s.Synchronisation = 0;
        if (expected == 2) {
            const int options = m_r.ReplyFields[2].NumericValue % 256;
            if (SynchronisationReply(type) == SetupReplyStorage)
                s.Synchronisation = options != 0 ? True : False;
            else
                s.OctaveStorageWeight = qint16(options);
        }
        s.StorageCode[0] = 1;

        const QString &word = m_r.ReplyFields[1].FieldText;
        const int n = StorageRowsOf(type, firmware);
        if (type == 2144) {
            for (int v = 1; v <= n; ++v)
                s.StorageCode[size_t(v)] = qint16(digitAt(word, v));
            s.StorageCode[30] = qint16(digitAt(word, n + 1));
        } else {
            for (int v = 1; v <= n; ++v)
                s.StorageCode[size_t(v)] = qint16(digitAt(word, v));
            for (int v = n + 1; v <= 23; ++v)
                s.StorageCode[size_t(v)] = 0;
        }
        take(m_r, SetupReplyStorage);
    }
    m_main.LatestData(7);
}

// "som": the spectrum monitor output, one or two numbers.
void ReplyInterpreter::HandleMonitorOutput() {
    const int n = ParseNumbersFromBuffer();
    if (n != 1 && n != 2)
        return;
    m_r.LinkAliveCounter = 5;
    DeviceSetupRecord scratch;
    DeviceSetupRecord &s = setupEntry(m_r, scratch);
    if (n == 1) {
        s.DisplayCode[28] = 0;
        return;
    }
    s.DisplayCode[28] = ToInteger(m_r.ReplyFields[1].NumericValue);
    s.OctaveDisplayWeight = ToInteger(m_r.ReplyFields[2].NumericValue);
    m_main.LatestData(3);
}
