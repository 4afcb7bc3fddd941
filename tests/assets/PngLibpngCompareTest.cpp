/*
 * Each case here goes from a Recipe to a PNG file written by libpng, which is then read twice: by
 * cPNGImage and by libpng's own decoder. ReaderLayout rearranges libpng's pixels into padded DIB
 * rows, and ExpectSameAsLibpng compares the two buffers byte by byte along with bit count,
 * orientation, background colour and alpha flag. MakeRecipe fills the pictures from a random
 * generator shared by all cases of a test, so a picture's content depends on the cases made before
 * it.
 */
#include "PngTestSupport.h"
#include "assets/png/cPNGImage.h"

#include <cmath>
#include <gtest/gtest.h>

// PNGs written by libpng in every colour type, depth, interlacing, filter type, with and without tRNS
// and bKGD: the reader's picture equals libpng's decode put into the DIB layout the updater expects.

namespace {

using namespace pngtest;

// Samples below 8 bits are packed from the high end of the byte: at depth 2 with one channel, x =
// 5 starts at bit 10, so byte 1 is shifted by 4 under mask 0x30. The value must fit the depth,
// because it is not masked and would spill into neighbouring samples.
void SetSample(Recipe &s, int x, int y, int channel, unsigned v)
{
    uint8_t *row = s.Rows.data() + size_t(y) * RowBytes(s);
    const size_t bit = (size_t(x) * size_t(Channels(s.ColorType)) + size_t(channel)) * size_t(s.Depth);
    if (s.Depth == 16) {
        row[bit / 8] = uint8_t(v >> 8);
        row[bit / 8 + 1] = uint8_t(v);
    } else if (s.Depth == 8) {
        row[bit / 8] = uint8_t(v);
    } else {
        const int shift = 8 - s.Depth - int(bit % 8);
        const unsigned mask = ((1u << s.Depth) - 1) << shift;
        row[bit / 8] = uint8_t((row[bit / 8] & ~mask) | (v << shift));
    }
}

struct Expected {
    QByteArray Buffer;
    int Bitcount = 0, Orientation = 0;
};

// Rows are rounded up to whole 32-bit words: 13 pixels of 24 bits take 39 bytes and give (312 +
// 31) / 32 * 4 = 40.
qint64 DibRow(int bitcount, int width) { return (qint64(bitcount) * width + 31) / 32 * 4; }

// The layout of the picture as the updater's reader delivers it, made from libpng's decode.
Expected ReaderLayout(const Recipe &s, const QByteArray &file, quint32 background)
{
    Expected e;
    const int w = s.Width, h = s.Height, ct = s.ColorType;
    const bool keyed = s.HasTrns && (ct == 0 || ct == 2 || ct == 3);
    // Without tRNS, grey and palette pictures keep their raw sample values or indices; nothing is
    // scaled or looked up.
    if ((ct == 0 || ct == 3) && !keyed) {
        const Decoded raw = DecodeWithLibpng(file, true);
        // Only plain 1-bit and 4-bit pictures stay packed. Depth 2, depth 16 (high byte only) and
        // every interlaced picture use one byte per pixel.
        e.Bitcount = !s.Interlaced && (s.Depth == 1 || s.Depth == 4) ? s.Depth : 8;
        e.Orientation = 1;
        const qint64 row = DibRow(e.Bitcount, w);
        e.Buffer = QByteArray(row * h, '\0');
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned v = raw.Pixels[size_t(y) * size_t(w) + size_t(x)];
                const qint64 bit = qint64(x) * e.Bitcount;
                auto &byte = reinterpret_cast<uint8_t &>(e.Buffer.data()[y * row + bit / 8]);
                // The first pixel lands in the high bits: at 4 bits, x = 0 shifts by 4 and x = 1
                // by 0. OR is enough because the buffer starts zeroed.
                byte = uint8_t(byte | v << (8 - e.Bitcount - bit % 8));
            }
        return e;
    }
    const Decoded rgba = DecodeWithLibpng(file, false);
    e.Bitcount = 24;
    // Keyed RGB and the types with an alpha channel come bottom row first (0); RGB without a key
    // and keyed grey or palette come top row first (1).
    e.Orientation = ct == 2 && !keyed ? 1 : (ct == 0 || ct == 3) ? 1 : 0;
    const qint64 row = DibRow(24, w);
    e.Buffer = QByteArray(row * h, '\0');
    // The colour holds red in its low byte, so taking the bytes from the top down gives blue,
    // green, red, the order of the DIB pixels.
    const uint8_t bg[3] = {uint8_t(background >> 16), uint8_t(background >> 8), uint8_t(background)};
    for (int y = 0; y < h; ++y) {
        const int outY = e.Orientation ? y : h - 1 - y;
        for (int x = 0; x < w; ++x) {
            const uint8_t *p = rgba.Pixels.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            const uint8_t src[3] = {p[2], p[1], p[0]};
            const unsigned a = p[3];
            for (int i = 0; i < 3; ++i) {
                // The division truncates after adding 255: 200 at alpha 128 over black is (25600 +
                // 255) / 256 = 100. Alpha 0 and 255 bypass the formula, so those pixels are exact
                // copies.
                const unsigned v = a == 255 ? src[i] : a == 0 ? bg[i] : (src[i] * a + bg[i] * (255 - a) + 255) / 256;
                e.Buffer[outY * row + 3 * x + i] = char(v);
            }
        }
    }
    return e;
}

