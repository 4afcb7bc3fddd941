/*
 * Checks how a device's binary result block is decoded into the measurement values of one storage
 * file record. Each case assembles its bytes with a small builder, passes them to
 * ExtractResultValues for the second of two records, then checks the return value and the fields
 * written. The block is read in one pass: a flag byte, a mask telling which items follow, the
 * items by rising mask bit, then optional extras and a check item. One item sized wrongly
 * therefore shifts everything behind it. Further tests cover values left from earlier and blocks
 * that end too soon.
 */
#include "link/ResultBlock.h"
#include "link/AppContext.h"
#include "core/Crc16.h"
#include "link/StorageFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Builds a result block byte by byte.
struct Block {
    QByteArray b;
    Block &u8(int v) {
        b.append(char(v & 0xFF));
        return *this;
    }
    // Low byte first. Negative levels come out in two's complement because u8 masks each part: -55
    // becomes C9 FF.
    Block &le16(int v) { return u8(v).u8(v >> 8); }
    Block &le32(quint32 v) { return u8(int(v)).u8(int(v >> 8)).u8(int(v >> 16)).u8(int(v >> 24)); }
    // The fraction comes first, then the seconds as 24 bits, low byte first: time(66051, 0x80)
    // gives 80 03 02 01.
    Block &time(int seconds, int fraction) { return u8(fraction).u8(seconds).u8(seconds >> 8).u8(seconds >> 16); }
    // The check item of kind 2 with the CRC-16 over everything so far and its kind byte.
    Block &crcItem(int delta = 0) {
        u8(2);
        // The kind byte must be in b before this line, since the sum covers it. A delta other than
        // 0 stores a wrong sum.
        return le32(quint32(Crc16(b) + delta));
    }
    // Zero padding gives the block its full size, so a decoder that reads too far finds zeros.
    // Tests of a short buffer take b itself.
    QByteArray buffer() const { return b + QByteArray(ResultBufferSize - b.size(), '\0'); }
};

struct Case {
    const char *name;
    int deviceType;
    QByteArray buffer;
    // The expected return value. It is false in the first case, whose flag byte lacks 0x80 and
    // whose record must stay untouched.
    bool decoded;
    std::function<void(const StorageFileRecord &)> check;
};

class ResultBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before any decoding, so that the log lands in the temporary folder where log() looks
        // for it.
        ctx.LogFolder = dir.path();
        files.resize(2);
    }
    // A log that cannot be opened reads as empty, so a missing file shows up as a wrong line
    // count.
    QString log() const {
        QFile f(dir.path() + "/M214_Kerno.log");
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    QTemporaryDir dir;
    AppContext ctx;
    StorageFileList files;
};

} // namespace

