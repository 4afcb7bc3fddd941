/*
 * Turns the compressed image data of a parsed PNG into bitmap rows. GetPicture runs MakePicture,
 * which checks the header fields, inflates, undoes the row filters or interlacing, converts
 * samples to B, G, R order and blends pixels that carry transparency onto a background. Failed
 * checks throw PngError, which GetPicture turns into a false return and a stored fault. The steps
 * share DepthOverride, PaletteData, TransparencyData and UsedColors_, and some paths overwrite
 * them, so one decode changes the state that the next would start from.
 */
#include "assets/png/PngRows.h"
#include "assets/png/cPNGImage.h"

#include <algorithm>
#include <cstring>

// This declaration must match the definition. Callers use the return value as the number of
// palette entries and step as the distance between neighbouring greys.
qint64 PngGreyLevels(qint32 depth, int &step);

namespace {

// The non-const data() detaches a shared QByteArray first, so writing through this pointer leaves
// other copies alone. The pointer is stale once the array is resized or reassigned.
uint8_t *Data(QByteArray &b) {
    return reinterpret_cast<uint8_t *>(b.data());
}
const uint8_t *Data(const QByteArray &b) {
    return reinterpret_cast<const uint8_t *>(b.constData());
}

// Rounds the row's bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) /
// 32 = 4 words, so 16 bytes for 15 bytes of data.
qint64 DIBRowLength(qint64 bitcount, qint64 width) {
    return (bitcount * width + 31) / 32 * 4;
}

// Only too few bytes fail; a longer array passes and the callers ignore or carry along the rest.
void NeedBytes(const QByteArray &b, qint64 n) {
    if (b.size() < n)
        throw PngError{PngFault::Range}; // rows that are not wholly present
}

// Unpadded rows of (bitcount * width + 7) / 8 bytes to rows of DIB row length.
QByteArray PadRows(const QByteArray &rows, qint64 bitcount, qint64 width, qint64 height) {
    const qint64 from = (bitcount * width + 7) / 8, to = DIBRowLength(bitcount, width);
    NeedBytes(rows, from * height);
    if (bitcount == 32 || from == to)
        return rows;
    // Filled with zeros because the copy below writes only the first "from" bytes of each row,
    // which leaves the padding bytes to this fill.
    QByteArray out(PngCheckedSize(to * height), '\0');
    for (qint64 r = 0; r < height; ++r)
        std::memcpy(Data(out) + r * to, Data(rows) + r * from, size_t(from));
    return out;
}

// Keeps the first, high byte of each big-endian sample, so 0x12FF becomes 0x12 without rounding.
// An odd last byte is dropped.
QByteArray Reduce16to8(const QByteArray &in) {
    QByteArray out(in.size() / 2, Qt::Uninitialized);
    const uint8_t *s = Data(in);
    uint8_t *d = Data(out);
    for (qsizetype i = 0; i < out.size(); ++i)
        d[i] = s[2 * i];
    return out;
}

// The four 2-bit values of each byte, most significant first, one byte each, not scaled.
QByteArray Expand2BitRows(const QByteArray &rows, qint64 width, qint64 height) {
    // Source rows start on a byte boundary: 5 pixels need 10 bits and take 2 bytes. The spare bits
    // at the row's end are skipped because the inner loop stops at width.
    const qint64 from = (2 * width + 7) / 8;
    NeedBytes(rows, from * height);
    QByteArray out(PngCheckedSize(width * height), Qt::Uninitialized);
    for (qint64 r = 0; r < height; ++r) {
        const uint8_t *s = Data(rows) + r * from;
        uint8_t *d = Data(out) + r * width;
        // For the byte 0x1B the shifts 6, 4, 2 and 0 give the values 0, 1, 2 and 3. They stay
        // unscaled so that they still work as palette indexes.
        for (qint64 c = 0; c < width; ++c)
            d[c] = (s[c >> 2] >> (6 - 2 * (c & 3))) & 3;
    }
    return out;
}

// Turns R, G, B into B, G, R in place, with any fourth byte left where it is. An incomplete group
// at the end is not touched.
void SwapBytes0And2(QByteArray &b, qint64 group) {
    uint8_t *p = Data(b);
    for (qint64 i = 0; i + group <= b.size(); i += group)
        std::swap(p[i], p[i + 2]);
}

QByteArray GreyAlphaToBGRA(const QByteArray &in) {
    QByteArray out(PngCheckedSize(in.size() / 2 * 4), Qt::Uninitialized);
    const uint8_t *s = Data(in);
    uint8_t *d = Data(out);
    for (qsizetype i = 0; i < in.size() / 2; ++i, s += 2, d += 4) {
        d[0] = d[1] = d[2] = s[0];
        d[3] = s[1];
    }
    return out;
}

// Swaps rows from both ends inwards; with an odd count the middle row stays. The length test also
// keeps a picture of width 0 from dividing by zero.
void FlipRows(QByteArray &b, qint64 rowLength) {
    if (rowLength <= 0)
        return;
    const qint64 n = b.size() / rowLength;
    std::vector<uint8_t> tmp(static_cast<size_t>(rowLength));
    uint8_t *p = Data(b);
    for (qint64 i = 0; i < n / 2; ++i) {
        uint8_t *a = p + i * rowLength, *z = p + (n - 1 - i) * rowLength;
        std::memcpy(tmp.data(), a, size_t(rowLength));
        std::memcpy(a, z, size_t(rowLength));
        std::memcpy(z, tmp.data(), size_t(rowLength));
    }
}

quint32 Sample16(const uint8_t *p) {
    return quint32(p[0]) << 8 | p[1];
}

// Alpha per pixel of a colour key compared at the image's own depth (16-bit samples in full).
QByteArray ColorKeyAlpha(const QByteArray &rows, qint64 pixels, int samples, int depth, const QByteArray &key) {
    // Works for depths 8 and 16 only, and k has room for three samples. The key holds two bytes
    // per sample even at depth 8, so a key value above 255 matches no 8-bit sample.
    const int bytes = depth / 8;
    NeedBytes(rows, pixels * samples * bytes);
    QByteArray alpha(PngCheckedSize(pixels), Qt::Uninitialized);
    const uint8_t *s = Data(rows);
    quint32 k[3];
    for (int i = 0; i < samples; ++i)
        k[i] = Sample16(Data(key) + 2 * i);
    for (qint64 i = 0; i < pixels; ++i) {
        bool same = true;
        // The pointer advances in the loop header, so it moves past every sample of the pixel even
        // after a mismatch has settled the result.
        for (int j = 0; j < samples; ++j, s += bytes)
            same = same && (bytes == 2 ? Sample16(s) : *s) == k[j];
        alpha[i] = same ? '\0' : '\xff';
    }
    return alpha;
}

} // namespace