// The background colour the reader takes from the bKGD values the recipe writes.
quint32 ExpectedBackground(const Recipe &s)
{
    if (!s.HasBkgd)
        return 0;
    if (s.ColorType == 3) {
        const png_color &c = s.Palette[s.Bkgd.index];
        return c.red | c.green << 8 | c.blue << 16;
    }
    if (s.ColorType == 0 || s.ColorType == 4) {
        const unsigned levels = s.Depth == 16 ? 256 : 1u << s.Depth;
        // Grey is scaled by a whole step: 85 at depth 2, 17 at depth 4, 1 at depth 8. Depth 16
        // also uses 256 levels, so its value is taken unscaled and anything from 256 up becomes
        // black.
        const unsigned step = unsigned(std::lround(255.0 / (levels - 1)));
        const unsigned g = s.Bkgd.gray < levels ? s.Bkgd.gray * step : 0;
        return g | g << 8 | g << 16;
    }
    const double top = std::ldexp(1.0, s.Depth) - 1;
    // RGB is scaled from the full sample range instead: 0x8000 at depth 16 is 127.502 and rounds
    // to 128.
    auto c = [&](unsigned v) { return std::min(255u, unsigned(std::nearbyint(v / top * 255.0))); };
    return c(s.Bkgd.red) | c(s.Bkgd.green) << 8 | c(s.Bkgd.blue) << 16;
}

// With trns, RGB needs at least 3 x 2 pixels and 16-bit grey a width of 2, since key samples are
// written at fixed positions without bounds checks.
Recipe MakeRecipe(std::mt19937 &rng, int ct, int depth, bool interlaced, int filters, bool trns, bool bkgd, int w,
              int h)
{
    Recipe s;
    s.Width = w;
    s.Height = h;
    s.ColorType = ct;
    s.Depth = depth;
    s.Interlaced = interlaced;
    s.Filters = filters;
    s.Rows.resize(RowBytes(s) * size_t(h));
    for (auto &b : s.Rows)
        b = uint8_t(rng());
    // The bits after the last pixel of a row are kept as stored; here they are 0, as writers leave them.
    const size_t usedBits = size_t(w) * size_t(Channels(ct)) * size_t(depth);
    // Width 13 at 1 bit uses 5 bits of its last byte; 0xFF00 >> 5 cut to a byte is 0xF8, which
    // keeps just those.
    if (usedBits % 8)
        for (int y = 0; y < h; ++y)
            s.Rows[size_t(y) * RowBytes(s) + usedBits / 8] &= uint8_t(0xFF00 >> (usedBits % 8));
    const unsigned top = depth == 16 ? 0xFFFF : (1u << depth) - 1;
    if (ct == 3) {
        // A full palette for the depth gives every random index an entry.
        s.Palette.resize(size_t(1) << depth);
        for (auto &c : s.Palette)
            c = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    }
    if (trns) {
        s.HasTrns = true;
        if (ct == 3) {
            // Covers transparent, blended and opaque entries. A 1-bit palette has room for the
            // first two only, as tRNS may not be longer than the palette.
            s.PaletteAlpha = {0, 128, 255, 7};
            s.PaletteAlpha.resize(std::min<size_t>(4, s.Palette.size()));
        } else if (ct == 0) {
            const unsigned key = rng() & top;
            s.Trns.gray = png_uint_16(key);
            SetSample(s, 0, 0, 0, key);
            SetSample(s, w - 1, h - 1, 0, key);
            if (depth == 16)
                SetSample(s, 1, 0, 0, key ^ 1); // same high byte, not transparent
        } else if (ct == 2) {
            const unsigned r = rng() & top, g = rng() & top, b = rng() & top;
            s.Trns.red = png_uint_16(r);
            s.Trns.green = png_uint_16(g);
            s.Trns.blue = png_uint_16(b);
            // Random 8-bit or 16-bit RGB would hardly ever hit the key, so it is planted,
            // including in the last pixel.
            for (const auto &[x, y] : {std::pair{0, 0}, std::pair{2, 1}, std::pair{w - 1, h - 1}}) {
                SetSample(s, x, y, 0, r);
                SetSample(s, x, y, 1, g);
                SetSample(s, x, y, 2, b);
            }
            // This neighbour differs from the key only in red's lowest bit. A reader that compared
            // high bytes alone would wrongly make it transparent.
            if (depth == 16) {
                SetSample(s, 1, 0, 0, r ^ 1);
                SetSample(s, 1, 0, 1, g);
                SetSample(s, 1, 0, 2, b);
            }
        }
    }
    if (bkgd) {
        s.HasBkgd = true;
        // Index 1 exists even in a 1-bit palette, and the 16-bit grey of 200 stays below the 256
        // levels ExpectedBackground accepts.
        if (ct == 3)
            s.Bkgd.index = 1;
        else if (ct == 0 || ct == 4)
            s.Bkgd.gray = png_uint_16(depth == 16 ? 200 : top * 2 / 3);
        else if (depth == 8)
            s.Bkgd = {0, 0x12, 0x34, 0x56, 0};
        else
            s.Bkgd = {0, 0xFFFF, 0x0000, 0x8000, 0};
    }
    return s;
}

