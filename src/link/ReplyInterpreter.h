#pragma once

#include "link/LinkAnnouncements.h"
#include "link/LinkRecords.h"
#include "link/ReceiveRing.h"
#include "link/ReplyReader.h"

struct AppContext;
class frmCOMx;

// The receiving side of the device protocol: one call reads one reply keyword (or completes one
// binary block) from the receive ring and runs its handler.
//
// The handlers live in files by group (ReplyHandlers*.cpp) so that each group grows on its own.
class ReplyInterpreter {
public:
    // The handlers' announcements go to the session.
    ReplyInterpreter(LinkRecords &records, ReceiveRing &ring, LinkAnnouncements &session, AppContext &ctx)
        : m_r(records), m_ring(ring), m_reader(records, ring), m_main(session), m_ctx(ctx) {}

    // 2 when a block header was just completed (call again with the flag True), else 1.
    int Interpreter(bool BinaryBlockPending);
    int DetectBinaryBlockHeader();
    int ReadBinaryBlock(int L);

    // The port form, for the speed change that the device announces; may stay null.
    frmCOMx *ComPort = nullptr;
    // The labels of the raw levels; none shows nothing.
    RawLevelView *RawLevels = &m_noRawLevels;

    LinkRecords &records() { return m_r; }
    ReceiveRing &ring() { return m_ring; }

    // Reader shortcuts for the handlers
    int ReadReplyLine() { return m_reader.ReadReplyLine(); }
    int ParseReplyFields() { return m_reader.ParseReplyFields(); }
    int ParseNumbersFromBuffer() { return m_reader.ParseNumbersFromBuffer(); }
    // The reply just read answers an ask of the part, or acknowledges a command that changed it; `report` what it
    // carries of the part. False when it may be older than what is known of the part: it is passed over.
    bool ReplyIsCurrent(AskedPart part, std::optional<QStringView> report);
    // What ReadReplyLine will read of the reply line, its CR left out, read ahead; none while its CR is not in.
    std::optional<QString> RestOfLine() const;

    enum SerialNumberKind { DeviceSerial = 0, AmplifierSerial = 1, MicrophoneSerial = 2 };

    // Confirmations
    void HandleConfigurationReset();
    void HandleConfigurationWrite();
    void HandleResetReply();
    void HandleTransferStopConfirmation();
    void HandleNumberlessConfirmation();
    void HandleIdentificationLine();

    // Device state
    void HandleDeviceState();
    void SetConfigurationFlashState(int value);

    // Stored files and their transfers
    void HandleStorageFileList();
    void HandleStorageFileInformation();
    void HandleEraseStorageFile();
    void GetStorageFileData(int mode);   // 1 text line, 2 binary block
    void GetStorageFileResult(int mode); // 1 text line, 2 binary block
    void GetStorageFileDataLine();
    void GetStorageFileResultLine();

    // Setup
    void HandleDisplaySetup();
    void HandleLiveValueMask();
    void HandleMeasurementSetup();
    void HandlePrintSetup();
    void HandleStorageSetup(int mode); // 0 "gsc", 1 "ssc"
    void HandleMonitorOutput();

    // Live values
    void HandleLiveValues();                  // "mv"
    void HandleSpectrumLevels();              // "od"
    void HandleRawLevels();                   // "rv"
    void HandleValueConfirmation();           // "cv"
    void HandleMeasurementDataConfirmation(); // "md"

    // Device information
    void HandleSerialNumber(int kind);
    void HandleFirmwareVersion();
    void HandleHardwareRevision();
    void HandleFirmwareBuild();
    void HandleFirmwareChecksum();
    void HandleEpldVersion();
    void HandleFlashSize();
    void HandleBootloaderSettings();
    void HandleFrequencyCorrection();
    void HandleSignalInputConfirmation(); // "gmsi", "smsi"
    void HandleDataFlashErase();          // "efc"
    void HandleDeviceRestrictions();
    void HandleStartupOptions();
    void HandleNumberConfirmation(); // "awm", "swm"
    void HandleKeySetConfirmation(); // "sks"
    void HandleConnectionSpeed();    // "scs"
    void HandleKeyState();           // "gks", "ks"
    void HandleSoftwareOptions();
    void HandleCalibrationChannel();
    void HandleConfigurationFlash(); // "cflash"
    void HandleCpuVoltage();
    void HandleAnalogVoltage();
    void HandleBatteryVoltage();
    void HandleSupplyVoltage();
    void HandleTemperature();

private:
    void ReadKeywordByte(bool &headerComplete);
    void Dispatch(const char *kw, int length);
    void TakeBlock(int &sequence, qint32 &byteCount, QByteArray &target, qint32 limit, bool reportProgress);

    LinkRecords &m_r;
    ReceiveRing &m_ring;
    ReplyReader m_reader;
    LinkAnnouncements &m_main;
    AppContext &m_ctx;
    RawLevelView m_noRawLevels;
};
