/*
 * Turns inflated PNG scanlines into plain pixel rows. UnfilterImage handles images stored in one
 * piece and Deinterlace those in seven Adam7 passes; both check that a row is present, undo its
 * filter with ReverseFilter against the row above, and throw PngError on short data or oversized
 * buffers. The two differ for pixels under 8 bits: the first keeps them packed, the second spreads
 * them to one byte each.
 */
#include "assets/png/PngRows.h"

#include "assets/png/PngFault.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

bool PngKnownKind(qint32 colorType, qint32 depth) {
    switch (colorType) {
    case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

qint64 PngBitsPerPixel(qint32 colorType, qint32 sampleDepth) {
    // Indexed by colour type; 1 and 5 are not defined and give 0 samples, as do types outside the
    // table.
    static constexpr int kSamples[7] = {1, 0, 3, 1, 2, 0, 4};
    const int samples = colorType >= 0 && colorType <= 6 ? kSamples[colorType] : 0;
    return qint64(sampleDepth) * samples;
}

qint64 PngScanlineLength(qint64 bitsPerPixel, qint32 width) {
    // Rounds the pixel bits up to whole bytes: 10 pixels of 1 bit take 2 bytes, plus 1 for the
    // filter type, so 3.
    return (bitsPerPixel * width + 7) / 8 + 1;
}

// Picks the neighbour closest to a + b - c, where a is left, b above and c above left; ties go to
// a, then b. For 10, 20, 15 the estimate is 15, so c is taken.
uint8_t PaethPredictor(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

void ReverseFilter(uint8_t *row, const uint8_t *previous, size_t length, unsigned type, size_t bytesPerPixel) {
    // The first b bytes have no left neighbour, which counts as 0. The clamp keeps the loops over
    // them inside a row shorter than one pixel.
    const size_t b = std::min(bytesPerPixel, length);
    switch (type) {
    case 1:
        // Must run from left to right, because row[i - b] has to be the restored byte and not the
        // filtered one.
        for (size_t i = b; i < length; ++i)
            row[i] = uint8_t(row[i] + row[i - b]);
        break;
    case 2:
        for (size_t i = 0; i < length; ++i)
            row[i] = uint8_t(row[i] + previous[i]);
        break;
    case 3:
        for (size_t i = 0; i < b; ++i)
            row[i] = uint8_t(row[i] + (previous[i] >> 1));
        // The sum is made as int and does not wrap: 200 and 100 average to 150.
        for (size_t i = b; i < length; ++i)
            row[i] = uint8_t(row[i] + ((row[i - b] + previous[i]) >> 1));
        break;
    case 4:
        // With left and above left at 0 the Paeth predictor comes out as the byte above.
        for (size_t i = 0; i < b; ++i)
            row[i] = uint8_t(row[i] + previous[i]);
        for (size_t i = b; i < length; ++i)
            row[i] = uint8_t(row[i] + PaethPredictor(row[i - b], previous[i], previous[i - b]));
        break;
    default:
        break; // None, and types the standard does not know, stay as stored
    }
}

QByteArray UnfilterImage(const QByteArray &data, qint32 width, qint32 height, qint64 bitsPerPixel) {
    const qint64 n = PngScanlineLength(bitsPerPixel, width);
    const qint64 rowBytes = n - 1;
    QByteArray out(PngCheckedSize(rowBytes * std::max(height, 0)), Qt::Uninitialized);
    // Filters work on bytes, so pixels under 8 bits use the byte before as their left neighbour.
    const size_t b = size_t(std::max<qint64>(bitsPerPixel / 8, 1));
    // Stands in for the missing row above the first one.
    const std::vector<uint8_t> zero(size_t(rowBytes), 0);
    const auto *in = reinterpret_cast<const uint8_t *>(data.constData());
    auto *o = reinterpret_cast<uint8_t *>(out.data());
    for (qint64 i = 0; i < height; ++i) {
        // Checked before each row is read; bytes beyond the last row are ignored.
        if ((i + 1) * n > data.size())
            throw PngError{PngFault::Range};
        if (rowBytes == 0)
            continue; // a colour type without samples: a filter byte and nothing to copy
        uint8_t *row = o + i * rowBytes;
        std::memcpy(row, in + i * n + 1, size_t(rowBytes));
        ReverseFilter(row, i ? row - rowBytes : zero.data(), size_t(rowBytes), in[i * n], b);
    }
    return out;
}

namespace {
// First pixel of a pass and the distance between its pixels in the full image.
struct Pass {
    int Row, Column, RowStep, ColumnStep;
};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                            {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
} // namespace

QByteArray Deinterlace(const QByteArray &data, qint32 width, qint32 height, qint64 bitsPerPixel) {
    const qint64 p = bitsPerPixel < 8 ? 1 : bitsPerPixel / 8;
    const qint64 w = std::max(width, 0), h = std::max(height, 0);
    QByteArray out(PngCheckedSize(w * h * p), '\0');
    const size_t b = size_t(p);
    const auto *in = reinterpret_cast<const uint8_t *>(data.constData());
    auto *o = reinterpret_cast<uint8_t *>(out.data());
    qint64 at = 0;
    for (const Pass &pass : kAdam7) {
        // Rounds up the pixels from the start column on: with start 4 and step 8, width 5 gives 1
        // column and width 4 gives none.
        const qint64 columns = w > pass.Column ? (w - pass.Column + pass.ColumnStep - 1) / pass.ColumnStep : 0;
        const qint64 rows = h > pass.Row ? (h - pass.Row + pass.RowStep - 1) / pass.RowStep : 0;
        // An empty pass has no bytes in the data, not even filter bytes, so the read position must
        // stay.
        if (!columns || !rows)
            continue;
        const qint64 rowBytes = (columns * bitsPerPixel + 7) / 8;
        // Each pass is filtered as an image of its own, so its first row is again restored against
        // zeros.
        std::vector<uint8_t> previous(size_t(rowBytes), 0), row(static_cast<size_t>(rowBytes));
        std::vector<uint8_t> pixels(bitsPerPixel < 8 ? size_t(columns) : 0);
        for (qint64 r = 0; r < rows; ++r) {
            if (at + 1 + rowBytes > data.size())
                throw PngError{PngFault::Range};
            std::memcpy(row.data(), in + at + 1, size_t(rowBytes));
            ReverseFilter(row.data(), previous.data(), size_t(rowBytes), in[at], b);
            at += 1 + rowBytes;
            const uint8_t *src = row.data();
            if (bitsPerPixel < 8) {
                // One byte per pixel, most significant bits first, values not scaled.
                const unsigned bits = unsigned(bitsPerPixel), mask = (1u << bits) - 1;
                // The test of bits skips colour types without samples, whose rows hold no bytes to
                // read.
                for (qint64 c = 0; bits && c < columns; ++c) {
                    const qint64 bit = c * bits, byte = bit >> 3;
                    const unsigned word =
                        unsigned(row[size_t(byte)]) << 8 | (byte + 1 < rowBytes ? row[size_t(byte + 1)] : 0);
                    // At 2 bits, pixel 1 starts at bit 2 and is shifted down by 16 - 2 - 2 = 12,
                    // which leaves bits 5 and 4 of the first byte.
                    pixels[size_t(c)] = uint8_t((word >> (16 - bits - (bit & 7))) & mask);
                }
                src = pixels.data();
            }
            // With width 8 and 1 byte per pixel, row 1 of the second pass starts at (0 + 1 * 8) *
            // 8 + 4 = 68.
            uint8_t *dst = o + ((pass.Row + r * pass.RowStep) * w + pass.Column) * p;
            for (qint64 c = 0; c < columns; ++c)
                std::memcpy(dst + c * pass.ColumnStep * p, src + c * p, b);
            // The next row needs this one restored but still packed, so row is kept and not
            // pixels.
            previous.swap(row);
        }
    }
    return out;
}
