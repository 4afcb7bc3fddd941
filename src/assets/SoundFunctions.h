#pragma once

#include "assets/AssetLog.h"
#include "assets/ImageFunctions.h"

#include <QByteArray>
#include <QtGlobal>

// The sound slot reader (a mono 16000 Hz WAVE holding 12-bit DPCM) and its decoding into the
// device's 16-bit samples.
class SoundFunctions {
public:
    // Largest data chunk a sound slot may declare.
    static constexpr qint64 MaxSoundBytes = 16LL * 1024 * 1024;

    explicit SoundFunctions(AssetLog log);

    SlotRead Load_DPCM12_FromArchive(const QByteArray &slot);
    // Decodes SoundBytes into SoundOutput; 1 when at least one sample came out, 0 otherwise.
    int ConvertSound();

    QByteArray SoundBytes;  // the data chunk, as long as it declares
    QByteArray SoundOutput; // 2 bytes a sample, low byte first, the 12-bit value in the top bits
    qint32 SoundSampleCount = 0;

private:
    void logError(const char *procedure, int number) const;

    AssetLog m_log;
};
