// Our inflate against zlib's on the same streams, and our whole PNG decode against libpng's: with libpng's
// chunk CRC and Adler-32 checks, and without them, as our reader checks neither.
#include "GoogleBenchmarkMain.h"
#include "../tests/assets/PngTestSupport.h"
#include "assets/png/PngInflate.h"
#include "assets/png/cPNGImage.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

using namespace pngtest;

constexpr int kW = 1600, kH = 1200;
// Of the ratios printed at the end, the best of as many runs (one in the short form).
int Repeats = 15;

Recipe RgbRecipe(bool photo)
{
    Recipe s;
    s.Width = kW;
    s.Height = kH;
    s.Rows.resize(RowBytes(s) * kH);
    std::mt19937 rng(1);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t *p = s.Rows.data() + (size_t(y) * kW + size_t(x)) * 3;
            if (photo) {
                // Smooth shading with sensor noise, as a photograph has.
                const double v = 0.5 + 0.25 * std::sin(x / 97.0) + 0.25 * std::cos(y / 61.0 + x / 300.0);
                for (int c = 0; c < 3; ++c)
                    p[c] = uint8_t(std::clamp(v * (180 + 30 * c) + int(rng() % 7) - 3, 0.0, 255.0));
            } else {
                // A flat screen picture: a background and a few solid areas.
                const bool box = (x / 200 + y / 150) % 5 == 0;
                p[0] = box ? 200 : 20;
                p[1] = box ? 40 : 20;
                p[2] = y < 100 ? 250 : 30;
            }
        }
    return s;
}

// The image data of a PNG: its IDAT chunks joined.
QByteArray ImageData(const QByteArray &png)
{
    QByteArray idat;
    for (qsizetype pos = 8; pos + 8 <= png.size();) {
        const quint32 len = quint32(uint8_t(png[pos])) << 24 | quint32(uint8_t(png[pos + 1])) << 16 |
                            quint32(uint8_t(png[pos + 2])) << 8 | uint8_t(png[pos + 3]);
        if (png.mid(pos + 4, 4) == "IDAT")
            idat += png.mid(pos + 8, len);
        pos += 12 + qsizetype(len);
    }
    return idat;
}

QByteArray LongText()
{
    std::mt19937 rng(2);
    static const char *words[] = {"level ", "meter ", "sound ", "LAF ", "LCpeak ", "the ", "of ", "measurement ",
                                  "setup ", "octave ", "band ", "\n", "interval ", "214.4 ", "Kerno ", "export "};
    QByteArray t;
    while (t.size() < (8 << 20))
        t += words[rng() % 16];
    return t;
}

struct Stream {
    QByteArray Deflate; // without the 2-byte zlib header, as the reader passes it
    qsizetype Size = 0;
};

struct Inputs {
    QByteArray PhotoPng, FlatPng;
    Stream Photo, Flat, Text;
    Inputs()
    {
        PhotoPng = WriteWithLibpng(RgbRecipe(true));
        FlatPng = WriteWithLibpng(RgbRecipe(false));
        const qsizetype raw = qsizetype(kH) * (kW * 3 + 1);
        Photo = {ImageData(PhotoPng).mid(2), raw};
        Flat = {ImageData(FlatPng).mid(2), raw};
        const QByteArray text = LongText();
        Text = {Zlib(text, 6).mid(2), text.size()};
    }
};

const Inputs &In()
{
    static const Inputs inputs;
    return inputs;
}

const Stream &Pick(int which) { return which == 0 ? In().Photo : which == 1 ? In().Flat : In().Text; }

double OurInflate(const Stream &s)
{
    PngInflate inflater;
    QByteArray b = s.Deflate;
    inflater.Inflate(b, qint32(s.Size));
    if (b.size() != s.Size)
        std::abort();
    return double(b.size());
}

double ZlibInflate(const Stream &s, z_stream &z, QByteArray &out)
{
    inflateReset(&z);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(s.Deflate.constData()));
    z.avail_in = uInt(s.Deflate.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END || qsizetype(z.total_out) != s.Size)
        std::abort();
    return double(z.total_out);
}

