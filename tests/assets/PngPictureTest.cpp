#include "PngTestSupport.h"
#include "assets/png/cPNGImage.h"

#include <gtest/gtest.h>

// The picture in DIB rows: bit counts, orientation, padding, transparency, blending and background.

namespace {

using namespace pngtest;

// Unfiltered rows (filter type 0) of the given bytes.
QByteArray Plain(std::initializer_list<QByteArray> rows)
{
    QByteArray out;
    for (const QByteArray &r : rows)
        out += '\0' + r;
    return out;
}

QByteArray PictureHex(const char *h) { return QByteArray::fromHex(h); }

struct Picture {
    bool Ok = false;
    QByteArray Buffer;
    qint16 Bitcount = 0, Orientation = -1;
};

Picture Decode(cPNGImage &png, const QByteArray &file)
{
    Picture p;
    EXPECT_TRUE(png.ExtractPNG(file));
    p.Ok = png.GetPicture(p.Buffer, p.Bitcount, p.Orientation);
    return p;
}

Picture Decode(const QByteArray &file)
{
    cPNGImage png;
    return Decode(png, file);
}

const QByteArray kRgbRows = Plain({PictureHex("0a141e 28323c 46505a"), PictureHex("646e78 828c96 a0aab4")});

} // namespace

TEST(PngPicture, RgbRowsAreBgrPaddedTopRowFirst)
{
    const Picture p = Decode(MakePng(Ihdr(3, 2, 8, 2), kRgbRows));
    ASSERT_TRUE(p.Ok);
    EXPECT_EQ(p.Bitcount, 24);
    EXPECT_EQ(p.Orientation, 1);
    EXPECT_EQ(p.Buffer, PictureHex("1e140a 3c3228 5a5046 000000 786e64 968c82 b4aaa0 000000"));
}

TEST(PngPicture, RgbColourKeyTurnsBottomUpAndShowsTheBackground)
{
    const QByteArray trns = Chunk("tRNS", PictureHex("0028 0032 003c"));
    Picture p = Decode(MakePng(Ihdr(3, 2, 8, 2), kRgbRows, trns));
    ASSERT_TRUE(p.Ok);
    EXPECT_EQ(p.Bitcount, 24);
    EXPECT_EQ(p.Orientation, 0);
    EXPECT_EQ(p.Buffer, PictureHex("786e64 968c82 b4aaa0 000000 1e140a 000000 5a5046 000000"));

    // With a bKGD the keyed pixel takes its colour; SetTrans 0 leaves the key alone.
    p = Decode(MakePng(Ihdr(3, 2, 8, 2), kRgbRows, trns + Chunk("bKGD", PictureHex("0001 0002 0003"))));
    EXPECT_EQ(p.Buffer.mid(15, 3), PictureHex("030201"));
    cPNGImage off;
    off.SetTrans(0);
    p = Decode(off, MakePng(Ihdr(3, 2, 8, 2), kRgbRows, trns));
    EXPECT_EQ(p.Orientation, 1);
    EXPECT_EQ(p.Buffer.mid(3, 3), PictureHex("3c3228"));
}

TEST(PngPicture, AlphaBlendsOntoTheBackground)
{
    // One RGBA pixel 200, 100, 50 with alpha 128, one fully transparent, over black.
    const QByteArray file = MakePng(Ihdr(2, 1, 8, 6), Plain({PictureHex("c8643280 01020300")}));
    Picture p = Decode(file);
    ASSERT_TRUE(p.Ok);
    EXPECT_EQ(p.Bitcount, 24);
    EXPECT_EQ(p.Orientation, 0);
    EXPECT_EQ(p.Buffer, PictureHex("193264 000000 0000")); // (v * 128 + 255) \ 256: 200 -> 100

    cPNGImage raw;
    raw.SetAlpha(0);
    p = Decode(raw, MakePng(Ihdr(2, 2, 8, 6), Plain({PictureHex("01020304 05060708"), PictureHex("090a0b0c 0d0e0f10")})));
    EXPECT_EQ(p.Bitcount, 32);
    EXPECT_EQ(p.Orientation, 0);
    EXPECT_EQ(p.Buffer, PictureHex("0b0a090c 0f0e0d10 03020104 07060508"));
    EXPECT_EQ(raw.HaveAlpha(), -1);

    // Grey with alpha becomes G, G, G, A.
    raw.SetAlpha(1); // only exactly true blends
    p = Decode(raw, MakePng(Ihdr(1, 1, 8, 4), Plain({PictureHex("7f40")})));
    EXPECT_EQ(p.Bitcount, 32);
    EXPECT_EQ(p.Buffer, PictureHex("7f7f7f40"));
}

TEST(PngPicture, OwnColourBeforeBkgdBeforeBlack)
{
    const QByteArray file =
        MakePng(Ihdr(1, 1, 8, 6), Plain({PictureHex("11223300")}), Chunk("bKGD", PictureHex("0010 0020 0030")));
    cPNGImage own;
    own.SetOwnBkgndColor(-1, 0x0000FF);
    EXPECT_EQ(Decode(own, file).Buffer, PictureHex("0000ff 00"));
    cPNGImage none;
    none.SetOwnBkgndColor(-1, 0);
    EXPECT_EQ(Decode(none, file).Buffer, PictureHex("302010 00"));
}

