/*
 * Writes a small picture as a 24-bit bitmap and as PNGs of many forms, and checks that both give
 * the same RGB565 bytes. Cases() lists the PNG forms; each entry has one function for the samples
 * stored in the file and one for the colours the picture should show. PackRows and WritePng turn
 * the samples into a PNG, the colours fill the bitmap, and Rgb565Through sends both through the
 * same ImageFunctions object. The other tests hand damaged PNGs and slots of other kinds to the
 * loaders and look at the SlotRead result and the log.
 */
#include "AssetTestSupport.h"
#include "PngTestSupport.h"
#include "assets/ImageFunctions.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int W = 7, H = 5; // odd width: every row form has padding

// Wrapped into 0 to 255, as the cases multiply these values by 256 or 257 and still need a 16-bit
// result: 255 * 257 is 65535. Red(6, 4) is 292 - 256 = 36.
int Red(int x, int y) {
    return (x * 40 + y * 13) & 255;
}
int Green(int x, int y) {
    return (x * 7 + y * 50) & 255;
}
int Blue(int x, int y) {
    return (x * 90 + y * 3) & 255;
}
int Alpha(int x, int y) {
    // Seven entries for seven columns, so every row meets each alpha once, including both ends and
    // their neighbours 1 and 254.
    static const int alphas[] = {0, 255, 128, 1, 200, 77, 254};
    return alphas[(x + 2 * y) % 7];
}
// Onto a black background as the PNG reader blends.
int Blend(int sample, int alpha) {
    // Adding 255 makes the division round up: 200 at alpha 77 is 15400 / 256 = 60.2 and gives 61.
    // Both ends agree with the formula, which also returns the sample for 255 and 0 for 0.
    return alpha == 255 ? sample : alpha == 0 ? 0 : (sample * alpha + 255) / 256;
}
int GreyStep(int depth) {
    // Factor that spreads the grey levels over 0 to 255: 255 for 1 bit, 85 for 2, 17 for 4.
    return depth >= 8 ? 1 : 255 / ((1 << depth) - 1);
}

// The samples of one pixel at their depth, and the colour the picture shows there.
struct PngCase {
    const char *name;
    int colorType;
    int depth;
    bool interlaced;
    // One value for each channel of pixel (x, y), in file order. Each has to fit into depth bits,
    // as PackRows does not mask the short ones.
    std::function<std::vector<int>(int, int)> samples;
    std::function<Rgb(int, int)> expected;
    std::vector<png_color> palette = {};
    // May be shorter than the palette: colours without an entry are opaque.
    std::vector<uint8_t> paletteAlpha = {};
    // The fields follow libpng's order index, red, green, blue, gray, so a grey key stands last
    // and a colour key in the middle.
    std::optional<png_color_16> trns = {};
};

std::vector<uint8_t> PackRows(const PngCase &c) {
    std::vector<uint8_t> rows;
    for (int y = 0; y < H; ++y) {
        std::vector<uint8_t> row;
        int bitsUsed = 0;
        for (int x = 0; x < W; ++x)
            for (int s : c.samples(x, y)) {
                if (c.depth == 16) {
                    row.push_back(uint8_t(s >> 8));
                    row.push_back(uint8_t(s));
                } else if (c.depth == 8) {
                    row.push_back(uint8_t(s));
                } else {
                    if (bitsUsed % 8 == 0)
                        row.push_back(0);
                    // The first sample takes the highest bits: 1, 2, 3, 0 at 2 bits are shifted by
                    // 6, 4, 2 and 0 and give 0x6C. Depths 1, 2 and 4 divide 8, so no sample
                    // crosses a byte.
                    row.back() |= uint8_t(s << (8 - c.depth - bitsUsed % 8));
                    bitsUsed += c.depth;
                }
            }
        rows.insert(rows.end(), row.begin(), row.end());
    }
    return rows;
}

