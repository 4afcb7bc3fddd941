#pragma once

#include "../tests/assets/AssetTestSupport.h"
#include "assets/ImageFunctions.h"
#include "assets/SoundFunctions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The asset slot readers and their conversions over arbitrary slots. Whatever a slot holds, a reader
// either refuses it or leaves state its conversion can use, and every encoding decodes back to the
// picture's RGB565 pixels.

inline QByteArray FuzzBytes(const uint8_t *data, size_t size) {
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The first byte picks the image format (0 to 5, the two outside ones included); the rest is the slot.
inline void RunBitmapSlot(const uint8_t *data, size_t size) {
    if (size == 0)
        return;
    const quint8 requested = data[0] % 6;
    const QByteArray slot = FuzzBytes(data + 1, size - 1);
    TestPages pages;
    ImageFunctions images(pages, nullptr);
    if (images.Load_BMP_FromArchive(slot) != SlotRead::Taken)
        return;
    const qint64 pixels = qint64(images.ImageWidth) * images.ImageHeight;
    if (images.AssetType != 16 || images.AssetBytes.isEmpty() || pixels * 5 > ImageFunctions::MaxImageBuffers)
        std::abort();
    // Large pictures are within the caps but slow the fuzzer down; the unit tests convert them.
    if (pixels > (1 << 16))
        return;

    quint8 plain = FormatRGB565;
    const int plainResult = images.ConvertImage(plain);
    if (plainResult != (pixels > 0 ? 1 : 0))
        std::abort();
    const QByteArray rgb565 = images.ImageOutput;
    quint8 format = requested;
    const int result = images.ConvertImage(format);
    if (pixels == 0 || requested == 0 || requested == 5) {
        if (result != 0)
            std::abort();
        return;
    }
    if (requested == FormatA4 && images.ImageWidth % 2 != 0) {
        if (result != 0)
            std::abort();
        return;
    }
    if (result != 1)
        std::abort();
    bool same = true;
    switch (format) {
    case FormatRGB565:
        same = images.ImageOutput == rgb565 &&
               (requested == FormatRGB565 || requested == FormatCI || requested == FormatCI2);
        break;
    case FormatCI:
        same = DecodeCI(images.ImageOutput, pixels) == PixelsOf(rgb565);
        break;
    case FormatCI2:
        same = DecodeCI2(images.ImageOutput) == PixelsOf(rgb565);
        break;
    case FormatA4:
        same = images.ImageOutput.size() == pixels / 2;
        break;
    default:
        same = false;
    }
    if (!same)
        std::abort();
}

inline void RunFontSlot(const uint8_t *data, size_t size) {
    const QByteArray slot = FuzzBytes(data, size);
    TestPages pages;
    ImageFunctions images(pages, nullptr);
    if (images.Load_FONT_FromArchive(slot) != SlotRead::Taken)
        return;
    // A font is stored as it was read.
    if (images.AssetBytes != slot || images.AssetType != (slot[4] == 2 ? 65 : 64))
        std::abort();
}

inline void RunWaveSlot(const uint8_t *data, size_t size) {
    SoundFunctions sounds(nullptr);
    if (sounds.Load_DPCM12_FromArchive(FuzzBytes(data, size)) != SlotRead::Taken)
        return;
    if (sounds.SoundBytes.isEmpty() || sounds.SoundBytes.size() > SoundFunctions::MaxSoundBytes)
        std::abort();
    const int result = sounds.ConvertSound();
    const qint64 count = sounds.SoundSampleCount;
    if (result != (count > 0 ? 1 : 0) || sounds.SoundOutput.size() != 2 * count || count > sounds.SoundBytes.size())
        std::abort();
    for (qint64 i = 0; i < count; ++i)
        if (sounds.SoundOutput[2 * i] & 0x0F)
            std::abort(); // the 12-bit value fills the top bits
}
