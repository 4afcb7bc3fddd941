/*
 * Turns the picture a slot reader left into one of the device's encodings. ConvertImage checks the
 * size and allocates both buffers, a decoder fills RGBBuffer with three bytes a pixel from the top
 * row down, and an encoder writes the result to ImageOutput. The CI and CI2 coders take their
 * pixels from ImageOutput, so ConvertImageRGB565 must run before them, while A4 works from
 * RGBBuffer. Each step catches its own Trapped error, logs it and returns 0.
 */
#include "assets/ImageFunctions.h"
#include "assets/SlotBytes.h"

using namespace slotbytes;

namespace {

// The RGB buffer must have the size the picture asks for before a decoder writes into it.
void CheckRGBBuffer(const QByteArray &rgb, qint32 width, qint32 height) {
    // The product is formed in 64 bits; in 32 bits, sides of 65536 by 65536 would wrap to 0 and
    // match an empty buffer.
    if (width < 0 || height < 0 || rgb.size() != qint64(width) * height * 3)
        throw Trapped{ErrSubscript};
}

} // namespace

int ImageFunctions::ConvertImage(quint8 &format) {
    try {
        // The readers accept a side of zero, so an empty picture is refused here, before the
        // coders ask for its first pixel.
        if (ImageWidth <= 0 || ImageHeight <= 0)
            throw Trapped{ErrSubscript}; // a picture without pixels
        if (!pictureFits(ImageWidth, ImageHeight))
            throw Trapped{ErrOutOfMemory};
        const qint64 pixels = qint64(ImageWidth) * ImageHeight;
        ImageOutput = QByteArray(pixels * 2, '\0');
        // The zero fill matters: a pixel that no decoder writes stays black, and so does the whole
        // picture for an asset type other than 16 or 17.
        RGBBuffer = QByteArray(pixels * 3, '\0');
        // A decoder's failure is logged by it; the picture is as complete as the data allowed.
        if (AssetType == 16)
            ConvertBMPtoRGB();
        else if (AssetType == 17)
            ConvertPNGtoRGB();

        switch (format) {
        case FormatRGB565:
            return ConvertImageRGB565();
        case FormatCI: {
            if (ConvertImageRGB565() != 1)
                return 0;
            const int result = CompressImage_CI();
            // ImageOutput still holds the RGB565 pixels at this point, so changing the format is
            // enough to keep the two in step.
            if (result == CIDoesNotFit) {
                format = FormatRGB565;
                return 1;
            }
            return result;
        }
        case FormatCI2: {
            if (ConvertImageRGB565() != 1)
                return 0;
            // Counts flash pages for a byte count. A missing count becomes an overflow, which ends
            // the conversion in the handler below.
            auto pages = [this](qint64 bytes) {
                const std::optional<qint16> count = m_pages.GetPageCount(qint32(bytes));
                if (!count)
                    throw Trapped{ErrOverflow};
                return *count;
            };
            qint16 threshold = 3;
            if (CompressImage_CI2(threshold) != 1)
                return 0;
            QByteArray best = CI2Output;
            const qint16 bestPages = pages(CI2Output.size() - 1);
            // Compares whole pages with the raw pixels. With pages of 4096 bytes, a 100 by 100
            // picture has 20000 raw bytes: five CI2 pages are 20480 bytes and gain nothing, four
            // are 16384 and CI2 is kept.
            if (qint64(bestPages) * m_pages.PageSize() >= pixels * 2) {
                format = FormatRGB565; // CI2 saves no page: keep the RGB565 pixels
                return 1;
            }
            // The largest threshold that still needs as few pages codes the fewest runs.
            for (threshold = 4; threshold <= 21; ++threshold) {
                if (CompressImage_CI2(threshold) != 1)
                    return 0;
                // The first threshold that changes the page count ends the search. CI2Output then
                // holds that rejected attempt, which is why the last good one is kept in best.
                if (pages(CI2Output.size() - 1) != bestPages)
                    break;
                best = CI2Output;
            }
            // Assigned after the loop because each CompressImage_CI2 call reads the RGB565 pixels
            // from ImageOutput.
            ImageOutput = best;
            return 1;
        }
        case FormatA4:
            return CompressImage_A4();
        default:
            return 0;
        }
    } catch (const Trapped &e) {
        logError("ConvertImage", e.Number);
        return 0;
    }
}