TEST(PngPicture, PaletteAndGreyRows)
{
    // 1-bit palette, width 10: packed rows of 2 bytes padded to 4.
    const QByteArray plte = Chunk("PLTE", PictureHex("000000 ffffff"));
    Picture p = Decode(MakePng(Ihdr(10, 1, 1, 3), Plain({PictureHex("a5c0")}), plte));
    ASSERT_TRUE(p.Ok);
    EXPECT_EQ(p.Bitcount, 1);
    EXPECT_EQ(p.Orientation, 1);
    EXPECT_EQ(p.Buffer, PictureHex("a5c00000"));

    // 16-bit grey: the high byte of each sample, padded rows.
    p = Decode(MakePng(Ihdr(3, 1, 16, 0), Plain({PictureHex("12ff 3400 56aa")})));
    EXPECT_EQ(p.Bitcount, 8);
    EXPECT_EQ(p.Buffer, PictureHex("12345600"));

    // 2-bit grey non-interlaced: one byte per pixel, values not scaled.
    p = Decode(MakePng(Ihdr(5, 1, 2, 0), Plain({PictureHex("1b80")})));
    EXPECT_EQ(p.Bitcount, 8);
    EXPECT_EQ(p.Buffer, PictureHex("0001020302000000"));
}

TEST(PngPicture, PaletteTransparencyAndGreyKey)
{
    // 8-bit palette of width 5 with 2 tRNS bytes: indices 0 and 1 take their alpha, others are opaque.
    const QByteArray plte = Chunk("PLTE", PictureHex("ff0000 00ff00 0000ff 808080"));
    cPNGImage png;
    Picture p = Decode(png, MakePng(Ihdr(5, 1, 8, 3), Plain({PictureHex("0001020300")}),
                                    plte + Chunk("tRNS", PictureHex("0080")) + Chunk("bKGD", PictureHex("02"))));
    ASSERT_TRUE(p.Ok);
    EXPECT_EQ(p.Bitcount, 24);
    EXPECT_EQ(p.Orientation, 1);
    EXPECT_EQ(p.Buffer, PictureHex("ff0000 7f8000 ff0000 808080 ff0000 00"));
    EXPECT_EQ(png.UsedColors(), 4);

    // 2-bit grey with tRNS grey 3: white pixels become the background.
    cPNGImage grey;
    p = Decode(grey, MakePng(Ihdr(4, 1, 2, 0), Plain({PictureHex("1b")}),
                             Chunk("tRNS", PictureHex("0003")) + Chunk("bKGD", PictureHex("0001"))));
    ASSERT_TRUE(p.Ok);
    EXPECT_EQ(p.Buffer, PictureHex("000000 555555 aaaaaa 555555"));
    QByteArray palette;
    grey.GetPaletteData(palette);
    EXPECT_EQ(palette, PictureHex("000000 555555 aaaaaa ffffff"));
    EXPECT_EQ(grey.UsedColors(), 4);

    // 16-bit grey with tRNS: only the whole 16-bit value is transparent.
    p = Decode(MakePng(Ihdr(2, 1, 16, 0), Plain({PictureHex("1234 1235")}), Chunk("tRNS", PictureHex("1234"))));
    ASSERT_TRUE(p.Ok);
    EXPECT_EQ(p.Buffer, PictureHex("000000 121212 0000"));
}

TEST(PngPicture, InterlacedEqualsPlain)
{
    std::mt19937 rng(3);
    Recipe s;
    s.Width = 19;
    s.Height = 13;
    s.Rows.resize(RowBytes(s) * 13);
    for (auto &b : s.Rows)
        b = uint8_t(rng());
    const Picture plain = Decode(WriteWithLibpng(s));
    s.Interlaced = true;
    const Picture interlaced = Decode(WriteWithLibpng(s));
    ASSERT_TRUE(plain.Ok && interlaced.Ok);
    EXPECT_EQ(plain.Buffer, interlaced.Buffer);
}

TEST(PngPicture, BackgroundPictureIsCapturedBottomUpAtItsOffset)
{
    QImage surface(4, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            surface.setPixel(x, y, qRgb(10 * x, 100 + y, 200));
    cPNGImage png;
    png.BackgroundPicture(surface);
    png.SetToBkgrnd(-1, 1, 1);
    // 2 x 2 fully transparent: the background shows; bottom-up rows, the right column past the surface.
    const Picture p = Decode(png, MakePng(Ihdr(2, 2, 8, 6), Plain({QByteArray(8, '\0'), QByteArray(8, '\0')})));
    ASSERT_TRUE(p.Ok);
    // Captured rows 1 and 2 of the surface; position 0 is the bottom one (surface row 2).
    EXPECT_EQ(p.Buffer, PictureHex("c8660a c86614 0000 c8650a c86514 0000"));
}