QByteArray WritePng(const PngCase &c) {
    pngtest::Recipe s;
    s.Width = W;
    s.Height = H;
    s.ColorType = c.colorType;
    s.Depth = c.depth;
    s.Interlaced = c.interlaced;
    s.Rows = PackRows(c);
    s.Palette = c.palette;
    s.PaletteAlpha = c.paletteAlpha;
    s.HasTrns = c.trns.has_value() || !c.paletteAlpha.empty();
    if (c.trns)
        s.Trns = *c.trns;
    return pngtest::WriteWithLibpng(s);
}

std::vector<png_color> Palette(int entries) {
    std::vector<png_color> p;
    // The casts wrap: red of entry 5 is 257 - 256 = 1. Red repeats only after 128 entries, which
    // keeps the colours distinct.
    for (int i = 0; i < entries; ++i)
        p.push_back({png_byte(i * 50 + 7), png_byte(i * 90 + 3), png_byte(255 - i * 30)});
    return p;
}

std::vector<int> One(int v) {
    return {v};
}

std::vector<PngCase> Cases() {
    // The functions stored here run after Cases() has returned, so each captures its palette,
    // depth or helper by value.
    std::vector<PngCase> cases;
    auto rgb = [](int x, int y) { return Rgb{quint8(Red(x, y)), quint8(Green(x, y)), quint8(Blue(x, y))}; };
    for (bool interlaced : {false, true}) {
        // Has to stay the first entry: BrokenPngsAreRefusedWithALogLine takes Cases().front() as
        // the good PNG it damages.
        cases.push_back({"RGB 8", 2, 8, interlaced,
                         [](int x, int y) {
                             return std::vector<int>{Red(x, y), Green(x, y), Blue(x, y)};
                         },
                         rgb});
        // The low bytes differ from the high ones: only the high byte counts.
        cases.push_back(
            {"RGB 16", 2, 16, interlaced,
             [](int x, int y) {
                 return std::vector<int>{Red(x, y) * 256 + x, Green(x, y) * 256 + 255 - y, Blue(x, y) * 256 + 99};
             },
             rgb});
        for (int depth : {1, 2, 4, 8, 16}) {
            const int levels = depth == 16 ? 65536 : 1 << depth;
            // Without the factor the 16-bit values would end at 38 and every high byte be 0. With
            // it pixel (1, 0) holds 3 * 4111 = 12333, whose high byte is 48.
            auto value = [levels](int x, int y) { return (x * 3 + y * 5) * (levels > 256 ? 4111 : 1) % levels; };
            cases.push_back({"grey", 0, depth, interlaced, [value](int x, int y) { return One(value(x, y)); },
                             [value, depth](int x, int y) {
                                 const int v = depth == 16 ? value(x, y) >> 8 : value(x, y) * GreyStep(depth);
                                 return Rgb{quint8(v), quint8(v), quint8(v)};
                             }});
        }
        for (int depth : {1, 2, 4, 8}) {
            // A palette may have fewer colours than the depth can address. The index reaches 6 + 2
            // * 4 = 14, so 20 are enough for 8 bits.
            const int entries = depth == 8 ? 20 : 1 << depth;
            const std::vector<png_color> palette = Palette(entries);
            auto index = [entries](int x, int y) { return (x + 2 * y) % entries; };
            cases.push_back({"palette", 3, depth, interlaced, [index](int x, int y) { return One(index(x, y)); },
                             [index, palette](int x, int y) {
                                 const png_color &p = palette[size_t(index(x, y))];
                                 return Rgb{p.red, p.green, p.blue};
                             },
                             palette});
        }
        for (int depth : {8, 16}) {
            // Times 257 writes the byte into both halves, 0x80 becoming 0x8080, so one 8-bit blend
            // gives the expected colour for both depths.
            const int scale = depth == 16 ? 257 : 1;
            auto grey = [](int x, int y) { return (x * 30 + y * 17) & 255; };
            cases.push_back({"grey and alpha", 4, depth, interlaced,
                             [grey, scale](int x, int y) {
                                 return std::vector<int>{grey(x, y) * scale, Alpha(x, y) * scale};
                             },
                             [grey](int x, int y) {
                                 const quint8 v = quint8(Blend(grey(x, y), Alpha(x, y)));
                                 return Rgb{v, v, v};
                             }});
            cases.push_back({"RGBA", 6, depth, interlaced,
                             [scale](int x, int y) {
                                 return std::vector<int>{Red(x, y) * scale, Green(x, y) * scale, Blue(x, y) * scale,
                                                         Alpha(x, y) * scale};
                             },
                             [](int x, int y) {
                                 const int a = Alpha(x, y);
                                 return Rgb{quint8(Blend(Red(x, y), a)), quint8(Blend(Green(x, y), a)),
                                            quint8(Blend(Blue(x, y), a))};
                             }});
        }
        // tRNS: the transparent grey, colour or palette alpha is blended onto black.
        auto grey8 = [](int x, int y) { return (x * 40 + y * 9) & 255; };
        // 2 * 40 + 9 = 89. The expected colour tests the value and not the position, because a
        // tRNS key clears every pixel that has it.
        const int clear8 = grey8(2, 1);
        cases.push_back({"grey 8 with tRNS",
                         0,
                         8,
                         interlaced,
                         [grey8](int x, int y) { return One(grey8(x, y)); },
                         [grey8, clear8](int x, int y) {
                             const quint8 v = grey8(x, y) == clear8 ? 0 : quint8(grey8(x, y));
                             return Rgb{v, v, v};
                         },
                         {},
                         {},
                         png_color_16{0, 0, 0, 0, png_uint_16(clear8)}});
        cases.push_back({"grey 2 with tRNS 3",
                         0,
                         2,
                         interlaced,
                         [](int x, int y) { return One((x + y) % 4); },
                         [](int x, int y) {
                             const int v = (x + y) % 4;
                             // The key is given at the depth of the picture, 3 and not 255. Level
                             // 3, otherwise white, turns black, while 1 and 2 stay 85 and 170.
                             const quint8 level = v == 3 ? 0 : quint8(v * 85);
                             return Rgb{level, level, level};
                         },
                         {},
                         {},
                         png_color_16{0, 0, 0, 0, 3}});
        const Rgb key = rgb(3, 2);
        cases.push_back({"RGB 8 with tRNS",
                         2,
                         8,
                         interlaced,
                         [](int x, int y) {
                             return std::vector<int>{Red(x, y), Green(x, y), Blue(x, y)};
                         },
                         [rgb, key](int x, int y) {
                             return rgb(x, y) == key ? Rgb{0, 0, 0} : rgb(x, y);
                         },
                         {},
                         {},
                         png_color_16{0, key.r, key.g, key.b, 0}});
        // The key is compared at 16 bits: pixel (4, 1) matches the key of pixel (3, 1) only in the high
        // bytes and stays.
        auto twin = [](int x, int y) { return x == 4 && y == 1 ? 3 : x; };
        cases.push_back({"RGB 16 with tRNS",
                         2,
                         16,
                         interlaced,
                         [twin](int x, int y) {
                             const int t = twin(x, y);
                             // x % 2 is the low byte of blue: pixel (3, 1) has 17 * 256 + 1 =
                             // 4353, the key, and pixel (4, 1) has 4352. At 8 bits both are 17.
                             return std::vector<int>{Red(t, y) * 257, Green(t, y) * 257, Blue(t, y) * 256 + x % 2};
                         },
                         [rgb, twin](int x, int y) {
                             return x == 3 && y == 1 ? Rgb{0, 0, 0} : rgb(twin(x, y), y);
                         },
                         {},
                         {},
                         png_color_16{0, png_uint_16(Red(3, 1) * 257), png_uint_16(Green(3, 1) * 257),
                                      png_uint_16(Blue(3, 1) * 256 + 1), 0}});
        const std::vector<png_color> palette4 = Palette(16);
        const std::vector<uint8_t> alpha4 = {0, 128, 255, 60};
        cases.push_back({"palette 4 with tRNS", 3, 4, interlaced, [](int x, int y) { return One((x + 3 * y) % 16); },
                         [palette4, alpha4](int x, int y) {
                             const int i = (x + 3 * y) % 16;
                             // Only the first four colours have an alpha. Colour 1, (57, 93, 225),
                             // at 128 is expected as (29, 47, 113).
                             const int a = i < 4 ? alpha4[size_t(i)] : 255;
                             const png_color &p = palette4[size_t(i)];
                             return Rgb{quint8(Blend(p.red, a)), quint8(Blend(p.green, a)), quint8(Blend(p.blue, a))};
                         },
                         palette4, alpha4});
    }
    return cases;
}

