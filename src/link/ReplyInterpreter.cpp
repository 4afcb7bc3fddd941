/*
 * Turns received bytes into replies: Interpreter skips to the next letter, collects a lower-case
 * keyword, and Dispatch picks the handler, which works on the shared records in m_r. While
 * BinaryTransferKind shows a running transfer, as the "begin" lines set it, the same bytes are
 * also watched for a block header. A complete header ends the call with 2 and RequiredBytes set
 * from it; a later call with BinaryBlockPending then takes the block. The other paths return 1.
 * The character that ended a keyword stays in LastReceivedChar, because the reply's text begins
 * with it.
 */
#include "link/ReplyInterpreter.h"

#include "core/Log.h"
#include "link/AppContext.h"

#include <new>
#include <optional>
#include <string_view>

void ReplyInterpreter::ReadKeywordByte(bool &headerComplete) {
    m_r.LastReceivedChar = m_ring.ReadReceivedByte();
    // While a transfer runs, any byte may begin a block header, also inside a text line.
    headerComplete = m_r.BinaryTransferKind != TransferNone && DetectBinaryBlockHeader() == 5;
}

// Each call does one piece of work: a pending block, a block header or one keyword. RequiredBytes
// is the count the next piece needs, so it has to match the return value: 1 after a keyword, 4
// after a block, the header's own count with 2.
int ReplyInterpreter::Interpreter(bool BinaryBlockPending) {
    if (BinaryBlockPending) {
        if (m_r.BinaryTransferKind == TransferStorageFileData) {
            GetStorageFileData(2);
            m_ring.RequiredBytes = 4;
        } else if (m_r.BinaryTransferKind == TransferStorageFileResult) {
            GetStorageFileResult(2);
            m_ring.RequiredBytes = 4;
        }
        // The header search starts afresh after a block; a state left over from the last header
        // would spoil the detection of the next one.
        m_r.BlockHeaderState = 0;
        return 1;
    }

    m_r.ReplyKeyword.clear();
    m_r.ReplyKeywordLength = 0;
    m_r.ReplyTaken = true;
    char kw[9];
    int length = 0;
    bool header = false;
    bool letter = false;
    // Blanks, digits and signs before the keyword are dropped. A CR with no further line counted
    // ends the search, leaving length at 0.
    while (m_ring.ReceiveByteCount != 0) {
        ReadKeywordByte(header);
        if (header)
            break;
        const int c = m_r.LastReceivedChar;
        if (ReplyReader::IsLetter(c)) {
            letter = true;
            break;
        }
        if (c == CR && m_ring.ReceiveLineCount == 0)
            break;
    }
    // The character is stored before the next one is read, so the loop ends with the terminator in
    // LastReceivedChar and not in kw. A ninth character fills kw[8] and stops the loop; a length
    // of 9 matches no case in Dispatch.
    while (letter && !header) {
        const int c = m_r.LastReceivedChar;
        kw[length++] = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        // The bytes ran out before a terminator came, so the keyword may be cut short. Length 0
        // keeps a fragment such as "gsf" of "gsfi" from being dispatched as a keyword.
        if (m_ring.ReceiveByteCount == 0) {
            length = 0;
            break;
        }
        ReadKeywordByte(header);
        if (length > 8 || !ReplyReader::IsKeywordChar(m_r.LastReceivedChar))
            break;
    }
    // A header found in the middle of a keyword discards the letters collected so far, and nothing
    // is dispatched. With 32 in BlockBuffer[1], 34 bytes are required next.
    if (header) {
        m_ring.RequiredBytes = m_r.BlockBuffer[1] + 2;
        return 2;
    }

    m_r.ReplyKeywordLength = length;
    m_r.ReplyKeyword = QString::fromLatin1(kw, length);
    // Only fields 0 to 3 are reset here. A handler that expects words or hexadecimal numbers, or
    // reads higher fields, sets those types before it parses.
    for (int i = 0; i <= 3; ++i)
        m_r.ReplyFields[i].FieldType = FieldDecimal;
    // A handler that throws stops where it is, and what it stored before that stays. An item
    // beyond the 16-bit range, for example, is logged as 6 and a failed file write as 75; the link
    // then goes on with the next keyword.
    try {
        Dispatch(kw, length);
    } catch (const LinkRuntimeError &e) {
        m_ctx.WriteLog(LogTime() + QStringLiteral(": Interpreter: ") + QString::number(e.Number));
    } catch (const std::bad_alloc &) {
        m_ctx.WriteLog(LogTime() + QStringLiteral(": Interpreter: 7"));
    }
    m_ring.RequiredBytes = 1;
    return 1;
}

