#include "assets/png/PngFault.h"
#include "assets/png/PngRows.h"

#include <gtest/gtest.h>

// Scanline filters and Adam7 passes.

namespace {
QByteArray Hex(const char *h) { return QByteArray::fromHex(h); }
QByteArray Bytes(std::initializer_list<int> v)
{
    QByteArray b;
    for (int x : v)
        b.append(char(x));
    return b;
}
} // namespace

TEST(PngRows, FiltersReverse)
{
    struct {
        const char *Name;
        unsigned Type;
        QByteArray Row, Previous, Result;
        size_t Bpp;
    } const cases[] = {
        {"Sub", 1, Bytes({10, 20, 30, 1, 2, 3, 250, 250, 250}), QByteArray(9, '\0'),
         Bytes({10, 20, 30, 11, 22, 33, 5, 16, 27}), 3},
        {"Up", 2, Bytes({1, 2, 255}), Bytes({10, 20, 2}), Bytes({11, 22, 1}), 1},
        {"Average", 3, Bytes({1, 2, 3}), Bytes({10, 21, 4}), Bytes({6, 15, 12}), 1},
        {"Paeth", 4, Bytes({1, 2, 3}), Bytes({10, 20, 2}), Bytes({11, 22, 5}), 1},
        {"unknown type 7", 7, Bytes({1, 2, 3}), Bytes({10, 20, 30}), Bytes({1, 2, 3}), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QByteArray row = c.Row;
        ReverseFilter(reinterpret_cast<uint8_t *>(row.data()), reinterpret_cast<const uint8_t *>(c.Previous.data()),
                      size_t(row.size()), c.Type, c.Bpp);
        EXPECT_EQ(row, c.Result);
    }
    // Ties go to left, then up.
    EXPECT_EQ(PaethPredictor(6, 6, 5), 6);
    EXPECT_EQ(PaethPredictor(11, 8, 10), 8);
    EXPECT_EQ(PaethPredictor(10, 3, 7), 7);
    EXPECT_EQ(PaethPredictor(3, 10, 20), 3);
    EXPECT_EQ(PaethPredictor(20, 10, 3), 20);
    EXPECT_EQ(PaethPredictor(3, 20, 10), 10);
}

TEST(PngRows, UnfilterRowsAndShortInput)
{
    // 1-bit grey of width 10: scanlines of 3 bytes, rows of 2.
    EXPECT_EQ(PngScanlineLength(PngBitsPerPixel(0, 1), 10), 3);
    EXPECT_EQ(UnfilterImage(Hex("00a5c0 02ffff"), 10, 2, 1), Hex("a5c0 a4bf"));
    // Filter type 7 is kept as stored, with no error.
    EXPECT_EQ(UnfilterImage(Hex("07a5c0"), 10, 1, 1), Hex("a5c0"));
    try {
        UnfilterImage(Hex("00a5c0 02ff"), 10, 2, 1);
        FAIL() << "short rows must fail";
    } catch (const PngError &e) {
        EXPECT_EQ(e.Fault, PngFault::Range);
    }
    EXPECT_EQ(PngBitsPerPixel(5, 8), 0);
    // Pixels without samples leave rows of no bytes, whatever their filter.
    EXPECT_TRUE(UnfilterImage(Hex("03 04"), 3, 2, PngBitsPerPixel(5, 8)).isEmpty());
    EXPECT_EQ(PngScanlineLength(PngBitsPerPixel(6, 16), 3), 25);
}

TEST(PngRows, Adam7Passes)
{
    // 1 x 1 takes only pass 1: one filter byte and one pixel.
    EXPECT_EQ(Deinterlace(Hex("002a"), 1, 1, 8), Hex("2a"));

    // 2-bit palette of width 5 and height 1: passes 1 (column 0), 2 (4), 4 (2), 6 (1, 3).
    const QByteArray passes = Hex("00c0" "0040" "0080" "00 d0");
    EXPECT_EQ(Deinterlace(passes, 5, 1, 2), Bytes({3, 3, 2, 1, 1}));

    // 16-bit RGB 2 x 2: 6 bytes a pixel. Pass 1 pixel (0,0), pass 6 pixel (1,0), pass 7 row 1.
    const QByteArray rgb16 = Hex("00 010203040506"
                                 "00 111213141516"
                                 "00 212223242526 313233343536");
    EXPECT_EQ(Deinterlace(rgb16, 2, 2, 48),
              Hex("010203040506 111213141516 212223242526 313233343536"));
    try {
        Deinterlace(rgb16.left(rgb16.size() - 1), 2, 2, 48);
        FAIL() << "a short pass must fail";
    } catch (const PngError &e) {
        EXPECT_EQ(e.Fault, PngFault::Range);
    }
}
