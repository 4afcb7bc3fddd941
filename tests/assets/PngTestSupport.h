#pragma once

// Builders and references for the PNG reader's tests: hand-made chunks, zlib streams and libpng's
// writer and decoder. zlib and libpng are used here only.

#include <QByteArray>
#include <cstdint>
#include <png.h>
#include <random>
#include <stdexcept>
#include <vector>
#include <zlib.h>

namespace pngtest {

inline QByteArray Be32(quint32 v)
{
    QByteArray b(4, '\0');
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

inline QByteArray Chunk(const char *type, const QByteArray &data)
{
    QByteArray body = QByteArray(type, 4) + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()));
    return Be32(quint32(data.size())) + body + Be32(quint32(crc));
}

inline QByteArray Signature() { return QByteArray("\x89PNG\r\n\x1a\n", 8); }

inline QByteArray Ihdr(quint32 w, quint32 h, int depth, int colorType, int interlace = 0)
{
    QByteArray d = Be32(w) + Be32(h);
    d.append(char(depth)).append(char(colorType)).append('\0').append('\0').append(char(interlace));
    return Chunk("IHDR", d);
}

// zlib stream (with header and Adler-32) of the bytes.
inline QByteArray Zlib(const QByteArray &raw, int level = 6)
{
    uLongf n = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(n), '\0');
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &n, reinterpret_cast<const Bytef *>(raw.constData()),
                  uLong(raw.size()), level) != Z_OK)
        throw std::runtime_error("compress2");
    out.resize(qsizetype(n));
    return out;
}

// Raw deflate stream (no header) with the given level and strategy.
inline QByteArray Deflate(const QByteArray &raw, int level, int strategy = Z_DEFAULT_STRATEGY)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2");
    QByteArray out(qsizetype(deflateBound(&z, uLong(raw.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.constData()));
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// zlib's decode of a raw deflate stream; empty with ok = false when zlib refuses it.
inline QByteArray ZlibInflate(const QByteArray &stream, qsizetype maxOut, bool &ok)
{
    z_stream z{};
    inflateInit2(&z, -15);
    QByteArray out(maxOut, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.constData()));
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    ok = rc == Z_STREAM_END;
    out.resize(qsizetype(z.total_out));
    inflateEnd(&z);
    return out;
}

// Minimal PNG: header, the extra chunks, image data from the raw (filtered) rows, end.
inline QByteArray MakePng(const QByteArray &ihdr, const QByteArray &rawRows, const QByteArray &extra = {})
{
    return Signature() + ihdr + extra + Chunk("IDAT", Zlib(rawRows)) + Chunk("IEND", {});
}

struct Recipe {
    int Width = 1, Height = 1, ColorType = 2, Depth = 8;
    bool Interlaced = false;
    int Filters = PNG_ALL_FILTERS;
    std::vector<uint8_t> Rows; // packed rows as the format stores them, without filter bytes
    std::vector<png_color> Palette;
    std::vector<uint8_t> PaletteAlpha;
    bool HasTrns = false;
    png_color_16 Trns{};
    bool HasBkgd = false;
    png_color_16 Bkgd{};
};

inline int Channels(int colorType) { return colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1; }
inline size_t RowBytes(const Recipe &s) { return (size_t(s.Width) * Channels(s.ColorType) * s.Depth + 7) / 8; }

inline QByteArray WriteWithLibpng(const Recipe &s)
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng write");
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            static_cast<QByteArray *>(png_get_io_ptr(p))->append(reinterpret_cast<const char *>(data), qsizetype(n));
        },
        [](png_structp) {});
    png_set_IHDR(png, info, png_uint_32(s.Width), png_uint_32(s.Height), s.Depth, s.ColorType,
                 s.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, s.Filters);
    if (!s.Palette.empty())
        png_set_PLTE(png, info, s.Palette.data(), int(s.Palette.size()));
    if (s.HasTrns) {
        png_color_16 trns = s.Trns;
        png_set_tRNS(png, info, s.PaletteAlpha.empty() ? nullptr : s.PaletteAlpha.data(),
                     int(s.PaletteAlpha.size()), &trns);
    }
    if (s.HasBkgd) {
        png_color_16 bkgd = s.Bkgd;
        png_set_bKGD(png, info, &bkgd);
    }
    png_write_info(png, info);
    std::vector<png_bytep> rows(size_t(s.Height));
    for (int y = 0; y < s.Height; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(s.Rows.data() + size_t(y) * RowBytes(s));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct Decoded {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Pixels; // RGBA 8-bit, or one byte per sample value (raw)
};

// libpng's decode: RGBA with palettes, grey and tRNS expanded and 16-bit samples cut to their high
// byte; with raw, the unscaled sample values one byte each (16-bit: high byte). Without checks, the chunk
// CRCs and the zlib stream's Adler-32 are neither computed nor checked.
inline Decoded DecodeWithLibpng(const QByteArray &file, bool raw, bool checks = true)
{
    struct Reader {
        const QByteArray *Data;
        qsizetype At;
    } reader{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Decoded d;
    // Declared before the jump target: an error while reading the rows goes back past no constructor, and the
    // throw frees what the rows took.
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("libpng read");
    }
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep data, size_t n) {
        auto *r = static_cast<Reader *>(png_get_io_ptr(p));
        if (r->At + qsizetype(n) > r->Data->size())
            png_error(p, "short");
        std::memcpy(data, r->Data->constData() + r->At, n);
        r->At += qsizetype(n);
    });
    if (!checks) {
        png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
        png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    }
    png_read_info(png, info);
    png_set_strip_16(png);
    if (raw) {
        png_set_packing(png);
    } else {
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    d.Width = int(png_get_image_width(png, info));
    d.Height = int(png_get_image_height(png, info));
    const size_t rowBytes = png_get_rowbytes(png, info);
    d.Pixels.resize(rowBytes * size_t(d.Height));
    rows.resize(size_t(d.Height));
    for (int y = 0; y < d.Height; ++y)
        rows[size_t(y)] = d.Pixels.data() + size_t(y) * rowBytes;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return d;
}

// Writes deflate bits, least significant first; Code writes a Huffman code most significant first.
struct BitWriter {
    QByteArray Bytes;
    int Count = 0;
    BitWriter &Bits(unsigned value, int n)
    {
        for (int i = 0; i < n; ++i, ++Count) {
            if (Count % 8 == 0)
                Bytes.append('\0');
            if (value >> i & 1)
                Bytes[Bytes.size() - 1] = char(Bytes[Bytes.size() - 1] | 1 << (Count % 8));
        }
        return *this;
    }
    BitWriter &Code(unsigned code, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            Bits(code >> i & 1, 1);
        return *this;
    }
    // Fixed-code literal/length symbol.
    BitWriter &Fixed(unsigned symbol)
    {
        if (symbol < 144)
            return Code(0x30 + symbol, 8);
        if (symbol < 256)
            return Code(0x190 + symbol - 144, 9);
        if (symbol < 280)
            return Code(symbol - 256, 7);
        return Code(0xC0 + symbol - 280, 8);
    }
};

inline QByteArray RandomBytes(std::mt19937 &rng, qsizetype n)
{
    QByteArray b(n, '\0');
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char(rng() & 0xFF);
    return b;
}

} // namespace pngtest
