/*
 * Loads a PNG from a file or a resource and walks its chunks, storing header values, palette,
 * transparency, texts and time in the object and joining the compressed image data without
 * inflating it. Failures take two ways: a PngError thrown while reading becomes Fault and a false
 * result, while a bad signature, an oversized chunk or absent image data only set ErrorNumber_.
 * Chunks are handled in file order, and this matters for the background colour, which is worked
 * out from the header and palette read before it.
 */
#include "assets/png/cPNGImage.h"

#include "platform/Ansi.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <cmath>
#include <cstring>

namespace {

quint32 BigEndian32(const char *p) {
    // Reading through unsigned bytes avoids sign extension of values from 0x80 up, which would
    // spoil the combined number.
    const auto *b = reinterpret_cast<const uint8_t *>(p);
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3];
}

quint32 BigEndian16(const char *p) {
    const auto *b = reinterpret_cast<const uint8_t *>(p);
    return quint32(b[0]) << 8 | b[1];
}

bool IsType(const char *type, const char *name) {
    // Chunk types are four bytes without a closing zero, so string comparison would run on into
    // the data.
    return std::memcmp(type, name, 4) == 0;
}

} // namespace

// Level step of the grey palette of a depth: 2^depth levels (256 for 16), 255 / (levels - 1) rounded.
// Returns 0 levels for depths that have no such palette.
qint64 PngGreyLevels(qint32 depth, int &step) {
    step = 0;
    if (depth < 1 || depth > 16)
        return 0;
    // Depth 2 gives 4 levels with a step of 85, depth 4 gives 16 with 17, and depths 8 and 16 give
    // 256 with 1.
    const qint64 levels = depth == 16 ? 256 : qint64(1) << depth;
    step = int(std::nearbyint(255.0 / double(levels - 1)));
    return levels;
}

// A single zero byte is too short for a palette entry, so a background index read before a palette
// falls back to colour 0.
cPNGImage::cPNGImage() : PaletteData(1, '\0') {}

// The unnamed first argument has no effect; only the colour is stored.
void cPNGImage::SetOwnBkgndColor(qint16, qint32 BackColor) {
    OwnBackColor = BackColor;
}

void cPNGImage::SetToBkgrnd(qint16, qint32 x, qint32 y) {
    BackgroundOffsetX = x;
    BackgroundOffsetY = y;
}

qint32 cPNGImage::FailureNumber() const {
    // A code-table error gives 0 just as success does, so only FailureText tells the two apart.
    return Fault == PngFault::CodeTable ? 0 : qint32(Fault);
}

QString cPNGImage::FailureText() const {
    switch (Fault) {
    case PngFault::None:
        return {};
    case PngFault::Overflow:
        return QStringLiteral("Overflow");
    case PngFault::Range:
        return QStringLiteral("Subscript out of range");
    case PngFault::FileNotFound:
        return QStringLiteral("File not found");
    case PngFault::ResourceNotFound:
        return QStringLiteral("Resource with identifier not found");
    case PngFault::CodeTable:
        return QString::fromLatin1(PngInflate::CodeTableMessage);
    }
    return {};
}

bool cPNGImage::OpenPNGfromFile(const QString &FileName) {
    QFile file(FileName);
    if (!OpenRegularFile(file, QIODevice::ReadOnly)) {
        Fault = PngFault::FileNotFound;
        return false;
    }
    const QByteArray bytes = file.readAll();
    // An empty result also covers a failed read, since readAll has no error value of its own.
    if (bytes.isEmpty()) {
        Fault = PngFault::Range; // an empty file has no byte to read
        return false;
    }
    return ExtractPNG(bytes);
}

bool cPNGImage::OpenPNGfromRes(const QVariant &ID, const QVariant &ResTyp) {
    QFile resource(QStringLiteral(":/%1/%2").arg(ResTyp.toString(), ID.toString()));
    if (!resource.open(QIODevice::ReadOnly)) {
        Fault = PngFault::ResourceNotFound;
        return false;
    }
    // An empty resource is not caught here as an empty file is; it fails the signature check and
    // sets ErrorNumber_ to 1.
    return ExtractPNG(resource.readAll());
}