void BM_OurInflate(benchmark::State &state)
{
    const Stream &s = Pick(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(OurInflate(s));
    state.SetBytesProcessed(state.iterations() * s.Size);
}

void BM_ZlibInflate(benchmark::State &state)
{
    const Stream &s = Pick(int(state.range(0)));
    z_stream z{};
    inflateInit2(&z, -15);
    QByteArray out(s.Size + 101, '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(ZlibInflate(s, z, out));
    inflateEnd(&z);
    state.SetBytesProcessed(state.iterations() * s.Size);
}

double OurDecode(const QByteArray &png)
{
    cPNGImage image;
    image.ExtractPNG(png);
    QByteArray buffer;
    qint16 bitcount = 0, orientation = 0;
    if (!image.GetPicture(buffer, bitcount, orientation))
        std::abort();
    return double(buffer.size());
}

double LibpngDecode(const QByteArray &png, bool checks)
{
    return double(DecodeWithLibpng(png, true, checks).Pixels.size());
}

void BM_OurPngDecode(benchmark::State &state)
{
    const QByteArray &png = state.range(0) == 0 ? In().PhotoPng : In().FlatPng;
    for (auto _ : state)
        benchmark::DoNotOptimize(OurDecode(png));
    state.SetBytesProcessed(state.iterations() * qint64(kW) * kH * 3);
}

void BM_LibpngDecode(benchmark::State &state)
{
    const QByteArray &png = state.range(0) == 0 ? In().PhotoPng : In().FlatPng;
    const bool checks = state.range(1) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(LibpngDecode(png, checks));
    state.SetBytesProcessed(state.iterations() * qint64(kW) * kH * 3);
}

// Arguments: 0 photo-like image data, 1 flat image data, 2 long text.
BENCHMARK(BM_OurInflate)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
// Arguments: 0 photo-like PNG, 1 flat PNG (1600 x 1200 RGB); for libpng then 1 with its checks, 0 without.
BENCHMARK(BM_OurPngDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngDecode)->ArgsProduct({{0, 1}, {1, 0}})->Unit(benchmark::kMillisecond);

template <typename F>
double BestSeconds(F f)
{
    double best = 1e9;
    for (int i = 0; i < Repeats; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// The photo-like PNG with its image data's Adler-32 and the chunk's CRC spoilt: libpng without checks
// must read it as the intact one, or the unchecked figure would not be what it says.
void CheckUncheckedDecode()
{
    QByteArray spoilt = In().PhotoPng;
    const qsizetype iend = spoilt.lastIndexOf("IEND") - 4;
    spoilt[iend - 1] = char(spoilt[iend - 1] ^ 0x55); // the last IDAT's CRC
    spoilt[iend - 5] = char(spoilt[iend - 5] ^ 0x55); // the zlib stream's Adler-32 before it
    bool refused = false;
    try {
        DecodeWithLibpng(spoilt, true, true);
    } catch (const std::runtime_error &) {
        refused = true;
    }
    if (!refused || DecodeWithLibpng(spoilt, true, false).Pixels != DecodeWithLibpng(In().PhotoPng, true).Pixels) {
        std::fprintf(stderr, "libpng's checks are not switched off as intended\n");
        std::abort();
    }
}

void PrintRatios()
{
    CheckUncheckedDecode();
    const char *names[] = {"photo-like image data", "flat image data", "long text"};
    for (int i = 0; i < 3; ++i) {
        const Stream &s = Pick(i);
        z_stream z{};
        inflateInit2(&z, -15);
        QByteArray out(s.Size + 101, '\0');
        const double ours = BestSeconds([&] { OurInflate(s); });
        const double zlib = BestSeconds([&] { ZlibInflate(s, z, out); });
        inflateEnd(&z);
        std::printf("inflate %-22s %8.1f MB/s ours, %8.1f MB/s zlib: %.2f x zlib's throughput\n", names[i],
                    double(s.Size) / ours / 1e6, double(s.Size) / zlib / 1e6, zlib / ours);
    }
    const char *pngNames[] = {"photo-like PNG", "flat PNG"};
    for (int i = 0; i < 2; ++i) {
        const QByteArray &png = i == 0 ? In().PhotoPng : In().FlatPng;
        const double ours = BestSeconds([&] { OurDecode(png); });
        const double checked = BestSeconds([&] { LibpngDecode(png, true); });
        const double unchecked = BestSeconds([&] { LibpngDecode(png, false); });
        std::printf("decode  %-22s %8.2f ms ours, %8.2f ms libpng checked: %.2f x libpng's throughput\n", pngNames[i],
                    ours * 1e3, checked * 1e3, checked / ours);
        std::printf("decode  %-22s %8.2f ms ours, %8.2f ms libpng without CRC and Adler-32 checks: %.2f x libpng's "
                    "throughput\n",
                    pngNames[i], ours * 1e3, unchecked * 1e3, unchecked / ours);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (InitBenchmarks(argc, argv))
        Repeats = 1;
    const int result = RunBenchmarks();
    PrintRatios();
    return result;
}
