#pragma once

#include "assets/AssetLog.h"
#include "assets/FlashPages.h"

#include <QByteArray>
#include <QtGlobal>

// What a slot reader made of a slot. A wrong signature or format is not the reader's slot and is not
// logged; a slot with the right signature that cannot be read is broken and has its log line.
enum class SlotRead { NotMine, Broken, Taken };

// The device's image encodings.
enum ImageFormat : quint8 { FormatRGB565 = 1, FormatCI = 2, FormatCI2 = 3, FormatA4 = 4 };

// The image and font slot readers and the image conversion into the device's encodings. One object
// holds the state a read leaves for the conversion that follows it; every read overwrites it.
class ImageFunctions {
public:
    // Largest picture a reader takes: pixels a side, and bytes of the conversion's buffers
    // (5 bytes a pixel: the RGB buffer and the RGB565 output).
    static constexpr qint32 MaxImageSide = 16384;
    static constexpr qint64 MaxImageBuffers = 64LL * 1024 * 1024;

    ImageFunctions(const FlashPages &pages, AssetLog log);

    // Slot readers: a Windows bitmap ("BM"), a PNG and a font image ("FONT").
    SlotRead Load_BMP_FromArchive(const QByteArray &slot);
    // Takes the PNG only when it decodes completely, into rows the conversion knows.
    SlotRead Load_PNG_FromArchive(const QByteArray &slot);
    SlotRead Load_FONT_FromArchive(const QByteArray &slot);

    // Turns the picture the last read left into the encoding format (an ImageFormat); 1 done, 0 failed.
    // format 3 becomes 1 when CI2 does not save a flash page, format 2 becomes 1 when the picture has a
    // run longer than CI can count.
    int ConvertImage(quint8 &format);

    // The steps of ConvertImage, each 1 done or 0 failed (logged).
    int ConvertBMPtoRGB();
    int ConvertPNGtoRGB();
    int ConvertImageRGB565();
    int CompressImage_A4();
    // CompressImage_CI also gives CIDoesNotFit: a count would pass 16 bits, ImageOutput is unchanged.
    static constexpr int CIDoesNotFit = 2;
    int CompressImage_CI();
    int CompressImage_CI2(const qint16 &RunThreshold);

    // State left by the readers.
    quint8 AssetType = 0; // 16 bitmap, 17 PNG, 64 or 65 font
    qint32 ImageWidth = 0;
    qint32 ImageHeight = 0;
    qint16 BitsPerPixel = 0;
    QByteArray AssetBytes;
    // PNG only: 1 when the first row of AssetBytes is the top row, 0 when it is the bottom row; and for
    // rows of 1, 2, 4 or 8 bits a pixel the colours of the indices (red, green, blue an entry).
    qint16 ImageOrientation = 1;
    QByteArray ImagePalette;

    // State of the conversion.
    QByteArray RGBBuffer;
    QByteArray ImageOutput;
    QByteArray CI2Output;

private:
    // The number, then the text when there is one: "... .Error: 481 - Error in tree creation (Static)".
    void logError(const char *procedure, int number, const QString &text = {}) const;
    bool pictureFits(qint32 width, qint32 height) const;

    const FlashPages &m_pages;
    AssetLog m_log;
};
