#pragma once

#include "updater/BootloaderFrames.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct FlashdockContext;
class Bootloader;
class FlashdockPort;
class JobSequencer;
class UploadView;

// Job 13: reads the device's image index through the bootloader, 128 bytes a request, and decodes its
// records into the device's side of the index.
class ImageIndexDownload {
public:
    ImageIndexDownload(FlashdockContext &ctx, FlashdockPort &port, Bootloader &boot, JobSequencer &seq,
                       UploadView &view);

    // 0 busy, 1 read, 2 failed.
    int DownloadImageIndex();

    static constexpr int ReplyTicks = 50;
    static constexpr int BlockBytes = 128;

    int Step = 0;
    int Timeout = 0;
    int Block = 0; // blocks read so far
    int BlockTotal = 0;
    bool Outstanding = false;
    QList<QByteArray> Blocks; // the index area as read, 128 bytes a block
    BootloaderFrames::SessionKey Key{};

private:
    enum Wait { Pending, Right, Failed };
    Wait waitReply(quint8 code, int payloadSize);
    void send(QByteArray payload, bool scramble);
    int end(int result);
    void decode();
    void log(const QString &text);

    FlashdockContext &m_ctx;
    FlashdockPort &m_port;
    Bootloader &m_boot;
    JobSequencer &m_seq;
    UploadView &m_view;
};