// Returns an empty array when the loader or the conversion refuses, which the comparison with real
// pixels in the test then reports.
QByteArray Rgb565Through(ImageFunctions &images, const QByteArray &slot, bool png) {
    const SlotRead read = png ? images.Load_PNG_FromArchive(slot) : images.Load_BMP_FromArchive(slot);
    if (read != SlotRead::Taken)
        return {};
    quint8 format = FormatRGB565;
    if (images.ConvertImage(format) != 1)
        return {};
    return images.ImageOutput;
}

} // namespace

// The same picture as a 24-bit bitmap and as a PNG of every colour type, depth and interlace gives the
// same RGB565 bytes; pictures with alpha or tRNS against their form blended onto black.
TEST(PngSlot, EveryColourTypeGivesTheBitmapsPixels) {
    for (const PngCase &c : Cases()) {
        SCOPED_TRACE(testing::Message() << c.name << ", type " << c.colorType << ", depth " << c.depth
                                        << (c.interlaced ? ", interlaced" : ""));
        std::vector<Rgb> picture;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                picture.push_back(c.expected(x, y));
        LogLines log;
        TestPages pages;
        ImageFunctions images(pages, log.sink());
        const QByteArray fromBitmap = Rgb565Through(images, Bitmap24(W, H, picture), false);
        ASSERT_EQ(fromBitmap, Rgb565Of(picture));
        const QByteArray fromPng = Rgb565Through(images, WritePng(c), true);
        // The bitmap load before it sets 16, so 17 shows that the PNG has taken its place.
        EXPECT_EQ(images.AssetType, 17);
        EXPECT_EQ(images.ImageWidth, W);
        EXPECT_EQ(images.ImageHeight, H);
        EXPECT_EQ(fromPng.toHex(' ').toStdString(), fromBitmap.toHex(' ').toStdString());
        EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();
    }
}