// The text after the keyword, left in the ring for the handler to read. The terminator is already
// out of the ring, so it is put back in front: for "gmc 12" the result is " 12". A keyword ended
// by CR gives an empty text, while nullopt means that no line could be peeked.
std::optional<QString> ReplyInterpreter::RestOfLine() const {
    if (m_r.LastReceivedChar == CR)
        return QString();
    const std::optional<QByteArray> rest = m_ring.PeekLine();
    if (!rest)
        return std::nullopt;
    return QString::fromLatin1(char(m_r.LastReceivedChar) + *rest);
}

// A leading 'g' marks the answer to a query, as against a command's reply. On false the caller
// must still consume the line and leave the records alone.
bool ReplyInterpreter::ReplyIsCurrent(AskedPart part, std::optional<QStringView> report) {
    if (m_r.Asks.Read(part, m_r.ReplyKeyword.startsWith(u'g'), report, m_r.DeviceState))
        return true;
    m_r.ReplyTaken = false;
    return false;
}

void ReplyInterpreter::Dispatch(const char *kw, int length) {
    const std::string_view k(kw, size_t(length));
    // The setup replies are read by the firmware: one that comes before the firmware's reply is passed over and
    // asked again once the firmware is known.
    const bool unreadable = SetupPartOf(m_r.ReplyKeyword) && m_r.DeviceState.FirmwareVersion.Received == StateFalse;
    // A reply of a part that the program both asks and changes is judged beside the asks: one that may be older than
    // what is known of the part is passed over. The calibration channels name their part in the reply: their handler
    // asks.
    if (const std::optional<AskedPart> part = AsksOnTheWay::PartOf(m_r.ReplyKeyword)) {
        // A command's reply reports the part as its query's does ("smc" as "gmc"), except "som" and "swm".
        const bool reports = m_r.ReplyKeyword.mid(1) == AsksOnTheWay::Query(*part).mid(1);
        std::optional<QString> report;
        // Comparing without the first letter makes "smc" and "gmc" equal. Otherwise, or while the
        // firmware is unknown, report stays empty and the asks are judged without the text.
        if (reports && !unreadable)
            report = RestOfLine();
        if (!ReplyIsCurrent(*part, report)) {
            // The line is consumed although nobody uses it; left in the ring, its letters would be
            // taken for further keywords.
            ReadReplyLine();
            return;
        }
    }
    // This comes after the asks were judged, so that an unreadable reply is still counted against
    // its ask.
    if (unreadable) {
        m_r.ReplyTaken = false;
        ReadReplyLine();
        return;
    }
    // Keywords are sorted by length, and those of three letters by their last letter too. A new
    // one must stand under its own length and letter, or it is never matched.
    switch (length) {
    case 2:
        if (k == "cv")
            HandleValueConfirmation();
        else if (k == "ks")
            HandleKeyState();
        else if (k == "mv")
            HandleLiveValues();
        else if (k == "md")
            HandleMeasurementDataConfirmation();
        else if (k == "od")
            HandleSpectrumLevels();
        else if (k == "rv")
            HandleRawLevels();
        break;
    case 3:
        switch (k[2]) {
        case 'c':
            if (k == "gcc" || k == "scc")
                HandleCalibrationChannel();
            else if (k == "gdc" || k == "sdc")
                HandleDisplaySetup();
            else if (k == "rdc")
                HandleConfigurationReset();
            else if (k == "wdc")
                HandleConfigurationWrite();
            else if (k == "efc")
                HandleDataFlashErase();
            else if (k == "gmc" || k == "smc")
                HandleMeasurementSetup();
            else if (k == "gpc" || k == "spc")
                HandlePrintSetup();
            else if (k == "crc")
                HandleFirmwareChecksum();
            else if (k == "gsc")
                HandleStorageSetup(0);
            else if (k == "ssc")
                HandleStorageSetup(1);
            break;
        case 'f':
            if (k == "esf")
                HandleEraseStorageFile();
            break;
        case 'i':
            if (k == "gdi" || k == "gsi")
                HandleNumberlessConfirmation();
            else if (k == "gfi")
                HandleStorageFileList();
            break;
        case 'k':
            if (k == "ldk")
                HandleNumberlessConfirmation();
            break;
        case 'm':
            if (k == "awm" || k == "swm")
                HandleNumberConfirmation();
            else if (k == "som")
                HandleMonitorOutput();
            break;
        case 'n':
            if (k == "gsn" || k == "ssn")
                HandleSerialNumber(DeviceSerial);
            break;
        case 'o':
            if (k == "gso")
                HandleSoftwareOptions();
            break;
        case 'r':
            if (k == "gdr" || k == "sdr")
                HandleDeviceRestrictions();
            break;
        case 's':
            if (k == "gds")
                HandleDeviceState();
            else if (k == "gks")
                HandleKeyState();
            else if (k == "sks")
                HandleKeySetConfirmation();
            else if (k == "tks")
                HandleNumberlessConfirmation();
            else if (k == "scs")
                HandleConnectionSpeed();
            break;
        case 't':
            if (k == "rst")
                HandleResetReply();
            break;
        case 'v':
            if (k == "smv" || k == "gmv")
                HandleLiveValueMask();
            else if (k == "gbv")
                HandleBatteryVoltage();
            break;
        default:
            break;
        }
        break;
    case 4:
        // For "gsfd" and "gsfr" the argument 1 means the text line; Interpreter passes 2 for the
        // binary block.
        if (k == "gblc" || k == "sblc")
            HandleBootloaderSettings();
        else if (k == "gmfc" || k == "smfc")
            HandleFrequencyCorrection();
        else if (k == "gsfd")
            GetStorageFileData(1);
        else if (k == "epld")
            HandleEpldVersion();
        else if (k == "gsfi")
            HandleStorageFileInformation();
        else if (k == "gmsi" || k == "smsi")
            HandleSignalInputConfirmation();
        else if (k == "temp")
            HandleTemperature();
        else if (k == "bsfo")
            HandleTransferStopConfirmation();
        else if (k == "gsfr")
            GetStorageFileResult(1);
        else if (k == "geds" || k == "seds")
            HandleStartupOptions();
        break;
    case 5:
        // The underscore here and the hyphen in "sw-rev" must count as keyword characters, or
        // "v_cpu" would end as "v" and match nothing.
        if (k == "v_cpu")
            HandleCpuVoltage();
        else if (k == "v_ana")
            HandleAnalogVoltage();
        else if (k == "build")
            HandleFirmwareBuild();
        else if (k == "flash")
            HandleFlashSize();
        else if (k == "ormel")
            HandleIdentificationLine();
        break;
    case 6:
        if (k == "cflash")
            HandleConfigurationFlash();
        else if (k == "sw-rev")
            HandleFirmwareVersion();
        else if (k == "supply")
            HandleSupplyVoltage();
        else if (k == "serial")
            HandleSerialNumber(DeviceSerial);
        else if (k == "sn-amp")
            HandleSerialNumber(AmplifierSerial);
        else if (k == "sn-mic")
            HandleSerialNumber(MicrophoneSerial);
        else if (k == "hw-rev")
            HandleHardwareRevision();
        else if (k == "v_batt")
            HandleBatteryVoltage();
        break;
    case 8:
        if (k == "starting")
            HandleIdentificationLine();
        break;
    default:
        break; // unknown: the rest of its line is read as further keywords
    }
}
