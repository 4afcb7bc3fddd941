/*
 * Builds small PNG files in memory, chunk by chunk, and checks what cPNGImage holds after reading
 * them. ExtractPNG reports trouble in more than one way: it returns false with FailureNumber set,
 * or returns true and leaves a non-zero ErrorNumber, as for a wrong signature, a cut chunk or
 * absent image data. The reader keeps its state between calls, so texts pile up and an old
 * ErrorNumber stays, which is why the table gives each row a new object. The last test takes the
 * same reading through a file path and through a resource.
 */
#include "PngTestSupport.h"
#include "assets/png/cPNGImage.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

// The chunk walk: header, palette, texts, time, background, gamma, transparency, and what it refuses.

namespace {

using namespace pngtest;

// Two rows in the form PNG compresses them: a filter byte of 0, then three RGB pixels, so 2 x (1 +
// 9) = 20 bytes. Each pixel differs from the others: x = 2, y = 1 gives red 120, green 22, blue
// 31.
QByteArray Rgb3x2Rows()
{
    QByteArray rows;
    for (int y = 0; y < 2; ++y) {
        rows.append('\0');
        for (int x = 0; x < 3; ++x)
            rows.append(char(10 * x + 100 * y)).append(char(20 + x)).append(char(30 + y));
    }
    return rows;
}

// The data is always the 8-bit RGB rows, even beside a header of another depth or colour type.
// That is enough where a test only extracts, since the rows are not decoded into a picture there.
QByteArray Idat() { return Chunk("IDAT", Zlib(Rgb3x2Rows())); }

// Takes int so that bytes such as 0x80 and 0xFF can stand in the braces without a narrowing
// conversion to char.
QByteArray Bkgd(std::initializer_list<int> bytes)
{
    QByteArray d;
    for (int b : bytes)
        d.append(char(b));
    return Chunk("bKGD", d);
}

// One file with the checks to run on the reader afterwards.
struct ContainerCase {
    const char *Name;
    QByteArray File;
    std::function<void(const cPNGImage &)> Check;
    // The expected return value of ExtractPNG. It is true by default because even a wrong
    // signature or a cut chunk returns true and shows only in ErrorNumber; rows with false check
    // FailureNumber instead.
    bool Extracts = true;
};

} // namespace