void ExpectSameAsLibpng(const Recipe &s)
{
    const QByteArray file = WriteWithLibpng(s);
    cPNGImage png;
    // A failed ASSERT leaves only this function; the calling loop goes on with the next case.
    ASSERT_TRUE(png.ExtractPNG(file));
    ASSERT_EQ(png.ErrorNumber(), 0);
    EXPECT_EQ(quint32(png.BkgdColor()), ExpectedBackground(s));
    QByteArray buffer;
    // Orientation starts at -1, which matches neither expected value, so a reader that never sets
    // it fails.
    qint16 bitcount = 0, orientation = -1;
    ASSERT_TRUE(png.GetPicture(buffer, bitcount, orientation)) << png.FailureText().toStdString();
    const Expected e = ReaderLayout(s, file, ExpectedBackground(s));
    EXPECT_EQ(bitcount, e.Bitcount);
    EXPECT_EQ(orientation, e.Orientation);
    // Sizes must match before the loop, which indexes both buffers by the same position.
    ASSERT_EQ(buffer.size(), e.Buffer.size());
    for (qsizetype i = 0; i < buffer.size(); ++i)
        ASSERT_EQ(uint8_t(buffer[i]), uint8_t(e.Buffer[i])) << "byte " << i;
    EXPECT_EQ(png.HaveAlpha(), s.ColorType == 4 || s.ColorType == 6 ? -1 : 0);
}

struct Kind {
    int ColorType;
    std::vector<int> Depths;
};

} // namespace

TEST(PngLibpngCompare, EveryColourTypeDepthInterlaceFilterTransparencyAndBackground)
{
    const Kind kinds[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB,   PNG_FILTER_UP,
                           PNG_FILTER_AVG,  PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    // The fixed seed repeats the same pictures on every run.
    std::mt19937 rng(41);
    for (const Kind &k : kinds)
        for (int depth : k.Depths)
            for (bool interlaced : {false, true})
                for (int f : filters)
                    for (bool trns : {false, true})
                        for (bool bkgd : {false, true}) {
                            // PNG forbids tRNS for the types that carry their own alpha channel.
                            if (trns && (k.ColorType == 4 || k.ColorType == 6))
                                continue;
                            SCOPED_TRACE(testing::Message() << "type " << k.ColorType << " depth " << depth
                                                            << " interlaced " << interlaced << " filter " << f
                                                            << " tRNS " << trns << " bKGD " << bkgd);
                            // 13 x 11 gives every Adam7 pass some pixels, and 13 pixels below 8
                            // bits end partway through a byte.
                            ExpectSameAsLibpng(MakeRecipe(rng, k.ColorType, depth, interlaced, f, trns, bkgd, 13, 11));
                        }
}

// Small pixels of tall interlaced images round every pass row up to a byte: more data than the
// plain rows plus one byte a row, which must still decode.
TEST(PngLibpngCompare, TallAndOddSizedImages)
{
    std::mt19937 rng(7);
    // For 1-bit 9 x 600, plain rows with filter bytes take 3 * 600 = 1800 bytes, while the seven
    // passes add up to 2550.
    const struct {
        int ColorType, Depth, Width, Height;
    } sizes[] = {{0, 1, 9, 600}, {3, 2, 5, 333}, {0, 4, 1, 1}, {2, 8, 1, 1}, {6, 16, 3, 17}, {0, 1, 1000, 3},
                 {3, 1, 10, 4},  {4, 8, 64, 64}};
    for (const auto &z : sizes)
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(testing::Message() << z.ColorType << "/" << z.Depth << " " << z.Width << "x" << z.Height
                                            << " interlaced " << interlaced);
            // tRNS stays off because the 1 x 1 RGB picture has no room for the planted key pixels.
            ExpectSameAsLibpng(
                MakeRecipe(rng, z.ColorType, z.Depth, interlaced, PNG_ALL_FILTERS, false, false, z.Width, z.Height));
        }
}
