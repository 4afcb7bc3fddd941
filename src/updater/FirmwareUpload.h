#pragma once

#include "updater/BootloaderFrames.h"
#include "updater/UpdaterRecords.h"

#include <QString>
#include <vector>

struct FlashdockContext;
class Bootloader;
class FlashdockPort;
class JobSequencer;

// What the upload shows in the updater window.
class UploadView {
public:
    virtual ~UploadView() = default;
    virtual void ShowUploadState(const QString &key) = 0; // "FILLSTATE_0" .. "_100", "STATE_OK", "STATE_ERROR"
    virtual void ShowCRCState(const QString &key) = 0;
    virtual void ShowProgress(bool visible) = 0;
    virtual void SetProgress(int value) = 0;
};

// Jobs 17 to 19: writes the marked flash segments of the mode's range through the bootloader's frames,
// restarting a failed segment up to five times, then compares the device's CRC-16 with its own.
class FirmwareUpload {
public:
    FirmwareUpload(FlashdockContext &ctx, FlashdockPort &port, Bootloader &boot, JobSequencer &seq, UploadView &view);

    // mode 1 firmware, 2 images, 3 both; 0 busy, 1 done, 2 failed.
    int UploadFirmware(int mode);

    // The CRC-16 over the bootloader (flash type 2) and firmware segments as the table holds them, 0xFF
    // where it holds nothing; 2^24 when no byte is fed.
    static quint32 ExpectedCRC(const DeviceMemoryMap &map, const std::vector<SegmentEntry> &table);
    // The mode's segment range.
    static void SegmentRange(int memoryKind, int mode, int &first, int &last);

    int UploadStep = 0;
    qint32 TotalBlocks = 0;
    qint32 SentBlocks = 0;
    int UploadTimeout = 0;
    int UploadRetries = 0;
    bool UploadError = false;
    qint32 UploadBlock = 0;
    int SegmentCursor = 0;
    int PictureStep = 0;
    int BytesSinceUpdate = 0;
    bool AwaitingReply = false;
    int FirstSegment = 0;
    int LastSegment = 0;
    quint32 ExpectedCRC16 = 0;
    int BlockIndex = 0;
    BootloaderFrames::SessionKey Key{};

private:
    enum Wait { Pending, Right, Wrong, Failed };
    Wait waitReply();
    void send(QByteArray payload, bool scramble);
    void animate();
    int step(int mode);
    int finish(int failureStep);
    void log(const QString &text);

    FlashdockContext &m_ctx;
    FlashdockPort &m_port;
    Bootloader &m_boot;
    JobSequencer &m_seq;
    UploadView &m_view;
};