// Walks the file bytes with one cursor, p, while the target row counts down, which puts the top
// row first in RGBBuffer. Data that ends between two pixels is accepted with 1; data that ends
// inside a pixel is error 9.
int ImageFunctions::ConvertBMPtoRGB() {
    try {
        CheckRGBBuffer(RGBBuffer, ImageWidth, ImageHeight);
        int size;  // bytes a pixel
        int reads; // of which read: the fourth byte of a 32-bit pixel is not
        switch (BitsPerPixel) {
        case 16:
            size = reads = 2;
            break;
        case 24:
            size = reads = 3;
            break;
        case 32:
            size = 4;
            reads = 3;
            break;
        default:
            return 1; // palette and other bit counts: the picture stays black
        }
        const qint64 width = ImageWidth;
        // Rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes take 15, so 1 is skipped.
        // The outer remainder turns 4 into 0 for rows that already fit.
        const qint64 padding = (4 - (width * size) % 4) % 4;
        const qint64 n = AssetBytes.size();
        const auto *src = reinterpret_cast<const uchar *>(AssetBytes.constData());
        auto *rgb = reinterpret_cast<uchar *>(RGBBuffer.data());
        qint64 p = 0;
        // Rows are stored bottom-up; rows the data does not reach stay black.
        for (qint64 row = ImageHeight - 1; row >= 0; --row) {
            uchar *dst = rgb + row * width * 3;
            for (qint64 x = 0; x < width; ++x, dst += 3) {
                if (p >= n)
                    return 1;
                if (p + reads > n)
                    throw Trapped{ErrSubscript};
                if (size == 2) {
                    // Five bits a colour, with green split over both bytes. The shift by 3 leaves
                    // the low bits zero, so a full 31 becomes 248, not 255.
                    const uchar lo = src[p], hi = src[p + 1];
                    dst[0] = uchar(((hi >> 2) & 0x1F) << 3);
                    dst[1] = uchar((((hi & 3) << 3) | (lo >> 5)) << 3);
                    dst[2] = uchar((lo & 0x1F) << 3);
                } else {
                    dst[0] = src[p + 2];
                    dst[1] = src[p + 1];
                    dst[2] = src[p];
                }
                p += size;
            }
            p += padding;
        }
        // The cursor may stand beyond n when the last padding is absent, and that passes. When
        // this throws, the rows are already written, and ConvertImage goes on with them.
        if (p < n)
            throw Trapped{ErrSubscript}; // more data than the picture holds
        return 1;
    } catch (const Trapped &e) {
        logError("ConvertBMPtoRGB", e.Number);
        return 0;
    }
}

