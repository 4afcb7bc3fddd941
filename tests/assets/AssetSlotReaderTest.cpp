/*
 * Gives the bitmap, font and sound loaders good and damaged slots and checks how they sort them:
 * Taken, Broken or NotMine. In these tables a Broken slot leaves one log line with an error number
 * and a NotMine slot none. WithByte and WithInt32 change a copy of a good slot at a fixed offset,
 * and WaveSlot builds a sound from its fields. After Taken the tests read the result from the
 * public fields of the loader object.
 */
#include "AssetTestSupport.h"
#include "assets/ImageFunctions.h"
#include "assets/SoundFunctions.h"

#include <gtest/gtest.h>

namespace {

// b is a copy, so the shared GoodBitmap stays as it is; at has to lie inside the slot.
QByteArray WithByte(QByteArray b, int at, char value) {
    b[at] = value;
    return b;
}

QByteArray WithInt32(QByteArray b, int at, quint32 value) {
    // Low byte first, as the bitmap header stores it: 16385, or 0x4001, becomes 01 40 00 00.
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((value >> (8 * i)) & 0xFF);
    return b;
}

struct ReadCase {
    const char *name;
    QByteArray slot;
    SlotRead expected;
    const char *logged; // expected log line, or nullptr for none
};

// Two rows of 6 pixel bytes and 2 padding bytes. Has to be defined before GoodBitmap, whose
// initialiser reads it.
const QByteArray Pixels2x2 = QByteArray("\x01\x02\x03\x04\x05\x06\0\0\x07\x08\x09\x0A\x0B\x0C\0\0", 16);
const QByteArray GoodBitmap = BitmapSlot(2, 2, 24, Pixels2x2);

} // namespace

