/*
 * Builds bitmap slots in memory, loads them into ImageFunctions and compares what ConvertImage
 * leaves behind: its result, the output bytes, the format code and the log lines. A test has to
 * load first and see Taken, because the conversion works on the fields the loader filled. The
 * format goes in as a variable, since ConvertImage may write another code back into it. A result
 * of 1 means converted, 0 refused or failed.
 */
#include "AssetTestSupport.h"
#include "assets/ImageFunctions.h"

#include <gtest/gtest.h>

namespace {

struct Converter {
    // Members are initialised in the order they are declared, so log and pages have to stand
    // before images, whose initialiser uses both.
    LogLines log;
    TestPages pages;
    ImageFunctions images{pages, log.sink()};
};

// A picture whose pixels all differ from their neighbours.
std::vector<Rgb> Noise(int count) {
    std::vector<Rgb> out;
    // The casts wrap at 256: red is 37 for i = 1 and 259 - 256 = 3 for i = 7. Neighbouring reds
    // differ by 37 or 219, so they stay different when cut to five bits.
    for (int i = 0; i < count; ++i)
        out.push_back({quint8(i * 37), quint8(i * 11 + 3), quint8(i * 73 + 5)});
    return out;
}

} // namespace

// Every row of the pixel array has its padding filled with 0xEE: only the padding the rule gives
// may be skipped, or the picture and the "data left over" check go wrong.
TEST(ImageConversion, BitmapRowPadding) {
    const struct {
        quint16 bits;
        int width;
        // Bytes that fill the row up to a multiple of four: 3 pixels of 24 bits take 9 bytes and
        // need 3, 3 pixels of 16 bits take 6 and need 2.
        int padding;
    } cases[] = {{24, 3, 3}, {24, 4, 0}, {32, 3, 0}, {32, 1, 0}, {16, 3, 2}, {16, 2, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, width " << c.width);
        const int height = 2;
        const std::vector<Rgb> picture = Noise(c.width * height);
        QByteArray rows;
        for (int y = height - 1; y >= 0; --y) {
            for (int x = 0; x < c.width; ++x) {
                const Rgb p = picture[size_t(y * c.width + x)];
                if (c.bits == 16) {
                    // Red goes to bits 10 to 14, green to 5 to 9, blue to 0 to 4. The second Noise
                    // pixel (37, 14, 78) becomes 4, 1 and 9, that is 0x1029.
                    const quint16 v = quint16((p.r >> 3) << 10 | (p.g >> 3) << 5 | (p.b >> 3));
                    AppendLE(rows, v, 2);
                } else {
                    rows.append(char(p.b)).append(char(p.g)).append(char(p.r));
                    if (c.bits == 32)
                        rows.append('\x7F');
                }
            }
            rows.append(QByteArray(c.padding, '\xEE'));
        }
        Converter t;
        ASSERT_EQ(t.images.Load_BMP_FromArchive(BitmapSlot(c.width, height, c.bits, rows)), SlotRead::Taken);
        quint8 format = FormatRGB565;
        ASSERT_EQ(t.images.ConvertImage(format), 1);
        std::vector<Rgb> expected = picture;
        // The five bits are shifted back up with zeros below them, so 255 comes out as 248. Green
        // shows this: its six bits in RGB565 are then 62 and not 63.
        if (c.bits == 16) // 5 bits a component
            for (Rgb &p : expected)
                p = {quint8(p.r & 0xF8), quint8(p.g & 0xF8), quint8(p.b & 0xF8)};
        EXPECT_EQ(t.images.ImageOutput, Rgb565Of(expected));
        EXPECT_TRUE(t.log.lines.isEmpty()) << t.log.lines.join('\n').toStdString();
    }
}

TEST(ImageConversion, ComponentCodes) {
    Converter t;
    // 5-5-5 with all green bits set.
    ASSERT_EQ(t.images.Load_BMP_FromArchive(BitmapSlot(1, 1, 16, QByteArray("\xE0\x03\0\0", 4))), SlotRead::Taken);
    quint8 format = FormatRGB565;
    ASSERT_EQ(t.images.ConvertImage(format), 1);
    EXPECT_EQ(t.images.RGBBuffer, QByteArray("\x00\xF8\x00", 3));

    // RGB565 of (248, 248, 248) is 0xFFDF, low byte first.
    ASSERT_EQ(t.images.Load_BMP_FromArchive(Bitmap24(1, 1, {{248, 248, 248}})), SlotRead::Taken);
    ASSERT_EQ(t.images.ConvertImage(format), 1);
    EXPECT_EQ(t.images.ImageOutput, QByteArray("\xDF\xFF", 2));
}

TEST(ImageConversion, PaletteBitmapTurnsBlack) {
    Converter t;
    // The indices are not looked up: 4 x 2 pixels come out as 16 zero bytes, with result 1 and no
    // log line.
    ASSERT_EQ(t.images.Load_BMP_FromArchive(BitmapSlot(4, 2, 8, QByteArray(8, '\x05'))), SlotRead::Taken);
    quint8 format = FormatRGB565;
    EXPECT_EQ(t.images.ConvertImage(format), 1);
    EXPECT_EQ(t.images.ImageOutput, QByteArray(16, '\0'));
    EXPECT_TRUE(t.log.lines.isEmpty());
}

TEST(ImageConversion, ShortAndLongPixelArrays) {
    const std::vector<Rgb> picture = Noise(6); // 3 x 2
    // 54 bytes of headers, then two rows of 9 pixel bytes and 3 padding bytes, the bottom row
    // first. The cuts below count from there.
    const QByteArray full = Bitmap24(3, 2, picture);
    {
        // The data ends after the bottom row: the top row stays black, nothing is logged.
        Converter t;
        ASSERT_EQ(t.images.Load_BMP_FromArchive(full.left(54 + 12)), SlotRead::Taken);
        quint8 format = FormatRGB565;
        ASSERT_EQ(t.images.ConvertImage(format), 1);
        EXPECT_EQ(t.images.ImageOutput, QByteArray(6, '\0') + Rgb565Of({picture[3], picture[4], picture[5]}));
        EXPECT_TRUE(t.log.lines.isEmpty());
    }
    {
        // Data left after the top row: logged, and the complete picture is still converted.
        Converter t;
        ASSERT_EQ(t.images.Load_BMP_FromArchive(full + QByteArray(2, '\0')), SlotRead::Taken);
        quint8 format = FormatRGB565;
        ASSERT_EQ(t.images.ConvertImage(format), 1);
        EXPECT_EQ(t.images.ImageOutput, Rgb565Of(picture));
        EXPECT_EQ(t.log.lines, QStringList{": mImageFunctions.ConvertBMPtoRGB.Error: 9"});
    }
    {
        // A pixel cut in the middle.
        Converter t;
        // Five bytes are one whole pixel and two bytes of the next. This is logged, yet the result
        // stays 1.
        ASSERT_EQ(t.images.Load_BMP_FromArchive(full.left(54 + 5)), SlotRead::Taken);
        quint8 format = FormatRGB565;
        ASSERT_EQ(t.images.ConvertImage(format), 1);
        EXPECT_EQ(t.log.lines, QStringList{": mImageFunctions.ConvertBMPtoRGB.Error: 9"});
    }
}

TEST(ImageConversion, FormatCodes) {
    const struct {
        quint8 format;
        int width, height;
        int result;
        quint8 formatAfter;
        // -1 leaves the size unchecked. 4 x 3 pixels take 12 / 2 = 6 bytes in A4 and 24 in RGB565.
        // A4 refuses 5 x 2 despite its even pixel count and takes the odd height of 4 x 3, so the
        // width decides.
        int bytes;
        const char *logged;
    } cases[] = {
        {0, 4, 3, 0, 0, -1, nullptr},
        {5, 4, 3, 0, 5, -1, nullptr},
        {FormatA4, 5, 2, 0, FormatA4, -1, ": mImageFunctions.CompressImage_A4.Problem: Image size not even!"},
        {FormatA4, 4, 3, 1, FormatA4, 6, nullptr},
        {FormatRGB565, 4, 3, 1, FormatRGB565, 24, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << int(c.format) << ", width " << c.width);
        Converter t;
        ASSERT_EQ(t.images.Load_BMP_FromArchive(Bitmap24(c.width, c.height, Noise(c.width * c.height))),
                  SlotRead::Taken);
        quint8 format = c.format;
        EXPECT_EQ(t.images.ConvertImage(format), c.result);
        EXPECT_EQ(format, c.formatAfter);
        if (c.bytes >= 0) {
            EXPECT_EQ(t.images.ImageOutput.size(), c.bytes);
        }
        EXPECT_EQ(t.log.lines, c.logged ? QStringList{QString::fromLatin1(c.logged)} : QStringList{});
    }
}

TEST(ImageConversion, A4KeepsTheTopFourGreenBitsOfEachPixelPair) {
    Converter t;
    // Green 0x1F and 0xA0 give the codes 1 and A; the first pixel of a pair takes the low half of
    // the byte, hence 0xA1. Red and blue must leave no trace.
    const std::vector<Rgb> picture = {{0, 0x1F, 0}, {0, 0xA0, 0xFF}, {0xFF, 0x00, 0}, {0, 0xFF, 0}};
    ASSERT_EQ(t.images.Load_BMP_FromArchive(Bitmap24(2, 2, picture)), SlotRead::Taken);
    quint8 format = FormatA4;
    ASSERT_EQ(t.images.ConvertImage(format), 1);
    EXPECT_EQ(t.images.ImageOutput, QByteArray("\xA1\xF0", 2));
}

TEST(ImageConversion, PictureWithoutPixelsFails) {
    Converter t;
    // Width 0 passes the loader. The four data bytes are needed because it refuses a pixel offset
    // at the end of the slot.
    ASSERT_EQ(t.images.Load_BMP_FromArchive(BitmapSlot(0, 5, 24, QByteArray(4, '\0'))), SlotRead::Taken);
    quint8 format = FormatRGB565;
    EXPECT_EQ(t.images.ConvertImage(format), 0);
    EXPECT_EQ(t.log.lines, QStringList{": mImageFunctions.ConvertImage.Error: 9"});
}

// Format 3 falls back to RGB565 when the CI2 code (its length - 1) takes as many 256-byte pages as
// the RGB565 pixels.
TEST(ImageConversion, CI2FallsBackToRGB565WhenItSavesNoPage) {
    // The 256 noise pixels have no runs: a count word and the pixels make 514 bytes against 512 of
    // RGB565. A flat picture shrinks to a count and one pixel, 4 bytes, which saves a page against
    // 512 bytes but not against 256.
    const struct {
        const char *name;
        int width, height;
        bool flat;
        quint8 formatAfter;
    } cases[] = {
        {"noise, CI2 longer", 16, 16, false, FormatRGB565},
        {"flat, one page either way", 16, 8, true, FormatRGB565},
        {"flat, one page against two", 16, 16, true, FormatCI2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Rgb> picture =
            c.flat ? std::vector<Rgb>(size_t(c.width * c.height), Rgb{1, 2, 3}) : Noise(c.width * c.height);
        Converter t;
        ASSERT_EQ(t.images.Load_BMP_FromArchive(Bitmap24(c.width, c.height, picture)), SlotRead::Taken);
        quint8 format = FormatCI2;
        ASSERT_EQ(t.images.ConvertImage(format), 1);
        EXPECT_EQ(format, c.formatAfter);
        if (c.formatAfter == FormatRGB565) {
            EXPECT_EQ(t.images.ImageOutput, Rgb565Of(picture));
        } else {
            EXPECT_EQ(DecodeCI2(t.images.ImageOutput), PixelsOf(Rgb565Of(picture)));
        }
        EXPECT_TRUE(t.log.lines.isEmpty());
    }
}

// Too many pages for the counter is an overflow of the conversion.
TEST(ImageConversion, PageCountOverflowFails) {
    LogLines log;
    TestPages pages(1);
    // Set up by hand because Converter makes its pages without an argument.
    ImageFunctions images(pages, log.sink());
    const std::vector<Rgb> picture = Noise(200 * 200);
    ASSERT_EQ(images.Load_BMP_FromArchive(Bitmap24(200, 200, picture)), SlotRead::Taken);
    quint8 format = FormatCI2;
    EXPECT_EQ(images.ConvertImage(format), 0);
    EXPECT_EQ(log.lines, QStringList{": mImageFunctions.ConvertImage.Error: 6"});
}