TEST(PngSlot, BrokenPngsAreRefusedWithALogLine) {
    const PngCase rgb8 = Cases().front();
    const QByteArray good = WritePng(rgb8);
    // Position of the chunk type; the data starts 4 bytes on. Cutting at idat + 20 therefore
    // leaves 16 data bytes, and idat + 8 is the third byte after zlib's two-byte header.
    const qsizetype idat = good.indexOf("IDAT");
    auto flipped = [&](qsizetype at) {
        QByteArray b = good;
        b[at] = char(b[at] ^ 0x5A);
        return b;
    };
    // Valid zlib data, but one row short.
    const QByteArray shortRows = pngtest::MakePng(pngtest::Ihdr(4, 3, 8, 2), QByteArray(2 * 13, '\0'));
    // Indices 2 and 3 with a palette of two colours.
    const QByteArray outsidePalette = pngtest::MakePng(pngtest::Ihdr(4, 1, 2, 3), QByteArray("\0\x1B", 2),
                                                       pngtest::Chunk("PLTE", QByteArray("\1\2\3\4\5\6", 6)));
    // A dynamic block whose distance code is one code of length 1: the reader's code-table error.
    pngtest::BitWriter codeTable;
    // Deflate fields in order: last block, type 2 with its own codes, 14 zero bits for the table
    // sizes, then four 3-bit code lengths 1, 0, 0, 0. The stream ends there, before any picture
    // data.
    codeTable.Bits(1, 1).Bits(2, 2).Bits(0, 14).Bits(1, 3).Bits(0, 9);
    const QByteArray treeError = pngtest::Signature() + pngtest::Ihdr(3, 2, 8, 2) +
                                 pngtest::Chunk("IDAT", QByteArray::fromHex("78da") + codeTable.Bytes) +
                                 pngtest::Chunk("IEND", {});
    // Row sizes count the filter byte: the short picture declares three rows of 1 + 4 * 3 = 13
    // bytes and holds two, while the 16385 grey pixels are complete with 16386 bytes, so only
    // their width can be refused. 0x1B holds the indices 0, 1, 2, 3.
    const struct {
        const char *name;
        QByteArray slot;
        int error;               // 0: any number
        const char *text = nullptr; // what follows the number, when the reader has a text
    } cases[] = {
        {"code-table error", treeError, 481, "481 - Error in tree creation (Static)"},
        {"cut in the image data", good.left(idat + 20), 0},
        {"no end chunk", good.left(good.size() - 12), 0},
        {"signature bytes 4 to 7", flipped(5), 0},
        {"image data damaged", flipped(idat + 8), 0},
        {"one row short", shortRows, 0},
        {"index beyond the palette", outsidePalette, 9},
        {"RGB of 4 bits", pngtest::MakePng(pngtest::Ihdr(2, 2, 4, 2), QByteArray(6, '\0')), 481},
        {"colour type 5", pngtest::MakePng(pngtest::Ihdr(2, 2, 8, 5), QByteArray(6, '\0')), 481},
        {"wider than 16384", pngtest::MakePng(pngtest::Ihdr(16385, 1, 8, 0), QByteArray(16386, '\0')), 0},
        {"only the signature", pngtest::Signature().left(4), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        TestPages pages;
        ImageFunctions images(pages, log.sink());
        // The first four signature bytes already make the slot a PNG: what is wrong after them is
        // Broken and no longer NotMine.
        EXPECT_EQ(images.Load_PNG_FromArchive(c.slot), SlotRead::Broken);
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral(": mImageFunctions.Load_PNG_FromArchive.Error: ")))
            << log.lines[0].toStdString();
        if (c.text) {
            EXPECT_EQ(log.lines[0], QStringLiteral(": mImageFunctions.Load_PNG_FromArchive.Error: ") + c.text);
        } else if (c.error) {
            // Takes the last word as the number, which works only for a line without a text after
            // it.
            EXPECT_EQ(log.lines[0].section(' ', -1).toInt(), c.error);
        }
    }
}