TEST(BitmapSlotReader, TakesTheHeaderFieldsAndThePixelArray) {
    LogLines log;
    TestPages pages;
    ImageFunctions images(pages, log.sink());
    ASSERT_EQ(images.Load_BMP_FromArchive(GoodBitmap), SlotRead::Taken);
    EXPECT_EQ(images.AssetType, 16);
    EXPECT_EQ(images.ImageWidth, 2);
    EXPECT_EQ(images.ImageHeight, 2);
    EXPECT_EQ(images.BitsPerPixel, 24);
    // The pixel array as stored, with its padding and without the headers; stepping over the
    // padding is left to the conversion.
    EXPECT_EQ(images.AssetBytes, Pixels2x2);
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST(BitmapSlotReader, RefusesWhatItCannotRead) {
    // 6 stands for a field whose top bit is set, 7 for a picture over the size caps, 9 for a
    // header cut short or a pixel offset that is not inside the slot.
    const char *e6 = ": mImageFunctions.Load_BMP_FromArchive.Error: 6";
    const char *e7 = ": mImageFunctions.Load_BMP_FromArchive.Error: 7";
    const char *e9 = ": mImageFunctions.Load_BMP_FromArchive.Error: 9";
    // Offsets used: 10 pixel offset, 18 width, 22 height, 28 bit count. Byte 29 is the high half
    // of the bit count, so 0x80 there gives 0x8018, and left(29) cuts the field in two.
    const ReadCase cases[] = {
        {"no signature", WithByte(GoodBitmap, 1, 'X'), SlotRead::NotMine, nullptr},
        {"PNG signature", QByteArray("\x89PNG\r\n\x1a\n", 8), SlotRead::NotMine, nullptr},
        {"neither kind", QByteArray(64, 'x'), SlotRead::NotMine, nullptr},
        {"empty slot", QByteArray(), SlotRead::NotMine, nullptr},
        {"one byte", QByteArray("B"), SlotRead::NotMine, nullptr},
        {"short BM slot", GoodBitmap.left(20), SlotRead::Broken, e9},
        {"bit count cut off", GoodBitmap.left(29), SlotRead::Broken, e9},
        {"negative height", WithInt32(GoodBitmap, 22, quint32(-2)), SlotRead::Broken, e6},
        {"negative width", WithInt32(GoodBitmap, 18, quint32(-2)), SlotRead::Broken, e6},
        {"offset above 2^31", WithInt32(GoodBitmap, 10, 0x80000036u), SlotRead::Broken, e6},
        {"bit count above 2^15", WithByte(GoodBitmap, 29, char(0x80)), SlotRead::Broken, e6},
        {"pixel offset at the end", WithInt32(GoodBitmap, 10, quint32(GoodBitmap.size())), SlotRead::Broken, e9},
        {"pixel offset beyond the end", WithInt32(GoodBitmap, 10, 100000), SlotRead::Broken, e9},
        {"wider than 16384", WithInt32(GoodBitmap, 18, 16385), SlotRead::Broken, e7},
        {"more than 64 MiB of buffers", WithInt32(WithInt32(GoodBitmap, 18, 16384), 22, 1000), SlotRead::Broken, e7},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        TestPages pages;
        ImageFunctions images(pages, log.sink());
        EXPECT_EQ(images.Load_BMP_FromArchive(c.slot), c.expected);
        EXPECT_EQ(log.lines, c.logged ? QStringList{QString::fromLatin1(c.logged)} : QStringList{});
    }
}

TEST(BitmapSlotReader, TakesTheLargestPictureWithinTheCaps) {
    LogLines log;
    TestPages pages;
    ImageFunctions images(pages, log.sink());
    // 16384 * 800 pixels at 5 bytes are 65,536,000 bytes; the refused height of 1000 would need 78
    // MiB. The slot still has only 16 pixel bytes, so the loader does not demand all the data the
    // header promises.
    const QByteArray slot = WithInt32(WithInt32(GoodBitmap, 18, 16384), 22, 800); // 62.5 MiB of buffers
    EXPECT_EQ(images.Load_BMP_FromArchive(slot), SlotRead::Taken);
    EXPECT_EQ(images.ImageWidth, 16384);
}

TEST(FontSlotReader, TypeByByteFourAndTheWholeSlot) {
    // Byte 4 decides: 2 gives type 65, the other values tried here 64, and without that byte the
    // slot is Broken. The explicit lengths keep a zero byte inside the text.
    const struct {
        QByteArray slot;
        SlotRead expected;
        int assetType;
        const char *logged;
    } cases[] = {
        {QByteArray("FONT\x02rest", 9), SlotRead::Taken, 65, nullptr},
        {QByteArray("FONT\x01rest", 9), SlotRead::Taken, 64, nullptr},
        {QByteArray("FONT\x00rest", 9), SlotRead::Taken, 64, nullptr},
        {QByteArray("FONT\x07", 5), SlotRead::Taken, 64, nullptr},
        {QByteArray("FONT"), SlotRead::Broken, 0, ": mImageFunctions.Load_FONT_FromArchive.Error: 9"},
        {QByteArray("FONX\x02"), SlotRead::NotMine, 0, nullptr},
        {QByteArray("FON"), SlotRead::NotMine, 0, nullptr},
        {QByteArray("font\x02"), SlotRead::NotMine, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.slot.toHex().toStdString());
        LogLines log;
        TestPages pages;
        ImageFunctions images(pages, log.sink());
        EXPECT_EQ(images.Load_FONT_FromArchive(c.slot), c.expected);
        if (c.expected == SlotRead::Taken) {
            EXPECT_EQ(images.AssetType, c.assetType);
            // A font keeps its whole slot, signature included, unlike a bitmap.
            EXPECT_EQ(images.AssetBytes, c.slot);
        }
        EXPECT_EQ(log.lines, c.logged ? QStringList{QString::fromLatin1(c.logged)} : QStringList{});
    }
}

namespace {

// The defaults are a combination the sound loader takes; the cases that use other fields change
// one each.
struct WaveFields {
    quint16 tag = 0x0401;
    quint16 channels = 1;
    quint32 rate = 16000;
    quint16 bits = 12;
};

// A RIFF/WAVE file: format chunk with the fields, then an optional chunk, then the data chunk.
QByteArray WaveSlot(const QByteArray &data, WaveFields f = {}, qint64 declared = -1, const QByteArray &before = {},
                    const QByteArray &after = {}) {
    QByteArray b("RIFF");
    // The RIFF size stays 0 and the loader takes the slot all the same.
    AppendLE(b, 0, 4);
    b += "WAVE";
    b += before;
    // Without a chunk before it the format chunk starts at 12, the data tag at 36 and the data
    // size at 40. The cases below rely on this: byte 37 lies in the data tag, left(30) ends inside
    // the format fields, left(42) inside the size.
    b += "fmt ";
    AppendLE(b, 16, 4);
    AppendLE(b, f.tag, 2);
    AppendLE(b, f.channels, 2);
    AppendLE(b, f.rate, 4);
    AppendLE(b, f.rate * 2, 4);
    AppendLE(b, 2, 2);
    AppendLE(b, f.bits, 2);
    b += "data";
    // A negative declared means the true size; other values let the header promise more than is
    // there.
    AppendLE(b, quint32(declared < 0 ? data.size() : declared), 4);
    b += data;
    b += after;
    return b;
}

} // namespace

TEST(SoundSlotReader, TakesTheDataChunkOfAMonoDpcmWave) {
    const QByteArray stream("\x80\x10\x05\x42", 4);
    LogLines log;
    SoundFunctions sounds(log.sink());
    ASSERT_EQ(sounds.Load_DPCM12_FromArchive(WaveSlot(stream)), SlotRead::Taken);
    EXPECT_EQ(sounds.SoundBytes, stream);

    // Fewer bytes than declared: the rest is zero.
    const QByteArray short990(990, '\x01');
    ASSERT_EQ(sounds.Load_DPCM12_FromArchive(WaveSlot(short990, {}, 1000)), SlotRead::Taken);
    EXPECT_EQ(sounds.SoundBytes, short990 + QByteArray(10, '\0'));
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST(SoundSlotReader, RefusesOtherWavesAndBrokenOnes) {
    const QByteArray data(8, '\x01');
    const char *e7 = ": mSoundFunctions.Load_DPCM12_FromArchive.Error: 7";
    const char *e9 = ": mSoundFunctions.Load_DPCM12_FromArchive.Error: 9";
    QByteArray junk("JUNK");
    AppendLE(junk, 4, 4);
    junk += "xfyz"; // a letter "f" before the format chunk stops the search there
    // The limits go by the declared size, as only 8 bytes are present: 16 MiB + 1 is error 7, and
    // 2^31, which no longer fits a signed 32-bit number, error 6. Bytes after the data chunk make
    // the slot Broken, whereas missing ones are filled with zeros.
    const ReadCase cases[] = {
        {"plain PCM", WaveSlot(data, {.tag = 1}), SlotRead::NotMine, nullptr},
        {"two channels", WaveSlot(data, {.channels = 2}), SlotRead::NotMine, nullptr},
        {"8000 Hz", WaveSlot(data, {.rate = 8000}), SlotRead::NotMine, nullptr},
        {"16 bits", WaveSlot(data, {.bits = 16}), SlotRead::NotMine, nullptr},
        {"RIFX", WithByte(WaveSlot(data), 3, 'X'), SlotRead::NotMine, nullptr},
        {"WAVX", WithByte(WaveSlot(data), 11, 'X'), SlotRead::NotMine, nullptr},
        {"only the RIFF tag", QByteArray("RIFF"), SlotRead::NotMine, nullptr},
        {"no format chunk", QByteArray("RIFF\0\0\0\0WAVEdata", 16), SlotRead::NotMine, nullptr},
        {"f inside an earlier chunk", WaveSlot(data, {}, -1, junk), SlotRead::NotMine, nullptr},
        {"data tag misspelt", WithByte(WaveSlot(data), 37, 'x'), SlotRead::NotMine, nullptr},
        {"format chunk cut off", WaveSlot(data).left(30), SlotRead::Broken, e9},
        {"data size cut off", WaveSlot(data).left(42), SlotRead::Broken, e9},
        {"LIST chunk after the data", WaveSlot(data, {}, -1, {}, QByteArray("LIST\4\0\0\0abcd", 12)), SlotRead::Broken,
         e9},
        {"declares no data", WaveSlot({}), SlotRead::Broken, e9},
        {"declares more than 16 MiB", WaveSlot(data, {}, 16 * 1024 * 1024 + 1), SlotRead::Broken, e7},
        {"declares 2^31", WaveSlot(data, {}, 0x80000000LL), SlotRead::Broken,
         ": mSoundFunctions.Load_DPCM12_FromArchive.Error: 6"},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        SoundFunctions sounds(log.sink());
        EXPECT_EQ(sounds.Load_DPCM12_FromArchive(c.slot), c.expected);
        EXPECT_EQ(log.lines, c.logged ? QStringList{QString::fromLatin1(c.logged)} : QStringList{});
    }
}