TEST(PngContainer, EdgeCases)
{
    const QByteArray sig = Signature();
    const QByteArray rgb = Ihdr(3, 2, 8, 2);
    const QByteArray end = Chunk("IEND", {});
    // Only byte 6 is changed, so the leading letters "PNG" still match and the reader must compare
    // the later signature bytes as well.
    QByteArray wrongTail = MakePng(rgb, Rgb3x2Rows());
    wrongTail[6] = 'x';
    // A chunk whose data ends at the last byte: no room for its CRC.
    const QByteArray tEXt = Chunk("tEXt", "Title\0A");
    const QByteArray cutAtData = sig + rgb + tEXt.left(tEXt.size() - 4);
    // Seven bytes: 07e8 is the year, high byte first, then one byte each for month, day, hour,
    // minute and second. The expected text puts the day first. The row with 6 bytes must fail.
    const QByteArray time = QByteArray::fromHex("07e80305070809");
    // The explicit size 9 keeps both zero bytes of the literal: the one ending the keyword and the
    // compression method 0. The zlib stream follows them directly.
    QByteArray zText = QByteArray("Comment\0\0", 9) + Zlib("zipped words");

    // Background colours are expected with red in the lowest byte: 12 34 56 becomes 0x563412. Grey
    // is scaled to 8 bits, so 5 of 15 gives 5 x 17 = 0x55, and 16-bit samples keep their high
    // byte, so blue 8000 gives 0x80. A grey level past the depth, a palette index past the palette
    // or a wrong chunk size gives 0 rather than a failure. Gamma is the stored number divided by
    // 100000.
    const ContainerCase cases[] = {
        {"signature tail differs", wrongTail, [](const cPNGImage &p) { EXPECT_EQ(p.ErrorNumber(), 1); }},
        {"fewer than 8 bytes", sig.left(7), [](const cPNGImage &p) { EXPECT_EQ(p.ErrorNumber(), 1); }},
        {"chunk ends at the last byte", cutAtData, [](const cPNGImage &p) { EXPECT_EQ(p.ErrorNumber(), 3); }},
        {"only empty IDAT", sig + rgb + Chunk("IDAT", {}) + Chunk("IDAT", {}) + end,
         [](const cPNGImage &p) { EXPECT_EQ(p.ErrorNumber(), 4); }},
        {"empty IDAT adds nothing", sig + rgb + Chunk("IDAT", {}) + Idat() + Chunk("IDAT", {}) + end,
         [](const cPNGImage &p) { EXPECT_EQ(p.ErrorNumber(), 0); }},
        {"two tEXt", sig + rgb + Chunk("tEXt", QByteArray("Title\0A", 7)) + Idat() +
                         Chunk("tEXt", QByteArray("Author\0B", 8)) + end,
         [](const cPNGImage &p) { EXPECT_EQ(p.Text(), QString::fromLatin1("Title\0A\0Author\0B\0", 17)); }},
        {"tEXt in the ANSI code page", sig + rgb + Chunk("tEXt", QByteArray("K\0\x80\xe4", 4)) + Idat() + end,
         [](const cPNGImage &p) { EXPECT_EQ(p.Text(), QString::fromUtf8("K\0€ä\0", 8)); }},
        {"zTXt", sig + rgb + Chunk("zTXt", zText) + Idat() + end,
         [](const cPNGImage &p) { EXPECT_EQ(p.zText(), QString::fromLatin1("Comment\0zipped words\0", 21)); }},
        {"tIME", sig + rgb + Chunk("tIME", time) + Idat() + end,
         [](const cPNGImage &p) { EXPECT_EQ(p.ModiTime(), "05.03.2024 07:08:09"); }},
        {"bKGD 1-bit grey 1", sig + Ihdr(3, 2, 1, 0) + Bkgd({0, 1}) + Idat() + end,
         [](const cPNGImage &p) {
             EXPECT_EQ(p.BkgdColor(), 0xFFFFFF);
             // A chunk that was found is flagged as -1, not 1, so a comparison with 1 would miss
             // it.
             EXPECT_EQ(p.HasBKGDChunk(), -1);
         }},
        {"bKGD 1-bit grey 2", sig + Ihdr(3, 2, 1, 0) + Bkgd({0, 2}) + Idat() + end,
         [](const cPNGImage &p) { EXPECT_EQ(p.BkgdColor(), 0); }},
        {"bKGD 4-bit grey 5", sig + Ihdr(3, 2, 4, 0) + Bkgd({0, 5}) + Idat() + end,
         [](const cPNGImage &p) { EXPECT_EQ(p.BkgdColor(), 0x555555); }},
        {"bKGD grey of 3 bytes", sig + Ihdr(3, 2, 8, 0) + Bkgd({0, 5, 0}) + Idat() + end,
         [](const cPNGImage &p) { EXPECT_EQ(p.BkgdColor(), 0); }},
        {"bKGD 8-bit RGB", sig + rgb + Bkgd({0, 0x12, 0, 0x34, 0, 0x56}) + Idat() + end,
         [](const cPNGImage &p) { EXPECT_EQ(p.BkgdColor(), 0x563412); }},
        {"bKGD 16-bit RGB", sig + Ihdr(3, 2, 16, 2) + Bkgd({0xFF, 0xFF, 0, 0, 0x80, 0}) + Idat() + end,
         [](const cPNGImage &p) { EXPECT_EQ(p.BkgdColor(), 0x8000FF); }},
        {"bKGD palette index", sig + Ihdr(3, 2, 8, 3) + Chunk("PLTE", QByteArray::fromHex("010203a0b0c0")) +
                                   Bkgd({1}) + Idat() + end,
         [](const cPNGImage &p) { EXPECT_EQ(p.BkgdColor(), 0xC0B0A0); }},
        {"bKGD palette index beyond", sig + Ihdr(3, 2, 8, 3) + Chunk("PLTE", QByteArray::fromHex("010203")) +
                                          Bkgd({1}) + Idat() + end,
         [](const cPNGImage &p) { EXPECT_EQ(p.BkgdColor(), 0); }},
        {"gAMA", sig + rgb + Chunk("gAMA", Be32(100000)) + Idat() + end,
         [](const cPNGImage &p) { EXPECT_DOUBLE_EQ(p.gama(), 1.0); }},
        {"unknown critical chunk", sig + rgb + Chunk("ABCD", "xyz") + Chunk("cHRM", "123") + Idat() + end,
         [](const cPNGImage &p) {
             // The capital first letter marks ABCD as critical in the PNG format, yet the reader
             // is expected to pass over it without an error and keep the header it has read.
             EXPECT_EQ(p.ErrorNumber(), 0);
             EXPECT_EQ(p.Width(), 3);
         }},
        {"tRNS", sig + rgb + Chunk("tRNS", QByteArray(6, '\0')) + Idat() + end,
         [](const cPNGImage &p) { EXPECT_EQ(p.HaveTransparence(), -1); }},
        {"no IEND", sig + rgb + Idat(), [](const cPNGImage &p) { EXPECT_EQ(p.FailureNumber(), 9); }, false},
        {"IHDR of 12 bytes", sig + Chunk("IHDR", QByteArray(12, '\1')) + Idat() + end,
         [](const cPNGImage &p) { EXPECT_EQ(p.FailureNumber(), 9); }, false},
        {"gAMA of 3 bytes", sig + rgb + Chunk("gAMA", "abc") + Idat() + end,
         [](const cPNGImage &p) { EXPECT_EQ(p.FailureNumber(), 9); }, false},
        {"tIME of 6 bytes", sig + rgb + Chunk("tIME", "abcdef") + Idat() + end,
         [](const cPNGImage &p) { EXPECT_EQ(p.FailureNumber(), 9); }, false},
        {"zTXt without keyword", sig + rgb + Chunk("zTXt", QByteArray("\0\0", 2) + Zlib("x")) + Idat() + end,
         [](const cPNGImage &p) { EXPECT_EQ(p.FailureNumber(), 9); }, false},
        {"zTXt ending before its text", sig + rgb + Chunk("zTXt", QByteArray("Key\0\0x", 6)) + Idat() + end,
         [](const cPNGImage &p) { EXPECT_EQ(p.FailureNumber(), 9); }, false},
        {"chunk length of 2^31 and more", sig + rgb + QByteArray::fromHex("80000000") + "IDAT" + QByteArray(20, 'x'),
         [](const cPNGImage &p) { EXPECT_EQ(p.ErrorNumber(), 3); }},
    };
    for (const ContainerCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // A new reader for each row, because errors and texts of an earlier file would stay in a
        // shared one.
        cPNGImage png;
        EXPECT_EQ(png.ExtractPNG(c.File), c.Extracts);
        // Runs even when the return value was wrong, since EXPECT_EQ does not stop the test; the
        // trace names the row.
        c.Check(png);
    }
}

