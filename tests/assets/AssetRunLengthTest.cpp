#include "AssetTestSupport.h"
#include "assets/ImageFunctions.h"

#include <gtest/gtest.h>

namespace {

constexpr quint16 K = 0x1111, X = 0x2222, Y = 0x3333, A = 0xAAAA, B = 0xBBBB;

std::vector<quint16> Repeat(quint16 pixel, int count) {
    return std::vector<quint16>(size_t(count), pixel);
}

QByteArray Stream(const std::vector<quint16> &pixels) {
    QByteArray out;
    for (quint16 p : pixels)
        AppendLE(out, p, 2);
    return out;
}

struct Coder {
    LogLines log;
    TestPages pages;
    ImageFunctions images{pages, log.sink()};

    QByteArray ci(const std::vector<quint16> &pixels) {
        images.ImageOutput = Stream(pixels);
        EXPECT_EQ(images.CompressImage_CI(), 1);
        return images.ImageOutput;
    }
    QByteArray ci2(const std::vector<quint16> &pixels, qint16 threshold) {
        images.ImageOutput = Stream(pixels);
        EXPECT_EQ(images.CompressImage_CI2(threshold), 1);
        EXPECT_EQ(images.ImageOutput, Stream(pixels)); // the input stays
        return images.CI2Output;
    }
};

} // namespace