// A zero override means that the depth from the header holds. MakePicture reads this before it
// sets an override of its own.
qint32 cPNGImage::SampleDepth() const {
    return DepthOverride && DepthOverride != Bitdepht_ ? DepthOverride : Bitdepht_;
}

// Only PngError is caught here. On false the three output arguments may already have been changed
// and hold no usable picture, because MakePicture works directly in them.
bool cPNGImage::GetPicture(QByteArray &Buffer, qint16 &Bitcount, qint16 &Orientation) {
    Fault = PngFault::None;
    try {
        MakePicture(Buffer, Bitcount, Orientation);
        return true;
    } catch (const PngError &e) {
        Fault = e.Fault;
        return false;
    }
}

// Works in buf from stage to stage, and bitcount describes its current pixel layout. Sample
// conversion has to come before the transparency step, which expects padded 8-bit or 24-bit rows
// or packed indexes.
void cPNGImage::MakePicture(QByteArray &buf, qint16 &bitcount, qint16 &orientation) {
    HaveAlpha_ = 0;
    orientation = 1;
    // A read that stopped, a compression or interlace method we cannot undo: no picture.
    if (ErrorNumber_ != 0 || Compression_ != 0 || (Interlacing_ != 0 && Interlacing_ != 1))
        throw PngError{PngFault::Range};
    // A depth or colour type the format does not define has no row layout to decode (depth 0 gives
    // empty rows).
    if (!PngKnownKind(ColorType_, Bitdepht_))
        throw PngError{PngFault::Range};
    // Zero passes this test; the pixel loops further down then do not run.
    if (Width_ < 0 || Height_ < 0 || Width_ > kPngMaxSide || Height_ > kPngMaxSide)
        throw PngError{PngFault::Overflow};
    // Two header bytes are cut off below, so at least one byte of deflate data must follow them.
    if (CompressedData.size() < 3)
        throw PngError{PngFault::Range};
    // The sides are widened to 64 bits so that products such as 4 * w * h are not computed in 32
    // bits.
    const qint64 w = Width_, h = Height_;
    const qint32 d = Bitdepht_, ct = ColorType_;
    const bool interlaced = Interlacing_ == 1;
    // An override left by an earlier decode would enter here while d still holds the header's
    // depth. This is why a second call needs a fresh ExtractPNG.
    const qint64 bpp = PngBitsPerPixel(ct, SampleDepth());
    qint64 expected = h * PngScanlineLength(bpp, Width_);
    if (interlaced) {
        // The passes' rows round up to whole bytes each: for small pixels they need more than
        // Height * scanline + Height, and the inflate limit must not cut a valid image.
        qint64 passes = 0;
        // Each entry holds first row, first column, row step and column step of one pass.
        static constexpr int kPass[7][4] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                            {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
        for (const auto &p : kPass) {
            // Counts the columns a pass touches, rounded up: for width 5, the pass that starts at
            // column 4 with step 8 has (5 - 4 + 7) / 8 = 1. The test before it gives 0 for a pass
            // that starts beyond the edge.
            const qint64 cols = w > p[1] ? (w - p[1] + p[3] - 1) / p[3] : 0;
            const qint64 rows = h > p[0] ? (h - p[0] + p[2] - 1) / p[2] : 0;
            // A pass without pixels has no rows in the stream, not even filter bytes; the + 1 is
            // the filter byte of each row. An 8 x 8 image at 1 bit per pixel adds up to 30 bytes.
            if (cols && rows)
                passes += rows * ((cols * bpp + 7) / 8 + 1);
        }
        expected = std::max(expected + h, passes);
    }
    // The result is not used; the call is here for its check, before expected is narrowed to
    // qint32 for Inflate.
    PngCheckedSize(expected);

    buf = CompressedData.mid(2); // the zlib header is not looked at
    buf.append('\0');
    const PngInflate::Result r = Inflater.Inflate(buf, qint32(expected));
    if (r.Fault != PngFault::None)
        throw PngError{r.Fault};
    // A stored block whose length and complement differ is taken as its length says (-2).
    if (r.Status == -1)
        throw PngError{PngFault::Range};
    buf = interlaced ? Deinterlace(buf, Width_, Height_, bpp) : UnfilterImage(buf, Width_, Height_, bpp);

    bitcount = qint16(d);
    bool padded = false;
    // SetTrans(0) switches the tRNS handling off, and the picture then keeps its plain grey,
    // palette or colour rows.
    const bool transparent = HaveTransparence_ && SetTrans_ != 0;
    QByteArray keyAlpha; // for 16-bit samples, compared before they lose their low byte
    if (ct == 0 && d == 16) {
        if (transparent) {
            if (TransparencyData.size() < 2)
                throw PngError{PngFault::Range};
            // With the key 0x1234, a sample 0x12FF must stay opaque, yet both become 0x12 once
            // reduced. The comparison therefore comes before Reduce16to8.
            keyAlpha = ColorKeyAlpha(buf, w * h, 1, 16, TransparencyData);
        }
        buf = Reduce16to8(buf);
        DepthOverride = 8;
        buf = PadRows(buf, 8, w, h);
        bitcount = 8;
        padded = true;
    } else if ((ct == 0 || ct == 3) && interlaced && (d == 1 || d == 2 || d == 4 || d == 8)) {
        // Deinterlaced rows are taken as one byte per pixel even for depths 1, 2 and 4, so they
        // are padded as 8-bit rows and bitcount changes to 8.
        buf = PadRows(buf, 8, w, h);
        DepthOverride = d == 8 ? 0 : 8;
        bitcount = 8;
        padded = true;
    } else if ((ct == 0 || ct == 3) && !interlaced && (d == 1 || d == 4 || d == 8)) {
        buf = PadRows(buf, d, w, h);
        padded = true;
    } else if ((ct == 0 || ct == 3) && !interlaced && d == 2) {
        // Two-bit pixels are widened to bytes because PaletteToBGRA accepts only 1, 4 and 8 bits.
        buf = PadRows(Expand2BitRows(buf, w, h), 8, w, h);
        DepthOverride = 8;
        bitcount = 8;
        padded = true;
    } else if (ct == 2 && (d == 8 || d == 16)) {
        if (transparent) {
            if (TransparencyData.size() < 6)
                throw PngError{PngFault::Range};
            keyAlpha = ColorKeyAlpha(buf, w * h, 3, d, TransparencyData);
        }
        if (d == 16) {
            buf = Reduce16to8(buf);
            DepthOverride = 8;
        }
        // Must run before PadRows: the swap steps through the whole array in threes, and padding
        // between rows would shift the groups.
        SwapBytes0And2(buf, 3);
        buf = PadRows(buf, 24, w, h);
        orientation = 1;
        bitcount = 24;
        padded = true;
    } else if ((ct == 4 || ct == 6) && (d == 8 || d == 16)) {
        HaveAlpha_ = -1;
        if (d == 16) {
            buf = Reduce16to8(buf);
            DepthOverride = 8;
        }
        if (ct == 4)
            buf = GreyAlphaToBGRA(buf);
        else
            SwapBytes0And2(buf, 4);
        NeedBytes(buf, 4 * w * h);
        FlipRows(buf, 4 * w);
        orientation = 0;
        bitcount = 32;
        // Only -1 blends and gives 24-bit rows. With another value the caller gets the 32-bit rows
        // with their alpha bytes.
        if (SetAlpha_ == -1) {
            buf = BlendOnBackground(buf);
            bitcount = 24;
        }
    }

    if (transparent && (ct == 0 || ct == 3)) {
        if (ct == 0 && d == 16) {
            // The whole 16-bit sample decides transparency; the colour is its high byte.
            QByteArray bgra(PngCheckedSize(4 * w * h), Qt::Uninitialized);
            // The grey rows in buf are padded, while bgra and keyAlpha are not, hence the two
            // different row offsets below.
            const qint64 row = DIBRowLength(8, w);
            for (qint64 y = 0; y < h; ++y)
                for (qint64 x = 0; x < w; ++x) {
                    uint8_t *p = Data(bgra) + 4 * (y * w + x);
                    p[0] = p[1] = p[2] = Data(buf)[y * row + x];
                    p[3] = Data(keyAlpha)[y * w + x];
                }
            int step = 0;
            const qint64 levels = PngGreyLevels(16, step);
            PaletteData.resize(levels * 3);
            for (qint64 i = 0; i < levels * 3; ++i)
                PaletteData[i] = char(i / 3 * step);
            const uint8_t low = Data(TransparencyData)[1];
            TransparencyData = QByteArray(levels, '\xff');
            TransparencyData[low] = '\0';
            UsedColors_ = qint32(levels);
            buf = bgra;
        } else {
            buf = PaletteToBGRA(buf, bitcount);
        }
        buf = BlendOnBackground(buf);
        bitcount = 24;
    } else if (transparent && ct == 2) {
        if (keyAlpha.isEmpty() && w * h != 0)
            throw PngError{PngFault::Range}; // no 24-bit rows to key
        const qint64 row = DIBRowLength(24, w);
        QByteArray bgra(PngCheckedSize(4 * w * h), Qt::Uninitialized);
        for (qint64 y = 0; y < h; ++y)
            for (qint64 x = 0; x < w; ++x) {
                uint8_t *p = Data(bgra) + 4 * (y * w + x);
                std::memcpy(p, Data(buf) + y * row + 3 * x, 3);
                p[3] = Data(keyAlpha)[y * w + x];
            }
        // Flipped only after the alpha is merged in, because keyAlpha is in the same top-down
        // order as the unflipped rows.
        FlipRows(bgra, 4 * w);
        orientation = 0;
        buf = BlendOnBackground(bgra);
        bitcount = 24;
    }

    if ((bitcount == 1 || bitcount == 2 || bitcount == 4) && !padded)
        buf = PadRows(buf, bitcount, w, h);
}

// Looks up each pixel's colour and alpha and returns unpadded B, G, R, A pixels in the same row
// order. The rows must already be padded to DIB length.
QByteArray cPNGImage::PaletteToBGRA(const QByteArray &rows, qint16 bitcount) {
    const qint64 w = Width_, h = Height_;
    if (bitcount != 1 && bitcount != 4 && bitcount != 8)
        throw PngError{PngFault::Range};
    if (ColorType_ == 0) {
        // Grey levels as a palette, transparent at the tRNS grey value.
        int step = 0;
        // Uses the header's depth and not bitcount: widened 2-bit pixels sit in 8-bit rows but
        // still hold only the values 0 to 3.
        const qint64 levels = PngGreyLevels(Bitdepht_, step);
        PaletteData.resize(levels * 3);
        // Writes three equal bytes per level: with a step of 85, i = 7 belongs to level 2 and gets
        // 170.
        for (qint64 i = 0; i < levels * 3; ++i)
            PaletteData[i] = char(i / 3 * step);
        if (TransparencyData.size() < 2)
            throw PngError{PngFault::Range};
        const uint8_t index = Data(TransparencyData)[1];
        if (index >= levels)
            throw PngError{PngFault::Range};
        // The key is replaced by one alpha per level, so grey and palette images share the loop
        // below. With 4 levels and key 2 the table is 255, 255, 0, 255.
        QByteArray table(levels, '\xff');
        table[index] = '\0';
        TransparencyData = table;
    }
    // Two leftover bytes count as an entry, one does not: 8 bytes give 3 colours, 7 bytes give 2.
    UsedColors_ = qint32(PaletteData.size() / 3 + (PaletteData.size() % 3 == 2 ? 1 : 0));
    QByteArray palette = PaletteData;
    palette.append(2, '\0'); // a trailing pair completes its entry with a zero byte
    const qint64 row = DIBRowLength(bitcount, w);
    NeedBytes(rows, row * h);
    QByteArray out(PngCheckedSize(4 * w * h), Qt::Uninitialized);
    const uint8_t *pal = Data(palette), *trans = Data(TransparencyData);
    const qint64 transCount = TransparencyData.size();
    uint8_t *d = Data(out);
    for (qint64 y = 0; y < h; ++y) {
        const uint8_t *s = Data(rows) + y * row;
        for (qint64 x = 0; x < w; ++x, d += 4) {
            // Packed pixels start at the high bits: at 4 bits an even x takes the upper half of
            // its byte; at 1 bit, x = 10 reads byte 1 shifted right by 5.
            unsigned index = bitcount == 8   ? s[x]
                             : bitcount == 4 ? (s[x >> 1] >> (x & 1 ? 0 : 4)) & 15
                                             : (s[x >> 3] >> (7 - (x & 7))) & 1;
            // One index beyond the palette fails the whole picture; it also keeps the reads from
            // pal within bounds.
            if (qint64(index) >= UsedColors_)
                throw PngError{PngFault::Range};
            d[0] = pal[3 * index + 2];
            d[1] = pal[3 * index + 1];
            d[2] = pal[3 * index];
            // The alpha table may be shorter than the palette; entries past its end are opaque.
            d[3] = qint64(index) < transCount ? trans[index] : 255;
        }
    }
    return out;
}

QByteArray cPNGImage::CaptureBackground(qint64 rowLength) const {
    // The surface's pixels at the offset, as a bottom-up 24-bit DIB; outside the surface stays black.
    const qint64 w = Width_, h = Height_;
    QByteArray back(rowLength * h, '\0');
    // In this format each scan line is an array of QRgb, which the cast below relies on.
    const QImage surface = BackgroundPicture_.convertToFormat(QImage::Format_RGB32);
    for (qint64 r = 0; r < h; ++r) {
        const qint64 y = qint64(BackgroundOffsetY) + (h - 1 - r);
        if (y < 0 || y >= surface.height())
            continue;
        const auto *line = reinterpret_cast<const QRgb *>(surface.constScanLine(int(y)));
        uint8_t *d = Data(back) + r * rowLength;
        for (qint64 c = 0; c < w; ++c) {
            const qint64 x = qint64(BackgroundOffsetX) + c;
            if (x < 0 || x >= surface.width())
                continue;
            d[3 * c] = uint8_t(qBlue(line[x]));
            d[3 * c + 1] = uint8_t(qGreen(line[x]));
            d[3 * c + 2] = uint8_t(qRed(line[x]));
        }
    }
    return back;
}

// Takes unpadded B, G, R, A rows and returns padded 24-bit rows in the same order. A background
// surface takes precedence over the single colour.
QByteArray cPNGImage::BlendOnBackground(const QByteArray &bgra) const {
    const qint64 w = Width_, h = Height_;
    const qint64 row = DIBRowLength(24, w);
    NeedBytes(bgra, 4 * w * h);
    QByteArray out(PngCheckedSize(row * h), '\0');
    QByteArray back;
    if (!BackgroundPicture_.isNull()) {
        back = CaptureBackground(row);
    } else {
        const qint32 colour = BackgroundColor();
        back = QByteArray(row * h, '\0');
        for (qint64 y = 0; y < h; ++y)
            for (qint64 x = 0; x < w; ++x) {
                uint8_t *p = Data(back) + y * row + 3 * x;
                // The colour is 0x00BBGGRR, so the highest used byte is blue and goes first:
                // 0x00102030 is stored as 10, 20, 30 in hex.
                p[0] = uint8_t(colour >> 16);
                p[1] = uint8_t(colour >> 8);
                p[2] = uint8_t(colour);
            }
    }
    for (qint64 y = 0; y < h; ++y) {
        const uint8_t *s = Data(bgra) + 4 * w * y;
        const uint8_t *b = Data(back) + row * y;
        uint8_t *d = Data(out) + row * y;
        for (qint64 x = 0; x < w; ++x, s += 4, b += 3, d += 3) {
            const unsigned a = s[3];
            // The two shortcuts give the same bytes as the formula below and only save work.
            if (a == 255) {
                std::memcpy(d, s, 3);
            } else if (a == 0) {
                std::memcpy(d, b, 3);
            } else {
                // Adding 255 before dividing by 256 lets white on white stay 255, and no result
                // exceeds a byte. At alpha 128, 200 over 100 gives (25600 + 12700 + 255) / 256 =
                // 150.
                for (int i = 0; i < 3; ++i)
                    d[i] = uint8_t((s[i] * a + b[i] * (255 - a) + 255) / 256);
            }
        }
    }
    return out;
}
