#pragma once

#include "assets/png/PngFault.h"
#include "assets/png/PngInflate.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVariant>

// The updater's own PNG reader: reads the container and its chunks and turns the image data into the
// rows of a device-independent bitmap (B, G, R; rows padded to 4 bytes), with its own inflate.
// Truth values are -1 (true) and 0 (false); colours are 0x00BBGGRR.
//
// Failures: ExtractPNG and the open methods return false when the read stopped on a run-time error;
// GetPicture returns false whenever the picture could not be decoded completely (also after an
// ErrorNumber of ExtractPNG). FailureNumber and FailureText tell the caller what to log.
class cPNGImage {
public:
    cPNGImage();

    bool OpenPNGfromFile(const QString &FileName);
    // Reads the Qt resource ":/<ResTyp>/<ID>".
    bool OpenPNGfromRes(const QVariant &ID, const QVariant &ResTyp);
    bool ExtractPNG(const QByteArray &ImageData);

    qint32 Width() const { return Width_; }
    qint32 Height() const { return Height_; }
    qint32 Bitdepht() const { return Bitdepht_; }
    qint32 ColorType() const { return ColorType_; }
    qint32 Compression() const { return Compression_; }
    qint32 Filter() const { return Filter_; }
    qint32 Interlacing() const { return Interlacing_; }

    // Bitcount 1, 2, 4, 8 (packed values), 24 (B, G, R) or 32 (B, G, R, A); Orientation 1 when the
    // first row is the top row, 0 when it is the bottom row. Call once after each ExtractPNG.
    bool GetPicture(QByteArray &Buffer, qint16 &Bitcount, qint16 &Orientation);

    qint32 ErrorNumber() const { return ErrorNumber_; }
    qint16 HaveAlpha() const { return HaveAlpha_; }
    qint16 HaveTransparence() const { return HaveTransparence_; }
    void SetTrans(qint16 vNewValue) { SetTrans_ = vNewValue; }
    void SetAlpha(qint16 vNewValue) { SetAlpha_ = vNewValue; }
    qint16 HasBKGDChunk() const { return HasBKGDChunk_; }
    qint32 BkgdColor() const { return BkgdColor_; }
    QString Text() const { return Text_; }
    QString zText() const { return zText_; }
    QString ModiTime() const { return ModiTime_; }
    double gama() const { return gama_ / 100000.0; }
    // The surface a background is captured from; a null image means none.
    void BackgroundPicture(const QImage &Surface) { BackgroundPicture_ = Surface; }
    void SetOwnBkgndColor(qint16 OwnBkgndOn, qint32 BackColor);
    void SetToBkgrnd(qint16 SetToBG, qint32 x, qint32 y);
    void GetPaletteData(QByteArray &Palette) const { Palette = PaletteData; }
    qint32 UsedColors() const { return UsedColors_; }

    // The last failure of the last call: the run-time error number (6 overflow, 9 range, 53 file,
    // 326 resource; 0 for a code-table error) and its text. After a successful ExtractPNG the text may
    // still tell of a code-table error inside a zTXt chunk, whose compressed bytes were kept as text.
    qint32 FailureNumber() const;
    QString FailureText() const;

private:
    void ReadChunks(const QByteArray &data);
    void ReadBackground(const char *data, qint64 length);
    void ReadCompressedText(const char *data, qint64 length);
    void ReadTime(const char *data, qint64 length);
    void MakePicture(QByteArray &buffer, qint16 &bitcount, qint16 &orientation);
    qint32 SampleDepth() const;
    QByteArray PaletteToBGRA(const QByteArray &rows, qint16 bitcount);
    QByteArray BlendOnBackground(const QByteArray &bgra) const;
    QByteArray CaptureBackground(qint64 rowLength) const;
    qint32 BackgroundColor() const { return OwnBackColor ? OwnBackColor : BkgdColor_; }

    PngInflate Inflater;
    PngFault Fault = PngFault::None;

    QByteArray CompressedData;
    QByteArray PaletteData;
    qint32 Width_ = 0, Height_ = 0;
    qint32 Bitdepht_ = 0, ColorType_ = 0, Compression_ = 0, Filter_ = 0, Interlacing_ = 0;
    qint32 ErrorNumber_ = 0;
    qint16 SetAlpha_ = -1;
    qint16 HaveAlpha_ = 0;
    QByteArray TransparencyData;
    qint16 HaveTransparence_ = 0;
    qint16 SetTrans_ = -1;
    qint32 UsedColors_ = 0;
    QByteArray BackgroundData;
    qint16 HasBKGDChunk_ = 0;
    qint32 BkgdColor_ = 0;
    QString Text_, ModiTime_, zText_;
    qint32 gama_ = 0;
    qint32 BackgroundOffsetX = 0, BackgroundOffsetY = 0;
    QImage BackgroundPicture_;
    qint32 OwnBackColor = 0;
    qint32 DepthOverride = 0;
};