// True means only that no PngError was thrown. ErrorNumber_ may still be set by an early return of
// ReadChunks, and Fault may hold CodeTable from a compressed text.
bool cPNGImage::ExtractPNG(const QByteArray &ImageData) {
    Fault = PngFault::None;
    try {
        ReadChunks(ImageData);
        return true;
    } catch (const PngError &e) {
        Fault = e.Fault;
        return false;
    }
}

void cPNGImage::ReadChunks(const QByteArray &bytes) {
    HasBKGDChunk_ = 0;
    HaveTransparence_ = 0;
    DepthOverride = 0;
    // Image data is appended chunk by chunk, so the bytes of an earlier image must go first.
    CompressedData.clear();

    static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.constData(), kSignature, 8) != 0) {
        ErrorNumber_ = 1;
        return;
    }
    const char *p = bytes.constData();
    const qint64 size = bytes.size();
    qint64 pos = 8;
    for (;;) {
        if (pos + 8 > size)
            throw PngError{PngFault::Range}; // no chunk header where one must be (no IEND)
        // Held in 64 bits, so even a declared length near 4 GiB can be added to the position
        // without wrapping.
        const qint64 length = BigEndian32(p + pos);
        const char *type = p + pos + 4;
        // The data and at least the first CRC byte must be there; the CRC is not checked.
        if (pos + 8 + length > size - 1) {
            ErrorNumber_ = 3;
            return;
        }
        const char *data = p + pos + 8;
        if (IsType(type, "IHDR")) {
            // The fields read below reach up to byte 12.
            if (length < 13)
                throw PngError{PngFault::Range};
            Width_ = qint32(BigEndian32(data));
            Height_ = qint32(BigEndian32(data + 4));
            const auto *b = reinterpret_cast<const uint8_t *>(data);
            Bitdepht_ = b[8];
            ColorType_ = b[9];
            Compression_ = b[10];
            Filter_ = b[11];
            Interlacing_ = b[12];
        } else if (IsType(type, "PLTE")) {
            PaletteData = QByteArray(data, length);
        } else if (IsType(type, "IDAT")) {
            // The chunks are pieces of one compressed stream, which may be split at any byte, so
            // they are joined before use.
            CompressedData.append(data, length);
        } else if (IsType(type, "bKGD")) {
            ReadBackground(data, length);
        } else if (IsType(type, "gAMA")) {
            if (length < 4)
                throw PngError{PngFault::Range};
            gama_ = qint32(BigEndian32(data));
        } else if (IsType(type, "tEXt")) {
            Text_ += fromAnsi(QByteArray(data, length));
            // The zero character marks where one text ends and the next begins.
            Text_ += QChar(0);
        } else if (IsType(type, "zTXt")) {
            ReadCompressedText(data, length);
        } else if (IsType(type, "tIME")) {
            ReadTime(data, length);
        } else if (IsType(type, "tRNS")) {
            TransparencyData = QByteArray(data, length);
            HaveTransparence_ = -1;
        }
        // Skips 4 bytes of length, 4 of type and 4 of CRC besides the data. If the CRC is cut
        // short, the position passes the end and the header check of the next round throws, unless
        // this was IEND.
        pos += 12 + length;
        if (IsType(type, "IEND"))
            break;
    }
    if (CompressedData.isEmpty())
        ErrorNumber_ = 4;
}