TEST(PngContainer, HeaderAndPaletteAreRead)
{
    cPNGImage png;
    // 300 needs more than one byte and 70000 more than 16 bits, so a shortened read of either side
    // would show. The palette's 5 bytes are no multiple of 3 and must come back uncut.
    ASSERT_TRUE(png.ExtractPNG(Signature() + Ihdr(300, 70000, 4, 3, 1) +
                               Chunk("PLTE", QByteArray::fromHex("0102030405")) + Idat() + Chunk("IEND", {})));
    EXPECT_EQ(png.Width(), 300);
    EXPECT_EQ(png.Height(), 70000);
    EXPECT_EQ(png.Bitdepht(), 4);
    EXPECT_EQ(png.ColorType(), 3);
    EXPECT_EQ(png.Compression(), 0);
    EXPECT_EQ(png.Filter(), 0);
    EXPECT_EQ(png.Interlacing(), 1);
    QByteArray palette;
    png.GetPaletteData(palette);
    EXPECT_EQ(palette, QByteArray::fromHex("0102030405"));

    cPNGImage fresh;
    // The buffer still holds the 5 bytes from above. Without a PLTE chunk it must be replaced by a
    // single zero byte, not left alone or emptied.
    fresh.GetPaletteData(palette);
    EXPECT_EQ(palette, QByteArray(1, '\0'));
}