// A slot of type 0 or 255 goes to the bitmap reader and then to the PNG reader: a bitmap with a
// negative height is refused by both, a slot of neither kind by both without a log line.
TEST(PngSlot, NotMineWithoutALogLine) {
    QByteArray topDown = Bitmap24(1, 1, {{1, 2, 3}});
    // Highest byte of the height, stored low byte first at offset 22: 1 becomes 0xFF000001, a
    // negative number.
    topDown[25] = char(0xFF);
    const struct {
        const char *name;
        QByteArray slot;
        SlotRead bitmap;
        int lines;
    } cases[] = {
        {"neither kind", QByteArray(64, 'x'), SlotRead::NotMine, 0},
        {"short", QByteArray("\x89PN", 3), SlotRead::NotMine, 0},
        {"bitmap with negative height", topDown, SlotRead::Broken, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        TestPages pages;
        ImageFunctions images(pages, log.sink());
        EXPECT_EQ(images.Load_BMP_FromArchive(c.slot), c.bitmap);
        // Three signature bytes are too few for the PNG loader; four are enough, as the case "only
        // the signature" shows.
        EXPECT_EQ(images.Load_PNG_FromArchive(c.slot), SlotRead::NotMine);
        EXPECT_EQ(log.lines.size(), c.lines);
    }
}