TEST(RunLengthCI, WorkedExamples) {
    const struct {
        const char *name;
        std::vector<quint16> pixels;
        QByteArray code;
    } cases[] = {
        {"all key", {K, K, K, K, K}, Words({K, 5})},
        {"K X Y", {K, X, Y}, Words({K, 1, 2, X, Y})},
        {"single K between literals", {K, X, K, Y}, Words({K, 1, 3, X, K, Y})},
        {"two K between literals", {K, X, K, K, Y}, Words({K, 1, 4, X, K, K, Y})},
        {"three K between literals", {K, X, K, K, K, Y}, Words({K, 1, 1, X, 3, 1, Y})},
        {"closing single K", {K, X, K}, Words({K, 1, 1, X, 1})},
        {"opening run of two", {K, K, X}, Words({K, 2, 1, X})},
        {"short runs on a long literal",
         {K, X, K, Y, K, K, X, K, K, K, Y},
         Words({K, 1, 6, X, K, Y, K, K, X, 3, 1, Y})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Coder t;
        const QByteArray code = t.ci(c.pixels);
        EXPECT_EQ(code.toHex(' '), c.code.toHex(' '));
        EXPECT_EQ(DecodeCI(code, qint64(c.pixels.size())), c.pixels);
    }
}

TEST(RunLengthCI2, WorkedExamples) {
    const struct {
        const char *name;
        std::vector<quint16> pixels;
        QByteArray code;
    } cases[] = {
        {"run then literal", {A, A, A, A, B}, Words({0x8004, A, 0x0001, B})},
        {"run not above the threshold", {A, A, A, B}, Words({0x0004, A, A, A, B})},
        {"literal then run", {B, A, A, A, A, A}, Words({0x0001, B, 0x8005, A})},
        {"single pixel", {A}, Words({0x0001, A})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Coder t;
        const QByteArray code = t.ci2(c.pixels, 3);
        EXPECT_EQ(code.toHex(' '), c.code.toHex(' '));
        EXPECT_EQ(DecodeCI2(code), c.pixels);
    }
    // 0x7FFF + 10 equal pixels: two run blocks.
    Coder t;
    EXPECT_EQ(t.ci2(Repeat(A, 0x7FFF + 10), 3), Words({0xFFFF, A, 0x800A, A}));
}

// A flat 320 x 240 picture is one run of 76,800 key pixels, more than CI counts: it is stored as
// RGB565 and the format becomes 1.
TEST(RunLengthCI, PictureCICannotCountBecomesRGB565) {
    const struct {
        const char *name;
        std::vector<Rgb> picture;
    } cases[] = {
        {"flat", std::vector<Rgb>(320 * 240, Rgb{10, 20, 30})},
        {"literals",
         [] {
             std::vector<Rgb> p(320 * 240);
             for (size_t i = 0; i < p.size(); ++i)
                 p[i] = {quint8(i % 2 ? 200 : 0), quint8(i / 256), quint8(i)};
             return p;
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Coder t;
        ASSERT_EQ(t.images.Load_BMP_FromArchive(Bitmap24(320, 240, c.picture)), SlotRead::Taken);
        quint8 format = FormatCI;
        ASSERT_EQ(t.images.ConvertImage(format), 1);
        EXPECT_EQ(format, FormatRGB565);
        EXPECT_EQ(t.images.ImageOutput, Rgb565Of(c.picture));
        EXPECT_EQ(t.log.lines, QStringList{": mImageFunctions.CompressImage_CI.Problem: "
                                           "Run longer than 65535 pixels, image stored as RGB565!"});
    }
}

// A 320 x 240 picture on a plain background with a figure in every row: CI codes it and the device's
// reading gives the same pixels.
TEST(RunLengthCI, FullScreenPictureDecodesBack) {
    std::vector<Rgb> picture(320 * 240, Rgb{0, 0, 255});
    for (int y = 0; y < 240; ++y)
        for (int x = 100 + y % 7; x < 130 + y % 11; ++x)
            picture[size_t(y * 320 + x)] = {quint8(x), quint8(y), 0};
    Coder t;
    ASSERT_EQ(t.images.Load_BMP_FromArchive(Bitmap24(320, 240, picture)), SlotRead::Taken);
    quint8 format = FormatCI;
    ASSERT_EQ(t.images.ConvertImage(format), 1);
    EXPECT_EQ(format, FormatCI);
    EXPECT_LT(t.images.ImageOutput.size(), 320 * 240 * 2 / 4);
    EXPECT_EQ(DecodeCI(t.images.ImageOutput, 320 * 240), PixelsOf(Rgb565Of(picture)));
    EXPECT_TRUE(t.log.lines.isEmpty());
}

// Pairs of equal pixels stay literals; the pending pixels pass 0x7FFF inside such a pair, and no
// literal block may count more than 0x7FFF pixels.
TEST(RunLengthCI2, LongLiteralStretchesAreCutIntoBlocks) {
    std::vector<quint16> pixels;
    for (int i = 0; i < 320 * 240 / 2; ++i)
        pixels.insert(pixels.end(), 2, quint16(i * 2 + 1));
    for (qint16 threshold : {qint16(3), qint16(21)}) {
        SCOPED_TRACE(threshold);
        Coder t;
        const QByteArray code = t.ci2(pixels, threshold);
        EXPECT_EQ(WordAt(code, 0), 0x7FFF);
        EXPECT_EQ(DecodeCI2(code), pixels);
    }
    // A run above the threshold right at the cut still becomes a run block.
    std::vector<quint16> edge = pixels;
    edge.resize(0x7FFE);
    edge.insert(edge.end(), 6, quint16(0x5555));
    edge.push_back(1);
    Coder t;
    const QByteArray code = t.ci2(edge, 3);
    EXPECT_EQ(DecodeCI2(code), edge);
}

// The tuning keeps the largest threshold whose code takes as many pages as the code of threshold 3.
TEST(RunLengthCI2, TuningKeepsTheLargestThresholdOfTheSamePageCount) {
    // Runs of 10 (runs up to threshold 9) and one run of 4 (a run only at threshold 3).
    std::vector<Rgb> picture;
    for (int i = 0; picture.size() < 100 * 10; ++i)
        picture.insert(picture.end(), 10, Rgb{quint8(i * 8), quint8(i * 4), 0});
    for (int i = 0; i < 4; ++i)
        picture[size_t(500 + i)] = {255, 255, 255};
    const QByteArray rgb565 = Rgb565Of(picture);

    Coder ref;
    TestPages pages;
    auto pagesOf = [&](const QByteArray &code) { return *pages.GetPageCount(qint32(code.size() - 1)); };
    const QByteArray t3 = ref.ci2(PixelsOf(rgb565), 3);
    const QByteArray t9 = ref.ci2(PixelsOf(rgb565), 9);
    const QByteArray t10 = ref.ci2(PixelsOf(rgb565), 10);
    ASSERT_NE(t3, t9);
    ASSERT_EQ(pagesOf(t3), pagesOf(t9));
    ASSERT_NE(pagesOf(t3), pagesOf(t10));

    Coder t;
    ASSERT_EQ(t.images.Load_BMP_FromArchive(Bitmap24(100, 10, picture)), SlotRead::Taken);
    quint8 format = FormatCI2;
    ASSERT_EQ(t.images.ConvertImage(format), 1);
    EXPECT_EQ(format, FormatCI2);
    EXPECT_EQ(t.images.ImageOutput, t9);
}