TEST(PngContainer, SecondExtractAppendsTextsAndKeepsOlderValues)
{
    cPNGImage png;
    ASSERT_TRUE(png.ExtractPNG(Signature() + Ihdr(3, 2, 8, 2) + Chunk("tEXt", QByteArray("A\0one", 5)) +
                               Chunk("zTXt", QByteArray("Z\0\0", 3) + Zlib("1")) + Idat() + Chunk("IEND", {})));
    // This file has no IHDR, so the width checked below can only come from the first read.
    ASSERT_TRUE(png.ExtractPNG(Signature() + Chunk("tEXt", QByteArray("B\0two", 5)) +
                               Chunk("zTXt", QByteArray("Y\0\0", 3) + Zlib("2")) + Idat() + Chunk("IEND", {})));
    EXPECT_EQ(png.Text(), QString::fromLatin1("A\0one\0B\0two\0", 12));
    // In the literal, \000 is one octal escape and the digit after it is text: "Z\0001\0" is Z,
    // zero, 1, zero. The two entries make 8 characters.
    EXPECT_EQ(png.zText(), QString::fromLatin1("Z\0001\0Y\0002\0", 8));
    EXPECT_EQ(png.Width(), 3); // no IHDR the second time
    EXPECT_EQ(png.ErrorNumber(), 0);

    // ErrorNumber stays from an earlier read, and no picture comes of it.
    ASSERT_TRUE(png.ExtractPNG("not a png"));
    ASSERT_TRUE(png.ExtractPNG(MakePng(Ihdr(3, 2, 8, 2), Rgb3x2Rows())));
    EXPECT_EQ(png.ErrorNumber(), 1);
    QByteArray buffer;
    qint16 bitcount = 0, orientation = 0;
    EXPECT_FALSE(png.GetPicture(buffer, bitcount, orientation));
}

TEST(PngContainer, ZtxtWithBrokenCodeTableKeepsItsBytesAndTellsTheCaller)
{
    // A dynamic block whose code-length code is incomplete: a code-table error.
    BitWriter bits;
    // In order: final block, type 2, three count fields of 0, which leave four code-length
    // entries, then the lengths 1, 0, 0, 0. One code of length 1 uses only half of the code space,
    // so the table is incomplete.
    bits.Bits(1, 1).Bits(2, 2).Bits(0, 5).Bits(0, 5).Bits(0, 4).Bits(1, 3).Bits(0, 9);
    const QByteArray broken = QByteArray::fromHex("78da") + bits.Bytes;
    cPNGImage png;
    ASSERT_TRUE(png.ExtractPNG(Signature() + Ihdr(3, 2, 8, 2) + Chunk("zTXt", QByteArray("K\0\0", 3) + broken) +
                               Idat() + Chunk("IEND", {})));
    // The two header bytes 78da are gone, while the deflate bytes stand undecoded where the text
    // would be.
    EXPECT_EQ(png.zText(), QString::fromLatin1("K") + QChar(0) + QString::fromLatin1(bits.Bytes) + QChar(0));
    EXPECT_EQ(png.FailureText(), "Error in tree creation (Static)");
    // The number stays 0 and ExtractPNG returned true, so only FailureText shows that the text was
    // not decompressed.
    EXPECT_EQ(png.FailureNumber(), 0);
}

TEST(PngContainer, OpensFilesAndResources)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("rgb.png");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(MakePng(Ihdr(3, 2, 8, 2), Rgb3x2Rows()));
    // Closing writes out the buffered bytes before the reader opens the same path.
    f.close();
    cPNGImage png;
    ASSERT_TRUE(png.OpenPNGfromFile(path));
    EXPECT_EQ(png.Width(), 3);

    QFile empty(dir.filePath("empty.png"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // The same object has just read a good file, so these checks also show that an earlier success
    // does not hide a later failure. An empty file and a missing one give different numbers.
    EXPECT_FALSE(png.OpenPNGfromFile(empty.fileName()));
    EXPECT_EQ(png.FailureNumber(), 9);
    EXPECT_FALSE(png.OpenPNGfromFile(dir.filePath("missing.png")));
    EXPECT_EQ(png.FailureNumber(), 53);

    cPNGImage res;
    ASSERT_TRUE(res.OpenPNGfromRes(QStringLiteral("rgb3x2.png"), QStringLiteral("PNG")));
    EXPECT_EQ(res.Width(), 3);
    EXPECT_EQ(res.Text(), QString::fromLatin1("Title\0Resource\0", 15));
    // A resource asked for by number takes the other overload and must fail with its own number,
    // 326.
    EXPECT_FALSE(res.OpenPNGfromRes(101, QStringLiteral("PNG")));
    EXPECT_EQ(res.FailureNumber(), 326);
}
