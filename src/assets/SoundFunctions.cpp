/*
 * Takes the sound data out of a mono, 16000 Hz, 12-bit WAVE slot and expands its codes to 16-bit
 * samples. The loader checks the header and fills SoundBytes; ConvertSound reads that and leaves
 * SoundOutput and SoundSampleCount, so a load has to come first.
 */
#include "assets/SoundFunctions.h"
#include "assets/SlotBytes.h"

#include <cstring>
#include <utility>

using namespace slotbytes;

SoundFunctions::SoundFunctions(AssetLog log) : m_log(std::move(log)) {}

void SoundFunctions::logError(const char *procedure, int number) const {
    if (m_log)
        m_log(QStringLiteral(": mSoundFunctions.") + QLatin1String(procedure) + QStringLiteral(".Error: ") +
              QString::number(number));
}

SlotRead SoundFunctions::Load_DPCM12_FromArchive(const QByteArray &slot) {
    if (!HasTag(slot, 0, "RIFF") || !HasTag(slot, 8, "WAVE"))
        return SlotRead::NotMine;
    try {
        // The chunks are found by their first letter alone, as the device's tools write them.
        const qint64 f = qMax<qint64>(slot.indexOf('f', 12), 0);
        // When no 'f' is found, f is 0 and the 'I' of "RIFF" fails this test, so the slot is
        // declined without a log line.
        if (ByteAt(slot, f + 1) != 'm' || ByteAt(slot, f + 2) != 't' || ByteAt(slot, f + 3) != ' ')
            return SlotRead::NotMine;
        const quint16 tag = Word16At(slot, f + 8);
        const quint16 channels = Word16At(slot, f + 10);
        const quint32 rate = Word32At(slot, f + 12);
        const quint16 bits = Word16At(slot, f + 22);
        if (tag != 0x0401 || channels != 1 || rate != 16000 || bits != 12)
            return SlotRead::NotMine;

        // The fallback when no 'd' turns up; the letters after it are still checked below.
        qint64 d = f + 24;
        for (qint64 i = f + 24; i <= slot.size() - 4; ++i) {
            if (slot[i] == 'd') {
                d = i;
                break;
            }
        }
        if (ByteAt(slot, d + 1) != 'a' || ByteAt(slot, d + 2) != 't' || ByteAt(slot, d + 3) != 'a')
            return SlotRead::NotMine;
        const qint32 declared = Int32At(slot, d + 4);
        if (declared > MaxSoundBytes)
            throw Trapped{ErrOutOfMemory};
        if (declared == 0)
            throw Trapped{ErrSubscript}; // an empty sound cannot be created
        const qint64 present = qMax<qint64>(slot.size() - (d + 8), 0);
        if (present > declared)
            throw Trapped{ErrSubscript}; // a further chunk after the data
        // Bytes the slot lacks stay zero. ConvertSound reads a zero code as a difference of 0, so
        // the sound holds its last value, unless the zero completes a two-byte code.
        SoundBytes = QByteArray(declared, '\0');
        if (present > 0)
            memcpy(SoundBytes.data(), slot.constData() + d + 8, size_t(present));
        return SlotRead::Taken;
    } catch (const Trapped &e) {
        logError("Load_DPCM12_FromArchive", e.Number);
        return SlotRead::Broken;
    }
}

// Keeps a running value that starts at 0 and writes one sample a code. The bytes 88 05 set it to 8
// * 256 + 5 = 2053, 42 lowers it by 2 to 2051, and 03 raises it to 2054.
int SoundFunctions::ConvertSound() {
    try {
        const qint64 n = SoundBytes.size();
        if (n == 0)
            throw Trapped{ErrSubscript};
        const auto *src = reinterpret_cast<const uchar *>(SoundBytes.constData());
        // A code takes one or two bytes and gives one two-byte sample, so this is the upper bound;
        // the surplus is cut off after the loop.
        QByteArray out(2 * n, '\0');
        auto *dst = reinterpret_cast<uchar *>(out.data());
        qint32 value = 0;
        qint64 c = 0;
        for (qint64 p = 0; p < n;) {
            const uchar b = src[p++];
            if (b & 0x80) {
                if (p >= n)
                    throw Trapped{ErrSubscript}; // the absolute code's second byte is missing
                value = (b & 0x3F) * 256 + src[p++];
            } else if (b & 0x40) {
                value -= b & 0x3F;
            } else {
                value += b;
            }
            // An absolute code can reach 16383 and differences can pass either end, so the 12-bit
            // range is checked after each code.
            if (value < 0 || value > 0xFFF)
                throw Trapped{ErrOverflow};
            // Scales 12 bits to 16: 4095 becomes 65520, which still fits the two bytes.
            const quint32 sample = quint32(value) * 16;
            dst[2 * c] = uchar(sample & 0xFF);
            dst[2 * c + 1] = uchar(sample >> 8);
            ++c;
        }
        out.truncate(2 * c);
        SoundOutput = out;
        SoundSampleCount = qint32(c);
        return c > 0 ? 1 : 0;
    } catch (const Trapped &e) {
        // Clears both results so that an earlier sound is not taken for this one.
        SoundOutput.clear();
        SoundSampleCount = 0;
        logError("ConvertSound", e.Number);
        return 0;
    }
}
