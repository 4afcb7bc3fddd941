#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <functional>

// Asset slot contents for archives: bitmaps, PNG files of the colour types Qt writes, fonts and DPCM12
// sounds, each from a pixel or sample rule.
namespace AssetSlots {

inline void PutLE(QByteArray &b, quint32 v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

using Pixel = std::function<QColor(int x, int y)>;

// A 24-bit bottom-up Windows bitmap.
inline QByteArray Bmp24(int w, int h, const Pixel &px) {
    QByteArray rows;
    const int pad = (4 - (w * 3) % 4) % 4;
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const QColor c = px(x, y);
            rows.append(char(c.blue())).append(char(c.green())).append(char(c.red()));
        }
        rows.append(QByteArray(pad, '\0'));
    }
    QByteArray b("BM");
    PutLE(b, quint32(54 + rows.size()), 4);
    PutLE(b, 0, 4);
    PutLE(b, 54, 4);
    PutLE(b, 40, 4);
    PutLE(b, quint32(w), 4);
    PutLE(b, quint32(h), 4);
    PutLE(b, 1, 2);
    PutLE(b, 24, 2);
    b.append(QByteArray(24, '\0'));
    return b + rows;
}

// A PNG of the image format given (RGB32 true colour, ARGB32 with alpha, Grayscale8, Indexed8 palette).
inline QByteArray Png(int w, int h, QImage::Format format, const Pixel &px) {
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, px(x, y));
    QImage out = format == QImage::Format_Indexed8 ? img.convertToFormat(format, Qt::ThresholdDither)
                                                   : img.convertToFormat(format);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    out.save(&buffer, "PNG");
    return bytes;
}

inline QByteArray Font(int kind, int size, quint8 seed) {
    QByteArray b("FONT");
    b.append(char(kind));
    for (int i = 5; i < size; ++i)
        b.append(char(quint8(seed + i * 7)));
    return b;
}

// A mono 16 kHz DPCM12 WAVE: steps of +1 and -1 around the start value, so every code decodes.
inline QByteArray Sound(int samples) {
    QByteArray data;
    data.append(char(0x88)).append(char(0x00)); // absolute 0x800
    for (int i = 1; i < samples; ++i)
        data.append(char(i % 2 ? 0x01 : 0x41));
    QByteArray b("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\x04\x01\0\x80\x3E\0\0\0\x7D\0\0\x02\0\x0C\0data", 40);
    PutLE(b, quint32(data.size()), 4);
    return b + data;
}

} // namespace AssetSlots