TEST_F(ResultBlockTest, DecodesTheBlockLayouts) {
    std::array<qint16, 11> octave{};
    // Runs from -1999 to 1001 in steps of 300: no two bands are equal and both signs occur, so a
    // shifted band is noticed.
    for (size_t i = 0; i < octave.size(); ++i)
        octave[i] = qint16(-1999 + int(i) * 300);

    const std::vector<Case> cases = {
        {"no result flag", 2143, Block().u8(0x00).le16(0xFFFF).buffer(), false,
         [](const StorageFileRecord &f) { EXPECT_EQ(f.ResultValues, MeasurementResultRecord{}); }},
        {"2143, 16-bit mask, items from offset 3", 2143,
         // mask: time, LAF(t) skipped, LAFmax, LAeq; overflow 3, underrange 1
         Block().u8(0x8D).le16(0x0047).time(66051, 0x80).le16(1234).le16(-55).le16(9000).buffer(), true,
         [](const StorageFileRecord &f) {
             const auto &r = f.ResultValues;
             EXPECT_EQ(r.Kind, 1);
             EXPECT_EQ(r.StatusBits, 3);
             EXPECT_EQ(r.ValidMask, -1);
             EXPECT_EQ(r.OverflowCode, 3);
             EXPECT_EQ(r.UnderrangeCode, 1);
             EXPECT_EQ(r.PresentMask, 0x47);
             EXPECT_EQ(r.Time, (DeviceTime{66051, 0x80}));
             // Bit 1 is set and its two bytes (1234) are consumed without being stored. If they
             // were not consumed, LAFmax would read 1234 instead of -55.
             EXPECT_EQ(r.LAF_t, 0);
             EXPECT_EQ(r.LAFmax, -55);
             EXPECT_EQ(r.LAeq, 9000);
             EXPECT_EQ(r.LAFT, 1); // preset, its bit is clear
             EXPECT_EQ(f.ResultCrcPresent, 0);
         }},
        {"2143 with flag 0xA0 reads bytes 3 and 4 of the mask", 2143,
         Block().u8(0xA0).le16(0x0004).u8(0x01).u8(0x01).le16(100).le16(-200).le16(300).buffer(), true,
         [](const StorageFileRecord &f) {
             const auto &r = f.ResultValues;
             // Bits 2, 16 and 24, so the three levels go to LAFmax, LAFmin and LAImax in that
             // order.
             EXPECT_EQ(r.PresentMask, 0x01010004);
             EXPECT_EQ(r.LAFmax, 100);
             EXPECT_EQ(r.LAFmin, -200);
             EXPECT_EQ(r.LAImax, 300);
         }},
        {"2143 with 0x80 ignores bytes 3 and 4", 2143, Block().u8(0x80).le16(0x0004).le16(777).buffer(), true,
         [](const StorageFileRecord &f) {
             // The 777 stands where mask bytes 3 and 4 would be. Read as mask, 0x0309 would give
             // 0x03090004 here and leave LAFmax without its value.
             EXPECT_EQ(f.ResultValues.PresentMask, 4);
             EXPECT_EQ(f.ResultValues.LAFmax, 777);
         }},
        {"2144, byte 4 0xC0: bit 30 once, octave spectrum, extra 0x84 with a good CRC", 2144,
         [&] {
             Block k;
             k.u8(0xC0).le16(0x0000).u8(0x00).u8(0xC0).u8(0x84).u8(17);
             for (int v : octave)
                 k.le16(v);
             k.u8(0xEE).time(4321, 7).crcItem();
             return k.buffer();
         }(),
         true,
         [&](const StorageFileRecord &f) {
             const auto &r = f.ResultValues;
             // Mask byte 4 sets the top two bits, and both ask for the spectrum. It is read once
             // and only bit 30 is kept.
             EXPECT_EQ(r.PresentMask, 0x40000000);
             EXPECT_EQ(r.RecordFlags, 0x84);
             EXPECT_EQ(r.SpectrumKind, 17);
             EXPECT_EQ(r.OctaveLevels, octave);
             // The 0xEE ahead of the time is passed over; taken as the fraction, it would shift
             // the seconds.
             EXPECT_EQ(r.RecordingBreakTime, (DeviceTime{4321, 7}));
             EXPECT_EQ(r.ValidMask, -1);
             EXPECT_EQ(f.ResultCrcPresent, -1);
             EXPECT_EQ(f.ResultCrcValid, -1);
         }},
        {"third-octave spectrum of 34 bands, then LApeak limits", 2144,
         [] {
             Block k;
             // The top bit of 0x88 is bit 31 on the wire; it asks for the spectrum just as bit 30
             // does.
             k.u8(0x80).le16(0x0000).u8(0x00).u8(0x88); // bits 27 and 30
             k.le16(0x7FFF).u8(1);                      // LApeak, then the spectrum kind
             for (int i = 0; i < 34; ++i)
                 k.le16(i == 33 ? 0x8000 : i * 10);
             return k.buffer();
         }(),
         true,
         [](const StorageFileRecord &f) {
             const auto &r = f.ResultValues;
             EXPECT_EQ(r.LApeak, 32767);
             EXPECT_EQ(r.SpectrumKind, 1);
             EXPECT_EQ(r.ThirdOctaveLevels[0], 0);
             EXPECT_EQ(r.ThirdOctaveLevels[32], 320);
             EXPECT_EQ(r.ThirdOctaveLevels[33], -32768);
         }},
        {"unknown spectrum kind takes only its kind byte", 2144,
         Block().u8(0xC0).le16(0).u8(0).u8(0x80).u8(0x80).u8(5).crcItem().buffer(), true,
         [](const StorageFileRecord &f) {
             EXPECT_EQ(f.ResultValues.SpectrumKind, 5);
             EXPECT_EQ(f.ResultValues.ValidMask, -1);
             // Proves that no bands were skipped: the check item directly follows kind byte 5, and
             // at another offset its sum would not match.
             EXPECT_EQ(f.ResultCrcValid, -1);
         }},
        {"durations above the peak thresholds (2^31 and more read 0), then the percentiles", 2143,
         Block()
             .u8(0x80)
             .le16(0xFC00)
             .le32(256 * 90)
             .le32(0x80000000u)
             .le32(0x7FFFFFFF)
             .le16(3100)
             .le16(4200)
             .le16(-1)
             .buffer(),
         true,
         [](const StorageFileRecord &f) {
             EXPECT_EQ(f.ResultValues.LCpeakAbove1, 256 * 90);
             // The value is dropped but its four bytes are still consumed, otherwise LCpeakAbove3
             // would be wrong.
             EXPECT_EQ(f.ResultValues.LCpeakAbove2, 0);
             EXPECT_EQ(f.ResultValues.LCpeakAbove3, 0x7FFFFFFF);
             EXPECT_EQ(f.ResultValues.LAFn1, 3100);
             EXPECT_EQ(f.ResultValues.LAFn2, 4200);
             EXPECT_EQ(f.ResultValues.LAFn3, -1);
         }},
        {"a CRC that fails still decodes, with an empty valid mask", 2143,
         Block().u8(0xC0).le16(0x0004).u8(0x80).le16(4200).crcItem(1).buffer(), true,
         [](const StorageFileRecord &f) {
             EXPECT_EQ(f.ResultValues.LAFmax, 4200);
             // The levels stay in the record after a bad sum, so only ValidMask and ResultCrcValid
             // tell that they are doubtful.
             EXPECT_EQ(f.ResultValues.ValidMask, 0);
             EXPECT_EQ(f.ResultCrcPresent, -1);
             EXPECT_EQ(f.ResultCrcValid, 0);
         }},
        {"check item of kind 0 with value 0 changes nothing", 2143,
         Block().u8(0xC0).le16(0).u8(0x80).u8(0).le32(0).buffer(), true,
         [](const StorageFileRecord &f) {
             EXPECT_EQ(f.ResultValues.ValidMask, -1);
             EXPECT_EQ(f.ResultCrcPresent, 0);
         }},
        {"check item of kind 0 with value 5 empties the valid mask", 2143,
         Block().u8(0xC0).le16(0).u8(0x80).u8(0).le32(5).buffer(), true,
         [](const StorageFileRecord &f) {
             // For kind 0 the value itself decides: 0 keeps the mask, 5 clears it. No CRC is
             // involved, so ResultCrcPresent stays 0.
             EXPECT_EQ(f.ResultValues.ValidMask, 0);
             EXPECT_EQ(f.ResultCrcPresent, 0);
         }},
        {"skipped extra items 0, 1, 3, 4 around the break time, then the check item", 2143,
         Block()
             .u8(0xC0)
             .le16(0)
             .u8(0x9F)
             .u8(1)
             .u8(2)
             .u8(3)
             .u8(4)
             .u8(5)
             .le32(0xFFFFFFFF)
             .u8(9)
             .time(0x0504, 3)
             .le32(0)
             .u8(0)
             .le32(0)
             .u8(0)
             .crcItem()
             .buffer(),
         true,
         [](const StorageFileRecord &f) {
             // Items 0 and 1 take nine bytes together, items 3 and 4 ten. The nonzero filler in
             // front would spoil this time if the offset slipped.
             EXPECT_EQ(f.ResultValues.RecordingBreakTime, (DeviceTime{0x0504, 3}));
             EXPECT_EQ(f.ResultValues.ValidMask, -1);
             EXPECT_EQ(f.ResultCrcValid, -1);
         }},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh records for each case, because decoding leaves slots with a clear mask bit as they
        // were.
        files.assign(2, StorageFileRecord{});
        EXPECT_EQ(ExtractResultValues(ctx, files, 1, c.buffer, c.deviceType), c.decoded);
        c.check(files[1]);
    }
}

