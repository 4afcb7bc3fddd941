#include "assets/ImageFunctions.h"
#include "assets/SlotBytes.h"
#include "assets/png/PngRows.h"
#include "assets/png/cPNGImage.h"

using namespace slotbytes;

namespace {

// VB's "Invalid picture": a PNG that decodes into no picture we can convert.
constexpr int ErrInvalidPicture = 481;

// The grey levels of a depth as palette entries: 2^depth levels (256 for 16 bits), evenly spread.
QByteArray GreyPalette(qint32 depth) {
    const int levels = depth >= 8 ? 256 : 1 << depth;
    const int step = 255 / (levels - 1);
    QByteArray palette;
    for (int i = 0; i < levels; ++i)
        palette.append(3, char(i * step));
    return palette;
}

} // namespace

SlotRead ImageFunctions::Load_PNG_FromArchive(const QByteArray &slot) {
    if (slot.size() < 4 || quint8(slot[0]) != 0x89 || slot.mid(1, 3) != "PNG")
        return SlotRead::NotMine; // the PNG reader checks the rest of the signature
    AssetType = 17;
    QString text; // the reader's own text of a failure without a number
    try {
        cPNGImage png;
        const auto failure = [&png, &text] {
            if (png.FailureNumber())
                return Trapped{png.FailureNumber()};
            text = png.FailureText();
            return Trapped{ErrInvalidPicture};
        };
        if (!png.ExtractPNG(slot))
            throw failure();
        // The PNG reader's results are checked: a broken PNG must not become a garbage picture.
        if (png.ErrorNumber() != 0 || !PngKnownKind(png.ColorType(), png.Bitdepht()))
            throw Trapped{ErrInvalidPicture};
        if (!pictureFits(png.Width(), png.Height()))
            throw Trapped{ErrOutOfMemory};
        QByteArray rows;
        qint16 bits = 0;
        qint16 orientation = 0;
        if (!png.GetPicture(rows, bits, orientation))
            throw failure();
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 24)
            throw Trapped{ErrInvalidPicture};
        const qint64 rowLength = (qint64(bits) * png.Width() + 31) / 32 * 4;
        if (rows.size() != rowLength * png.Height())
            throw Trapped{ErrSubscript};

        // Rows of indices or grey values get their colours here.
        QByteArray palette;
        if (bits != 24) {
            if (png.ColorType() == 0)
                palette = GreyPalette(png.Bitdepht());
            else
                png.GetPaletteData(palette);
            const qint64 colours = palette.size() / 3;
            const auto *p = reinterpret_cast<const uchar *>(rows.constData());
            for (qint64 y = 0; y < png.Height(); ++y)
                for (qint64 x = 0; x < png.Width(); ++x) {
                    const qint64 bit = x * bits;
                    const int index = (p[y * rowLength + bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
                    if (index >= colours)
                        throw Trapped{ErrSubscript}; // an index beyond the palette
                }
        }
        ImageWidth = png.Width();
        ImageHeight = png.Height();
        BitsPerPixel = bits;
        ImageOrientation = orientation;
        ImagePalette = palette;
        AssetBytes = rows;
        return SlotRead::Taken;
    } catch (const Trapped &e) {
        logError("Load_PNG_FromArchive", e.Number, text);
        return SlotRead::Broken;
    }
}
