#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>

// Scanline filters and Adam7 interlace of the PNG reader. Short input throws the range error, buffers
// past the cap the overflow error (PngFault.h).

// A colour type and bit depth pair the PNG format defines.
bool PngKnownKind(qint32 colorType, qint32 depth);
// Bits of one pixel: the sample depth times the samples of the colour type (0 for unknown types).
qint64 PngBitsPerPixel(qint32 colorType, qint32 sampleDepth);
// Bytes of one filtered row, the filter-type byte included.
qint64 PngScanlineLength(qint64 bitsPerPixel, qint32 width);

uint8_t PaethPredictor(int a, int b, int c);
// Reverses the filter of one row in place against the previous row; unknown types leave it as it is.
void ReverseFilter(uint8_t *row, const uint8_t *previous, size_t length, unsigned type, size_t bytesPerPixel);

// Rows of (scanline length - 1) bytes, top row first.
QByteArray UnfilterImage(const QByteArray &data, qint32 width, qint32 height, qint64 bitsPerPixel);
// Rows of width * max(1, bits per pixel / 8) bytes, top row first; sub-byte pixels one byte each.
QByteArray Deinterlace(const QByteArray &data, qint32 width, qint32 height, qint64 bitsPerPixel);
