/*
 * Decodes short hand-built DPCM streams with ConvertSound and checks the 16-bit little-endian
 * samples, the sample count and the log. A stream goes straight into SoundBytes, or through
 * Load_DPCM12_FromArchive when it sits behind a WAV header, and the conversion follows. Each case
 * has its own SoundFunctions and LogLines, so no samples or log lines carry over.
 */
#include "AssetTestSupport.h"
#include "assets/SoundFunctions.h"

#include <gtest/gtest.h>

TEST(SoundDecoding, Vectors) {
    // A byte with bit 7 set starts a two-byte absolute value; otherwise its low six bits are a
    // step, downwards if bit 6 is set. The 12-bit value is stored times 16: 80 10 gives 16, stored
    // as 256 (00 01), 05 gives 21, so 336 (50 01), and 42 gives 19, so 304 (30 01).
    const struct {
        QByteArray stream;
        QByteArray samples;
    } cases[] = {
        {QByteArray("\x80\x10\x05\x42", 4), QByteArray("\x00\x01\x50\x01\x30\x01", 6)},
        {QByteArray("\x8F\xFF", 2), QByteArray("\xF0\xFF", 2)},
        {QByteArray("\xCF\xFF", 2), QByteArray("\xF0\xFF", 2)}, // bit 6 of an absolute code is ignored
        {QByteArray("\x3F\x7F", 2), QByteArray("\xF0\x03\x00\x00", 4)},
        {QByteArray("\x80\x00", 2), QByteArray("\x00\x00", 2)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stream.toHex(' ').toStdString());
        LogLines log;
        SoundFunctions sounds(log.sink());
        sounds.SoundBytes = c.stream;
        EXPECT_EQ(sounds.ConvertSound(), 1);
        EXPECT_EQ(sounds.SoundOutput.toHex(' '), c.samples.toHex(' '));
        EXPECT_EQ(sounds.SoundSampleCount, c.samples.size() / 2);
        EXPECT_TRUE(log.lines.isEmpty());
    }
}

TEST(SoundDecoding, Failures) {
    // Error 6 stands for a value outside 0 to 4095, error 9 for input that ends too early. 05 80
    // decodes one step before it fails, yet the sample count must still be 0.
    const struct {
        QByteArray stream;
        int error;
    } cases[] = {
        {QByteArray("\x8F\xFF\x01", 3), 6}, // 4096
        {QByteArray("\x41", 1), 6},         // 0 - 1
        {QByteArray("\x90\x00", 2), 6},     // absolute value above 12 bits
        {QByteArray("\x05\x80", 2), 9},     // the second byte is missing
        {QByteArray(), 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stream.toHex(' ').toStdString());
        LogLines log;
        SoundFunctions sounds(log.sink());
        sounds.SoundBytes = c.stream;
        EXPECT_EQ(sounds.ConvertSound(), 0);
        EXPECT_EQ(sounds.SoundSampleCount, 0);
        EXPECT_EQ(log.lines, QStringList{QStringLiteral(": mSoundFunctions.ConvertSound.Error: %1").arg(c.error)});
    }
}

// 70,000 samples pass the 16 bits of an index entry's width: the caller stores 4464 and 1.
TEST(SoundDecoding, SeventyThousandSamples) {
    // 70,001 bytes: two for the start value, then 69,999 steps of +63 and -63 in turn, so samples
    // at odd indexes are 2111 and those at even ones 2048.
    QByteArray stream("\x88\x00", 2); // 2048
    for (int i = 1; i < 70000; ++i)
        stream.append(i % 2 ? '\x3F' : '\x7F');
    LogLines log;
    SoundFunctions sounds(log.sink());
    ASSERT_EQ(sounds.Load_DPCM12_FromArchive([&] {
        // The explicit length keeps the NULs inside the literal. With the 4-byte data length
        // behind these 40 bytes the stream starts at offset 44.
        QByteArray b("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\x04\x01\0\x80\x3E\0\0\0\x7D\0\0\x02\0\x0C\0data", 40);
        AppendLE(b, quint32(stream.size()), 4);
        return b + stream;
    }()),
              SlotRead::Taken);
    ASSERT_EQ(sounds.ConvertSound(), 1);
    EXPECT_EQ(sounds.SoundSampleCount, 70000);
    EXPECT_EQ(sounds.SoundSampleCount % 65536, 4464);
    EXPECT_EQ(sounds.SoundSampleCount / 65536, 1);
    ASSERT_EQ(sounds.SoundOutput.size(), 140000);
    EXPECT_EQ(WordAt(sounds.SoundOutput, 2 * 69998), 2048 * 16);
    EXPECT_EQ(WordAt(sounds.SoundOutput, 2 * 69999), (2048 + 63) * 16);
}