void cPNGImage::ReadBackground(const char *data, qint64 length) {
    BackgroundData = QByteArray(data, length);
    HasBKGDChunk_ = -1;
    const auto *b = reinterpret_cast<const uint8_t *>(data);
    switch (ColorType_) {
    case 0:
    case 4: {
        BkgdColor_ = 0;
        int step = 0;
        const quint32 grey = length == 2 ? BigEndian16(data) : 0;
        // This call also sets step, which the next line needs. At depth 4, grey 5 becomes 5 * 17 =
        // 85 in all three channels; a grey beyond the levels leaves the colour 0.
        if (length == 2 && grey < PngGreyLevels(Bitdepht_, step)) {
            const qint32 level = qint32(grey) * step;
            BkgdColor_ = level | level << 8 | level << 16;
        }
        break;
    }
    case 2:
    case 6: {
        BkgdColor_ = 0;
        const double top = std::ldexp(1.0, Bitdepht_) - 1;
        // At depth 0 the largest sample would be 0 and the scaling below would divide by it.
        if (length != 6 || top <= 0)
            break;
        for (int i = 0; i < 3; ++i) {
            // Scales from the sample depth to 8 bits: 32768 of 65535 gives 127.502, rounded to
            // 128. Red goes to the lowest byte.
            const double v = std::nearbyint(BigEndian16(data + 2 * i) / top * 255.0);
            // Samples are stored in 16 bits whatever the depth, so one can exceed the top value:
            // 300 at depth 8 is held at 255.
            BkgdColor_ |= qint32(v > 255 ? 255 : v) << (8 * i);
        }
        break;
    }
    case 3:
        BkgdColor_ = 0;
        // The third byte of the entry must lie inside the palette, so index 1 needs at least 6
        // bytes.
        if (length == 1 && qint64(b[0]) * 3 + 2 < PaletteData.size()) {
            const auto *entry = reinterpret_cast<const uint8_t *>(PaletteData.constData()) + b[0] * 3;
            BkgdColor_ = entry[0] | entry[1] << 8 | entry[2] << 16;
        }
        break;
    default:
        break; // colour types the standard does not know keep the colour they had
    }
}

void cPNGImage::ReadCompressedText(const char *data, qint64 length) {
    const char *end = static_cast<const char *>(std::memchr(data, 0, size_t(length)));
    // Without a zero byte the whole chunk counts as keyword, and the start check below then
    // throws; the keyword has been added to zText_ by then.
    const qint64 keyword = end ? end - data : length;
    zText_ += fromAnsi(QByteArray(data, keyword));
    zText_ += QChar(0);
    // After the keyword: its zero byte, the method byte and the 2-byte zlib header, none of them checked.
    const qint64 start = keyword + 4;
    if (keyword == 0 || start > length)
        throw PngError{PngFault::Range};
    // A copy is needed because Inflate replaces the buffer it is given.
    QByteArray text(data + start, length - start);
    // Sizes the output by a guess from the compressed length: 10 bytes allow 108, and Inflate adds
    // 100 more. A match that runs past this cuts the text without a fault.
    const qint64 expected = 12 * (qint64(text.size()) - 1);
    if (expected > kPngMaxBufferBytes)
        throw PngError{PngFault::Overflow};
    const PngInflate::Result r = Inflater.Inflate(text, qint32(expected));
    // Not thrown, so the remaining chunks are still read and ExtractPNG can return true with this
    // fault set.
    if (r.Fault == PngFault::CodeTable)
        Fault = PngFault::CodeTable; // the compressed bytes are kept as the text, the caller logs the text
    else if (r.Fault != PngFault::None)
        throw PngError{r.Fault};
    zText_ += fromAnsi(text);
    zText_ += QChar(0);
}

void cPNGImage::ReadTime(const char *data, qint64 length) {
    // The time takes 7 bytes: two for the year, then month, day, hour, minute and second, of which
    // the day is printed before the month.
    if (length < 7)
        throw PngError{PngFault::Range};
    const auto *b = reinterpret_cast<const uint8_t *>(data);
    const int year = qint16(BigEndian16(data));
    ModiTime_ = QString::asprintf("%02d.%02d.%d %02d:%02d:%02d", b[3], b[2], year, b[4], b[5], b[6]);
}
