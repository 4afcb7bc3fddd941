#pragma once

#include "assets/png/PngInflate.h"
#include "assets/png/cPNGImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

// The PNG reader and its inflate over arbitrary bytes. Nothing may crash or allocate past the cap, a
// picture that decodes has the size its header promises, and wherever zlib and the inflate both finish
// a stream they agree.

// The first byte picks the reader's settings; the rest is the file.
inline void RunPngReader(const uint8_t *data, size_t size)
{
    if (size == 0)
        return;
    const uint8_t settings = data[0];
    cPNGImage png;
    png.SetAlpha(settings & 1 ? 0 : -1);
    png.SetTrans(settings & 2 ? 0 : -1);
    if (settings & 4)
        png.SetOwnBkgndColor(-1, 0x2040C0);
    if (settings & 8) {
        QImage surface(7, 5, QImage::Format_RGB32);
        surface.fill(qRgb(1, 2, 3));
        png.BackgroundPicture(surface);
        png.SetToBkgrnd(-1, (settings >> 4) - 4, 1);
    }
    png.ExtractPNG(QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
    QByteArray buffer;
    qint16 bitcount = 0, orientation = 0;
    if (!png.GetPicture(buffer, bitcount, orientation))
        return;
    const qint32 ct = png.ColorType(), depth = png.Bitdepht();
    const bool valid = ((ct == 0) && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
                       (ct == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                       ((ct == 2 || ct == 4 || ct == 6) && (depth == 8 || depth == 16));
    if (!valid)
        return;
    const qint64 row = (qint64(bitcount) * png.Width() + 31) / 32 * 4;
    if (buffer.size() != row * png.Height() || (orientation != 0 && orientation != 1))
        std::abort();
}

// The first 3 bytes give the expected size (up to 128 KiB); the rest is a raw deflate stream.
inline void RunPngInflate(const uint8_t *data, size_t size)
{
    if (size < 3)
        return;
    const qint32 expected = qint32(data[0] | data[1] << 8 | (data[2] & 0x01) << 16);
    const QByteArray stream(reinterpret_cast<const char *>(data + 3), qsizetype(size - 3));
    QByteArray buffer = stream;
    PngInflate inflater;
    const PngInflate::Result r = inflater.Inflate(buffer, expected);
    if (r.Fault == PngFault::CodeTable && buffer != stream)
        std::abort();
    if (r.Fault != PngFault::None)
        return;
    if (buffer.size() > qint64(expected) + 101)
        std::abort();

    z_stream z{};
    inflateInit2(&z, -15);
    QByteArray reference(qsizetype(expected) + 101, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.constData()));
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef *>(reference.data());
    z.avail_out = uInt(reference.size());
    const int rc = inflate(&z, Z_FINISH);
    reference.resize(qsizetype(z.total_out));
    inflateEnd(&z);
    if (rc == Z_STREAM_END && r.Status == 0 && buffer != reference)
        std::abort();
}