TEST_F(ResultBlockTest, KeepsSlotsWhoseBitIsClear) {
    // Values as an earlier decode would leave them. Only bit 2 is set below, so a caller that
    // wants no leftovers must reset the record first.
    files[1].ResultValues.LAeq = 4711;
    files[1].ResultValues.SpectrumKind = 17;
    ASSERT_TRUE(ExtractResultValues(ctx, files, 1, Block().u8(0x80).le16(0x0004).le16(10).buffer(), 2143));
    EXPECT_EQ(files[1].ResultValues.LAeq, 4711);
    EXPECT_EQ(files[1].ResultValues.SpectrumKind, 17);
}

TEST_F(ResultBlockTest, StructuralBytesBeyondTheBufferFailAndLog) {
    // Spectrum kind byte missing: the mask says bit 30, the buffer ends after the header.
    const QByteArray truncated = Block().u8(0x80).le16(0).u8(0).u8(0x40).b;
    // Five bytes hold the flag and the whole mask; the spectrum kind would be at offset 5, just
    // past the end.
    EXPECT_FALSE(ExtractResultValues(ctx, files, 1, truncated, 2144));
    EXPECT_EQ(files[1].ResultValues.PresentMask, 0x40000000); // written before the failure, kept
    EXPECT_FALSE(ExtractResultValues(ctx, files, 1, QByteArray(), 2143));
    // The list has two entries, so index 5 fails although the block itself has its full size.
    EXPECT_FALSE(ExtractResultValues(ctx, files, 5, Block().u8(0x80).buffer(), 2143));
    // One line for each of the three failed calls above.
    EXPECT_EQ(log().count(": ExtractResultValues: 9"), 3);
    // Level readers past the end read zeros and never fail.
    EXPECT_EQ(GetInt16LE(0, QByteArray("\xFF", 1)), 255);
    // Only the byte at offset 2 exists; the three missing ones count as zero, giving 3. Likewise a
    // lone FF reads as 255 and not -1.
    EXPECT_EQ(GetInt32LE(2, QByteArray("\x01\x02\x03", 3)), 3);
}
