/*
 * Runs broken PNG files through extraction and decoding and checks the failure number, and in some
 * rows the text, that cPNGImage reports. Bad structure, data or header values are expected to give
 * 9, sizes past the limits 6, and a bad code table 0 with only a text. The other tests fix the
 * edges: a stored block that is accepted despite its mismatch, a compressed text refused during
 * extraction, and the widest row that still decodes.
 */
#include "PngTestSupport.h"
#include "assets/png/cPNGImage.h"

#include <gtest/gtest.h>

// Broken and hostile files: every one gives a failure with the number the caller logs, and no
// header value sizes a buffer past the cap.

namespace {

using namespace pngtest;

// fromHex skips the spaces, so the strings can be grouped by filter byte and row.
QByteArray Hex(const char *h) { return QByteArray::fromHex(h); }

// Each row is a filter byte 0 and 3 x w bytes holding the row number, so 3 x 2 pixels take 20
// bytes.
QByteArray RgbRows(int w, int h)
{
    QByteArray rows;
    for (int y = 0; y < h; ++y)
        rows += '\0' + QByteArray(3 * w, char(y));
    return rows;
}

} // namespace

TEST(PngFailures, BrokenPicturesFail)
{
    const QByteArray end = Chunk("IEND", {});
    BitWriter codeTable;
    // The 14 zero bits cover the three count fields of a dynamic block, 5 + 5 + 4.
    codeTable.Bits(1, 1).Bits(2, 2).Bits(0, 14).Bits(1, 3).Bits(0, 9);
    QByteArray compression1 = Ihdr(3, 2, 8, 2);
    // The chunk's length and type take 8 bytes, and the compression method is byte 10 of the IHDR
    // data.
    compression1[8 + 10] = 1;
    const QByteArray plte = Chunk("PLTE", Hex("000000 ffffff"));
    // A null Text means the wording is not checked. Some rows sit just past an edge: 12 of 20
    // bytes end inside the second row, grey level 4 exceeds the 0 to 3 of depth 2, and 4097 x 4097
    // x 4 = 67141636 bytes is just over 64 MiB = 67108864.
    const struct {
        const char *Name;
        QByteArray File;
        qint32 Number;
        const char *Text;
    } cases[] = {
        {"short rows", MakePng(Ihdr(3, 2, 8, 2), RgbRows(3, 2).left(12)), 9, "Subscript out of range"},
        {"code-table error", Signature() + Ihdr(3, 2, 8, 2) + Chunk("IDAT", Hex("78da") + codeTable.Bytes) + end, 0,
         "Error in tree creation (Static)"},
        {"broken stream", Signature() + Ihdr(3, 2, 8, 2) + Chunk("IDAT", Hex("78da") + Hex("ff")) + end, 9, nullptr},
        {"chunk cut short (ErrorNumber 3)", MakePng(Ihdr(3, 2, 8, 2), RgbRows(3, 2)).chopped(4), 9, nullptr},
        {"no image data (ErrorNumber 4)", Signature() + Ihdr(3, 2, 8, 2) + end, 9, nullptr},
        {"2 bytes of image data", Signature() + Ihdr(1, 1, 8, 0) + Chunk("IDAT", "xx") + end, 9, nullptr},
        {"compression method 1", MakePng(compression1, RgbRows(3, 2)), 9, nullptr},
        {"interlace method 2", MakePng(Ihdr(3, 2, 8, 2, 2), RgbRows(3, 2)), 9, nullptr},
        {"palette index beyond the palette", MakePng(Ihdr(2, 1, 8, 3), Hex("00 0002"), plte + Chunk("tRNS", "\x80")),
         9, nullptr},
        {"grey tRNS beyond the levels", MakePng(Ihdr(2, 1, 2, 0), Hex("00 00"), Chunk("tRNS", Hex("0004"))), 9,
         nullptr},
        {"RGB tRNS of 4 bytes", MakePng(Ihdr(3, 2, 8, 2), RgbRows(3, 2), Chunk("tRNS", Hex("00000000"))), 9,
         nullptr},
        {"width beyond 16384", MakePng(Ihdr(16385, 1, 8, 0), Hex("00")), 6, "Overflow"},
        {"negative height", MakePng(Ihdr(1, 0x80000000u, 8, 0), Hex("00")), 6, nullptr},
        {"more than 64 MiB of rows", MakePng(Ihdr(16384, 16384, 8, 6), Hex("00")), 6, nullptr},
        {"interlaced rows past 64 MiB", MakePng(Ihdr(4097, 4097, 8, 6, 1), Hex("00")), 6, nullptr},
        // Depths and colour types the format does not define are refused before any row is decoded.
        {"grey depth 0, interlaced", MakePng(Ihdr(11, 178, 0, 0, 1), QByteArray(178, '\0')), 9, nullptr},
        {"grey depth 0", MakePng(Ihdr(3, 2, 0, 0), QByteArray(2, '\0')), 9, nullptr},
        {"grey depth 3", MakePng(Ihdr(3, 2, 3, 0), Hex("0000 0000")), 9, nullptr},
        {"RGB depth 4", MakePng(Ihdr(3, 2, 4, 2), Hex("0000000000 0000000000")), 9, nullptr},
        {"palette depth 16", MakePng(Ihdr(1, 1, 16, 3), Hex("000000"), plte), 9, nullptr},
        {"colour type 1", MakePng(Ihdr(3, 2, 8, 1), RgbRows(3, 2)), 9, nullptr},
        {"colour type 7, interlaced", MakePng(Ihdr(3, 2, 8, 7, 1), RgbRows(3, 2)), 9, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        cPNGImage png;
        // The result is ignored because some of these files extract with true and fail only in
        // GetPicture.
        png.ExtractPNG(c.File);
        QByteArray buffer;
        qint16 bitcount = 0, orientation = 0;
        EXPECT_FALSE(png.GetPicture(buffer, bitcount, orientation));
        EXPECT_EQ(png.FailureNumber(), c.Number);
        if (c.Text) {
            EXPECT_EQ(png.FailureText(), c.Text);
        }
    }
}

// A stored block whose length and complement differ is copied as its length says.
TEST(PngFailures, StoredLengthMismatchIsCopied)
{
    // Length 0200 is 2, low byte first; its true complement would be fdff, not 0000. The two bytes
    // copied are filter 0 and the grey value 2a.
    const QByteArray file = Signature() + Ihdr(1, 1, 8, 0) +
                            Chunk("IDAT", Hex("7801") + Hex("01 0200 0000") + Hex("002a") + Hex("00000000")) +
                            Chunk("IEND", {});
    cPNGImage png;
    ASSERT_TRUE(png.ExtractPNG(file));
    QByteArray buffer;
    qint16 bitcount = 0, orientation = 0;
    ASSERT_TRUE(png.GetPicture(buffer, bitcount, orientation)) << png.FailureText().toStdString();
    ASSERT_FALSE(buffer.isEmpty());
    EXPECT_EQ(quint8(buffer[0]), 0x2a);
}

// The 6 MiB of data times 12 gives 72 MiB.
TEST(PngFailures, CompressedTextPastTheCapIsRefused)
{
    // 12 x the compressed size would size the text's buffer past 64 MiB.
    const QByteArray big = QByteArray("K\0\0\x78\xda", 5) + QByteArray(6 << 20, '\0');
    cPNGImage png;
    // Texts are decompressed while the chunks are read, so the refusal comes from ExtractPNG
    // itself.
    EXPECT_FALSE(png.ExtractPNG(Signature() + Ihdr(1, 1, 8, 0) + Chunk("zTXt", big) + Chunk("IEND", {})));
    EXPECT_EQ(png.FailureNumber(), 6);
}

TEST(PngFailures, TheLargestAllowedSideStillDecodes)
{
    // 16384 x 1 RGBA: one row at the side's cap.
    QByteArray rows = '\0' + QByteArray(4 * 16384, '\xff');
    cPNGImage png;
    ASSERT_TRUE(png.ExtractPNG(MakePng(Ihdr(16384, 1, 8, 6), rows)));
    QByteArray buffer;
    qint16 bitcount = 0, orientation = 0;
    ASSERT_TRUE(png.GetPicture(buffer, bitcount, orientation)) << png.FailureText().toStdString();
    // Four bytes per pixel go in and three come out: the alpha byte is not in the picture.
    EXPECT_EQ(buffer, QByteArray(3 * 16384, '\xff'));
}