// Decodes the rows Load_PNG_FromArchive stored: blue, green, red triples at 24 bits, or palette
// indices at 1, 2, 4 or 8 bits.
int ImageFunctions::ConvertPNGtoRGB() {
    try {
        CheckRGBBuffer(RGBBuffer, ImageWidth, ImageHeight);
        const qint64 width = ImageWidth, height = ImageHeight;
        const qint64 n = AssetBytes.size();
        const auto *src = reinterpret_cast<const uchar *>(AssetBytes.constData());
        auto *rgb = reinterpret_cast<uchar *>(RGBBuffer.data());
        // Orientation 0 means the stored rows begin at the bottom, so stored row 0 goes to target
        // row height - 1.
        auto targetRow = [&](qint64 i) { return rgb + (ImageOrientation == 0 ? height - 1 - i : i) * width * 3; };

        if (BitsPerPixel == 24) {
            const qint64 padding = (4 - (width * 3) % 4) % 4;
            qint64 p = 0;
            for (qint64 i = 0; i < height; ++i) {
                uchar *dst = targetRow(i);
                for (qint64 x = 0; x < width; ++x, dst += 3) {
                    if (p >= n)
                        return 1;
                    if (p + 3 > n)
                        throw Trapped{ErrSubscript};
                    dst[0] = src[p + 2];
                    dst[1] = src[p + 1];
                    dst[2] = src[p];
                    p += 3;
                }
                p += padding;
            }
            if (p < n)
                throw Trapped{ErrSubscript};
            return 1;
        }

        const int bits = BitsPerPixel;
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
            return 1; // not a picture form we know: it stays black
        // Packed indices, most significant bits first, rows padded to 4 bytes.
        const qint64 rowLength = (bits * width + 31) / 32 * 4;
        const int mask = (1 << bits) - 1;
        const qint64 colours = ImagePalette.size() / 3;
        const auto *palette = reinterpret_cast<const uchar *>(ImagePalette.constData());
        bool outside = false;
        bool ended = false; // the data ends before the picture: the rest stays black
        for (qint64 i = 0; i < height && !ended; ++i) {
            uchar *dst = targetRow(i);
            for (qint64 x = 0; x < width; ++x, dst += 3) {
                const qint64 bit = x * bits;
                const qint64 at = i * rowLength + bit / 8;
                if (at >= n) {
                    ended = true;
                    break;
                }
                // Shifts the index down to the low bits. At 2 bits a pixel, x = 5 starts at bit
                // 10, which is byte 1, bit 2; the shift is 8 - 2 - 2 = 4.
                const int index = (src[at] >> (8 - bits - bit % 8)) & mask;
                if (index >= colours) {
                    outside = true; // stays black
                    continue;
                }
                dst[0] = palette[index * 3];
                dst[1] = palette[index * 3 + 1];
                dst[2] = palette[index * 3 + 2];
            }
        }
        // Raised after the loop, so one bad index does not stop the remaining pixels from being
        // decoded.
        if (outside || n > height * rowLength)
            throw Trapped{ErrSubscript};
        return 1;
    } catch (const Trapped &e) {
        logError("ConvertPNGtoRGB", e.Number);
        return 0;
    }
}

int ImageFunctions::ConvertImageRGB565() {
    try {
        const qint64 pixels = RGBBuffer.size() / 3;
        if (ImageOutput.size() < pixels * 2)
            throw Trapped{ErrSubscript};
        const auto *rgb = reinterpret_cast<const uchar *>(RGBBuffer.constData());
        auto *out = reinterpret_cast<uchar *>(ImageOutput.data());
        for (qint64 i = 0; i < pixels; ++i, rgb += 3, out += 2) {
            const uchar r = rgb[0], g = rgb[1], b = rgb[2];
            // Low byte first: the low three of green's six bits join blue, the high three join
            // red. Red 0xFF, green 0x94 and blue 0x18 give the bytes A3 FC.
            out[0] = uchar(((g & 0x1C) << 3) | (b >> 3));
            out[1] = uchar((r & 0xF8) | (g >> 5));
        }
        return 1;
    } catch (const Trapped &e) {
        logError("ConvertImageRGB565", e.Number);
        return 0;
    }
}

// Packs two pixels into a byte, the first in the low four bits. Greens of 0x80 and 0xFF give 0xF8.
// Red and blue are ignored.
int ImageFunctions::CompressImage_A4() {
    try {
        // With an odd width, a byte would hold the end of one row and the start of the next.
        if (ImageWidth % 2 != 0) {
            if (m_log)
                m_log(QStringLiteral(": mImageFunctions.CompressImage_A4.Problem: Image size not even!"));
            return 0;
        }
        CheckRGBBuffer(RGBBuffer, ImageWidth, ImageHeight);
        const qint64 pairs = qint64(ImageWidth) * ImageHeight / 2;
        QByteArray out(pairs, '\0');
        const auto *rgb = reinterpret_cast<const uchar *>(RGBBuffer.constData());
        for (qint64 i = 0; i < pairs; ++i, rgb += 6)
            out[i] = char((rgb[1] >> 4) | (rgb[4] & 0xF0)); // the green of each pixel
        // Replaces the larger RGB565-sized buffer; a failure before this leaves ImageOutput as it
        // was.
        ImageOutput = out;
        return 1;
    } catch (const Trapped &e) {
        logError("CompressImage_A4", e.Number);
        return 0;
    }
}
